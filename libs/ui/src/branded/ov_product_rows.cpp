#include "kelvane_launcher_ui/branded/ov_product_rows.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/views/actions.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kelvane_launcher_ui::ov_shell::rows {

namespace tr = i18n::translate;

std::string row_status(i18n::lang::Lang lang, const model::AppEntry& entry, model::Status status, bool can_install) {
  if (model::build_blocked(entry)) return std::string(tr::t(lang, "Build blocked"));
  if (tamsel_open_to_update(entry)) return std::string(tr::t(lang, "Update available — open Tamsel to update"));
  return model::entry_status_text(lang, entry, status, can_install).text;
}

toolkit::Vec2 icon_size(float scale) {
  if (!(scale > 0.0f) || !std::isfinite(scale)) return {ICON_SIZE, ICON_SIZE};
  if (scale >= 1.0f) return {ICON_SIZE, ICON_SIZE / scale};
  return {ICON_SIZE * scale, ICON_SIZE};
}

float text_width(float available) { return std::max(TEXT_MIN_WIDTH, available - TEXT_RESERVE); }

}  // namespace kelvane_launcher_ui::ov_shell::rows

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace rows = ov_shell::rows;
namespace provider = kelvane_launcher_core::catalog::provider;

namespace {

// The height the text block's content had in the last frame, so that it
// can be centred in the block's fixed height; it settles after one frame.
struct TextHeight {
  float height = 0;
};

// What an item of the text line measured in the last frame.
struct ItemSize {
  tk::Vec2 size;
};

// One item of the text line, centred on the height of the name button: it
// reserves the room it needed last frame (the line wraps on that) but is
// laid out with the rest of the line free, so that it is measured at its
// own width and never squeezed by an older measure.
void centred_item(tk::Ui& line, bool rtl, std::string_view salt, const std::function<void(tk::Ui&)>& item) {
  tk::Context& ctx = line.ctx();
  ItemSize& last = ctx.memory<ItemSize>(line.make_id(salt));
  const tk::Direction dir = rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  auto measure = [&](const tk::Ui& inner) {
    const tk::Vec2 used{inner.min_rect().width(), inner.min_rect().height()};
    if (std::abs(used.x - last.size.x) > 0.25f || std::abs(used.y - last.size.y) > 0.25f) ctx.request_layout_pass();
    last.size = used;
  };
  if (last.size.x <= 0) {
    // Nothing last frame (or the first frame): drawn where it would go but
    // given no room, so that an empty item leaves no gap in the line.
    tk::Ui probe = line.child(dir);
    item(probe);
    measure(probe);
    return;
  }
  const float height = std::max(rows::BUTTON_HEIGHT, last.size.y);
  const tk::Rect bounds = line.max_rect();
  line.allocate_ui({last.size.x, height}, tk::Direction::TopDown, [&](tk::Ui& cell) {
    const tk::Rect at = cell.max_rect();
    const float top = at.min.y + std::max(0.0f, (height - last.size.y) / 2);
    const tk::Rect free = rtl ? tk::Rect{{bounds.min.x, top}, {at.max.x, bounds.max.y}}
                              : tk::Rect{{at.min.x, top}, {bounds.max.x, bounds.max.y}};
    tk::Ui inner = cell.child_at(free, dir);
    item(inner);
    measure(inner);
  });
}

// In a top-down region, an item at the reading start: the right edge in
// Arabic.
void at_start(tk::Ui& column, bool rtl, const std::function<void(tk::Ui&)>& item) {
  if (rtl)
    column.right_to_left(item);
  else
    column.horizontal(item);
}

}  // namespace

