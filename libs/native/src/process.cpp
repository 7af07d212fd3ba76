/*
 * Runs other programs for the launcher, either to their end with the output collected, or
 * detached. Both ways pass through start, which sets up the child's descriptors, environment and
 * arguments. run then watches two pipes and the child's exit in one loop on the calling thread,
 * while the detached forms leave the child's id to a reaper thread so that it is collected once it
 * ends. The functions that open, reveal, launch or look for something build a Command or an
 * argument list on top of these. Inside a Flatpak sandbox, launch_binary, is_running and
 * flatpak_command reach the host through flatpak-spawn.
 */
#include "kelvane_launcher_native/process.hpp"

#include "kelvane_build/settings.hpp"

#include <fcntl.h>
#include <poll.h>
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
#include <optional>
#include <system_error>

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

// How long the output of a tool that has ended is still read: what a tool
// prints is in its pipes when it exits, and only a child it left behind
// keeps them open past that.
constexpr auto kDrainGrace = std::chrono::seconds(2);

std::string sys_error(int err) { return std::generic_category().message(err); }

// Copies the launcher's environment without the variables named in `remove`. An entry is compared
// by the text before its first '=', so "PATH=/a=b" has the name "PATH"; an entry with no '=' is
// its own name.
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

// The descriptors are only borrowed: start copies them into the child and never closes them, so
// the caller closes its own ends.
struct Stdio {
  int in = -1, out = -1, err = -1;  // -1: the null device
};

// Starts the command; returns the child's id or the system's error number.
// `own_group`: the child leads a process group of its own, so that whatever
// it leaves running can be stopped with it.
Result<pid_t> start(const Command& command, Stdio stdio, bool own_group = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Destroys both spawn objects on each way out of start, the failed spawn included.
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};

  // Queues one descriptor for the child; nothing is opened or copied in the launcher itself. The
  // copy made by dup2 lacks the close-on-exec flag, so it survives into the program although the
  // pipe it came from is marked O_CLOEXEC.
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
  if (own_group) {
    // Setting flags replaces the whole set, so those already on the attribute are read back first
    // and kept; this has to follow default_signals. A group of 0 means a new group whose id is the
    // child's own.
    short flags = 0;
    posix_spawnattr_getflags(&attr, &flags);
    posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
    posix_spawnattr_setpgroup(&attr, 0);
  }

  std::vector<std::string> env = child_environment(command.env_remove);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Filled completely before any pointer is taken: a later push_back could move the strings and
  // leave argv pointing at freed memory. The lists given to the spawn call must end in a null
  // pointer.
  std::vector<std::string> argv_store;
  argv_store.push_back(command.program);
  for (auto& a : command.args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  // posix_spawnp looks the program up in the launcher's own "PATH".
  pid_t pid = -1;
  // The error number is the return value here; errno isn't used.
  int rc = posix_spawnp(&pid, command.program.c_str(), &actions, &attr, argv.data(), envp.data());
  if (rc != 0) return fail(sys_error(rc));
  return pid;
}

// One output stream of a child, read as its bytes arrive. The stream is
// closed at its end, on an error, and at the cap (a child still writing
// then gets a broken pipe).
struct Stream {
  int fd = -1;
  std::string bytes;

