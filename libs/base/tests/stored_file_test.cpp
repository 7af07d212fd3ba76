/*
 * Checks reading, opening and replacing small files on a real file system, in a fresh temporary
 * folder for each fixture test. The reading tests put a file, folder, FIFO or link in place and
 * check the reported state and refusal. The writing tests follow content from a staging file
 * beside the target to the rename that puts it in place, and after success, failure, competing
 * writers or a kill they compare the target's bytes and the folder's whole listing. Write returns
 * an empty optional on success, so EXPECT_FALSE on its result means that it worked.
 */
#include "kelvane_base/stored_file.hpp"

#include "killed_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
namespace sf = kelvane_base::stored_file;

// Gives each test its own folder; "f" is the entry that write() fills and that TearDown makes
// accessible again.
class StoredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kelvane-stored-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // With the error code argument, a missing "f" or a failed removal does not throw out of the
    // teardown.
    std::error_code ec;
    fs::permissions(dir / "f", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the test goes on. Former content is truncated.
  void write(const std::string& bytes) {
    std::ofstream(dir / "f", std::ios::binary) << bytes;
  }
  fs::path dir;
};

TEST_F(StoredFile, ReadsARegularFileWithinTheLimit) {
  write("{\"a\":1}");
  // The text is exactly 7 bytes long, so this pins the limit as inclusive; the 8-byte case further
  // down is refused with the same limit.
  auto r = sf::read(dir / "f", 7);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.bytes, "{\"a\":1}");
  write("");
  // An empty file counts as read, which keeps it apart from a missing one.
  r = sf::read(dir / "f", 7);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.bytes, "");
}

TEST_F(StoredFile, HeadStopsAtItsLimitWhereReadRefuses) {
  write("line one\nline two\nmore");
  // The first 8 bytes are "line one", cut just before the newline. The same limit makes read
  // refuse the file, as it never hands out a part as if it were the whole.
  auto head = sf::read_head(dir / "f", 8);
  ASSERT_TRUE(head.read());
  EXPECT_EQ(head.bytes, "line one");
  EXPECT_EQ(sf::read(dir / "f", 8).state, sf::State::Unreadable);
  fs::remove(dir / "f");
  // Reading only a head does not loosen the rule on file kinds: a folder is still refused.
  fs::create_directory(dir / "f");
  EXPECT_EQ(sf::read_head(dir / "f", 8).state, sf::State::Unreadable);
}

TEST_F(StoredFile, MissingIsNotUnreadable) {
  EXPECT_EQ(sf::read(dir / "f", 10).state, sf::State::Missing);
}

// What was opened is judged, not the name: only a regular file stays open,
// and each refusal says what stood there.
TEST_F(StoredFile, OpenRegularKeepsOnlyARegularFileOpen) {
  // Five bytes, which the size check in the loop relies on, also when the file is reached through
  // the link.
  std::ofstream(dir / "file") << "12345";
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "file", dir / "link");
  const struct {
    const char* name;
    int flags;
    bool follow;
    sf::Refusal refusal;
    const char* problem;
  } cases[] = {
      {"file", O_RDONLY, false, sf::Refusal::None, ""},
      {"file", O_WRONLY | O_APPEND, false, sf::Refusal::None, ""},
      {"missing", O_RDONLY, false, sf::Refusal::Missing, "it does not exist"},
      {"link", O_RDONLY, false, sf::Refusal::Link, "it is a symbolic link"},
      {"link", O_RDONLY, true, sf::Refusal::None, ""},
      {"folder", O_RDONLY, false, sf::Refusal::NotRegular, "it is a folder"},
      // For reading it opens at once and is judged; for writing, without a
      // reader, the system refuses it: neither waits.
      {"fifo", O_RDONLY, false, sf::Refusal::NotRegular, "it is not a regular file"},
      {"fifo", O_WRONLY, false, sf::Refusal::NotRegular, "it is not a regular file"},
      {"folder", O_WRONLY, false, sf::Refusal::System, nullptr},
  };
  // A refusal of None must go together with an open descriptor, and every other refusal with none.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " flags " << c.flags << (c.follow ? " following" : ""));
    auto opened = sf::open_regular(dir / c.name, c.flags, 0, c.follow);
    EXPECT_EQ(opened.refusal(), c.refusal);
    EXPECT_EQ(opened.is_open(), c.refusal == sf::Refusal::None);
    if (opened.is_open()) {
      EXPECT_EQ(opened.size(), 5u);
      // Close-on-exec keeps the descriptor from passing into programs that this process starts.
      EXPECT_NE(::fcntl(opened.fd(), F_GETFD) & FD_CLOEXEC, 0);
      EXPECT_EQ(::fcntl(opened.fd(), F_GETFL) & O_NONBLOCK, 0) << "only the open is kept from waiting";
    }
    // A null problem in the table means the text must be the system's own message for the error
    // number, as for a folder opened for writing.
    if (c.problem != nullptr) EXPECT_EQ(opened.problem(), c.problem);
    else EXPECT_EQ(opened.problem(), std::generic_category().message(opened.error()));
  }
  // The mode argument matters here because O_CREAT makes the file; the new file counts as regular
  // and has size 0.
  auto made = sf::open_regular(dir / "new", O_WRONLY | O_CREAT, 0600);
  ASSERT_TRUE(made.is_open());
  EXPECT_EQ(made.size(), 0u);
}

