/*
 * Decides which repository URLs are acceptable and derives from an index URL the base and
 * signature addresses that go with it. channel_urls runs valid_url first, so what it builds on has
 * passed the checks.
 */
#include "ov_launcher_feed/repositories.hpp"

#include "ov_launcher_feed/url.hpp"

#include "kelvane_base/text.hpp"

namespace ov_launcher_feed::repositories {

bool valid_url(std::string_view url, bool allow_loopback_http) {
  if (url.size() > MAX_URL_BYTES) return false;
  if (!kelvane_base::text::is_valid_utf8(url)) return false;
  for (std::size_t i = 0; i < url.size();) {
    const char32_t c = kelvane_base::text::next_char(url, i);
    if (c == U'\\' || kelvane_base::text::is_control(c) || kelvane_base::text::is_white_space(c))
      return false;
  }
  auto p = parse_url(url);
  if (!p) return false;
  if (p->scheme == "http") {
    if (!allow_loopback_http) return false;
    if (p->host != "localhost" && p->host != "127.0.0.1" && p->host != "[::1]") return false;
  } else if (p->scheme != "https") {
    return false;
  }
  // A bare trailing "?" or "#" is refused too, since it yields an empty but present part.
  return !p->host.empty() && p->username.empty() && p->password.empty() && !p->query &&
         !p->fragment;
}

kelvane_base::Result<FeedUrls, Error> channel_urls(std::string_view index_url, bool allow_loopback_http) {
  if (!valid_url(index_url, allow_loopback_http)) return Error::InvalidUrl;
  FeedUrls out;
  constexpr std::string_view marker = "/channel/";
  if (const auto at = index_url.rfind(marker); at != std::string_view::npos) {
    out.base = std::string(index_url.substr(0, at));
  } else {
    auto p = parse_url(index_url);
    if (!p) return Error::InvalidUrl;
    out.base = p->origin();
  }
  out.index = std::string(index_url);
  out.signature = out.index + ".sig";
  return out;
}

}  // namespace ov_launcher_feed::repositories
