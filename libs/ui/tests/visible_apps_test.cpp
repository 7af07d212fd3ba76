/*
 * Checks which apps the list shows and in what order. Most tests build entries from the five ROWS,
 * pass a status vector that matches them by index, and compare the keys that visible_keys returns
 * after filter, hidden set, search and sort. Smaller tests cover the helpers for the query, the
 * status rank and the Hidden filter. The last one goes through visible_ids, which takes the same
 * inputs from the window state instead of arguments.
 */
#include "kelvane_launcher_ui/state/visible_apps.hpp"

#include "app_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

namespace core = kelvane_launcher_core;
namespace app = kelvane_launcher_ui::app;
namespace model = kelvane_launcher_ui::model;
namespace lr = core::protocol::latest_release;
using kelvane_launcher_ui::settings::Filter;
using kelvane_launcher_ui::settings::Settings;
using kelvane_launcher_ui::settings::SortKey;
using model::Status;
using Keys = std::vector<std::string_view>;

using core::catalog::provider::CatalogApp;

// Fields other than these three keep their defaults; the family may stay empty.
CatalogApp row(std::string_view key, std::string_view name, std::string_view family = "") {
  CatalogApp r;
  r.key = key;
  r.name = name;
  r.family = family;
  return r;
}

// Rows of a small catalog of our own, in catalog order.
const std::array<CatalogApp, 5> ROWS = {
    row("ink", "Ink Pad", "Writing"), row("atlas", "Atlas", "Maps"),      row("ledger", "ledger", "Office"),
    row("chart", "Atlas Pro", "Maps"), row("drum", "Ábaco Drum", "Música"),
};

// Gives a fresh list on each call, so a test may change its entries freely. Tests address them by
// catalog position: 0 ink, 1 atlas, 2 ledger, 3 chart, 4 drum.
std::vector<model::AppEntry> entries() {
  std::vector<model::AppEntry> out;
  for (const auto& row : ROWS) out.emplace_back(row);
  return out;
}

// A tag that cannot be parsed still makes a release, but one without a version. The date is
// independent of that, so a release can count for the date sort and not for the version sort.
core::release::Release release(std::string_view tag, std::optional<std::int64_t> published = std::nullopt) {
  core::release::Release r;
  r.tag = std::string(tag);
  r.version = core::version::parse(tag);
  r.published_at = published;
  return r;
}

// Text that cannot be parsed leaves the app installed with no known version.
void installed(model::AppEntry& e, std::string_view version) {
  core::status::Installed i;
  i.version = core::version::parse(version);
  e.installed = i;
}

// The hidden set stays at its default; tests that need hidden apps fill it in afterwards.
Settings with(Filter filter, SortKey sort = SortKey::Suite, bool descending = false) {
  Settings s;
  s.filter = filter;
  s.sort = sort;
  s.sort_descending = descending;
  return s;
}

// One status per row of ROWS, in the same order: ink has an update, atlas is available, ledger is
// up to date, chart is being checked and drum is installed. Changing the order changes the
// expected keys of the filter tests.
const std::vector<Status> MIXED = {Status::UpdateAvailable, Status::Available, Status::UpToDate, Status::Checking,
                                   Status::Installed};

// The entries have no installed version set, so the filters here go by status: Installed keeps
// ink, ledger and drum, which includes the one with an update. Chart, still being checked, counts
// as not installed.
TEST(VisibleApps, FilterAndHiddenTable) {
  struct Case {
    Filter filter;
    std::set<std::string> hidden;
    Keys expected;
  };
  const Case cases[] = {
      {Filter::All, {}, {"ink", "atlas", "ledger", "chart", "drum"}},
      {Filter::Installed, {}, {"ink", "ledger", "drum"}},
      {Filter::Updates, {}, {"ink"}},
      {Filter::NotInstalled, {}, {"atlas", "chart"}},
      // Hidden apps show under Hidden only, whatever their status.
      {Filter::All, {"ink", "chart"}, {"atlas", "ledger", "drum"}},
      {Filter::Installed, {"ink", "chart"}, {"ledger", "drum"}},
      {Filter::Updates, {"ink"}, {}},
      {Filter::NotInstalled, {"atlas"}, {"chart"}},
      {Filter::Hidden, {"ink", "chart"}, {"ink", "chart"}},
      // Exact byte-wise keys: a differently cased key hides nothing.
      {Filter::All, {"INK", "atlas "}, {"ink", "atlas", "ledger", "chart", "drum"}},
  };
  const auto list = entries();
  for (const auto& c : cases) {
    Settings s = with(c.filter);
    // Set after with(), which builds new settings for each case, so no hidden key carries over to
    // the next.
    s.hidden = c.hidden;
    EXPECT_EQ(app::visible_keys(list, MIXED, s, ""), c.expected) << static_cast<int>(c.filter);
  }
}

