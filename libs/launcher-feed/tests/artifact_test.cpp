/*
 * Checks that a file on disk is accepted only when both its size and its SHA-256 digest match the
 * entry. Each test writes files into a temporary directory made by the fixture and removed after
 * it. Most go through the path-based call; the others pass an open descriptor together with a
 * callback or a replacement read function, which lets them change the file midway, count reads or
 * inject errors. Failures are told apart as a wrong size, a wrong digest or an unreadable file.
 */
#include "ov_launcher_feed/artifact.hpp"

#include "artifact_check.hpp"
#include "ov_launcher_feed/envelope.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace ov_launcher_feed {
namespace {

namespace fs = std::filesystem;

class Artifact : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("feed-artifact-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return. An existing file of that name is overwritten.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  static std::string random_bytes(std::size_t n) {
    // Seeded with the length, so a given size yields the same bytes on every run and a failure can
    // be repeated.
    std::mt19937 gen(static_cast<unsigned>(n));
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
  }

  // The digest as the system's sha256sum computes it.
  static std::string sha256sum(const fs::path& p) {
    std::string cmd = "sha256sum '" + p.string() + "'";
    FILE* f = popen(cmd.c_str(), "r");
    // The digest is the first 64 characters of the output, before the file name. If the command
    // cannot run, the result is shorter and the caller's length check catches it.
    char buf[65] = {0};
    std::size_t n = f ? fread(buf, 1, 64, f) : 0;
    if (f) pclose(f);
    return std::string(buf, n);
  }

  static Entry entry_for(std::uint64_t size, std::string digest) {
    Entry e;
    e.size = size;
    e.artifact_sha256 = std::move(digest);
    return e;
  }

  fs::path dir_;
};

TEST_F(Artifact, AgreesWithSha256sumAroundTheChunkBoundary) {
  // One byte below, at and above 65536, then the same at twice that size; 200000 is three full
  // chunks and 3392 bytes.
  for (std::size_t size : {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                           std::size_t{131072}, std::size_t{131073}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    fs::path p = write("a.bin", random_bytes(size));
    std::string reference = sha256sum(p);
    ASSERT_EQ(reference.size(), 64u);
    EXPECT_TRUE(verify_artifact_path(entry_for(size, reference), p).ok());
  }
}

TEST_F(Artifact, SizeAndDigestFailures) {
  std::string bytes = random_bytes(70000);
  fs::path p = write("a.bin", bytes);
  std::string digest = sha256_hex(bytes);
  EXPECT_TRUE(verify_artifact_path(entry_for(70000, digest), p).ok());
  // The digest is right in both size cases, so the size alone causes the refusal.
  EXPECT_EQ(verify_artifact_path(entry_for(70001, digest), p).error(), Error::SizeMismatch);
  EXPECT_EQ(verify_artifact_path(entry_for(69999, digest), p).error(), Error::SizeMismatch);
  std::string changed = bytes;
  // Flipping one bit keeps the length at 70000, which leaves only the digest to differ.
  changed[40000] ^= 1;
  fs::path q = write("b.bin", changed);
  EXPECT_EQ(verify_artifact_path(entry_for(70000, digest), q).error(), Error::DigestMismatch);
  EXPECT_TRUE(fs::exists(q));  // a refused file stays where it is
}

TEST_F(Artifact, WrongSizeIsRefusedBeforeAnyRead) {
  fs::path p = write("a.bin", random_bytes(1000));
  int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int reads = 0;
  auto counting = [&](int f, void* b, std::size_t n) {
    ++reads;
    return ::read(f, b, n);
  };
  // The digest is wrong as well, so getting SizeMismatch shows that the size is compared first.
  EXPECT_EQ(detail::verify_open_artifact(entry_for(999, std::string(64, '0')), fd, nullptr, counting).error(),
            Error::SizeMismatch);
  EXPECT_EQ(reads, 0);
  ::close(fd);
}

TEST_F(Artifact, EmptyFileVerifiesOnlyAsEmpty) {
  fs::path p = write("empty", "");
  const std::string empty_digest = sha256_hex("");
  EXPECT_TRUE(verify_artifact_path(entry_for(0, empty_digest), p).ok());
  // A size of zero does not excuse the digest from being checked.
  EXPECT_EQ(verify_artifact_path(entry_for(0, std::string(64, '0')), p).error(), Error::DigestMismatch);
  EXPECT_EQ(verify_artifact_path(entry_for(1, empty_digest), p).error(), Error::SizeMismatch);
}

TEST_F(Artifact, UnreadablePaths) {
  Entry e = entry_for(0, sha256_hex(""));
  EXPECT_EQ(verify_artifact_path(e, dir_ / "missing").error(), Error::ArtifactUnreadable);
  // The explicit length 3 keeps the NUL in the path; as a C string it would end after "a" and name
  // another file.
  EXPECT_EQ(verify_artifact_path(e, fs::path(std::string("a\0b", 3))).error(), Error::ArtifactUnreadable);
  // A directory can be opened for reading, so a successful open is not enough to accept it.
  EXPECT_EQ(verify_artifact_path(e, dir_).error(), Error::ArtifactUnreadable);
  // A FIFO would block a reader forever; it is refused at once.
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(verify_artifact_path(e, fifo).error(), Error::ArtifactUnreadable);
}

TEST_F(Artifact, GrowingOrShrinkingFileIsASizeMismatch) {
  std::string bytes = random_bytes(3 * artifact_chunk_bytes);
  fs::path p = write("a.bin", bytes);
  Entry e = entry_for(bytes.size(), sha256_hex(bytes));
  {
    int fd = ::open(p.c_str(), O_RDONLY);
    // Limits the growth to one append, however often the callback runs.
    bool appended = false;
    auto append = [&] {
      if (appended) return;
      appended = true;
      std::ofstream(p, std::ios::binary | std::ios::app) << "more";
    };
    EXPECT_EQ(detail::verify_open_artifact(e, fd, append).error(), Error::SizeMismatch);
    ::close(fd);
  }
  // Restores the full content before the second half, since the first half left four more bytes in
  // the file.
  write("a.bin", bytes);
  {
    int fd = ::open(p.c_str(), O_RDONLY);
    // Leaves one whole chunk and 10 bytes of the three chunks; running it again changes nothing.
    auto shrink = [&] { fs::resize_file(p, artifact_chunk_bytes + 10); };
    EXPECT_EQ(detail::verify_open_artifact(e, fd, shrink).error(), Error::SizeMismatch);
    ::close(fd);
  }
}

TEST_F(Artifact, InterruptedReadsAreRetriedAndErrorsReported) {
  std::string bytes = random_bytes(100000);
  fs::path p = write("a.bin", bytes);
  Entry e = entry_for(bytes.size(), sha256_hex(bytes));
  int calls = 0;
  // Odd calls fail with EINTR and even calls really read. The return type is spelled out because
  // -1 and the result of read have different types.
  auto interrupted_every_other = [&](int f, void* b, std::size_t n) -> ssize_t {
    if (++calls % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::read(f, b, n);
  };
  int fd = ::open(p.c_str(), O_RDONLY);
  EXPECT_TRUE(detail::verify_open_artifact(e, fd, nullptr, interrupted_every_other).ok());
  ::close(fd);

  auto failing = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  fd = ::open(p.c_str(), O_RDONLY);
  // This reader fails on every call, so retrying on EIO as on EINTR would never end.
  EXPECT_EQ(detail::verify_open_artifact(e, fd, nullptr, failing).error(), Error::ArtifactUnreadable);
  ::close(fd);
}

}  // namespace
}  // namespace ov_launcher_feed
