/*
 * Draws the launcher's notice strips: the warning for an unsigned test channel, the bar that
 * offers or tracks an update of the launcher itself, and the boxes with announcements. The bar and
 * the boxes first measure their text, then reserve a rectangle in the surrounding area, and then
 * draw into a separate Ui laid over it, with the items at the far end placed from the edge
 * inwards. Clicks are noted during drawing and acted on afterwards: a dismissal changes the
 * launcher's state, while update commands are returned to the caller.
 */
#include "kelvane_launcher_ui/views/banners.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/progress.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/widgets/widgets.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"

#include <algorithm>
#include <functional>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace core = kelvane_launcher_core;
namespace jp = core::protocol::job_phase;
using core::platform::Os;
using core::platform::PackageKind;

namespace {

bool arabic(i18n::lang::Lang lang) { return lang.code() == "ar"; }

// The text colour of a region, replaced for as long as this lives; the
// strong and weak colours stay as the theme has them.
class TextColourOverride {
 public:
  // Holds a reference to the visuals of the mode in use right now, so the destructor restores the
  // same set even if the mode changes meanwhile. The context has to outlive this object.
  TextColourOverride(tk::Context& ctx, tk::Color32 colour)
      : visuals_(ctx.style_of(ctx.dark_mode()).visuals), saved_(visuals_.override_text_color) {
    visuals_.override_text_color = colour;
  }
  // Puts back the earlier override, or none if there was none, so nested overrides unwind
  // correctly as their scopes end.
  ~TextColourOverride() { visuals_.override_text_color = saved_; }
  // A copy would restore the saved colour a second time, at the wrong moment.
  TextColourOverride(const TextColourOverride&) = delete;
  TextColourOverride& operator=(const TextColourOverride&) = delete;

 private:
  tk::Visuals& visuals_;
  std::optional<tk::Color32> saved_;
};

tk::Rect inset(const tk::Rect& r, float x, float y) { return {{r.min.x + x, r.min.y + y}, {r.max.x - x, r.max.y - y}}; }

// A cell of the row's height with the item centred vertically in it.
void centred(tk::Ui& row, float height, tk::Vec2 size, const std::function<void(tk::Ui&)>& item) {
  row.allocate_ui({size.x, height}, tk::Direction::TopDown, [&](tk::Ui& cell) {
    // An item 20 high in a row of 30 gets 5 points above it. One taller than the row starts at the
    // top instead of being given a negative space.
    cell.add_space(std::max(0.0f, (height - size.y) / 2));
    item(cell);
  });
}

// The size of a tag: its upper-case bold monospace text on a box 16 points
// wider and 8 taller, for centring it in the row before it is drawn.
tk::Vec2 tag_size(tk::Context& ctx, std::string_view text) {
  auto block = tk::TextBlock::plain(std::string(text), {"mono-bold", 11}, tk::WHITE);
  // Capitals are wider than small letters, so the text has to be measured in upper case.
  block.uppercase = true;
  const tk::Vec2 size = ctx.layout(block).size;
  return {size.x + 16, size.y + 8};
}

float hud_link_width(tk::Context& ctx, std::string_view label) {
  // The arrow counts towards the width. The colour has no bearing on the size, so a transparent
  // one does.
  return widgets::hud_galley(ctx, std::string(label) + " \u2197", tk::TRANSPARENT).size.x;
}

// A second row direction that runs from the far end of `dir`.
void from_far_end(tk::Ui& row, const std::function<void(tk::Ui&)>& body) {
  // A right-to-left region inside a row that already runs that way would start at the same edge,
  // so that case switches to a left-to-right one. Either way the first item the body adds sits at
  // the outer edge.
  if (row.direction() == tk::Direction::RightToLeft)
    row.horizontal(body);
  else
    row.right_to_left(body);
}

}  // namespace

void unsigned_banner(LauncherUi& ui, tk::Ui& panel) {
  const i18n::lang::Lang lang = ui.language;
  tk::Context& ctx = panel.ctx();
  // Needs a name, as it must live until the function returns; a temporary would restore the old
  // colour before anything is drawn.
  const TextColourOverride white(ctx, tk::WHITE);
  const bool rtl = arabic(lang);
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  const auto line = [&](std::string_view text, float size, bidi::LabelTone tone) {
    const auto draw = [&](tk::Ui& at) {
      bidi::label(at, text, rtl, {std::string(tk::PROPORTIONAL), size}, tone, align);
    };
    // A top-down region starts its items at the left edge; in Arabic they
    // start at the right one.
    if (rtl)
      panel.right_to_left(draw);
    else
      draw(panel);
  };
  line(tr::t(lang, "Unsigned test channel"), 15, bidi::LabelTone::Strong);
  line(tr::t(lang, "Signature checks are bypassed for local testing. Do not use this channel for normal installs."), 12,
       bidi::LabelTone::Normal);
}

