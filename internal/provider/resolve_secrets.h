// The exchange with the vantle server that both vantle_secrets types make, the data source and the
// ephemeral resource: one GET to the resolve endpoint for a block's project, environment and
// folder, with the token as a bearer token, its answer checked and decoded into the map for
// `values`. Safe from any thread: the client is immutable and its HTTP client serves concurrent
// requests.
#pragma once

#include <optional>

#include "internal/framework/binding.h"
#include "internal/framework/call_context.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/model_types.h"
#include "internal/provider/provider.h"
#include "internal/provider/secrets_block.h"

namespace vantle::provider {

// Asks the server for the secrets of `data`'s project, environment and folder through `client`
// (null while the provider has no valid configuration), the request bound to the call's signal
// and its exchange logged at DEBUG on the call's logger. Returns the map value for `values`, null
// when the answer holds no map; or, on any failure, appends exactly one error diagnostic to
// `diagnostics` and returns nothing. A detail or log line that would show the token (a server
// echoing the request, a redirect naming it) shows "***" in its place.
std::optional<types::Map> ResolveSecrets(const framework::CallContext& ctx,
                                         const vantleClient* client, const secretsModel& data,
                                         framework::Diagnostics* diagnostics);

// What both types make of a block around that exchange: its configuration read into a model, the
// secrets resolved, and the model written with them into `out` (the data source's state or the
// ephemeral resource's result). On any failure `out` keeps what it held and the reason is
// appended to `diagnostics`.
void ResolveBlock(const framework::CallContext& ctx, const vantleClient* client,
                  const framework::Config& config, framework::Diagnostics* diagnostics,
                  framework::State* out);

}  // namespace vantle::provider
