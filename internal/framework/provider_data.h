// ProviderData: what a provider's Configure hands to its data sources, held by shared reference to
// an immutable object of any type, which it can name for messages. A plain value: copies share the
// object; safe to read from any thread.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace vantle::framework {

class ProviderData {
 public:
  // Holds nothing.
  ProviderData() = default;
  // Holds `data`; a null pointer holds nothing.
  template <class T>
  explicit ProviderData(std::shared_ptr<const T> data)
      : data_(std::move(data)), type_(data_ ? &typeid(T) : nullptr) {}

  bool has_value() const { return data_ != nullptr; }

  // The held object when it is a T, else nullptr.
  template <class T>
  std::shared_ptr<const T> Get() const {
    if (type_ == nullptr || *type_ != typeid(T)) return nullptr;
    return std::static_pointer_cast<const T>(data_);
  }

  // The held object's type as the language writes it (e.g. "example::ApiClient");
  // "<nil>" when nothing is held.
  std::string TypeName() const;

 private:
  std::shared_ptr<const void> data_;
  const std::type_info* type_ = nullptr;
};

}  // namespace vantle::framework
