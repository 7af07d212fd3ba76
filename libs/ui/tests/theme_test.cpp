/*
 * Checks the launcher's colour palettes, the toolkit styles derived from them, and the fonts it
 * installs. The colour tests compare the palettes with literal values, then check that visuals and
 * apply carry those colours into the toolkit's styles. The font tests move from the definitions
 * alone, through a context that measures text, to a harness that draws frames and inspects the
 * resulting ImGui atlas. Order matters in the harness tests: theme and fonts are set up before the
 * first frame, and a character outside the first atlas is drawn in one frame and checked after a
 * later one.
 */
#include "kelvane_launcher_ui/widgets/theme.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace theme = kelvane_launcher_ui::theme;
namespace tk = kelvane_launcher_ui::toolkit;
using kelvane_launcher_ui::i18n::lang::Lang;
using tk::Color32;

namespace {

// One palette field with its expected value in each appearance. The pointer to member lets a
// single loop read the same field from both LIGHT and DARK, and the name is there only to label a
// failure.
struct PaletteRow {
  const char* field;
  Color32 theme::Palette::*member;
  Color32 light;
  Color32 dark;
};

// The expected colours are written out as numbers and not computed, so a change to either palette
// has to be repeated here. Translucent rows hold premultiplied channels: their red, green and blue
// are already scaled by the alpha in the fourth place.
const PaletteRow PALETTE_ROWS[] = {
    {"bg", &theme::Palette::bg, {242, 241, 238, 255}, {18, 19, 22, 255}},
    {"bg_sunken", &theme::Palette::bg_sunken, {233, 232, 228, 255}, {6, 6, 7, 255}},
    {"text", &theme::Palette::text, {16, 16, 20, 255}, {242, 241, 238, 255}},
    {"text_strong", &theme::Palette::text_strong, {0, 0, 0, 255}, {255, 255, 255, 255}},
    {"text_muted", &theme::Palette::text_muted, {10, 10, 12, 158}, {145, 145, 143, 153}},
    {"text_faint", &theme::Palette::text_faint, {7, 7, 8, 107}, {92, 92, 91, 97}},
    {"line", &theme::Palette::line, {3, 3, 3, 41}, {36, 36, 35, 38}},
    {"line_strong", &theme::Palette::line_strong, {6, 6, 8, 102}, {97, 96, 95, 102}},
    {"accent", &theme::Palette::accent, {45, 129, 255, 255}, {45, 129, 255, 255}},
    {"link", &theme::Palette::link, {22, 89, 196, 255}, {116, 170, 255, 255}},
    {"contrast", &theme::Palette::contrast, {16, 16, 20, 255}, {255, 255, 255, 255}},
    {"on_contrast", &theme::Palette::on_contrast, {242, 241, 238, 255}, {11, 11, 12, 255}},
    {"success", &theme::Palette::success, {10, 117, 99, 255}, {63, 214, 184, 255}},
    {"warning", &theme::Palette::warning, {138, 88, 0, 255}, {255, 193, 77, 255}},
    {"danger", &theme::Palette::danger, {179, 38, 30, 255}, {255, 98, 89, 255}},
};

// Scales each channel by alpha / 255, rounds to nearest and stores the alpha itself. The light
// text {16, 16, 20} at alpha 158 gives 9.91, 9.91 and 12.39, so {10, 10, 12, 158}, which is the
// text_muted row above. Truncating would give 9 for the first two channels.
Color32 fade(Color32 c, std::uint8_t alpha) {
  auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * alpha / 255.0)); };
  return {m(c.r), m(c.g), m(c.b), alpha};
}

}  // namespace

TEST(Palette, HoldsTheExactColoursOfBothAppearances) {
  for (const auto& row : PALETTE_ROWS) {
    EXPECT_EQ(theme::LIGHT.*row.member, row.light) << row.field;
    EXPECT_EQ(theme::DARK.*row.member, row.dark) << row.field;
  }
  // The dark flag is a bool, not a Color32, so the table cannot hold it and it is checked on its
  // own.
  EXPECT_FALSE(theme::LIGHT.dark);
  EXPECT_TRUE(theme::DARK.dark);
}