TEST_F(StoredFile, FolderFifoLargeForbiddenAndLinksAreUnreadable) {
  // The names are more than labels: the loop below compares them to decide which case to skip and
  // which flags to expect, so renaming a case changes what is checked.
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"folder", [&] { fs::create_directory(dir / "f"); }},
      // Nobody writes into this FIFO: a blocking open would never return.
      {"fifo", [&] { ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0600), 0); }},
      {"one byte over the limit", [&] { write("12345678"); }},
      {"forbidden", [&] {
         write("{}");
         fs::permissions(dir / "f", fs::perms::none);
       }},
      {"dangling link", [&] { fs::create_symlink(dir / "nowhere", dir / "f"); }},
      // Another program's file, put where ours belongs: never followed.
      {"link to a readable file", [&] {
         std::ofstream(dir / "other") << "{}";
         fs::create_symlink(dir / "other", dir / "f");
       }},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears what the previous case left. Changing permissions fails quietly when nothing is there
    // or a link dangles, and remove_all deletes a link itself, not what it points to.
    fs::permissions(dir / "f", fs::perms::owner_all, ec);
    fs::remove_all(dir / "f", ec);
    if (std::string(c.name) == "forbidden" && ::geteuid() == 0) continue;  // root reads it anyway
    c.make();
    auto r = sf::read(dir / "f", 7);
    EXPECT_EQ(r.state, sf::State::Unreadable) << c.name;
    // Too large has a flag of its own: only the 8-byte file against the limit of 7 may set it.
    EXPECT_EQ(r.oversized, std::string(c.name) == "one byte over the limit") << c.name;
    const bool link = std::string(c.name).find("link") != std::string::npos;
    EXPECT_EQ(r.refusal == sf::Refusal::Link, link) << c.name;
    EXPECT_FALSE(r.problem.empty()) << c.name;
    EXPECT_TRUE(r.bytes.empty()) << c.name;
    // symlink_status does not follow links, so a dangling link still counts as present. A refused
    // entry must be left in place.
    EXPECT_TRUE(fs::symlink_status(dir / "f").type() != fs::file_type::not_found) << c.name;
  }
}

// ---------------------------------------------------------------- writing

