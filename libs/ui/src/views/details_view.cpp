// The details drawer: the scrim, the sliding panel with the app's head,
// gallery, description, features and latest release, and its keys.
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/views/actions.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/views/details_drawer.hpp"
#include "kelvane_launcher_ui/views/details_pieces.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/views/fit_badge.hpp"
#include "kelvane_launcher_ui/views/frame.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/notes_view.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/views/ov_shared_views.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace bidi = ov_dialogs::bidi;
namespace cmd = kelvane_launcher_core::protocol::command;

namespace {

tk::Color32 opaque(provider::Rgb rgb) { return {rgb.r, rgb.g, rgb.b, 255}; }

// Arabic is the one language code treated as right to left; the drawer's mirrored layout hangs on
// this test.
bool rtl_layout(i18n::lang::Lang lang) { return lang.code() == "ar"; }

// A block of `margin` on every side around `body`, across the region's
// available width. `behind` paints under the content once its rectangle
// is known (the content is drawn first on a separate layer of the list).
void framed(tk::Ui& parent, float margin, const std::function<void(const tk::Rect&)>& behind,
            const std::function<void(tk::Ui&)>& body) {
  tk::Context& ctx = parent.ctx();
  // Outside a frame there is no draw list to split, so the list stays null and the channel calls
  // are skipped while the layout still runs.
  ImDrawList* list = ctx.in_frame() ? parent.painter().raw() : nullptr;
  if (list) {
    // Channel 1 takes the body and channel 0 the background; merging puts channel 0 underneath
    // although it is filled last. ImDrawList does not support nested splits, so `body` must not
    // split this list again.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
  }
  const float width = std::max(0.0f, parent.available().x);
  // An unused child, made only to learn where the next item of `parent` would start.
  const tk::Ui probe = parent.child(tk::Direction::TopDown);
  const tk::Vec2 origin = probe.max_rect().min;
  // The right edge is never placed left of the left one, even where the width is smaller than two
  // margins.
  tk::Ui inner = parent.child_at({{origin.x + margin, origin.y + margin},
                                  {origin.x + std::max(margin, width - margin), probe.max_rect().max.y}});
  body(inner);
  // The height follows from what the body used: with a margin of 24 and content 100 tall the frame
  // is 148. An empty body still gets both margins.
  const float content_bottom = std::max(origin.y + margin, inner.min_rect().max.y);
  const tk::Rect frame{origin, {origin.x + width, content_bottom + margin}};
  if (list) list->ChannelsSetCurrent(0);
  if (behind) behind(frame);
  if (list) list->ChannelsMerge();
  // The body was drawn in a child at a fixed position, so its space is claimed in the parent here;
  // otherwise the next item would land on top of it.
  parent.allocate_exact({width, frame.height()}, tk::Sense::Hover);
}

// A row in the reading direction: right to left its first item sits at the
// right edge.
void reading_row(tk::Ui& ui, bool rtl, const std::function<void(tk::Ui&)>& body) {
  if (rtl)
    ui.right_to_left(body);
  else
    ui.horizontal(body);
}

// The rest of a reading-direction row, filled from its far end.
void far_end(tk::Ui& row, bool rtl, const std::function<void(tk::Ui&)>& body) {
  if (rtl)
    row.horizontal(body);
  else
    row.right_to_left(body);
}

// Items of a top-down region start at its left edge; right to left each goes
// into a row laid out from the right one, so that every line of the drawer
// ends at the same edge.
tk::Response at_start(tk::Ui& ui, bool rtl, const std::function<tk::Response(tk::Ui&)>& item) {
  if (!rtl) return item(ui);
  tk::Response response;
  // The row's callback returns nothing, so the item's response is carried out through the captured
  // variable.
  ui.right_to_left([&](tk::Ui& row) { response = item(row); });
  return response;
}

// Wraps at the width available in the row that at_start opened, with a floor of 1 so a squeezed
// region still gives a usable wrap width.
tk::Response sized_label(tk::Ui& ui, std::string_view text, float size, tk::Color32 color, bool rtl) {
  return at_start(ui, rtl, [&](tk::Ui& at) {
    auto block = tk::TextBlock::plain(std::string(text), {std::string(tk::PROPORTIONAL), size}, color);
    block.wrap = true;
    block.rtl = rtl;
    block.max_width = std::max(1.0f, at.available().x);
    return at.text(block);
  });
}

// Uses the bidi label and the context's body style, where sized_label builds a plain text block
// with a size and colour of its own.
tk::Response body_label(tk::Ui& ui, i18n::lang::Lang lang, std::string_view text) {
  const bool rtl = rtl_layout(lang);
  return at_start(ui, rtl, [&](tk::Ui& at) {
    return bidi::label(at, text, rtl, at.ctx().text_style(tk::TextStyle::Body), bidi::LabelTone::Normal,
                       rtl ? tk::Align::End : tk::Align::Start);
  });
}

}  // namespace

