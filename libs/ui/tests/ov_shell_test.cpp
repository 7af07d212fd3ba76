/*
 * Tests the words and links the shell shows for a product: sizes, release names, the version line,
 * notes, page addresses and detail texts. Most tests build an entry from a catalog product, set
 * its latest release, installed copy or build verdict by hand, and compare the resulting string.
 * The link and the version label are also drawn in a test harness, where they are found by their
 * accessible names. Tests that look products up in the current catalog ask for the branded one
 * first.
 */
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace ov_shell = kelvane_launcher_ui::ov_shell;
namespace model = kelvane_launcher_ui::model;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
namespace lr = core::protocol::latest_release;
namespace tk = kelvane_launcher_ui::toolkit;

const lang::Lang ENGLISH = lang::Lang::english();

// Without a version the release is tagged "nightly" and its version stays unset. A size of 0 adds
// no asset, which is how the tests get a release with no download size to show.
core::release::Release release(std::optional<std::string_view> version, std::string name, std::uint64_t size = 0) {
  core::release::Release r;
  r.tag = version ? "v" + std::string(*version) : "nightly";
  if (version) r.version = core::version::parse(*version);
  r.name = std::move(name);
  if (size) r.assets.push_back({"ovstudio-1.3.0-macos-universal.dmg", size, "https://example.invalid/a.dmg", {}});
  return r;
}

// The lookup result is dereferenced unchecked, so the key must exist in the current catalog.
model::AppEntry entry(std::string_view key) { return model::AppEntry(*provider::current().find_product(key)); }

// Passing nullopt describes a copy that is installed but whose version is unknown, which differs
// from an entry with no installed copy.
core::status::Installed installed(std::optional<std::string_view> version) {
  core::status::Installed i;
  if (version) i.version = core::version::parse(*version);
  return i;
}

std::string site() { return std::string(kelvane_build::website); }

}  // namespace

