/*
 * Runs the dialog host against a recording backend and checks which dialog shows, what closes it
 * and which commands or addresses come out. A test puts a value into `ui->dialog`, draws until the
 * window settles, finds controls by their accessible names and sends clicks or keys, after which
 * the host draws the dialog and its result is acted on within the same frame. An empty
 * `ui->dialog` means closed. Plain tests without the fixture cover the rules for sizes,
 * identities, colours, sentences and download addresses. The active catalog decides between
 * branded and generic dialogs, so tests that depend on it check or choose it first.
 */
#include "app_support.hpp"
#include "mode_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_ui/views/banners.hpp"
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/dialogs/dialogs.hpp"
#include "kelvane_launcher_ui/dialogs/notes.hpp"
#include "kelvane_launcher_ui/dialogs/uninstall.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

using namespace app_test;
namespace provider = core::catalog::provider;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
namespace dlg = app::dialog;
namespace widgets = kelvane_launcher_ui::widgets;
using core::platform::Arch;
using core::platform::Os;
using core::status::Origin;

// Reads the active catalog at the moment of the call, so a test that switches to the generic
// catalog must do so before asking for the key.
std::string first_key() { return std::string(provider::current().products[0].key); }

// Draws nothing but the dialogs, so the accessible nodes of a frame are the dialog's own. The
// harness is set up before `make()` builds the launcher state.
struct Dialogs : AppFixture {
  void SetUp() override {
    ui_test::setup(harness.ctx());
    make();
  }

  // Reaches `ui` through the fixture in every frame instead of binding one object, so a test may
  // call `make()` again and keep drawing. Whatever the dialogs ask for is carried out before the
  // frame ends.
  tk::Harness::Body body() {
    return [this](tk::Ui&) { app::act_on(*ui, app::dialogs(*ui, harness.ctx(), host)); };
  }
  tk::FrameOutput draw() { return harness.settle(body()); }
  // Press and release over the rectangle; the release counts in the last frame.
  tk::FrameOutput tap(const tk::Rect& r) {
    harness.click(r, body());
    return harness.frame(body());
  }
  // A failed assertion here leaves just this helper, and the calling test goes on, so callers
  // still check the effect of the click.
  void click(std::string_view label) {
    const auto* node = harness.find(label);
    ASSERT_TRUE(node) << label;
    tap(node->rect);
  }
  // The key goes down for one frame. Its release is queued without a frame of its own and takes
  // effect in the next frame that is drawn.
  void press(tk::Key::Code key) {
    harness.key(key, true);
    harness.frame(body());
    harness.key(key, false);
  }
  bool shown(std::string_view text) const { return harness.find(text) != nullptr; }
  // The key must belong to a listed app, because the entry is used without a check.
  void set_latest(const std::string& key, core::protocol::LatestRelease latest) {
    ui->entry(key)->latest = std::move(latest);
  }
};

// ---- sizes and identities ----

