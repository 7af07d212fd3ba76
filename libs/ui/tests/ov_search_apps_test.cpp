/*
 * Checks the app search of the branded shell at three levels: the entries built from the catalog,
 * the queries run over them, and the word rule applied to a single entry. Where it can, a test
 * takes its expected ids and texts from the current provider's products, so it follows the
 * catalog; the named queries and the keyword count are fixed and have to be kept in step by hand.
 * Tests that touch the catalog start with REQUIRE_BRANDED, while the direct match rules build
 * their own entry and need no catalog.
 */
#include "kelvane_launcher_ui/branded/ov_search_apps.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "mode_support.hpp"
#include "ov_search/keyboard.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

namespace shell = kelvane_launcher_ui::ov_shell;
namespace provider = kelvane_launcher_core::catalog::provider;

std::vector<std::string> catalog_keys() {
  std::vector<std::string> keys;
  // Catalog order is kept, because the empty query test compares whole vectors, order included.
  for (const auto& app : provider::current().products) keys.emplace_back(app.key);
  return keys;
}

// Drops the order of the hits, for tests that ask just whether an app was found.
std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST(OvSearchApps, EntriesFollowTheCatalogWithKeywordsAndBothLanguages) {
  REQUIRE_BRANDED();
  const auto entries = shell::search_entries();
  // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(entries.size(), provider::current().products.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& app = provider::current().products[i];
    EXPECT_EQ(entries[i].id, app.key);
    EXPECT_EQ(entries[i].title, app.name);
    EXPECT_TRUE(entries[i].available);
    EXPECT_EQ(entries[i].category, ov_search::Category::App);
    EXPECT_TRUE(entries[i].extra.empty() && entries[i].extra_alt.empty());
    auto product = provider::dynamic::repository_product(app.key);
    // Stops here when the repository has no such product, because the lines below dereference it.
    ASSERT_TRUE(product) << app.key;
    EXPECT_EQ(entries[i].detail, product->tagline.en);
    EXPECT_EQ(entries[i].detail_alt, product->tagline.ar);
    // Keyword words first, then the category in both languages.
    ASSERT_GE(entries[i].aliases.size(), 2u);
    // The size check above keeps this index from wrapping below zero. With five aliases, index 3
    // holds the English category and index 4 the Arabic one.
    EXPECT_EQ(entries[i].aliases[entries[i].aliases.size() - 2], product->category.en);
    EXPECT_EQ(entries[i].aliases.back(), product->category.ar);
  }
}

TEST(OvSearchApps, EveryBuiltInProductHasKeywordsInBothLanguages) {
  REQUIRE_BRANDED();
  std::size_t with_keywords = 0;
  for (const auto& app : provider::current().products) {
    const std::string_view words = shell::builtin_keywords(app.key);
    // Products without built-in keywords are skipped, so the catalog may hold more products than
    // the count below.
    if (words.empty()) continue;
    ++with_keywords;
    // In UTF-8 the basic Arabic letters start with byte D8 or D9, for example ب is D8 A8, so
    // finding either byte is enough to prove Arabic text.
    const bool has_arabic = words.find("\xD8") != std::string_view::npos || words.find("\xD9") != std::string_view::npos;
    EXPECT_TRUE(has_arabic) << app.key;
    EXPECT_EQ(words.find("  "), std::string_view::npos) << app.key;
  }
  // An exact count, so that a product losing its keywords fails here instead of being skipped
  // unnoticed. Change it together with the keyword table.
  EXPECT_EQ(with_keywords, 15u);
  EXPECT_TRUE(shell::builtin_keywords("no-such-app").empty());
}

TEST(OvSearchApps, EmptyOrRemovedTextGivesEveryAppInCatalogOrder) {
  REQUIRE_BRANDED();
  // The last text is a tatweel and a fathatan, a stretching mark and a vowel mark: it is not
  // empty, yet no letter is left once such marks are removed.
  for (const char* text : {"", "   ", "\t \n", "!!! ,, --", "\u0640\u064B"}) {
    EXPECT_EQ(shell::search_apps(text), catalog_keys()) << text;
  }
}

