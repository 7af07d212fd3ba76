#pragma once
// A running job shown where an action button would stand: a caption with a
// thin bar under it, filled to a known share or crossed by a sliding segment.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::widgets {

inline constexpr float PROGRESS_HEIGHT = 34.0f;
inline constexpr float PROGRESS_BAR_HEIGHT = 4.0f;
inline constexpr double PROGRESS_CYCLES_PER_SECOND = 0.8;
inline constexpr float PROGRESS_SEGMENT_SHARE = 0.3f;

// One filled piece of the bar, as horizontal offsets from its left edge.
struct BarSpan {
  float from = 0;
  float to = 0;
  bool operator==(const BarSpan&) const = default;
};

// The filled pieces of a bar `width` wide: the clamped fraction when known
// (nothing for an empty fill), else the sliding segment at phase `phase`
// (0 ≤ phase < 1) and its part that re-enters at the left end.
std::vector<BarSpan> bar_spans(std::optional<float> fraction, float width, double phase);

// The identifier under which the bar describes itself to accessibility.
std::uint32_t progress_id(const toolkit::Ui& ui, std::string_view label);

// `label` is already translated and filled in; `color` fills the bar.
void progress(toolkit::Ui& ui, std::optional<float> fraction, std::string_view label, toolkit::Color32 color,
              float width);

}  // namespace kelvane_launcher_ui::widgets
