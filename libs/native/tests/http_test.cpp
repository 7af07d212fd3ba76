#include "kelvane_launcher_native/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "servers.hpp"
#include "test_support.hpp"

namespace http = kelvane_launcher_native::http;
namespace proxy = kelvane_launcher_native::proxy;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using servers::ScriptedServer;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

const char* kEcho =
    "location = /echo { default_type text/plain; return 200 "
    "\"ua=$http_user_agent|accept=$http_accept|ver=$http_x_github_api_version|"
    "inm=$http_if_none_match|auth=$http_authorization|via=$http_via\"; }\n"
    "location = /redir { return 302 /echo; }\n"
    "location = /gone { return 404; }\n";

http::Http make(http::Options o = {}) {
  auto h = http::Http::create(std::move(o));
  EXPECT_TRUE(h.ok());
  return *h;
}

std::string text_of(const http::Http& h, const std::string& url) {
  auto r = h.get_text(url);
  if (!r.ok()) return "error: " + r.error();
  return r->value_or("<none>");
}

// A canned answer: status line and headers, then the body.
ScriptedServer::Handler answer(std::string head, std::string body = "") {
  return [head, body](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 " + head + "\r\nConnection: close\r\n\r\n" + body);
  };
}

}  // namespace

TEST(Host, NamesTheServerWithoutCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.github.com/repos/a/b", "api.github.com"},
      {"https://example.org", "example.org"},
      {"no scheme here/path", "no scheme here/path"},
      {"http://127.0.0.1:8080/x", "127.0.0.1:8080"},
      {"https://user:secret@example.org:8443/path", "example.org:8443"},
      {"https://a.example/x://b", "a.example"},
  };
  for (auto [url, want] : cases) EXPECT_EQ(http::host(url), want) << url;
  EXPECT_EQ(http::redact("https://user:secret@example.org:8443/p?q=1"), "https://example.org:8443/p?q=1");
  EXPECT_EQ(http::redact("https://example.org/a@b"), "https://example.org/a@b");
}

TEST(ClientSet, ProductTokenRule) {
  namespace provider = kelvane_launcher_core::catalog::provider;
  const bool branded = provider::current().branded;
  {
    ScopedEnv token("KELVANE_LAUNCHER_GITHUB_TOKEN", "  tok-9 \n");
    auto h = http::Http::create();
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h->branded(), branded);
    EXPECT_EQ(h->token, branded ? std::nullopt : std::optional<std::string>("tok-9"));
    EXPECT_EQ(h->clone().token, h->token);
  }
  {
    ScopedEnv token("KELVANE_LAUNCHER_GITHUB_TOKEN", " \t ");
    EXPECT_EQ(http::Http::create()->token, std::nullopt);
  }
  http::Options o;
  o.branded = true;
  o.token = "x";
  EXPECT_EQ(http::Http::create(o)->token, std::nullopt);
}

