#include "internal/plugin/stdio_service.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace vantle::plugin {
namespace {

// One StreamStdio call. Finish is called only when no write is in flight, so the reactor stays
// alive (OnDone has not come) whenever Take finds the call still open.
class StdioStream final : public grpc::ServerWriteReactor<::plugin::StdioData> {
 public:
  explicit StdioStream(StdioHub& hub) : hub_(hub), outlet_(std::make_shared<Outlet>(this)) {
    hub_.Ready(outlet_);
  }

  void OnWriteDone(bool ok) override {
    bool finish;
    {
      std::lock_guard lock(outlet_->mu);
      outlet_->writing = false;
      if (!ok) outlet_->ended = true;
      finish = outlet_->ended;
    }
    if (finish || EndedForWantOfMemory()) Finish(grpc::Status::OK);
  }

  void OnCancel() override {
    bool finish;
    {
      std::lock_guard lock(outlet_->mu);
      finish = !outlet_->ended && !outlet_->writing;
      outlet_->ended = true;
    }
    if (finish) Finish(grpc::Status::CANCELLED);
  }

  void OnDone() override { delete this; }

 private:
  // Tells the hub this call is ready for another piece. Nothing may be thrown into gRPC: when
  // there is no memory for that the call ends instead, and true says it is this caller's to
  // finish (an OnCancel may have finished it meanwhile).
  bool EndedForWantOfMemory() {
    try {
      hub_.Ready(outlet_);
      return false;
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(outlet_->mu);
      return !std::exchange(outlet_->ended, true);
    }
  }

  struct Outlet final : StdioOutlet {
    explicit Outlet(StdioStream* owner) : stream(owner) {}

    bool Take(StdioPiece& piece) override {
      {
        std::lock_guard lock(mu);
        if (ended) return false;
        writing = true;
        stream->message_.set_channel(piece.channel == StdioChannel::kStdout
                                         ? ::plugin::StdioData::STDOUT
                                         : ::plugin::StdioData::STDERR);
        stream->message_.set_data(std::move(piece.data));
      }
      stream->StartWrite(&stream->message_);
      return true;
    }

    StdioStream* const stream;
    std::mutex mu;
    bool writing = false;  // a write is in flight
    bool ended = false;    // the call is over: take nothing more
  };

  StdioHub& hub_;
  std::shared_ptr<Outlet> outlet_;
  ::plugin::StdioData message_;
};

}  // namespace

grpc::ServerWriteReactor<::plugin::StdioData>* StdioService::StreamStdio(
    grpc::CallbackServerContext* /*context*/, const google::protobuf::Empty* /*request*/) {
  return new StdioStream(hub_);
}

}  // namespace vantle::plugin
