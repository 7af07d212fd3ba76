#pragma once
// Every external program the launcher starts: short commands under a time
// limit with their output collected, and detached children that a waiting
// thread collects when they end.
#include "kelvane_base/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::process {

// The path of a macOS tool: in the build's tool folder when it names one
// (our stand-ins where macOS is not), else `system_path`.
std::string macos_tool(std::string_view name, std::string_view system_path);
// The build's macOS tools are our stand-ins (a system other than macOS):
// among them no code-signature checker.
bool macos_tools_are_stand_ins();

// Where the system tools are found. The real values name the tools as the
// system installs them; tests point them at scripts of their own. A backend
// hands its own down with its paths; nothing holds them for the process.
struct ToolPaths {
  std::string open = macos_tool("open", "open");  // links, folders and reveal
  std::string open_app = macos_tool("open", "/usr/bin/open");  // launching installed apps
  std::string pgrep = "pgrep";
  std::string flatpak = "flatpak";
  std::string flatpak_spawn = "flatpak-spawn";
  std::string scutil = "/usr/sbin/scutil";
  std::string defaults = macos_tool("defaults", "defaults");  // an app bundle's version
  std::string flatpak_info = "/.flatpak-info";
  // Disk images, copies, signatures and extended attributes of the installer.
  std::string hdiutil = macos_tool("hdiutil", "/usr/bin/hdiutil");
  std::string ditto = macos_tool("ditto", "/usr/bin/ditto");
  std::string codesign = macos_tool("codesign", "/usr/bin/codesign");
  std::string xattr = macos_tool("xattr", "/usr/bin/xattr");
};

// A process to start: the program (looked up in "PATH" when it names no
// folder), its arguments, variables removed from the inherited environment
// and the working folder.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env_remove;
  std::optional<std::filesystem::path> cwd;

  explicit Command(std::string program_) : program(std::move(program_)) {}
  Command& arg(std::string a) {
    args.push_back(std::move(a));
    return *this;
  }
};

inline constexpr std::size_t kMaxOutput = 8'388'608;

kelvane_base::Result<std::string> run(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::nanoseconds limit);
// The same, ending the program early (killed, as at the limit) once
// `stopped` says so; it is asked while the program runs, a few times a second.
kelvane_base::Result<std::string> run(const std::string& program,
                                      const std::vector<std::string>& args,
                                      std::chrono::nanoseconds limit,
                                      const std::function<bool()>& stopped);
std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::chrono::nanoseconds limit);

kelvane_base::Status spawn_detached(Command command);
// How long an opener is watched after it started. "open" hands its target
// to the program that shows it and ends at once: one that ends unsuccessfully
// within this time has failed (no opener, nothing to open the target with);
// one still running then is running what it opened.
inline constexpr std::chrono::milliseconds OPENER_WATCH{3000};
// `spawn_detached`, then the watch above on the calling thread: the child's
// unsuccessful end within `watch` is the error "{program} failed ({status})",
// the program named by its file name.
kelvane_base::Status spawn_watched(Command command, std::chrono::nanoseconds watch);
kelvane_base::Status open(const std::string& target, const ToolPaths& tools);
// `open` with the watch: for callers that can wait and tell the user.
kelvane_base::Status open_watched(const std::string& target, const ToolPaths& tools,
                                  std::chrono::nanoseconds watch = OPENER_WATCH);
// The same with the system's own tool: the shell opens links with it.
kelvane_base::Status open(const std::string& target);
kelvane_base::Status reveal(const std::string& path, const ToolPaths& tools);
kelvane_base::Status launch_binary(const std::filesystem::path& path,
                                   const std::vector<std::string>& args, const ToolPaths& tools);
bool is_running(const std::string& path, const ToolPaths& tools);
// The same for a job: `stopped` (asked while the search runs) ends it early,
// and the answer is then false; the job's next step sees its stop.
bool is_running(const std::string& path, const ToolPaths& tools, const std::function<bool()>& stopped);
bool in_sandbox(const ToolPaths& tools);
Command flatpak_command(const ToolPaths& tools);
void clean_appimage_env(Command& command);

// The pattern that makes pgrep match the path literally.
std::string escape_pattern(const std::string& path);
// "exit status: 1", "signal: 9 (SIGKILL)".
std::string status_text(int wait_status);

}  // namespace kelvane_launcher_native::process
