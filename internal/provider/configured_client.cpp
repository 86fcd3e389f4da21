/*
 * Gets the typed client out of untyped provider data, keeping two null results apart: empty data
 * is silent, while a wrong type adds an error.
 */
#include "internal/provider/configured_client.h"

namespace vantle::provider {

std::shared_ptr<const vantleClient> ConfiguredClient(const framework::ProviderData& data,
                                                     framework::Diagnostics* diagnostics) {
  if (!data.has_value()) return nullptr;
  auto client = data.Get<vantleClient>();
  if (!client) {
    diagnostics->AddError("Unexpected provider data",
                          "expected *vantleClient, got " + data.TypeName());
  }
  return client;
}

}  // namespace vantle::provider
