#include "kelvane_launcher_native/backend.hpp"

#include "backend_workers.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/overloaded.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/login.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"
#include "kelvane_launcher_native/ov_tamsel.hpp"
#include "kelvane_launcher_native/process.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>

namespace kelvane_launcher_native::backend {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace ev = kelvane_launcher_core::protocol::event;
using kelvane_base::log::error;
using kelvane_base::log::info;
using kelvane_base::log::warn;
using workers::kTarget;
using workers::WorkerStart;
using workers::WorkerStarter;

// ---------------------------------------------------------------- shared pieces

detect::Roots Shared::roots() const {
  detect::Roots roots = detect_roots ? *detect_roots : detect::Roots::current();
  roots.tools = tools;
  return roots;
}

std::optional<Installed> Shared::detect(const CatalogApp& product, const detect::Records& records) const {
  return detect::detect(provider::current(), product, records, roots());
}

void WorkerCount::enter() {
  std::lock_guard l(m_);
  ++running_;
}

void WorkerCount::leave() {
  std::lock_guard l(m_);
  if (--running_ == 0) cv_.notify_all();
}

bool WorkerCount::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limit, [&] { return running_ == 0; });
}

std::size_t WorkerCount::running() const {
  std::lock_guard l(m_);
  return running_;
}

void DownloadsGate::close() {
  std::lock_guard l(m_);
  clearing_ = true;
}

void DownloadsGate::open() {
  {
    std::lock_guard l(m_);
    clearing_ = false;
  }
  cv_.notify_all();
}

bool DownloadsGate::wait_open(const http::Stop& stop) {
  std::unique_lock l(m_);
  while (clearing_) {
    if (stop.state() != http::Stop::kRunning) return false;
    cv_.wait_for(l, std::chrono::milliseconds(100));
  }
  return true;
}

void JobRegistration::release() {
  if (released_ || !shared_) return;
  released_ = true;
  shared_->jobs.with([&](auto& jobs) { jobs.erase(key_); });
}

PicturesBusy::~PicturesBusy() {
  if (!shared_) return;
  shared_->pictures_busy.with([&](auto& busy) { busy.erase(id_); });
}

namespace {

// The system this build installs for. A build that runs our stand-ins for
// the macOS tools is the Mac product tried on another system: its installer
// places disk images only, so the window must look for the Mac builds too.
kelvane_launcher_core::platform::Platform target_platform() {
  auto p = kelvane_launcher_core::platform::current();
  if (process::macos_tools_are_stand_ins()) p.os = kelvane_launcher_core::platform::Os::MacOs;
  return p;
}

constexpr std::size_t kWorkerStack = 2 * 1024 * 1024;

void* worker_main(void* arg) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(arg));
  kelvane_base::threads::run_guarded("backend worker", start->body);
  start->body = nullptr;
  if (auto count = std::move(start->count)) count->leave();
  return nullptr;
}

bool start_thread(WorkerStart start) {
  auto owned = std::make_unique<WorkerStart>(std::move(start));
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    pthread_attr_setstacksize(&attr, kWorkerStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    rc = pthread_create(&thread, &attr, worker_main, owned.get());
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    // The body and every guard it captured are released before the count
    // is left, as on a thread that ran.
    auto count = std::move(owned->count);
    owned.reset();
    if (count) count->leave();
    return false;
  }
  owned.release();
  return true;
}

}  // namespace

WorkerStarter& workers::WorkerStarter::get() {
  // Never destroyed: workers may still be asked for while the process ends.
  static WorkerStarter& starter = *new WorkerStarter(true);
  return starter;
}

workers::WorkerStarter::WorkerStarter(bool own_thread) {
  if (!own_thread) return;
  std::lock_guard l(m_);
  running_ = start_thread({[this] { loop(); }, nullptr});
  if (!running_) kelvane_base::log::error(kTarget, "the system refused the thread that starts workers; they are "
                                                   "started by the threads that ask for them");
}

bool workers::WorkerStarter::push(WorkerStart start, bool inline_body) {
  {
    std::lock_guard l(m_);
    if (running_) {
      queue_.push_back({std::move(start), inline_body});
      cv_.notify_one();
      return true;
    }
  }
  // Without the starter thread the caller acts on the body, never under the
  // queue's lock: a body run in place may itself ask for a worker or queue
  // another body. The bodies still run one at a time and in order.
  if (!inline_body) {
    if (start_thread(std::move(start))) return true;
    kelvane_base::log::error(kTarget, "the system refused a worker thread; the request was dropped");
    return false;
  }
  std::lock_guard in_order(in_place_);
  kelvane_base::threads::run_guarded("backend worker", start.body);
  return true;
}

