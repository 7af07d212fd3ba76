#pragma once
// Texts of times, dates, versions and sort keys, and the stacked two-line layout of
// the card.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/sort_key.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvane_launcher_ui::views {

// How long ago `then` was, in the current language.
std::string ago_text(std::int64_t then, std::int64_t now);
// The UTC calendar date of a Unix time, e.g. "Mar 5, 2024".
std::string date_text(std::int64_t secs);
std::string sort_label(settings::SortKey key);
// One line on the entry's versions: installed, latest, when it was released.
std::string version_line(const model::AppEntry& entry, model::Status status);

// Height of two one-line texts stacked with 4 points between them.
float lines_height(toolkit::Context& ctx, const toolkit::FontId& first, const toolkit::FontId& second);
// A child region exactly that high, rows as tall as their text.
void centered_lines(toolkit::Ui& ui, float spacing, const toolkit::FontId& first,
                    const toolkit::FontId& second, const std::function<void(toolkit::Ui&)>& step);

// Proleptic Gregorian date of a day counted from 1970-01-01.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(std::int64_t days);

}  // namespace kelvane_launcher_ui::views
