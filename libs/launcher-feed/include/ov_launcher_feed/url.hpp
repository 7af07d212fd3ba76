#pragma once
// Web addresses read the way a WHATWG URL parser reads them, for the http and
// https schemes only (nothing else is ever fetched). libcurl splits the
// address; the host then goes through UTS #46 (ICU) and the WHATWG IPv4 and
// IPv6 rules, and the path through WHATWG dot-segment handling, so that
// "HTTP://LOCALHOST", "http://127.1" and "http://[0:0:0:0:0:0:0:1]" come out
// as the hosts "localhost", "127.0.0.1" and "[::1]".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov_launcher_feed {

struct Url {
  std::string scheme;    // "http" or "https"
  std::string username;  // as written (percent-escapes kept)
  std::string password;
  std::string host;  // lower-case ASCII (IDN as punycode), dotted IPv4, or "[...]" IPv6
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  std::string path;                   // always begins with "/"
  std::optional<std::string> query;     // present, maybe empty, when the text has "?"
  std::optional<std::string> fragment;  // present, maybe empty, when the text has "#"

  // ASCII serialisation of the origin: "{scheme}://{host}[:{port}]".
  std::string origin() const;
};

// Nothing for anything that is not an absolute http or https address. Text
// that a WHATWG parser would silently repair (surrounding or embedded white
// space, control characters, backslashes) is refused rather than guessed at.
std::optional<Url> parse_url(std::string_view text);

}  // namespace ov_launcher_feed
