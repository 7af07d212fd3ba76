/*
 * Checks the record of installed apps that the launcher keeps as JSON: its exact text, which input
 * is accepted, and what becomes of a file that can't be used. Two readers are compared: read
 * leaves the disk alone, while load moves damaged content aside and remembers in the manifest when
 * the file couldn't be read at all. A later save depends on that memory, since it refuses to write
 * while the unreadable thing is still in place and merges the old records once it can be read.
 * Most tests therefore follow the order load, change, save, and then look at the folder.
 */
#include "kelvane_core_testing/other_user.hpp"
#include "kelvane_launcher_native/manifest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bad_files.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_native::manifest::Manifest;
using kelvane_launcher_native::manifest::Record;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Leaves files and needs_root at their defaults, which the saved text shows as an empty list and
// false.
Record record(std::string version, std::string path) {
  Record r;
  r.version = std::move(version);
  r.kind = PackageKind::Dmg;
  r.path = std::move(path);
  r.installed_at = 1700000000;
  return r;
}

std::vector<fs::path> aside_files(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    // rfind with position 0 looks only at the start of the name, so this is a prefix test. The
    // rest of the name varies and isn't compared.
    if (e.path().filename().string().rfind("installed.json.unreadable-", 0) == 0) {
      out.push_back(e.path());
    }
  }
  return out;
}

TEST(Manifest, MissingFileIsEmptyAndFirstSaveCreatesFolderAndFile) {
  TempDir dir;
  fs::path file = dir / "data/deeper/installed.json";
  Manifest m = Manifest::load(file);
  EXPECT_TRUE(m.apps.empty());
  ASSERT_TRUE(m.save(file).ok());
  // An empty map is written as {} on one line, and the text ends without a newline.
  EXPECT_EQ(read_file(file), "{\n  \"apps\": {}\n}");
}

TEST(Manifest, SavesRecordsInByteOrderWithEveryKeyAndLoadsThemBack) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  Manifest m;
  m.apps["zeta"] = record("2.0.0", "/Applications/Zeta.app");
  // The quotes in the path must come out escaped in the JSON and be plain again after loading.
  Record a = record("1.0.0-beta.1", "/Users/x/Applications/A \"q\".app");
  a.files = {"/tmp/extra"};
  a.needs_root = true;
  m.apps["Alpha"] = a;  // "A" sorts before "z" by bytes
  ASSERT_TRUE(m.save(file).ok());
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"apps\": {\n"
            "    \"Alpha\": {\n"
            "      \"version\": \"1.0.0-beta.1\",\n"
            "      \"kind\": \"Dmg\",\n"
            "      \"path\": \"/Users/x/Applications/A \\\"q\\\".app\",\n"
            "      \"installed_at\": 1700000000,\n"
            "      \"files\": [\n"
            "        \"/tmp/extra\"\n"
            "      ],\n"
            "      \"needs_root\": true\n"
            "    },\n"
            "    \"zeta\": {\n"
            "      \"version\": \"2.0.0\",\n"
            "      \"kind\": \"Dmg\",\n"
            "      \"path\": \"/Applications/Zeta.app\",\n"
            "      \"installed_at\": 1700000000,\n"
            "      \"files\": [],\n"
            "      \"needs_root\": false\n"
            "    }\n"
            "  }\n"
            "}");
  EXPECT_EQ(Manifest::load(file), m);
}

TEST(Manifest, OptionalKeysDefaultAndUnknownKeysAreSkipped) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  // The record leaves out files and needs_root, has a time before 1970, and carries an unknown
  // object. Blanks and a newline after the last brace are allowed, whereas other trailing text
  // makes a file damaged.
  write_file(file, R"({"apps":{"ovnotes":{"version":"1.2.0","kind":"Dmg","path":"/A/N.app",
      "installed_at":-5,"extra":{"a":[1,2]}}},"future":true}  )"
                   "\n");
  Manifest m = Manifest::load(file);
  ASSERT_EQ(m.apps.size(), 1u);
  const Record& r = m.apps.at("ovnotes");
  EXPECT_EQ(r.installed_at, -5);
  EXPECT_TRUE(r.files.empty());
  EXPECT_FALSE(r.needs_root);
  // Unknown keys must not count as damage, or a file with additional fields would be moved away
  // and its records would vanish from the list.
  EXPECT_TRUE(aside_files(dir.path()).empty());
}

TEST(Manifest, RepeatedIdentifierKeepsTheLaterRecord) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  // Only app identifiers may repeat. A second "apps" key or a second field within one record
  // counts as damage in the cases further down.
  write_file(file, R"({"apps":{
    "ovnotes":{"version":"1.0.0","kind":"Dmg","path":"/A/old.app","installed_at":1},
    "ovnotes":{"version":"2.0.0","kind":"Dmg","path":"/A/new.app","installed_at":2}}})");
  Manifest m = Manifest::load(file);
  ASSERT_EQ(m.apps.size(), 1u);
  EXPECT_EQ(m.apps.at("ovnotes").version, "2.0.0");
}

