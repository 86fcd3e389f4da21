// Feeds arbitrary text, as PLUGIN_CLIENT_CERT, to the reading of the client's PEM certificates.
// Besides not crashing: the pool's PEM holds exactly the certificates counted and reads back to
// itself, and whatever comes before it, a valid certificate appended to the text is read as the
// last block, after the text's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "internal/plugin/mtls.h"
#include "internal/text/pem_blocks.h"

namespace {

using vantle::plugin::ReadTrustPool;
using vantle::plugin::TrustPool;
using vantle::text::DecodePemBlocks;
using vantle::text::PemBlock;

const std::string& ValidCertificate() {
  static const std::string pem = [] {
    const auto made = vantle::plugin::GenerateServerCertificate();
    FUZZ_CHECK(made.ok(), "a certificate is made");
    return made->certificate_pem;
  }();
  return pem;
}

bool SameBlock(const PemBlock& a, const PemBlock& b) {
  return a.type == b.type && a.has_headers == b.has_headers && a.bytes == b.bytes;
}

}  // namespace

// OpenSSL set up as the plugin server sets it up (no host configuration), before any other use.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantle::plugin::PrepareOpenSsl();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TrustPool pool = ReadTrustPool(text);
  FUZZ_CHECK(pool.count >= 0 && pool.pem.empty() == (pool.count == 0),
             "PEM text exactly when certificates were read");
  if (pool.count > 0) {
    const TrustPool again = ReadTrustPool(pool.pem);
    FUZZ_CHECK(again.count == pool.count && again.pem == pool.pem, "the pool's PEM reads back");
  }
  // Checked on the blocks, which is where text before a certificate could hide it, and cheaper
  // than parsing the certificate on every run. The line break before the certificate may complete
  // the text's last END line (one ending in "\r"), so one more of the text's blocks may read.
  static const PemBlock valid = DecodePemBlocks(ValidCertificate()).at(0);
  const std::vector<PemBlock> own = DecodePemBlocks(text);
  const std::vector<PemBlock> appended =
      DecodePemBlocks(std::string(text) + "\n" + ValidCertificate());
  FUZZ_CHECK(!appended.empty() && SameBlock(appended.back(), valid),
             "a valid certificate after any text is the last block read");
  FUZZ_CHECK(appended.size() == own.size() + 1 || appended.size() == own.size() + 2,
             "at most one block of the text is completed by what follows it");
  for (size_t i = 0; i < own.size(); ++i) {
    FUZZ_CHECK(SameBlock(appended[i], own[i]), "the text's own blocks read the same");
  }
  return 0;
}
