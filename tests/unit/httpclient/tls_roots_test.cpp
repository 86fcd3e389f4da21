// Where the trusted certificates come from (SSL_CERT_FILE, SSL_CERT_DIR, the places distributions
// keep them), the index that finds a certificate by subject without decoding the others, and the
// lookup by subject in hashed directories.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "internal/httpclient/certificate_index.h"
#include "internal/httpclient/certificate_subject.h"
#include "internal/httpclient/hashed_directories.h"
#include "internal/httpclient/trust_sources.h"
#include "internal/text/pem_blocks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vantle::httpclient {
namespace {

using Files = std::vector<std::string>;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

X509Ptr ReadPem(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return certificate;
}

std::string Der(const std::string& pem) {
  X509Ptr certificate = ReadPem(pem);
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate.get(), &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return out;
}

std::string SubjectDer(const std::string& pem) {
  X509Ptr certificate = ReadPem(pem);
  const unsigned char* der = nullptr;
  size_t length = 0;
  X509_NAME_get0_der(X509_get_subject_name(certificate.get()), &der, &length);
  return std::string(reinterpret_cast<const char*>(der), length);
}

// A version 1 certificate (no version field, no extensions), as some old roots still are.
std::string VersionOneCertificate(const std::string& common_name) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  X509_set_version(certificate, X509_VERSION_1);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 7);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_sign(certificate, key, EVP_sha256());
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  X509_free(certificate);
  EVP_PKEY_free(key);
  return out;
}

// Certificates of four test CAs, named "A" to "D".
const std::string& Pem(const std::string& name) {
  static const std::map<std::string, std::string> pems = [] {
    std::map<std::string, std::string> made;
    for (const char* ca : {"A", "B", "C", "D"}) {
      made[ca] = testsupport::MakeSelfSigned(ca, "P-256").cert_pem;
    }
    return made;
  }();
  return pems.at(name);
}

Files Ders(std::initializer_list<const char*> names) {
  Files ders;
  for (const char* name : names) ders.push_back(Der(Pem(name)));
  return ders;
}

// A folder laid out like a system's root, with certificates where distributions keep theirs.
class FakeRoot {
 public:
  // Writes `text` at `path` below the root, making the folders on the way; the full path.
  std::string Put(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(Root(path)).parent_path());
    WriteFile(Root(path), text);
    return Root(path);
  }
  std::string Root(const std::string& path) const { return dir_.path() + path; }
  // What the trust store would find there, with the variables `env`.
  TrustSources Find(std::map<std::string, std::string> env = {}) const {
    TlsRoots roots = TlsRoots::FromEnvironment([&](const char* name) { return env[name]; });
    roots.system_root = dir_.path();
    return FindTrustSources(roots);
  }

 private:
  testsupport::TempDir dir_;
};

const std::string kDebian = "/etc/ssl/certs/ca-certificates.crt";
const std::string kFedora = "/etc/pki/tls/certs/ca-bundle.crt";
const std::string kOpenSuse = "/etc/ssl/ca-bundle.pem";
const std::string kRhel7 = "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem";
const std::string kAlpine = "/etc/ssl/cert.pem";

