/*
 * Takes a product from a release asset to an installed app. install picks a road by
 * catalog.branded: open_road downloads the file against its checksum and hands a disk image to
 * macos::install_dmg, while signed_road also asks the job's SignedChecks and goes through
 * install_verified_inner, which keeps the file, notes the planned app, places it and records the
 * history. Both roads hold the download's destination in the shared DestinationLocks from before
 * the download until they return. Errors travel as text, and the exact words "cancelled" and
 * "paused" mark a stopped job. Other functions here choose package kinds and destinations and turn
 * away products that another tool manages.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <set>
#include <mutex>
#include <system_error>

#include "install/installer_file.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/release_documents.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/ov_settings.hpp"
#include "kelvane_launcher_native/process.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_launcher_core::platform::label;
using kelvane_launcher_core::status::Origin;
namespace phase = kelvane_launcher_core::protocol::job_phase;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install";

// signed_road ends with this when either callback of its checks is empty, so an absent check stops
// the install instead of being skipped.
Status checks_missing() {
  return fail("The signed download checks aren't ready, so nothing was installed. Try again.");
}

// Two products whose installers share a file name would otherwise write one
// partial file at the same time, or one would install the other's file. A
// job holds its destination from the download until the file is installed.
class DestinationLocks {
 public:
  // The object is allocated once and never destroyed, so a guard that ends while the process exits
  // still finds a working mutex and set.
  static DestinationLocks& get() {
    static DestinationLocks& l = *new DestinationLocks;
    return l;
  }
  // The result is true when the path was newly inserted. It never waits, which lets
  // DestinationGuard report the Waiting phase before it blocks in acquire.
  bool try_acquire(const fs::path& dest) {
    std::lock_guard l(m_);
    return held_.insert(dest.string()).second;
  }
  // Waits until the destination is free, or until the job is asked to
  // pause or cancel (false): a job waiting here still ends within a moment.
  bool acquire(const fs::path& dest, const http::Stop& stop) {
    std::unique_lock l(m_);
    // The count and the insert below happen under one lock, so two waiters can't both take a freed
    // path. A free destination is taken without a look at the stop, which is read only while
    // another job holds it.
    while (held_.count(dest.string()) != 0) {
      if (stop.state() != http::Stop::kRunning) return false;
      // Nothing signals this condition variable when a job is paused or cancelled, so the timeout
      // is what brings the loop back to the stop check, after about 100 ms.
      cv_.wait_for(l, std::chrono::milliseconds(100));
    }
    held_.insert(dest.string());
    return true;
  }
  void release(const fs::path& dest) {
    {
      std::lock_guard l(m_);
      held_.erase(dest.string());
    }
    // One condition variable serves every destination, so all waiters must wake and test their own
    // path. Waking just one could pick a job that waits for another file.
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Paths are compared as text, so jobs exclude each other only if they spell the destination the
  // same way; the callers here all get it from download_target.
  std::set<std::string> held_;
};

// Holds one destination for a scope. The constructor may block and may end without the hold, so
// callers must test held() before they touch the file.
class DestinationGuard {
 public:
  DestinationGuard(fs::path dest, const InstallJob& job) : dest_(std::move(dest)) {
    auto& locks = DestinationLocks::get();
    if (locks.try_acquire(dest_)) {
      held_ = true;
      return;
    }
    if (job.progress) job.progress(phase::Waiting{});
    held_ = locks.acquire(dest_, job.stop);
  }
  ~DestinationGuard() {
    // A job that was stopped while waiting never owned the entry. Releasing it anyway would drop
    // the hold of the job that does.
    if (held_) DestinationLocks::get().release(dest_);
  }
  DestinationGuard(const DestinationGuard&) = delete;
  DestinationGuard& operator=(const DestinationGuard&) = delete;
  // False when the job was paused or cancelled while it waited.
  bool held() const { return held_; }
  // What the job ends with then, in the download's words.
  static Status stopped(const InstallJob& job) {
    return fail(job.stop.state() == http::Stop::kCancel ? "cancelled" : "paused");
  }

 private:
  fs::path dest_;
  bool held_ = false;
};

// Gives the package kind an existing installation is tied to, or nothing when it sets no limit. A
// managed installation takes its kind from the launcher's record, and without a record counts as
// unconstrained; other origins are mapped by kept_kind.
std::optional<PackageKind> held_kind(const std::optional<Installed>& installed,
                                     const std::optional<Record>& record) {
  if (!installed) return std::nullopt;
  if (installed->origin == Origin::Managed) {
    if (record) return record->kind;
    return std::nullopt;
  }
  return kelvane_launcher_core::status::kept_kind(installed->origin);
}

// Separates the origins for which open_road asks whether the installed path is running. For other
// origins that question isn't put and the install goes ahead.
bool runs_from_its_path(Origin o) {
  return o == Origin::Managed || o == Origin::Bundle || o == Origin::WindowsInstaller ||
         o == Origin::AppImage;
}

// The path depends on the asset's name alone, not on the product. Guard and download must both use
// this function, or the lock would cover a different file from the one written.
fs::path download_target(const paths::Paths& paths, const Asset& asset) {
  return paths.downloads() / asset.name;
}

// Finds the SHA-256 the download must match. A digest carried by the asset wins and needs no
// network; otherwise SHA256SUMS.txt of the same release is fetched and searched for the asset's
// exact name.
Result<std::string> digest_for(const std::vector<Asset>& assets, const Asset& asset,
                               const InstallJob& job) {
  if (asset.sha256) return *asset.sha256;
  const Asset* sums = nullptr;
  for (const auto& a : assets) {
    if (a.name == "SHA256SUMS.txt") {
      sums = &a;
      break;
    }
  }
  // Shared by three dead ends: no sums file in the release, no text returned for it, and no entry
  // for this asset. A failed fetch gets its own message, because trying again may help there.
  std::string none = fmt::format(
      "the release publishes no checksum for {}, so it can't be verified and wasn't installed. "
      "Try again later, or report it on GitHub.",
      asset.name);
  if (sums == nullptr) return fail("{}", none);
  if (job.client == nullptr) {
    return fail("couldn't fetch the release's checksums (no network access). Try again");
  }
  auto text = job.client->get_text(sums->url);
  if (!text.ok()) return fail("couldn't fetch the release's checksums ({}). Try again", text.error());
  if (!*text) return fail("{}", none);
  for (const auto& entry : kelvane_launcher_core::release::parse_sha256sums(**text)) {
    if (entry.name == asset.name) return entry.sha256;
  }
  return fail("{}", none);
}

// The download itself, with the destination already held by the caller.
Result<fs::path> download_held(const std::vector<Asset>& assets, const Asset& asset,
                               const InstallJob& job) {
  // The name becomes part of a path under the downloads folder, so it is checked before anything
  // is fetched or written.
  if (!kelvane_launcher_core::release::valid_file_name(asset.name)) {
    return fail("the release has an unexpected file name");
  }
  // The digest is settled before the transfer, so an asset without a checksum is refused before
  // any of it is downloaded.
  auto digest = digest_for(assets, asset, job);
  if (!digest.ok()) return digest.error_value();
  if (job.client == nullptr) return fail("no network access");
  fs::path target = download_target(job.paths, asset);
  const Progress& progress = job.progress;
  // Translates the HTTP client's transfer events into job phases. It captures progress by
  // reference, which holds because it is used only during the download call below.
  auto adapter = [&progress](const http::Transfer& t) {
    if (!progress) return;
    if (const auto* r = std::get_if<http::Reconnecting>(&t)) {
      progress(phase::Reconnecting{r->done, r->total});
    } else {
      const auto& d = std::get<http::Downloading>(t);
      progress(phase::Downloading{d.done, d.total});
    }
  };
  auto s = job.client->download(asset.url, target, asset.size, *digest, job.stop, adapter);
  if (!s.ok()) return s.error_value();
  if (progress) progress(phase::Verifying{});
  return target;
}

// Only the exact word "cancelled" is reworded; "paused" and real failures pass through unchanged.
// Changing that word where it is produced would break this match and the log branch in open_road.
std::string cancelled_as_install(const std::string& error) {
  return error == "cancelled" ? "install cancelled" : error;
}

// The road for catalogs that aren't branded. Success returns an empty optional, so the caller gets
// no Record from here, unlike signed_road.
Result<std::optional<Record>> open_road(const Catalog& catalog, const CatalogApp& product,
                                        const Release& release, const Asset& asset,
                                        PackageKind kind,
                                        const std::optional<Installed>& installed,
                                        const InstallJob& job) {
  // Asked before the destination is taken and the download starts, so a user who must quit the app
  // first doesn't wait for a transfer that ends in a refusal.
  if (installed && runs_from_its_path(installed->origin) &&
      process::is_running(installed->path, job.paths.tools, installer_file::asks_to_stop(&job.stop))) {
    return fail("{} is running. Quit it, then try again.", product.name);
  }
  kelvane_base::log::info(kTarget, "{}: starting {} to {} ({})", product.name,
                          installed ? "update" : "install", release.version_label(), label(kind));
  // This lives to the end of the function, so the hold also covers the installation and the
  // removal of the installer. Ending it earlier would let another job rewrite the file during the
  // install.
  DestinationGuard hold(download_target(job.paths, asset), job);
  if (!hold.held()) return DestinationGuard::stopped(job).error_value();
  auto file = download_held(release.assets, asset, job);
  if (!file.ok()) return file.error_value();
  kelvane_base::log::info(kTarget, "{}: download ready ({}), running installer...", product.name,
                          file->string());
  if (job.progress) job.progress(phase::Installing{});
  // Starts out as a failure, and only the Dmg branch replaces it; a kind without a branch
  // therefore ends with this message.
  Result<fs::path> placed = fail("{} isn't supported on this system", label(kind));
  if (kind == PackageKind::Dmg) {
    // Tells install_dmg which signing team and release version to expect. The stop goes along as a
    // pointer into the job, so the job must outlive the call.
    macos::AppExpectation expect;
    expect.team = std::string(kelvane_build::signing_team);
    expect.version = release.version;
    expect.stop = &job.stop;
    placed = macos::install_dmg(catalog, product, *file, installed, job.paths, expect);
  }
  if (!placed.ok()) {
    if (placed.error() == "cancelled") {
      kelvane_base::log::info(kTarget, "{}: installation cancelled", product.name);
    } else {
      kelvane_base::log::error(kTarget, "{}: installation failed: {}", product.name,
                               placed.error());
    }
    return fail("{}", cancelled_as_install(placed.error()));
  }
  kelvane_base::log::info(kTarget, "{}: successfully installed/updated to {}", product.name,
                          release.version_label());
  if (!job.paths.keep_installers) {
    // The app is already in place, so a failed removal is ignored through the error code rather
    // than turning a finished install into an error.
    std::error_code ec;
    fs::remove(*file, ec);
  }
  return std::optional<Record>{};
}

// The road for branded catalogs. Package kind, product roots and the signed authorization are all
// settled before the destination is locked and the download begins; on success the Record of the
// placed app goes back to the caller.
Result<std::optional<Record>> signed_road(const CatalogApp& product, const Release& release,
                                          const Asset& asset, PackageKind kind,
                                          const std::optional<Installed>& installed,
                                          const std::optional<Record>& record,
                                          const InstallJob& job, bool tamsel) {
  if (auto s = validate_package_mode(installed, record, kind); !s.ok()) return s.error_value();
  auto roots = ProductRoots::current(job.paths);
  if (!roots.ok()) return roots.error_value();
  fs::path destination;
  // These two kinds get the product's folder under the current roots even when an installation
  // exists, whereas install_destination would answer with the installed path first.
  if (!tamsel && (kind == PackageKind::AppImage || kind == PackageKind::TarGz)) {
    destination = roots->apps / std::string(product.key);
  } else {
    destination = install_destination(product, kind, installed, job.paths);
  }
  // One product has its own pair of checks. The pointer refers into the job, and the same pair is
  // used before the download and again in vouch.
  const SignedChecks* checks = tamsel ? &job.tamsel_checks : &job.channel_checks;
  if (!checks->authorize || !checks->verify_download) return checks_missing().error_value();
  // The same asset and destination are authorized twice. This first call avoids a download that
  // would be refused; the second, in vouch, is made after the wait, the transfer and the read of
  // the file.
  if (auto s = checks->authorize(asset, destination, job.clock); !s.ok()) return s.error_value();
  DestinationGuard hold(download_target(job.paths, asset), job);
  if (!hold.held()) return DestinationGuard::stopped(job).error_value();
  auto file = download_held(release.assets, asset, job);
  if (!file.ok()) return file.error_value();
  // The signed checks judge the bytes of the file that is kept and placed,
  // from the engine's one read of it.
  auto vouch = [&](const ArtifactDigest& read) -> Status {
    // The digest of the bytes is judged first, and authorize is reached only if that passes. An
    // error from either one is returned as the check's result.
    if (auto s = checks->verify_download(asset, read, job.clock); !s.ok()) return s;
    return checks->authorize(asset, destination, job.clock);
  };
  auto placed = install_verified_inner(product, release, asset, kind, *file, installed, record,
                                       job.paths, job.progress, false, &job.stop, vouch);
  if (!placed.ok()) {
    // For this product the error is returned exactly as it came, so a cancelled job says
    // "cancelled" here and "install cancelled" for the others.
    if (tamsel) return placed.error_value();
    return fail("{}", cancelled_as_install(placed.error()));
  }
  ov_settings::remove_installer(job.paths.keep_installers, *file);
  return std::optional<Record>(std::move(*placed));
}

// Looks for a regular file of this name in each PATH folder, in order, and stops at the first
// match. An unset PATH gives false, and file system errors count as no match.
bool regular_file_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    // With "/usr/bin::/bin" the loop sees "/usr/bin", an empty entry that is skipped, and "/bin".
    // No colon is left then, so substr takes the whole rest and the loop ends after that folder.
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::error_code ec;
      if (fs::is_regular_file(fs::path(std::string(dir)) / name, ec)) return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

std::vector<std::string> recover_interrupted_swaps(const manifest::Manifest& manifest,
                                                   const paths::Paths& paths) {
  // A set, because the applications folder, the home folder's Applications and the parents of
  // recorded apps often coincide, and each folder should be repaired and reported once.
  std::set<fs::path> folders{paths.install_roots.applications};
  if (auto home = home_folder(paths)) folders.insert(*home / "Applications");
  for (const auto& [id, record] : manifest.apps) {
    if (record.path.has_parent_path()) folders.insert(record.path.parent_path());
  }
  std::vector<std::string> done;
  for (const auto& folder : folders) {
    auto lines = recover_swaps(folder);
    done.insert(done.end(), lines.begin(), lines.end());
  }
  return done;
}

Result<std::optional<Record>> install(const CatalogApp& product, const Release& release,
                                      const Asset& asset, PackageKind kind,
                                      const std::optional<Installed>& installed,
                                      const std::optional<Record>& record, const InstallJob& job) {
  return install(kelvane_launcher_core::catalog::provider::current(), product, release, asset,
                 kind, installed, record, job);
}

Result<std::optional<Record>> install(const Catalog& catalog, const CatalogApp& product,
                                      const Release& release, const Asset& asset,
                                      PackageKind kind,
                                      const std::optional<Installed>& installed,
                                      const std::optional<Record>& record, const InstallJob& job) {
  // The record goes only to the signed road; the open road works from the installed state alone.
  if (!catalog.branded) return open_road(catalog, product, release, asset, kind, installed, job);
  return signed_road(product, release, asset, kind, installed, record, job,
                     product.key == kTamselId);
}

// Downloads without installing. The destination is held only until this returns, so from then on
// another job with the same file name may take it.
Result<fs::path> download(const std::vector<Asset>& assets, const Asset& asset,
                          const InstallJob& job) {
  if (!kelvane_launcher_core::release::valid_file_name(asset.name)) {
    return fail("the release has an unexpected file name");
  }
  DestinationGuard hold(download_target(job.paths, asset), job);
  if (!hold.held()) return DestinationGuard::stopped(job).error_value();
  return download_held(assets, asset, job);
}

// Installs a file that is already downloaded. The order matters for recovery: keep and check the
// file, load the history, write the pending note, place the app, save the history, and clear the
// note last. A kill between the note and the last step leaves the note for the next start.
Result<Record> install_verified_inner(const CatalogApp& product, const Release& release,
                                      const Asset& asset, PackageKind kind, const fs::path& file,
                                      const std::optional<Installed>& installed,
                                      const std::optional<Record>& record,
                                      const paths::Paths& paths, const Progress& progress,
                                      bool self_update, const http::Stop* stop,
                                      const DigestCheck& vouch) {
  std::string_view id = product.key;
  // The identifier selects the product's stored data in the calls below, so an unsafe one is
  // refused before the first of them.
  if (!safe_product_id(id)) return fail("Unsafe product identifier");
  if (auto s = validate_package_mode(installed, record, kind); !s.ok()) return s.error_value();
  if (auto s = check_artifact_asset(asset); !s.ok()) return s.error_value();
  // A self-update replaces the launcher while it runs, so the running check would refuse every one
  // of them.
  if (!self_update && installed &&
      process::is_running(installed->path, paths.tools, installer_file::asks_to_stop(stop))) {
    return fail("{} is running. Quit it, then try again.", product.name);
  }
  // The download is kept first and its bytes are then read once, from the
  // kept file that is placed, for every check they face: a read of the
  // download beforehand would prove nothing about the file placed.
  auto retained = retain_verified(id, paths.data, asset, file, stop, vouch);
  if (!retained.ok()) return retained.error_value();
  auto history = load_history(id, paths.data);
  if (!history.ok()) return history.error_value();
  // Writing the history back unchanged means a store that can't be written stops the install here,
  // while the installed app is still untouched.
  if (auto s = save_history(id, paths.data, *history); !s.ok()) return s.error_value();
  if (progress) progress(phase::Installing{});
  // The note names the app's final place before anything is put there, so
  // a start after a kill knows which app to look at.
  auto note = [&](const fs::path& app) {
    Record planned;
    planned.version = release.version_label();
    planned.kind = kind;
    planned.path = app;
    // The note carries the history as it will look once this install succeeds, with the new
    // artifact rotated in, plus the file_id taken for the app's path at the time of the note.
    return save_pending(
        id, paths.data,
        PendingNote{rotated(*history, SavedArtifact{release, asset, kind, planned}), file_id(app)});
  };
  auto placed = place_verified(product, release, kind, *retained, installed, paths, note, stop);
  if (!placed.ok()) {
    // The placement reported failure, so the note must go; left behind, it would make the next
    // start look for an install that didn't happen.
    clear_pending(id, paths.data);
    return placed;
  }
  // A failed history write keeps the note, so the next start records the
  // app that is now in place.
  if (auto s = remember_product(id, release, asset, kind, *placed, paths.data); !s.ok()) {
    return s.error_value();
  }
  clear_pending(id, paths.data);
  reached_step(4);
  return placed;
}

// Replaces the launcher itself, always from a disk image. It passes no record and sets
// self_update, which skips the running check; any other product is refused, since that check must
// hold for it.
Result<Record> install_verified_self(const CatalogApp& product, const Release& release,
                                     const Asset& asset, const fs::path& file,
                                     const std::optional<Installed>& installed,
                                     const paths::Paths& paths, const Progress& progress,
                                     const http::Stop* stop) {
  if (product.key != kelvane_launcher_core::catalog::provider::current().launcher.key) {
    return fail("Only the running launcher can use deferred self replacement");
  }
  return install_verified_inner(product, release, asset, PackageKind::Dmg, file, installed,
                                std::nullopt, paths, progress, true, stop);
}

// Keeps a product on the package kind it is installed as. No known kind passes, as does the same
// kind; anything else asks the user to remove the old installation first.
Status validate_package_mode(const std::optional<Installed>& installed,
                             const std::optional<Record>& record, PackageKind kind) {
  auto held = held_kind(installed, record);
  if (!held || *held == kind) return kelvane_base::ok();
  return fail("This product is installed as {}. Remove that installation before changing to {}.",
              label(*held), label(kind));
}

std::vector<PackageKind> choose_kinds(const std::optional<Installed>& installed,
                                      const std::optional<Record>& record,
                                      const std::vector<PackageKind>& preferred) {
  return choose_kinds(kelvane_launcher_core::catalog::provider::current(), installed, record,
                      preferred);
}

// Lists the kinds to try, best first. A branded catalog keeps the installed kind as the only
// choice, or takes the preferred list as it is; the open road limits the list to supported kinds.
std::vector<PackageKind> choose_kinds(const Catalog& catalog,
                                      const std::optional<Installed>& installed,
                                      const std::optional<Record>& record,
                                      const std::vector<PackageKind>& preferred) {
  if (catalog.branded) {
    if (auto held = held_kind(installed, record)) return {*held};
    return preferred;
  }
  const std::vector<PackageKind> supported{PackageKind::Dmg};
  if ((installed && installed->origin == Origin::Bundle) ||
      (record && record->kind == PackageKind::Dmg)) {
    return {PackageKind::Dmg};
  }
  std::vector<PackageKind> out;
  // Keeps the preferred order while dropping unsupported and repeated kinds: Deb, Dmg, Dmg becomes
  // just Dmg. The second loop adds supported kinds not yet listed, so an empty preference still
  // gives Dmg.
  for (PackageKind k : preferred) {
    bool ok = std::find(supported.begin(), supported.end(), k) != supported.end();
    if (ok && std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  for (PackageKind k : supported) {
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

fs::path install_destination(const CatalogApp& product, PackageKind kind,
                             const std::optional<Installed>& installed, const paths::Paths& paths) {
  const fs::path& data = paths.data;
  // An existing installation is updated where it is, whatever the kind; the rules below apply to a
  // first install only.
  if (installed) return fs::path(installed->path);
  std::string id(product.key);
  switch (kind) {
    // This is the shared applications folder itself, while the AppImage and archive kinds get a
    // folder of their own named after the product's key.
    case PackageKind::Dmg: return paths.install_roots.applications;
    case PackageKind::AppImage:
    case PackageKind::TarGz: {
      // When the product roots can't be determined, the folder under the data path is used, so
      // this function gives a path in every case and never an error.
      if (auto r = ProductRoots::current(paths); r.ok()) return r->apps / id;
      return data / "apps" / id;
    }
    case PackageKind::Deb:
    case PackageKind::Rpm: return "/usr";
    case PackageKind::Msi: {
      if (auto home = home_folder(paths)) {
        return *home / "Library" / "Application Support" / "Programs" / std::string(product.name);
      }
      return data / "Programs" / std::string(product.name);
    }
    case PackageKind::PortableZip:
    case PackageKind::Flatpak: return data / "apps" / id;
  }
  return data / "apps" / id;
}

Status managed_elsewhere(const CatalogApp& product, const Installed& installed) {
  return managed_elsewhere(kelvane_launcher_core::catalog::provider::current(), product, installed);
}

// Success means the launcher may go on with the product. A failure carries the text for the user,
// saying how the product has to be updated instead.
Status managed_elsewhere(const Catalog& catalog, const CatalogApp& product,
                         const Installed& installed) {
  if (catalog.branded && product.key == kTamselId) return kelvane_base::ok();
  if (installed.origin == Origin::SystemBinary) {
    return fail("{} was installed outside the launcher. Update or remove it the way it was "
                "installed.",
                product.name);
  }
  if (installed.origin == Origin::ArchPackage) {
    std::string package = installed.package.value_or(std::string(product.key));
    // This general wording stays when neither helper is found on PATH. If both are there, paru is
    // named, because the search stops at the first match.
    std::string command = fmt::format("your AUR helper (for example: yay -S {})", package);
    for (const char* helper : {"paru", "yay"}) {
      if (regular_file_in_path(helper)) {
        command = fmt::format("{} -S {}", helper, package);
        break;
      }
    }
    return fail("{} was installed from the AUR ({}). Update it with {}", product.name, package,
                command);
  }
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_native::install
