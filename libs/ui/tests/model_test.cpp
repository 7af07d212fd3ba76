/*
 * Checks how an app entry turns its scan result, latest-release answer, running job, partial
 * download and build fit into a status, a status line, labels and a download answer, and how an
 * entry is found by key in a changing list. The status table runs twice, once against the branded
 * catalog and once against the generic one, because two rows differ between them. Tests of the
 * generic mode switch the process over before they build an entry, since the product row comes
 * from whichever catalog is active at that moment.
 */
#include "kelvane_launcher_ui/state/model.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "mode_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = kelvane_launcher_core;
namespace model = kelvane_launcher_ui::model;
namespace lr = core::protocol::latest_release;
namespace jp = core::protocol::job_phase;
using model::AppEntry;
using model::Status;
using model::Tone;

const core::platform::Platform MAC_ARM{core::platform::Os::MacOs, core::platform::Arch::Arm64};
const kelvane_launcher_ui::i18n::lang::Lang ENGLISH = kelvane_launcher_ui::i18n::lang::Lang::english();

// Dereferences the parse result without a check, so the text must be a valid version.
core::version::Version v(std::string_view text) { return *core::version::parse(text); }

// Builds a release whose tag is the version with a "v" in front and whose name is the product's
// name plus the version, the form the branded label test expects to be shortened.
core::release::Release release(std::string_view version, std::vector<std::string> asset_names) {
  core::release::Release r;
  r.tag = "v" + std::string(version);
  r.version = core::version::parse(version);
  r.name = "Orvik Studio " + std::string(version);
  // Assets differ only by file name and the address made from it, so the tests choose a platform's
  // build through the name alone.
  for (auto& n : asset_names) r.assets.push_back({n, 1000, "https://example.invalid/" + n, std::nullopt});
  return r;
}

// With nullopt this is a copy that exists but whose version is unknown. That is not the same as no
// copy, for which the entry's installed field stays empty.
core::status::Installed installed(std::optional<std::string_view> version) {
  core::status::Installed i;
  if (version) i.version = v(*version);
  i.path = "/Applications/Orvik Studio.app";
  return i;
}

// Looks the product up in the active catalog on each call, so a test has to switch catalogs before
// calling it. The returned row belongs to the catalog, and entries keep pointing at it.
const core::catalog::provider::CatalogApp& studio() { return *core::catalog::provider::current().find_product("ovstudio"); }

// One row of the status table: the facts an entry holds and the status expected in each mode. The
// modes part only when a release is found without a build for this platform and no fit is given:
// branded says ComingSoon, generic says NotAvailable.
struct Case {
  const char* name;
  std::optional<std::string_view> installed;          // nullopt: not installed; "": unknown version
  int latest;                                          // 0 none, 1 failed, 2 not published, 3 found
  std::string_view latest_version;                     // for found; "" none
  std::vector<std::string> assets;                     // for found
  std::optional<bool> fit_blocked;                     // nullopt: no fit
  Status branded;
  Status generic;
};

// Turns a row into an entry. It is always marked as scanned, so a Checking result in the table can
// only come from the missing release answer.
AppEntry make(const Case& c) {
  AppEntry e(studio());
  e.scanned = true;
  // Separates the two empty forms: nullopt skips this line and means no copy, while "" gives a
  // copy without a version.
  if (c.installed) e.installed = installed(c.installed->empty() ? std::nullopt : c.installed);
  switch (c.latest) {
    case 1: e.latest = lr::Failed{"offline"}; break;
    case 2: e.latest = lr::NotPublished{}; break;
    case 3: {
      // An empty latest_version is built as 1.0.0 and its version then cleared, so the release
      // still has a tag and a name but nothing to compare with an installed 1.2.0.
      auto r = release(c.latest_version.empty() ? "1.0.0" : c.latest_version, c.assets);
      if (c.latest_version.empty()) r.version.reset();
      e.latest = lr::Found{r};
      break;
    }
    // Leaves latest unset, meaning that no answer has come yet.
    default: break;
  }
  // A value of false still attaches a fit with a reason, one that warns without blocking.
  if (c.fit_blocked) e.fit = model::BuildFit{{{"Needs macOS 14", "يتطلب macOS 14"}}, *c.fit_blocked};
  return e;
}

