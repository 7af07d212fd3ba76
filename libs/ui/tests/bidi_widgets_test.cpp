/*
 * Draws bidi labels and buttons in a headless 800 by 600 harness and checks what was painted. Each
 * test passes a closure that builds the interface and stores the resulting rectangles or responses
 * in locals by reference. `settle` and `frame` run that closure, and the checks then read the
 * context's access list, drawn texts and drawn rectangles. Those records are looked up by the
 * stored rectangles, so a frame has to run before anything is asserted.
 */
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"

#include "ov_dialogs/arabic_shaping.hpp"
#include "ov_dialogs/bidi.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

namespace bidi = ov_dialogs::bidi;
namespace tk = kelvane_launcher_ui::toolkit;
using ui_test::texts_in;

namespace {

const std::string ENGLISH = "Check for updates";
// Three words, and the first test relies on that: it expects exactly three drawn runs for this
// label and looks for the first word at the right end.
const std::string ARABIC = "التحقق من التحديثات";
const std::string MIXED = "الإصدار 2.4 من Kelvane";

// Each test gets its own harness. It is set up and settled on an empty body first, so the widgets
// under test are not part of its first frame.
struct BidiWidgets : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  tk::FontId body() { return h.ctx().text_style(tk::TextStyle::Body); }
};

}  // namespace

// Lays out the same three strings in a left-to-right and a right-to-left row, then compares
// accessible names, positions and painted runs.
TEST_F(BidiWidgets, LabelsInBothRowsDescribeThemselvesInLogicalOrder) {
  tk::Rect ltr_rects[3], rtl_rects[3];
  auto body_fn = [&](tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
      // The counter restarts each time the body runs, so the rectangles of the latest frame
      // overwrite those of earlier ones instead of running past the array.
      int i = 0;
      for (const auto* t : {&ENGLISH, &ARABIC, &MIXED})
        ltr_rects[i++] = bidi::label(row, *t, false, body(), bidi::LabelTone::Normal, tk::Align::Start).rect;
    });
    ui.right_to_left([&](tk::Ui& row) {
      int i = 0;
      for (const auto* t : {&ENGLISH, &ARABIC, &MIXED})
        rtl_rects[i++] = bidi::label(row, *t, true, body(), bidi::LabelTone::Normal, tk::Align::End).rect;
    });
  };
  h.settle(body_fn);
  h.frame(body_fn);
  // Three strings in two rows make six nodes. The role check in the loop also shows that the rows
  // add no nodes of another kind.
  int labels = 0;
  for (const auto& n : h.ctx().access_list()) {
    EXPECT_EQ(n.role, tk::Role::Label);
    EXPECT_TRUE(n.enabled);
    ++labels;
  }
  EXPECT_EQ(labels, 6);
  // The lookup uses the logical string, so a label that exposed its reordered or joined glyphs as
  // its name would not be found.
  for (const auto* t : {&ENGLISH, &ARABIC, &MIXED}) EXPECT_NE(h.find(*t, tk::Role::Label), nullptr);
  // The left-to-right row starts at the left edge, the right-to-left row at the right.
  EXPECT_EQ(ltr_rects[0].min.x, 0.0f);
  EXPECT_LT(ltr_rects[0].max.x, ltr_rects[1].min.x);
  EXPECT_EQ(rtl_rects[0].max.x, 800.0f);
  // In this row a later label lies further left, so the comparisons run the other way round from
  // those of the first row.
  EXPECT_GT(rtl_rects[0].min.x, rtl_rects[1].max.x);
  EXPECT_GT(rtl_rects[1].min.x, rtl_rects[2].max.x);

  // Every label is drawn as the layout core orders it: its pieces in visual
  // order, right-to-left pieces joined (presentation forms) and reversed.
  auto expected = [](const std::string& text, bool rtl) {
    // Space pieces take part in the ordering but are left out of the result, so each remaining
    // entry stands for one painted run. Left-to-right pieces such as "Kelvane" are kept as they
    // are.
    auto ps = bidi::pieces(text, rtl);
    std::vector<std::string> out;
    for (auto i : bidi::visual_order(ps, rtl))
      if (!ps[i].space) out.push_back(ps[i].rtl ? bidi::display_run(ps[i].text) : ps[i].text);
    return out;
  };
  const std::string* texts[] = {&ENGLISH, &ARABIC, &MIXED};
  for (int i = 0; i < 3; ++i) {
    for (bool rtl : {false, true}) {
      // Comparing whole vectors checks the number of runs and their order as well as their text,
      // in both base directions.
      auto runs = texts_in(h.ctx(), rtl ? rtl_rects[i] : ltr_rects[i]);
      std::vector<std::string> drawn;
      for (const auto& r : runs) drawn.push_back(r.text);
      EXPECT_EQ(drawn, expected(*texts[i], rtl)) << *texts[i] << (rtl ? " rtl" : " ltr");
    }
  }
  // Arabic letters are joined: initial, medial and final forms, not the
  // isolated letters of the logical text.
  auto arabic_runs = texts_in(h.ctx(), rtl_rects[1]);
  // Stops the test on a wrong count, because `back()` on an empty vector is undefined.
  ASSERT_EQ(arabic_runs.size(), 3u);
  for (const auto& run : arabic_runs) EXPECT_TRUE(ui_test::has_presentation_forms(run.text)) << run.text;
  // Right to left: the first logical word is the rightmost, the Latin name
  // of the mixed label the leftmost.
  EXPECT_EQ(arabic_runs.back().text, bidi::display_run("التحقق"));
  auto mixed = texts_in(h.ctx(), rtl_rects[2]);
  ASSERT_FALSE(mixed.empty());
  EXPECT_EQ(mixed.front().text, "Kelvane");
  EXPECT_EQ(mixed.back().text, bidi::display_run("الإصدار"));
  // Runs do not overlap and advance left to right.
  for (std::size_t k = 1; k < mixed.size(); ++k)
    EXPECT_GE(mixed[k].pos.x, mixed[k - 1].pos.x + mixed[k - 1].width - 0.01f);
}

