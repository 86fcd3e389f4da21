// The protocol calls' requests and answers in plain form, between the wire messages and the
// provider-facing side: no protobuf types, and configurations still undecoded, since only the
// provider-facing side knows their schemas. Plain values.
#pragma once

#include <optional>
#include <string>

#include "internal/framework/data_source.h"
#include "internal/framework/diagnostics.h"
#include "internal/protocol/dynamic_value.h"

namespace vantle::protocol {

struct ValidateProviderConfigCall {
  std::optional<RawValue> config;  // absent when the request carries none
};

struct ConfigureProviderCall {
  std::string terraform_version;
  std::optional<RawValue> config;
  framework::ClientCapabilities client_capabilities;
};

struct ValidateDataResourceConfigCall {
  std::string type_name;
  std::optional<RawValue> config;
};

struct ReadDataSourceCall {
  std::string type_name;
  std::optional<RawValue> config;
  framework::ClientCapabilities client_capabilities;
};

// An ephemeral resource's block is validated, and opened, from what a data source's is.
using ValidateEphemeralResourceConfigCall = ValidateDataResourceConfigCall;
using OpenEphemeralResourceCall = ReadDataSourceCall;

// A call that names a type and nothing else the provider uses: a call about a managed resource
// type, which this provider has none of, or the renewal or closing of an ephemeral resource.
struct TypeNameCall {
  std::string type_name;
};

// A function call, which this provider has no functions for.
struct CallFunctionCall {
  std::string name;
};

// The answer to a call that can only report diagnostics.
struct DiagnosticsAnswer {
  framework::Diagnostics diagnostics;
};

struct CallFunctionAnswer {
  std::string error_text;  // the function error; empty when the call succeeded
};

// GetFunctions: the provider offers no functions, so the answer holds nothing.
struct GetFunctionsAnswer {};

struct StopProviderAnswer {
  std::string error;  // empty when stopping went well
};

}  // namespace vantle::protocol
