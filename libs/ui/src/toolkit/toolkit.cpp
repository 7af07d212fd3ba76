#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "toolkit_input.hpp"
#include "toolkit_private.hpp"

#include "kelvane_launcher_ui/toolkit/builtin_fonts.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/text.hpp"
#include "ov_dialogs/arabic_shaping.hpp"
#include "ov_dialogs/bidi.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace kelvane_launcher_ui::toolkit {

namespace {

// Cached text layouts not used for this many frames are dropped.
constexpr std::uint64_t CACHE_FRAMES = 120;
// How long after a window appears the pointer it appears under is still
// taken to be arriving (its first position comes with the mapping's events).
constexpr double POINTER_AFTER_APPEARING = 0.25;

ImVec2 iv(Vec2 v) { return {v.x, v.y}; }

std::uint32_t fnv1a(std::uint32_t seed, std::string_view s) {
  std::uint32_t h = seed ^ 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  // Zero is never returned, so it stays free to mean "no id".
  return h == 0 ? 1 : h;
}

bool has_rtl(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t before = i;
    char32_t c = kelvane_base::text::next_char(text, i);
    if (i == before) break;
    if (ov_dialogs::bidi::class_of(c) == ov_dialogs::bidi::Class::Rtl) return true;
  }
  return false;
}

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t before = i;
    char32_t c = kelvane_base::text::next_char(text, i);
    // A decoder that does not move on would loop here for good, so one byte is skipped and
    // whatever it returned still counts as a character.
    if (i == before) ++i;
    out.push_back(c);
  }
  return out;
}

float advance(ImFont* font, float size, char32_t c) {
  // ImWchar has 16 bits here (build_atlas asserts it), so a character past U+FFFF is measured as
  // the replacement character instead of being cut down to an unrelated one.
  if (c > 0xFFFF) c = 0xFFFD;
  return font->GetCharAdvance(static_cast<ImWchar>(c)) * (size / font->FontSize);
}

// ImGui's FreeType rasteriser sizes a font so that its ascender-to-descender
// span fills the pixel size. Fonts differ widely in that span (Arabic and CJK
// fonts reserve tall line boxes), so each is asked for the size at which its
// em square equals the requested size, and all scripts look the same size.
float span_per_em(const unsigned char* data, std::size_t size, std::uint32_t face_index) {
  // Kept by address, not by content, so the bytes at an address must stay the same font. For an
  // ascender of 1069, a descender of -293 and 1000 units per em the factor is 1.362, and text of
  // size 12.5 is rasterised at about 17 pixels. A face that cannot be opened keeps the factor 1,
  // and that is remembered too.
  static std::map<std::pair<const unsigned char*, std::uint32_t>, float> known;
  auto key = std::make_pair(data, face_index);
  if (auto it = known.find(key); it != known.end()) return it->second;
  float factor = 1.0f;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) == 0) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), static_cast<FT_Long>(face_index), &face) == 0) {
      if (face->units_per_EM > 0 && face->ascender - face->descender > 0)
        factor = float(face->ascender - face->descender) / float(face->units_per_EM);
      FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
  }
  known.emplace(key, factor);
  return factor;
}

}  // namespace

// ---- colours -------------------------------------------------------------

Color32 Color32::gamma_multiply(float factor) const {
  // The colour channels are premultiplied by alpha, so all four shrink together; scaling alpha
  // alone would make the colour brighter. With 0.5, {200, 100, 50, 255} becomes {100, 50, 25,
  // 128}. Factors above 1 stop at 255.
  auto m = [&](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(float(v) * factor)));
  };
  return {m(r), m(g), m(b), m(a)};
}

std::uint32_t Color32::to_imgui() const {
  // ImGui wants colours not multiplied by alpha, so each channel is divided by it: red 64 at alpha
  // 128 becomes 128. Alpha 0 has nothing to divide by and gives full transparency, even for a
  // colour such as {5, 5, 5, 0}.
  if (a == 0) return 0;
  auto un = [&](std::uint8_t v) {
    return static_cast<std::uint32_t>(std::min(255.0f, std::round(float(v) * 255.0f / float(a))));
  };
  return IM_COL32(un(r), un(g), un(b), a);
}

std::string to_upper(std::string_view text) {
  // The root locale makes the result the same in every user language; under Turkish rules "i"
  // would become a dotted capital. The text can change length, as "ß" becomes "SS", so offsets
  // into the input do not hold for the output.
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string to_capitals(std::string_view text) {
  // A version names a build ("1.1.0 r1", "2.0-beta3"): in capitals it would
  // name another one. Such words carry a digit, which no word of a label
  // does, so those keep their case and everything between them is raised.
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // `text` up to here is in `out`
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // For "build 1.1.0 r1 ready", "build" has no digit and waits. At "1.1.0" the pending "build "
    // is raised and the word copied as it is; "r1" likewise after its space. The rest, " ready",
    // is raised after the loop, giving "BUILD 1.1.0 r1 READY".
    if (std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      out += to_upper(text.substr(done, start - done));
      out += word;
      done = end;
    }
    at = end;
  }
  out += to_upper(text.substr(done));
  return out;
}

std::string TextBlock::full_text() const {
  std::string s;
  for (const auto& sec : sections) s += sec.text;
  return uppercase ? to_capitals(s) : s;
}

// ---- fonts and styles ------------------------------------------------------

bool FontDefinitions::operator==(const FontDefinitions& o) const {
  if (families != o.families || entries.size() != o.entries.size()) return false;
  for (const auto& [name, e] : entries) {
    auto it = o.entries.find(name);
    if (it == o.entries.end()) return false;
    const auto& a = *e;
    const auto& b = *it->second;
    if (a.pieces.size() != b.pieces.size() || a.face_index != b.face_index || a.scale != b.scale ||
        a.y_offset_factor != b.y_offset_factor || a.pixel_snap != b.pixel_snap ||
        a.variation != b.variation)
      return false;
    // Font bytes are compared by address and length, which keeps the check cheap. The same font
    // loaded a second time elsewhere counts as different and costs a new atlas.
    for (std::size_t i = 0; i < a.pieces.size(); ++i)
      if (a.pieces[i].data != b.pieces[i].data || a.pieces[i].size != b.pieces[i].size) return false;
  }
  return true;
}