TEST(DialogSize, FollowsTheWindowsContentArea) {
  // Widths are a preferred value or the window's width less 80, whichever is smaller: a 400-wide
  // window gives notes 400 − 80 = 320. Branded dialogs stop at 0, while generic notes may go
  // negative, 60 − 80 = −20. Uninstall keeps its 420 even in a window 300 wide. Settings and About
  // also get a height, the window's less 80 and at least 0, so 760 gives 680 and 900 gives 820;
  // the others have none.
  struct Case {
    app::Dialog dialog;
    bool branded;
    tk::Vec2 area;
    app::DialogSize want;
  };
  const std::optional<float> none;
  const Case cases[] = {
      {dlg::Notes{"a"}, true, {1120, 760}, {560, none}},
      {dlg::Notes{"a"}, false, {1120, 760}, {560, none}},
      {dlg::Notes{"a"}, true, {400, 760}, {320, none}},
      {dlg::Notes{"a"}, true, {60, 760}, {0, none}},
      {dlg::Notes{"a"}, false, {60, 760}, {-20, none}},  // the modal window takes no less than nothing
      {dlg::Uninstall{"a"}, true, {300, 200}, {420, none}},
      {dlg::Settings{}, true, {1120, 760}, {560, 680.0f}},
      {dlg::Settings{}, false, {1120, 760}, {520, 680.0f}},
      {dlg::Settings{}, false, {500, 60}, {420, 0.0f}},
      {dlg::About{}, true, {1120, 760}, {580, 680.0f}},
      {dlg::About{}, true, {70, 900}, {0, 820.0f}},
      {dlg::LauncherUpdate{}, true, {1120, 760}, {480, none}},
      {dlg::LauncherUpdate{}, false, {500, 760}, {420, none}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::dialog_size(c.dialog, c.branded, c.area), c.want)
        << app::modal_identity(c.dialog) << " branded=" << c.branded << " W=" << c.area.x;
  // Alerts follow the same margin of 80 with a preferred width of 440.
  EXPECT_EQ(app::alert_size({1120, 760}), (app::DialogSize{440, none}));
  EXPECT_EQ(app::alert_size({400, 760}), (app::DialogSize{320, none}));
}

TEST(ModalIdentity, NamesTheKindAndItsSubject) {
  core::release::Release r;
  r.tag = "v2.0.0";
  const std::vector<app::Dialog> all = {dlg::Notes{"a"},     dlg::Notes{"b"},  dlg::Uninstall{"a"},
                                        dlg::Uninstall{"b"}, dlg::Settings{},  dlg::About{},
                                        dlg::LauncherUpdate{r}};
  // A set drops duplicates, so equal sizes prove that every identity differs, both between kinds
  // and between two subjects of one kind.
  std::set<std::string> ids;
  for (const auto& d : all) ids.insert(app::modal_identity(d));
  EXPECT_EQ(ids.size(), all.size());
  // The literal is split in two because a hex escape takes as many hex digits as follow: joined,
  // `\x1fa` would be read as one character. The "v" further down is no hex digit, so that literal
  // can stay whole.
  EXPECT_EQ(app::modal_identity(dlg::Notes{"a"}), "notes\x1f" "a");
  // The separator is there even when the kind has no subject.
  EXPECT_EQ(app::modal_identity(dlg::About{}), "orvik-about\x1f");
  EXPECT_EQ(app::modal_identity(dlg::LauncherUpdate{r}), "launcher-update\x1fv2.0.0");
}

TEST(DialogFrame, TakesThePalettesColoursAndTheThemesShadow) {
  namespace theme = kelvane_launcher_ui::theme;
  const auto light = app::dialog_frame(theme::LIGHT);
  EXPECT_EQ(light.fill, theme::LIGHT.bg);
  EXPECT_EQ(light.stroke, (tk::Stroke{1, theme::LIGHT.line_strong}));
  EXPECT_EQ(light.rounding, 0);
  EXPECT_EQ(light.inner_margin, 24);
  EXPECT_EQ(light.shadow, (tk::Shadow{{0, 8}, 24, 0, {0, 0, 0, 36}}));
  EXPECT_EQ(light.backdrop, (tk::Color32{0, 0, 0, 100}));
  // Dark needs a much stronger shadow to be seen, alpha 140 against 36 in light.
  EXPECT_EQ(app::dialog_frame(theme::DARK).shadow.color, (tk::Color32{0, 0, 0, 140}));
  EXPECT_EQ(app::dialog_frame(theme::DARK).fill, theme::DARK.bg);
}

// ---- the host ----

TEST_F(Dialogs, OnlyTheCurrentDialogIsDrawnAndOpeningAnotherReplacesIt) {
  const std::string key = first_key();
  set_latest(key, lr::Found{release_of(key, "2.0.0")});
  ui->dialog = dlg::Notes{key};
  draw();
  EXPECT_TRUE(shown(tr::t(ui->language, "Close")));
  const std::string question = tr::fmt(tr::t(ui->language, "Uninstall {name}?"), {{"name", name_of(key)}});
  EXPECT_FALSE(shown(question));

  // There is a single slot for the dialog, so assigning to it is all that replacing takes. The
  // second draw must show the new question and nothing of the old buttons.
  ui->dialog = dlg::Uninstall{key};
  draw();
  EXPECT_TRUE(shown(question));
  EXPECT_FALSE(shown("Close"));
}

TEST_F(Dialogs, EscapeClosesTheDialogAndIsTakenFromTheRestOfTheFrame) {
  ui->dialog = dlg::Uninstall{first_key()};
  draw();
  bool later_saw_escape = true;
  harness.key(tk::Key::Escape, true);
  // The key is read after the dialogs, in the same frame. It must be gone by then, or whatever
  // handles Escape later in the frame would react to it as well.
  harness.frame([&](tk::Ui& root) {
    body()(root);
    later_saw_escape = tk::key_pressed(harness.ctx(), tk::Key::Escape);
  });
  EXPECT_FALSE(ui->dialog);
  EXPECT_FALSE(later_saw_escape);
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, EscapeIsLeftToAnOpenPopupAndIgnoredWithAModifier) {
  ui->dialog = dlg::Uninstall{first_key()};
  bool with_popup = false;
  // A menu of the window, as a combo box or a popup menu opens it.
  const auto frame = [&](tk::Ui& root) {
    body()(root);
    if (with_popup) {
      // Opens the menu once and not again in each frame. `EndPopup` may be called only when
      // `BeginPopup` returned true.
      if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
      if (ImGui::BeginPopup("menu")) ImGui::EndPopup();
    }
  };
  with_popup = true;
  harness.settle(frame);
  // Without this check, the test could pass with no popup open at all and prove nothing about it.
  ASSERT_TRUE(tk::popup_open(harness.ctx()));
  harness.key(tk::Key::Escape, true);
  harness.frame(frame);
  harness.key(tk::Key::Escape, false);
  EXPECT_TRUE(ui->dialog);

  with_popup = false;
  // The ImGui calls work on the current context, and this one runs outside a frame, so the
  // harness's context is made current first. Level 0 closes the whole popup stack.
  ImGui::SetCurrentContext(harness.ctx().imgui());
  ImGui::ClosePopupToLevel(0, false);
  harness.settle(frame);
  // With the popup gone, Ctrl is the one remaining reason for the dialog to stay. The modifiers
  // are cleared again before the plain Escape, which does close it and so shows that the earlier
  // presses were ignored on purpose.
  harness.set_modifiers({.ctrl = true});
  harness.key(tk::Key::Escape, true);
  harness.frame(frame);
  harness.key(tk::Key::Escape, false);
  harness.set_modifiers({});
  EXPECT_TRUE(ui->dialog);
  harness.frame(frame);  // the key comes up before the next press

  press(tk::Key::Escape);
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, EscapeIsLeftAloneWhileAnotherModalWindowLiesAbove) {
  ui->dialog = dlg::Uninstall{first_key()};
  // Drawn after the host, as the add-repository dialog is.
  const auto with_modal_above = [&](tk::Ui& root) {
    // The order matters: the second modal is drawn after the host's dialog and therefore lies
    // above it, so the host has to know of it before it takes Escape.
    body()(root);
    tk::modal(harness.ctx(), "above", app::dialog_frame(kelvane_launcher_ui::theme::LIGHT), 200, std::nullopt,
              [](tk::Ui& u) { u.allocate_exact({200, 40}, tk::Sense::Hover); });
  };
  harness.settle(with_modal_above);
  harness.key(tk::Key::Escape, true);
  harness.frame(with_modal_above);
  EXPECT_TRUE(ui->dialog);
}

TEST_F(Dialogs, ABackdropClickClosesButAClickInsideTheDialogDoesNot) {
  const std::string key = first_key();
  ui->dialog = dlg::Uninstall{key};
  draw();
  const std::string question = tr::fmt(tr::t(ui->language, "Uninstall {name}?"), {{"name", name_of(key)}});
  const auto* heading = harness.find(question);
  ASSERT_TRUE(heading);
  // The heading lies inside the dialog but is no control, so the click reaches the dialog's own
  // surface.
  tap(heading->rect);
  draw();
  EXPECT_TRUE(ui->dialog);

  // The dialog is 420 wide and centred in 800 points, from 190 to 610, so this corner is backdrop.
  tap({{2, 2}, {6, 6}});
  EXPECT_FALSE(ui->dialog);
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, TheDialogBlocksTheWindowBeneathIt) {
  ui->dialog = dlg::Uninstall{first_key()};
  bool clicked_beneath = false;
  const auto frame = [&](tk::Ui& root) {
    // A control of the window under the dialog's backdrop.
    tk::Response r = root.allocate_exact({800, 600}, tk::Sense::Click);
    clicked_beneath = clicked_beneath || r.clicked;
    body()(root);
  };
  harness.settle(frame);
  harness.click({{2, 2}, {6, 6}}, frame);
  harness.frame(frame);
  EXPECT_FALSE(clicked_beneath);
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, BrandedSettingsAndAboutDrawTheirOwnBodiesAndABodysCloseIsObeyed) {
  REQUIRE_BRANDED();
  ui->dialog = dlg::Settings{};
  draw();
  // The branded body, not the generic one.
  EXPECT_TRUE(shown(tr::t(ui->language, "Download cache folder")));
  // Looking for a text of the generic body as well makes sure that the branded body took its place
  // and was not added to it.
  EXPECT_FALSE(shown(tr::t(ui->language, "Quit Orvik Launcher")));
  click(tr::t(ui->language, "Done"));
  EXPECT_FALSE(ui->dialog);

  ui->dialog = dlg::About{};
  draw();
  EXPECT_TRUE(shown(tr::t(ui->language, "Open-source licences")));
  EXPECT_TRUE(ui->dialog);
}

// The About button far down the branded Settings opens About in Settings'
// place; the host's closing rules leave the new dialog alone.
TEST_F(Dialogs, ABodyMayReplaceItsOwnDialog) {
  REQUIRE_BRANDED();
  ui->dialog = dlg::Settings{};
  draw();
  const std::string about(tr::t(ui->language, "About Orvik Launcher"));
  // Scrolled into the dialog's scroll area: above the Done button under it.
  auto in_view = [&] {
    // Being listed is not enough for a click to land. The button must lie in the lower half of the
    // space above "Done" and end at least 20 points before it, so that the click hits neither the
    // edge of the scroll area nor the row under it.
    const auto* node = harness.find(about, tk::Role::Button);
    const auto* done = harness.find(tr::t(ui->language, "Done"), tk::Role::Button);
    return node && done && node->rect.min.y > done->rect.min.y / 2 && node->rect.max.y + 20 < done->rect.min.y;
  };
  const tk::Vec2 screen = tk::screen_size(harness.ctx());
  // The wheel acts on what lies under the pointer, and the centre of the window is inside the
  // dialog's scroll area.
  harness.set_pointer(tk::Vec2{screen.x / 2, screen.y / 2});
  // Scrolls in small steps until the button is in place, with a limit so that a missing button
  // ends in a failed check and not in an endless loop. The wheel is set back to zero after each
  // step.
  for (int i = 0; i < 200 && !in_view(); ++i) {
    harness.scroll({0, -1});
    harness.frame(body());
    harness.scroll({0, 0});
  }
  // Any movement left over from scrolling comes to rest here, and the position is checked again
  // because the click uses the rectangle of the last frame.
  harness.settle(body());
  ASSERT_TRUE(in_view());
  click(about);
  ASSERT_TRUE(ui->dialog);
  EXPECT_TRUE(std::holds_alternative<dlg::About>(*ui->dialog));
  draw();
  EXPECT_TRUE(shown(tr::t(ui->language, "Open-source licences")));
}

TEST_F(Dialogs, SettingsCloseOnEscape) {
  ui->dialog = dlg::Settings{};
  draw();
  EXPECT_TRUE(ui->dialog);
  press(tk::Key::Escape);
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, ALauncherUpdateReportedDuringAnotherDialogDoesNotReplaceIt) {
  const std::string key = first_key();
  ui->dialog = dlg::Uninstall{key};
  draw();
  // The event arrives while the uninstall question is open. Replacing it would put another button
  // under a pointer that is about to confirm.
  deliver({ev::LauncherUpdate{release_of("ovlauncher", "9.0.0")}});
  draw();
  ASSERT_TRUE(ui->dialog);
  EXPECT_TRUE(std::holds_alternative<dlg::Uninstall>(*ui->dialog));
  EXPECT_TRUE(shown(tr::fmt(tr::t(ui->language, "Uninstall {name}?"), {{"name", name_of(key)}})));
}

// ---- title row ----

TEST_F(Dialogs, TitleRowPlacesTheIconAtFortyPointsAndSkipsAnEmptySubtitle) {
  const auto draw_title = [&](std::string_view subtitle) {
    harness.frame([&](tk::Ui& root) {
      app::title(root, lang::Lang::english(), widgets::launcher_icon(), "Heading", subtitle);
      // A marker text under the title row, so that the gap the row leaves below itself can be
      // measured.
      root.text(tk::TextBlock::plain("after", root.ctx().text_style(tk::TextStyle::Body), tk::WHITE));
    });
  };
  draw_title("");
  const auto* icon = harness.find(widgets::launcher_icon().uri, tk::Role::Image);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rect.width(), 40);
  EXPECT_EQ(icon->rect.height(), 40);
  const auto* heading = harness.find("Heading");
  ASSERT_TRUE(heading);
  // The icon is 40 wide and the text starts 4 further on, so at 44 when the row begins at 0.
  EXPECT_FLOAT_EQ(heading->rect.min.x, icon->rect.max.x + 4);
  // 14 points below the row, then the region's own item spacing.
  const float after = harness.find("after")->rect.min.y;
  EXPECT_FLOAT_EQ(after, 40 + 14 + harness.ctx().style().spacing.item_spacing.y);
  // Icon, heading and marker: an empty subtitle leaves no node and no extra line.
  EXPECT_EQ(harness.ctx().access_list().size(), 3u);

  draw_title("Released Jan 1, 2026");
  const auto* sub = harness.find("Released Jan 1, 2026");
  ASSERT_TRUE(sub);
  EXPECT_GE(sub->rect.min.y, harness.find("Heading")->rect.max.y + 4 - 0.01f);
}

