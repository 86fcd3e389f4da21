// Feeds arbitrary server text and tokens to what makes a server's text fit for a diagnostic.
// Besides not crashing: the token (8 bytes or more) is never left in the text Redact or RedactCut
// returns, even where the text held it several times, between stars or in pieces of its forms;
// and EscapeControls leaves no control character that a terminal acts on, changes nothing in a
// text without one, and keeps every other byte in its order.
//
// Input: a length byte, then that many bytes of token (cut short at the end of the input), then
// the text. The token is also put into the middle of the text, so that every run has something
// to find.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "internal/text/control_escapes.h"
#include "internal/text/redact.h"

namespace {

using vantle::text::EscapeControls;
using vantle::text::kMinRedactedSecretBytes;
using vantle::text::Redact;
using vantle::text::RedactCut;

// Whether `bytes` starts with a byte a terminal acts on: a C0 control other than newline and tab,
// DEL, or a C1 control written as UTF-8.
bool StartsWithControl(std::string_view bytes) {
  const auto c = static_cast<unsigned char>(bytes[0]);
  if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
  return c == 0xC2 && bytes.size() > 1 && static_cast<unsigned char>(bytes[1]) >= 0x80 &&
         static_cast<unsigned char>(bytes[1]) <= 0x9F;
}

bool HoldsControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (StartsWithControl(text.substr(i))) return true;
  }
  return false;
}

void CheckRedaction(const std::string& text, std::string_view token) {
  if (token.size() < kMinRedactedSecretBytes) {
    FUZZ_CHECK(Redact(text, token) == text, "a short token is not searched for");
    return;
  }
  FUZZ_CHECK(Redact(text, token).find(token) == std::string::npos, "Redact leaves no token");
  FUZZ_CHECK(RedactCut(text, token).find(token) == std::string::npos, "RedactCut leaves no token");
}

void CheckEscapes(const std::string& text) {
  const std::string escaped = EscapeControls(text);
  FUZZ_CHECK(!HoldsControl(escaped), "no control character is left");
  if (!HoldsControl(text)) FUZZ_CHECK(escaped == text, "a text without one is unchanged");
  // Every byte that is not part of a control stays, in its order.
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!StartsWithControl(std::string_view(text).substr(i))) {
      kept += text[i];
    } else if (static_cast<unsigned char>(text[i]) == 0xC2) {
      ++i;  // a C1 control is two bytes
    }
  }
  size_t at = 0;
  for (char c : kept) {
    at = escaped.find(c, at);
    FUZZ_CHECK(at != std::string::npos, "every byte of the text is kept");
    ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t token_size = std::min<size_t>(static_cast<unsigned char>(input[0]), size - 1);
  const std::string token(input.substr(1, token_size));
  const std::string text(input.substr(1 + token_size));
  CheckRedaction(text, token);
  CheckRedaction(text.substr(0, text.size() / 2) + token + text.substr(text.size() / 2), token);
  CheckEscapes(text);
  return 0;
}
