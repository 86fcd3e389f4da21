// A vantle_secrets block as the two types of that name see it, the data source and the ephemeral
// resource: the same arguments and the same result, so one model and one set of attributes.
// Plain values.
#pragma once

#include <map>
#include <string>

#include "internal/framework/binding.h"
#include "internal/framework/model_types.h"
#include "internal/framework/schema.h"

namespace vantle::provider {

// The typed view of one vantle_secrets block.
struct secretsModel {
  types::String Project;
  types::String Environment;
  types::String Folder;
  types::Bool IncludeRoot;
  types::Map Values;

  static constexpr auto kFields =
      framework::Fields(framework::Field("project", &secretsModel::Project),
                        framework::Field("environment", &secretsModel::Environment),
                        framework::Field("folder", &secretsModel::Folder),
                        framework::Field("include_root", &secretsModel::IncludeRoot),
                        framework::Field("values", &secretsModel::Values));
};

// The schema of a vantle_secrets block with the given block description.
framework::Schema SecretsSchema(std::string markdown_description);

}  // namespace vantle::provider
