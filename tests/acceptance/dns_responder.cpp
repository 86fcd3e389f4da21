/*
 * Start binds the socket before any thread exists, so a failed bind reaches the caller as an
 * error. The constructor then launches Serve, which handles one datagram at a time: ReadQuestion
 * parses it, and the reply is built from the query's own id and question bytes. The destructor
 * sets stopping_, which Serve checks between polls, and joins the thread before closing the socket
 * it uses.
 */
#include "tests/acceptance/dns_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace vantle::acceptance {
namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kFlagsNoError = 0x8180;  // a response, recursion desired and available
constexpr uint16_t kFlagsNoSuchName = 0x8183;

struct Question {
  std::string name;  // dotted, without the last dot
  uint16_t type = 0;
  size_t end = 0;  // offset just past the question
};

// Big-endian, as DNS sends numbers; the caller makes sure that at + 1 is inside the message.
uint16_t ReadUint16(const std::vector<uint8_t>& message, size_t at) {
  return static_cast<uint16_t>(message[at] << 8 | message[at + 1]);
}

void AppendUint16(std::vector<uint8_t>& message, uint16_t value) {
  message.push_back(static_cast<uint8_t>(value >> 8));
  message.push_back(static_cast<uint8_t>(value));
}

// The first question of a query; nullopt for anything else.
std::optional<Question> ReadQuestion(const std::vector<uint8_t>& message) {
  if (message.size() < kHeaderSize || ReadUint16(message, 4) == 0) return std::nullopt;
  Question question;
  size_t at = kHeaderSize;
  while (at < message.size() && message[at] != 0) {
    const size_t length = message[at];
    // A label has at most 63 bytes; larger values mark compression pointers, which are not
    // followed. The second check keeps a byte after the label for the next length.
    if (length > 63 || at + 1 + length >= message.size()) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    question.name.append(reinterpret_cast<const char*>(&message[at + 1]), length);
    at += 1 + length;
  }
  // The closing zero byte, type and class take 5 bytes. For "a.b" the zero is at 16, the type at
  // 17 and end is 21. A name that ran off the message fails here too.
  if (at + 5 > message.size()) return std::nullopt;
  question.type = ReadUint16(message, at + 1);
  question.end = at + 5;
  return question;
}

}  // namespace

std::unique_ptr<DnsResponder> DnsResponder::Start(std::string name, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The text is taken before close, which could change errno.
    error = std::string("cannot serve DNS on 127.0.0.1:53: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<DnsResponder>(new DnsResponder(fd, std::move(name)));
}

// thread_ is declared last, so the fields Serve reads are initialized before it starts.
DnsResponder::DnsResponder(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), thread_([this] { Serve(); }) {}

DnsResponder::~DnsResponder() {
  stopping_ = true;
  thread_.join();
  ::close(fd_);
}

void DnsResponder::Serve() {
  while (!stopping_) {
    pollfd ready{fd_, POLLIN, 0};
    // The 50 ms timeout bounds how long the destructor waits for an idle thread.
    if (::poll(&ready, 1, 50) <= 0) continue;
    std::vector<uint8_t> query(512);
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    const ssize_t size = ::recvfrom(fd_, query.data(), query.size(), 0,
                                    reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (size <= 0) continue;
    query.resize(static_cast<size_t>(size));
    const auto question = ReadQuestion(query);
    if (!question) continue;
    const bool known = ::strcasecmp(question->name.c_str(), name_.c_str()) == 0;
    // Counted before the type is considered, so an AAAA query counts too.
    if (known) ++queries_;
    // AAAA (and any other type) of the name gets no records, as a name with an IPv4 address only.
    const bool answered = known && question->type == kTypeA;
    // The query's id and question, then the answer: a pointer to the question's name, A, IN, a
    // minute to live, and 127.0.0.1.
    std::vector<uint8_t> response(query.begin(), query.begin() + 2);
    AppendUint16(response, known ? kFlagsNoError : kFlagsNoSuchName);
    AppendUint16(response, 1);
    AppendUint16(response, answered ? 1 : 0);
    AppendUint16(response, 0);
    AppendUint16(response, 0);
    // Stops at the question's end, dropping any additional records, in line with the zero count
    // above.
    response.insert(response.end(), query.begin() + kHeaderSize, query.begin() + question->end);
    if (answered) {
      // 0xC00C points to offset 12, where the question's name starts. The 32-bit time to live goes
      // out as two halves, 0 and 60; 4 is the address length.
      for (const uint16_t field :
           {uint16_t{0xC00C}, kTypeA, uint16_t{1}, uint16_t{0}, uint16_t{60}, uint16_t{4}}) {
        AppendUint16(response, field);
      }
      response.insert(response.end(), {127, 0, 0, 1});
    }
    ::sendto(fd_, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&peer),
             peer_size);
  }
}

}  // namespace vantle::acceptance
