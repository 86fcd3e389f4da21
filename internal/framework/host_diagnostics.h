// The fixed diagnostics a call is answered with, by the provider host or by the protocol layer in
// front of it, when it names something the provider does not have or brings a value that cannot be
// read. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/framework/diagnostics.h"

namespace vantle::framework {

// The sentence that ends every diagnostic about a fault in what the provider declares.
inline constexpr std::string_view kProviderBug =
    "This is always an issue with the provider and should be reported to the provider developers.";

// "Data Source Type Not Found", naming `type_name` in Go-style double quotes.
Diagnostic DataSourceTypeNotFound(std::string_view type_name);
// "Resource Type Not Found", naming `type_name` in Go-style double quotes.
Diagnostic ResourceTypeNotFound(std::string_view type_name);
// "Ephemeral Resource Type Not Found", naming `type_name` in Go-style double quotes.
Diagnostic EphemeralResourceTypeNotFound(std::string_view type_name);
// The function error text for a call of a function the provider does not have.
std::string FunctionNotFoundText(std::string_view name);
// "Unable to Convert Configuration" for a configuration the decoder refused with `decoder_error`.
Diagnostic UnableToConvertConfiguration(std::string_view decoder_error);

}  // namespace vantle::framework