TEST_F(Dialogs, TitleRowDrawsTheIconFromTheWindowsPictures) {
  std::vector<std::string> asked;
  // Stands in for the window's pictures: it notes the address asked for and answers with texture
  // 7, sized 80 × 40. Drawn images are recorded only after the switch that follows is turned on.
  kelvane_launcher_ui::images::set_picture_source(
      harness.ctx(), [&](std::string_view uri, std::span<const std::uint8_t>) -> std::optional<kelvane_launcher_ui::images::Picture> {
        asked.emplace_back(uri);
        return kelvane_launcher_ui::images::Picture{7, 80, 40, false};
      });
  harness.ctx().set_record_drawn(true);
  harness.frame([&](tk::Ui& root) { app::title(root, lang::Lang::english(), widgets::launcher_icon(), "Heading", ""); });
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], widgets::launcher_icon().uri);
  // A picture twice as wide as high keeps its proportions in the 40-point square.
  ASSERT_EQ(harness.ctx().drawn_images().size(), 1u);
  const auto& drawn = harness.ctx().drawn_images()[0];
  EXPECT_EQ(drawn.texture, 7u);
  // The longer side is fitted to 40, a scale of one half, so 80 × 40 becomes 40 × 20.
  EXPECT_FLOAT_EQ(drawn.rect.width(), 40);
  EXPECT_FLOAT_EQ(drawn.rect.height(), 20);
  // Without an icon no picture is asked for, so the count stays at one, and the heading moves left
  // to its own 4 points.
  harness.frame([&](tk::Ui& root) { app::title(root, lang::Lang::english(), std::nullopt, "Heading", ""); });
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(harness.ctx().drawn_images().empty());
  EXPECT_FLOAT_EQ(harness.find("Heading")->rect.min.x, 4);
}

