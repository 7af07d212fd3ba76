#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include "kelvane_launcher_ui/toolkit/modal.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

namespace tk = kelvane_launcher_ui::toolkit;

tk::ModalFrame frame() {
  tk::ModalFrame f;
  f.fill = {200, 200, 200, 255};
  f.stroke = {1, {0, 0, 0, 255}};
  f.inner_margin = 24;
  return f;
}

struct Modal : ::testing::Test {
  tk::Harness harness;
  void SetUp() override { ui_test::setup(harness.ctx()); }
};

TEST_F(Modal, CentresABoxAroundItsContentWithTheMarginOnEverySide) {
  tk::ModalResponse r;
  harness.settle([&](tk::Ui&) {
    r = tk::modal(harness.ctx(), "m", frame(), 300, std::nullopt,
                  [](tk::Ui& u) { u.allocate_exact({300, 100}, tk::Sense::Hover); });
  });
  EXPECT_EQ(r.rect.width(), 348);
  EXPECT_EQ(r.rect.height(), 148);
  EXPECT_EQ(r.rect.min.x, 226);
  EXPECT_EQ(r.rect.min.y, 226);
  // The backdrop covers the whole window, the box has the frame's fill.
  bool backdrop = false, box = false;
  for (const auto& d : harness.ctx().drawn_rects()) {
    backdrop = backdrop || (d.rect.min == tk::Vec2{0, 0} && d.rect.max == tk::Vec2{800, 600} &&
                            d.fill == tk::Color32{0, 0, 0, 100});
    box = box || (d.rect.min == r.rect.min && d.fill == frame().fill);
  }
  EXPECT_TRUE(backdrop);
  EXPECT_TRUE(box);
}

// Content taller than the box may be, by the dialog's own limit or by the
// window's height, scrolls inside the box: the wheel brings its foot into
// sight, where a button there takes a click. The content keeps the box's
// whole width; the bar lies in the box's right margin.
TEST_F(Modal, ContentBeyondTheGreatestHeightScrollsToItsFoot) {
  const struct {
    std::optional<float> max_height;
    float box_height;
  } cases[] = {{200.0f, 248}, {std::nullopt, 600 - 2 * 16}, {900.0f, 600 - 2 * 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_height.value_or(-1));
    tk::Harness h;
    ui_test::setup(h.ctx());
    tk::ModalResponse r;
    tk::Response foot;
    float width = 0;
    int clicks = 0;
    const auto body = [&](tk::Ui&) {
      r = tk::modal(h.ctx(), "m", frame(), 300, c.max_height, [&](tk::Ui& u) {
        width = u.available().x;
        u.allocate_exact({300, 1000}, tk::Sense::Hover);
        foot = u.allocate_exact({300, 34}, tk::Sense::Click);
        clicks += foot.clicked ? 1 : 0;
      });
    };
    h.settle(body);
    EXPECT_EQ(r.rect.height(), c.box_height);
    EXPECT_GE(r.rect.min.y, 16);
    EXPECT_EQ(width, 300) << "the content keeps the box's width";
    EXPECT_GT(foot.rect.min.y, r.rect.max.y) << "the foot starts out of sight";
    for (int notch = 0; notch < 40 && foot.rect.max.y > r.rect.max.y - 24; ++notch) {
      h.set_pointer(r.rect.center());
      h.scroll({0, -1});
      h.settle(body);
      h.advance(1.0);
      h.settle(body);
    }
    EXPECT_LE(foot.rect.max.y, r.rect.max.y - 24 + 0.5f) << "the wheel brings the foot into sight";
    h.click(foot.rect, body);
    h.frame(body);
    EXPECT_EQ(clicks, 1);
    // The bar: in the right margin, beside the content.
    bool bar = false;
    for (const auto& d : h.ctx().drawn_rects())
      bar = bar || (d.rect.min.x >= r.rect.max.x - 24 && d.rect.max.x <= r.rect.max.x && d.rect.height() > 20);
    EXPECT_TRUE(bar);
  }
}

