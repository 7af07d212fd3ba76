#pragma once
// Chrome widgets of the header and footer: a square icon button that turns
// into a spinner while its action runs, an upper-case text link with a
// selected state, and the row of the catalog's social links as logos.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvane_launcher_ui::widgets {

inline constexpr float NAV_GLYPH_SIZE = 17.0f;
inline constexpr float SPINNER_SIZE = 16.0f;
inline constexpr float NAV_LINK_PADDING = 20.0f;  // added to the text's width
inline constexpr float SOCIAL_MARGIN = 4.0f;      // around each logo

// The image address of a service's logo; nothing for a service without one
// (names compared exactly, with case).
std::optional<std::string_view> social_logo_uri(std::string_view network);
// The logo's SVG document, compiled into the program; empty for any other name.
std::span<const std::uint8_t> social_logo_svg(std::string_view network);

toolkit::Response nav_icon(toolkit::Ui& ui, std::string_view glyph, std::string_view label, bool busy,
                           float size);
toolkit::Response nav_link(toolkit::Ui& ui, std::string_view label, std::string_view tooltip, float height,
                           bool selected);
// The active catalog's social links; a clicked one opens its address.
// `hover` is the translated hover text, "{name}" standing for the service.
void social_icons(toolkit::Ui& ui, float size, std::string_view hover);
// The same for a given list of links.
void social_icons_of(toolkit::Ui& ui, float size,
                     std::span<const kelvane_launcher_core::catalog::provider::SocialLink> links,
                     std::string_view hover);

}  // namespace kelvane_launcher_ui::widgets