// ---- release notes ----

TEST_F(Dialogs, BrandedNotesShowTheLocalizedNotesAndStayOpenForTheProductPage) {
  REQUIRE_BRANDED();
  const std::string key = first_key();
  auto release = release_of(key, "2.0.0");
  // The notes are a JSON object with one text per language, and the dialog shows the one for the
  // language in use, not the raw JSON.
  release.notes = R"({"en": "English notes", "ar": "ملاحظات"})";
  set_latest(key, lr::Found{release});
  ui->dialog = dlg::Notes{key};
  draw();
  EXPECT_TRUE(shown("English notes"));
  const auto& product = *provider::current().find_product(key);
  EXPECT_TRUE(shown(std::string(product.name) + " " + kelvane_launcher_ui::ov_shell::release_label(product, release)));
  const auto* page = harness.find(tr::t(ui->language, "Product page"), tk::Role::Button);
  ASSERT_TRUE(page);
  tap(page->rect);
  EXPECT_TRUE(ui->dialog);
}

TEST_F(Dialogs, BrandedNotesProductPageOpensThePageAddress) {
  REQUIRE_BRANDED();
  const std::string key = first_key();
  set_latest(key, lr::Found{release_of(key, "2.0.0")});
  ui->dialog = dlg::Notes{key};
  draw();
  const auto* page = harness.find(tr::t(ui->language, "Product page"), tk::Role::Button);
  ASSERT_TRUE(page);
  const auto out = tap(page->rect);
  // Exactly one address, built from the app's key and the current language. The dialog stays open
  // behind it.
  EXPECT_EQ(out.open_urls, std::vector<std::string>{kelvane_launcher_ui::ov_shell::product_page(key, "en")});
  EXPECT_TRUE(ui->dialog);
}

