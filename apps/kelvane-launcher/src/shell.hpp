#pragma once
// The window framework's app object for one window of the launcher, and the
// step that makes it when the framework creates a window.
#include "launcher.hpp"

#include "kelvane_launcher_ui/toolkit/runner.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace orvik_launcher {

class Shell final : public kelvane_launcher_ui::toolkit::App {
 public:
  Shell(Launcher& launcher, bool can_hide, bool visible)
      : launcher_(&launcher), can_hide_(can_hide), visible_(visible) {}

  // The frame step, then the window requests it produced and the close.
  void logic(kelvane_launcher_ui::toolkit::Context& ctx) override;
  void ui(kelvane_launcher_ui::toolkit::Ui& root) override;
  void save(kelvane_launcher_ui::toolkit::storage::Storage& storage) override;
  double auto_save_interval() const override { return 30.0; }
  std::array<float, 4> clear_color(const kelvane_launcher_ui::toolkit::Visuals& visuals) const override;
  void raw_input_hook(kelvane_launcher_ui::toolkit::Context& ctx,
                      std::vector<kelvane_launcher_ui::toolkit::WheelDelta>& wheel, float points_per_line) override;

  // Commands for the window's first frame (the window exists only then).
  std::vector<kelvane_launcher_ui::toolkit::WindowCommand> first_commands;

  bool visible() const { return visible_; }
  bool quitting() const { return quitting_; }
  bool can_hide() const { return can_hide_; }

 private:
  void apply_desktop();

  Launcher* launcher_;
  std::optional<bool> desktop_applied_;
  bool can_hide_;
  bool visible_;
  bool quitting_ = false;
};

// The creation step of every window: the window slot of the waker; once per
// process the stored settings, the waker and the tray; per window the fonts
// and a fresh start of the window state's per-window marks; a hidden start.
std::unique_ptr<Shell> start(Launcher& launcher, const std::shared_ptr<Waker>& waker, bool hidden,
                             kelvane_launcher_ui::toolkit::CreationContext& cc,
                             const std::function<kelvane_base::Result<tray::Tray>(tray::Callback, tray::Callback)>&
                                 make_tray = nullptr);

// Copies an unreadable settings file beside itself under a name with the
// time ("app.ron.unreadable-20260102T030405Z"), never over another file.
kelvane_base::Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

}  // namespace orvik_launcher
