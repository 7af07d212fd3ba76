#include "kelvane_launcher_ui/views/frame.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/i18n/detect.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/language.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/ov_menus.hpp"
#include "kelvane_launcher_ui/state/ov_navigation_rows.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/state/visible_apps.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace app_test;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace nav = kelvane_launcher_ui::ov_shell::navigation;
using kelvane_launcher_ui::i18n::lang::Lang;
using tk::ResizeDirection;

// ---- rules without pixels ----

TEST(FrameRules, ResizeEdgesAndCornersAsTheFirstMatchingLineDecides) {
  const tk::Rect window{{0, 0}, {800, 600}};
  struct Case {
    tk::Vec2 at;
    std::optional<ResizeDirection> expected;
  };
  const Case cases[] = {
      {{0, 0}, ResizeDirection::NorthWest},     {{14, 4}, ResizeDirection::NorthWest},
      {{4, 14}, ResizeDirection::NorthWest},    {{15, 4}, ResizeDirection::North},
      {{4, 15}, ResizeDirection::West},         {{790, 2}, ResizeDirection::NorthEast},
      {{797, 14}, ResizeDirection::NorthEast},  {{2, 590}, ResizeDirection::SouthWest},
      {{14, 597}, ResizeDirection::SouthWest},  {{790, 598}, ResizeDirection::SouthEast},
      {{800, 600}, ResizeDirection::SouthEast}, {{400, 4.9f}, ResizeDirection::North},
      {{400, 596}, ResizeDirection::South},     {{2, 300}, ResizeDirection::West},
      {{799, 300}, ResizeDirection::East},      {{400, 5}, std::nullopt},
      {{400, 300}, std::nullopt},               {{-1, 300}, std::nullopt},
      {{400, 601}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::resize_direction(window, c.at), c.expected) << c.at.x << "," << c.at.y;
  }
  // Relative to the content rectangle, wherever it lies.
  EXPECT_EQ(app::resize_direction({{100, 100}, {300, 300}}, {102, 200}), ResizeDirection::West);
}

TEST(FrameRules, ResizePointerShapesFollowTheEdge) {
  EXPECT_EQ(app::resize_cursor(ResizeDirection::North), tk::Cursor::ResizeVertical);
  EXPECT_EQ(app::resize_cursor(ResizeDirection::South), tk::Cursor::ResizeVertical);
  EXPECT_EQ(app::resize_cursor(ResizeDirection::East), tk::Cursor::ResizeHorizontal);
  EXPECT_EQ(app::resize_cursor(ResizeDirection::West), tk::Cursor::ResizeHorizontal);
}

TEST(FrameRules, LanguageFallsBackToEnglishWithoutTheCjkFont) {
  auto with = [](Lang) { return true; };
  auto without = [](Lang) { return false; };
  EXPECT_EQ(app::window_language("ja", with).code(), "ja");
  EXPECT_EQ(app::window_language("ja", without).code(), "en");
  EXPECT_EQ(app::window_language("zh-CN", without).code(), "en");
  EXPECT_EQ(app::window_language("ar", without).code(), "ar");
  EXPECT_EQ(app::window_language("DE", without).code(), "de");
  // "auto" and unknown codes take the system's language.
  const Lang system = kelvane_launcher_ui::i18n::detect::system();
  EXPECT_EQ(app::window_language("auto", with), system);
  EXPECT_EQ(app::window_language("xx", with), system);
}

TEST(FrameRules, BusyWhileAJobOrACheckRuns) {
  REQUIRE_BRANDED();
  const auto& products = core::catalog::provider::current().products;
  std::vector<kelvane_launcher_ui::model::AppEntry> entries;
  for (const auto& p : products) entries.emplace_back(p);
  EXPECT_FALSE(app::busy(entries, false));
  EXPECT_TRUE(app::busy(entries, true));
  entries.back().job = jp::Verifying{};
  EXPECT_TRUE(app::busy(entries, false));
}

// ---- the whole frame, headless ----

