// Admission of update checks in both catalog modes, the signed-catalog
// check worker and the per-product package preferences of that mode.
#include "backend_workers.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"

namespace kelvane_launcher_native::backend {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::protocol::LatestRelease;
using kelvane_launcher_core::protocol::Source;
using workers::kTarget;

namespace {

// A check that crashes still ends for the window: its flag is cleared by the
// guard as the worker unwinds, and the window learns that the check is over.
void guarded_check(Shared& shared, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    kelvane_base::log::error(kTarget, "update check crashed: {}", workers::crash_text());
    shared.emit(ev::CheckFinished{std::nullopt, shared.now(), Source::Feed});
  }
}

}  // namespace

void NativeBackend::check(bool force) {
  const bool branded = provider::current().branded;
  if (branded && !http_) return;
  if (!branded && (!http_ || !source_)) {
    const Catalog& table = workers::builtin();
    for (const auto& row : table.products) {
      emit_in_order(shared_, ev::ProductLatest{lr::Failed{"secure connections aren't available"}, std::string(row.key), true});
    }
    return;
  }
  std::int64_t now = shared_->now();
  auto last = shared_->last_check.get();
  if (last && !force && now - *last <= 239) return;
  if (shared_->checking.exchange(true)) return;
  auto guard = std::make_shared<FlagGuard>(shared_->checking);
  if (branded) {
    workers::CheckInput input{paths_, *http_, shared_, own_install_, channel_anchors_, switches_, platform_};
    spawn_worker(*shared_, [input = std::move(input), guard]() mutable {
      auto shared = input.shared;
      guarded_check(*shared, [&] { workers::check_orvik(std::move(input), std::move(*guard)); });
    });
  } else {
    workers::FeedCheckInput input{paths_,    *http_, shared_, source_, platform_, options().prereleases,
                                  force,     feed_address(), start_thread_};
    spawn_worker(*shared_, [input = std::move(input), guard]() mutable {
      auto shared = input.shared;
      guarded_check(*shared, [&] { workers::feed_check(std::move(input), std::move(*guard)); });
    });
  }
}

void refresh_orvik_package_preferences(Shared& shared, const std::optional<self_update::Install>& own_install) {
  const Catalog& catalog = provider::current();
  if (!catalog.branded) return;
  std::scoped_lock locks(shared.options.mutex(), shared.statuses.mutex(), shared.manifest.mutex());
  const auto& options = shared.options.unlocked();
  const auto& statuses = shared.statuses.unlocked();
  const auto& records = shared.manifest.unlocked().apps;
  for (const auto& row : catalog.products) {
    std::string id(row.key);
    std::optional<Installed> installed;
    if (auto it = statuses.find(id); it != statuses.end()) installed = it->second;
    std::optional<manifest::Record> record;
    if (auto it = records.find(id); it != records.end()) record = it->second;
    ov_channel::configure_product_kinds(id, install::choose_kinds(installed, record, options.preferred_kinds));
  }
  std::vector<PackageKind> own;
  if (own_install) own.push_back(self_update::kind_of(*own_install));
  ov_channel::configure_product_kinds(catalog.launcher.key, std::move(own));
}