// Works with two fields: `details` is the app asked for, `details_shown` the one being drawn.
// Clearing `details` only starts the slide out; `details_shown` keeps the content alive until the
// animation reaches zero. The order matters: state is brought up to date first, then the animation
// and the early exits, then the keys, and the scrim is drawn before the panel.
void LauncherUi::details_drawer(tk::Context& ctx, const tk::Rect& content) {
  const provider::Catalog& catalog = provider::current();

  // Opening, or switching to another app: the gallery starts again and the
  // pictures not yet here (or failed before) are asked for.
  if (details && details_shown != details) {
    details_shown = details;
    gallery_index = 0;
    lightbox_open = false;
    if (const auto* record = catalog.find_details(*details)) {
      bool missing = false;
      for (const auto& shot : record->pictures) {
        PictureKey pair{*details, std::string(shot.name)};
        auto it = pictures.find(pair);
        // Pictures that are loaded or still on their way are left alone, so reopening the drawer
        // asks again only for absent and failed ones.
        if (it == pictures.end() || std::holds_alternative<details::picture::Failed>(it->second)) {
          // Marked as loading before the command goes out, which replaces an old failure and keeps
          // a quick reopening from asking twice.
          pictures[std::move(pair)] = details::picture::Loading{};
          missing = true;
        }
      }
      // A single command names the app, however many of its pictures are missing.
      if (missing) send_asked(*this, {cmd::FetchPictures{*details}});
    }
  }

  // Always asked, so that the first opening of the process slides too. The
  // frame keeps the host's reduced-motion answer in `reduce_motion`.
  const float linear = tk::animate_bool_with_time(ctx, details::SLIDE_ID, details.has_value(),
                                                  reduce_motion ? 0.0f : details::DRAWER_SLIDE_SECONDS);
  // The easing applies to the linear progress in both directions, so halfway through either slide
  // t is 1 - 0.5^3 = 0.875.
  const float t = details::ease_out_cubic(linear);

  if (!details_shown) return;
  const auto* record = catalog.find_details(*details_shown);
  // The current catalogue has no details for this app, so both fields are cleared and the drawer
  // goes away without sliding.
  if (!record) {
    details.reset();
    details_shown.reset();
    return;
  }
  // The slide out has finished. Testing `details` as well matters on opening, when the progress
  // can still be zero although the drawer is wanted.
  if (linear <= 0.0f && !details) {
    details_shown.reset();
    return;
  }
  const model::AppEntry* found = entry(*details_shown);
  // Only this frame's drawing is skipped; both fields keep their values, so the drawer appears
  // once the entry can be found.
  if (!found) return;
  // The drawing below works on a copy, so it does not depend on the pointer from entry() while
  // actions are sent from inside the hero.
  const model::AppEntry shown = found->clone();
  // Reopening the same app during its slide out does not pass through the opening block above, so
  // the viewer has to be closed here.
  if (!details) lightbox_open = false;
  const std::string key(shown.key());
  const std::size_t n = record->pictures.size();

  // Keys are left alone while the drawer is sliding out or a dialog or popup is open, so those can
  // handle Escape themselves.
  if (details && !dialog && !tk::popup_open(ctx)) {
    if (tk::take_key(ctx, tk::Key::Escape)) {
      // Escape closes one layer at a time: the enlarged picture first, the drawer on the next
      // press.
      if (lightbox_open) lightbox_open = false;
      else details.reset();
    }
    // While a text field wants input the arrow keys belong to its cursor, not to the gallery.
    // ImGui's state is read only within a frame.
    const bool typing = ctx.in_frame() && ImGui::GetIO().WantTextInput;
    if (n > 1 && !typing) {
      // Right means the next picture in every language; the keys are not mirrored for
      // right-to-left layouts.
      if (tk::take_key(ctx, tk::Key::Right)) gallery_index = details::step(gallery_index, n, true);
      if (tk::take_key(ctx, tk::Key::Left)) gallery_index = details::step(gallery_index, n, false);
    }
  }

  const theme::Palette p = theme::palette(ctx);
  const details::DrawerBand band = details::drawer_band(content, TITLE_BAR_HEIGHT, FOOTER_HEIGHT);
  const float w = band.width;
  // At t = 0 the panel starts exactly at the content's right edge, out of view, and at t = 1 it is
  // fully in. With an edge at 1200, a width of 600 and t = 0.5, x is 900.
  const float x = content.max.x - t * w;

  // Spans the full width but only the drawer's band, so the title bar and footer are not dimmed.
  const tk::Rect scrim{{content.min.x, band.top}, {content.max.x, band.bottom}};
  tk::foreground_area(ctx, details::SCRIM_LAYER, scrim, [&](tk::Ui& layer) {
    layer.painter().rect_filled(scrim, 0, {0, 0, 0, details::scrim_alpha(t, p.dark)});
    const tk::Response r = layer.interact(scrim, layer.make_id("scrim"), tk::Sense::Click, false, false);
    if (r.hovered) ctx.set_cursor(tk::Cursor::Default);
    // Clearing `details` is enough to close: this frame still draws from `details_shown`, and the
    // slide out follows in later frames.
    if (r.clicked) details.reset();
  });

  const tk::Rect panel{{x, band.top}, {x + w, band.bottom}};
  tk::foreground_area(ctx, details::DRAWER_LAYER, panel, [&](tk::Ui& layer) {
    const tk::Painter painter = layer.painter();
    painter.shadow(panel, {{0, 8}, 24, 0, {0, 0, 0, static_cast<std::uint8_t>(p.dark ? 140 : 36)}});
    painter.rect_filled(panel, 0, p.bg);
    painter.line({x + 0.5f, band.top}, {x + 0.5f, band.bottom}, {1.0f, p.line_strong});
    // The panel's own empty places take the pointer, so a click there does
    // not reach the scrim.
    layer.interact(panel, layer.make_id("panel"), tk::Sense::Click, true, false);

    tk::ScrollOptions scroll;
    scroll.vertical = true;
    // Keeps the scroll area as large as the panel even when the content is short.
    scroll.shrink_width = false;
    scroll.shrink_height = false;
    tk::scroll_area(layer, details::SCROLL_ID, scroll, [&](tk::Ui& list) {
      list.spacing().item_spacing.y = 8;
      const tk::Color32 color = opaque(shown.product->accent);
      framed(
          list, 24,
          [&](const tk::Rect& f) {
            const tk::Painter back = list.painter();
            // The head's background depends on the height of its content, which is why it is
            // painted through the `behind` callback.
            back.rect_filled(f, 0, details::head_tint(color, p.dark));
            back.rect_filled({f.min, {f.max.x, f.min.y + 2}}, 0, color);
            back.line({f.min.x, f.max.y - 0.5f}, {f.max.x, f.max.y - 0.5f}, {1.0f, p.line});
          },
          [&](tk::Ui& head) { details_hero(head, shown, *record); });
      // The second block has no background of its own; the panel's fill shows through.
      framed(list, 24, nullptr, [&](tk::Ui& body) {
        if (!record->pictures.empty()) gallery(body, key, record->pictures, p, color);
        body.add_space(8);
        const bool branded = catalog.branded;
        const bool rtl = rtl_layout(language);
        // Splitting comes before the lookup, so detail_text receives one trimmed paragraph at a
        // time and its text must match in that form.
        for (std::string_view paragraph : details::paragraphs(record->summary)) {
          const std::string text = orvik_ui::detail_text(language, key, paragraph);
          if (branded)
            body_label(body, language, text);
          else sized_label(body, text, 14.5f, p.text, rtl);
        }
        body.add_space(14);
        // The eyebrow and the feature frames follow the direction of the
        // region they are drawn in.
        at_start(body, rtl, [&](tk::Ui& at) {
          widgets::eyebrow(at, "01", tr::t(language, "Features"));
          // at_start expects a response from its item, and the eyebrow offers none to pass on; the
          // empty one is discarded.
          return tk::Response{};
        });
        body.add_space(4);
        std::vector<details::Feature> features;
        // The record holds titles only, so the descriptions stay empty and features() draws frames
        // of a single row.
        for (std::string_view f : record->features) features.push_back({f, {}});
        // features() reads the direction from its region, so right to left it needs an enclosing
        // region that runs that way.
        if (rtl)
          body.right_to_left([&](tk::Ui& at) { details::features(at, p, *shown.product, features); });
        else
          details::features(body, p, *shown.product, features);
        body.add_space(14);
        release_section(body, shown, *record);
      });
    });
  }, false, true);
}