// Ties the translucent entries to the text colour of their own palette: if text changes, these
// four have to be recomputed with it.
TEST(Palette, TranslucentEntriesAreTheTextColourFadedAndPremultiplied) {
  struct Fade {
    Color32 theme::Palette::*member;
    std::uint8_t light_alpha, dark_alpha;
  };
  // The two appearances use different alphas for the same entry, except line_strong, which has 102
  // in both.
  const Fade fades[] = {{&theme::Palette::text_muted, 158, 153},
                        {&theme::Palette::text_faint, 107, 97},
                        {&theme::Palette::line, 41, 38},
                        {&theme::Palette::line_strong, 102, 102}};
  for (const auto& f : fades) {
    EXPECT_EQ(theme::LIGHT.*f.member, fade(theme::LIGHT.text, f.light_alpha));
    EXPECT_EQ(theme::DARK.*f.member, fade(theme::DARK.text, f.dark_alpha));
    // The toolkit's own fade gives the same premultiplied values.
    EXPECT_EQ((theme::LIGHT.*f.member), theme::LIGHT.text.gamma_multiply(f.light_alpha / 255.0f));
  }
}

TEST(Visuals, MapsEveryWidgetStateSquareAndUnexpanded) {
  for (const theme::Palette* p : {&theme::LIGHT, &theme::DARK}) {
    tk::Visuals v = theme::visuals(*p);
    // Holds a reference into v, so v must stay alive and unmoved while the states are looped over.
    // Both are local to one pass of the palette loop.
    struct State {
      const tk::WidgetVisuals& w;
      Color32 outline, fg, fill;
    };
    // Hovered, active and open share one look: stronger outline, stronger text and the sunken
    // background. Noninteractive differs from inactive only in its muted text.
    const State states[] = {{v.noninteractive, p->line, p->text_muted, p->bg},
                            {v.inactive, p->line, p->text, p->bg},
                            {v.hovered, p->line_strong, p->text_strong, p->bg_sunken},
                            {v.active, p->line_strong, p->text_strong, p->bg_sunken},
                            {v.open, p->line_strong, p->text_strong, p->bg_sunken}};
    for (const auto& s : states) {
      EXPECT_EQ(s.w.bg_stroke, (tk::Stroke{1.0f, s.outline}));
      EXPECT_EQ(s.w.fg_stroke, (tk::Stroke{1.0f, s.fg}));
      EXPECT_EQ(s.w.bg_fill, s.fill);
      // Both fills must have the same colour, so a widget looks alike whichever of the two it is
      // painted with.
      EXPECT_EQ(s.w.weak_bg_fill, s.fill);
      EXPECT_EQ(s.w.rounding, 0.0f);
      EXPECT_EQ(s.w.expansion, 0.0f);
    }
    EXPECT_EQ(v.override_text_color, p->text);
    // The weak colour stays unset while the weak alpha is 0.6, so the palette supplies no separate
    // colour for weak text.
    EXPECT_FALSE(v.weak_text_color.has_value());
    EXPECT_EQ(v.weak_text_alpha, 0.6f);
    EXPECT_EQ(v.dark_mode, p->dark);
    // Only the shadow's alpha depends on the appearance, 140 for dark and 36 for light. Windows
    // and popups must share the same shadow.
    tk::Shadow shadow{{0, 8}, 24, 0, {0, 0, 0, static_cast<std::uint8_t>(p->dark ? 140 : 36)}};
    EXPECT_EQ(v.window_shadow, shadow);
    EXPECT_EQ(v.popup_shadow, shadow);
    EXPECT_EQ(v.window_stroke, (tk::Stroke{1.0f, p->line_strong}));
    EXPECT_EQ(v.selection_bg, p->accent);
    EXPECT_EQ(v.selection_stroke, (tk::Stroke{1.0f, tk::WHITE}));
    EXPECT_EQ(v.hyperlink_color, p->link);
    for (Color32 c : {v.faint_bg_color, v.extreme_bg_color, v.code_bg_color, v.text_edit_bg_color})
      EXPECT_EQ(c, p->bg_sunken);
    EXPECT_EQ(v.warn_fg_color, p->warning);
    EXPECT_EQ(v.error_fg_color, p->danger);
    EXPECT_EQ(v.window_rounding, 0.0f);
    EXPECT_EQ(v.menu_rounding, 0.0f);
    EXPECT_EQ(v.window_fill, p->bg);
    EXPECT_EQ(v.panel_fill, p->bg);
  }
}

