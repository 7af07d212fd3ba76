#pragma once
// Files of the rollback store are written through exclusively created
// temporary files (".tmp" and six random letters or digits, owner-only)
// and moved into place whole.
#include "install/in_use.hpp"
#include "kelvane_base/result.hpp"

#include <filesystem>
#include <memory>

namespace kelvane_launcher_native::install::tempfile {

namespace fs = std::filesystem;

class TempFile {
 public:
  static kelvane_base::Result<TempFile> create(const fs::path& folder);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();  // removes the file unless it was persisted

  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }
  kelvane_base::Status write_all(const void* data, std::size_t size);
  // Flushes and closes; then renames over the target, or links it to the
  // target without replacing an existing file.
  kelvane_base::Status persist(const fs::path& target, bool replace);

 private:
  TempFile(int fd, fs::path path)
      : fd_(fd), path_(std::move(path)), held_(std::make_unique<InUse>(path_)) {}
  int fd_ = -1;
  fs::path path_;
  bool keep_ = false;
  std::unique_ptr<InUse> held_;  // start-up repair leaves the file alone
};

}  // namespace kelvane_launcher_native::install::tempfile
