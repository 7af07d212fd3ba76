#pragma once
// What passes between the window and the backend. The window holds one
// Backend, hands it Commands and, once per frame, collects the Events the
// backend queued. The values are plain data moved between threads.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/repository.hpp"
#include "kelvane_launcher_core/status.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane_launcher_core::protocol {

using repository::RepositoryConfig;
using repository::RepositoryReport;

namespace detail {
template <class T>
bool same(const kelvane_base::Result<T>& a, const kelvane_base::Result<T>& b) {
  if (a.ok() != b.ok()) return false;
  return a.ok() ? *a == *b : a.error() == b.error();
}
}  // namespace detail

enum class CacheAction : std::uint8_t {
  Report = 0,  // only report the folder and its size
  Open = 1,    // create the folder if needed and open it in the file manager
  Clear = 2,   // delete the cached files
};

struct BackendOptions {
  std::vector<platform::PackageKind> preferred_kinds;  // in order of preference
  bool keep_installers = false;
  bool prereleases = false;
  bool operator==(const BackendOptions&) const = default;
};

struct Capabilities {
  std::string reveal_label;  // "Show in Finder", "Show in Explorer" or "Show in Files"
  bool can_install = false;
  bool can_self_update = false;
  bool operator==(const Capabilities&) const = default;
};

// Where the answers of an update check came from; a larger value outranks a
// smaller one when a check combines its products' answers.
enum class Source : std::uint8_t {
  Feed = 0,         // the release feed, or a signed-catalog check
  Api = 1,          // the source-hosting service's API
  WebPages = 2,     // its web release pages
  RateLimited = 3,  // its request limit was reached for at least one product
};

namespace job_phase {
struct Downloading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Downloading&) const = default;
};
struct Reconnecting {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Reconnecting&) const = default;
};
struct Verifying {
  bool operator==(const Verifying&) const = default;
};
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Installing {
  bool operator==(const Installing&) const = default;
};
struct Removing {
  bool operator==(const Removing&) const = default;
};
}  // namespace job_phase

using JobPhase = std::variant<job_phase::Downloading, job_phase::Reconnecting, job_phase::Verifying,
                              job_phase::Waiting, job_phase::Installing, job_phase::Removing>;

namespace latest_release {
struct Found {
  release::Release release;
  bool operator==(const Found&) const = default;
};
struct NotPublished {
  bool operator==(const NotPublished&) const = default;
};
struct Failed {
  std::string error;
  bool operator==(const Failed&) const = default;
};
}  // namespace latest_release

using LatestRelease = std::variant<latest_release::Found, latest_release::NotPublished, latest_release::Failed>;

// "id" is always a product key of the catalog.
namespace command {
struct ConfigureRepositories {
  std::vector<RepositoryConfig> repositories;
  bool operator==(const ConfigureRepositories&) const = default;
};
struct AddRepository {
  std::string url;
  std::string public_key;
  bool operator==(const AddRepository&) const = default;
};
struct DownloadCache {
  CacheAction action = CacheAction::Report;
  bool operator==(const DownloadCache&) const = default;
};
struct CheckForUpdates {
  bool force = false;
  bool operator==(const CheckForUpdates&) const = default;
};
struct RescanInstalled {
  bool operator==(const RescanInstalled&) const = default;
};
struct InstallOrUpdate {
  std::string id;
  bool operator==(const InstallOrUpdate&) const = default;
};
struct RollBack {
  std::string id;
  bool operator==(const RollBack&) const = default;
};
struct Uninstall {
  std::string id;
  bool operator==(const Uninstall&) const = default;
};
struct Launch {
  std::string id;
  bool operator==(const Launch&) const = default;
};
struct Reveal {
  std::string id;
  bool operator==(const Reveal&) const = default;
};
struct Pause {
  std::string id;
  bool operator==(const Pause&) const = default;
};
struct Cancel {
  std::string id;
  bool operator==(const Cancel&) const = default;
};
struct UpdateLauncher {
  bool operator==(const UpdateLauncher&) const = default;
};
struct FetchPictures {
  std::string id;
  bool operator==(const FetchPictures&) const = default;
};
struct SetOptions {
  BackendOptions options;
  bool operator==(const SetOptions&) const = default;
};
}  // namespace command

using Command = std::variant<command::ConfigureRepositories, command::AddRepository, command::DownloadCache,
                             command::CheckForUpdates, command::RescanInstalled, command::InstallOrUpdate,
                             command::RollBack, command::Uninstall, command::Launch, command::Reveal,
                             command::Pause, command::Cancel, command::UpdateLauncher, command::FetchPictures,
                             command::SetOptions>;