TEST(Apply, FillsBothStylesWhateverTheChoice) {
  tk::Context ctx;
  // Plants a text style that the theme does not declare. The comparison with the complete map
  // below then fails unless apply replaces the map; merging its five entries into the old one
  // would leave "extra" behind.
  ctx.style_of(true).text_styles[static_cast<tk::TextStyle>(42)] = {"extra", 9};
  theme::apply(ctx, theme::ThemeChoice::Dark);
  // The choice is Dark, yet the light style must be filled too, so that a later switch of
  // preference finds both styles ready.
  EXPECT_EQ(ctx.style_of(true).visuals.hyperlink_color, (Color32{116, 170, 255, 255}));
  EXPECT_EQ(ctx.style_of(false).visuals.hyperlink_color, (Color32{22, 89, 196, 255}));
  EXPECT_EQ(ctx.theme_preference(), tk::ThemePreference::Dark);
  for (bool dark : {true, false}) {
    const tk::Style& s = ctx.style_of(dark);
    EXPECT_EQ(s.spacing.item_spacing, (tk::Vec2{8, 6}));
    EXPECT_EQ(s.spacing.button_padding, (tk::Vec2{12, 6}));
    EXPECT_EQ(s.spacing.interact_size.y, 34.0f);
    EXPECT_EQ(s.spacing.window_margin, 4.0f);
    EXPECT_EQ(s.spacing.menu_margin, 4.0f);
    EXPECT_EQ(s.spacing.icon_spacing, 10.0f);
    // The whole map is compared, so a missing style, an additional one or a changed size each fail
    // the test.
    std::map<tk::TextStyle, tk::FontId> want{
        {tk::TextStyle::Heading, {"display", 24}},     {tk::TextStyle::Body, {"proportional", 14}},
        {tk::TextStyle::Button, {"medium", 13.5f}},    {tk::TextStyle::Small, {"proportional", 12}},
        {tk::TextStyle::Monospace, {"monospace", 13}}};
    EXPECT_EQ(s.text_styles, want);
  }
  // These are copies on purpose. References would follow the second apply and compare each style
  // with itself. The point is that applying the theme again changes nothing.
  tk::Style dark_before = ctx.style_of(true), light_before = ctx.style_of(false);
  theme::apply(ctx, theme::ThemeChoice::Dark);
  EXPECT_EQ(ctx.style_of(true), dark_before);
  EXPECT_EQ(ctx.style_of(false), light_before);
}

// The steps build on one another in a single context. With the System choice the fallback decides
// until set_system_dark is called; from then on the system's value wins, although the fallback
// still says dark. An explicit Dark choice then overrides the system's light value.
TEST(Apply, PaletteFollowsThePreferenceAndTheFallbackWhileTheSystemIsUnknown) {
  tk::Context ctx;
  theme::apply(ctx, theme::ThemeChoice::System);
  ctx.set_fallback_dark(false);
  EXPECT_EQ(theme::palette(ctx), theme::LIGHT);
  ctx.set_fallback_dark(true);
  EXPECT_EQ(theme::palette(ctx), theme::DARK);
  ctx.set_system_dark(false);
  EXPECT_EQ(theme::palette(ctx), theme::LIGHT);
  theme::apply(ctx, theme::ThemeChoice::Dark);
  EXPECT_EQ(theme::palette(ctx), theme::DARK);
  theme::apply(ctx, theme::ThemeChoice::Light);
  EXPECT_EQ(theme::palette(ctx), theme::LIGHT);
  EXPECT_EQ(theme::LIGHT.accent, theme::DARK.accent);
}

