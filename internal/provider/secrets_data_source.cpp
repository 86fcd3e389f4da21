#include "internal/provider/secrets_data_source.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/httpclient/request.h"
#include "internal/json/secrets_answer.h"
#include "internal/url/escape.h"

namespace vantle::provider {
namespace {

// The resolve endpoint's query: env and project always (possibly empty), folder only when set and
// non-empty, includeRoot only when true.
std::string ResolveQuery(const secretsModel& data) {
  std::vector<std::pair<std::string, std::string>> params = {
      {"env", data.Environment.ValueString()},
      {"project", data.Project.ValueString()},
  };
  if (!data.Folder.IsNull() && !data.Folder.ValueString().empty()) {
    params.emplace_back("folder", data.Folder.ValueString());
  }
  if (!data.IncludeRoot.IsNull() && data.IncludeRoot.ValueBool()) {
    params.emplace_back("includeRoot", "1");
  }
  return url::EncodeForm(std::move(params));
}

// What the decoded map's entries view: the answer's body and the texts decoded out of it.
struct AnswerText {
  std::string body;
  json::TextArena decoded;
};

// The decoded map (absent when the answer has none), viewing `text`.
struct ResolvedSecrets {
  std::optional<json::SecretViews> secrets;
  std::shared_ptr<const AnswerText> text;
};

// Asks the server for the block's secrets. On failure appends one error diagnostic and returns
// nothing; on success returns the decoded map, which may itself be absent.
std::optional<ResolvedSecrets> ResolveSecrets(const vantleClient& client, const secretsModel& data,
                                              const cancel::SignalPtr& signal,
                                              framework::Diagnostics* diagnostics) {
  auto built =
      httpclient::NewGetRequest(client.endpoint + "/api/resolve?" + ResolveQuery(data), signal);
  if (!built.request) {
    diagnostics->AddError("request build failed", built.error);
    return std::nullopt;
  }
  built.request->headers.push_back({"Authorization", "Bearer " + client.token});

  auto sent = client.http->Do(*built.request);
  if (!sent.response) {
    diagnostics->AddError("vantle request failed", sent.error);
    return std::nullopt;
  }
  httpclient::Response& response = *sent.response;
  if (response.status != 200) {
    diagnostics->AddError("vantle returned an error",
                          "HTTP " + std::to_string(response.status) + ": " + response.body);
    return std::nullopt;
  }

  // The map views the body where its texts stand in it unchanged, so the body is kept with it.
  auto text = std::make_shared<AnswerText>();
  text->body = std::move(response.body);
  auto decoded = json::DecodeSecretViews(text->body);
  if (!decoded.ok()) {
    diagnostics->AddError("invalid response", decoded.error);
    return std::nullopt;
  }
  text->decoded = std::move(decoded.storage);
  return ResolvedSecrets{std::move(decoded.secrets), std::move(text)};
}

}  // namespace

void secretsDataSource::Metadata(const framework::CallContext&,
                                 const framework::DataSourceMetadataRequest& req,
                                 framework::DataSourceMetadataResponse* resp) {
  resp->type_name = req.provider_type_name + "_secrets";
}

void secretsDataSource::Schema(const framework::CallContext&,
                               const framework::DataSourceSchemaRequest&,
                               framework::DataSourceSchemaResponse* resp) {
  using framework::Type;
  resp->schema = framework::Schema{
      .markdown_description =
          "Resolves the secrets for a vantle project/environment/folder into a map.",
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

void secretsDataSource::Configure(const framework::CallContext&,
                                  const framework::DataSourceConfigureRequest& req,
                                  framework::DataSourceConfigureResponse* resp) {
  if (!req.provider_data.has_value()) return;  // validation before the provider is configured
  auto configured = req.provider_data.Get<vantleClient>();
  if (!configured) {
    resp->diagnostics.AddError("Unexpected provider data",
                               "expected *vantleClient, got " + req.provider_data.TypeName());
    return;
  }
  client = std::move(configured);
}

void secretsDataSource::Read(const framework::CallContext& ctx,
                             const framework::ReadDataSourceRequest& req,
                             framework::ReadDataSourceResponse* resp) {
  secretsModel data;
  resp->diagnostics.Append(req.config.Get(&data));
  if (resp->diagnostics.HasError()) return;

  // Without a configured client there is no server to ask; say so rather than guess one.
  if (!client) {
    resp->diagnostics.AddError(
        "Provider not configured",
        "The vantle provider has no valid configuration, so vantle_secrets cannot reach the "
        "server. Set the provider's `endpoint` and `token` (or VANTLE_ENDPOINT and VANTLE_TOKEN) "
        "and fix any error reported while configuring the provider.");
    return;
  }

  auto secrets = ResolveSecrets(*client, data, ctx.signal, &resp->diagnostics);
  if (!secrets) return;

  auto values = types::MapValueFrom(framework::Type::String(), std::move(secrets->secrets),
                                    std::move(secrets->text));
  resp->diagnostics.Append(values.diagnostics);
  if (resp->diagnostics.HasError()) return;

  data.Values = std::move(values.value);
  resp->diagnostics.Append(resp->state.Set(data));
}

std::unique_ptr<framework::DataSource> NewSecretsDataSource() {
  return std::make_unique<secretsDataSource>();
}

}  // namespace vantle::provider