TEST(OvSearchApps, PreciseQueriesShowOnlyPreciseMatches) {
  REQUIRE_BRANDED();
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  // Whole lists are compared, so one extra hit fails. "Orvik" is in the mail and the calendar name
  // alike, so "Orvik Mail" must not bring in the calendar for sharing one word.
  const Case cases[] = {
      {"Orvik Mail", {"ovmail"}},
      {"orvik   mail", {"ovmail"}},
      {"ORVIK CALENDAR", {"ovcalendar"}},
      {"inbox", {"ovmail"}},
      {"kanban", {"ovboard"}},
      {"بريد", {"ovmail"}},
      {"خرائط", {"ovmaps"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::search_apps(c.text), c.expected) << c.text;
}

TEST(OvSearchApps, CategoryFindsEveryProductOfItInBothLanguages) {
  REQUIRE_BRANDED();
  std::set<std::string> creative;
  for (const auto& app : provider::current().products) {
    if (auto p = provider::dynamic::repository_product(app.key); p && p->category.en == "Creative") {
      creative.insert(std::string(app.key));
    }
  }
  // Without a Creative product the loop below would pass having checked nothing.
  ASSERT_FALSE(creative.empty());
  const auto english = shell::search_apps("Creative");
  const auto arabic = shell::search_apps("إبداع");
  for (const auto& key : creative) {
    // Further hits are allowed here, as the word may also occur in the texts of other apps.
    EXPECT_TRUE(as_set(english).contains(key)) << key;
    EXPECT_TRUE(as_set(arabic).contains(key)) << key;
  }
}

TEST(OvSearchApps, WrongKeyboardLayoutStillFindsTheApp) {
  REQUIRE_BRANDED();
  // An Arabic word typed while the Latin layout was active, and the reverse.
  const std::string latin_typed = ov_search::arabic_to_qwerty("بريد");
  // If the conversion changed nothing, the search below would just repeat the plain query and
  // prove nothing about layouts.
  ASSERT_NE(latin_typed, "بريد");
  EXPECT_EQ(shell::search_apps(latin_typed), std::vector<std::string>{"ovmail"}) << latin_typed;

  const std::string arabic_typed = ov_search::qwerty_to_arabic("kanban");
  ASSERT_NE(arabic_typed, "kanban");
  EXPECT_EQ(shell::search_apps(arabic_typed), std::vector<std::string>{"ovboard"}) << arabic_typed;
}

TEST(OvSearchApps, MisspelledWordFallsBackToTheRankedHits) {
  REQUIRE_BRANDED();
  // "calendr" parts from "calendar" at its seventh letter, so it neither begins that word nor
  // occurs in it. Just the first hit is fixed; what else is ranked below it is left open.
  const auto hits = shell::search_apps("calendr");
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.front(), "ovcalendar");
  EXPECT_TRUE(shell::search_apps("zzqxjv").empty());
}

TEST(OvSearchApps, DirectMatchRules) {
  // The title is in mixed case while the queries are lower case, so the match on "orvik mail"
  // shows that the entry's texts are normalised inside the function.
  ov_search::Entry e;
  e.id = "x";
  e.title = "Orvik Mail";
  e.keywords = "email inbox messages";
  e.detail = "Write and read your mail";
  e.detail_alt = "البريد الإلكتروني";
  e.aliases = {"email", "inbox", "Communication"};
  struct Case {
    const char* query;  // already normalised
    bool matches;
  };
  const Case cases[] = {
      {"orvik mail", true},      // substring of the name
      {"inb", true},             // beginning of a keyword
      {"box", true},             // piece from the middle, as a substring
      {"mail orvik", true},      // every word begins a word
      {"ema inb", true},         // both words begin words, not a substring
      {"ema zzz", false},        // only one word begins a word
      {"emails", false},         // longer than the word it would begin
      {"commun", true},          // an alias
      {"بريد", true},            // substring of the normalised Arabic text
      {"mess read", false},      // the words are in different texts
      {"zz", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::direct_search_match(e, c.query), c.matches) << c.query;
}

}  // namespace
