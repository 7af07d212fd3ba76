#include "kelvane_base/stored_file.hpp"

#include "kelvane_base/io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>
#include <utility>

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
    ssize_t n = io::read_some(fd.get(), buf, sizeof buf);
    if (n < 0) return unreadable(std::strerror(errno));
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

// ---------------------------------------------------------------- writing

namespace {

namespace fs = std::filesystem;

std::string system_text(int code) { return std::generic_category().message(code); }

// Best effort: makes the new directory entry itself durable. A folder that
// cannot be opened or flushed changes nothing about the write's result.
void sync_folder(const fs::path& folder) {
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// A writer killed between creating its staging file and renaming it
// leaves that file under a name no later write reuses. The next write of
// the same target that succeeds removes such files once they are old
// enough that no live writer can still be filling them.
constexpr auto kStaleStaging = std::chrono::hours(1);

bool is_staging_name(const std::string& name, const std::string& prefix, const std::string& suffix) {
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  return true;
}

void remove_stale_staging(const fs::path& target, const std::string& extension) {
  const std::string prefix = target.filename().string() + ".", suffix = "." + extension;
  std::error_code ec;
  fs::directory_iterator it(target.parent_path(), ec), end;
  const auto now = fs::file_time_type::clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_staging_name(name, prefix, suffix)) continue;
    std::error_code sec;
    if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
    auto written = fs::last_write_time(it->path(), sec);
    if (!sec && now - written > kStaleStaging) ::unlink(it->path().c_str());
  }
}

}  // namespace

fs::path staging_path(const fs::path& target, std::string_view extension) {
  fs::path staged = target;
  // std::filesystem treats a leading dot as part of the stem, so ".hidden"
  // is staged as ".hidden.tmp", and only the last extension goes.
  staged.replace_extension(std::string(extension));
  return staged;
}

Staged::Staged(fs::path target, WriteOptions options) : target_(std::move(target)), options_(std::move(options)) {
  const fs::path folder = target_.parent_path();
  if (folder.empty() || !target_.has_filename() || target_.filename() == "." || target_.filename() == "..") {
    fail(Step::NoFolder, target_, std::string("no parent folder"));
    return;
  }
  if (options_.create_folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      failure_ = WriteFailure{Step::CreateFolder, folder, ec.message(), ec.value()};
      return;
    }
  }
  open_staging();
}

Staged Staged::in_folder(const fs::path& folder, WriteOptions options) {
  Staged s;
  s.options_ = std::move(options);
  s.options_.random_name = true;
  if (folder.empty()) {
    s.fail(Step::NoFolder, folder, std::string("no parent folder"));
    return s;
  }
  s.target_ = folder / ".";  // named at commit
  s.open_staging();
  return s;
}

Staged::Staged(Staged&& other) noexcept
    : target_(std::move(other.target_)),
      staging_(std::move(other.staging_)),
      options_(std::move(other.options_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(other.committed_),
      failure_(std::move(other.failure_)) {
  other.staging_.clear();
}

Staged::~Staged() { discard(); }

void Staged::open_staging() {
  const fs::path folder = target_.parent_path();
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  const auto mode = static_cast<mode_t>(options_.mode);
  // Every write stages under a name of its own, created exclusively: two
  // writers of one target (a worker and a check storing the same icon)
  // then never write into, or delete, each other's staging file, and the
  // rename puts one of them whole in place.
  std::string prefix = ".tmp", suffix;
  if (!options_.random_name) {
    prefix = target_.filename().string() + ".";
    suffix = "." + options_.staging_extension;
    // Earlier writes staged under one fixed name; a leftover there would
    // otherwise stay for good. Removed, never followed or opened.
    ::unlink(staging_path(target_, options_.staging_extension).c_str());
  }
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 65536; ++attempt) {
    if (attempt == 3) rng.seed(std::random_device{}());
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kChars[rng() % 62];
    name += suffix;
    fs::path p = folder / name;
    fd_ = ::open(p.c_str(), flags, mode);
    if (fd_ >= 0) {
      staging_ = std::move(p);
      return;
    }
    if (errno != EEXIST) {
      fail(Step::Create, p, errno);
      return;
    }
  }
  fail(Step::Create, folder, std::string("too many temporary files exist"));
}

bool Staged::fail(Step step, const fs::path& path, int code) {
  if (!failure_) failure_ = WriteFailure{step, path, system_text(code), code};
  discard();
  return false;
}

bool Staged::fail(Step step, const fs::path& path, std::string cause) {
  if (!failure_) failure_ = WriteFailure{step, path, std::move(cause), 0};
  discard();
  return false;
}

void Staged::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !staging_.empty()) {
    ::unlink(staging_.c_str());
    staging_.clear();
  }
}

bool Staged::write(const void* data, std::size_t size) {
  if (failure_ || committed_ || fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Step::Write, staging_, errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Staged::commit() { return commit(target_, options_.replace); }

bool Staged::commit(const fs::path& target, bool replace) {
  if (failure_ || committed_ || fd_ < 0) return false;
  // Without this the rename may reach the disk before the data does, and a
  // crash right after it leaves an empty target.
  if (::fsync(fd_) != 0) return fail(Step::Write, staging_, errno);
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed != 0) return fail(Step::Write, staging_, errno);
  if (replace) {
    if (::rename(staging_.c_str(), target.c_str()) != 0) return fail(Step::Replace, target, errno);
  } else {
    if (::link(staging_.c_str(), target.c_str()) != 0) return fail(Step::Replace, target, errno);
    ::unlink(staging_.c_str());
  }
  committed_ = true;
  sync_folder(target.parent_path());
  if (!options_.random_name) remove_stale_staging(target, options_.staging_extension);
  return true;
}

std::optional<WriteFailure> write(const fs::path& target, std::string_view bytes, const WriteOptions& options) {
  Staged staged(target, options);
  staged.write(bytes);
  staged.commit();
  return staged.failure();
}

}  // namespace kelvane_base::stored_file
