/*
 * Checks the texts that the views functions build from times, versions and statuses, and the
 * layout of a block of two text rows. Most tests hand fixed input and the shared ENGLISH to one
 * function and compare the whole string; two use German to show that wording and word order come
 * from the translation. The version line tests turn a LineCase row into a catalog entry with
 * line_entry, after selecting the generic catalog or requiring the branded one, because the same
 * entry reads differently under each.
 */
#include "kelvane_launcher_ui/views/views.hpp"

#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

namespace views = kelvane_launcher_ui::views;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;

namespace {

// Texts in English, the language every view below is handed.
struct English : ::testing::Test {};
// Built once and const, so no test can change the language for the next.
const Lang ENGLISH = Lang::english();

}  // namespace

using AgoText = English;
using DateText = English;

// Each limit is tried on both sides. Units are cut down, not rounded: an age of 119 seconds is
// still 1 minute. From 30 days (2592000 seconds) the date takes over. A negative age means a time
// ahead of now and reads as just now.
TEST_F(AgoText, Thresholds) {
  const std::int64_t now = 1'700'000'000;
  struct Case {
    std::int64_t d;
    std::string text;
  };
  const Case cases[] = {
      {-5, "just now"},       {0, "just now"},        {59, "just now"},
      {60, "1 min ago"},      {119, "1 min ago"},     {3599, "59 min ago"},
      {3600, "1 h ago"},      {86399, "23 h ago"},    {86400, "yesterday"},
      {172799, "yesterday"},  {172800, "2 days ago"}, {2591999, "29 days ago"},
      {2592000, views::date_text(ENGLISH, now - 2592000)},
  };
  for (const auto& c : cases) EXPECT_EQ(views::ago_text(ENGLISH, now - c.d, now), c.text) << c.d;
}

// Neither age fits in 64 bits, so it has to clamp on the side of its sign. Wrapped around, lo - hi
// would be 1 and hi - lo would be -1, and the second pair would read as just now instead of a
// date.
TEST_F(AgoText, SaturatesAtTheLimits) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(views::ago_text(ENGLISH, hi, lo), "just now");
  EXPECT_EQ(views::ago_text(ENGLISH, lo, hi), views::date_text(ENGLISH, lo));
}

// Days are floored, not cut toward zero: -1 is the last second of the day before the epoch. Years
// run through 0 without a gap. Year 0 has 366 days, so its Jan 1 is -62135596800 - 366 * 86400 =
// -62167219200, and one second earlier is in year -1.
TEST_F(DateText, KnownDates) {
  EXPECT_EQ(views::date_text(ENGLISH, 0), "Jan 1, 1970");
  EXPECT_EQ(views::date_text(ENGLISH, -1), "Dec 31, 1969");
  EXPECT_EQ(views::date_text(ENGLISH, 951'782'400), "Feb 29, 2000");
  EXPECT_EQ(views::date_text(ENGLISH, -62'135'596'800), "Jan 1, 1");
  EXPECT_EQ(views::date_text(ENGLISH, -62'135'596'801), "Dec 31, 0");
  EXPECT_EQ(views::date_text(ENGLISH, -62'167'219'201), "Dec 31, -1");
}

// The date command serves as an independent calendar; the options used are those of GNU date. The
// generator has a fixed seed, so a failing time comes back on the next run.
TEST_F(DateText, AgreesWithDateForManyTimes) {
  // Times around leap days, century rules, the epoch and far ahead.
  std::vector<std::int64_t> secs{0, -1, 59, 86399, 86400, -86400, -86401, 68'169'600, 951'782'399,
                                 951'782'400, 4'107'542'400, 4'107'542'399, -2'208'988'800,
                                 253'402'300'799, 32'503'680'000};
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 300; ++i) {
    // A xorshift step. The state must not be zero, or it would stay zero.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // The cast to signed comes before the subtraction, so times before 1970 come out negative. The
    // range is -8000000000 to 11999999999, roughly the years 1716 to 2350.
    secs.push_back(static_cast<std::int64_t>(x % 20'000'000'000ull) - 8'000'000'000ll);
  }
  // One loop prints a line per time in the order of secs, which lets the reads below pair up by
  // position. UTC and the C locale keep the day and the month names independent of the machine.
  std::ostringstream cmd;
  cmd << "for s in";
  for (auto s : secs) cmd << ' ' << s;
  cmd << "; do LC_ALL=C date -u -d @$s '+%b %-d, %Y'; done";
  // With pclose as deleter the pipe is also closed when an assertion leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.str().c_str(), "r"), pclose);
  ASSERT_TRUE(p);
  std::array<char, 256> buf{};
  for (auto s : secs) {
    ASSERT_TRUE(fgets(buf.data(), buf.size(), p.get())) << s;
    std::string want(buf.data());
    // fgets keeps the newline at the end of the line.
    want.pop_back();
    EXPECT_EQ(views::date_text(ENGLISH, s), want) << s;
  }
}

TEST_F(DateText, FollowsATranslationThatReordersThePlaceholders) {
  auto de = Lang::from_code("de");
  ASSERT_TRUE(de);
  // The template and the month name are looked up here rather than written out, so the test
  // survives a reworded translation. What it pins down is that date_text fills the placeholders by
  // name.
  std::string templ(tr::t(*de, "{month} {day}, {year}"));
  std::string text = views::date_text(*de, 951'782'400);
  std::string want = tr::fmt(templ, {{"month", tr::tr_ctx(*de, "month", "Feb")}, {"day", "29"}, {"year", "2000"}});
  EXPECT_EQ(text, want);
}

TEST_F(English, SortLabels) {
  using kelvane_launcher_ui::settings::SortKey;
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Suite), "Suite order");
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Name), "Name");
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Status), "Status");
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Installed), "Installed version");
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Latest), "Latest version");
  EXPECT_EQ(views::sort_label(ENGLISH, SortKey::Released), "Newest release");
}

