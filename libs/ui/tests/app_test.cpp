/*
 * Covers what a LauncherUi holds right after construction and how it settles on a language. The
 * first tests look at entries, start values, capabilities, the environment switch, the set of seen
 * apps and the fonts; the next follow a language code from the settings through resolve_language
 * into the state, and then into two windows drawn in turn. The last two run on a different active
 * catalog, which they set before building their window because the entries are made from it.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/views/footer.hpp"
#include "kelvane_launcher_ui/views/toasts_view.hpp"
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
    // Compares addresses: an entry points at the catalog's own row instead of holding a copy, so
    // the catalog has to outlive the window.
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
  // Frames and update_count have to work from the values stored at construction; one more question
  // to the backend would raise the counters above 1.
  for (int i = 0; i < 3; ++i) frame();
  ui->update_count();
  EXPECT_EQ(backend->capability_calls, 1);
  EXPECT_EQ(backend->platform_calls, 1);
  EXPECT_EQ(ui->capabilities, (core::protocol::Capabilities{"Show in Finder", true, false}));
  // The qualified name calls the base class directly and goes past the counting override.
  EXPECT_EQ(ui->platform, backend->FakeBackend::platform());
}

TEST(UnsignedSwitch, OnlyTheTextOneCounts) {
  struct Case {
    const char* value;
    bool expected;
  };
  // The match is exact: other words for yes and a 1 with a space on either side do not count. The
  // null pointer stands for a variable that is not set, and the message replaces it because it
  // must not be streamed as text.
  const Case cases[] = {{"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"1 ", false}, {"", false},
                        {nullptr, false}};
  for (const auto& c : cases) EXPECT_EQ(app::unsigned_allowed_by(c.value), c.expected) << (c.value ? c.value : "unset");
}

TEST_F(AppConstruction, ReadsTheUnsignedSwitchFromTheEnvironment) {
  ::setenv("OVLAUNCHER_ALLOW_UNSIGNED", "1", 1);
  // The switch is read during construction, so each change to the environment needs a new window.
  // The variable is removed before the last one, which leaves nothing behind for later tests.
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
  // Built from the catalog with the same key function, since the stored names carry a prefix:
  // "ovstudio" is kept as "orvik:ovstudio".
  std::set<std::string> expected;
  for (const auto& row : provider::current().products)
    expected.insert(kelvane_launcher_ui::ov_shell::navigation::seen_key(row.key));
  EXPECT_EQ(ov.seen_apps, expected);
  EXPECT_TRUE(ov.seen_apps.contains("orvik:ovstudio"));

  // A second start with what the first one left changes nothing.
  const Settings after = ui->settings;
  // The settings were copied out beforehand because make() destroys the window that held them.
  make(after);
  EXPECT_EQ(ui->settings, after);
}

TEST_F(AppConstruction, AnInitialisedSeenSetIsLeftAlone) {
  REQUIRE_BRANDED();
  // The flag is set and one app is listed, so construction must take the set as it is and not fill
  // it up from the catalog.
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
  // Dereferencing is fine only because "ja" is a known code; from_code gives an optional.
  const auto ja = *lang::Lang::from_code("ja");
  // Installed with the Japanese font exactly when the system has one.
  EXPECT_EQ(ui->font_language.has_value(), kelvane_launcher_ui::theme::cjk_font(ja).has_value());
  if (ui->font_language) {
    EXPECT_EQ(*ui->font_language, ja);
  }
  // The context's font table must agree with the state, whether or not this system has the font.
  EXPECT_EQ(harness.ctx().fonts().entries.contains("CJK"), ui->font_language.has_value());

  // German needs no CJK font, so the same context with a new window must end up without a font
  // language.
  s.language = "de";
  make(s);
  EXPECT_FALSE(ui->font_language);
}

TEST(AppLanguage, AutoAndUnknownCodesTakeTheSystemLanguage) {
  // Case does not matter for a known code. The system language is compared with what
  // detect::system() returns and not with a fixed code, so the test holds on any machine.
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
  Settings s = english();
  s.language = "de";
  make(s);
  frame();
  EXPECT_EQ(ui->language.code(), "de");

  ui->settings.language = "ar";
  // No frame runs here; the call alone has to carry the changed setting into the state.
  ui->resolve_language();
  EXPECT_EQ(ui->language.code(), "ar");

  // A Chinese or Japanese choice without its font is English everywhere,
  // the logic's texts included.
  const auto ja = *lang::Lang::from_code("ja");
  ui->settings.language = "ja";
  frame();
  EXPECT_EQ(ui->language, app::window_language("ja"));
  // The expected code depends on the machine: "ja" where the system has the font, "en" where it
  // does not.
  EXPECT_EQ(ui->language.code(), kelvane_launcher_ui::theme::cjk_font(ja) ? "ja" : "en");
}

// Two windows in one process, one in German and one in Arabic, drawn in
// turn: each draws its own language's words, its toasts included, and
// reads in its own direction. Nothing the one resolves reaches the other.
TEST(WindowLanguages, TwoWindowsInDifferentLanguagesEachDrawTheirOwn) {
  namespace tr = kelvane_launcher_ui::i18n::translate;
  // Each window has its own harness, and with it its own context, host and state. The harness is
  // declared before ui so that it is destroyed after it, as the window was built on the harness's
  // context.
  struct Window {
    tk::Harness harness{{1200, 800}};
    app::StubHost host;
    std::unique_ptr<app::LauncherUi> ui;
    explicit Window(std::string code) {
      Settings s = AppFixture::english();
      s.language = std::move(code);
      auto fake = std::make_unique<CountingBackend>();
      fake->set_capabilities(FULL);
      ui = std::make_unique<app::LauncherUi>(harness.ctx(), std::move(fake), std::move(s));
    }
    void draw() {
      harness.frame([&](tk::Ui& root) {
        // Logic runs before drawing in the same frame, because that is where the language for the
        // drawing is resolved.
        ui->logic(harness.ctx(), host);
        ui->ui(root, host);
      });
    }
  };
  Window german("de");
  Window arabic("ar");
  const auto de = *lang::Lang::from_code("de");
  const auto ar = *lang::Lang::from_code("ar");
  // The windows alternate, so anything one of them left in shared state would show in the other's
  // next frame.
  for (int i = 0; i < 4; ++i) {
    german.draw();
    arabic.draw();
  }
  // Both windows get the same English text; a difference on screen can only come from translating
  // it for each window.
  german.ui->toast(german.harness.ctx(), "Download cancelled", false);
  arabic.ui->toast(arabic.harness.ctx(), "Download cancelled", false);
  german.draw();
  arabic.draw();
  // Then only the footer and the toasts of each, from its state alone, each
  // right after the other window's whole frame: what a view shows must not
  // depend on which window resolved its language last.
  const auto views_of = [](Window& w) {
    w.harness.frame([&](tk::Ui& root) {
      app::footer(*w.ui, root);
      app::draw_toasts(*w.ui, root);
    });
  };
  const std::string de_status(tr::t(de, "Not checked yet"));
  const std::string ar_status(tr::t(ar, "Not checked yet"));
  const std::string de_toast = tr::message(de, "Download cancelled");
  const std::string ar_toast = tr::message(ar, "Download cancelled");
  // The checks for the other language's absence mean something only if the texts differ, so equal
  // translations stop the test here.
  ASSERT_NE(de_status, ar_status);
  ASSERT_NE(de_toast, ar_toast);
  ASSERT_NE(de_toast, "Download cancelled");
  // Asks for a window's own status and toast and also for the absence of the other's, since a mix
  // of both languages would pass the first half alone. The status is a label, the toast a button.
  const auto speaks = [](Window& w, const std::string& status, const std::string& toast, const std::string& other_status,
                         const std::string& other_toast) {
    EXPECT_NE(w.harness.find(status, tk::Role::Label), nullptr) << status;
    EXPECT_NE(w.harness.find(toast, tk::Role::Button), nullptr) << toast;
    EXPECT_EQ(w.harness.find(other_status, tk::Role::Label), nullptr) << other_status;
    EXPECT_EQ(w.harness.find(other_toast, tk::Role::Button), nullptr) << other_toast;
  };

  german.draw();
  arabic.draw();
  speaks(german, de_status, de_toast, ar_status, ar_toast);
  speaks(arabic, ar_status, ar_toast, de_status, de_toast);
  EXPECT_FALSE(tk::focus::right_to_left(german.harness.ctx()));
  EXPECT_TRUE(tk::focus::right_to_left(arabic.harness.ctx()));

  // The Arabic window was drawn last, so German views now follow an Arabic frame. The German
  // window is then drawn whole again before the Arabic views, which gives the opposite order.
  views_of(german);
  speaks(german, de_status, de_toast, ar_status, ar_toast);
  german.draw();
  views_of(arabic);
  speaks(arabic, ar_status, ar_toast, de_status, de_toast);
  EXPECT_EQ(german.ui->language, de);
  EXPECT_EQ(arabic.ui->language, ar);
}

TEST(AppConstructionGeneric, NeverTouchesTheSeenSet) {
  // Set before the window exists, for the constructor reads the current catalog. The settings
  // start out uninitialised, and unlike in branded mode they have to stay that way.
  mode_support::use_generic_catalog();
  tk::Harness h;
  Settings s = AppFixture::english();
  app::LauncherUi ui(h.ctx(), std::make_unique<core::fake::FakeBackend>(), s);
  EXPECT_FALSE(ui.settings.orvik.seen_initialized);
  EXPECT_TRUE(ui.settings.orvik.seen_apps.empty());
  EXPECT_EQ(ui.entries.size(), provider::current().products.size());
}

TEST(AppConstructionEmpty, AnEmptyCatalogGivesNoEntriesAndFramesStillRun) {
  // Static, so that the catalog lives on after this test's body, during which it was made the
  // active one.
  static const provider::Catalog empty = [] {
    auto copy = mode_support::generic_catalog();
    copy.products = {};
    return copy;
  }();
  (void)provider::ACTIVE.set(empty);
  // The result of set() is dropped above, so this is the line that makes sure the empty catalog is
  // really in use.
  ASSERT_TRUE(provider::current().products.empty()) << "another test left its catalog active";
  tk::Harness h;
  auto fake = std::make_unique<core::fake::FakeBackend>();
  // Taken before the move: the window owns the backend from then on, and this plain pointer is
  // good only as long as the window lives.
  auto* backend = fake.get();
  app::LauncherUi ui(h.ctx(), std::move(fake), Settings{});
  app::StubHost host;
  EXPECT_TRUE(ui.entries.empty());
  for (int i = 0; i < 3; ++i) h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
  // An event for an app without an entry has to pass through a frame without effect, so the count
  // of updates stays 0.
  backend->push(ev::InstalledState{"ovstudio", installed_at("1.0.0")});
  h.frame([&](tk::Ui&) { ui.logic(h.ctx(), host); });
  EXPECT_EQ(ui.update_count(), 0u);
}

}  // namespace