std::string slurp(const fs::path& p) {
  // A file that cannot be opened gives an empty string, so a comparison with real content fails
  // instead of throwing.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, hence the sort. Comparing the whole listing catches a leftover
// under any name, not just an expected one.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// "<target>.<six letters or digits><suffix>"
bool is_staging_name(const std::string& name, const std::string& target, const std::string& suffix) {
  // The 7 is the dot plus six characters: app.ron.Ab3dE9.ron.tmp has 7 + 7 + 8 = 22. Checking the
  // length first keeps the offsets below within the name.
  if (name.size() != target.size() + 7 + suffix.size()) return false;
  if (name.compare(0, target.size() + 1, target + ".") != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  // Looks at exactly the six characters between dot and suffix. They are taken as unsigned char
  // because isalnum is undefined for negative values.
  return std::all_of(name.begin() + static_cast<long>(target.size()) + 1,
                     name.end() - static_cast<long>(suffix.size()),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Works on path text alone, no file is touched. A leading dot starts a name and not an extension,
// so .hidden gains .tmp, while a.tar.gz loses only its last part.
TEST(StagingPath, ReplacesOnlyTheLastExtension) {
  const struct {
    const char* target;
    const char* extension;
    const char* staged;
  } cases[] = {
      {"/d/installed.json", "tmp", "/d/installed.tmp"}, {"/d/self-update.txt", "tmp", "/d/self-update.tmp"},
      {"/d/notes", "tmp", "/d/notes.tmp"},             {"/d/.hidden", "tmp", "/d/.hidden.tmp"},
      {"/d/a.tar.gz", "tmp", "/d/a.tar.tmp"},          {"/d/app.ron", "ron.tmp", "/d/app.ron.tmp"},
      {"/d/repository.json", "new", "/d/repository.new"},
  };
  for (const auto& c : cases) EXPECT_EQ(sf::staging_path(c.target, c.extension), fs::path(c.staged)) << c.target;
}

TEST_F(StoredFile, WriteCreatesTheFolderAndLeavesOnlyTheTarget) {
  const fs::path target = dir / "new" / "deeper" / "installed.json";
  // Neither "new" nor "deeper" exists yet, so the write has to make both levels; the second write
  // then replaces an existing target.
  EXPECT_FALSE(sf::write(target, "{\"apps\": {}}"));
  EXPECT_EQ(slurp(target), "{\"apps\": {}}");
  EXPECT_FALSE(sf::write(target, "second"));
  EXPECT_EQ(slurp(target), "second");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"installed.json"});

  sf::WriteOptions owner_only;
  owner_only.mode = 0600;
  EXPECT_FALSE(sf::write(dir / "private.json", "x", owner_only));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "private.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StoredFile, WhateverLiesUnderTheStagingNameIsReplacedNotFollowed) {
  const fs::path target = dir / "settings.json";
  const fs::path outside = dir / "outside";
  write("old");
  std::ofstream(outside) << "keep me";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"link to another file", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      // Opening it for writing would wait for a reader that never comes.
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a full-disk leftover", [](const fs::path& p) { std::ofstream(p) << ""; }},
  };
  for (const auto& c : cases) {
    // The entry is planted at settings.tmp, the staging name without random characters. The write
    // must succeed and take the entry away, and a link there must not lead it into "outside".
    const fs::path staged = sf::staging_path(target, "tmp");
    c.make(staged);
    EXPECT_FALSE(sf::write(target, std::string("new ") + c.name)) << c.name;
    EXPECT_EQ(slurp(target), std::string("new ") + c.name);
    EXPECT_FALSE(fs::exists(fs::symlink_status(staged))) << c.name;
    EXPECT_EQ(slurp(outside), "keep me") << c.name;
  }
}

// Each failing write leaves the former target and no staging file behind.
TEST_F(StoredFile, AFailedWriteKeepsTheOldFileAndRemovesItsStagingFile) {
  const fs::path target = dir / "app.ron";
  sf::WriteOptions ron;
  ron.staging_extension = "ron.tmp";
  const std::string old = "(settings: \"old\")";

  {
    // A disk that fills up: writes past this size fail as they do on a full
    // disk, whoever runs the test (a read-only folder would not stop root).
    std::ofstream(target) << old;
    struct sigaction ignore {}, before {};
    // Going over the size limit raises SIGXFSZ, which kills the process by default. Once it is
    // ignored, the write call fails with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &before);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, since a process without privileges could not raise the hard
    // one again. With 4096 bytes allowed, the 100,000-byte write must fail on the way.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto failed = sf::write(target, std::string(100'000, 'x'), ron);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &before, nullptr);
    // Limit and signal handling are back to normal before the results are checked, so the test's
    // own output is not subject to the limit.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, sf::Step::Write);
    EXPECT_EQ(failed->path.parent_path(), dir);
    EXPECT_TRUE(is_staging_name(failed->path.filename().string(), "app.ron", ".ron.tmp")) << failed->path;
    EXPECT_EQ(failed->code, EFBIG);
    EXPECT_FALSE(failed->cause.empty());
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"app.ron"});
  }
  {
    // A folder in the target's place cannot be replaced.
    fs::remove(target);
    // The folder has content, so a rename cannot put a file in its place. The failure therefore
    // comes at the last step and names the target, not the staging file.
    fs::create_directories(target / "inside");
    auto failed = sf::write(target, "new", ron);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, sf::Step::Replace);
    EXPECT_EQ(failed->path, target);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"app.ron"});
    fs::remove_all(target);
  }
  {
    // A writer that must not replace finds the target taken.
    std::ofstream(target) << old;
    sf::WriteOptions keep;
    keep.replace = false;
    keep.random_name = true;
    auto failed = sf::write(target, "new", keep);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, sf::Step::Replace);
    // An existing target shows up as EEXIST at the replace step; its content must stay and the
    // staged file must go.
    EXPECT_EQ(failed->code, EEXIST);
    EXPECT_EQ(slurp(target), old);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"app.ron"});
  }
  {
    // A file where the folder should be.
    auto failed = sf::write(target / "child.json", "new");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, sf::Step::CreateFolder);
    // The failure names the folder that could not be made, which here is the regular file app.ron,
    // and not child.json below it.
    EXPECT_EQ(failed->path, target);
    // A bare file name has no parent folder to stage in, which is a step of its own.
    EXPECT_EQ(sf::write("child.json", "x")->step, sf::Step::NoFolder);
  }
}

