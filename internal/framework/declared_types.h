// DeclaredTypes: the types of one kind that a provider declares (its data sources, or its
// ephemeral resources) and what the framework does alike for every kind: each type's name,
// factory and schema, asked once of a fresh instance and kept in ascending order of name; finding
// a type by name; making a fresh configured instance; checking a block's configuration. Filled by
// one thread, then only read, so safe to read from any thread once built.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/framework/call_context.h"
#include "internal/framework/declared_type_requests.h"
#include "internal/framework/diagnostics.h"
#include "internal/framework/provider_data.h"
#include "internal/framework/schema.h"
#include "internal/framework/schema_validation.h"
#include "internal/framework/value.h"

namespace vantle::framework {

// How diagnostics name one kind of declared type.
struct DeclaredTypeKind {
  std::string_view title;    // "Data Source", in summaries
  std::string_view article;  // "A" or "An", the article before `noun`
  std::string_view noun;     // "data source"
  // The error for a type name the provider does not declare.
  Diagnostic (*not_found)(std::string_view type_name);
};

// The error for a type whose Metadata gave `type_name`, when that name is empty or `taken`
// already; nothing when the name is fine.
std::optional<Diagnostic> CheckDeclaredTypeName(const DeclaredTypeKind& kind,
                                                std::string_view type_name, bool taken);

// `Instance` is the kind's contract, `WithConfigure` its contract for instances that take the
// provider's data.
template <class Instance, class WithConfigure>
class DeclaredTypes {
 public:
  using Factory = std::function<std::unique_ptr<Instance>()>;

  struct Entry {
    std::string type_name;
    Factory factory;
    std::shared_ptr<const Schema> schema;
  };

  explicit DeclaredTypes(DeclaredTypeKind kind) : kind_(kind) {}

  // Asks a new instance from `factory` for its type name and schema and adds the type, or records
  // an error instead when the name is empty or already taken.
  void Add(const CallContext& ctx, const std::string& provider_type_name, Factory factory) {
    std::unique_ptr<Instance> instance = factory();
    DeclaredTypeMetadataResponse metadata;
    instance->Metadata(ctx, {provider_type_name}, &metadata);
    auto at = LowerBound(metadata.type_name);
    const bool taken = at != entries_.end() && at->type_name == metadata.type_name;
    if (auto wrong = CheckDeclaredTypeName(kind_, metadata.type_name, taken)) {
      diagnostics_.Append(*std::move(wrong));
      return;
    }
    DeclaredTypeSchemaResponse schema;
    instance->Schema(ctx, {}, &schema);
    diagnostics_.Append(schema.diagnostics);
    entries_.insert(at, Entry{std::move(metadata.type_name), std::move(factory),
                              std::make_shared<const Schema>(std::move(schema.schema))});
  }

  // In ascending order of type name.
  const std::vector<Entry>& entries() const { return entries_; }
  // What asking the types about themselves reported.
  const Diagnostics& diagnostics() const { return diagnostics_; }

  // The named type's entry, or nullptr with the reason appended to `diagnostics`: the errors
  // found while declaring the types, or the kind's not-found error.
  const Entry* Find(std::string_view type_name, Diagnostics* diagnostics) const {
    if (diagnostics_.HasError()) {
      diagnostics->Append(diagnostics_);
      return nullptr;
    }
    auto at = LowerBound(type_name);
    if (at == entries_.end() || at->type_name != type_name) {
      diagnostics->Append(kind_.not_found(type_name));
      return nullptr;
    }
    return &*at;
  }

  // A fresh instance of `entry`'s type, handed `data` first when it takes the provider's data;
  // what that reports is appended to `diagnostics`.
  static std::unique_ptr<Instance> NewConfigured(const CallContext& ctx, const Entry& entry,
                                                 ProviderData data, Diagnostics* diagnostics) {
    std::unique_ptr<Instance> instance = entry.factory();
    if (auto* configurable = dynamic_cast<WithConfigure*>(instance.get())) {
      DeclaredTypeConfigureResponse configured;
      configurable->Configure(ctx, {std::move(data)}, &configured);
      diagnostics->Append(configured.diagnostics);
    }
    return instance;
  }

  // Checks a block of the named type: a fresh instance is configured with `data` and, when that
  // reports no error, `config` is checked against the schema. Nothing is made for an absent
  // configuration.
  void Validate(const CallContext& ctx, std::string_view type_name,
                const std::optional<Value>& config, ProviderData data,
                Diagnostics* diagnostics) const {
    const Entry* entry = Find(type_name, diagnostics);
    if (entry == nullptr || !config) return;
    NewConfigured(ctx, *entry, std::move(data), diagnostics);
    if (diagnostics->HasError()) return;
    diagnostics->Append(ValidateConfig(*entry->schema, *config));
  }

 private:
  auto LowerBound(std::string_view type_name) const {
    return std::lower_bound(
        entries_.begin(), entries_.end(), type_name,
        [](const Entry& entry, std::string_view name) { return entry.type_name < name; });
  }

  DeclaredTypeKind kind_;
  std::vector<Entry> entries_;  // by type name, ascending
  Diagnostics diagnostics_;
};

}  // namespace vantle::framework
