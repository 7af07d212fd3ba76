/*
 * Finds the HTTP proxy to use and decides which hosts go around it. pick asks the environment
 * variables first and only then the system's settings, which it gets by running scutil through
 * process::run and reading its listing with parse_scutil. Both sources end in parse_address, so a
 * proxy from either has passed the same checks of host and port. The exceptions found along the
 * way are stored in the Proxy, where bypasses compares them with a request's host. No result means
 * a direct connection.
 */
#include "kelvane_launcher_native/proxy.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>

#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/process.hpp"

namespace kelvane_launcher_native::proxy {

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::proxy";

struct ProtocolRow {
  Protocol protocol;
  std::string_view name;
  std::string_view scheme;
  std::uint16_t port;
};
constexpr std::array<ProtocolRow, 6> kProtocols{{
    {Protocol::Http, "HTTP", "http", 80},
    {Protocol::Https, "HTTPS", "https", 443},
    {Protocol::Socks4, "SOCKS4", "socks4", 1080},
    {Protocol::Socks4a, "SOCKS4a", "socks4a", 1080},
    {Protocol::Socks5, "SOCKS5", "socks5", 1080},
    {Protocol::Socks5h, "SOCKS5h", "socks5h", 1080},
}};

// A protocol without a row would get the HTTP row, so a new protocol needs its own entry in the
// table.
const ProtocolRow& row(Protocol p) {
  for (const auto& r : kProtocols)
    if (r.protocol == p) return r;
  return kProtocols[0];
}

bool ascii_ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The whole text must be digits: "80a" and "-1" give none, as does "70000". A leading '+' is
// accepted only with `allow_plus`. 0 passes here, and parse_address refuses it later.
std::optional<std::uint16_t> parse_port(std::string_view s, bool allow_plus) {
  if (allow_plus && !s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Accepts a name, an IPv4 address or an IPv6 address in brackets. "[::1]" passes, "[]" is too
// short. Spaces, '@', '/' and a bare ':' are refused, so the host can't change the meaning of the
// address it is put into.
bool valid_host(std::string_view h) {
  if (h.empty()) return false;
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    for (char c : h.substr(1, h.size() - 2))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
    return true;
  }
  for (char c : h) {
    auto u = static_cast<unsigned char>(c);
    // Internationalised names arrive as UTF-8; the client converts them.
    if (!(std::isalnum(u) || c == '-' || c == '.' || c == '_' || u >= 0x80)) return false;
  }
  return true;
}

// A value that isn't valid UTF-8 counts as unset, so callers go on to the next name. A variable
// set to nothing still returns an empty text.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!kelvane_base::text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

// Leaves out the user and password, which url() would include.
void log_chosen(const Proxy& p, std::string_view from) {
  kelvane_base::log::info(kTarget, "HTTP proxy: {} {}:{} (from {})", protocol_name(p.protocol),
                          p.host, p.port, from);
}

}  // namespace

std::string_view protocol_name(Protocol p) { return row(p).name; }
std::string_view protocol_scheme(Protocol p) { return row(p).scheme; }
std::uint16_t default_port(Protocol p) { return row(p).port; }

// The order of the tests matters: "*" alone must be caught before the leading star. "*.lan" and
// ".lan" both become the suffix ".lan", which matches "a.lan" but not "lan"; "192.168.*" and
// "192.168." become the prefix "192.168."; the rest must match exactly. The text is stored in
// lower case, as matches expects.
Exception Exception::from(std::string_view written) {
  std::string t = kelvane_base::text::to_lower_ascii(written);
  if (t == "*") return {Kind::All, ""};
  if (!t.empty() && t.front() == '.') return {Kind::Suffix, t};
  if (!t.empty() && t.front() == '*') return {Kind::Suffix, t.substr(1)};
  if (!t.empty() && t.back() == '*') return {Kind::Prefix, t.substr(0, t.size() - 1)};
  if (!t.empty() && t.back() == '.') return {Kind::Prefix, t};
  return {Kind::Exact, t};
}

bool Exception::matches(std::string_view host) const {
  std::string h = kelvane_base::text::to_lower_ascii(host);
  switch (kind) {
    case Kind::All: return true;
    case Kind::Suffix: return ascii_ends_with(h, text);
    case Kind::Prefix: return h.rfind(text, 0) == 0;
    case Kind::Exact: return h == text;
  }
  return false;
}

bool Proxy::bypasses(std::string_view request_host) const {
  for (const auto& e : exceptions)
    if (e.matches(request_host)) return true;
  return false;
}

// User and password are written as they were read, since parse_address decodes nothing. The port
// is always written, even when it is the protocol's default.
std::string Proxy::url() const {
  std::string out(protocol_scheme(protocol));
  out += "://";
  if (user) {
    out += *user;
    if (password) out += ":" + *password;
    out += "@";
  }
  out += host + ":" + std::to_string(port);
  return out;
}

std::optional<Proxy> parse_address(std::string_view text) {
  Proxy p;
  std::string_view rest = text;
  auto sep = rest.find("://");
  if (sep != std::string_view::npos) {
    std::string scheme = kelvane_base::text::to_lower_ascii(rest.substr(0, sep));
    bool known = false;
    for (const auto& r : kProtocols) {
      if (r.scheme == scheme) {
        p.protocol = r.protocol;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    rest.remove_prefix(sep + 3);
  }
  // A trailing slash (and whatever path follows) names no part of a proxy.
  if (auto slash = rest.find('/'); slash != std::string_view::npos) {
    if (rest.find_first_of("?#", slash) != std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, slash);
  }
  // The last '@' ends the user part and the first ':' splits it, so a password may contain both:
  // "me:a:b@c@box" gives the password "a:b@c". The path is already cut off, so an '@' in it plays
  // no part.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    std::string_view info = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    auto colon = info.find(':');
    p.user = std::string(info.substr(0, colon));
    if (colon != std::string_view::npos) p.password = std::string(info.substr(colon + 1));
  }
  std::string_view host = rest;
  std::optional<std::uint16_t> port;
  std::size_t port_colon = std::string_view::npos;
  // The colons inside the brackets belong to the address; only one straight after ']' starts a
  // port.
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port_colon = close + 1;
    }
  } else {
    port_colon = rest.find(':');
  }
  if (port_colon != std::string_view::npos) {
    host = rest.substr(0, port_colon);
    port = parse_port(rest.substr(port_colon + 1), false);
    // A colon promises a port: "box:" and "box:0" are refused instead of falling back to the
    // default.
    if (!port || *port == 0) return std::nullopt;
  }
  if (!valid_host(host)) return std::nullopt;
  p.host = std::string(host);
  p.port = port.value_or(default_port(p.protocol));
  return p;
}

