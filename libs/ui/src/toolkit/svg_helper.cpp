#include "kelvane_launcher_ui/toolkit/svg_helper.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/spawn.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_ui/toolkit/svg_wire.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

extern char** environ;

namespace kelvane_launcher_ui::images {

namespace {

namespace wire = svg_wire;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* TARGET = "kelvane_launcher_ui::images";
static_assert(wire::MAX_SIDE == MAX_SVG_SIDE && wire::FALLBACK_SIDE == SVG_FALLBACK_SIDE,
              "the helper draws pictures the size the window expects");
// How long a helper told to end (its input closed) may take before it is killed.
constexpr auto END_GRACE = 1000ms;

std::string sys_error(int err) { return std::generic_category().message(err); }

struct Helper {
  pid_t pid = -1;
  int fd = -1;  // our end of the socket that is the helper's input and output
  std::uint64_t generation = 0;  // of the settings it was started with
  Clock::time_point idle_since;
};

std::string status_text(int status) {
  if (WIFSIGNALED(status)) return fmt::format("was ended by signal {}", WTERMSIG(status));
  if (WIFEXITED(status)) return fmt::format("ended with exit status {}", WEXITSTATUS(status));
  return "ended";
}

// Reaps the helper, killing it first unless `grace` lets it end by itself
// (after its input was closed); how it ended, when known.
std::optional<int> reap(Helper& h, std::chrono::milliseconds grace) {
  std::optional<int> how;
  const auto until = Clock::now() + grace;
  bool killed = false;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(h.pid, &status, killed ? 0 : WNOHANG);
    if (r == h.pid) {
      how = status;
      break;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;  // already reaped by the system (children ignored)
    if (Clock::now() >= until) {
      (void)::kill(h.pid, SIGKILL);
      killed = true;
      continue;
    }
    std::this_thread::sleep_for(5ms);
  }
  if (h.fd >= 0) ::close(h.fd);
  h.fd = -1;
  h.pid = -1;
  return how;
}

// Tells a helper to end: its input ends, so it finishes and exits.
void retire(Helper& h) {
  ::shutdown(h.fd, SHUT_WR);
  reap(h, END_GRACE);
}

kelvane_base::Result<Helper> start(const std::string& program, std::uint64_t generation) {
  if (program.empty()) return kelvane_base::fail("the folder of the running program is unknown");
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return kelvane_base::fail(sys_error(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Whatever a library opened without close-on-exec stays with us.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  // A helper whose answer nobody reads any more must get the broken pipe.
  kelvane_base::spawn::default_signals(attr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(ends[1]);
  if (rc != 0) {
    ::close(ends[0]);
    return kelvane_base::fail("{} ({})", sys_error(rc), program);
  }
  Helper h;
  h.pid = pid;
  h.fd = ends[0];
  h.generation = generation;
  return h;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

enum class Fault { TimedOut, Ended, Garbage };
struct Transfer {
  std::optional<Fault> fault;
};

Transfer send_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLOUT, deadline)) return {Fault::TimedOut};
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return {Fault::Ended};
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

Transfer receive_exactly(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLIN, deadline)) return {Fault::TimedOut};
    const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) return {Fault::Ended};
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

struct Refused {
  std::string reason;  // the helper's: the document is no picture
};
using Outcome = std::variant<Rgba, Refused, Fault>;

Outcome exchange(const Helper& h, std::span<const std::uint8_t> svg, float ppp, Clock::time_point deadline) {
  const auto head = wire::request_head({static_cast<std::uint32_t>(svg.size()), ppp});
  if (auto t = send_all(h.fd, head.data(), head.size(), deadline); t.fault) return *t.fault;
  if (auto t = send_all(h.fd, svg.data(), svg.size(), deadline); t.fault) return *t.fault;

  std::array<std::uint8_t, wire::ANSWER_HEAD> answer_bytes{};
  if (auto t = receive_exactly(h.fd, answer_bytes.data(), answer_bytes.size(), deadline); t.fault) return *t.fault;
  const auto answer = wire::parse_answer_head(answer_bytes);
  if (!answer) return Fault::Garbage;
  std::vector<std::uint8_t> body(static_cast<std::size_t>(answer->body_bytes()));
  if (auto t = receive_exactly(h.fd, body.data(), body.size(), deadline); t.fault) return *t.fault;
  // Anything beyond the answer means the helper and we no longer agree on
  // where answers begin.
  std::uint8_t extra = 0;
  if (::recv(h.fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0) return Fault::Garbage;
  if (answer->status == wire::Status::Failed)
    return Refused{kelvane_base::text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))};
  Rgba out;
  out.width = answer->width;
  out.height = answer->height;
  out.pixels = std::move(body);
  return out;
}

// The helpers at rest, shared by every thread that draws.
struct Pool {
  std::mutex mutex;
  std::condition_variable changed;
  SvgHelperSettings settings;
  std::uint64_t generation = 0;
  std::vector<Helper> idle;
  bool reaper_running = false;
};

// Never destroyed: the reaper thread may still wait on it while the process
// ends. Helpers left at rest then see their input end and exit.
Pool& pool() {
  static Pool* p = new Pool();
  return *p;
}

// Ends the helpers that rested long enough, until none rests.
void reap_idle() {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  while (!p.idle.empty()) {
    const auto now = Clock::now();
    std::vector<Helper> expired;
    auto next = Clock::time_point::max();
    for (auto it = p.idle.begin(); it != p.idle.end();) {
      const auto due = it->idle_since + p.settings.idle_limit;
      if (due <= now || it->generation != p.generation) {
        expired.push_back(*it);
        it = p.idle.erase(it);
      } else {
        next = std::min(next, due);
        ++it;
      }
    }
    if (!expired.empty()) {
      lock.unlock();
      for (Helper& h : expired) retire(h);
      lock.lock();
      continue;
    }
    p.changed.wait_until(lock, next);
  }
  p.reaper_running = false;
}

// Puts a helper that answered well back to rest, or ends it when the
// settings changed meanwhile or no thread can end it later.
void give_back(Helper h) {
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    if (h.generation == p.generation) {
      h.idle_since = Clock::now();
      p.idle.push_back(h);
      p.changed.notify_all();
      if (p.reaper_running) return;
      try {
        kelvane_base::threads::spawn_detached("picture-helpers", reap_idle);
        p.reaper_running = true;
        return;
      } catch (const std::exception& e) {
        kelvane_base::log::warn(TARGET, "no thread to end idle picture helpers ({}); ending this one now", e.what());
        p.idle.pop_back();
      }
    }
  }
  retire(h);
}

}  // namespace

