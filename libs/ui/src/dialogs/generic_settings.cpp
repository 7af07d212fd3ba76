/*
 * Draws the unbranded Settings dialog and turns between a stored list of package kinds and the
 * single choice its list shows. The body is drawn in three bands: a title row, a scroll area with
 * the settings, and a footer with the buttons. The title is measured and the footer planned before
 * the scroll area is drawn, because its height is what those two leave over. Controls write
 * straight into ui.settings as they are used, so there is nothing to apply or cancel, and the
 * returned bool just tells the host to close the dialog.
 */
#include "kelvane_launcher_ui/dialogs/generic_settings.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/cells.hpp"
#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/widgets/hud.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include <algorithm>

namespace kelvane_launcher_ui::generic {

namespace tr = i18n::translate;

// No kind at all is a choice of its own here, the system package, and not an error.
std::string package_label(i18n::lang::Lang lang, std::optional<PackageKind> kind) {
  if (!kind) return std::string(tr::t(lang, "System package (recommended)"));
  switch (*kind) {
    case PackageKind::Msi:
      return std::string(tr::t(lang, "Installer (.msi)"));
    case PackageKind::PortableZip:
      return std::string(tr::t(lang, "Portable (.zip)"));
    case PackageKind::Dmg:
      return std::string(tr::t(lang, "Disk image (.dmg)"));
    case PackageKind::AppImage:
      return std::string(tr::t(lang, "AppImage"));
    case PackageKind::Deb:
      return std::string(tr::t(lang, "Debian package (.deb)"));
    case PackageKind::Rpm:
      return std::string(tr::t(lang, "RPM package (.rpm)"));
    case PackageKind::Flatpak:
      return std::string(tr::t(lang, "Flatpak bundle"));
    case PackageKind::TarGz:
      return std::string(tr::t(lang, "Tarball (.tar.gz)"));
  }
  // Reached only by a value outside the listed kinds. With no default case, a compiler that checks
  // switches can report a kind that was added without a label.
  return {};
}

// Shows the first kind of the list; later ones stay stored but out of sight. A list of Deb and Rpm
// shows as Deb, and an empty list as the system package.
std::optional<PackageKind> shown_package(const std::vector<PackageKind>& preferred) {
  if (preferred.empty()) return std::nullopt;
  return preferred.front();
}

// The way back from shown_package: the system package becomes an empty list, a kind becomes a list
// of just that kind. Picking Rpm over a stored Deb and Rpm therefore leaves Rpm alone.
std::vector<PackageKind> picked_packages(std::optional<PackageKind> choice) {
  if (!choice) return {};
  return {*choice};
}

}  // namespace kelvane_launcher_ui::generic

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace provider = kelvane_launcher_core::catalog::provider;
using settings::CheckEvery;
using theme::ThemeChoice;

