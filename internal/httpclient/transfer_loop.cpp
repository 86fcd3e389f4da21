/*
 * Runs libcurl transfers on one background thread. Callers only queue a transfer or set flags
 * under mu_ and then wake the poll; Run collects what they left at the top of each pass and works
 * on active_ without the lock. An admitted transfer leaves through Remove and then a single Finish
 * or Abort, whether it completed, was cancelled, overran its handshake or was still running at
 * shutdown.
 */
#include "internal/httpclient/transfer_loop.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace vantle::httpclient {
namespace {

// How long the thread sleeps when nothing is due; Start and Cancel wake it at once.
constexpr int kIdlePollMs = 60000;

}  // namespace

TransferLoop::TransferLoop() {
  multi_ = curl_multi_init();
  // Without a multi handle no thread exists, which is why Start, Cancel and the destructor test
  // for null first.
  if (multi_ == nullptr) return;
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  thread_ = std::thread([this] { Run(); });
}

TransferLoop::~TransferLoop() {
  if (multi_ == nullptr) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // A wakeup sent while the thread is not polling makes its next poll return at once, so the flag
  // is not left waiting. Cleanup must follow the join, since Run uses multi_ until it returns.
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void TransferLoop::Start(std::shared_ptr<Transfer> transfer) {
  if (multi_ == nullptr) {
    transfer->Abort(absl::StatusCode::kInternal, "curl_multi_init failed");
    return;
  }
  {
    std::lock_guard lock(mu_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void TransferLoop::Cancel(const std::shared_ptr<Transfer>& transfer) {
  if (multi_ == nullptr) return;
  // Marked before the shared flag is raised: in the other order the loop could consume the flag,
  // find no marked transfer and leave this one running.
  transfer->RequestCancel();
  {
    std::lock_guard lock(mu_);
    cancels_requested_ = true;
  }
  curl_multi_wakeup(multi_);
}

void TransferLoop::Run() {
  while (true) {
    std::vector<std::shared_ptr<Transfer>> incoming;
    bool cancels, stopping;
    {
      std::lock_guard lock(mu_);
      incoming.swap(incoming_);
      cancels = std::exchange(cancels_requested_, false);
      stopping = stopping_;
    }
    // Admitting comes first so that a transfer started and cancelled between two passes is already
    // in active_ for ApplyCancels, and one queued just before shutdown is ended by the loop below.
    Admit(std::move(incoming));
    if (cancels) ApplyCancels();
    if (stopping) break;
    int running = 0;
    curl_multi_perform(multi_, &running);
    Reap();
    EnforceHandshakeDeadlines();
    curl_multi_poll(multi_, nullptr, 0, PollTimeoutMs(), nullptr);
  }
  while (!active_.empty()) {
    std::shared_ptr<Transfer> transfer = active_.begin()->second;
    Remove(transfer->easy());
    transfer->Abort(absl::StatusCode::kCancelled, kClientClosed);
  }
}

void TransferLoop::Admit(std::vector<std::shared_ptr<Transfer>> incoming) {
  for (const auto& transfer : incoming) {
    if (curl_multi_add_handle(multi_, transfer->easy()) != CURLM_OK) {
      transfer->Abort(absl::StatusCode::kInternal, "cannot start the transfer");
      continue;
    }
    try {
      active_.emplace(transfer->easy(), transfer);
    } catch (...) {  // the map's node could not be had
      // Left attached but absent from active_, the transfer would be skipped by Reap and its
      // outcome never delivered.
      curl_multi_remove_handle(multi_, transfer->easy());
      transfer->Abort(absl::StatusCode::kResourceExhausted, kNoMemory);
    }
  }
}

void TransferLoop::ApplyCancels() {
  // A transfer that has ended already is no longer active: its cancellation comes too late.
  for (auto it = active_.begin(); it != active_.end();) {
    std::shared_ptr<Transfer> transfer = (it++)->second;  // Remove erases the entry
    if (!transfer->cancel_requested()) continue;
    Remove(transfer->easy());
    transfer->Abort(absl::StatusCode::kCancelled, kCanceled);
  }
}

void TransferLoop::Reap() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto it = active_.find(message->easy_handle);
    if (it == active_.end()) continue;
    std::shared_ptr<Transfer> transfer = it->second;
    CURLcode result = message->data.result;  // read before removal frees the message
    Remove(transfer->easy());
    transfer->Finish(result);
  }
}

void TransferLoop::EnforceHandshakeDeadlines() {
  for (auto it = active_.begin(); it != active_.end();) {
    std::shared_ptr<Transfer> transfer = (it++)->second;  // Remove erases the entry
    auto left = transfer->HandshakeTimeLeft();
    if (!left || *left > Transfer::Clock::duration{}) continue;
    Remove(transfer->easy());
    transfer->Abort(absl::StatusCode::kDeadlineExceeded, kHandshakeTimeout);
  }
}

int TransferLoop::PollTimeoutMs() const {
  auto timeout = std::chrono::milliseconds(kIdlePollMs);
  for (const auto& [easy, transfer] : active_) {
    if (auto left = transfer->HandshakeTimeLeft()) {
      // Keeps the nearest deadline: 9000 ms and then 250.2 ms left take the timeout from 60000 to
      // 9000 to 251. Rounding up avoids zero-length polls during the last fraction of a
      // millisecond; an overdue handshake gives 0.
      timeout = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*left),
                           std::chrono::milliseconds(0), timeout);
    }
  }
  return static_cast<int>(timeout.count());
}

// Callers hold their own shared_ptr, as the erase may drop the last other reference.
void TransferLoop::Remove(CURL* easy) {
  curl_multi_remove_handle(multi_, easy);
  active_.erase(easy);
}

}  // namespace vantle::httpclient