// Two writers of one file, as a worker and a check storing the same icon:
// neither writes into or removes the other's staging file, so every write
// succeeds and the file is always one writer's whole content.
TEST_F(StoredFile, TwoWritersOfOneFileNeverMix) {
  const fs::path target = dir / "icon.png";
  // Different lengths too, so that a mix or a cut shows in the size.
  const std::string contents[] = {std::string(40'000, 'a'), std::string(90'000, 'b')};
  // Both threads count here, so the counters are atomic; they are read after the joins.
  std::atomic<int> failures{0}, mixed{0};
  std::string first_failure;
  std::mutex failure_lock;
  auto writer = [&](const std::string& mine) {
    for (int i = 0; i < 1000; ++i) {
      if (auto failed = sf::write(target, mine)) {
        // The increment returns the old value, so only the thread that moves the count from 0 to 1
        // records its message.
        if (failures++ == 0) {
          std::lock_guard<std::mutex> hold(failure_lock);
          first_failure = failed->path.string() + ": " + failed->cause;
        }
        continue;
      }
      std::string now = slurp(target);
      // The other thread may have replaced the file since this one's write, so either whole
      // content is right. Anything else is a mix or a cut.
      if (now != contents[0] && now != contents[1]) ++mixed;
    }
  };
  // std::thread copies its arguments; cref passes the strings by reference, which is sound because
  // both threads are joined before the array goes away.
  std::thread one(writer, std::cref(contents[0])), two(writer, std::cref(contents[1]));
  one.join();
  two.join();
  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(mixed.load(), 0);
  const std::string last = slurp(target);
  EXPECT_TRUE(last == contents[0] || last == contents[1]) << last.size() << " bytes";
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"icon.png"});
}

