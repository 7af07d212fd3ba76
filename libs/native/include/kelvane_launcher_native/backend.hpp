#pragma once
// The object behind the window's Backend: the state block shared by the
// window's thread and every worker, the command dispatch, product jobs,
// update checks of both catalog modes, rescans, pictures and the launcher's
// own update. Workers report only by queueing events.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/feed_throttle.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/install/macos.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_native/process.hpp"
#include "kelvane_launcher_native/self_update.hpp"
#include "kelvane_launcher_native/source.hpp"
#include "ov_machine/detect.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane_launcher_native::ov_channel {
struct Anchors;
}

namespace kelvane_launcher_native::backend {

namespace fs = std::filesystem;
namespace protocol = kelvane_launcher_core::protocol;
using kelvane_launcher_core::catalog::provider::Catalog;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::platform::Platform;
using kelvane_launcher_core::protocol::BackendOptions;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;
using kelvane_launcher_core::status::Installed;

// One value behind its own lock, held only to copy in or out (or for the
// few writes named where they happen). A worker that unwinds while holding
// it releases it, and the value stays usable by everybody else.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  T get() const {
    std::lock_guard l(lock_);
    return value_;
  }
  void set(T value) {
    std::lock_guard l(lock_);
    value_ = std::move(value);
  }
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard l(lock_);
    return f(value_);
  }
  template <class F>
  decltype(auto) with(F&& f) const {
    std::lock_guard l(lock_);
    return f(value_);
  }
  std::mutex& mutex() const { return lock_; }
  T& unlocked() { return value_; }  // only with mutex() held

 private:
  mutable std::mutex lock_;
  T value_{};
};

// Keeps jobs out of the download folder while a Clear empties it. A Clear
// starts only when no job is registered, and closes the gate under the
// `jobs` lock; a job admitted meanwhile waits at the gate on its own thread,
// where a pause or cancel still ends it. So neither the dispatch nor any
// Pause or Cancel ever waits for a cache action.
class DownloadsGate {
 public:
  void close();
  void open();
  // True once no Clear runs; false when `stop` asks to pause or cancel first.
  bool wait_open(const http::Stop& stop);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool clearing_ = false;
};

// How long the backend waits, when it goes, for its workers to end after
// it asked them to stop.
inline constexpr std::chrono::milliseconds QUIT_LIMIT{3000};
// A job stopped by the quit still detaches the disk image it opened.
static_assert(install::macos::DETACH_AFTER_STOP <= QUIT_LIMIT / 2);

// The backend's workers that were asked for and have not yet ended (their
// bodies and everything those captured released), so that the backend can
// wait for them before it goes. Shared with each worker, which may end
// after the block that counts it.
class WorkerCount {
 public:
  void enter();
  void leave();
  // True once no worker runs; false when `limit` passed first.
  bool wait_idle(std::chrono::milliseconds limit);
  std::size_t running() const;

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::size_t running_ = 0;
};

// The state block shared by the window's thread and every worker.
class Shared {
 public:
  explicit Shared(std::function<void()> wake) : events(std::move(wake)) {}

  void emit(Event event) { events.push(std::move(event)); }
  std::vector<Event> take() { return events.take(); }

  protocol::EventQueue events;
  Guarded<std::map<std::string, Release>> releases;
  Guarded<std::map<std::string, Installed>> statuses;
  Guarded<std::map<std::string, http::Stop>> jobs;
  Guarded<manifest::Manifest> manifest;
  Guarded<BackendOptions> options;
  Guarded<std::optional<std::int64_t>> last_check;
  Guarded<std::optional<Release>> launcher_update;
  Guarded<std::map<std::string, std::int64_t>> asked_at;
  Guarded<std::set<std::string>> answered;
  Guarded<std::uint32_t> feed_failures;
  Guarded<std::optional<std::int64_t>> feed_fetched_at;
  Guarded<feed_throttle::FeedThrottle> throttle;
  Guarded<std::set<std::string>> pictures_busy;
  DownloadsGate downloads_gate;
  std::atomic<bool> restarting{false};
  std::atomic<bool> checking{false};
  std::atomic<bool> detecting{false};
  std::atomic<bool> all_answered{false};
  // Set when the backend goes: no worker starts any more, and waits of the
  // running ones end early.
  std::atomic<bool> closing{false};
  std::shared_ptr<WorkerCount> workers = std::make_shared<WorkerCount>();
  // Held by a signed-catalog check for its whole run and by the start-up
  // replay of the last check, so that neither reports over the other.
  std::mutex refreshing;
  // How many times each product's planned download was reported. Checks,
  // the rescan, jobs and the options all report it, each planning from what
  // it reads at that moment; a report whose product was reported by another
  // since it began planning is planned again (see report_partial).
  Guarded<std::map<std::string, std::uint64_t>> download_reports;

