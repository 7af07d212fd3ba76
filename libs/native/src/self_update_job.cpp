/*
 * Carries out the launcher's update of itself, from picking the package to scheduling the restart.
 * A worker builds hooks over the shared state and hands them to the update routine, which picks an
 * asset, downloads it, passes the gate, installs, and starts a detached shell for the relaunch.
 * The gate holds the install back until no other job is running and then marks the launcher as
 * restarting. Branded and unbranded catalogs take separate paths with different checks. The worker
 * ends by emitting either a quit or a failed outcome.
 */
#include "kelvane_launcher_native/self_update_job.hpp"

#include "backend_workers.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_settings.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvane_launcher_native {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;
namespace phase = kelvane_launcher_core::protocol::job_phase;
using kelvane_base::fail;
using kelvane_base::ok;
using kelvane_base::Status;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::protocol::JobPhase;

namespace self_update {

fs::path self_destination(const Install& install) { return path_of(install); }

// With sh -c, the argument after the script becomes $0. The literal "sh" fills that place so that
// pid, program and target reach the script as $1, $2 and $3.
std::vector<std::string> relaunch_arguments(int pid, const std::string& program, const std::string& target) {
  return {"-c", std::string(kRelaunchScript), "sh", std::to_string(pid), program, target};
}

Status relaunch_after_exit(int pid, const std::string& program, const std::string& target) {
  process::Command command("/bin/sh");
  process::clean_appimage_env(command);
  for (auto& a : relaunch_arguments(pid, program, target)) command.arg(std::move(a));
  // The restarted launcher would inherit the override and go on reporting the pretended version
  // instead of its own.
  command.env_remove.emplace_back("KELVANE_LAUNCHER_PRETEND_VERSION");
  if (auto r = process::spawn_detached(std::move(command)); !r.ok()) {
    return fail("couldn't schedule the restart ({})", r.error());
  }
  return ok();
}

// Takes the names by value because it sorts them in place. Duplicates go before the count, so two
// jobs that are both called "another app" read as one: {"B", "A", "B"} becomes "A, B were still
// installing".
std::string still_installing_message(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string apps;
  for (const auto& n : names) {
    if (!apps.empty()) apps += ", ";
    apps += n;
  }
  const bool one = names.size() == 1;
  return fmt::format(
      "Orvik Launcher didn't restart to update: {} {} still installing. Answer or close any password prompt, "
      "let {} finish or cancel {}, then press Update and restart again.",
      apps, one ? "was" : "were", one ? "it" : "them", one ? "it" : "them");
}

namespace {

// Tag and time each take a line, the layout just_updated_to reads back; change both together.
Status write_record_file(const paths::Paths& paths, const kelvane_launcher_core::release::Release& release) {
  return paths::write_atomic(paths.data / self_update::RECORD_FILE, fmt::format("{}\n{}\n", release.tag, paths::now()));
}

// A copy that isn't an app bundle gives nullopt, so the installer is told of no existing install.
std::optional<kelvane_launcher_core::status::Installed> installed_state(const Install& install) {
  if (const auto* bundle = std::get_if<AppBundle>(&install)) {
    kelvane_launcher_core::status::Installed s;
    s.path = bundle->path.string();
    s.origin = kelvane_launcher_core::status::Origin::Bundle;
    return s;
  }
  return std::nullopt;
}

}  // namespace

// Returns ok only once the restart is scheduled; the caller must then let this process end. A
// failing step returns its own message and skips what follows, except in the unbranded path, where
// a failed record write is just logged.
Status update(const Install& install, const kelvane_launcher_core::release::Release& release,
              const kelvane_launcher_core::platform::Platform& platform, const http::Http& http,
              const paths::Paths& paths, const http::Stop& stop, const UpdateHooks& hooks) {
  const Catalog& catalog = provider::current();
  const auto& row = catalog.launcher;
  const PackageKind own_kind = kind_of(install);
  std::optional<std::pair<kelvane_launcher_core::release::Asset, PackageKind>> chosen;
  if (catalog.branded) {
    chosen = ov_channel::selected_asset_with_kinds(row.key, release, ov_channel::product_kinds(row.key),
                                                    hooks.roots, hooks.clock);
  } else {
    std::vector<std::string> prefixes;
    prefixes.emplace_back(row.key);
    // Only the format of the running copy is asked for, so a release that lacks it ends in the
    // "has no" message below.
    std::vector<PackageKind> kinds{own_kind};
    if (auto p = kelvane_launcher_core::platform::pick_asset(release, prefixes, platform, kinds); p && p->asset) {
      chosen.emplace(*p->asset, p->kind);
    }
  }
  if (!chosen) {
    return fail("{} {} has no {} for {}", row.name, release.version_label(), label_of(install), platform.label());
  }
  const auto& [asset, kind] = *chosen;
  // Refused before the download, so a mismatch costs no transfer.
  if (kind != own_kind) {
    return fail("The update package format differs from this installation / صيغة التحديث لا تطابق التثبيت الحالي");
  }
  install::InstallJob job{&http, paths, stop, hooks.progress, hooks.clock};

  if (catalog.branded) {
    auto roots = install::ProductRoots::current(paths);
    if (!roots.ok()) return fail("{}", roots.error());
    fs::path destination = (kind == PackageKind::AppImage || kind == PackageKind::TarGz)
                               ? roots->apps / std::string(row.key)
                               : self_destination(install);
    // Asked before the download, so a refused asset isn't fetched, and again after verification,
    // because the clock has moved on while the file was coming in.
    if (auto a = ov_channel::authorize(asset, destination, hooks.clock); !a.ok()) return a;
    auto file = install::download(release.assets, asset, job);
    if (!file.ok()) return fail("{}", file.error());
    if (auto v = ov_channel::verify_download(asset, *file, hooks.roots, hooks.clock); !v.ok()) return v;
    if (auto a = ov_channel::authorize(asset, destination, hooks.clock); !a.ok()) return a;
    // The gate comes after download and verification, so other jobs may go on during the transfer
    // and only the install itself has to wait for them.
    if (auto g = hooks.gate(); !g.ok()) return g;
    const int pid = static_cast<int>(::getpid());
    if (kind != PackageKind::Dmg) return fail("This launcher package cannot be self-updated on this platform");
    auto record = install::install_verified_self(row, release, asset, *file, installed_state(install), paths,
                                                 hooks.progress, &stop);
    if (!record.ok()) return fail("{}", record.error());
    // The manifest record is saved before the installer is removed and before the restart is
    // scheduled. If saving fails, the installer stays and no restart follows.
    if (auto s = hooks.save_record(row.key, *record); !s.ok()) return s;
    ov_settings::remove_installer(paths.keep_installers, *file);
    if (auto w = write_record_file(paths, release); !w.ok()) return w;
    // Starts the path the install reported, not the path this process was launched from.
    return relaunch_after_exit(pid, hooks.open_program, record->path.string());
  }

  auto file = install::download(release.assets, asset, job);
  if (!file.ok()) return fail("{}", file.error());
  if (auto g = hooks.gate(); !g.ok()) return g;
  hooks.progress(phase::Installing{});
  // Written before the install on purpose: a failed install still leaves
  // the record of what was attempted.
  if (auto w = write_record_file(paths, release); !w.ok()) {
    kelvane_base::log::warn("kelvane_launcher_native::self_update", "couldn't record the self-update: {}",
                            w.error());
  }
  const int pid = static_cast<int>(::getpid());
  if (!std::holds_alternative<AppBundle>(install)) {
    return fail("this copy of {} can't update itself; download the new version instead", row.name);
  }
  install::macos::AppExpectation expect{std::string(kelvane_build::signing_team), release.version, &stop};
  auto app = install::macos::install_dmg(row, *file, installed_state(install), paths, expect);
  // Only an installed update lets its installer go. One stopped by a quit or
  // a cancel, or failed, keeps the checked file, and the next attempt takes
  // it up without fetching it again, as a product's install does.
  if (!app.ok()) return fail("{}", app.error());
  std::error_code ec;
  // The error is dropped on purpose: a leftover installer is no reason to fail an update that is
  // already in place.
  fs::remove(*file, ec);
  return relaunch_after_exit(pid, hooks.open_program, app->string());
}

}  // namespace self_update

