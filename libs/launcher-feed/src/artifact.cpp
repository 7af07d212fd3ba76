/*
 * Checks a file on disk against the size and SHA-256 that its index entry states.
 * verify_artifact_path opens the file and hands the descriptor to verify_open_artifact, which
 * reads it to the end in chunks and hashes as it goes. check_artifact_digest makes the same two
 * comparisons for a size and digest that were computed elsewhere.
 */
#include "ov_launcher_feed/artifact.hpp"

#include "artifact_check.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_base/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace ov_launcher_feed {
namespace detail {

Check verify_open_artifact(const Entry& entry, int fd, const std::function<void()>& after_chunk,
                           const ReadFn& read_fn) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::ArtifactUnreadable;
  // Anything but a regular file could block (a FIFO) or never end (a device).
  if (!S_ISREG(st.st_mode)) return Error::ArtifactUnreadable;
  // Comparing sizes before reading spares hashing a file that cannot match. The sign test comes
  // first because the cast would turn a negative size into a huge one.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) != entry.size)
    return Error::SizeMismatch;
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

  auto buffer = std::make_unique<std::array<char, artifact_chunk_bytes>>();
  kelvane_base::Sha256 hash;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t got = kelvane_base::io::retrying([&] {
      return read_fn ? read_fn(fd, buffer->data(), buffer->size()) : ::read(fd, buffer->data(), buffer->size());
    });
    if (got < 0) return Error::ArtifactUnreadable;
    if (got == 0) break;
    auto n = static_cast<std::uint64_t>(got);
    // Written as a subtraction so that the sum cannot overflow. With an entry size of 10 and 8
    // bytes read, a chunk of 3 exceeds the remaining 2 and stops the loop.
    if (total > entry.size || n > entry.size - total) return Error::SizeMismatch;  // it grew
    total += n;
    hash.update(buffer->data(), static_cast<std::size_t>(n));
    if (after_chunk) after_chunk();
  }
  if (total != entry.size) return Error::SizeMismatch;  // it shrank
  if (kelvane_base::to_hex(hash.finish()) != entry.artifact_sha256) return Error::DigestMismatch;
  return {};
}

}  // namespace detail

Check verify_artifact_path(const Entry& entry, const std::filesystem::path& path) {
  const std::string& native = path.native();
  // c_str() would end at an embedded NUL and open a different, shorter name.
  if (native.empty() || native.find('\0') != std::string::npos) return Error::ArtifactUnreadable;
  // Non-blocking so that opening a FIFO cannot hang; the type check follows.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Error::ArtifactUnreadable;
  // The result is held so that the descriptor is closed on success and failure alike.
  Check result = detail::verify_open_artifact(entry, fd, nullptr);
  ::close(fd);
  return result;
}

Check check_artifact_digest(const Entry& entry, const ArtifactDigest& read) {
  // Size is judged first, as in the reading loop, so a file wrong in both respects reports
  // SizeMismatch.
  if (read.size != entry.size) return Error::SizeMismatch;
  if (read.sha256 != entry.artifact_sha256) return Error::DigestMismatch;
  return {};
}

}  // namespace ov_launcher_feed
