/*
 * Lays out the app catalog as a grid of cards and draws each card with its header, icon, name,
 * status, version and action buttons. The card_grid namespace holds the arithmetic and lookups;
 * the LauncherUi method reserves the height of the whole grid at once, then places each card by
 * its index and fills it through child regions. Neighbouring cards overlap by one point so that
 * they share a border, and the size and position formulas depend on each other for that. Clicking
 * a card opens its details, while commands from its buttons go to send_asked.
 */
#include "kelvane_launcher_ui/views/card_grid.hpp"

#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_ui/views/actions.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/views/fit_badge.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <unordered_set>
#include <variant>

namespace kelvane_launcher_ui::card_grid {

namespace tk = toolkit;
namespace provider = kelvane_launcher_core::catalog::provider;

// There is always at least one column, even for a zero or negative width, so the divisions below
// are sound. Rows are rounded up: 7 cards in 3 columns need (7 + 2) / 3 = 3 rows.
Layout layout(float width, std::size_t count, bool branded) {
  Layout g;
  const float w = std::max(0.0f, width);
  g.columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(w / COLUMN_WIDTH)));
  g.rows = (count + g.columns - 1) / g.columns;
  g.card_height = branded ? BRANDED_CARD_HEIGHT : GENERIC_CARD_HEIGHT;
  // Cards share their one-point borders, so each is slightly wider than an even split. Three
  // columns in a width of 1000 give cards of (1000 + 2) / 3 = 334, and 3 * 334 less the 2 shared
  // points is 1000 again.
  g.card_width = (w + static_cast<float>(g.columns) - 1) / static_cast<float>(g.columns);
  // The same overlap applies downwards: 3 rows of cards 200 high take 3 * 199 + 1 = 598. With no
  // cards the height is 1.
  g.height = static_cast<float>(g.rows) * (g.card_height - 1) + 1;
  return g;
}

// Fills the grid row by row from the left, stepping one point less than a card's size so that
// borders coincide. With 3 columns of cards 334 wide, index 4 falls in column 1 of row 1 and
// starts 333 points right of the origin. The grid must come from layout, which guarantees a column
// count above zero.
tk::Rect card_rect(const Layout& grid, tk::Vec2 origin, std::size_t index) {
  const auto column = static_cast<float>(index % grid.columns);
  const auto row = static_cast<float>(index / grid.columns);
  return tk::Rect::from_min_size({origin.x + column * (grid.card_width - 1), origin.y + row * (grid.card_height - 1)},
                                 {grid.card_width, grid.card_height});
}

// Counts from one by the product's place in the catalog, not in the visible grid, so hiding or
// filtering apps doesn't renumber the rest. The third product gives "03" and the hundredth "100";
// an unknown key gives an empty string.
std::string number(const provider::Catalog& catalog, std::string_view key) {
  for (std::size_t i = 0; i < catalog.products.size(); ++i) {
    if (catalog.products[i].key != key) continue;
    char text[24];
    std::snprintf(text, sizeof text, "%02zu", i + 1);
    return text;
  }
  return {};
}

