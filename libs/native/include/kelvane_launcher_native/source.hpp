#pragma once
// Latest releases from the source-hosting service outside the signed-catalog
// mode: its REST API with ETags, its web release pages while the API's
// request limit is exhausted, and the answers kept in "releases.json".
#include "kelvane_base/result.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_native/http.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane_launcher_native::source {

namespace fs = std::filesystem;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_core::protocol::Source;
using kelvane_launcher_core::release::Release;

// Where an answer came from, by the protocol's values: 1 the API, 2 the web
// release pages, 3 a request that got no answer (its failure is given; the
// saved answer stays for `cached`).
inline constexpr Source kFromApi = Source::Api;
inline constexpr Source kFromReleasePages = Source::WebPages;
inline constexpr Source kFromCache = Source::RateLimited;

// The kept answers' file in the cache folder.
inline constexpr std::string_view CACHE_FILE = "releases.json";

class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;
  virtual std::pair<LatestRelease, Source> latest(std::string_view repo, bool prereleases) = 0;
  virtual std::optional<LatestRelease> cached(std::string_view repo, bool prereleases) = 0;
  virtual std::optional<std::int64_t> rate_limited_until() = 0;
  virtual void save() = 0;
};

struct Entry {
  std::optional<std::string> etag;
  std::optional<Release> release;  // none: nothing published
  bool prereleases = false;
  std::int64_t fetched_at = 0;
  bool operator==(const Entry&) const = default;
};

using Entries = std::map<std::string, Entry>;

// Why a repository text cannot be asked about (it is not "owner/name" with
// both parts present), or none when it can.
std::optional<std::string> repository_refusal(std::string_view repo);

// "releases.json": compact, repositories in byte order.
kelvane_base::Result<std::string> render_cache(const Entries& entries);
kelvane_base::Result<Entries> parse_cache(std::string_view text);

// The service's two base addresses (settings), without a trailing "/".
struct Addresses {
  std::string api = kelvane_build::github_api;
  std::string web = kelvane_build::github_web;
};

class GitHubSource final : public ReleaseSource {
 public:
  GitHubSource(http::Http client, fs::path cache_path, Addresses addresses = {});

  std::pair<LatestRelease, Source> latest(std::string_view repo, bool prereleases) override;
  std::optional<LatestRelease> cached(std::string_view repo, bool prereleases) override;
  std::optional<std::int64_t> rate_limited_until() override;
  void save() override;

 private:
  std::optional<Entry> entry(std::string_view repo, bool prereleases);
  void store(std::string_view repo, Entry entry);
  std::pair<LatestRelease, Source> release_pages(std::string_view repo,
                                                 std::optional<std::string>& failure);

  fs::path cache_path_;
  http::Http client_;
  Addresses addresses_;
  std::mutex entries_lock_;
  Entries entries_;
  std::mutex deadline_lock_;
  std::optional<std::int64_t> deadline_;
};

}  // namespace kelvane_launcher_native::source
