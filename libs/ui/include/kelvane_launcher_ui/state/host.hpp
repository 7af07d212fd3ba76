#pragma once
// What the window asks of the program around it: the title-bar arrangement,
// desktop notifications, tray and desktops, the start-at-login item, the
// system's reduce-motion preference, and quitting. The window's code stays
// free of the operating system, the tray and the window loop; the desktop
// shell lends its implementation for the length of one call, every frame.
#include "kelvane_base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::app {

// How the title bar is arranged; the window adapts its top panel to it.
enum class TitleBar : std::uint8_t {
  // The system draws the title bar; the top panel is not a drag area.
  System = 0,
  // The window draws it all: drag area, its own window buttons and a border.
  Custom = 1,
  // The system's window buttons sit over the window's own top panel, which
  // is the drag area; the window draws no buttons.
  Overlay = 2,
};

// Every operation runs on the window thread and returns without waiting on
// the network or on the user.
class Host {
 public:
  virtual ~Host() = default;

  // Constant for the life of the process.
  virtual TitleBar title_bar() const = 0;
  // Shows one desktop notification and returns at once; failures are the
  // host's concern and are not reported.
  virtual void notify(std::string_view title, std::string_view body) const = 0;
  // A tray icon runs: only then is keeping the window in the tray offered.
  virtual bool has_tray() const = 0;
  // The system has several desktops (spaces).
  virtual bool has_desktops() const = 0;
  // Whether the launcher starts at login; nothing when the system offers no
  // start-at-login item (the window then hides that setting).
  virtual std::optional<bool> login_item() const = 0;
  // Creates or removes the start-at-login item at once; the error text is
  // shown to the user.
  virtual kelvane_base::Status set_login_item(bool enabled) const = 0;
  // The system's current reduce-motion preference; cheap enough to ask once
  // a second.
  virtual bool reduce_motion() const = 0;
  // The whole program is to quit after the current frame, also when the
  // window would otherwise hide to the tray.
  virtual void quit() const = 0;
};

// A host whose answers are plain fields and that keeps what it was asked,
// for the window's tests and for tools that draw the window without a shell.
class StubHost final : public Host {
 public:
  struct Notification {
    std::string title;
    std::string body;
    bool operator==(const Notification&) const = default;
  };

  TitleBar title = TitleBar::Overlay;
  bool tray = true;
  bool desktops = true;
  std::optional<bool> login = false;
  // The text set_login_item fails with; nothing: it succeeds. `login` stays
  // as the test set it, so the test decides what the window sees next.
  std::optional<std::string> login_error;
  bool motion_reduced = false;

  mutable std::vector<Notification> notifications;
  mutable std::vector<bool> login_changes;
  mutable int quit_calls = 0;

  TitleBar title_bar() const override { return title; }
  void notify(std::string_view t, std::string_view b) const override {
    notifications.push_back({std::string(t), std::string(b)});
  }
  bool has_tray() const override { return tray; }
  bool has_desktops() const override { return desktops; }
  std::optional<bool> login_item() const override { return login; }
  kelvane_base::Status set_login_item(bool enabled) const override {
    login_changes.push_back(enabled);
    if (login_error) return kelvane_base::fail(*login_error);
    return kelvane_base::ok();
  }
  bool reduce_motion() const override { return motion_reduced; }
  void quit() const override { ++quit_calls; }
};

}  // namespace kelvane_launcher_ui::app
