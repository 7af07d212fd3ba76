// The repository document loader on arbitrary bytes, unsigned documents
// allowed so that every input reaches the reader and the checks; the same
// bytes also go through the icon check.
#include "ov_launcher_feed/repositories.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace repos = ov_launcher_feed::repositories;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  repos::RepositoryConfig config;
  config.url = "https://repo.example/repo.json";
  // RFC 8032 test key 1, as a user would pin it.
  config.public_key = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
  auto loaded = repos::load_repository_at(input, std::nullopt, config, true, 1'800'000'000);
  if (loaded.ok()) {
    auto merged = repos::merge_products({}, {{loaded->document.id, loaded->document.products}}, {});
    (void)repos::write_products_compact(merged.products);
    for (const auto& p : loaded->document.products) (void)repos::icon_file_name(p.icon);
  }
  // Documents that only fail the value rules still exercise the reader.
  if (auto doc = repos::read_document(input); doc.ok())
    (void)repos::validate_document(*doc, false, 0);
  (void)repos::verify_icon({"https://r.example/i.png", std::string(64, 'a'), size}, input);
  return 0;
}
