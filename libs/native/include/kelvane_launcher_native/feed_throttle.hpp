#pragma once
// When the next request to the release-information feed may start: a
// start-up burst, a per-minute limit, and a jittered back-off after failures
// and HTTP 429 answers that survives restarts in "feed-throttle.json".
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

namespace kelvane_launcher_native::feed_throttle {

struct Answered {};
struct Failed {
  std::optional<std::uint64_t> retry_after;
};
struct Throttled {
  std::optional<std::uint64_t> retry_after;
};
using FeedOutcome = std::variant<Answered, Failed, Throttled>;

inline constexpr std::int64_t kMaxHoldOff = 43'200;
// The throttle's file in the cache folder.
inline constexpr std::string_view THROTTLE_FILE = "feed-throttle.json";

struct FeedThrottle {
  std::deque<std::int64_t> recent;
  std::filesystem::path path;
  std::int64_t not_before = 0;
  std::uint32_t failures = 0;
  std::uint32_t throttles = 0;
  std::uint32_t burst_used = 0;
  bool burst_over = false;

  // Never fails: an unreadable file gives zero values, silently.
  static FeedThrottle load(const std::filesystem::path& path, std::int64_t now);
  // What load gives when the file at `path` holds `saved`.
  static FeedThrottle restore(const std::filesystem::path& path, std::string_view saved, std::int64_t now);
  std::uint64_t wait(std::int64_t now) const;
  void record_request(std::int64_t now);
  // Writes the state file (atomically) when a stored value changed.
  void finished(const FeedOutcome& outcome, std::int64_t now, double jitter);
};

// A pseudo-random value in [0, 1) from a per-thread generator.
double jitter();

}  // namespace kelvane_launcher_native::feed_throttle
