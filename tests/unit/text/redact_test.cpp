#include "internal/text/redact.h"

#include <gtest/gtest.h>

namespace vantle::text {
namespace {

TEST(RedactTest, ReplacesEveryOccurrenceAndKeepsTheRest) {
  struct Case {
    std::string text, secret, want;
  };
  const Case cases[] = {
      {"HTTP 401: Authorization: Bearer tok-12345678\r\nHost: x", "tok-12345678",
       "HTTP 401: Authorization: Bearer ***\r\nHost: x"},
      {"tok-12345678tok-12345678 and tok-12345678", "tok-12345678", "****** and ***"},
      {"no secret here", "tok-12345678", "no secret here"},
      {"", "tok-12345678", ""},
      // Occurrences that overlap: the leftmost is taken, the rest of it stays.
      {"aaaaaaaaaa", "aaaaaaaa", "***aa"},
      // Exactly the minimum length is searched for; one byte less is not.
      {"key=12345678", "12345678", "key=***"},
      {"key=1234567", "1234567", "key=1234567"},
      {"", "", ""},
      // Binary text, a NUL inside the secret.
      {std::string("a\0secret!b", 10), std::string("\0secret!", 8), "a***b"},
      // Stars put in that would form the secret again are replaced too.
      {"abab***cdecde", "ab***cde", "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.text, c.secret), c.want) << c.text;
}

}  // namespace
}  // namespace vantle::text
