// The resumable verified download and the download folder's housekeeping.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "http_internal.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_base/io.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_native/http.hpp"

namespace kelvane_launcher_native::http {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using namespace detail;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::http";
constexpr std::size_t kChunk = 262'144;
constexpr std::uint64_t kSlack = 1'048'576;
constexpr std::uint64_t kUnknownCap = 17'180'917'760ull;
constexpr std::uint64_t kWriteBackStep = 8u << 20;

std::string sys_error(int err) { return std::generic_category().message(err); }

bool same_digest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && kelvane_base::text::equals_ignore_ascii_case(a, b);
}

// The length of the partial file; anything but a regular file (a link, a
// FIFO, a folder) counts as none, and opening it for writing then refuses it.
std::uint64_t file_length(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// The files of the download folder are opened as every stored file is:
// without waiting (a FIFO there would block an ordinary open until a reader
// came, and no Pause or Cancel could end that wait), without following a
// link, and only a regular file is used. Why not, in the user's words.
std::string refusal(const fs::path& p, const kelvane_base::stored_file::OpenFile& file) {
  using kelvane_base::stored_file::Refusal;
  if (file.refusal() == Refusal::Link || file.refusal() == Refusal::NotRegular) return p.string() + " is not a regular file";
  return sys_error(file.error());
}

// SHA-256 of a regular file in 8 KiB reads; with a stop state, a pause or
// cancel ends the reading of a large file (nothing, `stopped` set). The
// download's own files are read without following a link.
Result<std::string> digest_of(const fs::path& path, const Stop* stop, bool* stopped, bool follow = false) {
  auto in = kelvane_base::stored_file::open_regular(path, O_RDONLY, 0, follow);
  if (!in.is_open()) return fail("couldn't read {} ({})", path.string(), refusal(path, in));
  kelvane_base::Sha256 h;
  char buf[8192];
  std::uint64_t since_check = 0;
  for (;;) {
    if (stop != nullptr && since_check >= (4u << 20)) {
      since_check = 0;
      if (stop->state() != Stop::kRunning) {
        *stopped = true;
        return fail("stopped");
      }
    }
    ssize_t n = kelvane_base::io::read_some(in.fd(), buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      return fail("couldn't read {} ({})", path.string(), sys_error(err));
    }
    if (n == 0) break;
    h.update(buf, static_cast<std::size_t>(n));
    since_check += static_cast<std::uint64_t>(n);
  }
  return kelvane_base::to_hex(h.finish());
}

enum class Kind { Finished, Retry, Fatal, Paused, Cancelled, RetryWithoutRange };

struct Outcome {
  Kind kind = Kind::Finished;
  std::string message;
  bool added = false;
};

Outcome retry(std::string m, bool added = false) { return {Kind::Retry, std::move(m), added}; }
Outcome fatal(std::string m) { return {Kind::Fatal, std::move(m), false}; }

struct OfferedRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> total;  // none: "*"
};

std::optional<OfferedRange> parse_content_range(const Head& h) {
  auto v = h.visible("content-range");
  if (!v) return std::nullopt;
  std::string_view s = kelvane_base::text::trim(*v);
  if (s.rfind("bytes ", 0) != 0) return std::nullopt;
  s.remove_prefix(6);
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view range = s.substr(0, slash), total = kelvane_base::text::trim(s.substr(slash + 1));
  std::string_view start = kelvane_base::text::trim(range.substr(0, range.find('-')));
  if (range.find('-') == std::string_view::npos) return std::nullopt;
  auto st = parse_u64(start);
  if (!st) return std::nullopt;
  OfferedRange out{*st, std::nullopt};
  if (total != "*") {
    auto t = parse_u64(total);
    if (!t) return std::nullopt;
    out.total = *t;
  }
  return out;
}

