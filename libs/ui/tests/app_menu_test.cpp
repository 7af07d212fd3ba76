/*
 * Covers the menu of a single app: the items built from its state, the commands or dialog that a
 * choice leads to, and the drawn menu with its clicks, colours and reading direction. Most tests
 * write the catalog entry's fields directly and need no events. Choosing only returns commands;
 * they reach the backend when the caller hands them to send_asked, as the fixture's body() does.
 * The last test drives the whole window instead, from the row's button to the command sent by the
 * dialog.
 */
#include "kelvane_launcher_ui/views/app_menu.hpp"

#include "app_support.hpp"
#include "branded_frame_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_build/settings.hpp"

#include <algorithm>

namespace {

using namespace app_test;
namespace menu = kelvane_launcher_ui::app_menu;
namespace model = kelvane_launcher_ui::model;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;
using menu::Action;
using model::Status;

constexpr std::string_view APP = "ovstudio";
const std::string SEP = "—";

struct AppMenu : AppFixture {
  void SetUp() override {
    make();
    ui_test::setup(harness.ctx());
  }
  // Looked up again on each call, so it stays right after a test calls make() a second time and
  // the earlier window with its entries is gone.
  model::AppEntry& app() { return *ui->entry(APP); }

  // The published version is 1.1.0, so found("1.0.0") gives an app with an update and
  // found("1.1.0") one that is up to date. An empty argument leaves the installed field as it was;
  // it does not clear it.
  void found(std::string_view installed = {}) {
    app().scanned = true;
    app().latest = lr::Found{release_of(APP, "1.1.0")};
    if (!installed.empty()) app().installed = installed_at(installed);
  }
  // The items as texts, separators as "—", disabled items in brackets.
  std::vector<std::string> texts(bool compact = true) {
    std::vector<std::string> out;
    for (const auto& i : menu::items(*ui, app(), ui->status_of(app()), compact))
      out.push_back(i.separator() ? SEP : i.enabled ? i.text : "[" + i.text + "]");
    return out;
  }
  // Gives the first item with this action. Several items can share OpenUrl, so for links the order
  // of the menu decides which one comes back. A missing item fails the test but lets it run on
  // with a default item.
  menu::Item item(Action a, bool compact = true) {
    for (auto& i : menu::items(*ui, app(), ui->status_of(app()), compact))
      if (i.action == a) return i;
    ADD_FAILURE() << "no such item";
    return {};
  }
  // Draws the menu and sends what a chosen item asks for. The result is true only for the frame in
  // which menu_body returned a value, so callers that draw several frames have to collect it.
  bool body(tk::Ui& root, bool compact = true) {
    bool chosen = false;
    root.vertical([&](tk::Ui& m) {
      if (auto asked = menu::menu_body(*ui, m, app(), ui->status_of(app()), compact)) {
        chosen = true;
        app::send_asked(*ui, std::move(*asked));
      }
    });
    return chosen;
  }
};

TEST_F(AppMenu, ItemsFollowTheAppsState) {
  REQUIRE_BRANDED();
  // Together the rows pin down what each item depends on. Open, Show in Finder, Uninstall… and the
  // rollback item need an installed app; Reinstall appears for equal versions, Download again for
  // a waiting download; without a rollback the item stays but is disabled. With nothing published
  // the release notes go, yet the separator after them remains as the first item.
  struct Case {
    const char* name;
    const char* installed;
    bool found;
    bool ready;
    bool rollback;
    std::vector<std::string> want;
  } cases[] = {
      {"up to date, rollback available", "1.1.0", true, false, true,
       {"Release notes", "Open", "Show in Finder", "Reinstall", "Roll back to previous version", SEP, "Uninstall…",
        SEP, "Product page", SEP, "Hide App"}},
      {"update, no download", "1.0.0", true, false, false,
       {"Release notes", "Open", "Show in Finder", "[Roll back to previous version]", SEP, "Uninstall…", SEP,
        "Product page", SEP, "Hide App"}},
      {"update, download waiting", "1.0.0", true, true, true,
       {"Release notes", "Download again", "Open", "Show in Finder", "Roll back to previous version", SEP,
        "Uninstall…", SEP, "Product page", SEP, "Hide App"}},
      {"available", nullptr, true, false, false, {"Release notes", SEP, "Product page", SEP, "Hide App"}},
      {"nothing published", nullptr, false, false, false, {SEP, "Product page", SEP, "Hide App"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, because a null installed version is skipped below rather than
    // cleared and would otherwise inherit the one from the case before.
    make();
    app().scanned = true;
    if (c.found)
      app().latest = lr::Found{release_of(APP, "1.1.0")};
    else
      app().latest = lr::NotPublished{};
    if (c.installed) app().installed = installed_at(c.installed);
    app().download_ready = c.ready;
    app().rollback_available = c.rollback;
    EXPECT_EQ(texts(), c.want);
  }
}

TEST_F(AppMenu, LinksOnlyInCompactRows) {
  REQUIRE_BRANDED();
  found();
  // The wide layout loses the product page together with its separator, so no two separators end
  // up side by side.
  EXPECT_EQ(texts(false), (std::vector<std::string>{"Release notes", SEP, "Hide App"}));
  EXPECT_EQ(item(Action::OpenUrl).url, kelvane_launcher_ui::ov_shell::product_page(APP, "en"));
}

TEST_F(AppMenu, NoReleaseNotesWithoutAFoundRelease) {
  app().scanned = true;
  app().latest = lr::Failed{"offline"};
  auto t = texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "Release notes"), 0);
}

TEST_F(AppMenu, ReinstallOnlyWhenUpToDateAndInertWhenBlocked) {
  // 1.0.0 against the published 1.1.0 is an update, so Reinstall is absent. Once 1.1.0 is
  // installed the status is up to date, and the blocking fit does not change that status; it only
  // disables the item.
  found("1.0.0");
  ASSERT_EQ(ui->status_of(app()), Status::UpdateAvailable);
  auto t = texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "Reinstall"), 0);
  app().installed = installed_at("1.1.0");
  app().fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  ASSERT_EQ(ui->status_of(app()), Status::UpToDate);
  EXPECT_FALSE(item(Action::Reinstall).enabled);

  // Drawn disabled: a click sends nothing.
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* node = harness.find("Reinstall", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->enabled);
  bool chosen = false;
  // body() stands on the left of the || so that the menu is drawn in every frame. The other way
  // round, a first choice would short-circuit the expression and later frames would draw nothing.
  auto draw = [&](tk::Ui& root) { chosen = body(root) || chosen; };
  harness.click(node->rect, draw);
  harness.frame(draw);
  EXPECT_FALSE(chosen);
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(AppMenu, WithoutInstallingTheFormatsReplaceTheInstalledGroup) {
  // Replaces the window from SetUp with one whose backend has both capability flags off. The app
  // counts as installed and has a download waiting, yet none of the items for those states may
  // appear; the release's one file is offered as a link instead, its 1000 bytes shown as 1 KB.
  make(english(), core::protocol::Capabilities{"Show in Finder", false, false});
  found("1.0.0");
  app().download_ready = true;
  auto t = texts(false);
  EXPECT_EQ(t, (std::vector<std::string>{"Release notes", SEP, "Disk image (.dmg) · 1 KB", SEP, "Hide App"}));
  // The wide layout has no product page link, so the first OpenUrl item is the disk image.
  const auto dmg = item(Action::OpenUrl, false);
  EXPECT_EQ(dmg.url, std::get<lr::Found>(*app().latest).release.assets.at(0).url);

  // No file for this system: no formats section at all.
  std::get<lr::Found>(*app().latest).release.assets.at(0).name = "ovstudio-1.1.0-windows-x64.msi";
  EXPECT_EQ(texts(false), (std::vector<std::string>{"Release notes", SEP, "Hide App"}));
}

