#include "kelvane_launcher_native/proxy.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "kelvane_launcher_native/process.hpp"
#include "test_support.hpp"

namespace proxy = kelvane_launcher_native::proxy;
namespace process = kelvane_launcher_native::process;
namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

const fs::path kFixtures = KELVANE_TEST_FIXTURES;

// Clears every proxy variable for the test and points scutil at the fake.
class ProxyEnv {
 public:
  ProxyEnv() {
    for (const char* n : {"NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy",
                          "HTTP_PROXY", "http_proxy"})
      vars_.push_back(std::make_unique<ScopedEnv>(n, std::nullopt));
    tools_.scutil = (kFixtures / "scutil").string();
    vars_.push_back(std::make_unique<ScopedEnv>("FAKE_TOOL_LOG", (dir_ / "calls.log").string()));
  }
  const process::ToolPaths& tools() const { return tools_; }
  void set(const char* name, std::string value) {
    vars_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
  }
  std::string calls() const { return test_support::read_file(dir_ / "calls.log"); }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> vars_;
  process::ToolPaths tools_;
};

std::string listing(const char* name) {
  return test_support::read_file(kFixtures / "scutil-listings" / name);
}

}  // namespace

TEST(ProxyAddress, ReadsSchemesCredentialsAndPorts) {
  struct Case {
    const char* text;
    bool ok;
    proxy::Protocol protocol;
    const char* host;
    std::uint16_t port;
  };
  using P = proxy::Protocol;
  const Case cases[] = {
      {"http://proxy.lan:3128", true, P::Http, "proxy.lan", 3128},
      {"proxy.lan:3128", true, P::Http, "proxy.lan", 3128},
      {"proxy.lan", true, P::Http, "proxy.lan", 80},
      {"HTTPS://proxy.lan", true, P::Https, "proxy.lan", 443},
      {"socks5h://user:pw@10.0.0.1", true, P::Socks5h, "10.0.0.1", 1080},
      {"socks4a://h:1", true, P::Socks4a, "h", 1},
      {"http://[::1]:8080/", true, P::Http, "[::1]", 8080},
      {"ftp://proxy.lan", false, P::Http, "", 0},
      {"not an address", false, P::Http, "", 0},
      {"http://proxy.lan:99999", false, P::Http, "", 0},
      {"http://proxy.lan:x", false, P::Http, "", 0},
      {"", false, P::Http, "", 0},
      {"http://", false, P::Http, "", 0},
  };
  for (const auto& c : cases) {
    auto p = proxy::parse_address(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    if (!p) continue;
    EXPECT_EQ(p->protocol, c.protocol) << c.text;
    EXPECT_EQ(p->host, c.host) << c.text;
    EXPECT_EQ(p->port, c.port) << c.text;
  }
  auto with_user = proxy::parse_address("http://me:s3cret@proxy.lan:3128");
  EXPECT_EQ(with_user->user, std::optional<std::string>("me"));
  EXPECT_EQ(with_user->password, std::optional<std::string>("s3cret"));
  EXPECT_EQ(with_user->url(), "http://me:s3cret@proxy.lan:3128");
}

TEST(ProxyExceptions, KindsAndMatching) {
  struct Case {
    const char* entry;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {".corp.lan", "app.corp.lan", true},
      {".corp.lan", "corp.lan", false},
      {".corp.lan", "APP.Corp.LAN", true},
      {"*.corp.lan", "app.corp.lan", true},
      {"*.corp.lan", "corp.lan", false},
      {"10.0.*", "10.0.3.4", true},
      {"10.0.*", "10.1.3.4", false},
      {"192.168.", "192.168.1.1", true},
      {"localhost", "localhost", true},
      {"localhost", "localhost.example", false},
      {" corp.lan", "corp.lan", false},
      {"169.254/16", "169.254.1.1", false},
      {"", "example.org", false},
      {"[::1]", "[::1]", true},
      {"Example.ORG", "example.org", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(proxy::Exception::from(c.entry).matches(c.host), c.matches) << c.entry << " / " << c.host;
}

TEST(ProxyEnvironment, VariableOrderAndSkipping) {
  {
    ProxyEnv env;
    env.set("HTTPS_PROXY", "http://secure.lan:8443");
    env.set("ALL_PROXY", "not an address");
    env.set("http_proxy", "http://plain.lan:1");
    auto p = proxy::pick(env.tools());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->host, "secure.lan");
    EXPECT_EQ(p->port, 8443);
    EXPECT_TRUE(p->exceptions.empty());
    EXPECT_EQ(env.calls(), "");  // the system listing was not asked
  }
  {
    ProxyEnv env;
    env.set("http_proxy", "plain.lan:3128");
    auto p = proxy::pick(env.tools());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->protocol, proxy::Protocol::Http);
    EXPECT_EQ(p->host, "plain.lan");
    EXPECT_EQ(p->port, 3128);
  }
  {
    ProxyEnv env;
    env.set("ALL_PROXY", "socks5://s.lan");
    env.set("NO_PROXY", "localhost, corp.lan");
    auto p = proxy::pick(env.tools());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->exceptions.size(), 2u);
    EXPECT_TRUE(p->bypasses("localhost"));
    EXPECT_FALSE(p->bypasses("corp.lan"));
  }
  {
    ProxyEnv env;
    env.set("all_proxy", "http://p.lan");
    env.set("NO_PROXY", "");
    env.set("no_proxy", "example.org");
    auto p = proxy::pick(env.tools());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->exceptions.size(), 1u);
    EXPECT_FALSE(p->bypasses("example.org"));
  }
}

