// "installed.json" as the install engine reads it. Whatever it accepts must
// be written back and read again as the same records.
#include "kelvane_launcher_native/manifest.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using kelvane_launcher_native::manifest::Manifest;
  auto m = Manifest::parse(text);
  if (!m.ok()) return 0;
  auto written = m->render();
  if (!written.ok()) return 0;  // a path that is not UTF-8 cannot be written
  auto again = Manifest::parse(*written);
  if (!again.ok() || !(*again == *m)) std::abort();
  return 0;
}