namespace event {
struct RepositoriesRefreshed {
  RepositoryReport report;
  bool operator==(const RepositoriesRefreshed&) const = default;
};
struct RepositoryCandidate {
  kelvane_base::Result<RepositoryConfig> result;  // the checked candidate, or an error text
  bool operator==(const RepositoryCandidate& o) const { return detail::same(result, o.result); }
};
struct CacheReport {
  std::string folder;
  std::optional<std::string> error;
  std::uint64_t bytes = 0;
  bool busy = false;  // downloads are active
  // Of `bytes`: the partial files of paused downloads, which a Clear keeps
  // for their rows' Resume.
  std::uint64_t kept = 0;
  bool operator==(const CacheReport&) const = default;
};
struct MachineReport {
  std::string report;  // the computer's description as JSON
  bool operator==(const MachineReport&) const = default;
};
struct RollbackAvailable {
  std::string id;
  bool available = false;
  bool operator==(const RollbackAvailable&) const = default;
};
struct FitReport {
  std::string id;
  std::vector<std::pair<std::string, std::string>> reasons;  // (English, Arabic)
  bool blocked = false;
  bool operator==(const FitReport&) const = default;
};
struct ProductLatest {
  LatestRelease latest;
  std::string id;
  bool from_source = false;  // the source-hosting release source answered
  bool operator==(const ProductLatest&) const = default;
};
struct LauncherUpdate {
  release::Release release;
  bool operator==(const LauncherUpdate&) const = default;
};
struct NoLauncherUpdate {
  std::optional<std::string> reason;
  bool operator==(const NoLauncherUpdate&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct Notices {
  std::vector<feed::Notice> announcements;
  std::vector<feed::Notice> alerts;
  bool operator==(const Notices&) const = default;
};
struct InstalledState {
  std::string id;
  std::optional<status::Installed> installed;
  bool operator==(const InstalledState&) const = default;
};
struct JobProgress {
  std::string id;
  JobPhase phase;
  bool operator==(const JobProgress&) const = default;
};
struct Partial {
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  bool operator==(const Partial&) const = default;
};
struct PartialDownload {
  std::string id;
  std::optional<Partial> partial;
  bool operator==(const PartialDownload&) const = default;
};
struct DownloadReady {
  std::string id;
  bool ready = false;
  bool operator==(const DownloadReady&) const = default;
};
struct Outcome {
  std::string id;
  kelvane_base::Result<std::string> result;  // success text, or error text
  bool operator==(const Outcome& o) const { return id == o.id && detail::same(result, o.result); }
};
struct PictureFetched {
  std::string id;
  std::string picture;
  // The picture's bytes, as the backend read them once, or an error text:
  // the window opens no file of the cache itself.
  kelvane_base::Result<std::vector<std::uint8_t>> result;
  bool operator==(const PictureFetched& o) const {
    return id == o.id && picture == o.picture && detail::same(result, o.result);
  }
};
struct CheckStarted {
  bool operator==(const CheckStarted&) const = default;
};
struct CheckFinished {
  std::optional<std::int64_t> rate_limited_until;
  std::int64_t checked_at = 0;
  Source source = Source::Feed;
  bool operator==(const CheckFinished&) const = default;
};
}  // namespace event

using Event = std::variant<event::RepositoriesRefreshed, event::RepositoryCandidate, event::CacheReport,
                           event::MachineReport, event::RollbackAvailable, event::FitReport, event::ProductLatest,
                           event::LauncherUpdate, event::NoLauncherUpdate, event::Quit, event::Notices,
                           event::InstalledState, event::JobProgress, event::PartialDownload, event::DownloadReady,
                           event::Outcome, event::PictureFetched, event::CheckStarted, event::CheckFinished>;

// The window's one way to the backend. `send` never waits on the network or
// on a running job; every result comes back as an event through `poll`. All
// operations are called on the window's thread.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual void send(Command command) = 0;
  // Every event queued since the previous call, in queue order.
  virtual std::vector<Event> poll() = 0;
  virtual Capabilities capabilities() const = 0;
  // The system and processor the launcher is built for; fixed for the process.
  virtual platform::Platform platform() const = 0;
  // Wall-clock Unix seconds (see wall_clock_now).
  virtual std::int64_t now() const = 0;
};

// The queue between producers on any thread and `poll` on the window's
// thread. The lock is held only to append one event or to take the whole
// list; the wake-up call comes after it is released.
class EventQueue {
 public:
  explicit EventQueue(std::function<void()> wake = {});
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  void push(Event event);
  // Moves the whole queue out; allocates nothing when it is empty.
  std::vector<Event> take();

 private:
  std::mutex lock_;
  std::vector<Event> events_;
  std::function<void()> wake_;
};

// The label of the reveal action on a system.
std::string_view reveal_label(platform::Os os);

// The current time in whole Unix seconds: 0 before 1970, at most the largest
// signed 64-bit value.
std::int64_t wall_clock_now();

// The variant's name as written in the protocol, for log records.
std::string_view name(const Command& command);
std::string_view name(const Event& event);

}  // namespace kelvane_launcher_core::protocol
