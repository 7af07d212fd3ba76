// An app bundle's Contents/Info.plist (XML or binary), as detection and the
// disk-image installer read it from an image anyone may have made.
#include "kelvane_launcher_native/detect.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kelvane_launcher_native::detect::info_strings(bytes);
  return 0;
}
