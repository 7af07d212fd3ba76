/*
 * Draws the launcher's footer and builds the texts it shows: check status, rate-limit notice,
 * platform, icons and links. The text builders take plain values and the current time, while
 * footer gathers those values from the window's state, measures the results and lays them out.
 * Layout starts at the edge where the platform stands and moves through icons and links, and the
 * status and notice then share whatever room is left. Widths are therefore measured before
 * anything is drawn, and footer_wide first decides whether the platform text fits at all.
 */
#include "kelvane_launcher_ui/views/footer.hpp"

#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include <algorithm>
#include <functional>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace core = kelvane_launcher_core;

namespace {

// The names of the two answer sources are the services' own; they are not
// translated.
constexpr std::string_view FEED_SOURCE = "Orvik API";
constexpr std::string_view HOSTING_SOURCE = "GitHub";

// Reserves a cell as wide as the item and as tall as the row, then pads above it by half the spare
// height: a 14-point item in a 32-point row starts 9 points down. An item taller than the row
// starts at the top, because the padding is clamped to 0.
void centred(tk::Ui& row, float height, tk::Vec2 size, const std::function<void(tk::Ui&)>& item) {
  row.allocate_ui({size.x, height}, tk::Direction::TopDown, [&](tk::Ui& cell) {
    cell.add_space(std::max(0.0f, (height - size.y) / 2));
    item(cell);
  });
}

// Measures the label together with its trailing arrow. The colour is irrelevant because just the
// size is read.
float hud_link_width(tk::Context& ctx, std::string_view label) {
  return widgets::hud_galley(ctx, std::string(label) + " \u2197", tk::TRANSPARENT).size.x;
}

// The same block serves for measuring and for drawing, so both use one font. It has no width limit
// yet; footer sets that once the status has been laid out.
tk::TextBlock notice_text(std::string text, tk::Color32 colour) {
  return tk::TextBlock::plain(std::move(text), {std::string(tk::PROPORTIONAL), FOOTER_NOTICE_FONT_SIZE}, colour);
}

}  // namespace

// An entry counts when it has a latest release, no lookup error and a known source; a true
// from_source means the hosting service, false the feed. Returns nullopt when no entry counts,
// which footer_status takes as its cue to look for an error to report.
std::optional<std::string> footer_sources(i18n::lang::Lang lang, std::span<const model::AppEntry> entries) {
  bool feed = false;
  bool hosting = false;
  for (const auto& e : entries) {
    if (!e.latest || e.lookup_error() || !e.from_source) continue;
    (*e.from_source ? hosting : feed) = true;
  }
  if (feed && hosting) return tr::fmt(tr::t(lang, "{a} and {b}"), {{"a", FEED_SOURCE}, {"b", HOSTING_SOURCE}});
  if (feed) return std::string(FEED_SOURCE);
  if (hosting) return std::string(HOSTING_SOURCE);
  return std::nullopt;
}

// The first state that applies wins: a running check, no check so far, answers with their sources,
// a failure, then the bare time. One successful lookup is enough to hide the failures of the
// others.
std::string footer_status(i18n::lang::Lang lang, bool checking, std::optional<std::int64_t> last_check,
                          std::span<const model::AppEntry> entries, std::int64_t now) {
  if (checking) return std::string(tr::t(lang, "Checking for updates…"));
  if (!last_check) return std::string(tr::t(lang, "Not checked yet"));
  const std::string ago = views::ago_text(lang, *last_check, now);
  if (auto sources = footer_sources(lang, entries))
    return tr::fmt(tr::t(lang, "Checked {ago} · using {sources}"), {{"ago", ago}, {"sources", *sources}});
  // A check whose every lookup failed found out nothing: "Checked just now"
  // would read as all being up to date (releases found before stay shown),
  // so the footer says why instead.
  for (const auto& e : entries) {
    // The first non-empty message in entry order is shown. Empty ones are passed over so that the
    // text doesn't end after its colon.
    const std::string* failed = e.lookup_error();
    if (failed && !failed->empty())
      return tr::fmt(tr::t(lang, "Couldn't check for updates: {f}"), {{"f", *failed}});
  }
  return tr::fmt(tr::t(lang, "Checked {ago}"), {{"ago", ago}});
}

