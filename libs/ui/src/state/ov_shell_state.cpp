/*
 * Converts the repository list into the shell's own rows, and seeds the set of seen apps with keys
 * that join a repository id and an app id.
 */
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/repository.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"

namespace kelvane_launcher_ui::ov_shell {

namespace repositories {

Configuration configuration(const std::vector<RepositoryConfig>& list) {
  Configuration out;
  out.reserve(list.size());
  for (const auto& r : list) out.emplace_back(r.id, r.url, r.public_key, r.enabled);
  return out;
}

}  // namespace repositories

namespace navigation {

std::string seen_key(std::string_view app_id) {
  namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
  std::string key;
  // An app with no repository product, or one whose repo_id is empty, is keyed under the core
  // repository.
  if (auto product = dynamic::repository_product(app_id); product && !product->repo_id.empty()) {
    key = product->repo_id;
  } else {
    key = kelvane_launcher_core::repository::CORE_REPOSITORY_ID;
  }
  key += ':';
  key += app_id;
  return key;
}

void begin_marking(std::set<std::string>& seen_apps, bool& seen_initialized) {
  const auto& catalog = kelvane_launcher_core::catalog::provider::current();
  // Returning here leaves the flag unset, so a later call can still seed the set once a branded
  // catalog is current.
  if (!catalog.branded || seen_initialized) return;
  for (const auto& row : catalog.products) seen_apps.insert(seen_key(row.key));
  seen_initialized = true;
}

}  // namespace navigation

}  // namespace kelvane_launcher_ui::ov_shell
