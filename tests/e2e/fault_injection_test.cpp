// The provider against servers that misbehave: connections reset or closed part way, bodies
// dripped or huge, header floods, redirect loops, certificates that do not verify, trust-store
// files that are FIFOs, devices or huge, a proxy that refuses the tunnel, and a long run of mixed
// answers with StopProvider calls in between. Every
// read must end in its state or its diagnostic, and the process must stay up and return to its
// size.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "tests/e2e/launched_provider_test.h"
#include "tests/support/gzip.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_server.h"

namespace vantle::testsupport {
namespace {

using namespace std::chrono_literals;
using framework::Type;
using framework::Value;

constexpr const char* kGoodAnswer = R"({"secrets":{"k":"v"}})";

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// How many descriptors the process holds open. REQUIRES: it was launched inspectable.
int OpenFds(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

// The value of `key` in the request's query ("" when absent).
std::string QueryValue(const HttpRequest& request, const std::string& key) {
  const std::string query = "&" + request.Query();
  const size_t at = query.find("&" + key + "=");
  if (at == std::string::npos) return "";
  const size_t start = at + key.size() + 2;
  return query.substr(start, query.find('&', start) - start);
}

// The same request again, absolute, as a redirect's Location.
std::string SameUrl(const HttpRequest& request) {
  return "http://" + request.Header("Host").value_or("") + request.target;
}

Value StringMap(const std::vector<std::pair<std::string, std::string>>& entries) {
  Value::MapEntries map;
  for (const auto& [k, v] : entries) map.emplace_back(k, Value::String(v));
  return Value::Map(Type::String(), std::move(map));
}

Value StateOf(const SecretsBlock& block, Value values) {
  return Value::Object(SecretsBlockType(), {block.environment, block.folder, block.include_root,
                                            block.project, std::move(values)});
}

SecretsBlock BlockFor(const std::string& project) {
  SecretsBlock block;
  block.project = Value::String(project);
  return block;
}

// How a read must end.
enum class Ends { kGoodState, kRequestFailed, kReturnedError, kInvalidResponse };

// A misbehaving answer, chosen by the block's project name.
struct Fault {
  std::string project;
  std::function<void(Exchange&)> answer;
  Ends ends;
  // kRequestFailed: text the cause holds; kReturnedError, kInvalidResponse: the whole detail.
  std::string text;
};

void Good(Exchange& e) { e.Respond(200, kGoodAnswer); }

void Drip(Exchange& e) {
  const std::string body = kGoodAnswer;
  if (!e.Write(ResponseHead(200, {{"Content-Length", std::to_string(body.size())}}))) return;
  for (char c : body) {
    if (!e.Sleep(100ms) || !e.Write(std::string(1, c))) return;
  }
}

void HeaderFlood(Exchange& e) {
  // Over 10 MiB of header lines; the client may hang up long before the end.
  const std::string line = "X-Flood: " + std::string(1000, 'f') + "\r\n";
  if (!e.Write("HTTP/1.1 200 OK\r\n")) return;
  for (size_t sent = 0; sent <= (10u << 20); sent += line.size()) {
    if (!e.Write(line)) return;
  }
  e.Write("Content-Length: 0\r\n\r\n");
}

void GzipCut(Exchange& e) {
  std::string json = R"({"secrets":{)";
  for (int i = 0; i < 400; ++i) json += R"("key)" + std::to_string(i) + R"(":"value",)";
  json += R"("last":"v"}})";
  const std::string gz = Gzip(json);
  e.Write(ResponseHead(
              200, {{"Content-Encoding", "gzip"}, {"Content-Length", std::to_string(gz.size())}}) +
          gz.substr(0, gz.size() / 2));
  e.Close();
}

// The broken answers (and one good answer and one good redirect), each with the end it must come
// to.
std::vector<Fault> Faults() {
  return {
      {"good", Good, Ends::kGoodState, ""},
      {"reset-before-headers", [](Exchange& e) { e.Reset(); }, Ends::kRequestFailed,
       "Connection reset by peer"},
      {"reset-mid-headers",
       [](Exchange& e) {
         e.Write("HTTP/1.1 200 OK\r\nContent-Type: appl");
         e.Reset();
       },
       Ends::kRequestFailed, "Connection reset by peer"},
      {"reset-mid-body",
       [](Exchange& e) {
         e.Write(ResponseHead(200, {{"Content-Length", "40"}}) + R"({"secrets":{"k":)");
         e.Reset();
       },
       Ends::kInvalidResponse, "unexpected end of JSON input"},
      {"close-mid-error-body",
       [](Exchange& e) {
         e.Write(ResponseHead(503, {{"Content-Length", "100"}}) + "overloaded");
         e.Close();
       },
       Ends::kReturnedError, "HTTP 503: overloaded"},
      {"gzip-cut", GzipCut, Ends::kInvalidResponse, "unexpected end of JSON input"},
      {"gzip-garbage",
       [](Exchange& e) {
         e.Respond(200, "this is not gzip", {{"Content-Encoding", "gzip"}});
         e.Close();
       },
       Ends::kInvalidResponse, "unexpected end of JSON input"},
      {"header-flood", HeaderFlood, Ends::kRequestFailed, "response headers"},
      {"redirect-loop",
       [](Exchange& e) {
         e.Respond(302, "", {{"Location", SameUrl(e.request())}});
       },
       Ends::kRequestFailed, "stopped after 10 redirects"},
      {"redirect-once",
       [](Exchange& e) {
         const std::string target = SameUrl(e.request());
         e.Respond(307, "",
                   {{"Location", target.substr(0, target.find("project=")) + "project=good"}});
       },
       Ends::kGoodState, ""},
  };
}

// What is wrong with `read` as the end of `fault`'s read of `url`; "" when nothing is.
std::string Mismatch(const Fault& fault, const ReadResult& read, const std::string& url) {
  const SecretsBlock block = BlockFor(fault.project);
  if (!read.status.ok()) return "transport: " + read.status.error_message();
  if (fault.ends == Ends::kGoodState) {
    if (!read.diagnostics.empty()) return DescribeDiagnostics(read.diagnostics);
    if (!read.state || *read.state != StateOf(block, StringMap({{"k", "v"}}))) return "wrong state";
    return "";
  }
  if (read.diagnostics.size() != 1) return "diagnostics: " + DescribeDiagnostics(read.diagnostics);
  if (!read.state || *read.state != block.ToConfig()) return "state is not the configuration";
  const auto& d = read.diagnostics[0];
  const std::string said = d.summary() + ": " + d.detail();
  switch (fault.ends) {
    case Ends::kRequestFailed: {
      const std::string frame = "Get \"" + url + "\": ";
      if (d.summary() != "vantle request failed" || !d.detail().starts_with(frame) ||
          d.detail().find(fault.text, frame.size()) == std::string::npos) {
        return said;
      }
      return "";
    }
    case Ends::kReturnedError:
      return d.summary() == "vantle returned an error" && d.detail() == fault.text ? "" : said;
    case Ends::kInvalidResponse:
      return d.summary() == "invalid response" && d.detail() == fault.text ? "" : said;
    case Ends::kGoodState:
      break;
  }
  return said;
}

// A read cut off by StopProvider before an answer arrived.
bool Cancelled(const ReadResult& read) {
  return read.status.ok() && read.diagnostics.size() == 1 &&
         read.diagnostics[0].summary() == "vantle request failed" &&
         read.diagnostics[0].detail().starts_with("Get \"") &&
         read.diagnostics[0].detail().ends_with("\": context canceled");
}

// Serves each request with the fault its project names; unknown projects get 404.
TestServer::Handler Dispatch(const std::vector<Fault>& faults) {
  return [faults](Exchange& e) {
    const std::string project = QueryValue(e.request(), "project");
    for (const Fault& fault : faults) {
      if (fault.project == project) return fault.answer(e);
    }
    e.Respond(404, "no such fault");
  };
}

class FaultInjectionTest : public LaunchedProviderTest {
 protected:
  // The detail's URL for a read of `project` from `server`.
  static std::string ResolveUrl(const TestServer& server, const std::string& project) {
    return server.Url("/api/resolve?env=prod&project=" + project);
  }
};

TEST_F(FaultInjectionTest, EachBrokenAnswerEndsInItsDiagnostic) {
  Launch();
  std::vector<Fault> all = Faults();
  all.push_back({"drip", Drip, Ends::kGoodState, ""});
  TestServer server(Dispatch(all));
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");

  // The drip takes seconds, so every fault runs at once.
  std::vector<std::string> mismatches(all.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < all.size(); ++i) {
    readers.emplace_back([&, i] {
      ReadResult read = driver_->Read(BlockFor(all[i].project).ToConfig());
      mismatches[i] = Mismatch(all[i], read, ResolveUrl(server, all[i].project));
    });
  }
  for (auto& reader : readers) reader.join();
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(mismatches[i], "") << all[i].project;
  EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt);
}

TEST_F(FaultInjectionTest, AnAnswerThatNeverComesHoldsUpNoOtherRead) {
  Launch();
  std::atomic<int> waiting{0};
  TestServer server([&](Exchange& e) {
    if (QueryValue(e.request(), "project") != "slow") return Good(e);
    ++waiting;
    e.WaitForClientClose(20s);
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  // The first connection to the server waits for an answer; reads beside it go their own way.
  ReadResult slow;
  std::thread slow_reader([&] { slow = driver_->Read(BlockFor("slow").ToConfig()); });
  for (int i = 0; i < 10000 && waiting == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(waiting.load(), 1) << "the slow read never reached the server";
  std::vector<std::string> mismatches(3);
  std::vector<std::thread> readers;
  for (size_t i = 0; i < mismatches.size(); ++i) {
    readers.emplace_back([&, i] {
      mismatches[i] = Mismatch({"good", Good, Ends::kGoodState, ""},
                               driver_->Read(BlockFor("good").ToConfig(), 15s), "");
    });
  }
  for (auto& reader : readers) reader.join();
  for (const std::string& mismatch : mismatches) EXPECT_EQ(mismatch, "");
  EXPECT_EQ(waiting.load(), 1);  // still unanswered
  EXPECT_EQ(driver_->Stop(), "");
  slow_reader.join();
  EXPECT_TRUE(Cancelled(slow)) << DescribeDiagnostics(slow.diagnostics);
}

TEST_F(FaultInjectionTest, ServerCertificatesThatDoNotVerifyAreRefused) {
  const TestPki pki = MakeTestPki();
  pki.WriteTo(tmp_.path());
  Launch({{"SSL_CERT_FILE", tmp_.File("ca.pem")}});
  CertificateOrder expired;
  expired.valid_from_seconds = -2 * 24 * 3600;
  expired.valid_until_seconds = -24 * 3600;
  CertificateOrder elsewhere;
  elsewhere.subject_alt_names = "DNS:elsewhere.example";

  struct Case {
    std::string name;
    TlsIdentity identity;
    std::string cause;  // "" for a read that succeeds
  };
  const std::vector<Case> cases = {
      {"trusted", pki.server, ""},
      {"expired", IssueCertificate(pki.ca, expired), "certificate has expired"},
      {"wrong host", IssueCertificate(pki.ca, elsewhere), "host name"},
  };
  for (const Case& c : cases) {
    TestServer server(Good, c.identity);
    ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
    ReadResult read = driver_->Read(BlockFor("good").ToConfig());
    const Fault expected{"good", Good, c.cause.empty() ? Ends::kGoodState : Ends::kRequestFailed,
                         c.cause};
    EXPECT_EQ(Mismatch(expected, read, ResolveUrl(server, "good")), "") << c.name;
    // A refused certificate ends the exchange before any request is sent.
    EXPECT_EQ(server.requests().size(), c.cause.empty() ? 1u : 0u) << c.name;
  }
}

// Under a sanitizer the provider's memory figures measure the sanitizer: AddressSanitizer holds
// freed memory in its quarantine (256 MiB by default), ThreadSanitizer keeps shadow memory several
// times the size of what the program touches. The figures are printed in any case.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryFiguresHold = false;
#else
constexpr bool kMemoryFiguresHold = true;
#endif

TEST_F(FaultInjectionTest, HostileTrustStoreFilesLeaveTheReadToTheCertificatesThatCanBeRead) {
  const TestPki pki = MakeTestPki();
  const std::string ca_hash_name = CertificateDirectoryName(pki.ca);  // "1a2b3c4d.0"
  const std::string next_hash_name = ca_hash_name.substr(0, 9) + "1";
  // Where the trust files go: SSL_CERT_FILE is "<dir>/file", SSL_CERT_DIR "<dir>/certs".
  struct Layout {
    std::string dir;
    void Put(const std::string& name, const std::string& text) const {
      std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }
    void Fifo(const std::string& name) const {
      ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0600), 0) << name;
    }
    void Sparse(const std::string& name) const {  // 3 GiB, no room on disk
      Put(name, "");
      ASSERT_EQ(truncate((dir + "/" + name).c_str(), off_t{3} << 30), 0) << name;
    }
  };
  struct Case {
    std::string name;
    std::string cert_file;  // "" for "<dir>/file", which the layout may fill
    std::function<void(const Layout& top, const Layout& certs)> lay_out;
    std::string cause;  // "" for a read that succeeds
  };
  const std::string kUntrusted = "SSL certificate problem: unable to get local issuer certificate";
  const std::vector<Case> cases = {
      {"/dev/zero as SSL_CERT_FILE, the CA in SSL_CERT_DIR", "/dev/zero",
       [&](const Layout&, const Layout& certs) { certs.Put("ca.pem", pki.ca.cert_pem); }, ""},
      {"a FIFO as SSL_CERT_FILE, the CA in SSL_CERT_DIR", "",
       [&](const Layout& top, const Layout& certs) {
         top.Fifo("file");
         certs.Put("ca.pem", pki.ca.cert_pem);
       },
       ""},
      {"a FIFO of any name in SSL_CERT_DIR beside the CA", "",
       [&](const Layout&, const Layout& certs) {
         certs.Fifo("pipe.pem");
         certs.Put("ca.pem", pki.ca.cert_pem);
       },
       ""},
      {"a FIFO of a hash name in SSL_CERT_DIR beside the CA", "",
       [&](const Layout&, const Layout& certs) {
         certs.Fifo("abcd1234.0");
         certs.Put("ca.pem", pki.ca.cert_pem);
       },
       ""},
      {"a FIFO of the CA's hash name, the CA under the next one", "",
       [&](const Layout&, const Layout& certs) {
         certs.Fifo(ca_hash_name);
         certs.Put(next_hash_name, pki.ca.cert_pem);
       },
       ""},
      {"a FIFO of the CA's hash name, the CA nowhere", "",
       [&](const Layout&, const Layout& certs) { certs.Fifo(ca_hash_name); }, kUntrusted},
      {"a 3 GiB SSL_CERT_FILE, the CA in SSL_CERT_DIR", "",
       [&](const Layout& top, const Layout& certs) {
         top.Sparse("file");
         certs.Put("ca.pem", pki.ca.cert_pem);
       },
       ""},
      {"a 3 GiB file in SSL_CERT_DIR beside the CA", "",
       [&](const Layout&, const Layout& certs) {
         certs.Sparse("huge.pem");
         certs.Put("ca.pem", pki.ca.cert_pem);
       },
       ""},
      {"a 3 GiB file of the CA's hash name, the CA under the next one", "",
       [&](const Layout&, const Layout& certs) {
         certs.Sparse(ca_hash_name);
         certs.Put(next_hash_name, pki.ca.cert_pem);
       },
       ""},
  };
  TestServer server(Good, pki.server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir trust;
    const Layout top{trust.path()}, certs{trust.File("certs")};
    std::filesystem::create_directory(certs.dir);
    c.lay_out(top, certs);
    Launch({{"SSL_CERT_FILE", c.cert_file.empty() ? trust.File("file") : c.cert_file},
            {"SSL_CERT_DIR", certs.dir}});
    ASSERT_NE(driver_, nullptr);
    ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
    const pid_t pid = driver_->process().pid();
    const long hwm_before = StatusKib(pid, "VmHWM");
    ReadResult read = driver_->Read(BlockFor("good").ToConfig(), 20s);
    const long hwm_after = StatusKib(pid, "VmHWM");
    std::printf("%s: VmHWM before %ld KiB, after the read %ld KiB\n", c.name.c_str(), hwm_before,
                hwm_after);
    const Fault expected{"good", Good, c.cause.empty() ? Ends::kGoodState : Ends::kRequestFailed,
                         c.cause};
    EXPECT_EQ(Mismatch(expected, read, ResolveUrl(server, "good")), "");
    EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt);
    // Not one of the files was read whole: what was read is a few certificates at most.
    if (kMemoryFiguresHold) {
      EXPECT_LT(hwm_after, hwm_before + 64 * 1024);
    }
    EXPECT_EQ(driver_->Shutdown(), 0) << driver_->process().Stderr();
    driver_.reset();
  }
}

TEST_F(FaultInjectionTest, ProxyThatRefusesTheTunnel) {
  TestServer proxy([](Exchange& e) {
    e.Respond(403, "no tunnels here", {{"Connection", "close"}});
    e.Close();
  });
  Launch({{"HTTPS_PROXY", proxy.Url()}});
  const std::string endpoint = "https://vantle.example:8443";
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(endpoint, "t")), "");
  ReadResult read = driver_->Read(BlockFor("good").ToConfig());
  const Fault expected{"good", Good, Ends::kRequestFailed, "403"};
  EXPECT_EQ(Mismatch(expected, read, endpoint + "/api/resolve?env=prod&project=good"), "");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].method, "CONNECT");
  EXPECT_EQ(proxy.requests()[0].target, "vantle.example:8443");
}

