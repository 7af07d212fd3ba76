// The feed throttle's state file ("feed-throttle.json"): whatever it holds,
// the restored throttle answers its questions, whatever the clock reads.
#include "kelvane_launcher_native/feed_throttle.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace ft = kelvane_launcher_native::feed_throttle;
  for (std::int64_t now : {std::int64_t{0}, std::int64_t{1'800'000'000},
                           std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    auto t = ft::FeedThrottle::restore("/nonexistent/feed-throttle.json", text, now);
    (void)t.wait(now);
    // A clock that jumps to either end of the range between requests.
    t.record_request(now);
    for (std::int64_t later : {now, std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::int64_t>::min()}) {
      (void)t.wait(later);
      t.record_request(later);
    }
  }
  return 0;
}
