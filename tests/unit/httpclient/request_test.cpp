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
    const absl::Status valid = ValidateHeaders({c.header});
    EXPECT_EQ(valid.message(), c.cause) << c.header.name << ": " << c.header.value;
    EXPECT_EQ(valid.ok(), c.cause.empty()) << c.header.name;
  }
}

TEST(RequestTest, BuildsEveryUrlThatParsesAndReportsOneThatDoesNot) {
  absl::StatusOr<Request> odd_scheme = NewGetRequest("vantle:8200/api/resolve?env=", nullptr);
  ASSERT_TRUE(odd_scheme.ok());
  EXPECT_EQ(odd_scheme->url.scheme, "vantle");
  EXPECT_TRUE(odd_scheme->headers.empty());

  absl::StatusOr<Request> empty_port = NewGetRequest("http://vantle.test:/api", nullptr);
  ASSERT_TRUE(empty_port.ok());
  EXPECT_EQ(empty_port->url.host, "vantle.test");

  absl::StatusOr<Request> bad = NewGetRequest("10.0.0.1:8200/api/resolve?env=", nullptr);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(
      bad.status().message(),
      R"(parse "10.0.0.1:8200/api/resolve?env=": first path segment in URL cannot contain colon)");
}

}  // namespace
}  // namespace vantle::httpclient