// Turns a job phase into the bar's label, its progress and whether it can be cancelled. Progress
// has no value when no share can be computed, and waiting is the one phase that allows a cancel.
// Phases not tested for here get the installing text.
UpdateBarJob update_bar_job(i18n::lang::Lang lang, const core::protocol::JobPhase& phase) {
  if (const auto* d = std::get_if<jp::Downloading>(&phase); d && d->total > 0) {
    // Divided as doubles because a float can't hold large byte counts exactly. With 25 of 100
    // bytes done the fraction is 0.25, and the test for a total above zero keeps this from
    // dividing by zero.
    return {tr::fmt(tr::t(lang, "Downloading {done} of {total}"),
                    {{"done", widgets::human_bytes(d->done)}, {"total", widgets::human_bytes(d->total)}}),
            static_cast<float>(static_cast<double>(d->done) / static_cast<double>(d->total)), false};
  }
  // A download whose total isn't known yet also lands here and shows no fraction.
  if (std::holds_alternative<jp::Downloading>(phase) || std::holds_alternative<jp::Reconnecting>(phase))
    return {std::string(tr::t(lang, "Downloading…")), std::nullopt, false};
  if (std::holds_alternative<jp::Verifying>(phase))
    return {std::string(tr::t(lang, "Verifying…")), std::nullopt, false};
  if (std::holds_alternative<jp::Waiting>(phase))
    return {std::string(tr::t(lang, "Waiting for other installs…")), std::nullopt, true};
  return {std::string(tr::t(lang, "Installing, then restarting…")), std::nullopt, false};
}

std::span<const PackageKind> launcher_kinds(Os os) {
  // The arrays are static because the returned span merely points at them; local ones would be
  // gone by the time the caller reads it.
  static constexpr PackageKind windows[] = {PackageKind::Msi, PackageKind::PortableZip};
  static constexpr PackageKind macos[] = {PackageKind::Dmg};
  static constexpr PackageKind linux_kinds[] = {PackageKind::AppImage, PackageKind::Deb};
  static constexpr PackageKind freebsd[] = {PackageKind::TarGz};
  switch (os) {
    case Os::Windows: return windows;
    case Os::MacOs: return macos;
    case Os::Linux: return linux_kinds;
    case Os::FreeBsd: return freebsd;
  }
  return {};
}

std::string launcher_download_url(const core::release::Release& release,
                                  const std::optional<core::platform::Platform>& platform,
                                  std::string_view launcher_key) {
  // Aims for a file that fits this computer. If the platform is unknown or the release has no
  // matching package, the release's web page is returned, so the caller still has something to
  // open.
  if (platform) {
    const std::vector<std::string> prefixes{std::string(launcher_key)};
    if (auto picked = core::platform::pick_asset(release, prefixes, *platform, launcher_kinds(platform->os)))
      return picked->asset->url;
  }
  return release.html_url;
}

