#include "install/tempfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace kelvane_launcher_native::install::tempfile {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {
std::string sys_error(int err) { return std::generic_category().message(err); }
}  // namespace

Result<TempFile> TempFile::create(const fs::path& folder) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 65536; ++attempt) {
    if (attempt == 3) rng.seed(std::random_device{}());
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i) name += kChars[rng() % 62];
    fs::path p = folder / name;
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile(fd, p);
    if (errno != EEXIST) return fail("{} at path {}", sys_error(errno), p.string());
  }
  return fail("too many temporary files exist at path {}", folder.string());
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), keep_(other.keep_), held_(std::move(other.held_)) {
  other.fd_ = -1;
  other.keep_ = true;
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

Status TempFile::write_all(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("{}", sys_error(errno));
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return kelvane_base::ok();
}

Status TempFile::persist(const fs::path& target, bool replace) {
  if (::fsync(fd_) != 0) return fail("{}", sys_error(errno));
  ::close(fd_);
  fd_ = -1;
  if (replace) {
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      return fail("failed to persist temporary file: {}", sys_error(errno));
    }
  } else {
    if (::link(path_.c_str(), target.c_str()) != 0) {
      return fail("failed to persist temporary file: {}", sys_error(errno));
    }
    ::unlink(path_.c_str());
  }
  keep_ = true;
  return kelvane_base::ok();
}

}  // namespace kelvane_launcher_native::install::tempfile
