/*
 * Exercises capture, which runs a program and returns its output, or returns nothing and appends a
 * note saying why. The tests start real commands and compare the notes word for word, so a changed
 * message breaks them. Many also check that no child process is left, which looks at the whole
 * process and would notice one leaked by an earlier test. Tests that change signal handling put it
 * back before their first expectation. The last test covers how thread names are shortened.
 */
#include "ov_machine/command.hpp"

#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>

using ov_machine::command::capture;
using ov_machine::command::Limits;
using testing_support::ScratchDir;

namespace {

const std::string kSh = "/bin/sh";

std::optional<std::string> sh(const std::string& script, std::vector<std::string>& notes,
                              const Limits& limits = Limits{}) {
  return capture(kSh, {"-c", script}, notes, limits);
}

// Builds the note expected from scripts run through sh. Tests that start another program spell out
// the note themselves.
std::string skipped(const std::string& reason) { return kSh + ": " + reason + "; probe skipped"; }

// True when this process has no child at all, live or zombie.
bool no_children() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 while a child is still running and a pid for a zombie. Only -1
  // with ECHILD means there is no child of either sort.
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Reads the name of each thread of this process from /proc, and returns an empty list where that
// directory does not exist.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(in, name);
    out.push_back(name);
  }
  ::closedir(d);
  return out;
}

}  // namespace

TEST(Capture, ReturnsOutputUntrimmedWithoutNote) {
  std::vector<std::string> notes;
  EXPECT_EQ(sh("printf '1\\n'", notes), "1\n");
  // Blanks around the text are kept, and what goes to the error stream neither appears in the
  // output nor causes a note.
  EXPECT_EQ(sh("printf '  x  '; echo hidden >&2", notes), "  x  ");
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(no_children());
}

TEST(Capture, PassesArgumentsVerbatim) {
  std::vector<std::string> notes;
  // No shell stands in between, so "$HOME" is not expanded and "a b" stays one argument.
  EXPECT_EQ(capture("/usr/bin/printf", {"%s|%s", "a b", "$HOME"}, notes), "a b|$HOME");
  EXPECT_TRUE(notes.empty());
}

TEST(Capture, EachFailureLeavesExactlyOneNote) {
  // Output of blanks alone counts as empty, and text printed before a failure is discarded. Byte
  // \377 never occurs in UTF-8, and \303 opens a two-byte character that is cut off. 1048577 is
  // one byte over the limit.
  struct Case {
    const char* script;
    const char* reason;
  } cases[] = {
      {"printf ' \\n\\t\\n'", "empty output"},
      {"true", "empty output"},
      {"echo text; exit 1", "command failed"},
      {"echo text; kill -9 $$", "command failed"},
      {"printf 'ab\\377cd'", "output is not UTF-8"},
      {"printf '\\303'", "output is not UTF-8"},
      {"echo only errors >&2", "empty output"},
      {"head -c 1048577 /dev/zero | tr '\\0' a", "output too large"},
      // The reader stops early and closes its end; a writer that goes on dies
      // of SIGPIPE, which is a failure of the command.
      {"head -c 3000000 /dev/zero", "command failed"},
      {"head -c 3000000 /dev/zero 2>/dev/null || true", "output too large"},
  };
  for (const auto& c : cases) {
    // The earlier entry proves that notes are appended to and not replaced.
    std::vector<std::string> notes{"earlier"};
    EXPECT_FALSE(sh(c.script, notes).has_value()) << c.script;
    EXPECT_EQ(notes, (std::vector<std::string>{"earlier", skipped(c.reason)})) << c.script;
  }
  EXPECT_TRUE(no_children());
}

// The limit itself is allowed: 1048576 bytes pass here, while one more is rejected in the failure
// cases above.
TEST(Capture, AcceptsExactlyTheOutputLimit) {
  std::vector<std::string> notes;
  auto out = sh("head -c 1048576 /dev/zero | tr '\\0' a", notes);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->size(), 1048576u);
  EXPECT_TRUE(notes.empty());
  // Four-byte characters up to the limit are valid text too.
  out = sh("yes '\\360\\237\\230\\200' | tr -d '\\n' | head -c 1048576", notes);
  // 1048576 / 4 = 262144, so the cut made by head falls between two characters and the text stays
  // valid.
  ASSERT_TRUE(out.has_value()) << (notes.empty() ? "" : notes.back());
  EXPECT_EQ(out->size(), 1048576u);
}

TEST(Capture, MissingOrUnrunnableProgramIsUnavailable) {
  ScratchDir dir;
  dir.write("not-executable", "#!/bin/sh\necho hi\n");
  // Covers a path that does not exist, a file without execute permission and a directory; all
  // three give the same note.
  for (std::string program : {(dir.path() / "missing").string(),
                              (dir.path() / "not-executable").string(), dir.path().string()}) {
    std::vector<std::string> notes;
    EXPECT_FALSE(capture(program, {}, notes).has_value());
    EXPECT_EQ(notes, std::vector<std::string>{program + ": command unavailable; probe skipped"});
  }
}

TEST(Capture, NoteQuotesTheProgramAsPassed) {
  testing_support::FakeTools tools;
  // The fake tool prints plausible output, yet the result has to be a failure.
  tools.prints("sysctl.-n.hw.model", "MacBookPro16,1\n", 1);
  std::vector<std::string> notes;
  EXPECT_FALSE(capture(tools.paths.sysctl, {"-n", "hw.model"}, notes).has_value());
  EXPECT_EQ(notes, std::vector<std::string>{tools.paths.sysctl + ": command failed; probe skipped"});
  EXPECT_EQ(ov_machine::command::note("/usr/sbin/sysctl", "command failed"),
            "/usr/sbin/sysctl: command failed; probe skipped");
}

