#include "kelvane_base/stored_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvane_base::stored_file {

namespace {

Reading unreadable(std::string problem) {
  Reading r;
  r.state = State::Unreadable;
  r.problem = std::move(problem);
  return r;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Reading read_file(const std::filesystem::path& path, std::uint64_t limit, bool cut) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Reading{};
    return unreadable(std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unreadable(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return unreadable("it is a folder");
  if (!S_ISREG(st.st_mode)) return unreadable("it is not a regular file");
  if (!cut && static_cast<std::uint64_t>(st.st_size) > limit)
    return unreadable("it is larger than " + std::to_string(limit) + " bytes");

  Reading r;
  r.state = State::Read;
  r.bytes.reserve(static_cast<std::size_t>(std::min(static_cast<std::uint64_t>(st.st_size), limit)));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(std::strerror(errno));
    }
    if (n == 0) break;
    r.bytes.append(buf, static_cast<std::size_t>(n));
    if (r.bytes.size() > limit) {
      if (cut) {
        r.bytes.resize(static_cast<std::size_t>(limit));
        break;
      }
      // The file grew since it was measured.
      return unreadable("it is larger than " + std::to_string(limit) + " bytes");
    }
  }
  return r;
}

}  // namespace

Reading read(const std::filesystem::path& path, std::uint64_t limit) { return read_file(path, limit, false); }

Reading read_head(const std::filesystem::path& path, std::uint64_t limit) {
  return read_file(path, limit, true);
}

}  // namespace kelvane_base::stored_file