struct Frame : AppFixture {
  void SetUp() override {
    REQUIRE_BRANDED();
    make();
  }

  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      ui->logic(harness.ctx(), host);
      ui->ui(root, host);
    };
  }
  tk::FrameOutput draw() { return harness.frame(body()); }
  // Past the first frame, which only repaints, and until panels that take
  // their content's height have settled.
  void ready() {
    draw();
    settle();
    backend->clear_sent();
  }
  void settle() { harness.settle(body()); }
  const tk::AccessNode* find(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    return harness.find(label, role);
  }
  // Clicks the widget of that label and draws the frame that sees the click.
  void click(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    const auto* node = find(label, role);
    ASSERT_NE(node, nullptr) << label;
    harness.click(node->rect, body());
    settle();
  }
  // Opens a menu of the menu bar (unless it is open), then a submenu in it
  // when given.
  void open_menu(std::string_view title, std::string_view submenu = {}) {
    const auto* button = find(title);
    ASSERT_NE(button, nullptr) << title;
    if (!button->selected) click(title);
    if (!submenu.empty()) click(submenu);
  }
  // Events from the backend, then the frames that show them.
  void give(std::vector<core::protocol::Event> events) {
    deliver(std::move(events));
    settle();
  }
  bool enabled(std::string_view label) {
    const auto* node = find(label);
    EXPECT_NE(node, nullptr) << label;
    return node && node->enabled;
  }
  // Presses of a letter with modifiers, all in the next frame.
  void press(char letter, tk::Modifiers modifiers, int times = 1) {
    for (int i = 0; i < times; ++i) {
      harness.key(*tk::Key::letter(letter), true);
      harness.key(*tk::Key::letter(letter), false);
    }
    harness.set_modifiers(modifiers);
    draw();
    harness.set_modifiers({});
  }
  void press(tk::Key::Code key) {
    harness.key(key, true);
    harness.key(key, false);
    draw();
  }
  std::size_t forced_checks() const {
    std::size_t n = 0;
    for (const auto& c : backend->sent_of<cmd::CheckForUpdates>()) n += c.force ? 1 : 0;
    return n;
  }
  std::vector<std::string> plain_keys(std::size_t n) const {
    std::vector<std::string> out;
    for (const auto& e : ui->entries)
      if (e.key() != "ovtamsel" && out.size() < n) out.emplace_back(e.key());
    return out;
  }
  std::string details_label(std::string_view key) const { return name_of(key) + " details"; }
  // The control that shows the keyboard's focus in the last frame.
  const tk::AccessNode* focused_node() {
    for (const auto& n : harness.ctx().access_list())
      if (n.focused) return &n;
    return nullptr;
  }
  std::string focused_name() {
    const auto* n = focused_node();
    return n ? n->name : std::string();
  }
};

TEST_F(Frame, FirstFrameDrawsNothingAndRepaintsAtOnce) {
  const tk::FrameOutput first = draw();
  EXPECT_EQ(first.repaint_after, 0.0);
  EXPECT_TRUE(harness.ctx().access_list().empty());
  EXPECT_TRUE(ui->fonts_ready);
  draw();
  EXPECT_NE(find("Refresh"), nullptr);
  EXPECT_EQ(ui->applied_theme, ui->settings.theme);
}

TEST_F(Frame, RegionsAreCutFromTheEdgesInwards) {
  ready();
  const auto* name = find(core::catalog::provider::current().launcher.name, tk::Role::Label);
  ASSERT_NE(name, nullptr);
  EXPECT_GE(name->rect.min.y, 0.0f);
  EXPECT_LE(name->rect.max.y, app::TITLE_BAR_HEIGHT);
  EXPECT_NEAR(name->rect.center().y, app::TITLE_BAR_HEIGHT / 2, 1.0f);

  const auto* file = find("File");
  const auto* refresh = find("Refresh");
  ASSERT_TRUE(file && refresh);
  EXPECT_GE(file->rect.min.y, app::TITLE_BAR_HEIGHT);
  EXPECT_GE(refresh->rect.min.y, file->rect.max.y) << "the toolbar lies under the menu bar";

  const auto* all = find("All apps");
  ASSERT_NE(all, nullptr);
  EXPECT_GE(all->rect.min.y, refresh->rect.max.y) << "the panel runs from below the toolbar";
  EXPECT_LT(all->rect.max.x, 230.0f) << "the panel sits at the left";

  const auto* status = find("Not checked yet", tk::Role::Label);
  ASSERT_NE(status, nullptr);
  EXPECT_GE(status->rect.min.y, 600.0f - app::FOOTER_HEIGHT);
  EXPECT_GE(status->rect.min.x, 230.0f + 20.0f) << "the footer spans only the width beside the panel";

  const auto* first_app = find(details_label(ui->list_keys().front()));
  ASSERT_NE(first_app, nullptr);
  EXPECT_GE(first_app->rect.min.x, 230.0f + 20.0f);
  EXPECT_GE(first_app->rect.min.y, refresh->rect.max.y + 18.0f);
}

TEST_F(Frame, ArabicPutsThePanelOnTheRight) {
  ui->settings.language = "ar";
  ready();
  ASSERT_EQ(ui->language.code(), "ar");
  const auto* all = find(tr::t(ui->language, "All apps"));
  ASSERT_NE(all, nullptr);
  EXPECT_GT(all->rect.min.x, 800.0f - 230.0f);
  const auto* status = find(tr::t(ui->language, "Not checked yet"), tk::Role::Label);
  ASSERT_NE(status, nullptr);
  EXPECT_LT(status->rect.max.x, 800.0f - 230.0f);
}

TEST_F(Frame, DraggedPanelWidthIsStoredWithinRange) {
  ready();
  auto drag = [&](float from, float to) {
    harness.set_pointer(tk::Vec2{from, 400});
    draw();
    harness.set_pointer_down(true);
    draw();
    harness.set_pointer(tk::Vec2{to, 400});
    draw();
    harness.set_pointer_down(false);
    draw();
  };
  drag(230, 500);
  EXPECT_EQ(ui->settings.orvik.navigation_width, 360);
  drag(360, 100);
  EXPECT_EQ(ui->settings.orvik.navigation_width, 180);
  drag(180, 250);
  EXPECT_EQ(ui->settings.orvik.navigation_width, 250);
}

