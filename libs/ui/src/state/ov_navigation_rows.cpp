/*
 * Holds the rules of the navigation panel: the category of an app, the apps that belong to a row,
 * the order of cards, the panel's width and the moves of the arrow keys. The functions keep no
 * state between calls and hand their result back to the caller.
 */
#include "kelvane_launcher_ui/state/ov_navigation_rows.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::ov_shell::navigation {

namespace dynamic = kelvane_launcher_core::catalog::provider::dynamic;
namespace tr = i18n::translate;

// A repository product's own category takes precedence over the family passed in. The first value
// is the same in every language, and only the second follows the language in use.
Category category(i18n::lang::Lang lang, std::string_view app_key, std::string_view family) {
  if (auto product = dynamic::repository_product(app_key)) {
    // A repository document names its categories in English and Arabic
    // only; the other languages translate the English name where the
    // catalog knows it, so that the panel does not switch language halfway.
    const bool arabic = arabic_text(lang.code());
    return {product->category.en,
            arabic ? product->category.ar : std::string(tr::t(lang, product->category.en))};
  }
  return {std::string(family), std::string(tr::t(lang, family))};
}

std::vector<std::string> ordered_card_ids(std::vector<CardPlace> places) {
  // The catalog index settles equal orders: places with order and index (2, 0), (1, 5) and (1, 3)
  // come out as (1, 3), (1, 5), (2, 0).
  std::stable_sort(places.begin(), places.end(), [](const CardPlace& a, const CardPlace& b) {
    return a.order != b.order ? a.order < b.order : a.catalog_index < b.catalog_index;
  });
  std::vector<std::string> keys;
  keys.reserve(places.size());
  for (auto& p : places) keys.push_back(std::move(p.key));
  return keys;
}

// The hidden test comes before the others, so a hidden app belongs to the hidden row and to no
// other. A row id that matches none of the tests takes in every app that is not hidden.
bool in_row(const Membership& app, std::string_view row) {
  if (row == HIDDEN) return app.hidden;
  if (app.hidden) return false;
  if (row == NEW) return app.is_new;
  if (row == UPDATES) return app.status == model::Status::UpdateAvailable;
  // An app with an update waiting is installed too, so it belongs to both this row and the updates
  // row.
  if (row == INSTALLED) {
    return app.status == model::Status::UpToDate || app.status == model::Status::UpdateAvailable ||
           app.status == model::Status::Installed;
  }
  if (row.starts_with(CATEGORY_PREFIX)) return app.category == row.substr(CATEGORY_PREFIX.size());
  return true;
}

float opening_width(std::uint16_t stored) {
  return std::clamp(static_cast<float>(stored), MIN_WIDTH, MAX_WIDTH);
}

std::uint16_t stored_width(float drawn) {
  // Clamping does not remove a NaN, and converting one to an integer is undefined, so such widths
  // become the minimum.
  if (!std::isfinite(drawn)) return static_cast<std::uint16_t>(MIN_WIDTH);
  const float rounded = std::round(drawn);  // halves away from zero
  return static_cast<std::uint16_t>(std::clamp(rounded, MIN_WIDTH, MAX_WIDTH));
}

// A selected id missing from the rows counts as the first row, so down then leads to the second.
// Moves stop at the ends: with three rows and the last selected, down takes the smaller of 3 and 2
// and returns the same id. Down wins when both keys are given.
std::optional<std::string> arrow_selection(const std::vector<NavigationRow>& rows, std::string_view selected,
                                           bool down, bool up) {
  if (rows.empty() || (!down && !up)) return std::nullopt;
  std::size_t current = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == selected) {
      current = i;
      break;
    }
  }
  std::size_t next = current;
  if (down) {
    next = std::min(current + 1, rows.size() - 1);
  } else if (current > 0) {
    next = current - 1;
  }
  return rows[next].id;
}

bool separator_before(const std::vector<NavigationRow>& rows, std::size_t index) {
  if (index >= rows.size()) return false;
  // The 4 is a position, not an id: adding or removing a row above it puts the line before a
  // different row.
  return index == 4 || rows[index].id == HIDDEN;
}

}  // namespace kelvane_launcher_ui::ov_shell::navigation
