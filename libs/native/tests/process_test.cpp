/*
 * Starts real child processes to check captured runs with their limits, detached and watched
 * starts, and the search for a running program. Plain shell commands serve for run(), while
 * FakeTools replaces the desktop tools with scripts that log how they were called, and the tests
 * compare that log. FLATPAK_ID decides whether a call goes straight to a tool or through
 * flatpak-spawn, so tests that depend on the route set or unset it themselves. Waits have generous
 * limits, to be met only when something is wrong.
 */
#include "kelvane_launcher_native/process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kelvane_base/text.hpp"
#include "test_support.hpp"

namespace process = kelvane_launcher_native::process;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempDir;

namespace {

const fs::path kFixtures = KELVANE_TEST_FIXTURES;

// Points every tool at the fake and logs its calls into a scratch file.
class FakeTools {
 public:
  FakeTools() : log_env_("FAKE_TOOL_LOG", (dir_ / "calls.log").string()) {
    process::ToolPaths& t = tools_;
    t.open = (kFixtures / "open").string();
    t.pgrep = (kFixtures / "pgrep").string();
    t.flatpak = (kFixtures / "flatpak").string();
    t.flatpak_spawn = (kFixtures / "flatpak-spawn").string();
    t.scutil = (kFixtures / "scutil").string();
    // Never created, so the machine's own file cannot make the tests look sandboxed; FLATPAK_ID
    // alone decides.
    t.flatpak_info = (dir_ / "no-flatpak-info").string();
  }
  const process::ToolPaths& tools() const { return tools_; }
  // Waits for `calls` complete records (detached children log on their own time).
  std::string log(int calls = 1) const {
    // When the time is up it returns what is there instead of failing, and the caller's own check
    // then shows the incomplete text. The log grows over the life of the object, so after a second
    // call to a tool a test has to ask for two records.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string text;
    for (;;) {
      text = test_support::read_file(dir_ / "calls.log");
      // Counted afresh from the whole text on each round. A record counts once its closing "end"
      // line is written, so a half-written one is waited for.
      std::size_t n = 0, pos = 0;
      while ((pos = text.find("end\n", pos)) != std::string::npos) ++n, pos += 4;
      if (static_cast<int>(n) >= calls || std::chrono::steady_clock::now() > deadline) return text;
      std::this_thread::sleep_for(10ms);
    }
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  // Has to stay ahead of log_env_: members are initialised in the order they are declared, and
  // log_env_ takes its value from this folder.
  TempDir dir_;
  ScopedEnv log_env_;
  process::ToolPaths tools_;
};

}  // namespace

TEST(Run, MissingProgramNamesTheSystemError) {
  auto r = process::run("/nonexistent/tool", {}, 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "couldn't start /nonexistent/tool (No such file or directory)");
}

TEST(Run, ResultFollowsTheExitStatus) {
  // On success the text is standard output as it came, newline included, and anything on standard
  // error is dropped. On failure it is standard error with the blanks trimmed, or the exit status
  // or signal when that is empty. The last case shows that a byte which is not valid UTF-8 (octal
  // 377) becomes the replacement character EF BF BD.
  struct Case {
    const char* script;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"printf 'hello\\n'", true, "hello\n"},
      {"printf '  boom\\n' >&2; exit 1", false, "boom"},
      {"exit 1", false, "sh failed (exit status: 1)"},
      {"printf out; printf err >&2; exit 0", true, "out"},
      {"kill -9 $$", false, "sh failed (signal: 9 (SIGKILL))"},
      {"printf '\\377ok'", true, "\xEF\xBF\xBDok"},
  };
  for (const auto& c : cases) {
    auto r = process::run("sh", {"-c", c.script}, 5s);
    ASSERT_EQ(r.ok(), c.ok) << c.script;
    EXPECT_EQ(c.ok ? *r : r.error(), c.text) << c.script;
  }
}