TEST(CenteredLines, TwoRowsWithFourPointsBetweenAndTextHighRows) {
  kelvane_launcher_ui::toolkit::Harness h;
  namespace tk = kelvane_launcher_ui::toolkit;
  kelvane_launcher_ui::theme::apply(h.ctx(), kelvane_launcher_ui::theme::ThemeChoice::Light);
  kelvane_launcher_ui::theme::install_fonts(h.ctx(), std::nullopt);
  tk::FontId name{"semibold", 15}, tagline{"proportional", 13};
  tk::Rect first, second;
  float height = 0;
  // Each run of body overwrites the captured values, so the checks see those of the last run.
  auto body = [&](tk::Ui& ui) {
    height = views::lines_height(ui.ctx(), name, tagline);
    views::centered_lines(ui, 4, name, tagline, [&](tk::Ui& inner) {
      first = inner.text(tk::TextBlock::plain("Name", name, tk::WHITE)).rect;
      second = inner.text(tk::TextBlock::plain("Tagline", tagline, tk::WHITE)).rect;
    });
  };
  h.settle(body);
  // Together the checks also place the first row at the top: if the second ends at height, and
  // height is both rows plus 4, the first starts at about 0.
  EXPECT_NEAR(height, first.height() + 4 + second.height(), 0.01);
  EXPECT_EQ(second.min.y, first.max.y + 4);
  EXPECT_NEAR(second.max.y, height, 0.01);
}

namespace {

namespace core = kelvane_launcher_core;
namespace lr = core::protocol::latest_release;
using kelvane_launcher_ui::model::AppEntry;
using kelvane_launcher_ui::model::Status;

// 2024-03-05 12:00 UTC.
constexpr std::int64_t MARCH_5 = 1709640000;

// The status is passed to version_line beside the entry, not worked out from it, so a row can pair
// any status with any versions. The dated flag matters only when latest is set.
struct LineCase {
  Status status;
  std::optional<std::string_view> installed;  // nullopt: not installed; "": version unknown
  std::optional<std::string_view> latest;     // nullopt: no release known
  bool dated;
  const char* want;
};

// The current catalog must contain this product, as the lookup result is dereferenced directly.
// Select the catalog before calling.
AppEntry line_entry(const LineCase& c) {
  AppEntry e(*core::catalog::provider::current().find_product("ovstudio"));
  if (c.installed) {
    core::status::Installed i;
    // An empty string still marks the app as installed, but leaves the version unset.
    if (!c.installed->empty()) i.version = core::version::parse(*c.installed);
    e.installed = i;
  }
  if (c.latest) {
    core::release::Release r;
    r.tag = "v" + std::string(*c.latest);
    r.version = core::version::parse(*c.latest);
    r.name = "Orvik Studio " + std::string(*c.latest);
    if (c.dated) r.published_at = MARCH_5;
    e.latest = lr::Found{r};
  }
  return e;
}

}  // namespace

