#include "internal/plugin/early_certificate.h"

#include <system_error>

#include "internal/plugin/core_dumps.h"
#include "internal/plugin/handshake.h"
#include "internal/posix/environment.h"

namespace vantle::plugin {
namespace {

// Set by the initialiser below, before main, while the process has one thread; taken by
// TakeEarlyCertificate on the main thread. A plain pointer: it needs no initialisation of its
// own, which could run after the initialiser and wipe it.
std::future<absl::StatusOr<ServerCertificate>>* early_certificate = nullptr;

// 101 is the first priority open to programs: this runs before every other static initialiser
// of the executable, libraries' included.
__attribute__((constructor(101))) void BeginCertificateBeforeMain() {
  if (posix::ProcessGetenv(kCookieVariable) != kProviderCookie ||
      posix::ProcessGetenv("PLUGIN_CLIENT_CERT").empty()) {
    return;
  }
  DisableCoreDumps();  // the key is a secret: no dump may hold it
  PrepareOpenSsl();
  try {
    early_certificate = new std::future<absl::StatusOr<ServerCertificate>>(
        std::async(std::launch::async, GenerateServerCertificate));
  } catch (const std::system_error&) {
    // No thread to be had now: Serve tries again when it needs the certificate.
  }
}

}  // namespace

std::future<absl::StatusOr<ServerCertificate>> TakeEarlyCertificate() {
  if (early_certificate == nullptr) return {};
  std::future<absl::StatusOr<ServerCertificate>> taken = std::move(*early_certificate);
  delete early_certificate;
  early_certificate = nullptr;
  return taken;
}

}  // namespace vantle::plugin