namespace {

void finish_early(Shared& shared) {
  shared.emit(ev::CheckFinished{std::nullopt, shared.now(), Source::Feed});
}

// The manifest's records, and the identifiers of the products with an
// installed copy now.
std::pair<detect::Records, std::set<std::string>> installed_now(Shared& shared) {
  auto records = shared.manifest.with([](const auto& m) { return m.apps; });
  auto ids = shared.statuses.with([](const auto& s) {
    std::set<std::string> out;
    for (const auto& [k, v] : s) out.insert(k);
    return out;
  });
  for (const auto& row : provider::current().products) {
    if (shared.detect(row, records)) ids.insert(std::string(row.key));
    else ids.erase(std::string(row.key));
  }
  return {std::move(records), std::move(ids)};
}

const ov_channel::Anchors& anchors_of(const workers::CheckInput& in) {
  static const ov_channel::Anchors& builtin = *new ov_channel::Anchors(ov_channel::Anchors::builtin());
  return in.anchors ? *in.anchors : builtin;
}

// Per product, what the refreshed channels and repositories say, in the
// order the window expects from a check.
void report_products(Shared& shared, const workers::CheckInput& in, const detect::Records& records,
                     const std::optional<std::string>& channel_error) {
  const paths::Clock& clock = shared.clock;
  for (const auto& row : provider::current().products) {
    std::string id(row.key);
    auto found = shared.detect(row, records);
    shared.statuses.with([&](auto& s) {
      if (found) s[id] = *found;
      else s.erase(id);
    });
    shared.emit(ev::InstalledState{id, found});
    shared.emit(ev::RollbackAvailable{id, install::rollback_available(row, in.paths.data)});
  }

  refresh_orvik_package_preferences(shared, in.own_install);
  shared.releases.with([](auto& r) { r.clear(); });
  shared.launcher_update.set(std::nullopt);

  const Catalog& catalog = provider::current();
  auto resolve = [&](const CatalogApp& row, bool is_launcher) {
    std::string id(row.key);
    LatestRelease latest = channel_error ? LatestRelease(lr::Failed{*channel_error}) : ov_channel::latest(row, clock);
    auto fit = ov_channel::fit(id, clock);
    bool announced = false;
    if (!is_launcher && !channel_error && std::holds_alternative<lr::Failed>(latest)) {
      // The check failed for want of answers: the release found before is
      // still the one an install or a kept download goes on with.
      if (auto kept = ov_channel::kept_release(row, clock))
        shared.releases.with([&](auto& r) { r[id] = std::move(*kept); });
    }
    if (const auto* found = std::get_if<lr::Found>(&latest)) {
      if (!is_launcher) {
        shared.releases.with([&](auto& r) { r[id] = found->release; });
      } else if (!fit.blocked && found->release.version &&
                 kelvane_launcher_core::version::is_newer(*found->release.version, self_update::current_version())) {
        shared.launcher_update.set(found->release);
        shared.emit(ev::LauncherUpdate{found->release});
        announced = true;
      }
    }
    if (is_launcher && !announced) {
      std::optional<std::string> reason;
      if (const auto* failed = std::get_if<lr::Failed>(&latest)) reason = failed->error;
      else if (fit.blocked) reason = ov_channel::joined_reasons(fit.reasons);
      shared.emit(ev::NoLauncherUpdate{reason});
    }
    shared.emit(ev::FitReport{id, fit.reasons, fit.blocked});
    if (!is_launcher) shared.emit(ev::ProductLatest{std::move(latest), id, false});
  };
  for (const auto& row : catalog.products) resolve(row, false);
  resolve(catalog.launcher, true);
}

// A download kept from an install that did not finish (killed, or a step
// failed) can be planned only once the releases are known: reported right
// after them, the row offers to go on with it at once and after every
// restart alike, rather than only once some later rescan came.
// A check tells only of the downloads that wait, before its CheckFinished:
// the window's rows already know that the others have none, and a caller
// that reads a check's events up to CheckFinished meets none after it.
void report_planned_downloads(Shared& shared, const workers::CheckInput& in, bool only_waiting) {
  for (const auto& row : provider::current().products) report_partial(row, shared, in.paths, in.platform, only_waiting);
}

// What the last check found, from what it kept, checked again now; false
// when that is not all there (nothing is then shown or stored).
bool replay_last_check(const workers::CheckInput& in) {
  Shared& shared = *in.shared;
  const paths::Clock& clock = shared.clock;
  auto [records, ids] = installed_now(shared);
  auto replayed = ov_repositories::replay(in.paths, ids, clock, in.switches);
  if (!replayed.complete || !ov_repositories::configuration_matches(replayed.report.repositories)) return false;
  auto channel_products = ov_channel::replay(in.paths.cache / ov_channel::ANSWERS_FILE, anchors_of(in), clock,
                                             in.switches.allow_unsigned);
  if (!channel_products) return false;
  auto report = std::move(replayed.report);
  std::optional<std::string> channel_error;
  if (auto merged = ov_repositories::include_channel_products(report, std::move(*channel_products)); !merged.ok())
    channel_error = merged.error();
  if (auto replaced = provider::dynamic::replace_repository_products(report.products); !replaced.ok()) {
    kelvane_base::log::warn(kTarget, "Repository catalog rejected: {}", replaced.error());
    return false;
  }
  shared.emit(ev::RepositoriesRefreshed{report});
  report_products(shared, in, records, channel_error);
  report_planned_downloads(shared, in, false);
  kelvane_base::log::info(kTarget, "showing the last update check's results, checked again");
  return true;
}

}  // namespace

void workers::replay_orvik(CheckInput in) {
  Shared& shared = *in.shared;
  try {
    std::unique_lock refreshing(shared.refreshing);
    // A check that runs or has run tells more than what the last one kept.
    if (shared.checking.load() || shared.last_check.get()) return;
    if (replay_last_check(in)) return;
  } catch (...) {
    kelvane_base::log::error(kTarget, "replay of the last check crashed: {}", workers::crash_text());
  }
  // Nothing is known: the check runs now, whatever the schedule says, so
  // that no product waits for one.
  if (shared.checking.exchange(true)) return;
  FlagGuard checking(shared.checking);
  guarded_check(shared, [&] { workers::check_orvik(std::move(in), std::move(checking)); });
}

void workers::check_orvik(CheckInput in, FlagGuard checking) {
  Shared& shared = *in.shared;
  std::unique_lock refreshing(shared.refreshing);
  shared.emit(ev::CheckStarted{});
  auto [records, ids] = installed_now(shared);

  const paths::Clock& clock = in.shared->clock;
  auto report = ov_repositories::refresh(in.http, in.paths, ids, clock, in.switches);
  if (!ov_repositories::configuration_matches(report.repositories)) {
    report = ov_repositories::refresh(in.http, in.paths, ids, clock, in.switches);
    if (!ov_repositories::configuration_matches(report.repositories)) {
      checking.release();
      finish_early(shared);
      return;
    }
  }

  std::optional<std::string> channel_error;
  auto channel_products = ov_channel::refresh(in.http, anchors_of(in), clock, in.switches.allow_unsigned,
                                              in.paths.cache / ov_channel::ANSWERS_FILE);
  if (auto merged = ov_repositories::include_channel_products(report, std::move(channel_products)); !merged.ok()) {
    channel_error = merged.error();
  }

  if (auto replaced = provider::dynamic::replace_repository_products(report.products); !replaced.ok()) {
    finish_early(shared);
    checking.release();
    kelvane_base::log::warn(kTarget, "Repository catalog rejected: {}", replaced.error());
    return;
  }
  shared.emit(ev::RepositoriesRefreshed{report});
  report_products(shared, in, records, channel_error);
  report_planned_downloads(shared, in, true);

  shared.last_check.set(shared.now());
  checking.release();
  shared.emit(ev::CheckFinished{std::nullopt, shared.now(), Source::Feed});
}

}  // namespace kelvane_launcher_native::backend