TEST_F(StoredFile, StagingNamesAreTheTargetsWithSixRandomCharacters) {
  const struct {
    const char* target;
    const char* extension;
    const char* suffix;
  } cases[] = {
      {"installed.json", "tmp", ".tmp"}, {"notes", "tmp", ".tmp"}, {".hidden", "tmp", ".tmp"},
      {"app.ron", "ron.tmp", ".ron.tmp"}, {"repository.json", "new", ".new"},
  };
  for (const auto& c : cases) {
    sf::WriteOptions options;
    options.staging_extension = c.extension;
    // Both objects are alive at once for the same target, so equal names would collide. They are
    // never committed, and their destructors at the end of each round must remove the files, as
    // the listing after the loop checks.
    sf::Staged one(dir / c.target, options), two(dir / c.target, options);
    ASSERT_TRUE(one.ok() && two.ok()) << c.target;
    EXPECT_NE(one.staging(), two.staging()) << c.target;
    for (const auto* s : {&one, &two}) {
      EXPECT_EQ(s->staging().parent_path(), dir) << c.target;
      EXPECT_TRUE(is_staging_name(s->staging().filename().string(), c.target, c.suffix)) << s->staging();
    }
  }
  EXPECT_TRUE(names_in(dir).empty()) << "uncommitted staging files are removed";
}

// A writer killed before its rename leaves a staging file no later write
// reuses; the next successful write takes away the old ones and leaves a
// fresh one, which may belong to a writer still at work.
TEST_F(StoredFile, AWriteRemovesStagingFilesAKilledWriterLeftLongAgo) {
  // The first two fit installed.json's pattern of six characters and .tmp; the third belongs to
  // catalog.json, and the last has only five characters.
  const fs::path old_left = dir / "installed.json.Ab3dE9.tmp", fresh = dir / "installed.json.Zz9yX8.tmp",
                 other = dir / "catalog.json.Ab3dE9.tmp", unlike = dir / "installed.json.Ab3dE.tmp";
  for (const auto& p : {old_left, fresh, other, unlike}) std::ofstream(p) << "half";
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(3);
  // Only these three are made three hours old, so "fresh" differs from old_left by age alone, and
  // the other two by name alone.
  for (const auto& p : {old_left, other, unlike}) fs::last_write_time(p, long_ago);

  ASSERT_EQ(sf::write(dir / "installed.json", "{}"), std::nullopt);
  EXPECT_FALSE(fs::exists(old_left));
  EXPECT_TRUE(fs::exists(fresh)) << "a writer may still be filling it";
  EXPECT_TRUE(fs::exists(other)) << "another target's staging file is its own writer's business";
  EXPECT_TRUE(fs::exists(unlike)) << "only the writer's own name pattern is taken";
}

// A writer killed between its staging write and its rename leaves a file
// that no later write reuses; a start removes it whatever its age, and only
// what a writer stages: the target, other names, links and folders under
// such names stay.
TEST_F(StoredFile, AStartRemovesWhatAKilledWriterLeftWhateverItsAge) {
  const fs::path target = dir / "installed.json";
  ASSERT_FALSE(sf::write(target, "old"));
  // SIGKILL runs no destructors, so the staging file stays behind. A fatal assertion inside the
  // helper returns only from the helper; the count of three names below is what stops this test.
  kelvane_test::killed_writer(target, "new, never renamed");
  sf::WriteOptions ron;
  ron.staging_extension = "ron.tmp";
  kelvane_test::killed_writer(dir / "app.ron", "settings", ron);
  auto names = names_in(dir);
  // In sorted order a name comes before its own extensions, so names[1] is installed.json and
  // names[2] its staging file.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(is_staging_name(names[0], "app.ron", ".ron.tmp")) << names[0];
  EXPECT_TRUE(is_staging_name(names[2], "installed.json", ".tmp")) << names[2];
  EXPECT_EQ(slurp(dir / names[2]), "new, never renamed");

  EXPECT_EQ(sf::remove_staging_of(target), 1u);
  // Works although app.ron itself was never created; the extension must be the one the writer
  // used.
  EXPECT_EQ(sf::remove_staging_of(dir / "app.ron", "ron.tmp"), 1u);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"installed.json"});
  EXPECT_EQ(slurp(target), "old");

  const fs::path folder = dir / "icons";
  fs::create_directory(folder);
  // These three fit: some name, a dot, six letters or digits, then .new. The name may lack an
  // extension or begin with a dot.
  for (const char* name : {"a.png.Ab3dE9.new", "b.Zz9yX8.new", ".hidden.Qq1Ww2.new"}) std::ofstream(folder / name) << "half";
  // Each misses the pattern in one way: no staging part, five characters, another extension,
  // nothing before the dot, or a hyphen among the six.
  for (const char* name : {"c.png", "c.png.Ab3dE.new", "c.png.Ab3dE9.tmp", ".Ab3dE9.new", "c.png.Ab-dE9.new"})
    std::ofstream(folder / name) << "kept";
  // The folder and the link carry fitting names, so only their kind can save them.
  fs::create_directory(folder / "d.Ab3dE9.new");
  fs::create_symlink(target, folder / "e.Ab3dE9.new");
  // Takes the staging files of all targets in the folder, unlike remove_staging_of, which is given
  // one. Of ten entries three go and seven stay.
  EXPECT_EQ(sf::remove_staging_in(folder, "new"), 3u);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{".Ab3dE9.new", "c.png", "c.png.Ab-dE9.new", "c.png.Ab3dE.new",
                                                        "c.png.Ab3dE9.tmp", "d.Ab3dE9.new", "e.Ab3dE9.new"}));
  // The link e.Ab3dE9.new points at this file, so its content shows that the sweep did not reach
  // through the link.
  EXPECT_EQ(slurp(target), "old");
}