void LauncherUi::ov_list(tk::Ui& area, const std::vector<std::string>& keys) {
  tk::Context& ctx = area.ctx();
  const theme::Palette p = theme::palette(ctx);
  const bool rtl = ov_shell::right_to_left(language.code());
  const tk::Direction dir = rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  const float spacing_y = area.spacing().item_spacing.y;

  for (const std::string& key : keys) {
    const model::AppEntry* found = entry(key);
    if (!found) continue;
    const model::AppEntry& shown = *found;
    // The list scrolls sideways too, so its room is unbounded: rows take
    // the width in view.
    const float width = std::min(area.available().x, area.painter().clip_rect().width());

    area.push_id(key, [&](tk::Ui& slot) {
      // Every row is as high as the next, so one scrolled out of sight only
      // keeps its place: a long list costs what the visible rows cost.
      const tk::Vec2 row_size{width, rows::TEXT_HEIGHT + 2 * rows::ROW_MARGIN};
      const tk::Rect place = slot.allocate_exact(row_size, tk::Sense::Hover).rect;
      if (!slot.is_rect_visible(place)) return;
      const model::Status status = status_of(shown);
      tk::Ui placed = slot.child_at(place, tk::Direction::TopDown);
      placed.allocate_ui(row_size, tk::Direction::TopDown, [&](tk::Ui& frame) {
        if (const tk::Painter painter = frame.painter(); painter.is_visible())
          painter.rect_stroke(frame.max_rect(), 0, {1.0f, p.line});
        frame.add_space(rows::ROW_MARGIN);
        frame.horizontal([&](tk::Ui& inset) {
          inset.add_space(rows::ROW_MARGIN);
          inset.allocate_ui({width - 2 * rows::ROW_MARGIN, rows::TEXT_HEIGHT}, dir, [&](tk::Ui& row) {
            if (const provider::Icon* icon = provider::current().find_icon(key)) {
              const tk::Vec2 size = rows::icon_size(icon->scale);
              row.allocate_ui({size.x, rows::TEXT_HEIGHT}, tk::Direction::TopDown, [&](tk::Ui& cell) {
                cell.add_space((rows::TEXT_HEIGHT - size.y) / 2);
                const tk::Rect at = cell.allocate_exact(size, tk::Sense::Hover).rect;
                widgets::paint_icon(cell, at, {icon->uri, icon->bytes});
                ctx.describe({tk::Role::Image, std::string(icon->uri), true, false, at});
              });
            }

            const float text_w = rows::text_width(row.available().x);
            row.allocate_ui({text_w, rows::TEXT_HEIGHT}, tk::Direction::TopDown, [&](tk::Ui& block) {
              TextHeight& last = ctx.memory<TextHeight>(block.make_id("text-height"));
              block.add_space(std::max(0.0f, (rows::TEXT_HEIGHT - last.height) / 2));
              tk::Ui text = block.child(dir, true);
              const std::string name(shown.product->name);
              const tk::Response named =
                  bidi::button(text, name, rtl, bidi::BidiButtonStyle::Standard, 0, rows::BUTTON_HEIGHT);
              ctx.describe({tk::Role::Button, tr::fmt(tr::t(language, "{name} details"), {{"name", name}}), true, false,
                            named.rect});
              if (named.clicked) details = key;
              centred_item(text, rtl, "badges", [&](tk::Ui& at) { ov_catalog_badges(at, shown); });
              centred_item(text, rtl, "version", [&](tk::Ui& at) {
                ov_shell::version_label(at, language, ov_shell::version_text(language, shown));
              });
              // One line: a status too long for the block is shortened, and
              // shown whole on hover, so that the row keeps its height.
              centred_item(text, rtl, "status", [&](tk::Ui& at) {
                tk::TextBlock line =
                    tk::TextBlock::plain(rows::row_status(language, shown, status, capabilities.can_install),
                                         ctx.text_style(tk::TextStyle::Body), at.visuals().text_color());
                line.rtl = rtl;
                line.ellipsis = true;
                line.max_width = text_w;
                at.text(line);
              });
              last.height = text.min_rect().height();
              block.take(text);
            });

            row.allocate_ui({row.available().x, rows::TEXT_HEIGHT}, tk::Direction::TopDown, [&](tk::Ui& column) {
              const float content = rows::BUTTON_HEIGHT + spacing_y + widgets::BUTTON_HEIGHT;
              column.add_space(std::max(0.0f, (rows::TEXT_HEIGHT - content) / 2));
              at_start(column, rtl, [&](tk::Ui& at) { ov_shell::product_link(at, language, key); });
              at_start(column, rtl, [&](tk::Ui& at) {
                send_asked(*this, actions::actions_in(*this, at, shown, status, true, rows::ACTIONS_WIDTH));
              });
            });
          });
        });
      });
    });
  }
}

}  // namespace kelvane_launcher_ui::app
