// Our %q quoting against strconv.Quote. Answers: the quoted text.
#include "internal/text/quote.h"
#include "tests/differential/comparison.h"

namespace vantle::differential {

Comparison QuoteComparison(const UnicodeAges& ages) {
  Comparison c;
  c.name = "quote";
  c.kind = 'q';
  c.answer_names = {"quoted"};
  // The NUL is built with a count because a plain "\0" literal would convert to an empty string.
  // Several tokens are not valid UTF-8, such as the overlong \xC0\xAF and the surrogate
  // \xED\xA0\x80, so bytes that form no code point are quoted too.
  c.tokens = {"\"",
              "\\",
              "'",
              std::string(1, '\0'),
              "\x07",
              "\x7f",
              "\xC2\x85",
              "\xC2\xA0",
              "\xC2\xAD",
              "\xE2\x80\xA8",
              "\xEF\xBB\xBF",
              "\xEF\xBF\xBD",
              "\xED\xA0\x80",
              "\xF4\x8F\xBF\xBF",
              "\xF4\x90\x80\x80",
              "\xC0\xAF",
              "\xE0\x80\xAF",
              "\xF3\xA0\x80\x81",
              "\xEE\x80\x80"};
  c.ours = [](const Fields& input) { return Fields{text::Quote(input[0])}; };
  c.judge = [](const Fields&, const Fields& ours, const Fields& oracle) {
    return Judgement{ours == oracle, "", ""};
  };
  // Captures ages by reference, so that object must outlive the returned Comparison.
  c.prepare = [&ages](Fields& input) { return ages.RemoveNewer(input[0]); };
  // Which escapes the answer uses.
  c.signature = [](const Fields& oracle) {
    std::string kinds;
    // One character per escape, in this order: the answer "\x00" gives +-----.
    for (std::string_view escape : {"\\x", "\\u", "\\U", "\\a", "\\\\", "\\\""}) {
      kinds += oracle[0].find(escape) == std::string::npos ? '-' : '+';
    }
    return kinds;
  };
  return c;
}

}  // namespace vantle::differential