// Under qemu-user (the arm64 suites run here) the provider's resident set is qemu's as well: it
// holds the code qemu has translated, which grows with every path the guest runs for the first
// time (tens of MiB over a thousand mixed reads), so only a peak against a gibibyte still tells.
#ifdef VANTLE_TESTS_UNDER_EMULATOR
constexpr bool kTightMemoryFiguresHold = false;
#else
constexpr bool kTightMemoryFiguresHold = kMemoryFiguresHold;
#endif

TEST_F(FaultInjectionTest, GibibyteBodyLeavesTheProcessUp) {
  constexpr size_t kBodySize = size_t{1} << 30;
  // For the rare store that large the ceiling is raised.
  Launch({{"VANTLE_MAX_RESPONSE_BYTES", std::to_string(kBodySize)}});
  TestServer server([](Exchange& e) {
    // A valid answer whose bulk is a member the reader skips, streamed without holding it.
    const std::string head = R"({"secrets":{"k":"v"},"padding":")";
    const std::string tail = "\"}";
    if (!e.Write(ResponseHead(200, {{"Content-Length", std::to_string(kBodySize)}}) + head)) return;
    const std::string chunk(1 << 20, 'x');
    for (size_t left = kBodySize - head.size() - tail.size(); left > 0;) {
      const size_t n = std::min(left, chunk.size());
      if (!e.Write(std::string_view(chunk).substr(0, n))) return;
      left -= n;
    }
    e.Write(tail);
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  const pid_t pid = driver_->process().pid();
  const long hwm_before = StatusKib(pid, "VmHWM");

  ReadResult read = driver_->Read(BlockFor("good").ToConfig(), 120s);
  const long hwm_after = StatusKib(pid, "VmHWM");
  std::printf("VmHWM before %ld KiB, after a 1 GiB body %ld KiB\n", hwm_before, hwm_after);
  EXPECT_EQ(Mismatch({"good", Good, Ends::kGoodState, ""}, read, ""), "");
  EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt);
  // The body is held once, with room to grow into: not copied again on its way to the reader.
  if (kMemoryFiguresHold) {
    EXPECT_LT(hwm_after, hwm_before + 2 * static_cast<long>(kBodySize >> 10));
  }
}

