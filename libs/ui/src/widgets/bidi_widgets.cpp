/*
 * Draws labels and buttons whose text may mix left-to-right and right-to-left pieces. Both get
 * their layout from a memo kept in the context's memory, reserve space by its size, and paint it
 * in the colour of the moment. Since the layout holds no final colour, hovering or a change of
 * tone needs no new one. Painting is skipped outside the clip area, but the space and the
 * description for the widget are still given.
 */
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"

#include "ov_dialogs/arabic_shaping.hpp"
#include "ov_dialogs/bidi.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace ov_dialogs::bidi {

namespace {

// Laid-out texts of the last frames. Every label and button of every frame
// is laid out again otherwise, piece by piece. An entry holds as long as the
// fonts it was measured in (a new atlas drops them all) and goes once it has
// not been asked for in a while.
constexpr std::uint32_t LAYOUTS_ID = 0x6269'646c;  // "bidl"
// Serves both as the age limit and as the time between sweeps, so an entry can outlive 120 frames:
// one used at frame 1 passes a sweep at 120 with age 119 and goes at the one at 240.
constexpr std::uint64_t UNUSED_FRAMES = 120;

struct Layouts {
  struct Entry {
    BidiLayout layout;
    std::uint64_t used = 0;
  };
  std::uint64_t atlas = 0;
  std::uint64_t swept = 0;  // frame of the last sweep
  std::unordered_map<std::string, Entry> entries;
};

// Adds the raw bytes of the value, so sizes that differ in the last bit get separate keys, and the
// infinite width used by button needs no special form.
void append_bits(std::string& key, float value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  key.append(bytes, sizeof bytes);
}

// Measures pieces through the toolkit and keeps each toolkit galley in `native`, where paint finds
// it again. The transparent colour is a placeholder, as paint passes the real one for each run.
BidiLayout build(tk::Context& ctx, std::string_view text, bool rtl, const tk::FontId& font, float max_width) {
  Measure measure = [&](std::string_view piece, bool piece_rtl) {
    auto run = ctx.layout_run(font, piece, piece_rtl, tk::TRANSPARENT);
    auto g = std::make_shared<Galley>();
    g->text = std::string(piece);
    g->rtl = piece_rtl;
    g->width = run->size.x;
    g->height = run->size.y;
    g->native = run;
    return GalleyPtr(g);
  };
  return BidiLayout::build(measure, text, rtl, max_width);
}

// Returns the stored layout, building it on a miss. The reference points into the map: adding
// entries does not move it, but a later call that clears or sweeps may destroy it, so use it at
// once and do not keep it.
const BidiLayout& lay_out(tk::Context& ctx, std::string_view text, bool rtl, const tk::FontId& font,
                          float max_width) {
  Layouts& memo = ctx.memory<Layouts>(LAYOUTS_ID);
  const std::uint64_t frame = ctx.frame_number();
  if (memo.atlas != ctx.atlas_generation()) {
    memo.entries.clear();
    memo.atlas = ctx.atlas_generation();
  }
  if (frame >= memo.swept + UNUSED_FRAMES) {
    std::erase_if(memo.entries, [&](const auto& e) { return frame - e.second.used > UNUSED_FRAMES; });
    memo.swept = frame;
  }
  // Whatever decides the layout must be in the key, or two different requests would share one
  // entry. The family ends with a separator and the sizes and direction have a fixed length, so
  // the text can come last without a mark of its own.
  std::string key;
  key.reserve(text.size() + font.family.size() + 12);
  key.append(font.family).push_back('\x1f');
  append_bits(key, font.size);
  append_bits(key, max_width);
  key.push_back(rtl ? 'R' : 'L');
  key.append(text);
  auto it = memo.entries.find(key);
  if (it == memo.entries.end())
    it = memo.entries.emplace(std::move(key), Layouts::Entry{build(ctx, text, rtl, font, max_width), frame}).first;
  it->second.used = frame;
  return it->second.layout;
}

Align to_bidi(tk::Align a) {
  switch (a) {
    case tk::Align::Start: return Align::Start;
    case tk::Align::Center: return Align::Center;
    case tk::Align::End: return Align::End;
  }
  return Align::Start;
}

void paint(const tk::Painter& painter, const BidiLayout& layout, const tk::Rect& rect, tk::Align align,
           tk::Color32 color) {
  layout.paint({rect.min.x, rect.min.y, rect.width(), rect.height()}, to_bidi(align),
               [&](const Galley& g, float x, float y) {
                 // The cast must name the type that build stored in `native`, because nothing
                 // checks it at run time.
                 auto run = std::static_pointer_cast<const tk::Galley>(g.native);
                 if (!run) return;
                 for (const auto& r : run->runs)
                   painter.text({x + r.offset.x, y + r.offset.y}, r.font, r.size, r.text, color, r.letter_spacing);
               });
}

}  // namespace

