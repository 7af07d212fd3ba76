#pragma once
// The whole launcher window drawn under Xvfb from a fresh state with the
// given settings, for screenshot tests of the frame: the state is built on
// the first frame, with the context of the window that draws it.
#include "app_support.hpp"
#include "screenshot_support.hpp"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace app_test {

// The sum of the channel differences between a pixel and a colour.
inline int distance(const std::uint8_t* px, tk::Color32 c) {
  return std::abs(px[0] - c.r) + std::abs(px[1] - c.g) + std::abs(px[2] - c.b);
}

struct WindowShot {
  std::unique_ptr<app::LauncherUi> ui;
  app::StubHost host;
  ui_test::Shot shot;
};

// `prepare` may queue events on the backend before the state is built;
// `opened` may change the state once it is built (open a dialog);
// `each_frame` runs before every frame's logic (to keep a toast shown on a
// machine slow enough to let it expire while the fonts load).
inline kelvane_base::Result<WindowShot> shoot_window(Settings settings, int width, int height, const std::string& png,
                                                     const std::function<void(CountingBackend&)>& prepare = {},
                                                     const std::function<void(app::LauncherUi&, tk::Context&)>& opened = {},
                                                     const std::function<void(app::LauncherUi&, tk::Context&)>& each_frame = {}) {
  WindowShot w;
  auto scene = [&](tk::Ui& root) {
    if (!w.ui) {
      auto fake = std::make_unique<CountingBackend>();
      fake->set_capabilities(FULL);
      if (prepare) prepare(*fake);
      w.ui = std::make_unique<app::LauncherUi>(root.ctx(), std::move(fake), settings);
      if (opened) opened(*w.ui, root.ctx());
    }
    if (each_frame) each_frame(*w.ui, root.ctx());
    w.ui->logic(root.ctx(), w.host);
    w.ui->ui(root, w.host);
  };
  auto shot = ui_test::shoot(width, height, kelvane_launcher_ui::theme::ThemeChoice::Light, std::nullopt, scene, png);
  if (!shot.ok()) return shot.error_value();
  w.shot = std::move(*shot);
  return w;
}

}  // namespace app_test