TEST_F(AppMenu, GenericModeHasNoRollBackAndThreeLinks) {
  // The catalog has to be switched before make(), since a window builds its entries from the
  // catalog that is current at that moment. The window made by SetUp still belongs to the former
  // one.
  mode_support::use_generic_catalog();
  make();
  found("1.1.0");
  app().rollback_available = true;
  auto t = texts();
  EXPECT_EQ(std::count(t.begin(), t.end(), "Roll back to previous version"), 0);
  const auto items = menu::items(*ui, app(), ui->status_of(app()), true);
  // Collected as pairs of text and address in menu order, so a swapped pair or a changed order
  // fails as well as a missing link.
  std::vector<std::pair<std::string, std::string>> links;
  for (const auto& i : items)
    if (i.action == Action::OpenUrl) links.emplace_back(i.text, i.url);
  const std::string repo = std::string(kelvane_build::github_web) + "/" + std::string(app().product->repo);
  EXPECT_EQ(links, (std::vector<std::pair<std::string, std::string>>{
                       {"Website", core::catalog::provider::current().app_website(APP)},
                       {"GitHub repository", repo},
                       {"All releases", repo + "/releases"}}));
}

TEST_F(AppMenu, ChosenItemsAskForCommandsAndOpenDialogs) {
  found("1.1.0");
  const std::string id(APP);
  // The order of the commands matters for DownloadAgain: the waiting download is cancelled first
  // and the new one asked for after it.
  struct Case {
    Action action;
    std::vector<core::protocol::Command> asked;
  } cases[] = {
      {Action::Open, {cmd::Launch{id}}},
      {Action::Reveal, {cmd::Reveal{id}}},
      {Action::Reinstall, {cmd::InstallOrUpdate{id}}},
      {Action::RollBack, {cmd::RollBack{id}}},
      {Action::DownloadAgain, {cmd::Cancel{id}, cmd::InstallOrUpdate{id}}},
  };
  for (const auto& c : cases) {
    backend->clear_sent();
    menu::Item it;
    it.action = c.action;
    EXPECT_EQ(menu::choose(*ui, harness.ctx(), APP, it), c.asked) << int(c.action);
    EXPECT_TRUE(backend->sent().empty()) << "an item sends nothing by itself";
  }

  // Starts with another dialog open, so the test also shows that a choice replaces it; the
  // uninstall dialog then replaces the notes in the same way.
  ui->dialog = app::dialog::About{};
  menu::Item notes;
  notes.action = Action::ReleaseNotes;
  menu::choose(*ui, harness.ctx(), APP, notes);
  EXPECT_EQ(ui->dialog, app::Dialog(app::dialog::Notes{id}));
  menu::Item uninstall;
  uninstall.action = Action::Uninstall;
  menu::choose(*ui, harness.ctx(), APP, uninstall);
  EXPECT_EQ(ui->dialog, app::Dialog(app::dialog::Uninstall{id}));
}

