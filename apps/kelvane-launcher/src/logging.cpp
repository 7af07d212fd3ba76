/*
 * Passes log records to standard error and to a size-limited file. Until a file is attached,
 * records wait in a bounded list; attaching writes them out first, while giving up on a file
 * discards them for good. Opening the file first imports logs kept under former names, then moves
 * the existing generations up by one. Copies of Logs share one sink behind one mutex, which is how
 * the installed tee and the code that opens the file meet.
 */
#include "logging.hpp"

#include "kelvane_base/io.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/log_install.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

namespace orvik_launcher::logging {
namespace fs = std::filesystem;
namespace klog = kelvane_base::log;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

// Writes everything; false on an error or a write that takes nothing.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before any byte was taken, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string errno_text(int err) { return std::strerror(err); }

// O_CLOEXEC keeps the descriptor from passing to programs this process executes. On failure the
// handle is empty and callers read the reason from errno right afterwards.
FileHandle open_file(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return FileHandle(fd);
}

// Generation 0 carries no number: with the stem "ovlauncher", 0 gives ovlauncher.log and 2 gives
// ovlauncher.2.log.
std::string generation_name(std::string_view stem, int n) {
  return n == 0 ? fmt::format("{}.log", stem) : fmt::format("{}.{}.log", stem, n);
}

// Copies one former generation to its new name. A name that is missing, not
// a regular file, or already taken by a new-name file is left alone.
Status import_one(const fs::path& from, const fs::path& to) {
  struct stat st {};
  // lstat looks at the name itself, so a symbolic link is not followed and fails the regular-file
  // test below.
  if (::lstat(from.c_str(), &st) != 0) {
    if (errno == ENOENT) return kelvane_base::ok();
    return fail(errno_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return kelvane_base::ok();

  // O_EXCL makes the check and the creation one step, so an existing new-name log is never
  // overwritten.
  FileHandle out = open_file(to, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!out) {
    if (errno == EEXIST) return kelvane_base::ok();
    return fail(errno_text(errno));
  }
  // A copy that stops part way is removed again, so that the next start
  // imports this generation whole instead of skipping a truncated file.
  auto abandon = [&](int err) {
    // The error number came in as an argument, so closing and unlinking here cannot change what is
    // reported.
    out.reset();
    ::unlink(to.c_str());
    return fail(errno_text(err));
  };
  FileHandle in = open_file(from, O_RDONLY | O_NOFOLLOW);
  if (!in) return abandon(errno);
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t got = kelvane_base::io::read_some(in.get(), buf.data(), buf.size());
    if (got < 0) return abandon(errno);
    if (got == 0) break;
    if (!write_all(out.get(), std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
      return abandon(errno != 0 ? errno : EIO);
    }
  }
  return kelvane_base::ok();
}

// The marker is created last, after all three copies went through. If one fails, the next start
// tries again and skips the generations already copied, because their new names exist.
Status import_former_names(const fs::path& folder) {
  const fs::path marker = folder / migration_marker;
  struct stat st {};
  if (::lstat(marker.c_str(), &st) == 0) return kelvane_base::ok();
  if (errno != ENOENT) return fail(errno_text(errno));

  for (int n = 0; n < 3; ++n) {
    auto s = import_one(folder / generation_name("kelvane-launcher", n),
                        folder / generation_name("ovlauncher", n));
    if (!s.ok()) return s;
  }
  FileHandle m = open_file(marker, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!m) {
    if (errno == EEXIST) return kelvane_base::ok();
    return fail(errno_text(errno));
  }
  if (!write_all(m.get(), migration_marker_text)) return fail(errno_text(errno != 0 ? errno : EIO));
  return kelvane_base::ok();
}

// A missing source counts as success, as on a first start. An existing target is replaced, which
// is how the oldest generation goes away.
Status rename_if_present(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0 && errno != ENOENT) return fail(errno_text(errno));
  return kelvane_base::ok();
}

// Steps up to the open file: folder, import, rotation, open.
Result<FileHandle> prepare(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_directory(folder, ec)) return fail(ec ? ec.message() : std::string("not a folder"));

  // The import comes before the rotation, so a former current log is copied to ovlauncher.log and
  // then moves on to ovlauncher.1.log instead of being truncated by the open below.
  if (auto s = import_former_names(folder); !s.ok()) return s.error_value();
  // Generation 1 moves to 2 before the current log moves to 1; the other way round would overwrite
  // generation 1 before it was kept.
  if (auto s = rename_if_present(folder / generation_name("ovlauncher", 1),
                                 folder / generation_name("ovlauncher", 2));
      !s.ok())
    return s.error_value();
  if (auto s = rename_if_present(folder / log_file_name, folder / generation_name("ovlauncher", 1));
      !s.ok())
    return s.error_value();

  FileHandle file = open_file(folder / log_file_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!file) return fail(errno_text(errno));
  return file;
}

[[noreturn]] void on_terminate() {
  // A crash while reporting a crash must not loop.
  static std::atomic<bool> entered{false};
  // Only the first entry reports; a later one, from this or another thread, goes straight to the
  // abort. A terminate handler must not return.
  if (!entered.exchange(true)) {
    kelvane_base::threads::report_crash(kelvane_base::threads::describe_current_exception());
  }
  std::abort();
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // On self-assignment, reset would close the very descriptor that is to be kept.
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

void FileHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Runs with the sink's mutex held by the calling Logs method.
void Sink::append(std::string_view text) {
  if (stopped || !file) return;
  const std::uint64_t size = text.size();
  // The sum stops at the maximum, since a wrapped total would look small and pass the limit test.
  const std::uint64_t total = written > u64_max - size ? u64_max : written + size;
  // Declared outside the branch because text may view it until the write below.
  std::string closing;
  // With a limit of 100 and 90 written, a 10-byte record still fits; an 11-byte one is replaced by
  // the closing line, which is not counted in written.
  if (total > limit) {
    stopped = true;
    closing = fmt::format("log file reached {} bytes; later records go to standard error only\n", limit);
    text = closing;
  } else {
    written = total;
  }
  if (!write_all(file.get(), text)) {
    // The record is already on standard error; the file is given up.
    file.reset();
    stopped = true;
  }
}

Logs::Logs(std::uint64_t limit) : shared_(std::make_shared<Shared>()) { shared_->sink.limit = limit; }

void Logs::record(std::string_view bytes) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Sink& sink = shared_->sink;
  // A stopped sink comes this way too, and append then ignores the record; otherwise records would
  // go on collecting in pending.
  if (sink.file || sink.stopped) {
    sink.append(kelvane_base::text::to_valid_utf8(bytes));
  } else if (sink.pending.size() >= max_pending) {
    // The earliest records are kept and later ones are only counted.
    if (sink.dropped < u64_max) ++sink.dropped;
  } else {
    sink.pending.push_back(kelvane_base::text::to_valid_utf8(bytes));
  }
}

void Logs::no_file() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Sink& sink = shared_->sink;
  // Swapping with an empty vector gives the memory back, which clear would not do.
  std::vector<std::string>().swap(sink.pending);
  sink.dropped = 0;
  sink.stopped = true;
}

