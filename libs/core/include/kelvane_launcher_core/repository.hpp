#pragma once
// Plain records of signed repositories that the core model carries: the
// product record (also the shape of the built-in snapshot), the configured
// repository and the refresh report. Readers of whole signed documents and
// their checks live in the document layer above; the catalog and the
// backend protocol only need the values, so they are defined down here.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane_launcher_core::repository {

// Id of the built-in core repository.
inline constexpr std::string_view CORE_REPOSITORY_ID = "orvik";
// Largest icon file a repository may publish.
inline constexpr std::uint64_t MAX_ICON_BYTES = 262'144;

struct Localized {
  std::string en;
  std::string ar;
  bool operator==(const Localized&) const = default;
};

struct RepositoryIcon {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const RepositoryIcon&) const = default;
};

struct OrvikChannel {
  std::string index;
  bool operator==(const OrvikChannel&) const = default;
};
struct WrenfoldCatalog {
  std::string index;
  std::string catalog;
  bool operator==(const WrenfoldCatalog&) const = default;
};
// A source type this version does not know: listed, never installable.
struct Unsupported {
  bool operator==(const Unsupported&) const = default;
};
using ProductSource = std::variant<OrvikChannel, WrenfoldCatalog, Unsupported>;

struct RepositoryProduct {
  std::string id;
  std::string name;
  std::string display_name;  // empty: show `name`
  std::string app_id;        // bundle identifier of the installed app
  Localized category;
  Localized tagline;
  RepositoryIcon icon;
  Localized page;
  std::string status;
  std::string stage;
  std::int32_t order = 0;
  ProductSource source = Unsupported{};
  // In memory only; never read from or written to JSON.
  std::string repo_id;
  std::optional<std::filesystem::path> icon_file;
  bool kept_installed = false;

  bool operator==(const RepositoryProduct&) const = default;
};

enum class RepositoryStatus : std::uint8_t {
  Ok = 0,
  OfflineCached = 1,
  SignatureInvalid = 2,
  Expired = 3,
  Unsupported = 4,
  Offline = 5,
  Disabled = 6,
};

struct RepositoryConfig {
  std::string id;
  Localized name;
  std::string url;
  std::string public_key;
  bool enabled = true;
  bool core = false;
  std::uint64_t product_count = 0;
  std::optional<std::int64_t> last_refresh;
  RepositoryStatus status = RepositoryStatus::Offline;
  std::vector<std::string> conflicts;

  bool operator==(const RepositoryConfig&) const = default;
};

// What a repository refresh reports to the window.
struct RepositoryReport {
  std::vector<RepositoryConfig> repositories;
  std::vector<RepositoryProduct> products;  // merged, channel products included
  std::vector<std::string> conflicts;
  // A document fetched afresh in this refresh loaded unsigned under the
  // unsigned test switch.
  bool allowed_unsigned = false;

  bool operator==(const RepositoryReport&) const = default;
};

// Reads one product record given as an object (any key order, unknown keys
// skipped, duplicates refused by the strict parser) or as an array of its
// values in declared order. The in-memory members keep their defaults.
kelvane_base::Result<RepositoryProduct> read_product(const kelvane_base::json::Json& value);
// Reads a JSON array of product records; any bad record fails the list.
kelvane_base::Result<std::vector<RepositoryProduct>> read_products(
    const kelvane_base::json::Json& value);

// The compact written form: one object per record with its twelve keys in
// declared order, no white space; the in-memory members are not written.
std::string write_products_compact(const std::vector<RepositoryProduct>& products);

// True when the bytes are the icon the record declares: at most
// MAX_ICON_BYTES, exactly `size` bytes, the declared SHA-256 (either case),
// and the PNG signature when the address ends with ".png" (ASCII case ignored).
bool icon_matches(const RepositoryIcon& icon, std::string_view bytes);

}  // namespace kelvane_launcher_core::repository