// The sanitizers reserve terabytes of address space for their shadow memory, and AddressSanitizer
// reports an allocation that fails instead of throwing: a limit on the address space is for plain
// builds only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitWorks = false;
#else
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Sets the soft address-space limit of process `pid` to what it maps now plus `headroom` bytes
// (nullopt: no room) or, without a headroom, back to its hard limit.
bool LimitAddressSpace(pid_t pid, std::optional<size_t> headroom) {
  rlimit limit{};
  if (::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  if (headroom) {
    const long mapped_kib = StatusKib(pid, "VmSize");
    if (mapped_kib <= 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(mapped_kib) * 1024 + *headroom;
  }
  return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

TEST_F(FaultInjectionTest, AnAnswerTooLargeForMemoryEndsOnlyItsOwnRead) {
  if (!kAddressSpaceLimitWorks)
    GTEST_SKIP() << "an address-space limit and a sanitizer exclude each other";
  // A little over 4 GiB once inflated, never held whole by anyone: a body that grows until the
  // provider's address space (3 GiB, a fraction of it in use) has no room for it.
  constexpr size_t kChunk = 1 << 20;
  const std::string bomb = GzipOfRepeats(std::string(kChunk, ' '), 4100);
  constexpr rlim_t kAddressSpace = rlim_t{3} << 30;
  // A ceiling above the memory there is: the memory runs out first.
  Launch({{"VANTLE_MAX_RESPONSE_BYTES", std::to_string(size_t{8} << 30)}},
         {.limits = {{RLIMIT_AS, kAddressSpace, kAddressSpace}}});
  TestServer server([&](Exchange& e) {
    if (QueryValue(e.request(), "project") != "bomb") return Good(e);
    e.Respond(200, bomb, {{"Content-Encoding", "gzip"}});
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  ASSERT_EQ(Mismatch({"good", Good, Ends::kGoodState, ""},
                     driver_->Read(BlockFor("good").ToConfig()), ""),
            "");

  ReadResult read = driver_->Read(BlockFor("bomb").ToConfig(), 120s);
  const Fault too_large{"bomb", Good, Ends::kRequestFailed,
                        "the answer is too large for the memory available"};
  EXPECT_EQ(Mismatch(too_large, read, ResolveUrl(server, "bomb")), "");
  EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt) << driver_->process().Stderr();
  // The memory is given back: reads go on as before, in the same limit.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Mismatch({"good", Good, Ends::kGoodState, ""},
                       driver_->Read(BlockFor("good").ToConfig()), ""),
              "");
  }
}

TEST_F(FaultInjectionTest, HostileAnswersStopAtTheCeilingWithoutAnyMemoryLimit) {
  // No limit on the address space: what keeps the memory small is the ceiling alone, 64 MiB by
  // default.
  Launch();
  constexpr size_t kCeiling = size_t{64} << 20;
  constexpr size_t kErrorBody = size_t{100} << 20;  // read as far as the ceiling
  constexpr size_t kExcerpt = size_t{64} << 10;
  // About 1 MiB of gzip that inflates to 1 GiB.
  const std::string bomb = GzipOfRepeats(std::string(1 << 20, ' '), 1024);
  TestServer server([&](Exchange& e) {
    const std::string project = QueryValue(e.request(), "project");
    if (project == "bomb") return e.Respond(200, bomb, {{"Content-Encoding", "gzip"}});
    if (project != "huge-error") return Good(e);
    // A 100 MiB error page, streamed without holding it.
    if (!e.Write(ResponseHead(500, {{"Content-Length", std::to_string(kErrorBody)}}))) return;
    const std::string chunk(1 << 20, 'e');
    for (size_t sent = 0; sent < kErrorBody && e.Write(chunk);) sent += chunk.size();
  });
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  const pid_t pid = driver_->process().pid();

  const Fault past_ceiling{"bomb", Good, Ends::kRequestFailed,
                           "the answer exceeded the ceiling of 67108864 bytes; "
                           "VANTLE_MAX_RESPONSE_BYTES sets another"};
  EXPECT_EQ(Mismatch(past_ceiling, driver_->Read(BlockFor("bomb").ToConfig(), 120s),
                     ResolveUrl(server, "bomb")),
            "");
  const Fault excerpt{"huge-error", Good, Ends::kReturnedError,
                      "HTTP 500: " + std::string(kExcerpt, 'e') + "\n[" +
                          std::to_string(kCeiling - kExcerpt) +
                          " more bytes of the answer left out, and the rest not read]"};
  EXPECT_EQ(Mismatch(excerpt, driver_->Read(BlockFor("huge-error").ToConfig(), 120s), ""), "");
  const long hwm = StatusKib(pid, "VmHWM");
  std::printf("VmHWM after the bomb and the 100 MiB error page: %ld KiB\n", hwm);
  EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt) << driver_->process().Stderr();
  EXPECT_EQ(Mismatch({"good", Good, Ends::kGoodState, ""},
                     driver_->Read(BlockFor("good").ToConfig()), ""),
            "");
  if (kTightMemoryFiguresHold) {
    EXPECT_LT(hwm, 2 * static_cast<long>(kCeiling >> 10));
  }
}

