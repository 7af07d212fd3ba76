/*
 * Keeps start-at-login as one launch agent property list in the user's Library/LaunchAgents
 * folder. set_enabled picks the program to start, program_arguments turns it into a command line,
 * and agent_text renders the list that is then written atomically. The presence of that file is
 * the whole setting: is_enabled looks for it on each call and nothing is cached.
 */
#include "kelvane_launcher_native/login.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::login {

namespace fs = std::filesystem;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

// Works one character at a time, so the ampersands it writes are not escaped again. Quotes stay as
// they are, which suits element text but not attribute values.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The dot may not come first and the match is case sensitive: "Tool.app" passes, ".app" and
// "Tool.APP" do not.
bool is_bundle_name(const fs::path& component) {
  std::string name = component.string();
  if (name.empty() || name == "." || name == ".." || name == "/") return false;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.substr(dot + 1) == "app";
}

}  // namespace

Result<fs::path> agent() {
  auto home = paths::home_folder();
  if (!home) return fail("no home folder");
  return *home / "Library/LaunchAgents" / (std::string(kelvane_build::app_id) + ".plist");
}

bool is_enabled() {
  auto path = agent();
  if (!path.ok()) return false;
  struct stat st{};
  return ::stat(path->c_str(), &st) == 0;
}

std::optional<fs::path> enclosing_bundle(const fs::path& executable) {
  fs::path p = executable;
  // Walks upwards, so the innermost bundle wins: from A.app/Contents/MacOS/a it tries a, MacOS and
  // Contents before it returns A.app.
  while (!p.empty()) {
    if (is_bundle_name(p.filename())) return p;
    fs::path parent = p.parent_path();
    // The root folder is its own parent; without this stop an absolute path outside a bundle would
    // loop forever.
    if (parent == p) break;
    p = parent;
  }
  return std::nullopt;
}

std::vector<std::string> program_arguments(const fs::path& executable) {
  if (auto bundle = enclosing_bundle(executable))
    return {"/usr/bin/open", "-a", kelvane_base::text::to_valid_utf8(bundle->string()), "--args", "--hidden"};
  return {kelvane_base::text::to_valid_utf8(executable.string()), "--hidden"};
}

std::string agent_text(const std::string& label, const std::vector<std::string>& arguments) {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n";
  t += "  <string>" + label + "</string>\n";
  t += "  <key>ProgramArguments</key>\n  <array>\n";
  for (const auto& a : arguments) t += "    <string>" + escape(a) + "</string>\n";
  t += "  </array>\n  <key>RunAtLoad</key>\n  <true/>\n</dict>\n</plist>\n";
  return t;
}

Status set_enabled(bool enabled) {
  auto path = agent();
  if (!path.ok()) return fail("no home folder");
  if (!enabled) {
    // A file that is already gone counts as success, so turning the setting off twice is fine.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
      return fail("couldn't remove {} ({})", path->string(), std::generic_category().message(errno));
    return kelvane_base::ok();
  }
  fs::path executable;
  // Inside a running AppImage the executable lies in a temporary mount that vanishes on exit; this
  // variable names the image file itself.
  if (const char* appimage = std::getenv("APPIMAGE")) {
    executable = appimage;
  } else {
    auto exe = paths::executable_path();
    if (!exe.ok()) return fail("couldn't find this program ({})", exe.error());
    executable = *exe;
  }
  return paths::write_atomic(*path, agent_text(kelvane_build::app_id, program_arguments(executable)));
}

}  // namespace kelvane_launcher_native::login
