// The released linux_amd64 executable where the machine gives it nothing but a kernel and /etc: a
// root with no shared library at all (no /lib, no /usr), entered with chroot (as root, or as root
// of a user namespace of the test's own). Terraform runs outside it and starts a wrapper as the
// plugin, which starts the provider inside; the root holds a link to itself at its own path, so
// the socket path in the handshake leads to the same socket from outside. Then the same executable
// outside any root, with OpenSSL's configuration and module variables pointing at broken or missing
// files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/acceptance/acceptance_test.h"
#include "tests/acceptance/dns_responder.h"
#include "tests/acceptance/files.h"
#include "tests/acceptance/release_packages.h"
#include "tests/acceptance/vantle_server.h"
#include "tests/support/log_lines.h"
#include "tests/support/plugin_client.h"
#include "tests/support/test_pki.h"

namespace vantle::acceptance {
namespace {

constexpr const char* kHostName = "vantle.test";
// A read whose one value comes back as an output.
constexpr const char* kReadConfig = R"(
data "vantle_secrets" "app" {
  project     = "web-app"
  environment = "prod"
}

output "host" {
  value = nonsensitive(data.vantle_secrets.app.values["DB_HOST"])
}
)";

// The full path of system program `name` (a plugin's environment has no PATH), or empty.
std::string SystemProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
  }
  return "";
}

// The command that enters a root, or empty with `why` set when this machine allows none.
std::string RootEntry(std::string& why) {
  const std::string chroot = SystemProgram("chroot");
  const std::string unshare = SystemProgram("unshare");
  if (chroot.empty()) {
    why = "no chroot program here";
  } else if (::geteuid() == 0) {
    return chroot;
  } else if (!unshare.empty() && RunShell(unshare + " --user --map-root-user true").status == 0) {
    return unshare + " --user --map-root-user " + chroot;
  } else {
    why = "entering a root needs root or user namespaces, and this process has neither";
  }
  return "";
}

class PortableRootTest : public AcceptanceTest {
 protected:
  PortableRootTest() : AcceptanceTest(ProviderSource::kInstalled) {}

  void SetUp() override {
    AcceptanceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    entry_ = RootEntry(why_no_entry_);
    const std::string dist = workspace_->Scratch("dist");
    const ShellResult release =
        RunReleaseScript(dist, {{"linux_amd64", testsupport::ProviderBinary()}});
    ASSERT_EQ(release.status, 0) << release.output;
    root_ = workspace_->Scratch("root");
    const std::string zip =
        dist + "/terraform-provider-vantle_" + RepositoryVersion() + "_linux_amd64.zip";
    ASSERT_EQ(RunShell("unzip -q " + zip + " -d " + root_).status, 0);
    std::filesystem::rename(root_ + "/terraform-provider-vantle_v" + RepositoryVersion(),
                            root_ + "/provider");
    std::filesystem::create_directories(root_ + "/etc");
    std::filesystem::create_directories(SocketDir());
    // A relative link, so that it leads to the root from inside and from outside alike.
    const std::filesystem::path link = root_ + root_;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(std::filesystem::relative(root_, link.parent_path()),
                                              link);
    ASSERT_EQ(std::filesystem::canonical(root_ + root_ + "/provider"),
              std::filesystem::canonical(root_ + "/provider"));
  }

  // Where the provider puts its socket: the same path inside the root and out.
  std::string SocketDir() const { return root_ + "/sock"; }

  // Terraform takes the provider from a wrapper that enters the root.
  void UseProviderInRoot() {
    const std::string cli_config = workspace_->Scratch("root.tfrc");
    WritePluginWrapper(workspace_->Scratch("plugins"), entry_ + " " + root_ + " /provider",
                       cli_config);
    workspace_->environment()["TF_CLI_CONFIG_FILE"] = cli_config;
    workspace_->environment()["PLUGIN_UNIX_SOCKET_DIR"] = SocketDir();
  }

  // Plans and applies kReadConfig against `endpoint`; the run's result.
  CliResult ApplyRead(const std::string& endpoint) {
    workspace_->WriteConfig(RequiredProvider() + ProviderBlock(endpoint, kToken) + kReadConfig);
    return Terraform({"apply", "-auto-approve"});
  }

  std::string entry_;  // empty where no root can be entered, for the reason in why_no_entry_
  std::string why_no_entry_;
  std::string root_;
};

