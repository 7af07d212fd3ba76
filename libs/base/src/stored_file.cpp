#include "kelvane_base/stored_file.hpp"

#include "kelvane_base/io.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"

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

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(other.status_), refusal_(other.refusal_), error_(other.error_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    status_ = other.status_;
    refusal_ = other.refusal_;
    error_ = other.error_;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OpenFile::problem() const {
  switch (refusal_) {
    case Refusal::None: return {};
    case Refusal::Missing: return "it does not exist";
    case Refusal::Link: return "it is a symbolic link";
    case Refusal::NotRegular: return S_ISDIR(status_.st_mode) ? "it is a folder" : "it is not a regular file";
    case Refusal::System: break;
  }
  return std::generic_category().message(error_);
}

OpenFile open_regular(const std::filesystem::path& path, int flags, unsigned mode, bool follow_links) {
  OpenFile out;
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW),
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    out.error_ = errno;
    if (errno == ENOENT) out.refusal_ = Refusal::Missing;
    // ELOOP: the link O_NOFOLLOW refused; ENXIO: a FIFO without a reader
    // (opened for writing), a socket or a device without its driver.
    else if (errno == ELOOP && !follow_links) out.refusal_ = Refusal::Link;
    else if (errno == ENXIO) out.refusal_ = Refusal::NotRegular;
    else out.refusal_ = Refusal::System;
    return out;
  }
  out.fd_ = fd;
  if (::fstat(fd, &out.status_) != 0) {
    out.error_ = errno;
    out.refusal_ = Refusal::System;
  } else if (!S_ISREG(out.status_.st_mode)) {
    out.refusal_ = Refusal::NotRegular;
  } else {
    // Only the open had to be kept from waiting; reads and writes of the
    // file itself block as usual again.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    out.refusal_ = Refusal::None;
    return out;
  }
  ::close(std::exchange(out.fd_, -1));
  return out;
}

void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

Reading unreadable(std::string problem) {
  Reading r;
  r.state = State::Unreadable;
  r.problem = std::move(problem);
  return r;
}

Reading read_file(const std::filesystem::path& path, std::uint64_t limit, bool cut) {
  OpenFile file = open_regular(path);
  if (file.refusal() == Refusal::Missing) return Reading{};
  if (!file.is_open()) {
    Reading r = unreadable(file.problem());
    r.refusal = file.refusal();
    return r;
  }
  auto oversized = [&] {
    Reading r = unreadable("it is larger than " + std::to_string(limit) + " bytes");
    r.oversized = true;
    return r;
  };
  if (!cut && file.size() > limit) return oversized();

  Reading r;
  r.state = State::Read;
  r.bytes.reserve(static_cast<std::size_t>(std::min(file.size(), limit)));
  char buf[16384];
  for (;;) {
    ssize_t n = io::read_some(file.fd(), buf, sizeof buf);
    if (n < 0) return unreadable(std::strerror(errno));
    if (n == 0) break;
    r.bytes.append(buf, static_cast<std::size_t>(n));
    if (r.bytes.size() > limit) {
      if (cut) {
        r.bytes.resize(static_cast<std::size_t>(limit));
        break;
      }
      // The file grew since it was measured.
      return oversized();
    }
  }
  return r;
}

}  // namespace

Reading read(const std::filesystem::path& path, std::uint64_t limit) { return read_file(path, limit, false); }

Reading read_head(const std::filesystem::path& path, std::uint64_t limit) {
  return read_file(path, limit, true);
}

void log_unreadable(std::string_view target, const std::filesystem::path& path, const Reading& reading) {
  if (reading.state != State::Unreadable) return;
  log::warn(target, "{} can't be read ({}); it is left as it is", text::escape_controls(path.string()),
            reading.problem);
}

// ---------------------------------------------------------------- writing

namespace {

namespace fs = std::filesystem;

std::string system_text(int code) { return std::generic_category().message(code); }

// A writer killed between creating its staging file and renaming it
// leaves that file under a name no later write reuses. The next write of
// the same target that succeeds removes such files once they are old
// enough that no live writer can still be filling them; a start, before
// anything writes, removes them whatever their age.
constexpr auto kStaleStaging = std::chrono::hours(1);

bool is_alnum6(std::string_view s) {
  return s.size() == 6 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// "<target>.<six letters or digits>.<extension>", with `target` the name the
// file stages for or, when empty, any name at all.
bool is_staging_name(std::string_view name, std::string_view target, std::string_view extension) {
  const std::string suffix = "." + std::string(extension);
  if (!name.ends_with(suffix)) return false;
  name.remove_suffix(suffix.size());  // "<target>.<random>"
  if (name.size() < 8 || name[name.size() - 7] != '.' || !is_alnum6(name.substr(name.size() - 6))) return false;
  name.remove_suffix(7);
  return target.empty() || name == target;
}

std::size_t remove_staging(const fs::path& folder, std::string_view target, std::string_view extension,
                           std::optional<std::chrono::seconds> older_than) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  const auto now = fs::file_time_type::clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!is_staging_name(name, target, extension)) continue;
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;  // a writer makes only files
    if (older_than) {
      auto written = fs::last_write_time(it->path(), sec);
      if (sec || now - written <= *older_than) continue;
    }
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// The target when something is there that this process cannot read: a
// link, a FIFO, a file it may not open. Nothing when it may be replaced.
std::optional<OpenFile> unreadable_target(const fs::path& target) {
  OpenFile held = open_regular(target);
  switch (held.refusal()) {
    case Refusal::None:
    case Refusal::Missing: return std::nullopt;
    case Refusal::Link:
    case Refusal::NotRegular: return held;
    case Refusal::System: break;
  }
  // Only a refusal that belongs to the file; a process out of descriptors
  // says nothing about it.
  if (held.error() == EACCES || held.error() == EPERM) return held;
  return std::nullopt;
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
    // What cannot be read was never read: what it holds is unknown, not
    // outdated, so it stays for its owner to look at.
    if (auto held = unreadable_target(target)) {
      if (!failure_) failure_ = WriteFailure{Step::Replace, target, held->problem() + ", so it was left as it is",
                                             held->error()};
      discard();
      return false;
    }
    if (::rename(staging_.c_str(), target.c_str()) != 0) return fail(Step::Replace, target, errno);
  } else {
    if (::link(staging_.c_str(), target.c_str()) != 0) return fail(Step::Replace, target, errno);
    ::unlink(staging_.c_str());
  }
  committed_ = true;
  sync_folder(target.parent_path());
  if (!options_.random_name) {
    remove_staging(target.parent_path(), target.filename().string(), options_.staging_extension,
                   std::chrono::duration_cast<std::chrono::seconds>(kStaleStaging));
  }
  return true;
}

std::optional<WriteFailure> write(const fs::path& target, std::string_view bytes, const WriteOptions& options) {
  Staged staged(target, options);
  staged.write(bytes);
  staged.commit();
  return staged.failure();
}

std::size_t remove_staging_of(const fs::path& target, std::string_view extension) {
  return remove_staging(target.parent_path(), target.filename().string(), extension, std::nullopt);
}

std::size_t remove_staging_in(const fs::path& folder, std::string_view extension) {
  return remove_staging(folder, {}, extension, std::nullopt);
}

}  // namespace kelvane_base::stored_file
