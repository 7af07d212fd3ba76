#include "kelvane_launcher_ui/views/fit_badge.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"

#include "ov_dialogs/bidi.hpp"

#include <optional>
#include <string>

namespace kelvane_launcher_ui::fit_badge {

namespace tk = toolkit;
namespace tr = i18n::translate;

namespace {

// A right-to-left tooltip is drawn as given, so each line is put into visual
// order first; lines keep their order from top to bottom.
std::string tooltip_text(const std::string& text, bool rtl) {
  if (!rtl) return text;
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    out += ov_dialogs::bidi::visual_string(std::string_view(text).substr(start, end - start), true);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string_view label(Kind kind) { return kind == Kind::Blocked ? "Build blocked" : "Build warning"; }

}  // namespace

Kind kind_of(const model::AppEntry& entry) {
  if (!entry.fit || !entry.latest) return Kind::None;
  const auto* release = entry.found_release();
  const bool applies = entry.latest_failed() || (release && !release->assets.empty());
  if (!applies) return Kind::None;
  if (entry.fit->blocked) return Kind::Blocked;
  return entry.fit->reasons.empty() ? Kind::None : Kind::Warning;
}

void build_fit_badge(tk::Ui& ui, i18n::lang::Lang lang, const model::AppEntry& entry) {
  const Kind kind = kind_of(entry);
  if (kind == Kind::None) return;
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const std::string_view code = lang.code();
  const bool rtl = ov_shell::right_to_left(code);
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;

  tk::Response r;
  ui.horizontal([&](tk::Ui& child) {
    // The badge colour stands in for the normal text colour inside this
    // child only; the caller's next label is drawn in its own colour.
    tk::Visuals& visuals = ctx.style_of(ctx.dark_mode()).visuals;
    const std::optional<tk::Color32> saved = visuals.override_text_color;
    visuals.override_text_color = kind == Kind::Blocked ? p.danger : p.warning;
    r = ov_dialogs::bidi::label(child, tr::t(lang, label(kind)), rtl,
                                ctx.text_style(tk::TextStyle::Small), ov_dialogs::bidi::LabelTone::Normal, align);
    visuals.override_text_color = saved;
  });
  // The reasons: under the pointer after the tooltip's delay, and at once
  // for the keyboard, whose focus stops at the badge as at a control.
  const std::string reasons = tooltip_text(entry.fit->text(code), rtl);
  if (tk::focus::stop(ui, ui.make_id("build-fit"), r.rect))
    tk::focus::tooltip_under(ui, r.rect, reasons);
  else
    ui.on_hover_text(r, reasons);
}

float line_width(tk::Context& ctx, i18n::lang::Lang lang, const model::AppEntry& entry) {
  const Kind kind = kind_of(entry);
  if (kind == Kind::None) return 0;
  const bool rtl = ov_shell::right_to_left(lang.code());
  tk::TextBlock block =
      tk::TextBlock::plain(std::string(tr::t(lang, label(kind))), ctx.text_style(tk::TextStyle::Small), {});
  block.rtl = rtl;
  return ctx.layout(block).size.x;
}

}  // namespace kelvane_launcher_ui::fit_badge