TEST(Numbers, HeaderNumbersAreStrict) {
  EXPECT_EQ(http::parse_i64(" +42 "), 42);
  EXPECT_EQ(http::parse_i64("-5"), -5);
  EXPECT_EQ(http::parse_i64("-"), std::nullopt);
  EXPECT_EQ(http::parse_i64(""), std::nullopt);
  EXPECT_EQ(http::parse_i64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(http::parse_i64("Wed, 21 Oct 2015 07:28:00 GMT"), std::nullopt);
  EXPECT_EQ(http::parse_u64("+7"), 7u);
  EXPECT_EQ(http::parse_u64(" 7"), std::nullopt);
  EXPECT_EQ(http::parse_u64("18446744073709551616"), std::nullopt);
}

TEST(Requests, SendTheExactUserAgentAndApiHeaders) {
  TempDir root;
  servers::Nginx nginx(root.path(), kEcho);
  ASSERT_TRUE(nginx.ok());
  auto h = make();
  auto r = h.get_api(nginx.url("/echo"), std::string("W/\"abc\""));
  ASSERT_TRUE(r.ok()) << r.error();
  auto& fresh = std::get<http::Fresh>(*r);
  EXPECT_EQ(fresh.body,
            "ua=OvLauncher/0.4.1|accept=application/vnd.github+json|ver=2022-11-28|"
            "inm=W/\"abc\"|auth=|via=");
  EXPECT_EQ(text_of(h, nginx.url("/gone")), "<none>");
  EXPECT_EQ(text_of(h, nginx.url("/redir")).substr(0, 22), "ua=OvLauncher/0.4.1|ac");
}

class TlsApi : public ::testing::Test {
 protected:
  void SetUp() override {
    tls_ = servers::make_tls(certs_.path());
    nginx_ = std::make_unique<servers::Nginx>(root_.path(), kEcho, &tls_);
    plain_ = std::make_unique<servers::Nginx>(root_.path(), kEcho);
    ASSERT_TRUE(nginx_->ok() && plain_->ok());
  }
  http::Options options(bool branded = false) {
    http::Options o;
    o.branded = branded;
    o.token = "tok-123";
    o.api_base = "https://127.0.0.1:" + std::to_string(nginx_->port());
    o.ca_file = tls_.ca;
    return o;
  }
  std::string auth_seen(const http::Http& h, const std::string& url) {
    auto r = h.get_api(url, std::nullopt);
    if (!r.ok()) return "error: " + r.error();
    const std::string& body = std::get<http::Fresh>(*r).body;
    auto a = body.find("auth=");
    return body.substr(a + 5, body.find('|', a) - a - 5);
  }
  TempDir certs_, root_;
  servers::Tls tls_;
  std::unique_ptr<servers::Nginx> nginx_, plain_;
};

TEST_F(TlsApi, TokenGoesOnlyToTheApiHost) {
  auto h = make(options());
  EXPECT_EQ(auth_seen(h, nginx_->url("/echo", true)), "Bearer tok-123");
  // A redirect never carries it, not even to the same host.
  EXPECT_EQ(auth_seen(h, nginx_->url("/redir", true)), "");
  // Another address, the same host over plain HTTP included, gets none.
  EXPECT_EQ(auth_seen(h, plain_->url("/echo")), "");
  auto branded = make(options(true));
  EXPECT_FALSE(branded.token.has_value());
  EXPECT_EQ(auth_seen(branded, nginx_->url("/echo", true)), "");
}

TEST_F(TlsApi, CertificatesAreVerified) {
  http::Options o = options();
  o.ca_file.reset();  // the system's store does not know our test CA
  auto h = make(o);
  auto r = h.get_api(nginx_->url("/echo", true), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("couldn't reach GitHub (", 0), 0u) << r.error();
  auto t = h.get_text(nginx_->url("/echo", true));
  EXPECT_EQ(t.error().rfind("couldn't reach 127.0.0.1:" + std::to_string(nginx_->port()) + " (", 0), 0u);
}

TEST(GetApi, RateLimitAnswers) {
  struct Case {
    const char* head;
    int kind;  // 0 error, 3 RateLimited
    std::optional<std::int64_t> until_offset;  // from now; absent: exact value below
    std::optional<std::int64_t> until_exact;
    const char* error;
  };
  const Case cases[] = {
      {"403 Forbidden\r\nx-ratelimit-remaining: 0\r\nx-ratelimit-reset: 1700000000", 3, {}, 1700000000, ""},
      {"403 Forbidden\r\nx-ratelimit-remaining: 0\r\nx-ratelimit-reset: 1700000000\r\nretry-after: 120", 3, 120, {}, ""},
      {"403 Forbidden\r\nx-ratelimit-remaining:  0 ", 3, {}, {}, ""},
      {"403 Forbidden\r\nx-ratelimit-remaining: 12", 0, {}, {}, "GitHub refused the request (HTTP 403)"},
      {"429 Too Many\r\nx-ratelimit-remaining: 12", 3, 60, {}, ""},
      {"429 Too Many\r\nretry-after: -5", 3, 0, {}, ""},
      {"429 Too Many\r\nretry-after: +", 3, 60, {}, ""},
      {"429 Too Many\r\nretry-after: Wed, 21 Oct 2015 07:28:00 GMT", 3, 60, {}, ""},
      {"403 Forbidden\r\nretry-after: 30", 3, 30, {}, ""},
      {"201 Created", 0, {}, {}, "GitHub answered HTTP 201"},
      {"302 Found", 0, {}, {}, "GitHub answered HTTP 302"},
  };
  auto h = make();
  for (const auto& c : cases) {
    ScriptedServer server(answer(c.head));
    // The clock the client reads: time() may lag it by a tick and still
    // show the previous second.
    auto before = kelvane_launcher_native::paths::now();
    auto r = h.get_api(server.url("/x"), std::nullopt);
    auto after = kelvane_launcher_native::paths::now();
    if (c.kind == 0) {
      ASSERT_FALSE(r.ok()) << c.head;
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.head;
    auto* limited = std::get_if<http::RateLimited>(&*r);
    ASSERT_NE(limited, nullptr) << c.head;
    if (c.until_exact) EXPECT_EQ(limited->until, c.until_exact) << c.head;
    else if (c.until_offset) {
      ASSERT_TRUE(limited->until.has_value()) << c.head;
      EXPECT_GE(*limited->until, before + *c.until_offset) << c.head;
      EXPECT_LE(*limited->until, after + *c.until_offset) << c.head;
    } else {
      EXPECT_EQ(limited->until, std::nullopt) << c.head;
    }
  }
}

TEST(GetApi, EntityTagsAndNotModified) {
  auto h = make();
  {
    ScriptedServer server(answer("200 OK\r\nETag: \"v1\"\r\nContent-Length: 2", "{}"));
    auto r = h.get_api(server.url("/x"), std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<http::Fresh>(*r).etag, std::optional<std::string>("\"v1\""));
  }
  {
    ScriptedServer server(answer("200 OK\r\nETag: \"\xff\"\r\nContent-Length: 2", "{}"));
    auto r = h.get_api(server.url("/x"), std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(std::get<http::Fresh>(*r).etag, std::nullopt);
  }
  {
    ScriptedServer server(answer("304 Not Modified"));
    auto r = h.get_api(server.url("/x"), std::string("\"v1\""));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::holds_alternative<http::NotModified>(*r));
    EXPECT_NE(server.requests().at(0).find("\r\nIf-None-Match: \"v1\"\r\n"), std::string::npos);
  }
  {
    ScriptedServer server(answer("200 OK\r\nContent-Length: 3", "\xff\xfe!"));
    auto r = h.get_api(server.url("/x"), std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("unreadable answer from GitHub (", 0), 0u);
  }
}

TEST(GetBytes, LimitHoldsWithAndWithoutALength) {
  TempDir root;
  test_support::write_file(root / "100", std::string(100, 'a'));
  test_support::write_file(root / "101", std::string(101, 'a'));
  servers::Nginx nginx(root.path(), "");
  ASSERT_TRUE(nginx.ok());
  auto h = make();
  std::string host = "127.0.0.1:" + std::to_string(nginx.port());
  auto ok = h.get_bytes(nginx.url("/100"), 100);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)->size(), 100u);
  EXPECT_EQ(h.get_bytes(nginx.url("/101"), 100).error(), host + " sent more than 100 bytes");
  EXPECT_FALSE(h.get_bytes(nginx.url("/none"), 100)->has_value());

  for (std::size_t size : {101u, 5000u}) {
    // Close-delimited bodies announce no length.
    ScriptedServer server(answer("200 OK", std::string(size, 'b')));
    auto r = h.get_bytes(server.url("/x"), 100);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "127.0.0.1:" + std::to_string(server.port()) + " sent more than 100 bytes");
  }
  // A lying length is no help to a server: the body still counts.
  ScriptedServer liar(answer("200 OK\r\nContent-Length: 10", std::string(5000, 'c')));
  auto r = h.get_bytes(liar.url("/x"), 100);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->size(), 10u);
}