// A target that is there but cannot be read is not outdated but unknown: no
// write replaces it, and the write leaves no staging file.
TEST_F(StoredFile, AWriteNeverReplacesATargetItCannotRead) {
  std::ofstream(dir / "outside") << "another program's";
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link", [&](const fs::path& p) { fs::create_symlink(dir / "outside", p); }},
      {"forbidden", [](const fs::path& p) {
         std::ofstream(p) << "records";
         fs::permissions(p, fs::perms::none);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root reads the forbidden file anyway; as such it is no refusal there.
    if (std::string(c.name) == "forbidden" && ::geteuid() == 0) continue;
    // Each case has its own target, such as target-fifo, because what the earlier cases planted
    // stays in the folder.
    const fs::path target = dir / (std::string("target-") + c.name);
    c.make(target);
    // The type is noted without following links, so a link replaced by a regular file would show
    // as a change.
    const auto type = fs::symlink_status(target).type();
    auto failed = sf::write(target, "new");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, sf::Step::Replace);
    EXPECT_EQ(failed->path, target);
    EXPECT_NE(failed->cause.find("left as it is"), std::string::npos) << failed->cause;
    EXPECT_EQ(fs::symlink_status(target).type(), type);
    // Earlier targets are still in the folder, so this looks for staging names instead of
    // comparing the whole listing.
    for (const auto& name : names_in(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  EXPECT_EQ(slurp(dir / "outside"), "another program's");
}

TEST_F(StoredFile, RandomStagingNamesAreOwnerOnlyAndNamedAtCommit) {
  sf::WriteOptions store;
  store.mode = 0600;
  // No target is known yet: the file is staged under a random name in the folder and gets its
  // final name at commit.
  auto staged = sf::Staged::in_folder(dir, store);
  ASSERT_TRUE(staged.ok()) << staged.failure()->cause;
  const std::string name = staged.staging().filename().string();
  // ".tmp" and six characters make 10. The rfind from position 0 can match only at the start, so
  // it tests the prefix.
  EXPECT_EQ(name.size(), 10u);
  EXPECT_EQ(name.rfind(".tmp", 0), 0u);
  EXPECT_TRUE(staged.write("history"));
  struct stat st {};
  // The mode is checked before the commit, as content must not be readable by others while it is
  // still staged.
  ASSERT_EQ(::stat(staged.staging().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(staged.commit(dir / "history.json", true));
  EXPECT_EQ(slurp(dir / "history.json"), "history");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"history.json"});

  {
    // Leaving the block without a commit runs the destructor, which must delete the half-written
    // file.
    auto abandoned = sf::Staged::in_folder(dir, store);
    EXPECT_TRUE(abandoned.write("half"));
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"history.json"});
}

}  // namespace