// Returns nothing once the limit's time is reached, so now equal to limited_until already counts
// as over. With 150 seconds left the texts say 2 minutes, and with 30 seconds left they say 1. The
// caller picks between the long and short wording by the room it has.
std::optional<RateLimitTexts> rate_limit_texts(i18n::lang::Lang lang, std::optional<std::int64_t> limited_until,
                                               std::int64_t now) {
  if (!limited_until || *limited_until <= now) return std::nullopt;
  // Whole minutes left, never shown as 0 while the limit still holds.
  const std::int64_t minutes = std::max<std::int64_t>(1, (*limited_until - now) / 60);
  // The minimum of 1 above keeps the value positive, so the conversion to unsigned can't wrap.
  const auto m = static_cast<std::uint64_t>(minutes);
  return RateLimitTexts{"· " + tr::trn(lang, m, "GitHub's hourly limit was reached; full details return in {n} min",
                                       "GitHub's hourly limit was reached; full details return in {n} min"),
                        "· " + tr::trn(lang, m, "GitHub limit hit; back in {n} min", "GitHub limit hit; back in {n} min")};
}

// Without a platform the result doesn't depend on can_install, as there is nothing to name.
std::string footer_platform_text(i18n::lang::Lang lang, const std::optional<core::platform::Platform>& platform,
                                 bool can_install) {
  if (!platform) return std::string(tr::t(lang, "No downloads for this system"));
  const std::string label = platform->label();
  return can_install ? tr::fmt(tr::t(lang, "Installing for {platform}"), {{"platform", label}})
                     : tr::fmt(tr::t(lang, "Downloads for {platform}"), {{"platform", label}});
}

// A link whose address is unset or empty is left out, so the result may be empty. Labels are
// translated, addresses are passed on unchanged, and the order here is the order in which footer
// places them.
std::vector<FooterLink> footer_links(i18n::lang::Lang lang, const core::catalog::provider::Catalog& catalog) {
  const std::pair<std::string_view, std::string_view> candidates[] = {
      {"Discord", catalog.community_url.value_or("")},
      {"GitHub", catalog.source_url.value_or("")},
      {"Website", catalog.website},
  };
  std::vector<FooterLink> links;
  for (const auto& [label, url] : candidates)
    if (!url.empty()) links.push_back({std::string(tr::t(lang, label)), std::string(url)});
  return links;
}

// Adds up what footer will place and tests whether the status keeps its minimum width beside the
// platform text. For a width of 700, spacing 8, two icons, links of 50 and 60 and a platform of
// 120, the links take 126 and 336 remains. The fixed 12 and 16s repeat the gaps in footer, so both
// must change together.
bool footer_wide(float width, float spacing, std::size_t icons, std::span<const float> link_widths,
                 float platform_width) {
  // Each link is followed by 16 points, except the last (so no link at all
  // counts as -16).
  float links = -16;
  for (float w : link_widths) links += w + 16;
  const float left = width - 21.0f * static_cast<float>(icons) - 12 - links - 16 - 3 * spacing -
                     (platform_width + 16 + spacing);
  return left >= FOOTER_STATUS_MIN_WIDTH;
}