// Each family begins with its own instance, followed by the built-in text font, the built-in
// symbol font and the Arabic font. The order is the search order, so the shared tail only serves
// characters that the head lacks.
TEST(Fonts, SevenFamiliesHeadedByTheirInstancesWithTheSameTail) {
  auto defs = theme::font_definitions(std::nullopt);
  const std::pair<const char*, const char*> heads[] = {
      {"proportional", "Inter"},      {"medium", "Inter-Medium"},   {"semibold", "Inter-SemiBold"},
      {"display", "Archivo-Display"}, {"monospace", "GeistMono"},   {"mono", "GeistMono-Medium"},
      {"mono-bold", "GeistMono-Bold"}};
  ASSERT_EQ(defs.families.size(), 7u);
  // The Arabic entry depends on the fonts installed on the machine, so the expected tail is built
  // from what was found. The check near the end then requires it to be present.
  bool arabic = theme::font_definitions(std::nullopt).entries.count("Arabic") > 0;
  for (auto [family, entry] : heads) {
    const auto& list = defs.families.at(family);
    std::vector<std::string> want{entry, std::string(tk::BUILTIN_TEXT_FONT), std::string(tk::BUILTIN_SYMBOL_FONT)};
    if (arabic) want.push_back("Arabic");
    EXPECT_EQ(list, want) << family;
    const auto& e = *defs.entries.at(entry);
    EXPECT_EQ(e.pixel_snap, std::optional<bool>(true));
    EXPECT_EQ(e.face_index, 0u);
    EXPECT_FALSE(e.pieces.empty());
  }
  // The variation lists are compared in order, as pairs of axis tag and position: weight 620 and
  // width 118 for the display cut.
  EXPECT_EQ(defs.entries.at("Archivo-Display")->variation,
            (std::vector<std::pair<std::string, float>>{{"wght", 620}, {"wdth", 118}}));
  EXPECT_EQ(defs.entries.at("GeistMono-Bold")->variation,
            (std::vector<std::pair<std::string, float>>{{"wght", 700}}));
  // Debian's Noto Arabic is installed on our machines.
  EXPECT_TRUE(arabic);
  // No language was passed, so no CJK face may be listed.
  EXPECT_FALSE(defs.entries.count("CJK"));
}

TEST(Fonts, JapaneseAddsCjkBeforeArabicAndInstallingTwiceIsIdentical) {
  auto ja = *Lang::from_code("ja");
  auto defs = theme::font_definitions(ja);
  ASSERT_TRUE(defs.entries.count("CJK")) << "fonts-noto-cjk is expected on this machine";
  for (const auto& [family, list] : defs.families) {
    // Guards the indexing below: the sizes are unsigned, so size() - 3 on a shorter list would
    // wrap round to a huge index.
    ASSERT_GE(list.size(), 3u);
    // Counting from the end gives the tail as symbols, CJK, Arabic, whichever instance heads the
    // family.
    EXPECT_EQ(list[list.size() - 3], tk::BUILTIN_SYMBOL_FONT) << family;
    EXPECT_EQ(list[list.size() - 2], "CJK") << family;
    EXPECT_EQ(list.back(), "Arabic") << family;
  }
  // The system CJK face leaves pixel snapping unset, while the launcher's own instances set it to
  // true.
  EXPECT_EQ(defs.entries.at("CJK")->pixel_snap, std::nullopt);
  EXPECT_EQ(defs, theme::font_definitions(ja));
  tk::Context ctx;
  theme::install_fonts(ctx, ja);
  EXPECT_EQ(ctx.fonts(), defs);
}

TEST(Fonts, InstancesCarryTheirAxisPositions) {
  // Rasterised widths differ between the instances: the wide display cut is
  // wider than the regular text cut, the bold mono heavier than the regular.
  tk::Context ctx;
  theme::apply(ctx, theme::ThemeChoice::Light);
  theme::install_fonts(ctx, std::nullopt);
  // Asks for the family at size 20, prepares the fonts and only then lays the text out, so that
  // the size is known to the context before anything is measured. The same text and size are used
  // throughout, which leaves the family as the only difference between two widths.
  auto width = [&](const char* family) {
    ctx.font({family, 20});
    ctx.prepare_fonts();
    return ctx.layout(tk::TextBlock::plain("Kelvane Launcher", {family, 20}, tk::WHITE)).size.x;
  };
  EXPECT_GT(width("display"), width("proportional"));
  EXPECT_GT(width("semibold"), width("proportional"));
  EXPECT_EQ(width("mono"), width("mono-bold"));  // monospaced at every weight
}