UpdateBar launcher_update_bar(LauncherUi& ui, tk::Ui& area) {
  // An open dialog hides the bar without dropping the offer. The default result tells the caller
  // that nothing was drawn.
  if (!ui.launcher_update || ui.dialog) return {};
  tk::Context& ctx = area.ctx();
  const theme::Palette p = theme::palette(ctx);
  // A copy: Dismiss clears the offer in the middle of drawing it.
  const core::release::Release release = *ui.launcher_update;
  // Chooses between the bar's two forms: with no job it shows the offer and its buttons, with one
  // it shows progress in their place.
  const std::optional<UpdateBarJob> job =
      ui.launcher_job ? std::optional(update_bar_job(ui.language, *ui.launcher_job)) : std::nullopt;
  const std::string launcher_key(core::catalog::provider::current().launcher.key);
  const float s = area.spacing().item_spacing.x;
  const float row_h = UPDATE_BAR_ROW_HEIGHT;

  // The extra 20 is the 10 points above and below that the inset further down takes off again,
  // which leaves exactly the row height for the contents.
  const tk::Rect box = area.allocate_exact({area.available().x, row_h + 20}, tk::Sense::Hover).rect;
  if (const tk::Painter painter = area.painter(); painter.is_visible()) {
    // The alphas are given as shares of 255: the fill is about 0.10 in dark mode and 0.07 in light
    // mode, and the border is 0.6.
    painter.rect(box, 0, widgets::fade(p.accent, (p.dark ? 26.0f : 18.0f) / 255.0f),
                 {1.0f, widgets::fade(p.accent, 153.0f / 255.0f)});
  }

  const std::string action = std::string(ui.capabilities.can_self_update ? tr::t(ui.language, "Update and restart")
                                                                         : tr::t(ui.language, "Download"));
  const std::string whats_new(tr::t(ui.language, "What's new"));
  float trailing = 0;  // the width of the items at the far end
  // This sum has to follow the items drawn at the far end below: the close button, the action, the
  // 8 point space and the link, with the spacing between them. An item added there but not here
  // would run into the offer text.
  if (!job)
    trailing = widgets::GLYPH_BUTTON_SIZE + s + widgets::button_width(ctx, action, 0) + s + 8 +
               hud_link_width(ctx, whats_new);
  else
    trailing = (job->cancel ? widgets::GLYPH_BUTTON_SIZE + s : 0) + UPDATE_BAR_PROGRESS_WIDTH;

  bool dismiss = false;
  Asked asked;
  // The bar runs the same way as the area around it, so a right-to-left window gets the tag at the
  // right and the buttons at the left.
  tk::Ui bar(ctx, inset(box, 16, 10),
             area.direction() == tk::Direction::RightToLeft ? tk::Direction::RightToLeft
                                                              : tk::Direction::LeftToRight);
  bar.push_id("launcher-update-bar", [&](tk::Ui& row) {
    const std::string tag_label(tr::t(ui.language, "Update"));
    centred(row, row_h, tag_size(ctx, tag_label),
            [&](tk::Ui& cell) { widgets::tag(cell, tag_label, p.accent, tk::WHITE); });
    row.add_space(4);

    auto offer = tk::TextBlock::plain(
        tr::fmt(tr::t(ui.language, "Orvik Launcher {version} is available."), {{"version", release.version_label()}}),
        {"medium", ctx.text_style(tk::TextStyle::Body).size}, p.text_strong);
    offer.rtl = arabic(ui.language);
    offer.ellipsis = true;
    // The offer gets what the tag leaves, less the far end and one spacing. With 600 left, 250 for
    // the far end and a spacing of 8 that makes 342. In a very narrow window the width stops at 10
    // and the text is cut with an ellipsis.
    offer.max_width = std::max(10.0f, row.available().x - trailing - s);
    const tk::Vec2 offer_size = ctx.layout(offer).size;
    centred(row, row_h, offer_size, [&](tk::Ui& cell) { cell.text(offer); });

    // Items are added from the edge inwards, so the close button is outermost and the link sits
    // nearest the offer text.
    from_far_end(row, [&](tk::Ui& end) {
      if (job) {
        if (job->cancel) {
          const std::string hint =
              std::string(tr::t(ui.language, "Cancel update")) + "\n" +
              std::string(tr::t(ui.language, "Stop waiting; the update can be started again later"));
          // The update is cancelled like any other job, under the launcher's own key.
          if (widgets::glyph_button(end, widgets::Glyph::Close, hint).clicked)
            asked.emplace_back(core::protocol::command::Cancel{launcher_key});
        }
        widgets::progress(end, job->fraction, job->label, p.accent, UPDATE_BAR_PROGRESS_WIDTH);
        // Leaves just this lambda. The dismiss and update buttons are skipped while a job runs,
        // and the bar is still finished and returned.
        return;
      }
      if (widgets::glyph_button(end, widgets::Glyph::Close, tr::t(ui.language, "Dismiss")).clicked) dismiss = true;
      const tk::Response pressed = widgets::button(end, action, widgets::ButtonKind::Primary, 0);
      // The same button has two meanings: a launcher that can replace itself asks for the update,
      // any other opens the download and sends no command.
      if (ui.capabilities.can_self_update) {
        end.on_hover_text(pressed,
                          tr::t(ui.language, "Downloads the new version, replaces this one and opens it again"));
        if (pressed.clicked) asked.emplace_back(core::protocol::command::UpdateLauncher{});
      } else if (pressed.clicked) {
        ctx.open_url(launcher_download_url(release, ui.platform, launcher_key));
      }
      end.add_space(8);
      const float link_h = widgets::hud_galley(ctx, whats_new, tk::TRANSPARENT).size.y;
      centred(end, row_h, {hud_link_width(ctx, whats_new), link_h},
              [&](tk::Ui& cell) { widgets::hud_link(cell, whats_new, release.html_url); });
    });
  });
  // Applied once the bar is fully drawn, so the offer disappears from the next call on.
  if (dismiss) ui.launcher_update.reset();
  // The first value says the bar was drawn, whether or not anything was asked for.
  return {true, std::move(asked)};
}

