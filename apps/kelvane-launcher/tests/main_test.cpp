// Runs the built launcher executable as a user would.
#include <kelvane_build/settings.hpp>

#include "kelvane_base/stored_file.hpp"
#include "killed_writer.hpp"
#include "launched.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A status of -1 means there was no exit code: the command could not be started or a signal ended
// it.
struct Outcome {
  std::string out;
  int status = -1;
};

// Runs the command through the shell and collects its standard output; standard error is left out
// unless the command redirects it.
Outcome run(const std::string& command) {
  Outcome r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // Called once the output has been read to its end, so the command is not cut off while it still
  // writes; the value is a wait status, from which the next line takes the exit code.
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Put into the command unquoted, so the shell splits them at the spaces. The version flag stands
// first, last and between others, and the file named need not exist.
const char* const version_arguments[] = {
    "--hidden -V", "-V", "--version", "--hidden --version", "some/file.dmg --version --hidden",
    "-v -V",
};

TEST(Main, VersionLineForVersionArgumentsAnywhere) {
  const std::string expected = std::string("Orvik Launcher ") + kelvane_build::display_version + "\n";
  for (const char* args : version_arguments) {
    Outcome r = run(std::string("'") + KELVANE_LAUNCHER_EXE + "' " + args + " 2>/dev/null");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, expected) << args;
  }
}

TEST(Main, VersionTouchesNoFiles) {
  const fs::path home = fs::temp_directory_path() / ("kelvane-main-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  // The home, data and cache folders all lie inside the empty folder, so a file made in any of
  // them shows up. Standard error is joined to the output, so the comparison also fails on a stray
  // warning.
  Outcome r = run("HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() +
              "/data' XDG_CACHE_HOME='" + home.string() + "/cache' '" + KELVANE_LAUNCHER_EXE +
              "' --hidden -V 2>&1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Orvik Launcher ") + kelvane_build::display_version + "\n");
  EXPECT_TRUE(fs::is_empty(home));
  fs::remove_all(home);
}

// A start after writers were killed between their staging write and their
// rename (an install's records, the cached feed, the settings): the start
// leaves only the files they were writing, as they were, before anything
// writes them again.
TEST(Main, AStartLeavesOnlyTheFilesKilledWritersWereWriting) {
  test_support::TempDir home;
  const fs::path data = home / "Library/Application Support/OvLauncher";
  const fs::path cache = home / "Library/Caches/OvLauncher";
  const fs::path settings = home / ".local/share" / std::string(kelvane_build::app_id) / "app.ron";
  kelvane_base::stored_file::WriteOptions ron;
  // The settings are staged under an extension of their own, the other two files under the default
  // one; the start has to clear away both kinds.
  ron.staging_extension = "ron.tmp";
  const struct {
    fs::path target;
    std::string held;
    kelvane_base::stored_file::WriteOptions options;
  } files[] = {
      {data / "installed.json", "{\n  \"apps\": {}\n}", {}},
      {cache / "feed.json", "{}", {}},
      {settings, "{\n}", ron},
  };
  for (const auto& f : files) {
    test_support::write_file(f.target, f.held);
    kelvane_test::killed_writer(f.target, "half", f.options);
    // The file and the leftover beside it. Without this check the test would pass even if no
    // leftover had been made.
    ASSERT_EQ(test_support::names_in(f.target.parent_path()).size(), 2u);
  }
  // No window can open: the start runs to the window and ends there.
  desktop_test::Launched launched(home.path(), {"--hidden"},
                                  {{"DISPLAY", ""},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"KELVANE_LAUNCHER_INSTANCE_PORT", std::to_string(desktop_test::free_port())}});
  // What is required is that the start ends within a minute; its exit code is not looked at.
  ASSERT_TRUE(launched.wait(std::chrono::seconds(60))) << launched.stderr_text();
  for (const auto& f : files) {
    for (const auto& name : test_support::names_in(f.target.parent_path()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << "\n" << launched.stderr_text();
    // The earlier content has to be intact: neither the unfinished "half" nor a file written anew
    // by the start.
    EXPECT_EQ(test_support::read_file(f.target), f.held);
  }
}

}  // namespace