TEST_F(FaultInjectionTest, AReadThatCannotGetAThreadEndsInADiagnostic) {
  if (!kAddressSpaceLimitWorks)
    GTEST_SKIP() << "an address-space limit and a sanitizer exclude each other";
  Launch();
  TestServer server(Good);
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server.Url(), "t")), "");
  // No read has run yet, so no worker thread waits idle; a new one needs room for its stack,
  // which a limit just above what the process maps now does not leave.
  const pid_t pid = driver_->process().pid();
  ASSERT_TRUE(LimitAddressSpace(pid, 1 << 20));
  ReadResult refused = driver_->Read(BlockFor("good").ToConfig());
  ASSERT_TRUE(refused.status.ok()) << refused.status.error_message();
  ASSERT_EQ(refused.diagnostics.size(), 1u) << DescribeDiagnostics(refused.diagnostics);
  EXPECT_EQ(refused.diagnostics[0].summary(), "Unable to Run Call");
  EXPECT_EQ(refused.diagnostics[0].detail(),
            "The provider could not start a thread for ReadDataSource: Resource temporarily "
            "unavailable. The call did nothing; it may succeed when tried again.");
  EXPECT_EQ(server.requests().size(), 0u);

  // With room again the next read runs as usual.
  ASSERT_TRUE(LimitAddressSpace(pid, std::nullopt));
  EXPECT_EQ(Mismatch({"good", Good, Ends::kGoodState, ""},
                     driver_->Read(BlockFor("good").ToConfig()), ""),
            "");
}