// The 1.3.0 in these names stays the same in rows whose release is 1.2.0 or 1.3.0-beta.1; what
// counts is the product and platform part.
const std::vector<std::string> MAC = {"ovstudio-1.3.0-macos-universal.dmg"};
const std::vector<std::string> WINDOWS_ONLY = {"ovstudio-1.3.0-windows-x64.msi"};

// Versions compare by semantic versioning: 1.3.0-beta.1 sorts below 1.3.0 and the +2 of 1.3.0+2 is
// ignored, so neither is an update for an installed 1.3.0. A blocked build hides the offer only
// when nothing is installed; with 1.2.0 present the status stays UpdateAvailable. A fit that
// merely warns makes the entry Available even with just a Windows asset on a Mac.
const Case CASES[] = {
    {"nothing known yet", std::nullopt, 0, "", {}, {}, Status::Checking, Status::Checking},
    {"installed, newer release", "1.2.0", 3, "1.3.0", MAC, {}, Status::UpdateAvailable, Status::UpdateAvailable},
    {"installed, same release", "1.2.0", 3, "1.2.0", MAC, {}, Status::UpToDate, Status::UpToDate},
    {"installed, older pre-release", "1.3.0", 3, "1.3.0-beta.1", MAC, {}, Status::UpToDate, Status::UpToDate},
    {"installed, build metadata only", "1.3.0", 3, "1.3.0+2", MAC, {}, Status::UpToDate, Status::UpToDate},
    {"installed, release without version", "1.2.0", 3, "", MAC, {}, Status::Installed, Status::Installed},
    {"installed without version", "", 3, "1.3.0", MAC, {}, Status::Installed, Status::Installed},
    {"installed, lookup failed", "1.2.0", 1, "", {}, {}, Status::Installed, Status::Installed},
    // No answer arrived: nothing is known of it, so nothing is said of this
    // computer.
    {"not installed, lookup failed", std::nullopt, 1, "", {}, {}, Status::Unchecked, Status::Unchecked},
    {"not installed, not published", std::nullopt, 2, "", {}, {}, Status::ComingSoon, Status::ComingSoon},
    {"not installed, build here", std::nullopt, 3, "1.3.0", MAC, {}, Status::Available, Status::Available},
    {"not installed, no build here", std::nullopt, 3, "1.3.0", WINDOWS_ONLY, {}, Status::ComingSoon,
     Status::NotAvailable},
    {"not installed, no assets", std::nullopt, 3, "1.3.0", {}, {}, Status::ComingSoon, Status::NotAvailable},
    {"not installed, build blocked", std::nullopt, 3, "1.3.0", MAC, true, Status::NotAvailable,
     Status::NotAvailable},
    {"not installed, fit warns", std::nullopt, 3, "1.3.0", WINDOWS_ONLY, false, Status::Available,
     Status::Available},
    {"installed, newer build blocked", "1.2.0", 3, "1.3.0", MAC, true, Status::UpdateAvailable,
     Status::UpdateAvailable},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Case; without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Statuses : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Statuses, BrandedCatalog) {
  // FAIL returns from the test body, so a leftover generic catalog is reported as such and not as
  // a row of wrong statuses.
  REQUIRE_BRANDED();
  const auto& c = GetParam();
  EXPECT_EQ(make(c).status(MAC_ARM, true), c.branded);
}

TEST_P(Statuses, GenericCatalog) {
  mode_support::use_generic_catalog();
  const auto& c = GetParam();
  EXPECT_EQ(make(c).status(MAC_ARM, true), c.generic);
}

