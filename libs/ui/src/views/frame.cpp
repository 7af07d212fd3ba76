#include "kelvane_launcher_ui/views/frame.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/language.hpp"
#include "kelvane_launcher_ui/views/banners.hpp"
#include "kelvane_launcher_ui/widgets/chrome.hpp"
#include "kelvane_launcher_ui/dialogs/dialogs.hpp"
#include "kelvane_launcher_ui/views/footer.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/views/toasts_view.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/state/visible_apps.hpp"

#include <imgui.h>

#include <algorithm>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
using i18n::lang::Lang;

bool busy(std::span<const model::AppEntry> entries, bool checking) {
  return checking || std::any_of(entries.begin(), entries.end(), [](const model::AppEntry& e) { return e.job; });
}

std::optional<tk::ResizeDirection> resize_direction(const tk::Rect& content, tk::Vec2 pointer) {
  using D = tk::ResizeDirection;
  if (pointer.x < content.min.x || pointer.x > content.max.x || pointer.y < content.min.y ||
      pointer.y > content.max.y)
    return std::nullopt;
  const float l = pointer.x - content.min.x;
  const float t = pointer.y - content.min.y;
  const float r = content.max.x - pointer.x;
  const float b = content.max.y - pointer.y;
  constexpr float E = RESIZE_EDGE;
  constexpr float C = RESIZE_CORNER;
  if ((l < C && t < E) || (l < E && t < C)) return D::NorthWest;
  if ((r < C && t < E) || (r < E && t < C)) return D::NorthEast;
  if ((b < E && l < C) || (b < C && l < E)) return D::SouthWest;
  if ((b < E && r < C) || (b < C && r < E)) return D::SouthEast;
  if (t < E) return D::North;
  if (b < E) return D::South;
  if (l < E) return D::West;
  if (r < E) return D::East;
  return std::nullopt;
}

tk::Cursor resize_cursor(tk::ResizeDirection direction) {
  using D = tk::ResizeDirection;
  switch (direction) {
    case D::North:
    case D::South: return tk::Cursor::ResizeVertical;
    case D::East:
    case D::West: return tk::Cursor::ResizeHorizontal;
    // The toolkit has no diagonal shapes; a corner drag resizes both ways,
    // and the horizontal arrows are the nearer hint of the two.
    case D::NorthEast:
    case D::NorthWest:
    case D::SouthEast:
    case D::SouthWest: return tk::Cursor::ResizeHorizontal;
  }
  return tk::Cursor::Default;
}

namespace {

tk::PanelFrame background_frame(const theme::Palette& p, tk::Margin margin) {
  tk::PanelFrame frame;
  frame.fill = p.bg;
  frame.inner_margin = margin;
  return frame;
}

// Both appearances animate alike, so a theme switch keeps the motion state.
void apply_motion(tk::Context& ctx, bool reduced) {
  for (bool dark : {false, true}) {
    tk::Style& style = ctx.style_of(dark);
    const tk::Style defaults = tk::Style::defaults(dark);
    style.animation_time = reduced ? 0.0f : defaults.animation_time;
    style.scroll_animation = reduced ? tk::ScrollAnimation::none() : defaults.scroll_animation;
  }
}

// The pointer's position and whether its primary button went down in this
// frame, as the toolkit's input has them.
struct PointerNow {
  std::optional<tk::Vec2> position;
  bool pressed = false;
};

PointerNow pointer_now() {
  const ImGuiIO& io = ImGui::GetIO();
  PointerNow p;
  if (ImGui::IsMousePosValid(&io.MousePos)) p.position = tk::Vec2{io.MousePos.x, io.MousePos.y};
  p.pressed = io.MouseClicked[0];
  return p;
}

// A window without system decorations gets a hairline border and edges that
// resize it, except while it fills the screen.
void custom_window_edges(tk::Context& ctx, const tk::Rect& content, const theme::Palette& p) {
  if (ctx.window_maximized().value_or(false)) return;
  ImDrawList* list = ImGui::GetForegroundDrawList();
  list->PushClipRect(ImVec2(content.min.x, content.min.y), ImVec2(content.max.x, content.max.y), false);
  tk::Painter(ctx, list, content).rect_stroke(content, 0, {1.0f, p.line});
  list->PopClipRect();

  const PointerNow pointer = pointer_now();
  if (!pointer.position) return;
  const auto direction = resize_direction(content, *pointer.position);
  if (!direction) return;
  ctx.set_cursor(resize_cursor(*direction));
  if (pointer.pressed) ctx.begin_resize(*direction);
}

}  // namespace

std::vector<std::string> LauncherUi::list_keys() const {
  if (provider::current().branded) return navigation_app_ids(settings.orvik.selected_navigation);
  std::vector<std::string> keys;
  for (std::string_view k : visible_ids(*this)) keys.emplace_back(k);
  return keys;
}