// The root holds the executable, /etc/hosts and /etc/resolv.conf, nothing else: the name is found
// in /etc/hosts. Without that file the read fails with a diagnostic, and the provider does not
// crash. (The name server is one where none answers, not the default 127.0.0.1, where the DNS
// test's server may be serving.)
TEST_F(PortableRootTest, ReadsByHostNameOverHttp) {
  if (entry_.empty()) GTEST_SKIP() << why_no_entry_;
  UseProviderInRoot();
  ASSERT_TRUE(WriteFileText(root_ + "/etc/resolv.conf", "nameserver 127.0.0.2\n"));
  VantleServer server(kSmallSample);
  const CliResult unresolved = ApplyRead(server.Url(kHostName));
  EXPECT_EQ(unresolved.exit_status, 1) << unresolved.Describe();
  EXPECT_TRUE(unresolved.Shows(kHostName)) << unresolved.Describe();
  EXPECT_FALSE(unresolved.Shows("plugin crashed")) << unresolved.Describe();
  EXPECT_EQ(server.requests().size(), 0u);

  ASSERT_TRUE(WriteFileText(root_ + "/etc/hosts", std::string("127.0.0.1 ") + kHostName + "\n"));
  const CliResult apply = ApplyRead(server.Url(kHostName));
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ("http://" + server.requests()[0].Header("Host").value_or(""), server.Url(kHostName));
  EXPECT_EQ(Outputs()["host"]["value"], "db.internal");
}

// No /etc/hosts: the name comes from the DNS server that the root's /etc/resolv.conf names.
TEST_F(PortableRootTest, ReadsByHostNameThroughDns) {
  if (entry_.empty()) GTEST_SKIP() << why_no_entry_;
  std::string error;
  const auto dns = DnsResponder::Start(kHostName, error);
  if (!dns) GTEST_SKIP() << error;
  UseProviderInRoot();
  ASSERT_TRUE(WriteFileText(root_ + "/etc/resolv.conf", "nameserver 127.0.0.1\n"));
  VantleServer server(kSmallSample);
  const CliResult apply = ApplyRead(server.Url(kHostName));
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_GE(dns->queries(), 1);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(Outputs()["host"]["value"], "db.internal");
}

// The trust store where Fedora and RHEL keep it, and nowhere else; no SSL_CERT_FILE.
TEST_F(PortableRootTest, ReadsOverHttpsWithTheBundleAtTheRhelPath) {
  if (entry_.empty()) GTEST_SKIP() << why_no_entry_;
  UseProviderInRoot();
  const testsupport::TestPki pki = testsupport::MakeTestPki({kHostName});
  VantleServer server(kSmallSample, pki.server);
  ASSERT_TRUE(WriteFileText(root_ + "/etc/hosts", std::string("127.0.0.1 ") + kHostName + "\n"));
  std::filesystem::create_directories(root_ + "/etc/pki/tls/certs");
  ASSERT_TRUE(WriteFileText(root_ + "/etc/pki/tls/certs/ca-bundle.crt", pki.ca.cert_pem));
  ASSERT_EQ(workspace_->environment().count("SSL_CERT_FILE"), 0u);
  const CliResult apply = ApplyRead(server.Url(kHostName));
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(Outputs()["host"]["value"], "db.internal");
}

