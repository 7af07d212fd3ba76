#pragma once
// Runs one small system tool (a probe) under a hard time limit and returns
// what it printed. A probe that cannot deliver leaves one note and nothing
// else: detection never fails because a tool hangs, floods or misbehaves.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov_machine::command {

struct Limits {
  // The whole call, from just before the start: the run and the wait for output.
  std::chrono::milliseconds deadline{2000};
  std::chrono::milliseconds poll_interval{5};
  // Largest accepted standard output; one more byte is read to recognise more.
  std::size_t output_limit = 1'048'576;
};

// Standard output of `program args...`, untrimmed, when the program exited
// with success within the deadline and printed valid, non-blank UTF-8 of at
// most the output limit. Otherwise nothing, and exactly one note
// "{program}: {reason}; probe skipped" is appended to `notes`.
// Standard input and error are the null device. Blocks for at most about the
// deadline plus killing and reaping the program; leaves no zombie.
std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::vector<std::string>& notes);
std::optional<std::string> capture(const std::string& program,
                                   const std::vector<std::string>& args,
                                   std::vector<std::string>& notes, const Limits& limits);

// The note text for a probe that failed for `reason`.
std::string note(std::string_view program, std::string_view reason);

// The name the operating system gets for a thread: Linux keeps at most 15
// bytes, so longer names are cut (at a character boundary) rather than refused.
std::string os_thread_name(std::string_view name);

}  // namespace ov_machine::command
