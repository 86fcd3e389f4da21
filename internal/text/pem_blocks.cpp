#include "internal/text/pem_blocks.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantle::text {
namespace {

constexpr std::string_view kStart = "\n-----BEGIN ";
constexpr std::string_view kEnd = "\n-----END ";
constexpr std::string_view kEndOfLine = "-----";

// The next line without its "\n" (and a "\r" before it) or trailing blanks, and what follows it.
std::pair<std::string_view, std::string_view> GetLine(std::string_view data) {
  size_t end = data.find('\n');
  size_t next = end;
  if (end == std::string_view::npos) {
    end = next = data.size();
  } else {
    next = end + 1;
    if (end > 0 && data[end - 1] == '\r') --end;
  }
  std::string_view line = data.substr(0, end);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return {line, data.substr(next)};
}

constexpr std::array<int8_t, 256> kBase64Values = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  return values;
}();

// Standard base64 with padding, blanks, tabs and line breaks ignored, as Go's encoding/pem decodes
// a body.
std::optional<std::string> DecodeBase64(std::string_view body) {
  std::string out;
  out.reserve(body.size() / 4 * 3);
  uint32_t group = 0;
  int digits = 0;   // of the group so far, padding included
  int padding = 0;  // padding ends the text: only more padding of its group may follow
  for (char c : body) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (padding > 0 && c != '=') return std::nullopt;
    if (c == '=') {
      // Only the last one or two digits of a group may be padding.
      if (digits < 2) return std::nullopt;
      ++padding;
      group <<= 6;
    } else {
      const int8_t value = kBase64Values[static_cast<unsigned char>(c)];
      if (value < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    if (++digits < 4) continue;
    const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                           static_cast<char>(group)};
    out.append(bytes, static_cast<size_t>(3 - padding));
    digits = 0;
    group = 0;
  }
  if (digits != 0) return std::nullopt;
  return out;
}

// The first block at or after the start of `data`, and what follows it; nullopt when none.
std::optional<std::pair<PemBlock, std::string_view>> DecodeOne(std::string_view data) {
  std::string_view rest = data;
  for (;;) {
    if (rest.starts_with(kStart.substr(1))) {
      rest.remove_prefix(kStart.size() - 1);
    } else if (size_t at = rest.find(kStart); at != std::string_view::npos) {
      rest.remove_prefix(at + kStart.size());
    } else {
      return std::nullopt;
    }
    // From here on a block that fails is skipped: the search resumes after its type line.
    auto [type_line, after_type] = GetLine(rest);
    rest = after_type;
    if (!type_line.ends_with(kEndOfLine)) continue;
    type_line.remove_suffix(kEndOfLine.size());

    PemBlock block;
    block.type = std::string(type_line);
    std::string_view body = rest;
    for (;;) {
      // Header lines that run to the end of the text end the whole search, as in Go.
      if (body.empty()) return std::nullopt;
      auto [line, next] = GetLine(body);
      if (line.find(':') == std::string_view::npos) break;
      block.has_headers = true;
      body = next;
    }

    size_t end_index, end_trailer_index;
    // Without headers the END line may come at once, with no line break before it.
    if (!block.has_headers && body.starts_with(kEnd.substr(1))) {
      end_index = 0;
      end_trailer_index = kEnd.size() - 1;
    } else {
      end_index = body.find(kEnd);
      if (end_index == std::string_view::npos) continue;
      end_trailer_index = end_index + kEnd.size();
    }
    std::string_view end_trailer = body.substr(end_trailer_index);
    const size_t end_trailer_size = type_line.size() + kEndOfLine.size();
    if (end_trailer.size() < end_trailer_size) continue;
    const std::string_view rest_of_end_line = end_trailer.substr(end_trailer_size);
    end_trailer = end_trailer.substr(0, end_trailer_size);
    if (!end_trailer.starts_with(type_line) || !end_trailer.ends_with(kEndOfLine)) continue;
    if (!GetLine(rest_of_end_line).first.empty()) continue;

    std::optional<std::string> bytes = DecodeBase64(body.substr(0, end_index));
    if (!bytes) continue;
    block.bytes = std::move(*bytes);
    return std::pair{std::move(block), GetLine(body.substr(end_index + kEnd.size() - 1)).second};
  }
}

}  // namespace

std::vector<PemBlock> DecodePemBlocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  while (auto decoded = DecodeOne(text)) {
    blocks.push_back(std::move(decoded->first));
    text = decoded->second;
  }
  return blocks;
}

std::vector<std::string> PemCertificateDers(std::string_view text) {
  std::vector<std::string> ders;
  for (PemBlock& block : DecodePemBlocks(text)) {
    if (block.type == "CERTIFICATE" && !block.has_headers && !block.bytes.empty()) {
      ders.push_back(std::move(block.bytes));
    }
  }
  return ders;
}

}  // namespace vantle::text