// Units step by 1000, and from KB upwards one decimal is shown. The unit is chosen before
// rounding: 999,999,999 bytes is still below a GB, so it reads 1000.0 MB. GB is the largest unit,
// even for the highest 64-bit value.
TEST(SizeText, DecimalUnitsInBothLanguages) {
  struct Row {
    std::uint64_t bytes;
    const char* en;
    const char* ar;
  } rows[] = {
      {0, "0 B", "0 بايت"},
      {999, "999 B", "999 بايت"},
      {1'000, "1.0 KB", "1.0 ك.ب"},
      {1'500'000, "1.5 MB", "1.5 م.ب"},
      {999'999'999, "1000.0 MB", "1000.0 م.ب"},
      {1'000'000'000, "1.0 GB", "1.0 غ.ب"},
      {UINT64_MAX, "18446744073.7 GB", "18446744073.7 غ.ب"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ov_shell::size_text(r.bytes, "en"), r.en);
    EXPECT_EQ(ov_shell::size_text(r.bytes, "ar"), r.ar);
    EXPECT_EQ(ov_shell::size_text(r.bytes, "ar-EG"), r.ar);
  }
  // A code shorter than "ar" must not be taken for Arabic.
  EXPECT_EQ(ov_shell::size_text(1'000, "a"), "1.0 KB");
}

// Notes that are a JSON object are treated as texts by language code. The first of the three
// languages that is present decides, so a number under "de" gives an empty text and does not fall
// through to English. An object with none of them is empty as well. Anything else, such as
// markdown, an array or JSON cut off before its end, is returned unchanged.
TEST(LocalizedNotes, PicksTheLanguageThenEnglishThenArabic) {
  struct Row {
    const char* code;
    const char* notes;
    const char* want;
  } rows[] = {
      {"en", R"({"ar":"ملاحظات"})", "ملاحظات"},
      {"de", R"({"ar":"ملاحظات"})", "ملاحظات"},
      {"pt-BR", R"({"pt-BR":"Notas","en":"Notes"})", "Notas"},
      {"de", R"({"pt-BR":"Notas","en":"Notes","ar":"ملاحظات"})", "Notes"},
      {"de", R"({"de":5,"en":"Notes"})", ""},
      {"de", R"({"fr":"Notes"})", ""},
      {"en", "Plain **markdown** notes", "Plain **markdown** notes"},
      {"en", R"(["en"])", R"(["en"])"},
      {"en", R"({"en":"Notes")", R"({"en":"Notes")"},
      {"en", "", ""},
  };
  for (const auto& r : rows) {
    const lang::Lang language = *lang::Lang::from_code(r.code);
    EXPECT_EQ(ov_shell::localized_notes(language, r.notes), r.want) << r.code << " " << r.notes;
  }
}

TEST(ReleaseLabel, DropsTheProductNameOnlyWhenSomethingFollows) {
  const auto& studio = *provider::orvik::ORVIK.find_product("ovstudio");
  // The cases below depend on this exact name, so a changed catalog entry stops the test here.
  ASSERT_EQ(studio.name, "Orvik Studio");
  // The product name is only removed together with the space after it, leaving "1.3". If nothing
  // remains, or the name merely begins alike as in "Orvik Studios 2", the version 1.3.0 is used. A
  // release without a version falls back to its tag, "nightly".
  EXPECT_EQ(ov_shell::release_label(studio, release("1.3.0", "Orvik Studio 1.3")), "1.3");
  EXPECT_EQ(ov_shell::release_label(studio, release("1.3.0", "Orvik Studio ")), "1.3.0");
  EXPECT_EQ(ov_shell::release_label(studio, release("1.3.0", "Orvik Studio")), "1.3.0");
  EXPECT_EQ(ov_shell::release_label(studio, release("1.3.0", "Orvik Studios 2")), "1.3.0");
  EXPECT_EQ(ov_shell::release_label(studio, release(std::nullopt, "Spring")), "nightly");
}

TEST(VersionText, MainPartSizeAndInstalledCopy) {
  REQUIRE_BRANDED();
  auto e = entry("ovstudio");
  // An entry whose latest release has not been looked up reads the same as one that is not
  // published.
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Coming soon");
  e.latest = lr::NotPublished{};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Coming soon");
  // The line is made of up to three parts joined by a middle dot: the release label, the size of
  // its file and the installed copy. Parts with nothing to say are left out together with their
  // dot.
  e.latest = lr::Found{release("1.3.0", "Orvik Studio 1.3", 1'500'000)};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "1.3 · 1.5 MB");
  e.installed = installed("1.2.0");
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "1.3 · 1.5 MB · Installed 1.2.0");
  e.latest = lr::Found{release("1.3.0", "Orvik Studio 1.3")};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "1.3 · Installed 1.2.0");
  // A lookup that failed names no version; "Build blocked" only where the
  // channel's verified index judged the build.
  e.latest = lr::Failed{"couldn't reach 127.0.0.1:47613 (Connection refused)"};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Installed 1.2.0");
  // With the flag false the verdict is ignored. With it true, as below, "Build blocked" takes the
  // place of the release label.
  e.fit = model::BuildFit{{}, false};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Installed 1.2.0");
  e.fit = model::BuildFit{{{"Invalid index signature", "توقيع غير صالح"}}, true};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Build blocked · Installed 1.2.0");
  {
    const lang::Lang arabic = *lang::Lang::from_code("ar");
    e.latest = lr::Found{release("1.3.0", "Orvik Studio 1.3", 1'500'000)};
    // Clears the installed copy and the verdict left over from the English checks, so only the
    // release part remains.
    e.installed.reset();
    e.fit.reset();
    EXPECT_EQ(ov_shell::version_text(arabic, e), "1.3 · 1.5 م.ب");
    e.latest = lr::Failed{"offline"};
    // With a failed lookup, no installed copy and no verdict, the line is empty.
    EXPECT_EQ(ov_shell::version_text(arabic, e), "");
    e.fit = model::BuildFit{{{"Invalid index signature", "توقيع غير صالح"}}, true};
    EXPECT_EQ(ov_shell::version_text(arabic, e), std::string(tr::t(arabic, "Build blocked")));
    // Shows that a translation exists. The check above would also pass if the lookup just handed
    // back the English words.
    EXPECT_NE(ov_shell::version_text(arabic, e), "Build blocked");
  }
}

// The last number of a machine version holds the channel's patch times 100 plus its revision. So
// 305 splits into patch 3 and r5, and 65499 into 654 and r99. A remainder of 0, as in 1.0.0 and
// 1.0.100, means no revision and no channel name. Versions with a pre-release or build suffix have
// none either.
TEST(ChannelBuildLabel, MachineVersionsAsTheChannelNamesTheirBuilds) {
  const std::pair<std::string_view, std::optional<std::string>> rows[] = {
      {"1.0.1", "1.0.0 r1"},        {"1.1.1", "1.1.0 r1"},  {"2.4.305", "2.4.3 r5"},
      {"1.2.65499", "1.2.654 r99"}, {"1.0.0", std::nullopt}, {"1.0.100", std::nullopt},
      {"1.0.1-rc.1", std::nullopt}, {"1.0.1+7", std::nullopt},
  };
  for (const auto& [machine, named] : rows)
    EXPECT_EQ(ov_shell::channel_build_label(*core::version::parse(machine)), named) << machine;
}

// One build, one name: the card's version line names the installed copy in
// the words it names the latest release with.
TEST(VersionText, TheInstalledBuildIsNamedLikeTheRelease) {
  REQUIRE_BRANDED();
  auto e = entry("ovnotes");
  // Version 1.0.1 translates to "1.0.0 r1", which is also what the release is called once the
  // product name is removed. That agreement is the sign that the channel's naming applies to the
  // installed copy too.
  e.latest = lr::Found{release("1.0.1", "Orvik Notes 1.0.0 r1", 1'500'000)};
  e.installed = installed("1.0.1");
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "1.0.0 r1 · 1.5 MB · Installed 1.0.0 r1");
  // A newer build published: the older installed one by its channel name.
  e.latest = lr::Found{release("1.1.1", "Orvik Notes 1.1.0 r1", 1'500'000)};
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "1.1.0 r1 · 1.5 MB · Installed 1.0.0 r1");
  EXPECT_EQ(e.latest_label(), "1.1.0 r1");
  // Releases not named the channel's way keep the version's own text.
  e.latest = lr::Found{release("3.1.5", "Orvik Notes 3.1.5")};
  e.installed = installed("3.1.2");
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "3.1.5 · Installed 3.1.2");
  // Nothing to compare with: the version as it is.
  e.latest = lr::Failed{"offline"};
  e.installed = installed("1.0.1");
  EXPECT_EQ(ov_shell::version_text(ENGLISH, e), "Installed 1.0.1");
  e.installed = installed(std::nullopt);
  // An installed copy of unknown version still gets the bare word, while an entry with no
  // installed copy gets no label at all.
  EXPECT_EQ(ov_shell::installed_version_label(ENGLISH, e), "Installed");
  e.installed.reset();
  EXPECT_EQ(ov_shell::installed_version_label(ENGLISH, e), std::nullopt);
}

