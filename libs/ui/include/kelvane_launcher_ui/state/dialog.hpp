#pragma once
// The window's one modal dialog, what the user asks of the backend in a
// dialog, and the state of a details-drawer picture. All are plain values:
// the window state holds the dialog, the dialogs answer intents, and the
// window's logic alone turns an intent into a backend command and sends it.
#include "kelvane_launcher_core/protocol.hpp"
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

namespace intent {
// Remove an installed app.
struct Uninstall {
  std::string id;
  bool operator==(const Uninstall&) const = default;
};
// Replace the launcher by its newer release and start it again.
struct UpdateLauncher {
  bool operator==(const UpdateLauncher&) const = default;
};
// Fetch and verify a repository; the address and key as typed.
struct VerifyRepository {
  std::string url;
  std::string public_key;
  bool operator==(const VerifyRepository&) const = default;
};
// Report, open or clear the download cache.
struct DownloadCache {
  kelvane_launcher_core::protocol::CacheAction action = kelvane_launcher_core::protocol::CacheAction::Report;
  bool operator==(const DownloadCache&) const = default;
};
}  // namespace intent

// What the user asked of the backend in a dialog.
using DialogIntent =
    std::variant<intent::Uninstall, intent::UpdateLauncher, intent::VerifyRepository, intent::DownloadCache>;

// The backend command that carries out an intent.
kelvane_launcher_core::protocol::Command command_of(const DialogIntent& intent);

class LauncherUi;
// Sends the command of each intent, in order.
void act_on(LauncherUi& ui, const std::vector<DialogIntent>& intents);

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
