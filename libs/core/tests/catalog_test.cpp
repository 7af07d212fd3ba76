/*
 * Tests the built-in catalog, the snapshot of repository products derived from it, and the state
 * that turns a list of such products into a new catalog. Most replacement tests use a DynamicState
 * of their own, so their limits and lists stay out of the process-wide state. Tests that must fill
 * the process-wide cells do so in a child process. The fixture supplies a temporary folder for
 * icon files, and product() builds the sample entries that the tests then change.
 */
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include "catalog/dynamic_state.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_build/settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

namespace {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
using kelvane_launcher_core::repository::RepositoryProduct;
using provider::orvik::ORVIK;

// The view copies nothing, so the bytes must outlive it.
std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// ---- the built-in catalog ------------------------------------------------

TEST(BuiltinCatalog, HasFifteenRowsAndTheLauncherRow) {
  // An ASSERT rather than an EXPECT, because rows 0 and 14 are indexed further down.
  ASSERT_EQ(ORVIK.products.size(), 15u);
  EXPECT_TRUE(ORVIK.branded);
  const provider::CatalogApp& l = ORVIK.launcher;
  EXPECT_EQ(l.key, "ovlauncher");
  EXPECT_EQ(l.name, "Orvik Launcher");
  EXPECT_EQ(l.family, "Platform");
  EXPECT_EQ(l.repo, kelvane_build::launcher_repo);
  ASSERT_EQ(l.asset_prefixes.size(), 2u);
  EXPECT_EQ(l.asset_prefixes[0], "OrvikLauncher");
  EXPECT_EQ(l.asset_prefixes[1], "Orvik-Launcher");
  ASSERT_EQ(l.former_names.size(), 1u);
  EXPECT_EQ(l.former_names[0], "OvLauncher");
  EXPECT_FALSE(l.is_new);

  // Starts with the launcher's key, so a product that reuses that key is reported as a duplicate
  // too.
  std::set<std::string_view> keys{l.key};
  int without_repo = 0;
  for (const auto& row : ORVIK.products) {
    EXPECT_TRUE(keys.insert(row.key).second) << "duplicate key " << row.key;
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.family.empty());
    // A row without a repository has no releases to match, so it must have no asset prefixes or
    // former names either.
    if (row.repo.empty()) {
      ++without_repo;
      EXPECT_TRUE(row.asset_prefixes.empty() && row.former_names.empty()) << row.key;
    }
  }
  EXPECT_EQ(without_repo, 2);
  // The launcher and the first and last products stand in for the rest in this colour check.
  for (const auto* row : {&l, &ORVIK.products[0], &ORVIK.products[14]}) {
    EXPECT_EQ(row->accent, (provider::Rgb{0x23, 0x70, 0xB4}));
    EXPECT_EQ(row->accent_light, (provider::Rgb{0x19, 0x4B, 0x82}));
    EXPECT_EQ(row->accent_dark, (provider::Rgb{0x82, 0xBE, 0xFF}));
  }
}

TEST(BuiltinCatalog, TextsAndLinksAreTheFixedOnes) {
  EXPECT_EQ(ORVIK.website, kelvane_build::website);
  EXPECT_TRUE(ORVIK.social_links.empty());
  // "{n}" is part of the stored text; the catalog holds the pattern and not a finished count.
  EXPECT_EQ(ORVIK.tray_updates_one, "Orvik Launcher · {n} update available");
  EXPECT_EQ(ORVIK.tray_updates_many, "Orvik Launcher · {n} updates available");
  EXPECT_EQ(ORVIK.tray_show, "Show Orvik Launcher");
  std::string host(kelvane_build::website);
  host = host.substr(host.find("://") + 3);
  host = host.substr(0, host.find_first_of("/:"));
  EXPECT_EQ(ORVIK.tray_visit, "Visit " + host);
  EXPECT_EQ(ORVIK.tray_source, "Source repository");
  EXPECT_EQ(ORVIK.tray_community, "Orvik Community");
  EXPECT_EQ(ORVIK.tray_quit, "Quit Orvik Launcher");
  EXPECT_EQ(ORVIK.tray_check, "Check for Updates");
  EXPECT_EQ(ORVIK.header_title, "Orvik");
  EXPECT_EQ(ORVIK.header_subtitle, "Orvik Desktop");
  EXPECT_FALSE(ORVIK.trademark.empty());
  EXPECT_FALSE(ORVIK.source_url.has_value());
  EXPECT_FALSE(ORVIK.community_url.has_value());
}