TEST(TrustSourcesTest, TakesTheFirstSystemBundleThatHoldsACertificate) {
  struct Case {
    const char* name;
    std::function<void(const FakeRoot&)> lay_out;
    std::string bundle;                                            // below the root; "" for none
    std::vector<std::pair<std::string, std::string>> passed_over;  // path below the root, reason
  };
  const Case cases[] = {
      {"nothing anywhere", [](const FakeRoot&) {}, "", {}},
      {"Alpine's only", [](const FakeRoot& root) { root.Put(kAlpine, Pem("A")); }, kAlpine, {}},
      {"RHEL 7's only", [](const FakeRoot& root) { root.Put(kRhel7, Pem("A")); }, kRhel7, {}},
      {"Debian's before Fedora's",
       [](const FakeRoot& root) {
         root.Put(kFedora, Pem("B"));
         root.Put(kDebian, Pem("A"));
       },
       kDebian,
       {}},
      {"a link to nowhere, then Fedora's",
       [](const FakeRoot& root) {
         root.Put(kFedora, Pem("A"));
         std::filesystem::create_directories(root.Root("/etc/ssl/certs"));
         std::filesystem::create_symlink("/nonexistent.pem", root.Root(kDebian));
       },
       kFedora,
       {}},
      {"a folder where Debian's belongs, then openSUSE's",
       [](const FakeRoot& root) {
         std::filesystem::create_directories(root.Root(kDebian));
         root.Put(kOpenSuse, Pem("A"));
       },
       kOpenSuse,
       {{kDebian, "Is a directory"}}},
      {"an empty Debian bundle and one of keys only, then Alpine's",
       [](const FakeRoot& root) {
         root.Put(kDebian, "");
         root.Put(kFedora, "-----BEGIN PRIVATE KEY-----\nS0tL\n-----END PRIVATE KEY-----\n");
         root.Put(kAlpine, Pem("A"));
       },
       kAlpine,
       {{kDebian, "holds no certificate"}, {kFedora, "holds no certificate"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRoot root;
    c.lay_out(root);
    TrustSources found = root.Find();
    EXPECT_EQ(found.bundle, c.bundle.empty() ? "" : root.Root(c.bundle));
    // Only the bundle's certificates: Fedora's folder, read whole, may hold more behind them.
    EXPECT_EQ(found.bundle_certificates, c.bundle.empty() ? 0u : 1u);
    EXPECT_EQ(Files(found.ders.begin(), found.ders.begin() + found.bundle_certificates),
              c.bundle.empty() ? Files{} : Ders({"A"}));
    ASSERT_EQ(found.passed_over.size(), c.passed_over.size());
    for (size_t i = 0; i < c.passed_over.size(); ++i) {
      EXPECT_EQ(found.passed_over[i].path, root.Root(c.passed_over[i].first));
      EXPECT_EQ(found.passed_over[i].reason, c.passed_over[i].second);
      EXPECT_EQ(found.passed_over[i].variable, "");
    }
  }
}

TEST(TrustSourcesTest, ABundleWithABrokenBlockYieldsItsOtherCertificates) {
  FakeRoot root;
  const std::string broken = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  root.Put(kDebian, Pem("A") + broken + "text between\n" + Pem("B"));
  TrustSources found = root.Find();
  EXPECT_EQ(found.bundle, root.Root(kDebian));
  EXPECT_EQ(found.ders, Ders({"A", "B"}));
}

TEST(TrustSourcesTest, TheVariablesReplaceTheSystemLocationsAndNameWhatCannotBeRead) {
  FakeRoot root;
  root.Put(kAlpine, Pem("A"));
  root.Put("/etc/pki/tls/certs/b.pem", Pem("B"));
  const std::string own_file = root.Put("/own/ca.pem", Pem("C"));
  const std::string own_dir =
      std::filesystem::path(root.Put("/own-dir/d.pem", Pem("D"))).parent_path();

  TrustSources file_only = root.Find({{"SSL_CERT_FILE", own_file}});
  EXPECT_EQ(file_only.bundle, own_file);
  EXPECT_EQ(file_only.ders, Ders({"C", "B"}));  // the system directories still count

  TrustSources dirs_only = root.Find({{"SSL_CERT_DIR", "/nonexistent::" + own_dir}});
  EXPECT_EQ(dirs_only.bundle, root.Root(kAlpine));
  EXPECT_EQ(dirs_only.ders, Ders({"A", "D"}));
  EXPECT_EQ(dirs_only.dirs, Files{own_dir});

  // What a variable names and cannot be read is not replaced by a system location.
  TrustSources unreadable = root.Find(
      {{"SSL_CERT_FILE", own_dir}, {"SSL_CERT_DIR", own_file + ":" + root.Root("/missing")}});
  EXPECT_EQ(unreadable.bundle, "");
  EXPECT_EQ(unreadable.ders, Files{});
  EXPECT_EQ(unreadable.dirs, Files{});
  ASSERT_EQ(unreadable.passed_over.size(), 3u);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {own_dir, "Is a directory", "SSL_CERT_FILE"},
      {own_file, "Not a directory", "SSL_CERT_DIR"},
      {root.Root("/missing"), "No such file or directory", "SSL_CERT_DIR"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    const PassedOver& passed = unreadable.passed_over[i];
    EXPECT_EQ(std::tie(passed.path, passed.reason, passed.variable), expected[i]);
  }
}

TEST(TrustSourcesTest, LeavesAHashedSystemFolderToTheLookupAndReadsAnotherWhole) {
  namespace fs = std::filesystem;
  FakeRoot root;
  // Debian's layout: the bundle inside the hashed folder, the hash links naming the files. The
  // names are all it takes, even for a file that none of them reaches.
  root.Put(kDebian, Pem("A"));
  root.Put("/etc/ssl/certs/B.pem", Pem("B"));
  fs::create_symlink("B.pem", root.Root("/etc/ssl/certs/0a1b2c3d.0"));
  root.Put("/etc/ssl/certs/C.pem", Pem("C"));
  // Fedora's beside it, without hash names: every file is read, but not the bundle again, and
  // neither folders, FIFOs nor files that hold no certificate add anything.
  fs::create_directories(root.Root("/etc/pki/tls/certs/java"));
  fs::create_symlink(root.Root(kDebian), root.Root(kFedora));
  root.Put("/etc/pki/tls/certs/D.pem", Pem("D"));
  root.Put("/etc/pki/tls/certs/notes.txt", "not a certificate\n");
  ASSERT_EQ(mkfifo(root.Root("/etc/pki/tls/certs/pipe.pem").c_str(), 0600), 0);

  TrustSources found = root.Find();
  EXPECT_EQ(found.bundle, root.Root(kDebian));
  EXPECT_EQ(found.bundle_certificates, 1u);
  EXPECT_EQ(found.ders, Ders({"A", "D"}));
  EXPECT_EQ(found.dirs, (Files{root.Root("/etc/ssl/certs"), root.Root("/etc/pki/tls/certs")}));
  EXPECT_EQ(found.hashed_dirs, Files{root.Root("/etc/ssl/certs")});
  EXPECT_TRUE(found.passed_over.empty());

  // A system folder that is a link to the other is searched once.
  fs::remove_all(root.Root("/etc/pki/tls/certs"));
  fs::create_symlink(root.Root("/etc/ssl/certs"), root.Root("/etc/pki/tls/certs"));
  EXPECT_EQ(root.Find().dirs, Files{root.Root("/etc/ssl/certs")});
}

TEST(TrustSourcesTest, ReadsEveryFileOfAnSslCertDirFolderThatNoHashNameReaches) {
  namespace fs = std::filesystem;
  FakeRoot root;
  const std::string dir = root.Root("/own");
  // As c_rehash leaves it: a file reached through its hash link, and one named by its hash.
  root.Put("/own/B.pem", Pem("B"));
  fs::create_symlink("B.pem", dir + "/0a1b2c3d.0");
  root.Put("/own/9f8e7d6c.1", Pem("A"));
  // Files added later, named as they may be. A link to another name of the folder repeats a
  // file; a link elsewhere is a file of its own.
  root.Put("/own/C.pem", Pem("C"));
  fs::create_symlink("C.pem", dir + "/alias.pem");
  fs::create_symlink(root.Put("/elsewhere/D.pem", Pem("D")), dir + "/outside.pem");
  root.Put("/own/notes.txt", "not a certificate\n");
  fs::create_directories(dir + "/java");

  TrustSources found = root.Find({{"SSL_CERT_DIR", dir}});
  EXPECT_EQ(found.ders, Ders({"C", "D"}));
  EXPECT_EQ(found.hashed_dirs, Files{dir});
  EXPECT_EQ(found.dirs, Files{dir});
}

// "path: reason (variable)".
std::string Describe(const PassedOver& passed) {
  return passed.path + ": " + passed.reason + " (" + passed.variable + ")";
}

// A file of `size` bytes at `path` that takes no room on disk: a hole, read as zeros.
void MakeSparse(const std::string& path, off_t size) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

TEST(TrustSourcesTest, PassesOverWhatIsNoRegularFileOrLargerThanTheCapWithoutReadingIt) {
  FakeRoot root;
  root.Put(kAlpine, Pem("A"));
  const std::string fifo = root.Root("/pipe.pem");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = root.Root("/huge.pem");
  MakeSparse(huge, off_t{3} << 30);
  const std::string over = root.Root("/over.pem");
  MakeSparse(over, off_t{16} << 20 | 1);
  // As large as a bundle may be, its certificate at the end.
  const std::string full = root.Root("/full.pem");
  const std::string at_end = "\n" + Pem("B");
  MakeSparse(full, (off_t{16} << 20) - static_cast<off_t>(at_end.size()));
  std::ofstream(full, std::ios::binary | std::ios::app) << at_end;

  const std::string too_large = "larger than 16777216 bytes";
  const std::vector<std::pair<std::string, std::string>> unusable = {
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {huge, too_large},
      {over, too_large},
  };
  for (const auto& [path, reason] : unusable) {
    SCOPED_TRACE(path);
    TrustSources found = root.Find({{"SSL_CERT_FILE", path}});
    EXPECT_EQ(found.bundle, "");
    EXPECT_EQ(found.ders, Files{});
    ASSERT_EQ(found.passed_over.size(), 1u);
    EXPECT_EQ(Describe(found.passed_over[0]), path + ": " + reason + " (SSL_CERT_FILE)");
  }
  TrustSources taken = root.Find({{"SSL_CERT_FILE", full}});
  EXPECT_EQ(taken.bundle, full);
  EXPECT_EQ(taken.ders, Ders({"B"}));

  // In a folder read whole: a file too large is named, a FIFO left out as a sub-folder is.
  const std::string dir = root.Root("/own");
  root.Put("/own/d.pem", Pem("D"));
  MakeSparse(dir + "/huge.pem", off_t{3} << 30);
  ASSERT_EQ(mkfifo((dir + "/pipe.pem").c_str(), 0600), 0);
  TrustSources in_dir = root.Find({{"SSL_CERT_DIR", dir}});
  EXPECT_EQ(in_dir.ders, Ders({"A", "D"}));
  ASSERT_EQ(in_dir.passed_over.size(), 1u);
  EXPECT_EQ(Describe(in_dir.passed_over[0]), dir + "/huge.pem: " + too_large + " (SSL_CERT_DIR)");
}

TEST(CertificateSubjectTest, FindsTheSubjectOfVersionThreeAndVersionOneCertificates) {
  testsupport::TestPki pki = testsupport::MakeTestPki();
  const std::string v3 = Der(pki.server.cert_pem);
  EXPECT_EQ(CertificateSubject(v3), SubjectDer(pki.server.cert_pem));

  const std::string v1 = VersionOneCertificate("Old Root");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v1.data());
  X509Ptr decoded(d2i_X509(nullptr, &p, static_cast<long>(v1.size())));
  ASSERT_TRUE(decoded);
  unsigned char* subject = nullptr;
  int length = i2d_X509_NAME(X509_get_subject_name(decoded.get()), &subject);
  EXPECT_EQ(CertificateSubject(v1), std::string(reinterpret_cast<char*>(subject), length));
  OPENSSL_free(subject);

  // Anything cut short, or not a certificate, has no subject.
  for (size_t size = 0; size < v3.size(); ++size) {
    EXPECT_FALSE(CertificateSubject(v3.substr(0, size))) << size;
  }
  EXPECT_FALSE(CertificateSubject(std::string("\x30\x80\x00\x00", 4)));  // indefinite length
  EXPECT_FALSE(CertificateSubject("garbage"));
}

TEST(CertificateIndexTest, FindsEveryCertificateOfItsSubjectAndNoOther) {
  testsupport::TlsIdentity first = testsupport::MakeSelfSigned("Twin", "P-256");
  testsupport::TlsIdentity second = testsupport::MakeSelfSigned("Twin", "P-256");
  testsupport::TlsIdentity other = testsupport::MakeSelfSigned("Other", "P-256");
  CertificateIndex index(
      {Der(first.cert_pem), "not a certificate", Der(other.cert_pem), Der(second.cert_pem)});
  EXPECT_EQ(index.size(), 3u);

  X509Ptr twin = ReadPem(first.cert_pem);
  std::vector<X509Ptr> twins = index.Find(X509_get_subject_name(twin.get()));
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(X509_cmp(twins[0].get(), twin.get()), 0);
  EXPECT_EQ(X509_cmp(twins[1].get(), ReadPem(second.cert_pem).get()), 0);

  X509Ptr stranger = ReadPem(testsupport::MakeSelfSigned("Stranger", "P-256").cert_pem);
  EXPECT_TRUE(index.Find(X509_get_subject_name(stranger.get())).empty());
}

TEST(HashedDirectoriesTest, ReadsTheFilesOfAHashWhenANameOfItIsFirstAskedForAndKeepsThem) {
  namespace fs = std::filesystem;
  const std::string twins[] = {testsupport::MakeSelfSigned("Twin", "P-256").cert_pem,
                               testsupport::MakeSelfSigned("Twin", "P-256").cert_pem,
                               testsupport::MakeSelfSigned("Twin", "P-256").cert_pem};
  const testsupport::TlsIdentity other = testsupport::MakeSelfSigned("Other", "P-256");
  testsupport::TempDir one, two;
  HashedDirectories hashed({one.path(), "/nonexistent", two.path()});
  // Written once the lookup is made: it reads nothing before a name is asked for.
  const std::string hash = testsupport::CertificateDirectoryName({twins[0], ""}).substr(0, 9);
  ASSERT_EQ(mkfifo(one.File(hash + "0").c_str(), 0600), 0);
  WriteFile(one.File(hash + "1"), twins[0]);
  MakeSparse(one.File(hash + "2"), off_t{3} << 30);
  WriteFile(one.File(hash + "3"), twins[1]);
  WriteFile(one.File(hash + "5"), twins[2]);  // after a gap in the numbers: not looked for
  WriteFile(two.File(hash + "0"), other.cert_pem + twins[2]);

  X509Ptr twin = ReadPem(twins[0]);
  // Whether the twins are found, in order: each file in turn, the directories in turn.
  auto finds_the_twins = [&] {
    std::vector<X509Ptr> found = hashed.Find(X509_get_subject_name(twin.get()));
    bool all = found.size() == std::size(twins);
    for (size_t i = 0; all && i < found.size(); ++i) {
      all = X509_cmp(found[i].get(), ReadPem(twins[i]).get()) == 0;
    }
    return all;
  };
  EXPECT_TRUE(finds_the_twins());
  // A name is found under its own hash only.
  X509Ptr stranger = ReadPem(other.cert_pem);
  EXPECT_TRUE(hashed.Find(X509_get_subject_name(stranger.get())).empty());
  // What the files held is kept: they are not read again.
  for (const auto& entry : fs::directory_iterator(one.path())) fs::remove(entry.path());
  fs::remove(two.File(hash + "0"));
  EXPECT_TRUE(finds_the_twins());
}

TEST(CertificateIndexTest, IndexesEveryCertificateOfTheSystemBundle) {
  std::ifstream in(kSystemBundles[0]);
  if (!in) GTEST_SKIP() << kSystemBundles[0] << " not present";
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> ders = text::PemCertificateDers(text.str());
  ASSERT_FALSE(ders.empty());
  std::vector<X509Ptr> certificates;
  for (const std::string& der : ders) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    certificates.emplace_back(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }
  CertificateIndex index(ders);
  EXPECT_EQ(index.size(), ders.size());
  for (const X509Ptr& certificate : certificates) {
    bool found = false;
    for (const X509Ptr& match : index.Find(X509_get_subject_name(certificate.get()))) {
      found = found || X509_cmp(match.get(), certificate.get()) == 0;
    }
    EXPECT_TRUE(found) << X509_NAME_oneline(X509_get_subject_name(certificate.get()), nullptr, 0);
  }
}

}  // namespace
}  // namespace vantle::httpclient