// PLUGIN_UNIX_SOCKET_GROUP by name (found in the root's /etc/group) and by number hands the
// socket to the group; a name the file lacks, a gid that is no number and a root without
// /etc/group end the start-up with the error Terraform's plugin library words, and no crash.
TEST_F(PortableRootTest, SocketGroupByNameAndNumber) {
  if (entry_.empty()) GTEST_SKIP() << why_no_entry_;
  // Root may hand the socket to any group; root of a user namespace only to its own group 0,
  // which is this process's group outside.
  const bool real_root = ::geteuid() == 0;
  const std::string gid_inside = real_root ? "4242" : "0";
  const gid_t gid_outside = real_root ? 4242 : ::getgid();
  ASSERT_TRUE(WriteFileText(root_ + "/etc/group", "root:x:0:\nvantle-socket:x:" + gid_inside +
                                                      ":\nbroken:x:forty-two:\n"));
  const auto start = [&](const std::string& group) {
    const std::vector<std::string> words = {"-c", "exec " + entry_ + " " + root_ + " /provider"};
    return testsupport::PluginProcess::Start(
        testsupport::TerraformEnvironment(
            workspace_->Scratch(""),
            {{"PLUGIN_UNIX_SOCKET_DIR", SocketDir()}, {"PLUGIN_UNIX_SOCKET_GROUP", group}}),
        "/bin/sh", words);
  };
  for (const std::string& group : {std::string("vantle-socket"), gid_inside}) {
    auto process = start(group);
    ASSERT_TRUE(process);
    const auto handshake = process->ReadHandshake();
    ASSERT_TRUE(handshake) << group << ": " << process->Stderr();
    struct stat info {};
    ASSERT_EQ(::stat(handshake->socket_path().c_str(), &info), 0) << handshake->socket_path();
    EXPECT_TRUE(S_ISSOCK(info.st_mode)) << group;
    EXPECT_EQ(info.st_gid, gid_outside) << group;
    EXPECT_EQ(info.st_mode & 07777, 0660u) << group;
  }

  // The processes above were killed, and left their sockets.
  for (const std::string& name : DirectoryNames(SocketDir())) {
    std::filesystem::remove(SocketDir() + "/" + name);
  }

  struct Failure {
    std::string group, error;
    bool without_group_file = false;
  };
  const Failure failures[] = {
      {"nobody-here", R"(failed to find gid from "nobody-here": group: unknown group nobody-here)"},
      {"broken",
       "failed to parse \"broken\" group's gid as an integer: strconv.Atoi: parsing "
       "\"forty-two\": invalid syntax"},
      {"vantle-socket",
       R"(failed to find gid from "vantle-socket": open /etc/group: no such file or directory)",
       true},
  };
  for (const Failure& failure : failures) {
    if (failure.without_group_file) std::filesystem::remove(root_ + "/etc/group");
    auto process = start(failure.group);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->WaitForExit(), 0) << process->Stderr();
    const auto lines =
        LinesWithMessage(testsupport::ParseLogLines(process->Stderr()), "plugin init error");
    ASSERT_EQ(lines.size(), 1u) << process->Stderr();
    EXPECT_EQ(lines[0].Get("error"), failure.error);
    EXPECT_TRUE(DirectoryNames(SocketDir()).empty()) << failure.group;
  }
}

// Nothing of OpenSSL's comes from the machine: a configuration that would fail any program that
// loads it, and a module folder that is not there, change neither Terraform's mutual-TLS
// handshake with the provider nor an https read.
TEST_F(PortableRootTest, HostOpenSslConfigurationAndModulesAreNotLoaded) {
  const std::string broken = workspace_->Scratch("openssl.cnf");
  ASSERT_TRUE(WriteFileText(broken, R"(config_diagnostics = 1
openssl_conf = openssl_init

[openssl_init]
providers = provider_section

[provider_section]
missing = missing_section

[missing_section]
module = missing-module.so
activate = 1
)"));
  const std::map<std::string, std::string> openssl = {
      {"OPENSSL_CONF", broken}, {"OPENSSL_MODULES", workspace_->Scratch("no-modules")}};
  // A program that loads the configuration is left with no provider of any algorithm.
  std::string variables;
  for (const auto& [name, value] : openssl) variables += name + "=" + value + " ";
  const ShellResult loads = RunShell(variables + "openssl dgst -sha256 /dev/null");
  ASSERT_NE(loads.status, 0) << loads.output;

  const testsupport::TestPki pki = testsupport::MakeTestPki();
  VantleServer server(kSmallSample, pki.server);
  const std::string ca = workspace_->Scratch("ca.pem");
  ASSERT_TRUE(WriteFileText(ca, pki.ca.cert_pem));
  const std::string cli_config = workspace_->Scratch("plain.tfrc");
  WritePluginWrapper(workspace_->Scratch("plugins"), root_ + "/provider", cli_config);
  workspace_->environment()["TF_CLI_CONFIG_FILE"] = cli_config;
  workspace_->environment()["SSL_CERT_FILE"] = ca;
  workspace_->environment().insert(openssl.begin(), openssl.end());
  const CliResult apply = ApplyRead(server.Url());
  ASSERT_EQ(apply.exit_status, 0) << apply.Describe();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(Outputs()["host"]["value"], "db.internal");
}

}  // namespace
}  // namespace vantle::acceptance
