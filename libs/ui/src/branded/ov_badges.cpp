/*
 * Chooses and draws the labels that mark an app as new, from another repository, no longer listed
 * or unsupported, and marks a new app as seen once it has been on screen long enough. The choice
 * of labels, the test for marking and the timer step are free functions that get their input as
 * arguments; ov_catalog_badges feeds them from the settings and the frame and carries out the
 * result. Timers last between frames in seen_timers, while the marks go into
 * settings.orvik.seen_apps, which ov_is_new reads.
 */
#include "kelvane_launcher_ui/branded/ov_badges.hpp"
#include "kelvane_launcher_ui/state/ov_navigation_rows.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"

#include <variant>

namespace kelvane_launcher_ui::ov_shell::badges {

namespace repo = kelvane_launcher_core::repository;

// The order of the tests is the order in which the labels are drawn, and one app can carry all
// four. Without a repository product only "New" is possible.
std::vector<Badge> catalog_badges(bool is_new, const std::optional<repo::RepositoryProduct>& product,
                                  const std::vector<repo::RepositoryConfig>& repositories,
                                  std::string_view lang_code) {
  std::vector<Badge> out;
  if (is_new) out.push_back({BadgeKind::New, "New"});
  if (!product) return out;
  if (product->repo_id != repo::CORE_REPOSITORY_ID) {
    // The identifier stands in as the name when no configured repository has it.
    std::string name = product->repo_id;
    for (const auto& r : repositories) {
      if (r.id == product->repo_id) {
        name = arabic_text(lang_code) ? r.name.ar : r.name.en;
        break;
      }
    }
    out.push_back({BadgeKind::Repository, std::move(name)});
  }
  if (product->kept_installed) out.emplace_back(BadgeKind::NoLongerListed, "No longer listed");
  if (std::holds_alternative<repo::Unsupported>(product->source)) {
    out.emplace_back(BadgeKind::Unsupported, "Not supported by this Orvik Launcher version");
  }
  return out;
}

bool markable(std::string_view selected, bool dialog_open, bool details_open, bool on_screen) {
  namespace nav = navigation;
  // An app shown in the installed, updates or hidden row does not count as seen there.
  const bool listing_row =
      selected == nav::ALL || selected == nav::NEW || selected.starts_with(nav::CATEGORY_PREFIX);
  return listing_row && !dialog_open && !details_open && on_screen;
}

// Measures how long one app has stayed on screen without a break. With `first` at 10.0 and `now`
// at 10.4, 0.4 is compared with SEEN_AFTER. A call that cannot mark the app drops its timer, so
// the next count starts from zero.
SeenStep seen_timer_step(SeenTimers& timers, const std::string& seen_key, double now, bool can_mark, bool is_new) {
  SeenStep step;
  if (!can_mark || !is_new) {
    timers.erase(seen_key);
    return step;
  }
  // An existing timer is kept; a new one starts at `now`, so its first call measures zero.
  SeenTimes& t = timers.try_emplace(seen_key, SeenTimes{now, now}).first->second;
  // An app that is not drawn makes no call and keeps its old timer, so a long gap between calls
  // means it was away and the count restarts. The test must come before `last` is overwritten.
  if (now - t.last > SEEN_GAP) t.first = now;
  t.last = now;
  if (now - t.first >= SEEN_AFTER) {
    step.mark_seen = true;
  } else {
    step.repaint = true;
  }
  return step;
}

}  // namespace kelvane_launcher_ui::ov_shell::badges

namespace kelvane_launcher_ui::app {

namespace badges = ov_shell::badges;

bool LauncherUi::ov_is_new(std::string_view key) const {
  // Before the seen list is set up, its gaps say nothing, so no app counts as new.
  if (!settings.orvik.seen_initialized) return false;
  return !settings.orvik.seen_apps.contains(ov_shell::navigation::seen_key(key));
}

void LauncherUi::ov_catalog_badges(toolkit::Ui& ui, const model::AppEntry& entry) {
  namespace bidi = ov_dialogs::bidi;
  namespace tr = i18n::translate;
  toolkit::Context& ctx = ui.ctx();
  const std::string_view code = language.code();
  const bool rtl = ov_shell::right_to_left(code);
  const toolkit::Align align = rtl ? toolkit::Align::End : toolkit::Align::Start;
  const bool is_new = ov_is_new(entry.key());
  const auto product = kelvane_launcher_core::catalog::provider::dynamic::repository_product(entry.key());

  for (const badges::Badge& b : badges::catalog_badges(is_new, product, settings.orvik.repositories, code)) {
    switch (b.kind) {
      case badges::BadgeKind::New:
        bidi::label(ui, tr::t(language, b.text), rtl, ctx.text_style(toolkit::TextStyle::Small),
                    bidi::LabelTone::Strong, align);
        break;
      case badges::BadgeKind::Repository:
        // A repository's own name, as configured: never translated.
        bidi::label(ui, b.text, rtl, ctx.text_style(toolkit::TextStyle::Small), bidi::LabelTone::Weak, align);
        break;
      case badges::BadgeKind::NoLongerListed:
      case badges::BadgeKind::Unsupported:
        bidi::label(ui, tr::t(language, b.text), rtl, ctx.text_style(toolkit::TextStyle::Body), bidi::LabelTone::Normal,
                    align);
        break;
    }
  }

  // Measured after the labels, so that the area includes them. An app scrolled out of the clip
  // rectangle, or drawn by an invisible painter, does not gain time.
  const toolkit::Painter painter = ui.painter();
  const toolkit::Rect used = ui.min_rect();
  const bool on_screen = painter.is_visible() && used.width() > 0 && used.height() > 0 &&
                         used.intersects(painter.clip_rect());
  const bool can_mark =
      badges::markable(settings.orvik.selected_navigation, dialog.has_value(), details.has_value(), on_screen);
  const std::string key = ov_shell::navigation::seen_key(entry.key());
  const badges::SeenStep step = badges::seen_timer_step(seen_timers, key, ctx.input_time(), can_mark, is_new);
  // This makes the set larger, which is how navigation() notices within the same frame that its
  // rows are out of date.
  if (step.mark_seen) settings.orvik.seen_apps.insert(key);
  if (step.repaint) ctx.request_repaint_after(badges::SEEN_REPAINT);
}

}  // namespace kelvane_launcher_ui::app
