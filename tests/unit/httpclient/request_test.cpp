// Building a request and the checks of its headers before anything is sent.
#include "internal/httpclient/request.h"

#include <gtest/gtest.h>

namespace vantle::httpclient {
namespace {

TEST(RequestTest, RefusesHeaderValuesWithControlCharactersAndNamesThatAreNoTokens) {
  struct Case {
    Header header;
    std::string cause;
  };
  const Case cases[] = {
      {{"Authorization", "Bearer tok"}, ""},
      {{"Authorization", "Bearer \ttok"}, ""},
      {{"Authorization", "Bearer t\xc3\xa9"}, ""},
      {{"Authorization", "Bearer tok\n"},
       R"(net/http: invalid header field value for "Authorization")"},
      {{"Authorization", "Bearer tok\r"},
       R"(net/http: invalid header field value for "Authorization")"},
      {{"Authorization", std::string("a\0b", 3)},
       R"(net/http: invalid header field value for "Authorization")"},
      {{"Authorization", "a\x7f"}, R"(net/http: invalid header field value for "Authorization")"},
      {{"Bad Name", "x"}, R"(net/http: invalid header field name "Bad Name")"},
      {{"", "x"}, R"(net/http: invalid header field name "")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InvalidHeaderCause({c.header}), c.cause) << c.header.name << ": " << c.header.value;
  }
}

TEST(RequestTest, BuildsEveryUrlThatParsesAndReportsOneThatDoesNot) {
  RequestResult odd_scheme = NewGetRequest("vantle:8200/api/resolve?env=", nullptr);
  ASSERT_TRUE(odd_scheme.request);
  EXPECT_EQ(odd_scheme.request->url.scheme, "vantle");
  EXPECT_TRUE(odd_scheme.request->headers.empty());

  RequestResult empty_port = NewGetRequest("http://vantle.test:/api", nullptr);
  ASSERT_TRUE(empty_port.request);
  EXPECT_EQ(empty_port.request->url.host, "vantle.test");

  RequestResult bad = NewGetRequest("10.0.0.1:8200/api/resolve?env=", nullptr);
  EXPECT_FALSE(bad.request);
  EXPECT_EQ(
      bad.error,
      R"(parse "10.0.0.1:8200/api/resolve?env=": first path segment in URL cannot contain colon)");
}

}  // namespace
}  // namespace vantle::httpclient
