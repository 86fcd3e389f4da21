// Taking the vantleClient that the provider's Configure handed on out of the provider data that
// the framework hands to a vantle_secrets data source or ephemeral resource. A pure function.
#pragma once

#include <memory>

#include "internal/framework/diagnostics.h"
#include "internal/framework/provider_data.h"
#include "internal/provider/provider.h"

namespace vantle::provider {

// The client `data` holds. Null with no diagnostic when it holds nothing (a validation before the
// provider is configured); null with an "Unexpected provider data" error when it holds anything
// else.
std::shared_ptr<const vantleClient> ConfiguredClient(const framework::ProviderData& data,
                                                     framework::Diagnostics* diagnostics);

}  // namespace vantle::provider