void Logs::attach(FileHandle file) const {
  // The lock is held for the whole hand-over, so a record from another thread lands after the
  // waiting ones and the note about dropped lines.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  Sink& sink = shared_->sink;
  sink.file = std::move(file);
  for (const auto& text : sink.pending) sink.append(text);
  std::vector<std::string>().swap(sink.pending);
  if (sink.dropped != 0) {
    sink.append(fmt::format("{} earlier log lines were dropped before the log file was opened\n",
                            sink.dropped));
    sink.dropped = 0;
  }
}

SinkState Logs::state() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  const Sink& sink = shared_->sink;
  return {sink.pending.size(), sink.dropped, sink.written, static_cast<bool>(sink.file),
          sink.stopped};
}

void Tee::write(std::string_view bytes) {
  // Standard error first, outside the sink's lock.
  if (to_stderr_) klog::write_stderr(bytes);
  logs_.record(bytes);
}

void Tee::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t buf;
  formatter_->format(msg, buf);
  write(std::string_view(buf.data(), buf.size()));
}

void Tee::flush_() {
  if (to_stderr_) std::fflush(stderr);
}

std::optional<Logs> setup() {
  Logs logs;
  // The tee and the returned Logs share one sink, so a file attached later receives what the tee
  // records.
  auto tee = std::make_shared<Tee>(logs, true);
  if (!klog::install(tee, klog::filter_from_environment(), klog::colour_from_environment())) {
    return std::nullopt;
  }
  return logs;
}

void install_panic_hook() { std::set_terminate(&on_terminate); }

void no_log_file(const Logs& logs, std::string_view reason) {
  // The sink is stopped before the warning is logged, so the warning does not end up in the
  // pending list.
  logs.no_file();
  klog::warn(target, "no log file: {}", reason);
}

Result<fs::path> open_log_file(const Logs& logs, const fs::path& data_folder,
                               std::string_view launcher) {
  const fs::path folder = data_folder / "logs";
  auto file = prepare(folder);
  if (!file.ok()) {
    std::string reason = fmt::format("{}: {}", folder.string(), file.error());
    no_log_file(logs, reason);
    return fail(std::move(reason));
  }
  // Attached before the line below is logged, so that line follows the earlier records in the
  // file.
  logs.attach(std::move(*file));
  fs::path path = folder / log_file_name;
  klog::info(target, "{}, log file {}", launcher, path.string());
  return path;
}

}  // namespace orvik_launcher::logging