TEST_F(AppMenu, DownloadAgainOfABlockedBuildOnlyDropsTheDownload) {
  found();
  // With a blocking fit the install half of DownloadAgain is left out and only the cancel remains.
  // This test passes the result through send_asked, so it checks what really reaches the backend.
  app().fit = model::BuildFit{{{"Too old", "قديم"}}, true};
  menu::Item it;
  it.action = Action::DownloadAgain;
  app::send_asked(*ui, menu::choose(*ui, harness.ctx(), APP, it));
  EXPECT_EQ(backend->sent(), std::vector<core::protocol::Command>{cmd::Cancel{std::string(APP)}});
}

TEST_F(AppMenu, HidingAndUnhidingRestoresTheSetAndTheTextFollows) {
  found();
  // The two other names sort before and after "ovstudio", so adding and removing the app has to
  // leave its neighbours on both sides untouched.
  ui->settings.hidden = {"aaa", "zzz"};
  const auto before = ui->settings.hidden;
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* hide = harness.find("Hide App", tk::Role::Button);
  ASSERT_NE(hide, nullptr);
  bool chosen = false;
  auto draw = [&](tk::Ui& root) { chosen = body(root) || chosen; };
  harness.click(hide->rect, draw);
  harness.frame(draw);
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(ui->settings.hidden.contains(std::string(APP)));
  // Drawn once more after the choice, so that the item takes its text from the changed set: Unhide
  // App is there and Hide App is gone.
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* unhide = harness.find("Unhide App", tk::Role::Button);
  ASSERT_NE(unhide, nullptr);
  EXPECT_EQ(harness.find("Hide App", tk::Role::Button), nullptr);
  harness.click(unhide->rect, [&](tk::Ui& root) { body(root); });
  harness.frame([&](tk::Ui& root) { body(root); });
  EXPECT_EQ(ui->settings.hidden, before);
}

TEST_F(AppMenu, ClickedLinkOpensItsAddress) {
  REQUIRE_BRANDED();
  found();
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* node = harness.find("Product page", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  auto draw = [&](tk::Ui& root) { body(root); };
  // The click is spelled out as move, press and release, each with its own frame, because the
  // address to open is read from the output of the frame that sees the release.
  harness.set_pointer(node->rect.center());
  harness.frame(draw);
  harness.set_pointer_down(true);
  harness.frame(draw);
  harness.set_pointer_down(false);
  const auto out = harness.frame(draw);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{kelvane_launcher_ui::ov_shell::product_page(APP, "en")});
}