TEST(CjkFont, EnglishNeedsNoFontAndAnswersAreCached) {
  EXPECT_FALSE(theme::cjk_font(Lang::english()).has_value());
  {
    // The guard is confined to this block, so the lock is not held during the cjk_font calls
    // further down.
    auto& cache = theme::CJK_FONTS();
    std::lock_guard g(cache.lock);
    // The key must exist with an empty value. That is how the cache tells "looked up, no font
    // needed" from "not looked up yet".
    ASSERT_TRUE(cache.by_code.count("en"));
    EXPECT_FALSE(cache.by_code.at("en").has_value());
  }
  auto ja = *Lang::from_code("ja");
  auto first = theme::cjk_font(ja);
  auto second = theme::cjk_font(ja);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->get(), second->get());  // the same shared entry, read once
}

// The window's own symbol buttons and rows must not show "?" in the frames
// before the atlas has caught up with what the texts asked for.
TEST(Fonts, TheWindowsSymbolsHaveGlyphsInTheFirstAtlas) {
  tk::Harness h;
  theme::apply(h.ctx(), theme::ThemeChoice::Light);
  theme::install_fonts(h.ctx(), std::nullopt);
  h.frame([](tk::Ui&) {});  // builds the atlas without any text having asked
  ImFont* font = h.ctx().font({"proportional", 14});
  ASSERT_NE(font, nullptr);
  // FindGlyphNoFallback returns null for a missing character. FindGlyph would return the fallback
  // glyph instead, and the check could not fail.
  for (ImWchar c : {0x2699, 0x27F3, 0x2713, 0x2726, 0x2264, 0x2197})
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << std::hex << c;
}

TEST(Fonts, LinkArrowHasAGlyphInTheTextAndHudFamilies) {
  tk::Harness h;
  theme::apply(h.ctx(), theme::ThemeChoice::Light);
  theme::install_fonts(h.ctx(), std::nullopt);
  // Three families are tried because each has its own font in the atlas, so a glyph present in one
  // says nothing about the others.
  const tk::FontId fonts[] = {{"proportional", 14}, {"mono", 11}, {"mono-bold", 11}};
  auto body = [&](tk::Ui& ui) {
    for (const auto& f : fonts) ui.text(tk::TextBlock::plain("Website \u2197", f, tk::WHITE));
  };
  h.frame(body);
  h.settle(body);
  for (const auto& f : fonts) {
    ImFont* font = h.ctx().font(f);
    ASSERT_NE(font, nullptr) << f.family;
    EXPECT_NE(font->FindGlyphNoFallback(ImWchar(0x2197)), nullptr) << f.family;
  }
}

