/*
 * Checks the launcher's log against real files: what is held until the file opens, what lands in
 * it, when writing stops, and how former log names are taken over. The LogFolder tests write
 * through a Tee into a Logs object and then compare the folder's files, the counters from state(),
 * or both. Order matters in them: a record written before open_log_file is held in memory and one
 * written after it goes straight on. The process tests install the real logger with lg::setup() in
 * a child instead, and judge it by exit code and standard error.
 */
#include "kelvane_core_testing/other_user.hpp"
#include "logging.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace lg = orvik_launcher::logging;
using ::testing::HasSubstr;

namespace {

// Handed to open_log_file, which puts it at the head of the start line;
// DebugFilterWritesTheStartLine spells the same words out, so the two change together.
const std::string launcher = "Orvik Launcher 0.4.1";

// An unopenable file gives nullopt, while an empty one gives an empty string, so a test can tell a
// missing log from a log without records.
std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of its statement, so the text is in the file before
// the caller goes on. A file already there is replaced.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Gives a test a data folder of its own, told apart by process id and test name, so that test
// processes running side by side do not meet. The name of a table test holds a slash
// ("ImportsFormerNamesOnce/OnlyFormerGenerationOne"), which makes the path one level deeper;
// create_directories copes with that.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() /
            ("kelvane-logging-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data_);
    fs::create_directories(data_);
    // Named here but not created: open_log_file has to manage without it, and tests that need
    // files there beforehand make the folder themselves.
    logs_dir_ = data_ / "logs";
  }
  void TearDown() override { fs::remove_all(data_); }

  // One process start: records before the file opens, the opening, and
  // records after it.
  fs::path start(std::string_view before, std::string_view after) {
    // A new Logs for each call, gone on return: nothing but the files in the folder connects one
    // start with the next, as with real processes.
    lg::Logs logs;
    lg::Tee tee(logs, false);
    tee.write(before);
    auto path = lg::open_log_file(logs, data_, launcher);
    EXPECT_TRUE(path.ok()) << path.error();
    tee.write(after);
    // A failed opening is already recorded as a test failure above; the empty path lets the caller
    // carry on without dereferencing an error.
    return path.ok() ? *path : fs::path();
  }

  // The whole folder as name and content, so that comparing it also catches files that should not
  // be there. The map sorts the names, since a directory is listed in no fixed order. Throws when
  // the folder does not exist.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(logs_dir_)) {
      // The link test is needed because is_regular_file follows links: a link to a log would
      // otherwise show up as its target's text.
      if (!e.is_symlink() && e.is_regular_file())
        out[e.path().filename().string()] = slurp(e.path()).value_or("<unreadable>");
      else
        out[e.path().filename().string()] = "<not a file>";
    }
    return out;
  }

  // The body of UnreadableFormerNameStopsTheImportAndItRunsAgain, run as a
  // user whom permissions bind.
  void unreadable_former_name();

  fs::path data_;
  fs::path logs_dir_;
};

const std::string marker_text = "Previous log names imported; originals retained.\n";

// The first start finds nothing to import and still leaves the marker. From then on a start moves
// the current log to .1 and .1 to .2, so after the fourth start "held 1" is gone and "held 2" sits
// in .2. Held and later records share one file, in the order written.
TEST_F(LogFolder, GenerationsRotateAcrossStartsAndTheFourthDropsTheOldest) {
  EXPECT_EQ(start("held 1\n", "later 1\n"), logs_dir_ / "ovlauncher.log");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{
                         {".ovlauncher-log-migration", marker_text},
                         {"ovlauncher.log", "held 1\nlater 1\n"}}));
  start("held 2\n", "later 2\n");
  start("held 3\n", "later 3\n");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{
                         {".ovlauncher-log-migration", marker_text},
                         {"ovlauncher.log", "held 3\nlater 3\n"},
                         {"ovlauncher.1.log", "held 2\nlater 2\n"},
                         {"ovlauncher.2.log", "held 1\nlater 1\n"}}));
  start("held 4\n", "later 4\n");
  EXPECT_EQ(files(), (std::map<std::string, std::string>{
                         {".ovlauncher-log-migration", marker_text},
                         {"ovlauncher.log", "held 4\nlater 4\n"},
                         {"ovlauncher.1.log", "held 3\nlater 3\n"},
                         {"ovlauncher.2.log", "held 2\nlater 2\n"}}));
}

