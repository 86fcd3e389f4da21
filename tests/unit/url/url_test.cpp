#include "internal/url/url.h"

#include <gtest/gtest.h>

namespace vantle::url {
namespace {

Url MustParse(std::string_view raw) {
  absl::StatusOr<Url> result = Parse(raw);
  EXPECT_TRUE(result.ok()) << raw << ": " << result.status();
  return result.value_or(Url{});
}

TEST(ParseTest, SplitsTheParts) {
  struct Case {
    std::string in;
    std::string scheme, opaque, host, path, raw_query, fragment;
    std::string request_uri;
  };
  const Case cases[] = {
      {"https://vault.example.com:8200/api/resolve?env=prod&project=web+app", "https", "",
       "vault.example.com:8200", "/api/resolve", "env=prod&project=web+app", "",
       "/api/resolve?env=prod&project=web+app"},
      // A bare host name without a scheme is a relative path.
      {"x/api/resolve?env=prod", "", "", "", "x/api/resolve", "env=prod", "",
       "x/api/resolve?env=prod"},
      // name:8200 reads as scheme "name" with an opaque rest.
      {"name:8200/api/resolve?env=prod", "name", "8200/api/resolve", "", "", "env=prod", "",
       "8200/api/resolve?env=prod"},
      // "?" in the endpoint: the rest, /api/resolve included, is query text.
      {"https://vault/?x/api/resolve?env=prod", "https", "", "vault", "/", "x/api/resolve?env=prod",
       "", "/?x/api/resolve?env=prod"},
      // "#" in the endpoint: nothing from there on is sent.
      {"https://vault#frag/api/resolve?env=prod", "https", "", "vault", "", "",
       "frag/api/resolve?env=prod", "/"},
      {"https://vault//api/resolve?e=1", "https", "", "vault", "//api/resolve", "e=1", "",
       "//api/resolve?e=1"},
      {"https://vault/vault/api/resolve", "https", "", "vault", "/vault/api/resolve", "", "",
       "/vault/api/resolve"},
      {"HTTP://Example.COM/a%2Fb", "http", "", "Example.COM", "/a/b", "", "", "/a%2Fb"},
      {"http://x/a b", "http", "", "x", "/a b", "", "", "/a%20b"},
      {"http://x/caf%C3%A9", "http", "", "x", "/caf\xC3\xA9", "", "", "/caf%C3%A9"},
      {"http://[fe80::1%25en0]:8080/x", "http", "", "[fe80::1%en0]:8080", "/x", "", "", "/x"},
      {"http://[::ffff:127.0.0.1]/", "http", "", "[::ffff:127.0.0.1]", "/", "", "", "/"},
      {"mailto:someone@example.com", "mailto", "someone@example.com", "", "", "", "",
       "someone@example.com"},
      {"https://vault?", "https", "", "vault", "", "", "", "/?"},
      {"//host/p", "", "", "host", "/p", "", "", "/p"},
      {"///p", "", "", "", "///p", "", "", "///p"},
      {"*", "", "", "", "*", "", "", "*"},
      {"", "", "", "", "", "", "", "/"},
      // Other schemes keep Go's lenient last-colon port rule.
      {"mongodb://a:1,b:2/db", "mongodb", "", "a:1,b:2", "/db", "", "", "/db"},
  };
  for (const auto& c : cases) {
    Url u = MustParse(c.in);
    EXPECT_EQ(u.scheme, c.scheme) << c.in;
    EXPECT_EQ(u.opaque, c.opaque) << c.in;
    EXPECT_EQ(u.host, c.host) << c.in;
    EXPECT_EQ(u.path, c.path) << c.in;
    EXPECT_EQ(u.raw_query, c.raw_query) << c.in;
    EXPECT_EQ(u.fragment, c.fragment) << c.in;
    EXPECT_EQ(u.RequestUri(), c.request_uri) << c.in;
  }
}

TEST(ParseTest, HostnamePortAndUserInformation) {
  Url u = MustParse("https://us%20er:pa%3Ass@vault.example.com:8200/x");
  EXPECT_EQ(u.username, "us er");
  EXPECT_EQ(u.password, "pa:ss");
  EXPECT_EQ(u.Hostname(), "vault.example.com");
  EXPECT_EQ(u.Port(), "8200");

  Url v6 = MustParse("http://[::1]:80/");
  EXPECT_EQ(v6.Hostname(), "::1");
  EXPECT_EQ(v6.Port(), "80");
  EXPECT_FALSE(v6.username.has_value());

  Url no_password = MustParse("http://user@h/");
  EXPECT_EQ(no_password.username, "user");
  EXPECT_FALSE(no_password.password.has_value());
  EXPECT_EQ(MustParse("http://h:/").Port(), "");
}

TEST(ParseTest, RefusesWithGoCauses) {
  struct Case {
    std::string in, cause, error_url;
  };
  const Case cases[] = {
      {"https://vault\n/api/resolve?x=1", "net/url: invalid control character in URL",
       "https://vault\n/api/resolve?x=1"},
      {std::string("http://v/\x7f"), "net/url: invalid control character in URL", "http://v/\x7f"},
      {":8200/api/resolve", "missing protocol scheme", ":8200/api/resolve"},
      {"127.0.0.1:8200/api/resolve?env=prod", "first path segment in URL cannot contain colon",
       "127.0.0.1:8200/api/resolve?env=prod"},
      {"http://vault:x/", R"(invalid port ":x" after host)", "http://vault:x/"},
      {"http://vault:80a/#f", R"(invalid port ":80a" after host)", "http://vault:80a/"},
      {"http://a:1:2/", R"(invalid port ":1:2" after host)", "http://a:1:2/"},
      {"http://va ult/", R"(invalid character " " in host name)", "http://va ult/"},
      {"http://%41/", R"(invalid URL escape "%41")", "http://%41/"},
      {"http://vault/%zz", R"(invalid URL escape "%zz")", "http://vault/%zz"},
      {"http://vault/a%4", R"(invalid URL escape "%4")", "http://vault/a%4"},
      // A bad escape in the fragment names the whole input.
      {"http://vault/a#%zz", R"(invalid URL escape "%zz")", "http://vault/a#%zz"},
      {"http://us er@vault/", "net/url: invalid userinfo", "http://us er@vault/"},
      {"http://u:%zz@vault/", R"(invalid URL escape "%zz")", "http://u:%zz@vault/"},
      {"http://[::1/", "missing ']' in host", "http://[::1/"},
      {"http://[::1]x/", R"(invalid port "x" after host)", "http://[::1]x/"},
      {"http://a[::1]/", "invalid IP-literal", "http://a[::1]/"},
      {"http://[127.0.0.1]/", "invalid IP-literal", "http://[127.0.0.1]/"},
      {"http://[zz]/", R"(invalid host: ParseAddr("zz"): unable to parse IP)", "http://[zz]/"},
      {"http://[1::2::3]/",
       R"(invalid host: ParseAddr("1::2::3"): multiple :: in address (at ":3"))",
       "http://[1::2::3]/"},
      {"http://[1:2:3]/", R"(invalid host: ParseAddr("1:2:3"): address string too short)",
       "http://[1:2:3]/"},
      {"http://[::12345]/",
       R"(invalid host: ParseAddr("::12345"): each group must have 4 or less digits (at "12345"))",
       "http://[::12345]/"},
      {"http://[::1.2.3.256]/",
       R"(invalid host: ParseAddr("::1.2.3.256"): IPv4 field has value >255)",
       "http://[::1.2.3.256]/"},
      {"http://[%25en0]/", R"(invalid host: ParseAddr("%en0"): missing IPv6 address)",
       "http://[%25en0]/"},
      {"http://[fe80::1%25]/",
       R"(invalid host: ParseAddr("fe80::1%"): zone must be a non-empty string)",
       "http://[fe80::1%25]/"},
      {"http://[fe80::1%25a%2Fb]/", R"(invalid URL escape "%2F")", "http://[fe80::1%25a%2Fb]/"},
      // A bad escape in brackets names the bytes after its "%" in the whole host.
      {"http://[::1%6]:80/", R"(invalid URL escape "%6]")", "http://[::1%6]:80/"},
      {"http://[::1%]/", R"(invalid URL escape "%]")", "http://[::1%]/"},
      {"http://[fe%6%25en0]/", R"(invalid URL escape "%6")", "http://[fe%6%25en0]/"},
      {"http://[fe80::1%25en%6]/", R"(invalid URL escape "%6")", "http://[fe80::1%25en%6]/"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<Url> result = Parse(c.in);
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInvalidArgument) << c.in;
    EXPECT_EQ(result.status().message(), ErrorText("parse", c.error_url, c.cause)) << c.in;
  }
}

