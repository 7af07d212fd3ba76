#pragma once
// The maker's release-information feed, read outside the signed-catalog
// mode: the latest release the service knows for each app, renamed apps and
// repositories, and the notices to show. Reading is forgiving below the
// document itself: a bad value costs only that value.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/release_documents.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_core::feed {

inline constexpr std::size_t MAX_NOTICES = 20;
inline constexpr std::size_t MAX_ASSETS = 300;
inline constexpr std::int64_t FRESHNESS_SECONDS = 86'400;
inline constexpr int MAX_RENAME_HOPS = 8;
// Containers nested this deep make the document unreadable (the top-level
// object is the first level).
inline constexpr std::size_t MAX_DEPTH = 128;

struct Notice {
  std::string id;  // the notice's identity in the window
  std::string title;
  std::string body;
  std::optional<std::string> link;
  std::optional<std::int64_t> created_at;
  bool operator==(const Notice&) const = default;
};

struct FeedAsset {
  std::string name;
  std::uint64_t size = 0;
  std::string download_url;
  std::optional<std::string> sha256;
  bool operator==(const FeedAsset&) const = default;
};

struct FeedRelease {
  std::string tag;  // 1 to 64 bytes
  std::string name;
  std::optional<std::int64_t> published_at;
  std::string html_url;
  std::string notes;
  std::vector<FeedAsset> assets;  // at most MAX_ASSETS
  bool prerelease = false;
  bool operator==(const FeedRelease&) const = default;

  // The release as the rest of the launcher knows it, for the resolved
  // repository. Assets are kept only when their file name is valid and their
  // address lies under the repository's download base or, with a mirror,
  // under the mirror.
  release::Release to_release(std::string_view repo, const std::optional<std::string>& mirror,
                              version::Version version,
                              std::string_view web = kelvane_build::github_web) const;
};

struct FeedApp {
  std::optional<std::string> repo;  // "owner/name", exactly one "/"
  std::optional<FeedRelease> release;
  std::optional<std::int64_t> last_fetched;
  bool operator==(const FeedApp&) const = default;
};

struct AppRename {
  std::string old_name;
  std::string new_name;
  std::string old_name_lower;
  std::string new_name_lower;
  std::string description;
  std::optional<std::int64_t> renamed_at;
  bool operator==(const AppRename&) const = default;
};

struct RepoRename {
  std::string old_name;
  std::string new_name;
  std::optional<std::int64_t> renamed_at;
  bool operator==(const RepoRename&) const = default;
};

// Present: the feed vouches for the product; the inner value is its latest
// release, or none when the feed says none is published.
using Answer = std::optional<release::Release>;

struct Feed {
  std::optional<std::int64_t> last_fetched;
  std::map<std::string, FeedApp> apps;  // lower-cased key; byte order
  std::vector<AppRename> app_renames;
  std::vector<RepoRename> repo_renames;
  std::vector<Notice> announcements;  // at most 20, then one per app rename
  std::vector<Notice> alerts;         // at most 20
  // Base address of the local mirror the document came from; set by the
  // backend after parsing, never by `parse`.
  std::optional<std::string> mirror;

  // None when the text is not one readable JSON object.
  static std::optional<Feed> parse(std::string_view text);

  // The product's repository after following the feed's renames.
  std::string repo_for(const catalog::provider::CatalogApp& product) const;

  // The latest release of a catalog product, when the feed can vouch for it.
  std::optional<Answer> answer(const catalog::provider::CatalogApp& product, std::int64_t now) const;
};

// The repository-name check of the feed's repository renames: "owner/name"
// of the maker's organisation account (ASCII case ignored), a non-empty name,
// and only ASCII letters, digits, "-", ".", "_" and the one "/".
bool valid_repo_name(std::string_view text, std::string_view organisation);

// Unicode lower-case mapping.
std::string to_lower(std::string_view text);

}  // namespace kelvane_launcher_core::feed
