#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include "kelvane_launcher_ui/modal.hpp"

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

TEST_F(Modal, ContentBeyondTheGreatestHeightIsCut) {
  tk::ModalResponse r;
  harness.settle([&](tk::Ui&) {
    r = tk::modal(harness.ctx(), "m", frame(), 100, 200.0f,
                  [](tk::Ui& u) { u.allocate_exact({100, 1000}, tk::Sense::Hover); });
  });
  EXPECT_EQ(r.rect.height(), 248);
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

}  // namespace
