#include "internal/text/secret_forms.h"

#include <algorithm>
#include <cstdint>

#include "internal/text/quote.h"

namespace vantle::text {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AppendHexByte(std::string& out, std::string_view prefix, unsigned char b, const char* hex) {
  out.append(prefix);
  out += hex[b >> 4];
  out += hex[b & 0xF];
}

// Every byte other than A-Z a-z 0-9 - . _ ~ as %XX in the digits of `hex`, a blank as `blank`.
std::string PercentEncode(std::string_view bytes, std::string_view blank, const char* hex) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (IsUnreserved(b)) {
      out += c;
    } else if (c == ' ') {
      out.append(blank);
    } else {
      AppendHexByte(out, "%", b, hex);
    }
  }
  return out;
}

// Base64 without padding: the last character of a group cut short carries zero bits.
std::string Base64(std::string_view bytes, const char* alphabet) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (char c : bytes) {
    bits = bits << 8 | static_cast<unsigned char>(c);
    for (held += 8; held >= 6; held -= 6) out += alphabet[(bits >> (held - 6)) & 0x3F];
  }
  if (held > 0) out += alphabet[(bits << (6 - held)) & 0x3F];
  return out;
}

std::string Padded(std::string base64) {
  base64.append((4 - base64.size() % 4) % 4, '=');
  return base64;
}

// The characters of the secret's base64 when it is encoded inside a longer text, its first byte at
// `offset` (0 to 2) of a 3-byte group: only those whose 6 bits all come from the secret.
std::string Base64Run(std::string_view secret, size_t offset, const char* alphabet) {
  std::string shifted(offset, '\0');
  shifted.append(secret);
  size_t first_bit = 8 * offset, end_bit = 8 * shifted.size();
  size_t first = (first_bit + 5) / 6, end = end_bit / 6;
  return Base64(shifted, alphabet).substr(first, end - first);
}

struct JsonEscaping {
  bool slash = false;      // "/" as \/
  bool html_safe = false;  // < > & as \u003c \u003e \u0026
};

std::string JsonEscape(std::string_view bytes, JsonEscaping escaping) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || (c == '/' && escaping.slash)) {
      out += '\\';
      out += c;
    } else if (b < 0x20 || (escaping.html_safe && (c == '<' || c == '>' || c == '&'))) {
      AppendHexByte(out, "\\u00", b, kLowerHex);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> SecretForms(std::string_view secret) {
  std::vector<std::string> forms;
  auto add = [&forms](std::string form) {
    if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) {
      forms.push_back(std::move(form));
    }
  };
  add(std::string(secret));
  for (const char* hex : {kUpperHex, kLowerHex}) {
    add(PercentEncode(secret, "+", hex));
    add(PercentEncode(secret, "%20", hex));
  }
  for (const char* alphabet : {kStandardAlphabet, kUrlAlphabet}) {
    std::string alone = Base64(secret, alphabet);
    add(alone);
    add(Padded(std::move(alone)));
    for (size_t offset = 0; offset < 3; ++offset) add(Base64Run(secret, offset, alphabet));
  }
  for (bool slash : {false, true}) {
    for (bool html_safe : {false, true}) add(JsonEscape(secret, {slash, html_safe}));
  }
  std::string quoted = Quote(secret);
  add(quoted.substr(1, quoted.size() - 2));
  return forms;
}

}  // namespace vantle::text
