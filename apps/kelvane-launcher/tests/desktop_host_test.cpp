/*
 * Checks the desktop's implementation of the UI's Host interface, mostly through a const Host
 * reference, which is how the UI sees it. What the host asks of the system is replaced where it
 * can be: a recording sender and a counting callback go in through Services, and the login tests
 * move HOME to a temporary folder. The system's motion setting is read in a forked child with its
 * own environment. The login tests then compare the host's file and error texts with what the
 * login module itself gives.
 */
#include "desktop_host.hpp"

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/login.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace nt = orvik_launcher::notifications;
using kelvane_launcher_ui::app::Host;
using kelvane_launcher_ui::app::TitleBar;
using orvik_launcher::DesktopHost;

// Keeps each notification it is given. The list is guarded by m and announced through cv, so show
// may run on a different thread from the test that waits.
struct RecordingSender final : nt::Sender {
  std::mutex m;
  std::condition_variable cv;
  std::vector<nt::Notification> shown;
  kelvane_base::Status register_app(std::string_view) override { return kelvane_base::ok(); }
  kelvane_base::Status show(const nt::Notification& n) override {
    {
      std::lock_guard<std::mutex> lock(m);
      shown.push_back(n);
    }
    // Signalled after the lock's scope has ended, so a woken waiter can take m at once.
    cv.notify_all();
    return kelvane_base::ok();
  }
};

TEST(DesktopHost, FixedAnswersAndTheTrayMark) {
  DesktopHost host;
  const Host& h = host;
  EXPECT_EQ(h.title_bar(), TitleBar::Overlay);
  EXPECT_TRUE(h.has_desktops());
  EXPECT_FALSE(h.has_tray());
  host.set_has_tray(true);
  EXPECT_TRUE(h.has_tray());
}

TEST(DesktopHost, QuitCalledTwiceGivesOneRequest) {
  DesktopHost host;
  const Host& h = host;
  EXPECT_FALSE(host.take_quit_request());
  h.quit();
  h.quit();
  // Looking at the request leaves it in place; taking it clears it, so the second take below finds
  // nothing although quit ran twice.
  EXPECT_TRUE(host.quit_requested());
  EXPECT_TRUE(host.take_quit_request());
  EXPECT_FALSE(host.take_quit_request());
}

TEST(DesktopHost, ReduceMotionIsAskedOnEveryCall) {
  int asked = 0;
  DesktopHost::Services services;
  // Calls 1, 2 and 3 give false, true and false, so an answer remembered from the first call would
  // fail the second check.
  services.reduce_motion = [&] { return ++asked % 2 == 0; };
  DesktopHost host(services);
  EXPECT_FALSE(host.reduce_motion());
  EXPECT_TRUE(host.reduce_motion());
  EXPECT_FALSE(host.reduce_motion());
  EXPECT_EQ(asked, 3);
}

// What system_reduce_motion answers in a process of its own, whose
// environment points GSettings at a schema folder and a key file of the
// test's: the settings backend and the schemas are chosen once per process.
// Nothing: the answer could not be had.
std::optional<bool> reduce_motion_with(const fs::path& schemas, const std::optional<std::string>& animations) {
  const fs::path config = schemas.parent_path() / "config";
  fs::create_directories(config / "glib-2.0/settings");
  {
    std::ofstream keyfile(config / "glib-2.0/settings/keyfile");
    // Opening the file empties it, so without a value nothing of an earlier call's setting remains
    // and the schema's default decides. The stream's scope closes the file before the fork, so the
    // child reads it complete.
    if (animations) keyfile << "[org/gnome/desktop/interface]\nenable-animations=" << *animations << "\n";
  }
  // The child's environment changes end with it. It leaves through _exit, which runs none of the
  // exit handlers inherited from the test program, and its exit code carries the answer: 10 for
  // true, 20 for false.
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (schemas / "none").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (schemas / "none").c_str(), 1);
    ::_exit(orvik_launcher::system_reduce_motion() ? 10 : 20);
  }
  int status = 0;
  // A child killed by a signal gives no answer, and neither does any other exit code.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == 10) return true;
  if (WEXITSTATUS(status) == 20) return false;
  return std::nullopt;
}

