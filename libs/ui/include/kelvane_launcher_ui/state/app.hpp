#pragma once
// The launcher window's state from frame to frame: the user's settings, one
// view-model per catalog product, the backend handle, the open dialog, the
// toasts, the fetched pictures, the launcher's own update offer, and the
// bookkeeping of the update schedule and of automatic updates. Built once
// per process and kept while no window exists; the shell runs `logic` first
// in every frame, and the drawing code reads and changes the fields.
#include "kelvane_launcher_ui/state/dialog.hpp"
#include "kelvane_launcher_ui/state/host.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/language.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_navigation_rows.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "kelvane_launcher_ui/state/window_state.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "kelvane_launcher_core/details.hpp"
#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "ov_machine/model.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane_launcher_ui::app {

namespace core = kelvane_launcher_core;

inline constexpr double TOAST_SECONDS = 4.5;
inline constexpr double ERROR_TOAST_SECONDS = 8.0;
inline constexpr std::size_t MAX_TOASTS = 4;

// Update-check intervals of the schedule, in seconds.
inline constexpr std::int64_t DAILY_CHECK_INTERVAL = 86'400;
inline constexpr std::int64_t WEEKLY_CHECK_INTERVAL = 604'800;
inline constexpr std::int64_t GENERIC_CHECK_INTERVAL = 300;
// Rescans of installed apps: after a regained focus once this many seconds
// passed, and otherwise at this period.
inline constexpr std::int64_t FOCUS_RESCAN_AFTER = 29;  // more than this
inline constexpr std::int64_t RESCAN_PERIOD = 300;
// A scheduled check that the backend did not start is asked for again after
// this many seconds, not in every frame.
inline constexpr std::int64_t SCHEDULE_RETRY_SECONDS = 60;
// The logic runs at least this often while nothing else wakes the window.
inline constexpr double IDLE_REPAINT_SECONDS = 60.0;

// Mouse-wheel input of one frame, as the window framework hands it over
// before the toolkit sees it; only the wheel events are rewritten.
enum class WheelUnit : std::uint8_t { Point = 0, Line = 1, Page = 2 };
enum class TouchPhase : std::uint8_t { Start = 0, Move = 1, End = 2, Cancel = 3 };
struct WheelEvent {
  WheelUnit unit = WheelUnit::Point;
  toolkit::Vec2 delta;
  TouchPhase phase = TouchPhase::Move;
  std::uint8_t modifiers = 0;  // the framework's modifier bits, passed through
  bool operator==(const WheelEvent&) const = default;
};
// Any other input event; kept as it is, in its place.
struct OtherEvent {
  std::uint32_t kind = 0;
  bool operator==(const OtherEvent&) const = default;
};
using InputEvent = std::variant<WheelEvent, OtherEvent>;
struct RawWheelInput {
  std::vector<InputEvent> events;
  std::optional<toolkit::Rect> screen_rect;
  float points_per_line = 40.0f;  // the framework's scroll factor for line deltas
};

