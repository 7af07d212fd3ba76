// Product jobs (install, update, uninstall), rollbacks, the download-cache
// worker and the planning of a product's download.
#include "backend_workers.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_base/json.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_settings.hpp"
#include "kelvane_launcher_native/ov_tamsel.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <set>

namespace kelvane_launcher_native::backend {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;
namespace phase = kelvane_launcher_core::protocol::job_phase;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_launcher_core::protocol::JobPhase;
using workers::kTarget;

namespace {

std::optional<manifest::Record> record_of(Shared& shared, const std::string& id) {
  return shared.manifest.with([&](const auto& m) -> std::optional<manifest::Record> {
    auto it = m.apps.find(id);
    if (it == m.apps.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<Installed> status_of(Shared& shared, const std::string& id) {
  return shared.statuses.with([&](const auto& s) -> std::optional<Installed> {
    auto it = s.find(id);
    if (it == s.end()) return std::nullopt;
    return it->second;
  });
}

// Detects the product afresh, stores the answer and reports it.
void publish_installed(Shared& shared, const CatalogApp& product) {
  auto records = shared.manifest.with([](const auto& m) { return m.apps; });
  auto found = shared.detect(product, records);
  std::string id(product.key);
  shared.statuses.with([&](auto& s) {
    if (found) s[id] = *found;
    else s.erase(id);
  });
  shared.emit(ev::InstalledState{id, found});
}

// Passes download counts on at most every 50 ms; the first and the last
// count, and every other phase, always pass.
class ThrottledProgress {
 public:
  ThrottledProgress(std::shared_ptr<Shared> shared, std::string id)
      : shared_(std::move(shared)), id_(std::move(id)),
        last_(std::chrono::steady_clock::now() - std::chrono::seconds(1)) {}
  void operator()(const JobPhase& p) {
    auto now = std::chrono::steady_clock::now();
    if (const auto* d = std::get_if<phase::Downloading>(&p); d && d->done != 0 && d->done != d->total) {
      if (now < last_ || now - last_ < std::chrono::milliseconds(50)) return;
    }
    last_ = now;
    shared_->emit(ev::JobProgress{id_, p});
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::string id_;
  std::chrono::steady_clock::time_point last_;
};

Result<std::string> run_uninstall(const workers::JobInput& in, const http::Stop& stop,
                                  const std::optional<Installed>& installed,
                                  const std::optional<manifest::Record>& record) {
  const CatalogApp& product = *in.product;
  std::string id(product.key);
  in.shared->emit(ev::JobProgress{id, phase::Removing{}});
  if (!installed) return fail("{} isn't installed", product.name);
  auto shared = in.shared;
  install::Progress progress = [shared, id](const JobPhase& p) { shared->emit(ev::JobProgress{id, p}); };
  auto r = install::uninstall(product, *installed, record, in.paths, progress, &stop);
  if (!r.ok()) return fail("{}", r.error());
  shared->manifest.with([&](manifest::Manifest& m) {
    if (m.apps.erase(id) > 0) (void)m.save(shared->manifest_path);
  });
  return fmt::format("{} was removed", product.name);
}

Result<std::string> run_install(const workers::JobInput& in, const http::Stop& stop,
                                const std::optional<Installed>& installed,
                                const std::optional<manifest::Record>& record) {
  const CatalogApp& product = *in.product;
  std::string id(product.key);
  const bool branded = provider::current().branded;
  if (installed) {
    if (auto elsewhere = install::managed_elsewhere(product, *installed); !elsewhere.ok()) {
      return fail("{}", elsewhere.error());
    }
  }
  if (!in.http) return fail("secure connections aren't available on this system");
  if (!in.platform) return fail("this system isn't supported");
  auto release = in.shared->releases.with([&](const auto& r) -> std::optional<Release> {
    auto it = r.find(id);
    if (it == r.end()) return std::nullopt;
    return it->second;
  });
  if (!release) return fail("the latest release hasn't been found yet. Check for updates first.");
  // The release in the words the window uses beside the product's name: a
  // signed channel's build name ("1.1.0 r1") rather than its machine
  // version ("1.1.1"), so a toast and the card name one build alike.
  const std::string version = branded ? release->label_after(product.name) : release->version_label();
  const detect::Roots roots = in.shared->roots();
  auto picked = planned_asset(product, *release, *in.platform, in.options.preferred_kinds, installed, record,
                              roots, in.shared->clock);
  if (!picked) {
    return fail("{} {} has no download for {}", product.name, version, in.platform->label());
  }
  // The mark now names the installer too, so that a start after a kill can
  // tell an install that got as far as its records from one that did not.
  workers::mark_job(in.paths, workers::Marked::Install, id, product.name, picked->asset.sha256);
  paths::Paths job_paths = in.paths;
  job_paths.keep_installers = branded && in.options.keep_installers;
  ThrottledProgress reporter(in.shared, id);
  install::InstallJob job{&*in.http,
                          job_paths,
                          stop,
                          [&reporter](const JobPhase& p) { reporter(p); },
                          in.shared->clock,
                          {ov_channel::authorize,
                           [roots](const Asset& a, const install::ArtifactDigest& read, const paths::Clock& clock) {
                             return ov_channel::verify_download(a, read, roots, clock);
                           }},
                          {ov_tamsel::authorize,
                           [roots](const Asset& a, const install::ArtifactDigest& read, const paths::Clock& clock) {
                             return ov_tamsel::verify_download(a, read, roots, clock);
                           }}};
  // A Clear of the download folder that runs now would delete what this
  // job writes there: the job waits for it here, off the dispatch.
  if (!in.shared->downloads_gate.wait_open(stop)) {
    return fail(stop.state() == http::Stop::kCancel ? "cancelled" : "paused");
  }
  auto r = install::install(product, *release, picked->asset, picked->kind, installed, record, job);
  if (!r.ok()) {
    if (r.error() == "paused" && stop.state() == http::Stop::kRunning) {
      // The row offers Resume only where bytes were kept to go on from
      // (the job's end reports them); a download that never got any has
      // nothing to resume and is told as one that could not start.
      if (http::partial_bytes(job_paths.downloads() / picked->asset.name, picked->asset.size)) {
        return fail(
            "The download paused because the connection keeps dropping. Press Resume to continue where it "
            "stopped.");
      }
      return fail(
          "The download of {} couldn't start because no connection to the server could be made. Try again later.",
          product.name);
    }
    return fail("{}", r.error());
  }
  auto shared = in.shared;
  shared->manifest.with([&](manifest::Manifest& m) {
    bool changed = false;
    if (*r) {
      m.apps[id] = **r;
      changed = true;
    } else {
      changed = m.apps.erase(id) > 0;
    }
    if (changed) {
      if (auto saved = m.save(shared->manifest_path); !saved.ok()) {
        kelvane_base::log::warn(kTarget, "couldn't save the install record: {}", saved.error());
      }
    }
  });
  install::reached_step(7);
  // The install is done: what the job still does (reporting) is no part of it.
  workers::unmark_job(in.paths, workers::Marked::Install, id);
  if (!installed) return fmt::format("{} installed: {}", product.name, version);
  return fmt::format("{} updated to {}", product.name, version);
}

}  // namespace

// ---------------------------------------------------------------- admission

void NativeBackend::start_job(std::string_view id, bool uninstall) {
  const CatalogApp* product = provider::current().find_product(id, provider::Launcher::Excluded);
  if (product == nullptr) return;
  http::Stop stop;
  enum class Admit { Busy, Restarting, Yes };
  Admit admit = shared_->jobs.with([&](auto& jobs) {
    if (jobs.contains(std::string(id))) return Admit::Busy;
    if (shared_->restarting.load()) return Admit::Restarting;
    jobs.emplace(std::string(id), stop);
    return Admit::Yes;
  });
  if (admit == Admit::Busy) return;
  if (admit == Admit::Restarting) {
    emit_in_order(shared_, ev::Outcome{std::string(id), fail("{} is restarting to finish its update. Try again once "
                                                             "it's back.",
                                                             provider::current().launcher.name)});
    return;
  }
  auto reg = std::make_shared<JobRegistration>(shared_, std::string(id), stop);
  workers::JobInput input{paths_, options(), http_, shared_, product, platform_, uninstall};
  spawn_worker(*shared_, [input = std::move(input), reg]() mutable { workers::job(std::move(input), std::move(*reg)); });
}

// ---------------------------------------------------------------- job marks

namespace {

fs::path marks_folder(const paths::Paths& paths, workers::Marked job) {
  return paths.data / (job == workers::Marked::Install ? workers::INSTALLING_FOLDER : workers::ROLLING_BACK_FOLDER);
}

std::string_view job_word(workers::Marked job) { return job == workers::Marked::Install ? "install" : "rollback"; }

// What a mark holds, as far as it is ours: a JSON object with the name, the
// installer's digest once the job chose it, and the time it was written.
void read_mark(workers::JobMark& mark, std::string_view bytes) {
  auto parsed = kelvane_base::json::parse_strict(bytes);
  if (!parsed.ok() || !parsed->is_object()) return;
  if (auto it = parsed->find("name"); it != parsed->end() && it->is_string())
    mark.held_name = it->get<std::string>();
  if (auto it = parsed->find("sha256");
      it != parsed->end() && it->is_string() && kelvane_base::is_sha256_hex(it->get<std::string>()))
    mark.sha256 = kelvane_base::text::to_lower_ascii(it->get<std::string>());
  if (auto it = parsed->find("started"); it != parsed->end() && it->is_number_integer())
    mark.started = it->get<std::int64_t>();
}

}  // namespace

void workers::mark_job(const paths::Paths& paths, Marked job, std::string_view id, std::string_view name,
                       const std::optional<std::string>& sha256) {
  if (!install::safe_product_id(id)) return;
  kelvane_base::json::OrderedJson mark = kelvane_base::json::OrderedJson::object();
  mark["name"] = kelvane_base::text::to_valid_utf8(name);
  if (sha256) mark["sha256"] = kelvane_base::text::to_lower_ascii(*sha256);
  mark["started"] = paths::now();
  if (auto s = paths::write_atomic(marks_folder(paths, job) / std::string(id), kelvane_base::json::dump_compact(mark));
      !s.ok())
    kelvane_base::log::warn(kTarget, "{}: couldn't mark the {} as running ({})", id, job_word(job), s.error());
}

void workers::unmark_job(const paths::Paths& paths, Marked job, std::string_view id) {
  std::error_code ec;
  fs::remove(marks_folder(paths, job) / std::string(id), ec);
}

std::vector<workers::JobMark> workers::take_job_marks(const paths::Paths& paths) {
  constexpr std::uint64_t kMaxMark = 4096;
  std::vector<JobMark> all;
  for (Marked job : {Marked::Install, Marked::Rollback}) {
    std::vector<JobMark> marks;
    std::error_code ec;
    const fs::path folder = marks_folder(paths, job);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // The product is the one the file is named after; what the file holds
      // is read as a stored file (never through a link, never waiting on a
      // FIFO) and only as far as it is a mark of ours.
      JobMark mark;
      mark.job = job;
      mark.id = it->path().filename().string();
      std::error_code tec;
      if (!install::safe_product_id(mark.id) || it->symlink_status(tec).type() == fs::file_type::directory) continue;
      const auto read = kelvane_base::stored_file::read(it->path(), kMaxMark);
      if (read.read()) {
        read_mark(mark, read.bytes);
      } else if (read.state == kelvane_base::stored_file::State::Unreadable) {
        kelvane_base::log::warn(kTarget, "{}: the mark of a running {} couldn't be read ({})", mark.id,
                                job_word(job), read.problem);
      }
      marks.push_back(std::move(mark));
    }
    // Told once: the mark goes (a link itself, never what it points at).
    for (const auto& mark : marks) ::unlink((folder / mark.id).c_str());
    std::sort(marks.begin(), marks.end(), [](const JobMark& a, const JobMark& b) { return a.id < b.id; });
    all.insert(all.end(), std::make_move_iterator(marks.begin()), std::make_move_iterator(marks.end()));
  }
  return all;
}

std::string workers::JobMark::name(const Catalog& catalog) const {
  if (const CatalogApp* row = catalog.find_product(id)) return std::string(row->name);
  // A product of a user repository, which the catalog learns only later.
  const std::string held = kelvane_base::text::escape_controls(kelvane_base::text::trim(held_name));
  if (held.empty()) return id;
  return kelvane_base::text::shorten(held, 128);
}

bool workers::install_finished(const JobMark& mark, const paths::Paths& paths, const manifest::Manifest& manifest) {
  // A rollback killed once its older app was placed looks just as finished,
  // but the user asked for it and may not have it: it is told either way.
  if (mark.job != Marked::Install) return false;
  // Without the digest the job never reached its download: nothing was placed.
  if (!mark.sha256) return false;
  auto history = install::load_history(mark.id, paths.data);
  if (!history.ok() || !history->current || !history->current->asset.sha256) return false;
  const auto& current = *history->current;
  // The installer the job chose is current, and became so after the job
  // began: the same installer installed earlier says nothing of this job.
  if (kelvane_base::text::to_lower_ascii(*current.asset.sha256) != *mark.sha256 ||
      current.record.installed_at < mark.started)
    return false;
  auto record = manifest.apps.find(mark.id);
  return record != manifest.apps.end() && record->second.path == current.record.path &&
         record->second.version == current.record.version;
}

std::string workers::interrupted_text(Marked job, std::string_view name) {
  if (job == Marked::Install) return fmt::format("The install of {} was interrupted. Try again to finish it.", name);
  return fmt::format("The rollback of {} was interrupted. Roll back again if it still has the newer version.", name);
}

// ---------------------------------------------------------------- workers

void workers::job(JobInput in, JobRegistration registration) {
  const CatalogApp& product = *in.product;
  std::string id(product.key);
  kelvane_base::log::info(kTarget, "{}: starting {} job", product.name, in.uninstall ? "uninstall" : "install/update");
  if (!in.uninstall) mark_job(in.paths, Marked::Install, id, product.name);
  Result<std::string> result = fail("internal error");
  // A crash inside the engine still ends the job the normal way: the window
  // learns the state of the product and the product is free again.
  try {
    auto installed = status_of(*in.shared, id);
    auto record = record_of(*in.shared, id);
    result = in.uninstall ? run_uninstall(in, registration.stop(), installed, record)
                          : run_install(in, registration.stop(), installed, record);
  } catch (...) {
    result = fail("{}", crash_text());
    kelvane_base::log::error(kTarget, "{}: job crashed: {}", product.name, result.error());
  }
  try {
    report_partial(product, *in.shared, in.paths, in.platform);
    publish_installed(*in.shared, product);
    if (provider::current().branded) {
      in.shared->emit(ev::RollbackAvailable{id, install::rollback_available(product, in.paths.data)});
    }
  } catch (...) {
    kelvane_base::log::error(kTarget, "{}: job end failed: {}", product.name, crash_text());
  }
  if (!in.uninstall) unmark_job(in.paths, Marked::Install, id);
  registration.release();
  in.shared->emit(ev::Outcome{id, std::move(result)});
}

void workers::rollback(paths::Paths paths, std::shared_ptr<Shared> shared, const CatalogApp* product,
                       JobRegistration registration) {
  std::string id(product->key);
  Result<std::string> result = fail("internal error");
  try {
    // The mark names the kept installer the rollback puts back, as an
    // install's names the one it places.
    std::optional<std::string> kept;
    if (auto history = install::load_history(id, paths.data); history.ok() && history->previous)
      kept = history->previous->asset.sha256;
    mark_job(paths, Marked::Rollback, id, product->name, kept);
    install::Progress progress = [shared, id](const JobPhase& p) { shared->emit(ev::JobProgress{id, p}); };
    auto r = install::rollback(*product, paths, progress, &registration.stop());
    if (!r.ok()) {
      result = fail("{}", r.error());
    } else {
      result = shared->manifest.with([&](manifest::Manifest& m) -> Result<std::string> {
        m.apps[id] = *r;
        if (auto saved = m.save(shared->manifest_path); !saved.ok()) return fail("{}", saved.error());
        return fmt::format("{}: previous version restored / تم استعادة الإصدار السابق", product->name);
      });
    }
  } catch (...) {
    result = fail("{}", crash_text());
  }
  try {
    publish_installed(*shared, *product);
    shared->emit(ev::RollbackAvailable{id, install::rollback_available(*product, paths.data)});
  } catch (...) {
    kelvane_base::log::error(kTarget, "{}: rollback end failed: {}", product->name, crash_text());
  }
  unmark_job(paths, Marked::Rollback, id);
  registration.release();
  shared->emit(ev::Outcome{id, std::move(result)});
}

namespace {

// The file names of the partial downloads that the rows offer to resume:
// what report_partial finds for each product that no job runs for.
std::set<std::string> paused_downloads(Shared& shared, const paths::Paths& paths,
                                       const std::optional<Platform>& platform, const std::set<std::string>& running) {
  const BackendOptions options = shared.options.get();
  std::set<std::string> names;
  for (const auto& row : provider::current().products) {
    if (running.contains(std::string(row.key))) continue;
    auto plan = planned_download(row, shared, paths, platform, options);
    if (plan && http::partial_bytes(plan->destination, plan->size))
      names.insert(http::part_path(plan->destination, plan->size).filename().string());
  }
  return names;
}

}  // namespace

void workers::download_cache(CacheInput in) {
  const fs::path folder = in.paths.downloads();
  Shared& shared = *in.shared;
  const protocol::CacheAction action = in.action;
  ev::CacheReport report;
  // Bytes that are no UTF-8 become U+FFFD, so the folder can always be shown.
  report.folder = kelvane_base::text::to_valid_utf8(folder.string());
  // The `jobs` lock is held only to look: a slow disk or a large folder must
  // not keep a job from being admitted, paused or cancelled meanwhile. A
  // Clear closes the download folder's gate instead, which keeps every job
  // admitted from now on out of the folder until the deletions are over.
  bool clearing = false;
  std::set<std::string> running;
  {
    std::lock_guard lock(shared.jobs.mutex());
    for (const auto& [key, stop] : shared.jobs.unlocked()) running.insert(key);
    report.busy = !running.empty();
    if (action == protocol::CacheAction::Clear && !report.busy) {
      shared.downloads_gate.close();
      clearing = true;
    }
  }
  struct Reopen {
    DownloadsGate* gate;
    ~Reopen() {
      if (gate != nullptr) gate->open();
    }
  } reopen{clearing ? &shared.downloads_gate : nullptr};

  // A paused download is the user's to resume or discard from its row: a
  // Clear keeps it, and the report says how much of the folder that is.
  const std::set<std::string> paused = paused_downloads(shared, in.paths, in.platform, running);
  auto is_paused = [&](const fs::path& file) { return paused.contains(file.filename().string()); };

  std::optional<std::string> action_error;
  if (action == protocol::CacheAction::Open) {
    if (auto r = ov_settings::prepare_folder(folder); !r.ok()) {
      action_error = r.error();
      // The worker can wait for the opener: one that finds nothing to show
      // the folder with would otherwise leave the user without a word.
    } else if (auto o = process::open_watched(folder.string(), in.paths.tools); !o.ok()) {
      action_error = o.error();
    }
  } else if (action == protocol::CacheAction::Clear) {
    if (report.busy) {
      action_error = "Downloads are active; cache clearing is unavailable.";
    } else if (auto files = ov_settings::cache_files(folder); !files.ok()) {
      action_error = files.error();
    } else {
      for (const auto& f : *files) {
        if (is_paused(f.path)) continue;
        std::error_code ec;
        auto st = fs::symlink_status(f.path, ec);
        if (ec) {
          action_error = fmt::format("Could not inspect a cache file ({}).", ec.message());
          break;
        }
        if (st.type() != fs::file_type::regular) continue;
        if (!fs::remove(f.path, ec) || ec) {
          action_error = fmt::format("Could not clear a cache file ({}).",
                                     ec ? ec.message() : std::string("it was already gone"));
          break;
        }
      }
    }
    // A finished download waiting for its install may be gone now: every
    // row learns what is left before the report arrives.
    if (clearing) {
      for (const auto& row : provider::current().products) report_partial(row, shared, in.paths, in.platform);
    }
  }
  std::optional<std::string> listing_error;
  if (auto files = ov_settings::cache_files(folder); files.ok()) {
    report.bytes = ov_settings::total_size(*files);
    std::vector<ov_settings::CacheFile> kept;
    std::copy_if(files->begin(), files->end(), std::back_inserter(kept),
                 [&](const ov_settings::CacheFile& f) { return is_paused(f.path); });
    report.kept = ov_settings::total_size(kept);
  } else {
    report.bytes = 0;
    listing_error = files.error();
  }
  report.error = action_error ? action_error : listing_error;
  if (reopen.gate != nullptr) {
    reopen.gate->open();
    reopen.gate = nullptr;
  }
  shared.emit(std::move(report));
}

// ---------------------------------------------------------------- planning

std::optional<PickedAsset> planned_asset(const CatalogApp& product, const Release& release,
                                         const Platform& platform, const std::vector<PackageKind>& preferred,
                                         const std::optional<Installed>& installed,
                                         const std::optional<manifest::Record>& record,
                                         const detect::Roots& roots, const paths::Clock& clock) {
  auto kinds = install::choose_kinds(installed, record, preferred);
  if (provider::current().branded) {
    auto chosen = ov_channel::selected_asset_with_kinds(product.key, release, kinds, roots, clock);
    if (!chosen) return std::nullopt;
    return PickedAsset{chosen->first, chosen->second};
  }
  std::vector<std::string> prefixes{std::string(product.key)};
  for (auto p : product.asset_prefixes) prefixes.emplace_back(p);
  auto picked = kelvane_launcher_core::platform::pick_asset(release, prefixes, platform, kinds);
  if (!picked || picked->asset == nullptr) return std::nullopt;
  return PickedAsset{*picked->asset, picked->kind};
}

std::optional<PlannedDownload> planned_download(const CatalogApp& product, Shared& shared,
                                                const paths::Paths& paths, const std::optional<Platform>& platform,
                                                const BackendOptions& options) {
  std::string id(product.key);
  auto release = shared.releases.with([&](const auto& r) -> std::optional<Release> {
    auto it = r.find(id);
    if (it == r.end()) return std::nullopt;
    return it->second;
  });
  if (!release) return std::nullopt;
  auto installed = status_of(shared, id);
  auto record = record_of(shared, id);
  if (!platform) return std::nullopt;
  auto picked = planned_asset(product, *release, *platform, options.preferred_kinds, installed, record,
                              shared.roots(), shared.clock);
  if (!picked) return std::nullopt;
  if (!kelvane_launcher_core::release::valid_file_name(picked->asset.name)) return std::nullopt;
  return PlannedDownload{paths.downloads() / picked->asset.name, picked->asset.size};
}

void report_partial(const CatalogApp& product, Shared& shared, const paths::Paths& paths,
                    const std::optional<Platform>& platform, bool only_waiting) {
  const std::string id(product.key);
  // Planned without a lock (it reads the disk), told in turn: a report that
  // another reporter of the product overtook since it began planning may
  // rest on what that one already saw replaced (a release not yet known,
  // former options, a file since discarded), so it is planned again rather
  // than told after the newer one. The window's last word is then never
  // older than one it was already given.
  for (;;) {
    const std::uint64_t seen = shared.download_reports.with([&](auto& told) { return told[id]; });
    auto plan = planned_download(product, shared, paths, platform, shared.options.get());
    std::optional<ev::Partial> partial;
    bool ready = false;
    bool silent = only_waiting;
    if (plan) {
      if (auto bytes = http::partial_bytes(plan->destination, plan->size)) partial = ev::Partial{*bytes, plan->size};
      std::error_code ec;
      ready = fs::is_regular_file(plan->destination, ec) && fs::file_size(plan->destination, ec) == plan->size && !ec;
      silent = only_waiting && !partial && !fs::exists(plan->destination, ec);
    }
    if (shared.download_planned) shared.download_planned(id);
    const bool told = shared.download_reports.with([&](auto& told) {
      auto& count = told[id];
      if (count != seen) return false;
      // A silent report counts too: it says the window already knows.
      ++count;
      if (!silent) {
        shared.emit(ev::PartialDownload{id, partial});
        shared.emit(ev::DownloadReady{id, ready});
      }
      return true;
    });
    if (told) return;
  }
}

}  // namespace kelvane_launcher_native::backend