TEST(ProductPage, RepositoryPagesAndTheMakersSite) {
  REQUIRE_BRANDED();
  EXPECT_EQ(ov_shell::product_page("ovstudio", "en"), site() + "/products/ovstudio/");
  EXPECT_EQ(ov_shell::product_page("ovstudio", "ar"), site() + "/ar/products/ovstudio/");
  // A regional Arabic code leads to the same /ar/ pages as "ar" itself.
  EXPECT_EQ(ov_shell::product_page("ovstudio", "ar-EG"), site() + "/ar/products/ovstudio/");
  // A key the catalog does not know gets the launcher's own page.
  EXPECT_EQ(ov_shell::product_page("nope", "en"), site() + "/products/ovlauncher/");
  EXPECT_EQ(ov_shell::product_page("nope", "ar"), site() + "/ar/products/ovlauncher/");
}

TEST(ProductPage, EmptyRepositoryPageAndVanishedProducts) {
  REQUIRE_BRANDED();
  auto products = provider::dynamic::snapshot_repository_products();
  ASSERT_FALSE(products.empty());
  // Prepares two different situations: ovlens disappears from the catalog, while ovstudio stays
  // but has no page. The first falls back to the launcher's page, and the second returns an empty
  // address.
  std::erase_if(products, [](const auto& p) { return p.id == "ovlens"; });
  for (auto& p : products)
    if (p.id == "ovstudio") p.page = {"", ""};
  ASSERT_TRUE(provider::dynamic::replace_repository_products(products).ok());
  EXPECT_EQ(ov_shell::product_page("ovstudio", "en"), "");
  EXPECT_EQ(ov_shell::product_page("ovlens", "en"), site() + "/products/ovlauncher/");

  // The button is drawn all the same and hands the empty address on.
  tk::Harness h{{400, 200}};
  ui_test::setup(h.ctx());
  auto body = [](tk::Ui& ui) { ov_shell::product_link(ui, ENGLISH, "ovstudio"); };
  // The button's position is only known after layout, so the frames have to settle before it can
  // be found and clicked.
  h.settle(body);
  const auto* button = h.find("Product page", tk::Role::Button);
  ASSERT_NE(button, nullptr);
  EXPECT_GE(button->rect.height(), 28.0f);
  h.click(button->rect, body);
  // The opened addresses are read from the frame drawn after the click.
  EXPECT_EQ(h.frame(body).open_urls, std::vector<std::string>{""});
}

