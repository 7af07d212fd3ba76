// The download-index loader on arbitrary bytes: the part before the first
// zero byte is the index, the rest (when there is a zero byte) the signature file.
#include "ov_launcher_feed/index.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t zero = input.find('\0');
  std::string_view index = input.substr(0, zero);
  std::optional<std::string_view> sig;
  if (zero != std::string_view::npos) sig = input.substr(zero + 1);
  constexpr std::string_view key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  auto feed = ov_launcher_feed::load_index_with_key(index, sig, true, 1500, "c9fc2f15f2240165", key);
  if (feed.ok()) {
    for (const auto& e : feed->entries) {
      (void)ov_launcher_feed::validate_entry(e);
      (void)e.to_offer("https://dl.example");
    }
    (void)feed->require_install_trust(1500);
  }
  return 0;
}