TEST(Capture, KillsAHangingCommandAtTheDeadlineAndReapsIt) {
  std::vector<std::string> notes;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(capture("/bin/sleep", {"10"}, notes).has_value());
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(notes, std::vector<std::string>{"/bin/sleep: command timed out; probe skipped"});
  // Returned at the 2-second deadline, not when the command would have ended.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(9));
  EXPECT_TRUE(no_children());
}

TEST(Capture, DeadlineIsCheckedBeforeTheExitStatus) {
  // The command ends within the deadline but is first seen after it.
  std::vector<std::string> notes;
  // The script ends after about 100 ms and the deadline is 300 ms, but the second value delays the
  // next look until about 1000 ms. The late look counts as a timeout although the command had
  // succeeded.
  Limits limits{std::chrono::milliseconds(300), std::chrono::milliseconds(1000)};
  EXPECT_FALSE(sh("sleep 0.1; echo done", notes, limits).has_value());
  EXPECT_EQ(notes, std::vector<std::string>{skipped("command timed out")});
  EXPECT_TRUE(no_children());
}

TEST(Capture, BackgroundChildHoldingTheOutputDoesNotHangTheCall) {
  ScratchDir dir;
  const std::string pidfile = (dir.path() / "pid").string();
  std::vector<std::string> notes;
  Limits limits{std::chrono::milliseconds(500)};
  const auto begun = std::chrono::steady_clock::now();
  // The shell exits at once with status 0, but the background sleep inherited its output, so the
  // pipe does not reach its end. Hence the note speaks of the output timing out and not the
  // command.
  EXPECT_FALSE(sh("echo hello; sleep 30 & echo $! > '" + pidfile + "'; exit 0", notes, limits)
                   .has_value());
  // Well below the 30 seconds of the sleep, so a call that waited for the pipe to close would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
  EXPECT_EQ(notes, std::vector<std::string>{skipped("output timed out")});
  // The sleep was started by the shell, so it does not count as a child of this process even while
  // it runs.
  EXPECT_TRUE(no_children());

  // The reader still waits for the grandchild, under a name Linux accepts.
  const auto names = thread_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "ov-machine-prob"), names.end());
  // Its pid was saved by the script so that the test can end it here instead of leaving it running
  // for the rest of the 30 seconds.
  const pid_t grandchild = std::stoi(dir.read("pid"));
  ::kill(grandchild, SIGKILL);
}

TEST(Capture, UnanswerableStatusRequestIsReported) {
  // With SIGCHLD ignored the system reaps children itself, so asking about
  // ours eventually fails.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &previous);
  std::vector<std::string> notes;
  const auto out = sh("echo x", notes);
  ::sigaction(SIGCHLD, &previous, nullptr);
  // The previous handling is already restored, so a failed expectation cannot affect later tests.
  EXPECT_FALSE(out.has_value());
  EXPECT_EQ(notes, std::vector<std::string>{skipped("command status unavailable")});
}

TEST(Capture, ToolStartsWithDefaultSignalHandling) {
  // This process ignores SIGPIPE and blocks SIGTERM on the calling thread;
  // the tool must not inherit either, so each script dies of its own signal.
  struct sigaction ignore {}, previous {};
  // Ignored signals and blocked masks both survive exec, so without a reset in the child the
  // script would inherit them.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  sigset_t term, old_mask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &term, &old_mask);
  std::vector<std::string> notes;
  // If the signal had no effect, the script would go on to print and exit with 0, and capture
  // would return a value instead of a failure.
  const auto pipe_out = sh("kill -PIPE $$; echo survived", notes);
  const auto term_out = sh("kill -TERM $$; echo survived", notes);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_FALSE(pipe_out.has_value());
  EXPECT_FALSE(term_out.has_value());
  EXPECT_EQ(notes, (std::vector<std::string>{skipped("command failed"), skipped("command failed")}));
}

TEST(Capture, CallsOnSeveralThreadsDoNotInteract) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so the elements do not move and each thread writes only to its
  // own slot without a lock.
  std::vector<std::optional<std::string>> results(8);
  std::vector<std::vector<std::string>> notes(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      results[i] = sh("echo " + std::to_string(i), notes[i]);
    });
  }
  // Results may be read only after the joins, and the check for leftover children also needs all
  // the calls to be over.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(results[i], std::to_string(i) + "\n");
    EXPECT_TRUE(notes[i].empty());
  }
  EXPECT_TRUE(no_children());
}

TEST(OsThreadName, CutsToFifteenBytesAtACharacterBoundary) {
  using ov_machine::command::os_thread_name;
  // Sixteen characters lose the last one, since Linux allows 15 bytes plus the terminator.
  EXPECT_EQ(os_thread_name("ov-machine-probe"), "ov-machine-prob");
  EXPECT_EQ(os_thread_name("short"), "short");
  // Fourteen letters and a two-byte character make 16 bytes. A cut at 15 would split that
  // character, so it is dropped whole and 14 bytes remain.
  EXPECT_EQ(os_thread_name("abcdefghijklmn\xC3\xA9"), "abcdefghijklmn");
}