TEST(Run, KillsAChildAtItsLimit) {
  auto started = std::chrono::steady_clock::now();
  auto r = process::run("sleep", {"30"}, 1500ms);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(r.ok());
  // The message gives whole seconds, rounded down, so 1500 ms reads as 1.
  EXPECT_EQ(r.error(), "sleep didn't finish within 1 seconds");
  // Not before the limit, and well short of the sleep on a busy machine too.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 25s);
  // Zero is a limit that has already passed, not a way to ask for none.
  auto zero = process::run("sleep", {"30"}, 0s);
  EXPECT_EQ(zero.error(), "sleep didn't finish within 0 seconds");
}

// A tool that starts something in the background and exits ("cmd &" in a
// script) leaves a child holding its output open; the run ends with the
// tool's own answer, and the child goes with it.
TEST(Run, AToolThatLeavesAChildBehindEndsWithItsOwnAnswer) {
  struct Case {
    const char* ending;
    bool ok;
    const char* text;
  };
  const Case cases[] = {
      {"printf answer; exit 0", true, "answer"},
      {"printf broke >&2; exit 3", false, "broke"},
      {"exit 4", false, "sh failed (exit status: 4)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path pid_file = dir / "child.pid";
    // The sleep inherits the shell's output, so the pipe stays open after the shell has ended. A
    // run that read until end of file would wait for the sleep, up to its own 60 s limit. $! is
    // the process number of the sleep, saved so that its end can be checked.
    std::string script = "sleep 600 & echo $! > '" + pid_file.string() + "'; " + c.ending;
    auto started = std::chrono::steady_clock::now();
    auto r = process::run("sh", {"-c", script}, 60s);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.ok(), c.ok) << c.ending << ": " << (r.ok() ? *r : r.error());
    EXPECT_EQ(c.ok ? *r : r.error(), c.text) << c.ending;
    // Well short of both the sleep and the tool's limit, on a loaded machine too.
    EXPECT_LT(took, 30s) << c.ending;

    // Written before the shell reaches its ending, so it is complete once run() has returned.
    const std::string child = test_support::read_file(pid_file);
    ASSERT_FALSE(child.empty()) << c.ending;
    // Whoever adopted the killed sleep may not have collected it yet: a zombie is gone too.
    const fs::path stat = "/proc/" + std::string(kelvane_base::text::trim(child)) + "/stat";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      std::string text = test_support::read_file(stat);
      // The line reads like "812 (sleep) Z 1 ...". The name in brackets may itself hold a closing
      // bracket, so the last one is searched for, and the state letter follows it. No text at all
      // means that the process is gone entirely.
      auto close = text.rfind(')');
      bool gone = text.empty() || (close != std::string::npos && text.compare(close, 4, ") Z ") == 0);
      if (gone) break;
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sleep is still running: " << text;
      std::this_thread::sleep_for(20ms);
    }
  }
}

TEST(Run, KeepsAtMostEightMebibytesOfOutput) {
  // The pipe closes after the cap; a child with default signal handling dies of it.
  auto killed = process::run("head", {"-c", "10485760", "/dev/zero"}, 20s);
  // 10485760 bytes are 10 MiB, 2 MiB more than is kept, so head is still writing when the pipe
  // closes.
  ASSERT_FALSE(killed.ok());
  EXPECT_EQ(killed.error(), "head failed (signal: 13 (SIGPIPE))");
  // An ignored signal stays ignored in the programs a shell starts, so head gets a write error
  // instead of being killed, and the shell ends with 0. The run then counts as a success, with its
  // output cut at exactly kMaxOutput.
  auto ignoring = process::run(
      "sh", {"-c", "trap '' PIPE; head -c 10485760 /dev/zero 2>/dev/null; exit 0"}, 20s);
  ASSERT_TRUE(ignoring.ok()) << ignoring.error();
  EXPECT_EQ(ignoring->size(), process::kMaxOutput);
}

