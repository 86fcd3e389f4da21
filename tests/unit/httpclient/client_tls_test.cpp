// The client over TLS: trusted roots from SSL_CERT_FILE, SSL_CERT_DIR or where distributions keep
// them, when they are read and the lines that say where they came from, a read cancelled while
// they load and a load that fails, verification failures, a plain HTTP server behind an https
// URL, the handshake time limit, HTTP/2, and redirects that leave TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <semaphore>
#include <sstream>
#include <thread>

#include "internal/cancel/signal.h"
#include "internal/httpclient/client.h"
#include "internal/logging/logger.h"
#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_server.h"
#include "tests/unit/httpclient/fetch.h"

namespace vantle::httpclient {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using testsupport::Exchange;
using testsupport::TestServer;
using namespace std::chrono_literals;

ClientOptions FromEnvironment(std::map<std::string, std::string> variables) {
  return ClientOptions::FromEnvironment([variables](const char* name) {
    auto it = variables.find(name);
    return it == variables.end() ? std::string() : it->second;
  });
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ClientTlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new testsupport::TestPki(testsupport::MakeTestPki({"a.localhost"}));
    dir_ = new testsupport::TempDir();
    pki_->WriteTo(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete pki_;
  }

  static TestServer::Handler Answer(std::string body) {
    return [body](Exchange& exchange) { exchange.Respond(200, body); };
  }

  static testsupport::TestPki* pki_;
  static testsupport::TempDir* dir_;
};

testsupport::TestPki* ClientTlsTest::pki_ = nullptr;
testsupport::TempDir* ClientTlsTest::dir_ = nullptr;

TEST_F(ClientTlsTest, TrustsTheCertificatesOfSslCertFile) {
  TestServer server(Answer("{}"), pki_->server);
  Client client(FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}}));
  absl::StatusOr<Response> result = Fetch(client, server.Url("/api/resolve", "localhost"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->body, "{}");
  EXPECT_EQ(result->protocol, "HTTP/1.1");  // the test server offers no h2
  EXPECT_EQ(server.requests()[0].Header("Authorization"), "Bearer t");
}

TEST_F(ClientTlsTest, TrustsThePemFilesOfSslCertDirHashedOrNot) {
  namespace fs = std::filesystem;
  const std::string hash_name = testsupport::CertificateDirectoryName(pki_->ca);
  // Each fills a directory that holds the CA; the system bundle stays trusted beside it.
  const std::map<std::string, std::function<void(const std::string&)>> layouts = {
      {"any names",
       [](const std::string& dir) {
         WriteFile(dir + "/private-ca.pem", "a comment line\n" + pki_->ca.cert_pem);
         WriteFile(dir + "/notes.txt", "not a certificate\n");
       }},
      {"hash links",
       [&](const std::string& dir) {
         WriteFile(dir + "/private-ca.pem", pki_->ca.cert_pem);
         fs::create_symlink("private-ca.pem", dir + "/" + hash_name);
       }},
      {"hash names",
       [&](const std::string& dir) { WriteFile(dir + "/" + hash_name, pki_->ca.cert_pem); }},
  };
  TestServer server(Answer("{}"), pki_->server);
  for (const auto& [name, fill] : layouts) {
    SCOPED_TRACE(name);
    testsupport::TempDir certs;
    fill(certs.path());
    Client client(FromEnvironment({{"SSL_CERT_DIR", "/nonexistent:" + certs.path()}}));
    absl::StatusOr<Response> result = Fetch(client, server.Url("/", "127.0.0.1"), "t");
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->body, "{}");
  }
}