namespace {

void heading(tk::Ui& body, std::string_view text, const theme::Palette& p) {
  body.add_space(14);
  widgets::hud(body, text, p.text_faint);
  body.add_space(6);
}

// A label at the start and its control at the far end, or the control under
// the label when both do not fit side by side.
void setting_row(tk::Ui& body, std::string_view label, float control_width, const std::function<void(tk::Ui&)>& control) {
  tk::Context& ctx = body.ctx();
  const tk::TextBlock text = tk::TextBlock::plain(std::string(label), ctx.text_style(tk::TextStyle::Body),
                                                  body.visuals().text_color());
  // Measured from the same block that is drawn below, so the fit test and the drawing agree on the
  // label's width.
  const float label_w = ctx.layout(text).size.x;
  // A label of 120, a control of 180 and a spacing of 8 need 308: side by side in a body 320 wide,
  // one under the other in one of 300. The caller must pass the width it really gives the control,
  // or the test decides on a wrong sum.
  if (label_w + control_width + body.spacing().item_spacing.x <= body.available().x) {
    body.horizontal([&](tk::Ui& row) {
      row.text(text);
      row.right_to_left(control);
    });
  } else {
    body.text(text);
    body.horizontal(control);
  }
}

void note(tk::Ui& body, std::string_view text, tk::Color32 color) {
  tk::TextBlock block = tk::TextBlock::plain(std::string(text), {std::string(tk::PROPORTIONAL), 12}, color);
  block.wrap = true;
  // The width is read when the note is drawn, so the text wraps to the body as it is in this
  // frame.
  block.max_width = body.available().x;
  body.text(block);
}

// Everything between the title row and the footer, in the scroll area.
void settings_contents(LauncherUi& ui, tk::Ui& body, const Host& host) {
  settings::Settings& settings = ui.settings;
  tk::Context& ctx = body.ctx();
  const theme::Palette p = theme::palette(ctx);
  const provider::Catalog& catalog = provider::current();

  // Language.
  const std::string language_before = settings.language;
  setting_row(body, tr::t(ui.language, "Language"), 180, [&](tk::Ui& at) {
    // The labels in the list follow the language in use, not the one being picked: ui.language is
    // left alone until the row is finished.
    const i18n::lang::Lang in_use = ui.language;
    tk::combo_box(at, at.make_id("settings-language"), settings::Settings::language_label(settings.language, in_use),
                  180, [&](tk::Ui& list) {
                    if (tk::selectable_label(list, settings.language == "auto",
                                             settings::Settings::language_label("auto", in_use))
                            .clicked)
                      settings.language = "auto";
                    for (const auto& row : i18n::lang::LANGUAGES)
                      if (tk::selectable_label(list, settings.language == row.code,
                                               settings::Settings::language_label(row.code, in_use))
                              .clicked)
                        settings.language = std::string(row.code);
                  });
  });
  // Compared once after the row, which covers the automatic choice and the listed languages alike
  // and keeps the language from being resolved again on frames without a change.
  if (settings.language != language_before) ui.resolve_language();
  {
    // Tests the language asked for, which can differ from the one in use when its font is missing.
    // It runs on each frame, so the note also shows for a choice stored earlier.
    const i18n::lang::Lang chosen = requested_language(settings.language);
    if (chosen->cjk && !theme::cjk_font(chosen))
      note(body,
           tr::t(ui.language,
                 "No font for this language was found on this system, so the interface stays in English. "
                 "Installing one (for example Noto Sans CJK) and restarting fixes it."),
           p.warning);
  }

  heading(body, tr::t(ui.language, "Updates"), p);
  // The wider of the two choices, at least 150, but never wider than the body. Choices needing 130
  // and 190 give 190 in a body 400 wide and 170 in one of 170. The row and the combo box both get
  // this number, so that setting_row tests the true width.
  const float check_w = std::min(
      body.available().x, std::max({150.0f, tk::combo_box_width(body, tr::t(ui.language, "Automatically")),
                                    tk::combo_box_width(body, tr::t(ui.language, "Only when I ask"))}));
  setting_row(body, tr::t(ui.language, "Check for updates"), check_w, [&](tk::Ui& at) {
    tk::combo_box(
        at, at.make_id("settings-check"), settings::label(ui.language, settings.check_every), check_w, [&](tk::Ui& list) {
          if (tk::selectable_label(list, settings.check_every == CheckEvery::Hour, tr::t(ui.language, "Automatically"))
                  .clicked)
            settings.check_every = CheckEvery::Hour;
          if (tk::selectable_label(list, settings.check_every == CheckEvery::Never,
                                   tr::t(ui.language, "Only when I ask"))
                  .clicked)
            settings.check_every = CheckEvery::Never;
        });
  });
  if (ui.capabilities.can_install) {
    // The old value is kept because updates are to be started on the step from off to on. Testing
    // the setting alone would trigger them again on each frame while the box is ticked.
    const bool was = settings.auto_update;
    tk::checkbox(body, settings.auto_update, tr::t(ui.language, "Automatically download and install updates"));
    if (settings.auto_update && !was) ui.trigger_auto_updates();
  }
  tk::checkbox(body, settings.notify, tr::t(ui.language, "Notify me when an installed app has an update"));
  tk::checkbox(body, settings.prereleases, tr::t(ui.language, "Include pre-releases (betas and release candidates)"));

  if (ui.capabilities.can_install && ui.platform.os == core::platform::Os::Linux) {
    heading(body, tr::t(ui.language, "Installing on Linux"), p);
    // Taken before the list is drawn, so one value marks the selected choice for the whole list
    // even when a pick rewrites preferred_kinds halfway through it.
    const std::optional<generic::PackageKind> shown = generic::shown_package(settings.preferred_kinds);
    // As wide as its longest choice needs, so that none is cut, within the
    // dialog's width.
    float package_w = 210;
    for (const auto& choice : generic::PACKAGE_CHOICES)
      package_w = std::max(package_w, tk::combo_box_width(body, generic::package_label(ui.language, choice)));
    // The cap comes after the loop, since a long translation can ask for more than the dialog has.
    package_w = std::min(package_w, body.available().x);
    setting_row(body, tr::t(ui.language, "Install new apps as"), package_w, [&](tk::Ui& at) {
      tk::combo_box(
          at, at.make_id("settings-package"), generic::package_label(ui.language, shown), package_w, [&](tk::Ui& list) {
            for (const auto& choice : generic::PACKAGE_CHOICES)
              if (tk::selectable_label(list, choice == shown, generic::package_label(ui.language, choice)).clicked)
                // Only a pick rewrites the list; merely showing the dialog keeps
                // every stored kind.
                settings.preferred_kinds = generic::picked_packages(choice);
          });
    });
    note(body, tr::t(ui.language, "Updates always use the format an app was installed with."), p.text_muted);
  }

  if (ui.capabilities.can_install) {
    heading(body, tr::t(ui.language, "Running in the background"), p);
    if (host.has_tray())
      tk::checkbox(body, settings.close_to_tray,
                   tr::t(ui.language, "Keep running in the tray when the window is closed"));
    if (host.has_desktops()) {
      const tk::Response r = tk::checkbox(body, settings.show_on_current_desktop,
                                          tr::t(ui.language, "Show the window on the current desktop"));
      body.on_hover_text(r, tr::t(ui.language,
                                  "When on, opening the launcher from the menu bar brings its window to the desktop "
                                  "you're on. When off, macOS switches you to the desktop the window was on."));
    }
    // No value means the host has no login item to offer, and the row is left out.
    if (const std::optional<bool> login = host.login_item()) {
      // A local copy, as the state belongs to the host and not to the settings. The host is asked
      // again on the next frame, so after a failed change the box goes back to what the host
      // reports.
      bool wanted = *login;
      tk::checkbox(body, wanted, tr::t(ui.language, "Start Orvik Launcher when I log in"));
      // The host is called only when the box was switched in this frame; an error becomes a toast
      // and the dialog stays open.
      if (wanted != *login)
        if (const auto changed = host.set_login_item(wanted); !changed.ok())
          ui.toast(ctx, tr::fmt(tr::t(ui.language, "Couldn't change the login item: {e}"), {{"e", changed.error()}}),
                   true);
    }
  }

  heading(body, tr::t(ui.language, "Community"), p);
  {
    tk::TextBlock line =
        tk::TextBlock::plain(std::string(tr::t(ui.language, "Questions, ideas and news from the Orvik team")),
                             ctx.text_style(tk::TextStyle::Body), p.text_muted);
    line.wrap = true;
    line.max_width = body.available().x;
    body.text(line);
  }
  body.add_space(6);
  body.horizontal_wrapped([&](tk::Ui& row) {
    // The community and source addresses are optional and their buttons go away without them; the
    // website has no such test, so its button is always there.
    if (catalog.community_url) {
      const tk::Response r =
          widgets::button(row, tr::t(ui.language, "Join the Discord"), widgets::ButtonKind::Primary, 0);
      row.on_hover_text(r, *catalog.community_url);
      if (r.clicked) ctx.open_url(std::string(*catalog.community_url));
    }
    const tk::Response site = widgets::button(row, tr::t(ui.language, "Website"), widgets::ButtonKind::Secondary, 0);
    row.on_hover_text(site, catalog.website);
    if (site.clicked) ctx.open_url(std::string(catalog.website));
    if (catalog.source_url) {
      const tk::Response r = widgets::button(row, "GitHub", widgets::ButtonKind::Secondary, 0);
      row.on_hover_text(r, *catalog.source_url);
      if (r.clicked) ctx.open_url(std::string(*catalog.source_url));
    }
    // The social logos in a box of their own, as wide as they are and as
    // high as the buttons beside them.
    const float n = static_cast<float>(catalog.social_links.size());
    // Room of 24 for each icon and 4 between neighbours: four icons need 4 * 24 + 3 * 4 = 108. The
    // max keeps an empty list at 0 instead of -4. The 4 has to match the item spacing set inside
    // the box.
    row.allocate_ui({n * 24 + std::max(n - 1, 0.0f) * 4, 34}, tk::Direction::TopDown, [&](tk::Ui& box) {
      // Half of what an icon with its margins leaves of the 34, which puts the logos level with
      // the middle of the buttons.
      box.add_space((34 - (16 + 2 * widgets::SOCIAL_MARGIN)) / 2);
      box.horizontal([&](tk::Ui& icons) {
        icons.spacing().item_spacing.x = 4;
        widgets::social_icons(icons, 16, tr::t(ui.language, "Orvik on {name}"));
      });
    });
  });

  heading(body, tr::t(ui.language, "Appearance"), p);
  std::vector<widgets::Cell<ThemeChoice>> themes = {
      {ThemeChoice::System,
       std::string(tr::t(ui.language, "Match system")),
       std::string(tr::t(ui.language, "Match system")),
       {},
       {}},
      {ThemeChoice::Dark, std::string(tr::t(ui.language, "Dark")), std::string(tr::t(ui.language, "Dark")), {}, {}},
      {ThemeChoice::Light, std::string(tr::t(ui.language, "Light")), std::string(tr::t(ui.language, "Light")), {}, {}},
  };
  body.horizontal([&](tk::Ui& row) { widgets::cells(row, settings.theme, themes); });
}

}  // namespace