TEST(Capture, DropsTheMessage) {
  EXPECT_EQ(process::capture("sh", {"-c", "printf x"}, 5s), std::optional<std::string>("x"));
  EXPECT_EQ(process::capture("sh", {"-c", "exit 3"}, 5s), std::nullopt);
}

TEST(AppImageEnvironment, RemovedOnlyWhenRunningFromAnAppImage) {
  ScopedEnv appdir("APPDIR", "/tmp/.mount_x");
  ScopedEnv owd("OWD", "/home/u");
  ScopedEnv qt("QT_PLUGIN_PATH", "/tmp/.mount_x/plugins");
  {
    // Unset, not empty: without APPIMAGE the other variables belong to the user and must reach the
    // child.
    ScopedEnv appimage("APPIMAGE", std::nullopt);
    auto env = process::run("env", {}, 5s);
    ASSERT_TRUE(env.ok());
    EXPECT_NE(env->find("APPDIR=/tmp/.mount_x\n"), std::string::npos);
    EXPECT_NE(env->find("OWD=/home/u\n"), std::string::npos);
  }
  {
    // Present but empty still counts as running from an AppImage.
    ScopedEnv appimage("APPIMAGE", "");
    auto env = process::run("env", {}, 5s);
    ASSERT_TRUE(env.ok());
    // A variable can stand after a newline or on the very first line, so both places are checked.
    for (const char* name : {"APPDIR=", "OWD=", "QT_PLUGIN_PATH=", "APPIMAGE="}) {
      EXPECT_EQ(env->find(std::string("\n") + name), std::string::npos) << name;
      EXPECT_NE(env->rfind(name, 0), 0u) << name;
    }
    // The rest of the environment has to survive, or the child could not find its programs.
    EXPECT_NE(env->find("PATH="), std::string::npos);
    auto flatpak = process::flatpak_command(process::ToolPaths{});
    // The command for flatpak carries the names to remove with it. The count pins that list, so a
    // change to it has to be made here too.
    EXPECT_EQ(flatpak.env_remove.size(), 11u);
  }
}

TEST(Detached, OpenAndRevealRunTheOpenTool) {
  FakeTools fake;
  // Unset, so that the tool is started directly even when the tests themselves run in a sandbox.
  ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
  ASSERT_TRUE(process::open("https://orvik.example/x y", fake.tools()).ok());
  std::string log = fake.log(1);
  EXPECT_NE(log.find("tool=open\n"), std::string::npos);
  // "end" right after the address shows that it arrived as one argument, space included, and was
  // not split by a shell.
  EXPECT_NE(log.find("arg=https://orvik.example/x y\nend\n"), std::string::npos);
  ASSERT_TRUE(process::reveal("/Applications/A.app", fake.tools()).ok());
  // The log still holds the first call, hence two records.
  log = fake.log(2);
  EXPECT_NE(log.find("arg=-R\narg=/Applications/A.app\nend\n"), std::string::npos);
}

// An opener that ends unsuccessfully while it is watched failed to open its
// target; one that ended well, or still runs when the watch ends, started
// what it opens.
TEST(Detached, AWatchedOpenerReportsAnUnsuccessfulEnd) {
  FakeTools fake;
  ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
  const struct {
    const char* mode;
    std::chrono::milliseconds watch;
    std::optional<std::string> error;
  } cases[] = {
      // The watch ends when the tool does: a generous one costs nothing.
      {"ok", 30s, std::nullopt},
      {"fail", 30s, "open failed (exit status: 1)"},
      // Shorter than the hanging tool's sleep: still running when it ends.
      {"hang", 500ms, std::nullopt},
  };
  int calls = 0;
  for (const auto& c : cases) {
    // Reaches the fake through the environment it inherits, so it has to be set before the opener
    // starts.
    ScopedEnv mode("FAKE_TOOL_MODE", c.mode);
    const auto r = process::open_watched("/tmp/some folder", fake.tools(), c.watch);
    EXPECT_EQ(r.ok(), !c.error) << c.mode;
    if (c.error && !r.ok()) {
      EXPECT_EQ(r.error(), *c.error) << c.mode;
    }
    // The three cases write to one log, so each waits for one record more than the last.
    const std::string log = fake.log(++calls);
    EXPECT_NE(log.find("arg=/tmp/some folder\nend\n"), std::string::npos) << c.mode;
  }
  // A program that cannot be started is a failure of the start itself, with a text different from
  // that of an opener which ended badly.
  const auto missing = process::spawn_watched(process::Command("/nonexistent/open"), 30s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "couldn't start it (No such file or directory)");
}

