#pragma once
// A real frame under Xvfb: a hidden window with the theme and fonts
// installed, drawn until fonts and layout settle and read back for pixel
// probes, and the same scene kept as a PNG under test-artifacts for people.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/window.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui_test {

struct Shot {
  // Kept open so that tests can ask its context what was drawn where.
  std::unique_ptr<kelvane_launcher_ui::toolkit::Window> window;
  std::vector<std::uint8_t> px;  // RGBA rows, top row first
  int width = 0, height = 0;

  kelvane_launcher_ui::toolkit::Context& ctx() const { return window->ctx(); }
  const std::uint8_t* at(float x, float y) const {
    return &px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
  }
};

inline kelvane_base::Result<Shot> shoot(int width, int height, kelvane_launcher_ui::theme::ThemeChoice choice,
                                        std::optional<kelvane_launcher_ui::i18n::lang::Lang> cjk,
                                        const std::function<void(kelvane_launcher_ui::toolkit::Ui&)>& scene,
                                        const std::string& png_name) {
  namespace tk = kelvane_launcher_ui::toolkit;
  namespace theme = kelvane_launcher_ui::theme;
  tk::WindowOptions opts;
  opts.width = width;
  opts.height = height;
  opts.visible = false;
  auto win = tk::Window::open(opts);
  if (!win.ok()) return win.error_value();
  Shot shot;
  shot.window = std::move(*win);
  auto setup = [&](tk::Context& c) {
    theme::apply(c, choice);
    theme::install_fonts(c, cjk);
  };
  shot.ctx().set_record_drawn(true);
  setup(shot.ctx());
  for (int i = 0; i < 4; ++i) shot.px = shot.window->draw_and_read(scene, shot.width, shot.height);
  const auto dir = std::filesystem::current_path() / "test-artifacts";
  std::filesystem::create_directories(dir);
  const auto file = dir / png_name;
  if (auto saved = tk::render_png(setup, scene, width, height, file, 4); !saved.ok()) return saved.error_value();
  std::printf("screenshot: %s\n", file.c_str());
  return shot;
}

}  // namespace ui_test
