/*
 * Draws the modal dialog for adding a repository, one frame per call, and returns the work it asks
 * for. The shared add_repository state picks the page: two text fields while there is no
 * candidate, a confirmation once there is one. Fetching marks the state as verifying and returns a
 * VerifyRepository intent; nothing here sets the candidate, so whoever answers the intent has to
 * put the result into the state. Confirming hands the candidate to add_candidate, which stores it
 * or gives a reason to show. Buttons are collected as actions while the page is drawn, and the
 * clicked one runs last.
 */
#include "kelvane_launcher_ui/dialogs/ov_repository.hpp"

#include "kelvane_launcher_ui/dialogs/dialog_parts.hpp"
#include "kelvane_launcher_ui/dialogs/dialogs.hpp"
#include "kelvane_launcher_ui/widgets/buttons.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace repos = ov_shell::repositories;

namespace {

constexpr std::uint32_t URL_FIELD_ID = 0x6f76'6175;  // "ovau"
constexpr std::uint32_t KEY_FIELD_ID = 0x6f76'616b;  // "ovak"
constexpr float SPINNER_SIZE = 16.0f;

void spinner(tk::Ui& ui) {
  tk::Context& ctx = ui.ctx();
  const tk::Response r = ui.allocate_exact({SPINNER_SIZE, SPINNER_SIZE}, tk::Sense::Hover);
  const tk::Vec2 c = r.rect.center();
  const float radius = SPINNER_SIZE / 2 - 1.0f;
  // The angle comes from the input clock alone, one turn a second: at 12.25 s the remainder 0.25
  // gives a quarter turn. No state is kept between frames.
  const double turn = std::fmod(ctx.input_time(), 1.0) * 2 * std::numbers::pi;
  constexpr int SEGMENTS = 18;
  const tk::Painter painter = ui.painter();
  const tk::Color32 ink = ui.visuals().text_color();
  for (int i = 0; i < SEGMENTS; ++i) {
    // The arc covers three quarters of a circle in 18 straight pieces of 15 degrees each; the open
    // quarter makes the turning visible.
    const double a0 = turn + 1.5 * std::numbers::pi * i / SEGMENTS;
    const double a1 = turn + 1.5 * std::numbers::pi * (i + 1) / SEGMENTS;
    painter.line({c.x + radius * float(std::cos(a0)), c.y + radius * float(std::sin(a0))},
                 {c.x + radius * float(std::cos(a1)), c.y + radius * float(std::sin(a1))}, {2.0f, ink});
  }
  ctx.describe({tk::Role::ProgressIndicator, "", true, false, r.rect});
  // Without this the spinner would stand still until something else caused a new frame.
  ctx.request_repaint();
}

}  // namespace

