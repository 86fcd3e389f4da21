// The oracle of the differential run: it answers each request with what Go's standard library
// makes of the input, so that the driver can hold our reader, URL code and quoting against it.
//
// Frames, both ways: a kind byte, a little-endian uint32 count of fields, then each field as a
// little-endian uint32 length and its bytes. Requests and their fields:
//
//	'j' body          json.Unmarshal into a record with Secrets map[string]string
//	'u' url           url.Parse
//	'r' base ref      url.Parse(base), then base.Parse(ref): how a Location is resolved
//	'q' text          strconv.Quote
//	'f' k v k v ...   url.Values.Encode of the pairs in order
//	'v'               the Unicode version of the library's tables
//
// Each answer has the request's kind byte; its fields are described at each handler.
package main

import (
	"bufio"
	"encoding/binary"
	"encoding/json"
	"errors"
	"fmt"
	"io"
	"net/url"
	"os"
	"sort"
	"strconv"
	"strings"
	"unicode"
)

type answer struct {
	Secrets map[string]string
}

// decodeAnswer: "map" then the sorted names each followed by its value; "absent" for a nil map;
// or "error", the text and, for a syntax error, its offset in decimal (else "").
func decodeAnswer(body string) []string {
	var a answer
	if err := json.Unmarshal([]byte(body), &a); err != nil {
		offset := ""
		var syntax *json.SyntaxError
		if errors.As(err, &syntax) {
			offset = strconv.FormatInt(syntax.Offset, 10)
		}
		return []string{"error", err.Error(), offset}
	}
	if a.Secrets == nil {
		return []string{"absent"}
	}
	names := make([]string, 0, len(a.Secrets))
	for name := range a.Secrets {
		names = append(names, name)
	}
	sort.Strings(names)
	out := []string{"map"}
	for _, name := range names {
		out = append(out, name, a.Secrets[name])
	}
	return out
}

func flag(b bool) string {
	if b {
		return "1"
	}
	return "0"
}

// redacted is the URL as net/http's client errors show it: a password replaced by "***".
func redacted(u *url.URL) string {
	if _, has := u.User.Password(); has {
		return strings.Replace(u.String(), u.User.String()+"@", u.User.Username()+":***@", 1)
	}
	return u.String()
}

// urlFields: "ok" and the URL's parts, or "error" and the error text.
func urlFields(u *url.URL, err error) []string {
	if err != nil {
		return []string{"error", err.Error()}
	}
	user := ""
	if u.User != nil {
		user = "u" + u.User.Username()
		if password, has := u.User.Password(); has {
			user += ":" + password
		}
	}
	return []string{"ok", u.String(), u.Scheme, u.Opaque, user, u.Host, u.Path, u.RawPath,
		u.RawQuery, flag(u.ForceQuery), u.Fragment, u.RawFragment, u.EscapedPath(),
		u.EscapedFragment(), u.RequestURI(), u.Hostname(), u.Port(), redacted(u)}
}

// resolve: as urlFields, or "base-error" and the text when the base itself does not parse.
func resolve(base, ref string) []string {
	b, err := url.Parse(base)
	if err != nil {
		return []string{"base-error", err.Error()}
	}
	return urlFields(b.Parse(ref))
}

func encodeForm(fields []string) []string {
	values := url.Values{}
	for i := 0; i+1 < len(fields); i += 2 {
		values.Add(fields[i], fields[i+1])
	}
	return []string{values.Encode()}
}

func handle(kind byte, fields []string) ([]string, error) {
	want := map[byte]int{'j': 1, 'u': 1, 'r': 2, 'q': 1, 'v': 0}
	if n, fixed := want[kind]; fixed && len(fields) != n {
		return nil, fmt.Errorf("request %q with %d fields", kind, len(fields))
	}
	switch kind {
	case 'j':
		return decodeAnswer(fields[0]), nil
	case 'u':
		return urlFields(url.Parse(fields[0])), nil
	case 'r':
		return resolve(fields[0], fields[1]), nil
	case 'q':
		return []string{strconv.Quote(fields[0])}, nil
	case 'f':
		return encodeForm(fields), nil
	case 'v':
		return []string{unicode.Version}, nil
	}
	return nil, fmt.Errorf("unknown request kind %q", kind)
}

func readFrame(r *bufio.Reader) (byte, []string, error) {
	var head [5]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return 0, nil, err
	}
	count := binary.LittleEndian.Uint32(head[1:])
	fields := make([]string, 0, count)
	for i := uint32(0); i < count; i++ {
		var size [4]byte
		if _, err := io.ReadFull(r, size[:]); err != nil {
			return 0, nil, err
		}
		field := make([]byte, binary.LittleEndian.Uint32(size[:]))
		if _, err := io.ReadFull(r, field); err != nil {
			return 0, nil, err
		}
		fields = append(fields, string(field))
	}
	return head[0], fields, nil
}

func writeFrame(w *bufio.Writer, kind byte, fields []string) {
	var number [4]byte
	w.WriteByte(kind)
	binary.LittleEndian.PutUint32(number[:], uint32(len(fields)))
	w.Write(number[:])
	for _, field := range fields {
		binary.LittleEndian.PutUint32(number[:], uint32(len(field)))
		w.Write(number[:])
		w.WriteString(field)
	}
}

func main() {
	in := bufio.NewReaderSize(os.Stdin, 1<<16)
	out := bufio.NewWriterSize(os.Stdout, 1<<16)
	for {
		kind, fields, err := readFrame(in)
		if err == io.EOF {
			return
		}
		if err == nil {
			fields, err = handle(kind, fields)
		}
		if err != nil {
			fmt.Fprintln(os.Stderr, "oracle:", err)
			os.Exit(2)
		}
		writeFrame(out, kind, fields)
		// Answers go out once every request already sent has one: the driver sends a batch and
		// then reads all of its answers.
		if in.Buffered() == 0 {
			if err := out.Flush(); err != nil {
				fmt.Fprintln(os.Stderr, "oracle:", err)
				os.Exit(2)
			}
		}
	}
}