// A frame that placed the box by a content height it then found changed is
// not final (the window does not show it); the frame after it is, and holds
// the box where it stays.
TEST_F(Modal, AFramePlacedByAnOlderContentHeightIsUnfinishedAndTheNextIsFinal) {
  float content = 100;
  tk::ModalResponse r;
  const auto body = [&](tk::Ui&) {
    r = tk::modal(harness.ctx(), "m", frame(), 300, std::nullopt,
                  [&](tk::Ui& u) { u.allocate_exact({300, content}, tk::Sense::Hover); });
  };
  for (float height : {100.0f, 300.0f, 50.0f}) {
    content = height;
    EXPECT_TRUE(harness.frame(body).layout_pending) << height << ": the first frame with it";
    EXPECT_FALSE(harness.frame(body).layout_pending) << height;
    const tk::Rect shown = r.rect;
    EXPECT_EQ(shown.height(), height + 48);
    harness.frame(body);
    EXPECT_EQ(r.rect.min, shown.min) << height << ": the box stays where the finished frame had it";
    EXPECT_EQ(r.rect.max, shown.max) << height;
  }
}

TEST_F(Modal, ReportsABackdropClickOnlyOutsideTheBox) {
  bool clicked = false;
  const auto body = [&](tk::Ui&) {
    auto r = tk::modal(harness.ctx(), "m", frame(), 100, std::nullopt,
                       [](tk::Ui& u) { u.allocate_exact({100, 100}, tk::Sense::Hover); });
    clicked = clicked || r.backdrop_clicked;
  };
  harness.settle(body);
  harness.click({{395, 295}, {405, 305}}, body);
  harness.frame(body);
  EXPECT_FALSE(clicked);
  harness.click({{10, 10}, {20, 20}}, body);
  harness.frame(body);
  EXPECT_TRUE(clicked);
}

TEST_F(Modal, OnlyTheLastModalOfTheLastFrameIsTopmost) {
  tk::ModalResponse lower, upper;
  const auto body = [&](tk::Ui&) {
    lower = tk::modal(harness.ctx(), "lower", frame(), 100, std::nullopt, [](tk::Ui&) {});
    upper = tk::modal(harness.ctx(), "upper", frame(), 100, std::nullopt, [](tk::Ui&) {});
  };
  harness.frame(body);
  harness.frame(body);
  EXPECT_FALSE(lower.topmost);
  EXPECT_TRUE(upper.topmost);
}

TEST_F(Modal, AKeyTakenByOnePartIsNotSeenByLaterParts) {
  bool first = false, second = true, again = true;
  harness.key(tk::Key::Escape, true);
  harness.frame([&](tk::Ui&) {
    first = tk::take_key(harness.ctx(), tk::Key::Escape);
    second = tk::key_pressed(harness.ctx(), tk::Key::Escape);
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  // Held down, it is no new press in the next frame.
  harness.frame([&](tk::Ui&) { again = tk::key_pressed(harness.ctx(), tk::Key::Escape); });
  EXPECT_FALSE(again);
}

TEST_F(Modal, ScrollAreaIsAsTallAsItsContentButNoTallerThanAllowed) {
  const struct {
    float content, max, want;
  } cases[] = {{50, 200, 50}, {500, 200, 200}, {0, 200, 0}, {50, -5, 0}};
  for (const auto& c : cases) {
    float after = 0;
    harness.settle([&](tk::Ui& root) {
      root.push_id(std::to_string(c.content) + "/" + std::to_string(c.max), [&](tk::Ui& u) {
        tk::scroll_area(u, "area", c.max, [&](tk::Ui& inner) { inner.allocate_exact({10, c.content}, tk::Sense::Hover); });
        after = u.allocate_exact({1, 1}, tk::Sense::Hover).rect.min.y;
      });
    });
    EXPECT_FLOAT_EQ(after, c.want + harness.ctx().style().spacing.item_spacing.y) << c.content << " " << c.max;
  }
}

// Until its content was measured once, an area that fits its content is as
// tall as it may be, so its first frame shows the content.
TEST_F(Modal, AScrollAreaShowsItsContentInItsFirstFrame) {
  harness.frame([&](tk::Ui& root) {
    tk::scroll_area(root, "area", 200, [&](tk::Ui& inner) {
      inner.text(tk::TextBlock::plain("first words", harness.ctx().text_style(tk::TextStyle::Body), {0, 0, 0, 255}));
    });
  });
  const auto& drawn = harness.ctx().drawn_texts();
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const tk::DrawnText& t) { return t.text == "first words"; }));
}

}  // namespace
