/*
 * Checks the provider itself without any server: its metadata and schema, how it settles endpoint,
 * token and response limit, and which types it offers. Most configuration tests build a provider
 * block, pass it through a fresh provider and inspect the diagnostics and the client left in the
 * response. Settings can also come from environment variables, which belong to the whole process,
 * so the tests set the ones they vary through ScopedEnv and must not run concurrently in one
 * process.
 */
#include "internal/provider/provider.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "internal/framework/provider_host.h"
#include "internal/logging/logger.h"
#include "tests/support/captured_log.h"

namespace vantle::provider {
namespace {

using framework::Type;
using framework::Value;

// Makes a new signal per call, and nothing in these tests fires it.
framework::CallContext Ctx() { return {cancel::Signal::Make()}; }

// Sets or unsets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // nullopt unsets the variable, while "" sets it to an empty text; the tests need both. `name` is
  // kept as a pointer, so it has to outlive this object, as a literal does.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before setenv runs, since that call may invalidate the text getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again, not left behind empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// How an attribute is written in the provider block.
enum class Written { kText, kEmpty, kLeftOut, kUnknown };

// `text` matters only for kText. The other three are distinct values: a known text of length zero,
// a null and an unknown.
Value Attr(Written how, const std::string& text) {
  switch (how) {
    case Written::kText:
      return Value::String(text);
    case Written::kEmpty:
      return Value::String("");
    case Written::kLeftOut:
      return Value::Null(Type::String());
    case Written::kUnknown:
      return Value::Unknown(Type::String());
  }
  return {};
}

// The values are positional and have to follow the order of the object type, endpoint before
// token. Swapping them would still type-check, as both are strings.
Value ProviderConfig(Value endpoint, Value token) {
  return Value::Object(Type::Object({{"endpoint", Type::String()}, {"token", Type::String()}}),
                       {std::move(endpoint), std::move(token)});
}

// Uses a new provider each time, so nothing it remembers, such as having logged its version,
// carries over between cases.
framework::ConfigureProviderResponse Configure(Value config) {
  vantleProvider provider("dev");
  framework::ConfigureProviderRequest req;
  req.config.raw = std::move(config);
  framework::ConfigureProviderResponse resp;
  provider.Configure(Ctx(), req, &resp);
  return resp;
}

TEST(ProviderTest, MetadataAndSchema) {
  vantleProvider provider("1.2.3");
  framework::ProviderMetadataResponse meta;
  provider.Metadata(Ctx(), {}, &meta);
  EXPECT_EQ(meta.type_name, "vantle");
  EXPECT_EQ(meta.version, "1.2.3");

  framework::ProviderSchemaResponse schema;
  provider.Schema(Ctx(), {}, &schema);
  EXPECT_TRUE(schema.diagnostics.empty());
  ASSERT_EQ(schema.schema.attributes.size(), 2u);
  const auto& endpoint = schema.schema.attributes.at("endpoint");
  const auto& token = schema.schema.attributes.at("token");
  EXPECT_TRUE(endpoint.optional && !endpoint.required && !endpoint.computed && !endpoint.sensitive);
  EXPECT_TRUE(token.optional && token.sensitive);
  EXPECT_EQ(schema.schema.ObjectType(),
            Type::Object({{"endpoint", Type::String()}, {"token", Type::String()}}));
}

// The block wins if it holds a non-empty text, then the environment variable if that is non-empty;
// otherwise the value is missing. An unknown value in the block falls back to the environment just
// like an empty or absent one.
TEST(ProviderTest, ConfigureResolvesEachValueFromBlockOrEnvironment) {
  struct Case {
    Written written;
    std::optional<std::string> env;
    std::optional<std::string> want;  // nullopt: missing
  };
  // The second row has both sources and the block wins. The row with kLeftOut and "" shows that a
  // variable set to an empty text counts as missing.
  const Case cases[] = {
      {Written::kText, std::nullopt, "from-block"}, {Written::kText, "from-env", "from-block"},
      {Written::kEmpty, "from-env", "from-env"},    {Written::kLeftOut, "from-env", "from-env"},
      {Written::kUnknown, "from-env", "from-env"},  {Written::kEmpty, std::nullopt, std::nullopt},
      {Written::kLeftOut, "", std::nullopt},        {Written::kUnknown, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "written=" << static_cast<int>(c.written)
                                    << " env=" << c.env.value_or("<unset>"));
    // Endpoint varies; the token is always configured, and the other way round.
    {
      // Lives to the end of this block, so it covers the Configure call and is undone before the
      // token half starts. A failed ASSERT returns from the test, but the destructor still
      // restores the variable.
      ScopedEnv env("VANTLE_ENDPOINT", c.env);
      auto resp = Configure(ProviderConfig(Attr(c.written, "from-block"), Value::String("t")));
      auto client = resp.data_source_data.Get<vantleClient>();
      if (c.want) {
        ASSERT_FALSE(resp.diagnostics.HasError());
        ASSERT_TRUE(client);
        EXPECT_EQ(client->endpoint, *c.want);
        EXPECT_EQ(client->token, "t");
        EXPECT_NE(client->http, nullptr);
        // Ephemeral resources get the very same client.
        EXPECT_EQ(resp.ephemeral_resource_data.Get<vantleClient>(), client);
      } else {
        // Exactly one, because the token given in the block is valid and must add no error of its
        // own.
        ASSERT_EQ(resp.diagnostics.size(), 1u);
        EXPECT_EQ(resp.diagnostics[0].summary, "Missing endpoint");
        EXPECT_EQ(resp.diagnostics[0].detail,
                  "Set provider `endpoint` or the VANTLE_ENDPOINT environment variable.");
        EXPECT_FALSE(client);
      }
    }
    {
      ScopedEnv env("VANTLE_TOKEN", c.env);
      auto resp = Configure(ProviderConfig(Value::String("e"), Attr(c.written, "from-block")));
      auto client = resp.data_source_data.Get<vantleClient>();
      if (c.want) {
        ASSERT_TRUE(client);
        EXPECT_EQ(client->token, *c.want);
      } else {
        ASSERT_EQ(resp.diagnostics.size(), 1u);
        EXPECT_EQ(resp.diagnostics[0].summary, "Missing token");
        EXPECT_EQ(resp.diagnostics[0].detail,
                  "Set provider `token` or the VANTLE_TOKEN environment variable.");
      }
    }
  }
}

// The first missing value does not stop the check for the second, so a user sees both problems in
// one run, in a fixed order.
TEST(ProviderTest, BothMissingReportsEndpointFirst) {
  ScopedEnv endpoint("VANTLE_ENDPOINT", std::nullopt);
  ScopedEnv token("VANTLE_TOKEN", std::nullopt);
  auto resp = Configure(ProviderConfig(Value::Null(Type::String()), Value::Null(Type::String())));
  ASSERT_EQ(resp.diagnostics.size(), 2u);
  EXPECT_EQ(resp.diagnostics[0].summary, "Missing endpoint");
  EXPECT_EQ(resp.diagnostics[1].summary, "Missing token");
  for (size_t i = 0; i < 2; ++i) EXPECT_FALSE(resp.diagnostics[i].path.has_value());
  // A failed configuration hands out no client at all, not even a partly filled one.
  EXPECT_FALSE(resp.data_source_data.has_value());
  EXPECT_FALSE(resp.ephemeral_resource_data.has_value());
}

// Nothing is trimmed: the endpoint keeps its final slash and blank, and a token of two blanks is
// neither missing nor shortened.
TEST(ProviderTest, ValuesAreTakenWhole) {
  ScopedEnv token("VANTLE_TOKEN", "  ");  // a text of blanks is a value
  auto resp =
      Configure(ProviderConfig(Value::String("https://v.example/ "), Value::Null(Type::String())));
  auto client = resp.data_source_data.Get<vantleClient>();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->endpoint, "https://v.example/ ");
  EXPECT_EQ(client->token, "  ");
}

// Accepts digits only, so a sign, a leading blank, a unit or an exponent is refused.
TEST(ProviderTest, MaxResponseBytesIsAPositiveWholeNumberOfBytes) {
  struct Case {
    std::optional<std::string> env;
    size_t want;  // 0: a configuration error
  };
  // Unset and empty both give the default, 64 << 20 = 67108864 bytes. "007" is read as decimal 7.
  // The longest accepted text is 2^64 - 1, which needs a 64-bit size_t, and one more is refused
  // instead of wrapping to 0.
  const Case cases[] = {
      {std::nullopt, size_t{64} << 20},
      {"", size_t{64} << 20},
      {"1", 1},
      {"134217728", 134217728},
      {"007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},  // past what a size can hold
      {"0", 0},
      {"-5", 0},
      {"+5", 0},
      {" 5", 0},
      {"64MiB", 0},
      {"1e6", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("<unset>"));
    ScopedEnv env("VANTLE_MAX_RESPONSE_BYTES", c.env);
    auto resp = Configure(ProviderConfig(Value::String("e"), Value::String("t")));
    auto client = resp.data_source_data.Get<vantleClient>();
    // Zero can mark the failing rows because 0 is itself a refused limit.
    if (c.want != 0) {
      ASSERT_TRUE(client);
      EXPECT_EQ(client->max_response_bytes, c.want);
      continue;
    }
    // Endpoint and token are valid here, yet a bad limit alone withholds the client.
    EXPECT_FALSE(client);
    ASSERT_EQ(resp.diagnostics.size(), 1u);
    EXPECT_EQ(resp.diagnostics[0].summary, "Invalid response size limit");
    // The offending text is quoted back. Dereferencing `env` works because each row that expects
    // an error has a text.
    EXPECT_EQ(resp.diagnostics[0].detail,
              "VANTLE_MAX_RESPONSE_BYTES must be a positive whole number of bytes, such as "
              "134217728 for 128 MiB; it is \"" +
                  *c.env + "\".");
  }
}

TEST(ProviderTest, ServesOneDataSourceOneEphemeralResourceAndNoResources) {
  vantleProvider provider("dev");
  auto factories = provider.DataSources(Ctx());
  ASSERT_EQ(factories.size(), 1u);
  framework::DataSourceMetadataResponse meta;
  // The type name is built from the request, so the provider's name is passed in here just as a
  // host would.
  factories[0]()->Metadata(Ctx(), {.provider_type_name = "vantle"}, &meta);
  EXPECT_EQ(meta.type_name, "vantle_secrets");
  auto ephemeral = provider.EphemeralResources(Ctx());
  ASSERT_EQ(ephemeral.size(), 1u);
  framework::EphemeralResourceMetadataResponse ephemeral_meta;
  ephemeral[0]()->Metadata(Ctx(), {.provider_type_name = "vantle"}, &ephemeral_meta);
  EXPECT_EQ(ephemeral_meta.type_name, "vantle_secrets");
  EXPECT_TRUE(provider.Resources(Ctx()).empty());
}

// The failed first call must neither log nor use up the single message: call-2 logs it, and call-3
// stays silent.
TEST(ProviderTest, LogsItsVersionOnceTheFirstTimeItIsConfigured) {
  logging::SetProviderAddress("registry.terraform.io/tools/vantle");
  ScopedEnv level("TF_LOG_PROVIDER_VANTLE", std::nullopt);
  // Without this, a token in the environment would let call-1 succeed despite its null token.
  ScopedEnv token("VANTLE_TOKEN", std::nullopt);
  // One provider serves all three calls, since the once-only state lives across them; the
  // Configure helper would start afresh each time.
  vantleProvider provider("1.2.3");
  testsupport::CapturedLog log;
  // A failed configuration, then two good ones, each its own call.
  for (auto [call, token_value] :
       {std::pair{"call-1", Value::Null(Type::String())}, std::pair{"call-2", Value::String("t")},
        std::pair{"call-3", Value::String("t")}}) {
    framework::CallContext ctx = Ctx();
    ctx.log = ctx.log.With({{"tf_req_id", call}});
    framework::ConfigureProviderRequest req;
    req.config.raw = ProviderConfig(Value::String("https://v.example"), token_value);
    framework::ConfigureProviderResponse resp;
    provider.Configure(ctx, req, &resp);
  }
  std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << log.Text();
  EXPECT_NE(lines[0].find(R"("@level":"info","@message":"Configured vantle provider")"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(R"("@module":"vantle")"), std::string::npos) << lines[0];
  // The line carries the id of the call that succeeded first, followed by the version.
  EXPECT_NE(lines[0].find(R"("tf_req_id":"call-2","version":"1.2.3")"), std::string::npos)
      << lines[0];
}

// The factory keeps the version and can be called repeatedly; its products share no instance.
TEST(ProviderTest, FactoryMakesANewProviderEachCall) {
  auto factory = New("9.9.9");
  auto a = factory();
  auto b = factory();
  EXPECT_NE(a.get(), b.get());
  framework::ProviderMetadataResponse meta;
  a->Metadata(Ctx(), {}, &meta);
  EXPECT_EQ(meta.version, "9.9.9");
}

}  // namespace
}  // namespace vantle::provider
