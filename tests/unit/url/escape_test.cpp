#include "internal/url/escape.h"

#include <gtest/gtest.h>

namespace vantle::url {
namespace {

TEST(EncodeFormTest, SortsKeysAndEscapesAsQueryEscape) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string want;
  };
  const Case cases[] = {
      {{{"project", "web app"}, {"env", "prod"}, {"folder", "/database"}, {"includeRoot", "1"}},
       "env=prod&folder=%2Fdatabase&includeRoot=1&project=web+app"},
      {{{"project", ""}, {"env", ""}}, "env=&project="},
      {{{"env", "caf\xC3\xA9"}}, "env=caf%C3%A9"},
      {{{"env", "a+b"}}, "env=a%2Bb"},
      {{{"env", "AZaz09-._~"}}, "env=AZaz09-._~"},
      {{{"env", "*&=?#%/:@!'()"}}, "env=%2A%26%3D%3F%23%25%2F%3A%40%21%27%28%29"},
      {{{"env", std::string("\x00\x7f\xff", 3)}}, "env=%00%7F%FF"},
      {{{"k y", "v"}}, "k+y=v"},
      // Byte order: upper case before "_" before lower case; equal keys keep their order.
      {{{"a", "1"}, {"_", "2"}, {"B", "3"}, {"a", "0"}}, "B=3&_=2&a=1&a=0"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeForm(c.pairs), c.want);
}

TEST(EscapeTest, EachPartKeepsItsOwnCharacters) {
  struct Case {
    std::string in;
    Encoding mode;
    std::string want;
  };
  const Case cases[] = {
      {"/a b?c;d,e:f@g", Encoding::kPath, "/a%20b%3Fc;d,e:f@g"},
      {"/a b?c;d,e", Encoding::kPathSegment, "%2Fa%20b%3Fc%3Bd%2Ce"},
      {"u:s@r/?;&", Encoding::kUserPassword, "u%3As%40r%2F%3F;&"},
      {"a b!(*)'/?", Encoding::kFragment, "a%20b!(*)%27/?"},
      {"[::1]:80", Encoding::kHost, "[::1]:80"},
      {"h\xC3\xA9%", Encoding::kHost, "h%C3%A9%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(Escape(c.in, c.mode), c.want) << c.in;
}

TEST(UnescapeTest, DecodesOrNamesTheFault) {
  struct Case {
    std::string in;
    Encoding mode;
    std::string want, cause;
  };
  const Case cases[] = {
      {"a%20b+c", Encoding::kPath, "a b+c", ""},
      {"a%20b+c", Encoding::kQueryComponent, "a b c", ""},
      {"%e2%82%ac", Encoding::kPath, "\xE2\x82\xAC", ""},
      {"%zz", Encoding::kPath, "", R"(invalid URL escape "%zz")"},
      {"ab%4", Encoding::kPath, "", R"(invalid URL escape "%4")"},
      {"ab%", Encoding::kPath, "", R"(invalid URL escape "%")"},
      {"%gg123", Encoding::kPath, "", R"(invalid URL escape "%gg")"},
      // Hosts escape only non-ASCII bytes, and %25 for a zone.
      {"%41", Encoding::kHost, "", R"(invalid URL escape "%41")"},
      {"%C3%A9", Encoding::kHost, "\xC3\xA9", ""},
      {"a b", Encoding::kHost, "", R"(invalid character " " in host name)"},
      {"a{b", Encoding::kHost, "", R"(invalid character "{" in host name)"},
      {"%25en%200", Encoding::kZone, "%en 0", ""},
      {"%25a%2Fb", Encoding::kZone, "", R"(invalid URL escape "%2F")"},
  };
  for (const auto& c : cases) {
    absl::StatusOr<std::string> got = Unescape(c.in, c.mode);
    EXPECT_EQ(got.status().message(), c.cause) << c.in;
    if (got.ok()) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

}  // namespace
}  // namespace vantle::url
