/*
 * Decides when to look for updates and which ones to install without being asked. The manual check
 * and the schedule both send CheckForUpdates to the backend, the schedule only when the interval
 * since settings.last_check has passed. The automatic pass then sends an install for each entry
 * that qualifies. The set auto_queued ties these together: it holds the app and label pairs
 * already sent, so repeated passes do not ask for the same update twice.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

namespace kelvane_launcher_ui::app {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace protocol = kelvane_launcher_core::protocol;
namespace cmd = protocol::command;
using ov_settings::AutoCheck;
using settings::CheckEvery;

namespace {
constexpr std::string_view LOG_TARGET = "kelvane_launcher_ui::app";
}

void LauncherUi::check_now() {
  // Emptying the set lets a manual check bring back an automatic update that was sent before but
  // is still outstanding.
  auto_queued.clear();
  backend->send(cmd::CheckForUpdates{true});
  backend->send(cmd::RescanInstalled{});
  last_refresh = backend->now();
}

std::optional<std::int64_t> LauncherUi::check_interval() const {
  if (provider::current().branded) {
    switch (settings.orvik.automatic_checks) {
      case AutoCheck::Off: return std::nullopt;
      case AutoCheck::Daily: return DAILY_CHECK_INTERVAL;
      case AutoCheck::Weekly: return WEEKLY_CHECK_INTERVAL;
    }
    // Reached only when the stored value matches none of the cases; it counts as no automatic
    // checks.
    return std::nullopt;
  }
  // The three automatic choices share the label "Automatically" and
  // behave alike.
  if (settings.check_every == CheckEvery::Never) return std::nullopt;
  return GENERIC_CHECK_INTERVAL;
}

void LauncherUi::run_schedule(std::int64_t now) {
  const auto interval = check_interval();
  if (!interval || checking) return;
  // The subtraction is done without overflow for far-off stored times.
  auto elapsed_at_least = [](std::int64_t now, std::int64_t then, std::int64_t span) {
    // With now 100, then 40 and span 60 the difference is 60, so the span has passed. With then
    // 200 the first test gives false before any subtraction.
    return now >= then && static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then) >=
                              static_cast<std::uint64_t>(span);
  };
  const auto& last = settings.last_check;
  // Without a recorded check one is due at once.
  const bool due = !last || elapsed_at_least(now, *last, *interval);
  if (!due) return;
  // Until CheckFinished moves last_check the check stays due; a backend that
  // does not start it (one check at a time, throttled) is asked again only
  // after a while.
  if (schedule_asked_at && !elapsed_at_least(now, *schedule_asked_at, SCHEDULE_RETRY_SECONDS) &&
      now >= *schedule_asked_at)
    return;
  schedule_asked_at = now;
  backend->send(cmd::CheckForUpdates{false});
}

std::size_t LauncherUi::update_count() const {
  std::size_t n = 0;
  for (const auto& e : entries)
    if (!settings.hidden.contains(std::string(e.key())) && status_of(e) == model::Status::UpdateAvailable) ++n;
  return n;
}

void LauncherUi::trigger_auto_updates() {
  if (!capabilities.can_install || !settings.auto_update) return;

  std::vector<AutoKey> due;
  for (const auto& e : entries) {
    if (settings.hidden.contains(std::string(e.key()))) continue;
    if (status_of(e) != model::Status::UpdateAvailable) continue;
    if (e.job || e.download_ready) continue;
    const auto* release = e.found_release();
    if (!release) continue;
    // A blocked fit holds the update back only when the release carries assets.
    if (!release->assets.empty() && e.fit && e.fit->blocked) continue;
    AutoKey key{std::string(e.key()), release_label(e, *release)};
    if (auto_queued.contains(key)) continue;
    due.push_back(std::move(key));
  }
  // Sending starts only after the walk over entries has ended, so a change to entries during a
  // send cannot upset that walk.
  for (auto& key : due) {
    kelvane_base::log::info(LOG_TARGET, "auto-update: queuing update for {} to {}", key.first, key.second);
    // The id is copied out first because the next line moves the key into the set.
    std::string id = key.first;
    auto_queued.insert(std::move(key));
    backend->send(cmd::InstallOrUpdate{std::move(id)});
  }

  // The launcher's own update uses the same set under its catalog key. It is not subject to the
  // hidden list, and it waits while launcher_job is set.
  if (capabilities.can_self_update && launcher_update && !launcher_job) {
    AutoKey key{std::string(provider::current().launcher.key), launcher_update->version_label()};
    if (!auto_queued.contains(key)) {
      kelvane_base::log::info(LOG_TARGET, "auto-update: queuing launcher self-update to {}", key.second);
      auto_queued.insert(std::move(key));
      backend->send(cmd::UpdateLauncher{});
    }
  }
}

}  // namespace kelvane_launcher_ui::app