// Returns copies in their original order, leaving out those whose id the user has dismissed.
std::vector<core::feed::Notice> visible_announcements(const LauncherUi& ui) {
  std::vector<core::feed::Notice> out;
  for (const auto& n : ui.announcements)
    if (!ui.settings.dismissed_notices.contains(n.id)) out.push_back(n);
  return out;
}

void announcements(LauncherUi& ui, tk::Ui& area) {
  tk::Context& ctx = area.ctx();
  const theme::Palette p = theme::palette(ctx);
  const float s = area.spacing().item_spacing.x;
  const bool rtl = area.direction() == tk::Direction::RightToLeft;
  const std::string learn_more(tr::t(ui.language, "Learn more"));
  const float body_size = ctx.text_style(tk::TextStyle::Body).size;

  // Copied first: a dismissal changes the settings while the boxes are drawn.
  for (const core::feed::Notice& notice : visible_announcements(ui)) {
    const float width = area.available().x;
    const bool link = notice.link.has_value();
    const float link_w = link ? hud_link_width(ctx, learn_more) : 0;
    const float link_h = link ? widgets::hud_galley(ctx, learn_more, tk::TRANSPARENT).size.y : 0;
    // The text gets the width left after the 14 point inset on each side, the close button and, if
    // there is one, the link, each with its spacing. In a box 600 wide, a 24 point button and a
    // spacing of 8 leave 540 without a link. The floor of 10 keeps the wrap width positive in a
    // narrow window.
    const float column_w =
        std::max(10.0f, width - 28 - widgets::GLYPH_BUTTON_SIZE - s - (link ? link_w + s : 0));

    auto title = tk::TextBlock::plain(notice.title, {"semibold", body_size}, p.text_strong);
    title.wrap = true;
    title.max_width = column_w;
    auto description = tk::TextBlock::plain(notice.body, ctx.text_style(tk::TextStyle::Body), p.text_muted);
    description.wrap = true;
    description.max_width = column_w;
    // Wrapping decides the height, so both texts must have their width limit before this. An empty
    // title or body counts as zero, which also skips drawing it and the gap between the two.
    const float title_h = notice.title.empty() ? 0 : ctx.layout(title).size.y;
    const float description_h = notice.body.empty() ? 0 : ctx.layout(description).size.y;
    const float column_h = title_h + description_h + (title_h > 0 && description_h > 0 ? 2 : 0);
    // Whichever is tallest sets the box's height, so a one-line notice still has room for the
    // close button.
    const float content_h = std::max({widgets::GLYPH_BUTTON_SIZE, link_h, column_h});

    // The rectangle is reserved and painted before the contents, which is why every height had to
    // be measured beforehand.
    const tk::Rect box = area.allocate_exact({width, content_h + 20}, tk::Sense::Hover).rect;
    if (const tk::Painter painter = area.painter(); painter.is_visible())
      painter.rect(box, 0, p.bg_sunken, {1.0f, p.line});

    bool dismissed = false;
    tk::Ui inner(ctx, inset(box, 14, 10), rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight);
    // Named after the notice's id rather than its place in the list, so widget state stays with
    // its notice when one above it is dismissed.
    inner.push_id("announcement:" + notice.id, [&](tk::Ui& row) {
      // Going inwards from the edge come the close button, the link and then the text column,
      // which has the width worked out above.
      from_far_end(row, [&](tk::Ui& end) {
        if (widgets::glyph_button(end, widgets::Glyph::Close, tr::t(ui.language, "Dismiss")).clicked) dismissed = true;
        if (link) widgets::hud_link(end, learn_more, *notice.link);
        end.allocate_ui({column_w, column_h}, tk::Direction::TopDown, [&](tk::Ui& column) {
          // Must equal the gap of 2 counted in column_h, or the text would no longer fit its
          // reserved height.
          column.spacing().item_spacing.y = 2;
          if (title_h > 0) column.text(title);
          if (description_h > 0) column.text(description);
        });
      });
    });
    area.add_space(8);
    // Remembered by id in the settings, so the next call of visible_announcements leaves this
    // notice out.
    if (dismissed) ui.settings.dismissed_notices.insert(notice.id);
  }
}

}  // namespace kelvane_launcher_ui::app