// Covers how wide a label gets by alignment, and what happens when the text needs more room than
// its region has.
TEST_F(BidiWidgets, LabelSizesFollowAlignmentAndTheSpaceLeft) {
  tk::Rect centred, start, narrow, wrapped, wide_button;
  auto body_fn = [&](tk::Ui& ui) {
    centred = bidi::label(ui, "Hi", false, body(), bidi::LabelTone::Normal, tk::Align::Center).rect;
    start = bidi::label(ui, "Hi", false, body(), bidi::LabelTone::Normal, tk::Align::Start).rect;
    ui.allocate_ui({5, 200}, tk::Direction::TopDown, [&](tk::Ui& thin) {
      narrow = bidi::label(thin, "a b", false, body(), bidi::LabelTone::Normal, tk::Align::Start).rect;
    });
    // The same long text goes into a 120-point column twice: the label wraps to stay inside it,
    // while the button keeps its text unwrapped and grows past the column.
    ui.allocate_ui({120, 200}, tk::Direction::TopDown, [&](tk::Ui& col) {
      std::string long_text = "Download the newest release of every app";
      wrapped = bidi::label(col, long_text, false, body(), bidi::LabelTone::Normal, tk::Align::Start).rect;
      wide_button = bidi::button(col, long_text, false, bidi::BidiButtonStyle::Standard, 0, 28).rect;
    });
  };
  h.settle(body_fn);
  // A centred label claims the full 800 points available, whereas one aligned to the start takes
  // little more than its text.
  EXPECT_EQ(centred.width(), 800.0f);
  EXPECT_LT(start.width(), 40.0f);
  EXPECT_LE(narrow.width(), 10.0f);  // laid out at 10 points, more than the 5 given
  EXPECT_GT(narrow.width(), 5.0f);
  EXPECT_GT(wrapped.height(), 2 * 14.0f);
  EXPECT_LE(wrapped.width(), 120.0f);
  EXPECT_GT(wide_button.width(), 120.0f);
  // The last argument is a minimum height. The 28 asked for is less than the button takes by
  // itself, so it comes out at 34.
  EXPECT_EQ(wide_button.height(), 34.0f);
}

