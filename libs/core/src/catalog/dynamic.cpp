/*
 * Turns a list of repository products into a complete catalog that owns its texts, icon bytes and
 * rows, and publishes it through an atomic pointer that readers load without a lock. A replacement
 * compares the list with the stored one, checks the lifetime limits, builds the catalog outside
 * the state lock, then changes list, counters and pointer together. Replaced catalogs stay in
 * memory, which is why the number of replacements and their total size are capped. Until a list is
 * installed, product lookups answer from the built-in snapshot. The free functions at the end
 * apply all this to the one process-wide state.
 */
#include "kelvane_launcher_core/catalog/dynamic.hpp"

#include "catalog/dynamic_state.hpp"

#include "kelvane_base/json.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

namespace kelvane_launcher_core::catalog::provider::dynamic {
namespace {

constexpr Rgb NEW_ACCENT{0x23, 0x70, 0xB4};
constexpr Rgb NEW_ACCENT_LIGHT{0x19, 0x4B, 0x82};
constexpr Rgb NEW_ACCENT_DARK{0x82, 0xBE, 0xFF};
constexpr std::string_view DETAILS_NOTE = "Published builds only";

// Stops at the maximum instead of wrapping, so that a huge declared icon size cannot bring a total
// back below the limit. With a at the maximum and b = 1, a > max - 1 holds and the maximum comes
// back.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

const CatalogApp* builtin_row(std::string_view key) {
  return orvik::ORVIK.find_product(key);
}

// The verified icon the refresh kept, read as every stored file is: a link,
// a FIFO or a folder put where it belongs is no icon (and a FIFO would
// otherwise hold the refresh for good). The bytes stay with the catalog for
// the life of the process, so they take what the icon takes.
std::optional<std::vector<std::uint8_t>> read_icon_file(const std::filesystem::path& path) {
  auto file = kelvane_base::stored_file::read(path, repository::MAX_ICON_BYTES);
  if (!file.read()) return std::nullopt;
  return std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end());
}

// The views and spans set here point into the OwnedCatalog, the built-in catalog or constant text,
// never into `products`. The object therefore lives on the heap, where it keeps its address while
// its owner pointer is passed on.
std::unique_ptr<OwnedCatalog> build_catalog(const std::vector<RepositoryProduct>& products) {
  const Catalog& base = orvik::ORVIK;
  auto owned = std::make_unique<OwnedCatalog>();
  OwnedCatalog& c = *owned;
  // Stands unless the list contains a product with the launcher's key, whose row then takes its
  // place below.
  c.launcher = base.launcher;
  c.products.reserve(products.size());
  c.details.reserve(products.size());
  c.bundle_ids.reserve(products.size());
  c.icons.reserve(products.size());

  for (const RepositoryProduct& p : products) {
    const CatalogApp* row = builtin_row(p.id);
    // Short strings keep their characters inside the string object, so a container that moved its
    // elements would leave such views dangling; keep() puts the copy in a deque for that reason.
    const std::string_view key = c.keep(p.id);
    c.bundle_ids.push_back(BundleId{key, c.keep(p.app_id)});

    CatalogApp app;
    app.key = key;
    app.name = c.keep(p.display_name.empty() ? p.name : p.display_name);
    app.family = c.keep(p.tagline.en);
    app.repo = {};
    // A product the built-in catalog knows keeps its look, asset prefixes and former names; an
    // unknown one gets the standard accents and is marked new.
    if (row != nullptr) {
      app.asset_prefixes = row->asset_prefixes;
      app.former_names = row->former_names;
      app.accent = row->accent;
      app.accent_light = row->accent_light;
      app.accent_dark = row->accent_dark;
      app.is_new = row->is_new;
    } else {
      app.accent = NEW_ACCENT;
      app.accent_light = NEW_ACCENT_LIGHT;
      app.accent_dark = NEW_ACCENT_DARK;
      app.is_new = true;
    }
    // The launcher's entry goes to its own slot and gets no details, while its bundle id and icon
    // are recorded like those of other products.
    if (p.id == base.launcher.key) {
      c.launcher = app;
    } else {
      c.products.push_back(app);
      // Features and pictures are the build's own (the maker's catalog has
      // none): a product keeps those the built-in catalog gives its key.
      const details::AppDetails* own = base.find_details(p.id);
      c.details.push_back(details::AppDetails{key, app.family, app.family,
                                              own ? own->features : std::span<const std::string_view>{},
                                              own ? own->pictures : std::span<const details::Screenshot>{},
                                              DETAILS_NOTE});
    }

    // The file's icon is used only when it can be read and its bytes match the record in the list.
    // Otherwise the built-in icon of the same id is taken, and with neither the product has no
    // entry, so find_icon gives null.
    bool verified = false;
    if (p.icon_file) {
      if (auto bytes = read_icon_file(*p.icon_file)) {
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (repository::icon_matches(p.icon, view)) {
          const bool png = kelvane_base::text::to_lower_ascii(p.icon.url).ends_with(".png");
          // The hash in the URI gives changed bytes a new URI, so images cached by URI are not
          // mixed up. The extension follows the recorded address: a name ending in ".PNG" gives
          // ".png", anything else ".svg".
          std::string uri = "bytes://repo/" + p.repo_id + "/" + p.icon.sha256 + (png ? ".png" : ".svg");
          const auto& blob = c.blobs.emplace_back(std::move(*bytes));
          c.icons.push_back(Icon{key, c.keep(std::move(uri)), std::span<const std::uint8_t>(blob), 1.0f});
          verified = true;
        }
      }
    }
    if (!verified) {
      if (const Icon* builtin = base.find_icon(p.id)) c.icons.push_back(*builtin);
    }
  }

  // Must come after the loop: the spans take the vectors' addresses and sizes as they are now, and
  // a later push_back would not be seen or could move the elements. The values go by position, so
  // their order must follow the members of Catalog.
  c.catalog.emplace(Catalog{
      std::span<const CatalogApp>(c.products),
      c.launcher,
      base.website,
      base.social_links,
      base.tray_updates_one,
      base.tray_updates_many,
      base.tray_show,
      base.tray_visit,
      base.tray_source,
      base.tray_community,
      base.tray_quit,
      base.tray_check,
      base.header_title,
      base.header_subtitle,
      std::span<const details::AppDetails>(c.details),
      std::span<const BundleId>(c.bundle_ids),
      std::span<const Icon>(c.icons),
      base.trademark,
      base.source_url,
      base.community_url,
      base.launcher_icon,
      true,
      base.picture_base,
      base.picture_folder,
  });
  return owned;
}

}  // namespace

