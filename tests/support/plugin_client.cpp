/*
 * Runs a plugin binary as its host would and talks to it over its Unix socket. Start launches the
 * process with both output streams on pipes; two reader threads gather what it writes under one
 * mutex and signal a condition variable that the waits for output sleep on. The handshake line on
 * standard output gives the socket path and the server certificate that Connect and ProbeTlsClient
 * work from, so ReadHandshake comes before them. WaitForExit sets exited_ once it has reaped the
 * child; otherwise the destructor kills and reaps it.
 */
#include "tests/support/plugin_client.h"

#include <fcntl.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vantle::testsupport {
namespace {

// Accepts text whose "=" padding was left off and puts it back, since EVP_DecodeBlock works on
// groups of four. Text that does not decode gives "".
std::string Base64Decode(std::string text) {
  while (text.size() % 4 != 0) text += '=';
  std::string bytes(text.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return "";
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // EVP_DecodeBlock counts the padding as zero bytes. "TWE" becomes "TWE=", decodes to 3 bytes,
  // and dropping 1 for the padding leaves "Ma".
  bytes.resize(static_cast<size_t>(length) - padding);
  return bytes;
}

// Empties this thread's OpenSSL error queue, oldest first, so a later failure does not report
// these errors again.
std::string OpenSslErrors() {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // Five seconds each way: a server that goes silent makes a probe fail instead of hanging the
  // test.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Loads the first certificate in the PEM text and the private key. The context takes its own
// references, so the local ones are freed whatever the outcome.
bool UseIdentity(SSL_CTX* context, const TlsIdentity& identity) {
  BIO* cert_bio =
      BIO_new_mem_buf(identity.cert_pem.data(), static_cast<int>(identity.cert_pem.size()));
  BIO* key_bio =
      BIO_new_mem_buf(identity.key_pem.data(), static_cast<int>(identity.key_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  // The certificate goes in before the key, so that OpenSSL can check that the two belong
  // together; a key for another certificate is refused here.
  const bool ok = cert && key && SSL_CTX_use_certificate(context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  return ok;
}

// A new context's store starts empty, so this certificate becomes the sole trust anchor.
// SSL_VERIFY_PEER makes the handshake fail when the server presents a chain that does not lead to
// it.
bool TrustOnly(SSL_CTX* context, const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  const bool ok = cert && X509_STORE_add_cert(SSL_CTX_get_cert_store(context), cert) == 1;
  X509_free(cert);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  return ok;
}

// The HTTP/2 client preface and an empty SETTINGS frame.
constexpr char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\x04\0\0\0\0\0";

// After the handshake: preface out, then the first frame header in; a SETTINGS frame (type 4)
// means the server took the connection.
bool ServerSettingsArrive(SSL* ssl, std::string& failure) {
  // The array's size less the terminating zero: 24 bytes of preface and 9 of frame header.
  if (SSL_write(ssl, kPreface, sizeof kPreface - 1) <= 0) {
    failure = "writing the preface failed: " + OpenSslErrors();
    return false;
  }
  unsigned char header[9];
  size_t have = 0;
  // SSL_read may return part of the header, so it is called until all 9 bytes are in.
  while (have < sizeof header) {
    const int n = SSL_read(ssl, header + have, static_cast<int>(sizeof header - have));
    if (n <= 0) {
      failure = "reading the server's first frame failed: " + OpenSslErrors();
      return false;
    }
    have += static_cast<size_t>(n);
  }
  // A frame header is 3 bytes of length, 1 of type, 1 of flags and 4 of stream id, which puts the
  // type at index 3.
  if (header[3] != 0x04) failure = "the server's first frame is not SETTINGS";
  return header[3] == 0x04;
}

// Writes all of `text` to the file at `path`; false on any failure. Safe after a fork.
bool WriteFileAfterFork(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One write for the whole text, as the kernel takes a user namespace's map in a single write; a
  // short one counts as failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// The uid_map and gid_map lines that make root of a new user namespace this process's user.
struct OwnUserNamespace {
  // Built when the object is made, before the fork, because the child must not allocate memory. A
  // user id of 1000 gives "0 1000 1": id 0 inside is 1000 outside, for a range of one.
  std::string uid_map = "0 " + std::to_string(::geteuid()) + " 1";
  std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";

  // In the forked child: enters the namespace. Safe after a fork.
  bool Enter() const {
    // The order matters: without privileges, gid_map can be written only after setgroups has been
    // denied.
    return ::unshare(CLONE_NEWUSER) == 0 && WriteFileAfterFork("/proc/self/setgroups", "deny") &&
           WriteFileAfterFork("/proc/self/uid_map", uid_map) &&
           WriteFileAfterFork("/proc/self/gid_map", gid_map);
  }
};

// Forks and, in the child, sets up the standard streams and what `options` ask and executes
// `binary`; the child does only what is safe after a fork in a process with threads. The pid, or
// -1 with the reason in errno when the child could not be made or `binary` not executed.
pid_t ForkExec(const std::string& binary, char* const argv[], char* const envp[], int out_fd,
               int err_fd, const LaunchOptions& options) {
  // Made before the fork, and only when the caller is not root already.
  const std::optional<OwnUserNamespace> user_namespace =
      options.inspectable && ::geteuid() != 0 ? std::make_optional<OwnUserNamespace>()
                                              : std::nullopt;
  int report[2];  // the child's errno when it fails before execve; closed by a successful one
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The copies made by dup2 lack the close-on-exec flag, so they survive execve while the
    // originals are closed.
    bool ready = in_fd >= 0 && ::dup2(in_fd, STDIN_FILENO) >= 0 &&
                 ::dup2(out_fd, STDOUT_FILENO) >= 0 && ::dup2(err_fd, STDERR_FILENO) >= 0;
    ready = ready && (!user_namespace || user_namespace->Enter());
    // Set after the opens above, which a low limit on open files could make fail. Once a step has
    // failed, the remaining ones are skipped, so errno still tells of the first failure.
    for (const ResourceLimit& limit : options.limits) {
      const rlimit value{limit.soft, limit.hard};
      ready = ready && ::setrlimit(static_cast<__rlimit_resource_t>(limit.resource), &value) == 0;
    }
    if (ready) ::execve(binary.c_str(), argv, envp);
    // Reached when a step or execve failed. The child leaves through _exit, which runs no exit
    // handlers and flushes no buffers copied from the parent.
    const int failure = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t n;
  // Blocks until the child has executed `binary` or failed. The parent's own write end is closed
  // first, or the end of the pipe would never be seen: 0 bytes mean execve worked, more carry the
  // errno.
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (pid < 0) return -1;
  // The failed child is reaped so that no zombie stays behind, and errno is set afterwards because
  // waitpid may change it.
  if (n > 0) {
    ::waitpid(pid, nullptr, 0);
    errno = failure;
    return -1;
  }
  return pid;
}

// Starts `binary` the way Terraform's plugin client does (vfork-style, through posix_spawn):
// nothing of this process is copied, so that a start costs what it costs Terraform. The pid, or
// -1 with the reason in errno.
pid_t Spawn(const std::string& binary, char* const argv[], char* const envp[], int out_fd,
            int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) return pid;
  // posix_spawn returns its error instead of setting errno, so it is moved there to match
  // ForkExec.
  errno = error;
  return -1;
}

}  // namespace

// The path from the environment, or "" when the variable is not set.
std::string ProviderBinary() {
  const char* binary = std::getenv("VANTLE_PROVIDER_BINARY");
  return binary == nullptr ? "" : binary;
}

// Builds the child's complete environment: Start passes on just this map, so other variables of
// the test process do not reach the plugin.
std::map<std::string, std::string> TerraformEnvironment(
    const std::string& tmpdir, const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> environment = {
      {"TF_PLUGIN_MAGIC_COOKIE", kTerraformProviderCookie}, {"TMPDIR", tmpdir}};
  // A sanitizer build's child reports where the test's own reports go.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  // Applied last, so `extra` can replace any of the values above.
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

// Goes from base64 text through DER to an X509 object and back out as PEM, the form that gRPC and
// TrustOnly take. Gives "" when the bytes are no certificate.
std::string PluginHandshake::ServerCertificatePem() const {
  const std::string der = Base64Decode(server_certificate());
  // d2i_X509 moves the pointer it is given, hence a separate cursor.
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (cert == nullptr) return "";
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // The BIO owns `data`, so the text is copied before the BIO is freed.
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  X509_free(cert);
  return pem;
}

// Gives null when a pipe or the process could not be made, with the descriptors opened so far
// closed again.
std::unique_ptr<PluginProcess> PluginProcess::Start(
    const std::map<std::string, std::string>& environment, const std::string& binary,
    const std::vector<std::string>& arguments, const LaunchOptions& options) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these ends out of other children, which would otherwise hold the pipe open
  // after this plugin ended.
  if (::pipe2(out, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return nullptr;
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  // The pointers are taken once `entries` is complete: a push_back that reallocates would move
  // short strings and leave earlier pointers dangling. `words` and argv follow the same order.
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Limits and a namespace need a forked child to set them up in; otherwise it is spawned.
  const pid_t pid = options.limits.empty() && !options.inspectable
                        ? Spawn(binary, argv.data(), envp.data(), out[1], err[1])
                        : ForkExec(binary, argv.data(), envp.data(), out[1], err[1], options);
  ::close(out[1]);
  ::close(err[1]);
  // The write ends are closed in this process by now; had they stayed open, the readers would
  // never reach the end of the output.
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return nullptr;
  }
  return std::unique_ptr<PluginProcess>(new PluginProcess(pid, out[0], err[0]));
}

// Both pipes are drained from the start, so the plugin cannot block on a full one while a test
// waits for something else. Each reader owns its descriptor and closes it.
PluginProcess::PluginProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid) {
  out_reader_ = std::thread([this, out_fd] { Capture(out_fd, stdout_); });
  err_reader_ = std::thread([this, err_fd] { Capture(err_fd, stderr_); });
}

PluginProcess::~PluginProcess() {
  // A child already reaped must not be signalled, as its pid may belong to another process by now.
  // For a live one the kill comes before the joins, because the readers stop only when the pipes
  // close.
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void PluginProcess::Capture(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    {
      // The lock covers the append alone, not the blocking read, so Stdout and Stderr can be
      // called while the plugin is quiet.
      std::lock_guard lock(mu_);
      into.append(buffer, static_cast<size_t>(n));
    }
    grew_.notify_all();
  }
  ::close(fd);
}

// Waits for the first full line on standard output and splits it at "|". The text is not consumed,
// so another call gives the same line. Gives nullopt when no newline comes within `limit`.
std::optional<PluginHandshake> PluginProcess::ReadHandshake(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!grew_.wait_for(lock, limit, [this] { return stdout_.find('\n') != std::string::npos; })) {
    return std::nullopt;
  }
  const std::string line = stdout_.substr(0, stdout_.find('\n'));
  PluginHandshake handshake;
  for (size_t start = 0;;) {
    const size_t bar = line.find('|', start);
    // For the last field `bar` is npos, and the huge length that results makes substr take the
    // rest of the line. "1|6|unix" gives three fields, and a bar at the end adds an empty one.
    handshake.fields.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return handshake;
}

std::string PluginProcess::Stdout() const {
  std::lock_guard lock(mu_);
  return stdout_;
}

std::string PluginProcess::Stderr() const {
  std::lock_guard lock(mu_);
  return stderr_;
}

// Counts from the start of the captured text on each wake-up, so output from before the call
// counts too. Matches do not overlap: "aa" is found twice in "aaaa".
bool PluginProcess::WaitForStderr(std::string_view needle, int count,
                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return grew_.wait_for(lock, limit, [&] {
    int found = 0;
    for (size_t at = stderr_.find(needle); at != std::string::npos;
         at = stderr_.find(needle, at + needle.size())) {
      ++found;
    }
    return found >= count;
  });
}

// Gives the exit code, or nullopt when the limit passes, when a signal ended the process (its
// number goes to signal_) or when the child was reaped by an earlier call. The code can therefore
// be had once.
std::optional<int> PluginProcess::WaitForExit(std::chrono::milliseconds limit) {
  if (exited_) return std::nullopt;
  // A pidfd turns readable the moment the process ends, so the wait is as exact as Terraform's
  // (a blocking wait for the child) and the exit can be timed.
  // Through syscall(): glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd < 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int ready;
  do {
    // Worked out again after an interruption, so signals do not stretch the limit. Rounding up
    // makes 0.4 ms left a wait of 1 ms, not an early timeout, and the clamp to 0 matters because
    // poll takes a negative time as forever.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ended = {pidfd, POLLIN, 0};
    ready = ::poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  ::close(pidfd);
  int status = 0;
  if (ready <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  // From here on the destructor leaves the pid alone.
  exited_ = true;
  // The process's ends of the pipes are closed: the readers finish with all it wrote.
  out_reader_.join();
  // With both readers joined, Stdout and Stderr hold the complete output by the time this returns.
  err_reader_.join();
  if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

// Without `client` the channel is plain text. With it both sides show certificates, and the one
// from the handshake is the only root trusted.
std::shared_ptr<grpc::Channel> PluginProcess::Connect(const PluginHandshake& handshake,
                                                      const TlsIdentity* client) {
  const std::string target = "unix:" + handshake.socket_path();
  // Terraform's plugin client lifts gRPC's message size limits: a large state is one message.
  grpc::ChannelArguments arguments;
  // gRPC takes -1 as no limit.
  arguments.SetMaxReceiveMessageSize(-1);
  arguments.SetMaxSendMessageSize(-1);
  if (client == nullptr) {
    return grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments);
  }
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = handshake.ServerCertificatePem();
  tls.pem_private_key = client->key_pem;
  tls.pem_cert_chain = client->cert_pem;
  // A Unix socket path has no host name to match against the certificate, so this name is checked
  // instead.
  arguments.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel(target, grpc::SslCredentials(tls), arguments);
}

// Tries one TLS connection with the versions, ciphers and certificate in `offer`, and records how
// far it got. Each step that fails leaves its reason in `failure` and skips the rest.
TlsProbeResult ProbeTlsClient(const PluginHandshake& handshake, const TlsClientOffer& offer) {
  // A refusing server closes the connection; writing to it must fail, not end the test.
  static const bool ignore_sigpipe = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)ignore_sigpipe;
  TlsProbeResult result;
  const int fd = ConnectUnix(handshake.socket_path());
  if (fd < 0) {
    result.failure = "cannot connect to " + handshake.socket_path();
    return result;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, offer.min_version);
  SSL_CTX_set_max_proto_version(context, offer.max_version);
  // ALPN names carry their length in front: the byte 2, then "h2". The terminating zero is left
  // out of the size.
  static const unsigned char kAlpn[] = "\x02h2";
  SSL_CTX_set_alpn_protos(context, kAlpn, sizeof kAlpn - 1);
  if (!TrustOnly(context, handshake.ServerCertificatePem())) {
    result.failure = "field 6 holds no certificate";
  } else if (offer.certificate != nullptr && !UseIdentity(context, *offer.certificate)) {
    result.failure = "the client identity does not load";
  } else if (!offer.ciphers.empty() &&
             SSL_CTX_set_cipher_list(context, offer.ciphers.c_str()) != 1) {
    result.failure = "the cipher list does not load: " + OpenSslErrors();
  } else {
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // The chain alone does not tie the certificate to a name; this makes the handshake check the
    // name as well.
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) != 1) {
      result.failure = "TLS handshake failed: " + OpenSslErrors();
    } else {
      // Version and cipher are recorded before the server's verdict, so they are known even when
      // it then turns the client away.
      result.version = SSL_get_version(ssl);
      result.cipher = SSL_get_cipher_name(ssl);
      result.accepted = ServerSettingsArrive(ssl, result.failure);
    }
    // SSL_set_fd leaves the socket with its caller, so freeing the SSL object does not close it
    // and that is done separately.
    SSL_free(ssl);
  }
  SSL_CTX_free(context);
  ::close(fd);
  return result;
}

// Offers `client`, or no certificate when it is null, and leaves the rest of the offer at its
// defaults. `failure` is overwritten on success too.
bool Tls13ClientAccepted(const PluginHandshake& handshake, const TlsIdentity* client,
                         std::string& failure) {
  TlsClientOffer offer;
  offer.certificate = client;
  TlsProbeResult result = ProbeTlsClient(handshake, offer);
  failure = result.failure;
  return result.accepted;
}

}  // namespace vantle::testsupport