TEST_F(Frame, StoredWidthOpensClamped) {
  ui->settings.orvik.navigation_width = 100;
  ready();
  EXPECT_EQ(ui->settings.orvik.navigation_width, 180);
  ui->settings.orvik.navigation_width = 500;
  draw();
  EXPECT_EQ(ui->settings.orvik.navigation_width, 360);
}

TEST_F(Frame, ControlRChecksOncePerFrameHoweverManyPresses) {
  ready();
  press('R', {.ctrl = true}, 3);
  EXPECT_EQ(forced_checks(), 1u);
  EXPECT_EQ(backend->sent_of<cmd::RescanInstalled>().size(), 1u);
  press('r', {.ctrl = true, .shift = true});
  EXPECT_EQ(forced_checks(), 2u) << "Shift is ignored";
  backend->clear_sent();
  press('R', {.command = true}, 2);
  press('R', {});
  EXPECT_EQ(forced_checks(), 0u) << "the Command key does not count";
}

TEST_F(Frame, ControlFShowsThePanelAndFocusesTheSearch) {
  ui->settings.orvik.navigation_visible = false;
  ready();
  EXPECT_EQ(find("Apps", tk::Role::Label), nullptr);
  press('F', {.ctrl = true});
  EXPECT_TRUE(ui->settings.orvik.navigation_visible);
  draw();
  EXPECT_NE(find("Apps", tk::Role::Label), nullptr);
  EXPECT_TRUE(tk::text_field_focused(harness.ctx(), nav::SEARCH_FIELD_ID));
}

// Control+F over an earlier search selects it, so typing replaces it; Escape
// empties the search and gives up the keyboard, and the list is whole again.
TEST_F(Frame, ControlFSelectsTheSearchAndEscapeEmptiesIt) {
  ready();
  press('F', {.ctrl = true});
  harness.type("zzqx");
  settle();
  ASSERT_EQ(ui->search, "zzqx");
  press('F', {.ctrl = true});
  harness.type("mail");
  settle();
  EXPECT_EQ(ui->search, "mail");
  press(tk::Key::Escape);
  settle();
  EXPECT_EQ(ui->search, "");
  EXPECT_FALSE(tk::text_field_focused(harness.ctx(), nav::SEARCH_FIELD_ID));
  EXPECT_NE(find(details_label("ovnotes")), nullptr) << "every app is listed again";
}

// The keyboard alone reaches every control: Tab from the menu bar through
// the toolbar, the search field and the navigation rows to the list.
TEST_F(Frame, TabWalksTheWindowInReadingOrder) {
  ready();
  std::vector<std::string> walk;
  for (int i = 0; i < 9; ++i) {
    press(tk::Key::Tab);
    walk.push_back(focused_name());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"File", "View", "Tools", "Help", "Refresh", "\u2699", "Search apps\u2026",
                                            "All apps", "Installed"}))
      << "Update all, disabled with nothing to update, is no stop";
  // On to the list: every card is reached, each before the next.
  std::vector<std::string> cards;
  for (int i = 0; i < 200 && cards.size() < 2; ++i) {
    press(tk::Key::Tab);
    const std::string name = focused_name();
    if (name.size() > 8 && name.ends_with(" details")) cards.push_back(name);
  }
  const auto keys = ui->list_keys();
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(cards, (std::vector<std::string>{details_label(keys[0]), details_label(keys[1])}));
}

// Right to left in Arabic: each line is read from its right end.
TEST_F(Frame, InArabicTabReadsEachLineFromTheRight) {
  ui->settings.language = "ar";
  ready();
  std::vector<tk::Rect> seen;
  for (int i = 0; i < 6; ++i) {
    press(tk::Key::Tab);
    const auto* node = focused_node();
    ASSERT_NE(node, nullptr);
    seen.push_back(node->rect);
  }
  // The menu bar (left to right in every language) is read from Help to File.
  for (int i = 1; i < 4; ++i) EXPECT_LT(seen[i].max.x, seen[i - 1].max.x) << i;
  // The toolbar below it: Refresh at the right end, then the settings button.
  EXPECT_GT(seen[4].min.y, seen[3].min.y);
  EXPECT_LT(seen[5].max.x, seen[4].max.x);
}

