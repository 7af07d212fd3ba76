/*
 * Draws the window's own Minimize, Maximize or Restore, and Close buttons and handles the title
 * bar, turning clicks, drags and double clicks into window commands sent through the context.
 * window_buttons places the buttons one by one through window_button, which reserves a cell,
 * hit-tests it, paints it and describes it. Hit areas stop WINDOW_EDGE short of the top edge and
 * are cut to the painter's clip rectangle, whereas hover fills and glyphs use the whole cell.
 */
#include "kelvane_launcher_ui/widgets/chrome.hpp"

#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>
#include <string>

namespace kelvane_launcher_ui::widgets {

namespace tk = toolkit;

namespace {

// Takes the larger min and the smaller max on each axis, so x ranges 0 to 10 and 4 to 20 give 4 to
// 10.
tk::Rect clip_to(const tk::Rect& r, const tk::Rect& clip) {
  return {{std::max(r.min.x, clip.min.x), std::max(r.min.y, clip.min.y)},
          {std::min(r.max.x, clip.max.x), std::min(r.max.y, clip.max.y)}};
}

void paint_glyph(const tk::Painter& painter, WindowButton kind, tk::Vec2 c, tk::Color32 ink) {
  const tk::Stroke s{1.0f, ink};
  switch (kind) {
    case WindowButton::Minimize:
      painter.line({c.x - 5, c.y}, {c.x + 5, c.y}, s);
      break;
    case WindowButton::Maximize:
      painter.rect_stroke({{c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}}, 0, s);
      break;
    // Two overlapping windows: a full 8 by 8 square in front, and only the top and right sides of
    // the one behind, so no line crosses the front square.
    case WindowButton::Restore:
      painter.rect_stroke({{c.x - 5, c.y - 3}, {c.x + 3, c.y + 5}}, 0, s);
      painter.line({c.x - 3, c.y - 5}, {c.x + 5, c.y - 5}, s);
      painter.line({c.x + 5, c.y - 5}, {c.x + 5, c.y + 3}, s);
      break;
    case WindowButton::Close:
      painter.line({c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, s);
      painter.line({c.x - 5, c.y + 5}, {c.x + 5, c.y - 5}, s);
      break;
  }
}

}  // namespace

std::string_view window_button_label(WindowButton kind) {
  switch (kind) {
    case WindowButton::Minimize: return "Minimize";
    case WindowButton::Maximize: return "Maximize";
    case WindowButton::Restore: return "Restore";
    case WindowButton::Close: return "Close";
  }
  return "";
}

tk::Response window_button(tk::Ui& ui, WindowButton kind, float height, std::string_view label) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const tk::Rect cell = ui.allocate_exact({WINDOW_BUTTON_WIDTH, height}, tk::Sense::Hover).rect;
  tk::Rect active = cell;
  active.min.y += WINDOW_EDGE;
  // Close also gives up a strip on its right, which fits a row where it is the button touching the
  // window's right edge.
  if (kind == WindowButton::Close) active.max.x -= WINDOW_EDGE;
  tk::Painter painter = ui.painter();
  active = clip_to(active, painter.clip_rect());
  // The kind's number goes into the id so that the buttons of one row keep separate interaction
  // state.
  const std::string salt = "window-button-" + std::to_string(static_cast<int>(kind));
  tk::Response r = ui.interact(active, ui.make_id(salt), tk::Sense::Click);

  const bool close = kind == WindowButton::Close;
  if (r.hovered) painter.rect_filled(cell, 0, close ? CLOSE_HOVER_FILL : p.line);
  const tk::Color32 ink = !r.hovered ? p.text_muted : close ? CLOSE_HOVER_GLYPH : p.text_strong;
  paint_glyph(painter, kind, cell.center(), ink);

  ctx.describe({tk::Role::Button, std::string(label), r.enabled, false, r.rect});
  ui.on_hover_text(r, label);
  return r;
}

void window_buttons(tk::Ui& ui, float height, const WindowButtonLabels& labels) {
  tk::Context& ctx = ui.ctx();
  // Not reported counts as not maximised, so the button offers to maximise.
  const bool maximized = ctx.window_maximized().value_or(false);
  const auto button = [&](WindowButton kind) {
    // The enum value is the index, so the labels must be stored in the order of the WindowButton
    // enumerators.
    return window_button(ui, kind, height, labels[static_cast<std::size_t>(kind)]);
  };
  // Close is allocated first, so a right-to-left row puts it outermost.
  if (button(WindowButton::Close).clicked) ctx.send_window_command(tk::WindowCommand::Close);
  if (button(maximized ? WindowButton::Restore : WindowButton::Maximize).clicked)
    ctx.send_window_command(maximized ? tk::WindowCommand::Restore : tk::WindowCommand::Maximize);
  if (button(WindowButton::Minimize).clicked) ctx.send_window_command(tk::WindowCommand::Minimize);
  const tk::Rect sep = ui.allocate_exact({1.0f, height}, tk::Sense::Hover).rect;
  const float x = sep.center().x;
  ui.painter().line({x, sep.min.y}, {x, sep.max.y}, {1.0f, theme::palette(ctx).line});
}

void title_bar_drag(tk::Ui& ui) {
  tk::Context& ctx = ui.ctx();
  tk::Rect area = ui.max_rect();
  area.min.x += WINDOW_EDGE;
  area.min.y += WINDOW_EDGE;
  area.max.x -= WINDOW_EDGE;
  area = clip_to(area, ui.painter().clip_rect());
  tk::Response r = ui.interact(area, ui.make_id("title-bar-drag"), tk::Sense::ClickAndDrag, true, false);
  // The drag is handed over only while the button is still down at the moment it starts.
  if (r.drag_started && r.held) ctx.send_window_command(tk::WindowCommand::StartDrag);
  if (r.double_clicked) {
    const bool maximized = ctx.window_maximized().value_or(false);
    ctx.send_window_command(maximized ? tk::WindowCommand::Restore : tk::WindowCommand::Maximize);
  }
}

}  // namespace kelvane_launcher_ui::widgets
