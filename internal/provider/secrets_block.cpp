/*
 * Builds the single attribute table that both vantle_secrets types hand to the framework, so their
 * arguments and result cannot drift apart; only the block description varies.
 */
#include "internal/provider/secrets_block.h"

#include <utility>

namespace vantle::provider {

framework::Schema SecretsSchema(std::string markdown_description) {
  using framework::Type;
  // The five attribute names must match the strings bound in secretsModel::kFields, so adding or
  // renaming one means changing both places. A block has to give project and environment and may
  // leave out folder and include_root. `values` is computed only, so a configuration cannot set
  // it, and sensitive, so Terraform masks it in its output.
  return framework::Schema{
      .markdown_description = std::move(markdown_description),
      .attributes =
          {
              {"project",
               {.type = Type::String(), .required = true, .markdown_description = "Project slug."}},
              {"environment",
               {.type = Type::String(),
                .required = true,
                .markdown_description = "Environment slug (e.g. prod)."}},
              {"folder",
               {.type = Type::String(),
                .optional = true,
                .markdown_description =
                    "Optional folder path (e.g. /database). Defaults to the root."}},
              {"include_root",
               {.type = Type::Bool(),
                .optional = true,
                .markdown_description = "Include root-folder secrets when resolving a subfolder. "
                                        "Folder values override root values on key conflicts."}},
              {"values",
               {.type = Type::Map(Type::String()),
                .computed = true,
                .sensitive = true,
                .markdown_description = "Resolved secret key/value pairs."}},
          },
  };
}

}  // namespace vantle::provider
