#include "internal/text/pem_blocks.h"

#include <array>
#include <cstdint>
#include <optional>

namespace vantle::text {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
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

// Where the type of the first BEGIN line at or after `from` (the start of a line) begins; npos
// when there is none.
size_t FindBegin(std::string_view data, size_t from) {
  if (data.substr(from).starts_with(kBegin)) return from + kBegin.size();
  size_t line_break = data.find("\n-----BEGIN ", from);
  return line_break == std::string_view::npos ? line_break : line_break + 1 + kBegin.size();
}

// The first line of `body` after its first that opens with an END or a BEGIN marker, found in one
// pass: the offset of the line break before it, or npos.
size_t FindMarkerLine(std::string_view body) {
  for (size_t at = body.find("\n-----"); at != std::string_view::npos;
       at = body.find("\n-----", at + 1)) {
    std::string_view line = body.substr(at + 1);
    if (line.starts_with(kEnd) || line.starts_with(kBegin)) return at;
  }
  return std::string_view::npos;
}

// The first block at or after the start of `data`, and what follows it; nullopt when none. Each
// part of `data` is looked at a bounded number of times: a block that fails is skipped up to its
// END line, or up to the BEGIN line that came first, where the next block starts.
std::optional<std::pair<PemBlock, std::string_view>> DecodeOne(std::string_view data) {
  // Where `tail`, a view of the end of `data`, starts in it.
  auto offset = [&](std::string_view tail) { return data.size() - tail.size(); };
  size_t type_at = FindBegin(data, 0);
  while (type_at != std::string_view::npos) {
    auto [type_line, after_type] = GetLine(data.substr(type_at));
    if (!type_line.ends_with(kEndOfLine)) {
      type_at = FindBegin(data, offset(after_type));
      continue;
    }
    type_line.remove_suffix(kEndOfLine.size());

    PemBlock block;
    block.type = std::string(type_line);
    std::string_view body = after_type;
    for (;;) {
      // Header lines that run to the end of the text end the whole search, as in Go.
      if (body.empty()) return std::nullopt;
      auto [line, next] = GetLine(body);
      if (line.find(':') == std::string_view::npos) break;
      block.has_headers = true;
      body = next;
    }
    if (body.starts_with(kBegin)) {
      type_at = offset(body) + kBegin.size();
      continue;
    }

    // The body runs to end_index; the END line starts at end_line, its type at end_trailer_index.
    size_t end_index, end_line, end_trailer_index;
    // Without headers the END line may come at once, with no line break before it.
    if (!block.has_headers && body.starts_with(kEnd)) {
      end_index = end_line = 0;
      end_trailer_index = kEnd.size();
    } else {
      const size_t marker = FindMarkerLine(body);
      // No END line, and no BEGIN line after this one either.
      if (marker == std::string_view::npos) return std::nullopt;
      if (body.substr(marker + 1).starts_with(kBegin)) {
        type_at = offset(body) + marker + 1 + kBegin.size();
        continue;
      }
      end_index = marker;
      end_line = marker + 1;
      end_trailer_index = end_line + kEnd.size();
    }
    std::string_view end_trailer = body.substr(end_trailer_index);
    const size_t end_trailer_size = type_line.size() + kEndOfLine.size();
    std::optional<std::string> bytes;
    if (end_trailer.size() >= end_trailer_size) {
      const std::string_view rest_of_end_line = end_trailer.substr(end_trailer_size);
      end_trailer = end_trailer.substr(0, end_trailer_size);
      if (end_trailer.starts_with(type_line) && end_trailer.ends_with(kEndOfLine) &&
          GetLine(rest_of_end_line).first.empty()) {
        bytes = DecodeBase64(body.substr(0, end_index));
      }
    }
    if (!bytes) {
      // Skipped up to its END line, before which no BEGIN line comes.
      type_at = FindBegin(data, offset(body) + end_line);
      continue;
    }
    block.bytes = std::move(*bytes);
    return std::pair{std::move(block), GetLine(body.substr(end_trailer_index)).second};
  }
  return std::nullopt;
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
