#pragma once
// The install engine: download, verify and install one release asset of a
// catalog product; verified placement with its manifest record; uninstall,
// launch and rollback. Everything runs on the calling worker thread.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/install/macos.hpp"
#include "kelvane_launcher_native/install/rollback.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::install {

namespace fs = std::filesystem;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::protocol::JobPhase;
using kelvane_launcher_core::status::Installed;
using manifest::Record;

using Progress = std::function<void(const JobPhase&)>;

// The checks of the signed-catalog mode before and after a download.
struct SignedChecks {
  std::function<kelvane_base::Status(const Asset&, const fs::path& destination, const paths::Clock&)>
      authorize;
  // Given what the one read of the kept installer found.
  std::function<kelvane_base::Status(const Asset&, const ArtifactDigest& read, const paths::Clock&)>
      verify_download;
};

// The services a job hands the engine; all owned by the caller.
struct InstallJob {
  const http::Http* client = nullptr;  // none: the backend runs without network
  const paths::Paths& paths;
  const http::Stop& stop;
  Progress progress;
  paths::Clock clock{};  // the backend's; the signed checks judge trust by it
  // The signed channels' checks and Tamsel's, which the backend hands every
  // job. A signed install without them is refused.
  SignedChecks channel_checks{};
  SignedChecks tamsel_checks{};
};

inline constexpr std::string_view kTamselId = "ovtamsel";

// ---- engine ----

// A record from the signed roads; none from the open road.
kelvane_base::Result<std::optional<Record>> install(const CatalogApp& product,
                                                    const Release& release, const Asset& asset,
                                                    PackageKind kind,
                                                    const std::optional<Installed>& installed,
                                                    const std::optional<Record>& record,
                                                    const InstallJob& job);
kelvane_base::Result<std::optional<Record>> install(const Catalog& catalog,
                                                    const CatalogApp& product,
                                                    const Release& release, const Asset& asset,
                                                    PackageKind kind,
                                                    const std::optional<Installed>& installed,
                                                    const std::optional<Record>& record,
                                                    const InstallJob& job);

// Downloads into cache/"downloads"/name and checks size and digest (the
// asset's own, else the release's "SHA256SUMS.txt").
kelvane_base::Result<fs::path> download(const std::vector<Asset>& assets, const Asset& asset,
                                        const InstallJob& job);

// `stop` ends the job at Pause or Cancel in every step before the app is in
// place; `vouch` adds the caller's checks of the kept installer's bytes,
// judged from the same single read as the asset's own digest.
kelvane_base::Result<Record> install_verified_inner(
    const CatalogApp& product, const Release& release, const Asset& asset, PackageKind kind,
    const fs::path& file, const std::optional<Installed>& installed,
    const std::optional<Record>& record, const paths::Paths& paths, const Progress& progress,
    bool self_update, const http::Stop* stop = nullptr, const DigestCheck& vouch = {});
kelvane_base::Result<Record> install_verified_self(const CatalogApp& product,
                                                   const Release& release, const Asset& asset,
                                                   const fs::path& file,
                                                   const std::optional<Installed>& installed,
                                                   const paths::Paths& paths,
                                                   const Progress& progress,
                                                   const http::Stop* stop = nullptr);

kelvane_base::Status validate_package_mode(const std::optional<Installed>& installed,
                                           const std::optional<Record>& record,
                                           PackageKind kind);
std::vector<PackageKind> choose_kinds(const std::optional<Installed>& installed,
                                      const std::optional<Record>& record,
                                      const std::vector<PackageKind>& preferred);
std::vector<PackageKind> choose_kinds(const Catalog& catalog,
                                      const std::optional<Installed>& installed,
                                      const std::optional<Record>& record,
                                      const std::vector<PackageKind>& preferred);
fs::path install_destination(const CatalogApp& product, PackageKind kind,
                             const std::optional<Installed>& installed, const paths::Paths& paths);
kelvane_base::Status managed_elsewhere(const CatalogApp& product, const Installed& installed);
kelvane_base::Status managed_elsewhere(const Catalog& catalog, const CatalogApp& product,
                                       const Installed& installed);

// At start-up, before any job runs: repairs the swaps that a killed process
// left unfinished in both application folders and beside every recorded app.
std::vector<std::string> recover_interrupted_swaps(const manifest::Manifest& manifest,
                                                   const paths::Paths& paths);

// At start-up, after recover_interrupted_swaps: removes what killed steps
// left behind, except what a job of this process is using: temporary files
// of the rollback store, staged copies (".{name}.partial") beside the apps
// that records, histories and notes name and in the application folders,
// and copies on their way into the Trash. Returns a line per kind of
// repair, for the log.
std::vector<std::string> remove_leftovers(const manifest::Manifest& manifest, const paths::Paths& paths);

