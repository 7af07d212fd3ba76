#pragma once
// The controls through which the user acts on one app: one primary control
// chosen from the app's state (install, update, retry, resume, open, or a
// disabled control saying why nothing can be done), the progress bar with
// its pause and cancel buttons while a job runs, then the app's "…" menu.
// Every place that shows an app uses the same controls; the caller decides
// only the width and the compact flag. Clicks return the commands they ask
// for, which the caller hands to the window's logic (`app::send_asked`);
// nothing waits: the answers change the entry, and with it the controls, on
// a later frame.
//
// The deciding functions return plain data and are tested without pixels;
// `actions_in` only paints what they return and returns what was clicked.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/asked.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "kelvane_launcher_core/protocol.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::actions {

namespace core = kelvane_launcher_core;

// What the menu button and a glyph button take beside the primary control.
inline constexpr float SIDE_BUTTON = 34.0f;

// The app counts as installed in these three states only.
bool installed(model::Status status);

struct Widths {
  float primary = 0;   // least width of every primary or disabled button
  float progress = 0;  // the progress bar
  float resume = 0;    // the "Resume" button
  bool operator==(const Widths&) const = default;
};
// From the caller's width and the style's horizontal item spacing.
Widths widths(float width, float spacing);

// 100 × done / total in single precision, rounded, with "%".
std::string percent(std::uint64_t done, std::uint64_t total);
// "{done} of {total}" with both sizes, or the done size alone when the total
// is not known.
std::string size_text(i18n::lang::Lang lang, std::uint64_t done, std::uint64_t total);

enum class JobColor : std::uint8_t { Product, Warning };
enum class JobButton : std::uint8_t {
  PauseDownload,   // pause glyph, "Pause download" → Pause
  CancelDownload,  // cross glyph, "Cancel download" → Cancel
  Cancel,          // cross glyph, "Cancel" → Cancel
};

// The bar of a running job and the glyph buttons after it.
struct JobView {
  std::string text;               // translated
  std::optional<float> fraction;  // nothing: the bar moves on its own
  JobColor color = JobColor::Product;
  std::vector<JobButton> buttons;  // in drawing order
  bool operator==(const JobView&) const = default;
};
JobView job_view(i18n::lang::Lang lang, const core::protocol::JobPhase& phase, float progress_width);

// The "Resume" button of an unfinished download.
struct ResumeView {
  std::string text;  // translated
  std::string hint;  // hover text
  bool operator==(const ResumeView&) const = default;
};
ResumeView resume_view(i18n::lang::Lang lang, const model::PartialBytes& partial, float resume_width);

enum class Click : std::uint8_t { None, Install, Launch, OpenUrl };

// The one primary control when neither a job nor a resumable download is
// there.
struct Control {
  std::string text;  // translated
  widgets::ButtonKind kind = widgets::ButtonKind::Secondary;
  bool disabled = false;
  Click click = Click::None;
  std::string hint;  // hover text, may be empty
  std::string url;   // for OpenUrl
  bool operator==(const Control&) const = default;
};
Control primary_control(const app::LauncherUi& ui, const model::AppEntry& entry, model::Status status);

enum class Path : std::uint8_t { Job, Resume, Primary };
Path path_of(const app::LauncherUi& ui, const model::AppEntry& entry);

// Draws the row of controls into `area` (a left-to-right row of the
// caller's) within `width` points, and returns the commands clicked in this
// frame, the menu's last. `compact` is handed to the app's menu, which shows
// its links only then.
app::Asked actions_in(app::LauncherUi& ui, toolkit::Ui& area, const model::AppEntry& entry, model::Status status,
                      bool compact, float width);

}  // namespace kelvane_launcher_ui::actions
