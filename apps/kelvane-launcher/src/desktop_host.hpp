#pragma once
// The desktop shell's services to the window: the title-bar arrangement,
// desktop notifications, whether a tray icon runs, virtual desktops, the
// start-at-login agent, the system's reduce-motion preference, and a quit
// request that the next frame step takes.
#include "notifications.hpp"

#include "kelvane_launcher_ui/state/host.hpp"

#include <functional>
#include <memory>

namespace orvik_launcher {

// The system's accessibility preference to reduce motion, read afresh on
// every call: on Linux the desktop's "enable-animations" setting (GSettings,
// org.gnome.desktop.interface), off meaning reduce. Where the system has no
// such preference it answers false.
bool system_reduce_motion();

class DesktopHost final : public kelvane_launcher_ui::app::Host {
 public:
  struct Services {
    std::shared_ptr<notifications::Sender> sender = notifications::system_sender();
    notifications::Identity* identity = &notifications::claimed();
    std::function<bool()> reduce_motion = system_reduce_motion;
  };

  DesktopHost() : DesktopHost(Services{}) {}
  explicit DesktopHost(Services services) : services_(std::move(services)) {}

  kelvane_launcher_ui::app::TitleBar title_bar() const override {
    return kelvane_launcher_ui::app::TitleBar::Overlay;
  }
  void notify(std::string_view title, std::string_view body) const override;
  bool has_tray() const override { return has_tray_; }
  bool has_desktops() const override { return true; }
  // Always an answer: whether the start-at-login agent file exists (false
  // when its folder cannot be found).
  std::optional<bool> login_item() const override;
  // The agent code's outcome, its error text unchanged.
  kelvane_base::Status set_login_item(bool enabled) const override;
  bool reduce_motion() const override;
  void quit() const override { quit_requested_ = true; }

  // Set once, by the first window's creation step, to whether the tray
  // icon could be made.
  void set_has_tray(bool has_tray) { has_tray_ = has_tray; }
  // The frame step's side of quit(): clears the mark and tells whether it
  // was set, so several quit() calls before a frame give one request.
  bool take_quit_request() { return std::exchange(quit_requested_, false); }
  bool quit_requested() const { return quit_requested_; }

 private:
  Services services_;
  bool has_tray_ = false;
  mutable bool quit_requested_ = false;
};

}  // namespace orvik_launcher
