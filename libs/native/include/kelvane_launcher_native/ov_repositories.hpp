#pragma once
// The user's signed repositories beside the built-in core repository: the
// active configuration, the trust windows of the documents the last refresh
// accepted, the verified on-disk cache, the refresh with its icons and
// report, the check of a repository the user adds, and the repository side
// of every install decision.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/repository.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_launcher_native::ov_repositories {

namespace fs = std::filesystem;
using kelvane_launcher_core::repository::RepositoryConfig;
using kelvane_launcher_core::repository::RepositoryIcon;
using kelvane_launcher_core::repository::RepositoryProduct;
using kelvane_launcher_core::repository::RepositoryReport;
using kelvane_launcher_core::repository::RepositoryStatus;

// Each repository's cache record, in its folder under "repositories" of the
// data folder.
inline constexpr std::string_view REPOSITORY_FILE = "repository.json";
inline constexpr std::uint64_t MAX_CACHE_RECORD_BYTES = 2'129'920;
inline constexpr std::uint64_t MAX_ICON_BYTES = 262'144;
inline constexpr std::uint64_t MAX_DOCUMENT_BYTES = 1'048'576;
inline constexpr std::uint64_t MAX_SIGNATURE_BYTES = 16'384;
inline constexpr std::size_t MAX_REPORT_PRODUCTS = 512;
// The code `fetch_document` gives when the network produced no document or no
// signature answer (outside the library's thirteen codes).
inline constexpr std::uint8_t NETWORK_FAILED = 255;

// ---------------------------------------------------------------- configuration

// Cleans the list and installs it; the change counter moves only when the
// identity (id, address, key, enabled, core) of some entry changed.
void configure(std::vector<RepositoryConfig> list);
bool same_configuration(const std::vector<RepositoryConfig>& a,
                        const std::vector<RepositoryConfig>& b);
bool configuration_matches(const std::vector<RepositoryConfig>& list);
std::vector<RepositoryConfig> configuration();
std::uint64_t configuration_version();

// ---------------------------------------------------------------- trust windows

struct TrustWindow {
  std::int64_t not_before = 0;
  std::int64_t expires = 0;
  bool operator==(const TrustWindow&) const = default;
};
// Open while now < expires and now + 300 (saturating) >= not_before.
bool window_open(const TrustWindow& window, std::int64_t now);
std::optional<TrustWindow> trust_window(std::string_view repository_id);

// ---------------------------------------------------------------- switches

// "OVLAUNCHER_ALLOW_UNSIGNED" holds exactly "1".
bool allow_unsigned();
// "OVLAUNCHER_REPOSITORY", honoured only while the unsigned switch is on.
std::optional<std::string> core_address_override(bool unsigned_switch);

// Both switches as one value: the backend reads them once where it is made
// (or is given them) and hands them down to every refresh and check.
struct Switches {
  bool allow_unsigned = false;
  std::optional<std::string> repository;  // the core repository's address override
  static Switches from_environment();
  // The override, honoured only while the unsigned switch is on.
  std::optional<std::string> core_address() const;
  bool operator==(const Switches&) const = default;
};

// ---------------------------------------------------------------- cache

fs::path cache_path(const fs::path& data, const RepositoryConfig& config);
// "{data}/repositories/icons/{sha256}.{png|svg}".
fs::path icon_path(const fs::path& data, const RepositoryIcon& icon);
std::optional<std::string> read_bounded(const fs::path& path, std::uint64_t limit);
// The stored-file writer with the staging extension "new" and the cache's
// own failure texts: a reader always finds the old or the complete new
// file, also after a power cut, and a failure leaves no staged file.
kelvane_base::Status write_atomic(const fs::path& path, std::string_view bytes);

struct Cached {
  std::string body;
  std::optional<std::string> signature;
  bool operator==(const Cached&) const = default;
};
std::string write_cached(const Cached& cached);
kelvane_base::Result<Cached> read_cached(std::string_view bytes);

// ---------------------------------------------------------------- refresh

struct Fetched {
  ov_launcher_feed::repositories::LoadedRepository loaded;
  std::string body;
  std::optional<std::string> signature;
};
// The document or one code: a library code, or NETWORK_FAILED.
struct FetchOutcome {
  std::optional<Fetched> fetched;
  std::uint8_t code = NETWORK_FAILED;
};
FetchOutcome fetch_document(const http::Http& http, const RepositoryConfig& config,
                            const Switches& switches, const paths::Clock& clock = {});

// Makes every product's icon present and verified in the cache, setting its
// `icon_file`; with `from_cache` nothing is downloaded.
kelvane_base::Status icons(const http::Http& http, const fs::path& data,
                           std::vector<RepositoryProduct>& products, bool from_cache);

// The report's `conflicts` field carries the identifiers of products the
// previous report did not have; `allowed_unsigned` says that some document
// was accepted without a signature.
// Without switches, the environment's are read now.
RepositoryReport refresh(const http::Http& http, const paths::Paths& paths,
                         const std::set<std::string>& installed, const paths::Clock& clock = {},
                         const std::optional<Switches>& switches = std::nullopt);
// The repositories as the last refresh left them, for the start of a
// process: no network, every document the last refresh accepted taken from
// the verified cache and checked again at the current time (signature, pinned
// key, dates), icons from the cache, each repository keeping the status and
// time that the configuration carries; a repository that refresh refused
// shows as it did. The report names no new products. Stored like a refresh's
// only when complete: every accepted document was taken again.
struct Replayed {
  RepositoryReport report;
  bool complete = false;
};
Replayed replay(const paths::Paths& paths, const std::set<std::string>& installed,
                const paths::Clock& clock = {}, const std::optional<Switches>& switches = std::nullopt);
std::optional<RepositoryReport> report();

// ---------------------------------------------------------------- adding

kelvane_base::Result<RepositoryConfig> candidate(const http::Http& http, const paths::Paths& paths,
                                                 const std::string& url,
                                                 const std::string& public_key,
                                                 const paths::Clock& clock = {},
                                                 const std::optional<Switches>& switches = std::nullopt);

// ---------------------------------------------------------------- products

kelvane_base::Status include_channel_products(RepositoryReport& report,
                                              std::vector<RepositoryProduct> channel_products);
// Nothing: the repository side raises no objection.
std::optional<std::string> authorize_product(std::string_view product_id,
                                             const paths::Clock& clock = {});
std::optional<std::string> signing_key(std::string_view repository_id);

// Back to the state of a new process (core repository only, no windows, no
// report). The process never needs it; tests start each case from it.
void reset_state();

}  // namespace kelvane_launcher_native::ov_repositories
