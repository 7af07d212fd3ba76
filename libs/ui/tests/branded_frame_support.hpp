#pragma once
// The whole branded window, headless, over the scripted backend: frames of
// logic and drawing, clicks on labelled widgets and typing.
#include "app_support.hpp"
#include "mode_support.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace branded_test {

using namespace app_test;

// A tall window, so that a dialog's whole scroll area is on screen.
struct BrandedFrame : ::testing::Test {
  tk::Harness harness{tk::Vec2{900, 1800}};
  CountingBackend* backend = nullptr;
  app::StubHost host;
  std::unique_ptr<app::LauncherUi> ui;

  void make(Settings settings = AppFixture::english()) {
    auto fake = std::make_unique<CountingBackend>();
    fake->set_capabilities(FULL);
    backend = fake.get();
    ui = std::make_unique<app::LauncherUi>(harness.ctx(), std::move(fake), std::move(settings));
  }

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
  tk::FrameOutput settle() { return harness.settle(body()); }
  // Past the first frame, which only repaints, until the layout settles.
  void ready() {
    draw();
    settle();
    backend->clear_sent();
  }
  const tk::AccessNode* find(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    return harness.find(label, role);
  }
  // Every widget of the frame with this label, in drawing order.
  std::vector<tk::AccessNode> all(std::string_view label, std::optional<tk::Role> role = std::nullopt) {
    std::vector<tk::AccessNode> out;
    for (const auto& n : harness.ctx().access_list())
      if (n.name == label && (!role || n.role == *role)) out.push_back(n);
    return out;
  }
  void click_rect(const tk::Rect& rect) {
    harness.click(rect, body());
    settle();
  }
  void click(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    const auto* node = find(label, role);
    ASSERT_NE(node, nullptr) << label;
    click_rect(node->rect);
  }
  // Clicks into the text field of that name and types the text.
  void type_into(std::string_view field, std::string_view text) {
    const auto* node = find(field, tk::Role::TextEdit);
    ASSERT_NE(node, nullptr) << field;
    click_rect(node->rect);
    harness.type(text);
    draw();
    settle();
  }
  void give(std::vector<core::protocol::Event> events) {
    for (auto& e : events) backend->push(std::move(e));
    draw();
    settle();
  }
  void press_escape() {
    harness.key(tk::Key::Escape, true);
    harness.key(tk::Key::Escape, false);
    draw();
    settle();
  }
  bool shown(std::string_view label) {
    for (const auto& n : harness.ctx().access_list())
      if (n.name == label) return true;
    return false;
  }
  void open_settings() {
    ready();
    ui->dialog = app::Dialog{app::dialog::Settings{}};
    settle();
  }
};

}  // namespace branded_test