TEST_F(Dialogs, BrandedNotesWithoutAReleaseShowOnlyClose) {
  REQUIRE_BRANDED();
  const std::string key = first_key();
  // A failed lookup leaves no release to describe, yet the branded dialog stays open, with "Close"
  // as its only button. The generic one closes by itself in the same case.
  set_latest(key, lr::Failed{"boom"});
  ui->dialog = dlg::Notes{key};
  draw();
  EXPECT_TRUE(ui->dialog);
  EXPECT_FALSE(harness.find(tr::t(ui->language, "Product page")));
  int buttons = 0;
  for (const auto& n : harness.ctx().access_list()) buttons += n.role == tk::Role::Button;
  EXPECT_EQ(buttons, 1);
  click(tr::t(ui->language, "Close"));
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, BrandedNotesRunFromTheRightInArabic) {
  REQUIRE_BRANDED();
  const std::string key = first_key();
  auto release = release_of(key, "2.0.0");
  release.notes = R"({"ar": "ملاحظات الإصدار"})";
  set_latest(key, lr::Found{release});
  speak("ar");
  ui->dialog = dlg::Notes{key};
  draw();
  const auto* notes = harness.find("ملاحظات الإصدار");
  const auto* close = harness.find(tr::t(ui->language, "Close"), tk::Role::Button);
  const auto* page = harness.find(tr::t(ui->language, "Product page"), tk::Role::Button);
  ASSERT_TRUE(notes && close && page);
  // The content column's right edge: the window's centre plus half its width.
  const float right = 400 + app::dialog_size(dlg::Notes{key}, true, {800, 600}).width / 2;
  EXPECT_NEAR(close->rect.max.x, right, 1.0f);
  EXPECT_NEAR(page->rect.max.x, right, 1.0f);
  EXPECT_NEAR(notes->rect.max.x, right, 1.0f);
  EXPECT_LT(page->rect.max.y, close->rect.min.y);  // stacked, not in a row
}

TEST_F(Dialogs, GenericNotesCloseAtOnceWithoutAFoundRelease) {
  mode_support::use_generic_catalog();
  const std::string key = first_key();
  for (core::protocol::LatestRelease latest :
       {core::protocol::LatestRelease{lr::Failed{"boom"}}, core::protocol::LatestRelease{lr::NotPublished{}}}) {
    set_latest(key, latest);
    ui->dialog = dlg::Notes{key};
    // A single frame is enough: the dialog closes itself before it has drawn a button. An unknown
    // key, tried last, takes the same way out.
    harness.frame(body());
    EXPECT_FALSE(ui->dialog);
    EXPECT_FALSE(shown(tr::t(ui->language, "Close")));
  }
  ui->dialog = dlg::Notes{"not-an-app"};
  harness.frame(body());
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, GenericNotesTitleAndSubtitleFollowTheRelease) {
  mode_support::use_generic_catalog();
  const std::string key = first_key();
  auto release = release_of(key, "2.0.0");
  release.notes = "- Faster start";
  set_latest(key, lr::Found{release});
  ui->dialog = dlg::Notes{key};
  draw();
  EXPECT_TRUE(shown(name_of(key) + " " + release.version_label()));
  EXPECT_TRUE(shown("Faster start"));
  // With no publication date set, the subtitle is left out altogether; no bare "Released" remains.
  for (const auto& n : harness.ctx().access_list()) EXPECT_FALSE(n.name.starts_with("Released")) << n.name;

  release.published_at = 1'767'225'600;  // 2026-01-01 00:00:00 UTC
  // The open dialog holds just the app's key and looks the release up when it draws, so the new
  // date shows without opening it again.
  set_latest(key, lr::Found{release});
  draw();
  const std::string date = kelvane_launcher_ui::views::date_text(ui->language, 1'767'225'600);
  EXPECT_TRUE(shown("Released " + date)) << date;
  ASSERT_TRUE(app::notes_subtitle(lang::Lang::english(), release));
  EXPECT_EQ(*app::notes_subtitle(lang::Lang::english(), release), "Released " + date);
}

TEST_F(Dialogs, GenericNotesWithEmptyNotesPointAtTheReleasePage) {
  mode_support::use_generic_catalog();
  const std::string key = first_key();
  auto release = release_of(key, "2.0.0");
  release.notes.clear();
  // With the notes cleared, the address of the release page is what the dialog has left to offer.
  // Following the link keeps the dialog open.
  release.html_url = "https://example.invalid/releases/v2.0.0";
  set_latest(key, lr::Found{release});
  ui->dialog = dlg::Notes{key};
  draw();
  EXPECT_TRUE(shown(
      tr::t(ui->language, "These notes weren't fetched (GitHub's request limit was reached). They're on the release page.")));
  const auto* link = harness.find(tr::t(ui->language, "Open on GitHub"), tk::Role::Link);
  ASSERT_TRUE(link);
  const auto out = tap(link->rect);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{release.html_url});
  EXPECT_TRUE(ui->dialog);
  click(tr::t(ui->language, "Close"));
  EXPECT_FALSE(ui->dialog);
}

