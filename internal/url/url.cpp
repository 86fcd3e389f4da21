#include "internal/url/url.h"

#include <algorithm>

#include "internal/text/quote.h"
#include "internal/url/ip_literal.h"

namespace vantle::url {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

// A port as it may follow the host: empty, or ":" and decimal digits.
bool IsValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

absl::Status InvalidPort(std::string_view colon_port) {
  return absl::InvalidArgumentError("invalid port " + text::Quote(colon_port) + " after host");
}

// RFC 3986 userinfo characters, plus "@" (Go accepts "user:p@ss@host").
bool IsValidUserinfo(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    if (IsAsciiLetter(c) || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
  });
}

// Whether `s` holds only bytes that may stand unescaped in an escaped path or fragment.
bool IsValidEncoded(std::string_view s, Encoding mode) {
  return std::all_of(s.begin(), s.end(), [mode](char c) {
    if (std::string_view("!$&'()*+,;=:@[]%").find(c) != std::string_view::npos) return true;
    return !ShouldEscape(static_cast<unsigned char>(c), mode);
  });
}

// Splits "scheme:rest". A text that does not begin with a valid scheme has none; one that begins
// with ":" is an error.
struct SchemeSplit {
  std::string_view scheme, rest;
  bool missing = false;
};

SchemeSplit SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (IsAsciiLetter(c)) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return {{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return {{}, {}, true};
      return {raw.substr(0, i), raw.substr(i + 1)};
    }
    return {{}, raw};
  }
  return {{}, raw};
}

// Checks and decodes "[v6%25zone]:port": the port, the escapes, and that the brackets hold an IPv6
// address.
absl::StatusOr<std::string> ParseBracketedHost(std::string_view host) {
  size_t close = host.rfind(']');
  if (close == std::string_view::npos) return absl::InvalidArgumentError("missing ']' in host");
  std::string_view colon_port = host.substr(close + 1);
  if (!IsValidOptionalPort(colon_port)) return InvalidPort(colon_port);
  // Without a zone the escapes are checked in the whole host, so that a fault names the bytes that
  // follow its "%" there ("%6]"); a zone, from "%25" on, has rules of its own.
  size_t zone = host.substr(0, close).find("%25");
  absl::StatusOr<std::string> head = Unescape(host.substr(0, zone), Encoding::kHost);
  if (!head.ok()) return head;
  std::string address;
  if (zone == std::string_view::npos) {
    address = head->substr(1, head->size() - colon_port.size() - 2);
  } else {
    absl::StatusOr<std::string> zone_part =
        Unescape(host.substr(zone, close - zone), Encoding::kZone);
    if (!zone_part.ok()) return zone_part;
    address = head->substr(1) + *zone_part;
  }
  if (absl::Status literal = CheckIpLiteral(address); !literal.ok()) return literal;
  return "[" + address + "]" + std::string(colon_port);
}

// host[:port] of an authority. For http and https the port begins at the first colon, so that
// "a:1:2" is refused instead of being read as host "a:1".
absl::StatusOr<std::string> ParseHost(std::string_view scheme, std::string_view host) {
  size_t open = host.rfind('[');
  if (open != std::string_view::npos && open > 0) {
    return absl::InvalidArgumentError("invalid IP-literal");
  }
  if (open == 0) return ParseBracketedHost(host);
  if (size_t colon = host.find(':'); colon != std::string_view::npos) {
    if (scheme != "http" && scheme != "https") colon = host.rfind(':');
    std::string_view colon_port = host.substr(colon);
    if (!IsValidOptionalPort(colon_port)) return InvalidPort(colon_port);
  }
  return Unescape(host, Encoding::kHost);
}

// Fills user information and host from "[userinfo@]host[:port]"; fails with the cause of a fault.
// `scheme` decides the port rule: the URL's own, or for "//host/x" the one it will be resolved in.
absl::Status ParseAuthority(std::string_view authority, std::string_view scheme, Url& url) {
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  absl::StatusOr<std::string> parsed_host = ParseHost(scheme, host);
  if (!parsed_host.ok()) return parsed_host.status();
  url.host = *std::move(parsed_host);
  if (at == std::string_view::npos) return absl::OkStatus();
  std::string_view userinfo = authority.substr(0, at);
  if (!IsValidUserinfo(userinfo)) return absl::InvalidArgumentError("net/url: invalid userinfo");
  size_t colon = userinfo.find(':');
  absl::StatusOr<std::string> username =
      Unescape(userinfo.substr(0, colon), Encoding::kUserPassword);
  if (!username.ok()) return username.status();
  url.username = *std::move(username);
  if (colon != std::string_view::npos) {
    absl::StatusOr<std::string> password =
        Unescape(userinfo.substr(colon + 1), Encoding::kUserPassword);
    if (!password.ok()) return password.status();
    url.password = *std::move(password);
  }
  return absl::OkStatus();
}

