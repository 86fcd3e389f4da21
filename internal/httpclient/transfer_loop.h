// The one thread that drives every transfer of a client through one libcurl multi handle, which
// keeps the pool of idle connections (and HTTP/2 streams) that transfers share. Start and Cancel
// are thread-safe; a started transfer's outcome arrives through its future. Nothing the thread does
// throws: where memory runs out, only the transfer that needed it ends (kNoMemory).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/httpclient/transfer.h"

namespace vantle::httpclient {

class TransferLoop {
 public:
  static constexpr long kMaxIdleConnections = 100;

  // Starts the thread. REQUIRES: libcurl is initialised (InitCurl).
  TransferLoop();
  // Ends every transfer still running ("http: client closed") and stops the thread.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Hands a transfer over. REQUIRES: its setup succeeded; each transfer is started once.
  void Start(std::shared_ptr<Transfer> transfer);
  // Ends a started transfer at once with its answer so far, unless it has ended already.
  // Allocates nothing (see Transfer::RequestCancel).
  void Cancel(const std::shared_ptr<Transfer>& transfer);

 private:
  void Run();
  void Admit(std::vector<std::shared_ptr<Transfer>> incoming);
  void ApplyCancels();
  void Reap();
  void EnforceHandshakeDeadlines();
  int PollTimeoutMs() const;
  void Remove(CURL* easy);

  CURLM* multi_ = nullptr;

  std::mutex mu_;  // guards the three fields below
  std::vector<std::shared_ptr<Transfer>> incoming_;
  bool cancels_requested_ = false;  // some transfer's RequestCancel has been called since
  bool stopping_ = false;

  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // the loop thread's alone
  std::thread thread_;
};

}  // namespace vantle::httpclient
