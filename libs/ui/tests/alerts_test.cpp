/*
 * Drives the alert dialog by filling ui->alerts, running frames and looking up text or buttons in
 * the nodes that were drawn. The frame under test, body(), builds the dialogs and passes their
 * result straight to act_on, so a click takes effect in the frame that handles it. An acknowledged
 * alert ends up in settings.dismissed_notices, which current_alert consults to choose the next
 * one. A button must therefore be drawn before click() can find its rectangle.
 */
#include "app_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_ui/dialogs/alerts.hpp"
#include "kelvane_launcher_ui/dialogs/dialogs.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"

namespace {

using namespace app_test;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;
using core::feed::Notice;

// The id goes into the title and the body, so a test can tell from text alone which alert is on
// screen: alert("a") shows "Title a".
Notice alert(std::string id, std::optional<std::string> link = std::nullopt) {
  return Notice{id, "Title " + id, "Body of " + id, std::move(link), std::nullopt};
}

struct Alerts : AppFixture {
  void SetUp() override {
    ui_test::setup(harness.ctx());
    make();
  }

  tk::Harness::Body body() {
    return [this](tk::Ui&) { app::act_on(*ui, app::dialogs(*ui, harness.ctx(), host)); };
  }
  void draw() { harness.settle(body()); }
  bool shown(std::string_view text) const { return harness.find(text) != nullptr; }
  // Move, press and release take one frame each. The returned output is that of the release frame,
  // where the effects of the click, such as open_urls, appear.
  tk::FrameOutput click(std::string_view label) {
    const auto* node = harness.find(label, tk::Role::Button);
    EXPECT_TRUE(node) << label;
    if (!node) return {};
    harness.set_pointer(node->rect.center());
    harness.frame(body());
    harness.set_pointer_down(true);
    harness.frame(body());
    harness.set_pointer_down(false);
    return harness.frame(body());
  }
};

TEST_F(Alerts, AreAcknowledgedOneAtATimeInListOrder) {
  ui->alerts = {alert("first"), alert("second")};
  draw();
  EXPECT_TRUE(shown("Title first"));
  EXPECT_TRUE(shown("Body of first"));
  EXPECT_FALSE(shown("Title second"));
  click(tr::t(ui->language, "OK"));
  EXPECT_EQ(ui->settings.dismissed_notices, (std::set<std::string>{"first"}));
  // One plain frame instead of draw(), so the second alert has to appear in the very next frame.
  harness.frame(body());
  EXPECT_TRUE(shown("Title second"));
  EXPECT_FALSE(shown("Title first"));
  draw();
  click(tr::t(ui->language, "OK"));
  draw();
  EXPECT_EQ(ui->settings.dismissed_notices, (std::set<std::string>{"first", "second"}));
  EXPECT_TRUE(harness.ctx().access_list().empty());
}

TEST_F(Alerts, AnAlertDismissedInAnEarlierRunIsNeverShown) {
  Settings s = english();
  s.dismissed_notices = {"old"};
  make(s);
  ui->alerts = {alert("old"), alert("new")};
  draw();
  EXPECT_FALSE(shown("Title old"));
  EXPECT_TRUE(shown("Title new"));
  EXPECT_EQ(app::current_alert(*ui)->id, "new");
  // The set is read on each call, so the inserted id counts at once, without a frame in between.
  ui->settings.dismissed_notices.insert("new");
  EXPECT_EQ(app::current_alert(*ui), nullptr);
}

TEST_F(Alerts, NeitherEscapeNorTheBackdropRemovesAnAlert) {
  ui->alerts = {alert("a")};
  draw();
  harness.key(tk::Key::Escape, true);
  harness.frame(body());
  // The small rectangle in the top left corner lies outside the dialog, so this click lands on the
  // backdrop.
  harness.click({{2, 2}, {6, 6}}, body());
  draw();
  EXPECT_TRUE(shown("Title a"));
  EXPECT_TRUE(ui->settings.dismissed_notices.empty());
}

TEST_F(Alerts, OpenLinkOpensTheAddressAndLeavesTheAlert) {
  ui->alerts = {alert("a", "https://example.invalid/notice")};
  draw();
  const auto out = click(tr::t(ui->language, "Open link"));
  EXPECT_EQ(out.open_urls, std::vector<std::string>{"https://example.invalid/notice"});
  draw();
  EXPECT_TRUE(shown("Title a"));
  EXPECT_TRUE(ui->settings.dismissed_notices.empty());
}

TEST_F(Alerts, WithoutALinkOnlyOkIsOffered) {
  ui->alerts = {alert("a")};
  draw();
  EXPECT_FALSE(shown(tr::t(ui->language, "Open link")));
  const auto* ok = harness.find(tr::t(ui->language, "OK"), tk::Role::Button);
  ASSERT_TRUE(ok);
  EXPECT_GE(ok->rect.width(), 90);
}

TEST_F(Alerts, AnOpenDialogHidesTheAlertUntilItCloses) {
  ui->alerts = {alert("a")};
  ui->dialog = app::dialog::Settings{};
  draw();
  EXPECT_FALSE(shown("Title a"));
  harness.key(tk::Key::Escape, true);
  harness.frame(body());
  EXPECT_FALSE(ui->dialog);
  EXPECT_FALSE(shown("Title a"));  // not in the frame that closed the dialog
  harness.frame(body());
  EXPECT_TRUE(shown("Title a"));
}

TEST_F(Alerts, ButtonsSitAtTheRightEdgeWithOkRightmost) {
  ui->alerts = {alert("a", "https://example.invalid/x")};
  for (const char* code : {"en", "ar"}) {
    speak(code);
    draw();
    const auto* ok = harness.find(tr::t(ui->language, "OK"), tk::Role::Button);
    const auto* open = harness.find(tr::t(ui->language, "Open link"), tk::Role::Button);
    ASSERT_TRUE(ok && open) << code;
    // The right edge is expected at x = 620 for both languages: Arabic, though written right to
    // left, must not mirror the button row.
    EXPECT_NEAR(ok->rect.max.x, 400 + 220, 1.0f) << code;
    EXPECT_LT(open->rect.max.x, ok->rect.min.x) << code;
  }
}

TEST_F(Alerts, ALongDescriptionScrollsWithinHalfTheWindow) {
  Notice n = alert("long");
  // Adds 400 times 16 characters, 6400 in all, far more than fits, so OK stays inside the 600
  // points of height only if the text scrolls.
  for (int i = 0; i < 400; ++i) n.body += " many words here";
  ui->alerts = {n};
  draw();
  const auto* ok = harness.find(tr::t(ui->language, "OK"), tk::Role::Button);
  ASSERT_TRUE(ok);
  EXPECT_LE(ok->rect.max.y, 600);
  EXPECT_GT(ok->rect.min.y, 0);
}

}  // namespace