// The first variable that holds a usable address wins; unset and unusable ones are skipped. The
// lower-case "no_proxy" is read only when "NO_PROXY" is unset, so an empty "NO_PROXY" hides it.
std::optional<Proxy> from_environment() {
  std::optional<std::string> no_proxy = env_text("NO_PROXY");
  if (!no_proxy) no_proxy = env_text("no_proxy");
  std::vector<Exception> exceptions;
  if (no_proxy) {
    std::string_view all = *no_proxy;
    for (;;) {
      auto comma = all.find(',');
      exceptions.push_back(Exception::from(all.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      all.remove_prefix(comma + 1);
    }
  }
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    auto value = env_text(name);
    if (!value) continue;
    auto p = parse_address(*value);
    if (!p) continue;
    p->exceptions = exceptions;
    return p;
  }
  return std::nullopt;
}

std::optional<Proxy> pick(const process::ToolPaths& tools) {
  if (auto p = from_environment()) {
    log_chosen(*p, "environment variables");
    return p;
  }
  auto listing = process::run(tools.scutil, {"--proxy"}, std::chrono::seconds(3));
  if (!listing.ok()) return std::nullopt;
  auto system = parse_scutil(*listing);
  if (!system) return std::nullopt;

  std::uint16_t port = system->port.value_or(80);
  auto p = parse_address("http://" + system->host + ":" + std::to_string(port));
  if (!p || p->user) {
    std::string why = port == 0 ? "invalid port 0" : "invalid proxy host " + system->host;
    kelvane_base::log::warn(kTarget, "ignoring the proxy in {} ({}); connecting directly",
                            system->source, why);
    return std::nullopt;
  }
  // The computer itself is never reached through the system's proxy, whatever its own exceptions
  // say. Proxies from the environment don't get these entries.
  p->exceptions = {Exception::from("localhost"), Exception::from("127.0.0.1"),
                   Exception::from("[::1]")};
  for (const auto& e : system->exceptions) p->exceptions.push_back(Exception::from(e));
  log_chosen(*p, system->source);
  return p;
}

// Reads lines such as "HTTPSEnable : 1" into pairs. The exceptions form a block of numbered lines
// between "ExceptionsList : <array> {" and "}", where only the values matter: "0 : *.local" adds
// "*.local". Lines without " : " are skipped, as are entries whose value is empty.
std::optional<SystemProxy> parse_scutil(std::string_view listing) {
  using kelvane_base::text::trim;
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> exceptions;
  bool in_block = false;
  while (!listing.empty()) {
    auto nl = listing.find('\n');
    std::string_view line = listing.substr(0, nl);
    listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    auto sep = line.find(" : ");
    if (in_block) {
      if (!line.empty() && line.front() == '}') {
        in_block = false;
        continue;
      }
      if (sep == std::string_view::npos) continue;
      auto value = trim(line.substr(sep + 3));
      if (!value.empty()) exceptions.emplace_back(value);
      continue;
    }
    if (sep == std::string_view::npos) continue;
    auto key = trim(line.substr(0, sep));
    auto value = trim(line.substr(sep + 3));
    if (key == "ExceptionsList" && value.rfind("<array>", 0) == 0) {
      // An array opened and closed on one line has no block to follow; entering one would swallow
      // the settings after it.
      if (value.back() != '}') in_block = true;
      continue;
    }
    pairs.emplace_back(key, value);
  }
  auto lookup = [&](const std::string& key) -> const std::string* {
    for (const auto& [k, v] : pairs)
      if (k == key) return &v;
    return nullptr;
  };
  // HTTPS settings win over HTTP ones. A set that is off, or has an unusable host or port, is
  // passed over and the next one is tried. The host must not hold a space, '/' or '@', because
  // pick puts it into an address.
  for (std::string prefix : {"HTTPS", "HTTP"}) {
    const std::string* enable = lookup(prefix + "Enable");
    if (!enable || *enable != "1") continue;
    const std::string* host = lookup(prefix + "Proxy");
    if (!host || host->empty() || host->find_first_of(" /@") != std::string::npos) continue;
    std::optional<std::uint16_t> port;
    if (const std::string* p = lookup(prefix + "Port")) {
      port = parse_port(*p, true);
      if (!port) continue;
    }
    return SystemProxy{*host, port, exceptions};
  }
  return std::nullopt;
}

}  // namespace kelvane_launcher_native::proxy