// SHA-256 on its own thread, fed with the blocks just written, so hashing
// overlaps the transfer instead of following it. A few blocks in flight
// bound the memory; spent blocks are handed back for reuse.
class PipelinedSha256 {
 public:
  PipelinedSha256() {
    worker_ = kelvane_base::threads::spawn("download-digest", [this] { loop(); });
  }
  ~PipelinedSha256() {
    {
      std::lock_guard l(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  PipelinedSha256(const PipelinedSha256&) = delete;
  PipelinedSha256& operator=(const PipelinedSha256&) = delete;

  void submit(std::vector<char>&& block) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return pending_.size() < kDepth || dead_; });
    if (dead_) {
      // The worker is gone: hash here rather than lose the bytes.
      sha_.update(block.data(), block.size());
      block.clear();
      pool_.push_back(std::move(block));
      return;
    }
    pending_.push_back(std::move(block));
    cv_.notify_all();
  }
  std::vector<char> spare() {
    std::lock_guard l(m_);
    if (!pool_.empty()) {
      auto b = std::move(pool_.back());
      pool_.pop_back();
      return b;
    }
    std::vector<char> b;
    b.reserve(kChunk);
    return b;
  }
  void reset() {
    wait_idle();
    std::lock_guard l(m_);
    sha_ = kelvane_base::Sha256();
  }
  std::string finish_hex() {
    wait_idle();
    std::lock_guard l(m_);
    return kelvane_base::to_hex(sha_.finish());
  }

 private:
  static constexpr std::size_t kDepth = 4;
  void wait_idle() {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return (pending_.empty() && !busy_) || dead_; });
    while (dead_ && !pending_.empty()) {
      auto b = std::move(pending_.front());
      pending_.pop_front();
      sha_.update(b.data(), b.size());
    }
  }
  void loop() {
    struct Mark {
      PipelinedSha256* self;
      ~Mark() {
        std::lock_guard l(self->m_);
        self->dead_ = true;
        self->busy_ = false;
        self->cv_.notify_all();
      }
    } mark{this};
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [&] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      auto block = std::move(pending_.front());
      pending_.pop_front();
      busy_ = true;
      l.unlock();
      sha_.update(block.data(), block.size());
      block.clear();
      l.lock();
      busy_ = false;
      pool_.push_back(std::move(block));
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<char>> pending_;
  std::vector<std::vector<char>> pool_;
  bool stopping_ = false, busy_ = false, dead_ = false;
  kelvane_base::Sha256 sha_;
  std::thread worker_;
};

}  // namespace

// One call of Http::download with its counters and the digest kept while
// the bytes stream to disk.
struct DownloadRun {
  const Http& http;
  const std::string& url;
  std::string shown;  // the address without credentials
  fs::path part;
  std::uint64_t size;
  const Stop& stop;
  const Progress& progress;

  DownloadRun(const Http& h, const std::string& u, std::string s, fs::path p, std::uint64_t n, const Stop& st,
              const Progress& pr)
      : http(h), url(u), shown(std::move(s)), part(std::move(p)), size(n), stop(st), progress(pr) {}

  PipelinedSha256 hasher;
  std::uint64_t hashed = 0;  // bytes of `part` the hasher has seen, from 0
  bool stream_valid = false;
  // The furthest offset of `part` any attempt has reached. Only bytes beyond
  // it are progress: a server that cuts every answer at the same place, or
  // answers a resume from elsewhere, rewrites bytes it sent before and must
  // not hold off the automatic pause for ever.
  std::uint64_t furthest = 0;
  bool stopped_while_hashing = false;

  void report(const Transfer& t) {
    if (progress) progress(t);
  }

  Outcome attempt(std::uint64_t have, bool use_range);
  Result<std::string> digest_of_part();
};

Result<std::string> DownloadRun::digest_of_part() {
  if (stream_valid && hashed == file_length(part)) {
    stream_valid = false;
    return hasher.finish_hex();
  }
  return digest_of(part, &stop, &stopped_while_hashing);
}

