// A DNS server on 127.0.0.1 port 53 (UDP) that knows one name: A queries for it get 127.0.0.1,
// other types of it no records, any other name "no such name". For the tests of name resolution
// through /etc/resolv.conf. Answers from a thread of its own until destroyed; queries() may be read
// from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace vantle::acceptance {

class DnsResponder {
 public:
  // Null, with `error` set, when the port cannot be bound (it takes root, and a free port 53).
  static std::unique_ptr<DnsResponder> Start(std::string name, std::string& error);
  ~DnsResponder();
  DnsResponder(const DnsResponder&) = delete;
  DnsResponder& operator=(const DnsResponder&) = delete;

  // How many queries for the name arrived so far.
  int queries() const { return queries_.load(); }

 private:
  DnsResponder(int fd, std::string name);
  void Serve();

  int fd_;
  std::string name_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace vantle::acceptance
