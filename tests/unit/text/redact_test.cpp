#include "internal/text/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace vantle::text {
namespace {

struct Case {
  std::string text, secret, want;
};

TEST(RedactTest, ReplacesEveryOccurrenceAndKeepsTheRest) {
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

TEST(RedactTest, ReplacesTheSecretsEncodings) {
  const Case cases[] = {
      // Percent-encoded as a query or form writes it, and as a path escape; either case of hex.
      {"GET /v1?token=s3cr+et%2F%2B%3F&x=1", "s3cr et/+?", "GET /v1?token=***&x=1"},
      {"token=s3cr+et%2f%2b%3f", "s3cr et/+?", "token=***"},
      {"GET /v1/s3cr%20et%2F%2B%3F/x", "s3cr et/+?", "GET /v1/***/x"},
      {"GET /v1/s3cr%20et%2f%2b%3f/x", "s3cr et/+?", "GET /v1/***/x"},
      // Base64 on its own: the padding goes with it, as the padded and the unpadded forms overlap.
      {"echo: dG9rZW4tMTIzNA==.", "token-1234", "echo: ***."},
      {"echo: dG9rZW4tMTIzNA.", "token-1234", "echo: ***."},
      {"std fn5+Pj4/Pn5+fg== url fn5-Pj4_Pn5-fg== raw fn5-Pj4_Pn5-fg.", "~~~>>?>~~~",
       "std *** url *** raw ***."},
      // JSON: quote, backslash, "/" bare or escaped, < > & bare or HTML-safe.
      {R"({"token":"ab\"c\\d/<e>&f"})", R"(ab"c\d/<e>&f)", R"({"token":"***"})"},
      {R"({"token":"ab\"c\\d\/<e>&f"})", R"(ab"c\d/<e>&f)", R"({"token":"***"})"},
      {R"({"token":"ab\"c\\d/\u003ce\u003e\u0026f"})", R"(ab"c\d/<e>&f)", R"({"token":"***"})"},
      {R"({"token":"ab\"c\\d\/\u003ce\u003e\u0026f"})", R"(ab"c\d/<e>&f)", R"({"token":"***"})"},
      {R"({"token":"tok\u0001en-1234"})",
       "tok\x01"
       "en-1234",
       R"({"token":"***"})"},
      // Go-quoted: the bytes that Quote escapes and JSON does not, and the control that each
      // escapes its own way.
      {R"(token "tok\x7fen\xff-1234" refused)",
       "tok\x7f"
       "en\xff-1234",
       R"(token "***" refused)"},
      {R"(token "tok\x01en-1234" refused)",
       "tok\x01"
       "en-1234",
       R"(token "***" refused)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.text, c.secret), c.want) << c.text;
}

// The secret encoded with the text around it, "user:<secret>" or "Bearer <secret>": its bytes
// start at offset 0, 1 or 2 of a 3-byte group, and the characters that mix in the neighbours'
// bits stay.
TEST(RedactTest, ReplacesBase64OfTheSecretInsideALongerText) {
  const Case cases[] = {
      // "id=token-1234&x": offset 0, the last character mixes in "&".
      {"aWQ9dG9rZW4tMTIzNCZ4", "token-1234", "aWQ9***CZ4"},
      // "Bearer token-1234": offset 1.
      {"QmVhcmVyIHRva2VuLTEyMzQ=", "token-1234", "QmVhcmVyIH***Q="},
      // "user:token-1234", a Basic credential: offset 2.
      {"Authorization: Basic dXNlcjp0b2tlbi0xMjM0", "token-1234",
       "Authorization: Basic dXNlcjp***"},
      // "Bearer ~~~>>?>~~~" in the URL alphabet and in the standard one.
      {"QmVhcmVyIH5-fj4-Pz5-fn4=", "~~~>>?>~~~", "QmVhcmVyIH***4="},
      {"QmVhcmVyIH5+fj4+Pz5+fn4=", "~~~>>?>~~~", "QmVhcmVyIH***4="},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.text, c.secret), c.want) << c.text;
}

