#pragma once
// What the installer needs to know of an app bundle: whether its
// Info.plist names the product's bundle identifier, and its version.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/status.hpp"

#include <filesystem>
#include <optional>

namespace kelvane_launcher_native::install::bundle {

// An `Installed` with origin Bundle when "Contents/Info.plist" (XML or
// binary) carries the catalog's bundle identifier for the product; the
// version comes from the first string key of the mode's order.
std::optional<kelvane_launcher_core::status::Installed> read(
    const kelvane_launcher_core::catalog::provider::Catalog& catalog,
    const kelvane_launcher_core::catalog::provider::CatalogApp& product,
    const std::filesystem::path& app);

}  // namespace kelvane_launcher_native::install::bundle
