/*
 * Wraps the stored-file writer's staged file in Result and Status: each step runs on the one
 * staged object, and a failure it recorded becomes the message text.
 */
#include "install/tempfile.hpp"

namespace kelvane_launcher_native::install::tempfile {

namespace sf = kelvane_base::stored_file;
using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

// Failure is checked before the staged file is moved into a TempFile, so callers never receive one
// whose creation failed.
Result<TempFile> TempFile::create(const fs::path& folder) {
  sf::WriteOptions store;
  store.mode = 0600;
  auto staged = sf::Staged::in_folder(folder, store);
  if (const auto& failed = staged.failure()) return fail("{} at path {}", failed->cause, failed->path.string());
  return TempFile(std::move(staged));
}

Status TempFile::write_all(const void* data, std::size_t size) {
  if (staged_.write(data, size)) return kelvane_base::ok();
  return fail("{}", staged_.failure()->cause);
}

// Only a failure in the Replace step gets the "failed to persist" prefix; other causes pass
// through bare.
Status TempFile::persist(const fs::path& target, bool replace) {
  if (staged_.commit(target, replace)) return kelvane_base::ok();
  const auto& failed = *staged_.failure();
  if (failed.step == sf::Step::Replace) return fail("failed to persist temporary file: {}", failed.cause);
  return fail("{}", failed.cause);
}

}  // namespace kelvane_launcher_native::install::tempfile