// GoogleTest takes only letters, digits and underscores in parameter names, so "installed, same
// release" becomes "installed__same_release". Row names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Entry, Statuses, testing::ValuesIn(CASES), [](const auto& info) {
  std::string n = info.param.name;
  for (auto& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(AppEntryStatus, UnscannedIsCheckingOnlyWhenTheBackendInstalls) {
  REQUIRE_BRANDED();
  AppEntry e(studio());
  e.latest = lr::Found{release("1.3.0", MAC)};
  // With true as second argument, the entry waits for its scan although a release is already
  // known; with false the missing scan is passed over and the Mac build gives Available.
  EXPECT_EQ(e.status(MAC_ARM, true), Status::Checking);
  EXPECT_EQ(model::status_text(ENGLISH, Status::Checking, true), (model::StatusText{"Checking…", Tone::Faint}));
  EXPECT_EQ(e.status(MAC_ARM, false), Status::Available);
  // Scanned with no copy and no answer yet: still checking.
  AppEntry fresh(studio());
  fresh.scanned = true;
  EXPECT_EQ(fresh.status(MAC_ARM, true), Status::Checking);
}

// Available is listed with both values of can_install, and its text loses "to install" when the
// value is false.
TEST(AppEntryStatus, StatusTextsAndTones) {
  struct Row {
    Status status;
    bool can_install;
    const char* text;
    Tone tone;
  } rows[] = {
      {Status::Checking, true, "Checking…", Tone::Faint},
      {Status::Available, true, "Available to install", Tone::Link},
      {Status::Available, false, "Available", Tone::Link},
      {Status::UpToDate, true, "Installed · up to date", Tone::Success},
      {Status::UpdateAvailable, true, "Update available", Tone::Warning},
      {Status::Installed, true, "Installed", Tone::Muted},
      {Status::NotAvailable, true, "Not available here", Tone::Faint},
      {Status::ComingSoon, true, "Coming soon", Tone::Faint},
      {Status::Unchecked, true, "Couldn't check yet", Tone::Faint},
  };
  for (const auto& r : rows)
    EXPECT_EQ(model::status_text(ENGLISH, r.status, r.can_install), (model::StatusText{r.text, r.tone})) << r.text;
}

// One entry is changed step by step, so each expectation rests on the assignments before it and
// the steps can't be reordered.
TEST(AppEntryStatus, StatusLineFollowsJobsPausesAndBlockedBuilds) {
  REQUIRE_BRANDED();
  auto line = [](const AppEntry& e) { return model::entry_status_text(ENGLISH, e, e.status(MAC_ARM, true), true); };
  AppEntry e(studio());
  e.scanned = true;
  e.latest = lr::Found{release("1.3.0", MAC)};
  EXPECT_EQ(line(e), (model::StatusText{"Available to install", Tone::Link}));
  e.job = jp::Downloading{10, 100};
  EXPECT_EQ(line(e), (model::StatusText{"Downloading…", Tone::Link}));
  e.job = jp::Reconnecting{10, 100};
  EXPECT_EQ(line(e), (model::StatusText{"Reconnecting…", Tone::Warning}));
  e.job = jp::Verifying{};
  // The partial bytes don't show while a job is set. Once the job is reset they turn the line into
  // "Download paused", or "Update paused" when a copy is installed.
  e.partial = model::PartialBytes{10, 100};
  // Verifying is shown by the action area; the line keeps the status.
  EXPECT_EQ(line(e), (model::StatusText{"Available to install", Tone::Link}));
  e.job.reset();
  EXPECT_EQ(line(e), (model::StatusText{"Download paused", Tone::Warning}));
  e.installed = installed("1.2.0");
  EXPECT_EQ(line(e), (model::StatusText{"Update paused", Tone::Warning}));
  e.job = jp::Downloading{10, 100};
  EXPECT_EQ(line(e), (model::StatusText{"Updating…", Tone::Link}));

  // A blocked build outranks everything, also a failed lookup.
  e.fit = model::BuildFit{{{"Needs macOS 14", "يتطلب macOS 14"}}, true};
  EXPECT_EQ(line(e), (model::StatusText{"Build blocked", Tone::Warning}));
  e.latest = lr::Failed{"offline"};
  EXPECT_EQ(line(e), (model::StatusText{"Build blocked", Tone::Warning}));
  // The blocking fit is still set here, yet with nothing published, no job and no partial bytes
  // the line goes back to "Installed".
  e.latest = lr::NotPublished{};
  e.job.reset();
  e.partial.reset();
  EXPECT_EQ(line(e), (model::StatusText{"Installed", Tone::Muted}));
}

TEST(AppEntryStatus, GenericCatalogNeverSaysBuildBlocked) {
  mode_support::use_generic_catalog();
  AppEntry e(studio());
  e.scanned = true;
  e.latest = lr::Found{release("1.3.0", MAC)};
  e.fit = model::BuildFit{{{"Needs macOS 14", "يتطلب macOS 14"}}, true};
  // The same kind of blocking fit gives "Build blocked" in the branded mode; here the line keeps
  // the plain text of its status.
  EXPECT_EQ(model::entry_status_text(ENGLISH, e, e.status(MAC_ARM, true), true),
            (model::StatusText{"Not available here", Tone::Faint}));
}

TEST(AppEntryLabels, LatestAndInstalledLabels) {
  REQUIRE_BRANDED();
  AppEntry e(studio());
  EXPECT_EQ(e.latest_label(), std::nullopt);
  EXPECT_EQ(e.installed_label(ENGLISH), std::nullopt);
  e.latest = lr::NotPublished{};
  EXPECT_EQ(e.latest_label(), std::nullopt);
  // Branded: the release's name without the product's name.
  e.latest = lr::Found{release("1.3.0-rc.1", MAC)};
  EXPECT_EQ(e.latest_label(), "1.3.0-rc.1");
  auto r = release("1.3.0", MAC);
  r.name = "Spring update";
  e.latest = lr::Found{r};
  // "Spring update" doesn't carry the product's name, so the label falls back to the version,
  // without the tag's "v".
  EXPECT_EQ(e.latest_label(), "1.3.0");
  e.installed = installed("1.2.0-beta.2+7");
  EXPECT_EQ(e.installed_label(ENGLISH), "1.2.0-beta.2+7");
  e.installed = installed(std::nullopt);
  // A copy of unknown version is labelled with the translated word for installed, hence the German
  // check below.
  EXPECT_EQ(e.installed_label(ENGLISH), "Installed");
  EXPECT_EQ(e.installed_label(*kelvane_launcher_ui::i18n::lang::Lang::from_code("de")), "Installiert");
}

TEST(AppEntryLabels, GenericLatestLabelIsTheVersionOrTag) {
  mode_support::use_generic_catalog();
  AppEntry e(studio());
  auto r = release("1.3.0", MAC);
  // A label taken from this name would read "9", which tells it apart from the version expected
  // below.
  r.name = "Orvik Studio 9";
  e.latest = lr::Found{r};
  EXPECT_EQ(e.latest_label(), "1.3.0");
  r.version.reset();
  r.tag = "nightly-42";
  e.latest = lr::Found{r};
  EXPECT_EQ(e.latest_label(), "nightly-42");
}

// Reasons are joined with a newline in their given order. A regional code such as ar-EG gets the
// English text, and a fit without reasons gives an empty string.
TEST(BuildFitText, ArabicOnlyForExactlyAr) {
  model::BuildFit fit{{{"Needs macOS 14", "يتطلب macOS 14"}, {"Runs translated", "يعمل بالترجمة"}}, false};
  EXPECT_EQ(fit.text("ar"), "يتطلب macOS 14\nيعمل بالترجمة");
  EXPECT_EQ(fit.text("ar-EG"), "Needs macOS 14\nRuns translated");
  EXPECT_EQ(fit.text("en"), "Needs macOS 14\nRuns translated");
  EXPECT_EQ(model::BuildFit{}.text("ar"), "");
}

TEST(AppEntryClone, IsADeepCopySharingTheProductRow) {
  AppEntry e(studio());
  e.latest = lr::Found{release("1.3.0", MAC)};
  e.fit = model::BuildFit{{{"a", "b"}}, true};
  AppEntry copy = e.clone();
  // Emptying the original after the clone would also empty the copy if the two shared their lists;
  // the copy must still hold one asset and one reason.
  std::get<lr::Found>(*e.latest).release.assets.clear();
  e.fit->reasons.clear();
  EXPECT_EQ(copy.product, e.product);
  EXPECT_EQ(std::get<lr::Found>(*copy.latest).release.assets.size(), 1u);
  EXPECT_EQ(copy.fit->reasons.size(), 1u);
}

// The answer is worked out again whenever what it was found from changes:
// the release's builds (also changed in place), the platform or the product.
TEST(AppEntryDownload, FollowsTheBuildsThePlatformAndTheProduct) {
  AppEntry e(studio());
  e.latest = lr::Found{release("1.3.0", WINDOWS_ONLY)};
  const core::platform::Platform windows{core::platform::Os::Windows, core::platform::Arch::X64};
  EXPECT_FALSE(e.has_download(MAC_ARM));
  EXPECT_TRUE(e.has_download(windows));
  // The answer for Windows came in between, so a remembered result that ignored the platform would
  // wrongly be true here.
  EXPECT_FALSE(e.has_download(MAC_ARM)) << "asked again for the first platform";
  // The release object and its number of assets stay the same, so only a look at the names can
  // notice this change.
  std::get<lr::Found>(*e.latest).release.assets[0].name = MAC[0];
  EXPECT_TRUE(e.has_download(MAC_ARM)) << "a build renamed in place";
  std::get<lr::Found>(*e.latest).release.assets.push_back({WINDOWS_ONLY[0], 1, "https://example.invalid/w", {}});
  EXPECT_TRUE(e.has_download(windows)) << "a build added";
  e.latest = lr::Found{release("1.3.0", WINDOWS_ONLY)};
  EXPECT_FALSE(e.has_download(MAC_ARM)) << "a new release";
  // Another product's builds do not fit under this product's name.
  const auto* notes = core::catalog::provider::current().find_product("ovnotes");
  ASSERT_NE(notes, nullptr);
  e.latest = lr::Found{release("1.3.0", MAC)};
  EXPECT_TRUE(e.has_download(MAC_ARM));
  // Only the product pointer changes; the asset is still named for ovstudio and so can't serve
  // ovnotes.
  e.product = notes;
  EXPECT_FALSE(e.has_download(MAC_ARM)) << "the same builds for another product";
}

// An entry found by its key after the list was replaced, reordered,
// shortened or changed in place.
TEST(EntryIndex, FindsAnEntryByItsKeyAsTheListChanges) {
  const auto& catalog = core::catalog::provider::current();
  ASSERT_GE(catalog.products.size(), 3u);
  const auto& a = catalog.products[0];
  const auto& b = catalog.products[1];
  const auto& c = catalog.products[2];
  model::EntryIndex index;
  std::vector<AppEntry> list{AppEntry(a), AppEntry(b), AppEntry(c)};
  // One index serves all lookups while the list changes under it, so a position it remembers has
  // to be checked against the list passed in.
  auto place = [&](std::string_view key) { return index.find(list, key); };
  EXPECT_EQ(place(b.key), 1u);
  EXPECT_EQ(place(c.key), 2u);
  EXPECT_EQ(place(a.key), 0u);
  EXPECT_EQ(place("no-such-app"), std::nullopt);

  list = {AppEntry(c), AppEntry(a), AppEntry(b)};  // replaced
  EXPECT_EQ(place(a.key), 1u);
  EXPECT_EQ(place(b.key), 2u);
  std::swap(list[0], list[2]);  // reordered in place
  EXPECT_EQ(place(c.key), 2u);
  EXPECT_EQ(place(b.key), 0u);
  // The list was b, a, c after the swap; this makes it b, c, c and the next line b, c. So c is
  // found at 1, b at 0, and a is gone although it was found earlier.
  list[1] = AppEntry(c);  // another app in a's place
  list.pop_back();        // and the list shortened
  EXPECT_EQ(place(c.key), 1u);
  EXPECT_EQ(place(b.key), 0u);
  EXPECT_EQ(place(a.key), std::nullopt);
}