TEST_F(Dialogs, LongNotesScrollInsideAreaOfSixTenthsOfTheWindow) {
  mode_support::use_generic_catalog();
  const std::string key = first_key();
  auto release = release_of(key, "2.0.0");
  // Two hundred lines are far more than the area can show, so its height limit must take effect.
  for (int i = 0; i < 200; ++i) release.notes += "- change " + std::to_string(i) + "\n";
  set_latest(key, lr::Found{release});
  ui->dialog = dlg::Notes{key};
  draw();
  const auto* close = harness.find(tr::t(ui->language, "Close"), tk::Role::Button);
  const auto* heading = harness.find(name_of(key) + " " + release.version_label());
  ASSERT_TRUE(close && heading);
  // Title row, its 14 points, the area (0.6 × 600), 12 points and the button.
  EXPECT_LE(close->rect.min.y - heading->rect.max.y, 40 + 14 + 360 + 12 + 4 * 6);
  // At least 360, six tenths of 600, shows that the notes use the whole area, and the upper limit
  // of 450 shows that they do not push the button further down.
  EXPECT_GE(close->rect.min.y - heading->rect.max.y, 360);
  // However long the notes are, "Close" stays within the window.
  EXPECT_LE(close->rect.max.y, 600);
}

// ---- uninstall ----

TEST(UninstallSentence, DependsOnHowTheAppWasInstalled) {
  // This is the general sentence. It also serves when nothing is known to be installed, and for
  // origins without a wording of their own, Flatpak and AppImage among them. The three Linux
  // package formats share the one that warns of a password.
  const std::string_view removed = "The app will be removed. Your documents and settings stay.";
  const std::string_view package =
      "Your system's package manager will remove it, and may ask for your password. Your documents and settings stay.";
  const struct {
    std::optional<Origin> origin;
    std::string_view sentence;
  } cases[] = {
      {std::nullopt, removed},
      {Origin::Managed, removed},
      {Origin::Bundle, "The app will be moved to the Trash. Your documents and settings stay."},
      {Origin::WindowsInstaller,
       "Windows will remove it like any installed program. Your documents and settings stay."},
      {Origin::DebianPackage, package},
      {Origin::RpmPackage, package},
      {Origin::ArchPackage, package},
      {Origin::Flatpak, removed},
      {Origin::AppImage, removed},
      {Origin::SystemBinary, removed},
  };
  for (const auto& c : cases) {
    std::optional<core::status::Installed> installed;
    if (c.origin) {
      // Starts from a complete installed record and changes the origin alone, so nothing else can
      // account for a different sentence.
      installed = installed_at("1.0.0");
      installed->origin = *c.origin;
    }
    EXPECT_EQ(app::uninstall_sentence(installed), c.sentence) << (c.origin ? int(*c.origin) : -1);
  }
}

TEST_F(Dialogs, ConfirmingSendsOneUninstallAndCloses) {
  const std::string key = first_key();
  auto installed = installed_at("1.0.0");
  installed.origin = Origin::Bundle;
  ui->entry(key)->installed = installed;
  ui->dialog = dlg::Uninstall{key};
  draw();
  EXPECT_TRUE(shown(tr::t(ui->language, "The app will be moved to the Trash. Your documents and settings stay.")));
  const auto* confirm = harness.find(tr::t(ui->language, "Uninstall"), tk::Role::Button);
  ASSERT_TRUE(confirm);
  tap(confirm->rect);
  EXPECT_FALSE(ui->dialog);
  EXPECT_EQ(backend->sent(), (std::vector<core::protocol::Command>{cmd::Uninstall{key}}));
  // Draws again after closing to show that the command is not sent a second time by later frames.
  draw();
  EXPECT_EQ(backend->sent().size(), 1u);
}

