/*
 * Shows the launcher's passing messages as a stack of clickable frames in a lower corner of the
 * window. On each pass the expired messages are dropped first, the rest are laid out to learn
 * their heights, and the frames are then placed from those heights and painted. The toasts, texts,
 * galleys and frames are parallel lists that share one index, so the toast list must not change
 * while they are in use.
 */
#include "kelvane_launcher_ui/views/toasts_view.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "ov_dialogs/bidi.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;

// Picks one language out of a text that holds both. The cut is the last " / " that starts no later
// than the first right-to-left character, so earlier slashes stay in the Latin half. With "Saved /
// " followed by Arabic, the Arabic starts at byte 8 and the cut is 5: bytes 0 to 4 or the bytes
// from 8 on are returned. Text with no Arabic, or with nothing before the cut, comes back whole.
std::string_view bilingual_half(std::string_view text, std::string_view lang_code) {
  std::size_t first_arabic = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = kelvane_base::text::next_char(text, i);
    // A decoder that did not move forward would keep this loop running for good.
    if (i == at) break;
    if (ov_dialogs::bidi::class_of(c) == ov_dialogs::bidi::Class::Rtl) {
      first_arabic = at;
      break;
    }
  }
  if (first_arabic == std::string_view::npos) return text;
  constexpr std::string_view SEPARATOR = " / ";
  const std::size_t cut = text.rfind(SEPARATOR, first_arabic);
  if (cut == std::string_view::npos || cut == 0) return text;
  return ov_shell::arabic_text(lang_code) ? text.substr(cut + SEPARATOR.size()) : text.substr(0, cut);
}

void expire_toasts(std::vector<Toast>& toasts, double now) {
  std::erase_if(toasts, [now](const Toast& t) { return t.expires_at <= now; });
}

// Stacks the frames in list order, the first on top. The column counts a gap after the last toast
// too, so heights 40 and 50 start at bottom - 90 - 2 gaps and the last frame ends one gap above
// bottom.
std::vector<tk::Rect> toast_rects(const tk::Rect& window, std::span<const float> heights, bool from_left) {
  const float right = from_left ? window.min.x + TOAST_RIGHT_INSET + TOAST_COLUMN_WIDTH
                                : window.max.x - TOAST_RIGHT_INSET;
  const float bottom = window.max.y - TOAST_BOTTOM_INSET;
  float column = 0;
  for (float h : heights) column += h + TOAST_GAP;
  std::vector<tk::Rect> rects;
  rects.reserve(heights.size());
  float y = bottom - column;
  for (float h : heights) {
    rects.push_back({{right - TOAST_COLUMN_WIDTH, y}, {right, y + h}});
    y += h + TOAST_GAP;
  }
  return rects;
}

void draw_toasts(LauncherUi& ui, tk::Ui& window) {
  tk::Context& ctx = window.ctx();
  expire_toasts(ui.toasts, ctx.input_time());
  // The frames.front() and frames.back() calls below need at least one toast.
  if (ui.toasts.empty()) return;
  // Asks for another pass even without input, so that a toast can run out while the user does
  // nothing.
  ctx.request_repaint_after(TOAST_REPAINT_SECONDS);

  const theme::Palette p = theme::palette(ctx);
  const std::string_view code = ui.language.code();
  const bool rtl = code == "ar";
  const float spacing = window.spacing().item_spacing.x;
  const float text_width = TOAST_COLUMN_WIDTH - 2 * TOAST_MARGIN_X - TOAST_DOT - spacing;

  std::vector<tk::Galley> messages;
  std::vector<std::string> texts;
  std::vector<float> heights;
  for (const Toast& toast : ui.toasts) {
    texts.push_back(tr::msg(ui.language, bilingual_half(toast.text, code)));
    auto block = tk::TextBlock::plain(texts.back(), ctx.text_style(tk::TextStyle::Body), p.text);
    block.wrap = true;
    block.max_width = text_width;
    block.rtl = rtl;
    messages.push_back(ctx.layout(block));
    heights.push_back(std::max(TOAST_DOT, messages.back().size.y) + 2 * TOAST_MARGIN_Y);
  }
  const std::vector<tk::Rect> frames = toast_rects(window.max_rect(), heights, rtl);
  const tk::Rect column{frames.front().min, {frames.back().max.x, frames.back().max.y + TOAST_GAP}};
  const tk::Shadow shadow{{0, 8}, 24, 0, {0, 0, 0, static_cast<std::uint8_t>(p.dark ? 140 : 36)}};

  std::optional<std::size_t> clicked;
  tk::foreground_area(ctx, TOAST_AREA_ID, column, [&](tk::Ui& area) {
    const tk::Painter painter = area.painter();
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const tk::Rect& frame = frames[i];
      const tk::Galley& message = messages[i];
      const tk::Rect inner{{frame.min.x + TOAST_MARGIN_X, frame.min.y + TOAST_MARGIN_Y},
                           {frame.max.x - TOAST_MARGIN_X, frame.max.y - TOAST_MARGIN_Y}};
      const float row_mid = inner.center().y;
      const float dot_x = rtl ? inner.max.x - TOAST_DOT : inner.min.x;
      // The galley is placed by its left edge, so in the mirrored layout its own width is taken
      // off to make it end beside the dot.
      const float text_x = rtl ? inner.max.x - TOAST_DOT - spacing - message.size.x
                               : inner.min.x + TOAST_DOT + spacing;
      if (painter.is_visible()) {
        painter.shadow(frame, shadow);
        painter.rect(frame, 0, p.bg, {1.0f, p.line_strong});
        painter.rect_filled({{dot_x, row_mid - TOAST_DOT / 2}, {dot_x + TOAST_DOT, row_mid + TOAST_DOT / 2}}, 0,
                            ui.toasts[i].error ? p.danger : p.success);
        painter.galley({text_x, row_mid - message.size.y / 2}, message);
      }
      const tk::Response r = area.interact(frame, area.make_id("toast-" + std::to_string(i)), tk::Sense::Click);
      ctx.describe({tk::Role::Button, texts[i], true, false, frame});
      if (r.clicked) clicked = i;
    }
  });
  // Erased after the loop: doing it inside would shift ui.toasts against frames, messages and
  // texts.
  if (clicked) ui.toasts.erase(ui.toasts.begin() + static_cast<std::ptrdiff_t>(*clicked));
}

}  // namespace kelvane_launcher_ui::app
