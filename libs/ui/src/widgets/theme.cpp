/*
 * Defines the launcher's look: colours for the dark and light modes, spacing, text styles, and the
 * fonts with their fallbacks. apply fills both of the context's styles and sets which one is
 * preferred, and install_fonts registers the font families together with the sizes and symbols to
 * prepare. The two can be called independently, but the text styles set by apply name families
 * such as "display" and "medium" that font_definitions creates. Loaded CJK fonts are kept in a
 * cache shared by all callers and guarded by a lock.
 */
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"
#include "kelvane_launcher_ui/toolkit/cjk_font.hpp"
#include "kelvane_launcher_ui/orvik_ui/arabic_font.hpp"

#include "kelvane_base/log.hpp"


namespace kelvane_launcher_ui::theme {

using toolkit::FontDefinitions;
using toolkit::Shadow;
using toolkit::Stroke;
using toolkit::Style;
using toolkit::TextStyle;
using toolkit::Visuals;
using toolkit::WidgetVisuals;

Palette palette(const toolkit::Context& ctx) { return ctx.dark_mode() ? DARK : LIGHT; }

// Starts from the toolkit's own dark or light visuals, so whatever is not set here keeps the
// toolkit's value for that mode.
Visuals visuals(const Palette& p) {
  Visuals v = p.dark ? Visuals::dark() : Visuals::light();
  v.override_text_color = p.text;
  v.weak_text_color.reset();
  v.text_edit_bg_color = p.bg_sunken;
  // One fill serves both background colours of a state, and corners stay square; states differ
  // only in outline, foreground and fill.
  auto state = [](Color32 outline, Color32 fg, Color32 fill) {
    return WidgetVisuals{fill, fill, Stroke{1.0f, outline}, 0.0f, Stroke{1.0f, fg}, 0.0f};
  };
  v.noninteractive = state(p.line, p.text_muted, p.bg);
  v.inactive = state(p.line, p.text, p.bg);
  v.hovered = state(p.line_strong, p.text_strong, p.bg_sunken);
  v.active = state(p.line_strong, p.text_strong, p.bg_sunken);
  v.open = state(p.line_strong, p.text_strong, p.bg_sunken);
  // The dark palette needs a much denser shadow to show up: alpha 140 of 255 is about 55 percent,
  // against 36 or about 14 percent for light.
  Shadow shadow{{0, 8}, 24, 0, {0, 0, 0, static_cast<std::uint8_t>(p.dark ? 140 : 36)}};
  v.window_shadow = shadow;
  v.popup_shadow = shadow;
  v.window_stroke = {1.0f, p.line_strong};
  v.selection_bg = p.accent;
  v.selection_stroke = {1.0f, toolkit::WHITE};
  v.hyperlink_color = p.link;
  v.faint_bg_color = p.bg_sunken;
  v.extreme_bg_color = p.bg_sunken;
  v.code_bg_color = p.bg_sunken;
  v.warn_fg_color = p.warning;
  v.error_fg_color = p.danger;
  v.window_rounding = 0;
  v.menu_rounding = 0;
  v.window_fill = p.bg;
  v.panel_fill = p.bg;
  return v;
}

namespace {

// Shared by adjust and font_sizes, so a size changed here reaches both the styles and the list of
// sizes to prepare.
const std::map<TextStyle, toolkit::FontId>& text_styles() {
  static const std::map<TextStyle, toolkit::FontId> styles = {
      {TextStyle::Heading, {"display", 24}},
      {TextStyle::Body, {std::string(toolkit::PROPORTIONAL), 14}},
      {TextStyle::Button, {"medium", 13.5f}},
      {TextStyle::Small, {std::string(toolkit::PROPORTIONAL), 12}},
      {TextStyle::Monospace, {std::string(toolkit::MONOSPACE), 13}},
  };
  return styles;
}

// The sizes the widgets, views and dialogs name beside the text styles; a
// size missing here still works, at the cost of a second atlas build when a
// frame first asks for it (the font tests list every size the window's
// views ask for).
constexpr std::pair<std::string_view, float> WIDGET_SIZES[] = {
    {toolkit::PROPORTIONAL, 12.5f}, {toolkit::PROPORTIONAL, 13.5f}, {toolkit::PROPORTIONAL, 15},
    {toolkit::PROPORTIONAL, 16},    {toolkit::PROPORTIONAL, 17},    {toolkit::PROPORTIONAL, 18},
    {toolkit::PROPORTIONAL, 20},    {toolkit::PROPORTIONAL, 24},    {toolkit::PROPORTIONAL, 30},
    {"display", 16},                {"display", 22},                {"display", 32},
    {"medium", 12},                 {"medium", 14},                 {"medium", 15},
    {"semibold", 14},               {"semibold", 15},               {"semibold", 18},
    {"mono", 10},                   {"mono", 11},                   {"mono-bold", 11},
};

void adjust(Style& s) {
  s.spacing.item_spacing = {8, 6};
  s.spacing.button_padding = {12, 6};
  s.spacing.interact_size.y = 34;
  s.spacing.window_margin = 4;
  s.spacing.menu_margin = 4;
  s.spacing.icon_spacing = 10;
  s.text_styles = text_styles();
}

// Entry name → the family it heads.
constexpr std::pair<std::string_view, std::string_view> FAMILY_OF[] = {
    {"Inter", toolkit::PROPORTIONAL}, {"Inter-Medium", "medium"},
    {"Inter-SemiBold", "semibold"},   {"Archivo-Display", "display"},
    {"GeistMono", toolkit::MONOSPACE}, {"GeistMono-Medium", "mono"},
    {"GeistMono-Bold", "mono-bold"},
};

// The instances' axis positions, as instanced by the build.
const std::vector<std::pair<std::string, float>> AXES[] = {
    {{"wght", 400}, {"opsz", 14}}, {{"wght", 500}, {"opsz", 14}}, {{"wght", 600}, {"opsz", 14}},
    {{"wght", 620}, {"wdth", 118}}, {{"wght", 400}}, {{"wght", 500}}, {{"wght", 700}},
};

}  // namespace

void apply(toolkit::Context& ctx, ThemeChoice choice) {
  // Both modes are filled whatever the choice is, so a later change of the system's theme finds
  // its style ready.
  ctx.style_of(true).visuals = visuals(DARK);
  ctx.style_of(false).visuals = visuals(LIGHT);
  ctx.set_theme_preference(choice == ThemeChoice::Dark    ? toolkit::ThemePreference::Dark
                           : choice == ThemeChoice::Light ? toolkit::ThemePreference::Light
                                                          : toolkit::ThemePreference::System);
  adjust(ctx.style_of(true));
  adjust(ctx.style_of(false));
}

// A function-local static is built on first use, and that is thread-safe. Code that touches the
// map must hold the lock stored beside it.
CjkFonts& CJK_FONTS() {
  static CjkFonts fonts;
  return fonts;
}

std::optional<FontEntryPtr> cjk_font(i18n::lang::Lang lang) {
  auto& cache = CJK_FONTS();
  // Held through the load as well, so two callers asking for the same language cannot both load
  // its font; the second waits and finds the cached entry.
  std::lock_guard guard(cache.lock);
  std::string code(lang.code());
  if (auto it = cache.by_code.find(code); it != cache.by_code.end()) return it->second;
  std::optional<FontEntryPtr> found;
  if (auto kind = lang->cjk) {
    auto list = *kind == i18n::lang::Cjk::Chinese ? cjk_font::chinese_candidates()
                                                  : cjk_font::japanese_candidates();
    auto extra = cjk_font::linux_candidates(*kind);
    // The Linux candidates go after the general ones, so they come later in the list given to
    // load.
    list.insert(list.end(), extra.begin(), extra.end());
    found = cjk_font::load(list, *kind);
  }
  // A miss is stored too: a language without a CJK kind, or one whose load found nothing, is
  // answered from the cache next time without searching again.
  cache.by_code.emplace(code, found);
  return found;
}

// Flattens the text styles and the widget sizes into one list, 5 + 21 = 26 entries, built once and
// then returned by reference.
const std::vector<toolkit::FontId>& font_sizes() {
  static const std::vector<toolkit::FontId> sizes = [] {
    std::vector<toolkit::FontId> all;
    for (const auto& [style, id] : text_styles()) all.push_back(id);
    for (const auto& [family, size] : WIDGET_SIZES) all.push_back({std::string(family), size});
    return all;
  }();
  return sizes;
}

FontDefinitions font_definitions(std::optional<i18n::lang::Lang> cjk_lang) {
  FontDefinitions defs = FontDefinitions::defaults();
  // The default fallbacks are copied before the loop because its first pass replaces the
  // proportional family. Read later, the list would already begin with the first built-in font,
  // and that font would end up in the other families as well.
  std::vector<std::string> tail;
  if (auto it = defs.families.find(toolkit::PROPORTIONAL); it != defs.families.end()) tail = it->second;
  const auto& instances = builtin_fonts::instances();
  // The index ties three lists together: the built-in instances must come in the same order as
  // AXES and FAMILY_OF and must not outnumber them. Adding an instance means adding a row to both
  // tables.
  for (std::size_t i = 0; i < instances.size(); ++i) {
    auto entry = std::make_shared<toolkit::FontEntry>();
    for (const auto& p : instances[i].pieces) entry->pieces.push_back({p.data, p.size});
    entry->variation = AXES[i];
    entry->pixel_snap = true;
    std::string name(instances[i].name);
    defs.entries[name] = entry;
    // The instance comes first and the defaults follow, so with defaults A and B the "medium"
    // family becomes Inter-Medium, A, B.
    std::vector<std::string> list{name};
    list.insert(list.end(), tail.begin(), tail.end());
    defs.families[std::string(FAMILY_OF[i].second)] = std::move(list);
  }
  if (cjk_lang) {
    // Both the optional and the pointer in it are tested, as either can be empty; the families
    // then simply go without a CJK fallback.
    if (auto cjk = cjk_font(*cjk_lang); cjk && *cjk) {
      defs.entries["CJK"] = *cjk;
      // Appended to every family, including defaults the loop did not replace, and at the end so
      // that it serves only characters the earlier fonts lack.
      for (auto& [family, list] : defs.families) list.push_back("CJK");
    }
  }
  if (const auto& arabic = orvik_ui::arabic_font::FONT(); arabic && *arabic) {
    defs.entries["Arabic"] = *arabic;
    // Added after CJK, so where both are present Arabic is the last fallback of each family.
    for (auto& [family, list] : defs.families) list.push_back("Arabic");
  }
  return defs;
}

void install_fonts(toolkit::Context& ctx, std::optional<i18n::lang::Lang> cjk_lang) {
  ctx.set_fonts(font_definitions(cjk_lang));
  // Announces the sizes and the window symbols along with the fonts, so they need not wait until a
  // frame first asks for them.
  ctx.want_font_sizes(font_sizes());
  ctx.want_text(WINDOW_SYMBOLS);
}

}  // namespace kelvane_launcher_ui::theme