// The symbols the window's sources draw (in string literals, as characters
// or escapes), that the first atlas must have: each is in WINDOW_SYMBOLS.
TEST(Fonts, EverySymbolTheSourcesDrawIsSeeded) {
  // Tells symbols from letters. U+2197 falls in the last range and must be seeded, while U+0416, a
  // Cyrillic letter, falls in none and is ignored. U+00D7 and U+00F7 are listed singly because the
  // code points around them are accented Latin letters.
  auto symbolic = [](char32_t c) {
    return (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2010 && c <= 0x2BFF);
  };
  std::set<char32_t> seeded;
  // The loop has no increment of its own: next_char decodes one character and moves i past it.
  for (std::size_t i = 0; i < theme::WINDOW_SYMBOLS.size();)
    seeded.insert(kelvane_base::text::next_char(theme::WINDOW_SYMBOLS, i));
  std::size_t literals = 0;
  for (const auto& [file, src] : ui_test::window_sources()) {
    // The contents of string literals, comments left out.
    for (std::size_t i = 0; i < src.size(); ++i) {
      // Leaves i on the newline, and the loop's own increment steps over it. A comment that runs
      // to the end of the file ends the scan.
      if (src.compare(i, 2, "//") == 0) {
        i = src.find('\n', i);
        if (i == std::string::npos) break;
        continue;
      }
      if (src.compare(i, 2, "/*") == 0) {
        i = src.find("*/", i);
        if (i == std::string::npos) break;
        // find stopped on the star; this moves to the slash, and the loop's increment moves past
        // it.
        ++i;
        continue;
      }
      if (src[i] == '\'') {  // a character literal, perhaps '"'
        // Starts the search beyond the literal's content, so a quote inside it is not taken for
        // the closing one. For '"' the closing quote is 2 places on; for an escaped character such
        // as '\'' it is 3. Without this step the double quote in '"' would open a string and swap
        // inside and outside for the text that follows.
        i = src.find('\'', i + (i + 1 < src.size() && src[i + 1] == '\\' ? 3 : 2));
        if (i == std::string::npos) break;
        continue;
      }
      if (src[i] != '"') continue;
      ++literals;
      std::string literal;
      // Ends with i on the closing quote, which the outer loop's increment then passes.
      for (++i; i < src.size() && src[i] != '"'; ++i) {
        // Consumes the backslash together with the character after it, so an escaped quote does
        // not end the literal.
        if (src[i] == '\\' && i + 1 < src.size()) {
          const char e = src[++i];
          if (e == 'u' || e == 'U') {
            const std::size_t digits = e == 'u' ? 4 : 8;
            kelvane_base::text::append_utf8(
                literal, static_cast<char32_t>(std::stoul(src.substr(i + 1, digits), nullptr, 16)));
            // Leaves i on the last digit, so the loop's increment goes on to the character after
            // the escape.
            i += digits;
          }
          continue;
        }
        literal += src[i];
      }
      for (std::size_t k = 0; k < literal.size();) {
        const std::size_t before = k;
        const char32_t c = kelvane_base::text::next_char(literal, k);
        // Stops if next_char did not advance, since the loop would otherwise never end.
        if (k == before) break;
        EXPECT_TRUE(!symbolic(c) || seeded.contains(c))
            << file << ": U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c)
            << " is not in theme::WINDOW_SYMBOLS";
      }
    }
  }
  // Without this count the test would pass when no sources were read, as there would be nothing to
  // check.
  EXPECT_GT(literals, 1000u) << "the sources were not found";
}

// ImGui 1.86 copies font bytes it does not own for every size; the atlas
// must point at the built-in arrays and the shared system fonts instead.
TEST(Fonts, TheAtlasSharesTheFontBytesInsteadOfCopyingThem) {
  tk::Harness h;
  ui_test::setup(h.ctx());
  auto body = [](tk::Ui& ui) {
    ui.text(tk::TextBlock::plain("Kelvane \u2197 \u0416 \u062A\u062B\u0628\u064A\u062A", {"display", 24}, tk::WHITE));
  };
  h.frame(body);
  h.settle(body);
  // Collects the address of every font piece the definitions hold. Comparing addresses and not
  // contents is what tells sharing from copying, since a copy has equal bytes.
  std::set<const void*> shared;
  for (const auto& [name, entry] : h.ctx().fonts().entries)
    for (const auto& piece : entry->pieces) shared.insert(piece.data);
  const ImFontAtlas& atlas = *h.ctx().atlas();
  std::set<std::string> loaded;
  for (const ImFontConfig& cfg : atlas.ConfigData) {
    // The part of the name before the first space is matched with the entry names. A name without
    // a space is kept whole, because find then returns npos.
    loaded.insert(std::string(cfg.Name).substr(0, std::string(cfg.Name).find(' ')));
    // An atlas that does not own the data will not free it either, so the shared bytes have to
    // outlive the atlas.
    EXPECT_FALSE(cfg.FontDataOwnedByAtlas) << cfg.Name;
    EXPECT_TRUE(shared.contains(cfg.FontData)) << cfg.Name << " is a copy";
  }
  // Proves that the loop above saw all three kinds of font; with fewer loaded it would have
  // checked less than intended.
  EXPECT_TRUE(loaded.contains("Archivo-Display") && loaded.contains("Symbols") && loaded.contains("Arabic"))
      << "the text asks for all three";
}