void workers::WorkerStarter::loop() {
  for (;;) {
    Request request;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return !queue_.empty(); });
      request = std::move(queue_.front());
      queue_.pop_front();
    }
    if (request.inline_body) {
      kelvane_base::threads::run_guarded("backend worker", request.start.body);
      continue;
    }
    bool started = false;
    try {
      started = start_thread(std::move(request.start));
    } catch (...) {
    }
    if (!started) kelvane_base::log::error(kTarget, "the system refused a worker thread; the request was dropped");
  }
}

bool spawn_worker(Shared& owner, std::function<void()> body) {
  std::shared_ptr<WorkerCount> count = owner.workers;
  count->enter();
  // Entered before this test, so a backend that starts closing after it
  // waits for this worker too.
  if (owner.closing.load()) {
    body = nullptr;
    count->leave();
    return false;
  }
  return WorkerStarter::get().push({std::move(body), std::move(count)});
}
void run_in_order(std::function<void()> body) { WorkerStarter::get().push({std::move(body), nullptr}, true); }

void emit_in_order(std::shared_ptr<Shared> shared, Event event) {
  run_in_order([shared = std::move(shared), event = std::move(event)]() mutable { shared->emit(std::move(event)); });
}

namespace workers {

const Catalog& builtin() { return provider::orvik::ORVIK; }

std::string crash_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return fmt::format("internal error ({})", e.what());
  } catch (...) {
    return "internal error (unknown exception)";
  }
}

}  // namespace workers

// ---------------------------------------------------------------- construction

// How many sent commands the dispatch has not yet acted on.
struct NativeBackend::Pending {
  std::mutex m;
  std::condition_variable cv;
  std::size_t count = 0;
};

NativeBackend::NativeBackend(std::function<void()> wake, Config config)
    : pending_(std::make_shared<Pending>()) {
  // The thread that starts workers (and now acts on every command) exists
  // before the first command, which would otherwise pay for making it; the
  // queueing path runs once here so the first send is not its first use.
  run_in_order([] {});
  if (config.paths) {
    paths_ = *config.paths;
  } else if (auto p = paths::Paths::create(); p.ok()) {
    paths_ = *p;
  } else {
    error(kTarget, "{}; keeping files in the temporary folder", p.error());
    paths_ = paths::Paths::temporary();
  }
  paths_.keep_installers = false;
  if (config.install_roots) paths_.install_roots = *config.install_roots;
  if (config.tools) paths_.tools = *config.tools;
  if (config.machine_sources) ov_channel::set_machine_sources(*config.machine_sources);

  if (!config.no_http) {
    http::Options options = config.http_options ? *config.http_options : http::Http::product_options(paths_.tools);
    if (config.retry_second) options.retry_second = *config.retry_second;
    auto h = http::Http::create(std::move(options));
    if (h.ok()) {
      http_ = *h;
    } else {
      error(kTarget, "HTTPS unavailable: {}", h.error());
    }
  }
  if (http_ && config.release_source) {
    source_ = config.release_source;
  } else if (http_) {
    source_ = std::make_shared<source::GitHubSource>(
        http_->clone(), paths_.cache / source::CACHE_FILE,
        config.source_addresses.value_or(source::Addresses{}));
  }

  shared_ = std::make_shared<Shared>(std::move(wake));
  shared_->clock = config.clock;
  shared_->detect_roots = config.detect_roots;
  shared_->tools = paths_.tools;
  shared_->manifest_path = paths_.data / manifest::MANIFEST_FILE;
  shared_->download_planned = config.download_planned;
  shared_->manifest.set(manifest::Manifest::load(shared_->manifest_path));
  // Told once, at start: the window would otherwise show every app the
  // records hold as not installed, without a word.
  if (auto why = shared_->manifest.with([](const manifest::Manifest& m) { return m.unreadable; })) {
    shared_->emit(ev::Outcome{std::string(provider::current().launcher.key),
                              kelvane_base::fail("The install records in {} couldn't be read ({}). Apps installed "
                                                 "before may show as not installed until they can be read; the "
                                                 "file is left as it is.",
                                                 shared_->manifest_path.string(), *why)});
  }
  if (config.holds_claim) {
    repair_at_start();
  } else {
    // Another copy holds the port and could not be asked to quit: it may be
    // in the middle of a job, and what would look left behind (an attached
    // image, a staged copy, a job's mark or note) may be its work.
    info(kTarget, "another copy of {} is running: this one repairs nothing of what jobs left, since that "
                  "copy's jobs may still be running",
         provider::current().launcher.name);
  }
  shared_->throttle.set(
      feed_throttle::FeedThrottle::load(paths_.cache / feed_throttle::THROTTLE_FILE, shared_->now()));

  own_install_ = config.own_install_given ? config.own_install : self_update::current();
  platform_ = config.platform ? config.platform : std::optional(target_platform());
  // Like the other switches, the feed override is read once, here.
  if (config.feed_address) {
    feed_address_ = config.feed_address;
  } else if (const char* env = std::getenv("KELVANE_LAUNCHER_FEED_URL")) {
    feed_address_ = std::string(env);
  }
  switches_ = config.switches ? *config.switches : ov_repositories::Switches::from_environment();
  relaunch_opener_ = config.relaunch_opener;
  other_jobs_limit_ = config.other_jobs_limit;
  channel_anchors_ = config.channel_anchors;
  start_thread_ = config.start_thread;

  ov_tamsel::register_detection();

  // The first detection of the machine probes the system for seconds; doing
  // it now, off the window's thread, means no command ever waits for it.
  if (config.warm_profile && provider::current().branded) {
    spawn_worker(*shared_, [] { (void)ov_channel::profile(); });
  }
}