TEST(RedactTest, ReplacesAFormSplitAcrossLines) {
  const Case cases[] = {
      {"Bearer tok-1234\n5678 refused", "tok-12345678", "Bearer *** refused"},
      {"Bearer tok-12 \r\n    345678 refused", "tok-12345678", "Bearer *** refused"},
      {"Bearer tok-12345678\n\t", "tok-12345678", "Bearer ***\n\t"},
      // Inside an escape.
      {"token=s3cr+et%\n2F%2B%3F&x", "s3cr et/+?", "token=***&x"},
      {"token: \"ab\\\"c\\\r\n\t\\d/<e>&f\"", R"(ab"c\d/<e>&f)", "token: \"***\""},
      // A secret holding blanks: its own blank just before the break, just after it (where it
      // looks like the indentation), or the break beside none.
      {"ab cdefgh \nijk!", "ab cdefgh ijk", "***!"},
      {"ab cdefgh\n ijk!", "ab cdefgh ijk", "***!"},
      {"pass: ab c\r\n\t defgh ijk!", "ab cdefgh ijk", "pass: ***!"},
      // "{"echo":"xxxxxxxxxxxxxxxxx","Authorization":"Bearer token-1234"}" in base64, wrapped at
      // 76 columns with CRLF, the break inside the secret's run.
      {"eyJlY2hvIjoieHh4eHh4eHh4eHh4eHh4eHgiLCJBdXRob3JpemF0aW9uIjoiQmVhcmVyIHRva2Vu\r\n"
       "LTEyMzQifQ==",
       "token-1234",
       "eyJlY2hvIjoieHh4eHh4eHh4eHh4eHh4eHgiLCJBdXRob3JpemF0aW9uIjoiQmVhcmVyIH***QifQ=="},
  };
  for (const Case& c : cases) EXPECT_EQ(Redact(c.text, c.secret), c.want) << c.text;
}

TEST(RedactTest, LeavesTextWithoutTheSecretAsItIs) {
  const std::string secret = "tok-12345678";
  const std::string texts[] = {
      "no secret here",
      // A blank is not a line break; two breaks are more than a wrap puts in.
      "Bearer tok-1234 5678",
      "Bearer tok-1234\n\n5678",
      // Base64 of a text that only begins like the secret.
      "dG9rLTEyMzQ1Njc5",
  };
  for (const std::string& text : texts) EXPECT_EQ(Redact(text, secret), text) << text;
}

TEST(RedactTest, LeavesEveryFormOfAShortSecretAlone) {
  // "s3c et/" is one byte short of the minimum: neither it nor its forms are searched for.
  const std::string text =
      "s3c et/ s3c+et%2F s3c%20et%2f czNjIGV0Lw== czNjIGV0Lw s3c et\\/ s3c\n et/";
  EXPECT_EQ(Redact(text, "s3c et/"), text);
  EXPECT_EQ(RedactCut(text + " s3c e", "s3c et/"), text + " s3c e");
}

TEST(RedactCutTest, ReplacesTheBeginningOfTheSecretAtTheCut) {
  const Case cases[] = {
      {"401: Bearer tok-123", "tok-12345678", "401: Bearer ***"},
      // Four characters are enough; three stay.
      {"401: Bearer tok-", "tok-12345678", "401: Bearer ***"},
      {"401: Bearer tok", "tok-12345678", "401: Bearer tok"},
      // Whole occurrences before the cut are redacted as Redact does.
      {"Bearer tok-12345678, again Bearer tok-12", "tok-12345678", "Bearer ***, again Bearer ***"},
      // Breaks inside the tail, and after it when the cut came just after a break.
      {"Bearer tok-\n  12", "tok-12345678", "Bearer ***"},
      {"Bearer tok-12\r\n", "tok-12345678", "Bearer ***"},
      {"pass: ab cd \r", "ab cdefgh ijk", "pass: ***"},
      // The beginning of a form: percent-encoded, JSON, base64 after "user:".
      {"token=s3cr+et%2", "s3cr et/+?", "token=***"},
      {R"({"token":"ab\"c\\)", R"(ab"c\d/<e>&f)", R"({"token":"***)"},
      {"Basic dXNlcjp0b2tl", "token-1234", "Basic dXNlcjp***"},
      // The longest tail is taken, not a shorter one inside it.
      {"x abcdabcd", "abcdabcdXYZ", "x ***"},
      // A tail that is not the secret's beginning, and a text not cut in the secret.
      {"401: Bearer 12345678", "tok-12345678", "401: Bearer 12345678"},
      {"no secret here", "tok-12345678", "no secret here"},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactCut(c.text, c.secret), c.want) << c.text;
}

}  // namespace
}  // namespace vantle::text