FontDefinitions FontDefinitions::defaults() {
  // One shared entry for every definition, so that definitions compare equal.
  static const FontEntryPtr symbols = [] {
    const auto piece = builtin_fonts::symbol_subset();
    auto entry = std::make_shared<FontEntry>();
    entry->pieces.push_back({piece.data, piece.size});
    return FontEntryPtr(std::move(entry));
  }();
  FontDefinitions d;
  // An entry without pieces under this name stands for ImGui's own font; build_atlas looks for
  // exactly that. It comes first in both families, so it sets their line metrics and the symbol
  // font only fills in what it lacks.
  d.entries.emplace(std::string(BUILTIN_TEXT_FONT), std::make_shared<FontEntry>());
  d.entries.emplace(std::string(BUILTIN_SYMBOL_FONT), symbols);
  const std::vector<std::string> tail{std::string(BUILTIN_TEXT_FONT), std::string(BUILTIN_SYMBOL_FONT)};
  d.families.emplace(std::string(PROPORTIONAL), tail);
  d.families.emplace(std::string(MONOSPACE), tail);
  return d;
}

Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.text_edit_bg_color = {10, 10, 10, 255};
  v.noninteractive = {{27, 27, 27, 255}, {27, 27, 27, 255}, {1, {60, 60, 60, 255}}, 2, {1, {140, 140, 140, 255}}, 0};
  v.inactive = {{60, 60, 60, 255}, {60, 60, 60, 255}, {0, TRANSPARENT}, 2, {1, {180, 180, 180, 255}}, 0};
  v.hovered = {{70, 70, 70, 255}, {70, 70, 70, 255}, {1, {150, 150, 150, 255}}, 3, {1.5, {240, 240, 240, 255}}, 1};
  v.active = {{55, 55, 55, 255}, {55, 55, 55, 255}, {1, WHITE}, 2, {2, WHITE}, 1};
  v.open = {{45, 45, 45, 255}, {27, 27, 27, 255}, {1, {60, 60, 60, 255}}, 2, {1, {210, 210, 210, 255}}, 0};
  v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 96}};
  v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 96}};
  v.window_stroke = {1, {60, 60, 60, 255}};
  v.selection_bg = {0, 92, 128, 255};
  v.selection_stroke = {1, {192, 222, 255, 255}};
  v.hyperlink_color = {90, 170, 255, 255};
  v.faint_bg_color = {5, 5, 5, 0};
  v.extreme_bg_color = {10, 10, 10, 255};
  v.code_bg_color = {64, 64, 64, 255};
  v.warn_fg_color = {255, 143, 0, 255};
  v.error_fg_color = {255, 0, 0, 255};
  v.window_fill = {27, 27, 27, 255};
  v.panel_fill = {27, 27, 27, 255};
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.text_edit_bg_color = {255, 255, 255, 255};
  v.noninteractive = {{248, 248, 248, 255}, {248, 248, 248, 255}, {1, {190, 190, 190, 255}}, 2, {1, {80, 80, 80, 255}}, 0};
  v.inactive = {{230, 230, 230, 255}, {230, 230, 230, 255}, {0, TRANSPARENT}, 2, {1, {60, 60, 60, 255}}, 0};
  v.hovered = {{220, 220, 220, 255}, {220, 220, 220, 255}, {1, {105, 105, 105, 255}}, 3, {1.5, {0, 0, 0, 255}}, 1};
  v.active = {{165, 165, 165, 255}, {165, 165, 165, 255}, {1, {0, 0, 0, 255}}, 2, {2, {0, 0, 0, 255}}, 1};
  v.open = {{220, 220, 220, 255}, {220, 220, 220, 255}, {1, {160, 160, 160, 255}}, 2, {1, {0, 0, 0, 255}}, 0};
  v.window_shadow = {{10, 20}, 15, 0, {0, 0, 0, 25}};
  v.popup_shadow = {{6, 10}, 8, 0, {0, 0, 0, 25}};
  v.window_stroke = {1, {190, 190, 190, 255}};
  v.selection_bg = {144, 209, 255, 255};
  v.selection_stroke = {1, {0, 83, 125, 255}};
  v.hyperlink_color = {0, 155, 255, 255};
  v.faint_bg_color = {5, 5, 5, 0};
  v.extreme_bg_color = {255, 255, 255, 255};
  v.code_bg_color = {230, 230, 230, 255};
  v.warn_fg_color = {255, 100, 0, 255};
  v.error_fg_color = {255, 0, 0, 255};
  v.window_fill = {248, 248, 248, 255};
  v.panel_fill = {248, 248, 248, 255};
  return v;
}

Color32 Visuals::text_color() const {
  return override_text_color ? *override_text_color : noninteractive.fg_stroke.color;
}

Color32 Visuals::weak_text() const {
  // Weak text is the normal text colour faded, so it follows an override of the text colour unless
  // it has a colour of its own.
  return weak_text_color ? *weak_text_color : text_color().gamma_multiply(weak_text_alpha);
}

Style Style::defaults(bool dark) {
  Style s;
  s.visuals = dark ? Visuals::dark() : Visuals::light();
  s.text_styles = {{TextStyle::Heading, {std::string(PROPORTIONAL), 18}},
                   {TextStyle::Body, {std::string(PROPORTIONAL), 12.5}},
                   {TextStyle::Button, {std::string(PROPORTIONAL), 12.5}},
                   {TextStyle::Small, {std::string(PROPORTIONAL), 9}},
                   {TextStyle::Monospace, {std::string(MONOSPACE), 12}}};
  return s;
}

WidgetState Response::state() const {
  // The order decides which look wins: a disabled widget never looks pressed or hovered, a held
  // one looks pressed even when the pointer is over it, and keyboard focus looks the same as
  // hovering.
  if (!enabled) return WidgetState::NonInteractive;
  if (held) return WidgetState::Active;
  if (hovered || has_focus) return WidgetState::Hovered;
  return WidgetState::Inactive;
}

// ---- context ---------------------------------------------------------------

Context::Context()
    : dark_style_(Style::defaults(true)), light_style_(Style::defaults(false)),
      defs_(FontDefinitions::defaults()) {
  // The constructor needs its own ImGui context current while it sets it up, but hands back the
  // one that was current before, so that a second Context can be made without disturbing the
  // first.
  auto* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  auto& io = ImGui::GetIO();
  // Without file names ImGui writes no settings or log file into the working directory.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // The atlas grows by what is in use; its height need not double for that.
  io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  // -1 means that no native key is mapped; the index 0 that a fresh array holds would name a real
  // slot.
  for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = -1;
  // Printable ASCII (digits, sizes, versions and addresses come and go) and
  // the ellipsis that elided texts end with.
  for (char32_t c = 0x20; c < 0x7F; ++c) glyphs_.insert(c);
  glyphs_.insert(U'\u2026');
  if (previous) ImGui::SetCurrentContext(previous);
}

