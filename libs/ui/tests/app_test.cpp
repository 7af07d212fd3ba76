#include "kelvane_launcher_ui/state/app.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"

#include <cstdlib>

namespace {

using namespace app_test;
namespace provider = core::catalog::provider;
namespace lang = kelvane_launcher_ui::i18n::lang;

using AppConstruction = AppFixture;

TEST_F(AppConstruction, OneFreshEntryPerProductInCatalogOrder) {
  REQUIRE_BRANDED();
  make();
  const auto& products = provider::current().products;
  ASSERT_EQ(ui->entries.size(), products.size());
  ASSERT_FALSE(products.empty());
  for (std::size_t i = 0; i < products.size(); ++i) {
    const auto& e = ui->entries[i];
    EXPECT_EQ(e.product, &products[i]);
    EXPECT_FALSE(e.latest || e.installed || e.job || e.from_source || e.partial || e.fit);
    EXPECT_FALSE(e.scanned || e.download_ready || e.rollback_available);
  }
}

TEST_F(AppConstruction, StartsWithTheDocumentedValues) {
  REQUIRE_BRANDED();
  make();
  EXPECT_TRUE(ui->focused);  // the first frame is not a regained focus
  EXPECT_FALSE(ui->started || ui->checking || ui->quit_requested || ui->reduce_motion);
  EXPECT_EQ(ui->last_refresh, 0);
  EXPECT_FALSE(ui->dialog || ui->launcher_update || ui->machine || ui->sent_options);
  EXPECT_TRUE(ui->toasts.empty() && ui->pictures.empty() && ui->auto_queued.empty());
  EXPECT_TRUE(backend->sent().empty()) << "construction sends nothing";
}

TEST_F(AppConstruction, AsksCapabilitiesAndPlatformOnce) {
  make(english(), {"Show in Finder", true, false});
  for (int i = 0; i < 3; ++i) frame();
  ui->update_count();
  EXPECT_EQ(backend->capability_calls, 1);
  EXPECT_EQ(backend->platform_calls, 1);
  EXPECT_EQ(ui->capabilities, (core::protocol::Capabilities{"Show in Finder", true, false}));
  EXPECT_EQ(ui->platform, backend->FakeBackend::platform());
}

TEST(UnsignedSwitch, OnlyTheTextOneCounts) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case cases[] = {{"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"1 ", false}, {"", false},
                        {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(app::unsigned_allowed_by(c.value), c.expected) << (c.value ? c.value : "unset");
}

TEST_F(AppConstruction, ReadsTheUnsignedSwitchFromTheEnvironment) {
  ::setenv("OVLAUNCHER_ALLOW_UNSIGNED", "1", 1);
  make();
  EXPECT_TRUE(ui->unsigned_channel);
  ::setenv("OVLAUNCHER_ALLOW_UNSIGNED", "true", 1);
  make();
  EXPECT_FALSE(ui->unsigned_channel);
  ::unsetenv("OVLAUNCHER_ALLOW_UNSIGNED");
  make();
  EXPECT_FALSE(ui->unsigned_channel);
}

TEST_F(AppConstruction, BrandedFirstRunMarksEveryListedAppSeen) {
  REQUIRE_BRANDED();
  make();
  const auto& ov = ui->settings.orvik;
  EXPECT_TRUE(ov.seen_initialized);
  std::set<std::string> expected;
  for (const auto& row : provider::current().products)
    expected.insert(kelvane_launcher_ui::ov_shell::navigation::seen_key(row.key));
  EXPECT_EQ(ov.seen_apps, expected);
  EXPECT_TRUE(ov.seen_apps.contains("orvik:ovstudio"));

  // A second start with what the first one left changes nothing.
  const Settings after = ui->settings;
  make(after);
  EXPECT_EQ(ui->settings, after);
}

TEST_F(AppConstruction, AnInitialisedSeenSetIsLeftAlone) {
  REQUIRE_BRANDED();
  Settings s = english();
  s.orvik.seen_initialized = true;
  s.orvik.seen_apps = {"orvik:ovstudio"};
  make(s);
  EXPECT_EQ(ui->settings.orvik.seen_apps, (std::set<std::string>{"orvik:ovstudio"}));
}

TEST_F(AppConstruction, FontsFollowTheLanguageWithAFallbackWhenTheCjkFontIsMissing) {
  Settings s = english();
  s.language = "ja";
  make(s);
  const auto ja = *lang::Lang::from_code("ja");
  // Installed with the Japanese font exactly when the system has one.
  EXPECT_EQ(ui->font_language.has_value(), kelvane_launcher_ui::theme::cjk_font(ja).has_value());
  if (ui->font_language) {
    EXPECT_EQ(*ui->font_language, ja);
  }
  EXPECT_EQ(harness.ctx().fonts().entries.contains("CJK"), ui->font_language.has_value());

  s.language = "de";
  make(s);
  EXPECT_FALSE(ui->font_language);
}

TEST(AppLanguage, AutoAndUnknownCodesTakeTheSystemLanguage) {
  EXPECT_EQ(app::requested_language("de").code(), "de");
  EXPECT_EQ(app::requested_language("DE").code(), "de");
  EXPECT_EQ(app::requested_language("auto"), kelvane_launcher_ui::i18n::detect::system());
  EXPECT_EQ(app::requested_language("xx"), kelvane_launcher_ui::i18n::detect::system());
}

using WindowLanguage = AppFixture;

// The logic resolves the language first in every frame; the frame and the
// translation calls take that one answer, and a choice changed later in the
// frame is resolved again.
TEST_F(WindowLanguage, ResolvedOnceIntoTheStateAndHandedToTheTranslations) {
  namespace tr = kelvane_launcher_ui::i18n::translate;
  Settings s = english();
  s.language = "de";
  make(s);
  frame();
  EXPECT_EQ(ui->language.code(), "de");
  EXPECT_EQ(tr::current().code(), "de");

  ui->settings.language = "ar";
  ui->resolve_language();
  EXPECT_EQ(ui->language.code(), "ar");
  EXPECT_EQ(tr::current().code(), "ar");

  // A Chinese or Japanese choice without its font is English everywhere,
  // the logic's texts included.
  const auto ja = *lang::Lang::from_code("ja");
  ui->settings.language = "ja";
  frame();
  EXPECT_EQ(ui->language, app::window_language("ja"));
  EXPECT_EQ(ui->language.code(), kelvane_launcher_ui::theme::cjk_font(ja) ? "ja" : "en");
  EXPECT_EQ(tr::current(), ui->language);
  tr::set_current(lang::Lang::english());
}

TEST(AppConstructionGeneric, NeverTouchesTheSeenSet) {
  mode_support::use_generic_catalog();
  tk::Harness h;
  Settings s = AppFixture::english();
  app::LauncherUi ui(h.ctx(), std::make_unique<core::fake::FakeBackend>(), s);
  EXPECT_FALSE(ui.settings.orvik.seen_initialized);
  EXPECT_TRUE(ui.settings.orvik.seen_apps.empty());
  EXPECT_EQ(ui.entries.size(), provider::current().products.size());
}

TEST(AppConstructionEmpty, AnEmptyCatalogGivesNoEntriesAndFramesStillRun) {
  static const provider::Catalog empty = [] {
    auto copy = mode_support::generic_catalog();
    copy.products = {};
    return copy;
  }();
  (void)provider::ACTIVE.set(empty);
  if (!provider::current().products.empty()) GTEST_SKIP() << "another catalog is active in this process";
  tk::Harness h;
  auto fake = std::make_unique<core::fake::FakeBackend>();
  auto* backend = fake.get();
  app::LauncherUi ui(h.ctx(), std::move(fake), Settings{});
  app::StubHost host;
  EXPECT_TRUE(ui.entries.empty());
  for (int i = 0; i < 3; ++i) h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
  backend->push(ev::InstalledState{"ovstudio", installed_at("1.0.0")});
  h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
  EXPECT_EQ(ui.update_count(), 0u);
}

}  // namespace