TEST(Detached, MissingProgramFailsAtOnce) {
  // The start error still reaches the caller, although a detached child is not waited for.
  auto r = process::spawn_detached(process::Command("/nonexistent/program"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "couldn't start it (No such file or directory)");
}

TEST(Detached, LaunchBinaryRunsInItsOwnFolderAndReturnsAtOnce) {
  FakeTools fake;
  ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
  fs::path app = fake.dir() / "bin folder" / "tool";
  fs::create_directories(app.parent_path());
  // The copy keeps the permission bits, so it can be run; the space in the folder name tests that
  // the path is passed whole.
  fs::copy_file(kFixtures / "fake-tool.sh", app);
  // The program runs until the test lets it go: the call returns while it
  // still runs, however long its start takes.
  const fs::path go = fake.dir() / "go";
  ScopedEnv mode("FAKE_TOOL_MODE", "wait");
  ScopedEnv gate("FAKE_TOOL_GO", go.string());
  ASSERT_TRUE(process::launch_binary(app, {"--one", "two words"}, fake.tools()).ok());
  std::string log = fake.log(1);
  EXPECT_NE(log.find("cwd=" + app.parent_path().string() + "\narg=--one\narg=two words\nend\n"),
            std::string::npos)
      << log;
  // The gate file does not exist yet, so the program must still be held at this point.
  EXPECT_EQ(log.find("went"), std::string::npos) << "the call waited for the program";
  // Lets the waiting program go on, so it does not outlive the test.
  test_support::write_file(go, "");
}

TEST(Detached, LaunchBinaryInsideASandboxGoesThroughTheHost) {
  FakeTools fake;
  // Set but empty is enough to count as being inside the sandbox.
  ScopedEnv flatpak("FLATPAK_ID", "");
  // Never created: the path is only handed on to the host. Its folder still becomes the working
  // directory.
  fs::path app = fake.dir() / "run";
  ASSERT_TRUE(process::launch_binary(app, {"x"}, fake.tools()).ok());
  std::string log = fake.log(1);
  EXPECT_NE(log.find("tool=flatpak-spawn\ncwd=" + fake.dir().string() + "\narg=--host\narg=" +
                     app.string() + "\narg=x\nend\n"),
            std::string::npos)
      << log;
}

TEST(Detached, EndedChildrenAreCollected) {
  pid_t self = ::getpid();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(process::spawn_detached(process::Command("true")).ok());
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    // Lists the states of this process's children, ps itself among them, which is running and so
    // shows no Z.
    auto ps = process::run("ps", {"-o", "stat=", "--ppid", std::to_string(self)}, 5s);
    bool zombie = ps.ok() && ps->find('Z') != std::string::npos;
    if (!zombie) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a child stayed a zombie";
    std::this_thread::sleep_for(20ms);
  }
}

