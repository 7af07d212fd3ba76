// The cached release feed ("feed.json") as the start-up replay reads it.
#include "kelvane_launcher_core/feed.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvane_launcher_core::feed::Feed::parse(text);
  return 0;
}