// The function changes the settings in place and returns whether it did. It acts when the filter
// is Hidden and the hidden set is empty, a state that would otherwise show an empty list. A Hidden
// filter with something hidden, or another filter with nothing hidden, stays as it is.
TEST(VisibleApps, HiddenFilterWithNothingHiddenBecomesAll) {
  Settings s = with(Filter::Hidden);
  EXPECT_TRUE(app::correct_hidden_filter(s));
  EXPECT_EQ(s.filter, Filter::All);
  EXPECT_EQ(app::visible_keys(entries(), MIXED, s, "").size(), ROWS.size());

  s = with(Filter::Hidden);
  s.hidden = {"atlas"};
  EXPECT_FALSE(app::correct_hidden_filter(s));
  EXPECT_EQ(s.filter, Filter::Hidden);
  s = with(Filter::Updates);
  EXPECT_FALSE(app::correct_hidden_filter(s));
  EXPECT_EQ(s.filter, Filter::Updates);
}

// The query is matched as a part of the name or of the family, without regard to case: "atlas"
// finds both Atlas and Atlas Pro. A query of white space alone counts as no query and keeps all
// five rows.
TEST(VisibleApps, SearchTable) {
  struct Case {
    std::string query;
    Keys expected;
  };
  const Case cases[] = {
      {"", {"ink", "atlas", "ledger", "chart", "drum"}},
      {"   \t ", {"ink", "atlas", "ledger", "chart", "drum"}},
      {"  ATLAS  ", {"atlas", "chart"}},
      {"\u00a0pro\u2003", {"chart"}},    // no-break and em spaces are white space too
      {"maps", {"atlas", "chart"}},      // the family label
      {"office", {"ledger"}},
      {"ÁBACO", {"drum"}},               // full Unicode lower-casing
      {"MÚSICA", {"drum"}},
      {"chart", {}},                     // keys are not searched
      {"atlas maps", {}},                // name and family are not joined
  };
  const auto list = entries();
  for (const auto& c : cases) EXPECT_EQ(app::visible_keys(list, MIXED, with(Filter::All), c.query), c.expected) << c.query;
}

// Trimming works on the ends and leaves the space between words. The ideographic space U+3000 is
// trimmed as well, so a query made of it becomes empty.
TEST(VisibleApps, QueryIsTrimmedAndLowerCased) {
  EXPECT_EQ(app::list_query("  Ábaco DRUM \n"), "ábaco drum");
  EXPECT_EQ(app::list_query(" \u3000 "), "");
  // Full lower-casing: the capital I with a dot keeps its dot as a mark.
  EXPECT_EQ(app::list_query("\u0130"), "i\u0307");
}

// A lower rank comes first in an ascending status sort. The numbers are an order of their own, so
// a new status needs a place here as well.
TEST(VisibleApps, StatusRanks) {
  const std::pair<Status, int> ranks[] = {{Status::UpdateAvailable, 0}, {Status::Installed, 1},
                                          {Status::UpToDate, 2},        {Status::Available, 3},
                                          {Status::Checking, 4},        {Status::NotAvailable, 5},
                                          {Status::ComingSoon, 6},      {Status::Unchecked, 7}};
  for (const auto& [status, rank] : ranks) EXPECT_EQ(app::status_rank(status), rank);
}

