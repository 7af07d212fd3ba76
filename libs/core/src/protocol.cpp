/*
 * Carries events from producers to a consumer and gives commands and events printable names.
 * Producers call push, which stores the event under a lock and then signals through the wake
 * callback; the consumer answers by calling take, which empties the queue in one step. The
 * remaining functions hold no state.
 */
#include "kelvane_launcher_core/protocol.hpp"

#include <array>
#include <chrono>
#include <limits>

namespace kelvane_launcher_core::protocol {

EventQueue::EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void EventQueue::push(Event event) {
  {
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
  }
  // Called after the lock is released, so a callback that calls take() at once does not deadlock.
  // It runs on the pushing thread, once for each event.
  if (wake_) wake_();
}

std::vector<Event> EventQueue::take() {
  std::vector<Event> out;
  std::lock_guard guard(lock_);
  // The swap hands over the whole batch in push order and keeps the lock time short. A wake may
  // find nothing here if an earlier take() already collected its event.
  out.swap(events_);
  return out;
}

std::string_view reveal_label(platform::Os os) {
  switch (os) {
    case platform::Os::Windows:
      return "Show in Explorer";
    case platform::Os::MacOs:
      return "Show in Finder";
    default:
      return "Show in Files";
  }
}

// Whole seconds since the Unix epoch; a clock set before 1970 gives 0, never a negative number.
std::int64_t wall_clock_now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto s = duration_cast<seconds>(since).count();
  if (s < 0) return 0;
  if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(s);
}

std::string_view name(const Command& command) {
  // The names must stand in the order of the variant's alternatives, since index() selects them.
  // Too many names fail to compile, but a missing one only leaves an empty name at the end.
  static constexpr std::array<std::string_view, std::variant_size_v<Command>> names = {
      "ConfigureRepositories", "AddRepository", "DownloadCache", "CheckForUpdates", "RescanInstalled",
      "InstallOrUpdate",       "RollBack",      "Uninstall",     "Launch",          "Reveal",
      "Pause",                 "Cancel",        "UpdateLauncher", "FetchPictures",  "SetOptions"};
  return names[command.index()];
}

std::string_view name(const Event& event) {
  static constexpr std::array<std::string_view, std::variant_size_v<Event>> names = {
      "RepositoriesRefreshed", "RepositoryCandidate", "CacheReport",    "MachineReport", "RollbackAvailable",
      "FitReport",             "ProductLatest",       "LauncherUpdate", "NoLauncherUpdate", "Quit",
      "Notices",               "InstalledState",      "JobProgress",    "PartialDownload", "DownloadReady",
      "Outcome",               "PictureFetched",      "CheckStarted",   "CheckFinished"};
  return names[event.index()];
}

}  // namespace kelvane_launcher_core::protocol
