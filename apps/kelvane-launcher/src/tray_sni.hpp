#pragma once
// The tray on Linux desktops: a StatusNotifierItem whose menu is served as
// com.canonical.dbusmenu, both on the session bus, and announced to the
// desktop's org.kde.StatusNotifierWatcher. Without a watcher the desktop
// draws no such items, so building the icon fails and the launcher runs
// without a tray.
#include "tray.hpp"

#include <memory>
#include <string>

namespace orvik_launcher::tray::sni {

inline constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
inline constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
inline constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
inline constexpr const char* ITEM_PATH = "/StatusNotifierItem";
inline constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
inline constexpr const char* MENU_PATH = "/MenuBar";

inline constexpr std::string_view NO_WATCHER = "no StatusNotifierWatcher on the session bus";

// What the item shows for a template image. A StatusNotifierItem host draws
// an icon's pixels as they are, with no tint of its own, so a template's
// black silhouette all but vanishes on a dark panel. The silhouette keeps
// its alpha and is painted light inside a dark rim (a sixteenth of the
// smaller side wide, at least a pixel): the rim reads on a light panel,
// the fill on a dark one.
IconImage for_any_panel(const IconImage& template_image);

// A tray facility on the session bus that DBUS_SESSION_BUS_ADDRESS names
// (else $XDG_RUNTIME_DIR/bus). It opens its own connection and serves it
// from its own thread when the icon is built; menu and icon events reach
// the installed handlers on that thread. `name` is the item's Id and Title.
std::unique_ptr<Facility> facility(std::string name);

}  // namespace orvik_launcher::tray::sni