TEST(VisibleApps, SortBySuiteNameAndStatus) {
  struct Case {
    SortKey key;
    bool descending;
    std::vector<Status> statuses;
    Keys expected;
  };
  // The ranks by row are 6, 2, 5, 1 and 4, all different, so the status order is fully determined:
  // chart 1, atlas 2, drum 4, ledger 5, ink 6.
  const std::vector<Status> all_statuses = {Status::ComingSoon, Status::UpToDate, Status::NotAvailable,
                                            Status::Installed, Status::Checking};
  // Descending must compare the other way round rather than reverse the ascending result. With
  // ranks 3, 0, 3, 0, 3 ascending gives atlas, chart, then ink, ledger, drum; a plain reversal
  // would give drum, ledger, ink, chart, atlas and break the catalog order among equals. Suite
  // order has no equals, so there descending is the exact reverse.
  const Case cases[] = {
      {SortKey::Suite, false, MIXED, {"ink", "atlas", "ledger", "chart", "drum"}},
      {SortKey::Suite, true, MIXED, {"drum", "chart", "ledger", "atlas", "ink"}},
      // Byte order of UTF-8: capitals before small letters, a prefix first,
      // "Á" (0xC3 0x81) after every ASCII letter.
      {SortKey::Name, false, MIXED, {"atlas", "chart", "ink", "ledger", "drum"}},
      {SortKey::Name, true, MIXED, {"drum", "ledger", "ink", "chart", "atlas"}},
      {SortKey::Status, false, all_statuses, {"chart", "atlas", "drum", "ledger", "ink"}},
      {SortKey::Status, true, all_statuses, {"ink", "ledger", "drum", "atlas", "chart"}},
      // Equal ranks keep catalog order in both directions.
      {SortKey::Status, false, {Status::Available, Status::UpdateAvailable, Status::Available,
                                Status::UpdateAvailable, Status::Available},
       {"atlas", "chart", "ink", "ledger", "drum"}},
      {SortKey::Status, true, {Status::Available, Status::UpdateAvailable, Status::Available,
                               Status::UpdateAvailable, Status::Available},
       {"ink", "ledger", "drum", "atlas", "chart"}},
  };
  const auto list = entries();
  for (const auto& c : cases)
    EXPECT_EQ(app::visible_keys(list, c.statuses, with(Filter::All, c.key, c.descending), ""), c.expected)
        << static_cast<int>(c.key) << " descending " << c.descending;
}

TEST(VisibleApps, StatusOrderOfTheListAscending) {
  // One app of every status: updates, installed with unknown latest, up to
  // date, installable, checking, not available here, not yet published.
  const std::array<CatalogApp, 7> rows = {row("a", "A"), row("b", "B"), row("c", "C"), row("d", "D"),
                                           row("e", "E"), row("f", "F"), row("g", "G")};
  std::vector<model::AppEntry> list;
  for (const auto& r : rows) list.emplace_back(r);
  // Ranks 6 down to 0, so the expected list is the catalog order reversed and a sort that did
  // nothing would fail. Unchecked has no row here.
  const std::vector<Status> statuses = {Status::ComingSoon, Status::NotAvailable, Status::Checking,
                                        Status::Available,  Status::UpToDate,     Status::Installed,
                                        Status::UpdateAvailable};
  EXPECT_EQ(app::visible_keys(list, statuses, with(Filter::All, SortKey::Status), ""),
            (Keys{"g", "f", "e", "d", "c", "b", "a"}));
}