// The oldest records are the ones kept: of 600, numbers 0 to 511 are held and the other 600 - 512
// = 88 are merely counted.
TEST_F(LogFolder, HoldsAtMost512RecordsAndCountsTheRest) {
  lg::Logs logs;
  lg::Tee tee(logs, false);
  std::string expected;
  for (int i = 0; i < 600; ++i) {
    std::string rec = "record " + std::to_string(i) + "\n";
    tee.write(rec);
    if (i < 512) expected += rec;
  }
  EXPECT_EQ(logs.state().pending, 512u);
  EXPECT_EQ(logs.state().dropped, 88u);
  ASSERT_TRUE(lg::open_log_file(logs, data_, launcher).ok());
  tee.write("after\n");
  // The note about the loss stands between the held records and the first later one, where the gap
  // is.
  expected += "88 earlier log lines were dropped before the log file was opened\n";
  expected += "after\n";
  EXPECT_EQ(slurp(logs_dir_ / "ovlauncher.log"), expected);
  auto st = logs.state();
  EXPECT_EQ(st.pending, 0u);
  EXPECT_EQ(st.dropped, 0u);
  // The byte count takes in the flushed records and the note about dropped lines, not just what
  // was written after the opening.
  EXPECT_EQ(st.written, expected.size());
}

// Covers both ways into the file, held and direct. 0xFF can never occur in UTF-8, and 0xC3 begins
// a two-byte character that the line feed cuts short; either becomes U+FFFD, the bytes EF BF BD,
// and the line feed survives.
TEST_F(LogFolder, InvalidUtf8InARecordIsReplaced) {
  lg::Logs logs;
  lg::Tee tee(logs, false);
  tee.write("held \xFF\n");
  ASSERT_TRUE(lg::open_log_file(logs, data_, launcher).ok());
  tee.write("late \xC3\n");
  EXPECT_EQ(slurp(logs_dir_ / "ovlauncher.log"), "held \xEF\xBF\xBD\nlate \xEF\xBF\xBD\n");
}

struct CapCase {
  const char* name;
  std::uint64_t limit;
  std::vector<std::size_t> records;  // sizes, each record ends with a line feed
  // Also the index of the first refused record when the file closes; records from there on must
  // not appear, whatever their size.
  std::size_t kept;                  // how many records reach the file before the closing line
  bool closed;
};

// A record fits when the total does not exceed the limit: 60 + 40 = 100 is kept, 60 + 41 = 101 is
// not. Closing is final: after 90 + 20 is refused, the single bytes stay out although 91 would
// fit.
const CapCase cap_cases[] = {
    {"AllFit", 100, {10, 20, 30}, 3, false},
    {"ExactlyAtLimit", 100, {60, 40}, 2, false},
    {"OneByteOver", 100, {60, 41, 5}, 1, true},
    {"FirstRecordTooBig", 100, {101, 1}, 0, true},
    {"SmallerAfterCapStillRefused", 100, {90, 20, 1, 1}, 1, true},
    {"ZeroLimit", 0, {1}, 0, true},
};

// GoogleTest finds this by argument type and shows the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class CapTable : public LogFolder, public ::testing::WithParamInterface<CapCase> {};

