#pragma once
// Texts of times, dates, versions and sort keys, and the stacked two-line layout of
// the card.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/sort_key.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"
#include "kelvane_launcher_ui/widgets/chrome.hpp"
#include "kelvane_launcher_ui/widgets/notes_view.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvane_launcher_ui::views {

// The texts below are in the window's language `lang`.
// How long ago `then` was.
std::string ago_text(i18n::lang::Lang lang, std::int64_t then, std::int64_t now);
// The UTC calendar date of a Unix time, e.g. "Mar 5, 2024".
std::string date_text(i18n::lang::Lang lang, std::int64_t secs);
std::string sort_label(i18n::lang::Lang lang, settings::SortKey key);
// One line on the entry's versions: installed, latest, when it was released.
std::string version_line(i18n::lang::Lang lang, const model::AppEntry& entry, model::Status status);

// The window buttons' and the release notes' words in `lang`.
widgets::WindowButtonLabels window_button_labels(i18n::lang::Lang lang);
notes::NotesTexts notes_texts(i18n::lang::Lang lang);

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