// How long the start-up detach of disk images an earlier run left attached
// may take in all: an image still attached then stays for the next start.
inline constexpr std::chrono::seconds LEFTOVER_DETACH_LIMIT{30};
// At start-up, on a worker holding the disk-image lock: detaches the images
// of the mount folders in the cache folder that no job of this process is
// using, and removes the folders; one that is still a mount point (its
// detach failed) is not walked into. Ends early, leaving the rest, when
// `stop` says so or LEFTOVER_DETACH_LIMIT has passed. Returns a line per
// kind of repair, for the log.
std::vector<std::string> detach_leftover_images(const paths::Paths& paths, const std::function<bool()>& stop);

// At start-up, after remove_leftovers and before any job runs: brings each
// product's record and rollback history in line with the app on disk, from
// the records, histories and pending notes alone (the catalog only gives the
// mode and the names it knows). A step killed after it placed its app is
// finished from its note; an uninstall whose app left its place is finished
// (record and rollback store removed); a record that differs from the
// history's current revision while an app is at that revision's place takes
// the history's record; a record whose app is gone without an uninstall
// (moved, renamed) is dropped, its history and installers kept. The store is
// left holding only what its history names. Saves the manifest when it
// changed; returns a line per repair.
std::vector<std::string> repair_records(const Catalog& catalog, manifest::Manifest& manifest,
                                        const paths::Paths& paths);

// ---- verified placement ----

struct ProductRoots {
  fs::path apps;          // home/Library/Application Support/orvik/apps
  fs::path applications;  // home/Library/Application Support/applications
  static kelvane_base::Result<ProductRoots> current(const paths::Paths& paths);
};

kelvane_base::Status verify_product_artifact(const Asset& asset, const fs::path& file);
kelvane_base::Status verify_product_artifact(const Asset& asset, const fs::path& file,
                                             const http::Stop* stop);
// The asset's digest and size are usable, before any file is read.
kelvane_base::Status check_artifact_asset(const Asset& asset);
// What one read of a file found against the asset, in verify_product_artifact's words.
kelvane_base::Status artifact_matches(const Asset& asset, const ArtifactDigest& read);
kelvane_base::Result<Record> place_product(const CatalogApp& product, const Release& release,
                                           const Asset& asset, PackageKind kind,
                                           const fs::path& file,
                                           const std::optional<Installed>& installed,
                                           const paths::Paths& paths,
                                           const macos::BeforePlacing& before_placing = {});
// place_product for a file its caller has just verified.
kelvane_base::Result<Record> place_verified(const CatalogApp& product, const Release& release,
                                            PackageKind kind, const fs::path& file,
                                            const std::optional<Installed>& installed,
                                            const paths::Paths& paths,
                                            const macos::BeforePlacing& before_placing,
                                            const http::Stop* stop);

// ---- rollback ----

// `stop` ends the rollback at Pause or Cancel in every step before the
// older app is in place (the check of the kept installer, the search for a
// running app, the disk image, the copy and its flush), with the app as it
// was: "Rollback cancelled" for a Cancel, "paused" for a Pause or a quit.
kelvane_base::Result<Record> rollback(const CatalogApp& product, const paths::Paths& paths,
                                      const Progress& progress, const http::Stop* stop = nullptr);
kelvane_base::Result<Record> rollback_product(const CatalogApp& product,
                                              const paths::Paths& paths,
                                              const Progress& progress,
                                              const http::Stop* stop = nullptr);
bool rollback_available(const CatalogApp& product, const fs::path& root);

// ---- uninstall and launch ----

// `stop` ends the uninstall at Pause or Cancel while it looks for the app
// running, before anything is moved ("cancelled" or "paused").
kelvane_base::Status uninstall(const CatalogApp& product, const Installed& installed,
                               const std::optional<Record>& record, const paths::Paths& paths,
                               const Progress& progress, const http::Stop* stop = nullptr);
kelvane_base::Status uninstall(const Catalog& catalog, const CatalogApp& product,
                               const Installed& installed, const std::optional<Record>& record,
                               const paths::Paths& paths, const Progress& progress,
                               const http::Stop* stop = nullptr);
kelvane_base::Status launch(const CatalogApp& product, const Installed& installed,
                            const paths::Paths& paths);
kelvane_base::Status launch(const Catalog& catalog, const CatalogApp& product,
                            const Installed& installed, const paths::Paths& paths);
kelvane_base::Status launch_product(const CatalogApp& product, const Record& record,
                                    const std::vector<std::string>& args, const paths::Paths& paths);

}  // namespace kelvane_launcher_native::install