TEST(ProductLink, OpensTheLocalizedPageAndRunsRightToLeftInArabic) {
  REQUIRE_BRANDED();
  for (const char* code : {"en", "ar"}) {
    const lang::Lang language = *lang::Lang::from_code(code);
    tk::Harness h{{400, 200}};
    ui_test::setup(h.ctx());
    auto body = [&](tk::Ui& ui) { ui.horizontal([&](tk::Ui& row) { ov_shell::product_link(row, language, "ovnotes"); }); };
    h.settle(body);
    const auto* button = h.find(tr::t(language, "Product page"), tk::Role::Button);
    ASSERT_NE(button, nullptr) << code;
    h.click(button->rect, body);
    // Takes the expected address from product_page(), whose exact results are covered by the tests
    // above, so this only checks that the button passes it on.
    EXPECT_EQ(h.frame(body).open_urls, std::vector<std::string>{ov_shell::product_page("ovnotes", code)});
  }
}

TEST(VersionLabel, OneWeakLabelPerPieceWithDotsBetween) {
  for (const char* code : {"en", "ar"}) {
    const lang::Lang language = *lang::Lang::from_code(code);
    tk::Harness h{{600, 200}};
    ui_test::setup(h.ctx());
    // The widget receives the finished line and splits it at the dots. Each dot becomes a label of
    // its own, so three parts give five labels.
    auto body = [&](tk::Ui& ui) { ov_shell::version_label(ui, language, "1.3 · 1.5 MB · Installed 1.2.0"); };
    h.settle(body);
    h.frame(body);
    std::vector<std::string> labels;
    std::vector<float> xs;
    for (const auto& n : h.ctx().access_list()) {
      labels.push_back(n.name);
      xs.push_back(n.rect.min.x);
    }
    // The order of the labels is the same in both languages. Only their horizontal positions are
    // mirrored, which the loop below checks.
    EXPECT_EQ(labels, (std::vector<std::string>{"1.3", "·", "1.5 MB", "·", "Installed 1.2.0"})) << code;
    // Guards the loop, which compares each position with the one before it.
    ASSERT_EQ(xs.size(), 5u);
    // The pieces follow each other in reading order: rightwards, or leftwards in Arabic.
    for (std::size_t i = 1; i < xs.size(); ++i) {
      if (std::string_view(code) == "ar")
        EXPECT_LT(xs[i], xs[i - 1]);
      else
        EXPECT_GT(xs[i], xs[i - 1]);
    }
  }
}