Context::~Context() { ImGui::DestroyContext(imgui_); }

bool Context::dark_mode() const {
  switch (preference_) {
    case ThemePreference::Dark: return true;
    case ThemePreference::Light: return false;
    case ThemePreference::System: return system_dark_.value_or(fallback_dark_);
  }
  return fallback_dark_;
}

void Context::set_fonts(FontDefinitions defs) {
  // Equal definitions cost nothing once an atlas exists, so this may be called again and again.
  // Otherwise only the dirty mark is set: the old ImFont pointers stay good until the next
  // prepare_fonts.
  if (defs == defs_ && !baked_.empty()) return;
  defs_ = std::move(defs);
  coverage_.clear();  // the fonts it described may be gone
  for (const auto& [id, f] : baked_) wanted_sizes_.insert(id);
  fonts_dirty_ = true;
}

void Context::want_font_sizes(const std::vector<FontId>& sizes) {
  // From here on build_atlas no longer adds the sizes of the text styles by itself, and font()
  // notes each size asked for beyond the declared ones as late. Sizes are added to those already
  // wanted, never replaced.
  sizes_declared_ = true;
  for (const auto& id : sizes)
    if (wanted_sizes_.insert(id).second) fonts_dirty_ = true;
}

void Context::want_text(std::string_view text) {
  bool added = false;
  std::size_t start = 0;
  // The bound is inclusive and start moves one past the separator, so the last piece is handled
  // even without one. In "ab\ncd" the pieces are 0 to 2 and 3 to 5; start then becomes 6, past the
  // size of 5, and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\t\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    // Right-to-left text is drawn from the output of display_run, whose characters can differ from
    // those typed, so the atlas must hold the shaped ones.
    const std::string shaped = has_rtl(piece) ? ov_dialogs::bidi::display_run(piece) : std::string();
    auto take = [&](std::string_view chars) {
      // The insertion stands before "|| added" on purpose: the other way round, the first new
      // character would stop all later ones from being inserted.
      for (char32_t c : chars_of(chars))
        if (c >= 0x20 && c <= 0xFFFF && c != 0xFFFD) added = glyphs_.insert(c).second || added;
    };
    take(shaped.empty() ? piece : std::string_view(shaped));
    // Labels, badges and headings draw their text in capitals; ASCII
    // capitals are always there.
    const bool ascii = std::all_of(piece.begin(), piece.end(), [](char c) { return (c & 0x80) == 0; });
    if (!ascii) take(to_upper(shaped.empty() ? piece : std::string_view(shaped)));
    start = end + 1;
  }
  if (added) {
    fonts_dirty_ = true;
    request_repaint();
  }
}

FontId Context::text_style(TextStyle s) const {
  const auto& styles = style().text_styles;
  auto it = styles.find(s);
  if (it != styles.end()) return it->second;
  return FontId{};
}

ImFont* Context::font(const FontId& id) {
  auto it = baked_.find(id);
  if (it != baked_.end()) return it->second;
  if (!wanted_sizes_.count(id)) {
    wanted_sizes_.insert(id);
    if (sizes_declared_) late_sizes_.insert(id);
    fonts_dirty_ = true;
    request_repaint();
  }
  // Until the next build, the closest size of the family, else anything.
  ImFont* best = nullptr;
  float best_diff = 1e9f;
  for (const auto& [bid, f] : baked_) {
    // A different family costs 1000, more than any usual difference in size. Asked for
    // proportional 12.5 with proportional 18 and monospace 12 baked, the scores are 5.5 and
    // 1000.5, so proportional 18 is taken.
    float diff = std::fabs(bid.size - id.size) + (bid.family == id.family ? 0 : 1000);
    if (diff < best_diff) best = f, best_diff = diff;
  }
  // With nothing baked the atlas's first font has to do; before any build there may be none at
  // all, so callers must cope with null.
  if (best) return best;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imgui_);
  auto* fallback = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
  ImGui::SetCurrentContext(previous);
  return fallback;
}

ImFontAtlas* Context::atlas() { return imgui_->IO.Fonts; }

bool Context::prepare_fonts() {
  // Must run before ImGui::NewFrame, which locks the atlas for the length of the frame. True means
  // the atlas was rebuilt, so a texture uploaded earlier no longer matches the fonts.
  if (!fonts_dirty_) return false;
  return build_atlas();
}

struct Context::FaceCoverage {
  stbtt_fontinfo info{};
  bool ok = false;
  // Glyph 0 is a font's "missing" glyph, so it counts as not having the character. A face that
  // failed to parse has none.
  bool has(char32_t c) const { return ok && stbtt_FindGlyphIndex(&info, static_cast<int>(c)) != 0; }
};

const Context::FaceCoverage& Context::coverage_of(const unsigned char* data, std::size_t size,
                                                  std::uint32_t face_index) {
  auto& known = coverage_[{data, face_index}];
  if (!known) {
    auto face = std::make_shared<FaceCoverage>();
    // A font file begins with a header of 12 bytes, so shorter data is not looked at. A failed
    // face is kept with ok false, which spares trying again for every character. The parsed info
    // points into the font's bytes, so they must outlive this cache.
    const int offset = size >= 12 ? stbtt_GetFontOffsetForIndex(data, static_cast<int>(face_index)) : -1;
    face->ok = offset >= 0 && stbtt_InitFont(&face->info, data, offset) != 0;
    known = std::move(face);
  }
  return *known;
}

