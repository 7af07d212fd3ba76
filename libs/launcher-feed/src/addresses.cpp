/*
 * Turns a base address into the addresses to fetch, and keeps relative paths confined below that
 * base. A base passes valid_base first, then artifact_url joins it with a path that
 * valid_relative_path has accepted. feed_urls builds the index and signature addresses this way,
 * from a given base or the built-in one, and feed_urls_from_env picks which of the two it gets. No
 * state is kept between calls.
 */
#include "ov_launcher_feed/addresses.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"

#include <cstdlib>

namespace ov_launcher_feed {
namespace {

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// "%" is left out, so an escaped dot segment such as "%2e%2e" cannot slip past the segment check
// in valid_relative_path.
bool relative_path_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '/';
}

std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

kelvane_base::Result<Url, Error> valid_base(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return Error::InvalidUrl;
  bool https = url->scheme == "https";
  bool loopback_http = url->scheme == "http" && is_loopback_host(url->host);
  if (!https && !loopback_http) return Error::InvalidUrl;
  if (url->host.empty() || !url->username.empty() || !url->password.empty() || url->query ||
      url->fragment)
    return Error::InvalidUrl;
  return std::move(*url);
}

bool valid_relative_path(std::string_view text) {
  if (text.empty() || text.size() > max_relative_path_bytes) return false;
  for (char c : text)
    if (!relative_path_byte(c)) return false;
  // Empty segments are refused, which rules out a leading slash, a trailing slash and "a//b" in
  // one test.
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    std::string_view seg =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

kelvane_base::Result<std::string, Error> artifact_url(std::string_view base, std::string_view path) {
  if (!valid_relative_path(path)) return Error::InvalidUrl;
  std::string_view trimmed = trim_trailing_slashes(base);
  if (!valid_base(trimmed)) return Error::InvalidUrl;
  std::string out(trimmed);
  out += '/';
  out += path;
  return out;
}

kelvane_base::Result<std::string, Error> manifest_relative_path(std::string_view text) {
  if (valid_relative_path(text)) return std::string(text);
  if (text.find_first_of("#%?\\") != std::string_view::npos) return Error::InvalidUrl;
  auto url = valid_base(text);
  if (!url) return url.error();
  const std::string& path = url->path;
  if (path.empty() || path.front() != '/' || !valid_relative_path(std::string_view(path).substr(1)))
    return Error::InvalidUrl;
  // The path as written must be the same clean path: the parser's own
  // normalisation must not be what made it acceptable.
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return Error::InvalidUrl;
  std::size_t slash = text.find('/', scheme_end + 3);
  if (slash == std::string_view::npos || !valid_relative_path(text.substr(slash + 1)))
    return Error::InvalidUrl;
  return path.substr(1);
}

kelvane_base::Result<FeedUrls, Error> feed_urls(std::optional<std::string_view> base) {
  std::string_view text = base ? *base : std::string_view(kelvane_build::download_base);
  text = trim_trailing_slashes(text);
  constexpr std::string_view suffix = "/channel/beta/index.json";
  // A full index address is accepted as a base as well. Slashes are trimmed first, since a
  // trailing one would hide the suffix.
  if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix)
    text.remove_suffix(suffix.size());
  if (!valid_base(text)) return Error::InvalidUrl;
  auto index = artifact_url(text, index_path);
  if (!index) return index.error();
  FeedUrls urls;
  urls.base = std::string(text);
  urls.index = std::move(*index);
  urls.signature = urls.index + ".sig";
  return urls;
}

kelvane_base::Result<FeedUrls, Error> feed_urls_from_env() {
  const char* value = std::getenv("OVLAUNCHER_FEED");
  // A value that is not UTF-8 falls back to the built-in base, while a set but empty value is
  // passed on and ends as InvalidUrl.
  if (value != nullptr && kelvane_base::text::is_valid_utf8(value)) return feed_urls(std::string_view(value));
  return feed_urls(std::nullopt);
}

}  // namespace ov_launcher_feed
