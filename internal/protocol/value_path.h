// Where a decoder is inside a value, for its error texts: attribute names joined by "." and map
// keys in brackets, quoted (`values["db host"]`). Attribute names come from the schema, keys from
// the input. Not thread-safe; one per decode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::protocol {

class ValuePath {
 public:
  // Steps into the named attribute / the entry with this key; Pop steps back out.
  void PushAttribute(std::string_view name) { steps_.push_back({false, name}); }
  void PushKey(std::string_view key) { steps_.push_back({true, key}); }
  void Pop() { steps_.pop_back(); }

  // `problem`, prefixed with the current path and ": " unless at the top level.
  std::string Error(std::string_view problem) const;

 private:
  struct Step {
    bool is_key;
    std::string_view text;  // REQUIRES: outlives the step
  };
  std::vector<Step> steps_;
};

}  // namespace vantle::protocol
