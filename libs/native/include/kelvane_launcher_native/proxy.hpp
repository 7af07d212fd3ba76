#pragma once
// Which proxy, if any, the launcher's requests go through: the standard
// environment variables first, then the system's proxy settings.
#include "kelvane_launcher_native/process.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::proxy {

enum class Protocol { Http, Https, Socks4, Socks4a, Socks5, Socks5h };

std::string_view protocol_name(Protocol p);  // "HTTP", "SOCKS5h", …
std::string_view protocol_scheme(Protocol p);  // "http", "socks5h", …
std::uint16_t default_port(Protocol p);

// One exception entry, matched against a request's host.
struct Exception {
  enum class Kind { All, Suffix, Prefix, Exact };
  Kind kind = Kind::Exact;
  std::string text;  // lower-cased (ASCII)

  static Exception from(std::string_view written);
  bool matches(std::string_view host) const;
};

struct Proxy {
  Protocol protocol = Protocol::Http;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::vector<Exception> exceptions;

  // True when a request to this host (no port) connects directly.
  bool bypasses(std::string_view host) const;
  // The address handed to the HTTP client, credentials percent-encoded.
  std::string url() const;
};

struct SystemProxy {
  std::string host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> exceptions;
  const char* source = "macOS proxy settings";
};

// Reads "scheme://user:password@host:port" with everything but the host optional.
std::optional<Proxy> parse_address(std::string_view text);

// The environment part of pick(): none when no variable gives a proxy.
std::optional<Proxy> from_environment();

// `tools` names the scutil that lists the system's settings.
std::optional<Proxy> pick(const process::ToolPaths& tools);
std::optional<SystemProxy> parse_scutil(std::string_view listing);

}  // namespace kelvane_launcher_native::proxy