TEST_F(ClientTlsTest, TrustsEachCaOfASubjectWhereverItIsAndWhicheverSignedTheServer) {
  // Two CAs of one name on keys of their own, one in SSL_CERT_FILE and one in SSL_CERT_DIR; the
  // server's certificate is signed by either. The folder holds its CA under any name, or under the
  // name of its hash (as `openssl rehash` leaves it), where only a lookup by name finds it.
  const testsupport::TlsIdentity signer = testsupport::MakeSelfSigned("vantle twin CA", "P-256");
  const testsupport::TlsIdentity twin = testsupport::MakeSelfSigned("vantle twin CA", "P-256");
  TestServer server(Answer("{}"), testsupport::IssueCertificate(signer, {}));
  for (bool signer_in_file : {true, false}) {
    for (bool hashed : {false, true}) {
      SCOPED_TRACE(
          std::string(signer_in_file ? "the signer in the file" : "the signer in the folder") +
          (hashed ? ", the folder hashed" : ""));
      testsupport::TempDir dir;
      const std::string certs = dir.File("certs");
      std::filesystem::create_directory(certs);
      WriteFile(dir.File("bundle.pem"), (signer_in_file ? signer : twin).cert_pem);
      const std::string name = hashed ? testsupport::CertificateDirectoryName(signer) : "ca.pem";
      WriteFile(certs + "/" + name, (signer_in_file ? twin : signer).cert_pem);
      Client client(
          FromEnvironment({{"SSL_CERT_FILE", dir.File("bundle.pem")}, {"SSL_CERT_DIR", certs}}));
      absl::StatusOr<Response> result = Fetch(client, server.Url("/", "localhost"), "t");
      ASSERT_TRUE(result.ok()) << result.status();
      EXPECT_EQ(result->body, "{}");
    }
  }
}

TEST_F(ClientTlsTest, TrustsTheSystemBundleWithAPrivateCaAppended) {
  std::ifstream system(kSystemBundles[0]);
  if (!system) GTEST_SKIP() << kSystemBundles[0] << " not present";
  std::stringstream bundle;
  bundle << system.rdbuf() << pki_->ca.cert_pem;
  testsupport::TempDir dir;
  WriteFile(dir.File("bundle.pem"), bundle.str());
  TestServer server(Answer("{}"), pki_->server);
  Client client(FromEnvironment({{"SSL_CERT_FILE", dir.File("bundle.pem")}}));
  absl::StatusOr<Response> result = Fetch(client, server.Url("/", "localhost"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->body, "{}");
}

// Writes `text` at `path` below `root`, making the folders on the way.
void PutBelow(const testsupport::TempDir& root, const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(root.path() + path).parent_path());
  WriteFile(root.path() + path, text);
}

TEST_F(ClientTlsTest, TrustsTheCertificatesWhereEachDistributionKeepsThem) {
  namespace fs = std::filesystem;
  const std::string broken = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  const std::map<std::string, std::function<void(const testsupport::TempDir&)>> layouts = {
      {"Debian",
       [](const auto& root) {
         PutBelow(root, "/etc/ssl/certs/ca-certificates.crt", pki_->ca.cert_pem);
       }},
      {"RHEL, a broken block first",
       [&](const auto& root) {
         PutBelow(root, "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
                  broken + pki_->ca.cert_pem);
       }},
      {"Alpine, after an unreadable Debian bundle",
       [](const auto& root) {
         fs::create_directories(root.path() + "/etc/ssl/certs/ca-certificates.crt");
         PutBelow(root, "/etc/ssl/cert.pem", pki_->ca.cert_pem);
       }},
      {"a certificate directory without hash names",
       [](const auto& root) {
         PutBelow(root, "/etc/pki/tls/certs/private-ca.pem", pki_->ca.cert_pem);
       }},
      {"a hashed certificate directory",
       [](const auto& root) {
         PutBelow(root, "/etc/ssl/certs/" + testsupport::CertificateDirectoryName(pki_->ca),
                  pki_->ca.cert_pem);
       }},
  };
  TestServer server(Answer("{}"), pki_->server);
  for (const auto& [name, lay_out] : layouts) {
    SCOPED_TRACE(name);
    testsupport::TempDir root;
    lay_out(root);
    ClientOptions options;
    options.roots.system_root = root.path();
    Client client(options);
    absl::StatusOr<Response> result = Fetch(client, server.Url("/", "localhost"), "t");
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->body, "{}");
  }
}