TEST_F(BidiWidgets, ButtonSizesAndClicksButLabelsNeverClick) {
  tk::Response empty, sized, label_r, btn;
  auto body_fn = [&](tk::Ui& ui) {
    empty = bidi::button(ui, "", false, bidi::BidiButtonStyle::Standard, 0, 28);
    sized = bidi::button(ui, "OK", false, bidi::BidiButtonStyle::Standard, 100, 40);
    label_r = bidi::label(ui, "Not a button", false, body(), bidi::LabelTone::Weak, tk::Align::Start);
    btn = bidi::button(ui, "Install", false, bidi::BidiButtonStyle::Standard, 0, 28);
  };
  h.settle(body_fn);
  // With no text and a minimum width of 0 only the horizontal padding is left, 24 points. The next
  // button shows the opposite case, where both minimums, 100 and 40, exceed what "OK" needs and
  // become the exact size.
  EXPECT_EQ(empty.rect.width(), 24.0f);
  EXPECT_EQ(empty.rect.height(), 34.0f);
  EXPECT_EQ(sized.rect.width(), 100.0f);
  EXPECT_EQ(sized.rect.height(), 40.0f);
  const auto* node = h.find("Install", tk::Role::Button);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->enabled);

  // The response is read after one more frame, as the body has to run again to refill `label_r`.
  h.click(label_r.rect, body_fn);
  h.frame(body_fn);
  EXPECT_FALSE(label_r.clicked);
  h.click(btn.rect, body_fn);
  h.frame(body_fn);
  EXPECT_TRUE(btn.clicked);
  // A click is reported for a single frame. Without a further click the next frame clears the
  // flag, so a caller acts once per click.
  h.frame(body_fn);
  EXPECT_FALSE(btn.clicked);
}

TEST_F(BidiWidgets, ButtonColoursByStateAndAccentPressedWinsOverHover) {
  tk::Response std_btn, accent;
  auto body_fn = [&](tk::Ui& ui) {
    std_btn = bidi::button(ui, "Later", false, bidi::BidiButtonStyle::Standard, 0, 28);
    accent = bidi::button(ui, "Done", false, bidi::BidiButtonStyle::Accent, 100, 34);
  };
  // Matches both corners exactly and returns the first hit, so it needs the rectangle from the
  // latest frame. When nothing was painted there it returns transparent, which differs from the
  // fills expected below.
  auto fill_of = [&](const tk::Rect& r) {
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == r.min && d.rect.max == r.max) return d.fill;
    return tk::TRANSPARENT;
  };
  const auto& P = kelvane_launcher_ui::theme::LIGHT;
  h.settle(body_fn);
  EXPECT_EQ(fill_of(std_btn.rect), P.bg);
  EXPECT_EQ(fill_of(accent.rect), bidi::ACCENT_REST);
  auto text_colour = [&](const tk::Rect& r) { return texts_in(h.ctx(), r).at(0).color; };
  EXPECT_EQ(text_colour(std_btn.rect), P.text);
  EXPECT_EQ(text_colour(accent.rect), tk::WHITE);

  // The pointer stays where it is put until it is moved again, so each step below starts from the
  // state the previous one left.
  h.set_pointer(std_btn.rect.center());
  h.settle(body_fn);
  EXPECT_EQ(fill_of(std_btn.rect), P.bg_sunken);
  EXPECT_EQ(text_colour(std_btn.rect), P.text_strong);

  h.set_pointer(accent.rect.center());
  h.settle(body_fn);
  EXPECT_EQ(fill_of(accent.rect), bidi::ACCENT_HOVER);
  // The button is held down with the pointer still over it, so hovered and pressed are true
  // together. The check on `hovered` makes sure that the pressed colour really had to win over the
  // hover colour.
  h.set_pointer_down(true);
  h.settle(body_fn);
  EXPECT_TRUE(accent.hovered);
  EXPECT_EQ(fill_of(accent.rect), bidi::ACCENT_PRESSED);
  h.set_pointer_down(false);
  h.settle(body_fn);
}

TEST_F(BidiWidgets, LabelTonesTakeTheirColoursFromTheVisuals) {
  tk::Rect normal, strong, weak;
  auto body_fn = [&](tk::Ui& ui) {
    normal = bidi::label(ui, "Normal", false, body(), bidi::LabelTone::Normal, tk::Align::Start).rect;
    strong = bidi::label(ui, "Strong", false, body(), bidi::LabelTone::Strong, tk::Align::Start).rect;
    weak = bidi::label(ui, "Weak", false, body(), bidi::LabelTone::Weak, tk::Align::Start).rect;
  };
  h.settle(body_fn);
  const auto& P = kelvane_launcher_ui::theme::LIGHT;
  EXPECT_EQ(texts_in(h.ctx(), normal).at(0).color, P.text);
  EXPECT_EQ(texts_in(h.ctx(), strong).at(0).color, P.text_strong);
  // 0.6 of (16, 16, 20, 255), rounded per channel.
  EXPECT_EQ(texts_in(h.ctx(), weak).at(0).color, (tk::Color32{10, 10, 12, 153}));
}