TEST_P(CapTable, ClosingLineAtTheExactByteBoundary) {
  const auto& c = GetParam();
  lg::Logs logs(c.limit);
  lg::Tee tee(logs, false);
  ASSERT_TRUE(lg::open_log_file(logs, data_, launcher).ok());
  std::string expected;
  for (std::size_t i = 0; i < c.records.size(); ++i) {
    // A letter per record ('a', 'b', ...) shows which one went missing. One byte is left for the
    // line feed, so a record of size 1 is the line feed alone.
    std::string rec(c.records[i] - 1, static_cast<char>('a' + i));
    rec += '\n';
    tee.write(rec);
    if (i < c.kept) expected += rec;
  }
  if (c.closed) {
    // The closing line is written over and above the limit; with a limit of 0 it is the file's
    // entire content.
    expected += "log file reached " + std::to_string(c.limit) +
                " bytes; later records go to standard error only\n";
  }
  EXPECT_EQ(slurp(logs_dir_ / "ovlauncher.log"), expected);
  EXPECT_EQ(logs.state().stopped, c.closed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapTable, ::testing::ValuesIn(cap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the limit a Logs has when none is given, 16,777,216 bytes. After 1000 records of 16,777
// bytes there are 216 left, too few for the record of 300; "later\n" would fit in them and is
// refused all the same.
TEST_F(LogFolder, RecordPastSixteenMebibytesIsReplacedByTheClosingLine) {
  lg::Logs logs;
  lg::Tee tee(logs, false);
  ASSERT_TRUE(lg::open_log_file(logs, data_, launcher).ok());
  // 16,777,000 bytes of records, then one that would end at 16,777,300.
  const std::string big(16777 - 1, 'x');
  for (int i = 0; i < 1000; ++i) tee.write(big + "\n");
  EXPECT_EQ(logs.state().written, 16777000u);
  tee.write(std::string(299, 'y') + "\n");
  tee.write("later\n");
  auto st = logs.state();
  EXPECT_TRUE(st.stopped);
  // Reaching the limit stops the writing but keeps the file, unlike a failed write, after which
  // has_file is false.
  EXPECT_TRUE(st.has_file);
  // The closing line is not counted here, though it is in the file, as the size check below shows.
  EXPECT_EQ(st.written, 16777000u);
  const std::string closing = "log file reached 16777216 bytes; later records go to standard error only\n";
  auto content = slurp(logs_dir_ / "ovlauncher.log");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->size(), 16777000u + closing.size());
  EXPECT_EQ(content->substr(16777000), closing);
}

TEST_F(LogFolder, AFailingWriteGivesUpTheFile) {
  lg::Logs logs;
  lg::Tee tee(logs, false);
  tee.write("held\n");
  // On Linux this device opens normally and fails writes with "no space left", which gives a full
  // disk without filling one.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  logs.attach(lg::FileHandle(fd));
  tee.write("after\n");
  auto st = logs.state();
  EXPECT_FALSE(st.has_file);
  EXPECT_TRUE(st.stopped);
  EXPECT_EQ(st.pending, 0u);
}

// A regular file stands where the data folder should be, so "logs" cannot be created beneath it,
// not even by root. The error has to begin with the path that failed, and the record written
// afterwards must not be held for a file that will never open.
TEST_F(LogFolder, WithoutAFolderThereIsNoLogFileAndNothingIsHeld) {
  put(data_ / "blocker", "a file where a folder should be");
  lg::Logs logs;
  lg::Tee tee(logs, false);
  tee.write("held\n");
  auto r = lg::open_log_file(logs, data_ / "blocker", launcher);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind((data_ / "blocker" / "logs").string() + ": ", 0), 0u) << r.error();
  tee.write("later\n");
  auto st = logs.state();
  EXPECT_TRUE(st.stopped);
  EXPECT_FALSE(st.has_file);
  EXPECT_EQ(st.pending, 0u);
  EXPECT_EQ(st.dropped, 0u);
}

// 520 records leave 512 held and 8 counted as dropped; giving up the file clears both numbers, and
// the record after it is neither held nor counted.
TEST_F(LogFolder, NoFileDiscardsHeldRecords) {
  lg::Logs logs;
  lg::Tee tee(logs, false);
  for (int i = 0; i < 520; ++i) tee.write("x\n");
  lg::no_log_file(logs, "no data folder");
  tee.write("y\n");
  auto st = logs.state();
  EXPECT_EQ(st.pending, 0u);
  EXPECT_EQ(st.dropped, 0u);
  EXPECT_TRUE(st.stopped);
}

// Former names: "kelvane-launcher.log", "kelvane-launcher.1.log", "kelvane-launcher.2.log".
struct MigrationCase {
  const char* name;
  // Runs on an existing logs folder, before the start that does the import.
  std::function<void(const fs::path& logs)> prepare;
  // Every entry of the folder after one start (the start writes "new\n").
  std::map<std::string, std::string> after;
};

// A former log is copied to the new name of the same generation, and the start then rotates as
// usual, so it ends up one further: former .1 is found in ovlauncher.2.log, and with all three
// present "old 2" drops out. The former files themselves stay as they were.
const MigrationCase migration_cases[] = {
    {"OnlyFormerGenerationOne",
     [](const fs::path& d) { put(d / "kelvane-launcher.1.log", "old 1\n"); },
     {{"kelvane-launcher.1.log", "old 1\n"},
      {".ovlauncher-log-migration", marker_text},
      {"ovlauncher.2.log", "old 1\n"},
      {"ovlauncher.log", "new\n"}}},
    {"AllThreeFormerGenerations",
     [](const fs::path& d) {
       put(d / "kelvane-launcher.log", "old 0\n");
       put(d / "kelvane-launcher.1.log", "old 1\n");
       put(d / "kelvane-launcher.2.log", "old 2\n");
     },
     {{"kelvane-launcher.log", "old 0\n"},
      {"kelvane-launcher.1.log", "old 1\n"},
      {"kelvane-launcher.2.log", "old 2\n"},
      {".ovlauncher-log-migration", marker_text},
      {"ovlauncher.1.log", "old 0\n"},
      {"ovlauncher.2.log", "old 1\n"},
      {"ovlauncher.log", "new\n"}}},
    {"MarkerPresentFormerNamesNeverRead",
     [](const fs::path& d) {
       // The marker's presence is what counts: other words in it still prevent the import, and
       // they are not overwritten.
       put(d / ".ovlauncher-log-migration", "someone else's words");
       put(d / "kelvane-launcher.log", "old 0\n");
       put(d / "kelvane-launcher.2.log", "old 2\n");
     },
     {{".ovlauncher-log-migration", "someone else's words"},
      {"kelvane-launcher.log", "old 0\n"},
      {"kelvane-launcher.2.log", "old 2\n"},
      {"ovlauncher.log", "new\n"}}},
    {"ExistingNewNameIsNotOverwritten",
     [](const fs::path& d) {
       // The new name is taken, so "old 0" is not imported, and it is "current" that rotates to
       // .1.
       put(d / "ovlauncher.log", "current\n");
       put(d / "kelvane-launcher.log", "old 0\n");
     },
     {{"kelvane-launcher.log", "old 0\n"},
      {".ovlauncher-log-migration", marker_text},
      {"ovlauncher.1.log", "current\n"},
      {"ovlauncher.log", "new\n"}}},
    {"FolderAndLinkAreSkipped",
     [](const fs::path& d) {
       // Neither is imported, yet the import counts as done and the marker is written.
       fs::create_directories(d / "kelvane-launcher.log");
       put(d / "target.txt", "linked\n");
       fs::create_symlink(d / "target.txt", d / "kelvane-launcher.1.log");
     },
     {{"kelvane-launcher.log", "<not a file>"},
      {"kelvane-launcher.1.log", "<not a file>"},
      {"target.txt", "linked\n"},
      {".ovlauncher-log-migration", marker_text},
      {"ovlauncher.log", "new\n"}}},
};

void PrintTo(const MigrationCase& c, std::ostream* os) { *os << c.name; }

class MigrationTable : public LogFolder, public ::testing::WithParamInterface<MigrationCase> {};

TEST_P(MigrationTable, ImportsFormerNamesOnce) {
  const auto& c = GetParam();
  fs::create_directories(logs_dir_);
  c.prepare(logs_dir_);
  // The empty first record must leave no trace: the expected log is "new\n" alone.
  start("", "new\n");
  EXPECT_EQ(files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MigrationTable, ::testing::ValuesIn(migration_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first start had nothing to import but left its marker, which closes the matter for files
// that turn up later.
TEST_F(LogFolder, NewFormerNamesAfterTheImportAreIgnored) {
  start("", "first\n");
  put(logs_dir_ / "kelvane-launcher.2.log", "appeared later\n");
  start("", "second\n");
  auto f = files();
  EXPECT_EQ(f["ovlauncher.1.log"], "first\n");
  // Absence is asked with count, because operator[] would add the missing name to the map.
  EXPECT_EQ(f.count("ovlauncher.2.log"), 0u);
  EXPECT_EQ(f["kelvane-launcher.2.log"], "appeared later\n");
}

TEST_F(LogFolder, UnreadableFormerNameStopsTheImportAndItRunsAgain) {
  fs::create_directories(logs_dir_);
  put(logs_dir_ / "kelvane-launcher.log", "old 0\n");
  put(logs_dir_ / "kelvane-launcher.1.log", "old 1\n");
  kelvane_testing::hand_over(data_);
  // Root reads a file whatever its permission bits say, so under root the import would not fail
  // without the change of user.
  EXPECT_TRUE(kelvane_testing::as_unprivileged_user([&] { unreadable_former_name(); }));
}

void LogFolder::unreadable_former_name() {
  fs::permissions(logs_dir_ / "kelvane-launcher.1.log", fs::perms::none);
  lg::Logs logs;
  // The import goes from the current log to .1 and stops there, before the rotation: "old 0" is
  // still under ovlauncher.log afterwards.
  auto r = lg::open_log_file(logs, data_, launcher);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("Permission denied"));
  auto f = files();
  EXPECT_EQ(f["ovlauncher.log"], "old 0\n");        // imported before the failure, kept
  EXPECT_EQ(f.count("ovlauncher.1.log"), 0u);       // no half copy left behind
  // Without the marker the next start imports again.
  EXPECT_EQ(f.count(".ovlauncher-log-migration"), 0u);

  fs::permissions(logs_dir_ / "kelvane-launcher.1.log", fs::perms::owner_read);
  // This time ovlauncher.log exists and is left alone, .1 is imported and the marker written; the
  // rotation then moves "old 0" to .1 and "old 1" to .2.
  start("", "new\n");
  f = files();
  EXPECT_EQ(f["ovlauncher.1.log"], "old 0\n");
  EXPECT_EQ(f["ovlauncher.2.log"], "old 1\n");
  EXPECT_EQ(f[".ovlauncher-log-migration"], marker_text);
}

// The following run in a fresh child process: they install the process-wide
// logger, which stays for the life of a process. The child checks what it
// wrote and reports through its exit code.
std::string child_folder(const char* name) {
  auto dir = fs::temp_directory_path() / (std::string("kelvane-logging-child-") +
                                          std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// Kept out of line so that the exception starts in a frame of its own and has to leave through the
// noexcept lambda that calls it.
[[gnu::noinline]] void throw_window_gone() { throw std::runtime_error("window gone"); }

// Returns 1 for a failure so that the child can add the results up and exit with the sum: 0
// passes, and the codes from 10 upwards stay free for a setup that went wrong. The text on
// standard error tells which check it was.
int check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "CHECK FAILED: %s\n", what);
  return ok ? 0 : 1;
}

// The worker is joined before the file is read, so its crash record is already written. The
// pattern given to EXPECT_EXIT checks standard error, the checks inside the child the file: the
// record has to reach both.
TEST(LoggingProcessDeathTest, CrashOnWorkerIsOneErrorRecordAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("SPDLOG_LEVEL");
        const fs::path data = child_folder("crash");
        auto logs = lg::setup();
        if (!logs) std::exit(10);
        if (lg::setup()) std::exit(11);  // the first logger stays
        lg::install_panic_hook();
        auto opened = lg::open_log_file(*logs, data, launcher);
        if (!opened.ok()) std::exit(12);
        kelvane_base::threads::spawn("worker", [] { throw std::runtime_error("boom"); }).join();
        kelvane_base::log::warn("kelvane_launcher_core::x", "still running");
        auto text = slurp(*opened).value_or("");
        fs::remove_all(data);
        int bad = 0;
        bad += check(text.find("ERROR OrvikLauncher::logging] internal error: thread 'worker' crashed: "
                               "boom\n") != std::string::npos,
                     "crash record in the file");
        bad += check(text.find("internal error") == text.rfind("internal error"), "one crash record");
        bad += check(text.find("WARN  kelvane_launcher_core::x] still running\n") != std::string::npos,
                     "later record in the file");
        // The start line is an info record of the shell: not kept by default.
        bad += check(text.find("log file") == std::string::npos, "no start line by default");
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0),
      "ERROR OrvikLauncher::logging\\] internal error: thread 'worker' crashed: boom\n");
}

// SPDLOG_LEVEL is set before lg::setup(), and the debug record is logged before the file opens, so
// it also shows that held records pass the filter. The pattern stops short of the path, which
// contains the child's process id.
TEST(LoggingProcessDeathTest, DebugFilterWritesTheStartLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("SPDLOG_LEVEL", "debug", 1);
        const fs::path data = child_folder("debug");
        auto logs = lg::setup();
        if (!logs) std::exit(10);
        kelvane_base::log::debug("OrvikLauncher::main", "held debug");
        auto opened = lg::open_log_file(*logs, data, launcher);
        if (!opened.ok()) std::exit(12);
        auto text = slurp(*opened).value_or("");
        fs::remove_all(data);
        int bad = 0;
        bad += check(text.find("DEBUG OrvikLauncher::main] held debug\n") != std::string::npos,
                     "held debug record");
        bad += check(text.find("INFO  OrvikLauncher::logging] Orvik Launcher 0.4.1, log file " +
                               opened->string() + "\n") != std::string::npos,
                     "start line");
        std::exit(bad);
      },
      ::testing::ExitedWithCode(0), "Orvik Launcher 0.4.1, log file ");
}

TEST(LoggingProcessDeathTest, NoLogFileWarningGoesToStandardErrorOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("SPDLOG_LEVEL");
        auto logs = lg::setup();
        if (!logs) std::exit(10);
        lg::no_log_file(*logs, "no per-user folder");
        std::exit(logs->state().stopped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "WARN  OrvikLauncher::logging\\] no log file: no per-user folder\n");
}

TEST(LoggingProcessDeathTest, CrashOnTheUiThreadIsLoggedAndEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Accepts any end other than a normal exit with 0, as std::terminate ends a process by a signal;
  // the message shows that the exception's text was logged first.
  EXPECT_DEATH(
      {
        ::unsetenv("SPDLOG_LEVEL");
        auto logs = lg::setup();
        lg::install_panic_hook();
        // An exception that leaves a noexcept frame ends in std::terminate.
        [&]() noexcept { throw_window_gone(); }();
      },
      "ERROR OrvikLauncher::logging\\] internal error: thread 'main' crashed: window gone\n");
}

}  // namespace