// Counts the compact text of the list plus the icon sizes it declares, without looking at the
// files. A text of 2000 bytes with icons of 500 and 700 costs 3200.
std::uint64_t list_cost(const std::vector<RepositoryProduct>& products) {
  std::uint64_t cost = repository::write_products_compact(products).size();
  for (const RepositoryProduct& p : products) cost = saturating_add(cost, p.icon.size);
  return cost;
}

DynamicState::DynamicState() = default;
DynamicState::~DynamicState() = default;

kelvane_base::Status DynamicState::replace(const std::vector<RepositoryProduct>& products) {
  DynamicState& s = *this;
  {
    // A list equal to the stored one returns here without waiting for a running replacement and
    // without using up one of the allowed ones.
    std::lock_guard guard(s.lock);
    if (s.repository_products == products) return kelvane_base::ok();
  }
  // Taken before `lock`, in the same order as in forget(); the opposite order in one of them could
  // deadlock.
  std::lock_guard replacing(s.replacing);
  std::uint64_t replacements = 0;
  std::uint64_t replaced_bytes = 0;
  {
    std::lock_guard guard(s.lock);
    // Another replacement may have installed this very list while we waited.
    if (s.repository_products == products) return kelvane_base::ok();
    replacements = s.replacements;
    replaced_bytes = s.replaced_bytes;
  }
  // Only replacements change the counters, and they are serialised above.
  const std::uint64_t cost = list_cost(products);
  // Checked before any icon is read, and a refusal leaves the state as it was. The count does not
  // yet include this replacement, hence >=; the byte total does, so a sum exactly at the limit
  // still passes.
  if (products.size() > MAX_PRODUCTS || replacements >= MAX_REPLACEMENTS ||
      saturating_add(replaced_bytes, cost) > MAX_REPLACED_BYTES) {
    return kelvane_base::fail(std::string(LIMIT_MESSAGE));
  }
  std::unique_ptr<OwnedCatalog> built = build_catalog(products);
  // Copied before the lock is taken and swapped in under it, so the copying, and the freeing of
  // the old list, happen while the lock is not held.
  std::vector<RepositoryProduct> copy = products;
  {
    std::lock_guard guard(s.lock);
    s.repository_products.swap(copy);
    s.has_catalog = true;
    s.replacements += 1;
    s.replaced_bytes = saturating_add(s.replaced_bytes, cost);
    // The release order pairs with the acquire in installed(): a reader that sees the pointer also
    // sees the finished catalog. Moving the owner into the vector afterwards leaves the catalog
    // where it is.
    s.catalog.store(&*built->catalog, std::memory_order_release);
    s.installed_catalogs.push_back(std::move(built));
  }
  return kelvane_base::ok();
}

