/*
 * Makes the texts and list decisions behind the settings and repository dialogs, then draws the
 * settings dialog itself. Controls write straight into ui.settings, while work on the download
 * cache is returned as intents together with the wish to close. One Reading, taken from the
 * window's language at the start of a frame, gives the drawing helpers the same direction and
 * alignment. Repositories are normalised and copied before their panels are drawn; the panels read
 * the copy, write the enabled flag to the live list and leave removals and moves to be applied
 * after the loop.
 */
#include "kelvane_launcher_ui/dialogs/ov_settings.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_menus.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"
#include "kelvane_launcher_ui/views/views.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kelvane_launcher_ui {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace feed_repos = ov_launcher_feed::repositories;
using core_repo = kelvane_launcher_core::repository::RepositoryConfig;

// ---- decisions without pixels ----

namespace ov_settings {

// Units are decimal and chosen from the bytes before rounding: 0 gives "0.0 KB", 1'500'000 gives
// "1.5 MB", and 999'999 still counts as KB and reads "1000.0 KB".
std::string cache_size(std::uint64_t bytes, bool arabic) {
  double value;
  std::string_view unit;
  if (bytes < 1'000'000) {
    value = static_cast<double>(bytes) / 1e3;
    unit = arabic ? "ك.ب" : "KB";
  } else if (bytes < 1'000'000'000) {
    value = static_cast<double>(bytes) / 1e6;
    unit = arabic ? "م.ب" : "MB";
  } else {
    value = static_cast<double>(bytes) / 1e9;
    unit = arabic ? "غ.ب" : "GB";
  }
  // fmt writes ASCII digits and a point whatever the process's locale.
  return fmt::format("{:.1f} {}", value, unit);
}

// Nothing kept gives no text, and the caller then draws no line at all. With 2'500'000 bytes the
// {size} placeholder becomes "2.5 MB"; it is filled after translation, so translated lines must
// keep it.
std::optional<std::string> kept_text(i18n::lang::Lang lang, std::uint64_t kept, bool arabic) {
  if (kept == 0) return std::nullopt;
  const std::string_view line =
      tr::t(lang, "Clear cache keeps paused downloads ({size}). Discard one from its app to free its space.");
  return tr::fmt(line, {{"size", cache_size(kept, arabic)}});
}

// The order is the order on screen: "Auto" first, then the menu's choices, then whatever the
// language table still has. Labels are written in the language in use, while the codes are what
// the settings store.
std::vector<LanguageOption> language_options(i18n::lang::Lang in_use) {
  std::vector<LanguageOption> out;
  out.push_back({std::string(tr::t(in_use, "Auto")), "auto"});
  for (auto& choice : ov_shell::menus::language_choices(in_use)) out.push_back({std::move(choice.label), choice.code});
  // The menu may leave some languages to this dialog; every one of the
  // table must be reachable here.
  for (const auto& row : i18n::lang::LANGUAGES) {
    // Codes are compared, not labels, because labels change with the language in use. The search
    // covers entries added by this loop too, so a code cannot be appended twice.
    const bool listed =
        std::any_of(out.begin(), out.end(), [&](const LanguageOption& o) { return o.code == row.code; });
    if (!listed) out.push_back({settings::Settings::language_label(row.code, in_use), std::string(row.code)});
  }
  return out;
}

}  // namespace ov_settings

namespace ov_shell::repositories {

// Takes seconds since the epoch and formats them in UTC to the minute. An absent time means no
// refresh yet and is kept apart from 0, which is a valid time.
std::string refresh_text(i18n::lang::Lang lang, std::optional<std::int64_t> last_refresh) {
  if (!last_refresh) return std::string(tr::t(lang, "Never refreshed"));
  const std::int64_t t = *last_refresh;
  // Plain division rounds towards zero, so negative times are rounded down by hand to keep the
  // seconds of the day from 0 to 86'399. For t = -1 this gives day -1 and second 86'399, which
  // reads 23:59; for t = 90'061 it gives day 1 and 3'661, which reads 01:01.
  const std::int64_t days = t >= 0 ? t / 86'400 : -((-t + 86'399) / 86'400);
  const std::int64_t secs = t - days * 86'400;
  const views::CivilDate d = views::civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", d.year, d.month, d.day, secs / 3600, secs / 60 % 60);
}