// Builds the atlas anew from all wanted sizes and characters. plan_of shares the characters out
// among the files of a family, once per family; then each size adds those files to the atlas and
// merges them into one ImFont. The dirty mark is cleared at the start, and everything that holds
// old font pointers (baked_ and both layout caches) is emptied together with the atlas.
bool Context::build_atlas() {
  const auto started = std::chrono::steady_clock::now();
  fonts_dirty_ = false;
  if (!sizes_declared_)
    for (auto s : {TextStyle::Heading, TextStyle::Body, TextStyle::Button, TextStyle::Small,
                   TextStyle::Monospace}) {
      // The sizes of both themes go in, so that switching between dark and light needs no new
      // build.
      wanted_sizes_.insert(dark_style_.text_styles.count(s) ? dark_style_.text_styles.at(s) : FontId{});
      wanted_sizes_.insert(light_style_.text_styles.count(s) ? light_style_.text_styles.at(s) : FontId{});
    }
  static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));

  // One source is one font file (or one piece of a font split into
  // subsets) of a family's list. Each character goes to the first source
  // that has it; the family's head always comes, since the font takes its
  // line metrics from it, and a source that draws nothing is left out.
  struct Source {
    std::string_view name;
    const FontEntry* entry = nullptr;
    const FontEntry::Piece* piece = nullptr;  // nothing: the toolkit's built-in font
    const ImWchar* ranges = nullptr;
  };
  // ImGui keeps only pointers to the range lists, so they live in this member and must stay
  // untouched until the next build.
  glyph_ranges_.clear();
  auto plan_of = [&](const std::vector<std::string>& list) {
    std::vector<Source> sources;
    for (const auto& name : list) {
      auto e = defs_.entries.find(name);
      if (e == defs_.entries.end()) continue;
      const FontEntry& entry = *e->second;
      if (name == BUILTIN_TEXT_FONT && entry.pieces.empty())
        sources.push_back({name, &entry, nullptr});
      for (const auto& piece : entry.pieces) sources.push_back({name, &entry, &piece});
    }
    std::vector<std::vector<ImWchar>> chars(sources.size());
    for (char32_t c : glyphs_) {
      for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        const bool has = s.piece ? coverage_of(s.piece->data, s.piece->size, s.entry->face_index).has(c)
                                 : c >= 0x20 && c <= 0xFF;  // ImGui's own font: Latin-1
        if (has) {
          chars[i].push_back(static_cast<ImWchar>(c));
          break;
        }
      }
    }
    std::vector<Source> plan;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Source 0 stays even without characters, for its line metrics; any later one without
      // characters would only cost time and space.
      if (i > 0 && chars[i].empty()) continue;
      auto& ranges = glyph_ranges_.emplace_back();
      for (ImWchar c : chars[i]) {
        // Neighbouring characters join into one range, stored as first and last. A, B, C and F
        // (65, 66, 67, 70) give {65, 67, 70, 70}, and the 0 added below ends the list as ImGui
        // expects. A head with no characters gets the space alone, since an empty list would end
        // before its first range.
        if (!ranges.empty() && ranges.back() + 1 == c)
          ranges.back() = c;
        else
          ranges.insert(ranges.end(), {c, c});
      }
      if (ranges.empty()) ranges = {0x20, 0x20};
      ranges.push_back(0);
      Source s = sources[i];
      s.ranges = ranges.data();
      plan.push_back(s);
    }
    return plan;
  };

  ImFontAtlas* atlas = imgui_->IO.Fonts;
  atlas->Clear();
  baked_.clear();
  run_cache_.clear();
  block_cache_.clear();
  std::map<const std::vector<std::string>*, std::vector<Source>> plans;  // one per family
  for (const auto& id : wanted_sizes_) {
    auto fam = defs_.families.find(id.family);
    // An unknown family uses the proportional one. If that is missing or empty too, the size is
    // not baked, and font() goes on answering with the closest one it has.
    if (fam == defs_.families.end()) fam = defs_.families.find(PROPORTIONAL);
    if (fam == defs_.families.end() || fam->second.empty()) continue;
    auto planned = plans.find(&fam->second);
    if (planned == plans.end()) planned = plans.emplace(&fam->second, plan_of(fam->second)).first;
    ImFont* font = nullptr;
    for (const Source& s : planned->second) {
      ImFontConfig cfg;
      // The first source creates the font and the later ones merge into it, so one ImFont per size
      // covers all scripts. The order within the plan therefore matters: merging needs a font that
      // was added just before.
      cfg.MergeMode = font != nullptr;
      cfg.GlyphRanges = s.ranges;
      if (!s.piece) {
        cfg.SizePixels = id.size;
        ImFont* f = atlas->AddFontDefault(&cfg);
        if (!font) font = f;
        continue;
      }
      const FontEntry& entry = *s.entry;
      // Owned as far as ImGui 1.86 can tell, which keeps it from copying the
      // bytes for every size; handed back right after, so that it never
      // frees them.
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = static_cast<int>(entry.face_index);
      cfg.PixelSnapH = entry.pixel_snap.value_or(false);
      // Rounded to whole pixels, since a fraction would blur the glyphs.
      cfg.GlyphOffset = ImVec2(0, std::round(entry.y_offset_factor * id.size * entry.scale));
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%.*s %.1f", static_cast<int>(s.name.size()), s.name.data(), id.size);
      const float pixels = id.size * entry.scale * span_per_em(s.piece->data, s.piece->size, entry.face_index);
      ImFont* f = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(s.piece->data),
                                              static_cast<int>(s.piece->size), pixels, &cfg, s.ranges);
      atlas->ConfigData.back().FontDataOwnedByAtlas = false;
      if (!font) font = f;
    }
    if (font) baked_[id] = font;
  }
  // ImGui needs at least one font to start a frame, and font() uses the first one as its last
  // resort.
  if (atlas->Fonts.empty()) atlas->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // The glyphs are rasterised in this call; everything before it only registered sources.
  atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
  ++atlas_generation_;
  fonts_changed_ = true;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  kelvane_base::log::info("kelvane_launcher_ui::toolkit::fonts",
                          "font atlas built: {} sizes, {} characters, {} fonts, {} x {} pixels, in {:.0f} ms",
                          baked_.size(), glyphs_.size(), atlas->ConfigData.Size, w, h, ms);
  if (!late_sizes_.empty()) {
    std::string late;
    for (const auto& id : late_sizes_) late += fmt::format(" {} {:g};", id.family, id.size);
    kelvane_base::log::debug("kelvane_launcher_ui::toolkit::fonts", "sizes asked for by a frame, not declared:{}",
                             late);
  }
  return true;
}