TEST(VisibleApps, VersionAndDateSortsPutAppsWithoutAValueLastInBothDirections) {
  // An app lacking the value goes to the end in catalog order whichever the direction, so only the
  // apps with a value change places.
  auto list = entries();
  // ink: 2.0.0, atlas: unknown, ledger: 2.0.0-rc.1, chart: not published,
  // drum: 10.0.0; ledger's and drum's release dates are missing.
  list[0].latest = lr::Found{release("2.0.0", 300)};
  // The leading v is accepted, and a pre-release comes before its release: ledger sorts below ink.
  list[2].latest = lr::Found{release("v2.0.0-rc.1")};
  list[3].latest = lr::NotPublished{};
  list[4].latest = lr::Found{release("10.0.0")};
  // A failed answer has neither version nor date, so atlas is last by both.
  list[1].latest = lr::Failed{"offline"};
  // Installed versions: atlas 1.2.0, chart 1.10.0, drum with an unreadable version.
  installed(list[1], "1.2.0");
  // Parts compare as numbers: 1.10.0 is above 1.2.0, although as text it would come first.
  installed(list[3], "1.10.0");
  // Installed but unreadable ranks with not installed: drum stays behind ink and ledger, in
  // catalog order.
  installed(list[4], "not a version");
  // Chart ends up with a date but no readable version. It is therefore among the last by Latest,
  // yet takes part by Released, where its 100 comes before the 300 of ink.
  list[3].latest = lr::Found{release("not-a-version", 100)};

  struct Case {
    SortKey key;
    bool descending;
    Keys expected;
  };
  const Case cases[] = {
      {SortKey::Latest, false, {"ledger", "ink", "drum", "atlas", "chart"}},
      {SortKey::Latest, true, {"drum", "ink", "ledger", "atlas", "chart"}},
      {SortKey::Installed, false, {"atlas", "chart", "ink", "ledger", "drum"}},
      {SortKey::Installed, true, {"chart", "atlas", "ink", "ledger", "drum"}},
      {SortKey::Released, false, {"chart", "ink", "atlas", "ledger", "drum"}},
      {SortKey::Released, true, {"ink", "chart", "atlas", "ledger", "drum"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::visible_keys(list, MIXED, with(Filter::All, c.key, c.descending), ""), c.expected)
        << static_cast<int>(c.key) << " descending " << c.descending;
}

TEST(VisibleApps, EqualVersionsKeepCatalogOrderBuildMetadataIgnored) {
  auto list = entries();
  // The build suffixes are chosen to disagree with the catalog order. If they counted, atlas would
  // come before ledger and ledger before ink; as equals, the three keep their places.
  list[0].latest = lr::Found{release("1.0.0+build.9")};
  list[1].latest = lr::Found{release("1.0.0")};
  list[2].latest = lr::Found{release("1.0.0+build.1")};
  list[3].latest = lr::Found{release("0.9.0")};
  // The only date in this list, five seconds before the epoch. A check such as "greater than zero"
  // would take it for missing and leave drum at the end.
  list[4].latest = lr::Found{release("1.0.0", -5)};
  EXPECT_EQ(app::visible_keys(list, MIXED, with(Filter::All, SortKey::Latest, false), ""),
            (Keys{"chart", "ink", "atlas", "ledger", "drum"}));
  EXPECT_EQ(app::visible_keys(list, MIXED, with(Filter::All, SortKey::Latest, true), ""),
            (Keys{"ink", "atlas", "ledger", "drum", "chart"}));
  // A date before 1970 still counts as a date.
  EXPECT_EQ(app::visible_keys(list, MIXED, with(Filter::All, SortKey::Released, true), ""),
            (Keys{"drum", "ink", "atlas", "ledger", "chart"}));
}

// Covers both ways to an empty result: a query that matches nothing, and a catalog with no entries
// and, to match, no statuses.
TEST(VisibleApps, NothingKeptGivesAnEmptyList) {
  EXPECT_TRUE(app::visible_keys(entries(), MIXED, with(Filter::All, SortKey::Name), "no such app").empty());
  EXPECT_TRUE(app::visible_keys({}, {}, with(Filter::All), "").empty());
}

using app_test::AppFixture;

// The state is built and one frame is run before anything is read. After that the test changes the
// settings and the search text directly and asks again, with no frame in between, so visible_ids
// must work from the current values.
TEST_F(AppFixture, VisibleIdsReadTheWindowState) {
  make();
  frame();
  const auto& products = core::catalog::provider::current().products;
  ASSERT_GE(ui->entries.size(), 2u);
  // Kept as strings of their own, because the expected Keys below holds views into them.
  const std::string first(products[0].key);
  const std::string second(products[1].key);

  EXPECT_EQ(app::visible_ids(*ui).size(), ui->entries.size());
  ui->settings.hidden = {first};
  auto ids = app::visible_ids(*ui);
  EXPECT_EQ(ids.size(), ui->entries.size() - 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), first), 0);

  ui->settings.filter = Filter::Hidden;
  EXPECT_EQ(app::visible_ids(*ui), (Keys{first}));

  // The filter and the hidden set are reset first, so that the search alone narrows the list. The
  // added spaces show that the query is trimmed on this path too.
  ui->settings.filter = Filter::All;
  ui->settings.hidden.clear();
  ui->search = "  " + app_test::name_of(second) + " ";
  ids = app::visible_ids(*ui);
  ASSERT_FALSE(ids.empty());
  // Other names may contain the search text as well, so just the first hit is compared. This
  // relies on no earlier product matching the name.
  EXPECT_EQ(ids.front(), second);
}

}  // namespace
