/*
 * Turns the provider block and the process environment into one immutable client and hands it to
 * the data source and the ephemeral resource. Configure reads the block, fills gaps from
 * environment variables, and collects errors before it builds anything. The client travels as
 * provider data, which ConfiguredClient takes out again in each type's own Configure. When
 * Configure fails, neither slot is filled, and a read that gets no client ends in the "Provider
 * not configured" error of ResolveSecrets.
 */
#include "internal/provider/provider.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "internal/posix/environment.h"
#include "internal/provider/secrets_data_source.h"
#include "internal/provider/secrets_ephemeral_resource.h"
#include "internal/text/quote.h"

namespace vantle::provider {
namespace {

// The configured text when it is set and non-empty, else the environment variable's value.
std::string Resolve(const types::String& configured, const char* variable) {
  // An empty string counts as unset, so `token = ""` still falls through to VANTLE_TOKEN.
  if (!configured.IsNull() && !configured.ValueString().empty()) return configured.ValueString();
  return posix::ProcessGetenv(variable);
}

// The ceiling on an answer's body: VANTLE_MAX_RESPONSE_BYTES when set, a positive whole number of
// bytes, else the client's default. An error naming the variable when it is anything else.
std::optional<size_t> MaxResponseBytes(framework::Diagnostics* diagnostics) {
  const std::string text = posix::ProcessGetenv(kMaxResponseBytesVariable);
  // This is the same default that vantleClient's own initializer uses, so the two cannot drift
  // apart.
  if (text.empty()) return httpclient::BodyLimits{}.max_bytes;
  // Digits alone: from_chars takes no blank and, for an unsigned number, no sign.
  size_t bytes = 0;
  const char* end = text.data() + text.size();
  // Each test refuses something the others let through: "0" parses but is not positive, "12MB"
  // yields 12 but stops at the M, and a number too large for size_t sets the error.
  if (auto [stop, error] = std::from_chars(text.data(), end, bytes);
      error == std::errc() && stop == end && bytes > 0) {
    return bytes;
  }
  diagnostics->AddError("Invalid response size limit",
                        std::string(kMaxResponseBytesVariable) +
                            " must be a positive whole number of bytes, such as 134217728 for "
                            "128 MiB; it is " +
                            text::Quote(text) + ".");
  // Nothing is returned only after an error was added, which is what lets Configure dereference
  // the result once HasError is false.
  return std::nullopt;
}

}  // namespace

void vantleProvider::Metadata(const framework::CallContext&,
                              const framework::ProviderMetadataRequest&,
                              framework::ProviderMetadataResponse* resp) {
  resp->type_name = "vantle";
  resp->version = version_;
}

void vantleProvider::Schema(const framework::CallContext&, const framework::ProviderSchemaRequest&,
                            framework::ProviderSchemaResponse* resp) {
  // Both arguments are optional here because the environment may supply them; Configure enforces
  // that each has a value. The attribute names must match those in vantleProviderModel::kFields.
  resp->schema = framework::Schema{
      .markdown_description = "Read secrets from a self-hosted vantle server.",
      .attributes =
          {
              {"endpoint",
               {.type = framework::Type::String(),
                .optional = true,
                .markdown_description =
                    "Base URL of the vantle server. Falls back to the VANTLE_ENDPOINT env var."}},
              {"token",
               {.type = framework::Type::String(),
                .optional = true,
                .sensitive = true,
                .markdown_description =
                    "vantle service token. Falls back to the VANTLE_TOKEN env var."}},
          },
  };
}

void vantleProvider::Configure(const framework::CallContext& ctx,
                               const framework::ConfigureProviderRequest& req,
                               framework::ConfigureProviderResponse* resp) {
  vantleProviderModel config;
  resp->diagnostics.Append(req.config.Get(&config));
  // Stops before a block that could not be read is taken for one with unset arguments and filled
  // from the environment.
  if (resp->diagnostics.HasError()) return;

  std::string endpoint = Resolve(config.Endpoint, "VANTLE_ENDPOINT");
  std::string token = Resolve(config.Token, "VANTLE_TOKEN");
  // No return after either missing value, so one run reports a missing endpoint, a missing token
  // and a bad size limit together.
  if (endpoint.empty()) {
    resp->diagnostics.AddError(
        "Missing endpoint", "Set provider `endpoint` or the VANTLE_ENDPOINT environment variable.");
  }
  if (token.empty()) {
    resp->diagnostics.AddError("Missing token",
                               "Set provider `token` or the VANTLE_TOKEN environment variable.");
  }
  std::optional<size_t> max_response_bytes = MaxResponseBytes(&resp->diagnostics);
  if (resp->diagnostics.HasError()) return;

  resp->data_source_data = framework::ProviderData(std::make_shared<const vantleClient>(
      vantleClient{std::move(endpoint), std::move(token), &httpclient::Client::Default(),
                   *max_response_bytes}));
  // Both types share one client, so the same block reaches the same server with the same token in
  // either.
  resp->ephemeral_resource_data = resp->data_source_data;
  // Once however often the process is configured: one line per process says which build answered.
  std::call_once(version_logged_, [&] {
    // A failed Configure returns before this point and leaves the flag unused, so a later success
    // still logs.
    ctx.log.Log(logging::Level::kInfo, "Configured vantle provider", {{"version", version_}});
  });
}

std::vector<framework::DataSourceFactory> vantleProvider::DataSources(
    const framework::CallContext&) {
  return {NewSecretsDataSource};
}

std::vector<framework::ResourceFactory> vantleProvider::Resources(const framework::CallContext&) {
  return {};
}

std::vector<framework::EphemeralResourceFactory> vantleProvider::EphemeralResources(
    const framework::CallContext&) {
  return {NewSecretsEphemeralResource};
}

std::function<std::unique_ptr<framework::Provider>()> New(std::string version) {
  // The lambda keeps its own copy of the version and copies it into each provider, so it can be
  // called repeatedly.
  return [version = std::move(version)] { return std::make_unique<vantleProvider>(version); };
}

}  // namespace vantle::provider