std::string default_svg_helper_path() {
  namespace fs = std::filesystem;
  fs::path exe;
#ifdef __APPLE__
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string buf(size, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
  buf.resize(std::strlen(buf.c_str()));
  std::error_code ec;
  exe = fs::canonical(buf, ec);
  if (ec) return {};
#else
  std::error_code ec;
  exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
#endif
  if (!exe.has_parent_path()) return {};
  return (exe.parent_path() / PICTURE_HELPER).string();
}

void set_svg_helper(SvgHelperSettings settings) {
  Pool& p = pool();
  std::vector<Helper> former;
  {
    std::lock_guard lock(p.mutex);
    p.settings = std::move(settings);
    ++p.generation;
    former.swap(p.idle);
    p.changed.notify_all();
  }
  for (Helper& h : former) retire(h);
}

kelvane_base::Result<Rgba> render_svg_in_helper(std::span<const std::uint8_t> svg, float pixels_per_point) {
  if (svg.size() > wire::MAX_SVG_BYTES)
    return kelvane_base::fail("The picture is too large ({} bytes, at most {}).", svg.size(), wire::MAX_SVG_BYTES);
  if (!(pixels_per_point > 0.0f) || !std::isfinite(pixels_per_point)) pixels_per_point = 1.0f;
  Pool& p = pool();
  std::optional<Helper> helper;
  SvgHelperSettings settings;
  std::uint64_t generation = 0;
  std::vector<Helper> dead;
  {
    std::lock_guard lock(p.mutex);
    settings = p.settings;
    generation = p.generation;
    while (!helper && !p.idle.empty()) {
      Helper h = p.idle.back();
      p.idle.pop_back();
      // A helper at rest has nothing to say: one that has (it ended, or
      // wrote out of turn) is of no more use.
      pollfd ended{h.fd, POLLIN, 0};
      if (::poll(&ended, 1, 0) != 0)
        dead.push_back(h);
      else
        helper = h;
    }
  }
  for (Helper& h : dead) reap(h, 0ms);
  if (!helper) {
    if (settings.program.empty()) settings.program = default_svg_helper_path();
    auto started = start(settings.program, generation);
    if (!started.ok())
      return kelvane_base::fail("The SVG picture could not be drawn (the picture helper could not be started: {}).",
                                started.error());
    helper = *started;
  }
  Outcome outcome = exchange(*helper, svg, pixels_per_point, Clock::now() + settings.answer_limit);
  if (const Fault* fault = std::get_if<Fault>(&outcome)) {
    const pid_t pid = helper->pid;
    // Whatever state it is in, this helper is done: it is killed, reaped,
    // and the next picture starts a new one.
    // One that ended by itself gets a moment to be reaped with its own status.
    const auto how = reap(*helper, *fault == Fault::Ended ? 200ms : 0ms);
    std::string what;
    switch (*fault) {
      case Fault::TimedOut:
        what = fmt::format("gave no answer within {} ms", settings.answer_limit.count());
        break;
      case Fault::Garbage:
        what = "answered something that is not an answer";
        break;
      case Fault::Ended:
        what = how ? status_text(*how) : "ended";
        break;
    }
    kelvane_base::log::warn(TARGET, "the picture helper (process {}) {}; it was stopped", pid, what);
    return kelvane_base::fail("The SVG picture could not be drawn (the picture helper {}).", what);
  }
  give_back(*helper);
  if (auto* refused = std::get_if<Refused>(&outcome)) return kelvane_base::fail("{}", refused->reason);
  return std::move(std::get<Rgba>(outcome));
}

}  // namespace kelvane_launcher_ui::images
