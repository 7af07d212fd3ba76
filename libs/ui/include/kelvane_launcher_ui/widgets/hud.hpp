#pragma once
// The small typographic pieces: HUD lines (small upper-case monospaced text
// with wide letter spacing) and HUD links, the eyebrow over a section, the
// heading format and a product's wordmark.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <string_view>

namespace kelvane_launcher_ui::widgets {

inline constexpr float HUD_FONT_SIZE = 11.0f;
inline constexpr float HUD_LETTER_SPACING = 1.65f;  // 0.15 of the size
// The product-family word a wordmark draws in the product's accent colour.
inline constexpr std::string_view FAMILY_WORD = "Vandrel";

// The HUD text format: upper-cased, "mono" 11, one section, no wrapping,
// read from the right when `rtl`. The other HUD widgets take the direction
// from the window's context.
toolkit::TextBlock hud_text(std::string_view text, toolkit::Color32 color, bool rtl);
toolkit::Galley hud_galley(toolkit::Context& ctx, std::string_view text, toolkit::Color32 color);
toolkit::Response hud(toolkit::Ui& ui, std::string_view text, toolkit::Color32 color);
// Opens `url` in a new tab when clicked.
toolkit::Response hud_link(toolkit::Ui& ui, std::string_view label, std::string_view url);
void eyebrow(toolkit::Ui& ui, std::string_view index, std::string_view title);
// For the caller to show; draws nothing.
toolkit::TextBlock heading(std::string_view text, toolkit::Color32 color, float size);

// The name before the family word and the family word itself (empty when the
// name does not end with it exactly).
struct WordmarkParts {
  std::string_view first;
  std::string_view family;
};
WordmarkParts wordmark_parts(std::string_view name);
// The two-section wordmark text in the current theme's colours.
toolkit::TextBlock wordmark_text(const toolkit::Context& ctx,
                                 const kelvane_launcher_core::catalog::provider::CatalogApp& app, float size);
toolkit::Response wordmark(toolkit::Ui& ui, const kelvane_launcher_core::catalog::provider::CatalogApp& app,
                           float size);

}  // namespace kelvane_launcher_ui::widgets
