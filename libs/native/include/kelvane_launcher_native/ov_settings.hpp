#pragma once
// Rules for the download-cache folder (and every folder the rollback store
// writes into): no link anywhere on the way, created on demand, listed
// without following links.
#include "kelvane_base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kelvane_launcher_native::ov_settings {

namespace fs = std::filesystem;

struct CacheFile {
  fs::path path;
  std::uint64_t size = 0;
  bool operator==(const CacheFile&) const = default;
};

// The folder and each of its ancestors must be a real folder or missing.
kelvane_base::Status validate_folder(const fs::path& folder);
// validate_folder, create with parents, validate again.
kelvane_base::Status prepare_folder(const fs::path& folder);
// The regular files directly in the folder, hidden ones included; a missing
// folder gives an empty list.
kelvane_base::Result<std::vector<CacheFile>> cache_files(const fs::path& folder);
// Unlinks the file unless keep is set; every error is ignored.
void remove_installer(bool keep, const fs::path& file);

// The sum of the sizes, saturating at the largest unsigned 64-bit value.
std::uint64_t total_size(const std::vector<CacheFile>& files);

}  // namespace kelvane_launcher_native::ov_settings
