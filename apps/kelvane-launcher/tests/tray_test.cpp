/*
 * Runs the tray against a fake facility whose shared state records what reached it and lets a test
 * fire menu and icon events as the system would. build() wires the two together, with wake and
 * quit callbacks that write to a shared log; tests then call the state's handlers and compare
 * take_actions() with that log. Further tests make creation fail, decode the built-in icon's
 * pixels, and check which refresh or relabel calls touch the facility. The last test uses the
 * create overload that takes no facility, so it meets the real system.
 */
#include "tray.hpp"

#include "fake_facility.hpp"
#include "private_bus.hpp"

#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tray = orvik_launcher::tray;
namespace action = orvik_launcher::tray::tray_action;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace images = kelvane_launcher_ui::images;
using kelvane_launcher_ui::i18n::lang::Lang;
using tray::ItemId;
using tray::TrayAction;

// The code must be one the language table knows, as the result is dereferenced without a check.
Lang lang(std::string_view code) { return *Lang::from_code(code); }

using orvik_launcher::tray::testing::FakeFacility;

// The built-in catalog's texts with chosen link addresses.
struct TestCatalog {
  // Changes its own copy of the current catalog. Both optional links are overwritten even when no
  // argument is given, so a link the built-in catalog may carry cannot reach a test that asked for
  // none.
  explicit TestCatalog(std::optional<std::string_view> source = {},
                       std::optional<std::string_view> community = {})
      : catalog(provider::current()) {
    catalog.website = "https://orvik.example";
    catalog.tray_visit = "Visit orvik.example";
    catalog.source_url = source;
    catalog.community_url = community;
  }
  provider::Catalog catalog;
};

// The lock is needed because the callbacks run on whichever thread fires the event, as in the test
// with a spawned thread. Tests read log directly, which is fine once that thread is joined or when
// the events were fired on the test's own thread.
struct Events {
  std::mutex m;
  std::vector<std::string> log;
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(std::move(e));
  }
};

// What one creation attempt left behind: either tray is set, or it is empty and error holds the
// text. state and events are shared, so both remain usable after the tray has been reset.
struct Built {
  std::shared_ptr<FakeFacility::State> state;
  std::optional<tray::Tray> tray;
  std::string error;
  std::shared_ptr<Events> events = std::make_shared<Events>();
};

// fail_at names the step the fake is to refuse, with "" for none. png replaces the built-in icon
// when it is set, and an empty vector counts as set: it tests an image of no bytes and does not
// fall back to the icon.
Built build(const provider::Catalog& catalog, Lang language = Lang::english(),
            std::string fail_at = "", std::optional<std::vector<unsigned char>> png = {}) {
  Built b;
  auto facility = std::make_unique<FakeFacility>();
  // Taken before the facility is moved into create, since nothing here can reach it afterwards.
  b.state = facility->s;
  b.state->fail_at = std::move(fail_at);
  std::span<const unsigned char> image = png ? std::span<const unsigned char>(*png) : tray::icon_png();
  // The callbacks capture their own shared pointer and not b, so they stay valid when b is
  // returned and when an event fires after the tray is gone.
  auto events = b.events;
  auto r = tray::Tray::create(std::move(facility), catalog, language, image,
                              [events] { events->add("wake"); }, [events] { events->add("quit"); });
  if (r.ok()) b.tray.emplace(std::move(*r));
  else b.error = r.error();
  return b;
}

TEST(Tray, BuiltInMenuReadsTopToBottom) {
  const auto& catalog = provider::current();
  auto b = build(catalog);
  ASSERT_TRUE(b.tray) << b.error;
  EXPECT_EQ(b.state->menu_texts(),
            (std::vector<std::string>{"Show Orvik Launcher", "Check for Updates", "---",
                                      std::string(catalog.tray_visit), "---", "Quit Orvik Launcher"}));
  EXPECT_EQ(catalog.tray_visit, std::string("Visit ") + std::string(catalog.website).substr(8));
  EXPECT_TRUE(b.state->template_image);
  EXPECT_TRUE(b.state->left_menu);
  EXPECT_TRUE(b.state->right_menu);
  // Creation sets neither tooltip nor language; the first refresh does, and it counts on the empty
  // language to see a change.
  EXPECT_TRUE(b.tray->tooltip().empty());
  EXPECT_TRUE(b.tray->language().empty());
  EXPECT_TRUE(b.state->tooltips.empty());
}