std::vector<DialogIntent> add_repository_dialog(LauncherUi& ui, tk::Context& ctx) {
  repos::AddRepositoryState& state = ui.add_repository;
  if (!state.open) return {};
  std::vector<DialogIntent> asked;

  const bool rtl = ui.language.code() == "ar";
  const tk::Align align = rtl ? tk::Align::End : tk::Align::Start;
  const tk::FontId body_font = ctx.text_style(tk::TextStyle::Body);
  const tk::FontId heading_font = ctx.text_style(tk::TextStyle::Heading);
  // Inside these helpers `ui` is the toolkit's drawing area and hides the LauncherUi of the same
  // name.
  auto at_start = [&](tk::Ui& ui, const std::function<void(tk::Ui&)>& item) {
    if (rtl)
      ui.right_to_left(item);
    else
      item(ui);
  };
  auto label = [&](tk::Ui& ui, std::string_view text, bidi::LabelTone tone = bidi::LabelTone::Normal,
                   const tk::FontId* font = nullptr) {
    at_start(ui, [&](tk::Ui& at) { bidi::label(at, text, rtl, font ? *font : body_font, tone, align); });
  };
  auto plain = [&](tk::Ui& ui, std::string_view text) {
    auto block = tk::TextBlock::plain(std::string(text), body_font, ui.visuals().text_color());
    block.wrap = true;
    // The floor of 10 keeps the wrap width positive when the area has no room left.
    block.max_width = std::max(10.0f, ui.available().x);
    at_start(ui, [&](tk::Ui& at) { at.text(block); });
  };
  // The dialog's buttons share one row at its foot, the confirming one at
  // the right edge, as in the window's other dialogs.
  struct Action {
    std::string label;
    widgets::ButtonKind kind;
    bool enabled;
    std::function<void()> clicked;
    bool starts = false;  // the keyboard starts here (Enter presses it)
  };
  // Order matters: the row below is filled from the right edge in both reading directions, so the
  // action pushed first stands rightmost.
  std::vector<Action> actions;

  // Leaves 80 of the screen's width free, within limits: a width of 1280 gives 510, 400 gives 320
  // and 150 gives 100.
  const float width = std::clamp(tk::screen_size(ctx).x - 80.0f, 100.0f, 510.0f);
  const std::string identity = "ov-add-repository";
  // Only the dialog's own buttons close it: the backdrop and Escape do not.
  tk::modal(ctx, identity, dialog_frame(theme::palette(ctx)), width, std::nullopt, [&](tk::Ui& body) {
    title(body, ui.language, std::nullopt, tr::t(ui.language, "Add repository…"), "");
    if (state.candidate) {
      const auto& c = *state.candidate;
      label(body, tr::t(ui.language, "Verified repository"));
      label(body, rtl ? c.name.ar : c.name.en, bidi::LabelTone::Strong, &heading_font);
      plain(body, c.url);
      label(body, repos::count_text(ui.language, repos::app_count(c)));
      label(body, tr::t(ui.language, "This public key will be pinned for future refreshes."));
      // This is the candidate's own key, the one stored on confirmation, and not the text typed
      // into the field.
      plain(body, c.public_key);
      // Added closes the dialog. A refusal keeps the candidate in place, and its text shows from
      // the next frame, because the error block below is drawn before the action runs.
      actions.push_back({std::string(tr::t(ui.language, "Add repository")), widgets::ButtonKind::Primary, true,
                         [&ui, &state] {
                           const repos::AddOutcome outcome =
                               repos::add_candidate(ui.settings.orvik.repositories, *state.candidate);
                           if (outcome == repos::AddOutcome::Added)
                             state.open = false;
                           else
                             state.error = repos::add_refusal(ui.language, outcome);
                         },
                         true});
      // Dropping the candidate brings back the fields with their texts as typed, since url and
      // public_key are left alone.
      actions.push_back({std::string(tr::t(ui.language, "Back")), widgets::ButtonKind::Secondary, true,
                         [&state] { state.candidate.reset(); }});
    } else {
      const bool editable = !state.verifying;
      // A fresh dialog is there to be typed into: the address takes the
      // keyboard in its first frame.
      const bool focus_address = std::exchange(state.focus_address, false) && editable;
      // Enter in either field fetches, as the button does.
      bool submitted = false;
      auto field = [&](std::uint32_t id, std::string& text, std::string_view name, bool focus) {
        label(body, name);
        body.add_enabled_scope(editable, [&](tk::Ui& scope) {
          tk::TextFieldOptions options;
          options.description = std::string(name);
          options.rtl = false;  // addresses and keys read left to right
          options.request_focus = focus;
          // The call must stay on the left of ||: with the operands swapped, Enter in the first
          // field would skip drawing the second.
          submitted = tk::text_field(scope, id, text, options).submitted || submitted;
        });
      };
      field(URL_FIELD_ID, state.url, tr::t(ui.language, "Repository URL (HTTPS)"), focus_address);
      field(KEY_FIELD_ID, state.public_key, tr::t(ui.language, "Ed25519 public key (base64, 32 bytes)"), false);
      if (state.verifying) {
        label(body, tr::t(ui.language, "Verifying repository…"));
        at_start(body, [&](tk::Ui& at) { spinner(at); });
      }
      // Captures by reference reach only variables that outlive this branch, so the copy kept in
      // `actions` can still run after the row is drawn.
      auto fetch = [&] {
        state.verifying = true;
        state.error.reset();
        asked.push_back(intent::VerifyRepository{state.url, state.public_key});
      };
      // This sets verifying before the button is built, so can_fetch is false there and one frame
      // cannot ask twice.
      if (submitted && repos::can_fetch(state)) fetch();
      actions.push_back(
          {std::string(tr::t(ui.language, "Fetch and verify")), widgets::ButtonKind::Primary, repos::can_fetch(state), fetch});
    }
    if (state.error) {
      label(body, tr::t(ui.language, "The repository could not be added."));
      plain(body, *state.error);
    }
    actions.push_back({std::string(tr::t(ui.language, "Cancel")), widgets::ButtonKind::Secondary, true, [&state] { state.open = false; }});
    body.add_space(20);
    // Acted on after the row is drawn, so that a click changes the state
    // only once every button has been laid out from the same one.
    std::function<void()> chosen;
    body.right_to_left([&](tk::Ui& row) {
      for (const Action& a : actions)
        row.add_enabled_scope(a.enabled, [&](tk::Ui& scope) {
          const tk::Response r = widgets::button(scope, a.label, a.kind, a.kind == widgets::ButtonKind::Secondary ? 90 : 0);
          if (a.starts) tk::focus::start_here(scope, r);
          if (r.clicked) chosen = a.clicked;
        });
    });
    if (chosen) chosen();
  });

  return asked;
}

}  // namespace kelvane_launcher_ui::app
