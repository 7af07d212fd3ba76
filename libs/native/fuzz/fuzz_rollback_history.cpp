// A product's rollback history ("history.json") as the rollback store reads it.
#include "kelvane_launcher_native/install/rollback.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  namespace install = kelvane_launcher_native::install;
  auto h = install::parse_history(text);
  if (!h.ok()) return 0;
  auto written = install::render_history(*h);
  if (!written.ok()) return 0;
  if (!install::parse_history(*written).ok()) std::abort();
  return 0;
}
