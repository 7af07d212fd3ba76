// The Tamsel installer catalog and the installer choice on arbitrary bytes.
#include "ov_launcher_feed/tamsel.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (auto platform : {"macos-arm64", "linux-x64", "windows-arm64"})
    (void)ov_launcher_feed::tamsel::select_installer(input, platform, "2.0.0");
  (void)ov_launcher_feed::tamsel::read_catalog(input);
  return 0;
}