void LauncherUi::details_lightbox(tk::Context& ctx, const tk::Rect& content) {
  // The `details_shown != details` test covers a switch of apps that details_drawer has not
  // processed yet: until then `lightbox_open` still belongs to the previous app.
  if (!details || !lightbox_open || details_shown != details || !entry(*details)) return;
  if (const auto* record = provider::current().find_details(*details))
    lightbox(ctx, content, *details, record->pictures);
}

// Draws the head from top to bottom: title row with the close button, icon beside name and
// version, build badge, action buttons and links. It changes state through `details` and
// send_asked, and goes on drawing from its parameters afterwards, so closing here does not disturb
// the rest of the frame.
void LauncherUi::details_hero(tk::Ui& ui, const model::AppEntry& shown, const core::details::AppDetails& record) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const provider::Catalog& catalog = provider::current();
  const bool branded = catalog.branded;
  const std::string key(shown.key());
  const model::Status status = status_of(shown);
  const bool rtl = rtl_layout(language);

  reading_row(ui, rtl, [&](tk::Ui& row) {
    widgets::hud(row, tr::t(language, "App details"), p.text_faint);
    // The close button goes into the remaining space from the opposite side, so it ends up at the
    // row's far edge in either direction.
    far_end(row, rtl, [&](tk::Ui& end) {
      if (widgets::glyph_button(end, widgets::Glyph::Close, tr::t(language, "Close (Esc)")).clicked) details.reset();
    });
  });
  ui.add_space(10);

  reading_row(ui, rtl, [&](tk::Ui& row) {
    // Without an icon no space is held for it, and the text column starts at the row's edge.
    if (const provider::Icon* icon = catalog.find_icon(key)) {
      const tk::Rect at = row.allocate_exact({112, 112}, tk::Sense::Hover).rect;
      widgets::paint_icon(row, at, {icon->uri, icon->bytes});
      ctx.describe({tk::Role::Image,
                    tr::fmt(tr::t(language, "{name} icon"), {{"name", std::string(shown.product->name)}}), true, false,
                    at});
      row.add_space(8);
    }
    row.vertical([&](tk::Ui& column) {
      column.spacing().item_spacing.y = 5;
      at_start(column, rtl, [&](tk::Ui& at) { return widgets::wordmark(at, *shown.product, 32); });
      sized_label(column, orvik_ui::detail_text(language, key, record.subtitle), 15, p.text, rtl);
      const std::string line = views::version_line(language, shown, status);
      // A version line that is empty or only whitespace is left out, so it adds no blank row to
      // the column.
      if (line.find_first_not_of(" \t\r\n") != std::string::npos) {
        if (branded)
          ov_shell::version_label(column, language, line);
        else sized_label(column, line, 12.5f, p.text_muted, rtl);
      }
    });
  });
  ui.add_space(14);

  if (fit_badge::kind_of(shown) != fit_badge::Kind::None && shown.fit) {
    if (rtl) {
      // The badge lays itself out from its region's left edge: right to left
      // it gets a cell of its own width at the right edge.
      const bool blocked = fit_badge::kind_of(shown) == fit_badge::Kind::Blocked;
      // Measures the badge's label in advance, because the cell needs a width before the badge is
      // drawn. The two texts here have to stay the same as those the badge shows, or the cell will
      // not fit.
      auto block = tk::TextBlock::plain(std::string(tr::t(language, blocked ? "Build blocked" : "Build warning")),
                                        ctx.text_style(tk::TextStyle::Small), p.text);
      block.rtl = true;
      const tk::Vec2 size = ctx.layout(block).size;
      ui.right_to_left([&](tk::Ui& row) {
        // Rounding up and adding 1 gives the label slightly more than its measured width, so
        // fractions do not leave it short.
        row.allocate_ui({std::ceil(size.x) + 1, size.y}, tk::Direction::TopDown,
                        [&](tk::Ui& cell) { fit_badge::build_fit_badge(cell, language, shown); });
      });
    } else {
      fit_badge::build_fit_badge(ui, language, shown);
    }
    body_label(ui, language, shown.fit->text(language->code));
  }

  // Read before the row is opened, so the actions get the full width of the head and not what is
  // left inside the row.
  const float width = ui.available().x;
  // Whatever the action buttons ask for is sent in the same frame, from within the row's callback.
  reading_row(ui, rtl,
              [&](tk::Ui& row) { send_asked(*this, actions::actions_in(*this, row, shown, status, false, width)); });

  if (branded) {
    at_start(ui, rtl, [&](tk::Ui& at) { return ov_shell::product_link(at, language, key); });
  } else {
    // Website, repository and releases addresses are kept as named strings that live until
    // link_buttons returns, since the array below is built from them.
    const std::string website = catalog.app_website(key);
    std::string repo_page(kelvane_build::github_web);
    repo_page.append("/").append(shown.product->repo);
    const std::string releases = repo_page + "/releases";
    const details::LinkPair links[] = {
        {tr::t(language, "Website"), website}, {"GitHub", repo_page}, {tr::t(language, "Releases"), releases}};
    // A label too long for its third of the row makes its button wider;
    // the row then wraps, so that no button reaches past the drawer's side.
    tk::Ui row = ui.child(rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight, true);
    // One third of the row after its two gaps, rounded down so the three fit: 520 with a spacing
    // of 8 gives (520 - 16) / 3 = 168.
    const float each = std::floor((row.available().x - 2 * row.spacing().item_spacing.x) / 3);
    details::link_buttons(row, links, std::max(0.0f, each));
    ui.take(row);
  }
}

