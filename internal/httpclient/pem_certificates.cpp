/*
 * Cuts the text between each pair of certificate markers out of a PEM text and decodes it with
 * OpenSSL's streaming base64 decoder. The result is bytes only: nothing here checks that they form
 * a certificate.
 */
#include "internal/httpclient/pem_certificates.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace vantle::httpclient {
namespace {

// Base64 with line breaks, as PEM writes it.
std::optional<std::string> DecodeBase64(std::string_view text) {
  std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                      EVP_ENCODE_CTX_free);
  if (!ctx) return std::nullopt;
  // Four characters decode to three bytes, and the extra 3 covers the rounding: 65 characters (64
  // and a line break) get 51 bytes for the 48 they hold.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int body = 0, tail = 0;
  EVP_DecodeInit(ctx.get());
  // Only a negative result is an error; 0 from the update means that the end of the data was seen.
  if (EVP_DecodeUpdate(ctx.get(), dst, &body, in, static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(ctx.get(), dst + body, &tail) < 0) {
    return std::nullopt;
  }
  out.resize(static_cast<size_t>(body + tail));
  return out;
}

}  // namespace

std::vector<std::string> PemCertificateDers(std::string_view pem) {
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  std::vector<std::string> ders;
  for (size_t begin = pem.find(kBegin); begin != std::string_view::npos;
       begin = pem.find(kBegin, begin)) {
    begin += kBegin.size();
    size_t end = pem.find(kEnd, begin);
    // The search ran to the end of the text, so no later block can be complete either.
    if (end == std::string_view::npos) break;
    std::optional<std::string> der = DecodeBase64(pem.substr(begin, end - begin));
    if (der && !der->empty()) ders.push_back(std::move(*der));
    begin = end + kEnd.size();
  }
  return ders;
}

}  // namespace vantle::httpclient