TEST(Manifest, InsertReplacesTheWholeRecord) {
  Manifest m;
  Record first = record("1.0.0", "/A/a.app");
  first.files = {"/x"};
  m.apps["p"] = first;
  // Assignment must not merge: the extra file of version 1.0.0 would otherwise be listed under
  // 2.0.0 as well.
  m.apps["p"] = record("2.0.0", "/A/b.app");
  EXPECT_TRUE(m.apps.at("p").files.empty());
  EXPECT_EQ(m.apps.at("p").version, "2.0.0");
}

// Every damaged form loads empty, and the bytes are kept aside instead of
// being overwritten by the next save.
TEST(Manifest, DamagedFilesAreKeptAsideAndTheNextSaveLosesNothing) {
  // One bad record spoils the whole file; none is dropped alone. The time 9223372036854775808 is
  // one more than a signed 64-bit integer can hold, and a version given as a number isn't
  // converted to text. The empty file counts as damaged too, unlike a missing one.
  const char* cases[] = {
      "not json",
      R"({"other":{}})",
      R"({"apps":{"a":{"version":"1","kind":"Dmg","installed_at":1}}})",             // no path
      R"({"apps":{"a":{"version":"1","kind":"Zip","path":"/a","installed_at":1}}})",  // bad kind
      R"({"apps":{"a":{"version":"1","kind":"Dmg","path":"/a","installed_at":1}}} x)",
      R"({"apps":{},"apps":{}})",
      R"({"apps":{"a":{"version":"1","version":"2","kind":"Dmg","path":"/a","installed_at":1}}})",
      R"({"apps":{"a":{"version":"1","kind":"Dmg","path":"/a","installed_at":9223372036854775808}}})",
      R"({"apps":{"a":{"version":1,"kind":"Dmg","path":"/a","installed_at":1}}})",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TempDir dir;
    fs::path file = dir / "installed.json";
    write_file(file, text);
    Manifest m = Manifest::load(file);
    EXPECT_TRUE(m.apps.empty());
    // The file was moved and not copied, so the save below starts from a free name and can't touch
    // the kept bytes.
    EXPECT_FALSE(fs::exists(file));
    auto kept = aside_files(dir.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), text);
    m.apps["b"] = record("1.0.0", "/b");
    ASSERT_TRUE(m.save(file).ok());
    EXPECT_EQ(read_file(kept[0]), text);
  }
}

TEST(Manifest, FreshReadersNeverMoveTheFile) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  write_file(file, "broken");
  // The same kind of text that load would move aside stays in place here, so a caller may use read
  // at any moment without changing the folder.
  EXPECT_TRUE(Manifest::read(file).apps.empty());
  EXPECT_EQ(read_file(file), "broken");
  EXPECT_TRUE(aside_files(dir.path()).empty());
}

// Whatever sits where the file belongs, the fresh reader leaves it alone and
// neither reader throws nor waits. What was read and is not a manifest (cut
// short, empty) is moved aside whole by the loading reader; what could not
// be read at all (a folder, a FIFO, a file this user may not read) may hold
// every record whole, so it stays where it is, is named as unreadable, and
// no save writes over it.
TEST(Manifest, BadFilesReadEmptyAndOnlyDamagedOnesAreKeptAside) {
  const std::string good =
      R"({"apps":{"a":{"version":"1","kind":"Dmg","path":"/a","installed_at":1}}})";
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    TempDir dir;
    fs::path file = dir / "installed.json";
    bad_files::place(file, shape, good);
    // These two shapes can be read but hold no manifest. For the other shapes the content is
    // unknown, and that decides between the two branches below.
    const bool damaged = shape == bad_files::Shape::Truncated || shape == bad_files::Shape::Empty;
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_TRUE(Manifest::read(file).apps.empty());
      EXPECT_TRUE(bad_files::still_there(file, shape, good));
      EXPECT_TRUE(aside_files(dir.path()).empty());

      Manifest m = Manifest::load(file);
      EXPECT_TRUE(m.apps.empty());
      // The unreadable field carries the difference from load to save: it is empty when the file
      // was moved aside, and set when it stayed, which makes the save fail.
      EXPECT_EQ(m.unreadable.has_value(), !damaged);
      m.apps["b"] = record("1.0.0", "/b");
      auto saved = m.save(file);
      if (damaged) {
        auto kept = aside_files(dir.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(bad_files::still_there(kept[0], shape, good));
        ASSERT_TRUE(saved.ok()) << saved.error();
        EXPECT_EQ(Manifest::read(file).apps, m.apps);
        EXPECT_TRUE(bad_files::still_there(kept[0], shape, good));
      } else {
        EXPECT_FALSE(saved.ok());
        EXPECT_TRUE(bad_files::still_there(file, shape, good));
        EXPECT_TRUE(aside_files(dir.path()).empty());
        // The refusal has to leave the folder as it was, so the name of the original file is the
        // only one allowed.
        EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"installed.json"})
            << "no staging file is left";
      }
    });
  }
}

