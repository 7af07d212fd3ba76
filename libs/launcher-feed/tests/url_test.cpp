/*
 * Compares parse_url with the URL class built into Node, used as a reference for the WHATWG rules.
 * Both results are reduced to the same plain record, so they can be compared part by part. One
 * list holds addresses where the two must agree, including ones both refuse; the other holds text
 * that Node accepts and parse_url must reject. Without Node the comparison is skipped, while the
 * refusals and the fixed tables are still checked.
 */
#include "ov_launcher_feed/url.hpp"

#include "kelvane_base/json.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace ov_launcher_feed {
namespace {

namespace fs = std::filesystem;
using kelvane_base::json::Json;

// Addresses where a WHATWG parser and ours must agree on every part.
const char* const agreeing[] = {
    "HTTPS://Example.COM/a",
    "https://example.com",
    "http://127.1/",
    "http://0x7f.0.0.1/",
    "http://0177.0.0.1/",
    "http://2130706433/",
    "http://127.0.0.1./",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[::1]:8080/a",
    "https://[::ffff:1.2.3.4]/",
    "https://[1:0:0:2:0:0:0:3]/",
    "https://[1:0:0:0:2:0:0:0]/",
    "http://LOCALHOST:8080/x",
    "http://localhost./",
    "https://x/?",
    "https://x/#",
    "https://x/p?q=1#f",
    "https://x?a",
    "https://u@x/",
    "https://u:p@x/",
    "https://:p@x/",
    "https://@x/",
    "https://:@x/",
    "https://u?x@h/",
    "https://bücher.de/",
    "https://BÜCHER.de/p",
    "https://xn--bcher-kva.de/",
    "https://faß.de/",
    "https://%41.com/",
    "https://a..b/",
    "https://x:443/",
    "http://x:80/",
    "https://x:8443/",
    "https://x:/",
    "https://x:0443/",
    "https://x/a/./b/../c",
    "https://x/a/%2e%2E/b",
    "https://x/a/..",
    "https://x/é",
    "https://x/a//b/",
    "https:/example.com/a",
    "https:///example.com/a",
    "https://1.2.3.4.5/",
    "https://999.1.1.1/",
    "https://0x100000000/",
    "https://x:65536/",
    "https://[::1/",
    "https://[fe80::1%25eth0]/",
    "https://ex%00ample/",
    "https://a<b/",
    "https://",
    "https:",
    "https://xn--a.com/",
};

// Text that a WHATWG parser repairs or reads loosely and that we refuse on
// purpose: the address a user or document meant is not certain.
const char* const refused_on_purpose[] = {
    " https://x/", "https://x/ ", "https://x/a b", "https://x\\y/", "https:\\\\x/",
    "https://x/\t", "https:example.com", "https://a@b@c/", "https://a*b/",
};

// Credentials, query and fragment are kept only as present or absent, so the comparison does not
// cover how their text is escaped.
struct Parsed {
  bool ok = false;
  std::string scheme, host, path;
  std::string port;  // decimal or empty
  bool user = false, password = false, query = false, fragment = false;
};

Parsed ours(const std::string& s) {
  Parsed p;
  auto u = parse_url(s);
  if (!u) return p;
  p.ok = true;
  p.scheme = u->scheme;
  p.host = u->host;
  p.path = u->path;
  p.port = u->port ? std::to_string(*u->port) : "";
  p.user = !u->username.empty();
  p.password = !u->password.empty();
  p.query = u->query.has_value();
  p.fragment = u->fragment.has_value();
  return p;
}

// Runs Node's built-in URL over the inputs; nothing when Node is missing.
std::optional<std::vector<Parsed>> node_parse(const std::vector<std::string>& inputs) {
  if (access("/usr/bin/node", X_OK) != 0) return std::nullopt;
  // The process id keeps test programs that run at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("feed-node-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Json list = inputs;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before Node reads it.
  std::ofstream(dir / "in.json") << list.dump();
  std::ofstream(dir / "run.js") << R"JS(
const inputs = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
const out = inputs.map((s) => {
  let u;
  try { u = new URL(s); } catch (e) { return { ok: false }; }
  const href = u.href;
  const beforeHash = href.split('#')[0];
  return { ok: true, scheme: u.protocol.slice(0, -1), host: u.hostname, port: u.port,
           path: u.pathname, user: u.username !== '', password: u.password !== '',
           query: beforeHash.includes('?'), fragment: href.includes('#') };
});
process.stdout.write(JSON.stringify(out));
)JS";
  // popen passes this line to a shell; the quotes keep a temporary path with spaces in one piece.
  // The input file is the first argument after the script, which Node sees as argv[2].
  std::string cmd = "/usr/bin/node '" + (dir / "run.js").string() + "' '" + (dir / "in.json").string() + "'";
  std::string text;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    pclose(f);
  }
  fs::remove_all(dir);
  // With exceptions turned off, bad or empty output gives a discarded value. It is not an array,
  // so a failed Node run counts as having no reference.
  Json j = Json::parse(text, nullptr, false);
  // Callers look up results by input position, so the counts must match.
  if (!j.is_array() || j.size() != inputs.size()) return std::nullopt;
  std::vector<Parsed> out;
  for (const auto& r : j) {
    Parsed p;
    // A refused address carries only "ok"; the other fields may be read only when it is true.
    p.ok = r["ok"].get<bool>();
    if (p.ok) {
      p.scheme = r["scheme"];
      p.host = r["host"];
      p.port = r["port"];
      p.path = r["path"];
      p.user = r["user"];
      p.password = r["password"];
      p.query = r["query"];
      p.fragment = r["fragment"];
    }
    out.push_back(p);
  }
  return out;
}

