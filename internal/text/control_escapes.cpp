#include "internal/text/control_escapes.h"

namespace vantle::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsC0OrDel(unsigned char b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F; }

// U+0080 to U+009F in UTF-8: C2 80 to C2 9F. C2 is never a continuation byte, so a C2 found
// anywhere starts the sequence.
bool IsC1At(std::string_view text, size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

bool NeedsEscape(std::string_view text, size_t i) {
  return IsC0OrDel(static_cast<unsigned char>(text[i])) || IsC1At(text, i);
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && !NeedsEscape(text, i)) ++i;
  if (i == text.size()) return std::string(text);
  std::string escaped(text.substr(0, i));
  for (; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (IsC0OrDel(b)) {
      escaped += "\\x";
    } else if (IsC1At(text, i)) {
      escaped += "\\u00";
      b = static_cast<unsigned char>(text[++i]);
    } else {
      escaped += text[i];
      continue;
    }
    escaped += kHex[b >> 4];
    escaped += kHex[b & 0xF];
  }
  return escaped;
}

}  // namespace vantle::text
