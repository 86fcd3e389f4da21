// One named value of a log line, written under its own key. Fields copy what they are given, so
// they may outlive the caller's buffers. A value type: safe to share once made.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vantle::logging {

class Field {
 public:
  using Value = std::variant<std::string, int64_t, uint64_t, bool, double>;

  Field(std::string_view key, std::string_view value) : key_(key), value_(std::string(value)) {}
  Field(std::string_view key, const char* value) : Field(key, std::string_view(value)) {}
  Field(std::string_view key, bool value) : key_(key), value_(value) {}
  Field(std::string_view key, double value) : key_(key), value_(value) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) Field(std::string_view key, T value)
      : key_(key), value_(Widen(value)) {}

  const std::string& key() const { return key_; }
  const Value& value() const { return value_; }

 private:
  template <std::integral T>
  static Value Widen(T value) {
    if constexpr (std::is_signed_v<T>) {
      return static_cast<int64_t>(value);
    } else {
      return static_cast<uint64_t>(value);
    }
  }

  std::string key_;
  Value value_;
};

}  // namespace vantle::logging
