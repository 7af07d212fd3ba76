#pragma once
// The window's two palettes, their mapping onto the toolkit's visual
// settings, the spacing and text styles, and the fonts: seven built-in
// instances, a CJK system font for Chinese and Japanese, an Arabic one.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kelvane_launcher_ui::theme {

using toolkit::Color32;

enum class ThemeChoice { System, Dark, Light };

struct Palette {
  Color32 bg, bg_sunken, text, text_strong, text_muted, text_faint, line, line_strong, accent, link,
      contrast, on_contrast, success, warning, danger;
  bool dark = false;
  bool operator==(const Palette&) const = default;
};

inline constexpr Palette LIGHT{
    {242, 241, 238, 255}, {233, 232, 228, 255}, {16, 16, 20, 255},   {0, 0, 0, 255},
    {10, 10, 12, 158},    {7, 7, 8, 107},       {3, 3, 3, 41},       {6, 6, 8, 102},
    {45, 129, 255, 255},  {22, 89, 196, 255},   {16, 16, 20, 255},   {242, 241, 238, 255},
    {10, 117, 99, 255},   {138, 88, 0, 255},    {179, 38, 30, 255},  false};

inline constexpr Palette DARK{
    {18, 19, 22, 255},    {6, 6, 7, 255},       {242, 241, 238, 255}, {255, 255, 255, 255},
    {145, 145, 143, 153}, {92, 92, 91, 97},     {36, 36, 35, 38},     {97, 96, 95, 102},
    {45, 129, 255, 255},  {116, 170, 255, 255}, {255, 255, 255, 255}, {11, 11, 12, 255},
    {63, 214, 184, 255},  {255, 193, 77, 255},  {255, 98, 89, 255},   true};

// The palette of the appearance the context shows now.
Palette palette(const toolkit::Context& ctx);
toolkit::Visuals visuals(const Palette& p);
// Installs both palettes' visuals, the preference, spacing and text styles.
void apply(toolkit::Context& ctx, ThemeChoice choice);

// ---- fonts ----

// A font entry for the toolkit; shared, every caller gets the same one.
using FontEntryPtr = toolkit::FontEntryPtr;

// The CJK font of a language: Chinese or Japanese system font, aligned with
// the built-in text font; computed once per language code and cached.
std::optional<FontEntryPtr> cjk_font(i18n::lang::Lang lang);

// The process-wide CJK cache (language code → font or nothing).
struct CjkFonts {
  std::mutex lock;
  std::map<std::string, std::optional<FontEntryPtr>> by_code;
};
CjkFonts& CJK_FONTS();

// Gives the context the seven built-in fonts and their families, followed by
// the toolkit's built-in fonts (text and symbols), "CJK" for the given
// Chinese or Japanese language and "Arabic", with every size the window
// draws in and the symbols its own code draws, so that the first atlas has
// them.
void install_fonts(toolkit::Context& ctx, std::optional<i18n::lang::Lang> cjk_lang);

// Every family and size the window's text styles and widgets draw in.
const std::vector<toolkit::FontId>& font_sizes();

// The symbols the window's own code draws (arrows such as "\u2197", marks,
// separators), beside the texts of its message catalogs.
inline constexpr std::string_view WINDOW_SYMBOLS =
    "\u2197\u2699\u2026\u2022\u27F3\u2726\u2713\u25CC\u25A6\u21BB\u00B7\u2192\u00D7\u2014\u2212\u2264\u2190\u2193"
    "\u2191\u00B1";

// The font definitions install_fonts hands over (for tests and the shell).
toolkit::FontDefinitions font_definitions(std::optional<i18n::lang::Lang> cjk_lang);

}  // namespace kelvane_launcher_ui::theme