std::string status_line(i18n::lang::Lang lang, const RepositoryConfig& repository) {
  return refresh_text(lang, repository.last_refresh) + " · " +
         std::string(feed_repos::status_message(repository.status, lang.code()));
}

std::string count_text(i18n::lang::Lang lang, std::uint64_t count) {
  return tr::trn(lang, count, "{n} app", "{n} apps");
}

// The launcher is itself a product of the repository that distributes it, so one is taken off
// there: a product_count of 5 shows as 4. A count of 0 is left as it is, since subtracting would
// wrap round to a huge number.
std::uint64_t app_count(const RepositoryConfig& repository) {
  const auto& launcher = kelvane_launcher_core::catalog::provider::current().launcher;
  const auto listed = kelvane_launcher_core::catalog::provider::dynamic::repository_product(launcher.key);
  const bool lists_launcher = listed && listed->repo_id == repository.id;
  return lists_launcher && repository.product_count > 0 ? repository.product_count - 1 : repository.product_count;
}

// Texts of nothing but white space count as empty. The form of the address or key is not examined
// here, and the trimmed text is used for this test alone; the dialog passes on what was typed.
bool can_fetch(const AddRepositoryState& state) {
  return !state.verifying && !kelvane_base::text::trim(state.url).empty() &&
         !kelvane_base::text::trim(state.public_key).empty();
}

// A refusal leaves the list untouched. Duplicates are looked for first, so a repository already
// present is reported as such even when the list is full. Core repositories take part in that
// search but do not count towards the limit.
AddOutcome add_candidate(std::vector<RepositoryConfig>& list, const RepositoryConfig& candidate) {
  for (const auto& r : list)
    if (r.id == candidate.id || r.url == candidate.url) return AddOutcome::Duplicate;
  // Normalising keeps at most this many of the user's own; a sixteenth would
  // be dropped without a word, so it is refused here where the user sees it.
  const auto users = std::count_if(list.begin(), list.end(), [](const RepositoryConfig& r) { return !r.core; });
  if (static_cast<std::size_t>(users) >= feed_repos::MAX_USER_REPOSITORIES) return AddOutcome::Full;
  // Appending and normalising may move elements, so references into the list taken before this
  // call must not be used after it.
  list.push_back(candidate);
  feed_repos::normalize_repositories(list);
  return AddOutcome::Added;
}

// Gives the text for the dialog's error block. Added yields an empty string, but the dialog asks
// for a text only after a refusal.
std::string add_refusal(i18n::lang::Lang lang, AddOutcome outcome) {
  switch (outcome) {
    case AddOutcome::Added: return {};
    case AddOutcome::Duplicate:
      return std::string(tr::t(lang, "This repository has already been added."));
    case AddOutcome::Full:
      return tr::trn(lang, feed_repos::MAX_USER_REPOSITORIES,
                     "At most {n} repository of your own can be added. Remove one to add another.",
                     "At most {n} repositories of your own can be added. Remove one to add another.");
  }
  return {};
}

}  // namespace ov_shell::repositories

// ---- drawing ----

