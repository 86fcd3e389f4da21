// The plugin handshake as Terraform's plugin client expects it: the magic cookie check, the
// protocol version negotiation and the one handshake line. Pure functions apart from the two
// that write to descriptor 2 (as named); safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantle::plugin {

// The variable that must hold Terraform's provider cookie, and that cookie.
inline constexpr const char* kCookieVariable = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr std::string_view kProviderCookie =
    "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// Writes the three lines that tell a user the binary is not meant to be run by hand.
void WriteRefusal();

// The protocol version offered: always 6. Writes "server sent invalid plugin version %q" (without
// newline) to descriptor 2 for each comma-separated piece of `versions` that is not a decimal
// integer with an optional sign.
int NegotiateProtocolVersion(std::string_view versions);

// Whether a text reads as true the way Go's strconv.ParseBool reads it ("1", "t", "T", "TRUE",
// "true", "True"); every other text, the false ones included, reads as false.
bool ReadsTrue(std::string_view text);

struct Handshake {
  int protocol_version = 6;
  std::string socket_path;
  std::string server_certificate;  // base64 DER without padding; empty without mutual TLS
  bool multiplex_field = false;    // add the seventh field, "true"
};

// "1|6|unix|<path>|grpc|<certificate>[|true]\n".
std::string HandshakeLine(const Handshake& handshake);

}  // namespace vantle::plugin
