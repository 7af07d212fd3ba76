/*
 * Checks the progress bar at two levels: the span arithmetic on plain numbers, and the widget
 * drawn in a toolkit harness whose recorded rectangles, texts and accessibility nodes are read
 * back. The drawn tests run a body callback through the harness and then ask the context what was
 * painted. Rectangles are picked out by fill colour alone, so the scenes hold little besides the
 * bar. The sliding test takes its expected positions from the span function, so it relies on the
 * table test to pin that function's values.
 */
#include "kelvane_launcher_ui/widgets/progress.hpp"

#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tk = kelvane_launcher_ui::toolkit;
namespace w = kelvane_launcher_ui::widgets;
namespace theme = kelvane_launcher_ui::theme;
using ui_test::texts_in;

namespace {

// Bars are drawn in this colour and looked up by it afterwards, so it has to differ from
// `LIGHT.line`, by which the track is found.
constexpr tk::Color32 FILL = theme::LIGHT.success;

struct Progress : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Matches the colour exactly and keeps the order of drawn_rects(); the sliding test pairs these
  // rectangles with the spans by index.
  std::vector<tk::DrawnRect> filled_with(tk::Color32 c) {
    std::vector<tk::DrawnRect> out;
    for (const auto& d : h.ctx().drawn_rects())
      if (d.fill == c) out.push_back(d);
    return out;
  }
};

}  // namespace

TEST(ProgressSpans, KnownFractionsClampAndTheSegmentWraps) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::optional<float> fraction;
    float width;
    double phase;
    std::vector<w::BarSpan> spans;
  };
  // With no fraction the segment is 0.3 of the width and starts at phase * width. For width 200
  // and phase 0.9 it runs from 180 to 240, and the 40 past the end reappear as {0, 40}. At 0.7 it
  // ends exactly at 200, which must not produce an empty second span. NaN counts as nothing done.
  const Case cases[] = {
      {0.5f, 220, 0, {{0, 110}}},
      {0.0f, 220, 0, {}},
      {-0.2f, 220, 0, {}},
      {1.7f, 220, 0, {{0, 220}}},
      {nan, 220, 0, {}},
      {std::nullopt, 200, 0.9, {{180, 200}, {0, 40}}},
      {std::nullopt, 200, 0.1, {{20, 80}}},
      {std::nullopt, 200, 0.0, {{0, 60}}},
      {std::nullopt, 200, 0.7, {{140, 200}}},
      {std::nullopt, 200, 0.75, {{150, 200}, {0, 10}}},
  };
  for (const auto& c : cases) {
    auto got = w::bar_spans(c.fraction, c.width, c.phase);
    ASSERT_EQ(got.size(), c.spans.size()) << c.phase;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].from, c.spans[i].from, 1e-3) << c.phase;
      EXPECT_NEAR(got[i].to, c.spans[i].to, 1e-3) << c.phase;
    }
  }
}

TEST_F(Progress, KnownFractionFillsTheBandUnderTheCaption) {
  tk::Rect area;
  auto body = [&](tk::Ui& ui) {
    ui.add_space(50);
    // A zero-size allocation records where the layout stands; the bar starts one item gap below
    // it.
    area = ui.allocate_exact({0, 0}, tk::Sense::Hover).rect;
    w::progress(ui, 0.5f, "Downloading 5 MB of 10 MB", FILL, 220);
  };
  h.settle(body);
  const auto out = h.frame(body);
  const float x0 = 0, y0 = area.max.y + 6;  // the theme's vertical item spacing
  auto track = filled_with(theme::LIGHT.line);
  ASSERT_EQ(track.size(), 1u);
  EXPECT_EQ(track[0].rect.min, (tk::Vec2{x0, y0 + 30}));
  EXPECT_EQ(track[0].rect.max, (tk::Vec2{x0 + 220, y0 + 34}));
  auto fill = filled_with(FILL);
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0].rect.min, (tk::Vec2{x0, y0 + 30}));
  EXPECT_EQ(fill[0].rect.max, (tk::Vec2{x0 + 110, y0 + 34}));
  // The caption as given (not upper-cased), in `text_muted`, centred at y0 + 9.
  auto caption = texts_in(h.ctx(), {{0, y0}, {220, y0 + 34}});
  ASSERT_EQ(caption.size(), 1u);
  EXPECT_EQ(caption[0].text, "Downloading 5 MB of 10 MB");
  EXPECT_EQ(caption[0].color, theme::LIGHT.text_muted);
  EXPECT_EQ(caption[0].pos.x, x0);
  // The recorded position is the top of the text, so half the line height, measured in the same
  // font, is added to reach the centre.
  const float h12 = h.ctx().layout(tk::TextBlock::plain("x", {"medium", 12}, tk::WHITE)).size.y;
  EXPECT_FLOAT_EQ(caption[0].pos.y + h12 / 2, y0 + 9);
  const auto* node = h.find("Downloading 5 MB of 10 MB", tk::Role::ProgressIndicator);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->rect.width(), 220.0f);
  EXPECT_EQ(node->rect.height(), 34.0f);
  // A determinate bar asks for no frames of its own.
  EXPECT_FALSE(out.repaint_after && *out.repaint_after == 0);
}

