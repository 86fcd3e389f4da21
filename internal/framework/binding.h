// Binding a provider's model to a block's value by attribute name, without reflection: a model
// lists its fields once, and ReadConfig / WriteState move values between the two. Fields and
// attributes must match one to one by name and type; any mismatch is an error diagnostic. Pure
// functions of their arguments, safe from any thread.
//
//   struct RepositoryModel {
//     types::String Name;
//     static constexpr auto kFields = framework::Fields(
//         framework::Field("name", &RepositoryModel::Name));
//   };
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/framework/diagnostics.h"
#include "internal/framework/schema.h"
#include "internal/framework/value.h"

namespace vantle::framework {

// One model field bound to the attribute `name`. Member is types::String, types::Bool or
// types::Map (anything with FromValue and ToValue).
template <class Model, class Member>
struct FieldBinding {
  std::string_view name{};
  Member Model::*member{};
};

template <class Model, class Member>
constexpr FieldBinding<Model, Member> Field(std::string_view name, Member Model::*member) {
  return {name, member};
}

template <class... Bindings>
constexpr std::tuple<Bindings...> Fields(Bindings... bindings) {
  return {bindings...};
}

namespace binding_internal {

// The error for a model that does not fit a value; `problem` says how.
Diagnostic ConversionError(std::string_view problem);
// An error when the attribute names of `object` and the field names differ, else nothing.
std::optional<Diagnostic> MatchNames(const Type& object, std::vector<std::string_view> field_names);
// The error for an attribute whose value the model's field cannot hold.
Diagnostic UnreadableAttribute(std::string_view name, const Type& type);
// An error when `value` (a field's value, to be written as attribute `name`) is not of `type`.
std::optional<Diagnostic> CheckType(std::string_view name, const Value& value, const Type& type);

// Calls `fn` with each field binding of Model, in the order the model lists them.
template <class Model, class Fn>
void ForEachField(Fn&& fn) {
  std::apply([&](const auto&... field) { (fn(field), ...); }, Model::kFields);
}

template <class Model>
std::vector<std::string_view> FieldNames() {
  std::vector<std::string_view> names;
  ForEachField<Model>([&](const auto& field) { names.push_back(field.name); });
  return names;
}

}  // namespace binding_internal

// Reads `config` (a known object) into the fields of `model`. On error the model may be partly set.
template <class Model>
Diagnostics ReadConfig(const Value& config, Model* model) {
  Diagnostics diagnostics;
  if (!config.IsKnown() || !config.type().IsObject()) {
    diagnostics.Append(binding_internal::ConversionError("the value is not a known object"));
    return diagnostics;
  }
  if (auto mismatch =
          binding_internal::MatchNames(config.type(), binding_internal::FieldNames<Model>())) {
    diagnostics.Append(*std::move(mismatch));
    return diagnostics;
  }
  binding_internal::ForEachField<Model>([&](const auto& field) {
    const Value& value = *config.Attribute(field.name);
    auto typed = std::remove_cvref_t<decltype(model->*field.member)>::FromValue(value);
    if (typed) {
      model->*field.member = *std::move(typed);
    } else {
      diagnostics.Append(binding_internal::UnreadableAttribute(field.name, value.type()));
    }
  });
  return diagnostics;
}

// Writes `model` as a value of `schema`'s object type into `state`, which is replaced only when
// no error arose.
template <class Model>
Diagnostics WriteState(const Model& model, const Schema& schema, Value* state) {
  Diagnostics diagnostics;
  Type object = schema.ObjectType();
  if (auto mismatch = binding_internal::MatchNames(object, binding_internal::FieldNames<Model>())) {
    diagnostics.Append(*std::move(mismatch));
    return diagnostics;
  }
  std::vector<Value> attributes(object.attributes().size());
  binding_internal::ForEachField<Model>([&](const auto& field) {
    std::size_t index = *object.AttributeIndex(field.name);
    const Value& value = (model.*field.member).ToValue();
    if (auto wrong =
            binding_internal::CheckType(field.name, value, object.attributes()[index].second)) {
      diagnostics.Append(*std::move(wrong));
    } else {
      attributes[index] = value;
    }
  });
  if (!diagnostics.HasError()) *state = Value::Object(std::move(object), std::move(attributes));
  return diagnostics;
}

// A block's configuration as an operation receives it.
struct Config {
  Value raw{};

  // Reads the configuration into `model` (see ReadConfig).
  template <class Model>
  Diagnostics Get(Model* model) const {
    return ReadConfig(raw, model);
  }
};

// A block's state as an operation writes it, with the schema it must fit.
struct State {
  Value raw{};
  std::shared_ptr<const Schema> schema{};

  // Replaces the state with `model` (see WriteState). REQUIRES: schema is set.
  template <class Model>
  Diagnostics Set(const Model& model) {
    return WriteState(model, *schema, &raw);
  }
};

}  // namespace vantle::framework