// Has two separate forms. A branded catalogue shows a heading, the version text and localized
// notes, and returns early. Otherwise come an eyebrow, a grid of facts and the formatted notes, or
// one line saying that nothing is published.
void LauncherUi::release_section(tk::Ui& ui, const model::AppEntry& shown, const core::details::AppDetails& record) {
  tk::Context& ctx = ui.ctx();
  const theme::Palette p = theme::palette(ctx);
  const bool branded = provider::current().branded;
  // Null when the entry has no release, so both forms check it before reading the notes.
  const core::release::Release* release = shown.found_release();
  const bool rtl = rtl_layout(language);

  if (branded) {
    body_label(ui, language, tr::t(language, "Latest release"));
    ov_shell::version_label(ui, language, ov_shell::version_text(language, shown));
    if (release) {
      ui.add_space(8);
      body_label(ui, language, ov_shell::localized_notes(language, release->notes));
    }
    return;
  }

  at_start(ui, rtl, [&](tk::Ui& at) {
    widgets::eyebrow(at, "02", tr::t(language, "Latest release"));
    return tk::Response{};
  });
  ui.add_space(4);
  if (!release) {
    sized_label(ui, tr::t(language, "No release published yet"), ctx.text_style(tk::TextStyle::Body).size,
                p.text_muted, rtl);
    return;
  }
  // The app's key is the first prefix for matching release assets, followed by those the product
  // lists.
  std::vector<std::string> prefixes{std::string(shown.key())};
  for (auto prefix : shown.product->asset_prefixes) prefixes.emplace_back(prefix);
  const std::string platforms = orvik_ui::detail_text(language, shown.key(), record.note);
  const auto facts = details::release_facts(language, *release, prefixes, std::optional(platform), platforms);

  const float spacing = ui.spacing().item_spacing.x;
  // Two equal columns with one gap between them.
  const float column = std::max(0.0f, (ui.available().x - spacing) / 2);
  const tk::FontId value_font{std::string(tk::PROPORTIONAL), 14};
  // The "X" is measured only for its line height; the actual labels and values do not affect it,
  // so every cell is equally tall.
  const float label_h = widgets::hud_galley(ctx, "X", p.text_faint).size.y;
  const float value_h = ctx.layout(tk::TextBlock::plain("X", value_font, p.text_strong)).size.y;
  // Padding, label, gap, value, padding: heights of 11 and 17 give 12 + 11 + 2 + 17 + 12 = 54. The
  // 12 and the 2 are repeated in the cell below and must change together with it.
  const float cell_h = 12 + label_h + 2 + value_h + 12;
  for (std::size_t i = 0; i < facts.size(); i += 2) {
    reading_row(ui, rtl, [&](tk::Ui& row) {
      // The upper bound stops at the end of the list, so with three facts the second row holds a
      // single cell.
      for (std::size_t k = i; k < std::min(i + 2, facts.size()); ++k) {
        row.allocate_ui({column, cell_h}, tk::Direction::TopDown, [&](tk::Ui& cell) {
          const tk::Rect box = cell.max_rect();
          cell.painter().rect_stroke(box, 0, {1.0f, p.line});
          tk::Ui inside = cell.child_at(box.expand(-12));
          inside.spacing().item_spacing.y = 2;
          widgets::hud(inside, tr::t(language, facts[k].label), p.text_faint);
          auto value = tk::TextBlock::plain(facts[k].value, value_font, p.text_strong);
          // The cell's height allows for one line, so a long value is cut with an ellipsis instead
          // of wrapping out of the box.
          value.ellipsis = true;
          // The box's width less the padding of 12 on both sides.
          value.max_width = std::max(1.0f, box.width() - 24);
          inside.text(value);
        });
      }
    });
  }
  ui.add_space(8);
  notes::show(ui, release->notes, views::notes_texts(language));
}

}  // namespace kelvane_launcher_ui::app
