/*
 * Turns launcher data into translated text for the views: dates, ages, version lines, sort names
 * and button labels, and sizes a block of two text lines. Times are seconds counted from 1970 and
 * dates are worked out by arithmetic alone, with no time zone applied. An age too old for a
 * relative wording falls back to the same date text that version lines append.
 */
#include "kelvane_launcher_ui/views/views.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"

#include <algorithm>
#include <limits>

namespace kelvane_launcher_ui::views {

namespace tr = i18n::translate;

// Converts days since 1970-01-01 to a calendar date. Years are counted from March, which puts the
// leap day at the end of the year, and in eras of 400 years or 146097 days. For z = 0 the shifted
// day is 719468, giving era 4, doe 135080, yoe 369, doy 306 and mp 10: the 1st of January 1970.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  // Division truncates toward zero, so negative days are moved down first to get the floor; doe
  // then stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  return {yoe + era * 400 + (month <= 2), month, day};
}

widgets::WindowButtonLabels window_button_labels(i18n::lang::Lang lang) {
  // Filled by enum value, so the array index of a label is its button kind, whatever the order of
  // this loop.
  widgets::WindowButtonLabels out;
  for (const auto kind : {widgets::WindowButton::Minimize, widgets::WindowButton::Maximize,
                          widgets::WindowButton::Restore, widgets::WindowButton::Close})
    out[static_cast<std::size_t>(kind)] = tr::t(lang, widgets::window_button_label(kind));
  return out;
}

notes::NotesTexts notes_texts(i18n::lang::Lang lang) {
  return {tr::t(lang, "Full changelog"), tr::t(lang, "No notes were published with this release.")};
}

std::string date_text(i18n::lang::Lang lang, std::int64_t secs) {
  std::int64_t days = secs / 86400;
  // Rounds down for times before 1970: -1 second divides to day 0 with remainder -1, and must give
  // day -1, the 31st of December 1969.
  if (secs % 86400 < 0) --days;
  CivilDate d = civil_from_days(days);
  static constexpr std::string_view MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view month =
      d.month >= 1 && d.month <= 12 ? tr::tr_ctx(lang, "month", MONTHS[d.month - 1]) : std::string_view("?");
  std::string day = std::to_string(d.day);
  std::string year = std::to_string(d.year);
  return tr::fmt(tr::t(lang, "{month} {day}, {year}"), {{"month", month}, {"day", day}, {"year", year}});
}

std::string version_line(i18n::lang::Lang lang, const model::AppEntry& entry, model::Status status) {
  if (kelvane_launcher_core::catalog::provider::current().branded) return ov_shell::version_text(lang, entry);
  using model::Status;
  const auto* release = entry.found_release();
  std::optional<std::string> installed;
  // An app can be installed without a known version. `installed` then stays empty, and the later
  // tests of entry.installed choose a wording without a number.
  if (entry.installed && entry.installed->version)
    installed = kelvane_launcher_core::version::to_string(*entry.installed->version);
  std::optional<std::string> latest;
  if (release) latest = release->version_label();
  std::string date;
  if (release && release->published_at) date = " · " + date_text(lang, *release->published_at);

  if (installed && latest) {
    if (status == Status::UpdateAvailable)
      return tr::fmt(tr::t(lang, "{version} installed → {latest} released"),
                     {{"version", *installed}, {"latest", *latest}}) +
             date;
    if (status == Status::UpToDate) return tr::fmt(tr::t(lang, "Version {version}"), {{"version", *installed}}) + date;
    // The release date is left out here, since beside two versions it would not be clear which one
    // it belongs to.
    return tr::fmt(tr::t(lang, "{installed} installed · latest {latest}"),
                   {{"installed", *installed}, {"latest", *latest}});
  }
  if (installed) {
    if (status == Status::UpToDate) return tr::fmt(tr::t(lang, "Version {version}"), {{"version", *installed}}) + date;
    return tr::fmt(tr::t(lang, "Version {version} installed"), {{"version", *installed}});
  }
  if (latest) {
    if (entry.installed) return tr::fmt(tr::t(lang, "Installed · latest {latest}"), {{"latest", *latest}});
    return tr::fmt(tr::t(lang, "Version {latest}"), {{"latest", *latest}}) + date;
  }
  if (entry.installed) return std::string(tr::t(lang, "Installed"));
  if (status == Status::ComingSoon) return std::string(tr::t(lang, "No release published yet"));
  return " ";
}

// Picks the wording by the age in seconds, rounded down to the unit: 7200 gives 2 hours, 90000
// gives "yesterday", 172800 gives 2 days, and 30 days or more gives the date. A time in the future
// has a negative age and reads "just now".
std::string ago_text(i18n::lang::Lang lang, std::int64_t then, std::int64_t now) {
  std::int64_t d;
  // When the difference does not fit, it is held at the limit on the proper side, so a far past
  // still ends as a date and a far future as "just now".
  if (__builtin_sub_overflow(now, then, &d))
    d = now > then ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  if (d < 60) return std::string(tr::t(lang, "just now"));
  if (d < 3600) return tr::trn(lang, static_cast<std::uint64_t>(d / 60), "{n} min ago", "{n} min ago");
  if (d < 86400) return tr::trn(lang, static_cast<std::uint64_t>(d / 3600), "{n} h ago", "{n} h ago");
  if (d < 172800) return std::string(tr::t(lang, "yesterday"));
  if (d < 2592000) return tr::trn(lang, static_cast<std::uint64_t>(d / 86400), "{n} day ago", "{n} days ago");
  return date_text(lang, then);
}

std::string sort_label(i18n::lang::Lang lang, settings::SortKey key) {
  using settings::SortKey;
  switch (key) {
    case SortKey::Suite:
      return std::string(tr::t(lang, "Suite order"));
    case SortKey::Name:
      return std::string(tr::t(lang, "Name"));
    case SortKey::Status:
      return std::string(tr::t(lang, "Status"));
    case SortKey::Installed:
      return std::string(tr::t(lang, "Installed version"));
    case SortKey::Latest:
      return std::string(tr::t(lang, "Latest version"));
    case SortKey::Released:
      return std::string(tr::t(lang, "Newest release"));
  }
  return {};
}

// Lays out empty text to get the row height of each font. Rows of 15 and 12 give 19 + 16 - 4 = 31,
// the two rows with one gap of 4 between them.
float lines_height(toolkit::Context& ctx, const toolkit::FontId& first, const toolkit::FontId& second) {
  auto row = [&](const toolkit::FontId& f) {
    return ctx.layout(toolkit::TextBlock::plain("", f, toolkit::WHITE)).size.y;
  };
  return std::max(0.0f, (row(first) + 4) + (row(second) + 4) - 4);
}

void centered_lines(toolkit::Ui& ui, float spacing, const toolkit::FontId& first,
                    const toolkit::FontId& second, const std::function<void(toolkit::Ui&)>& step) {
  float h = lines_height(ui.ctx(), first, second);
  ui.allocate_ui({ui.available().x, h}, toolkit::Direction::TopDown, [&](toolkit::Ui& inner) {
    inner.spacing().item_spacing.y = spacing;
    // Widgets such as bidi::button take interact_size.y as their least height; at zero it no
    // longer stretches these lines.
    inner.spacing().interact_size.y = 0;
    step(inner);
  });
}

}  // namespace kelvane_launcher_ui::views
