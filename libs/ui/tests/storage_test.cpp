/*
 * Checks stored settings at three levels: the text that format writes and parse reads, the folder
 * chosen from HOME and XDG_DATA_HOME, and real files written through Storage and write_file. The
 * folder test changes the process environment through Env, which puts the old values back when its
 * scope ends. The file tests work in a temporary folder named after the process id and clear it
 * first, so leftovers from an aborted run cannot affect the result.
 */
#include "kelvane_launcher_ui/toolkit/storage.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace storage = kelvane_launcher_ui::toolkit::storage;
namespace fs = std::filesystem;

TEST(StorageFormat, WritesTheLayoutAndReadsItBack) {
  const storage::Map map{{"settings", "(language:\"ar\",hidden:[\"a\"])"},
                         {"egui", "line\nbreak\ttab \\ back \"quote\" عربي 日本"}};
  const std::string text = storage::format(map);
  // The text must open with "egui" although "settings" is listed first above: the initializer's
  // order does not carry over.
  EXPECT_TRUE(text.starts_with("{\n    \"egui\": \""));
  EXPECT_TRUE(text.ends_with("\",\n}"));
  EXPECT_EQ(text.find('\t'), std::string::npos) << "control characters are escaped";
  auto back = storage::parse(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, map);
  EXPECT_EQ(storage::format({}), "{}");
  EXPECT_TRUE(storage::parse("{}")->empty());
}

TEST(StorageFormat, RefusesWhatIsNotAMapOfTexts) {
  for (const char* text : {"", "[1]", "{\"a\": 1}", "{1: \"a\"}", "{\"a\": \"b\"} trailing", "{\"a\": \"b\""}) {
    EXPECT_FALSE(storage::parse(text).ok()) << text;
  }
}

struct Env {
  Env(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before setenv runs, because changing the variable can
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(StorageFolder, PerUserDataFolderNamedAfterTheIdentifier) {
  Env home("HOME", "/home/someone");
  {
    Env xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(storage::storage_folder("com.orvik.launcher"), fs::path("/home/someone/.local/share/com.orvik.launcher"));
  }
  {
    Env xdg("XDG_DATA_HOME", "/data");
    EXPECT_EQ(storage::storage_folder("com.orvik.launcher"), fs::path("/data/com.orvik.launcher"));
  }
  {
    // A relative XDG_DATA_HOME is ignored, and the folder falls back to the one under HOME.
    Env xdg("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(storage::storage_folder("x"), fs::path("/home/someone/.local/share/x"));
  }
  for (const char* bad : {"", ".", "..", "a/b", "../x"}) EXPECT_FALSE(storage::storage_folder(bad)) << bad;
}

TEST(StorageFile, LoadsWritesAndReportsWhatItCannotRead) {
  const fs::path dir = fs::temp_directory_path() / ("kelvane-storage-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  storage::Storage missing(dir / "deep" / "app.ron");
  EXPECT_FALSE(missing.load().has_value()) << "a missing file is no error";
  missing.set_string("settings", "()");
  ASSERT_TRUE(missing.flush().ok());
  EXPECT_FALSE(fs::exists(dir / "deep" / "app.ron.tmp"));

  storage::Storage again(dir / "deep" / "app.ron");
  // load returns a value only to report a problem, so an empty result here means the file was
  // read.
  EXPECT_FALSE(again.load().has_value());
  EXPECT_EQ(again.get_string("settings"), std::optional<std::string>("()"));

  std::ofstream(dir / "junk.ron") << "not a map";
  storage::Storage junk(dir / "junk.ron");
  auto why = junk.load();
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->text.find("junk.ron"), std::string::npos);
  EXPECT_FALSE(why->unreadable) << "read, but not a map";
  EXPECT_TRUE(junk.map().empty());

  fs::create_directories(dir / "folder.ron");
  storage::Storage folder(dir / "folder.ron");
  auto folder_why = folder.load();
  ASSERT_TRUE(folder_why.has_value()) << "a folder in its place is reported, never thrown";
  // True here and false for the junk file: the flag separates a path that cannot be read from
  // content that is no map.
  EXPECT_TRUE(folder_why->unreadable);
  fs::remove_all(dir);
}

// A save on a full disk must neither touch the settings already stored nor
// leave an empty staging file beside them. A file-size limit of zero makes
// every write fail as a full disk does, whoever runs the test.
TEST(StorageFile, ASaveOnAFullDiskKeepsTheFileAndLeavesNoStagingFile) {
  const fs::path dir = fs::temp_directory_path() / ("kelvane-storage-full-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path file = dir / "app.ron";
  ASSERT_TRUE(storage::write_file(file, {{"settings", "(theme:Dark)"}}).ok());
  const std::string before = storage::format({{"settings", "(theme:Dark)"}});

  struct sigaction ignore {}, saved_action {};
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved_action);
  rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit full = saved;
  // Only the soft limit drops. The hard limit stays, so an unprivileged process can raise the soft
  // one again afterwards.
  full.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  auto written = storage::write_file(file, {{"settings", "(theme:Light)"}});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &saved_action, nullptr);

  ASSERT_FALSE(written.ok());
  // "<dir>/app.ron.<six letters or digits>.ron.tmp: <cause>"
  const std::string staging = (dir / "app.ron.").string();
  EXPECT_EQ(written.error().rfind(staging, 0), 0u) << written.error();
  // The suffix must start exactly six characters after the prefix: a 30-character prefix puts it
  // at 36.
  EXPECT_EQ(written.error().find(".ron.tmp: ", staging.size()), staging.size() + 6) << written.error();
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Comparing the whole listing catches a leftover staging file under any name.
  EXPECT_EQ(names, std::vector<std::string>{"app.ron"});
  fs::remove_all(dir);
}

}  // namespace