TEST_F(Frame, EnterActsOnTheFocusedButtonAndADialogKeepsTheFocus) {
  ready();
  for (int i = 0; i < 20 && focused_name() != "\u2699"; ++i) press(tk::Key::Tab);
  ASSERT_EQ(focused_name(), "\u2699");
  press(tk::Key::Enter);
  settle();
  ASSERT_TRUE(ui->dialog && std::holds_alternative<app::dialog::Settings>(*ui->dialog));
  for (int i = 0; i < 40; ++i) {
    press(tk::Key::Tab);
    const std::string name = focused_name();
    EXPECT_FALSE(name.empty());
    for (const char* window : {"File", "Refresh", "\u2699", "All apps"}) EXPECT_NE(name, window) << i;
  }
  // Escape closes the dialog (a field that has the keyboard gives it up first).
  for (int i = 0; i < 2 && ui->dialog; ++i) {
    press(tk::Key::Escape);
    settle();
  }
  EXPECT_FALSE(ui->dialog.has_value());
}

// Control+F pressed while the window still waits for its fonts (its very
// first frame), and letters typed in the very frame of a Control+F, all
// reach the search field.
TEST_F(Frame, ControlFAndTheLettersAfterItAreNeverLost) {
  ui->settings.orvik.navigation_visible = false;
  press('F', {.ctrl = true});  // the first frame: it draws nothing
  draw();
  EXPECT_TRUE(ui->settings.orvik.navigation_visible);
  settle();
  EXPECT_TRUE(tk::text_field_focused(harness.ctx(), nav::SEARCH_FIELD_ID));

  press(tk::Key::Escape);  // the field gives up the keyboard
  settle();
  ASSERT_FALSE(tk::text_field_focused(harness.ctx(), nav::SEARCH_FIELD_ID));
  harness.key(tk::Key::F, true);
  harness.key(tk::Key::F, false);
  harness.type("Orvik");
  harness.set_modifiers({.ctrl = true});
  draw();
  harness.set_modifiers({});
  harness.type(" Mail");
  draw();
  settle();
  EXPECT_EQ(ui->search, "Orvik Mail");
}

// "bash scripts/run.sh publish-newer" tells what to choose in the launcher
// to see the new releases: every name it quotes is a control the window has.
TEST_F(Frame, TheDemoScriptNamesControlsTheWindowHas) {
  std::string line;
  const std::vector<std::string> names = ui_test::demo_hint_names("BRANDED_REFRESH", &line);
  ASSERT_FALSE(names.empty()) << line;
  ready();
  open_menu("File");
  for (const auto& name : names) EXPECT_NE(find(name), nullptr) << name << " in: " << line;
  EXPECT_NE(line.find(std::string(kelvane_launcher_ui::ov_shell::menus::REFRESH_SHORTCUT)), std::string::npos);
}

TEST_F(Frame, TypingInTheSearchFieldFiltersTheList) {
  ready();
  press('F', {.ctrl = true});
  draw();
  harness.type("Orvik Mail");
  draw();
  EXPECT_EQ(ui->search, "Orvik Mail");
  draw();
  EXPECT_EQ(ui->list_keys(), std::vector<std::string>{"ovmail"});
  EXPECT_NE(find(details_label("ovmail")), nullptr);
  EXPECT_EQ(find(details_label(plain_keys(1)[0] == "ovmail" ? plain_keys(2)[1] : plain_keys(1)[0])), nullptr);
}

TEST_F(Frame, ArrowKeysSelectRowsOnlyWhileTheSearchFieldHasNoFocus) {
  ready();
  press(tk::Key::Down);
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "installed");
  press(tk::Key::Up);
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "all");
  press('F', {.ctrl = true});
  draw();
  ASSERT_TRUE(tk::text_field_focused(harness.ctx(), nav::SEARCH_FIELD_ID));
  press(tk::Key::Down);
  EXPECT_EQ(ui->settings.orvik.selected_navigation, "all");
}

TEST_F(Frame, UpdateAllShowsItsCountAndSendsOneInstallEach) {
  ready();
  const auto* none = find("Update all (0)");
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->enabled);
  harness.click(none->rect, body());
  draw();
  EXPECT_TRUE(backend->sent_of<cmd::InstallOrUpdate>().empty());

  const auto keys = plain_keys(3);
  for (const auto& k : keys) deliver(update_for(k));
  ui->settings.hidden.insert(keys[1]);
  settle();
  ASSERT_NE(find("Update all (2)"), nullptr);
  EXPECT_TRUE(find("Update all (2)")->enabled);
  backend->clear_sent();
  click("Update all (2)");
  const auto sent = backend->sent_of<cmd::InstallOrUpdate>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].id, keys[0]);
  EXPECT_EQ(sent[1].id, keys[2]);
}

TEST_F(Frame, SettingsButtonAndThisComputerOpenTheSameDialog) {
  ready();
  click("Settings");
  EXPECT_EQ(ui->dialog, app::Dialog{app::dialog::Settings{}});
  ui->dialog.reset();
  settle();
  open_menu("Tools");
  click("This computer…");
  EXPECT_EQ(ui->dialog, app::Dialog{app::dialog::Settings{}});
  draw();
  EXPECT_NE(find("This computer", tk::Role::Label), nullptr) << "the computer panel shows in it";
}