// The window state: the backend, the user's settings and one struct per
// feature. The feature structs are bases, so that code reads `ui.checking`
// as before, while a view that needs one feature can take just its struct.
class LauncherUi : public AppsState,
                   public ListState,
                   public DrawerState,
                   public NavigationState,
                   public ToastState,
                   public DialogState,
                   public NoticeState,
                   public UpdateState,
                   public RepositoryState,
                   public LookState {
 public:
  // Installs the window's fonts for the settings' language (or the system's)
  // and asks the backend once for its capabilities and platform. Never fails.
  LauncherUi(toolkit::Context& ctx, std::unique_ptr<core::protocol::Backend> backend,
             settings::Settings settings);
  LauncherUi(LauncherUi&&) = default;
  LauncherUi& operator=(LauncherUi&&) = default;

  // ---- the frame ----
  // Draws the whole window from the state, after `logic` in the same frame:
  // brings language, fonts, theme and motion in line with the settings,
  // then cuts the title bar, banner, branded strips, navigation panel and
  // footer from the window's edges and lists the apps in the rest, with
  // dialogs, toasts and a drawn border over it.
  void ui(toolkit::Ui& root, const Host& host);
  // The keys the central list shows this frame, in display order.
  std::vector<std::string> list_keys() const;
  // The branded list rows of these keys (keys without an entry draw nothing).
  void ov_list(toolkit::Ui& area, const std::vector<std::string>& keys);
  // The card grid of these keys across the list's width (keys without an
  // entry leave their cell empty); a click on a card opens its details.
  void card_grid(toolkit::Ui& list, const std::vector<std::string>& keys);
  // The title bar of the generic mode: logo, subtitle, view switch, links,
  // check and settings buttons, and window buttons for a drawn title bar.
  void header(toolkit::Ui& bar, TitleBar kind, float height);
  // The generic filter cells, "Update all", the search field and, in the
  // grid, the sort choice, across the row's width.
  void filter_toolbar(toolkit::Ui& row);
  // The generic table of these keys, its header sorting the list.
  void table(toolkit::Ui& list, const std::vector<std::string>& keys);

  // ---- details drawer ----
  // The drawer of the app in `details` over the window's content rectangle
  // `content`, with its scrim (the picture viewer comes later). Asks the
  // backend for the app's pictures once per opening.
  void details_drawer(toolkit::Context& ctx, const toolkit::Rect& content);
  // The drawer's head: label and close button, icon, name, group, version,
  // build fit, actions and links.
  void details_hero(toolkit::Ui& ui, const model::AppEntry& entry,
                    const core::details::AppDetails& record);
  void release_section(toolkit::Ui& ui, const model::AppEntry& entry, const core::details::AppDetails& record);
  // The large picture with its arrows, caption line and thumbnails.
  void gallery(toolkit::Ui& ui, std::string_view app, std::span<const core::details::Screenshot> shots,
               const theme::Palette& palette, toolkit::Color32 color);
  // The picture viewer of the open drawer, over everything else the frame
  // drew; the frame runs it last.
  void details_lightbox(toolkit::Context& ctx, const toolkit::Rect& content);
  // The full-window picture viewer over `content`.
  void lightbox(toolkit::Context& ctx, const toolkit::Rect& content, std::string_view app,
                std::span<const core::details::Screenshot> shots);
  // The picture's drawable image while its bytes are here and decoded.
  std::optional<images::Picture> picture_source(toolkit::Context& ctx, std::string_view app,
                                                std::string_view name) const;
  // The picture's error text when it failed.
  std::optional<std::string> failure(std::string_view app, std::string_view name) const;

  // ---- branded shell ----
  // The title bar's contents: the launcher's name, and the window buttons
  // when the window draws its own title bar.
  void ov_title_bar(toolkit::Ui& bar, TitleBar kind);
  // Control+R, then the menu bar and the toolbar as two top panels.
  void ov_shell(toolkit::Context& ctx, toolkit::PanelLayout& layout, const Host& host);
  // The four menus of the branded menu bar, drawn into the menu bar strip.
  void ov_menus(toolkit::Ui& bar, const Host& host);
  // The apps "Update all" would update, in catalog order.
  std::vector<std::string> ov_update_ids() const;
  // Sends one install for each of ov_update_ids that is not build-blocked.
  void ov_update_all();

  // ---- per-frame logic ----
  // Runs first in every frame, also without a window. `focused` is whether
  // the window has the input focus; nothing counts as focused.
  // The one way fonts reach a window's context: the English row's, with
  // `cjk` also that language's system font. They show from the next frame
  // on, so the next frame only repaints.
  void install_fonts(toolkit::Context& ctx, std::optional<i18n::lang::Lang> cjk);
  // Gives a window's context the texts of the window's language and the
  // catalog's names, so that its first atlas has their characters.
  void want_glyphs(toolkit::Context& ctx);
  void logic(toolkit::Context& ctx, const Host& host, std::optional<bool> focused = std::nullopt);
  // Resolves the window's language from the settings into `language`: the
  // logic does so first in every frame (`fresh`); later in the frame only a
  // changed choice is resolved again. Views and dialogs hand it to the
  // translation calls; nothing else holds the window's language.
  void resolve_language(bool fresh = false);
  // While the system asks for reduced motion, splits coarse wheel steps into
  // runs of steps of at most 4 points with the same total.
  void raw_input(const toolkit::Context& ctx, RawWheelInput& input) const;

  // ---- update checks ----
  // The user's check: forced, followed by a rescan; every available update
  // may be started automatically again.
  void check_now();
  // Visible apps with an update available (the tray shows it).
  std::size_t update_count() const;
  void trigger_auto_updates();
  // The schedule's interval in seconds, nothing when checks run only on request.
  std::optional<std::int64_t> check_interval() const;

  // ---- toasts ----
  // Lasts 4.5 seconds of the input clock, an error 8; the oldest of more
  // than four goes.
  void toast(const toolkit::Context& ctx, std::string text, bool error);
  void toast(const toolkit::Context& ctx, std::string_view text, bool error) {
    toast(ctx, std::string(text), error);
  }
  void toast(const toolkit::Context& ctx, const char* text, bool error) { toast(ctx, std::string(text), error); }
  // The same in the frame whose logic ran last.
  void toast(std::string text, bool error);

  // ---- machine events ----
  // Takes MachineReport, RollbackAvailable and FitReport; true when the
  // event counts for notifications and automatic updates.
  bool handle_machine_event(const toolkit::Context& ctx, core::protocol::Event event);

  // ---- branded navigation, new-app marks and badges ----
  // The apps the branded list shows for a navigation row and the search text.
  std::vector<std::string> navigation_app_ids(std::string_view row) const;
  std::vector<std::string> ov_navigation_ids_matching(std::string_view row,
                                                      const std::vector<std::string>& matching) const;
  bool ov_in_navigation(const model::AppEntry& entry, std::string_view row) const;
  std::vector<ov_shell::navigation::NavigationRow> ov_navigation_rows() const;
  bool ov_is_new(std::string_view key) const;
  // Takes this frame's Control+F and, while nothing else owns them, the
  // arrow keys from the input.
  ov_shell::navigation::NavigationKeys ov_navigation_keys(toolkit::Context& ctx) const;
  // Adds the side panel at the start edge (the end edge in Arabic) and
  // stores its width; the rectangle it took, nothing while it is hidden.
  std::optional<toolkit::Rect> ov_navigation(toolkit::PanelLayout& layout,
                                             const ov_shell::navigation::NavigationKeys& keys);
  // Draws an app's badges on its card or row and runs its seen timer.
  void ov_catalog_badges(toolkit::Ui& ui, const model::AppEntry& entry);

  // ---- panels of the settings dialogs ----
  void computer_panel(toolkit::Ui& ui) const;
  void about_panel(toolkit::Ui& ui);
  void open_about(toolkit::Context& ctx);

  // Applies one backend event; true when it counts for the notification
  // pass and automatic updates.
  bool apply_event(toolkit::Context& ctx, core::protocol::Event event);
  // Announces updates not announced before (one notification per batch)
  // and records them in the settings' `notified`.
  void notify_new_updates(const Host& host);
  // The first entry with this product identifier, or nullptr.
  model::AppEntry* entry(std::string_view id);
  const model::AppEntry* entry(std::string_view id) const;
  // The status every view shows, with this backend's platform and abilities.
  model::Status status_of(const model::AppEntry& entry) const;

  // ---- state (and the feature structs above) ----
  std::unique_ptr<core::protocol::Backend> backend;
  settings::Settings settings;

 private:
  void sync_repositories();
  void sync_options();
  void rescans(std::int64_t now, bool focused_now);
  void run_schedule(std::int64_t now);
  bool apply_repositories(toolkit::Context& ctx, core::protocol::RepositoryReport report);
  bool apply_launcher_offer(core::release::Release release);
  bool apply_outcome(const toolkit::Context& ctx, core::protocol::event::Outcome outcome);
  void rebuild_entries();

  // The navigation's rows and apps for the window's state now, worked out
  // again only when that state changed.
  const ov_shell::navigation::NavigationMemo& navigation() const;

  mutable model::EntryIndex entry_index_;
  // The atlas gets a language's texts (once per language and window) and
  // the catalog's names before a frame draws them, so that they never show
  // as "?" first.
  void want_language_glyphs(toolkit::Context& ctx, i18n::lang::Lang lang);
  void want_catalog_glyphs(toolkit::Context& ctx) const;
};

// True exactly when the variable holds "1".
bool unsigned_allowed_by(const char* value);

// The label under which an app's found release is announced and queued:
// the branded release label, else the release's version label.
std::string release_label(const model::AppEntry& entry, const core::release::Release& release);

// The wheel rewrite on its own: `page_height` serves page deltas.
void split_wheel_events(std::vector<InputEvent>& events, float points_per_line, float page_height);

}  // namespace kelvane_launcher_ui::app
