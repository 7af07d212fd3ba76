#pragma once
// A picture given by its address and bytes (a catalog icon, the launcher's
// logo), painted fitted into a rectangle; and the launcher's own icon.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvane_launcher_ui::widgets {

struct Icon {
  std::string_view uri;
  std::span<const std::uint8_t> bytes;
};

// Paints the image fitted into the rectangle through the context's picture
// source (images::picture); while it is decoded, or without a source, the
// icon keeps its place but nothing is painted.
void paint_icon(toolkit::Ui& ui, const toolkit::Rect& rect, const Icon& icon);

// The built-in launcher icon, for catalogs without one of their own.
inline constexpr std::string_view BUILTIN_LAUNCHER_ICON_URI = "bytes://../../../assets/orvik-icons/ovlauncher.svg";
std::span<const std::uint8_t> builtin_launcher_icon();
// The catalog's launcher icon, else the built-in one.
Icon launcher_icon();

}  // namespace kelvane_launcher_ui::widgets
