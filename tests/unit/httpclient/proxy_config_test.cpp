// Which proxy each URL goes through, for every form a NO_PROXY entry takes.
#include "internal/httpclient/proxy_config.h"

#include <gtest/gtest.h>

#include <map>

namespace vantle::httpclient {
namespace {

std::string ProxyFor(const ProxyConfig& config, const std::string& raw_url) {
  absl::StatusOr<url::Url> parsed = url::Parse(raw_url);
  EXPECT_TRUE(parsed.ok()) << raw_url;
  return parsed.ok() ? config.ProxyFor(*parsed) : "";
}

TEST(ProxyConfigTest, PicksTheProxyBySchemeAndTakesASchemelessSettingAsHttp) {
  ProxyConfig config("proxy.corp:3128", "https://secure.corp:8443", "");
  EXPECT_EQ(ProxyFor(config, "http://vantle.test/api"), "http://proxy.corp:3128");
  EXPECT_EQ(ProxyFor(config, "https://vantle.test/api"), "https://secure.corp:8443");
  EXPECT_EQ(ProxyFor(ProxyConfig("", "", ""), "https://vantle.test/"), "");
  EXPECT_EQ(ProxyFor(ProxyConfig("", "socks5://socks.corp:1080", ""), "https://vantle.test/"),
            "socks5h://socks.corp:1080");
  EXPECT_EQ(ProxyFor(ProxyConfig("proxy\x7f.corp", "", ""), "http://vantle.test/"), "");  // no URL
}

TEST(ProxyConfigTest, NeverProxiesLocalhostOrLoopbackAddresses) {
  ProxyConfig config("http://proxy.corp:3128", "http://proxy.corp:3128", "");
  for (const char* url :
       {"http://localhost:8200/", "https://LOCALHOST/", "http://127.0.0.1/",
        "http://127.8.9.10:80/", "https://[::1]:8200/", "http://[::ffff:127.0.0.1]/"}) {
    EXPECT_EQ(ProxyFor(config, url), "") << url;
  }
  EXPECT_EQ(ProxyFor(config, "http://a.localhost/"), "http://proxy.corp:3128");
  EXPECT_EQ(ProxyFor(config, "http://128.0.0.1/"), "http://proxy.corp:3128");
}

TEST(ProxyConfigTest, HonoursEachFormOfNoProxyEntry) {
  struct Case {
    std::string no_proxy;
    std::string url;
    bool direct;
  };
  const Case cases[] = {
      {"vantle.test", "http://vantle.test/", true},
      {"vantle.test", "http://api.vantle.test/", true},
      {"vantle.test", "http://xvantle.test/", false},
      {".vantle.test", "http://vantle.test/", false},
      {".vantle.test", "http://api.vantle.test/", true},
      {"*.vantle.test", "http://api.vantle.test/", true},
      {"*.vantle.test", "http://vantle.test/", false},
      {"vantle.test:8200", "http://vantle.test:8200/", true},
      {"vantle.test:8200", "http://vantle.test/", false},
      {"vantle.test:443", "https://vantle.test/", true},  // the scheme's default port
      {"  VANTLE.Test  ", "http://vantle.test/", true},
      {"a.test,,b.test", "http://b.test/", true},
      {"10.0.0.5", "http://10.0.0.5/", true},
      {"10.0.0.5", "http://10.0.0.6/", false},
      {"10.0.0.5:8200", "http://10.0.0.5:8200/", true},
      {"10.0.0.5:8200", "http://10.0.0.5:9000/", false},
      {"10.0.0.0/8", "http://10.200.3.4/", true},
      {"10.0.0.0/8", "http://11.0.0.1/", false},
      {"10.1.2.0/23", "http://10.1.3.255/", true},
      {"10.1.2.0/23", "http://10.1.4.0/", false},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"fd00::/8", "http://10.0.0.1/", false},
      {"[fd00::1]", "http://[fd00::1]:8200/", true},
      {"fd00::1", "http://[FD00::1]/", true},
      {"*", "http://anything.test/", true},
      {"other.test", "http://vantle.test/", false},
  };
  for (const Case& c : cases) {
    ProxyConfig config("http://proxy.corp:3128", "http://proxy.corp:3128", c.no_proxy);
    EXPECT_EQ(ProxyFor(config, c.url), c.direct ? "" : "http://proxy.corp:3128")
        << "NO_PROXY=" << c.no_proxy << " " << c.url;
  }
}

TEST(ProxyConfigTest, ReadsTheUpperCaseVariableFirstAndTheLowerCaseWhenItIsEmpty) {
  std::map<std::string, std::string> env = {{"HTTP_PROXY", ""},
                                            {"http_proxy", "http://lower.corp:1"},
                                            {"HTTPS_PROXY", "http://upper.corp:2"},
                                            {"https_proxy", "http://lower.corp:2"},
                                            {"no_proxy", "skip.test"}};
  ProxyConfig config = ProxyConfig::FromEnvironment([&](const char* name) { return env[name]; });
  EXPECT_EQ(ProxyFor(config, "http://vantle.test/"), "http://lower.corp:1");
  EXPECT_EQ(ProxyFor(config, "https://vantle.test/"), "http://upper.corp:2");
  EXPECT_EQ(ProxyFor(config, "https://skip.test/"), "");
}

}  // namespace
}  // namespace vantle::httpclient