TEST_F(FaultInjectionTest, ThousandMixedReadsWithStopsLeaveTheProcessAsItWas) {
  Launch({}, {.inspectable = true});  // its descriptors are counted
  TestServer warm(Good);
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(warm.Url(), "t")), "");
  // The first read initialises libcurl and starts the client's thread; the baseline includes them.
  ASSERT_EQ(DescribeDiagnostics(driver_->Read(BlockFor("good").ToConfig()).diagnostics), "");
  const pid_t pid = driver_->process().pid();
  const int fds_before = OpenFds(pid);
  const long rss_before = StatusKib(pid, "VmRSS");

  std::atomic<int> waiting{0};
  std::vector<Fault> faults = Faults();
  faults.push_back({"slow",
                    [&](Exchange& e) {
                      ++waiting;
                      e.WaitForClientClose(20s);  // only StopProvider ends this read
                      --waiting;
                    },
                    Ends::kRequestFailed, "context canceled"});
  auto server = std::make_unique<TestServer>(Dispatch(faults));
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(server->Url(), "t")), "");

  constexpr int kReads = 1000;
  constexpr int kConcurrency = 20;
  std::atomic<int> next{0};
  std::atomic<int> in_flight{0};
  std::atomic<bool> done{false};
  std::mutex mu;
  // "<project>": the end its fault must come to; "cancelled": cut off by a StopProvider aimed at
  // the slow reads in flight beside it; "WRONG ...": anything else.
  std::map<std::string, int> outcomes;
  std::vector<std::thread> readers;
  for (int r = 0; r < kConcurrency; ++r) {
    readers.emplace_back([&] {
      for (int i = next++; i < kReads; i = next++) {
        const Fault& fault = faults[static_cast<size_t>(i) % faults.size()];
        ++in_flight;
        ReadResult read = driver_->Read(BlockFor(fault.project).ToConfig());
        --in_flight;
        std::string outcome = Mismatch(fault, read, ResolveUrl(*server, fault.project));
        if (outcome.empty()) {
          outcome = fault.project;
        } else if (Cancelled(read)) {
          outcome = "cancelled";
        } else {
          outcome = "WRONG " + fault.project + ": " + outcome;
        }
        std::lock_guard lock(mu);
        ++outcomes[outcome];
      }
    });
  }
  // Stops once half the reads in flight wait on the slow answer, or all of them do (at the end):
  // the other reads in flight at that moment are cut off wherever they are.
  int stops = 0;
  std::thread stopper([&] {
    while (!done) {
      const int slow = waiting;
      if (slow > 0 && (slow >= kConcurrency / 2 || slow == in_flight)) {
        EXPECT_EQ(driver_->Stop(), "");
        ++stops;
        // Let the server see those reads go before counting again.
        for (int t = 0; t < 200 && waiting >= slow; ++t) std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  for (auto& reader : readers) reader.join();
  done = true;
  stopper.join();

  int total = 0;
  for (const auto& [outcome, count] : outcomes) {
    std::printf("%6d  %s\n", count, outcome.c_str());
    EXPECT_FALSE(outcome.starts_with("WRONG")) << outcome;
    total += count;
  }
  EXPECT_EQ(total, kReads);
  // Every slow read was cut off by a StopProvider.
  int slow_reads = 0;
  for (int i = 0; i < kReads; ++i)
    slow_reads += faults[static_cast<size_t>(i) % faults.size()].project == "slow";
  EXPECT_EQ(outcomes["slow"], slow_reads);
  EXPECT_GT(stops, 0);
  EXPECT_EQ(driver_->process().WaitForExit(0ms), std::nullopt);

  const int fds_after_run = OpenFds(pid);
  const long rss_after_run = StatusKib(pid, "VmRSS");
  // Once the server is gone its idle connections are dead; the client drops them on a later read.
  server.reset();
  ASSERT_EQ(DescribeDiagnostics(driver_->Configure(warm.Url(), "t")), "");
  int fds_settled = fds_after_run;
  for (int attempt = 0; attempt < 50 && fds_settled > fds_before + 2; ++attempt) {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(DescribeDiagnostics(driver_->Read(BlockFor("good").ToConfig()).diagnostics), "");
    fds_settled = OpenFds(pid);
  }
  const long rss_settled = StatusKib(pid, "VmRSS");
  std::printf(
      "stops %d; fds before %d, after the run %d, settled %d; VmRSS KiB before %ld, "
      "after the run %ld, settled %ld\n",
      stops, fds_before, fds_after_run, fds_settled, rss_before, rss_after_run, rss_settled);
  // The idle pool holds at most one connection per concurrent read.
  EXPECT_LE(fds_after_run, fds_before + kConcurrency + 2);
  EXPECT_LE(fds_settled, fds_before + 2);
  if (kTightMemoryFiguresHold) {
    EXPECT_LT(rss_settled, rss_before + 64 * 1024);
  }
}

}  // namespace
}  // namespace vantle::testsupport