  // Reads until the pipe is empty for now (EAGAIN) or the stream closes, so the descriptor must be
  // non-blocking or the loop would hang in read. The request never exceeds the room left under
  // kMaxOutput: with 100 bytes left, at most 100 are asked for. Closing at the cap also keeps
  // `want` from becoming 0, which would look like the end of the stream.
  void read_ready() {
    std::array<char, 65536> buf;
    while (fd >= 0) {
      std::size_t want = std::min(buf.size(), kMaxOutput - bytes.size());
      ssize_t n = ::read(fd, buf.data(), want);
      if (n > 0) {
        bytes.append(buf.data(), static_cast<std::size_t>(n));
        if (bytes.size() >= kMaxOutput) close();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      close();
    }
  }
  // May be called again: a closed stream holds -1, which also makes poll skip it.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Matches on the constants because signal numbers differ between systems: SIGBUS is 7 on Linux for
// x86 and 10 on macOS.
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

// Blocks until the child is collected, and drops its status. An interrupted wait is repeated;
// another error, such as a child already collected, ends the loop.
void wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool macos_tools_are_stand_ins() { return !std::string_view(kelvane_build::macos_tools).empty(); }

// With no folder set in the build settings, the system path is used as given. With the folder
// "/t", the name "open" gives "/t/open" and `system_path` is ignored.
std::string macos_tool(std::string_view name, std::string_view system_path) {
  std::string_view folder = kelvane_build::macos_tools;
  if (folder.empty()) return std::string(system_path);
  return std::string(folder) + "/" + std::string(name);
}


// Turns a raw waitpid status into text: an exit with code 3 gives "exit status: 3", a kill gives
// "signal: 9 (SIGKILL)". The raw number must be passed, since the macros take it apart.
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

// Adds to the command's removal list only; the launcher's own environment stays as it is. Without
// this, a system tool started from an AppImage could load the libraries bundled with the launcher.
void clean_appimage_env(Command& command) {
  if (!std::getenv("APPIMAGE")) return;
  static const char* const kInjected[] = {
      "LD_LIBRARY_PATH", "LD_PRELOAD", "APPDIR", "APPIMAGE", "ARGV0", "OWD",
      "GDK_PIXBUF_MODULE_FILE", "GIO_MODULE_DIR", "GTK_PATH", "PYTHONHOME", "QT_PLUGIN_PATH"};
  for (const char* name : kInjected) command.env_remove.emplace_back(name);
}

Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::nanoseconds limit) {
  // The empty function means there is no stop check, and the loop below tests for that before
  // calling it.
  return run(program, args, limit, {});
}

Result<std::string> run(const std::string& program, const std::vector<std::string>& args,
                        std::chrono::nanoseconds limit, const std::function<bool()>& stopped) {
  Command command(program);
  clean_appimage_env(command);
  command.args = args;

  // Close-on-exec keeps these ends out of children that other threads start meanwhile; a stray
  // write end there would hold the stream open after the tool has ended.
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail("couldn't start {} ({})", program, sys_error(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // Kept before the closes, which may overwrite errno.
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail("couldn't start {} ({})", program, sys_error(e));
  }
  // The launcher's write ends are closed right after this, whatever the result: while one stayed
  // open here, the pipes would never report their end.
  auto pid = start(command, Stdio{-1, out_pipe[1], err_pipe[1]}, true);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!pid.ok()) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return fail("couldn't start {} ({})", program, pid.error());
  }
  // The group is the child's own, so its id is the child's: it stays taken
  // while anything in the group runs, even after the child is collected.
  const pid_t group = *pid;

  Stream out{out_pipe[0], {}}, err{err_pipe[0], {}};
  // read_ready relies on this to return when a pipe is empty, so that the loop can go on to check
  // the exit, the limit and `stopped`.
  for (Stream* s : {&out, &err}) ::fcntl(s->fd, F_SETFL, ::fcntl(s->fd, F_GETFL) | O_NONBLOCK);

  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> exited;
  int status = 0;
  // Each pass looks at the child first, then at the pipes. The 15 ms poll bounds how long an exit,
  // the limit or a stop request goes unnoticed while no output arrives. The pipes are read while
  // the child runs, because a child with a full pipe would block and never exit.
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!exited) {
      pid_t r = ::waitpid(*pid, &status, WNOHANG);
      if (r == *pid) {
        // The child is collected now and must not be waited for again; `status` keeps its result
        // for the end of run.
        exited = now;
      } else {
        bool query_failed = r < 0 && errno != EINTR;
        if (query_failed || now - started >= limit) {
          ::kill(-group, SIGKILL);
          ::kill(*pid, SIGKILL);  // in case it moved to a group of its own
          wait_for(*pid);
          out.close();
          err.close();
          auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
          return fail("{} didn't finish within {} seconds", program, secs);
        }
        // Asked on the calling thread in each pass while the child runs, so it should return
        // quickly. Once the child has exited it isn't asked any more, and the result stands.
        if (stopped && stopped()) {
          ::kill(-group, SIGKILL);
          ::kill(*pid, SIGKILL);
          wait_for(*pid);
          out.close();
          err.close();
          return fail("{} was stopped", program);
        }
      }
    }
    // Both conditions are needed: a tool may close its output long before it ends, or end while
    // bytes are still waiting in the pipes.
    if (exited && out.fd < 0 && err.fd < 0) break;
    if (exited && now - *exited >= kDrainGrace) {
      // Something the tool started still holds its output open and may for
      // good ("cmd &" in a script); the tool's answer is already in the pipes.
      kelvane_base::log::warn(kTarget, "{} left a process holding its output; stopping it", program);
      ::kill(-group, SIGKILL);
      // One last read takes what is still in the pipes before they are closed. A script that ends
      // after 1 second but leaves a child behind thus returns after about 3 seconds, with its
      // output and its own exit status.
      out.read_ready();
      err.read_ready();
      out.close();
      err.close();
      break;
    }
    std::array<pollfd, 2> fds{pollfd{out.fd, POLLIN, 0}, pollfd{err.fd, POLLIN, 0}};
    // A closed stream (-1) is skipped by poll, which then only waits.
    if (::poll(fds.data(), fds.size(), 15) > 0) {
      out.read_ready();
      err.read_ready();
    }
  }

  std::string out_text = kelvane_base::text::to_valid_utf8(out.bytes);
  std::string err_text = kelvane_base::text::to_valid_utf8(err.bytes);
  // Only exit code 0 is a success, and then the error stream is dropped. On a failure the tool's
  // own message is preferred: with exit code 2 and "no such disk" on the error stream, the error
  // is "no such disk"; with nothing there, it is "tool failed (exit status: 2)".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out_text;
  auto trimmed = kelvane_base::text::trim(err_text);
  if (!trimmed.empty()) return fail(std::string(trimmed));
  return fail("{} failed ({})", program, status_text(status));
}