TEST(ErrorTextTest, QuotesTheUrlAsGoDoes) {
  EXPECT_EQ(Parse("https://vault\n/api/resolve").status().message(),
            R"(parse "https://vault\n/api/resolve": net/url: invalid control character in URL)");
  EXPECT_EQ(ErrorText("Get", "http://a/\"q\\", "context canceled"),
            R"(Get "http://a/\"q\\": context canceled)");
  EXPECT_EQ(ErrorText("Get", "", "unsupported protocol scheme \"\""),
            R"(Get "": unsupported protocol scheme "")");
}

TEST(UrlTest, StringAndRedactedRoundTrip) {
  struct Case {
    std::string in, string, redacted;
  };
  const Case cases[] = {
      {"https://vault.example.com:8200/api/resolve?env=prod",
       "https://vault.example.com:8200/api/resolve?env=prod",
       "https://vault.example.com:8200/api/resolve?env=prod"},
      {"https://user:secret@vault/api", "https://user:secret@vault/api",
       "https://user:***@vault/api"},
      {"https://user:@vault/", "https://user:@vault/", "https://user:***@vault/"},
      {"https://user@vault/", "https://user@vault/", "https://user@vault/"},
      {"https://us%20er:p%40ss@vault/", "https://us%20er:p%40ss@vault/",
       "https://us er:***@vault/"},
      {"http://x/a b?q#f g", "http://x/a%20b?q#f%20g", "http://x/a%20b?q#f%20g"},
      {"HTTP://x/a%2Fb", "http://x/a%2Fb", "http://x/a%2Fb"},
      {"http://[fe80::1%25en0]:8080/", "http://[fe80::1%25en0]:8080/",
       "http://[fe80::1%25en0]:8080/"},
      {"http://h\xC3\xA9/", "http://h%C3%A9/", "http://h%C3%A9/"},
      {"name:8200/api?x", "name:8200/api?x", "name:8200/api?x"},
      {"http:/path", "http:/path", "http:/path"},
      {"http:///%2F/x", "http:///%2F/x", "http:///%2F/x"},
      {"https://vault?", "https://vault?", "https://vault?"},
      {"//host/p", "//host/p", "//host/p"},
      {"./a:b", "./a:b", "./a:b"},
      {"http://x/#a/b?c", "http://x/#a/b?c", "http://x/#a/b?c"},
  };
  for (const auto& c : cases) {
    Url u = MustParse(c.in);
    EXPECT_EQ(u.String(), c.string) << c.in;
    EXPECT_EQ(u.Redacted(), c.redacted) << c.in;
  }
}

// RFC 3986 §5.4, with the base URL of its examples.
TEST(ResolveReferenceTest, Rfc3986Examples) {
  const Url base = MustParse("http://a/b/c/d;p?q");
  const std::pair<std::string, std::string> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& [ref, want] : cases) {
    absl::StatusOr<Url> result = ResolveReference(base, ref);
    ASSERT_TRUE(result.ok()) << ref << ": " << result.status();
    EXPECT_EQ(result->String(), want) << ref;
  }
}

TEST(ResolveReferenceTest, RedirectTargets) {
  const Url base = MustParse("https://user:pw@vault:8200/api/resolve?env=prod");
  struct Case {
    std::string location, want;
  };
  const Case cases[] = {
      {"https://other.example.com/x", "https://other.example.com/x"},
      {"//cdn.example.com/y", "https://cdn.example.com/y"},
      {"/moved?env=prod", "https://user:pw@vault:8200/moved?env=prod"},
      {"next", "https://user:pw@vault:8200/api/next"},
      {"http://vault:9000/a/../b", "http://vault:9000/b"},
      // ".." back to the root keeps an empty segment after it; past the root it drops it.
      {"..//x", "https://user:pw@vault:8200//x"},
      {"a/..//x", "https://user:pw@vault:8200/api//x"},
      {"../..//x", "https://user:pw@vault:8200/x"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<Url> result = ResolveReference(base, c.location);
    ASSERT_TRUE(result.ok()) << c.location;
    EXPECT_EQ(result->String(), c.want) << c.location;
  }

  absl::StatusOr<Url> bad = ResolveReference(base, "http://a b/#x");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), R"(parse "http://a b/": invalid character " " in host name)");

  // Without a scheme of its own the host is still judged by the https port rule it ends up in.
  absl::StatusOr<Url> two_ports = ResolveReference(base, "//h:1:2/");
  ASSERT_FALSE(two_ports.ok());
  EXPECT_EQ(two_ports.status().message(), R"(parse "//h:1:2/": invalid port ":1:2" after host)");
}

}  // namespace
}  // namespace vantle::url