Outcome DownloadRun::attempt(std::uint64_t have, bool use_range) {
  const Client& client = *http.shared_;
  Request req;
  req.url = url;
  req.headers = {"Accept-Encoding: identity"};
  if (use_range && have > 0) req.headers.push_back("Range: bytes=" + std::to_string(have) + "-");

  // Fixed texts are set with emplace: assigning a just-built Outcome draws a
  // false out-of-bounds warning from g++ 12 at -O3.
  std::optional<Outcome> decided;
  int fd = -1;
  std::uint64_t written = 0, synced = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t cap = 0;
  std::vector<char> buffer;
  bool overflow = false;

  // Moves buffered bytes to the file; false on a write failure (decided set).
  auto flush_buffer = [&]() -> bool {
    std::size_t off = 0;
    while (off < buffer.size()) {
      ssize_t n = ::write(fd, buffer.data() + off, buffer.size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        decided = fatal(fmt::format("couldn't save the download ({}). Is the disk full?", sys_error(errno)));
        return false;
      }
      off += static_cast<std::size_t>(n);
    }
    written += buffer.size();
    if (stream_valid) {
      hashed += buffer.size();
      hasher.submit(std::move(buffer));
      buffer = hasher.spare();
    }
    buffer.clear();
#if defined(__linux__)
    // Start writing back every few MiB so the flush at the end of the body
    // does not have to push the whole file to the disk at once.
    if (written - synced >= kWriteBackStep) {
      ::sync_file_range(fd, static_cast<off_t>(synced), static_cast<off_t>(written - synced),
                        SYNC_FILE_RANGE_WRITE);
      synced = written;
    }
#endif
    if (total && written > *total) {
      overflow = true;
      decided.emplace(retry("the server sent more than the file's size"));
      return false;
    }
    report(Downloading{written, total.value_or(0)});
    return true;
  };

  auto stop_requested = [&]() -> bool {
    auto s = stop.state();
    if (s == Stop::kCancel) decided = Outcome{Kind::Cancelled, "", false};
    else if (s == Stop::kPause) decided = Outcome{Kind::Paused, "", false};
    return s != Stop::kRunning;
  };

  Sink sink;
  sink.keep_going = [&] { return !stop_requested(); };
  sink.on_head = [&](const Head& h) -> bool {
    long status = h.status;
    if (status == 401 || status == 403) {
      decided = retry(fmt::format("the server refused the download (HTTP {})", status));
      return false;
    }
    if (status == 404 || status == 410) {
      decided.emplace(fatal("the file is no longer on the release page"));
      return false;
    }
    if (status == 416) {
      decided = have > 0 ? Outcome{Kind::Finished, "", false} : retry(fmt::format("HTTP {}", status));
      return false;
    }
    if (status != 200 && status != 206) {
      decided = retry(fmt::format("HTTP {}", status));
      return false;
    }
    std::uint64_t start = 0;
    if (status == 200) {
      total = size != 0 ? std::optional<std::uint64_t>(size) : std::nullopt;
      if (auto len = h.visible("content-length")) {
        auto n = parse_u64(*len);
        if (n && *n > 0) total = *n;
      }
    } else {
      auto range = parse_content_range(h);
      if (!range) {
        decided.emplace(retry("the server sent an unreadable partial response"));
        return false;
      }
      start = range->start;
      total = range->total ? range->total : (size != 0 ? std::optional<std::uint64_t>(size) : std::nullopt);
      if (start != have) {
        // Writing this body at offset 0 would corrupt the file: ask again
        // without a range. A range answer to that must start at 0.
        if (use_range) {
          decided = Outcome{Kind::RetryWithoutRange, "", false};
          return false;
        }
        if (start != 0) {
          decided.emplace(retry("the server sent an unreadable partial response"));
          return false;
        }
      }
    }
    if (size != 0 && total && *total != size) {
      decided = fatal(fmt::format("the server offered {} bytes, but the release lists {}", *total, size));
      return false;
    }
    bool append = status == 206 && start == have && have > 0;
    auto opened = kelvane_base::stored_file::open_regular(part, append ? O_WRONLY | O_APPEND : O_WRONLY | O_CREAT, 0666);
    if (!opened.is_open()) {
      decided = fatal(fmt::format("couldn't save the download ({})", refusal(part, opened)));
      return false;
    }
    fd = opened.release();
    if (append) {
      written = have;
      if (stream_valid && hashed != have) stream_valid = false;
    } else {
      // Truncated only once it is known to be a regular file of ours.
      if (::ftruncate(fd, 0) != 0) {
        decided = fatal(fmt::format("couldn't save the download ({})", sys_error(errno)));
        ::close(fd);
        fd = -1;
        return false;
      }
      written = 0;
      hasher.reset();
      hashed = 0;
      stream_valid = true;
    }
    synced = written;
    cap = total ? (*total > written ? *total - written : 0) + kSlack : kUnknownCap;
    buffer = hasher.spare();
    report(Downloading{written, total.value_or(0)});
    return true;
  };
  std::uint64_t received = 0;
  sink.on_body = [&](const char* data, std::size_t n) -> bool {
    if (stop_requested()) return false;
    received += n;
    if (received > cap) {
      overflow = true;
      decided.emplace(retry("the server sent more than the file's size"));
      return false;
    }
    while (n > 0) {
      std::size_t take = std::min(n, kChunk - buffer.size());
      buffer.insert(buffer.end(), data, data + take);
      data += take;
      n -= take;
      if (buffer.size() == kChunk && !flush_buffer()) return false;
    }
    return true;
  };

  Exchange ex = exchange(client, *client.download, req, sink);

  if (fd >= 0) {
    // Whatever arrived stays on disk, also when the attempt ends early.
    if (!buffer.empty() && !decided) flush_buffer();
    else if (!buffer.empty() && decided && (decided->kind == Kind::Paused || decided->kind == Kind::Cancelled)) {
      auto keep = decided;
      decided.reset();
      flush_buffer();
      if (!decided) decided = keep;
    }
    // Bytes past the file's size are no progress: the oversized file goes.
    bool added = !overflow && written > furthest;
    if (!overflow) furthest = std::max(furthest, written);
    if (decided) {
      ::close(fd);
      if (overflow) decided->added = false;
      else if (decided->kind == Kind::Retry) decided->added = added;
      return *decided;
    }
    if (ex.failed) {
      ::fsync(fd);
      ::close(fd);
      return retry(fmt::format("the connection dropped: {}", ex.error), added);
    }
    if (::fsync(fd) != 0) {
      int err = errno;
      ::close(fd);
      return fatal(fmt::format("couldn't save the download ({})", sys_error(err)));
    }
    ::close(fd);
    if (total && written < *total)
      return retry(fmt::format("the connection closed early ({} of {} bytes)", written, *total), added);
    return Outcome{Kind::Finished, "", false};
  }
  if (decided) return *decided;
  if (!ex.got_head) return retry(fmt::format("couldn't connect: {}", ex.error));
  return retry(fmt::format("the connection dropped: {}", ex.error));
}