// Sets a decoded part and its raw form, which is kept only when it differs from the default
// escaping of the decoded text.
absl::Status SetEscaped(std::string_view escaped, Encoding mode, std::string& decoded,
                        std::string& raw) {
  absl::StatusOr<std::string> unescaped = Unescape(escaped, mode);
  if (!unescaped.ok()) return unescaped.status();
  decoded = *std::move(unescaped);
  raw = Escape(decoded, mode) == escaped ? "" : std::string(escaped);
  return absl::OkStatus();
}

// Whether the raw form of a part is a valid escaping of its decoded text (then it is used as is).
bool RawFormHolds(const std::string& decoded, const std::string& raw, Encoding mode) {
  if (raw.empty() || !IsValidEncoded(raw, mode)) return false;
  absl::StatusOr<std::string> unescaped = Unescape(raw, mode);
  return unescaped.ok() && *unescaped == decoded;
}

bool FirstSegmentHasColon(std::string_view path) {
  return path.substr(0, path.find('/')).find(':') != std::string_view::npos;
}

// Parses a URL without its fragment; fails with the cause of a fault.
absl::Status ParseWithoutFragment(std::string_view raw, std::string_view inherited_scheme,
                                  Url& url) {
  if (HasControlByte(raw)) {
    return absl::InvalidArgumentError("net/url: invalid control character in URL");
  }
  if (raw == "*") {
    url.path = "*";
    return absl::OkStatus();
  }
  SchemeSplit split = SplitScheme(raw);
  if (split.missing) return absl::InvalidArgumentError("missing protocol scheme");
  url.scheme = std::string(split.scheme);
  std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  std::string_view rest = split.rest;
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (size_t query = rest.find('?'); query != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(query + 1));
    rest = rest.substr(0, query);
  }
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);  // a rootless path (RFC 3986) stays opaque
      return absl::OkStatus();
    }
    // "host:port/x" without a scheme would otherwise read as a relative path.
    if (FirstSegmentHasColon(rest)) {
      return absl::InvalidArgumentError("first path segment in URL cannot contain colon");
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    std::string_view scheme = url.scheme.empty() ? inherited_scheme : std::string_view(url.scheme);
    if (absl::Status authority_parsed = ParseAuthority(authority.substr(0, slash), scheme, url);
        !authority_parsed.ok()) {
      return authority_parsed;
    }
  } else if (!url.scheme.empty() && rest.starts_with('/')) {
    url.omit_host = true;
  }
  return SetEscaped(rest, Encoding::kPath, url.path, url.raw_path);
}

std::string UserinfoString(const Url& url) {
  std::string out = Escape(*url.username, Encoding::kUserPassword);
  if (url.password) {
    out += ':';
    out += Escape(*url.password, Encoding::kUserPassword);
  }
  return out;
}

// Removes "." and ".." segments from a path joined from base and reference (RFC 3986 §5.2.4).
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    size_t slash = base.rfind('/');
    full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
    full += ref;
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  std::string out = "/";
  std::string_view remaining = full, segment;
  bool first = true, more = true;
  while (more) {
    size_t slash = remaining.find('/');
    more = slash != std::string_view::npos;
    segment = remaining.substr(0, slash);
    remaining = more ? remaining.substr(slash + 1) : std::string_view();
    if (segment == ".") {
      first = false;
    } else if (segment == "..") {
      // Back to the last "/" written after the leading one; only when there is none is the next
      // segment the first again (so "/a/..//x" keeps the empty segment: "//x").
      size_t last = std::string_view(out).substr(1).rfind('/');
      out.resize(last == std::string_view::npos ? 1 : last + 1);
      if (last == std::string_view::npos) first = true;
    } else {
      if (!first) out += '/';
      out += segment;
      first = false;
    }
  }
  if (segment == "." || segment == "..") out += '/';
  if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
  return out;
}

void SetResolvedPath(Url& url, std::string_view base_path, std::string_view ref_path) {
  // A path made of valid escapes cannot fail to decode.
  SetEscaped(ResolvePath(base_path, ref_path), Encoding::kPath, url.path, url.raw_path)
      .IgnoreError();
}

Url Resolve(const Url& base, const Url& ref) {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = base.scheme;
  if (!ref.scheme.empty() || !ref.host.empty() || ref.username) {
    SetResolvedPath(url, ref.EscapedPath(), "");
    return url;
  }
  if (!ref.opaque.empty()) {
    url.username.reset();
    url.password.reset();
    url.host.clear();
    url.path.clear();
    return url;
  }
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = base.raw_query;
    if (ref.fragment.empty()) {
      url.fragment = base.fragment;
      url.raw_fragment = base.raw_fragment;
    }
  }
  if (ref.path.empty() && !base.opaque.empty()) {
    url.opaque = base.opaque;
    url.username.reset();
    url.password.reset();
    url.host.clear();
    url.path.clear();
    return url;
  }
  url.host = base.host;
  url.username = base.username;
  url.password = base.password;
  SetResolvedPath(url, base.EscapedPath(), ref.EscapedPath());
  return url;
}

