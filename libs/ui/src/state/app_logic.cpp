/*
 * Does the launcher's work for each frame. The logic method sends changed settings to the backend
 * as commands, handles the timers, then drains the backend's events through apply_event, which
 * updates entries, dialog and toasts. A true result from an event leads to one round of update
 * notices and automatic updates once the queue is empty. Repository changes make a round trip: the
 * list is sent, a report comes back, and the entries are rebuilt from the new catalog. Wheel input
 * takes a separate path through raw_input.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <memory>
#include <type_traits>

namespace kelvane_launcher_ui::app {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace protocol = kelvane_launcher_core::protocol;
namespace cmd = protocol::command;
namespace ev = protocol::event;
namespace tr = i18n::translate;
using ov_shell::repositories::Configuration;
using ov_shell::repositories::configuration;

namespace {

// The height of the screen the toolkit laid out last.
float viewport_height(const toolkit::Context& ctx) {
  // ImGui keeps one current context for its calls. It is switched to this window's context for the
  // read and put back, so the caller's own drawing is not redirected.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx.imgui());
  const float height = ImGui::GetIO().DisplaySize.y;
  ImGui::SetCurrentContext(previous);
  return height;
}

// No phase at all counts as no removal, so a cancelled job of unknown phase is worded as a
// download.
bool is_removal(const std::optional<protocol::JobPhase>& phase) {
  return phase && (std::holds_alternative<protocol::job_phase::Removing>(*phase) ||
                   std::holds_alternative<protocol::job_phase::Waiting>(*phase));
}

}  // namespace

// The order matters: settings go out before the timers and checks, so a check requested in this
// frame follows the configuration it should use. A host that cannot tell the focus passes nothing,
// which is treated as focused.
void LauncherUi::logic(toolkit::Context& ctx, const Host& host, std::optional<bool> focus) {
  frame_time = ctx.input_time();
  resolve_language(true);

  const bool branded = provider::current().branded;
  // Settings read after construction (the stored ones, or ones an older
  // version saved) may not have begun the marking; without it no app would
  // ever count as seen, and every restart would announce the repositories'
  // apps as new.
  ov_shell::navigation::begin_marking(settings.orvik.seen_apps, settings.orvik.seen_initialized);
  if (branded) sync_repositories();
  sync_options();

  // Runs on the first frame alone, and after the options were sent.
  if (!started) {
    started = true;
    if (!branded) backend->send(cmd::CheckForUpdates{false});
  }

  const std::int64_t now = backend->now();
  // Zero means the clock has not started. Taking the present time keeps the first frame from
  // looking long overdue and causing a rescan.
  if (last_refresh == 0) last_refresh = now;
  rescans(now, focus.value_or(true));
  run_schedule(now);
  // A recheck wanted during a running check stays flagged until that check has finished. The flag
  // is cleared before sending, so one change leads to one command.
  if (branded && !checking) {
    if (repository_memo && repository_memo->recheck) {
      repository_memo->recheck = false;
      backend->send(cmd::CheckForUpdates{true});
    }
  }

  bool counted = false;
  // The call stands left of the "||" on purpose: the other way round, the first true result would
  // stop later events from being applied.
  for (auto& event : backend->poll()) counted = apply_event(ctx, std::move(event)) || counted;

  // Waiting for the end of the queue means several answers arriving together are judged once, on
  // their final state.
  if (counted) {
    notify_new_updates(host);
    if (settings.auto_update) trigger_auto_updates();
  }

  // The event merely sets a flag, so the other events of the same batch are applied before the
  // host is told to quit.
  if (quit_requested) {
    quit_requested = false;
    host.quit();
  }

  // Events are polled here, so an idle window still needs a frame now and then to notice them.
  ctx.request_repaint_after(IDLE_REPAINT_SECONDS);
}

void LauncherUi::sync_repositories() {
  auto& list = settings.orvik.repositories;
  // Normalizing comes before the comparison, so that both sides are in the same form.
  ov_launcher_feed::repositories::normalize_repositories(list);
  Configuration now = configuration(list);
  // This runs every frame for a branded provider; the stored copy keeps an unchanged list from
  // being sent again.
  if (repository_memo && repository_memo->sent == now) return;
  // A list sent before that differs now is the user's change; the first
  // list of a process is what the last run left, and a forgotten one (empty:
  // a real list holds the core repository) is only sent again.
  const bool changed = repository_memo && !repository_memo->sent.empty();
  auto& kept = repository_memo ? *repository_memo : repository_memo.emplace();
  kept.sent = std::move(now);
  // An earlier recheck that is still waiting must survive a later send that does not ask for one,
  // hence the "or" with the old value.
  kept.recheck = kept.recheck || changed;
  backend->send(cmd::ConfigureRepositories{list});
}

void LauncherUi::sync_options() {
  protocol::BackendOptions options{settings.preferred_kinds, settings.orvik.keep_installers,
                                   settings.prereleases};
  // As with the repositories, the last sent options are compared so that the backend hears about
  // changes and not about frames.
  if (sent_options && *sent_options == options) return;
  sent_options = options;
  backend->send(cmd::SetOptions{std::move(options)});
}

// Regaining focus and staying in one state have separate thresholds but share last_refresh. A
// rescan on return therefore also restarts the periodic wait, and switching windows quickly does
// not cause a scan each time.
void LauncherUi::rescans(std::int64_t now, bool focused_now) {
  bool due;
  if (focused_now && !focused) {
    focused = true;
    due = now - last_refresh > FOCUS_RESCAN_AFTER;
  } else {
    focused = focused_now;
    due = now - last_refresh >= RESCAN_PERIOD;
  }
  if (!due) return;
  last_refresh = now;
  backend->send(cmd::RescanInstalled{});
}

// The result says whether the event should lead to update notices and automatic updates after the
// queue is drained. Progress, cache and notice events return false, because they arrive without
// changing which updates exist.
bool LauncherUi::apply_event(toolkit::Context& ctx, protocol::Event event) {
  return std::visit(
      [&](auto&& e) -> bool {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::RepositoriesRefreshed>) {
          return apply_repositories(ctx, std::move(e.report));
        } else if constexpr (std::is_same_v<E, ev::RepositoryCandidate>) {
          auto& state = add_repository;
          // Success and failure each clear what the other left, so a candidate and an error are
          // not shown together.
          state.verifying = false;
          if (e.result.ok()) {
            state.candidate = std::move(*e.result);
            state.error.reset();
          } else {
            state.candidate.reset();
            state.error = e.result.error();
          }
          return true;
        } else if constexpr (std::is_same_v<E, ev::CacheReport>) {
          // The counter separates reports that answer a request to open the folder from ordinary
          // ones, whose errors are stored without a toast. The message is built before the folder
          // and error are moved into the stored state below.
          if (cache_opens_asked > 0) {
            --cache_opens_asked;
            // The runtime message the catalogs translate; the folder is named
            // as the backend gave it.
            if (e.error) toast(ctx, fmt::format("Couldn't open {}: {}", e.folder, *e.error), true);
          }
          download_cache =
              ov_settings::CacheState{std::move(e.folder), std::move(e.error), e.bytes, ctx.input_time(), e.busy,
                                      e.kept};
          return false;
        } else if constexpr (std::is_same_v<E, ev::MachineReport> || std::is_same_v<E, ev::RollbackAvailable> ||
                             std::is_same_v<E, ev::FitReport>) {
          return handle_machine_event(ctx, std::move(e));
        } else if constexpr (std::is_same_v<E, ev::ProductLatest>) {
          if (auto* en = entry(e.id)) {
            // A lookup that failed (offline, say) tells nothing newer: the
            // entry keeps what the last answer said, a release or that none
            // is published, and why this lookup failed.
            const auto* failed = std::get_if<protocol::latest_release::Failed>(&e.latest);
            // A failure is stored as the latest answer when there was none before or the previous
            // one had failed too. After a good answer it goes to lookup_failure, and the next good
            // answer clears it.
            if (failed && en->latest && !en->latest_failed()) {
              en->lookup_failure = failed->error;
            } else {
              en->latest = std::move(e.latest);
              en->from_source = e.from_source;
              en->lookup_failure.reset();
            }
          }
          return true;
        } else if constexpr (std::is_same_v<E, ev::LauncherUpdate>) {
          return apply_launcher_offer(std::move(e.release));
        } else if constexpr (std::is_same_v<E, ev::NoLauncherUpdate>) {
          // Must be read before the reset. It limits the toast to users who had an offer that is
          // now withdrawn.
          const bool had_offer = launcher_update.has_value();
          launcher_update.reset();
          if (dialog && std::holds_alternative<dialog::LauncherUpdate>(*dialog)) dialog.reset();
          if (had_offer && e.reason) toast(ctx, std::move(*e.reason), true);
          return had_offer;
        } else if constexpr (std::is_same_v<E, ev::Quit>) {
          quit_requested = true;
          return false;
        } else if constexpr (std::is_same_v<E, ev::Notices>) {
          announcements = std::move(e.announcements);
          alerts = std::move(e.alerts);
          return false;
        } else if constexpr (std::is_same_v<E, ev::InstalledState>) {
          if (auto* en = entry(e.id)) {
            en->installed = std::move(e.installed);
            en->scanned = true;
          }
          return true;
        } else if constexpr (std::is_same_v<E, ev::JobProgress>) {
          // The launcher's own job is kept apart from the product entries. Once it reports
          // progress, the dialog offering that update has done its job and closes.
          if (e.id == provider::current().launcher.key) {
            launcher_job = e.phase;
            if (dialog && std::holds_alternative<dialog::LauncherUpdate>(*dialog)) dialog.reset();
          } else if (auto* en = entry(e.id)) {
            en->job = e.phase;
          }
          return false;
        } else if constexpr (std::is_same_v<E, ev::PartialDownload>) {
          if (auto* en = entry(e.id)) {
            if (e.partial) en->partial = model::PartialBytes{e.partial->bytes, e.partial->total};
            else en->partial.reset();
          }
          return false;
        } else if constexpr (std::is_same_v<E, ev::DownloadReady>) {
          if (auto* en = entry(e.id)) en->download_ready = e.ready;
          return false;
        } else if constexpr (std::is_same_v<E, ev::Outcome>) {
          return apply_outcome(ctx, std::move(e));
        } else if constexpr (std::is_same_v<E, ev::PictureFetched>) {
          // A failed fetch is stored under the same key as a picture would be, so the map can tell
          // "failed" from "not fetched yet".
          details::Picture picture = details::picture::Failed{};
          if (e.result.ok()) {
            picture = details::picture::Ready{
                std::make_shared<const std::vector<std::uint8_t>>(std::move(*e.result))};
          } else {
            picture = details::picture::Failed{e.result.error()};
          }
          pictures[{std::move(e.id), std::move(e.picture)}] = std::move(picture);
          return true;
        } else if constexpr (std::is_same_v<E, ev::CheckStarted>) {
          checking = true;
          return false;
        } else {
          // An event type added to the variant without a branch above fails to compile here
          // instead of being treated as a finished check.
          static_assert(std::is_same_v<E, ev::CheckFinished>);
          checking = false;
          settings.last_check = e.checked_at;
          schedule_asked_at.reset();
          rate_limited_until = e.rate_limited_until;
          return true;
        }
      },
      std::move(event));
}

bool LauncherUi::apply_repositories(toolkit::Context& ctx, protocol::RepositoryReport report) {
  auto& list = settings.orvik.repositories;
  // Compares the user's present list with the one the report was made for, which may be older if
  // the user edited it meanwhile.
  const bool same_configuration = configuration(list) == configuration(report.repositories);

  // The backend's view of each repository (name, status, counts) is copied
  // into the user's list; what the user decides (enabled, core) stays.
  for (auto& mine : list) {
    for (const auto& theirs : report.repositories) {
      // All three must agree. A repository that kept its id but got another address or key does
      // not inherit the status of the old one.
      if (theirs.id != mine.id || theirs.url != mine.url || theirs.public_key != mine.public_key) continue;
      mine.name = theirs.name;
      mine.last_refresh = theirs.last_refresh;
      mine.product_count = theirs.product_count;
      mine.status = theirs.status;
      mine.conflicts = theirs.conflicts;
      break;
    }
  }

  if (!same_configuration) {
    // The user changed the list while the check ran: send it again (the
    // change still waits for its own check), and do not show products of a
    // list that is no longer wanted.
    if (repository_memo) repository_memo->sent.clear();
    return true;
  }

  // Entries are rebuilt after this succeeds; on failure the toast tells why and the existing
  // entries stay as they are.
  if (auto replaced = provider::dynamic::replace_repository_products(report.products); !replaced.ok()) {
    toast(ctx, replaced.error(), true);
    return false;
  }
  ov_launcher_feed::repositories::normalize_repositories(list);
  if (report.allowed_unsigned) unsigned_channel = true;
  rebuild_entries();
  want_catalog_glyphs(ctx);

  // The report names the apps the previous refresh of this process did not
  // have; one the user has seen (in an earlier run too) is not new to them.
  std::vector<std::string> new_apps;
  for (const auto& id : report.conflicts)
    if (!settings.orvik.seen_initialized || !settings.orvik.seen_apps.contains(ov_shell::navigation::seen_key(id)))
      new_apps.push_back(id);
  if (!new_apps.empty()) {
    const auto& catalog = provider::current();
    std::string names;
    for (const auto& id : new_apps) {
      if (!names.empty()) names += ", ";
      const auto* row = catalog.find_product(id);
      names += row ? std::string(row->name) : id;
    }
    // The names go in last, so that a name holding "{n}" stays as it is.
    std::string text = tr::fmt(tr::trn(language, new_apps.size(), "{n} new app: {apps}", "{n} new apps: {apps}"),
                               {{"apps", names}});
    toast(ctx, std::move(text), false);
  }
  return true;
}

void LauncherUi::rebuild_entries() {
  const auto& catalog = provider::current();
  // Filled on the side because entry() still searches the old vector during the loop. Going from
  // products A and B to B and C, B is cloned with its job and install state, C starts fresh and A
  // is dropped.
  std::vector<model::AppEntry> rebuilt;
  rebuilt.reserve(catalog.products.size());
  for (const auto& row : catalog.products) {
    if (const auto* old = entry(row.key)) {
      model::AppEntry kept = old->clone();
      // A kept entry still refers to its old row, so it is pointed at the one in the present
      // catalog.
      kept.product = &row;
      rebuilt.push_back(std::move(kept));
    } else {
      rebuilt.emplace_back(row);
    }
  }
  entries = std::move(rebuilt);
}

bool LauncherUi::apply_launcher_offer(core::release::Release release) {
  // An offer counts when there was none before or its version differs. If the same version is
  // offered twice, the second replaces the stored release but returns false, so the dialog does
  // not open again after being closed.
  const bool is_new = !launcher_update.has_value();
  const bool changed = !is_new && launcher_update->version != release.version;
  if (!is_new && !changed) {
    launcher_update = std::move(release);
    return false;
  }
  const bool auto_takes_it = settings.auto_update && capabilities.can_self_update;
  // The dialog opens when the update will not install itself, no other dialog is up and no
  // launcher job runs. It copies the release, which is moved away on the next line.
  if (!auto_takes_it && !dialog && !launcher_job) dialog = dialog::LauncherUpdate{release};
  launcher_update = std::move(release);
  return true;
}

bool LauncherUi::apply_outcome(const toolkit::Context& ctx, ev::Outcome outcome) {
  const bool for_launcher = outcome.id == provider::current().launcher.key;
  auto* en = entry(outcome.id);
  // The phase is saved before the job is cleared, because the wording of a cancellation below
  // depends on what was running.
  std::optional<protocol::JobPhase> phase;
  if (for_launcher) {
    phase = launcher_job;
    launcher_job.reset();
  } else if (en) {
    phase = en->job;
  }
  if (en) en->job.reset();

  if (outcome.result.ok()) {
    toast(ctx, std::move(*outcome.result), false);
    return true;
  }
  std::string error = outcome.result.error();
  // The backend reports these endings as fixed error texts, compared exactly. A pause gets no
  // toast, and a text matching none of the cases is shown unchanged as an error.
  if (error == "paused") return true;
  if (error == "cancelled") {
    std::string_view text = for_launcher        ? tr::t(language, "Update cancelled")
                            : is_removal(phase) ? tr::t(language, "Uninstall cancelled")
                                                : tr::t(language, "Download cancelled");
    toast(ctx, std::string(text), false);
  } else if (error == "Rollback cancelled") {
    // The rollback's own Cancel leaves the app as it was: a plain word, in
    // the window's language, not an error.
    toast(ctx, std::string(tr::t(language, "Rollback cancelled")), false);
  } else if (error == "install cancelled") {
    const bool kept = en && en->download_ready;
    toast(ctx,
          std::string(kept ? tr::t(language, "Install cancelled. The download is kept for the next try.")
                           : tr::t(language, "Install cancelled")),
          false);
  } else {
    toast(ctx, std::move(error), true);
  }
  return true;
}

// Turns big wheel movements into runs of small ones measured in points, keeping order and total
// distance. With 40 points per line, a turn of 3 lines is 120 points and becomes 30 events of 4
// points.
void split_wheel_events(std::vector<InputEvent>& events, float points_per_line, float page_height) {
  auto moving_wheel = [](const InputEvent& e) {
    const auto* w = std::get_if<WheelEvent>(&e);
    return w && w->phase == TouchPhase::Move;
  };
  bool any = false;
  for (const auto& e : events) any = any || moving_wheel(e);
  // Without a moving wheel event the list is left as it is and nothing is allocated.
  if (!any) return;

  std::vector<InputEvent> out;
  out.reserve(events.size());
  for (auto& e : events) {
    if (!moving_wheel(e)) {
      out.push_back(std::move(e));
      continue;
    }
    const WheelEvent w = std::get<WheelEvent>(e);
    const float factor = w.unit == WheelUnit::Point ? 1.0f
                         : w.unit == WheelUnit::Line ? points_per_line
                                                     : page_height;
    const toolkit::Vec2 points{w.delta.x * factor, w.delta.y * factor};
    // One step per 4 points of combined travel, rounded up, so neither axis exceeds 4 points per
    // event: 10 points give 2.5, thus 3 steps of about 3.33.
    const double n = std::ceil((std::fabs(double(points.x)) + std::fabs(double(points.y))) * 0.25);
    // Written as a negation so that NaN is caught along with zero, for which the loop would drop
    // the event. The upper bound keeps a huge delta from flooding the list; such events pass
    // through in their own unit.
    if (!(n >= 1.0) || n > 4096.0) {
      out.push_back(w);
      continue;
    }
    const auto count = static_cast<std::size_t>(n);
    const toolkit::Vec2 step{static_cast<float>(points.x / n), static_cast<float>(points.y / n)};
    for (std::size_t i = 0; i < count; ++i)
      out.push_back(WheelEvent{WheelUnit::Point, step, TouchPhase::Move, w.modifiers});
  }
  events = std::move(out);
}

// Applies when motion is reduced; otherwise the events stay untouched. A page is as high as the
// screen given with the input, or the last laid-out display if none was given.
void LauncherUi::raw_input(const toolkit::Context& ctx, RawWheelInput& input) const {
  if (!reduce_motion) return;
  const float page = input.screen_rect ? input.screen_rect->height() : viewport_height(ctx);
  split_wheel_events(input.events, input.points_per_line, page);
}

}  // namespace kelvane_launcher_ui::app
