// Feeds arbitrary texts to the URL parser, and arbitrary base/reference pairs to Location
// resolution. Besides not crashing: a URL that parses writes a String() that parses again to the
// same String(), and its Redacted() form shows no password.
//
// Input: one mode byte; even: the rest is one URL; odd: a length byte n, a base URL of n bytes,
// then the reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "internal/url/url.h"

namespace {

using vantle::url::Url;
using Parsed = absl::StatusOr<Url>;

// Marks a password whose every trace must be gone from the redacted form.
constexpr std::string_view kCanary = "pw-canary-7f3a";

// Whether String() cannot be parsed back to the same URL, by Go's rules as much as by ours: a raw
// non-ASCII byte in an IPv6 zone is accepted but its %XX form, which String() writes, is refused;
// and a path beginning with "//" but no scheme or host is written as an authority.
bool FormatsAmbiguously(const Url& url) {
  const bool zone = url.host.starts_with('[') && url.host.find('%') != std::string::npos;
  if (zone && std::any_of(url.host.begin(), url.host.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return true;
  }
  return url.scheme.empty() && url.host.empty() && !url.username &&
         url.EscapedPath().starts_with("//");
}

void CheckFormatting(const Url& url) {
  const std::string text = url.String();
  if (!FormatsAmbiguously(url)) {
    const Parsed again = vantle::url::Parse(text);
    FUZZ_CHECK(again.ok(), "String() parses again");
    FUZZ_CHECK(again->String() == text, "String() parses again to the same String()");
  }

  if (!url.password) {
    FUZZ_CHECK(url.Redacted() == text, "without a password Redacted() is String()");
    return;
  }
  Url secret = url;
  secret.password = std::string(kCanary) + *url.password;
  Url blank = secret;
  blank.password = "";
  if (blank.String().find(kCanary) != std::string::npos) return;  // the canary is elsewhere too
  FUZZ_CHECK(secret.Redacted().find(kCanary) == std::string::npos,
             "Redacted() never shows the password");
}

void CheckParse(std::string_view raw) {
  const Parsed result = vantle::url::Parse(raw);
  FUZZ_CHECK(result.ok() || std::string(result.status().message()).starts_with("parse \""),
             "a failed parse says so in Go's words");
  if (result.ok()) CheckFormatting(*result);
}

void CheckResolve(std::string_view base_text, std::string_view ref) {
  const Parsed base = vantle::url::Parse(base_text);
  // A Location is resolved against the URL of a request made, which has a scheme and a host.
  if (!base.ok() || base->scheme.empty() || base->host.empty()) return;
  const Parsed result = vantle::url::ResolveReference(*base, ref);
  FUZZ_CHECK(result.ok() || std::string(result.status().message()).starts_with("parse \""),
             "a failed resolution says so in Go's words");
  if (!result.ok()) return;
  CheckFormatting(*result);
  if (ref.find(':') == std::string_view::npos) {
    FUZZ_CHECK(result->scheme == base->scheme, "a reference without scheme keeps the base's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckParse(input);
    return 0;
  }
  if (input.empty()) return 0;
  const size_t base_size = std::min<size_t>(static_cast<unsigned char>(input[0]), input.size() - 1);
  CheckResolve(input.substr(1, base_size), input.substr(1 + base_size));
  return 0;
}