void NativeBackend::repair_at_start() {
  // Disk images an earlier run left attached are detached on a worker: a
  // detach can take its tool's whole time limit, and the window must not
  // wait for it. The one-attach-at-a-time lock is taken here, before any
  // command can start an install, and held by that worker until it is done,
  // so that no attach of this run meets an image of the earlier one.
  auto images = std::make_shared<std::unique_lock<install::macos::DiskImageLock>>(install::macos::DISK_IMAGES(),
                                                                                  std::try_to_lock);
  spawn_worker(*shared_, [paths = paths_, shared = shared_, images] {
    // Only another backend of this process (tests build several) holds it.
    while (!images->owns_lock() && !images->try_lock_for(std::chrono::milliseconds(50)))
      if (shared->closing.load()) return;
    (void)install::detach_leftover_images(paths, [&shared] { return shared->closing.load(); });
  });
  // An update killed between moving the old app aside and finishing would
  // otherwise leave the user without the app until its next install.
  for (const auto& line : shared_->manifest.with(
           [&](const manifest::Manifest& m) { return install::recover_interrupted_swaps(m, paths_); })) {
    warn(kTarget, "{}", line);
  }
  // A job killed between placing an app and writing its records, or between
  // trashing it and dropping them, would otherwise leave the records naming
  // what is no longer on disk, and its partial copies and temporary files on
  // disk for good. Lines are logged where they are made.
  shared_->manifest.with([&](manifest::Manifest& m) {
    (void)install::remove_leftovers(m, paths_);
    (void)install::repair_records(provider::current(), m, paths_);
  });
  // An install or rollback that was running when the process ended (killed,
  // the power gone) is told to the user once, as its outcome, so that the
  // row's offer to retry it, or the version it shows, does not come
  // unexplained. An install killed once its app was placed is no longer
  // interrupted: the start-up repair above has completed it.
  for (const auto& mark : workers::take_job_marks(paths_)) {
    const std::string name = mark.name(provider::current());
    const bool install = mark.job == workers::Marked::Install;
    if (install &&
        shared_->manifest.with([&](const manifest::Manifest& m) { return workers::install_finished(mark, paths_, m); })) {
      info(kTarget, "{}: the install had finished when the process ended", name);
      continue;
    }
    warn(kTarget, "{}: {} was interrupted", name, install ? "an install" : "a rollback");
    shared_->emit(ev::Outcome{mark.id, kelvane_base::fail(workers::interrupted_text(mark.job, name))});
  }
}

