#include "internal/httpclient/certificate_subject.h"

#include <cstdint>
#include <initializer_list>

namespace vantle::httpclient {
namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kExplicitVersion = 0xA0;  // [0] EXPLICIT, constructed

struct Element {
  uint8_t tag = 0;
  std::string_view whole;    // tag, length and content
  std::string_view content;  // content alone
};

// Takes the element at the front of `in` off it. Only what DER allows: a one-byte tag and a
// definite length of at most four bytes.
std::optional<Element> TakeElement(std::string_view& in) {
  if (in.size() < 2) return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
  Element element;
  element.tag = byte(0);
  if ((element.tag & 0x1F) == 0x1F) return std::nullopt;
  size_t length = byte(1);
  size_t header = 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    if (count == 0 || count > 4 || in.size() < header + count) return std::nullopt;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | byte(header + i);
    header += count;
  }
  if (in.size() - header < length) return std::nullopt;
  element.whole = in.substr(0, header + length);
  element.content = in.substr(header, length);
  in.remove_prefix(header + length);
  return element;
}

std::optional<Element> TakeElement(std::string_view& in, uint8_t tag) {
  std::optional<Element> element = TakeElement(in);
  if (!element || element->tag != tag) return std::nullopt;
  return element;
}

}  // namespace

std::optional<std::string_view> CertificateSubject(std::string_view der) {
  // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
  //   signature, issuer, validity, subject, ... }, ... }
  std::optional<Element> certificate = TakeElement(der, kSequence);
  if (!certificate) return std::nullopt;
  std::optional<Element> tbs = TakeElement(certificate->content, kSequence);
  if (!tbs) return std::nullopt;
  std::string_view fields = tbs->content;
  if (!fields.empty() && static_cast<uint8_t>(fields[0]) == kExplicitVersion &&
      !TakeElement(fields)) {
    return std::nullopt;
  }
  for (uint8_t tag : {kInteger, kSequence, kSequence, kSequence}) {  // serial .. validity
    if (!TakeElement(fields, tag)) return std::nullopt;
  }
  std::optional<Element> subject = TakeElement(fields, kSequence);
  if (!subject) return std::nullopt;
  return subject->whole;
}

}  // namespace vantle::httpclient