TEST_F(Frame, FileMenuRefreshesOpensDownloadsAndQuits) {
  ready();
  open_menu("File");
  // One panel: its entries as wide as the menu, the shortcut at the trailing
  // edge of its entry.
  const auto* refresh = find("Refresh catalog");
  const auto* shortcut = find("Ctrl+R", tk::Role::Label);
  ASSERT_TRUE(refresh && shortcut);
  for (const char* entry : {"Open downloads folder", "Quit"}) {
    const auto* other = find(entry);
    ASSERT_NE(other, nullptr) << entry;
    EXPECT_EQ(other->rect.min.x, refresh->rect.min.x) << entry;
    EXPECT_EQ(other->rect.max.x, refresh->rect.max.x) << entry;
  }
  EXPECT_GE(shortcut->rect.min.y, refresh->rect.min.y);
  EXPECT_LE(shortcut->rect.max.y, refresh->rect.max.y);
  EXPECT_NEAR(shortcut->rect.max.x, refresh->rect.max.x - harness.ctx().style().spacing.button_padding.x, 1.0f);
  click("Refresh catalog");
  EXPECT_EQ(forced_checks(), 1u);
  EXPECT_EQ(find("Open downloads folder"), nullptr) << "the menu closed";
  open_menu("File");
  click("Open downloads folder");
  EXPECT_EQ(backend->sent_of<cmd::DownloadCache>(),
            std::vector<cmd::DownloadCache>{{core::protocol::CacheAction::Open}});
  open_menu("File");
  click("Quit");
  EXPECT_EQ(host.quit_calls, 1);
}

// In Arabic the entries read from the right: the shortcut sits at the left,
// their trailing edge. Escape closes the menu and nothing else sees it.
TEST_F(Frame, InArabicTheShortcutSitsAtTheLeftAndEscapeClosesTheMenu) {
  ui->settings.language = "ar";
  ready();
  open_menu(tr::t(ui->language, "File"));
  const auto* refresh = find(tr::t(ui->language, "Refresh catalog"));
  const auto* quit = find(tr::t(ui->language, "Quit"));
  const auto* shortcut = find("Ctrl+R", tk::Role::Label);
  ASSERT_TRUE(refresh && quit && shortcut);
  EXPECT_EQ(quit->rect.min.x, refresh->rect.min.x);
  EXPECT_EQ(quit->rect.max.x, refresh->rect.max.x);
  EXPECT_GE(shortcut->rect.min.y, refresh->rect.min.y);
  EXPECT_LE(shortcut->rect.max.y, refresh->rect.max.y);
  EXPECT_NEAR(shortcut->rect.min.x, refresh->rect.min.x + harness.ctx().style().spacing.button_padding.x, 1.0f);

  harness.key(tk::Key::Escape, true);
  harness.key(tk::Key::Escape, false);
  bool later_saw_escape = true;
  harness.frame([&](tk::Ui& root) {
    body()(root);
    later_saw_escape = tk::key_pressed(harness.ctx(), tk::Key::Escape);
  });
  settle();
  EXPECT_EQ(find(tr::t(ui->language, "Quit")), nullptr) << "the menu closed";
  EXPECT_FALSE(later_saw_escape);
  EXPECT_EQ(host.quit_calls, 0);
}

// An app without a release yet says "Coming soon" where the card's parts
// place it, each once: its status, its version summary and its action.
TEST_F(Frame, ACardSaysComingSoonOnceInEachOfItsPlaces) {
  ready();
  const std::string key = plain_keys(1).front();
  give({ev::InstalledState{key, std::nullopt}, ev::ProductLatest{lr::NotPublished{}, key, false}});
  const auto* card = find(details_label(key));
  ASSERT_NE(card, nullptr);
  std::vector<const tk::AccessNode*> said;
  for (const auto& n : harness.ctx().access_list())
    if (n.name == "Coming soon" && card->rect.contains(n.rect.center())) said.push_back(&n);
  std::string all;
  for (const auto& n : harness.ctx().access_list())
    if (card->rect.contains(n.rect.center())) all += n.name + " | ";
  ASSERT_EQ(said.size(), 3u) << all;
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const auto* n) { return n->role == tk::Role::Button; }), 1)
      << "the disabled action";
  std::vector<float> rows;
  for (const auto* n : said) rows.push_back(n->rect.min.y);
  std::sort(rows.begin(), rows.end());
  EXPECT_LT(rows[0], rows[1]) << "the status above the version summary";
  EXPECT_LT(rows[1], rows[2]) << "the action at the bottom";
}

TEST_F(Frame, CopyMachineReportWaitsForTheReport) {
  ready();
  open_menu("Tools");
  const auto* copy = find("Copy machine report");
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->enabled);
  harness.click(copy->rect, body());
  EXPECT_FALSE(draw().copied_text);

  ov_machine::model::Profile profile;
  profile.ram_mb = 8192;
  give({ev::MachineReport{profile.to_compact_json()}});
  open_menu("Tools");
  copy = find("Copy machine report");
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->enabled);
  harness.click(copy->rect, body());
  const tk::FrameOutput out = draw();
  ASSERT_TRUE(out.copied_text);
  EXPECT_EQ(*out.copied_text, *profile.serialize());
}