void footer(LauncherUi& ui, tk::Ui& panel) {
  tk::Context& ctx = panel.ctx();
  const theme::Palette p = theme::palette(ctx);
  const auto& catalog = core::catalog::provider::current();
  const std::int64_t now = ui.backend->now();

  const std::string status = footer_status(ui.language, ui.checking, ui.settings.last_check, ui.entries, now);
  const std::optional<RateLimitTexts> limit = rate_limit_texts(ui.language, ui.rate_limited_until, now);
  const std::string platform = footer_platform_text(ui.language, ui.platform, ui.capabilities.can_install);
  const std::vector<FooterLink> links = footer_links(ui.language, catalog);

  const float width = panel.available().x;
  const float height = panel.available().y;
  const float s = panel.spacing().item_spacing.x;
  std::vector<float> link_widths;
  for (const auto& l : links) link_widths.push_back(hud_link_width(ctx, l.label));
  // Measured even if it ends up undrawn, since its width decides that.
  const tk::Galley platform_galley = widgets::hud_galley(ctx, platform, p.text_faint);
  const bool wide = footer_wide(width, s, catalog.social_links.size(), link_widths, platform_galley.size.x);

  // Right to left the whole footer is mirrored: the platform, icons and
  // links from the left edge, the status from the right one.
  const bool rtl = ui.language.code() == "ar";
  // Lays a group out in the same direction as the row around it, so the first icon or link stands
  // nearest the platform's edge.
  const auto group = [rtl](tk::Ui& row, const std::function<void(tk::Ui&)>& body) {
    if (rtl)
      row.horizontal(body);
    else
      row.right_to_left(body);
  };
  panel.allocate_ui({width, height}, rtl ? tk::Direction::LeftToRight : tk::Direction::RightToLeft, [&](tk::Ui& row) {
    if (wide) {
      centred(row, height, platform_galley.size, [&](tk::Ui& cell) { widgets::hud(cell, platform, p.text_faint); });
      row.add_space(16);
    }
    group(row, [&](tk::Ui& icons) {
      // Icons stand without gaps, as footer_wide counts a flat 21 points for each.
      icons.spacing().item_spacing.x = 0;
      widgets::social_icons(icons, FOOTER_ICON_SIZE, tr::t(ui.language, "Orvik on {name}"));
    });
    row.add_space(12);
    group(row, [&](tk::Ui& each) {
      // The spacing falls between links and not after the last, which is why footer_wide starts
      // its sum at -16.
      each.spacing().item_spacing.x = 16;
      for (std::size_t i = 0; i < links.size(); ++i) {
        // Just the height is needed here; the width comes from link_widths, which includes the
        // arrow.
        const float h = widgets::hud_galley(ctx, links[i].label, tk::TRANSPARENT).size.y;
        centred(each, height, {link_widths[i], h},
                [&](tk::Ui& cell) { widgets::hud_link(cell, links[i].label, links[i].url); });
      }
    });
    row.add_space(16);
    // What the links left of the row. Right to left the rest is laid out
    // from the row's right edge towards its left one, where the links are:
    // its own measure of the room would reach under them.
    const float room = row.available().x;

    const auto rest_body = [&](tk::Ui& rest) {
      const float available = std::min(rest.available().x, room);
      std::optional<tk::TextBlock> notice;
      std::optional<std::string> notice_hover;
      float notice_w = 0;
      if (limit) {
        notice = notice_text(limit->long_text, p.warning);
        notice_w = ctx.layout(*notice).size.x + s;
        // The long notice may take up to 70% of the room: with 400 points, anything over 280
        // switches to the short text, and the long one moves to the tooltip.
        if (notice_w > 0.7f * available) {
          notice = notice_text(limit->short_text, p.warning);
          notice_w = ctx.layout(*notice).size.x + s;
          notice_hover = limit->long_text;
        }
      }

      auto status_block = widgets::hud_text(status, p.text_faint, tk::focus::right_to_left(ctx));
      status_block.ellipsis = true;
      // The status gets what the notice leaves, but at least 30%. With 400 points, a notice of 150
      // leaves 250, while one of 300 leaves 120 instead of 100.
      status_block.max_width = std::max(available - notice_w, 0.3f * available);
      const tk::Galley status_galley = ctx.layout(status_block);
      centred(rest, height, status_galley.size, [&](tk::Ui& cell) {
        const tk::Response r = cell.allocate_exact(status_galley.size, tk::Sense::Hover);
        if (const tk::Painter painter = cell.painter(); painter.is_visible()) painter.galley(r.rect.min, status_galley);
        // Describes the full status, even where the painted text is cut short.
        ctx.describe({tk::Role::Label, status, true, false, r.rect});
        if (status_galley.elided) cell.on_hover_text(r, status);
      });

      if (notice) {
        notice->ellipsis = true;
        // Uses the status's laid-out width, which can be less than its limit, so the notice gains
        // the unused part. The floor of 10 keeps the limit positive when no room is left.
        notice->max_width =
            std::max(10.0f, std::min(rest.available().x, available - status_galley.size.x - rest.spacing().item_spacing.x));
        const tk::Galley g = ctx.layout(*notice);
        centred(rest, height, g.size, [&](tk::Ui& cell) {
          const tk::Response r = cell.allocate_exact(g.size, tk::Sense::Hover);
          if (const tk::Painter painter = cell.painter(); painter.is_visible()) painter.galley(r.rect.min, g);
          ctx.describe({tk::Role::Label, notice->full_text(), true, false, r.rect});
          if (notice_hover)
            cell.on_hover_text(r, *notice_hover);
          else if (g.elided)
            cell.on_hover_text(r, notice->full_text());
        });
      }
    };
    // Runs against the outer row's direction: the status starts at the far edge and the notice
    // follows it towards the links.
    if (rtl)
      row.right_to_left(rest_body);
    else
      row.horizontal(rest_body);
  });
}

}  // namespace kelvane_launcher_ui::app
