#pragma once
// Reading and writing the files the app keeps.
//
// Reading: whatever sits at the path (a folder, a FIFO, a device, a file we
// may not open, one grown past any size we wrote) comes back as an
// unreadable file instead of an exception or a read that never ends, so
// every reader can take its ordinary fallback.
//
// Writing: every stored file goes through one writer. The bytes go to a
// staging file beside the target, which is flushed to the disk and renamed
// over the target, and then the folder is flushed too, so after a crash or
// a power cut the target holds either its former or its new content whole.
// Each write stages under a name of its own, created exclusively, so two
// writers of one target never mix: the target holds one of them whole.
// A write that fails removes its staging file and leaves the target as it
// was; each owner words the failure for its own users. A target that is
// there but cannot be read (a link, a FIFO, a file this user may not open)
// is never written over: its content is unknown, not outdated.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_base::stored_file {

enum class State { Read, Missing, Unreadable };

// ---- opening ----

// Why a file was not opened.
enum class Refusal {
  None,        // it is open
  Missing,     // nothing is at the path
  Link,        // a symbolic link, which is never followed unless asked
  NotRegular,  // a folder, a FIFO, a socket or a device
  System,      // the system refused (permissions, I/O); see `error`
};

// What `open_regular` found: an open descriptor of a regular file, closed
// with the value, or why there is none.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // The descriptor's status, taken right after it was opened.
  const struct stat& status() const { return status_; }
  std::uint64_t size() const { return status_.st_size > 0 ? static_cast<std::uint64_t>(status_.st_size) : 0; }
  Refusal refusal() const { return refusal_; }
  int error() const { return error_; }  // the system's error number, 0 when there is none
  // Why it could not be opened, in words for the log ("it is a symbolic link").
  std::string problem() const;

 private:
  friend OpenFile open_regular(const std::filesystem::path&, int, unsigned, bool);
  int fd_ = -1;
  struct stat status_ {};
  Refusal refusal_ = Refusal::Missing;
  int error_ = 0;
};

// Opens `path` and then judges what was opened, never the name (which may
// have become a link or a FIFO in between): only a regular file stays open.
// The open never waits for a FIFO's other end, never makes a terminal the
// process's own, is closed in children, and does not follow a symbolic link
// at the path unless `follow_links` says so. `flags` are the access flags
// and O_CREAT, O_APPEND or O_TRUNC as wanted; `mode` applies to a new file.
OpenFile open_regular(const std::filesystem::path& path, int flags = 0, unsigned mode = 0,
                      bool follow_links = false);

// Makes the entries of `folder` durable (a rename into it, a new file).
// Best effort: a folder that cannot be opened or flushed is passed over.
void sync_folder(const std::filesystem::path& folder);

// ---- reading ----

struct Reading {
  State state = State::Missing;
  std::string bytes;    // the whole file, when read
  std::string problem;  // why it could not be read, for the log
  // Unreadable only for its size: a regular file this process could open,
  // larger than any it wrote, so one that holds something else.
  bool oversized = false;
  // Why it was not opened, when it was not (see `open_regular`).
  Refusal refusal = Refusal::None;

  bool read() const { return state == State::Read; }
};

// The whole regular file at `path` when it holds at most `limit` bytes,
// opened as `open_regular` opens: a symbolic link at the path, a FIFO or a
// folder is unreadable, however the file was put there.
Reading read(const std::filesystem::path& path, std::uint64_t limit);
// At most the first `limit` bytes of the regular file at `path`, for records
// whose reader ignores whatever follows its first lines.
Reading read_head(const std::filesystem::path& path, std::uint64_t limit);
// For a reader that goes on without a file that is there but could not be
// read: a warning under `target` that says why and that the file is left
// as it is. Nothing for a file that was read or is missing.
void log_unreadable(std::string_view target, const std::filesystem::path& path, const Reading& reading);

// ---- writing ----

// Where a write stopped.
enum class Step {
  NoFolder,      // the target names no file in a folder
  CreateFolder,  // the target's folder could not be made
  Create,        // the staging file could not be made
  Write,         // its bytes could not be written or flushed
  Replace,       // it could not be put in the target's place
};

struct WriteFailure {
  Step step = Step::Write;
  std::filesystem::path path;  // the folder, the staging file or the target, as the step concerns
  std::string cause;           // the system's text
  int code = 0;                // the system's error number, 0 when there is none
};

struct WriteOptions {
  // The staging name: the target's name, a dot, six random letters or
  // digits, a dot and this ("installed.json" is staged as
  // "installed.json.x7Kq2b.tmp"). A leftover under the name earlier writes
  // used (see `staging_path`) is removed by the next write.
  std::string staging_extension = "tmp";
  // Instead: ".tmp" and six random letters or digits, created exclusively,
  // for folders where several writers may stage at once.
  bool random_name = false;
  unsigned mode = 0666;  // permission bits of the new file, before the file-creation mask
  bool replace = true;   // false: an existing target stays and the write fails at Replace
  bool create_folder = true;
};

// The single name earlier writes staged `target` under: the target with
// its last extension replaced by `extension` ("installed.json" as
// "installed.tmp", "notes" as "notes.tmp").
std::filesystem::path staging_path(const std::filesystem::path& target, std::string_view extension = "tmp");

// One staging file on its way to its target; removed unless committed.
// The first failure sticks: later calls do nothing and report it again.
class Staged {
 public:
  explicit Staged(std::filesystem::path target, WriteOptions options = {});
  // A randomly named staging file in `folder`, for a target named at commit.
  static Staged in_folder(const std::filesystem::path& folder, WriteOptions options = {});
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&&) = delete;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged();

  bool ok() const { return !failure_; }
  const std::optional<WriteFailure>& failure() const { return failure_; }
  const std::filesystem::path& staging() const { return staging_; }

  bool write(const void* data, std::size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // Flushes and closes the staging file, puts it in the target's place and
  // flushes the folder. The second form names the target (in the staging
  // file's folder) and whether an existing one may be replaced.
  bool commit();
  bool commit(const std::filesystem::path& target, bool replace);

 private:
  Staged() = default;
  void open_staging();
  bool fail(Step step, const std::filesystem::path& path, int code);
  bool fail(Step step, const std::filesystem::path& path, std::string cause);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path staging_;
  WriteOptions options_;
  int fd_ = -1;
  bool committed_ = false;
  std::optional<WriteFailure> failure_;
};

// The whole write of `bytes` to `target`; nothing on success.
std::optional<WriteFailure> write(const std::filesystem::path& target, std::string_view bytes,
                                  const WriteOptions& options = {});

// A writer killed between its staging write and its rename leaves its
// staging file for good. These remove such files whatever their age, so
// they are for a start, before anything of the app writes: the staging
// files of `target` ("<name>.<six letters or digits>.<extension>"), or
// those of every target in a folder that only the app writes into. Only
// regular files go, never followed. The count removed.
std::size_t remove_staging_of(const std::filesystem::path& target, std::string_view extension = "tmp");
std::size_t remove_staging_in(const std::filesystem::path& folder, std::string_view extension = "tmp");

}  // namespace kelvane_base::stored_file