TEST_F(ClientTlsTest, TellsTheFirstTlsConnectionsCallWhereTheCertificatesCameFrom) {
  logging::SetProviderAddress("registry.terraform.io/tools/vantle");
  ::unsetenv("TF_LOG_PROVIDER_VANTLE");
  // SSL_CERT_FILE names nothing; the system directory has the CA, so the read still succeeds.
  testsupport::TempDir root;
  PutBelow(root, "/etc/pki/tls/certs/private-ca.pem", pki_->ca.cert_pem);
  ClientOptions options = FromEnvironment({{"SSL_CERT_FILE", root.path() + "/nonexistent.pem"}});
  options.roots.system_root = root.path();
  Client client(options);
  TestServer first(Answer("one"), pki_->server), second(Answer("two"), pki_->server);
  testsupport::CapturedLog log;
  for (auto [server, call] : {std::pair{&first, "call-1"}, std::pair{&second, "call-2"}}) {
    absl::StatusOr<Response> result =
        Fetch(client, server->Url("/", "localhost"), "t", nullptr,
              logging::Logger(logging::Module::kProvider).With({{"tf_req_id", call}}));
    ASSERT_TRUE(result.ok()) << result.status();
  }

  std::vector<std::string> passed = log.WithMessage("Passing over a CA location");
  std::vector<std::string> used = log.WithMessage("Using CA certificates");
  ASSERT_EQ(passed.size(), 1u) << log.Text();
  ASSERT_EQ(used.size(), 1u) << log.Text();
  EXPECT_THAT(passed[0], HasSubstr(R"("ca_path":")" + root.path() + R"(/nonexistent.pem")"));
  EXPECT_THAT(passed[0], HasSubstr(R"("error":"No such file or directory")"));
  EXPECT_THAT(passed[0], HasSubstr(R"("named_by":"SSL_CERT_FILE")"));
  EXPECT_THAT(used[0], HasSubstr(R"("ca_dirs":")" + root.path() + R"(/etc/pki/tls/certs")"));
  EXPECT_THAT(used[0], HasSubstr(R"("ca_dir_certificates":1)"));
  EXPECT_THAT(used[0], HasSubstr(R"("ca_file_certificates":0)"));
  EXPECT_THAT(used[0], Not(HasSubstr("ca_hashed_dirs")));
  for (const std::string& line : {passed[0], used[0]}) {
    EXPECT_THAT(line, HasSubstr(R"("@level":"debug")"));
    EXPECT_THAT(line, HasSubstr(R"("tf_req_id":"call-1")"));
  }
}

// Opens of the file that `watch` was set up for, since the last call.
int OpensSince(int watch) {
  int opens = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      opens += (event->mask & IN_OPEN) != 0;
      p += sizeof(inotify_event) + event->len;
    }
  }
  return opens;
}

TEST_F(ClientTlsTest, OpensTheCertificateFileAtTheFirstTlsConnectionAndNeverAgain) {
  testsupport::TempDir dir;
  WriteFile(dir.File("ca.pem"), pki_->ca.cert_pem);
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.File("ca.pem").c_str(), IN_OPEN), 0);
  Client client(FromEnvironment({{"SSL_CERT_FILE", dir.File("ca.pem")}}));

  TestServer plain(Answer("plain"));
  absl::StatusOr<Response> http = Fetch(client, plain.Url("/", "localhost"), "t");
  ASSERT_TRUE(http.ok()) << http.status();
  EXPECT_EQ(OpensSince(watch), 0);

  // Two servers, so two TLS connections: the file is read for the first only.
  TestServer first(Answer("one"), pki_->server), second(Answer("two"), pki_->server);
  for (TestServer* server : {&first, &second}) {
    absl::StatusOr<Response> https = Fetch(client, server->Url("/", "localhost"), "t");
    ASSERT_TRUE(https.ok()) << https.status();
  }
  EXPECT_EQ(OpensSince(watch), 1);
  close(watch);
}

// Looks for the certificates as the client does, once the test lets it: a file system that holds
// up whoever reads it. Shared with the thread that loads the store, which may outlive the test.
struct HeldUpFinder {
  std::binary_semaphore entered{0}, let_go{0};
  std::atomic<int> calls{0};
  std::atomic<bool> went_on{false};  // no longer held up
};

TrustSourceFinder HoldUp(const std::shared_ptr<HeldUpFinder>& held) {
  return [held](const TlsRoots& roots) {
    ++held->calls;
    held->entered.release();
    held->let_go.try_acquire_for(30s);  // goes on anyway, should the test have stopped early
    held->went_on = true;
    return FindTrustSources(roots);
  };
}