// below_quit lists the labels expected under Quit, in menu order.
struct LinkCase {
  const char* name;
  std::optional<std::string_view> source, community;
  std::vector<std::string> below_quit;
};

class TrayLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(TrayLinks, OptionalLinksFollowQuitWithoutSeparator) {
  const auto& c = GetParam();
  TestCatalog cat(c.source, c.community);
  auto b = build(cat.catalog);
  ASSERT_TRUE(b.tray) << b.error;
  auto texts = b.state->menu_texts();
  // Six rows are fixed: Show, Check, separator, Visit, separator, Quit. The assertion stops the
  // test on a shorter list, where texts[5] and begin() + 6 below would run past the end.
  ASSERT_EQ(texts.size(), 6 + c.below_quit.size());
  EXPECT_EQ(texts[5], "Quit Orvik Launcher");
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 6, texts.end()), c.below_quit);
  // The list of labels always holds all six items, shown or not.
  EXPECT_EQ(b.tray->labels()[tray::SOURCE].english, "Source repository");
  EXPECT_EQ(b.tray->labels()[tray::COMMUNITY].english, "Orvik Community");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayLinks,
    ::testing::Values(
        LinkCase{"None", {}, {}, {}},
        LinkCase{"SourceOnly", "https://code.example/orvik", {}, {"Source repository"}},
        LinkCase{"CommunityOnly", {}, "https://forum.example", {"Orvik Community"}},
        LinkCase{"Both", "https://code.example/orvik", "https://forum.example",
                 {"Source repository", "Orvik Community"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MenuCase {
  const char* label;  // English label of the chosen item; "" for an unknown id
  std::optional<TrayAction> action;
  // The complete callback log in order, so an extra or missing wake fails the case too.
  std::vector<std::string> calls;
};

class TrayMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenu, ItemQueuesItsActionThenWakes) {
  const auto& c = GetParam();
  TestCatalog cat("https://code.example/orvik", "https://forum.example");
  auto b = build(cat.catalog);
  ASSERT_TRUE(b.tray) << b.error;
  const ItemId id = *c.label ? b.state->id_of(c.label) : 99999;
  // Zero counts as "label not found". A labelled case stops here instead of going on to test the
  // wrong id.
  ASSERT_TRUE(!*c.label || id != 0);
  b.state->on_menu(id);
  auto actions = b.tray->take_actions();
  if (c.action) {
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], *c.action);
  } else {
    EXPECT_TRUE(actions.empty());
  }
  EXPECT_EQ(b.events->log, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenu,
    ::testing::Values(
        MenuCase{"Show Orvik Launcher", action::Show{}, {"wake"}},
        MenuCase{"Check for Updates", action::CheckForUpdates{}, {"wake"}},
        MenuCase{"Visit orvik.example", action::Open{"https://orvik.example"}, {"wake"}},
        MenuCase{"Source repository", action::Open{"https://code.example/orvik"}, {"wake"}},
        MenuCase{"Orvik Community", action::Open{"https://forum.example"}, {"wake"}},
        // The quit is marked (and the watchdog started) before it is queued.
        MenuCase{"Quit Orvik Launcher", action::Quit{}, {"quit", "wake"}},
        MenuCase{"", std::nullopt, {}}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "Visit orvik.example" becomes
      // "Visitorvikexample". The cast keeps isalnum defined for characters that are negative as
      // plain char.
      for (const char* p = info.param.label; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name.empty() ? std::string("UnknownId") : name;
    });

TEST(TrayMenuHandler, QuitIsMarkedBeforeItIsQueued) {
  orvik_launcher::channel::Receiver<TrayAction> rx;
  // Starts at a value the queue cannot give here, so a quit callback that never runs fails the
  // test as well.
  std::size_t queued_at_quit = 99;
  // The callback empties the queue at the moment of the quit. Were the action queued first, the
  // count would be 1 and the drain after the call would find nothing, failing both checks.
  tray::MenuHandler handler(rx.sender(), 1, 2, 3, {}, {}, [&] { queued_at_quit = rx.drain().size(); });
  handler(3);
  EXPECT_EQ(queued_at_quit, 0u);
  EXPECT_EQ(rx.drain(), std::vector<TrayAction>{action::Quit{}});
}

struct IconCase {
  const char* name;
  tray::IconEvent event;
  bool queues;
};

class TrayIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(TrayIcon, OnlyALeftReleaseQueuesAClick) {
  const auto& c = GetParam();
  auto b = build(provider::current());
  ASSERT_TRUE(b.tray) << b.error;
  b.state->on_icon(c.event);
  auto actions = b.tray->take_actions();
  if (c.queues) {
    EXPECT_EQ(actions, std::vector<TrayAction>{action::IconClicked{}});
    EXPECT_EQ(b.events->log, std::vector<std::string>{"wake"});
  } else {
    EXPECT_TRUE(actions.empty());
    // Ignored events must not wake either: pointer moves would otherwise cause needless wake-ups.
    EXPECT_TRUE(b.events->log.empty());
  }
}

using tray::ButtonState;
using tray::IconEventKind;
using tray::MouseButton;
// Each rejected case differs from the accepted left release in exactly one field, so a failure
// points at the condition that was lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayIcon,
    ::testing::Values(
        IconCase{"LeftRelease", {IconEventKind::Click, MouseButton::Left, ButtonState::Up}, true},
        IconCase{"LeftPress", {IconEventKind::Click, MouseButton::Left, ButtonState::Down}, false},
        IconCase{"RightRelease", {IconEventKind::Click, MouseButton::Right, ButtonState::Up}, false},
        IconCase{"MiddleRelease", {IconEventKind::Click, MouseButton::Middle, ButtonState::Up}, false},
        IconCase{"DoubleClick", {IconEventKind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
        IconCase{"Enter", {IconEventKind::Enter, MouseButton::Left, ButtonState::Up}, false},
        IconCase{"Move", {IconEventKind::Move, MouseButton::Left, ButtonState::Up}, false},
        IconCase{"Leave", {IconEventKind::Leave, MouseButton::Left, ButtonState::Up}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tray, ActionsFromOtherThreadsArriveInQueueOrder) {
  auto b = build(provider::current());
  ASSERT_TRUE(b.tray) << b.error;
  const ItemId show = b.state->id_of("Show Orvik Launcher");
  auto t = kelvane_base::threads::spawn("tray-events", [&] {
    // One thread fires both kinds in turn, which makes the expected order definite: click, show,
    // click, show.
    for (int i = 0; i < 100; ++i) {
      b.state->on_icon({IconEventKind::Click, MouseButton::Left, ButtonState::Up});
      b.state->on_menu(show);
    }
  });
  t.join();
  auto actions = b.tray->take_actions();
  ASSERT_EQ(actions.size(), 200u);
  // index() is the position in the TrayAction variant: 0 for IconClicked, 1 for Show. Reordering
  // the variant's alternatives breaks this check though the queue still works.
  for (std::size_t i = 0; i < actions.size(); ++i)
    EXPECT_EQ(actions[i].index(), i % 2 == 0 ? 0u : 1u) << i;
  EXPECT_TRUE(b.tray->take_actions().empty());
}

TEST(Tray, EventsAfterTheTrayIsGoneOnlyWake) {
  auto b = build(provider::current());
  ASSERT_TRUE(b.tray) << b.error;
  // Destroys the tray while b.state still holds the icon handler. The click then has no one to
  // take its action, yet must neither crash nor skip the wake.
  b.tray.reset();
  b.state->on_icon({IconEventKind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(b.events->log, std::vector<std::string>{"wake"});
}

struct FailCase {
  // Serves both as the step the fake refuses and as the name of the test case.
  const char* step;
  std::string error;
};

class TrayFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(TrayFailure, AFailingStepEndsCreationWithItsOwnText) {
  const auto& c = GetParam();
  auto b = build(provider::current(), Lang::english(), c.step);
  EXPECT_FALSE(b.tray);
  EXPECT_EQ(b.error, c.error);
  // A failed creation must leave no handler installed, or the facility could call into a tray that
  // does not exist.
  EXPECT_FALSE(b.state->on_menu);
  EXPECT_FALSE(b.state->on_icon);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayFailure,
                         ::testing::Values(FailCase{"item", "menu item refused"},
                                           FailCase{"separator", "separator refused"},
                                           FailCase{"append", "append refused"},
                                           FailCase{"icon", "status item refused"}),
                         [](const auto& info) { return std::string(info.param.step); });

TEST(TrayImage, DamagedImageFailsWithTheDecodersMessage) {
  std::vector<unsigned char> damaged(tray::icon_png().begin(), tray::icon_png().end());
  // Keeps the start of the real file, so the decoder meets a genuine header and then runs out of
  // data.
  damaged.resize(damaged.size() / 2);
  for (auto png : {damaged, std::vector<unsigned char>{'n', 'o', 't', ' ', 'p', 'n', 'g'},
                   std::vector<unsigned char>{}}) {
    auto b = build(provider::current(), Lang::english(), "", png);
    EXPECT_FALSE(b.tray);
    EXPECT_FALSE(b.error.empty());
    // Decoding the same bytes directly gives the expected message, so the test does not depend on
    // the decoder's wording, only on its being passed on unchanged.
    auto direct = images::decode_raster(png);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(b.error, direct.error());
    EXPECT_FALSE(b.state->on_menu);
  }
}

TEST(TrayImage, BuiltInIconIsA48PixelTemplateWithTransparentCorners) {
  auto image = images::decode_raster(tray::icon_png());
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_EQ(image->width, 48u);
  ASSERT_EQ(image->height, 48u);
  ASSERT_EQ(image->pixels.size(), 48u * 48u * 4u);
  // Four bytes per pixel with alpha last: (47, 0) is at (0 * 48 + 47) * 4 + 3 = 191.
  auto alpha = [&](int x, int y) { return image->pixels[(static_cast<std::size_t>(y) * 48 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0, 0}, {47, 0}, {0, 47}, {47, 47}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  // A rounded square and nothing else: opaque everywhere but the corners'
  // curves (no mark cut out of it), the same seen from every side.
  int opaque = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      // True outside the four 10 by 10 corner blocks, since 0 to 9 and 38 to 47 are the outer
      // bands. Only inside those blocks may a pixel be less than opaque.
      const bool straight = (x >= 10 && x < 38) || (y >= 10 && y < 38);
      if (straight) {
        EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
      }
      EXPECT_EQ(alpha(x, y), alpha(47 - x, y)) << x << "," << y;
      EXPECT_EQ(alpha(x, y), alpha(x, 47 - y)) << x << "," << y;
      // Mirroring in the diagonal; with the two flips above it makes the four corners the same
      // shape.
      EXPECT_EQ(alpha(x, y), alpha(y, x)) << x << "," << y;
      opaque += alpha(x, y) == 255;
    }
  // More than 2304 - 120 = 2184 opaque pixels, which by symmetry means fewer than 30 cut or
  // softened pixels per corner.
  EXPECT_GT(opaque, 48 * 48 - 4 * 30) << "only the four corners are cut";
  // The curve: from clear at the very corner to opaque along its diagonal.
  EXPECT_LT(alpha(2, 2), alpha(3, 3));
  EXPECT_EQ(alpha(5, 5), 255);
  // The OR is zero only if red, green and blue all are: the picture is pure black and its shape
  // lies in alpha alone.
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) EXPECT_EQ(image->pixels[i] | image->pixels[i + 1] | image->pixels[i + 2], 0);
}

TEST(Tray, FirstRefreshRelabelsAndSetsTheTooltipThenOnlyOnChange) {
  auto b = build(provider::current(), lang("de"));
  ASSERT_TRUE(b.tray) << b.error;
  // Created in German already, still relabelled by the first frame.
  EXPECT_EQ(b.state->menu_texts()[0], "Orvik Launcher anzeigen");
  b.tray->refresh(provider::current(), lang("de"), 0);
  // Six labels are changed, the two link items included, whether or not the menu shows them.
  EXPECT_EQ(b.state->text_changes, 6);
  EXPECT_EQ(b.tray->language(), "de");
  EXPECT_EQ(b.state->tooltips, std::vector<std::string>{"Orvik Launcher"});

  // An ordinary frame makes no calls into the facility.
  b.tray->refresh(provider::current(), lang("de"), 0);
  EXPECT_EQ(b.state->text_changes, 6);
  EXPECT_EQ(b.state->tooltips.size(), 1u);

  // Only the count differs from the last frame, so the tooltip is set again while the labels stay
  // untouched.
  b.tray->refresh(provider::current(), lang("de"), 2);
  EXPECT_EQ(b.state->tooltips.back(), "Orvik Launcher · 2 Updates verfügbar");
  EXPECT_EQ(b.tray->tooltip(), "Orvik Launcher · 2 Updates verfügbar");
  EXPECT_EQ(b.state->text_changes, 6);
}

TEST(Tray, SwitchingLanguageRelabelsEveryItemAndBack) {
  TestCatalog cat;
  auto b = build(cat.catalog);
  ASSERT_TRUE(b.tray) << b.error;
  // Records English as the current language, so the switch to "ar" is a change, and so is the
  // final return to "en".
  b.tray->refresh(provider::current(), Lang::english(), 0);

  // Texts follow the order of labels(), where the links come before Quit, unlike in the menu. The
  // visit text comes from the catalog and stays the same in every language.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"ar", {"إظهار Orvik Launcher", "التحقق من وجود تحديثات", "Visit orvik.example",
              "مستودع الشيفرة المصدرية", "مجتمع Orvik", "إنهاء Orvik Launcher"}},
      {"ja", {"Orvik Launcher を表示", "アップデートを確認", "Visit orvik.example", "ソースリポジトリ",
              "Orvik コミュニティ", "Orvik Launcher を終了"}},
      {"en", {"Show Orvik Launcher", "Check for Updates", "Visit orvik.example", "Source repository",
              "Orvik Community", "Quit Orvik Launcher"}},
  };
  for (const auto& [code, texts] : expected) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(b.tray->relabel(lang(code)));
    std::vector<std::string> got;
    // Looks the text up by item id in the fake, so it checks what the facility was told and not
    // what the tray believes.
    for (const auto& label : b.tray->labels()) got.push_back(b.state->texts.at(label.item));
    EXPECT_EQ(got, texts);
  }
}

TEST(Tray, EveryLanguageTranslatesTheMenu) {
  for (const auto& row : kelvane_launcher_ui::i18n::lang::LANGUAGES) {
    Lang language(row);
    // The strings below are the English texts used as lookup keys, so English itself has nothing
    // to translate.
    if (language == Lang::english()) continue;
    for (std::string_view english : {"Show Orvik Launcher", "Check for Updates", "Source repository",
                                     "Orvik Community", "Quit Orvik Launcher"})
      EXPECT_TRUE(row.catalog().plain_text(english).has_value()) << row.code << ": " << english;
  }
}

struct TooltipCase {
  const char* code;
  std::uint64_t updates;
  const char* text;
};

class TrayTooltip : public ::testing::TestWithParam<TooltipCase> {};

TEST_P(TrayTooltip, NameForNoneElseThePluralForm) {
  const auto& c = GetParam();
  EXPECT_EQ(tray::Tray::tooltip_text(provider::current(), lang(c.code), c.updates), c.text);
}

// Expected texts are the catalogs' own plural rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayTooltip,
    ::testing::Values(TooltipCase{"en", 0, "Orvik Launcher"},
                      TooltipCase{"en", 1, "Orvik Launcher · 1 update available"},
                      TooltipCase{"en", 2, "Orvik Launcher · 2 updates available"},
                      TooltipCase{"en", 21, "Orvik Launcher · 21 updates available"},
                      TooltipCase{"de", 1, "Orvik Launcher · 1 Update verfügbar"},
                      TooltipCase{"ar", 0, "Orvik Launcher"},
                      TooltipCase{"ar", 1, "Orvik Launcher · 1 تحديث متاح"},
                      TooltipCase{"ar", 2, "Orvik Launcher · 2 تحديثان متاحان"},
                      TooltipCase{"ar", 5, "Orvik Launcher · 5 تحديثات متاحة"},
                      TooltipCase{"ar", 11, "Orvik Launcher · 11 تحديثًا متاحًا"},
                      TooltipCase{"ar", 100, "Orvik Launcher · 100 تحديث متاح"}),
    [](const auto& info) {
      // Code and count together, such as "ar_11", keep the names unique, which the test framework
      // requires.
      std::string code = info.param.code;
      return code + "_" + std::to_string(info.param.updates);
    });

// Without a panel to show it, the product's tray is not built and the
// launcher takes its trayless road.
TEST(Tray, ThisSystemRunsWithoutATrayWhenNoPanelAnswers) {
#if defined(__linux__)
  // The socket path does not exist, so connecting fails even on a desktop with a running session
  // bus. The variable must stay in scope until create has returned.
  kelvane_test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvane-tray-test-bus");
  auto r = tray::Tray::create(kelvane_launcher_ui::i18n::lang::Lang::english(), [] {}, [] {});
  ASSERT_FALSE(r.ok());
  // rfind with position 0 matches only at the start. The text after the bracket is left open, as
  // it carries the cause of the failure.
  EXPECT_EQ(r.error().rfind("no session bus for the tray icon (", 0), 0u) << r.error();
#else
  auto r = tray::Tray::create(kelvane_launcher_ui::i18n::lang::Lang::english(), [] {}, [] {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "this system offers no tray facility");
#endif
}

}  // namespace