TEST_F(AppMenu, UninstallIsDrawnInTheDangerColour) {
  found("1.1.0");
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* node = harness.find("Uninstall…", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  // The access node only tells where the button is; the colour is taken from the texts drawn
  // inside its rectangle.
  const auto drawn = ui_test::texts_in(harness.ctx(), node->rect);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].color, kelvane_launcher_ui::theme::LIGHT.danger);
  // The colour ends with the item.
  const auto* open = harness.find("Open", tk::Role::Button);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(ui_test::texts_in(harness.ctx(), open->rect).at(0).color, kelvane_launcher_ui::theme::LIGHT.text);
}

TEST_F(AppMenu, ArabicItemsRunRightToLeftAgainstTheEnd) {
  found("1.1.0");
  // The menu is drawn here without the window's logic, so speak() has to set both the language and
  // the reading direction of the context.
  speak("ar");
  const std::string hide(tr::t(ui->language, "Hide App"));
  ASSERT_NE(hide, "Hide App") << "the Arabic catalog translates the item";
  harness.frame([&](tk::Ui& root) { body(root); });
  const auto* node = harness.find(hide, tk::Role::Button);
  ASSERT_NE(node, nullptr);
  EXPECT_GE(node->rect.width(), menu::MENU_MIN_WIDTH - 2 * harness.ctx().style().spacing.menu_margin);
  const auto drawn = ui_test::texts_in(harness.ctx(), node->rect);
  ASSERT_FALSE(drawn.empty());
  // Finds the outer edges of the drawn text. Both values start at the far end, right at 0 and left
  // at the button's right edge, so the first text already sets them. The text must end about 8
  // from the right edge, and begin more than 20 from the left one, which text aligned to the left
  // would not do.
  float right = 0, left = node->rect.max.x;
  for (const auto& d : drawn) {
    right = std::max(right, d.pos.x + d.width);
    left = std::min(left, d.pos.x);
  }
  EXPECT_NEAR(right, node->rect.max.x - 8.0f, 1.5f);
  EXPECT_GT(left, node->rect.min.x + 20.0f);
}

// The whole window, as a user meets the menu: the "…" beside an installed
// app, then "Uninstall…", then the dialog's own button.
struct AppMenuInWindow : branded_test::BrandedFrame {
  // The "…" button in the row whose Open button is the given one.
  const tk::AccessNode* more_beside(const tk::AccessNode& open) {
    // A row is recognised by height alone: the centre of the "…" button must lie strictly between
    // the top and bottom of the given Open button. Null means that no such button was drawn.
    for (const auto& n : harness.ctx().access_list())
      if (n.role == tk::Role::Button && n.name == "\u2026" && n.rect.center().y > open.rect.min.y &&
          n.rect.center().y < open.rect.max.y)
        return &n;
    return nullptr;
  }
};

TEST_F(AppMenuInWindow, ChoosingUninstallClosesTheMenuAndTheDialogTakesTheNextClick) {
  ready();
  const std::string key(core::catalog::provider::current().products[0].key);
  // Installed and published versions are both 1.1.0, so the app is up to date and its row shows
  // the Open button that the search for the menu starts from.
  give({ev::InstalledState{key, installed_at("1.1.0")},
        ev::ProductLatest{lr::Found{release_of(key, "1.1.0")}, key, false}});
  const auto* open = find("Open");
  ASSERT_NE(open, nullptr) << "the installed app can be opened";
  const auto* more = more_beside(*open);
  ASSERT_NE(more, nullptr) << "the app's menu button";
  click_rect(more->rect);
  const auto* uninstall = find("Uninstall…");
  ASSERT_NE(uninstall, nullptr) << "the menu is open";
  click_rect(uninstall->rect);

  EXPECT_EQ(ui->dialog, app::Dialog(app::dialog::Uninstall{key}));
  EXPECT_EQ(find("Uninstall…"), nullptr) << "the chosen entry closed the menu";
  EXPECT_EQ(find("Hide App"), nullptr) << "no entry of the menu is left over the dialog";
  // The name without the ellipsis is the dialog's own button, while "Uninstall…" was the menu
  // item, so the two cannot be mistaken for each other.
  const auto* confirm = find("Uninstall");
  ASSERT_NE(confirm, nullptr) << "the dialog asks";
  click_rect(confirm->rect);
  // Exactly one command: opening the menu and choosing the item sent nothing, and only the
  // confirming click did.
  EXPECT_EQ(backend->sent(), (std::vector<core::protocol::Command>{cmd::Uninstall{key}}));
  EXPECT_FALSE(ui->dialog);
}

}  // namespace