TEST_F(ClientTlsTest, ACancelledReadEndsWhileTheCertificatesLoadAndTheNextReadUsesThem) {
  auto held = std::make_shared<HeldUpFinder>();
  ClientOptions options = FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}});
  options.find_trust_sources = HoldUp(held);
  Client client(options);
  TestServer server(Answer("{}"), pki_->server);
  const std::string url = server.Url("/", "localhost");

  cancel::SignalPtr signal = cancel::Signal::Make();
  auto cancelled = std::async(std::launch::async, [&] { return Fetch(client, url, "t", signal); });
  ASSERT_TRUE(held->entered.try_acquire_for(30s));
  signal->Cancel();
  // Ends while the certificates are still being looked for.
  absl::StatusOr<Response> result = cancelled.get();
  EXPECT_FALSE(held->went_on) << "the cancelled read waited for the certificates";
  EXPECT_TRUE(absl::IsCancelled(result.status())) << result.status();
  EXPECT_EQ(result.status().message(), "Get \"" + url + "\": context canceled");

  // The load goes on; the next read waits for it, and for no other.
  held->let_go.release();
  absl::StatusOr<Response> next = Fetch(client, url, "t");
  ASSERT_TRUE(next.ok()) << next.status();
  EXPECT_EQ(next->body, "{}");
  EXPECT_EQ(held->calls.load(), 1);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTlsTest, EndsTheReadWhoseCertificatesCouldNotBeLoadedAndLoadsThemForTheNext) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ClientOptions options = FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}});
  options.find_trust_sources = [calls](const TlsRoots& roots) {
    if (++*calls == 1) throw std::bad_alloc();
    return FindTrustSources(roots);
  };
  Client client(options);
  TestServer server(Answer("{}"), pki_->server);
  const std::string url = server.Url("/", "localhost");
  absl::StatusOr<Response> failed = Fetch(client, url, "t");
  EXPECT_EQ(failed.status().message(),
            "Get \"" + url + "\": the trusted certificates could not be loaded: out of memory");
  absl::StatusOr<Response> next = Fetch(client, url, "t");
  ASSERT_TRUE(next.ok()) << next.status();
  EXPECT_EQ(calls->load(), 2);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTlsTest, RefusesAServerOfAnUnknownCaOrForAnotherName) {
  TestServer server(Answer("{}"), pki_->server);
  Client system_roots{ClientOptions{}};
  absl::StatusOr<Response> unknown_ca = Fetch(system_roots, server.Url("/", "localhost"), "t");
  EXPECT_FALSE(unknown_ca.ok());
  EXPECT_THAT(std::string(unknown_ca.status().message()),
              StartsWith("Get \"" + server.Url("/", "localhost") + "\": "));
  EXPECT_THAT(std::string(unknown_ca.status().message()),
              HasSubstr("SSL certificate problem: unable to get local issuer"));

  Client trusting(FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}}));
  absl::StatusOr<Response> wrong_name = Fetch(trusting, server.Url("/", "b.localhost"), "t");
  EXPECT_FALSE(wrong_name.ok());
  EXPECT_THAT(std::string(wrong_name.status().message()), HasSubstr("b.localhost"));
  EXPECT_THAT(std::string(wrong_name.status().message()), HasSubstr("certificate subject name"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTlsTest, ReportsAPlainHttpServerBehindAnHttpsUrl) {
  TestServer plain(Answer("{}"));
  std::string url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/api/resolve";
  Client client{ClientOptions{}};
  absl::StatusOr<Response> result = Fetch(client, url, "t");
  EXPECT_EQ(result.status().message(),
            "Get \"" + url + "\": http: server gave HTTP response to HTTPS client");
}

// A clock that stands still until the test moves it. Thread-safe.
class ManualClock {
 public:
  HandshakeClock Reader() {
    return [this] { return std::chrono::steady_clock::time_point(Ticks(ticks_.load())); };
  }
  void Advance(std::chrono::steady_clock::duration by) { ticks_ += by.count(); }

 private:
  using Ticks = std::chrono::steady_clock::duration;
  std::atomic<Ticks::rep> ticks_{0};
};

TEST_F(ClientTlsTest, GivesUpAHandshakeThatTakesTooLongButWaitsForASlowAnswer) {
  // The client times handshakes by a clock that moves only when the test moves it, so a slow
  // machine runs no handshake out of time. The limit is short only so that the client looks at
  // the clock often.
  ManualClock clock;
  ClientOptions options = FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}});
  options.tls_handshake_timeout = 10ms;
  options.handshake_clock = clock.Reader();
  Client client(options);

  // Accepts connections and never answers the ClientHello; holds each until the client leaves.
  testsupport::LoopbackListener silent([](int fd) {
    pollfd wait{fd, POLLRDHUP, 0};
    poll(&wait, 1, -1);
  });
  const std::string silent_url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  const std::string timed_out = "Get \"" + silent_url + "\": net/http: TLS handshake timeout";
  // A request to the silent server, the clock moved on until the client gives its handshake up.
  auto handshake_given_up = [&] {
    auto pending = std::async(std::launch::async, [&] { return Fetch(client, silent_url, "t"); });
    while (pending.wait_for(5ms) != std::future_status::ready) {
      clock.Advance(options.tls_handshake_timeout);
    }
    return pending.get();
  };
  EXPECT_EQ(handshake_given_up().status().message(), timed_out);

  // The limit covers the handshake only: an answer that comes after the limit has run out arrives,
  // on a fresh connection and on a reused one. Each answer waits until a handshake begun after
  // its own request was sent has been given up, so the limit has run out for that request too.
  std::counting_semaphore<> requests_in(0), answers_due(0);
  TestServer slow(
      [&](Exchange& exchange) {
        requests_in.release();
        answers_due.try_acquire_for(30s);  // answers anyway, should the test have stopped early
        exchange.Respond(200, "late");
      },
      pki_->server);
  for (int i = 0; i < 2; ++i) {
    auto late = std::async(std::launch::async,
                           [&] { return Fetch(client, slow.Url("/", "localhost"), "t"); });
    ASSERT_TRUE(requests_in.try_acquire_for(30s));
    EXPECT_EQ(handshake_given_up().status().message(), timed_out);
    answers_due.release();
    absl::StatusOr<Response> result = late.get();
    ASSERT_TRUE(result.ok()) << result.status();
    EXPECT_EQ(result->body, "late");
  }
  EXPECT_EQ(slow.connections(), 1);
}