TEST(Redirects, TenAreFollowedAndTheEleventhIsReturned) {
  // /r/N redirects to /r/N-1; /r/0 answers.
  ScriptedServer server([](int fd, const std::string& req, int) {
    auto p = req.find("/r/");
    int n = std::stoi(req.substr(p + 3));
    if (n == 0) return ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    ScriptedServer::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /r/" + std::to_string(n - 1) +
                                     "\r\nContent-Length: 0\r\n\r\n");
  });
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  auto h = make();
  EXPECT_EQ(text_of(h, server.url("/r/10")), "done");
  EXPECT_EQ(text_of(h, server.url("/r/11")), "error: " + host + " answered HTTP 302");
  http::Options o;
  o.branded = true;
  auto branded = make(o);
  auto b = branded.get_bytes(server.url("/r/1"), 100);
  EXPECT_EQ(b.error(), host + " answered HTTP 302");
}

TEST(Redirects, LoopsEndAndOtherSchemesAreNotFollowed) {
  ScriptedServer loop(answer("301 Moved\r\nLocation: /same\r\nContent-Length: 0"));
  auto h = make();
  EXPECT_EQ(text_of(h, loop.url("/same")),
            "error: 127.0.0.1:" + std::to_string(loop.port()) + " answered HTTP 301");
  EXPECT_EQ(loop.connections(), 11);
  ScriptedServer file(answer("302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0"));
  EXPECT_EQ(text_of(h, file.url("/x")),
            "error: 127.0.0.1:" + std::to_string(file.port()) + " answered HTTP 302");
}

