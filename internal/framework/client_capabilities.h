// What Terraform says about itself on a call. A plain value.
#pragma once

namespace vantle::framework {

struct ClientCapabilities {
  // Terraform accepts a deferred answer.
  bool deferral_allowed = false;
};

}  // namespace vantle::framework
