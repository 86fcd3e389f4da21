// Finding the subject name of a DER-encoded X.509 certificate by walking the few elements in front
// of it, without decoding the certificate (its key, extensions and signature stay untouched). Pure
// function, safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace vantle::httpclient {

// The DER encoding of the certificate's subject Name (tag and length included), a view into
// `der`; nothing when `der` does not have the shape of a certificate up to its subject.
std::optional<std::string_view> CertificateSubject(std::string_view der);

}  // namespace vantle::httpclient
