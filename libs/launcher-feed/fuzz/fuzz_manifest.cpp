// Platform-manifest expansion on arbitrary bodies. The entry names the body by
// its own digest, so every input reaches the reader and the cross-checks.
#include "ov_launcher_feed/envelope.hpp"
#include "ov_launcher_feed/manifest.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  ov_launcher_feed::Entry e;
  e.product = "app";
  e.platform = ov_launcher_feed::Platform::MacosArm64;
  e.version = "1.2.3";
  e.revision = 5;
  e.machine_version = "1.2.305";
  e.url = "a/App.dmg";
  e.artifact_sha256 = std::string(64, 'a');
  e.size = 1000;
  e.sha256 = ov_launcher_feed::sha256_hex(body);
  e.manifest_url = "a/manifest.json";
  auto r = ov_launcher_feed::expand_platform_manifest(e, body);
  if (r.ok()) {
    for (const auto& x : *r) (void)ov_launcher_feed::validate_entry(x);
  }
  return 0;
}