TEST(RedirectTarget, GivesTheLocationOfARedirectOnly) {
  auto h = make();
  {
    ScriptedServer s(answer("302 Found\r\nLocation: https://github.com/o/r/releases/tag/v1.2.0\r\nContent-Length: 0"));
    auto r = h.redirect_target(s.url("/o/r/releases/latest"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::optional<std::string>("https://github.com/o/r/releases/tag/v1.2.0"));
    EXPECT_EQ(s.requests().at(0).rfind("HEAD ", 0), 0u);
  }
  {
    ScriptedServer s(answer("200 OK\r\nContent-Length: 0"));
    EXPECT_EQ(h.redirect_target(s.url("/x")).error(),
              "127.0.0.1:" + std::to_string(s.port()) + " answered HTTP 200");
  }
  {
    ScriptedServer s(answer("404 Not Found\r\nContent-Length: 0"));
    EXPECT_EQ(*h.redirect_target(s.url("/x")), std::nullopt);
  }
}

TEST(GetFeed, StatusesAndRetryAfter) {
  auto h = make();
  {
    ScriptedServer s(answer("429 Too Many\r\nRetry-After: -5\r\nContent-Length: 0"));
    auto r = h.get_feed(s.url("/feed.json"));
    auto& e = std::get<http::FeedError>(r);
    EXPECT_EQ(e.retry_after, -5);
    EXPECT_TRUE(e.throttled);
    EXPECT_EQ(e.message, "127.0.0.1:" + std::to_string(s.port()) + " answered HTTP 429");
    EXPECT_NE(s.requests().at(0).find("\r\nAccept: application/json\r\n"), std::string::npos);
  }
  {
    ScriptedServer s(answer("200 OK\r\nContent-Length: 7", "{\"a\":1}"));
    EXPECT_EQ(std::get<std::string>(h.get_feed(s.url("/feed.json"))), "{\"a\":1}");
  }
  int dead = servers::refusing_port();
  auto r = h.get_feed("http://user:pw@127.0.0.1:" + std::to_string(dead) + "/feed.json");
  auto& e = std::get<http::FeedError>(r);
  EXPECT_EQ(e.message.rfind("couldn't reach 127.0.0.1:" + std::to_string(dead) + " (", 0), 0u);
  EXPECT_EQ(e.message.find("pw"), std::string::npos);
  EXPECT_FALSE(e.throttled);
}

TEST(Bodies, OversizedAndSlowBodiesEndWithAClearError) {
  http::Options o;
  // Long enough for 4 MiB over loopback on a loaded machine (sanitizers, busy
  // cores); the slow body below still ends at this limit, far inside 15 s.
  o.general_limit = 3s;
  auto h = make(o);
  ScriptedServer big(answer("200 OK", std::string(4'194'305, 'x')));
  auto r = h.get_text(big.url("/x"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("unreadable answer (", 0), 0u) << r.error();
  // The server holds the connection until the client has given up (or for
  // 20 s), so a client that waited for the rest of the body stands out
  // however loaded the machine is.
  std::atomic<bool> gave_up{false};
  ScriptedServer slow([&gave_up](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    for (int i = 0; i < 2000 && !gave_up; ++i) std::this_thread::sleep_for(10ms);
  });
  auto started = std::chrono::steady_clock::now();
  auto s = h.get_text(slow.url("/x"));
  gave_up = true;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("unreadable answer (", 0), 0u) << s.error();
}

TEST(Proxy, RequestsGoThroughTheChosenProxyOnly) {
  servers::Tinyproxy tp;
  ASSERT_TRUE(tp.ok());
  TempDir root;
  servers::Nginx nginx(root.path(), kEcho);
  ASSERT_TRUE(nginx.ok());
  auto via = [](const std::string& body) { return body.substr(body.find("via=") + 4); };

  http::Options o;
  o.proxy = proxy::parse_address("http://127.0.0.1:" + std::to_string(tp.port()));
  {
    // curl's own reading of NO_PROXY must not undo our choice.
    ScopedEnv no("NO_PROXY", "127.0.0.1");
    ScopedEnv no2("no_proxy", "127.0.0.1");
    auto h = make(o);
    EXPECT_NE(via(text_of(h, nginx.url("/echo"))).find("tinyproxy"), std::string::npos);
  }
  o.proxy->exceptions.push_back(proxy::Exception::from("127.0.0.*"));
  EXPECT_EQ(via(text_of(make(o), nginx.url("/echo"))), "");

  // Without a proxy of ours, curl must not pick one up from the environment.
  int dead = servers::refusing_port();
  ScopedEnv hp("http_proxy", "http://127.0.0.1:" + std::to_string(dead));
  ScopedEnv ap("ALL_PROXY", "http://127.0.0.1:" + std::to_string(dead));
  EXPECT_EQ(via(text_of(make(), nginx.url("/echo"))), "");
}
