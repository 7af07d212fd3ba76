#include "kelvane_launcher_ui/widgets/icon.hpp"

#include "kelvane_launcher_ui/toolkit/images.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

namespace kelvane_launcher_ui::widgets {

namespace provider = kelvane_launcher_core::catalog::provider;

void paint_icon(toolkit::Ui& ui, const toolkit::Rect& rect, const Icon& icon) {
  images::paint(ui, rect, icon.uri, icon.bytes);
}

std::span<const std::uint8_t> builtin_launcher_icon() {
  static constexpr std::string_view svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">"
      "<rect width=\"512\" height=\"512\" rx=\"112\" fill=\"#F1F5F9\"/>"
      "<rect x=\"92\" y=\"110\" width=\"150\" height=\"150\" rx=\"38\" fill=\"#4F46E5\"/>"
      "<rect x=\"92\" y=\"288\" width=\"150\" height=\"150\" rx=\"38\" fill=\"#0D9488\"/>"
      "<rect x=\"270\" y=\"288\" width=\"150\" height=\"150\" rx=\"38\" fill=\"#F59E0B\"/>"
      "<rect x=\"282\" y=\"74\" width=\"150\" height=\"150\" rx=\"38\" fill=\"#EC2938\" "
      "transform=\"rotate(18 357 149)\"/>"
      "</svg>";
  return {reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()};
}

Icon launcher_icon() {
  const auto& icon = provider::current().launcher_icon;
  if (icon) return {icon->uri, icon->bytes};
  return {BUILTIN_LAUNCHER_ICON_URI, builtin_launcher_icon()};
}

}  // namespace kelvane_launcher_ui::widgets
