/*
 * Chooses the catalog the program works with and answers lookups in it. An active catalog can be
 * set once; without one the built-in catalog serves, and a branded choice gives way to the newest
 * installed repository catalog. Lookups compare keys exactly, and a missing entry gives null or a
 * default derived from the key.
 */
#include "kelvane_launcher_core/catalog/provider.hpp"

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"

namespace kelvane_launcher_core::catalog::provider {

constinit ActiveCell ACTIVE;

// The exchange succeeds only from null, so of two racing calls one wins and the other gets the
// error. Only the address is kept: the catalog must outlive its use.
kelvane_base::Status ActiveCell::set(const Catalog& catalog) {
  const Catalog* expected = nullptr;
  if (!catalog_.compare_exchange_strong(expected, &catalog, std::memory_order_acq_rel)) {
    return kelvane_base::fail("the active catalog is already set");
  }
  return kelvane_base::ok();
}

// Decided anew at each call, so callers that need one consistent catalog should hold on to the
// reference.
const Catalog& current() {
  const Catalog* active = ACTIVE.get();
  const Catalog& chosen = active != nullptr ? *active : orvik::ORVIK;
  if (!chosen.branded) return chosen;
  if (const Catalog* installed = dynamic::installed_catalog()) return *installed;
  return chosen;
}

std::string Catalog::app_website(std::string_view key) const {
  std::string out(website);
  if (!branded) {
    out += "/apps/";
    out += key;
    return out;
  }
  // Without a known product, key "x" gives the website followed by "/products/x/".
  if (auto product = dynamic::repository_product(key)) return std::move(product->page.en);
  out += "/products/";
  out += key;
  out += '/';
  return out;
}

std::string Catalog::bundle_id(std::string_view key) const {
  for (const BundleId& b : bundle_ids) {
    if (b.key == key) return std::string(b.bundle_id);
  }
  std::string out(kelvane_build::bundle_id_prefix);
  out += key;
  return out;
}

const CatalogApp* Catalog::find_product(std::string_view key, Launcher with) const {
  for (const CatalogApp& app : products) {
    if (app.key == key) return &app;
  }
  return with == Launcher::Included && launcher.key == key ? &launcher : nullptr;
}

const details::AppDetails* Catalog::find_details(std::string_view key) const {
  for (const details::AppDetails& d : details) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

const Icon* Catalog::find_icon(std::string_view key) const {
  for (const Icon& icon : icons) {
    if (icon.key == key) return &icon;
  }
  return nullptr;
}

}  // namespace kelvane_launcher_core::catalog::provider