void Context::want_glyphs(std::string_view text, ImFont* font) {
  if (!font) return;
  for (char32_t c : chars_of(text)) {
    if (c < 0x20 || c > 0xFFFF || c == 0x20 || c == 0xFFFD) continue;
    // Asks the font in hand rather than glyphs_, so it costs little for text that is already
    // covered. A character that no font has is inserted once; on later frames the insertion adds
    // nothing, so it does not cause a rebuild each time.
    if (font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
    if (glyphs_.insert(c).second) {
      fonts_dirty_ = true;
      request_repaint();
    }
  }
}

void Context::apply_imgui_style() {
  const Style& s = style();
  const Visuals& v = s.visuals;
  ImGuiStyle& st = imgui_->Style;
  st.ItemSpacing = iv(s.spacing.item_spacing);
  st.FramePadding = iv(s.spacing.button_padding);
  st.WindowPadding = ImVec2(s.spacing.window_margin, s.spacing.window_margin);
  st.PopupRounding = v.menu_rounding;
  st.WindowRounding = v.window_rounding;
  st.FrameRounding = v.inactive.rounding;
  st.WindowBorderSize = v.window_stroke.width;
  // Disabled scopes dim through the toolkit's own opacity, ImGui's items too.
  st.DisabledAlpha = 1.0f;
  // Goes through to_imgui because ImGui's style colours are not multiplied by alpha, while the
  // toolkit's are.
  auto col = [](Color32 c) { return ImGui::ColorConvertU32ToFloat4(c.to_imgui()); };
  auto* c = st.Colors;
  c[ImGuiCol_Text] = col(v.text_color());
  c[ImGuiCol_TextDisabled] = col(v.weak_text());
  c[ImGuiCol_WindowBg] = col(v.window_fill);
  c[ImGuiCol_ChildBg] = col(TRANSPARENT);
  c[ImGuiCol_PopupBg] = col(v.window_fill);
  c[ImGuiCol_Border] = col(v.window_stroke.color);
  c[ImGuiCol_FrameBg] = col(v.text_edit_bg_color);
  c[ImGuiCol_FrameBgHovered] = col(v.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = col(v.active.bg_fill);
  c[ImGuiCol_Button] = col(v.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = col(v.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = col(v.active.weak_bg_fill);
  c[ImGuiCol_Header] = col(v.open.bg_fill);
  c[ImGuiCol_HeaderHovered] = col(v.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = col(v.active.bg_fill);
  c[ImGuiCol_Separator] = col(v.noninteractive.bg_stroke.color);
  c[ImGuiCol_TextSelectedBg] = col(v.selection_bg);
  c[ImGuiCol_ScrollbarBg] = col(v.extreme_bg_color);
  c[ImGuiCol_CheckMark] = col(v.inactive.fg_stroke.color);
}

// Takes a whole frame's input from `in`, with no drawing backend involved. Fonts come first
// because the atlas may change only before NewFrame, and the input is written to ImGui before
// begin_frame_common, whose NewFrame turns it into clicks, key presses and hovering.
void Context::begin_frame(const RawInput& in) {
  ImGui::SetCurrentContext(imgui_);
  prepare_fonts();
  auto& io = imgui_->IO;
  io.DisplaySize = iv(in.screen_size);
  double dt = in.time - time_;
  // ImGui needs time to move forward between frames; two frames with the same time count as 0.0001
  // s apart, and so does a clock that went back.
  io.DeltaTime = static_cast<float>(dt > 1e-4 ? dt : 1e-4);
  time_ = in.time;
  maximized_ = in.maximized;
  close_requested_ = in.close_requested;
  focused_ = in.focused;
  // This position is ImGui's own sign for "no mouse", so nothing is hovered while the pointer is
  // away.
  io.MousePos = in.pointer ? iv(*in.pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = in.pointer_down;
  io.MouseWheel = in.scroll_delta.y;
  io.MouseWheelH = in.scroll_delta.x;
  presses_.clear();
  input::map_keys_like_glfw(io);
  input::apply_raw_keys(io, in, pending_releases_, presses_);
  for (char32_t c : chars_of(in.text_typed)) io.AddInputCharacter(static_cast<unsigned>(c));
  clipboard_ = in.clipboard;
  input::use_context_clipboard(io, *this);
  begin_frame_common();
  detail::focus_frame_start(*this);
}

// The counterpart of begin_frame for a window whose backends have already filled in ImGui's input:
// only time and key presses are handled here. It does not prepare the fonts, so prepare_fonts must
// be called earlier.
void Context::begin_backend_frame(double time) {
  ImGui::SetCurrentContext(imgui_);
  time_ = time;
  presses_.clear();
  begin_frame_common();
  // Once queue_key_press has been called, the queue is the only source of presses for good, which
  // keeps a press from counting twice. The swap hands over the queue and leaves the emptied list
  // in its place.
  if (runner_queues_keys_)
    presses_.swap(queued_presses_);
  else
    input::collect_backend_presses(imgui_->IO, presses_);
  queued_presses_.clear();
  detail::focus_frame_start(*this);
}

void Context::queue_key_press(int native_key, Modifiers modifiers) {
  runner_queues_keys_ = true;
  queued_presses_.push_back({native_key, modifiers});
}

void Context::begin_frame_common() {
  // Moves the news of a font build to the frame that starts now, so that end_frame reports each
  // build once.
  fonts_changed_pending_ = fonts_changed_;
  fonts_changed_ = false;
  apply_imgui_style();
  out_ = FrameOutput{};
  access_.clear();
  drawn_.clear();
  texts_drawn_ = 0;
  drawn_rects_.clear();
  drawn_lines_.clear();
  drawn_images_.clear();
  ++frame_;
  // This frame is the one that was asked for, so the request is done; a later one stays.
  if (repaint_at_ && *repaint_at_ <= time_) repaint_at_.reset();
  // The keyboard's focus is the toolkit's own (toolkit_focus.cpp): ImGui
  // neither moves a focus of its own on the arrows nor acts on Space, and
  // never sees Tab, which would move its fields' focus behind ours.
  imgui_->IO.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
  imgui_->IO.KeyMap[ImGuiKey_Tab] = -1;
  ImGui::NewFrame();
  // The pointer comes into a window that appears under it with the first
  // events after the mapping; one that comes later was moved there.
  animations_jump_ = false;
  if (appeared_at_ && time_ - *appeared_at_ > POINTER_AFTER_APPEARING) appeared_at_.reset();
  // For a window that appeared at 10.0, a pointer first seen at 10.2 was already there: animations
  // jump to their end in this frame only. One first seen at 10.3 is past the 0.25 s, so the mark
  // was dropped above and animations run as usual.
  if (appeared_at_ && ImGui::IsMousePosValid()) {
    animations_jump_ = true;
    appeared_at_.reset();
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has taken the zero padding and border by now; popping at once gives the widgets inside,
  // and any popups, the theme's own values again.
  ImGui::PopStyleVar(3);
  // The whole window is one ImGui window: keep it focused so that keyboard
  // navigation reaches our items.
  if (!imgui_->NavWindow) ImGui::SetWindowFocus();
  in_frame_ = true;
}

// Closes what begin_frame_common opened and gathers the result. The focus is settled before the
// access nodes are marked, so that they show this frame's focus, and the decisions about
// repainting come after all drawing, when it is known which fonts were missing.
FrameOutput Context::end_frame() {
  // Indexed by the value of out_.cursor, so the order must match that enum, and a new cursor needs
  // its entry here.
  static const ImGuiMouseCursor cursors[] = {
      ImGuiMouseCursor_Arrow,     ImGuiMouseCursor_Hand,     ImGuiMouseCursor_TextInput,
      ImGuiMouseCursor_ResizeEW,  ImGuiMouseCursor_ResizeNS, ImGuiMouseCursor_ResizeAll,
      ImGuiMouseCursor_NotAllowed};
  ImGui::SetMouseCursor(cursors[static_cast<int>(out_.cursor)]);
  detail::focus_frame_end(*this);
  // The nodes of the focused control (described before or after it became a
  // stop of this frame) say so.
  for (AccessNode& node : access_) node.focused = node.focused || detail::focus_marks(*this, node);
  ImGui::End();
  ImGui::Render();
  in_frame_ = false;
  // Input changes hover state one frame late in ImGui: draw once more.
  auto& io = imgui_->IO;
  bool input_moved = io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseClicked[0] ||
                     io.MouseReleased[0] || io.InputQueueCharacters.Size > 0;
  // A key held down keeps frames coming until it is released.
  for (bool k : io.KeysDown) input_moved = input_moved || k;
  if (input_moved) request_repaint();
  // Texts laid out in fonts that are not built yet are measured and drawn
  // with stand-ins.
  if (fonts_dirty_) request_layout_pass();
  // At frame 300 a layout last used at 180 stays (120 is not more than 120) and one last used at
  // 179 goes.
  for (auto it = run_cache_.begin(); it != run_cache_.end();)
    it = frame_ - it->second.used > CACHE_FRAMES ? run_cache_.erase(it) : std::next(it);
  for (auto it = block_cache_.begin(); it != block_cache_.end();)
    it = frame_ - it->second.used > CACHE_FRAMES ? block_cache_.erase(it) : std::next(it);
  FrameOutput out = std::move(out_);
  out_ = FrameOutput{};
  // Turns the moment into a delay from this frame: due at 10.5 with the frame at 10.2 gives 0.3 s.
  // A moment already past gives 0, and without a request repaint_after keeps its default.
  if (repaint_at_) out.repaint_after = std::max(0.0, *repaint_at_ - time_);
  out.fonts_changed = fonts_changed_pending_;
  out.text_complete = texts_drawn_ > 0 && !fonts_dirty_;
  return out;
}

void Context::window_appeared() { appeared_at_ = time_; }

void Context::request_repaint_after(double seconds) {
  double at = time_ + std::max(0.0, seconds);
  // The earliest request wins: after 0.5 s has been asked for, asking for 2 s changes nothing.
  // Negative delays count as now.
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void Context::describe(AccessNode node) {
  node.clip = node.rect;
  // Within a frame the clip is what the current ImGui window lets through at this moment, so a
  // node must be described while its clip rectangle is in force. Outside a frame its own rectangle
  // serves.
  if (in_frame_ && imgui_ && imgui_->CurrentWindow) {
    const ImVec2 min = imgui_->CurrentWindow->DrawList->GetClipRectMin();
    const ImVec2 max = imgui_->CurrentWindow->DrawList->GetClipRectMax();
    node.clip = {{min.x, min.y}, {max.x, max.y}};
  }
  access_.push_back(std::move(node));
}

const AccessNode* Context::find_by_label(std::string_view name, std::optional<Role> role) const {
  for (const auto& n : access_)
    if (n.name == name && (!role || n.role == *role)) return &n;
  return nullptr;
}

std::uint32_t Context::id_of(std::string_view salt) const { return fnv1a(id_seed_, salt); }

// ---- text layout -----------------------------------------------------------

namespace {

// Sizes go into the layout caches' keys as their bits: exact, and far
// cheaper than printing them, which every text of every frame would pay.
void append_bytes(std::string& key, float value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof bytes);
}

}  // namespace

std::shared_ptr<const Galley> Context::layout_run(const FontId& fid, std::string_view text, bool rtl,
                                                  Color32 color) {
  // The key holds everything that shapes the result: family, size, direction, colour and text. The
  // font pointer need not be in it, since a font build empties the cache.
  std::string key;
  key.reserve(text.size() + fid.family.size() + 24);
  key.append(fid.family).push_back('\x1f');
  append_bytes(key, fid.size);
  key.push_back(rtl ? 'R' : 'L');
  key.append(reinterpret_cast<const char*>(&color), sizeof color);
  key.append(text);
  auto it = run_cache_.find(key);
  if (it != run_cache_.end()) {
    it->second.used = frame_;
    return it->second.galley;
  }
  ImFont* font = this->font(fid);
  auto g = std::make_shared<Galley>();
  Glyphs run;
  run.text = rtl ? ov_dialogs::bidi::display_run(text) : std::string(text);
  run.font = font;
  // The baked size is the font's line height, larger than the em size asked for when ascender and
  // descender span more than the em. Drawing at exactly this size avoids scaling the glyphs.
  run.size = font ? font->FontSize : fid.size;
  run.color = color;
  want_glyphs(run.text, font);
  if (font)
    run.width = font->CalcTextSizeA(run.size, FLT_MAX, 0, run.text.data(), run.text.data() + run.text.size()).x;
  g->size = {run.width, run.size};
  // Keeps the text in reading order, while the run itself holds it in the order it is drawn.
  g->full_text = std::string(text);
  g->runs.push_back(std::move(run));
  run_cache_[std::move(key)] = {g, frame_};
  return g;
}

// Lays out a block by one of two ways. Text with any right-to-left character goes through
// BidiLayout, which calls back into layout_run for each piece; other text is placed character by
// character. Both give runs with offsets from the block's corner, cached under all the block's
// fields that matter. A new field of TextBlock that changes the look must join the key, or blocks
// that differ only in it would share a layout.
Galley Context::layout(const TextBlock& block) {
  std::string key;
  for (const auto& s : block.sections) {
    key.append(s.text).push_back('\x1e');
    if (s.color) key.append(reinterpret_cast<const char*>(&*s.color), 4);
    key.push_back('\x1d');
  }
  key.append(block.font.family).push_back('|');
  for (float f : {block.font.size, block.letter_spacing, block.max_width}) append_bytes(key, f);
  for (bool b : {block.wrap, block.uppercase, block.ellipsis, block.rtl}) key.push_back(b ? '1' : '0');
  key.append(reinterpret_cast<const char*>(&block.color), 4);
  auto cached = block_cache_.find(key);
  if (cached != block_cache_.end()) {
    cached->second.used = frame_;
    return cached->second.galley;
  }

  Galley g;
  g.full_text = block.full_text();
  ImFont* font = this->font(block.font);
  // Not cached, so that the block is laid out properly as soon as a font exists.
  if (!font) return g;
  // The baked size: the font's line height at the requested em size.
  const float size = font->FontSize;
  const float line_h = size;

  if (has_rtl(g.full_text)) {
    // Mixed Arabic and Latin: the bidirectional layout orders the runs; the
    // block's own colour is used throughout.
    namespace bidi = ov_dialogs::bidi;
    Color32 color = block.sections.empty() || !block.sections[0].color ? block.color : *block.sections[0].color;
    bidi::Measure measure = [&](std::string_view text, bool rtl) {
      auto run = layout_run(block.font, text, rtl, color);
      auto out = std::make_shared<bidi::Galley>();
      out->text = std::string(text);
      out->rtl = rtl;
      out->width = run->size.x;
      out->height = run->size.y;
      out->native = run;
      return bidi::GalleyPtr(out);
    };
    const bool eliding = block.ellipsis && std::isfinite(block.max_width);
    // The ellipsis wins over wrapping: the text is first laid out on an unlimited line to learn
    // whether it fits.
    float max_w = block.wrap && !eliding ? block.max_width : std::numeric_limits<float>::infinity();
    auto layout = bidi::BidiLayout::build(measure, g.full_text, block.rtl, max_w);
    if (eliding && layout.width > block.max_width) {
      // Cut in reading order, so the ellipsis ends the line where the reader
      // stops, and keep the longest start that fits with it.
      g.elided = true;
      const std::vector<char32_t> all = chars_of(g.full_text);
      const auto start_of = [&](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) kelvane_base::text::append_utf8(text, all[i]);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + "\u2026";
      };
      std::size_t lo = 0, hi = all.size();
      // Searches for the largest number of characters that fits. With 10 characters of which 6
      // fit, mid is 5 (fits), 8 (no), 6 (fits), 7 (no), and lo ends at 6. Rounding mid up matters:
      // with lo 5 and hi 6, rounding down would try 5 again without end. If nothing fits, lo is 0
      // and the ellipsis stands alone.
      while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (bidi::BidiLayout::build(measure, start_of(mid), block.rtl, max_w).width <= block.max_width)
          lo = mid;
        else
          hi = mid - 1;
      }
      layout = bidi::BidiLayout::build(measure, start_of(lo), block.rtl, max_w);
    }
    layout.paint({0, 0, layout.width, layout.height}, block.rtl ? bidi::Align::End : bidi::Align::Start,
                 [&](const bidi::Galley& piece, float x, float y) {
                   auto run = std::static_pointer_cast<const Galley>(piece.native);
                   if (!run) return;
                   // Each run is copied before it is moved, since the original belongs to
                   // run_cache_ and may appear in other blocks.
                   for (auto r : run->runs) {
                     r.offset = {x + r.offset.x, y + r.offset.y};
                     g.runs.push_back(std::move(r));
                   }
                 });
    g.size = {layout.width, layout.height};
    block_cache_[std::move(key)] = {g, frame_};
    return g;
  }

  // Left-to-right text: characters placed one by one so that letter spacing,
  // colours per section, wrapping at spaces and the ellipsis all apply.
  struct Ch {
    char32_t c;
    Color32 color;
    float w;
  };
  std::vector<Ch> chars;
  for (const auto& sec : block.sections) {
    std::string text = block.uppercase ? to_capitals(sec.text) : sec.text;
    want_glyphs(text, font);
    Color32 col = sec.color.value_or(block.color);
    for (char32_t c : chars_of(text)) chars.push_back({c, col, c == U'\n' ? 0 : advance(font, size, c) + block.letter_spacing});
  }
  std::vector<std::vector<Ch>> lines(1);
  std::set<std::size_t> soft_breaks;  // lines that end where wrapping broke them
  float x = 0;
  const bool wrapping = block.wrap && !block.ellipsis && std::isfinite(block.max_width);
  std::size_t last_space = std::string::npos;  // index in current line
  for (const auto& ch : chars) {
    auto& line = lines.back();
    if (ch.c == U'\n') {
      lines.emplace_back();
      x = 0;
      last_space = std::string::npos;
      continue;
    }
    // With 10 per character and a width of 50, "abc defg" breaks at "e" (50 + 10 > 50): the line
    // is cut back to "abc", the space goes, and "d" is carried to the next line, which becomes
    // "defg". A line without a space breaks inside the word. A space never causes a break and may
    // hang over the edge.
    if (wrapping && x + ch.w > block.max_width && !line.empty() && ch.c != U' ') {
      std::vector<Ch> carry;
      if (last_space != std::string::npos) {
        carry.assign(line.begin() + static_cast<long>(last_space) + 1, line.end());
        line.resize(last_space);
      }
      soft_breaks.insert(lines.size() - 1);
      lines.push_back(std::move(carry));
      x = 0;
      for (const auto& c : lines.back()) x += c.w;
      last_space = std::string::npos;
    }
    // Looked up again, because adding a line may have moved the vectors and left the earlier
    // reference dangling.
    auto& cur = lines.back();
    if (ch.c == U' ') last_space = cur.size();
    cur.push_back(ch);
    x += ch.w;
  }
  if (block.ellipsis && std::isfinite(block.max_width)) {
    // A block with an ellipsis is one line: what follows a line break is not shown.
    lines.resize(1);
    auto& line = lines[0];
    float w = 0;
    for (const auto& c : line) w += c.w;
    if (w > block.max_width) {
      g.elided = true;
      float ell = advance(font, size, U'…') + block.letter_spacing;
      // Six characters of 10 with an ellipsis of 10 and a width of 45: the loop drops characters
      // until 30 + 10 fits, leaving three. Spaces at the cut go as well, so the ellipsis touches
      // the last word, and it takes that character's colour.
      while (!line.empty() && w + ell > block.max_width) {
        w -= line.back().w;
        line.pop_back();
      }
      while (!line.empty() && line.back().c == U' ') {
        w -= line.back().w;
        line.pop_back();
      }
      Color32 col = line.empty() ? block.color : line.back().color;
      line.push_back({U'…', col, ell});
    }
  }
  float width = 0;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    float lx = 0;
    std::size_t i = 0;
    const auto& line = lines[li];
    while (i < line.size()) {
      Glyphs run;
      run.font = font;
      run.size = size;
      run.color = line[i].color;
      run.letter_spacing = block.letter_spacing;
      run.offset = {lx, li * line_h};
      // Neighbours of the same colour share a run, even across sections, which saves draw calls.
      while (i < line.size() && line[i].color == run.color) {
        kelvane_base::text::append_utf8(run.text, line[i].c);
        run.width += line[i].w;
        ++i;
      }
      lx += run.width;
      g.runs.push_back(std::move(run));
    }
    // Trailing spaces of a line that wrapping broke take no width; spaces the
    // text itself ends with do (a " / " between two items keeps its gap).
    float trimmed = lx;
    // The second case covers a last line whose spaces hang over the edge: "hello " at 10 per
    // character is 60 wide in a width of 50 and counts as 50.
    if (soft_breaks.count(li) || (wrapping && lx > block.max_width))
      for (auto it = line.rbegin(); it != line.rend() && it->c == U' '; ++it) trimmed -= it->w;
    width = std::max(width, trimmed);
  }
  // There is always at least one line, so an empty block is still one line high.
  g.size = {width, line_h * static_cast<float>(lines.size())};
  block_cache_[std::move(key)] = {g, frame_};
  return g;
}

// ---- painter ---------------------------------------------------------------

void Painter::rect_filled(const Rect& r, float rounding, Color32 fill) const {
  fill = tone(fill);
  // Nothing invisible is drawn or recorded, so the notes hold only rectangles that can be seen, in
  // the colour they were painted.
  if (!list_ || fill.a == 0) return;
  list_->AddRectFilled(iv(r.min), iv(r.max), fill.to_imgui(), rounding);
  ctx_->note_rect({r, fill, Stroke{}});
}

void Painter::rect_stroke(const Rect& r, float rounding, const Stroke& stroke) const {
  const Stroke s{stroke.width, tone(stroke.color)};
  if (!list_ || s.width <= 0) return;
  // The line is centred on its path, so the path moves in by half the width and the outline does
  // not spread over the neighbours. A width of 2 on a rectangle from 0 to 100 runs along 1 to 99.
  float h = s.width / 2;
  list_->AddRect({r.min.x + h, r.min.y + h}, {r.max.x - h, r.max.y - h}, s.color.to_imgui(), rounding,
                 0, s.width);
  ctx_->note_rect({r, TRANSPARENT, s});
}

void Painter::rect(const Rect& r, float rounding, Color32 fill, const Stroke& s) const {
  // Fill first, so that the outline lies on top of it.
  rect_filled(r, rounding, fill);
  rect_stroke(r, rounding, s);
}

void Painter::line(Vec2 a, Vec2 b, const Stroke& stroke) const {
  const Stroke s{stroke.width, tone(stroke.color)};
  if (!list_ || s.width <= 0) return;
  list_->AddLine(iv(a), iv(b), s.color.to_imgui(), s.width);
  ctx_->note_line({a, b, s});
}

void Painter::shadow(const Rect& r, const Shadow& sh) const {
  if (!list_ || sh.color.a == 0) return;
  // A blur approximated by layered rectangles fading outwards.
  constexpr int steps = 8;
  Rect base{{r.min.x + sh.offset.x - sh.spread, r.min.y + sh.offset.y - sh.spread},
            {r.max.x + sh.offset.x + sh.spread, r.max.y + sh.offset.y + sh.spread}};
  // Eight layers, largest first, each with an eighth of the colour. For a blur of 15 and alpha 96
  // they reach from 7.5 down to about 0.9 beyond the base at alpha 12 each; the middle lies under
  // all eight and the outer edge under one.
  for (int i = steps; i >= 1; --i) {
    float grow = sh.blur * 0.5f * float(i) / steps;
    Color32 c = tone(sh.color).gamma_multiply(1.0f / steps);
    auto e = base.expand(grow);
    list_->AddRectFilled(iv(e.min), iv(e.max), c.to_imgui(), grow);
  }
}

void Painter::image(std::uintptr_t texture, const Rect& r, Color32 tint) const {
  if (!list_) return;
  ctx_->note_image({texture, r, tint});
  list_->AddImage(reinterpret_cast<ImTextureID>(texture), iv(r.min), iv(r.max), ImVec2(0, 0), ImVec2(1, 1),
                  tone(tint).to_imgui());
}

void Painter::text(Vec2 pos, ImFont* font, float size, std::string_view text, Color32 color,
                   float letter_spacing) const {
  color = tone(color);
  if (!list_ || !font || text.empty()) return;
  float width = 0;
  // Without letter spacing the text goes out in one call. With it each character is placed by
  // itself, using the same advance() as layout, so that the painted width matches the measured
  // one.
  if (letter_spacing == 0) {
    list_->AddText(font, size, iv(pos), color.to_imgui(), text.data(), text.data() + text.size());
    width = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
  } else {
    float x = pos.x;
    for (char32_t c : chars_of(text)) {
      std::string one;
      kelvane_base::text::append_utf8(one, c);
      list_->AddText(font, size, ImVec2(x, pos.y), color.to_imgui(), one.data(), one.data() + one.size());
      x += advance(font, size, c) + letter_spacing;
    }
    width = x - pos.x;
  }
  const ImVec2 clip_min = list_->GetClipRectMin(), clip_max = list_->GetClipRectMax();
  ctx_->note_drawn({std::string(text), pos, width, color, font, size, Rect{{clip_min.x, clip_min.y}, {clip_max.x, clip_max.y}}});
}

void Painter::galley(Vec2 pos, const Galley& g) const {
  const std::size_t before = ctx_->drawn_texts().size();
  for (const auto& r : g.runs)
    text({pos.x + r.offset.x, pos.y + r.offset.y}, r.font, r.size, r.text, r.color, r.letter_spacing);
  // The count is compared because text() records nothing for an empty run or a missing font;
  // without this check the mark would land on some earlier text.
  if (g.elided && ctx_->drawn_texts().size() > before) ctx_->mark_last_drawn_elided();
}

}  // namespace kelvane_launcher_ui::toolkit
