/*
 * Provides a provider whose answers depend only on its configuration, plus the counters that let a
 * test keep step with blocked reads. TestProvider::Configure turns the provider block into one
 * immutable Client and publishes it for data sources and ephemeral resources; an EchoBlock picks
 * it up in its own Configure and puts the endpoint in front of its answer. The waiting data source
 * ignores the client and reports to the WaitTracker given to NewTestProvider, so that tracker has
 * to outlive the provider and any read still running. Its counters share one mutex and one
 * condition variable.
 */
#include "tests/unit/protocol/test_provider.h"

#include <chrono>
#include <string>

#include "internal/framework/model_types.h"
#include "internal/logging/logger.h"

namespace vantle::protocol::testing {
namespace {

using framework::Type;

struct ProviderModel {
  types::String Endpoint;
  types::String Token;
  // The names match the keys in TestProvider::Schema, so renaming an attribute means changing both
  // places.
  static constexpr auto kFields =
      framework::Fields(framework::Field("endpoint", &ProviderModel::Endpoint),
                        framework::Field("token", &ProviderModel::Token));
};

// What a successful Configure hands to data sources.
struct Client {
  std::string endpoint;
};

struct EchoModel {
  types::String Name;
  types::Bool Enabled;
  types::Map Tags;
  types::String Result;
  // Includes the computed `result`, because Echo uses the same model to read the configuration and
  // to write the answer.
  static constexpr auto kFields = framework::Fields(
      framework::Field("name", &EchoModel::Name), framework::Field("enabled", &EchoModel::Enabled),
      framework::Field("tags", &EchoModel::Tags), framework::Field("result", &EchoModel::Result));
};

// Reads its configuration and answers it with result = "<endpoint>/<name>"; a data source and an
// ephemeral resource alike, since the two contracts ask the same of Metadata, Schema and
// Configure.
class EchoBlock : public framework::DataSourceWithConfigure,
                  public framework::EphemeralResourceWithConfigure {
 public:
  void Metadata(const framework::CallContext&, const framework::DeclaredTypeMetadataRequest& req,
                framework::DeclaredTypeMetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_echo";
  }

  void Schema(const framework::CallContext&, const framework::DeclaredTypeSchemaRequest&,
              framework::DeclaredTypeSchemaResponse* resp) override {
    resp->schema.markdown_description = "Echoes its `name`.";
    resp->schema.attributes = {
        {"name", {.type = Type::String(), .required = true, .markdown_description = "Name."}},
        {"enabled", {.type = Type::Bool(), .optional = true}},
        {"tags", {.type = Type::Map(Type::String()), .optional = true, .sensitive = true}},
        {"result", {.type = Type::String(), .computed = true}},
    };
  }

  void Configure(const framework::CallContext&, const framework::DeclaredTypeConfigureRequest& req,
                 framework::DeclaredTypeConfigureResponse*) override {
    // Shares ownership of the provider's client. The pointer may be null, which Echo tolerates.
    client_ = req.provider_data.Get<Client>();
  }

  // Also writes one line of the provider's own, "Echoing", at DEBUG.
  void Read(const framework::CallContext& ctx, const framework::DataSourceReadRequest& req,
            framework::DataSourceReadResponse* resp) override {
    ctx.log.Log(logging::Level::kDebug, "Echoing");
    Echo(req.config, &resp->diagnostics, &resp->state);
  }

  void Open(const framework::CallContext&, const framework::EphemeralResourceOpenRequest& req,
            framework::EphemeralResourceOpenResponse* resp) override {
    Echo(req.config, &resp->diagnostics, &resp->result);
  }

 private:
  // Common body of Read and Open. It loads the whole configuration, fills in only `result` and
  // writes the model back, so the other attributes return as they were given: endpoint "e" and
  // name "a" give "e/a". Without a client the same block answers "unconfigured/a".
  void Echo(const framework::Config& config, framework::Diagnostics* diagnostics,
            framework::State* out) const {
    EchoModel model;
    diagnostics->Append(config.Get(&model));
    // Returning here leaves `out` as the caller preset it.
    if (diagnostics->HasError()) return;
    const std::string endpoint = client_ ? client_->endpoint : "unconfigured";
    model.Result = types::StringValue(endpoint + "/" + model.Name.ValueString());
    diagnostics->Append(out->Set(model));
  }

  std::shared_ptr<const Client> client_;
};

// Waits for its call's signal, as a read waiting on a slow server would.
class WaitDataSource : public framework::DataSource {
 public:
  explicit WaitDataSource(WaitTracker* tracker) : tracker_(tracker) {}

  void Metadata(const framework::CallContext&, const framework::DataSourceMetadataRequest& req,
                framework::DataSourceMetadataResponse* resp) override {
    resp->type_name = req.provider_type_name + "_wait";
  }

  void Schema(const framework::CallContext&, const framework::DataSourceSchemaRequest&,
              framework::DataSourceSchemaResponse* resp) override {
    resp->schema.attributes = {{"name", {.type = Type::String(), .optional = true}}};
  }

