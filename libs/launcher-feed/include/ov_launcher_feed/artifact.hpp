#pragma once
// Proof that a downloaded installer on disk is exactly the file a verified
// entry describes: exact size first, then SHA-256, reading the file once in
// fixed 64 KiB chunks so installers of any size are checked in bounded memory.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include <filesystem>

namespace ov_launcher_feed {

inline constexpr std::size_t artifact_chunk_bytes = 65536;

// Reads only `size` and `artifact_sha256` (lower case) of the entry. Only a
// regular file is accepted. The file is opened read-only and left where it is.
Check verify_artifact_path(const Entry& entry, const std::filesystem::path& path);

}  // namespace ov_launcher_feed
