// Address parsing and every address rule built on it.
#include "ov_launcher_feed/addresses.hpp"
#include "ov_launcher_feed/url.hpp"

#include <cstdint>
#include <string_view>

// Passes one text through the address functions and drops their results, so only a crash or
// sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A failed parse skips only origin(); the calls below still get the raw text.
  if (auto u = ov_launcher_feed::parse_url(text)) (void)u->origin();
  (void)ov_launcher_feed::valid_base(text);
  (void)ov_launcher_feed::valid_relative_path(text);
  (void)ov_launcher_feed::manifest_relative_path(text);
  (void)ov_launcher_feed::artifact_url(text, "a/b.dmg");
  (void)ov_launcher_feed::feed_urls(text);
  return 0;
}
