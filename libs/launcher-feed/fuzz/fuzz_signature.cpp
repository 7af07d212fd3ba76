// The signature-file reader and the envelope check on arbitrary signature
// files, against both key kinds.
#include "ov_launcher_feed/envelope.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  (void)ov_launcher_feed::read_release_sig(file);
  constexpr std::string_view ed25519 = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  constexpr std::string_view p256 =
      "BLDM8KsIFwWY3yGO6n85k6NxMywISyvShUOhD6qiQaTN6SPezaOl/bBlO5wWTLQQXn4CIWMWQ7RhaJVNauDqAi0=";
  for (auto key : {ed25519, p256}) {
    std::string id = ov_launcher_feed::key_id_of(key);
    (void)ov_launcher_feed::verify_envelope("document", file, id, key);
  }
  return 0;
}