TEST(BuiltinCatalog, DetailsBundleIdsAndIconsFollowTheRows) {
  // The sizes are asserted first because the loop below indexes all these tables by position.
  ASSERT_EQ(ORVIK.details.size(), 15u);
  ASSERT_EQ(ORVIK.bundle_ids.size(), 16u);
  ASSERT_EQ(ORVIK.icons.size(), 16u);
  // The launcher holds slot 0 in the bundle ids and the icons but has no entry in the details.
  // Product i is therefore at i + 1 in the first two and at i in the details.
  EXPECT_EQ(ORVIK.bundle_ids[0].key, "ovlauncher");
  EXPECT_EQ(ORVIK.bundle_ids[0].bundle_id, kelvane_build::app_id);
  EXPECT_EQ(ORVIK.icons[0].key, "ovlauncher");
  std::set<std::string_view> bundle_ids;
  for (std::size_t i = 0; i < 15; ++i) {
    const auto& row = ORVIK.products[i];
    const auto& d = ORVIK.details[i];
    EXPECT_EQ(d.key, row.key);
    EXPECT_EQ(d.subtitle, row.family);
    EXPECT_FALSE(d.summary.empty());
    EXPECT_TRUE(d.features.empty() && d.pictures.empty());
    EXPECT_EQ(d.note, "Published builds only");
    EXPECT_EQ(ORVIK.bundle_ids[i + 1].key, row.key);
    // insert reports false for an id seen before, so two products that share a bundle id fail
    // here.
    EXPECT_TRUE(bundle_ids.insert(ORVIK.bundle_ids[i + 1].bundle_id).second);
    EXPECT_EQ(ORVIK.icons[i + 1].key, row.key);
  }
  for (const auto& icon : ORVIK.icons) {
    EXPECT_EQ(icon.uri, "bytes://orvik/" + std::string(icon.key) + ".svg");
    EXPECT_EQ(icon.scale, 1.0f);
    EXPECT_TRUE(as_text(icon.bytes).starts_with("<svg")) << icon.key;
  }
  ASSERT_TRUE(ORVIK.launcher_icon.has_value());
  EXPECT_EQ(ORVIK.launcher_icon->uri, "bytes://orvik/ovlauncher.svg");
  // Compares addresses: the launcher icon must refer to the same embedded bytes as the first icon,
  // not to a second copy.
  EXPECT_EQ(ORVIK.launcher_icon->bytes.data(), ORVIK.icons[0].bytes.data());
}

TEST(Catalog, BundleIdFallsBackToThePrefixAndComparesExactly) {
  const std::string key(ORVIK.products[1].key);
  // Product 1 is at index 2 here because the launcher takes the first slot.
  EXPECT_EQ(ORVIK.bundle_id(key), ORVIK.bundle_ids[2].bundle_id);
  EXPECT_EQ(ORVIK.bundle_id("nothing-here"), std::string(kelvane_build::bundle_id_prefix) + "nothing-here");
  // Changes only the case of the key, so a match that ignored case would find the real row instead
  // of the fallback. The cast is needed because toupper is undefined for negative char values.
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(ORVIK.bundle_id(upper), std::string(kelvane_build::bundle_id_prefix) + upper);
}

