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
// was; each owner words the failure for its own users.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_base::stored_file {

enum class State { Read, Missing, Unreadable };

struct Reading {
  State state = State::Missing;
  std::string bytes;    // the whole file, when read
  std::string problem;  // why it could not be read, for the log

  bool read() const { return state == State::Read; }
};

// The whole regular file at `path` (symbolic links followed) when it holds
// at most `limit` bytes. Opening never waits for a FIFO's writer.
Reading read(const std::filesystem::path& path, std::uint64_t limit);
// At most the first `limit` bytes of the regular file at `path`, for records
// whose reader ignores whatever follows its first lines.
Reading read_head(const std::filesystem::path& path, std::uint64_t limit);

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

}  // namespace kelvane_base::stored_file