namespace backend {

// Every path through the body settles on one result, which decides the single closing event. The
// initial "internal error" stands until a branch replaces it.
void workers::update_launcher(LauncherInput in, JobRegistration registration) {
  Shared& shared = *in.shared;
  const std::string key(provider::current().launcher.key);
  // A second in the past, so the first progress report isn't held back by the 50 ms limit.
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  kelvane_base::Status result = fail("internal error");
  try {
    // Taken before the wait on the downloads gate, so that a cancel or pause ends that wait too.
    const http::Stop admitted = registration.stop();
    if (!in.http) {
      result = fail("secure connections aren't available on this system");
    } else if (!shared.downloads_gate.wait_open(admitted)) {
      // A Clear of the download folder ran; asked to stop while waiting for it.
      result = fail(admitted.state() == http::Stop::kCancel ? "cancelled" : "paused");
    } else {
      self_update::UpdateHooks hooks;
      hooks.open_program = in.open_program;
      hooks.clock = in.shared->clock;
      hooks.roots = in.shared->roots();
      hooks.progress = [&](const JobPhase& p) {
        auto now = std::chrono::steady_clock::now();
        // Only reports from the middle of a download are thinned out. Zero and the full total
        // always pass, as do other phases. After a report at 0 ms, one at 20 ms is dropped and one
        // at 60 ms goes out.
        if (const auto* d = std::get_if<phase::Downloading>(&p); d && d->done != 0 && d->done != d->total) {
          if (now < last || now - last < std::chrono::milliseconds(50)) return;
        }
        last = now;
        shared.emit(ev::JobProgress{key, p});
      };
      const http::Stop stop = registration.stop();
      // Everything but the stop is captured by reference, so the hooks must not outlive this call.
      hooks.gate = [&, stop]() -> kelvane_base::Status {
        auto start = std::chrono::steady_clock::now();
        bool first = true;
        for (;;) {
          if (stop.state() == http::Stop::kCancel) return fail("cancelled");
          if (stop.state() == http::Stop::kPause) return fail("paused");
          std::vector<std::string> names;
          // Looking for other jobs and setting the restart flag belong in one call. Split in two,
          // a job could start between them and be cut off by the quit.
          bool alone = shared.jobs.with([&](auto& jobs) {
            for (const auto& [id, s] : jobs) {
              // The launcher's own job must not count, or the gate would wait for itself until the
              // limit.
              if (id == key) continue;
              const auto* row = provider::current().find_product(id);
              names.emplace_back(row != nullptr ? std::string(row->name) : std::string("another app"));
            }
            if (!names.empty()) return false;
            shared.restarting.exchange(true);
            return true;
          });
          if (alone) return kelvane_base::ok();
          // Tested after a look at the jobs, so even a wait limit of zero gets one try.
          if (std::chrono::steady_clock::now() - start >= in.wait_limit) {
            return fail("{}", self_update::still_installing_message(std::move(names)));
          }
          // Sent once, and only when the first look found other jobs, so a free gate shows no
          // waiting phase.
          if (first) shared.emit(ev::JobProgress{key, phase::Waiting{}});
          first = false;
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      };
      // Through the shared manifest under its lock, so that a product job
      // saving the manifest later keeps the launcher's record.
      hooks.save_record = [&](std::string_view id, const manifest::Record& record) {
        return shared.manifest.with([&](manifest::Manifest& m) {
          m.apps[std::string(id)] = record;
          return m.save(shared.manifest_path);
        });
      };
      result = self_update::update(in.install, in.release, in.platform, *in.http, in.paths, stop, hooks);
    }
  } catch (...) {
    // Turns an exception into an ordinary failure, so the release and the closing event below
    // still happen.
    result = fail("{}", crash_text());
  }
  // Released before either event goes out, so whoever reacts to the event doesn't find this job
  // still registered.
  registration.release();
  if (result.ok()) {
    shared.emit(ev::Quit{});
  } else {
    // The gate may have set the flag before a later step failed. Left set, it would announce a
    // restart that isn't coming.
    shared.restarting.exchange(false);
    shared.emit(ev::Outcome{key, fail("{}", result.error())});
  }
}

}  // namespace backend
}  // namespace kelvane_launcher_native
