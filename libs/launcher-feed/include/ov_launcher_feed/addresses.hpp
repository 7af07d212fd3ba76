#pragma once
// Addresses around a download index: its base address (https, or plain http
// to a loopback host), relative paths inside signed documents, the index and
// signature addresses, installer addresses and where a manifest is fetched.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace ov_launcher_feed {

inline constexpr std::size_t max_relative_path_bytes = 2048;
inline constexpr std::string_view index_path = "channel/beta/index.json";

// https with a host, or plain http to "localhost", "127.0.0.1" or "[::1]";
// no user name, password, query or fragment (not even empty ones).
kelvane_base::Result<Url, Error> valid_base(std::string_view text);

// 1 to 2048 bytes of ASCII letters, digits, "-", ".", "_" and "/"; no empty,
// "." or ".." segment.
bool valid_relative_path(std::string_view text);

// "{base}/{path}" with the base's trailing slashes removed and the base kept
// as written.
kelvane_base::Result<std::string, Error> artifact_url(std::string_view base, std::string_view path);

// The relative path under the channel's base from which an entry's manifest
// is fetched: a relative path as it is, or the path of an acceptable
// absolute address (its scheme, host and port are not used).
kelvane_base::Result<std::string, Error> manifest_relative_path(std::string_view text);

struct FeedUrls {
  std::string base;       // without trailing slashes or "/channel/beta/index.json"
  std::string index;      // "{base}/channel/beta/index.json"
  std::string signature;  // index + ".sig"
  bool operator==(const FeedUrls&) const = default;
};

// Nothing: the built-in base of the maker's download host.
kelvane_base::Result<FeedUrls, Error> feed_urls(std::optional<std::string_view> base);
// The base from "OVLAUNCHER_FEED" when it is set and valid UTF-8 (an empty
// value fails), else the built-in base.
kelvane_base::Result<FeedUrls, Error> feed_urls_from_env();

}  // namespace ov_launcher_feed