// The desktop's own switch decides: animations off means reduced motion;
// a desktop without the setting (no schema) keeps animations on.
TEST(DesktopHost, ReducedMotionFollowsTheDesktopsAnimationSwitch) {
  const fs::path root = fs::temp_directory_path() / ("kelvane-motion-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path schemas = root / "schemas";
  fs::create_directories(schemas);
  {
    std::ofstream xml(schemas / "org.gnome.desktop.interface.gschema.xml");
    xml << "<schemalist><schema id=\"org.gnome.desktop.interface\" path=\"/org/gnome/desktop/interface/\">"
           "<key name=\"enable-animations\" type=\"b\"><default>true</default></key>"
           "</schema></schemalist>\n";
  }
  // GSettings reads the compiled form, gschemas.compiled, which this writes beside the XML.
  const std::string compile = "glib-compile-schemas " + schemas.string() + " 2>/dev/null";
  if (std::system(compile.c_str()) != 0) {
    fs::remove_all(root);
    GTEST_SKIP() << "glib-compile-schemas is not installed";
  }
  // An empty optional equals neither true nor false, so a child that gave no answer fails these
  // checks too.
  EXPECT_EQ(reduce_motion_with(schemas, "false"), true);
  EXPECT_EQ(reduce_motion_with(schemas, "true"), false);
  EXPECT_EQ(reduce_motion_with(schemas, std::nullopt), false) << "the schema's default: animations on";

  // No schema at all: animations on.
  fs::remove(schemas / "gschemas.compiled");
  // The key file still turns animations off here, but without a schema that value must not count.
  EXPECT_EQ(reduce_motion_with(schemas, "false"), false);
  fs::remove_all(root);
}

TEST(DesktopHost, NotifyHandsTheTextsToTheService) {
  auto sender = std::make_shared<RecordingSender>();
  // Passed by address, so it is declared before the host and outlives it.
  nt::Identity identity;
  DesktopHost::Services services;
  services.sender = sender;
  services.identity = &identity;
  DesktopHost host(services);
  static_cast<const Host&>(host).notify("Update available", "Tamsel 2.1");
  std::unique_lock<std::mutex> lock(sender->m);
  // The condition is tested before waiting, so a notification that came earlier is not missed. The
  // assertion stops the test before shown[0] is read from an empty list.
  ASSERT_TRUE(sender->cv.wait_for(lock, 10s, [&] { return !sender->shown.empty(); }));
  EXPECT_EQ(sender->shown[0], (nt::Notification{"Update available", "Tamsel 2.1", "Orvik Launcher"}));
}

// The start-at-login agent goes through the backend's login module; HOME
// points at a folder of the test's own.
class LoginItem : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stays empty when HOME was not set, so that TearDown can unset it again instead of leaving it
    // as an empty string.
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    home_ = fs::temp_directory_path() / ("kelvane-shell-login-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    agent_ = home_ / "Library/LaunchAgents" / (std::string(kelvane_build::app_id) + ".plist");
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
    fs::remove_all(home_);
  }
  fs::path home_, agent_;
  std::optional<std::string> old_home_;
};

TEST_F(LoginItem, CreatesAndRemovesTheAgentFile) {
  DesktopHost host;
  const Host& h = host;
  // No file is a definite "off", not an unknown state, which would be an empty optional.
  EXPECT_EQ(h.login_item(), std::optional<bool>(false));

  ASSERT_TRUE(h.set_login_item(true).ok());
  EXPECT_EQ(h.login_item(), std::optional<bool>(true));
  std::ifstream in(agent_);
  std::stringstream text;
  text << in.rdbuf();
  auto exe = kelvane_launcher_native::paths::executable_path();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(text.str(), kelvane_launcher_native::login::agent_text(
                            kelvane_build::app_id, kelvane_launcher_native::login::program_arguments(*exe)));
  // The expected text above comes from the login module too, so this checks the flag on its own.
  EXPECT_NE(text.str().find("<string>--hidden</string>"), std::string::npos);

  // Removed outside the launcher: the next answer follows the file.
  fs::remove(agent_);
  EXPECT_EQ(h.login_item(), std::optional<bool>(false));

  ASSERT_TRUE(h.set_login_item(true).ok());
  ASSERT_TRUE(h.set_login_item(false).ok());
  EXPECT_FALSE(fs::exists(agent_));
  // A missing file counts as removed.
  EXPECT_TRUE(h.set_login_item(false).ok());
}

TEST_F(LoginItem, ErrorTextsPassThroughUnchanged) {
  DesktopHost host;
  const Host& h = host;
  // A folder where the agent file belongs can neither be removed as a file
  // nor replaced by one.
  fs::create_directories(agent_ / "inside");
  auto removed = h.set_login_item(false);
  ASSERT_FALSE(removed.ok());
  // The failed attempt leaves the folder as it was, so asking the module directly meets the same
  // obstacle and must give the same text.
  EXPECT_EQ(removed.error(), kelvane_launcher_native::login::set_enabled(false).error());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the reason in the brackets open.
  EXPECT_EQ(removed.error().rfind("couldn't remove " + agent_.string() + " (", 0), 0u) << removed.error();

  auto written = h.set_login_item(true);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), kelvane_launcher_native::login::set_enabled(true).error());
}

}  // namespace