std::size_t remove_staging_files(const paths::Paths& paths) {
  namespace sf = kelvane_base::stored_file;
  // Folders only the launcher writes into, each with what its writers stage
  // under: the general writer's "tmp", the repository cache's "new".
  std::size_t removed = sf::remove_staging_in(paths.data) +
                        sf::remove_staging_in(paths.data / workers::INSTALLING_FOLDER) +
                        sf::remove_staging_in(paths.data / workers::ROLLING_BACK_FOLDER) +
                        sf::remove_staging_in(paths.cache);
  auto each_folder = [&](const fs::path& parent, std::string_view extension) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code tec;
      if (it->symlink_status(tec).type() == fs::file_type::directory) removed += sf::remove_staging_in(it->path(), extension);
    }
  };
  each_folder(paths.data / "repositories", "new");  // the documents, and "icons"
  each_folder(paths.cache / "screenshots", "tmp");
  // The launch agents' folder is shared with other programs: only our file's.
  if (auto agent = login::agent(); agent.ok()) removed += sf::remove_staging_of(*agent);
  if (removed > 0) info(kTarget, "removed {} staging file(s) that interrupted writes left", removed);
  return removed;
}

// ---------------------------------------------------------------- Backend

std::vector<Event> NativeBackend::poll() { return shared_->take(); }

protocol::Capabilities NativeBackend::capabilities() const {
  protocol::Capabilities c;
  c.reveal_label = platform_ ? std::string(protocol::reveal_label(platform_->os)) : "Show in Files";
  c.can_install = true;
  c.can_self_update = own_install_.has_value();
  return c;
}

Platform NativeBackend::platform() const {
  return platform_.value_or(kelvane_launcher_core::platform::current());
}

std::int64_t NativeBackend::now() const { return shared_->now(); }

BackendOptions NativeBackend::options() const { return shared_->options.get(); }

std::optional<Installed> NativeBackend::installed(std::string_view id) const {
  return shared_->statuses.with([&](const auto& s) -> std::optional<Installed> {
    auto it = s.find(std::string(id));
    if (it == s.end()) return std::nullopt;
    return it->second;
  });
}

// ---------------------------------------------------------------- dispatch

NativeBackend::~NativeBackend() {
  // After the end's stop this waits for nothing: its limit is that stop's,
  // not a new one.
  (void)stop_until(stop_deadline_.value_or(std::chrono::steady_clock::now() + QUIT_LIMIT));
  wait_dispatched();
}

bool NativeBackend::stop_workers(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  return stop_until(stop_deadline_ ? std::min(*stop_deadline_, deadline) : deadline);
}

bool NativeBackend::stop_until(std::chrono::steady_clock::time_point deadline) {
  if (!stop_deadline_) {
    stop_deadline_ = deadline;
    info(kTarget, "quitting: stopping the work within {} ms",
         std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count()));
  }
  shared_->closing.store(true);
  // A quit is not the user's Cancel: a job stops as at Pause, so a download
  // keeps its partial file for the next start to resume, a finished and
  // checked download stays for the next Install, and only a half-placed app
  // is undone (every step that places one ends at any stop). A job the user
  // already cancelled stays cancelled.
  shared_->jobs.with([](auto& jobs) {
    for (auto& [key, stop] : jobs) stop.request_pause();
  });
  if (http_) http_->stop_all();
  // A command being acted on may still ask for a worker; once it is done,
  // none can start any more.
  const bool dispatched = wait_dispatched_until(deadline);
  const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()),
                             std::chrono::milliseconds(0));
  if (shared_->workers->wait_idle(left) && dispatched) return true;
  if (!dispatched) {
    warn(kTarget, "a command was still being acted on when the time given to stop ran out");
  } else {
    warn(kTarget, "{} workers still running when the time given to them to stop ran out",
         shared_->workers->running());
  }
  return false;
}

void NativeBackend::wait_dispatched() const {
  std::unique_lock l(pending_->m);
  pending_->cv.wait(l, [&] { return pending_->count == 0; });
}

bool NativeBackend::wait_dispatched_until(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock l(pending_->m);
  return pending_->cv.wait_until(l, deadline, [&] { return pending_->count == 0; });
}

