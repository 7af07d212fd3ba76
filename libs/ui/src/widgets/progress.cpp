#include "kelvane_launcher_ui/widgets/progress.hpp"

#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;

std::vector<BarSpan> bar_spans(std::optional<float> fraction, float width, double phase) {
  std::vector<BarSpan> out;
  if (fraction) {
    // NaN counts as nothing done rather than poisoning the rectangle.
    float f = std::isnan(*fraction) ? 0.0f : std::clamp(*fraction, 0.0f, 1.0f);
    if (f * width > 0) out.push_back({0, f * width});
    return out;
  }
  const float length = PROGRESS_SEGMENT_SHARE * width;
  for (float start : {static_cast<float>(phase * width), static_cast<float>(phase * width) - width}) {
    float from = std::max(start, 0.0f);
    float to = std::min(start + length, width);
    // Pieces thinner than a thousandth of a point are rounding noise at the
    // wrap point, not segment.
    if (to - from > 1e-3f) out.push_back({from, to});
  }
  return out;
}

std::uint32_t progress_id(const tk::Ui& ui, std::string_view label) {
  std::string salt = "progress";
  salt.push_back('\x1f');
  salt.append(label);
  return ui.make_id(salt);
}

void progress(tk::Ui& ui, std::optional<float> fraction, std::string_view label, tk::Color32 color, float width) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const tk::Rect rect = ui.allocate_exact({width, PROGRESS_HEIGHT}, tk::Sense::Hover).rect;
  const float x0 = rect.min.x;
  const float band_top = rect.min.y + PROGRESS_HEIGHT - PROGRESS_BAR_HEIGHT;
  const float band_bottom = rect.min.y + PROGRESS_HEIGHT;

  double phase = 0;
  if (!fraction) {
    double turns = PROGRESS_CYCLES_PER_SECOND * ctx.input_time();
    phase = turns - std::floor(turns);
    // Keeps the segment moving for as long as the bar is drawn; a known
    // fraction leaves the frames to the caller's progress events.
    ctx.request_repaint();
  }

  tk::Painter painter = ui.painter();
  if (painter.is_visible()) {
    painter.rect_filled({{x0, band_top}, {x0 + width, band_bottom}}, 0, p.line);
    for (const BarSpan& s : bar_spans(fraction, width, phase))
      painter.rect_filled({{x0 + s.from, band_top}, {x0 + s.to, band_bottom}}, 0, color);
    const tk::Galley caption = ctx.layout(tk::TextBlock::plain(std::string(label), {"medium", 12}, p.text_muted));
    painter.galley({x0, rect.min.y + 9 - caption.size.y / 2}, caption);
  }

  const tk::Response r = ui.interact(rect, progress_id(ui, label), tk::Sense::Hover);
  ctx.describe({tk::Role::ProgressIndicator, std::string(label), true, false, r.rect});
}

}  // namespace kelvane_launcher_ui::widgets
