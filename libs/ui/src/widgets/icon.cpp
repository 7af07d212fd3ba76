/*
 * Paints icons and picks the launcher's icon: the current provider's own if it has one, otherwise
 * the built-in SVG.
 */
#include "kelvane_launcher_ui/widgets/icon.hpp"

#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "widgets/builtin_art.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

namespace kelvane_launcher_ui::widgets {

namespace provider = kelvane_launcher_core::catalog::provider;

void paint_icon(toolkit::Ui& ui, const toolkit::Rect& rect, const Icon& icon) {
  images::paint(ui, rect, icon.uri, icon.bytes);
}

std::span<const std::uint8_t> builtin_launcher_icon() {
  const std::string_view svg = art::ORVIK_ICONS_OVLAUNCHER;
  // The span views the art's bytes in place without copying them; the cast only changes the
  // character type to the byte type Icon takes.
  return {reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()};
}

Icon launcher_icon() {
  const auto& icon = provider::current().launcher_icon;
  if (icon) return {icon->uri, icon->bytes};
  return {BUILTIN_LAUNCHER_ICON_URI, builtin_launcher_icon()};
}

}  // namespace kelvane_launcher_ui::widgets