// Returns a copy, which stays usable after the lock is released and the list replaced. Once a list
// is installed it alone decides: an id missing from it gives none, even if the snapshot has it.
std::optional<RepositoryProduct> DynamicState::product(std::string_view id) {
  DynamicState& s = *this;
  {
    std::lock_guard guard(s.lock);
    if (s.has_catalog) {
      for (const RepositoryProduct& p : s.repository_products) {
        if (p.id == id) return p;
      }
      return std::nullopt;
    }
  }
  // The snapshot is constant data, parsed once: every frame asks for
  // products many times before the first repository list arrives.
  static const std::vector<RepositoryProduct>& snapshot =
      *new std::vector<RepositoryProduct>(snapshot_repository_products());
  // Needs no lock: the list does not change after its first use, and the language makes that
  // initialisation safe between threads.
  for (const RepositoryProduct& p : snapshot) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

// A snapshot that cannot be parsed or read gives an empty list instead of an error, so lookups in
// it find nothing.
std::vector<RepositoryProduct> snapshot_repository_products() {
  auto parsed = kelvane_base::json::parse_strict(orvik::SNAPSHOT_JSON);
  if (!parsed.ok()) return {};
  auto products = repository::read_products(*parsed);
  if (!products.ok()) return {};
  for (RepositoryProduct& p : *products) p.repo_id = std::string(repository::CORE_REPOSITORY_ID);
  return std::move(*products);
}

// Null before the first replacement and after forget(); provider::current() then stays with the
// catalog it had chosen.
const Catalog* DynamicState::installed() const {
  return catalog.load(std::memory_order_acquire);
}

// Both counters are read under one lock, so they belong to the same replacement.
Usage DynamicState::usage() {
  std::lock_guard guard(lock);
  return Usage{replacements, replaced_bytes};
}

void DynamicState::forget() {
  // Waits for a running replacement to finish; otherwise it could install its catalog into the
  // state just cleared.
  std::lock_guard replacing_guard(replacing);
  std::lock_guard guard(lock);
  repository_products.clear();
  has_catalog = false;
  replacements = 0;
  replaced_bytes = 0;
  catalog.store(nullptr, std::memory_order_release);
}

DynamicState& DynamicState::process() {
  // Never destroyed: catalogs handed out must outlive every other thread.
  static DynamicState* s = new DynamicState;
  return *s;
}

kelvane_base::Status replace_repository_products(const std::vector<RepositoryProduct>& products) {
  return DynamicState::process().replace(products);
}

std::optional<RepositoryProduct> repository_product(std::string_view id) {
  return DynamicState::process().product(id);
}

const Catalog* installed_catalog() { return DynamicState::process().installed(); }

Usage usage() { return DynamicState::process().usage(); }

}  // namespace kelvane_launcher_core::catalog::provider::dynamic