void NativeBackend::send(protocol::Command command) {
  {
    std::lock_guard l(pending_->m);
    ++pending_->count;
  }
  // Counted down however the dispatch ends, a thrown exception included.
  struct Done {
    explicit Done(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
    std::shared_ptr<Pending> pending;
    ~Done() {
      std::lock_guard l(pending->m);
      if (--pending->count == 0) pending->cv.notify_all();
    }
  };
  run_in_order([this, done = std::make_shared<Done>(pending_), command = std::move(command)]() mutable {
    dispatch(std::move(command));
  });
}

void NativeBackend::dispatch(protocol::Command command) {
  // One handler per command and no catch-all: a command added to the
  // protocol fails to compile here until the backend handles it.
  std::visit(
      kelvane_base::Overloaded{
          [&](cmd::ConfigureRepositories& c) {
            // Dispatch runs on the thread that starts workers, before it starts
            // any worker asked for later (a check sent next sees the new list).
            ov_repositories::configure(std::move(c.repositories));
            if (replay_armed_.exchange(false) && http_ && provider::current().branded) {
              workers::CheckInput input{paths_, *http_, shared_, own_install_, channel_anchors_, switches_, platform_};
              spawn_worker(*shared_, [input = std::move(input)]() mutable { workers::replay_orvik(std::move(input)); });
            }
          },
          [&](cmd::AddRepository& c) { add_repository(std::move(c.url), std::move(c.public_key)); },
          [&](cmd::DownloadCache& c) { download_cache(c.action); },
          [&](cmd::CheckForUpdates& c) { check(c.force); },
          [&](cmd::RescanInstalled&) { detect_all(); },
          [&](cmd::InstallOrUpdate& c) { start_job(c.id, false); },
          [&](cmd::RollBack& c) { roll_back(c.id); },
          [&](cmd::Uninstall& c) { start_job(c.id, true); },
          [&](cmd::Launch& c) { launch(c.id); },
          [&](cmd::Reveal& c) { reveal(c.id); },
          [&](cmd::Pause& c) {
            shared_->jobs.with([&](auto& jobs) {
              auto it = jobs.find(c.id);
              if (it != jobs.end()) it->second.request_pause();
            });
          },
          [&](cmd::Cancel& c) { cancel(c.id); },
          [&](cmd::UpdateLauncher&) { update_launcher(); },
          [&](cmd::FetchPictures& c) { fetch_screenshots(c.id); },
          [&](cmd::SetOptions& c) { set_options(std::move(c.options)); },
      },
      command);
}

void NativeBackend::add_repository(std::string url, std::string public_key) {
  spawn_worker(*shared_, [http = http_, paths = paths_, shared = shared_, url = std::move(url),
                key = std::move(public_key), switches = switches_] {
    kelvane_base::Result<ov_repositories::RepositoryConfig> result =
        kelvane_base::fail("Secure connections unavailable");
    if (http) result = ov_repositories::candidate(*http, paths, url, key, shared->clock, switches);
    shared->emit(ev::RepositoryCandidate{std::move(result)});
  });
}

void NativeBackend::download_cache(protocol::CacheAction action) {
  spawn_worker(*shared_, [input = workers::CacheInput{paths_, shared_, platform_, action}]() mutable {
    workers::download_cache(std::move(input));
  });
}

void NativeBackend::roll_back(std::string_view id) {
  const Catalog& catalog = provider::current();
  if (!catalog.branded) return;
  const CatalogApp* product = catalog.find_product(id, provider::Launcher::Excluded);
  if (product == nullptr) return;
  http::Stop stop;
  bool admitted = shared_->jobs.with([&](auto& jobs) {
    if (jobs.contains(std::string(id)) || shared_->restarting.load()) return false;
    jobs.emplace(std::string(id), stop);
    return true;
  });
  if (!admitted) return;
  auto reg = std::make_shared<JobRegistration>(shared_, std::string(id), stop);
  spawn_worker(*shared_, [paths = paths_, shared = shared_, product, reg]() mutable {
    workers::rollback(paths, shared, product, std::move(*reg));
  });
}

void NativeBackend::launch(std::string_view id) {
  const CatalogApp* product = provider::current().find_product(id, provider::Launcher::Excluded);
  if (product == nullptr) return;
  // Starting a program forks and reads the disk: a worker does it, so the
  // window's thread only hands it over.
  spawn_worker(*shared_, [product, paths = paths_, shared = shared_] {
    std::string key(product->key);
    auto state = shared->statuses.with([&](const auto& s) -> std::optional<Installed> {
      auto it = s.find(key);
      if (it == s.end()) return std::nullopt;
      return it->second;
    });
    if (!state) {
      shared->emit(ev::Outcome{key, kelvane_base::fail("{} isn't installed", product->name)});
      return;
    }
    auto r = install::launch(*product, *state, paths);
    if (!r.ok()) shared->emit(ev::Outcome{key, kelvane_base::fail("{}", r.error())});
  });
}

void NativeBackend::reveal(std::string_view id) {
  auto state = installed(id);
  if (!state) return;
  spawn_worker(*shared_, [id = std::string(id), path = state->path, tools = paths_.tools, shared = shared_] {
    std::error_code ec;
    std::string failure;
    if (path.empty() || !fs::exists(fs::path(path), ec)) {
      failure = "it isn't a file on this computer";
    } else if (auto r = process::reveal(path, tools); !r.ok()) {
      failure = r.error();
    } else {
      return;
    }
    shared->emit(ev::Outcome{id, kelvane_base::fail("Couldn't show it: {}", failure)});
  });
}

void NativeBackend::cancel(std::string_view id) {
  bool running = shared_->jobs.with([&](auto& jobs) {
    auto it = jobs.find(std::string(id));
    if (it == jobs.end()) return false;
    it->second.request_cancel();
    return true;
  });
  if (running) return;
  spawn_worker(*shared_, [id = std::string(id), shared = shared_, paths = paths_, platform = platform_] {
    if (const CatalogApp* row = provider::current().find_product(id, provider::Launcher::Excluded)) {
      if (auto plan = planned_download(*row, *shared, paths, platform, shared->options.get())) {
        http::discard(plan->destination, plan->size);
      }
      // Told as every report is, so that one planned before the discard
      // cannot follow it with the files that are gone.
      report_partial(*row, *shared, paths, platform);
      return;
    }
    shared->emit(ev::PartialDownload{id, std::nullopt});
    shared->emit(ev::DownloadReady{id, false});
  });
}

void NativeBackend::update_launcher() {
  const Catalog& catalog = provider::current();
  std::string key(catalog.launcher.key);
  if (!own_install_ || !platform_) {
    emit_in_order(shared_, ev::Outcome{key, kelvane_base::fail("this copy of {} can't update itself; download the "
                                                               "new version instead",
                                                               catalog.launcher.name)});
    return;
  }
  auto release = shared_->launcher_update.get();
  if (!release) return;
  http::Stop stop;
  bool admitted = shared_->jobs.with([&](auto& jobs) {
    if (jobs.contains(key)) return false;
    jobs.emplace(key, stop);
    return true;
  });
  if (!admitted) return;
  auto reg = std::make_shared<JobRegistration>(shared_, key, stop);
  workers::LauncherInput input{shared_,   paths_, http_, *own_install_, *release, *platform_, relaunch_opener_,
                               other_jobs_limit_};
  spawn_worker(*shared_, [input = std::move(input), reg]() mutable {
    workers::update_launcher(std::move(input), std::move(*reg));
  });
}

void NativeBackend::set_options(BackendOptions options) {
  const Catalog& catalog = provider::current();
  bool recheck = shared_->options.with([&](BackendOptions& stored) {
    bool need = options.prereleases != stored.prereleases ||
                (catalog.branded && options.preferred_kinds != stored.preferred_kinds);
    stored = std::move(options);
    return need;
  });
  refresh_orvik_package_preferences(*shared_, own_install_);
  // Which downloads are partial is read from the disk, off the window's thread.
  spawn_worker(*shared_, [shared = shared_, paths = paths_, platform = platform_] {
    for (const auto& row : provider::current().products) report_partial(row, *shared, paths, platform);
  });
  if (recheck) check(true);
}

std::string NativeBackend::feed_address() const { return backend::feed_address(feed_address_); }

void NativeBackend::detect_all() {
  if (shared_->detecting.exchange(true)) return;
  FlagGuard guard(shared_->detecting);
  auto g = std::make_shared<FlagGuard>(std::move(guard));
  workers::RescanInput input{paths_, shared_, platform_};
  spawn_worker(*shared_, [input = std::move(input), g]() mutable { workers::rescan(std::move(input), std::move(*g)); });
}

}  // namespace kelvane_launcher_native::backend