TEST(IsRunning, EscapesThePatternForPgrep) {
  FakeTools fake;
  ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
  // pgrep takes a regular expression, in which a bare dot matches any character and "(1)" is a
  // group. Each special character therefore gets a backslash, so that a path matches only itself.
  EXPECT_EQ(process::escape_pattern("/A (1).app/x+y$[z]{2}|^?*\\"),
            "/A \\(1\\)\\.app/x\\+y\\$\\[z\\]\\{2\\}\\|\\^\\?\\*\\\\");
  // The logged "--" ends the options, so that a pattern starting with a dash could not be taken
  // for one.
  EXPECT_TRUE(process::is_running("/Apps/My (Beta).app", fake.tools()));
  EXPECT_NE(fake.log().find("tool=pgrep\ncwd=" + fs::current_path().string() +
                            "\narg=-f\narg=--\narg=/Apps/My \\(Beta\\)\\.app\nend\n"),
            std::string::npos)
      << fake.log();
  ScopedEnv mode("FAKE_TOOL_MODE", "fail");
  // pgrep ends unsuccessfully when nothing matches, and that has to read as "not running".
  EXPECT_FALSE(process::is_running("/Apps/Other.app", fake.tools()));
}

TEST(IsRunning, InvalidUtf8StartsNothing) {
  FakeTools fake;
  EXPECT_FALSE(process::is_running("/Apps/\xff.app", fake.tools()));
  // An empty log shows that the path was turned down before pgrep was started.
  EXPECT_EQ(test_support::read_file(fake.dir() / "calls.log"), "");
}

TEST(IsRunning, EmptyFlatpakIdMeansSandbox) {
  FakeTools fake;
  ScopedEnv flatpak("FLATPAK_ID", "");
  EXPECT_TRUE(process::in_sandbox(fake.tools()));
  EXPECT_TRUE(process::is_running("/a.b", fake.tools()));
  EXPECT_NE(fake.log().find("tool=flatpak-spawn\n"), std::string::npos);
  // Asks for pgrep by bare name instead of the configured path, since that path need not exist on
  // the host.
  EXPECT_NE(fake.log().find("arg=--host\narg=pgrep\narg=-f\narg=--\narg=/a\\.b\nend\n"),
            std::string::npos);
}

TEST(IsRunning, FindsARealProcessByItsPath) {
  if (::access("/usr/bin/pgrep", X_OK) != 0) GTEST_SKIP() << "no pgrep";
  ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
  process::ToolPaths t;
  // Together with the unset FLATPAK_ID this makes the search call the real pgrep directly.
  t.flatpak_info = "/nonexistent/.flatpak-info";
  TempDir dir;
  fs::path odd = dir / "My (App).v1" / "sleeper";
  fs::create_directories(odd.parent_path());
  // A copy of sleep at this path gives a real process whose command line holds blanks, brackets
  // and dots.
  fs::copy_file("/bin/sleep", odd);
  // Checked before the start, so that a later hit can only come from the sleeper.
  EXPECT_FALSE(process::is_running(odd.string(), t));
  // The sleeper runs until it has been seen (or for a minute), however
  // slowly a busy machine starts it.
  std::atomic<bool> done{false};
  // run() blocks until its child ends, so it needs a thread of its own; the last argument lets the
  // test end it early.
  std::thread runner([&] { (void)process::run(odd.string(), {"60"}, 60s, [&] { return done.load(); }); });
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    seen = process::is_running(odd.string(), t);
    if (!seen) std::this_thread::sleep_for(20ms);
  }
  // Has to be set before the join, which would otherwise wait out the sleeper's minute.
  done = true;
  runner.join();
  EXPECT_TRUE(seen);
}

TEST(FlatpakCommand, OutsideAndInsideTheSandbox) {
  FakeTools fake;
  {
    ScopedEnv flatpak("FLATPAK_ID", std::nullopt);
    auto c = process::flatpak_command(fake.tools());
    EXPECT_EQ(c.program, fake.tools().flatpak);
    EXPECT_TRUE(c.args.empty());
  }
  {
    ScopedEnv flatpak("FLATPAK_ID", "org.x");
    auto c = process::flatpak_command(fake.tools());
    EXPECT_EQ(c.program, fake.tools().flatpak_spawn);
    // Inside the sandbox the host's own flatpak is named, and the caller's arguments follow after
    // it.
    EXPECT_EQ(c.args, (std::vector<std::string>{"--host", "flatpak"}));
  }
}