TEST_F(English, VersionLineOfTheGenericCatalog) {
  mode_support::use_generic_catalog();
  // The status picks the wording and missing parts drop out. An installed version keeps its build
  // suffix (+7), and the line for Installed leaves out the date even when there is one. With
  // nothing to say the result is one space, not an empty string.
  const LineCase cases[] = {
      {Status::UpdateAvailable, "1.2.0", "1.3.0", true, "1.2.0 installed → 1.3.0 released · Mar 5, 2024"},
      {Status::UpdateAvailable, "1.2.0", "1.3.0", false, "1.2.0 installed → 1.3.0 released"},
      {Status::UpdateAvailable, "1.2.0", std::nullopt, false, "Version 1.2.0 installed"},
      {Status::UpToDate, "1.3.0-rc.1+7", "1.3.0-rc.1", true, "Version 1.3.0-rc.1+7 · Mar 5, 2024"},
      {Status::UpToDate, "1.3.0", std::nullopt, false, "Version 1.3.0"},
      {Status::Installed, "1.3.0", "1.2.0", true, "1.3.0 installed · latest 1.2.0"},
      {Status::Checking, "1.3.0", std::nullopt, false, "Version 1.3.0 installed"},
      {Status::Installed, "", "1.3.0", true, "Installed · latest 1.3.0"},
      {Status::Available, std::nullopt, "1.3.0", true, "Version 1.3.0 · Mar 5, 2024"},
      {Status::NotAvailable, std::nullopt, "1.3.0", false, "Version 1.3.0"},
      {Status::Installed, "", std::nullopt, false, "Installed"},
      {Status::ComingSoon, std::nullopt, std::nullopt, false, "No release published yet"},
      {Status::NotAvailable, std::nullopt, std::nullopt, false, " "},
      {Status::Checking, std::nullopt, std::nullopt, false, " "},
  };
  for (const auto& c : cases) EXPECT_EQ(views::version_line(ENGLISH, line_entry(c), c.status), c.want) << c.want;

  // Failed and unpublished answers carry no latest label.
  AppEntry failed = line_entry({Status::NotAvailable, std::nullopt, std::nullopt, false, ""});
  // The entry had no release before, so a failed answer must read the same as no answer.
  failed.latest = lr::Failed{"offline"};
  EXPECT_EQ(views::version_line(ENGLISH, failed, Status::NotAvailable), " ");
}

TEST_F(English, VersionLineIsTranslated) {
  mode_support::use_generic_catalog();
  // The date changes its order too: the day comes before the month in German.
  const LineCase c{Status::UpdateAvailable, "1.2.0", "1.3.0", true, ""};
  const std::string line = views::version_line(*Lang::from_code("de"), line_entry(c), c.status);
  EXPECT_EQ(line, "1.2.0 installiert → 1.3.0 veröffentlicht · 5. März 2024");
}

TEST_F(English, VersionLineOfTheBrandedCatalogIsTheVersionSummary) {
  REQUIRE_BRANDED();
  const LineCase c{Status::UpdateAvailable, "1.2.0", "1.3.0", true, ""};
  auto e = line_entry(c);
  // For the same input the generic catalog gives both versions with an arrow and the date; here
  // the latest version leads and the date is left out.
  EXPECT_EQ(views::version_line(ENGLISH, e, c.status), "1.3.0 · Installed 1.2.0");
  EXPECT_EQ(views::version_line(ENGLISH, e, c.status), kelvane_launcher_ui::ov_shell::version_text(ENGLISH, e));
}