TEST_F(Frame, HelpMenuOpensPagesNotesAndAbout) {
  ready();
  open_menu("Help");
  EXPECT_FALSE(enabled("Release notes of the selected app"));
  {
    const auto* page = find("Orvik Launcher product page");
    ASSERT_NE(page, nullptr);
    harness.click(page->rect, body());
    const tk::FrameOutput out = draw();
    EXPECT_EQ(out.open_urls,
              std::vector<std::string>{kelvane_launcher_ui::ov_shell::product_page("ovlauncher", "en")});
  }

  // The selected app is the one whose details drawer is open. The drawer's
  // scrim lies over the menu bar, so the menu is opened before the drawer.
  const std::string k = plain_keys(1)[0];
  give(update_for(k));
  open_menu("Help");
  ui->details = k;
  settle();
  ASSERT_TRUE(enabled("Release notes of the selected app"));
  // A menu already open stays in front of the scrim and takes the click.
  click("Release notes of the selected app");
  EXPECT_EQ(ui->dialog, app::Dialog{app::dialog::Notes{k}});
  ui->dialog.reset();
  ui->details.reset();
  for (int i = 0; i < 60 && ui->details_shown; ++i) draw();  // the slide-out
  ASSERT_FALSE(ui->details_shown);

  settle();
  backend->clear_sent();
  open_menu("Help");
  click("Check for Orvik Launcher updates");
  EXPECT_EQ(forced_checks(), 1u);
  open_menu("Help");
  click("About Orvik Launcher");
  EXPECT_EQ(ui->dialog, app::Dialog{app::dialog::About{}});
}

TEST_F(Frame, ViewMenuSwitchesLanguageThemeLayoutAndPane) {
  ready();
  open_menu("View", "Layout");
  click("List");
  EXPECT_EQ(ui->settings.view, kelvane_launcher_ui::settings::ViewMode::Table);
  open_menu("View", "Layout");
  click("Grid");
  EXPECT_EQ(ui->settings.view, kelvane_launcher_ui::settings::ViewMode::Grid);

  open_menu("View", "Theme");
  click("Dark");
  EXPECT_EQ(ui->settings.theme, kelvane_launcher_ui::theme::ThemeChoice::Dark);
  draw();
  EXPECT_TRUE(harness.ctx().dark_mode());

  open_menu("View");
  click("Navigation pane", std::nullopt);
  EXPECT_FALSE(ui->settings.orvik.navigation_visible);
  draw();
  EXPECT_EQ(find("All apps"), nullptr);

  open_menu("View", "Language");
  click("العربية");
  EXPECT_EQ(ui->settings.language, "ar");
  draw();
  EXPECT_EQ(ui->language.code(), "ar");
  open_menu(tr::t(ui->language, "View"), tr::t(ui->language, "Language"));
  EXPECT_NE(find("English"), nullptr) << "the language names are never translated";
  // Each name reads in its own direction, not in the window's: the
  // Portuguese name keeps its brackets around "Brasil".
  const auto* portuguese = find("Português (Brasil)");
  ASSERT_NE(portuguese, nullptr);
  std::vector<tk::DrawnText> runs;
  for (const auto& t : harness.ctx().drawn_texts())
    if (portuguese->rect.contains({t.pos.x + t.width / 2, portuguese->rect.center().y}) &&
        t.pos.y >= portuguese->rect.min.y - 1 && t.pos.y < portuguese->rect.max.y)
      runs.push_back(t);
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.pos.x < b.pos.x; });
  std::string shown;
  for (const auto& t : runs) shown += t.text;
  std::erase(shown, ' ');
  EXPECT_EQ(shown, "Português(Brasil)") << "drawn left to right, spaces aside";
}

// ---- fonts: one atlas build, and no "?" after the frame that asked ----

// Every size the window's views draw in is in the first atlas: a size the
// theme does not declare costs a second build when a frame first asks.
TEST_F(Frame, EverySizeTheViewsDrawInIsInTheFirstAtlas) {
  ready();
  EXPECT_EQ(harness.ctx().atlas_generation(), 1u) << "one build before the first frame, none for the first view";
  const std::string k = plain_keys(1)[0];
  give(update_for(k));
  ui->toast(harness.ctx(), std::string("Couldn't open the app"), true);
  settle();
  ui->details = k;
  settle();
  for (int i = 0; i < 60 && ui->details_shown; ++i) {
    ui->details.reset();
    draw();
  }
  const app::Dialog dialogs[] = {app::dialog::Settings{}, app::dialog::About{}, app::dialog::Notes{k},
                                 app::dialog::Uninstall{k}, app::dialog::LauncherUpdate{release_of("ovlauncher", "9.0.0")}};
  for (const auto& d : dialogs) {
    ui->dialog = d;
    settle();
    ui->dialog.reset();
    settle();
  }
  ui->dialog = app::dialog::Settings{};
  settle();
  click("Add repository…");
  settle();
  ui->dialog.reset();
  settle();
  open_menu("View", "Layout");
  click("List");
  open_menu("View", "Layout");
  click("Grid");
  EXPECT_EQ(ui_test::named(harness.ctx().font_sizes_asked_late()), std::vector<std::string>{});
}

