#pragma once
// A whole window in the generic (unbranded) mode, headless, at a chosen
// size: the frame runs as the shell runs it, and the cards and table rows
// are found by the "{name} details" buttons they announce.
#include "app_support.hpp"
#include "mode_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace generic_support {

using namespace app_test;

struct GenericFrame : ::testing::Test {
  std::unique_ptr<tk::Harness> harness;
  CountingBackend* backend = nullptr;
  app::StubHost host;
  std::unique_ptr<app::LauncherUi> ui;

  void SetUp() override { mode_support::use_generic_catalog(); }

  void make(tk::Vec2 size, Settings s = {}) {
    harness = std::make_unique<tk::Harness>(size);
    s.language = "en";
    auto fake = std::make_unique<CountingBackend>();
    fake->set_capabilities(FULL);
    backend = fake.get();
    ui = std::make_unique<app::LauncherUi>(harness->ctx(), std::move(fake), std::move(s));
    draw();
    draw();
  }
  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      ui->logic(harness->ctx(), host);
      ui->ui(root, host);
    };
  }
  void draw() { harness->frame(body()); }
  // An installed app with a newer release found for this computer.
  static std::vector<core::protocol::Event> update_for(std::string_view key, std::string_view installed = "1.0.0",
                                                       std::string_view latest = "1.1.0") {
    return {ev::InstalledState{std::string(key), installed_at(installed)},
            ev::ProductLatest{lr::Found{release_of(key, latest)}, std::string(key), false}};
  }
  // Moves there, presses and releases, one frame each.
  void click_at(tk::Vec2 at) {
    harness->set_pointer(at);
    draw();
    harness->set_pointer_down(true);
    draw();
    harness->set_pointer_down(false);
    draw();
  }
  // Clicks the middle of the widget announced under that label.
  void click(std::string_view label, std::optional<tk::Role> role = std::nullopt) {
    const auto* node = harness->find(label, role);
    ASSERT_NE(node, nullptr) << label;
    click_at(node->rect.center());
  }

  // The cards (or table rows) drawn this frame, in reading order.
  std::vector<std::pair<std::string, tk::Rect>> cards() const {
    std::vector<std::pair<std::string, tk::Rect>> out;
    for (const auto& p : core::catalog::provider::current().products)
      if (const auto* node = harness->find(std::string(p.name) + " details", tk::Role::Button))
        out.emplace_back(p.key, node->rect);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.second.min.y != b.second.min.y ? a.second.min.y < b.second.min.y : a.second.min.x < b.second.min.x;
    });
    return out;
  }
  std::vector<std::string> card_keys() const {
    std::vector<std::string> keys;
    for (const auto& c : cards()) keys.push_back(c.first);
    return keys;
  }
  std::size_t columns() const {
    std::vector<float> xs;
    for (const auto& c : cards())
      if (std::find(xs.begin(), xs.end(), c.second.min.x) == xs.end()) xs.push_back(c.second.min.x);
    return xs.size();
  }
};

}  // namespace generic_support
