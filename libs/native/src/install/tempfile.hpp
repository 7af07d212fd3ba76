#pragma once
// Files of the rollback store are written through exclusively created
// temporary files (".tmp" and six random letters or digits, owner-only)
// and moved into place whole, by the stored-file writer, in the words of
// the store's messages.
#include "kelvane_base/result.hpp"
#include "kelvane_base/stored_file.hpp"

#include <filesystem>

namespace kelvane_launcher_native::install::tempfile {

namespace fs = std::filesystem;

class TempFile {
 public:
  static kelvane_base::Result<TempFile> create(const fs::path& folder);
  TempFile(TempFile&& other) noexcept = default;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  // The file is removed unless it was persisted.

  const fs::path& path() const { return staged_.staging(); }
  kelvane_base::Status write_all(const void* data, std::size_t size);
  // Flushes and closes; then renames over the target, or links it to the
  // target without replacing an existing file.
  kelvane_base::Status persist(const fs::path& target, bool replace);

 private:
  explicit TempFile(kelvane_base::stored_file::Staged staged) : staged_(std::move(staged)) {}
  kelvane_base::stored_file::Staged staged_;
};

}  // namespace kelvane_launcher_native::install::tempfile