// The frame that sees a language chosen gives the atlas that language's
// texts; the first frame in the new language draws every one of them.
TEST_F(Frame, ANewLanguageDrawsCompleteInItsFirstFrame) {
  ready();
  // Japanese is listed by its English name until its font is in use.
  for (const char* name : {"Русский", "العربية", "Japanese", "Deutsch"}) {
    ui->settings.language = "en";
    settle();
    open_menu("View", "Language");
    const auto* item = find(name);
    ASSERT_NE(item, nullptr) << name;
    harness.click(item->rect, body());
    // The first frame in the new language (after the one that installs the
    // fonts a Chinese or Japanese language brings, which draws nothing).
    for (int i = 0; i < 4 && ui->language.code() == "en"; ++i) draw();
    if (harness.ctx().drawn_texts().empty()) draw();
    ASSERT_FALSE(harness.ctx().drawn_texts().empty()) << name;
    EXPECT_EQ(ui_test::unrenderable(harness.ctx()), std::vector<std::string>{}) << name;
    EXPECT_NE(ui->language.code(), "en") << name;
  }
}

// A catalog name in a script no text of the window used before: the frame
// that applies the catalog asks for it; from the next frame it is drawn.
TEST_F(Frame, ACatalogNameInAScriptNotLoadedYetIsDrawnFromTheNextFrame) {
  ready();
  auto products = core::catalog::provider::dynamic::snapshot_repository_products();
  ASSERT_FALSE(products.empty());
  // The first row of the list.
  for (auto& p : products)
    if (p.id == "ovtamsel") p.name = p.display_name = "Σημειώσεις ملاحظات";
  core::repository::RepositoryReport report;
  report.repositories = ui->settings.orvik.repositories;
  report.products = products;
  deliver({ev::RepositoriesRefreshed{report}});
  draw();
  bool shown = false;
  for (const auto& t : harness.ctx().drawn_texts()) shown = shown || t.text.find("Σημειώσεις") != std::string::npos;
  EXPECT_TRUE(shown) << "the renamed app is listed";

  EXPECT_EQ(ui_test::unrenderable(harness.ctx()), std::vector<std::string>{});
}

TEST_F(Frame, EmptyRowShowsNoAppsMatch) {
  ready();
  EXPECT_EQ(find("No apps match", tk::Role::Label), nullptr);
  ui->settings.orvik.selected_navigation = "updates";
  draw();
  EXPECT_NE(find("No apps match", tk::Role::Label), nullptr);
  EXPECT_TRUE(ui->list_keys().empty());
}

TEST_F(Frame, HiddenFilterWithNothingHiddenBecomesAll) {
  ui->settings.filter = kelvane_launcher_ui::settings::Filter::Hidden;
  ready();
  EXPECT_EQ(ui->settings.filter, kelvane_launcher_ui::settings::Filter::All);
  ui->settings.hidden.insert(plain_keys(1)[0]);
  ui->settings.filter = kelvane_launcher_ui::settings::Filter::Hidden;
  draw();
  EXPECT_EQ(ui->settings.filter, kelvane_launcher_ui::settings::Filter::Hidden);
}

TEST_F(Frame, RunningWorkKeepsTheWindowRepainting) {
  ready();
  constexpr double BUSY = app::BUSY_REPAINT_SECONDS + 1e-6;
  EXPECT_GT(harness.settle(body()).repaint_after.value_or(1e9), BUSY);
  ui->entries.front().job = jp::Downloading{1, 10};
  EXPECT_LE(draw().repaint_after.value_or(1e9), BUSY);
  ui->entries.front().job.reset();
  ui->checking = true;
  EXPECT_LE(draw().repaint_after.value_or(1e9), BUSY);
  ui->checking = false;
  // Once what the job set in motion has come to rest.
  harness.advance(1.0);
  draw();
  harness.advance(1.0);
  EXPECT_GT(harness.settle(body()).repaint_after.value_or(1e9), BUSY);
}

TEST_F(Frame, ReducedMotionIsAskedAtMostOnceASecond) {
  host.motion_reduced = true;
  ready();
  for (bool dark : {false, true}) {
    EXPECT_EQ(harness.ctx().style_of(dark).animation_time, 0.0f);
    EXPECT_FALSE(harness.ctx().style_of(dark).scroll_animation.animated());
  }
  host.motion_reduced = false;
  harness.advance(0.5);
  draw();
  EXPECT_EQ(harness.ctx().style_of(false).animation_time, 0.0f) << "not asked again yet";
  harness.advance(0.6);
  draw();
  for (bool dark : {false, true}) {
    EXPECT_EQ(harness.ctx().style_of(dark).animation_time, tk::Style::defaults(dark).animation_time);
    EXPECT_EQ(harness.ctx().style_of(dark).scroll_animation, tk::Style::defaults(dark).scroll_animation);
  }
}

