/*
 * Checks SHA-256 hashing and hex conversion against published digests and the system's `sha256sum`
 * tool. The same table of messages drives the one-shot and the streaming tests, and its "abc"
 * entry also serves as a sample digest elsewhere. File tests get a fresh folder each, write data
 * of chosen sizes there and compare the library's result with the tool's output.
 */
#include "kelvane_base/digest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace kb = kelvane_base;
namespace fs = std::filesystem;

namespace {

// The order of the table built from this matters: other tests take index 1 to be the "abc" entry.
struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-2 / NIST CSHA examples.
const Vector nist_vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmno"
     "pqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, MatchesNistVectors) {
  for (const auto& v : nist_vectors) {
    EXPECT_EQ(kb::sha256_hex(v.message), v.digest) << v.message.size() << " bytes";
  }
}

TEST(Sha256, StreamingInUnevenPiecesMatchesOneShot) {
  for (const auto& v : nist_vectors) {
    kb::Sha256 h;
    std::size_t step = 1;
    // The comma expression moves `i` by the old step before the step grows, so no byte is skipped.
    // Pieces are 1, 4, 13, 40 and 121 bytes long and so on, which puts their edges at varied
    // offsets. `substr` shortens the last one, and the empty message makes no `update` call at
    // all.
    for (std::size_t i = 0; i < v.message.size(); i += step, step = step * 3 + 1) {
      h.update(std::string_view(v.message).substr(i, step));
    }
    EXPECT_EQ(kb::to_hex(h.finish()), v.digest);
    // finish() leaves the state ready for the next message.
    h.update("abc");
    EXPECT_EQ(kb::to_hex(h.finish()), nist_vectors[1].digest);
  }
}

// The folder name holds the process id and the test name, so tests running at the same time in
// separate processes don't share files.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kelvane-digest-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left a folder behind if it ended before
    // `TearDown`.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Returns what the command prints on standard output. A failed start gives an empty string and the
// exit status is not looked at, so callers must check the text itself.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

using Sha256File = TempDir;

TEST_F(Sha256File, AgreesWithSha256sum) {
  // Sizes around the 256 KiB read block.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262143}, std::size_t{262144},
                           std::size_t{262145}, std::size_t{1048576 + 3}}) {
    fs::path file = dir_ / ("data-" + std::to_string(size) + ".bin");
    // Seeding with the size gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(rng());
    // The temporary stream closes at the end of this statement, which flushes the data before
    // either side reads the file.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    auto got = kb::sha256_file(file);
    ASSERT_TRUE(got.ok()) << got.error();
    // The tool prints 64 hex digits before the file name. The length check that follows stops a
    // missing tool from passing as a digest.
    std::string reference = run("sha256sum '" + file.string() + "'").substr(0, 64);
    ASSERT_EQ(reference.size(), 64u);
    EXPECT_EQ(kb::to_hex(*got), reference) << size;
  }
}

TEST_F(Sha256File, FailsOnMissingFileAndFolder) {
  auto missing = kb::sha256_file(dir_ / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("couldn't open"), std::string::npos);
  // A folder opens but cannot be read; it must not hash as an empty file.
  auto folder = kb::sha256_file(dir_);
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("couldn't read"), std::string::npos) << folder.error();
}

TEST(Hex, RoundTripsAndChecks) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(kb::to_hex(std::span<const std::uint8_t>(bytes)), "000fa5ff");
  // Decoding takes both letter cases, while encoding writes lower case. The explicit length is
  // needed because the expected bytes begin with NUL.
  EXPECT_EQ(*kb::from_hex("000FA5ff"), std::string("\x00\x0f\xa5\xff", 4));
  EXPECT_EQ(*kb::from_hex(""), "");
  EXPECT_FALSE(kb::from_hex("abc").ok());
  EXPECT_FALSE(kb::from_hex("0g").ok());
  EXPECT_FALSE(kb::from_hex(" 0").ok());

  // The cases vary one good digest by a single property each: letter case, length (63 and 65), a
  // non-hex last character, and a leading space that keeps the length at 64.
  const std::string good = nist_vectors[1].digest;
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {good, true},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {good.substr(0, 63), false},
      {good + "0", false},
      {good.substr(0, 63) + "g", false},
      {" " + good.substr(1), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kb::is_sha256_hex(c.text), c.ok) << c.text;
}

}  // namespace
