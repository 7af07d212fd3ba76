// A signed channel's discovery document, read for the channel it sits beside.
#include "kelvane_launcher_native/ov_channel.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)kelvane_launcher_native::ov_channel::read_discovery(body, "https://dl.example/channel/beta/index.json");
  return 0;
}
