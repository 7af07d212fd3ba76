#pragma once
// The process's log: records go to standard error at once and to the log
// file "ovlauncher.log" once it is open; before that, up to 512 are held.
#include "kelvane_base/result.hpp"

#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_launcher::logging {

// The target of this module's own records.
inline constexpr std::string_view target = "OrvikLauncher::logging";

inline constexpr std::size_t max_pending = 512;
inline constexpr std::uint64_t default_limit = 16 * 1024 * 1024;

inline constexpr const char* log_file_name = "ovlauncher.log";
inline constexpr const char* migration_marker = ".ovlauncher-log-migration";
inline constexpr std::string_view migration_marker_text =
    "Previous log names imported; originals retained.\n";

// A descriptor that closes itself.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { int fd = fd_; fd_ = -1; return fd; }
  void reset();

 private:
  int fd_ = -1;
};

// The process's one sink; always used under the lock of its Logs.
struct Sink {
  std::vector<std::string> pending;
  std::uint64_t dropped = 0;
  std::uint64_t written = 0;
  std::uint64_t limit = default_limit;
  FileHandle file;
  bool stopped = false;

  // Writes one text to the log file under the size limit: a text that would
  // take the file past `limit` is replaced by the closing line, once, and
  // nothing more is written after it.
  void append(std::string_view text);
};

// What a test may look at in a sink.
struct SinkState {
  std::size_t pending = 0;
  std::uint64_t dropped = 0;
  std::uint64_t written = 0;
  bool has_file = false;
  bool stopped = false;
};

// The shared handle of one sink; copies refer to the same sink.
class Logs {
 public:
  explicit Logs(std::uint64_t limit = default_limit);

  // One formatted record (after standard error): held before the file
  // opens, written to it afterwards, dropped once nothing more is kept.
  void record(std::string_view bytes) const;
  // Declares that there will be no log file: held records are discarded and
  // later ones go to standard error only.
  void no_file() const;
  // Makes `file` the log file and writes the held records to it, followed by
  // the count of records that were not held.
  void attach(FileHandle file) const;
  SinkState state() const;

 private:
  struct Shared {
    std::mutex mutex;
    Sink sink;
  };
  std::shared_ptr<Shared> shared_;
};

// The logger's writer: each formatted record is one write.
class Tee final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  Tee(Logs logs, bool to_stderr) : logs_(std::move(logs)), to_stderr_(to_stderr) {}
  // Takes all bytes; never fails.
  void write(std::string_view bytes);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  Logs logs_;
  bool to_stderr_;
};

// Start-up step 2: creates the sink and installs the process-wide logger
// (filter from SPDLOG_LEVEL or the default text, colour from SPDLOG_STYLE)
// with a Tee that writes to standard error. No Logs when a logger was
// installed already; the caller then opens no log file.
std::optional<Logs> setup();

// Makes a crash on the calling (user-interface) thread a logged error
// before the process ends; crashes on spawned threads are reported by the
// thread helper and end only their thread.
void install_panic_hook();

// Opening the log file in `data_folder`/"logs": import of former names
// (once), rotation to three generations, open, held records. On success
// logs the start line "{launcher}, log file {path}" at info level and
// returns the file's path; on failure no log file ("no log file: {folder}:
// {error}" as a warning) and the error is returned.
kelvane_base::Result<std::filesystem::path> open_log_file(const Logs& logs,
                                                          const std::filesystem::path& data_folder,
                                                          std::string_view launcher);

// No log file for the given reason: Logs::no_file and the warning
// "no log file: {reason}".
void no_log_file(const Logs& logs, std::string_view reason);

}  // namespace orvik_launcher::logging
