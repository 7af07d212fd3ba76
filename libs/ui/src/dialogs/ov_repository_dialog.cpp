#include "kelvane_launcher_ui/dialogs/ov_repository.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/state/ov_repositories.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace kelvane_launcher_ui::app {

namespace tk = toolkit;
namespace tr = i18n::translate;
namespace bidi = ov_dialogs::bidi;
namespace repos = ov_shell::repositories;

namespace {

constexpr std::uint32_t URL_FIELD_ID = 0x6f76'6175;  // "ovau"
constexpr std::uint32_t KEY_FIELD_ID = 0x6f76'616b;  // "ovak"
constexpr float SPINNER_SIZE = 16.0f;

// The toolkit's popup look: its window fill, outline, rounding and shadow.
tk::ModalFrame popup_frame(const tk::Style& style) {
  tk::ModalFrame f;
  f.fill = style.visuals.window_fill;
  f.stroke = style.visuals.window_stroke;
  f.rounding = style.visuals.window_rounding;
  f.inner_margin = style.spacing.window_margin;
  f.shadow = style.visuals.popup_shadow;
  f.backdrop = {0, 0, 0, 100};
  return f;
}

void spinner(tk::Ui& ui) {
  tk::Context& ctx = ui.ctx();
  const tk::Response r = ui.allocate_exact({SPINNER_SIZE, SPINNER_SIZE}, tk::Sense::Hover);
  const tk::Vec2 c = r.rect.center();
  const float radius = SPINNER_SIZE / 2 - 1.0f;
  const double turn = std::fmod(ctx.input_time(), 1.0) * 2 * std::numbers::pi;
  constexpr int SEGMENTS = 18;
  const tk::Painter painter = ui.painter();
  const tk::Color32 ink = ui.visuals().text_color();
  for (int i = 0; i < SEGMENTS; ++i) {
    const double a0 = turn + 1.5 * std::numbers::pi * i / SEGMENTS;
    const double a1 = turn + 1.5 * std::numbers::pi * (i + 1) / SEGMENTS;
    painter.line({c.x + radius * float(std::cos(a0)), c.y + radius * float(std::sin(a0))},
                 {c.x + radius * float(std::cos(a1)), c.y + radius * float(std::sin(a1))}, {2.0f, ink});
  }
  ctx.describe({tk::Role::ProgressIndicator, "", true, false, r.rect});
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
    block.max_width = std::max(10.0f, ui.available().x);
    at_start(ui, [&](tk::Ui& at) { at.text(block); });
  };
  auto button = [&](tk::Ui& ui, std::string_view text, float min_w, float min_h) {
    bool clicked = false;
    at_start(ui, [&](tk::Ui& at) {
      clicked = bidi::button(at, text, rtl, bidi::BidiButtonStyle::Standard, min_w, min_h).clicked;
    });
    return clicked;
  };

  const float width = std::clamp(tk::screen_size(ctx).x - 80.0f, 100.0f, 510.0f);
  const std::string identity = "ov-add-repository";
  // Only the dialog's own buttons close it: the backdrop and Escape do not.
  tk::modal(ctx, identity, popup_frame(ctx.style()), width, std::nullopt, [&](tk::Ui& body) {
    label(body, tr::t(ui.language, "Add repository…"), bidi::LabelTone::Strong, &heading_font);
    if (state.candidate) {
      const auto& c = *state.candidate;
      label(body, tr::t(ui.language, "Verified repository"));
      label(body, rtl ? c.name.ar : c.name.en, bidi::LabelTone::Strong, &heading_font);
      plain(body, c.url);
      label(body, repos::count_text(ui.language, repos::app_count(c)));
      label(body, tr::t(ui.language, "This public key will be pinned for future refreshes."));
      plain(body, c.public_key);
      if (button(body, tr::t(ui.language, "Add repository"), 0, 28)) {
        const repos::AddOutcome outcome = repos::add_candidate(ui.settings.orvik.repositories, c);
        if (outcome == repos::AddOutcome::Added)
          state.open = false;
        else
          state.error = repos::add_refusal(ui.language, outcome);
      }
      if (button(body, tr::t(ui.language, "Back"), 0, 28)) state.candidate.reset();
    } else {
      const bool editable = !state.verifying;
      auto field = [&](std::uint32_t id, std::string& text, std::string_view name) {
        label(body, name);
        body.add_enabled_scope(editable, [&](tk::Ui& scope) {
          tk::TextFieldOptions options;
          options.description = std::string(name);
          options.rtl = false;  // addresses and keys read left to right
          tk::text_field(scope, id, text, options);
        });
      };
      field(URL_FIELD_ID, state.url, tr::t(ui.language, "Repository URL (HTTPS)"));
      field(KEY_FIELD_ID, state.public_key, tr::t(ui.language, "Ed25519 public key (base64, 32 bytes)"));
      body.add_enabled_scope(repos::can_fetch(state), [&](tk::Ui& scope) {
        if (button(scope, tr::t(ui.language, "Fetch and verify"), 0, 28)) {
          state.verifying = true;
          state.error.reset();
          asked.push_back(intent::VerifyRepository{state.url, state.public_key});
        }
      });
      if (state.verifying) {
        label(body, tr::t(ui.language, "Verifying repository…"));
        at_start(body, [&](tk::Ui& at) { spinner(at); });
      }
    }
    if (state.error) {
      label(body, tr::t(ui.language, "The repository could not be added."));
      plain(body, *state.error);
    }
    body.add_space(8);
    at_start(body, [&](tk::Ui& at) {
      const tk::Response r =
          bidi::button(at, tr::t(ui.language, "Cancel"), rtl, bidi::BidiButtonStyle::Standard, 100, 30);
      if (r.clicked) state.open = false;
    });
  });

  return asked;
}

}  // namespace kelvane_launcher_ui::app