void LauncherUi::ui(tk::Ui& root, const Host& host) {
  tk::Context& ctx = root.ctx();
  drawing_frame = ctx.frame_number();
  struct Drawn {
    std::uint64_t& frame;
    ~Drawn() { frame = 0; }
  } drawn{drawing_frame};

  // Language and fonts. Only a Chinese or Japanese language brings fonts of
  // its own; going back to another language keeps them installed.
  resolve_language();
  const Lang lang = language;
  want_language_glyphs(ctx, lang);
  if (lang->cjk && (!font_language || *font_language != lang)) install_fonts(ctx, lang);
  // Fonts given to the context show from the next frame on; laid out now,
  // every text would be measured with the old ones. What was typed in this
  // frame (a Control+F right at the start) waits for the next.
  if (!fonts_ready) {
    fonts_ready = true;
    tk::focus::defer_input(ctx);
    ctx.request_repaint();
    return;
  }
  tk::focus::set_right_to_left(ctx, ov_shell::right_to_left(lang.code()));

  if (!applied_theme || *applied_theme != settings.theme) {
    theme::apply(ctx, settings.theme);
    applied_theme = settings.theme;
    theme_applied = true;
  }

  const double now = ctx.input_time();
  if (now >= reduce_motion_poll_at) {
    reduce_motion = host.reduce_motion();
    reduce_motion_poll_at = now + MOTION_POLL_SECONDS;
  }
  if (!applied_reduce_motion || *applied_reduce_motion != reduce_motion) {
    apply_motion(ctx, reduce_motion);
    applied_reduce_motion = reduce_motion;
  }

  if (busy(entries, checking)) ctx.request_repaint_after(BUSY_REPAINT_SECONDS);

  const bool branded = provider::current().branded;
  const theme::Palette p = theme::palette(ctx);
  const TitleBar kind = host.title_bar();
  tk::PanelLayout layout(root);

  layout.top(TITLE_BAR_PANEL_ID, TITLE_BAR_HEIGHT, background_frame(p, {}), [&](tk::Ui& bar) {
    if (kind != TitleBar::System) widgets::title_bar_drag(bar);
    if (branded) {
      const tk::Direction dir =
          bar.direction() == tk::Direction::RightToLeft ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
      bar.allocate_ui(bar.available(), dir, [&](tk::Ui& row) { ov_title_bar(row, kind); });
    } else {
      bar.allocate_ui(bar.available(), tk::Direction::LeftToRight,
                      [&](tk::Ui& row) { header(row, kind, TITLE_BAR_HEIGHT); });
    }
  });

  if (unsigned_channel) {
    tk::PanelFrame frame;
    frame.fill = UNSIGNED_BANNER_FILL;
    frame.inner_margin = {20, 20, 8, 8};
    layout.top(BANNER_PANEL_ID, std::nullopt, frame, [&](tk::Ui& panel) { unsigned_banner(*this, panel); });
  }

  if (branded) {
    ov_shell(ctx, layout, host);
    const auto keys = ov_navigation_keys(ctx);
    ov_navigation(layout, keys);
  }

  layout.bottom(FOOTER_PANEL_ID, FOOTER_HEIGHT, background_frame(p, {20, 20, 0, 0}),
                [&](tk::Ui& panel) { footer(*this, panel); });

  layout.central(background_frame(p, {20, 20, 18, 0}), [&](tk::Ui& area) {
    // "Hidden" with nothing hidden would list nothing and offer no way back.
    correct_hidden_filter(settings);
    UpdateBar bar = launcher_update_bar(*this, area);
    if (bar.drawn) area.add_space(14);
    send_asked(*this, std::move(bar.asked));
    app::announcements(*this, area);
    if (!branded) filter_toolbar(area);
    area.add_space(18);

    const std::vector<std::string> keys = list_keys();
    tk::ScrollOptions scroll;
    scroll.vertical = true;
    scroll.horizontal = settings.view == settings::ViewMode::Table;
    scroll.shrink_width = false;
    scroll.shrink_height = false;
    // The list's width as the area shows it: a table scrolls sideways, and
    // its content may be as wide as it likes.
    const float shown_width = area.available().x;
    tk::scroll_area(area, CENTRAL_SCROLL_ID, scroll, [&](tk::Ui& list) {
      if (keys.empty()) {
        list.add_space(40);
        const std::string_view empty = tr::t(language, "No apps match");
        const float text_w = widgets::hud_galley(ctx, empty, p.text_muted).size.x;
        list.horizontal([&](tk::Ui& line) {
          line.add_space(std::max(0.0f, (std::min(line.available().x, shown_width) - text_w) / 2));
          widgets::hud(line, empty, p.text_muted);
        });
      } else if (settings.view == settings::ViewMode::Grid) {
        card_grid(list, keys);
      } else if (branded) {
        ov_list(list, keys);
      } else {
        table(list, keys);
      }
      list.add_space(16);
    });
  });

  // Over the panels and the list, under the dialogs that its actions open.
  details_drawer(ctx, root.max_rect());

  act_on(*this, dialogs(*this, ctx, host));

  draw_toasts(*this, root);

  // Over every other layer, the drawer's and the dialogs' included.
  details_lightbox(ctx, root.max_rect());

  if (kind == TitleBar::Custom) custom_window_edges(ctx, root.max_rect(), p);

  // A language chosen in this frame: its texts reach the atlas before the
  // next frame draws them.
  want_language_glyphs(ctx, window_language(settings.language));
}

}  // namespace kelvane_launcher_ui::app
