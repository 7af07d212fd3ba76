#pragma once
// The notices above the list of apps: the red strip while unsigned documents
// are trusted, the bar that offers the launcher's own update (and then shows
// its progress), and the release feed's announcements until dismissed.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::app {

// The panel colour of the unsigned-channel banner.
inline constexpr toolkit::Color32 UNSIGNED_BANNER_FILL{150, 0, 0, 255};
inline constexpr float UPDATE_BAR_PROGRESS_WIDTH = 220.0f;
inline constexpr float UPDATE_BAR_ROW_HEIGHT = 34.0f;

// The two lines of the unsigned-channel banner, in the banner panel the
// frame gives (its fill and margins are the frame's).
void unsigned_banner(LauncherUi& ui, toolkit::Ui& panel);

// What the update bar shows for the launcher's own job.
struct UpdateBarJob {
  std::string label;              // translated and filled in
  std::optional<float> fraction;  // nothing: indeterminate
  bool cancel = false;            // the job waits and can be called off
  bool operator==(const UpdateBarJob&) const = default;
};
UpdateBarJob update_bar_job(kelvane_launcher_ui::i18n::lang::Lang lang,
                            const kelvane_launcher_core::protocol::JobPhase& phase);

// The installer formats the launcher offers for its own download, in order.
std::span<const kelvane_launcher_core::platform::PackageKind> launcher_kinds(
    kelvane_launcher_core::platform::Os os);

// Where "Download" leads: the launcher's own asset for this computer, else
// the release's web page.
std::string launcher_download_url(const kelvane_launcher_core::release::Release& release,
                                  const std::optional<kelvane_launcher_core::platform::Platform>& platform,
                                  std::string_view launcher_key);

// What the launcher-update bar did in one frame.
struct UpdateBar {
  bool drawn = false;  // the frame then leaves its space under it
  Asked asked;         // its update or cancel button's command
};
// The launcher-update bar, while an update is offered and no dialog is open.
UpdateBar launcher_update_bar(LauncherUi& ui, toolkit::Ui& area);

// The announcements not dismissed, in feed order.
std::vector<kelvane_launcher_core::feed::Notice> visible_announcements(const LauncherUi& ui);

// One framed box per announcement not dismissed, each followed by 8 points.
void announcements(LauncherUi& ui, toolkit::Ui& area);

}  // namespace kelvane_launcher_ui::app
