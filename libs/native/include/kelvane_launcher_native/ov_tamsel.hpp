#pragma once
// The separately installed Tamsel product: its verified release for this
// computer (from the vendor's signed release index and installer catalog),
// its installed copy, and the same answers the channel module gives for
// channel products: latest release, fit, the file to download, and the
// checks before and after a download.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "ov_launcher_feed/artifact.hpp"
#include "ov_launcher_feed/tamsel.hpp"
#include "ov_machine/model.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_launcher_native::ov_tamsel {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;
using kelvane_launcher_core::status::Installed;
using ov_launcher_feed::tamsel::TamselRelease;

inline constexpr std::string_view PRODUCT_ID = "ovtamsel";
inline constexpr std::string_view APP_NAME = "Wrenfold Tamsel.app";

// The key that signs the vendor's release index and installer catalog. The
// product always uses the built-in one; tests sign with keys of their own.
struct Keys {
  std::string key_id;
  std::string public_key;  // Base64
  static Keys builtin();
};

// "macos-arm64" and so on; none for another system or processor.
std::optional<std::string> platform_identifier(const ov_machine::model::Profile& profile);

kelvane_base::Status refresh(const http::Http& http, const std::string& index_url,
                             const std::string& catalog_url);
kelvane_base::Status refresh(const http::Http& http, const std::string& index_url,
                             const std::string& catalog_url, const Keys& keys,
                             const paths::Clock& clock = {});
// The same, asking through `get` (a channel refresh's recorded or replayed answers).
kelvane_base::Status refresh(const http::Fetch& get, const std::string& index_url,
                             const std::string& catalog_url, const Keys& keys,
                             const paths::Clock& clock = {});
// Nothing: the index publishes no release for this platform.
kelvane_base::Result<std::optional<TamselRelease>> fetch(const http::Fetch& get,
                                                         const std::string& index_url,
                                                         const std::string& catalog_url,
                                                         const std::string& platform,
                                                         const Keys& keys,
                                                         const paths::Clock& clock = {});
kelvane_base::Result<std::optional<TamselRelease>> fetch(const http::Http& http,
                                                         const std::string& index_url,
                                                         const std::string& catalog_url,
                                                         const std::string& platform,
                                                         const Keys& keys,
                                                         const paths::Clock& clock = {});
std::optional<TamselRelease> current();
// Replaces the held release (nothing empties it).
void store(std::optional<TamselRelease> release);

// The app in the detection roots' "Applications" folders (the system's and
// the home folder's), where the disk-image installer may have put it, read
// with the roots' tools. Every lookup takes the roots the backend runs with.
std::optional<Installed> detect(const detect::Roots& roots);
// Hands `detect` to the installed-app detection of the signed-catalog mode;
// the backend calls it once while it starts.
void register_detection();

std::optional<Asset> asset(const TamselRelease& release);
bool matches_asset(const Asset& asset);
std::optional<PackageKind> installer_package(std::string_view kind);

LatestRelease latest(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                     const paths::Clock& clock = {});
struct Fit {
  bool blocked = false;
  std::vector<std::pair<std::string, std::string>> reasons;
  bool operator==(const Fit&) const = default;
};
Fit fit(const paths::Clock& clock = {});
std::optional<std::pair<Asset, PackageKind>> selected_asset(const Release& release,
                                                            const detect::Roots& roots,
                                                            const paths::Clock& clock = {});
// `destination`: the folder the app is installed to; free space is measured
// on its volume.
kelvane_base::Status authorize(const Asset& asset, const fs::path& destination,
                               const paths::Clock& clock = {});
// Authorizes again (free space judged on the volume of the app's folder among
// `roots`), then checks the file's size and SHA-256.
kelvane_base::Status verify_download(const Asset& asset, const fs::path& file, const detect::Roots& roots,
                                     const paths::Clock& clock = {});
// The same for bytes the caller has read once already.
kelvane_base::Status verify_download(const Asset& asset, const ov_launcher_feed::ArtifactDigest& read,
                                     const detect::Roots& roots, const paths::Clock& clock = {});

// Where an installed Tamsel lives, else where a new install goes; its volume
// is the one whose free space an install needs.
fs::path install_folder(const detect::Roots& roots);

}  // namespace kelvane_launcher_native::ov_tamsel
