#include "kelvane_launcher_native/process.hpp"

#include "kelvane_build/settings.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "kelvane_base/io.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/spawn.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"

extern char** environ;

namespace kelvane_launcher_native::process {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::process";

std::string sys_error(int err) { return std::generic_category().message(err); }

std::vector<std::string> child_environment(const std::vector<std::string>& remove) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    if (std::find(remove.begin(), remove.end(), name) != remove.end()) continue;
    env.push_back(std::move(entry));
  }
  return env;
}

struct Stdio {
  int in = -1, out = -1, err = -1;  // -1: the null device
};

// Starts the command; returns the child's id or the system's error number.
Result<pid_t> start(const Command& command, Stdio stdio) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};

  auto wire = [&](int fd, int target, int flags) {
    if (fd >= 0) posix_spawn_file_actions_adddup2(&actions, fd, target);
    else posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
  };
  wire(stdio.in, 0, O_RDONLY);
  wire(stdio.out, 1, O_WRONLY);
  wire(stdio.err, 2, O_WRONLY);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());

  // A child that overflows its output pipe must get the broken-pipe signal.
  kelvane_base::spawn::default_signals(attr);

  std::vector<std::string> env = child_environment(command.env_remove);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store;
  argv_store.push_back(command.program);
  for (auto& a : command.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  // posix_spawnp looks the program up in the launcher's own "PATH".
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return fail(sys_error(rc));
  return pid;
}

// One output stream, read on its own thread; the promise is kept alive by the
// reader, so a caller that gave up does not dangle.
std::future<std::string> read_stream(int fd) {
  auto promise = std::make_shared<std::promise<std::string>>();
  auto fut = promise->get_future();
  auto body = [fd, promise] {
    std::string bytes;
    std::array<char, 65536> buf;
    while (bytes.size() < kMaxOutput) {
      std::size_t want = std::min(buf.size(), kMaxOutput - bytes.size());
      ssize_t n = kelvane_base::io::read_some(fd, buf.data(), want);
      if (n <= 0) break;
      bytes.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    promise->set_value(std::move(bytes));
  };
  try {
    kelvane_base::threads::spawn_detached("process-output", body);
  } catch (const std::exception&) {
    // Without a reader the stream counts as empty; closing our end lets the
    // child see a broken pipe rather than block.
    ::close(fd);
    std::promise<std::string> empty;
    empty.set_value({});
    return empty.get_future();
  }
  return fut;
}

std::string signal_name(int sig) {
  switch (sig) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGQUIT: return "SIGQUIT";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGKILL: return "SIGKILL";
    case SIGUSR1: return "SIGUSR1";
    case SIGSEGV: return "SIGSEGV";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    case SIGALRM: return "SIGALRM";
    case SIGTERM: return "SIGTERM";
    case SIGCHLD: return "SIGCHLD";
    case SIGCONT: return "SIGCONT";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    case SIGXCPU: return "SIGXCPU";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "unknown signal";
  }
}

void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool macos_tools_are_stand_ins() { return !std::string_view(kelvane_build::macos_tools).empty(); }

std::string macos_tool(std::string_view name, std::string_view system_path) {
  std::string_view folder = kelvane_build::macos_tools;
  if (folder.empty()) return std::string(system_path);
  return std::string(folder) + "/" + std::string(name);
}


std::string status_text(int st) {
  if (WIFEXITED(st)) return "exit status: " + std::to_string(WEXITSTATUS(st));
  if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    std::string s = "signal: " + std::to_string(sig) + " (" + signal_name(sig) + ")";
#ifdef WCOREDUMP
    if (WCOREDUMP(st)) s += " (core dumped)";
#endif
    return s;
  }
  return "unknown status " + std::to_string(st);
}

