/*
 * Checks the launcher's toast messages: when they expire, where they stand, which text they show
 * and how they react to clicks. The first tests call the plain functions with literal input. The
 * ToastsView tests queue messages on a fixture, draw a frame through the harness and read the
 * result back from the accessibility list and the drawn shapes. Those lists describe drawn frames,
 * so a test has to draw after changing the queue or the clock before it looks at them.
 */
#include "kelvane_launcher_ui/views/toasts_view.hpp"

#include "app_support.hpp"
#include "ui_fixture.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace lang = kelvane_launcher_ui::i18n::lang;

// The toasts are queued out of time order: 1.0, 3.0, 1.5, 2.0. At 1.75 the first and third go,
// leaving 3.0 before 2.0, so expiry can neither sort the queue nor stop at the first toast still
// alive.
TEST(ToastExpiry, DropsEveryToastWhoseTimeHasComeKeepingTheOrder) {
  struct Case {
    double now;
    std::vector<double> left;
  };
  const Case cases[] = {
      {0.5, {1.0, 3.0, 1.5, 2.0}},
      {1.0, {3.0, 1.5, 2.0}},  // due exactly now: gone
      {1.75, {3.0, 2.0}},
      {3.0, {}},
  };
  for (const auto& c : cases) {
    std::vector<app::Toast> toasts = {{"a", 1.0, false}, {"b", 3.0, true}, {"c", 1.5, false}, {"d", 2.0, false}};
    app::expire_toasts(toasts, c.now);
    std::vector<double> left;
    // The expiry times are all different, so they serve to identify the toasts that remain.
    for (const auto& t : toasts) left.push_back(t.expires_at);
    EXPECT_EQ(left, c.left) << c.now;
  }
}

TEST(ToastRects, StackUpwardsFromAboveTheFooterSixPointsApart) {
  const float heights[] = {40, 60, 30};
  // Worked out for these heights: the last toast spans 678 to 708, the middle one 612 to 672 and
  // the first 566 to 606. Each runs from 720 to 1100 across, which leaves 20 points to the
  // window's right edge.
  const auto rects = app::toast_rects({{0, 0}, {1120, 760}}, heights);
  ASSERT_EQ(rects.size(), 3u);
  for (const auto& r : rects) {
    EXPECT_FLOAT_EQ(r.max.x, 1100);
    EXPECT_FLOAT_EQ(r.width(), 380);
  }
  // The newest at the bottom, its trailing space ending 46 points above the
  // window's bottom edge.
  EXPECT_FLOAT_EQ(rects[2].max.y, 760 - 46 - 6);
  EXPECT_FLOAT_EQ(rects[2].height(), 30);
  EXPECT_FLOAT_EQ(rects[1].max.y + 6, rects[2].min.y);
  EXPECT_FLOAT_EQ(rects[0].max.y + 6, rects[1].min.y);
  EXPECT_FLOAT_EQ(rects[0].height(), 40);
}

// Right to left the column keeps its width and stacking, mirrored to the
// bottom-left corner, clear of the navigation panel on the right.
TEST(ToastRects, RightToLeftTheyStackAtTheBottomLeft) {
  const float heights[] = {40, 60};
  const auto ltr = app::toast_rects({{0, 0}, {1120, 760}}, heights);
  const auto rtl = app::toast_rects({{0, 0}, {1120, 760}}, heights, true);
  ASSERT_EQ(rtl.size(), 2u);
  for (std::size_t i = 0; i < rtl.size(); ++i) {
    EXPECT_FLOAT_EQ(rtl[i].min.x, 20);
    EXPECT_FLOAT_EQ(rtl[i].width(), 380);
    // Only the horizontal position may differ between the two directions, so the vertical edges
    // are compared with the left-to-right result and not with numbers.
    EXPECT_FLOAT_EQ(rtl[i].min.y, ltr[i].min.y);
    EXPECT_FLOAT_EQ(rtl[i].max.y, ltr[i].max.y);
  }
}

