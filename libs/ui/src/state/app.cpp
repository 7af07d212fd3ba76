/*
 * Builds the launcher's window state and answers simple questions about it. The constructor
 * settles the language first, because the fonts depend on it, then asks the backend what it can
 * do, makes one entry per catalog product and requests the glyphs their names need. The remaining
 * methods keep language, fonts and glyph requests in step with the settings and look entries up by
 * id.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/ov_navigation.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include <cstdlib>
#include <cstring>

namespace kelvane_launcher_ui::app {

namespace provider = kelvane_launcher_core::catalog::provider;

// Exactly "1" switches it on; an unset variable, an empty one or "true" does not.
bool unsigned_allowed_by(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

std::string release_label(const model::AppEntry& entry, const core::release::Release& release) {
  if (provider::current().branded) return ov_shell::release_label(*entry.product, release);
  return release.version_label();
}

namespace {

// The CJK row of the window's language, else nothing: the window's language
// is a CJK row only while its system font exists; otherwise the window uses
// the fonts of the English row.
std::optional<i18n::lang::Lang> font_row(i18n::lang::Lang lang) {
  if (!lang->cjk) return std::nullopt;
  return lang;
}

}  // namespace

LauncherUi::LauncherUi(toolkit::Context& ctx, std::unique_ptr<core::protocol::Backend> backend_in,
                       settings::Settings settings_in)
    : backend(std::move(backend_in)), settings(std::move(settings_in)) {
  // The member is read here, as the parameter has already been moved from.
  language = window_language(settings.language);
  language_setting = settings.language;
  install_fonts(ctx, font_row(language));
  // Pictures need nothing here: each window's runner gives its context the
  // picture source (PNG, JPEG and SVG into textures) before the first frame.

  capabilities = backend->capabilities();
  platform = backend->platform();

  const auto& catalog = provider::current();
  entries.reserve(catalog.products.size());
  for (const auto& row : catalog.products) entries.emplace_back(row);
  want_glyphs(ctx);

  unsigned_channel = unsigned_allowed_by(std::getenv("OVLAUNCHER_ALLOW_UNSIGNED"));

  ov_shell::navigation::begin_marking(settings.orvik.seen_apps, settings.orvik.seen_initialized);
}

// Remembers which row the fonts were installed for and marks them as not ready again, since the
// previous set has just been replaced.
void LauncherUi::install_fonts(toolkit::Context& ctx, std::optional<i18n::lang::Lang> cjk) {
  theme::install_fonts(ctx, cjk);
  font_language = cjk;
  fonts_ready = false;
}

void LauncherUi::want_glyphs(toolkit::Context& ctx) {
  // Forgetting the last language gets past the early return in want_language_glyphs, so the texts
  // are requested again even when the language is the same.
  glyph_language.reset();
  want_language_glyphs(ctx, window_language(settings.language));
  want_catalog_glyphs(ctx);
}

void LauncherUi::want_language_glyphs(toolkit::Context& ctx, i18n::lang::Lang lang) {
  if (glyph_language == lang) return;
  glyph_language = lang;
  ctx.want_text(lang->texts());
}

void LauncherUi::want_catalog_glyphs(toolkit::Context& ctx) const {
  for (const auto& row : provider::current().products) {
    ctx.want_text(row.name);
    ctx.want_text(row.family);
  }
}

// Without fresh, the language is worked out again just when the setting differs from the one last
// used. With it, the answer is renewed even for an unchanged setting.
void LauncherUi::resolve_language(bool fresh) {
  if (fresh || settings.language != language_setting) {
    language = window_language(settings.language);
    language_setting = settings.language;
  }
}

// Gives null for an unknown id. The pointer leads into the entries vector, so it must not be kept
// across rebuild_entries, which replaces that vector.
model::AppEntry* LauncherUi::entry(std::string_view id) {
  const auto at = entry_index_.find(entries, id);
  return at ? &entries[*at] : nullptr;
}

const model::AppEntry* LauncherUi::entry(std::string_view id) const {
  const auto at = entry_index_.find(entries, id);
  return at ? &entries[*at] : nullptr;
}

// The status is computed on request from the entry, the platform and the ability to install, so
// there is no stored copy to keep up to date.
model::Status LauncherUi::status_of(const model::AppEntry& e) const {
  return e.status(platform, capabilities.can_install);
}

}  // namespace kelvane_launcher_ui::app
