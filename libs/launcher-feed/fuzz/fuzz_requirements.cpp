// The requirements reader on arbitrary JSON values.
#include "ov_launcher_feed/requirements.hpp"

#include <cstdint>
#include <string_view>

// Feeds one strictly parsed JSON value to both the requirements and the platform reader; text that
// does not parse ends early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = kelvane_base::json::parse_strict(text);
  if (!v) return 0;
  auto r = ov_launcher_feed::read_requirements(&*v);
  // Compared with itself only to run the comparison; the answer is dropped.
  if (r.ok()) (void)ov_launcher_feed::same_requirements(*r, *r);
  (void)ov_launcher_feed::read_platform(*v);
  return 0;
}