void clean_appimage_env(Command& command) {
  if (!std::getenv("APPIMAGE")) return;
  static const char* const kInjected[] = {
      "LD_LIBRARY_PATH", "LD_PRELOAD", "APPDIR", "APPIMAGE", "ARGV0", "OWD",
      "GDK_PIXBUF_MODULE_FILE", "GIO_MODULE_DIR", "GTK_PATH", "PYTHONHOME", "QT_PLUGIN_PATH"};
  for (const char* name : kInjected) command.env_remove.emplace_back(name);
}

Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::nanoseconds limit) {
  return run(program, args, limit, {});
}

Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::nanoseconds limit, const std::function<bool()>& stopped) {
  Command command(program);
  clean_appimage_env(command);
  command.args = args;

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail("couldn't start {} ({})", program, sys_error(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail("couldn't start {} ({})", program, sys_error(e));
  }
  auto pid = start(command, Stdio{-1, out_pipe[1], err_pipe[1]});
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid.ok()) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return fail("couldn't start {} ({})", program, pid.error());
  }

  auto out = read_stream(out_pipe[0]);
  auto err = read_stream(err_pipe[0]);

  const auto started = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(*pid, &status, WNOHANG);
    if (r == *pid) break;
    bool query_failed = r < 0 && errno != EINTR;
    if (query_failed || std::chrono::steady_clock::now() - started >= limit) {
      ::kill(*pid, SIGKILL);
      wait_for(*pid);
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      return fail("{} didn't finish within {} seconds", program, secs);
    }
    if (stopped && stopped()) {
      ::kill(*pid, SIGKILL);
      wait_for(*pid);
      return fail("{} was stopped", program);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }

  std::string out_text = kelvane_base::text::to_valid_utf8(out.get());
  std::string err_text = kelvane_base::text::to_valid_utf8(err.get());
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out_text;
  auto trimmed = kelvane_base::text::trim(err_text);
  if (!trimmed.empty()) return fail(std::string(trimmed));
  return fail("{} failed ({})", program, status_text(status));
}

std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::chrono::nanoseconds limit) {
  auto r = run(program, args, limit);
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

Status spawn_detached(Command command) {
  auto pid = start(command, Stdio{});
  if (!pid.ok()) return fail("couldn't start it ({})", pid.error());
  pid_t child = *pid;
  try {
    kelvane_base::threads::spawn_detached("process-reaper", [child] { wait_for(child); });
  } catch (const std::exception& e) {
    // The child runs; it stays in the process table once it ends.
    kelvane_base::log::warn(kTarget, "couldn't start a thread to collect a child ({})", e.what());
  }
  return kelvane_base::ok();
}

Status open(const std::string& target) { return open(target, ToolPaths{}); }

Status open(const std::string& target, const ToolPaths& tools) {
  Command command(tools.open);
  clean_appimage_env(command);
  command.arg(target);
  return spawn_detached(std::move(command));
}

Status reveal(const std::string& path, const ToolPaths& tools) {
  Command command(tools.open);
  clean_appimage_env(command);
  command.arg("-R").arg(path);
  return spawn_detached(std::move(command));
}

Status launch_binary(const std::filesystem::path& path, const std::vector<std::string>& args,
                     const ToolPaths& tools) {
  std::optional<Command> command;
  if (in_sandbox(tools)) {
    command.emplace(tools.flatpak_spawn);
    clean_appimage_env(*command);
    command->arg("--host").arg(path.string());
  } else {
    command.emplace(path.string());
    clean_appimage_env(*command);
  }
  for (const auto& a : args) command->arg(a);
  if (path.has_parent_path() && !path.parent_path().empty()) command->cwd = path.parent_path();
  return spawn_detached(std::move(*command));
}

std::string escape_pattern(const std::string& path) {
  static constexpr std::string_view kSpecial = "$()*+.?[]\\^{}|";
  std::string out;
  out.reserve(path.size() * 2);
  for (char c : path) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool is_running(const std::string& path, const ToolPaths& t) {
  if (!kelvane_base::text::is_valid_utf8(path)) return false;
  std::string pattern = escape_pattern(path);
  Result<std::string> r = in_sandbox(t)
                              ? run(t.flatpak_spawn, {"--host", "pgrep", "-f", "--", pattern},
                                    std::chrono::seconds(5))
                              : run(t.pgrep, {"-f", "--", pattern}, std::chrono::seconds(5));
  return r.ok();
}

bool in_sandbox(const ToolPaths& tools) {
  if (std::getenv("FLATPAK_ID")) return true;
  struct stat st{};
  return ::stat(tools.flatpak_info.c_str(), &st) == 0;
}

Command flatpak_command(const ToolPaths& t) {
  if (in_sandbox(t)) {
    Command c(t.flatpak_spawn);
    clean_appimage_env(c);
    c.arg("--host").arg("flatpak");
    return c;
  }
  Command c(t.flatpak);
  clean_appimage_env(c);
  return c;
}

}  // namespace kelvane_launcher_native::process