TEST(Catalog, FindProductMatchesKeysExactlyAndTheLauncherOnlyWhenIncluded) {
  const provider::CatalogApp& first = ORVIK.products.front();
  const provider::CatalogApp& last = ORVIK.products.back();
  const std::string launcher(ORVIK.launcher.key);
  std::string upper(first.key);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string key;
    provider::Launcher launcher;
    // Compared by address, so a lookup must return the catalog's own row; nullptr means that
    // nothing may be found.
    const provider::CatalogApp* want;
  } cases[] = {
      {std::string(first.key), provider::Launcher::Included, &first},
      {std::string(last.key), provider::Launcher::Excluded, &last},
      {launcher, provider::Launcher::Included, &ORVIK.launcher},
      {launcher, provider::Launcher::Excluded, nullptr},
      {upper, provider::Launcher::Included, nullptr},
      {std::string(first.key) + " ", provider::Launcher::Included, nullptr},
      {"", provider::Launcher::Included, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ORVIK.find_product(c.key, c.launcher), c.want) << '"' << c.key << '"';
  }
  // Without a second argument the launcher is included.
  EXPECT_EQ(ORVIK.find_product(launcher), &ORVIK.launcher);
}

TEST(Catalog, WebsiteOfAnUnbrandedCatalogUsesTheAppsPath) {
  // Only the flag differs from the built-in catalog, so the changed address can come from nothing
  // else.
  provider::Catalog plain = ORVIK;
  plain.branded = false;
  // One key is a product and the other is not; both must get the same form of address, without a
  // lookup that could fail.
  for (std::string_view key : {"ovstudio", "unknown-key"}) {
    EXPECT_EQ(plain.app_website(key), std::string(ORVIK.website) + "/apps/" + std::string(key));
  }
}

TEST(Catalog, WebsiteOfABrandedCatalogUsesTheProductPage) {
  // Without any installed list the snapshot answers for its own products.
  EXPECT_EQ(ORVIK.app_website("not-a-product"), std::string(ORVIK.website) + "/products/not-a-product/");
  auto snap = dynamic::snapshot_repository_products();
  ASSERT_FALSE(snap.empty());
  // Once a list is installed for the process, the snapshot no longer answers, so this part is
  // checked only when there is none.
  if (dynamic::installed_catalog() == nullptr) {
    EXPECT_EQ(ORVIK.app_website(snap[1].id), snap[1].page.en);
  }
}

TEST(ActiveCatalog, SecondFillFailsAndKeepsTheFirst) {
  // A local cell keeps this test away from the process-wide one.
  provider::ActiveCell cell;
  EXPECT_EQ(cell.get(), nullptr);
  ASSERT_TRUE(cell.set(ORVIK).ok());
  provider::Catalog other = ORVIK;
  EXPECT_FALSE(cell.set(other).ok());
  // The cell hands back the very address it was given, so a catalog put into it must outlive it.
  EXPECT_EQ(cell.get(), &ORVIK);
}

