// The release source's cache ("releases.json") as it is read at start-up.
#include "kelvane_launcher_native/source.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvane_launcher_native::source::parse_cache(text);
  return 0;
}