TEST(ToastText, ABilingualMessageShowsTheHalfOfTheLanguageShown) {
  const std::string_view rollback = "Ink: previous version restored / تم استعادة الإصدار السابق";
  struct Case {
    std::string_view text;
    std::string_view code;
    std::string_view shown;
  };
  // An Arabic code, with or without a region, selects the part after the separator, and another
  // language selects the part before it. The split needs Arabic in the second part: with Arabic
  // first, or with no Arabic, the message stays whole.
  const Case cases[] = {
      {rollback, "en", "Ink: previous version restored"},
      {rollback, "de", "Ink: previous version restored"},
      {rollback, "ar", "تم استعادة الإصدار السابق"},
      {rollback, "ar-EG", "تم استعادة الإصدار السابق"},
      // The halves part at the last separator before the Arabic text.
      {"Build 1 / 2 failed / فشل", "en", "Build 1 / 2 failed"},
      {"Build 1 / 2 failed / فشل", "ar", "فشل"},
      // Not two languages: shown whole.
      {"Ink updated to 2.0", "ar", "Ink updated to 2.0"},
      {"Notes / Drafts", "ar", "Notes / Drafts"},
      {"تحديث / update", "en", "تحديث / update"},
      {"", "en", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(app::bilingual_half(c.text, c.code), c.shown) << c.text << " " << c.code;
}

// Shares an 800 by 600 window and the helpers that find toasts in a drawn frame. The expected
// positions in the tests are computed from window, so it has to match the size the harness draws
// at.
struct ToastsView : AppFixture {
  tk::Rect window{{0, 0}, {800, 600}};
  int clicks_beneath = 0;

  void SetUp() override {
    make();
    ui_test::setup(harness.ctx());
    frame();
  }

  // A window whose whole surface is clickable beneath the toasts.
  tk::FrameOutput draw() {
    // The surface is registered before the toasts are drawn, which puts them on top of it. A click
    // that passed through a toast would therefore show up in clicks_beneath.
    return harness.frame([&](tk::Ui& root) {
      if (root.interact(root.max_rect(), 0xbe0eu, tk::Sense::Click).clicked) ++clicks_beneath;
      app::draw_toasts(*ui, root);
    });
  }

  // Recognises a dot purely by its size, a square of TOAST_DOT, and keeps the drawing order, which
  // the theme test relies on to tell the two dots apart.
  std::vector<tk::DrawnRect> dots() {
    std::vector<tk::DrawnRect> out;
    for (const auto& r : harness.ctx().drawn_rects())
      if (r.rect.width() == app::TOAST_DOT && r.rect.height() == app::TOAST_DOT) out.push_back(r);
    return out;
  }

  // Finds toasts as buttons exactly as wide as the toast column. The order is that of the
  // accessibility list, and the tests read it as oldest and topmost first.
  std::vector<tk::Rect> frames() {
    std::vector<tk::Rect> out;
    for (const auto& n : harness.ctx().access_list())
      if (n.role == tk::Role::Button && n.rect.width() == app::TOAST_COLUMN_WIDTH) out.push_back(n.rect);
    return out;
  }
};

TEST_F(ToastsView, SuccessGoesAfterFourAndAHalfSecondsErrorAfterEightWithoutInput) {
  ui->toast(harness.ctx(), "Done", false);
  ui->toast(harness.ctx(), "Broke", true);
  auto out = draw();
  // With no input, a toast can only disappear on time if the frame asks to be repainted, so a
  // delay must be set and must be short enough.
  ASSERT_TRUE(out.repaint_after);
  EXPECT_LE(*out.repaint_after, app::TOAST_REPAINT_SECONDS);
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Done", "Broke"}));

  // The clock moves to 4.4, 4.5, 7.9 and 8.0 seconds after queueing, just before and exactly at
  // each limit. A toast due at the current moment is already gone.
  harness.advance(4.4);
  draw();
  EXPECT_EQ(toast_texts().size(), 2u);
  harness.advance(0.1);
  draw();
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Broke"}));
  harness.advance(3.4);
  draw();
  EXPECT_EQ(toast_texts().size(), 1u);
  harness.advance(0.1);
  draw();
  EXPECT_TRUE(ui->toasts.empty());
  EXPECT_TRUE(frames().empty());
}

TEST_F(ToastsView, FiveToastsShowTheNewestFourNewestAtTheBottom) {
  for (int i = 1; i <= 5; ++i) ui->toast(harness.ctx(), "toast " + std::to_string(i), false);
  draw();
  const auto rects = frames();
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(harness.find("toast 1"), nullptr);
  for (int i = 2; i <= 5; ++i) {
    const auto* node = harness.find("toast " + std::to_string(i), tk::Role::Button);
    ASSERT_NE(node, nullptr);
    // Toast 1 is dropped, so toast 2 matches rects[0] and toast 5 matches rects[3].
    EXPECT_FLOAT_EQ(node->rect.min.y, rects[static_cast<std::size_t>(i - 2)].min.y);
  }
  // In the 600 point high window this puts the newest toast's lower edge at 548.
  EXPECT_FLOAT_EQ(rects.back().max.y, window.max.y - 46 - 6);
  EXPECT_FLOAT_EQ(rects.back().max.x, window.max.x - 20);
  for (std::size_t i = 1; i < rects.size(); ++i) EXPECT_FLOAT_EQ(rects[i - 1].max.y + 6, rects[i].min.y);
}

TEST_F(ToastsView, AClickRemovesOnlyThatToastAndNothingBeneathIsClicked) {
  ui->toast(harness.ctx(), "first", false);
  ui->toast(harness.ctx(), "second", true);
  ui->toast(harness.ctx(), "third", false);
  // Copied before the click, so the queue can afterwards be compared with the two toasts that
  // should survive, their expiry times included.
  const std::vector<app::Toast> before = ui->toasts;
  draw();
  const auto* top = harness.find("first", tk::Role::Button);
  ASSERT_NE(top, nullptr);
  // The body repeats what draw does, with the same id for the surface, so the harness replays the
  // click on the same layout that was just measured.
  harness.click(top->rect, [&](tk::Ui& root) {
    if (root.interact(root.max_rect(), 0xbe0eu, tk::Sense::Click).clicked) ++clicks_beneath;
    app::draw_toasts(*ui, root);
  });
  draw();
  EXPECT_EQ(ui->toasts, (std::vector<app::Toast>{before[1], before[2]}));
  EXPECT_EQ(clicks_beneath, 0);

  // The window beneath still gets clicks outside the toasts.
  harness.click({{10, 10}, {20, 20}}, [&](tk::Ui& root) {
    if (root.interact(root.max_rect(), 0xbe0eu, tk::Sense::Click).clicked) ++clicks_beneath;
    app::draw_toasts(*ui, root);
  });
  draw();
  // Shows that the surface does react to clicks, without which the zero above would prove nothing.
  EXPECT_EQ(clicks_beneath, 1);
  EXPECT_EQ(ui->toasts.size(), 2u);
}

TEST_F(ToastsView, ALongMessageWrapsAndTheColumnGrowsUpwards) {
  ui->toast(harness.ctx(), "short", false);
  draw();
  // The height of a one-line toast is measured rather than written down, so the comparisons below
  // do not depend on the font's exact line height.
  const float one_line = frames().at(0).height();
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "word" + std::to_string(i) + " ";
  ui->toast(harness.ctx(), long_text, false);
  draw();
  const auto rects = frames();
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_GT(rects[1].height(), 2 * one_line - 20);
  EXPECT_FLOAT_EQ(rects[1].max.y, window.max.y - 52);
  // The older toast must begin above the combined height of both. The comparison can be strict
  // because of the 6 point gap between them.
  EXPECT_LT(rects[0].min.y, window.max.y - 52 - rects[1].height() - one_line);
  for (const auto& t : harness.ctx().drawn_texts())
    if (t.text.find("word") != std::string::npos) {
      // Wrapped text has to end 14 points inside the toast's right edge; half a point is allowed
      // for rounding.
      EXPECT_LE(t.pos.x + t.width, rects[1].max.x - 14 + 0.5f);
    }
}

TEST_F(ToastsView, ErrorDotIsDangerSuccessDotIsSuccessInBothThemes) {
  for (const auto choice : {theme::ThemeChoice::Light, theme::ThemeChoice::Dark}) {
    theme::apply(harness.ctx(), choice);
    // Removes the toasts of the previous theme, which would otherwise add to the counts below.
    ui->toasts.clear();
    ui->toast(harness.ctx(), "ok", false);
    ui->toast(harness.ctx(), "bad", true);
    draw();
    const theme::Palette p = choice == theme::ThemeChoice::Dark ? theme::DARK : theme::LIGHT;
    const auto d = dots();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].fill, p.success);
    EXPECT_EQ(d[1].fill, p.danger);
    // The frames are filled with the window's background.
    int fills = 0, borders = 0;
    for (const auto& r : harness.ctx().drawn_rects()) {
      if (r.rect.width() != app::TOAST_COLUMN_WIDTH) continue;
      // Each comparison adds 0 or 1. Fill and border are counted separately, so the test holds
      // whether one rectangle carries both or each is drawn on its own.
      fills += r.fill == p.bg;
      borders += r.stroke == tk::Stroke{1.0f, p.line_strong};
    }
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(borders, 2);
  }
}

