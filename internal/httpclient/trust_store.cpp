#include "internal/httpclient/trust_store.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "internal/httpclient/certificate_store.h"
#include "internal/httpclient/client_log.h"

namespace vantle::httpclient {
namespace {

constexpr const char* kNotLoaded = "the trusted certificates could not be loaded: ";

}  // namespace

struct TrustStore::Load {
  Load(TlsRoots where, TrustSourceFinder finder)
      : roots(std::move(where)), find(std::move(finder)) {}
  ~Load() { X509_STORE_free(store.load()); }

  // The load's own thread: looks for the certificates, tells `log` where they came from, and makes
  // the store.
  void Run(const std::optional<logging::Logger>& log) noexcept;

  const TlsRoots roots;
  const TrustSourceFinder find;
  // Made beforehand, so that a load that fails for want of memory can still say so.
  const absl::Status out_of_memory =
      absl::UnavailableError(std::string(kNotLoaded) + "out of memory");

  std::atomic<X509_STORE*> store{nullptr};  // set once, when made; read without the lock
  std::mutex mu;                            // guards the fields below
  std::condition_variable changed;          // a load ended, or a waiter's signal fired
  bool loading = false;
  uint64_t failed_loads = 0;
  absl::Status failure;  // why the last failed load failed
};

void TrustStore::Load::Run(const std::optional<logging::Logger>& log) noexcept {
  X509_STORE* made = nullptr;
  absl::Status why;
  try {
    TrustSources sources = find(roots);
    if (log) LogTrustSources(*log, sources);
    made = NewCertificateStore(std::move(sources.ders), std::move(sources.hashed_dirs));
    if (made == nullptr) {
      why = absl::UnavailableError(std::string(kNotLoaded) + "OpenSSL cannot make a store");
    }
  } catch (...) {
    // What reading files and making certificates of them can throw is std::bad_alloc.
    why = out_of_memory;
  }
  {
    std::lock_guard lock(mu);
    loading = false;
    if (made != nullptr) {
      store.store(made, std::memory_order_release);
    } else {
      ++failed_loads;
      failure = std::move(why);
    }
  }
  changed.notify_all();
}

TrustStore::TrustStore(TlsRoots roots, TrustSourceFinder find)
    : load_(std::make_shared<Load>(std::move(roots), std::move(find))) {}

TrustStore::~TrustStore() = default;

absl::Status TrustStore::Await(const cancel::SignalPtr& cancel,
                               const std::optional<logging::Logger>& log) {
  Load& load = *load_;
  if (load.store.load(std::memory_order_acquire) != nullptr) return absl::OkStatus();
  bool cancelled = false;                     // guarded by load.mu
  cancel::Signal::Registration registration;  // outlives the lock below, which its callback takes
  if (cancel) {
    registration = cancel->OnCancel([&load, &cancelled] {
      {
        std::lock_guard lock(load.mu);
        cancelled = true;
      }
      load.changed.notify_all();
    });
  }
  std::unique_lock lock(load.mu);
  const uint64_t failed_before = load.failed_loads;
  if (load.store.load() == nullptr && !load.loading) {
    try {
      std::thread([shared = load_, log] { shared->Run(log); }).detach();
    } catch (const std::system_error& error) {
      return absl::UnavailableError(std::string(kNotLoaded) +
                                    "no thread to load them on: " + error.code().message());
    }
    load.loading = true;
  }
  load.changed.wait(lock, [&] {
    return load.store.load() != nullptr || load.failed_loads != failed_before || cancelled;
  });
  if (load.store.load() != nullptr) return absl::OkStatus();
  if (load.failed_loads != failed_before) return load.failure;
  return absl::CancelledError();
}

bool TrustStore::UseIn(SSL_CTX* ssl_context) const noexcept {
  X509_STORE* store = load_->store.load(std::memory_order_acquire);
  if (store == nullptr || !X509_STORE_up_ref(store)) return false;
  SSL_CTX_set_cert_store(ssl_context, store);
  return true;
}

}  // namespace vantle::httpclient