  // Fixed at construction: the clock, where installed apps are looked for
  // and with which tools, and where "installed.json" lives.
  std::function<std::int64_t()> clock;
  std::optional<detect::Roots> detect_roots;
  process::ToolPaths tools;  // what detection reads bundles with
  fs::path manifest_path;
  // Called with the product's identifier between the planning of a
  // download report and its telling (see Config).
  std::function<void(std::string_view id)> download_planned;

  std::int64_t now() const { return clock ? clock() : paths::now(); }
  // Where installed apps are looked for, with the tools that read them: the
  // configured roots, else the system's. Every lookup of an installed app
  // (the Tamsel product's included) goes through these.
  detect::Roots roots() const;
  std::optional<Installed> detect(const CatalogApp& product, const detect::Records& records) const;
};

// Clears an atomic flag when it goes out of scope, on every path out of the
// worker that owns it (errors and exceptions included).
class FlagGuard {
 public:
  explicit FlagGuard(std::atomic<bool>& flag) : flag_(&flag) {}
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;
  FlagGuard(FlagGuard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
  ~FlagGuard() { release(); }
  void release() {
    if (flag_ != nullptr) flag_->store(false);
    flag_ = nullptr;
  }

 private:
  std::atomic<bool>* flag_;
};

// A job's entry in `jobs`, removed when the worker ends however it ends.
// Removal only takes out the entry that this registration made.
class JobRegistration {
 public:
  JobRegistration(std::shared_ptr<Shared> shared, std::string key, http::Stop stop)
      : shared_(std::move(shared)), key_(std::move(key)), stop_(std::move(stop)) {}
  JobRegistration(const JobRegistration&) = delete;
  JobRegistration& operator=(const JobRegistration&) = delete;
  JobRegistration(JobRegistration&&) noexcept = default;
  ~JobRegistration() { release(); }
  void release();
  const http::Stop& stop() const { return stop_; }

 private:
  std::shared_ptr<Shared> shared_;
  std::string key_;
  http::Stop stop_;
  bool released_ = false;
};

// Removes a product from `pictures_busy` when its picture worker ends.
class PicturesBusy {
 public:
  PicturesBusy(std::shared_ptr<Shared> shared, std::string id)
      : shared_(std::move(shared)), id_(std::move(id)) {}
  PicturesBusy(const PicturesBusy&) = delete;
  PicturesBusy& operator=(const PicturesBusy&) = delete;
  PicturesBusy(PicturesBusy&&) noexcept = default;
  ~PicturesBusy();