Status Http::download(const std::string& url, const fs::path& dest, std::uint64_t size,
                      const std::string& sha256, const Stop& stop, const Progress& progress) const {
  DownloadRun run{*this, url, redact(url), part_path(dest, size), size, stop, progress};

  fs::path folder = dest.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("couldn't create {} ({})", folder.string(), ec.message());
  }

  // A finished file from an earlier download is reused when its digest
  // holds. Anything else at the destination is replaced by the final rename.
  {
    auto existing = kelvane_base::stored_file::open_regular(dest, O_WRONLY);
    if (existing.is_open()) {
      const bool touched = ::futimens(existing.fd(), nullptr) == 0;
      existing = {};
      bool stopped = false;
      auto digest = touched ? digest_of(dest, &stop, &stopped) : Result<std::string>(fail("not touched"));
      if (digest.ok() && same_digest(*digest, sha256)) {
        run.report(Downloading{size, size});
        return kelvane_base::ok();
      }
    }
  }

  const fs::path& part = run.part;
  auto finish_cancelled = [&]() -> Status {
    std::error_code ec;
    fs::remove(part, ec);
    return fail("cancelled");
  };
  auto fatal_end = [&](const std::string& message) -> Status {
    kelvane_base::log::warn(kTarget, "download of {} failed: {}", run.shown, message);
    return fail(message);
  };

  int n = 0;
  bool restarted = false;
  run.furthest = file_length(part);
  const auto unit = shared_->options.retry_second;
  for (;;) {
    if (stop.state() == Stop::kCancel) return finish_cancelled();
    if (stop.state() == Stop::kPause) return fail("paused");
    std::uint64_t have = file_length(part);
    if (n > 7) {
      kelvane_base::log::warn(kTarget, "{}: no progress after {} attempts; pausing", run.shown, n);
      return fail("paused");
    }
    if (n >= 1) {
      run.report(Reconnecting{have, size});
      auto wait = unit * std::min(1 << std::min(n - 1, 5), 30);
      auto deadline = std::chrono::steady_clock::now() + wait;
      for (;;) {
        if (stop.state() == Stop::kCancel) return finish_cancelled();
        if (stop.state() == Stop::kPause) return fail("paused");
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, 100ms));
      }
    }

    bool verify = false;
    if (size != 0 && have == size) {
      verify = true;
    } else if (size != 0 && have > size) {
      std::error_code ec;
      fs::remove(part, ec);
      // Looping on a file that cannot go would never end.
      if (ec) return fatal_end(fmt::format("couldn't save the download ({})", ec.message()));
      continue;
    }

    if (!verify) {
      Outcome o = run.attempt(have, true);
      if (o.kind == Kind::RetryWithoutRange) o = run.attempt(have, false);
      switch (o.kind) {
        case Kind::Finished: verify = true; break;
        case Kind::Paused: return fail("paused");
        case Kind::Cancelled: return finish_cancelled();
        case Kind::Fatal: return fatal_end(o.message);
        case Kind::Retry:
        case Kind::RetryWithoutRange:
          kelvane_base::log::info(kTarget, "{}: {}; retrying", run.shown, o.message);
          n = o.added ? 1 : n + 1;
          continue;
      }
    }

    auto digest = run.digest_of_part();
    if (run.stopped_while_hashing) {
      if (stop.state() == Stop::kCancel) return finish_cancelled();
      return fail("paused");
    }
    if (digest.ok() && same_digest(*digest, sha256)) {
      std::error_code ec;
      fs::rename(part, dest, ec);
      if (ec) return fail("couldn't save the download ({})", ec.message());
      return kelvane_base::ok();
    }
    std::error_code ec;
    fs::remove(part, ec);
    if (restarted) return fail("the download doesn't match its published checksum, so it wasn't installed");
    kelvane_base::log::warn(kTarget, "checksum mismatch for {}; downloading again from the start", run.shown);
    restarted = true;
    n = 0;
    run.furthest = 0;
  }
}

