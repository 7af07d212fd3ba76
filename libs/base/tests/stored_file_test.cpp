#include "kelvane_base/stored_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
namespace sf = kelvane_base::stored_file;

class StoredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelvane-stored-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir / "f", fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  void write(const std::string& bytes) {
    std::ofstream(dir / "f", std::ios::binary) << bytes;
  }
  fs::path dir;
};

TEST_F(StoredFile, ReadsARegularFileWithinTheLimit) {
  write("{\"a\":1}");
  auto r = sf::read(dir / "f", 7);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.bytes, "{\"a\":1}");
  write("");
  r = sf::read(dir / "f", 7);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.bytes, "");
}

TEST_F(StoredFile, HeadStopsAtItsLimitWhereReadRefuses) {
  write("line one\nline two\nmore");
  auto head = sf::read_head(dir / "f", 8);
  ASSERT_TRUE(head.read());
  EXPECT_EQ(head.bytes, "line one");
  EXPECT_EQ(sf::read(dir / "f", 8).state, sf::State::Unreadable);
  fs::remove(dir / "f");
  fs::create_directory(dir / "f");
  EXPECT_EQ(sf::read_head(dir / "f", 8).state, sf::State::Unreadable);
}

TEST_F(StoredFile, MissingIsNotUnreadable) {
  EXPECT_EQ(sf::read(dir / "f", 10).state, sf::State::Missing);
}

TEST_F(StoredFile, FolderFifoLargeAndForbiddenAreUnreadable) {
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
  };
  for (const auto& c : cases) {
    std::error_code ec;
    fs::permissions(dir / "f", fs::perms::owner_all, ec);
    fs::remove_all(dir / "f", ec);
    if (std::string(c.name) == "forbidden" && ::geteuid() == 0) continue;  // root reads it anyway
    c.make();
    auto r = sf::read(dir / "f", 7);
    if (std::string(c.name) == "dangling link") {
      EXPECT_EQ(r.state, sf::State::Missing) << c.name;
      continue;
    }
    EXPECT_EQ(r.state, sf::State::Unreadable) << c.name;
    EXPECT_FALSE(r.problem.empty()) << c.name;
    EXPECT_TRUE(r.bytes.empty()) << c.name;
    EXPECT_TRUE(fs::symlink_status(dir / "f").type() != fs::file_type::not_found) << c.name;
  }
}

}  // namespace
