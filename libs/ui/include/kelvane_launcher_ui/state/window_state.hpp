#pragma once
// The window's state, one plain struct per feature. `LauncherUi` is made of
// them, and they hold everything the window keeps from frame to frame: what
// the toolkit's per-window memory held before lives here too, so that it
// lasts as long as the window state and not as long as one window.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/state/dialog.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/state/ov_about_state.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/state/ov_settings_cache.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "ov_machine/model.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvane_launcher_ui::app {

// A short timed message in a corner of the window. The text is English (or
// already translated) and goes through `msg` when drawn.
struct Toast {
  std::string text;
  double expires_at = 0.0;  // input-clock seconds
  bool error = false;
  bool operator==(const Toast&) const = default;
};

// (app identifier, version label): one started automatic update.
using AutoKey = std::pair<std::string, std::string>;
// (app identifier, picture name).
using PictureKey = std::pair<std::string, std::string>;

// The catalog's apps as this computer and backend see them.
struct AppsState {
  std::vector<model::AppEntry> entries;
  std::optional<ov_machine::model::Profile> machine;
  kelvane_launcher_core::protocol::Capabilities capabilities;
  kelvane_launcher_core::platform::Platform platform;
};

// The keys of the catalog's apps that have a details page, for the catalog
// they were made of.
struct DetailsKeys {
  const kelvane_launcher_core::catalog::provider::Catalog* catalog = nullptr;
  std::unordered_set<std::string_view> keys;
};

// The central list: the search text, and what its rows ask in every frame.
struct ListState {
  std::string search;
  DetailsKeys details_keys;
};

// The details drawer and its pictures.
struct DrawerState {
  // The app whose details drawer is open; the app whose content it shows,
  // which stays while the drawer slides out.
  std::optional<std::string> details;
  std::optional<std::string> details_shown;
  std::map<PictureKey, details::Picture> pictures;
  // The picture the details gallery shows, and whether the full-window
  // viewer is open over it.
  std::size_t gallery_index = 0;
  bool lightbox_open = false;
  bool drawer_click = false;
};

// The branded navigation panel, and the timers that mark new apps seen.
struct NavigationState {
  // The navigation's rows and apps for the window's state now, worked out
  // again only when that state changed.
  mutable ov_shell::navigation::NavigationMemo navigation_memo;
  // The number of the frame `ui` is drawing, 0 between frames: a frame asks
  // for the navigation several times, and checks once all it was made from.
  std::uint64_t drawing_frame = 0;
  ov_shell::badges::SeenTimers seen_timers;
};

struct ToastState {
  std::vector<Toast> toasts;  // oldest first, at most MAX_TOASTS
  // The input time of the frame whose logic ran last: what a toast raised
  // while the frame draws (by a view's request) counts its time from.
  double frame_time = 0.0;
};

// The open dialog and what the dialogs show besides the settings. The
// backend's answers land here whether a window is open or not, so that the
// next window's dialog shows them.
struct DialogState {
  std::optional<Dialog> dialog;
  // The About dialog's page and opening time; each opening starts afresh.
  ov_about::AboutState about;
  // The Add repository dialog, drawn over the others while it is open, and
  // the backend's answer to its check.
  ov_shell::repositories::AddRepositoryState add_repository;
  // The backend's last download-cache report; nothing until the Settings
  // dialog first asks for one.
  std::optional<ov_settings::CacheState> download_cache;
  // Requests to open the download folder that the backend has not answered
  // yet: their failure is told in a toast, wherever the request came from.
  std::uint32_t cache_opens_asked = 0;
};

// The feed's notices above the list.
struct NoticeState {
  std::vector<kelvane_launcher_core::feed::Notice> announcements;
  std::vector<kelvane_launcher_core::feed::Notice> alerts;
};

// Update checks, their schedule, automatic updates, and the launcher's own
// update.
struct UpdateState {
  std::optional<kelvane_launcher_core::release::Release> launcher_update;
  std::optional<kelvane_launcher_core::protocol::JobPhase> launcher_job;
  std::optional<kelvane_launcher_core::protocol::BackendOptions> sent_options;
  std::set<AutoKey> auto_queued;
  std::optional<std::int64_t> rate_limited_until;
  std::int64_t last_refresh = 0;  // 0: not yet set
  // When the schedule last asked for a check that has not finished yet.
  std::optional<std::int64_t> schedule_asked_at;
  bool checking = false;
  bool started = false;
  bool focused = true;
  bool quit_requested = false;
};

// The repository list last sent to the backend. Emptied when a report
// showed that the backend worked from another list, so that the next frame
// sends it again.
struct RepositoryMemo {
  ov_shell::repositories::Configuration sent;
  // The user changed the list: a check is sent once none runs, so that the
  // list shows what the new configuration offers.
  bool recheck = false;
};

struct RepositoryState {
  // Absent until the first send.
  std::optional<RepositoryMemo> repository_memo;
  bool unsigned_channel = false;
};

// Language, fonts, theme and motion as the window last applied them.
struct LookState {
  // The window's language of this frame, resolved from the settings' code
  // (kept in `language_setting`) by `LauncherUi::resolve_language`.
  i18n::lang::Lang language = i18n::lang::Lang::english();
  std::string language_setting;
  // The Chinese or Japanese language whose system font the window's fonts
  // hold besides the English row's; nothing: the English row's alone.
  std::optional<i18n::lang::Lang> font_language;
  // The language whose texts the font atlas was last given.
  std::optional<i18n::lang::Lang> glyph_language;
  std::optional<bool> applied_reduce_motion;
  std::optional<theme::ThemeChoice> applied_theme;
  double reduce_motion_poll_at = 0.0;
  bool reduce_motion = false;
  bool theme_applied = false;
  // False right after fonts were installed: the next frame only repaints,
  // since fonts take effect one frame late.
  bool fonts_ready = false;
};

}  // namespace kelvane_launcher_ui::app