// Moves from the background at t = 0 to the full colour at t = 1. Adding 0.5 rounds to the nearest
// value: from 10 to 20 at 0.25 is 12.5, which becomes 13. The clamp comes before the cast because
// converting a float outside the byte range is undefined.
tk::Color32 tint(tk::Color32 background, provider::Rgb color, float t) {
  auto mix = [t](std::uint8_t a, std::uint8_t b) {
    const float v = static_cast<float>(a) * (1 - t) + static_cast<float>(b) * t + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {mix(background.r, color.r), mix(background.g, color.g), mix(background.b, color.b), mix(background.a, 255)};
}

const std::unordered_set<std::string_view>& keys_with_details(app::DetailsKeys& memo, const provider::Catalog& catalog) {
  // The catalog is recognised by its address, so the set is rebuilt when another catalog object is
  // passed and not when the same one changes in place. The keys are views rather than copies, so
  // the text they point at must outlive the memo.
  if (memo.catalog != &catalog) {
    memo.catalog = &catalog;
    memo.keys.clear();
    for (const auto& d : catalog.details) memo.keys.insert(d.key);
  }
  return memo.keys;
}

tk::Color32 tone_color(const theme::Palette& p, model::Tone tone) {
  switch (tone) {
    case model::Tone::Success: return p.success;
    case model::Tone::Warning: return p.warning;
    case model::Tone::Link: return p.link;
    case model::Tone::Muted: return p.text_muted;
    case model::Tone::Faint: return p.text_faint;
  }
  return p.text_faint;
}

}  // namespace kelvane_launcher_ui::card_grid

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace grid = card_grid;
namespace bidi = ov_dialogs::bidi;
namespace provider = kelvane_launcher_core::catalog::provider;

namespace {

tk::Color32 opaque(provider::Rgb c) { return {c.r, c.g, c.b, 255}; }

// The name and family fonts also serve to measure the block beside the icon. The 22 here repeats
// the size given to the wordmark, so the two have to change together for the block to stay
// centred.
const tk::FontId NAME_FONT{"display", 22};
const tk::FontId FAMILY_FONT{std::string(tk::PROPORTIONAL), 13.5f};
const tk::FontId VERSION_FONT{std::string(tk::PROPORTIONAL), 12.5f};

}  // namespace

