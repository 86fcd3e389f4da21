/*
 * Copies framework diagnostics into their wire form, cleaning the texts and turning an attribute
 * path into one named step per element.
 */
#include "internal/protocol/diagnostics_proto.h"

#include "internal/text/quote.h"

namespace vantle::protocol {
namespace {

void PathToProto(const framework::AttributePath& path, tfplugin6::AttributePath* out) {
  for (const std::string& name : path.steps()) out->add_steps()->set_attribute_name(name);
}

}  // namespace

void DiagnosticsToProto(const framework::Diagnostics& diagnostics,
                        google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>* out) {
  for (const framework::Diagnostic& diagnostic : diagnostics) {
    tfplugin6::Diagnostic* entry = out->Add();
    // Whatever is not an error goes out as a warning.
    entry->set_severity(diagnostic.severity == framework::Severity::kError
                            ? tfplugin6::Diagnostic::ERROR
                            : tfplugin6::Diagnostic::WARNING);
    entry->set_summary(text::ToValidUtf8(diagnostic.summary));
    entry->set_detail(text::ToValidUtf8(diagnostic.detail));
    // mutable_attribute() would create the field, so a diagnostic without a path must not reach
    // it.
    if (diagnostic.path) PathToProto(*diagnostic.path, entry->mutable_attribute());
  }
}

}  // namespace vantle::protocol
