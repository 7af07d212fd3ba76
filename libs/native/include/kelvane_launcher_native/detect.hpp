#pragma once
// Whether a catalog product is installed on this computer, and in which
// version: from the installed-products records, else from its app bundle.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::detect {

namespace fs = std::filesystem;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::status::Installed;
using Records = std::map<std::string, manifest::Record>;

// The two application folders searched for bundles, and the tools that
// read what a plain file read cannot (the system's own unless a backend was
// made with others).
struct Roots {
  fs::path system{"/Applications"};
  std::optional<fs::path> home;  // {home}/Applications; none without a home folder
  process::ToolPaths tools{};
  static Roots current();
};

// The Tamsel product's own detection, used in the signed-catalog mode.
// Installed by the module that owns that product; none until then.
using TamselDetect = std::function<std::optional<Installed>(const Roots&)>;
void set_tamsel_detect(TamselDetect detect);

std::optional<Installed> detect(const CatalogApp& product, const Records& records);
std::optional<Installed> detect(const Catalog& catalog, const CatalogApp& product, const Records& records,
                                const Roots& roots);

// The top-level string values of a bundle's Contents/Info.plist (XML or
// binary); none when it cannot be read or its root is not a dictionary.
std::optional<std::map<std::string, std::string>> read_info_strings(const fs::path& bundle);
// The same for the bytes of such a file.
std::optional<std::map<std::string, std::string>> info_strings(std::string_view data);

namespace macos {

std::vector<fs::path> candidates(const CatalogApp& product);
std::vector<fs::path> candidates(const CatalogApp& product, const Roots& roots);
std::optional<Installed> detect(const CatalogApp& product);
std::optional<Installed> detect(const Catalog& catalog, const CatalogApp& product, const Roots& roots);
std::optional<Installed> read_bundle(const CatalogApp& product, const fs::path& bundle);
std::optional<Installed> read_bundle(const Catalog& catalog, const CatalogApp& product, const fs::path& bundle);

}  // namespace macos

}  // namespace kelvane_launcher_native::detect