TEST(Url, AgreesWithNodeOnTrickyAddresses) {
  std::vector<std::string> inputs(std::begin(agreeing), std::end(agreeing));
  auto reference = node_parse(inputs);
  if (!reference) GTEST_SKIP() << "node is not available";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    Parsed a = ours(inputs[i]), b = (*reference)[i];
    // Agreeing to refuse counts as agreement, and then there are no parts to compare. A
    // disagreement ends the test, since the remaining parts would mean nothing.
    ASSERT_EQ(a.ok, b.ok);
    if (!a.ok) continue;
    EXPECT_EQ(a.scheme, b.scheme);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.query, b.query);
    EXPECT_EQ(a.fragment, b.fragment);
  }
}

TEST(Url, RefusesTextThatAWhatwgParserWouldRepair) {
  std::vector<std::string> inputs(std::begin(refused_on_purpose), std::end(refused_on_purpose));
  // There is no skip here: parse_url must refuse these inputs whether or not Node can be asked.
  auto reference = node_parse(inputs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    EXPECT_FALSE(parse_url(inputs[i]));
    // Node reads every one of them as some address: these are real repairs.
    if (reference) {
      EXPECT_TRUE((*reference)[i].ok);
    }
  }
}

TEST(Url, OnlyHttpAndHttpsAreParsed) {
  // Other schemes are refused even when the address is well formed, and so is text without a
  // scheme.
  for (const char* s : {"ftp://x/", "file:///etc/passwd", "mailto:a@b", "wss://x/", "x/y", ""})
    EXPECT_FALSE(parse_url(s)) << s;
}

TEST(Url, NormalisedHostsAndOrigin) {
  struct Case {
    const char* in;
    const char* host;
    const char* origin;
  };
  const Case cases[] = {
      {"HTTP://LOCALHOST:8080/x", "localhost", "http://localhost:8080"},
      {"http://127.1/", "127.0.0.1", "http://127.0.0.1"},
      {"http://0x7f.0.0.1/", "127.0.0.1", "http://127.0.0.1"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "[::1]", "http://[::1]"},
      {"https://BÜCHER.de/", "xn--bcher-kva.de", "https://xn--bcher-kva.de"},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->origin(), c.origin);
  }
}

}  // namespace
}  // namespace ov_launcher_feed