void LauncherUi::card_grid(tk::Ui& list, const std::vector<std::string>& keys) {
  tk::Context& ctx = list.ctx();
  const theme::Palette p = theme::palette(ctx);
  const provider::Catalog& catalog = provider::current();
  const bool branded = catalog.branded;
  const std::string code(language.code());
  const bool rtl = ov_shell::right_to_left(code);
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  // The branded window reads from the right in Arabic: a card's rows start
  // at its right edge, so its right-to-left lines and the rest line up.
  const bool mirrored = branded && rtl;
  // Forward runs from a card's reading start to its end and backward the other way. The header
  // uses both, to fill one strip from its two edges.
  const tk::Direction forward = mirrored ? tk::Direction::RightToLeft : tk::Direction::LeftToRight;
  const tk::Direction backward = mirrored ? tk::Direction::LeftToRight : tk::Direction::RightToLeft;
  // A top-down column's item at the reading start.
  auto at_start = [mirrored](tk::Ui& column, const std::function<void(tk::Ui&)>& item) {
    if (mirrored)
      column.right_to_left(item);
    else
      column.horizontal(item);
  };

  const float width = list.available().x;
  const grid::Layout g = grid::layout(width, keys.size(), branded);
  // Claims the space for all the cards in one piece. The scrollable height is then right even
  // though cards out of view draw nothing, and the cards are placed over it by their own
  // rectangles.
  const tk::Vec2 origin = list.allocate_exact({width, g.height}, tk::Sense::Hover).rect.min;

  const std::unordered_set<std::string_view>& with_details = grid::keys_with_details(details_keys, catalog);
  // Prepared once before the loop, so each card just fills in its product's name.
  const tr::OnePlaceholder details_label(tr::t(language, "{name} details"), "name");
  // What the scroll area shows, with room for the cards' shadows.
  const tk::Rect in_view = list.painter().clip_rect().expand(grid::CARD_OVERDRAW);

  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const model::AppEntry* found = entry(key);
    // A key with no entry leaves its cell empty; the cards after it keep their places, since
    // positions follow the index.
    if (!found) continue;
    const provider::CatalogApp& product = *found->product;
    const tk::Rect card = grid::card_rect(g, origin, i);

    // The id comes from the key and not the index, so a card's hover animation stays with its app
    // when the list is sorted or filtered differently.
    list.push_id(key, [&](tk::Ui& slot) {
      // The keyboard reads a card whole, and the row's cards from its start.
      const tk::focus::Group group(ctx, card);
      // Apps without details get no click area and aren't announced as a button.
      if (with_details.contains(key)) {
        // Yields to the card's own buttons and links drawn over it.
        const tk::Response open = slot.interact(card, slot.make_id("card-open"), tk::Sense::Click, true);
        ctx.describe({tk::Role::Button, details_label.fill(product.name), true, false,
                      card});
        if (open.clicked) details = key;
      }
      // A card scrolled out of view keeps its click area and its name for
      // the keyboard and for assistive tools; nothing of it would show.
      if (!card.intersects(in_view)) return;
      // Out of view nothing hovers a card or shows its hover; a card that
      // comes back into view shows where its hover went meanwhile.
      const float h = tk::animate_bool_with_time(ctx, slot.make_id("card-hover"), slot.rect_hovered(card),
                                                 reduce_motion ? 0.0f : grid::HOVER_SECONDS);

      // The card's pieces read one state of the app while its own buttons
      // change the window's.
      const model::AppEntry shown = *found;
      const model::Status status = status_of(shown);

      if (const tk::Painter painter = slot.painter(); painter.is_visible()) {
        painter.rect(card, 0, grid::tint(p.bg, product.accent, grid::HOVER_TINT * h), {1.0f, p.line});
        // The accent bar grows along the top edge with the hover, inside the one-point border. On
        // a card 334 wide it is 166 wide halfway through the animation.
        if (h > 0)
          painter.rect_filled(tk::Rect::from_min_size({card.min.x + 1, card.min.y + 1}, {(card.width() - 2) * h, 2}),
                              0, opaque(product.accent));
        // Raised by half a point so that the one-point line fills the last point of the header
        // strip.
        const float divider = card.min.y + grid::HEADER_HEIGHT - 0.5f;
        painter.line({card.min.x, divider}, {card.max.x, divider}, {1.0f, p.line});
      }

      // The header strip: the app's number at the start, its links at the end.
      const tk::Rect header{{card.min.x + grid::CARD_INSET, card.min.y + 10},
                            {card.max.x - grid::CARD_INSET, card.min.y + grid::HEADER_HEIGHT - 10}};
      tk::Ui start = slot.child_at(header, forward);
      widgets::tag(start, grid::number(catalog, key), opaque(product.accent), {0, 0, 0, 255});
      tk::Ui end = slot.child_at(header, backward);
      end.spacing().item_spacing.x = 16;
      if (branded) {
        ov_shell::product_link(end, language, key);
      } else {
        // With no repository there is no page to link to, and the website link takes the first
        // place from the edge.
        if (!product.repo.empty()) {
          std::string page(kelvane_build::github_web);
          page.push_back('/');
          page.append(product.repo);
          widgets::hud_link(end, "GitHub", page);
        }
        widgets::hud_link(end, tr::t(language, "Website"), catalog.app_website(key));
      }

      const tk::Rect body_rect{{card.min.x + grid::CARD_INSET, card.min.y + grid::BODY_TOP},
                               {card.max.x - grid::CARD_INSET, card.max.y - grid::CARD_INSET}};
      tk::Ui body = slot.child_at(body_rect, tk::Direction::TopDown);
      const float body_w = body_rect.width();

      body.allocate_ui({body_w, grid::ICON_SIZE}, forward, [&](tk::Ui& row) {
        // The row reserves this fixed square while the tile painted from it rises by up to 4
        // points on hover, so the text beside the icon stays still.
        const tk::Rect slot_rect = row.allocate_exact({grid::ICON_SIZE, grid::ICON_SIZE}, tk::Sense::Hover).rect;
        const tk::Rect tile = tk::Rect::from_min_size({slot_rect.min.x, slot_rect.min.y - 4 * h},
                                                      {grid::ICON_SIZE, grid::ICON_SIZE});
        if (const tk::Painter painter = row.painter(); painter.is_visible())
          painter.shadow(tile.expand(-4), {{0, 6}, 14, 0, {0, 0, 0, 71}});
        // An app without an icon keeps the space and the shadow, so its name still lines up with
        // those on other cards.
        if (const provider::Icon* icon = catalog.find_icon(key)) {
          widgets::paint_icon(row, tile, {icon->uri, icon->bytes});
          ctx.describe({tk::Role::Image, tr::fmt(tr::t(language, "{name} icon"), {{"name", std::string(product.name)}}),
                        true, false, tile});
        }
        row.add_space(6);
        row.allocate_ui({row.available().x, grid::ICON_SIZE}, tk::Direction::TopDown, [&](tk::Ui& column) {
          // Centres the name and family lines against the icon as one block. A block of 44 beside
          // an icon of 64 starts 10 points down, and one taller than the icon starts at the top.
          const float block = views::lines_height(ctx, NAME_FONT, FAMILY_FONT);
          column.add_space(std::max(0.0f, (grid::ICON_SIZE - block) / 2));
          column.spacing().item_spacing.y = 4;
          at_start(column, [&](tk::Ui& line) {
            widgets::wordmark(line, product, 22);
            if (!branded && product.is_new)
              widgets::badge(line, tr::t(language, "New"), opaque(p.dark ? product.accent_dark : product.accent_light));
          });
          const std::string family(tr::tr_ctx(language, key, product.family));
          if (branded) {
            at_start(column, [&](tk::Ui& line) {
              bidi::label(line, orvik_ui::detail_text(language, key, product.family), rtl,
                          ctx.text_style(tk::TextStyle::Body), bidi::LabelTone::Normal, align);
            });
          } else {
            tk::TextBlock text = tk::TextBlock::plain(family, FAMILY_FONT, p.text_muted);
            // Limited to the column's width and cut with an ellipsis, so a long family name can't
            // run out of the card.
            text.ellipsis = true;
            text.max_width = column.available().x;
            column.text(text);
          }
        });
      });
      body.add_space(14);

      at_start(body, [&](tk::Ui& row) {
        const model::StatusText said = model::entry_status_text(language, shown, status, capabilities.can_install);
        // Stays empty unless the last lookup failed, and the branded label gets its hover text
        // only when there is something to say.
        std::string failure;
        if (const std::string* failed = shown.lookup_error())
          failure = tr::fmt(tr::t(language, "Couldn't check for updates: {f}"), {{"f", *failed}});
        if (branded) {
          const tk::Response at = bidi::label(row, said.text, rtl, ctx.text_style(tk::TextStyle::Body),
                                              bidi::LabelTone::Normal, align);
          if (!failure.empty()) row.on_hover_text(at, failure);
        } else {
          widgets::badge(row, said.text, grid::tone_color(p, said.tone), failure);
        }
        fit_badge::build_fit_badge(row, language, shown);
      });
      body.add_space(4);
      const std::string versions = views::version_line(language, shown, status);
      if (branded)
        ov_shell::version_label(body, language, versions);
      else
        body.text(tk::TextBlock::plain(versions, VERSION_FONT, p.text_muted));
      if (mirrored)
        body.right_to_left([&](tk::Ui& row) { ov_catalog_badges(row, shown); });
      else
        ov_catalog_badges(body, shown);

      // Anchored to the bottom of the body instead of following the text above, so the buttons of
      // a row of cards line up whatever their texts take up.
      const tk::Rect actions_rect{{body_rect.min.x, body_rect.max.y - widgets::BUTTON_HEIGHT}, body_rect.max};
      tk::Ui actions_row = slot.child_at(actions_rect, forward);
      // The actions are drawn from the copied entry, and what they ask for is sent straight away.
      // This comes last in the card, so nothing else in it is drawn after the app's state may have
      // moved on.
      send_asked(*this, actions::actions_in(*this, actions_row, shown, status, true, body_w));
    });
  }
}

}  // namespace kelvane_launcher_ui::app
