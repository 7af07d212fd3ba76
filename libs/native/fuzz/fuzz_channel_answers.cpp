// The kept channel answers ("channels.json"): whatever the file holds, it
// reads as a whole record or as nothing, and a record written back reads
// as the same record.
#include "kelvane_launcher_native/ov_channel.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ch = kelvane_launcher_native::ov_channel;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto answers = ch::read_answers(text);
  if (!answers) return 0;
  auto again = ch::read_answers(ch::write_answers(*answers));
  if (!again || *again != *answers) std::abort();
  return 0;
}
