// The struct-notation settings text on arbitrary bytes. Whatever reads must
// write back to a text that reads as the same value, and the repository list
// reader must take any value without crashing.
#include "kelvane_base/struct_text.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace st = kelvane_base::struct_text;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto v = st::parse(input);
  if (!v.ok()) return 0;
  const std::string written = st::write(*v);
  auto again = st::parse(written);
  if (!again.ok() || !(*again == *v)) std::abort();
  if (auto list = ov_launcher_feed::repositories::list_from_settings_value(*v); list.ok()) {
    if (ov_launcher_feed::repositories::read_settings_text(
            ov_launcher_feed::repositories::write_settings_text(*list)).value_or({}) != *list)
      std::abort();
  }
  return 0;
}