TEST_F(Progress, UnknownAmountSlidesWithTheClockAndRepaints) {
  auto body = [&](tk::Ui& ui) { w::progress(ui, std::nullopt, "Verifying…", FILL, 200); };
  for (int i = 0; i < 5; ++i) {
    // Each step moves the segment 0.8 * 0.37 = 0.296 of a turn, so the five frames cover more than
    // one full turn.
    h.advance(0.37);
    const auto out = h.frame(body);
    ASSERT_TRUE(out.repaint_after);
    EXPECT_EQ(*out.repaint_after, 0.0);
    const double turns = 0.8 * h.ctx().input_time();
    // Only the fraction of a turn places the segment: 1.48 turns gives phase 0.48.
    const double phase = turns - std::floor(turns);
    auto expected = w::bar_spans(std::nullopt, 200, phase);
    auto fill = filled_with(FILL);
    ASSERT_EQ(fill.size(), expected.size()) << phase;
    for (std::size_t k = 0; k < fill.size(); ++k) {
      EXPECT_NEAR(fill[k].rect.min.x, expected[k].from, 1e-3);
      EXPECT_NEAR(fill[k].rect.max.x, expected[k].to, 1e-3);
      EXPECT_EQ(fill[k].rect.height(), 4.0f);
    }
  }
  // Once the amount is known the continuous repainting stops.
  auto known = [&](tk::Ui& ui) { w::progress(ui, 0.25f, "Downloading…", FILL, 200); };
  h.frame(known);
  h.settle(known);
  const auto out = h.frame(known);
  // Only a request for an immediate frame fails here; a delayed repaint is allowed.
  EXPECT_FALSE(out.repaint_after && *out.repaint_after == 0);
}

TEST_F(Progress, IdentifierDependsOnTheRegionAndCaption) {
  std::uint32_t a = 0, b = 0, c = 0, other_region = 0;
  // The identifier is taken before and after a bar of the same caption is drawn and must not
  // change, so position plays no part in it. Two bars with one caption in one region therefore
  // share an identifier; push_id is what separates them.
  auto body = [&](tk::Ui& ui) {
    a = w::progress_id(ui, "Installing…");
    w::progress(ui, 0.1f, "Installing…", FILL, 100);
    b = w::progress_id(ui, "Installing…");
    w::progress(ui, 0.2f, "Installing…", FILL, 100);
    c = w::progress_id(ui, "Waiting for other installs…");
    ui.push_id("row", [&](tk::Ui& row) { other_region = w::progress_id(row, "Installing…"); });
  };
  h.settle(body);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, other_region);
}

TEST_F(Progress, EmptyCaptionPaintsNoText) {
  auto body = [&](tk::Ui& ui) { w::progress(ui, 1.0f, "", FILL, 150); };
  h.settle(body);
  EXPECT_TRUE(h.ctx().drawn_texts().empty());
  auto fill = filled_with(FILL);
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0].rect.width(), 150.0f);
}
