// URL parsing and formatting with the rules and error texts of Go's net/url (RFC 3986 with Go's
// leniencies), Location resolution, and the "Op \"URL\": cause" error frame. Values and pure
// functions: safe from any thread.
#pragma once

#include <absl/status/statusor.h>

#include <optional>
#include <string>
#include <string_view>

#include "internal/url/escape.h"

namespace vantle::url {

// A parsed URL: [scheme:][//[userinfo@]host][/]path[?query][#fragment], or scheme:opaque[?query].
struct Url {
  std::string scheme;  // lower-cased; empty when none
  std::string opaque;  // the rest after "scheme:" when it does not begin with "/" ("8200/x")
  std::optional<std::string> username;  // set when the URL has user information (decoded)
  std::optional<std::string> password;  // set when the user information holds a ":" (decoded)
  std::string host;          // host or host:port as written, [v6] in brackets, escapes decoded
  std::string path;          // decoded path
  std::string raw_path;      // the escaped path as written, when it differs from Escape(path)
  std::string raw_query;     // the query as written, without "?"
  bool force_query = false;  // the URL ends in a "?" with nothing after it
  std::string fragment;      // decoded fragment, without "#"
  std::string raw_fragment;  // the fragment as written, when it differs from its default escaping
  bool omit_host = false;    // "scheme:/path": a scheme and an absolute path, no authority

  // The host without port and brackets.
  std::string Hostname() const;
  // The port digits after the host, or "" when there is none.
  std::string Port() const;
  // The path in escaped form: raw_path when it is a valid escaping of path.
  std::string EscapedPath() const;
  // The fragment in escaped form: raw_fragment when it is a valid escaping of fragment.
  std::string EscapedFragment() const;
  // The request target: the escaped path ("/" when empty) or the opaque part, then "?" and the
  // query when there is one.
  std::string RequestUri() const;
  // The URL reassembled as Go's URL.String() writes it.
  std::string String() const;
  // String() with a password shown as "***", as an HTTP client's error shows the URL.
  std::string Redacted() const;

 private:
  void AppendQuery(std::string& out) const;  // "?" and the query, when there is one
};

// Parses an absolute URL or a relative reference as Go's url.Parse does. A fault is InvalidArgument
// with Go's url.Error text, `parse "URL": cause` (e.g. "missing protocol scheme"), where URL is the
// input without its fragment, or the whole input when the fragment is at fault.
absl::StatusOr<Url> Parse(std::string_view raw);

// Parses `ref` and resolves it against `base` (RFC 3986 §5.2, as Go's URL.Parse(ref) on base):
// how a Location header becomes the next URL. Faults as Parse's, naming `ref`.
absl::StatusOr<Url> ResolveReference(const Url& base, std::string_view ref);

// Go's url.Error text: op, a blank, the URL in double quotes with Go's %q escaping, ": ", cause.
std::string ErrorText(std::string_view op, std::string_view url, std::string_view cause);

}  // namespace vantle::url