tk::Response label(tk::Ui& ui, std::string_view text, bool rtl, const tk::FontId& font, LabelTone tone,
                   tk::Align align) {
  const tk::Visuals& v = ui.visuals();
  tk::Color32 color = tone == LabelTone::Strong ? v.active.fg_stroke.color
                      : tone == LabelTone::Weak ? v.weak_text()
                                                : v.text_color();
  // Keeps a usable width when the row is already full, as zero or negative room would leave
  // nothing to lay the text out in.
  float limit = std::max(ui.available().x, 10.0f);
  const BidiLayout& layout = lay_out(ui.ctx(), text, rtl, font, limit);
  // Centring needs the full width to centre in. With a limit of 200 and text 80 wide, a centred
  // label takes 200 and the others take 80.
  float width = align == tk::Align::Center ? limit : std::min(layout.width, limit);
  tk::Response r = ui.allocate_exact({width, layout.height}, tk::Sense::Hover);
  tk::Painter painter = ui.painter();
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect())) paint(painter, layout, r.rect, align, color);
  ui.ctx().describe({tk::Role::Label, std::string(text), r.enabled, false, r.rect});
  return r;
}

tk::Response button(tk::Ui& ui, std::string_view text, bool rtl, BidiButtonStyle style, float min_width,
                    float min_height) {
  tk::Context& ctx = ui.ctx();
  tk::FontId font = ctx.text_style(tk::TextStyle::Button);
  // With no width limit the label does not wrap for lack of room; the button grows with its text
  // instead.
  const BidiLayout& layout = lay_out(ctx, text, rtl, font, std::numeric_limits<float>::infinity());
  const tk::Spacing& sp = ui.spacing();
  float width = std::max({layout.width + 2 * sp.button_padding.x, min_width, 0.0f});
  float height = std::max({layout.height + 2 * sp.button_padding.y, min_height, sp.interact_size.y});
  tk::Response r = ui.allocate_exact({width, height}, tk::Sense::Click);
  tk::Painter painter = ui.painter();
  if (painter.is_visible() && r.rect.intersects(painter.clip_rect())) {
    const tk::WidgetVisuals& wv = ui.widget_visuals(r);
    // The expansion changes the painted frame alone. The allocated rectangle stays as it was, so
    // neighbours do not move, and the text is centred on it.
    tk::Rect frame = r.rect.expand(wv.expansion);
    tk::Color32 text_color;
    if (style == BidiButtonStyle::Standard) {
      painter.rect(frame, wv.rounding, wv.weak_bg_fill, wv.bg_stroke);
      text_color = wv.fg_stroke.color;
    } else {
      tk::Color32 fill = r.held ? ACCENT_PRESSED : r.hovered ? ACCENT_HOVER : ACCENT_REST;
      painter.rect_filled(frame, wv.rounding, fill);
      text_color = tk::WHITE;
    }
    tk::Vec2 c = r.rect.center();
    tk::Rect text_rect{{c.x - layout.width / 2, c.y - layout.height / 2},
                       {c.x + layout.width / 2, c.y + layout.height / 2}};
    paint(painter, layout, text_rect, tk::Align::Center, text_color);
  }
  ctx.describe({tk::Role::Button, std::string(text), r.enabled, false, r.rect});
  return r;
}

// Builds the string in the order it is seen from left to right, with right-to-left pieces put
// through display_run. The result is for showing; its characters may no longer be in reading
// order, so it cannot stand in for the source text.
std::string field_display_text(std::string_view text, bool rtl) {
  const std::vector<Piece> parts = pieces(text, rtl);
  std::string out;
  for (std::size_t i : visual_order(parts, rtl)) out += parts[i].rtl ? display_run(parts[i].text) : parts[i].text;
  return out;
}

}  // namespace ov_dialogs::bidi
