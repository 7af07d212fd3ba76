#pragma once
// The Tamsel product's two signed documents: the release index (which
// version is current per platform) and the installer catalog (the installer
// files), and the choice of the one installer this computer downloads.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_launcher_feed::tamsel {

inline constexpr std::string_view PRODUCT_ID = "ovtamsel";
inline constexpr std::size_t MAX_INDEX_BYTES = 1'048'576;
inline constexpr std::size_t MAX_CATALOG_BYTES = 4'194'304;
inline constexpr std::size_t MAX_SIGNATURE_BYTES = 16'384;
inline constexpr std::uint64_t MAX_INSTALLER_BYTES = 17'179'869'184;  // 16 GiB

// major.minor.patch, each part ASCII digits within u64; compared as a triple.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
std::optional<Version> parse_version(std::string_view text);

// The canonical platform name ("macos-aarch64", …) for a short or canonical
// key, exact letter case; nothing for any other text.
std::optional<std::string_view> platform_name(std::string_view key);

// ---------------------------------------------------------------- documents

struct Indexed {
  std::string version;
  bool operator==(const Indexed&) const = default;
};

struct Product {
  std::string id;
  std::map<std::string, Indexed> platforms;  // a name given twice keeps the later value
  bool operator==(const Product&) const = default;
};

struct Index {
  std::uint32_t schema = 0;
  std::int64_t created = 0;
  std::int64_t expires = 0;
  std::vector<Product> products;
  bool operator==(const Index&) const = default;
};

struct TamselInstaller {
  std::string product;
  std::string platform;
  std::string version;
  std::string kind;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::int64_t> published;
  bool operator==(const TamselInstaller&) const = default;
};

struct Catalog {
  std::uint32_t schema = 0;
  std::vector<TamselInstaller> entries;
  bool operator==(const Catalog&) const = default;
};

// Strict readers (records as objects or exact-length arrays, unknown keys
// skipped, a known key twice refused, only white space after the value).
// Nothing for any reading failure.
std::optional<Index> read_index(std::string_view bytes);
std::optional<Catalog> read_catalog(std::string_view bytes);

struct TamselRelease {
  std::optional<TamselInstaller> installer;
  std::string version;  // as the index writes it
  std::int64_t created = 0;
  std::int64_t expires = 0;
  bool catalog_signed = false;
  Trust trust = Trust::Unsigned;  // Verified, or AllowedUnsigned
  bool operator==(const TamselRelease&) const = default;
};

// The index loader with the built-in key, which the fuzz target drives: an
// error, no release (nullopt: the index does not offer the product for this
// platform), or the release.
kelvane_base::Result<std::optional<TamselRelease>, Error> load_release_at(std::string_view index,
                                                       std::optional<std::string_view> signature,
                                                       std::string_view catalog,
                                                       std::string_view platform_key,
                                                       bool allow_unsigned, std::int64_t now);

// The newest usable installer not newer than `version` for the platform,
// lowest rank first among equal versions, the first listed on a full tie.
kelvane_base::Result<std::optional<TamselInstaller>, Error> select_installer(std::string_view catalog,
                                                          std::string_view platform_key,
                                                          std::string_view version);

// 0 for "dmg", "msi", "AppImage", "appimage"; 1 for "exe", "tar.gz"; 2 else.
unsigned installer_rank(std::string_view kind);

}  // namespace ov_launcher_feed::tamsel