// For callers that don't need the reason: a start failure, a timeout and a non-zero exit all come
// back as none.
std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::chrono::nanoseconds limit) {
  auto r = run(program, args, limit);
  if (!r.ok()) return std::nullopt;
  return std::move(*r);
}

// Success means that the program started, not that it worked. The thread only waits for the child,
// so that it doesn't stay in the process table as a zombie.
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

// Like spawn_detached, but a child that ends within `watch` is judged by its exit status. With a
// watch of 2 seconds, a tool that exits with code 1 after 100 ms is reported as failed, while one
// still running after 2 seconds counts as started and goes to a reaper thread. The caller is
// blocked meanwhile.
Status spawn_watched(Command command, std::chrono::nanoseconds watch) {
  auto pid = start(command, Stdio{});
  if (!pid.ok()) return fail("couldn't start it ({})", pid.error());
  const pid_t child = *pid;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    // Checked before the time, so even a watch of zero looks at the child once.
    const pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return kelvane_base::ok();
      // The message shows the file name alone; a program path ending in a slash has none, and is
      // then shown whole.
      const std::string name = std::filesystem::path(command.program).filename().string();
      return fail("{} failed ({})", name.empty() ? command.program : name, status_text(status));
    }
    if (r < 0 && errno != EINTR) return kelvane_base::ok();  // not ours to collect any more
    if (std::chrono::steady_clock::now() - started >= watch) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  try {
    kelvane_base::threads::spawn_detached("process-reaper", [child] { wait_for(child); });
  } catch (const std::exception& e) {
    kelvane_base::log::warn(kTarget, "couldn't start a thread to collect a child ({})", e.what());
  }
  return kelvane_base::ok();
}

Status open(const std::string& target) { return open(target, ToolPaths{}); }

Status open_watched(const std::string& target, const ToolPaths& tools, std::chrono::nanoseconds watch) {
  Command command(tools.open);
  clean_appimage_env(command);
  command.arg(target);
  return spawn_watched(std::move(command), watch);
}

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
  // Optional because the program, which differs between the two branches, is given when a Command
  // is made.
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
  // The program starts in its own folder. A bare name such as "tool" has no parent, and then the
  // launcher's current directory is kept.
  if (path.has_parent_path() && !path.parent_path().empty()) command->cwd = path.parent_path();
  return spawn_detached(std::move(*command));
}

// pgrep reads its pattern as a regular expression, so characters special there get a backslash:
// "/opt/a+b.x" becomes "/opt/a\+b\.x". At worst each character doubles, hence the reserve.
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

bool is_running(const std::string& path, const ToolPaths& t) { return is_running(path, t, {}); }

// pgrep exits with 0 only when something matched, which run reports as success. Anything else
// gives false too: no match, a missing pgrep, the 5-second limit or a stop request. So false means
// "not seen running", not "surely not running". The "--" keeps a pattern beginning with '-' from
// being read as an option.
bool is_running(const std::string& path, const ToolPaths& t, const std::function<bool()>& stopped) {
  if (!kelvane_base::text::is_valid_utf8(path)) return false;
  std::string pattern = escape_pattern(path);
  Result<std::string> r = in_sandbox(t)
                              ? run(t.flatpak_spawn, {"--host", "pgrep", "-f", "--", pattern},
                                    std::chrono::seconds(5), stopped)
                              : run(t.pgrep, {"-f", "--", pattern}, std::chrono::seconds(5), stopped);
  return r.ok();
}

// Either sign is enough: the variable, whatever its value, or the info file's presence. A failed
// stat counts as not being in a sandbox.
bool in_sandbox(const ToolPaths& tools) {
  if (std::getenv("FLATPAK_ID")) return true;
  struct stat st{};
  return ::stat(tools.flatpak_info.c_str(), &st) == 0;
}

// Returns only the beginning of a command line; the caller appends the flatpak subcommand and its
// arguments, which come out right in both forms.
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
