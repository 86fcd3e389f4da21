// Our URL parser against url.Parse, Location resolution against URL.Parse on the request URL, and
// the form encoder against url.Values.Encode.
//
// URL answers: "ok" and the parts below (kUrlParts), or "error" and the whole error text.
#include <algorithm>
#include <string_view>

#include "internal/url/escape.h"
#include "internal/url/url.h"
#include "tests/differential/comparison.h"

namespace vantle::differential {
namespace {

const std::vector<std::string> kUrlParts = {
    "outcome",     "String",          "Scheme",     "Opaque",     "User",     "Host",
    "Path",        "RawPath",         "RawQuery",   "ForceQuery", "Fragment", "RawFragment",
    "EscapedPath", "EscapedFragment", "RequestURI", "Hostname",   "Port",     "Redacted"};

const std::vector<std::string> kUrlTokens = {":",          "/",
                                             "//",         "?",
                                             "#",          "@",
                                             "[",          "]",
                                             "%",          "%25",
                                             "%zz",        "%41",
                                             "%2F",        "%C3%A9",
                                             "http://",    "https://",
                                             "HTTP:",      "ftp:",
                                             "mailto:",    "::1",
                                             "[::1]",      ":8080",
                                             ":",          "..",
                                             ".",          "../",
                                             "./",         " ",
                                             "+",          "*",
                                             ";",          "=",
                                             "&",          "\n",
                                             "\x7f",       "\xC3\xA9",
                                             "127.0.0.1",  "[fe80::1%25en0]",
                                             "user:pass@", "a:1:2",
                                             "[v1.x]",     "%25en0"};

Fields UrlAnswer(const absl::StatusOr<url::Url>& result) {
  if (!result.ok()) return {"error", std::string(result.status().message())};
  const url::Url& u = *result;
  std::string user;
  if (u.username) {
    user = "u" + *u.username;
    if (u.password) user += ":" + *u.password;
  }
  return {"ok",
          u.String(),
          u.scheme,
          u.opaque,
          user,
          u.host,
          u.path,
          u.raw_path,
          u.raw_query,
          u.force_query ? "1" : "0",
          u.fragment,
          u.raw_fragment,
          u.EscapedPath(),
          u.EscapedFragment(),
          u.RequestUri(),
          u.Hostname(),
          u.Port(),
          u.Redacted()};
}

// The cause after the quoted URL of a `parse "URL": cause` text (the cause may hold quotes too).
std::string_view CauseOf(std::string_view error_text) {
  size_t at = error_text.find('"');
  while (at != std::string_view::npos && ++at < error_text.size() && error_text[at] != '"') {
    if (error_text[at] == '\\') ++at;
  }
  return at + 3 <= error_text.size() ? error_text.substr(at + 3) : error_text;
}

// Our URL rules are current Go's where Go 1.19 is more lenient: brackets in the host must hold an
// IPv6 address, and for http and https (also inherited by a scheme-relative Location) the port
// starts at the first colon. Returns the departure that explains our refusal, or "".
std::string CurrentGoRefusal(const Fields& ours) {
  if (ours[0] != "error") return "";
  std::string_view cause = CauseOf(ours[1]);
  if (cause == "invalid IP-literal" || cause.starts_with("invalid host: ParseAddr(")) {
    return "brackets hold an IPv6 address (current Go)";
  }
  // `invalid port ":1:2" after host`: only the first-colon rule puts a colon inside the port.
  constexpr std::string_view kPort = "invalid port \":";
  if (cause.starts_with(kPort) && cause.substr(kPort.size()).find(':') != std::string_view::npos) {
    return "http(s) ports start at the first colon (current Go)";
  }
  return "";
}

// The index of a part in URL answers.
size_t Part(std::string_view name) {
  return static_cast<size_t>(std::find(kUrlParts.begin(), kUrlParts.end(), name) -
                             kUrlParts.begin());
}

// Go 1.19 writes a path that begins with "//" straight after "scheme:" when the URL has no
// authority, so that String() reads back with the path's first segment as a host. Current Go, and
// we, write its first "/" as "%2F". Whether that alone tells the answers apart.
bool OnlyLeadingSlashEscaped(const Fields& ours, const Fields& oracle) {
  if (ours[0] != "ok" || oracle[0] != "ok") return false;
  const std::string& scheme = oracle[Part("Scheme")];
  if (scheme.empty() || !oracle[Part("Host")].empty() || !oracle[Part("User")].empty() ||
      !oracle[Part("EscapedPath")].starts_with("//")) {
    return false;
  }
  Fields expected = oracle;
  for (size_t part : {Part("String"), Part("Redacted")}) {
    if (!expected[part].starts_with(scheme + "://")) return false;
    expected[part].replace(scheme.size() + 1, 1, "%2F");
  }
  return ours == expected;
}

Judgement JudgeUrl(const Fields& ours, const Fields& oracle) {
  if (ours == oracle) return {};
  if (std::string departure = CurrentGoRefusal(ours); !departure.empty()) {
    return {true, departure, ""};
  }
  if (OnlyLeadingSlashEscaped(ours, oracle)) {
    return {true, "a leading \"//\" of a path without authority written \"%2F/\" (current Go)", ""};
  }
  return {false, "", ""};
}

std::string UrlSignature(const Fields& oracle) {
  if (oracle[0] != "ok") {
    // The cause up to what it quotes: one signature per kind of fault.
    std::string_view cause = CauseOf(oracle.back());
    return oracle[0] + std::string(cause.substr(0, cause.find('"')));
  }
  std::string shape = "ok";  // which parts are set
  for (size_t i = 2; i < oracle.size(); ++i) shape += oracle[i].empty() ? '-' : '+';
  return shape;
}

bool RemoveNewerRunes(const UnicodeAges& ages, Fields& input) {
  bool changed = false;
  for (std::string& field : input) changed |= ages.RemoveNewer(field);
  return changed;
}

// A Location is resolved against the URL of a request that was sent: http or https, with a host.
bool IsRequestUrl(const std::string& text) {
  absl::StatusOr<url::Url> base = url::Parse(text);
  return base.ok() && (base->scheme == "http" || base->scheme == "https") && !base->host.empty();
}

}  // namespace

Comparison UrlComparison(const UnicodeAges& ages) {
  Comparison c;
  c.name = "url";
  c.kind = 'u';
  c.answer_names = kUrlParts;
  c.tokens = kUrlTokens;
  c.ours = [](const Fields& input) { return UrlAnswer(url::Parse(input[0])); };
  c.judge = [](const Fields&, const Fields& ours, const Fields& oracle) {
    return JudgeUrl(ours, oracle);
  };
  c.prepare = [&ages](Fields& input) { return RemoveNewerRunes(ages, input); };
  c.signature = UrlSignature;
  return c;
}

Comparison ResolveComparison(const UnicodeAges& ages) {
  Comparison c = UrlComparison(ages);
  c.name = "resolve";
  c.kind = 'r';
  c.takes = [](const Fields& input) { return input.size() == 2 && IsRequestUrl(input[0]); };
  c.ours = [](const Fields& input) {
    return UrlAnswer(url::ResolveReference(*url::Parse(input[0]), input[1]));
  };
  return c;
}

Comparison FormComparison() {
  Comparison c;
  c.name = "form";
  c.kind = 'f';
  c.answer_names = {"query"};
  c.tokens = kUrlTokens;
  c.takes = [](const Fields& input) { return input.size() % 2 == 0; };
  c.ours = [](const Fields& input) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < input.size(); i += 2) pairs.emplace_back(input[i], input[i + 1]);
    return Fields{url::EncodeForm(std::move(pairs))};
  };
  c.judge = [](const Fields&, const Fields& ours, const Fields& oracle) {
    return Judgement{ours == oracle, "", ""};
  };
  c.signature = [](const Fields& oracle) { return std::to_string(oracle[0].size() / 16); };
  return c;
}

}  // namespace vantle::differential
