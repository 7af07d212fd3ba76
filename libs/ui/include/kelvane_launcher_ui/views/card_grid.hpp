#pragma once
// The card grid of the app list: as many 320-point columns as the width
// holds, cards overlapping by one point so that neighbours share a border,
// each card the app's tile that opens its details when clicked. Geometry,
// numbering and colours are decided here without pixels;
// `LauncherUi::card_grid` paints what they return.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/window_state.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvane_launcher_ui::card_grid {

inline constexpr float COLUMN_WIDTH = 320.0f;
inline constexpr float BRANDED_CARD_HEIGHT = 360.0f;
inline constexpr float GENERIC_CARD_HEIGHT = 280.0f;
inline constexpr float CARD_INSET = 20.0f;
inline constexpr float HEADER_HEIGHT = 40.0f;
inline constexpr float BODY_TOP = 58.0f;
inline constexpr float ICON_SIZE = 56.0f;
inline constexpr float HOVER_SECONDS = 0.3f;
// How far the product colour tints a fully hovered card.
inline constexpr float HOVER_TINT = 0.05f;
// How far a card's own shapes (its icon's shadow) may reach beyond it.
inline constexpr float CARD_OVERDRAW = 16.0f;

struct Layout {
  std::size_t columns = 1;
  std::size_t rows = 0;
  float card_width = 0;
  float card_height = 0;
  float height = 0;  // what the grid reserves below its origin
  bool operator==(const Layout&) const = default;
};

// The grid of `count` cards in `width` points.
Layout layout(float width, std::size_t count, bool branded);
// The rectangle of the card at `index` (display order) of a grid at `origin`.
toolkit::Rect card_rect(const Layout& grid, toolkit::Vec2 origin, std::size_t index);

// The app's 1-based place in the catalog's products, at least two digits
// ("03", "12"); empty for a key the catalog does not list.
std::string number(const kelvane_launcher_core::catalog::provider::Catalog& catalog, std::string_view key);

// `background` moved towards the opaque `color` by `t` in every channel.
toolkit::Color32 tint(toolkit::Color32 background, kelvane_launcher_core::catalog::provider::Rgb color, float t);

// The keys of the catalog's apps that have a details page. Catalogs never
// change, so the answer is kept in the list's state for the catalog it was
// made of: the list views ask it for every card or row of every frame.
const std::unordered_set<std::string_view>& keys_with_details(
    app::DetailsKeys& memo, const kelvane_launcher_core::catalog::provider::Catalog& catalog);

// The palette colour of a status tone.
toolkit::Color32 tone_color(const theme::Palette& palette, model::Tone tone);

}  // namespace kelvane_launcher_ui::card_grid
