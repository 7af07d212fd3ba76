#pragma once
// The worker bodies that the dispatch starts, each on a thread of its own,
// and the small helpers they share.
#include "kelvane_launcher_native/backend.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvane_launcher_native::backend::workers {

inline constexpr std::string_view kTarget = "kelvane_launcher_native::backend";

// What a new worker thread runs, and the count (none for the starter's own
// thread) that it leaves only once the body and all it captured are gone.
struct WorkerStart {
  std::function<void()> body;
  std::shared_ptr<WorkerCount> count;
};

// Making a thread costs the caller tens to hundreds of microseconds (the
// stack is mapped, the scheduler consulted), and the caller is mostly the
// window's thread inside `send`. One long-lived thread of the process makes
// them instead, in the order they were asked for; the caller only queues.
// Where the system refuses that thread, callers make them themselves.
class WorkerStarter {
 public:
  static WorkerStarter& get();
  // With `own_thread` false, as when the system refused the starter thread.
  explicit WorkerStarter(bool own_thread);
  WorkerStarter(const WorkerStarter&) = delete;
  WorkerStarter& operator=(const WorkerStarter&) = delete;
  // A worker's thread (false: the system refused it), or with `inline_body`
  // a short body run by the starter itself, after everything pushed before.
  bool push(WorkerStart start, bool inline_body = false);

 private:
  void loop();
  struct Request {
    WorkerStart start;
    bool inline_body = false;
  };
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Request> queue_;
  bool running_ = false;
  // Orders the bodies run in place; the same thread may come back through
  // it when a body queues another.
  std::recursive_mutex in_place_;
};

struct JobInput {
  paths::Paths paths;
  BackendOptions options;
  std::optional<http::Http> http;
  std::shared_ptr<Shared> shared;
  const CatalogApp* product = nullptr;
  std::optional<Platform> platform;
  bool uninstall = false;
};
void job(JobInput input, JobRegistration registration);

void rollback(paths::Paths paths, std::shared_ptr<Shared> shared, const CatalogApp* product,
              JobRegistration registration);

struct CacheInput {
  paths::Paths paths;
  std::shared_ptr<Shared> shared;
  std::optional<Platform> platform;  // for the downloads each product's release plans
  protocol::CacheAction action = protocol::CacheAction::Report;
};
void download_cache(CacheInput input);

struct CheckInput {
  paths::Paths paths;
  http::Http http;
  std::shared_ptr<Shared> shared;
  std::optional<self_update::Install> own_install;
  std::shared_ptr<const ov_channel::Anchors> anchors;  // none: the built-in keys
  ov_repositories::Switches switches;
  std::optional<Platform> platform;  // for the downloads each product's release plans
};
void check_orvik(CheckInput input, FlagGuard checking);

// A job that places an app (an install or update, a rollback) leaves a mark,
// the file "installing/{id}" or "rolling-back/{id}", while it runs and takes
// it away when it ends, however it ends (an install already once its records
// are written). A mark found at start is such a job the process did not live
// to finish; start-up has already put its app and records right by then.
enum class Marked { Install, Rollback };
inline constexpr std::string_view INSTALLING_FOLDER = "installing";
inline constexpr std::string_view ROLLING_BACK_FOLDER = "rolling-back";
// With the digest of the installer the job places, once it is known.
void mark_job(const paths::Paths& paths, Marked job, std::string_view id, std::string_view name,
              const std::optional<std::string>& sha256 = std::nullopt);
void unmark_job(const paths::Paths& paths, Marked job, std::string_view id);
struct JobMark {
  Marked job = Marked::Install;
  std::string id;                     // the mark's file name
  std::string held_name;              // as the mark holds it: not for the log or the window as it is
  std::optional<std::string> sha256;  // lower case
  std::int64_t started = 0;
  // The product's name as the catalog knows it, else the held one with its
  // controls escaped, else the identifier.
  std::string name(const Catalog& catalog) const;
};
// Every mark, each removed as it is taken, so each is told once: install
// marks first, then rollback marks, each by identifier.
std::vector<JobMark> take_job_marks(const paths::Paths& paths);
// Whether an install's mark outlived an install that got to its end: its
// installer is the current revision of the rollback history since the mark
// was made, and the records (repaired at start) name the same app. Never
// for a rollback's mark: what start-up made of that one is told anyway.
bool install_finished(const JobMark& mark, const paths::Paths& paths, const manifest::Manifest& manifest);
// What the next start tells of an interrupted job, as the product's outcome.
std::string interrupted_text(Marked job, std::string_view name);
// At start: what the last check kept, checked again and reported like a
// check's results (without CheckStarted and CheckFinished), unless a check
// runs or ran already; when nothing was kept, the check itself.
void replay_orvik(CheckInput input);

struct FeedCheckInput {
  paths::Paths paths;
  http::Http http;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<source::ReleaseSource> source;
  std::optional<Platform> platform;
  bool prereleases = false;
  bool force = false;
  std::string address;
  ThreadStarter start_thread;  // none: threads::spawn
};
void feed_check(FeedCheckInput input, FlagGuard checking);

struct RescanInput {
  paths::Paths paths;
  std::shared_ptr<Shared> shared;
  std::optional<Platform> platform;
};
void rescan(RescanInput input, FlagGuard detecting);

void pictures(std::optional<http::Http> http, paths::Paths paths, std::shared_ptr<Shared> shared,
              const kelvane_launcher_core::details::AppDetails* details, std::string_view picture_base,
              std::string_view picture_folder, PicturesBusy busy);

struct LauncherInput {
  std::shared_ptr<Shared> shared;
  paths::Paths paths;
  std::optional<http::Http> http;
  self_update::Install install;
  Release release;
  Platform platform;
  std::string open_program;
  std::chrono::milliseconds wait_limit{std::chrono::seconds(600)};
};
void update_launcher(LauncherInput input, JobRegistration registration);

// The built-in catalog, whose rows the release-feed mode resolves whatever
// catalog is active.
const Catalog& builtin();

// The text of an exception that reached a worker's outermost frame.
std::string crash_text();

}  // namespace kelvane_launcher_native::backend::workers
