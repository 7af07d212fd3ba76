#pragma once
// Builders of download-index documents for tests: a valid index by default,
// changed one field at a time by the test that needs a bad one.
#include <nlohmann/json.hpp>

#include <string>

namespace feed_test {

using OJson = nlohmann::ordered_json;

inline OJson wire_entry(const std::string& product = "app",
                        const std::string& platform = "macos-arm64") {
  return OJson{
      {"product", product},
      {"platform", platform},
      {"version", "1.2.305"},
      {"upstream_version", "1.2.3"},
      {"revision", 5},
      {"machine_version", "1.2.305"},
      {"url", "channel/beta/" + product + "/" + product + "-1.2.3-" + platform + ".dmg"},
      {"artifact_sha256", std::string(64, 'a')},
      {"size", 1000},
      {"sha256", std::string(64, 'b')},
      {"manifest_url", "channel/beta/" + product + "/" + platform + "/manifest.json"},
  };
}

inline OJson wire_product(const std::string& id, std::initializer_list<std::string> platforms) {
  OJson p{{"id", id}, {"platforms", OJson::object()}};
  for (const auto& name : platforms) p["platforms"][name] = wire_entry(id, name);
  return p;
}

inline OJson wire_index(OJson products, long long created = 1000, long long expires = 2000) {
  return OJson{{"schema", 2}, {"created", created}, {"expires", expires}, {"products", products}};
}

inline OJson one_product_index() {
  return wire_index(OJson::array({wire_product("app", {"macos-arm64"})}));
}

}  // namespace feed_test