TEST_F(ClientTlsTest, LeavesAuthorizationAndRefererOutWhenARedirectLeavesTls) {
  TestServer plain(Answer("plain"));
  std::string target = plain.Url("/next", "localhost");
  TestServer secure(
      [&](Exchange& exchange) {
        exchange.Respond(302, "", {{"Location", target}});
      },
      pki_->server);
  Client client(FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}}));
  absl::StatusOr<Response> result = Fetch(client, secure.Url("/start", "localhost"), "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->body, "plain");
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_FALSE(plain.requests()[0].Header("Authorization"));
  EXPECT_FALSE(plain.requests()[0].Header("Referer"));
}

TEST_F(ClientTlsTest, NegotiatesHttp2WithAnHttp2Server) {
  std::string nghttpd = "/usr/sbin/nghttpd";
  if (access(nghttpd.c_str(), X_OK) != 0) GTEST_SKIP() << "nghttpd (nghttp2-server) not installed";
  testsupport::TempDir docroot;
  std::filesystem::create_directories(docroot.File("api"));
  WriteFile(docroot.File("api/resolve"), R"({"secrets":{"H2":"yes"}})");
  // Port 0: the kernel gives the server a port of its own, which the test then looks up.
  auto server =
      testsupport::ChildProcess::Start({nghttpd, "-a", "127.0.0.1", "-d", docroot.path(), "0",
                                        dir_->File("server-key.pem"), dir_->File("server.pem")});
  ASSERT_TRUE(server);
  std::optional<uint16_t> port;
  for (int i = 0; i < 1000 && !(port = server->ListeningPort()); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(port) << "nghttpd did not start listening";

  Client client(FromEnvironment({{"SSL_CERT_FILE", dir_->File("ca.pem")}}));
  std::string url = "https://localhost:" + std::to_string(*port) + "/api/resolve?env=prod";
  absl::StatusOr<Response> result = Fetch(client, url, "t");
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->protocol, "HTTP/2.0");
  EXPECT_EQ(result->body, R"({"secrets":{"H2":"yes"}})");
}

}  // namespace
}  // namespace vantle::httpclient
