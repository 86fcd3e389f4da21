// Conversion of framework diagnostics to tfplugin6.Diagnostic, the last step before Terraform
// sees them: summary and detail have every byte of invalid UTF-8 replaced by U+FFFD (protobuf
// strings must be UTF-8, and Terraform shows them). Pure functions, safe from any thread.
#pragma once

#include <google/protobuf/repeated_ptr_field.h>

#include "internal/framework/diagnostics.h"
#include "tfplugin6.pb.h"

namespace vantle::protocol {

// Appends `diagnostics` to `out` in order.
void DiagnosticsToProto(const framework::Diagnostics& diagnostics,
                        google::protobuf::RepeatedPtrField<tfplugin6::Diagnostic>* out);

}  // namespace vantle::protocol
