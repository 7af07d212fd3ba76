#pragma once
// How and where the running launcher is installed, which version runs, and
// whether it has just updated itself.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/version.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

namespace kelvane_launcher_native::self_update {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;

struct AppBundle {
  fs::path path;
  bool operator==(const AppBundle&) const = default;
};
struct Msi {
  fs::path path;
  bool operator==(const Msi&) const = default;
};
struct Portable {
  fs::path path;
  bool operator==(const Portable&) const = default;
};
struct AppImage {
  fs::path path;
  bool operator==(const AppImage&) const = default;
};
struct Package {
  fs::path path;
  PackageKind kind = PackageKind::Deb;
  bool operator==(const Package&) const = default;
};
using Install = std::variant<AppBundle, Msi, Portable, AppImage, Package>;

const fs::path& path_of(const Install& install);
PackageKind kind_of(const Install& install);
std::string_view label_of(const Install& install);  // "Disk image (.dmg)", …

inline constexpr std::string_view kSignedFallbackVersion = "0.4.103";
inline constexpr std::int64_t kRecordLifetime = 86'400;
// The record of the last self-update in the data folder: its tag, then when.
inline constexpr std::string_view RECORD_FILE = "self-update.txt";

std::optional<Install> current();
// The same decision for a given executable path and catalog.
std::optional<Install> current_for(const fs::path& executable,
                                   const kelvane_launcher_core::catalog::provider::Catalog& catalog);

kelvane_launcher_core::version::Version current_version();
// The same with every input given: the catalog, the executable as the
// system reports it, and the data folder (none when Paths::create failed).
kelvane_launcher_core::version::Version current_version_for(
    const kelvane_launcher_core::catalog::provider::Catalog& catalog, const std::optional<fs::path>& executable,
    const std::optional<fs::path>& data_folder);

bool just_updated_to(const fs::path& data_folder, const kelvane_launcher_core::release::Release& release);
bool just_updated_to(const fs::path& data_folder, const kelvane_launcher_core::release::Release& release,
                     std::int64_t now);

// The nearest path component (the path itself first) whose extension is
// exactly "app".
std::optional<fs::path> bundle_ancestor(const fs::path& path);

}  // namespace kelvane_launcher_native::self_update