// The confirmation opens with the ring on "Uninstall": Enter confirms at
// once, without a Tab first.
TEST_F(Dialogs, EnterConfirmsTheUninstallAsSoonAsTheDialogShows) {
  const std::string key = first_key();
  ui->dialog = dlg::Uninstall{key};
  draw();
  const auto* confirm = harness.find(tr::t(ui->language, "Uninstall"), tk::Role::Button);
  ASSERT_TRUE(confirm);
  EXPECT_TRUE(confirm->focused) << "the ring shows where Enter acts";
  press(tk::Key::Enter);
  // The key's release is taken in this frame. Exactly one command must have been sent over both
  // frames.
  harness.frame(body());
  EXPECT_FALSE(ui->dialog);
  EXPECT_EQ(backend->sent(), (std::vector<core::protocol::Command>{cmd::Uninstall{key}}));
}

TEST_F(Dialogs, EveryOtherWayOutSendsNothing) {
  const std::string key = first_key();
  // The cancel button, the key, and a click on the backdrop in the lower left corner. The dialog
  // is opened anew for each, and the backend is checked once at the end for all three together.
  const std::function<void()> ways[] = {
      [&] { click(tr::t(ui->language, "Cancel")); },
      [&] { press(tk::Key::Escape); },
      [&] { tap({{1, 590}, {5, 598}}); },
  };
  for (const auto& way : ways) {
    ui->dialog = dlg::Uninstall{key};
    draw();
    way();
    EXPECT_FALSE(ui->dialog);
  }
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, UninstallOfAnAppThatLeftTheListClosesSilently) {
  ui->dialog = dlg::Uninstall{"gone"};
  harness.frame(body());
  EXPECT_FALSE(ui->dialog);
  // The list is empty, so not even a frame or a heading was shown for the unknown app.
  EXPECT_TRUE(harness.ctx().access_list().empty());
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, UninstallButtonsSitAtTheRightEdgeInEveryLanguage) {
  const std::string key = first_key();
  for (const char* code : {"en", "ar"}) {
    speak(code);
    ui->dialog = dlg::Uninstall{key};
    draw();
    const auto* confirm = harness.find(tr::t(ui->language, "Uninstall"), tk::Role::Button);
    const auto* cancel = harness.find(tr::t(ui->language, "Cancel"), tk::Role::Button);
    ASSERT_TRUE(confirm && cancel) << code;
    // The dialog is 420 wide around x = 400, so its right edge is 400 + 210. The buttons are not
    // mirrored: "Uninstall" stays to the right of "Cancel" in Arabic too.
    EXPECT_NEAR(confirm->rect.max.x, 400 + 210, 1.0f) << code;
    EXPECT_LT(cancel->rect.max.x, confirm->rect.min.x) << code;
    EXPECT_GE(confirm->rect.width(), 110) << code;
    EXPECT_GE(cancel->rect.width(), 90) << code;
  }
}

// ---- launcher update ----

TEST(LauncherDownload, PicksTheLaunchersAssetForThisComputerElseThePage) {
  core::release::Release r;
  r.tag = "v3.0.0";
  r.html_url = "https://example.invalid/releases/v3.0.0";
  auto asset = [](std::string name) {
    return core::release::Asset{name, 10, "https://example.invalid/d/" + name, std::nullopt};
  };
  // The order is part of the check: the `.deb` comes before the AppImage and the `.rpm` after it,
  // so taking the first Linux file would fail. The Intel disk image carries another app's name and
  // must not match.
  r.assets = {asset("ovlauncher-3.0.0-linux-x86_64.deb"), asset("ovlauncher-3.0.0-linux-x86_64.AppImage"),
              asset("ovlauncher-3.0.0-macos-arm64.dmg"), asset("other-3.0.0-macos-x64.dmg"),
              asset("ovlauncher-3.0.0-windows-x64-portable.zip"), asset("ovlauncher-3.0.0-linux-x86_64.rpm")};
  const struct {
    std::optional<core::platform::Platform> platform;
    std::string want;
  } cases[] = {
      {core::platform::Platform{Os::MacOs, Arch::Arm64}, r.assets[2].url},
      // The other app's Intel image never counts, and an Intel Mac cannot run
      // the launcher's ARM image: the release page is offered instead.
      {core::platform::Platform{Os::MacOs, Arch::X64}, r.html_url},
      {core::platform::Platform{Os::Linux, Arch::X64}, r.assets[1].url},
      {core::platform::Platform{Os::Windows, Arch::X64}, r.assets[4].url},
      {core::platform::Platform{Os::FreeBsd, Arch::X64}, r.html_url},
      {std::nullopt, r.html_url},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::launcher_download_url(r, c.platform, "ovlauncher"), c.want)
        << (c.platform ? int(c.platform->os) * 10 + int(c.platform->arch) : -1);
}