// Splits host[:port] where the port is valid digits, and drops IPv6 brackets.
std::pair<std::string, std::string> SplitHostPort(std::string_view host_port) {
  std::string_view host = host_port, port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && IsValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(port)};
}

}  // namespace

std::string Url::Hostname() const { return SplitHostPort(host).first; }

std::string Url::Port() const { return SplitHostPort(host).second; }

std::string Url::EscapedPath() const {
  if (RawFormHolds(path, raw_path, Encoding::kPath)) return raw_path;
  if (path == "*") return "*";  // the request target of OPTIONS *
  return Escape(path, Encoding::kPath);
}

std::string Url::EscapedFragment() const {
  if (RawFormHolds(fragment, raw_fragment, Encoding::kFragment)) return raw_fragment;
  return Escape(fragment, Encoding::kFragment);
}

void Url::AppendQuery(std::string& out) const {
  if (!force_query && raw_query.empty()) return;
  out += '?';
  out += raw_query;
}

std::string Url::RequestUri() const {
  std::string out;
  if (opaque.empty()) {
    out = EscapedPath();
    if (out.empty()) out.push_back('/');
  } else {
    if (opaque.starts_with("//")) {
      out += scheme;
      out += ':';
    }
    out += opaque;
  }
  AppendQuery(out);
  return out;
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    bool no_authority = omit_host && host.empty() && !username;
    if ((!scheme.empty() || !host.empty() || username) && !no_authority) {
      if (!host.empty() || !path.empty() || username) out += "//";
      if (username) {
        out += UserinfoString(*this);
        out += '@';
      }
      if (!host.empty()) out += Escape(host, Encoding::kHost);
    }
    std::string escaped_path = EscapedPath();
    if (no_authority && escaped_path.starts_with("//")) {
      // Keeps a re-parse from reading the path's first segment as a host.
      out += "%2F";
      escaped_path.erase(0, 1);
    }
    if (!escaped_path.empty() && escaped_path[0] != '/' && !host.empty()) out += '/';
    // A relative path whose first segment holds ":" would read as a scheme (RFC 3986 §4.2).
    if (out.empty() && FirstSegmentHasColon(escaped_path)) out += "./";
    out += escaped_path;
  }
  AppendQuery(out);
  if (!fragment.empty()) {
    out += '#';
    out += EscapedFragment();
  }
  return out;
}

std::string Url::Redacted() const {
  std::string out = String();
  if (!password) return out;
  std::string shown = UserinfoString(*this) + "@";
  if (size_t at = out.find(shown); at != std::string::npos) {
    out.replace(at, shown.size(), *username + ":***@");
  }
  return out;
}

namespace {

// The error of a parse of `url` that failed with `cause`.
absl::Status ParseError(std::string_view url, const absl::Status& cause) {
  return absl::InvalidArgumentError(ErrorText("parse", url, std::string(cause.message())));
}

absl::StatusOr<Url> ParseIn(std::string_view raw, std::string_view inherited_scheme) {
  size_t hash = raw.find('#');
  std::string_view without_fragment = raw.substr(0, hash);
  Url url;
  if (absl::Status parsed = ParseWithoutFragment(without_fragment, inherited_scheme, url);
      !parsed.ok()) {
    return ParseError(without_fragment, parsed);
  }
  if (hash != std::string_view::npos && hash + 1 < raw.size()) {
    // A fault in the fragment names the whole input.
    if (absl::Status fragment =
            SetEscaped(raw.substr(hash + 1), Encoding::kFragment, url.fragment, url.raw_fragment);
        !fragment.ok()) {
      return ParseError(raw, fragment);
    }
  }
  return url;
}

}  // namespace

absl::StatusOr<Url> Parse(std::string_view raw) { return ParseIn(raw, ""); }

absl::StatusOr<Url> ResolveReference(const Url& base, std::string_view ref) {
  // A reference without a scheme ends up in the base's, so its host follows that scheme's rules.
  absl::StatusOr<Url> parsed = ParseIn(ref, base.scheme);
  if (!parsed.ok()) return parsed;
  return Resolve(base, *parsed);
}

std::string ErrorText(std::string_view op, std::string_view url, std::string_view cause) {
  std::string out(op);
  out += ' ';
  out += text::Quote(url);
  out += ": ";
  out += cause;
  return out;
}

}  // namespace vantle::url
