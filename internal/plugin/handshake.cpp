/*
 * Holds the texts exchanged when a plugin starts. The client's version list is walked only to
 * report malformed pieces on descriptor 2, and the answer is 6 whatever it holds. The handshake
 * line keeps its certificate field even when that is empty.
 */
#include "internal/plugin/handshake.h"

#include <unistd.h>

#include <array>

#include "internal/plugin/decimal.h"
#include "internal/posix/write_all.h"
#include "internal/text/quote.h"

namespace vantle::plugin {
void WriteRefusal() {
  posix::WriteAll(STDERR_FILENO,
                  "This binary is a plugin. These are not meant to be executed directly.\n"
                  "Please execute the program that consumes these plugins, which will\n"
                  "load any plugins automatically\n");
}

int NegotiateProtocolVersion(std::string_view versions) {
  if (versions.empty()) return 6;
  for (size_t start = 0;;) {
    const size_t comma = versions.find(',', start);
    // Without a further comma the count is npos - start, which substr cuts to the end of the text.
    // After a trailing comma start equals the size, giving an empty piece.
    const std::string_view piece = versions.substr(start, comma - start);
    if (!ParseDecimal(piece)) {
      posix::WriteAll(STDERR_FILENO, "server sent invalid plugin version " + text::Quote(piece));
    }
    if (comma == std::string_view::npos) return 6;
    start = comma + 1;
  }
}

bool ReadsTrue(std::string_view text) {
  constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  for (std::string_view word : kTrue) {
    if (text == word) return true;
  }
  return false;
}

std::string HandshakeLine(const Handshake& handshake) {
  std::string line = "1|" + std::to_string(handshake.protocol_version) + "|unix|" +
                     handshake.socket_path + "|grpc|" + handshake.server_certificate;
  if (handshake.multiplex_field) line += "|true";
  line += '\n';
  return line;
}

}  // namespace vantle::plugin