TEST_F(ToastsView, MessagesAreTranslatedWhenDrawn) {
  speak("de");
  const std::string german = tr::msg(ui->language, "Ink updated to 2.0");
  // Makes sure the catalog really translates this message. If it came back in English, the search
  // below would find the untranslated toast and pass.
  ASSERT_EQ(german, "Ink wurde auf 2.0 aktualisiert");
  ui->toast(harness.ctx(), "Ink updated to 2.0", false);
  // A message without a translation must be shown as it is, not dropped or left blank.
  ui->toast(harness.ctx(), "a message no catalog knows", false);
  draw();
  EXPECT_NE(harness.find(german, tk::Role::Button), nullptr);
  EXPECT_NE(harness.find("a message no catalog knows", tk::Role::Button), nullptr);
  // The queue keeps the English text.
  EXPECT_EQ(ui->toasts[0].text, "Ink updated to 2.0");
}

TEST_F(ToastsView, ABilingualBackendMessageShowsOneLanguage) {
  const std::string text = "Ink: previous version restored / تم استعادة الإصدار السابق";
  ui->toast(harness.ctx(), text, false);
  draw();
  EXPECT_NE(harness.find("Ink: previous version restored", tk::Role::Button), nullptr);
  for (const auto& t : harness.ctx().drawn_texts()) EXPECT_EQ(t.text.find("تم"), std::string::npos) << t.text;
  // Only the language changes here and nothing new is queued, so the same toast must switch to its
  // Arabic half at the next drawing.
  speak("ar");
  draw();
  EXPECT_NE(harness.find("تم استعادة الإصدار السابق", tk::Role::Button), nullptr);
  EXPECT_EQ(ui->toasts[0].text, text) << "the queue keeps the message as it came";
}

// The column stands at the bottom left, clear of the navigation panel on
// the right; inside each toast the dot still leads from the right.
TEST_F(ToastsView, ArabicToastsPutTheDotOnTheRight) {
  speak("ar");
  ui->toast(harness.ctx(), "Update cancelled", true);
  draw();
  const auto d = dots();
  ASSERT_EQ(d.size(), 1u);
  // The column runs from 20 to 400, so a dot inset by 14 from its right edge ends at 386.
  EXPECT_FLOAT_EQ(d[0].rect.max.x, window.min.x + 20 + 380 - 14);
  const auto* toast = harness.find(tr::msg(ui->language, "Update cancelled"), tk::Role::Button);
  ASSERT_NE(toast, nullptr);
  EXPECT_FLOAT_EQ(toast->rect.min.x, window.min.x + 20);
}

}  // namespace