// Process-wide state is exercised in a child process so that no other test
// sees it.
TEST(ActiveCatalog, CurrentFollowsActiveAndTheInstalledRepositoryCatalog) {
  // Every failing step exits with its own number, so the exit code in the report tells which one
  // broke. `plain` is static because the cell keeps a pointer to it.
  EXPECT_EXIT(
      {
        if (&provider::current() != &ORVIK) std::exit(1);
        static provider::Catalog plain = ORVIK;
        plain.branded = false;
        if (!provider::ACTIVE.set(plain).ok()) std::exit(2);
        if (provider::ACTIVE.set(ORVIK).ok()) std::exit(3);
        if (&provider::current() != &plain) std::exit(4);
        if (!dynamic::replace_repository_products(dynamic::snapshot_repository_products()).ok()) std::exit(5);
        // An unbranded catalog never switches to repository products.
        if (&provider::current() != &plain) std::exit(6);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // A separate child, because the first one filled its active cell with an unbranded catalog. Here
  // that cell is left alone, so the installed repository catalog must become the current one.
  EXPECT_EXIT(
      {
        if (!dynamic::replace_repository_products(dynamic::snapshot_repository_products()).ok()) std::exit(1);
        const provider::Catalog* installed = dynamic::installed_catalog();
        if (installed == nullptr || &provider::current() != installed) std::exit(2);
        if (!provider::current().branded) std::exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- the built-in snapshot -----------------------------------------------

TEST(Snapshot, DescribesTheBuiltinRowsWithMatchingIcons) {
  auto snap = dynamic::snapshot_repository_products();
  // The fifteen products and the launcher.
  ASSERT_EQ(snap.size(), 16u);
  for (const auto& p : snap) {
    SCOPED_TRACE(p.id);
    EXPECT_EQ(p.repo_id, "orvik");
    EXPECT_FALSE(p.icon_file.has_value());
    EXPECT_FALSE(p.kept_installed);
    // The default lookup includes the launcher; without it the launcher's snapshot entry would
    // find no row.
    const provider::CatalogApp* row = ORVIK.find_product(p.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(p.name, row->name);
    EXPECT_EQ(p.tagline.en, row->family);
    EXPECT_EQ(p.app_id, ORVIK.bundle_id(p.id));
    const provider::Icon* icon = ORVIK.find_icon(p.id);
    ASSERT_NE(icon, nullptr);
    // The declared digest and size are those of the embedded artwork.
    EXPECT_TRUE(kelvane_launcher_core::repository::icon_matches(p.icon, as_text(icon->bytes)));
  }
}

// ---- the repository-product catalog --------------------------------------

RepositoryProduct product(std::string id) {
  // Names, addresses and the app id are derived from `id`, so two products with different ids
  // never make equal lists. The icon record is a mere declaration: no icon_file is set, so there
  // is nothing to verify until a test calls icon().
  RepositoryProduct p;
  p.id = id;
  p.name = "Name " + id;
  p.app_id = "com.example." + id;
  p.category = {"Cat", "فئة"};
  p.tagline = {"Tagline " + id, "شعار"};
  p.icon = {"https://example.com/" + id + ".svg", std::string(64, 'a'), 10};
  p.page = {"https://example.com/" + id, "https://example.com/ar/" + id};
  p.status = "released";
  p.stage = "beta";
  p.order = 1;
  p.source = kelvane_launcher_core::repository::OrvikChannel{"https://example.com/channel/beta/index.json"};
  p.repo_id = "extra";
  return p;
}

class DynamicCatalog : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("catalog-test-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes an icon file and points the product's icon record at it.
  std::filesystem::path icon(RepositoryProduct& p, std::string bytes, std::string url) {
    // The counter gives a second icon for the same product a file of its own.
    auto path = dir_ / (p.id + "-" + std::to_string(counter_++));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    // Records the true digest and size, so the icon matches its record unless a test spoils it
    // afterwards. Because this changes `p`, call it before `p` is copied into a list.
    p.icon = {std::move(url), kelvane_base::sha256_hex(bytes), bytes.size()};
    p.icon_file = path;
    return path;
  }

  // New for every test, so replacements and bytes used by one test don't count against the next.
  dynamic::DynamicState state_;
  std::filesystem::path dir_;
  int counter_ = 0;
};

TEST_F(DynamicCatalog, SameListTwiceInstallsOnce) {
  std::vector<RepositoryProduct> list{product("alpha"), product("beta")};
  ASSERT_TRUE(state_.replace(list).ok());
  const provider::Catalog* first = state_.installed();
  // The same content again must be recognised as no change: the catalog keeps its address, and
  // neither the replacement count nor the byte total grows.
  ASSERT_TRUE(state_.replace(list).ok());
  EXPECT_EQ(state_.usage().replacements, 1u);
  EXPECT_EQ(state_.installed(), first);
  EXPECT_EQ(state_.usage().replaced_bytes, dynamic::list_cost(list));
}

TEST_F(DynamicCatalog, EmptyListBeforeAnyIsNoChange) {
  // An empty list equals the starting state, so it succeeds without building a catalog or using up
  // a replacement.
  ASSERT_TRUE(state_.replace({}).ok());
  EXPECT_EQ(state_.installed(), nullptr);
  EXPECT_EQ(state_.usage().replacements, 0u);
}

TEST_F(DynamicCatalog, InMemoryMembersCountAsChanges) {
  std::vector<RepositoryProduct> list{product("alpha")};
  ASSERT_TRUE(state_.replace(list).ok());
  // Flips one member and leaves the rest alone; the list must still count as different.
  list[0].kept_installed = true;
  ASSERT_TRUE(state_.replace(list).ok());
  // The file doesn't exist. The replacement goes through all the same, as an unreadable icon costs
  // a product its icon and not its place in the list.
  list[0].icon_file = dir_ / "missing.svg";
  ASSERT_TRUE(state_.replace(list).ok());
  EXPECT_EQ(state_.usage().replacements, 3u);
}

TEST_F(DynamicCatalog, ProductCountLimitAtTheLimitAndOneOver) {
  std::vector<RepositoryProduct> list;
  // 513 products are one more than the limit; removing one afterwards gives exactly 512.
  for (int i = 0; i < 513; ++i) list.push_back(product("p" + std::to_string(i)));
  auto refused = state_.replace(list);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), dynamic::LIMIT_MESSAGE);
  // A refused list must leave no trace: no catalog, and no replacement counted.
  EXPECT_EQ(state_.installed(), nullptr);
  EXPECT_EQ(state_.usage().replacements, 0u);
  list.pop_back();
  ASSERT_TRUE(state_.replace(list).ok());
  EXPECT_EQ(state_.installed()->products.size(), 512u);
}

TEST_F(DynamicCatalog, The129thChangedListIsRefused) {
  for (int i = 0; i < 128; ++i) {
    // Every list has another id, so each is a real change, and the 128 allowed replacements are
    // used up with "n127" as the last.
    ASSERT_TRUE(state_.replace({product("n" + std::to_string(i))}).ok()) << i;
  }
  const provider::Catalog* last = state_.installed();
  auto refused = state_.replace({product("one-more")});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), dynamic::LIMIT_MESSAGE);
  // After the refusal the previous catalog stays, and lookups still answer from it.
  EXPECT_EQ(state_.installed(), last);
  EXPECT_EQ(state_.product("one-more"), std::nullopt);
  ASSERT_TRUE(state_.product("n127").has_value());
}

TEST_F(DynamicCatalog, ForgettingStartsAfreshAndKeepsHandedOutCatalogsAlive) {
  // Uses up all replacements first, so the successful one at the end proves that the count was
  // really reset.
  for (int i = 0; i < 128; ++i) {
    ASSERT_TRUE(state_.replace({product("n" + std::to_string(i))}).ok()) << i;
  }
  const provider::Catalog* handed_out = state_.installed();
  state_.forget();
  EXPECT_EQ(state_.installed(), nullptr);
  EXPECT_EQ(state_.usage().replacements, 0u);
  EXPECT_EQ(state_.usage().replaced_bytes, 0u);
  EXPECT_EQ(state_.product("n127"), std::nullopt);
  // Read after forget(), so a catalog that was freed with the state would show up here.
  EXPECT_EQ(handed_out->products[0].key, "n127");
  // The limits start afresh.
  ASSERT_TRUE(state_.replace({product("again")}).ok());
  EXPECT_EQ(state_.installed()->products[0].key, "again");
}

TEST_F(DynamicCatalog, ByteBudgetCountsJsonAndDeclaredIconSizes) {
  std::vector<RepositoryProduct> list{product("big")};
  // Same number of digits before and after the adjustment, so the JSON
  // length stays the same.
  list[0].icon.size = dynamic::MAX_REPLACED_BYTES / 2;
  // Moves the cost to one over the budget. With a budget of 1000 and 300 bytes of JSON, the size
  // starts at 500 and the cost at 800; adding 1000 - 800 + 1 = 201 makes the cost 1001. The next
  // line checks that the JSON length really stayed the same.
  list[0].icon.size += dynamic::MAX_REPLACED_BYTES - dynamic::list_cost(list) + 1;
  EXPECT_EQ(dynamic::list_cost(list), dynamic::MAX_REPLACED_BYTES + 1);
  EXPECT_FALSE(state_.replace(list).ok());
  // One byte less lands exactly on the budget, which is still allowed. It also shows that the
  // refused attempt was not charged.
  list[0].icon.size -= 1;
  ASSERT_TRUE(state_.replace(list).ok());
  EXPECT_EQ(state_.usage().replaced_bytes, dynamic::MAX_REPLACED_BYTES);
  // Nothing is left of the budget, so even a small list is refused.
  EXPECT_FALSE(state_.replace({product("small")}).ok());
  // Saturation: a declared size near the 64-bit maximum cannot wrap around.
  dynamic::DynamicState fresh;
  // Goes to a fresh state, so a refusal comes from the huge size and not from the budget spent
  // above. A sum that wrapped would come out small and be let through.
  std::vector<RepositoryProduct> huge{product("huge"), product("huge2")};
  huge[0].icon.size = std::numeric_limits<std::uint64_t>::max();
  huge[1].icon.size = 5;
  EXPECT_EQ(dynamic::list_cost(huge), std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(fresh.replace(huge).ok());
}

TEST_F(DynamicCatalog, RowsTakeBuiltinLookButTheirOwnNamesAndIds) {
  // `known` shares its key with a built-in row and `stranger` does not, so one list covers both
  // the borrowed look and the defaults.
  const provider::CatalogApp& builtin = ORVIK.products[1];
  RepositoryProduct known = product(std::string(builtin.key));
  known.display_name = "Shown Name";
  RepositoryProduct stranger = product("stranger");
  ASSERT_TRUE(state_.replace({known, stranger}).ok());
  const provider::Catalog& c = *state_.installed();
  ASSERT_EQ(c.products.size(), 2u);
  const auto& a = c.products[0];
  EXPECT_EQ(a.key, builtin.key);
  EXPECT_EQ(a.name, "Shown Name");
  EXPECT_EQ(a.family, known.tagline.en);
  // The built-in repository is not carried over, even for a known key.
  EXPECT_TRUE(a.repo.empty());
  // The same address shows that the row refers to the built-in prefixes instead of copying them.
  EXPECT_EQ(a.asset_prefixes.data(), builtin.asset_prefixes.data());
  EXPECT_EQ(a.former_names.size(), builtin.former_names.size());
  EXPECT_EQ(a.accent, builtin.accent);
  EXPECT_EQ(a.is_new, builtin.is_new);
  // The bundle id comes from the product and replaces the built-in one for the same key.
  EXPECT_EQ(c.bundle_id(builtin.key), known.app_id);
  const auto& b = c.products[1];
  EXPECT_EQ(b.name, stranger.name);  // empty display name
  EXPECT_TRUE(b.asset_prefixes.empty() && b.former_names.empty());
  // A key without a built-in row gets the same three colours that the built-in rows are checked
  // for.
  EXPECT_EQ(b.accent, (provider::Rgb{0x23, 0x70, 0xB4}));
  EXPECT_EQ(b.accent_light, (provider::Rgb{0x19, 0x4B, 0x82}));
  EXPECT_EQ(b.accent_dark, (provider::Rgb{0x82, 0xBE, 0xFF}));
  EXPECT_TRUE(b.is_new);
  ASSERT_EQ(c.details.size(), 2u);
  EXPECT_EQ(c.details[1].key, "stranger");
  EXPECT_EQ(c.details[1].subtitle, stranger.tagline.en);
  EXPECT_EQ(c.details[1].summary, stranger.tagline.en);
  EXPECT_EQ(c.details[1].note, "Published builds only");
  // Without verified icons: the built-in icon of a known key, none otherwise.
  ASSERT_EQ(c.icons.size(), 1u);
  EXPECT_EQ(c.icons[0].uri, "bytes://orvik/" + std::string(builtin.key) + ".svg");
  // Untouched fields come from the built-in catalog.
  EXPECT_EQ(c.launcher.key, "ovlauncher");
  EXPECT_EQ(c.website, ORVIK.website);
  EXPECT_EQ(c.trademark, ORVIK.trademark);
  EXPECT_TRUE(c.branded);
}

TEST_F(DynamicCatalog, LauncherProductBecomesTheLauncherRow) {
  RepositoryProduct own = product("ovlauncher");
  own.name = "Launcher From Repo";
  // The launcher comes second, so the code has to find it by its key and not by its position.
  ASSERT_TRUE(state_.replace({product("x"), own}).ok());
  const provider::Catalog& c = *state_.installed();
  // It leaves the products and the details and appears only as the launcher row, with the name
  // from the list.
  ASSERT_EQ(c.products.size(), 1u);
  EXPECT_EQ(c.details.size(), 1u);
  EXPECT_EQ(c.launcher.name, "Launcher From Repo");
  // The prefixes are still the built-in ones, as the list gives none.
  EXPECT_EQ(c.launcher.asset_prefixes.size(), 2u);
  // Bundle ids follow the order of the list and keep the launcher, so it comes after "x" here.
  ASSERT_EQ(c.bundle_ids.size(), 2u);
  EXPECT_EQ(c.bundle_ids[1].key, "ovlauncher");
  ASSERT_EQ(c.icons.size(), 1u);  // the built-in launcher icon
  EXPECT_EQ(c.icons[0].key, "ovlauncher");
}

TEST_F(DynamicCatalog, IconFilesAtTheLimitAndOneOver) {
  // The files in all six cases start with these bytes, including those whose address ends in .svg
  // or .gif. The extension in the result thus follows the address and not the content.
  const std::string png_head("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    const char* name;
    std::size_t bytes;
    const char* url_tail;
    bool verified;
    const char* extension;
  } cases[] = {
      {"exactly the limit", 262'144, ".png", true, "png"},
      {"one byte over", 262'145, ".png", false, ""},
      {"upper-case png", 100, ".PNG", true, "png"},
      {"mixed-case png", 100, ".pNg", true, "png"},
      {"svg", 100, ".svg", true, "svg"},
      {"anything else", 100, ".gif", true, "svg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own state, so no earlier icon or list can influence it.
    dynamic::DynamicState state;
    // A built-in key, so that a refused icon leaves a built-in one to fall back to.
    RepositoryProduct p = product(std::string(ORVIK.products[2].key));
    // The filler brings the file to the exact size: 8 + 262,136 = 262,144 bytes for the first
    // case.
    std::string bytes = png_head + std::string(c.bytes - png_head.size(), 'x');
    icon(p, bytes, std::string("https://example.com/icon") + c.url_tail);
    if (c.bytes > 262'144) p.icon.size = 262'144;  // declared within the rule
    ASSERT_TRUE(state.replace({p}).ok());
    const provider::Catalog& cat = *state.installed();
    ASSERT_EQ(cat.icons.size(), 1u);
    if (c.verified) {
      // The address is made of the repository id "extra" from product(), the digest and the
      // extension, so changed content gets a new address.
      EXPECT_EQ(cat.icons[0].uri, "bytes://repo/extra/" + p.icon.sha256 + "." + c.extension);
      EXPECT_EQ(as_text(cat.icons[0].bytes), bytes);
    } else {
      EXPECT_EQ(cat.icons[0].uri, "bytes://orvik/" + p.id + ".svg");
    }
  }
}

TEST_F(DynamicCatalog, IconThatFailsItsCheckFallsBack) {
  RepositoryProduct stranger = product("stranger");
  // Digest and size are right for this file, so it can fail only because a .png address needs PNG
  // content.
  icon(stranger, "not a png", "https://example.com/i.png");
  RepositoryProduct wrong_digest = product(std::string(ORVIK.products[3].key));
  icon(wrong_digest, "<svg/>", "https://example.com/i.svg");
  // Set after icon(), which would overwrite it with the true digest.
  wrong_digest.icon.sha256 = std::string(64, '0');
  ASSERT_TRUE(state_.replace({stranger, wrong_digest}).ok());
  const provider::Catalog& c = *state_.installed();
  // `stranger` has no built-in icon and ends up with none, so the one entry left is the fallback
  // of the known product.
  ASSERT_EQ(c.icons.size(), 1u);
  EXPECT_EQ(c.icons[0].key, wrong_digest.id);
  EXPECT_EQ(c.icons[0].uri, "bytes://orvik/" + wrong_digest.id + ".svg");
}

TEST_F(DynamicCatalog, LookupUsesSnapshotUntilTheFirstList) {
  // Nothing is installed yet, so the answer comes from the built-in snapshot.
  auto core = state_.product("ovstudio");
  ASSERT_TRUE(core.has_value());
  EXPECT_EQ(core->repo_id, "orvik");
  EXPECT_EQ(state_.product("stranger"), std::nullopt);
  ASSERT_TRUE(state_.replace({product("stranger")}).ok());
  // The installed list replaces the snapshot as a whole; a built-in product that is not on it is
  // no longer found.
  EXPECT_EQ(state_.product("ovstudio"), std::nullopt);
  ASSERT_TRUE(state_.product("stranger").has_value());
  EXPECT_EQ(state_.product("stranger")->repo_id, "extra");
}

TEST_F(DynamicCatalog, EarlierCatalogsStayValid) {
  ASSERT_TRUE(state_.replace({product("first")}).ok());
  const provider::Catalog* first = state_.installed();
  // Later replacements must neither free nor rewrite the catalog that `first` points to.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(state_.replace({product("next" + std::to_string(i))}).ok());
  EXPECT_NE(state_.installed(), first);
  // Reading through the old reference must still see its own data.
  EXPECT_EQ(first->products[0].key, "first");
  EXPECT_EQ(first->products[0].name, "Name first");
}

// Whatever another program put where a kept icon belongs is no icon: a FIFO
// nobody writes (which would hold the replacement, and the refresh that
// asked for it, for good), a link to a valid icon, a folder. The product
// shows its built-in icon, the replacement ends at once, and the thing is
// left where it was.
TEST_F(DynamicCatalog, AnIconThatIsNotARegularFileIsNoIconAndHoldsNothing) {
  const std::string bytes = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  // The target of the link has exactly the content the product declares, so the link is refused
  // for being a link and not for what it leads to.
  const auto good = dir_ / "good-icon.svg";
  std::ofstream(good, std::ios::binary) << bytes;
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
      {"fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to a valid icon", [&](const std::filesystem::path& p) { std::filesystem::create_symlink(good, p); }},
      {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto placed = dir_ / (std::string("icon-") + c.name);
    c.make(placed);
    RepositoryProduct p = product(std::string(ORVIK.products[4].key));
    // The record is correct for the valid icon in all three cases, which leaves the kind of file
    // as the reason for the fallback.
    p.icon = {"https://example.com/icon.svg", kelvane_base::sha256_hex(bytes), bytes.size()};
    p.icon_file = placed;
    dynamic::DynamicState state;
    // Runs on another thread because opening a FIFO for reading blocks until a writer comes. The
    // test can then report a hang after five seconds instead of sharing it.
    auto replaced = std::async(std::launch::async, [&] { return state.replace({p}); });
    const bool ended = replaced.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the replacement waits on the icon";
    // Without this, get() below would wait for ever. Opening the write end releases a blocked
    // reader, and closing it gives that reader the end of the file. O_NONBLOCK makes the open fail
    // at once when nobody is reading.
    if (!ended) {
      // Let the stuck read end so that the test can.
      int fd = ::open(placed.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    ASSERT_TRUE(replaced.get().ok());
    const provider::Catalog& cat = *state.installed();
    // Exactly one icon, and the next line shows that it is the built-in one for this key.
    ASSERT_EQ(cat.icons.size(), 1u);
    EXPECT_EQ(cat.icons[0].uri, "bytes://orvik/" + p.id + ".svg");
    // symlink_status doesn't follow links, so this checks that the link itself is still there and
    // not just its target.
    EXPECT_NE(std::filesystem::symlink_status(placed).type(), std::filesystem::file_type::not_found);
  }
}

}  // namespace