// The records of a file that could not be read at start are not lost when
// it can be read again: they join the records made since, which win.
TEST(Manifest, AFileThatCanBeReadAgainKeepsItsRecordsAtTheNextSave) {
  // Both shapes stand for a file that can't be read at start: a FIFO, which has no writer and must
  // not be waited for, and a symbolic link to a good manifest.
  for (const char* what : {"fifo", "link"}) {
    SCOPED_TRACE(what);
    TempDir dir;
    fs::path file = dir / "installed.json";
    Manifest before;
    before.apps["kept"] = record("1.0.0", "/A/Kept.app");
    before.apps["b"] = record("0.9.0", "/A/Old.app");
    // Written first because it serves twice: as the target of the link, and later as the file that
    // becomes readable.
    ASSERT_TRUE(before.save(dir / "elsewhere.json").ok());
    if (std::string(what) == "fifo") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else fs::create_symlink(dir / "elsewhere.json", file);

    Manifest m = Manifest::load(file);
    ASSERT_TRUE(m.unreadable.has_value());
    EXPECT_TRUE(m.apps.empty()) << "a link is not followed";
    m.apps["b"] = record("2.0.0", "/A/B.app");
    auto refused = m.save(file);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find(file.string()), std::string::npos) << refused.error();
    // symlink_status looks at the link itself. Were the refused save to rename a new file over it,
    // the type would be regular.
    EXPECT_NE(fs::symlink_status(file).type(), fs::file_type::regular);

    // remove deletes the link and not its target, so the rename can then put a regular file with
    // the old records in place.
    fs::remove(file);
    fs::rename(dir / "elsewhere.json", file);
    // This save reads the file again before writing. From disk it takes "kept" at 1.0.0; for "b"
    // the 2.0.0 in memory wins over the 0.9.0 on disk, which gives two records.
    ASSERT_TRUE(m.save(file).ok());
    EXPECT_FALSE(m.unreadable.has_value());
    Manifest now = Manifest::read(file);
    ASSERT_EQ(now.apps.size(), 2u);
    EXPECT_EQ(now.apps.at("kept").version, "1.0.0");
    EXPECT_EQ(now.apps.at("b").version, "2.0.0");
  }
}

TEST(Manifest, KeptAsideNamesNeverOverwriteAnEarlierCopy) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  write_file(dir / "installed.json.unreadable-77", "first");
  // The name ending in 77 is taken, so a counter is added and the result ends in 77-1.
  EXPECT_EQ(kelvane_launcher_native::manifest::kept_aside_path(file, 77),
            dir / "installed.json.unreadable-77-1");
}

TEST(Manifest, FailedSaveKeepsTheFormerFile) {
  TempDir dir;
  fs::path file = dir / "installed.json";
  Manifest m;
  m.apps["a"] = record("1.0.0", "/a");
  ASSERT_TRUE(m.save(file).ok());
  std::string before = read_file(file);
  // A folder nobody may write into makes the staging file fail.
  m.apps["b"] = record("1.0.0", "/b");
  kelvane_testing::hand_over(dir.path());
  // Root may write into a folder whatever its mode says, so the failing save has to run as an
  // ordinary user.
  EXPECT_TRUE(kelvane_testing::as_unprivileged_user([&] {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    auto s = m.save(file);
    // Restored before the assertion, because a failing ASSERT leaves the lambda at once and the
    // folder would stay read-only.
    fs::permissions(dir.path(), fs::perms::owner_all);
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("couldn't write " + file.string() + "."), std::string::npos) << s.error();
    EXPECT_EQ(read_file(file), before);
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"installed.json"});
  }));
}

TEST(Manifest, PathsThatAreNotUtf8CannotBeSaved) {
  TempDir dir;
  Manifest m;
  // The byte 0xff never occurs in UTF-8, and JSON text can't carry it, so the save must fail
  // before any file appears.
  m.apps["a"] = record("1.0.0", std::string("/Applications/\xff.app"));
  EXPECT_FALSE(m.save(dir / "installed.json").ok());
  EXPECT_FALSE(fs::exists(dir / "installed.json"));
}

}  // namespace
