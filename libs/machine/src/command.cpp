#include "ov_machine/command.hpp"

#include "kelvane_base/io.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <variant>

extern char** environ;

namespace ov_machine::command {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommandUnavailable = "command unavailable";
constexpr std::string_view kOutputUnavailable = "output unavailable";
constexpr std::string_view kReaderUnavailable = "output reader unavailable";
constexpr std::string_view kCommandTimedOut = "command timed out";
constexpr std::string_view kStatusUnavailable = "command status unavailable";
constexpr std::string_view kCommandFailed = "command failed";
constexpr std::string_view kOutputTimedOut = "output timed out";
constexpr std::string_view kOutputUnreadable = "output unreadable";
constexpr std::string_view kOutputTooLarge = "output too large";
constexpr std::string_view kOutputNotUtf8 = "output is not UTF-8";
constexpr std::string_view kEmptyOutput = "empty output";

constexpr const char* kReaderThreadName = "ov-machine-probe";

// What the reader hands over: the bytes read, or the errno that stopped it.
using ReaderResult = std::variant<std::string, int>;

// A one-message handoff. The reader may outlive the caller; whatever it sends
// then is simply dropped with the last reference.
struct Channel {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<ReaderResult> message;
  bool closed = false;  // the reader ended, with or without a message

  void send(ReaderResult r) {
    std::lock_guard lock(mutex);
    message = std::move(r);
    closed = true;
    ready.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    ready.notify_all();
  }
  // Waits until `until`; a message already there is taken even when the time
  // is up.
  std::optional<ReaderResult> receive(Clock::time_point until) {
    std::unique_lock lock(mutex);
    ready.wait_until(lock, until, [this] { return closed; });
    if (!message) return std::nullopt;
    return std::move(*message);
  }
};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void name_this_thread(const char* name) {
  const std::string cut = os_thread_name(name);
  // Naming is a help for crash records and tools; a refusal changes nothing.
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

void read_all(int fd, std::size_t limit, Channel& channel) {
  std::string out;
  const std::size_t cap = limit + 1;
  char buf[65536];
  while (out.size() < cap) {
    const std::size_t want = std::min(sizeof buf, cap - out.size());
    const ssize_t n = kelvane_base::io::read_some(fd, buf, want);
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      channel.send(err);
      return;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  channel.send(std::move(out));
}

void kill_and_reap(pid_t pid) {
  // The program may have ended just before; a failed kill is harmless.
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void sleep_for(std::chrono::milliseconds d) {
  timespec want{static_cast<time_t>(d.count() / 1000),
                static_cast<long>((d.count() % 1000) * 1'000'000)};
  timespec left{};
  while (::nanosleep(&want, &left) < 0 && errno == EINTR) want = left;
}

struct Started {
  pid_t pid = -1;
  Fd out;  // read end of the child's standard output
};

// Starts the program with stdin and stderr on the null device and stdout on
// a pipe. Pipe ends are close-on-exec, so no other child started meanwhile
// by another thread keeps our pipe open.
std::optional<Started> start(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The tool starts with no blocked signals and the default SIGPIPE action,
  // whatever this process set up for itself.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::nullopt;
  }
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0 &&
       posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
       posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

  pid_t pid = -1;
  if (ok) ok = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (!ok) return std::nullopt;
  // Only the child may hold the write end, or end of file never comes.
  write_end.reset();
  return Started{pid, std::move(read_end)};
}

// The run of one probe: the reader thread, the poll loop and the handoff.
// Gives the output bytes or the reason of the failure.
std::variant<std::string, std::string_view> run(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const Limits& limits) {
  const Clock::time_point begun = Clock::now();
  const Clock::time_point deadline = begun + limits.deadline;

  auto started = start(program, args);
  if (!started) return kCommandUnavailable;
  const pid_t pid = started->pid;
  if (started->out.get() < 0) {
    kill_and_reap(pid);
    return kOutputUnavailable;
  }

  auto channel = std::make_shared<Channel>();
  try {
    const int fd = started->out.get();
    const std::size_t limit = limits.output_limit;
    kelvane_base::threads::spawn_detached(kReaderThreadName, [fd, limit, channel] {
      struct CloseOnExit {
        Channel& c;
        ~CloseOnExit() { c.close(); }
      } guard{*channel};
      name_this_thread(kReaderThreadName);
      read_all(fd, limit, *channel);
    });
    started->out.release();  // the reader owns it now
  } catch (...) {
    kill_and_reap(pid);
    return kReaderUnavailable;  // `started->out` closes the read end
  }

  while (true) {
    if (Clock::now() >= deadline) {
      kill_and_reap(pid);
      return kCommandTimedOut;
    }
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0) {
      if (errno == EINTR) continue;
      kill_and_reap(pid);
      return kStatusUnavailable;
    }
    if (r == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
      return kCommandFailed;
    }
    sleep_for(limits.poll_interval);
  }

  auto message = channel->receive(deadline);
  if (!message) return kOutputTimedOut;
  if (std::holds_alternative<int>(*message)) return kOutputUnreadable;
  return std::get<std::string>(std::move(*message));
}

}  // namespace

std::string note(std::string_view program, std::string_view reason) {
  return fmt::format("{}: {}; probe skipped", program, reason);
}

std::string os_thread_name(std::string_view name) {
  return std::string(kelvane_base::text::prefix_at_boundary(name, 15));
}

std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::vector<std::string>& notes) {
  return capture(program, args, notes, Limits{});
}

std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::vector<std::string>& notes, const Limits& limits) {
  auto outcome = run(program, args, limits);
  std::string_view reason;
  if (auto* bytes = std::get_if<std::string>(&outcome)) {
    if (bytes->size() > limits.output_limit) {
      reason = kOutputTooLarge;
    } else if (!kelvane_base::text::is_valid_utf8(*bytes)) {
      reason = kOutputNotUtf8;
    } else if (kelvane_base::text::trim(*bytes).empty()) {
      reason = kEmptyOutput;
    } else {
      return std::move(*bytes);
    }
  } else {
    reason = std::get<std::string_view>(outcome);
  }
  notes.push_back(note(program, reason));
  return std::nullopt;
}

}  // namespace ov_machine::command
