#include "internal/framework/host_diagnostics.h"

#include "internal/text/quote.h"

namespace vantle::framework {

namespace {

Diagnostic Error(std::string summary, std::string detail) {
  return Diagnostic{Severity::kError, std::move(summary), std::move(detail), std::nullopt};
}

}  // namespace

Diagnostic DataSourceTypeNotFound(std::string_view type_name) {
  return Error("Data Source Type Not Found", "No data source type named " + text::Quote(type_name) +
                                                 " was found in the provider.");
}

Diagnostic ResourceTypeNotFound(std::string_view type_name) {
  return Error("Resource Type Not Found",
               "No resource type named " + text::Quote(type_name) + " was found in the provider.");
}

Diagnostic EphemeralResourceTypeNotFound(std::string_view type_name) {
  return Error(
      "Ephemeral Resource Type Not Found",
      "No ephemeral resource type named " + text::Quote(type_name) + " was found in the provider.");
}

std::string FunctionNotFoundText(std::string_view name) {
  return "Function Not Found: No function named " + text::Quote(name) +
         " was found in the provider.";
}

Diagnostic UnableToConvertConfiguration(std::string_view decoder_error) {
  return Error("Unable to Convert Configuration",
               "An unexpected error was encountered when converting the configuration from the "
               "protocol type. This is always an issue in the provider and should be reported to "
               "the provider developers.\n\n"
               "Please report this to the provider developer:\n\n"
               "Unable to unmarshal DynamicValue: " +
                   std::string(decoder_error));
}

}  // namespace vantle::framework
