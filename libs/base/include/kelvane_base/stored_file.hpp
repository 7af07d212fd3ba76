#pragma once
// Reading one of the files the app keeps. Whatever sits at the path (a
// folder, a FIFO, a device, a file we may not open, one grown past any size
// we wrote) comes back as an unreadable file instead of an exception or a
// read that never ends, so every reader can take its ordinary fallback.
#include <cstdint>
#include <filesystem>
#include <string>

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

}  // namespace kelvane_base::stored_file
