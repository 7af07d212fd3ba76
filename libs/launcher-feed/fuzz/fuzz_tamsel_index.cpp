// The Tamsel release index on arbitrary bytes (unsigned allowed, so the
// reader always runs), with a fixed usable catalog behind it.
#include "ov_launcher_feed/tamsel.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::string catalog =
      "{\"schema\":1,\"entries\":[{\"product\":\"ovtamsel\",\"platform\":\"macos-aarch64\","
      "\"version\":\"1.0.0\",\"kind\":\"dmg\",\"url\":\"https://d.example/t.dmg\",\"size\":5,"
      "\"sha256\":\"" + std::string(64, 'a') + "\"}]}";
  for (auto platform : {"macos-arm64", "linux-x64"})
    (void)ov_launcher_feed::tamsel::load_release_at(input, std::nullopt, catalog, platform, true,
                                                    1'800'000'000);
  (void)ov_launcher_feed::tamsel::read_index(input);
  return 0;
}