namespace app {

namespace {

constexpr float SCROLL_BAR_GAP = 12.0f;

// Everything that depends on the reading direction, worked out once per frame and passed to the
// helpers so that alignment and row order cannot disagree.
struct Reading {
  bool rtl;
  tk::Align align;
  tk::Direction row;
  i18n::lang::Lang lang;  // the window's, for the texts
};

Reading reading(i18n::lang::Lang lang) {
  // Arabic is the one language laid out from right to left; another one would have to be added
  // here and in the repository dialog, which makes the same test.
  const bool rtl = lang.code() == "ar";
  return {rtl, rtl ? tk::Align::End : tk::Align::Start, rtl ? tk::Direction::RightToLeft : tk::Direction::LeftToRight,
          lang};
}

// Items of a top-down region start at its left edge; right to left each goes
// into a row laid out from the right one.
void at_start(tk::Ui& ui, const Reading& r, const std::function<void(tk::Ui&)>& item) {
  if (r.rtl)
    ui.right_to_left(item);
  else
    item(ui);
}

// Without a style the body font is used. The response is carried out of the callback through
// `out`, so at_start must run the item before it returns.
tk::Response label(tk::Ui& ui, const Reading& r, std::string_view text,
                   bidi::LabelTone tone = bidi::LabelTone::Normal,
                   std::optional<tk::TextStyle> style = std::nullopt) {
  const tk::FontId font = ui.ctx().text_style(style.value_or(tk::TextStyle::Body));
  tk::Response out;
  at_start(ui, r, [&](tk::Ui& at) { out = bidi::label(at, text, r.rtl, font, tone, r.align); });
  return out;
}

// A plain toolkit label (addresses, paths, backend texts).
tk::Response plain(tk::Ui& ui, const Reading& r, std::string_view text) {
  auto block = tk::TextBlock::plain(std::string(text), ui.ctx().text_style(tk::TextStyle::Body),
                                    ui.visuals().text_color());
  block.wrap = true;
  // Long addresses and paths wrap at the room left; the floor of 10 keeps that width positive in a
  // very narrow area.
  block.max_width = std::max(10.0f, ui.available().x);
  tk::Response out;
  at_start(ui, r, [&](tk::Ui& at) { out = at.text(block); });
  return out;
}

// Reports just the click. The arrow buttons of a repository panel need the whole response, so they
// call bidi::button directly.
bool button(tk::Ui& ui, const Reading& r, std::string_view text, bidi::BidiButtonStyle style, float min_w,
            float min_h) {
  return bidi::button(ui, text, r.rtl, style, min_w, min_h).clicked;
}

// A row of controls in the reading direction, as tall as a control.
void row(tk::Ui& ui, const Reading& r, const std::function<void(tk::Ui&)>& body) {
  ui.allocate_ui({ui.available().x, std::max(ui.spacing().interact_size.y, 28.0f)}, r.row, body);
}

// Selectable labels that wrap onto more rows when they do not fit.
void wrapped_row(tk::Ui& ui, const Reading& r, const std::function<void(tk::Ui&)>& body) {
  // The child gets the row direction with wrapping turned on. It is filled first and handed back
  // to the parent afterwards, when its final size is known.
  tk::Ui child = ui.child(r.row, true);
  body(child);
  ui.take(child);
}

// The field is compared before the click is looked at, so the highlight moves to a newly chosen
// value in the next frame.
template <class T>
void choice(tk::Ui& row, std::string_view text, T value, T& field) {
  if (tk::selectable_label(row, field == value, text).clicked) field = value;
}

// Requests are appended to `asked` and carried out elsewhere; `cache` is the report as it stood at
// the start of the frame. Until a report names the folder, "Loading…" stands in its place.
void cache_block(std::vector<DialogIntent>& asked, tk::Ui& body, const Reading& r,
                 const ov_settings::CacheState& cache) {
  using core::protocol::CacheAction;
  const tk::Response folder = plain(body, r, cache.folder.empty() ? tr::t(r.lang, "Loading…") : cache.folder);
  body.on_hover_text(folder, cache.folder);
  row(body, r, [&](tk::Ui& line) {
    if (button(line, r, tr::t(r.lang, "Open"), bidi::BidiButtonStyle::Standard, 90, 32))
      asked.push_back(intent::DownloadCache{CacheAction::Open});
    // Clearing is blocked while downloads are active, and a line below says why. Opening the
    // folder stays possible.
    line.add_enabled_scope(!cache.busy, [&](tk::Ui& scope) {
      if (button(scope, r, tr::t(r.lang, "Clear cache"), bidi::BidiButtonStyle::Standard, 130, 32))
        asked.push_back(intent::DownloadCache{CacheAction::Clear});
    });
    const std::string size = ov_settings::cache_size(cache.bytes, r.rtl);
    bidi::label(line, tr::t(r.lang, size), r.rtl, line.ctx().text_style(tk::TextStyle::Body), bidi::LabelTone::Normal,
                r.align);
  });
  if (auto kept = ov_settings::kept_text(r.lang, cache.kept, r.rtl)) label(body, r, *kept);
  if (cache.busy) label(body, r, tr::t(r.lang, "Downloads are active; cache clearing is unavailable."));
  if (cache.error) {
    label(body, r, tr::t(r.lang, "The cache action could not be completed."));
    plain(body, r, *cache.error);
  }
}

// A check box without text, then its label (which does not react to clicks).
void check_row(tk::Ui& body, const Reading& r, std::string_view text, bool& value) {
  row(body, r, [&](tk::Ui& line) {
    // The box writes into the caller's setting at once, so there is nothing to apply later.
    tk::checkbox(line, value, "", text);
    bidi::label(line, text, r.rtl, line.ctx().text_style(tk::TextStyle::Body), bidi::LabelTone::Normal, r.align);
  });
}

// One repository's panel. The enabled box writes into `live`; the buttons
// fill the removal and move requests, which the dialog applies after the
// last panel.
void repository_panel(tk::Ui& ui, const Reading& r, const core_repo& repository, std::size_t index,
                      std::vector<core_repo>& live, const std::vector<core_repo>& snapshot,
                      std::optional<std::size_t>& remove, std::optional<std::pair<std::size_t, std::size_t>>& move) {
  namespace repos = ov_shell::repositories;
  constexpr float MARGIN = 6;
  tk::Ui outer = ui.child(tk::Direction::TopDown);
  const tk::Rect room = outer.max_rect();
  // The group frame is drawn around what the panel took, once it is known.
  tk::Ui inner = outer.child_at({{room.min.x + MARGIN, room.min.y + MARGIN}, {room.max.x - MARGIN, room.max.y}});
  inner.vertical([&](tk::Ui& v) {
    row(v, r, [&](tk::Ui& line) {
      // A repository's name comes in English and Arabic only; the other
      // languages translate the English one where the catalog knows it (the
      // core repository's), so that the list reads in the window's language.
      const std::string name = r.rtl ? repository.name.ar : std::string(tr::t(r.lang, repository.name.en));
      bidi::label(line, name, r.rtl, line.ctx().text_style(tk::TextStyle::Body), bidi::LabelTone::Strong, r.align);
      if (repository.core)
        bidi::label(line, tr::t(r.lang, "Core"), r.rtl, line.ctx().text_style(tk::TextStyle::Body),
                    bidi::LabelTone::Weak, r.align);
    });
    plain(v, r, repository.url);
    label(v, r, repos::count_text(r.lang, repos::app_count(repository)));
    label(v, r, repos::status_line(r.lang, repository));
    row(v, r, [&](tk::Ui& line) {
      // The snapshot entry is const, so the box works on a local copy, and only a change is
      // carried over to the live list. The index fits both lists because nothing is removed or
      // moved until the panels are done.
      bool enabled = repository.enabled;
      line.add_enabled_scope(!repository.core,
                             [&](tk::Ui& scope) { tk::checkbox(scope, enabled, "", tr::t(r.lang, "Enabled")); });
      if (enabled != repository.enabled && index < live.size()) live[index].enabled = enabled;
      bidi::label(line, tr::t(r.lang, "Enabled"), r.rtl, line.ctx().text_style(tk::TextStyle::Body),
                  bidi::LabelTone::Normal, r.align);
      // Index 1 cannot move up, which keeps the first place of the list out of reach. From index 2
      // the request is {2, 1}.
      line.add_enabled_scope(index >= 2 && !repository.core, [&](tk::Ui& scope) {
        const tk::Response up = bidi::button(scope, "↑", false, bidi::BidiButtonStyle::Standard, 0, 0);
        // An arrow alone says nothing to a screen reader, so the button is described by a
        // translated name.
        scope.ctx().describe(
            {tk::Role::Button, std::string(tr::t(r.lang, "Move repository up")), up.enabled, false, up.rect});
        if (up.clicked) move = std::pair{index, index - 1};
      });
      // The last panel has nowhere to go: with four entries, index 3 fails 3 + 1 < 4.
      line.add_enabled_scope(!repository.core && index + 1 < snapshot.size(), [&](tk::Ui& scope) {
        const tk::Response down = bidi::button(scope, "↓", false, bidi::BidiButtonStyle::Standard, 0, 0);
        scope.ctx().describe(
            {tk::Role::Button, std::string(tr::t(r.lang, "Move repository down")), down.enabled, false, down.rect});
        if (down.clicked) move = std::pair{index, index + 1};
      });
      // A core repository can be neither switched off, moved nor removed from its panel.
      line.add_enabled_scope(!repository.core, [&](tk::Ui& scope) {
        if (button(scope, r, tr::t(r.lang, "Remove"), bidi::BidiButtonStyle::Standard, 0, 28)) remove = index;
      });
    });
    if (!repository.conflicts.empty()) {
      label(v, r, tr::t(r.lang, "Product conflicts — an earlier repository takes priority:"));
      std::string joined;
      for (const auto& c : repository.conflicts) {
        if (!joined.empty()) joined += ", ";
        joined += c;
      }
      label(v, r, joined);
    }
  });
  // The frame spans the full width and ends one margin below the contents: contents ending at 140
  // give a bottom edge of 146. Allocating that size makes the outer area as large as the frame.
  // The stroke is just an outline, so drawing it last does not cover the contents.
  const tk::Rect frame{room.min, {room.max.x, inner.min_rect().max.y + MARGIN}};
  outer.allocate_exact({frame.width(), frame.height()}, tk::Sense::Hover);
  const tk::WidgetVisuals& wv = ui.visuals().noninteractive;
  outer.painter().rect_stroke(frame, wv.rounding, wv.bg_stroke);
  ui.take(outer);
}

}  // namespace

// Draws one frame of the dialog. Edits are in ui.settings as soon as they are made, so "Done"
// merely reports that the dialog should close and there is nothing to undo or confirm.
DialogAnswer ov_settings_dialog(LauncherUi& ui, tk::Ui& body) {
  tk::Context& ctx = body.ctx();
  const Reading r = reading(ui.language);
  const tk::Vec2 area = tk::screen_size(ctx);
  const double now = ctx.input_time();

  // The report is read once; what a request in this frame changes shows
  // from the next one.
  DialogAnswer answer;
  // This is a copy, so stamping the request time below does not alter what is drawn. Without a
  // report the default state is shown.
  const ov_settings::CacheState cache = ui.download_cache.value_or(ov_settings::CacheState{});
  // A request time after now was taken on the clock of the passes without a
  // window, which started earlier: it counts as long past.
  if (!ui.download_cache || now - cache.requested_at > ov_settings::CACHE_REPORT_SECONDS ||
      cache.requested_at > now) {
    if (!ui.download_cache) ui.download_cache.emplace();
    // The request is stamped when it is made, not when it is answered, so the following frames do
    // not ask again. A stamp of 500 read at time 3 would otherwise hold reports back until the
    // clock had passed 500 plus the interval.
    ui.download_cache->requested_at = now;
    answer.intents.push_back(intent::DownloadCache{core::protocol::CacheAction::Report});
  }

  at_start(body, r, [&](tk::Ui& at) {
    bidi::label(at, tr::t(ui.language, "Settings"), r.rtl, tk::FontId{std::string(tk::PROPORTIONAL), 24},
                bidi::LabelTone::Strong, r.align);
  });

  // The title and "Done" lie outside the scrolled region and stay in view. Of a screen height of
  // 800 the region gets 590, and it does not shrink below 100.
  tk::scroll_area(body, "ov-settings", std::max(area.y - 210.0f, 100.0f), [&](tk::Ui& whole) {
    // A gap before the scroll bar: labels that end at the right edge (all of
    // them, right to left) would otherwise run under it.
    const tk::Rect room = whole.max_rect();
    // The inner maximum keeps the right edge from falling left of the left one when the region is
    // narrower than the gap.
    tk::Ui s = whole.child_at({room.min, {std::max(room.min.x, room.max.x - SCROLL_BAR_GAP), room.max.y}});
    auto heading = [&](std::string_view text) { label(s, r, text); };

    heading(tr::t(ui.language, "Language"));
    wrapped_row(s, r, [&](tk::Ui& line) {
      // A click changes ui.settings.language, while the texts of this frame go on using
      // ui.language, so no frame is drawn half in one language and half in the other. The type is
      // spelled out so that the code is converted to the field's string.
      for (const auto& option : ov_settings::language_options(ui.language))
        choice<std::string>(line, option.label, option.code, ui.settings.language);
    });

    heading(tr::t(ui.language, "Theme"));
    row(s, r, [&](tk::Ui& line) {
      using theme::ThemeChoice;
      choice(line, tr::t(ui.language, "System"), ThemeChoice::System, ui.settings.theme);
      choice(line, tr::t(ui.language, "Light"), ThemeChoice::Light, ui.settings.theme);
      choice(line, tr::t(ui.language, "Dark"), ThemeChoice::Dark, ui.settings.theme);
    });

    heading(tr::t(ui.language, "Update channel"));
    row(s, r, [&](tk::Ui& line) {
      // Shown as selected whatever is clicked, since its response is ignored; the row informs and
      // changes no setting.
      tk::selectable_label(line, true, tr::t(ui.language, "Beta"));
      line.add_enabled_scope(false, [&](tk::Ui& off) {
        button(off, r, tr::t(ui.language, "Stable — not available yet"), bidi::BidiButtonStyle::Standard, 0, 28);
      });
    });

    check_row(s, r, tr::t(ui.language, "Reduce motion"), ui.settings.orvik.reduce_motion);

    heading(tr::t(ui.language, "Check for updates automatically"));
    row(s, r, [&](tk::Ui& line) {
      using ov_settings::AutoCheck;
      choice(line, tr::t(ui.language, "Off"), AutoCheck::Off, ui.settings.orvik.automatic_checks);
      choice(line, tr::t(ui.language, "Daily"), AutoCheck::Daily, ui.settings.orvik.automatic_checks);
      choice(line, tr::t(ui.language, "Weekly"), AutoCheck::Weekly, ui.settings.orvik.automatic_checks);
    });
    s.add_space(12);

    heading(tr::t(ui.language, "Download cache folder"));
    cache_block(answer.intents, s, r, cache);
    check_row(s, r, tr::t(ui.language, "Keep installers after installing"), ui.settings.orvik.keep_installers);
    s.add_space(12);

    // Shows the state of the switch; it cannot be changed from here.
    label(s, r,
          tr::t(ui.language, ui.unsigned_channel ? "Unsigned test channel switch: active"
                                                 : "Unsigned test channel switch: inactive"));
    s.add_space(12);

    label(s, r, tr::t(ui.language, "Repositories"), bidi::LabelTone::Strong, tk::TextStyle::Heading);
    label(s, r, tr::t(ui.language, "Refresh downloads the latest app lists from enabled repositories."));
    auto& live = ui.settings.orvik.repositories;
    // Must come before the snapshot: the indexes used by the panels are valid for both lists only
    // if the order stays fixed from here to the end of the loop.
    feed_repos::normalize_repositories(live);
    const std::vector<core_repo> snapshot = live;
    std::optional<std::size_t> remove;
    std::optional<std::pair<std::size_t, std::size_t>> move;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
      // Panels are keyed by repository id and not by position, so a panel keeps its identity when
      // the list is reordered.
      s.push_id(snapshot[i].id,
                [&](tk::Ui& scope) { repository_panel(scope, r, snapshot[i], i, live, snapshot, remove, move); });
    }
    // Applied after the loop because erasing earlier would shift the entries that later panels
    // refer to by index. The bounds are tested again for the move, as a removal may have shortened
    // the list.
    if (remove && *remove < live.size()) live.erase(live.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (move && move->first < live.size() && move->second < live.size()) std::swap(live[move->first], live[move->second]);
    at_start(s, r, [&](tk::Ui& at) {
      if (button(at, r, tr::t(ui.language, "Add repository…"), bidi::BidiButtonStyle::Standard, 0, 28)) {
        // Starting from a new state drops the texts, candidate and error of an earlier attempt.
        // Setting `open` is what makes add_repository_dialog draw, and focus_address is used up by
        // its first frame with the fields.
        ov_shell::repositories::AddRepositoryState fresh;
        fresh.open = true;
        fresh.focus_address = true;
        ui.add_repository = fresh;
      }
    });

    ui.about_panel(s);
    ui.computer_panel(s);
    // Comes after the last panel, so that the scrolled region learns the full height of what was
    // drawn in the narrower child.
    whole.take(s);
  });

  body.add_space(12);
  at_start(body, r, [&](tk::Ui& at) {
    // True just in the frame of the click; the caller has to act on it then.
    answer.close = button(at, r, tr::t(ui.language, "Done"), bidi::BidiButtonStyle::Accent, 100, 34);
  });
  return answer;
}

}  // namespace app

}  // namespace kelvane_launcher_ui