fs::path part_path(const fs::path& dest, std::uint64_t size) {
  return dest.parent_path() / (dest.filename().string() + "." + std::to_string(size) + ".part");
}

std::optional<std::uint64_t> partial_bytes(const fs::path& dest, std::uint64_t size) {
  struct stat st{};
  if (::stat(part_path(dest, size).c_str(), &st) != 0 || st.st_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

void discard(const fs::path& dest, std::uint64_t size) {
  std::error_code ec;
  fs::remove(part_path(dest, size), ec);
  fs::remove(dest, ec);
}

void clean_downloads(const fs::path& folder, std::chrono::seconds max_partial_age,
                     std::chrono::seconds max_other_age) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  const auto now = std::chrono::system_clock::now();
  // A failed read of the listing is tried again a few times before the rest
  // of the folder is given up; a failed look at one entry skips only that one.
  int listing_errors = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno == 0 || ++listing_errors > 8) break;
      continue;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path path = folder / name;
    struct stat st{};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (mtime > now) continue;
    auto age = now - mtime;
    if (age < std::chrono::seconds(60)) continue;
    const std::string text = kelvane_base::text::to_valid_utf8(name);
    bool remove = false;
    if (text.size() >= 5 && text.compare(text.size() - 5, 5, ".part") == 0) {
      std::string_view stem(text.data(), text.size() - 5);
      std::size_t digits = 0;
      while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
        ++digits;
      bool current = digits > 0 && stem.size() > digits && stem[stem.size() - 1 - digits] == '.';
      remove = current ? age > max_partial_age : true;
    } else {
      remove = age > max_other_age;
    }
    if (!remove) continue;
    kelvane_base::log::info(kTarget, "removing stale download {}", path.string());
    ::unlinkat(dfd, name.c_str(), 0);  // a failed removal is not worth a word
  }
  ::closedir(dir);
}

Result<std::string> sha256_file(const fs::path& path) { return digest_of(path, nullptr, nullptr, true); }

std::string hex(std::span<const std::uint8_t> bytes) { return kelvane_base::to_hex(bytes); }

}  // namespace kelvane_launcher_native::http
