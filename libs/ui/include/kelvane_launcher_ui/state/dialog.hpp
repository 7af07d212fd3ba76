#pragma once
// The window's one modal dialog and the state of a details-drawer picture.
// Both are plain values that the window state holds; the frame draws them.
#include "kelvane_launcher_core/release.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace kelvane_launcher_ui::app {

namespace dialog {
// Release notes of an app.
struct Notes {
  std::string id;
  bool operator==(const Notes&) const = default;
};
// The confirmation before an app is uninstalled.
struct Uninstall {
  std::string id;
  bool operator==(const Uninstall&) const = default;
};
struct Settings {
  bool operator==(const Settings&) const = default;
};
struct About {
  bool operator==(const About&) const = default;
};
// The offer of a newer release of the launcher itself.
struct LauncherUpdate {
  kelvane_launcher_core::release::Release release;
  bool operator==(const LauncherUpdate&) const = default;
};
}  // namespace dialog

// Opening one dialog replaces whatever dialog was open.
using Dialog = std::variant<dialog::Notes, dialog::Uninstall, dialog::Settings, dialog::About,
                            dialog::LauncherUpdate>;

}  // namespace kelvane_launcher_ui::app

namespace kelvane_launcher_ui::details {

namespace picture {
// Asked from the backend; no answer yet.
struct Loading {
  bool operator==(const Loading&) const = default;
};
// The picture's bytes, shared so that image sources take them without a copy.
struct Ready {
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  bool operator==(const Ready& o) const {
    return bytes == o.bytes || (bytes && o.bytes && *bytes == *o.bytes);
  }
};
struct Failed {
  std::string error;
  bool operator==(const Failed&) const = default;
};
}  // namespace picture

using Picture = std::variant<picture::Loading, picture::Ready, picture::Failed>;

}  // namespace kelvane_launcher_ui::details
