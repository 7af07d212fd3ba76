/*
 * Decides what the action area of an app shows and turns clicks there into commands. actions_in()
 * asks path_of() for one of three layouts: a running job, a partial download to resume, or a
 * single primary control. job_view(), resume_view() and primary_control() work out texts, colors
 * and buttons without drawing, and actions_in() draws them and collects the commands. The commands
 * are returned to the caller and not carried out here; only a download link is opened directly.
 */
#include "kelvane_launcher_ui/views/actions.hpp"

#include "kelvane_launcher_ui/views/app_menu.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/progress.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/widgets/widgets.hpp"

#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace kelvane_launcher_ui::actions {

namespace provider = core::catalog::provider;
namespace tr = i18n::translate;
namespace jp = core::protocol::job_phase;
namespace lr = core::protocol::latest_release;
namespace cmd = core::protocol::command;
using model::Status;

namespace {

constexpr std::string_view DOT = " · ";

// The English text is itself the key of the translation. The result is an owned copy, which
// Control and the views can keep.
std::string t(i18n::lang::Lang lang, std::string_view english) { return std::string(tr::t(lang, english)); }

std::string_view os_name(core::platform::Os os) {
  switch (os) {
    case core::platform::Os::Windows: return "Windows";
    case core::platform::Os::MacOs: return "macOS";
    case core::platform::Os::Linux: return "Linux";
    case core::platform::Os::FreeBsd: return "FreeBSD";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// Leaves `click` at its default; actions_in() handles disabled controls before it looks at clicks.
Control disabled(i18n::lang::Lang lang, std::string_view english) {
  Control c;
  c.text = t(lang, english);
  c.kind = widgets::ButtonKind::Secondary;
  c.disabled = true;
  return c;
}

// An app whose lookup failed before any answer arrived: nothing is known
// of it, and the control says why on hover.
Control unchecked(i18n::lang::Lang lang, const model::AppEntry& entry) {
  Control c = disabled(lang, "Couldn't check yet");
  if (const std::string* why = entry.lookup_error(); why && !why->empty())
    c.hint = tr::fmt(tr::t(lang, "Couldn't check for updates: {f}"), {{"f", *why}});
  return c;
}

Control open_control(i18n::lang::Lang lang) {
  Control c;
  c.text = t(lang, "Open");
  c.kind = widgets::ButtonKind::Secondary;
  c.click = Click::Launch;
  return c;
}

// Serves install, update and both retries alike: Click::Install becomes one InstallOrUpdate
// command, and only text and hint differ.
Control install_control(std::string text, std::string hint = {}) {
  Control c;
  c.text = std::move(text);
  c.kind = widgets::ButtonKind::Primary;
  c.click = Click::Install;
  c.hint = std::move(hint);
  return c;
}

// A repository product this launcher cannot handle: dropped from its
// repository's list, or of a source kind this version does not know.
bool unsupported_repository_app(std::string_view key) {
  auto product = provider::dynamic::repository_product(key);
  // A key that is no repository product counts as supported.
  if (!product) return false;
  return product->kept_installed || std::holds_alternative<core::repository::Unsupported>(product->source);
}

toolkit::Color32 product_color(const model::AppEntry& entry) {
  const auto& c = entry.product->accent;
  return {c.r, c.g, c.b, 255};
}

}  // namespace

// An available update implies an installed copy. Checking and Unchecked answer false, so callers
// treat such an app as not installed.
bool installed(Status status) {
  return status == Status::UpToDate || status == Status::UpdateAvailable || status == Status::Installed;
}

// The first width leaves room for one side button, the other two for two of them with their
// spacing. The lower bounds win over `width`: in a very narrow area the row becomes wider than
// asked rather than its main part unreadable.
Widths widths(float width, float spacing) {
  return {std::max(width - SIDE_BUTTON - spacing, 120.0f),
          std::max(width - 2 * (spacing + SIDE_BUTTON) - 4, 100.0f),
          std::max(width - 2 * (spacing + SIDE_BUTTON), 90.0f)};
}

std::string percent(std::uint64_t done, std::uint64_t total) {
  // A total of 0 stands for an unknown size and would otherwise divide by zero.
  if (total == 0) return "0%";
  const float p = 100.0f * static_cast<float>(done) / static_cast<float>(total);
  // Rounded to the nearest whole number: 1 of 3 gives 33%, 2 of 3 gives 67%, and 999 of 1000
  // already reads 100%. Nothing is clamped, so `done` above `total` shows more than 100%.
  return std::to_string(static_cast<long long>(std::round(p))) + "%";
}

std::string size_text(i18n::lang::Lang lang, std::uint64_t done, std::uint64_t total) {
  if (total == 0) return widgets::human_bytes(done);
  return tr::fmt(tr::t(lang, "{done} of {total}"),
                 {{"done", widgets::human_bytes(done)}, {"total", widgets::human_bytes(total)}});
}

// Maps a job phase to bar, text and buttons, with `w` being the width of the bar the text must
// fit. Phases that set no buttons (verifying, installing, removing) can't be interrupted from
// here.
JobView job_view(i18n::lang::Lang lang, const core::protocol::JobPhase& phase, float w) {
  JobView v;
  auto fraction = [](std::uint64_t done, std::uint64_t total) -> std::optional<float> {
    // No fraction, rather than 0, tells the progress bar that the size is unknown.
    if (total == 0) return std::nullopt;
    return static_cast<float>(done) / static_cast<float>(total);
  };
  if (const auto* d = std::get_if<jp::Downloading>(&phase)) {
    v.fraction = fraction(d->done, d->total);
    if (d->total > 0) {
      const std::string p = percent(d->done, d->total);
      // The narrower the bar, the less it says. For 50 of 200 bytes, a width of 140 shows the
      // percentage and the total, 180 shows done, total and 25%, and 200 or more puts
      // "Downloading" in front of that.
      if (w < 150) {
        v.text = tr::fmt(tr::t(lang, "{done} of {total}"), {{"done", p}, {"total", widgets::human_bytes(d->total)}});
      } else if (w < 200) {
        v.text = size_text(lang, d->done, d->total) + std::string(DOT) + p;
      } else {
        v.text = t(lang, "Downloading") + " " + size_text(lang, d->done, d->total) + std::string(DOT) + p;
      }
    } else {
      v.text = w < 200 ? widgets::human_bytes(d->done) : t(lang, "Downloading") + " " + widgets::human_bytes(d->done);
    }
    v.buttons = {JobButton::PauseDownload, JobButton::CancelDownload};
  } else if (const auto* r = std::get_if<jp::Reconnecting>(&phase)) {
    v.fraction = fraction(r->done, r->total);
    v.text = w < 200 ? t(lang, "Reconnecting…") : t(lang, "Reconnecting…") + " " + size_text(lang, r->done, r->total);
    // Makes actions_in() draw the bar in the theme's warning color instead of the product's own.
    v.color = JobColor::Warning;
    v.buttons = {JobButton::PauseDownload, JobButton::CancelDownload};
  } else if (std::holds_alternative<jp::Verifying>(phase)) {
    v.text = t(lang, "Verifying checksum…");
  } else if (std::holds_alternative<jp::Waiting>(phase)) {
    v.text = t(lang, "Waiting for another app…");
    v.buttons = {JobButton::Cancel};
  } else if (std::holds_alternative<jp::Installing>(phase)) {
    v.text = t(lang, "Installing…");
  } else {
    // Every phase not tested above ends up here, so a new phase needs its own branch or it will
    // read as a removal.
    v.text = t(lang, "Removing…");
  }
  return v;
}

ResumeView resume_view(i18n::lang::Lang lang, const model::PartialBytes& partial, float r) {
  // Empty when the total is unknown, since a percentage would then always read 0%.
  const std::string suffix = partial.total > 0 ? std::string(DOT) + percent(partial.done, partial.total) : "";
  ResumeView v;
  if (r < 150) {
    v.text = t(lang, "Resume");
  } else if (r < 220) {
    v.text = t(lang, "Resume") + suffix;
  } else {
    v.text = t(lang, "Resume download") + suffix;
  }
  // The hint carries the byte counts at every width, so a button shortened to "Resume" still lets
  // the user find out how much is there.
  v.hint = partial.total > 0
               ? tr::fmt(tr::t(lang, "{done} of {total} downloaded"),
                         {{"done", widgets::human_bytes(partial.done)}, {"total", widgets::human_bytes(partial.total)}})
               : tr::fmt(tr::t(lang, "{done} downloaded"), {{"done", widgets::human_bytes(partial.done)}});
  return v;
}

// The order matters: a running job hides a partial download of the same app. A partial download is
// offered only where this launcher can install and the build isn't blocked; otherwise the entry
// falls back to its primary control, which explains the state.
Path path_of(const app::LauncherUi& ui, const model::AppEntry& entry) {
  if (entry.job) return Path::Job;
  if (entry.partial && ui.capabilities.can_install && !model::build_blocked(entry)) return Path::Resume;
  return Path::Primary;
}

// Picks the one main button by a chain of early returns, so the order of the checks is their
// priority. Special cases of the branded provider come first, then blocked builds, then launchers
// that can't install, and only then the plain status.
Control primary_control(const app::LauncherUi& ui, const model::AppEntry& entry, Status status) {
  const bool branded = provider::current().branded;
  const bool is_installed = installed(status);
  const bool blocked = model::build_blocked(entry);
  const std::string_view key = entry.key();

  if (branded) {
    if (unsupported_repository_app(key))
      return is_installed ? open_control(ui.language)
                          : disabled(ui.language, "Not supported by this Orvik Launcher version");
    // Tested ahead of the status, so such an entry shows "Open" even when its status is
    // UpdateAvailable.
    if (ov_shell::tamsel_open_to_update(entry)) return open_control(ui.language);
    // True only once a lookup has answered. While it is still pending or has failed, the entry
    // must not claim "Coming soon" and goes on to the checks below.
    const bool found_or_none = entry.latest && !entry.latest_failed();
    // A blocked build is left out here so that it reaches the "Build blocked" answer just below.
    if (!is_installed && found_or_none && !entry.has_download(ui.platform) && !blocked)
      return disabled(ui.language, "Coming soon");
  }
  // A block stops new installs and updates, but a copy that is already installed can still be
  // opened.
  if (blocked) return is_installed ? open_control(ui.language) : disabled(ui.language, "Build blocked");

  // Without the ability to install, the best offer is a link to the file for this platform. States
  // with no usable answer yet return first; the rest look for a matching asset and end at "Not
  // available" when there is none.
  if (!ui.capabilities.can_install) {
    if (status == Status::Checking) return disabled(ui.language, "Checking…");
    if (status == Status::ComingSoon) return disabled(ui.language, "Coming soon");
    if (status == Status::Unchecked) return unchecked(ui.language, entry);
    if (const auto* release = entry.found_release()) {
      // Asset names may start with the app's key or with any of the product's additional prefixes.
      std::vector<std::string> prefixes{std::string(key)};
      for (auto p : entry.product->asset_prefixes) prefixes.emplace_back(p);
      auto picked = core::platform::pick_asset(*release, prefixes, ui.platform, model::default_kinds(ui.platform.os));
      // Two things can be missing, the pick itself and the asset within it; both lead to "Not
      // available".
      if (picked && picked->asset) {
        Control c;
        c.text = tr::fmt(tr::t(ui.language, "Download for {os}"), {{"os", os_name(ui.platform.os)}});
        c.kind = widgets::ButtonKind::Primary;
        c.click = Click::OpenUrl;
        c.url = picked->asset->url;
        return c;
      }
    }
    return disabled(ui.language, "Not available");
  }

  // Shown when a finished download is still on disk. It is passed through t(), so changing the
  // wording also changes the key its translations are found by.
  constexpr std::string_view RETRY_HINT = "The download is still here. It's checked again, then installed.";
  switch (status) {
    case Status::Checking:
      return disabled(ui.language, "Checking…");
    case Status::Available:
      return entry.download_ready ? install_control(t(ui.language, "Retry install"), t(ui.language, RETRY_HINT))
                                  : install_control(t(ui.language, "Install"));
    case Status::UpToDate:
    case Status::Installed:
      return open_control(ui.language);
    case Status::UpdateAvailable: {
      // Without a label the version is left empty in the button's text.
      const std::string label = entry.latest_label().value_or("");
      return entry.download_ready
                 ? install_control(tr::fmt(tr::t(ui.language, "Retry update to {version}"), {{"version", label}}),
                                   t(ui.language, RETRY_HINT))
                 : install_control(tr::fmt(tr::t(ui.language, "Update to {v}"), {{"v", label}}));
    }
    case Status::NotAvailable:
      return disabled(ui.language, "Not available");
    case Status::ComingSoon:
      return disabled(ui.language, "Coming soon");
    case Status::Unchecked:
      return unchecked(ui.language, entry);
  }
  // Reached only by a status the switch doesn't name.
  return disabled(ui.language, "Not available");
}

// Draws the area for one entry and returns what the user asked for in this frame, usually nothing.
// `status` must belong to `entry`, since the button and the menu are both chosen by it.
app::Asked actions_in(app::LauncherUi& ui, toolkit::Ui& area, const model::AppEntry& entry, Status status,
                      bool compact, float width) {
  const Widths w = widths(width, area.spacing().item_spacing.x);
  // The commands carry their own copy of the key, so they don't depend on the entry staying alive.
  const std::string key(entry.key());
  app::Asked asked;

  switch (path_of(ui, entry)) {
    case Path::Job: {
      // Gets the same width the bar is drawn with below, so that the text is chosen for the room
      // it really has.
      const JobView v = job_view(ui.language, *entry.job, w.progress);
      const toolkit::Color32 color =
          v.color == JobColor::Warning ? theme::palette(area.ctx()).warning : product_color(entry);
      widgets::progress(area, v.fraction, v.text, color, w.progress);
      for (JobButton b : v.buttons) {
        const bool pause = b == JobButton::PauseDownload;
        const std::string_view hint = pause                            ? tr::t(ui.language, "Pause download")
                                      : b == JobButton::CancelDownload ? tr::t(ui.language, "Cancel download")
                                                                       : tr::t(ui.language, "Cancel");
        if (widgets::glyph_button(area, pause ? widgets::Glyph::Pause : widgets::Glyph::Close, hint).clicked) {
          if (pause)
            asked.emplace_back(cmd::Pause{key});
          else
            asked.emplace_back(cmd::Cancel{key});
        }
      }
      // No menu while a job runs: its items would act on an app in motion.
      return asked;
    }
    case Path::Resume: {
      const ResumeView v = resume_view(ui.language, *entry.partial, w.resume);
      toolkit::Response r = widgets::button(area, v.text, widgets::ButtonKind::Primary, w.resume);
      area.on_hover_text(r, v.hint);
      // Resuming has no command of its own: it is the ordinary install request for an app that has
      // a partial download.
      if (r.clicked) asked.emplace_back(cmd::InstallOrUpdate{key});
      if (widgets::glyph_button(area, widgets::Glyph::Close, tr::t(ui.language, "Discard download")).clicked)
        asked.emplace_back(cmd::Cancel{key});
      break;
    }
    case Path::Primary: {
      const Control c = primary_control(ui, entry, status);
      if (c.disabled) {
        toolkit::Response r;
        // The response is declared outside the scope because its rectangle is needed afterwards
        // for the hover test.
        area.add_enabled_scope(false, [&](toolkit::Ui& off) { r = widgets::button(off, c.text, c.kind, w.primary); });
        // The toolkit reports no hovering in a disabled area; the pointer is
        // asked directly, so that the control can still say why.
        if (!c.hint.empty()) {
          r.hovered = area.rect_hovered(r.rect);
          area.on_hover_text(r, c.hint);
        }
        // Leaves only the switch, so an app whose main button is disabled still gets its menu.
        break;
      }
      toolkit::Response r = widgets::button(area, c.text, c.kind, w.primary);
      if (!c.hint.empty()) area.on_hover_text(r, c.hint);
      if (r.clicked) {
        switch (c.click) {
          case Click::Install: asked.emplace_back(cmd::InstallOrUpdate{key}); break;
          case Click::Launch: asked.emplace_back(cmd::Launch{key}); break;
          // Opening a link is left to the toolkit and adds no command to the result.
          case Click::OpenUrl: area.ctx().open_url(c.url); break;
          case Click::None: break;
        }
      }
      break;
    }
  }
  // Reached by the resume and primary layouts only. The menu's commands are added after those of
  // the buttons, so the caller gets both in one list.
  for (auto& command : app_menu::menu(ui, area, entry, status, compact)) asked.push_back(std::move(command));
  return asked;
}

}  // namespace kelvane_launcher_ui::actions
