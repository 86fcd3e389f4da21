// The contract of an ephemeral resource: a value Terraform asks for each time it needs one and
// never writes to a plan or state. The framework makes a fresh instance for every validation and
// open call and uses it from one thread for that call only, so an implementation needs no locking
// of its own state. Ephemeral resources served here hold nothing open: Open never asks to be
// renewed and leaves no private data, so Terraform's renew and close calls reach no instance.
#pragma once

#include <functional>
#include <memory>

#include "internal/framework/binding.h"
#include "internal/framework/call_context.h"
#include "internal/framework/client_capabilities.h"
#include "internal/framework/declared_type_requests.h"
#include "internal/framework/diagnostics.h"

namespace vantle::framework {

using EphemeralResourceMetadataRequest = DeclaredTypeMetadataRequest;
using EphemeralResourceMetadataResponse = DeclaredTypeMetadataResponse;
using EphemeralResourceSchemaRequest = DeclaredTypeSchemaRequest;
using EphemeralResourceSchemaResponse = DeclaredTypeSchemaResponse;
using EphemeralResourceConfigureRequest = DeclaredTypeConfigureRequest;
using EphemeralResourceConfigureResponse = DeclaredTypeConfigureResponse;

struct EphemeralResourceOpenRequest {
  // Wholly known: the framework opens nothing while a value is still unknown.
  Config config{};
  ClientCapabilities client_capabilities{};
};

struct EphemeralResourceOpenResponse {
  // Preset to the configuration as received; Open replaces it with what it opened. Written like a
  // state, but Terraform keeps it only in memory.
  State result{};
  Diagnostics diagnostics{};
};

class EphemeralResource {
 public:
  virtual ~EphemeralResource() = default;

  // Names the ephemeral resource type, usually the provider type name and a suffix.
  virtual void Metadata(const CallContext& ctx, const EphemeralResourceMetadataRequest& req,
                        EphemeralResourceMetadataResponse* resp) = 0;
  // Declares the block's schema. REQUIRES: the same answer on every call.
  virtual void Schema(const CallContext& ctx, const EphemeralResourceSchemaRequest& req,
                      EphemeralResourceSchemaResponse* resp) = 0;
  // Fetches the value and writes the result.
  virtual void Open(const CallContext& ctx, const EphemeralResourceOpenRequest& req,
                    EphemeralResourceOpenResponse* resp) = 0;
};

// An ephemeral resource that takes the provider's data: the framework calls Configure before
// validating or opening with the instance. Instances made only to learn the type name or schema
// are not configured.
class EphemeralResourceWithConfigure : public EphemeralResource {
 public:
  virtual void Configure(const CallContext& ctx, const EphemeralResourceConfigureRequest& req,
                         EphemeralResourceConfigureResponse* resp) = 0;
};

// Makes a fresh ephemeral resource; never returns null.
using EphemeralResourceFactory = std::function<std::unique_ptr<EphemeralResource>()>;

}  // namespace vantle::framework
