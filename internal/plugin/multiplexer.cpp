#include "internal/plugin/multiplexer.h"

#include <utility>

#include "internal/logging/logger.h"
#include "internal/yamux/openers.h"

namespace vantle::plugin {

Multiplexer::Multiplexer(ConnectionSink serve) : serve_(std::move(serve)) {}

Multiplexer::~Multiplexer() {
  StopHandingOver();
  Close(std::chrono::milliseconds(0));
}

void Multiplexer::Accept(int fd) {
  if (session_) return serve_(fd);
  session_ = std::make_unique<yamux::ServerSession>(
      yamux::UniqueFd(fd),
      yamux::SocketPairOpener([this](yamux::UniqueFd end) { HandOver(std::move(end)); }));
  thread_ = std::thread(&Multiplexer::RunSession, this);
}

void Multiplexer::StopHandingOver() {
  std::lock_guard lock(mu_);
  handing_over_ = false;
}

void Multiplexer::Close(std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  session_->Shutdown(grace);
  thread_.join();
}

void Multiplexer::HandOver(yamux::UniqueFd fd) {
  // Held while serving, so that StopHandingOver returns only once no hand-over is under way.
  std::lock_guard lock(mu_);
  if (handing_over_) serve_(fd.release());
}

void Multiplexer::RunSession() {
  const yamux::SessionResult result = session_->Run();
  if (result.end == yamux::SessionEnd::kProtocolError ||
      result.end == yamux::SessionEnd::kIoError) {
    // Only this connection is over: the socket goes on serving others.
    logging::Logger(logging::Module::kServer)
        .Log(logging::Level::kError, "yamux session ended", {{"error", result.detail}});
  }
}

}  // namespace vantle::plugin
