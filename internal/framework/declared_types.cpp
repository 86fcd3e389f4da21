#include "internal/framework/declared_types.h"

#include <cctype>

#include "internal/framework/host_diagnostics.h"

namespace vantle::framework {

std::optional<Diagnostic> CheckDeclaredTypeName(const DeclaredTypeKind& kind,
                                                std::string_view type_name, bool taken) {
  const std::string noun(kind.noun);
  if (type_name.empty()) {
    return Diagnostic{Severity::kError, std::string(kind.title) + " Type Name Missing",
                      std::string(kind.article) + " " + noun +
                          " returned an empty string from the Metadata method. " +
                          std::string(kProviderBug),
                      std::nullopt};
  }
  if (!taken) return std::nullopt;
  std::string capitalized = noun;
  capitalized[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalized[0])));
  return Diagnostic{Severity::kError, "Duplicate " + std::string(kind.title) + " Type Defined",
                    "The " + std::string(type_name) + " " + noun +
                        " type name was returned for multiple " + noun + "s. " + capitalized +
                        " type names must be unique. " + std::string(kProviderBug),
                    std::nullopt};
}

}  // namespace vantle::framework