 private:
  std::shared_ptr<Shared> shared_;
  std::string id_;
};

// Starts a worker of `owner` with a 2 MiB stack, counted in its
// `workers` until the body and its captures are gone. The thread is made by
// a thread of its own, so the caller (often the window's thread) only
// queues the body; a body the system refuses a thread for is dropped, its
// guards released, and logged. Once `owner` is closing, nothing starts.
bool spawn_worker(Shared& owner, std::function<void()> body);
// Runs a short body on the thread that starts workers, after every worker
// asked for before it has been started and before any asked for later.
void run_in_order(std::function<void()> body);
// Queues an event from there: the event queue's lock is shared with every
// worker's progress, so the window's thread never waits for it inside send.
void emit_in_order(std::shared_ptr<Shared> shared, Event event);

// Makes a thread that the backend joins itself; throws std::system_error
// when the system refuses one, as std::thread does.
using ThreadStarter = std::function<std::thread(std::string name, std::function<void()> body)>;

// What start-up decides; tests inject their own values.
struct Config {
  std::optional<paths::Paths> paths;          // none: Paths::create, else the temporary layout
  std::optional<http::Options> http_options;  // none: Http::create()
  // The unit of a download's pauses between retries (1, 2, 4 … 30 units,
  // then it pauses itself), over either client set; none: as that set has it.
  std::optional<std::chrono::milliseconds> retry_second;
  bool no_http = false;                       // tests of the backend without network
  std::optional<source::Addresses> source_addresses;
  std::shared_ptr<source::ReleaseSource> release_source;  // none: GitHubSource (with a client set only)
  std::optional<detect::Roots> detect_roots;  // none: detect::Roots::current()
  bool own_install_given = false;             // use `own_install` instead of self_update::current
  std::optional<self_update::Install> own_install;
  std::optional<Platform> platform;  // none: the one this build installs for (a Mac with the stand-ins)
  // Every trust decision (channel and repository refresh, the check of an
  // added repository, install authorisation) reads the time from here.
  // Empty: the system clock.
  paths::Clock clock;
  // The platform layer: the folders apps are installed to and the macOS
  // tools run by path. The backend's paths carry both to every job,
  // detection, HTTP set-up and start-up repair. None: those `paths` carry
  // (the system's own unless a test gave others).
  std::optional<install::Roots> install_roots;
  std::optional<process::ToolPaths> tools;
  // Where the machine profile reads this computer from. The profile is the
  // process's one, detected once, so these are installed for the process
  // while the backend is made. None: as the process has them.
  std::optional<ov_machine::Sources> machine_sources;
  std::optional<std::string> feed_address;  // none: the environment once, here, else the default
  // The unsigned-repository switch and the core repository's address
  // override; none: read from the environment once, here.
  std::optional<ov_repositories::Switches> switches;
  // Detect the machine profile on a worker at start-up (signed-catalog mode),
  // so that no command ever pays for the first detection on the window's thread.
  bool warm_profile = true;
  // What the restart script runs to open the new copy.
  std::string relaunch_opener = "/usr/bin/open";
  // How long the launcher's update waits for other jobs to end.
  std::chrono::milliseconds other_jobs_limit{std::chrono::seconds(600)};
  // The keys the signed channels are checked against; none: the built-in
  // ones. Only tests, which sign with keys made at test time, give others.
  std::shared_ptr<const ov_channel::Anchors> channel_anchors;
  // How the release-feed check makes its resolver threads; none:
  // threads::spawn. Tests make it fail.
  ThreadStarter start_thread;
  // Runs on the reporting thread after a product's download report was
  // planned and before it is told; none: nothing. Tests hold a report there
  // to let another reporter overtake it.
  std::function<void(std::string_view id)> download_planned;
  // This copy holds the single-instance claim. One that runs without it
  // (another copy holds the port and could not be asked to quit) shares its
  // folders with a copy whose jobs may be running: its start repairs
  // nothing and removes nothing (no image detached, no staged copy, note or
  // job mark taken, no record rewritten).
  bool holds_claim = true;
};

class NativeBackend final : public protocol::Backend {
 public:
  explicit NativeBackend(std::function<void()> wake, Config config = {});
  // Stops the workers as stop_workers does, within what is left of the
  // first stop's limit (or QUIT_LIMIT when none came first), and waits for
  // the commands already sent, which use this object.
  ~NativeBackend() override;
  NativeBackend(const NativeBackend&) = delete;
  NativeBackend& operator=(const NativeBackend&) = delete;

  // Only queues the command; the thread that starts workers acts on it, in
  // the order commands were sent, so that no command's work (locks shared
  // with workers, reading the catalog, building texts, the first run of any
  // of that code) ever runs on the window's thread.
  void send(protocol::Command command) override;
  // Returns once every command sent before it has been acted on (its workers
  // asked for, its immediate events queued).
  void wait_dispatched() const;
  std::vector<Event> poll() override;
  protocol::Capabilities capabilities() const override;
  Platform platform() const override;
  std::int64_t now() const override;

