#pragma once
// Proof that a downloaded installer on disk is exactly the file a verified
// entry describes: exact size first, then SHA-256, reading the file once in
// fixed 64 KiB chunks so installers of any size are checked in bounded memory.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ov_launcher_feed {

inline constexpr std::size_t artifact_chunk_bytes = 65536;

// Reads only `size` and `artifact_sha256` (lower case) of the entry. Only a
// regular file is accepted. The file is opened read-only and left where it is.
Check verify_artifact_path(const Entry& entry, const std::filesystem::path& path);

// What one read of an installer found, for a caller that reads the file once
// and has several digests to compare it with: its byte count and SHA-256 in
// lower-case hexadecimal.
struct ArtifactDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
// The same verdicts as verify_artifact_path, for bytes already read.
Check check_artifact_digest(const Entry& entry, const ArtifactDigest& read);

}  // namespace ov_launcher_feed
