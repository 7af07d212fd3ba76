#pragma once
// Pieces of the details drawer and the full-window picture viewer: the
// placeholder in a picture's place, the arrow buttons over the pictures, one
// item of the feature list, and the row of external link buttons.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane_launcher_ui::details {

struct Feature {
  std::string_view title;
  std::string_view description;
};

using LinkPair = std::pair<std::string_view, std::string_view>;  // label, address

// The feature number as shown: at least two digits ("01", "10", "100").
std::string feature_number(std::size_t index);

// `error`: the pictures failed, shown only as hover text. `on_dark`: drawn
// on the picture viewer, which uses its own colours.
void placeholder(toolkit::Ui& ui, i18n::lang::Lang lang, const toolkit::Rect& rect, std::uint32_t id,
                 std::optional<std::string_view> error, toolkit::Color32 fill, toolkit::Color32 text_color,
                 bool on_dark);
// True when clicked with the primary pointer button or activated from the keyboard.
// The chevron points left when `points_left` (the arrow on the left side).
bool arrow_button(toolkit::Ui& ui, const toolkit::Rect& rect, std::uint32_t id, bool points_left,
                  std::string_view hover_text, const theme::Palette& palette);
void features(toolkit::Ui& ui, const theme::Palette& palette,
              const kelvane_launcher_core::catalog::provider::CatalogApp& app, std::span<const Feature> list);
void link_buttons(toolkit::Ui& ui, std::span<const LinkPair> links, float min_width);

}  // namespace kelvane_launcher_ui::details