  BackendOptions options() const;
  std::optional<Installed> installed(std::string_view id) const;

  // The process is ending: starts no more workers, stops every job as
  // Pause does (a download keeps what it fetched; a half-placed app is
  // undone), ends every transfer and waits up to `limit` for the commands
  // being acted on and the workers to end. True when none runs any more.
  // The first call fixes the end's deadline: a later one waits no longer.
  bool stop_workers(std::chrono::milliseconds limit = QUIT_LIMIT);

  // Start-up, in this order (the shell calls them once). In the
  // signed-catalog mode the replay waits for the window's first repository
  // list, then shows what the last check kept (or runs the check when
  // nothing was kept).
  void replay_cache();
  void detect_all();

  void check(bool force);
  void start_job(std::string_view id, bool uninstall);
  void fetch_screenshots(std::string_view id);

  const paths::Paths& folders() const { return paths_; }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  struct Pending;
  void repair_at_start();
  bool stop_until(std::chrono::steady_clock::time_point deadline);
  bool wait_dispatched_until(std::chrono::steady_clock::time_point deadline) const;
  void dispatch(protocol::Command command);
  void roll_back(std::string_view id);
  void launch(std::string_view id);
  void reveal(std::string_view id);
  void cancel(std::string_view id);
  void update_launcher();
  void set_options(BackendOptions options);
  void download_cache(protocol::CacheAction action);
  void add_repository(std::string url, std::string public_key);
  std::string feed_address() const;

  paths::Paths paths_;
  std::optional<http::Http> http_;
  std::optional<self_update::Install> own_install_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<source::ReleaseSource> source_;
  std::optional<Platform> platform_;
  std::optional<std::string> feed_address_;
  ov_repositories::Switches switches_;
  std::string relaunch_opener_;
  std::chrono::milliseconds other_jobs_limit_{};
  std::shared_ptr<const ov_channel::Anchors> channel_anchors_;
  ThreadStarter start_thread_;
  std::shared_ptr<Pending> pending_;
  std::atomic<bool> replay_armed_{false};
  // Fixed by the first stop (the owner's thread only).
  std::optional<std::chrono::steady_clock::time_point> stop_deadline_;
};

// A write killed between its staging file and its rename leaves that file
// for good (no later write reuses the name). At start, before anything of
// the launcher writes, this removes every such file its stored files can
// leave in its folders, whatever its age (the rollback store's are the
// start-up repair's). Only the copy that holds the single-instance port may
// call it: another copy's writes may be under way. The count removed.
std::size_t remove_staging_files(const paths::Paths& paths);

// ---- planning (jobs) ----

struct PickedAsset {
  Asset asset;
  PackageKind kind = PackageKind::Dmg;
};
std::optional<PickedAsset> planned_asset(const CatalogApp& product, const Release& release,
                                         const Platform& platform,
                                         const std::vector<PackageKind>& preferred,
                                         const std::optional<Installed>& installed,
                                         const std::optional<manifest::Record>& record,
                                         const detect::Roots& roots, const paths::Clock& clock = {});
struct PlannedDownload {
  fs::path destination;
  std::uint64_t size = 0;
};
std::optional<PlannedDownload> planned_download(const CatalogApp& product, Shared& shared,
                                                const paths::Paths& paths,
                                                const std::optional<Platform>& platform,
                                                const BackendOptions& options);
// Tells the window of the product's download as the current options plan
// it: kept bytes, or a finished file. With `only_waiting`, nothing is told
// when no file of it is there at all.
void report_partial(const CatalogApp& product, Shared& shared, const paths::Paths& paths,
                    const std::optional<Platform>& platform, bool only_waiting = false);

// ---- checks ----

void refresh_orvik_package_preferences(Shared& shared,
                                       const std::optional<self_update::Install>& own_install);

// The release feed's address: the override when it is "https://…" or a
// plain-HTTP address of this computer, else the default.
std::string feed_address(const std::optional<std::string>& override_value);
bool is_loopback(std::string_view address);
std::optional<kelvane_launcher_core::feed::Feed> load_feed(const fs::path& cache);

}  // namespace kelvane_launcher_native::backend