TEST(TamselOpenToUpdate, OnlyWhenTheLauncherCannotInstallTheNewerRelease) {
  REQUIRE_BRANDED();
  struct Row {
    const char* key;
    std::optional<std::string_view> installed;
    std::optional<std::string_view> latest;
    const char* notes;
    bool want;
  } rows[] = {
      {"ovtamsel", "1.0.0", "1.1.0", "", true},
      {"ovtamsel", "1.0.0", "1.1.0", "Fixes and speed", true},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":"1.1.0"})", false},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":"v1.0.1"})", false},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":"1.0.0"})", true},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":"0.9.0"})", true},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":110})", true},
      {"ovtamsel", "1.0.0", "1.1.0", R"({"installer_version":"soon"})", true},
      {"ovtamsel", "1.0.0+1", "1.0.0+2", "", true},
      {"ovtamsel", "1.0.0+1", "1.0.0+2", R"({"installer_version":"1.0.0+2"})", false},
      {"ovtamsel", "1.0.0", "1.0.0", "", false},
      {"ovtamsel", "1.1.0", "1.0.0", "", false},
      {"ovtamsel", std::nullopt, "1.1.0", "", false},
      {"ovtamsel", "1.0.0", std::nullopt, "", false},
      {"ovstudio", "1.0.0", "1.1.0", "", false},
  };
  for (const auto& r : rows) {
    // A fresh entry for each row keeps one row's release and installed copy from leaking into the
    // next.
    auto e = entry(r.key);
    e.installed = installed(r.installed);
    auto rel = release(r.latest, "Tamsel");
    rel.notes = r.notes;
    e.latest = lr::Found{rel};
    EXPECT_EQ(ov_shell::tamsel_open_to_update(e), r.want)
        << r.key << " " << r.installed.value_or("-") << " → " << r.latest.value_or("-") << " " << r.notes;
  }
  auto e = entry("ovtamsel");
  e.latest = lr::Found{release("1.1.0", "Tamsel")};
  EXPECT_FALSE(ov_shell::tamsel_open_to_update(e));  // not installed at all
  // The row's status text follows the same rule: with plain notes and a newer release it tells the
  // user to open Tamsel.
  e.installed = installed("1.0.0");
  EXPECT_EQ(model::entry_status_text(ENGLISH, e, model::Status::UpdateAvailable, true).text,
            "Update available — open Tamsel to update");
}

TEST(DetailText, RepositoryTextsInTheirLanguageElseTheCatalog) {
  REQUIRE_BRANDED();
  namespace orvik_ui = kelvane_launcher_ui::orvik_ui;
  EXPECT_EQ(orvik_ui::detail_text(ENGLISH, "ovstudio", "Creative"), "Creative");
  EXPECT_EQ(orvik_ui::detail_text(ENGLISH, "ovstudio", "Orvik Studio"), "Orvik Studio");
  // Text that the catalog has no translation for is passed through unchanged.
  EXPECT_EQ(orvik_ui::detail_text(ENGLISH, "ovstudio", "Something else"), "Something else");
  const lang::Lang arabic = *lang::Lang::from_code("ar");
  EXPECT_EQ(orvik_ui::detail_text(arabic, "ovstudio", "Creative"), "إبداع");
  EXPECT_EQ(orvik_ui::detail_text(arabic, "ovstudio", "Orvik Studio"), "Orvik Studio");
}

// The core repository's taglines are its categories: a card reads them in
// the window's language, as the navigation panel does, not in English.
TEST(DetailText, ATaglineReadsInTheWindowsLanguageWhereTheCatalogKnowsIt) {
  REQUIRE_BRANDED();
  namespace orvik_ui = kelvane_launcher_ui::orvik_ui;
  const struct {
    const char* code;
    const char* creative;
  } cases[] = {{"de", "Kreativ"}, {"fr", "Création"}, {"ru", "Творчество"}, {"ja", "クリエイティブ"}};
  for (const auto& c : cases) {
    const lang::Lang lang = *lang::Lang::from_code(c.code);
    EXPECT_EQ(orvik_ui::detail_text(lang, "ovstudio", "Creative"), c.creative) << c.code;
    // A product name stays as it is in every language, unlike the category word beside it.
    EXPECT_EQ(orvik_ui::detail_text(lang, "ovstudio", "Orvik Studio"), "Orvik Studio") << c.code;
  }
}

TEST(DetailText, GenericCatalogKeepsTheText) {
  // Under the generic catalog the same call that gives an Arabic word in the branded one returns
  // its input, even for a known category.
  mode_support::use_generic_catalog();
  const lang::Lang arabic = *lang::Lang::from_code("ar");
  EXPECT_EQ(kelvane_launcher_ui::orvik_ui::detail_text(arabic, "ovstudio", "Creative"), "Creative");
}
