// The outcome of decoding a value from one of Terraform's wire encodings: the value, or the text
// of what was wrong with the bytes. A plain value.
#pragma once

#include <string>
#include <utility>

#include "internal/framework/value.h"

namespace vantle::tfprotov6 {

struct DecodeResult {
  framework::Value value;
  std::string error;  // empty on success

  bool ok() const { return error.empty(); }
  static DecodeResult Failure(std::string error) { return {framework::Value(), std::move(error)}; }
};

}  // namespace vantle::tfprotov6