TEST_F(Dialogs, ACopyThatUpdatesItselfOffersUpdateAndRestartOnly) {
  for (bool can_self_update : {true, false}) {
    // The third host value says whether this copy can update itself. The state is built anew for
    // each case.
    make(english(), {"Show in Finder", true, can_self_update});
    ui->dialog = dlg::LauncherUpdate{release_of("ovlauncher", "9.0.0")};
    draw();
    EXPECT_TRUE(shown(tr::fmt(tr::t(ui->language, "Orvik Launcher {version} is available."), {{"version", "9.0.0"}})));
    // Exactly one of the two buttons may show: a copy that updates itself offers no download, and
    // the other kind offers nothing it cannot do.
    EXPECT_EQ(shown(tr::t(ui->language, "Update and restart")), can_self_update);
    EXPECT_EQ(shown(tr::t(ui->language, "Download")), !can_self_update);
    EXPECT_TRUE(shown(tr::t(ui->language, "Later")));
  }
}

TEST_F(Dialogs, UpdateAndRestartSendsOneUpdateLauncherAndCloses) {
  make(english(), {"Show in Finder", true, true});
  ui->dialog = dlg::LauncherUpdate{release_of("ovlauncher", "9.0.0")};
  draw();
  click(tr::t(ui->language, "Update and restart"));
  harness.frame(body());
  EXPECT_FALSE(ui->dialog);
  // The command carries no version or address; the dialog just asks the backend to update.
  EXPECT_EQ(backend->sent(), (std::vector<core::protocol::Command>{cmd::UpdateLauncher{}}));
}

TEST_F(Dialogs, DownloadOpensTheDiskImageForThisProcessor) {
  make(english(), {"Show in Finder", true, false});
  ui->platform = {Os::MacOs, Arch::Arm64};
  auto release = release_of("ovlauncher", "9.0.0");
  // Goes to the front of the release's existing files. The expected address is computed by the
  // same function the dialog is compared with, whose choices are checked on their own in the test
  // for download addresses.
  release.assets.insert(release.assets.begin(),
                        {"ovlauncher-9.0.0-macos-arm64.dmg", 5, "https://example.invalid/arm.dmg", std::nullopt});
  ui->dialog = dlg::LauncherUpdate{release};
  draw();
  const auto* download = harness.find(tr::t(ui->language, "Download"), tk::Role::Button);
  ASSERT_TRUE(download);
  const auto out = tap(download->rect);
  EXPECT_EQ(out.open_urls,
            std::vector<std::string>{app::launcher_download_url(release, ui->platform, "ovlauncher")});
  // Downloading closes the dialog and sends no command, as the browser does the rest.
  EXPECT_FALSE(ui->dialog);
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, WhatsNewOpensTheReleasePageAndLaterCloses) {
  auto release = release_of("ovlauncher", "9.0.0");
  release.html_url = "https://example.invalid/releases/9";
  ui->dialog = dlg::LauncherUpdate{release};
  draw();
  const auto* link = harness.find(tr::t(ui->language, "What's new"), tk::Role::Link);
  ASSERT_TRUE(link);
  const auto out = tap(link->rect);
  EXPECT_EQ(out.open_urls, std::vector<std::string>{release.html_url});
  // Reading about the release is not an answer to the question, so the dialog waits for another
  // button.
  EXPECT_TRUE(ui->dialog);
  click(tr::t(ui->language, "Later"));
  EXPECT_FALSE(ui->dialog);
  EXPECT_TRUE(backend->sent().empty());
}

TEST_F(Dialogs, TheLauncherIconIsTheCatalogsOwnAtFortyPoints) {
  ui->dialog = dlg::LauncherUpdate{release_of("ovlauncher", "9.0.0")};
  draw();
  const auto& own = provider::current().launcher_icon;
  // Works with either kind of catalog: the expected address is the catalog's own icon if it has
  // one, else the built-in one.
  const std::string uri = own ? std::string(own->uri) : std::string(widgets::BUILTIN_LAUNCHER_ICON_URI);
  const auto* icon = harness.find(uri, tk::Role::Image);
  ASSERT_TRUE(icon) << uri;
  EXPECT_EQ(icon->rect.width(), 40);
  EXPECT_EQ(icon->rect.height(), 40);
}

TEST_F(Dialogs, WithoutACatalogIconTheBuiltInLauncherIconIsShown) {
  // A copy that differs in the icon alone. Being static, it lives until the program ends, so a
  // reference kept beyond this test stays valid.
  static const provider::Catalog bare = [] {
    auto copy = provider::orvik::ORVIK;
    copy.launcher_icon.reset();
    return copy;
  }();
  (void)provider::ACTIVE.set(bare);
  // The result of `set` is discarded, so this check is what shows that the catalog without an icon
  // is really in force.
  ASSERT_FALSE(provider::current().launcher_icon) << "another test left its catalog active";
  ui->dialog = dlg::LauncherUpdate{release_of("ovlauncher", "9.0.0")};
  draw();
  const auto* icon = harness.find(widgets::BUILTIN_LAUNCHER_ICON_URI, tk::Role::Image);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->rect.width(), 40);
  const auto bytes = widgets::builtin_launcher_icon();
  // The icon comes as bytes, which are copied into a string to be searched. The start shows that
  // it is SVG, and the fragment ties the test to this particular drawing.
  const std::string svg(bytes.begin(), bytes.end());
  EXPECT_TRUE(svg.starts_with("<svg"));
  EXPECT_NE(svg.find("rotate(18 357 149)"), std::string::npos);
}

}  // namespace
