#include "internal/provider/resolve_secrets.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/httpclient/request.h"
#include "internal/json/secrets_answer.h"
#include "internal/text/control_escapes.h"
#include "internal/text/redact.h"
#include "internal/url/escape.h"

namespace vantle::provider {
namespace {

// The resolve endpoint's query: env and project always (possibly empty), folder only when set and
// non-empty, includeRoot only when true.
std::string ResolveQuery(const secretsModel& data) {
  // With Environment "dev", Project "api", an empty Folder and IncludeRoot true, the parameters
  // are env=dev, project=api and includeRoot=1; folder is left out.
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

// How much of an error answer's body a diagnostic quotes. Error pages, HTML ones and a server's
// stack trace included, run to a few KiB, rarely tens: they fit whole, while a server that sends
// megabytes cannot fill the user's screen, the log or the provider's memory with them.
constexpr size_t kErrorExcerptBytes = size_t{64} << 10;

// "HTTP 500: body". Everything a server wrote reaches the user's terminal, so the token stands as
// "***" in whichever form the body echoes it, and control characters are shown escaped, never
// acted on. An excerpt says how much of the body it left out.
std::string ErrorAnswerDetail(const httpclient::Response& response, const std::string& token) {
  std::string detail = "HTTP " + std::to_string(response.status) + ": " + response.body;
  if (response.body_left_out == 0) {
    detail = text::Redact(std::move(detail), token);
  } else {
    detail = text::RedactCut(std::move(detail), token) + "\n[" +
             std::to_string(response.body_left_out) + " more bytes of the answer left out" +
             (response.body_unread_past_ceiling ? ", and the rest not read]" : "]");
  }
  return text::EscapeControls(detail);
}

// What the map's entries view: the answer's body and the texts decoded out of it.
struct AnswerText {
  std::string body;
  json::TextArena decoded;
};

}  // namespace

std::optional<types::Map> ResolveSecrets(const framework::CallContext& ctx,
                                         const vantleClient* client, const secretsModel& data,
                                         framework::Diagnostics* diagnostics) {
  // Without a configured client there is no server to ask; say so rather than guess one.
  if (client == nullptr) {
    diagnostics->AddError(
        "Provider not configured",
        "The vantle provider has no valid configuration, so vantle_secrets cannot reach the "
        "server. Set the provider's `endpoint` and `token` (or VANTLE_ENDPOINT and VANTLE_TOKEN) "
        "and fix any error reported while configuring the provider.");
    return std::nullopt;
  }

  absl::StatusOr<httpclient::Request> request = httpclient::NewGetRequest(
      client->endpoint + "/api/resolve?" + ResolveQuery(data), ctx.signal);
  if (!request.ok()) {
    diagnostics->AddError("request build failed",
                          text::Redact(std::string(request.status().message()), client->token));
    return std::nullopt;
  }
  request->headers.push_back({"Authorization", "Bearer " + client->token});
  request->body_limits = {.max_bytes = client->max_response_bytes,
                          .whole_status = 200,
                          .excerpt_bytes = kErrorExcerptBytes};
  request->log = ctx.log;

  absl::StatusOr<httpclient::Response> sent = client->http->Do(*request);
  if (!sent.ok()) {
    std::string detail = text::Redact(std::string(sent.status().message()), client->token);
    if (absl::IsOutOfRange(sent.status())) {
      detail += std::string("; ") + kMaxResponseBytesVariable + " sets another";
    }
    diagnostics->AddError("vantle request failed", text::EscapeControls(detail));
    return std::nullopt;
  }
  httpclient::Response& response = *sent;
  if (response.status != 200) {
    diagnostics->AddError("vantle returned an error", ErrorAnswerDetail(response, client->token));
    return std::nullopt;
  }

  // The map views the body where its texts stand in it unchanged, so the body is kept with it.
  auto text = std::make_shared<AnswerText>();
  text->body = std::move(response.body);
  absl::StatusOr<json::DecodedSecretViews> decoded = json::DecodeSecretViews(text->body);
  if (!decoded.ok()) {
    diagnostics->AddError("invalid response",
                          text::EscapeControls(std::string(decoded.status().message())));
    return std::nullopt;
  }
  text->decoded = std::move(decoded->storage);
  if (ctx.log.Enabled(logging::Level::kDebug)) {
    ctx.log.Log(logging::Level::kDebug, "Resolved secrets",
                {{"secret_count", decoded->secrets ? decoded->secrets->size() : 0}});
  }
  auto values = types::MapValueFrom(framework::Type::String(), std::move(decoded->secrets),
                                    std::shared_ptr<const AnswerText>(std::move(text)));
  diagnostics->Append(values.diagnostics);
  if (values.diagnostics.HasError()) return std::nullopt;
  return std::move(values.value);
}

void ResolveBlock(const framework::CallContext& ctx, const vantleClient* client,
                  const framework::Config& config, framework::Diagnostics* diagnostics,
                  framework::State* out) {
  secretsModel data;
  // Read into separate diagnostics so that only errors from this read stop the call, not ones the
  // caller's list already held.
  framework::Diagnostics read = config.Get(&data);
  diagnostics->Append(read);
  if (read.HasError()) return;

  auto values = ResolveSecrets(ctx, client, data, diagnostics);
  // ResolveSecrets has already added the reason to `diagnostics`, and `out` stays untouched.
  if (!values) return;
  data.Values = *std::move(values);
  diagnostics->Append(out->Set(data));
}

}  // namespace vantle::provider