  void Read(const framework::CallContext& ctx, const framework::DataSourceReadRequest&,
            framework::DataSourceReadResponse* resp) override {
    // Reported before the wait begins, so a test released by WaitStarted can fire the signal while
    // this read is in progress. The signal is sampled first, so the tracker learns whether it had
    // fired before the read did anything.
    tracker_->Started(ctx.signal->Cancelled());
    std::mutex mu;
    std::condition_variable fired;
    bool cancelled = false;
    // Declared after the mutex, condition variable and flag that its callback captures by
    // reference, so it is destroyed before them. The wait below ends only through this callback.
    auto registration = ctx.signal->OnCancel([&] {
      std::lock_guard lock(mu);
      cancelled = true;
      fired.notify_all();
    });
    {
      std::unique_lock lock(mu);
      // The predicate covers spurious wake-ups and a callback that ran before this thread began to
      // wait.
      fired.wait(lock, [&] { return cancelled; });
    }
    // Counted only once the wait is over, so WaitCancelled proves that the read really woke up.
    tracker_->Cancelled();
    resp->diagnostics.AddError("Read cancelled", "context canceled");
  }

 private:
  WaitTracker* tracker_;
};

class TestProvider : public framework::ProviderWithEphemeralResources {
 public:
  explicit TestProvider(WaitTracker* tracker) : tracker_(tracker) {}

  void Metadata(const framework::CallContext&, const framework::ProviderMetadataRequest&,
                framework::ProviderMetadataResponse* resp) override {
    resp->type_name = "testprov";
    resp->version = "test";
  }

  void Schema(const framework::CallContext&, const framework::ProviderSchemaRequest&,
              framework::ProviderSchemaResponse* resp) override {
    resp->schema.markdown_description = "A provider for tests.";
    resp->schema.attributes = {
        {"token",
         {.type = Type::String(),
          .optional = true,
          .sensitive = true,
          .markdown_description = "Token."}},
        {"endpoint",
         {.type = Type::String(), .optional = true, .markdown_description = "Base URL."}},
    };
  }

  void Configure(const framework::CallContext&, const framework::ConfigureProviderRequest& req,
                 framework::ConfigureProviderResponse* resp) override {
    ProviderModel model;
    resp->diagnostics.Append(req.config.Get(&model));
    if (resp->diagnostics.HasError()) return;
    // Only the endpoint is demanded; the token is read but never checked. Returning early leaves
    // both data fields unset.
    if (model.Endpoint.ValueString().empty()) {
      resp->diagnostics.AddError("Missing endpoint", "Set provider `endpoint`.");
      return;
    }
    // Both fields refer to the same Client object, which is const because many instances may read
    // it.
    resp->data_source_data = resp->ephemeral_resource_data = framework::ProviderData(
        std::make_shared<const Client>(Client{model.Endpoint.ValueString()}));
  }

  std::vector<framework::DataSourceFactory> DataSources(const framework::CallContext&) override {
    // The second factory copies the tracker pointer instead of capturing `this`, so it does not
    // depend on the provider's lifetime, only on the tracker's.
    return {[] { return std::make_unique<EchoBlock>(); },
            [tracker = tracker_] { return std::make_unique<WaitDataSource>(tracker); }};
  }

  std::vector<framework::EphemeralResourceFactory> EphemeralResources(
      const framework::CallContext&) override {
    return {[] { return std::make_unique<EchoBlock>(); }};
  }

  std::vector<framework::ResourceFactory> Resources(const framework::CallContext&) override {
    return {};
  }

 private:
  WaitTracker* tracker_;
};

}  // namespace

// Both counters change under one lock, so a waiter that sees the new start also sees whether it
// began cancelled. Everyone is notified because waiters on either counter share `changed_`.
void WaitTracker::Started(bool already_cancelled) {
  std::lock_guard lock(mu_);
  ++started_;
  if (already_cancelled) ++started_cancelled_;
  changed_.notify_all();
}

void WaitTracker::Cancelled() {
  std::lock_guard lock(mu_);
  ++cancelled_;
  changed_.notify_all();
}

// Only binds a reference to the counter; its value is first read in WaitFor, under the lock.
bool WaitTracker::WaitStarted(int n) { return WaitFor(started_, n); }

bool WaitTracker::WaitCancelled(int n) { return WaitFor(cancelled_, n); }

int WaitTracker::cancelled() {
  std::lock_guard lock(mu_);
  return cancelled_;
}

int WaitTracker::started_cancelled() {
  std::lock_guard lock(mu_);
  return started_cancelled_;
}

// `counter` must be a reference to a member guarded by `mu_`: the predicate rereads it after each
// wake-up, and a copy would never change. Reaching more than `n` also counts, so with three reads
// started WaitStarted(2) returns true at once.
bool WaitTracker::WaitFor(const int& counter, int n) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return counter >= n; });
}

// The tracker is borrowed, not owned.
std::unique_ptr<framework::Provider> NewTestProvider(WaitTracker* tracker) {
  return std::make_unique<TestProvider>(tracker);
}

}  // namespace vantle::protocol::testing
