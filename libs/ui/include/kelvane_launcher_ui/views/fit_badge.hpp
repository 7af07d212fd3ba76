#pragma once
// The short coloured mark beside an app whose build for this computer the
// backend judged: "Build blocked" when it cannot run here, "Build warning"
// when it can but the reasons deserve attention. Resting the pointer on the
// mark shows the reasons, in Arabic when the interface is Arabic.
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>

namespace kelvane_launcher_ui::fit_badge {

enum class Kind : std::uint8_t { None, Blocked, Warning };

// Which mark the entry gets. A report counts only for a build that exists
// (a failed lookup, or a found release with files), as for the actions.
Kind kind_of(const model::AppEntry& entry);

// Draws the mark into `ui`, or nothing. Needs no window state.
void build_fit_badge(toolkit::Ui& ui, i18n::lang::Lang lang, const model::AppEntry& entry);

// The width the mark takes on one line; 0 for an entry without one.
float line_width(toolkit::Context& ctx, i18n::lang::Lang lang, const model::AppEntry& entry);

}  // namespace kelvane_launcher_ui::fit_badge
