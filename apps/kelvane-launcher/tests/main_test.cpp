// Runs the built launcher executable as a user would.
#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome run(const std::string& command) {
  Outcome r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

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
  Outcome r = run("HOME='" + home.string() + "' XDG_DATA_HOME='" + home.string() +
              "/data' XDG_CACHE_HOME='" + home.string() + "/cache' '" + KELVANE_LAUNCHER_EXE +
              "' --hidden -V 2>&1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("Orvik Launcher ") + kelvane_build::display_version + "\n");
  EXPECT_TRUE(fs::is_empty(home));
  fs::remove_all(home);
}

}  // namespace
