#pragma once
// The product catalog: one immutable description of what the launcher
// manages, and the accessor every caller uses to get the active one.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/details.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane_launcher_core::fake {
void reset_catalogs();
}

namespace kelvane_launcher_core::catalog::provider {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  constexpr bool operator==(const Rgb&) const = default;
};

// One product row. Texts and lists are views into data that lives for the
// whole process (static data, or a catalog that is never freed).
struct CatalogApp {
  std::string_view key;
  std::string_view name;
  std::string_view family;
  std::string_view repo;  // "owner/name" on the source-hosting service, or empty
  std::span<const std::string_view> asset_prefixes;
  std::span<const std::string_view> former_names;
  Rgb accent;
  Rgb accent_light;
  Rgb accent_dark;
  bool is_new = false;
};

struct Icon {
  std::string_view key;
  std::string_view uri;  // name under which the window registers the image
  std::span<const std::uint8_t> bytes;
  float scale = 1.0f;
};

struct SocialLink {
  std::string_view network;
  std::string_view url;
};

struct BundleId {
  std::string_view key;
  std::string_view bundle_id;
};

// Whether a product lookup sees the launcher's own row: jobs, launches and
// rollbacks act only on the products, never on the running launcher.
enum class Launcher { Included, Excluded };

struct Catalog {
  std::span<const CatalogApp> products;  // catalog order; never the launcher's row
  const CatalogApp& launcher;
  std::string_view website;  // no trailing "/"
  std::span<const SocialLink> social_links;
  std::string_view tray_updates_one;   // holds "{n}"
  std::string_view tray_updates_many;  // holds "{n}"
  std::string_view tray_show;
  std::string_view tray_visit;
  std::string_view tray_source;
  std::string_view tray_community;
  std::string_view tray_quit;
  std::string_view tray_check;
  std::string_view header_title;
  std::string_view header_subtitle;
  std::span<const details::AppDetails> details;
  std::span<const BundleId> bundle_ids;
  std::span<const Icon> icons;
  std::string_view trademark;
  std::optional<std::string_view> source_url;
  std::optional<std::string_view> community_url;
  std::optional<Icon> launcher_icon;
  // The signed-catalog mode: signed channels and repositories, the branded
  // shell, and the repository-product catalog in place of this one.
  bool branded = false;
  // The first two parts of every picture address,
  // "{picture_base}/{picture_folder}/{key}/{name}.jpg".
  std::string_view picture_base;
  std::string_view picture_folder;

  // The product's web page: "{website}/apps/{key}" without the branded flag;
  // with it the repository product's English page when one exists, else
  // "{website}/products/{key}/".
  std::string app_website(std::string_view key) const;
  // The bundle identifier listed for the key, else the build's fallback
  // prefix followed by the key.
  std::string bundle_id(std::string_view key) const;

  // First match by exact key among the rows, then the launcher's row unless
  // excluded; nullptr when none matches.
  const CatalogApp* find_product(std::string_view key, Launcher launcher = Launcher::Included) const;
  const details::AppDetails* find_details(std::string_view key) const;
  const Icon* find_icon(std::string_view key) const;
};

// The once-set active catalog. Filled by the shell as the very first step of
// start-up; a second fill fails and leaves the first.
class ActiveCell {
 public:
  constexpr ActiveCell() = default;
  ActiveCell(const ActiveCell&) = delete;
  ActiveCell& operator=(const ActiveCell&) = delete;

  kelvane_base::Status set(const Catalog& catalog);
  const Catalog* get() const { return catalog_.load(std::memory_order_acquire); }

 private:
  // The tests of a program share one process; the test harness empties the
  // cell after each test, as a new process would find it.
  friend void kelvane_launcher_core::fake::reset_catalogs();
  std::atomic<const Catalog*> catalog_{nullptr};
};

extern ActiveCell ACTIVE;

// The catalog to use now: the active one (the built-in one until the shell
// fills ACTIVE), replaced in the signed-catalog mode by the newest catalog
// built from repository products. Valid for the life of the process; call it
// afresh for each use. Allocates nothing.
const Catalog& current();

}  // namespace kelvane_launcher_core::catalog::provider