GenericSettingsFooter generic_settings_footer(float quit_width, float done_width, float available, float spacing_x,
                                              float spacing_y, bool can_install) {
  // With widths of 200 and 90 and a spacing of 8 the buttons need 298, so 280 available stacks
  // them: two rows of 34 and the spacing between. Without can_install there is no Quit button, and
  // one row is enough at any width.
  if (can_install && quit_width + done_width + spacing_x > available) return {true, 68 + spacing_y};
  return {false, 34};
}

float generic_settings_scroll_height(float window_height, float title_height, float footer_height,
                                     float spacing_y) {
  // The 80 is the margin the host keeps between window and dialog, and the 24 is the space added
  // above the footer; change them together with those places. A window of 600 with a title of 60,
  // a footer of 34 and a spacing of 8 leaves 520 - 60 - 34 - 24 - 8 = 394. A window too low for
  // the fixed parts gives 0, not a negative height.
  return std::max(0.0f, (window_height - 80) - title_height - footer_height - 24 - spacing_y);
}

bool generic_settings_dialog(LauncherUi& ui, tk::Ui& body, const Host& host) {
  tk::Context& ctx = body.ctx();
  const provider::Catalog& catalog = provider::current();
  bool done = false;

  // The title row with the space under it: how far down the next item starts.
  const float before = body.available().y;
  title(body, ui.language, widgets::launcher_icon(), tr::t(ui.language, "Settings"),
        std::string(catalog.launcher.name) + " 0.4.1");
  // Measured rather than computed, because a long title wraps and makes the row higher.
  const float title_height = before - body.available().y;

  const std::string_view quit = tr::t(ui.language, "Quit Orvik Launcher");
  const std::string_view done_label = tr::t(ui.language, "Done");
  // The minimum widths 0 and 90 must be the ones the buttons are drawn with below, or the plan
  // would be made for other buttons.
  const GenericSettingsFooter plan = generic_settings_footer(
      widgets::button_width(ctx, quit, 0), widgets::button_width(ctx, done_label, 90), body.available().x,
      body.spacing().item_spacing.x, body.spacing().item_spacing.y, ui.capabilities.can_install);

  // Below about 760 points of window height the rows would run past the
  // dialog's foot; they scroll instead, and the footer stays in reach.
  tk::scroll_area(body, "generic-settings",
                  generic_settings_scroll_height(tk::screen_size(ctx).y, title_height, plan.height,
                                                 body.spacing().item_spacing.y),
                  [&](tk::Ui& scroll) { settings_contents(ui, scroll, host); });

  body.add_space(24);
  auto done_button = [&](tk::Ui& row) {
    // Laying out from the right puts Done at the far end, whether Quit stands before it or it has
    // the row to itself.
    row.right_to_left([&](tk::Ui& end) {
      if (widgets::button(end, done_label, widgets::ButtonKind::Primary, 90).clicked) done = true;
    });
  };
  auto quit_button = [&](tk::Ui& row) {
    // Draws nothing when the launcher can't install, so the single-row footer below serves both
    // cases.
    if (ui.capabilities.can_install && widgets::button(row, quit, widgets::ButtonKind::Secondary, 0).clicked)
      host.quit();
  };
  if (plan.stacked) {
    body.horizontal(quit_button);
    body.horizontal(done_button);
  } else {
    body.horizontal([&](tk::Ui& row) {
      quit_button(row);
      done_button(row);
    });
  }
  return done;
}

}  // namespace kelvane_launcher_ui::app