// A font joins the atlas only for the characters it is the first of its
// family to have, and only with the characters in use: an English window
// bakes no Cyrillic, no Arabic letters and nothing of the CJK face until a
// text asks for them.
TEST(Fonts, OnlyTheCharactersInUseAreBakedAndOtherScriptsJoinWhenFirstDrawn) {
  tk::Harness h;
  ui_test::setup(h.ctx());
  // Installs the fonts for Japanese, so the CJK face is available from the start and its absence
  // from the atlas below is due to the English text alone.
  theme::install_fonts(h.ctx(), *Lang::from_code("ja"));
  ASSERT_TRUE(h.ctx().fonts().entries.contains("CJK")) << "fonts-noto-cjk is expected on this machine";
  const tk::FontId body_font{"proportional", 14};
  auto english = [&](tk::Ui& ui) { ui.text(tk::TextBlock::plain("Check for updates", body_font, tk::WHITE)); };
  h.frame(english);
  h.settle(english);
  // Reads the atlas afresh on each call, because the answer changes once the cases below have
  // drawn other scripts.
  auto loaded = [&] {
    std::set<std::string> names;
    for (const ImFontConfig& cfg : h.ctx().atlas()->ConfigData)
      names.insert(std::string(cfg.Name).substr(0, std::string(cfg.Name).find(' ')));
    return names;
  };
  EXPECT_FALSE(loaded().contains("CJK"));
  EXPECT_FALSE(loaded().contains("Arabic"));
  ImFont* font = h.ctx().font(body_font);
  EXPECT_NE(font->FindGlyphNoFallback('C'), nullptr);
  EXPECT_EQ(font->FindGlyphNoFallback(0x0416), nullptr) << "Cyrillic before any text asks for it";
  // U+FE8E is a presentation form, the kind of code point that shaped Arabic is drawn with, not
  // the base letters found in the strings below.
  EXPECT_EQ(font->FindGlyphNoFallback(0xFE8E), nullptr) << "an Arabic letter before any text asks for it";
  // IndexLookup is indexed by code point, so its size follows the highest character baked. A
  // symbol such as U+27F3 still fits below 0x2800, while one katakana letter such as U+30A2 would
  // need at least 0x30A3 slots.
  EXPECT_LT(font->IndexLookup.Size, 0x2800) << "glyph tables reach only the characters in use";

  struct Case {
    const char* what;
    tk::FontId font;
    std::string text;
  };
  const Case cases[] = {
      {"Cyrillic in the display face, which has none: from the symbol face", {"display", 24},
       "\u0416\u0434\u0451\u043C"},
      {"Greek in the mono face, which has none", {"mono", 11}, "\u03A9\u03BB\u03C6"},
      {"Arabic, shaped", body_font, "\u062A\u062D\u0642\u0642 \u0645\u0646"},
      {"a symbol no text used yet", body_font, "\u2713 \u21BB \u2605"},
      {"Japanese", body_font, "\u30A2\u30C3\u30D7\u30C7\u30FC\u30C8"},
  };
  // The cases share one context and run in turn, each adding a script to what earlier cases have
  // already drawn. The English line stays in each frame.
  for (const auto& c : cases) {
    auto with = [&](tk::Ui& ui) {
      english(ui);
      ui.text(tk::TextBlock::plain(c.text, c.font, tk::WHITE));
    };
    h.frame(with);  // asks for the new characters
    h.frame(with);  // drawn with them
    // Checked only after the second frame; the first merely makes the new characters known.
    EXPECT_EQ(ui_test::unrenderable(h.ctx()), std::vector<std::string>{}) << c.what;
  }
  EXPECT_TRUE(loaded().contains("CJK"));
  EXPECT_TRUE(loaded().contains("Arabic"));
}

// Every size the theme declares is in the first atlas, built once before
// the first frame; drawing in all of them builds nothing more.
TEST(Fonts, TheFirstAtlasHasEveryDeclaredSizeAndIsBuiltOnce) {
  tk::Harness h;
  ui_test::setup(h.ctx());
  auto every_size = [](tk::Ui& ui) {
    for (const auto& id : theme::font_sizes()) ui.text(tk::TextBlock::plain("Install \u2197", id, tk::WHITE));
  };
  h.frame(every_size);
  h.frame(every_size);
  // A generation of 1 after two frames means that neither drawing in every size nor repeating it
  // caused another build.
  EXPECT_EQ(h.ctx().atlas_generation(), 1u);
  EXPECT_EQ(ui_test::unrenderable(h.ctx()), std::vector<std::string>{});
  EXPECT_TRUE(h.ctx().font_sizes_asked_late().empty());
}