TEST(ScutilListing, ParsesTheEnabledEntry) {
  auto http_only = proxy::parse_scutil(listing("http-only.txt"));
  ASSERT_TRUE(http_only);
  EXPECT_EQ(http_only->host, "proxy.lan");
  EXPECT_EQ(http_only->port, std::optional<std::uint16_t>(8080));
  EXPECT_EQ(http_only->exceptions, (std::vector<std::string>{"*.local", "169.254/16"}));
  EXPECT_STREQ(http_only->source, "macOS proxy settings");

  auto bad_port = proxy::parse_scutil(listing("https-bad-port.txt"));
  ASSERT_TRUE(bad_port);
  EXPECT_EQ(bad_port->host, "fallback.lan");
  EXPECT_EQ(bad_port->port, std::optional<std::uint16_t>(3128));

  auto no_port = proxy::parse_scutil(listing("https-no-port.txt"));
  ASSERT_TRUE(no_port);
  EXPECT_EQ(no_port->host, "secure.lan");
  EXPECT_EQ(no_port->port, std::nullopt);

  auto empty_array = proxy::parse_scutil(listing("empty-array.txt"));
  ASSERT_TRUE(empty_array);
  EXPECT_EQ(empty_array->host, "proxy.lan");  // "<array> {}" opened no block
  EXPECT_EQ(empty_array->port, std::optional<std::uint16_t>(81));
  EXPECT_TRUE(empty_array->exceptions.empty());

  EXPECT_FALSE(proxy::parse_scutil(listing("disabled.txt")));
  EXPECT_FALSE(proxy::parse_scutil(""));
}

TEST(ProxyPick, SystemSettingsThroughTheScutilTool) {
  ProxyEnv env;
  TempDir dir;
  env.set("FAKE_TOOL_OUTPUT", (kFixtures / "scutil-listings" / "http-only.txt").string());
  auto p = proxy::pick(env.tools());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->protocol, proxy::Protocol::Http);
  EXPECT_EQ(p->host, "proxy.lan");
  EXPECT_EQ(p->port, 8080);
  EXPECT_EQ(p->exceptions.size(), 5u);
  EXPECT_TRUE(p->bypasses("localhost"));
  EXPECT_TRUE(p->bypasses("[::1]"));
  EXPECT_TRUE(p->bypasses("printer.local"));
  EXPECT_FALSE(p->bypasses("169.254.1.1"));
  EXPECT_NE(env.calls().find("arg=--proxy\nend\n"), std::string::npos);

  env.set("FAKE_TOOL_OUTPUT", (kFixtures / "scutil-listings" / "https-no-port.txt").string());
  EXPECT_EQ(proxy::pick(env.tools())->port, 80);

  test_support::write_file(dir / "odd.txt", "HTTPEnable : 1\nHTTPProxy : bad%host\n");
  env.set("FAKE_TOOL_OUTPUT", (dir / "odd.txt").string());
  EXPECT_FALSE(proxy::pick(env.tools()));

  env.set("FAKE_TOOL_MODE", "fail");
  EXPECT_FALSE(proxy::pick(env.tools()));
}