TEST_F(Frame, DrawnTitleBarGetsWindowButtonsAndResizeEdges) {
  host.title = app::TitleBar::Custom;
  ready();
  const auto* close = find("Close");
  ASSERT_NE(close, nullptr);
  EXPECT_GT(close->rect.min.x, 600.0f) << "at the right edge";
  harness.set_pointer(tk::Vec2{2, 300});
  draw();
  harness.set_pointer_down(true);
  tk::FrameOutput out = draw();
  harness.set_pointer_down(false);
  EXPECT_EQ(out.begin_resize, tk::ResizeDirection::West);
  EXPECT_EQ(out.cursor, tk::Cursor::ResizeHorizontal);
  draw();

  // Not while the window fills the screen.
  auto maximized = [&](tk::Ui& root) {
    harness.ctx().set_window_maximized(true);
    body()(root);
  };
  harness.frame(maximized);
  harness.set_pointer_down(true);
  out = harness.frame(maximized);
  harness.set_pointer_down(false);
  EXPECT_FALSE(out.begin_resize);
}

TEST_F(Frame, SystemDrawnButtonsLeaveTheBarToTheSystem) {
  for (app::TitleBar kind : {app::TitleBar::Overlay, app::TitleBar::System}) {
    host.title = kind;
    ready();
    EXPECT_EQ(find("Close"), nullptr);
    harness.set_pointer(tk::Vec2{2, 300});
    draw();
    harness.set_pointer_down(true);
    const tk::FrameOutput out = draw();
    harness.set_pointer_down(false);
    draw();
    EXPECT_FALSE(out.begin_resize);
  }
}

TEST(FrameGeneric, ControlRDoesNothingAndTheRegionsStayEmpty) {
  mode_support::use_generic_catalog();
  tk::Harness harness;
  auto fake = std::make_unique<CountingBackend>();
  auto* backend = fake.get();
  app::StubHost host;
  Settings s;
  s.language = "en";
  app::LauncherUi ui(harness.ctx(), std::move(fake), s);
  auto body = [&](tk::Ui& root) {
    ui.logic(harness.ctx(), host);
    ui.ui(root, host);
  };
  harness.frame(body);
  harness.frame(body);
  backend->clear_sent();
  harness.key(tk::Key::R, true);
  harness.key(tk::Key::R, false);
  harness.set_modifiers({.ctrl = true});
  harness.frame(body);
  for (const auto& check : backend->sent_of<cmd::CheckForUpdates>()) EXPECT_FALSE(check.force);
  EXPECT_EQ(harness.find("Refresh", tk::Role::Button), nullptr);
  EXPECT_EQ(harness.find("All apps", tk::Role::Button), nullptr);
  // The footer is the same in both modes.
  EXPECT_NE(harness.find("Not checked yet", tk::Role::Label), nullptr);
}

// The table scrolls sideways; with no app to list it says so where the
// list shows, and shows no scroll bar with nothing to scroll.
TEST(FrameGeneric, AnEmptyTableSaysNothingMatchesInSightWithoutAScrollBar) {
  mode_support::use_generic_catalog();
  for (const auto view : {kelvane_launcher_ui::settings::ViewMode::Table, kelvane_launcher_ui::settings::ViewMode::Grid}) {
    SCOPED_TRACE(view == kelvane_launcher_ui::settings::ViewMode::Table ? "table" : "grid");
    tk::Harness harness{{720, 500}};
    app::StubHost host;
    Settings s;
    s.language = "en";
    s.view = view;
    s.filter = kelvane_launcher_ui::settings::Filter::Installed;  // nothing is installed
    app::LauncherUi ui(harness.ctx(), std::make_unique<CountingBackend>(), s);
    auto body = [&](tk::Ui& root) {
      ui.logic(harness.ctx(), host);
      ui.ui(root, host);
    };
    harness.frame(body);
    harness.settle(body);
    harness.settle(body);
    ASSERT_TRUE(app::visible_ids(ui).empty());
    const tk::AccessNode* empty = harness.find("No apps match", tk::Role::Label);
    ASSERT_NE(empty, nullptr);
    EXPECT_NEAR(empty->rect.center().x, 720.0f / 2, 2.0f) << "centred in the list's width";
    EXPECT_LT(empty->rect.max.y, 500 - 34);
    const float bar = harness.ctx().style().spacing.scroll_bar_width;
    const tk::Color32 track = harness.ctx().style().visuals.extreme_bg_color;
    for (const auto& d : harness.ctx().drawn_rects())
      EXPECT_FALSE(d.fill == track && (std::abs(d.rect.height() - bar) < 0.5f || std::abs(d.rect.width() - bar) < 0.5f))
          << "a scroll bar at " << d.rect.min.x << "," << d.rect.min.y;
  }
}

}  // namespace
