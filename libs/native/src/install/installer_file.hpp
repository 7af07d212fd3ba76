#pragma once
// Reading an installer or a stored installer: the file is opened first and
// what was opened is checked (a name checked and then opened may have become
// a link or a FIFO in between), and every read loop ends at the job's Pause
// or Cancel, so a job never outlives its stop by more than one chunk.
#include "kelvane_base/result.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "ov_launcher_feed/artifact.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvane_launcher_native::install::installer_file {

namespace fs = std::filesystem;
using ov_launcher_feed::ArtifactDigest;

inline constexpr std::size_t kChunk = 65'536;

// An open regular file (see kelvane_base::stored_file::open_regular);
// closed with the value.
using Opened = kelvane_base::stored_file::OpenFile;

// Opens `file` as every stored file is opened, for reading. A link or
// anything but a regular file gives `unsafe`; another failure the system's
// error text.
kelvane_base::Result<Opened> open_regular(const fs::path& file, const std::string& unsafe);

// "cancelled" or "paused" when the job was asked to stop, in the download's
// words; nothing while it runs (or without a stop).
std::optional<kelvane_base::Error> stopped(const http::Stop* stop);

// Reads the open file to its end once, hashing it; `sink`, when given, gets
// every chunk as it is read (a copy made in the same pass). Ends early with
// the stop's text, a read error's text or the sink's error.
using Sink = std::function<kelvane_base::Status(const char* data, std::size_t size)>;
kelvane_base::Result<ArtifactDigest> read_once(const Opened& file, const http::Stop* stop,
                                               const Sink& sink = {});

}  // namespace kelvane_launcher_native::install::installer_file
