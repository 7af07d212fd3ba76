#pragma once
// Our thin layer over Dear ImGui. Widgets talk to this layer only: regions
// that lay items out in either direction, exact-size items with a response,
// a painter, text blocks, per-widget memory, output queues and an
// accessibility list. ImGui keeps input, ids, fonts and draw lists.
#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

struct ImGuiContext;
struct ImFont;
struct ImDrawList;
struct ImFontAtlas;

namespace kelvane_launcher_ui::toolkit {

// 8-bit RGBA with alpha multiplied into the colour channels.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  constexpr bool operator==(const Color32&) const = default;
  static constexpr Color32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // Every channel times factor, rounded, so the colour stays premultiplied.
  Color32 gamma_multiply(float factor) const;
  // Straight-alpha packed colour as ImGui blends it.
  std::uint32_t to_imgui() const;
};
inline constexpr Color32 WHITE{255, 255, 255, 255};
inline constexpr Color32 TRANSPARENT{0, 0, 0, 0};

struct Vec2 {
  float x = 0, y = 0;
  constexpr bool operator==(const Vec2&) const = default;
};

struct Rect {
  Vec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  bool intersects(const Rect& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
  }
  Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
  static Rect from_min_size(Vec2 p, Vec2 s) { return {p, {p.x + s.x, p.y + s.y}}; }
};

struct Stroke {
  float width = 0;
  Color32 color;
  bool operator==(const Stroke&) const = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0;
  float spread = 0;
  Color32 color;
  bool operator==(const Shadow&) const = default;
};

enum class Align { Start, Center, End };
enum class Direction { LeftToRight, RightToLeft, TopDown };

// ---- fonts ---------------------------------------------------------------

// A font file's bytes (shared, never copied), the face inside it, and the
// per-font adjustments the toolkit applies when it rasterises.
struct FontEntry {
  struct Piece {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
  };
  std::vector<Piece> pieces;  // several subsets merged as one font
  std::shared_ptr<const std::vector<std::uint8_t>> owned;  // keeps system font bytes alive
  std::uint32_t face_index = 0;
  std::vector<std::pair<std::string, float>> variation;  // documentary: instanced at build time
  float scale = 1.0f;
  float y_offset_factor = 0.0f;  // fraction of the size; positive draws lower
  std::optional<bool> pixel_snap;  // nothing: the toolkit's global setting
};
using FontEntryPtr = std::shared_ptr<const FontEntry>;

inline constexpr std::string_view PROPORTIONAL = "proportional";
inline constexpr std::string_view MONOSPACE = "monospace";
// The name of the toolkit's own built-in text font.
inline constexpr std::string_view BUILTIN_TEXT_FONT = "ImGui-Default";
// The toolkit's built-in symbol font (arrows, marks, shapes, and the Latin,
// Greek and Cyrillic letters a family's own face may lack), after its text
// font in the default families.
inline constexpr std::string_view BUILTIN_SYMBOL_FONT = "Symbols";

struct FontDefinitions {
  std::map<std::string, FontEntryPtr, std::less<>> entries;
  std::map<std::string, std::vector<std::string>, std::less<>> families;
  bool operator==(const FontDefinitions& o) const;
  // The toolkit's defaults: its built-in text font and symbol font, in this
  // order, as both families.
  static FontDefinitions defaults();
};

struct FontId {
  std::string family{PROPORTIONAL};
  float size = 14.0f;
  bool operator<(const FontId& o) const {
    return family != o.family ? family < o.family : size < o.size;
  }
  bool operator==(const FontId&) const = default;
};

enum class TextStyle { Heading, Body, Button, Small, Monospace };

// ---- style ---------------------------------------------------------------

struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;  // outline
  float rounding = 0;
  Stroke fg_stroke;  // text and marks
  float expansion = 0;
  bool operator==(const WidgetVisuals&) const = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color32> override_text_color;
  std::optional<Color32> weak_text_color;
  float weak_text_alpha = 0.6f;
  Color32 text_edit_bg_color;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Shadow window_shadow, popup_shadow;
  Stroke window_stroke;
  Color32 selection_bg;
  Stroke selection_stroke;
  Color32 hyperlink_color;
  Color32 faint_bg_color, extreme_bg_color, code_bg_color;
  Color32 warn_fg_color, error_fg_color;
  float window_rounding = 6, menu_rounding = 6;
  Color32 window_fill, panel_fill;
  float text_cursor_width = 2;
  // Everything painted inside a disabled scope is this opaque.
  float disabled_alpha = 0.5f;
  float resize_corner_size = 12;
  bool operator==(const Visuals&) const = default;

  static Visuals dark();
  static Visuals light();
  // override_text_color, else the non-interactive foreground.
  Color32 text_color() const;
  Color32 weak_text() const;
};

struct Spacing {
  Vec2 item_spacing{8, 3};
  Vec2 button_padding{4, 1};
  Vec2 interact_size{40, 18};  // minimum width and the control height
  float window_margin = 6;
  float menu_margin = 6;
  float icon_spacing = 4;
  float scroll_bar_width = 8;
  bool operator==(const Spacing&) const = default;
};

// How a scroll area moves to where the wheel sent it: at this speed, but
// taking no less and no more than the given durations.
struct ScrollAnimation {
  float points_per_second = 1000;
  float min_duration = 0.1f;
  float max_duration = 0.3f;
  bool operator==(const ScrollAnimation&) const = default;
  // Jumps at once (reduced motion).
  static ScrollAnimation none() { return {0, 0, 0}; }
  bool animated() const { return max_duration > 0 && points_per_second > 0; }
};

struct Style {
  Visuals visuals;
  Spacing spacing;
  std::map<TextStyle, FontId> text_styles;
  // Seconds an animated boolean takes from one end to the other (0: at once).
  float animation_time = 0.2f;
  ScrollAnimation scroll_animation;
  bool operator==(const Style&) const = default;
  static Style defaults(bool dark);
};

enum class ThemePreference { Dark, Light, System };

// ---- interaction ---------------------------------------------------------

enum class Sense { Hover, Click, Drag, ClickAndDrag };
enum class Cursor { Default, PointingHand, Text, ResizeHorizontal, ResizeVertical, Move, NotAllowed };
enum class Role { Label, Button, Link, Checkbox, RadioButton, Image, TextEdit, Window, Other, ProgressIndicator };
enum class WidgetState { NonInteractive, Inactive, Hovered, Active, Open };

struct Response {
  Rect rect;
  std::uint32_t id = 0;
  bool enabled = true;
  bool hovered = false;
  bool clicked = false;  // by the pointer or by the keyboard
  bool held = false;     // the pointer button is down on it
  bool double_clicked = false;
  bool drag_started = false;
  bool activated_by_keyboard = false;
  bool has_focus = false;
  WidgetState state() const;
};

struct AccessNode {
  Role role = Role::Other;
  std::string name;  // logical order
  bool enabled = true;
  bool selected = false;
  Rect rect;
  // The keyboard's focus is on it, and shown (it moved there by the keyboard).
  bool focused = false;
  // The part of the window it can show in (the clip rectangle in force when
  // it was described); set by the context.
  Rect clip{};
};

// Every text the painter drew in this frame, for tests that check placement.
struct DrawnText {
  std::string text;  // as handed to the font (visual order for right-to-left runs)
  Vec2 pos;
  float width = 0;
  Color32 color;
  ImFont* font = nullptr;
  float size = 0;
  // The part of the window the text could show in (the clip rectangle in
  // force when it was drawn).
  Rect clip{};
  // The last run of a block shortened with an ellipsis to fit its width.
  bool elided = false;
};

struct DrawnRect {
  Rect rect;
  Color32 fill;
  Stroke stroke;  // an outline drawn on its own has a transparent fill
};

struct DrawnImage {
  std::uintptr_t texture = 0;
  Rect rect;
  Color32 tint;
};

struct DrawnLine {
  Vec2 a, b;
  Stroke stroke;
};

// Commands to the window, carried out by the runner in the order sent.
enum class WindowCommand {
  Close,
  Minimize,
  Maximize,
  Restore,
  StartDrag,
  Focus,
  Show,
  Hide,
  Unminimize,
  // Ask for the user's attention at the informational level.
  RequestAttention,
  // Keep the window open although closing it was asked in this frame.
  CancelClose,
};

// Edge or corner of a resize drag of a window without system decorations.
enum class ResizeDirection { North, South, East, West, NorthEast, NorthWest, SouthEast, SouthWest };

struct Key {
  // The first eight keep their values: some callers keep them.
  enum Code {
    Tab, Enter, Space, Escape, Left, Right, Up, Down,
    Backspace, Delete, Home, End, PageUp, PageDown,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Count
  };
  // The key of a letter (either case); nothing for anything else.
  static std::optional<Code> letter(char c);
};

// The window system's own number for the key: the GLFW key code, which is
// also the index the ImGui GLFW backend keeps key states under.
int native_key(Key::Code key);

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool command = false;  // Command on macOS, Super (Windows key) elsewhere
  bool operator==(const Modifiers&) const = default;
  bool any() const { return ctrl || shift || alt || command; }
};

// One press of a key in this frame, with the modifiers held with it.
struct KeyPress {
  int native_key = 0;
  Modifiers modifiers;
  bool taken = false;  // a part of the frame took it
};

// One frame's raw input, filled by the runner or by a test.
struct RawInput {
  Vec2 screen_size{800, 600};
  double time = 0;
  std::optional<Vec2> pointer;  // nothing: outside the window
  bool pointer_down = false;
  std::vector<std::pair<Key::Code, bool>> keys;  // pressed (true) or released
  Modifiers modifiers;  // held during this frame's key events
  std::string text_typed;
  // What the system clipboard holds, offered to paste.
  std::string clipboard;
  // Mouse wheel turns in this frame: positive y scrolls up (towards the
  // start), positive x to the left; one notch is 1.
  Vec2 scroll_delta;
  bool focused = true;
  // Whether the window is maximised, as the window framework reports it
  // (nothing: not reported).
  std::optional<bool> maximized;
  // Closing the window was asked (by the user, the system or a Close command).
  bool close_requested = false;
};

struct FrameOutput {
  std::optional<double> repaint_after;  // seconds; 0 repaints at once
  std::vector<std::string> open_urls;   // always in a new tab
  std::optional<std::string> copied_text;
  std::vector<WindowCommand> window_commands;
  std::optional<ResizeDirection> begin_resize;
  Cursor cursor = Cursor::Default;
  bool fonts_changed = false;  // the renderer must upload the atlas again
  // The frame was laid out from sizes (or fonts) that changed while it was
  // made: its picture is not final, and the next frame comes at once.
  bool layout_pending = false;
  // The frame drew text, and every size and glyph it asked for was in the
  // atlas: it shows its final fonts.
  bool text_complete = false;
};

struct OpenUrl {
  std::string url;
  bool new_tab = true;
};

// ---- text ----------------------------------------------------------------

struct TextSection {
  std::string text;
  std::optional<Color32> color;  // nothing: the block's colour
};

struct TextBlock {
  std::vector<TextSection> sections;
  FontId font;
  Color32 color;
  float letter_spacing = 0;  // extra points after every character
  bool wrap = false;
  float max_width = std::numeric_limits<float>::infinity();
  bool uppercase = false;  // full Unicode upper-casing (ß becomes SS)
  bool ellipsis = false;   // one line, cut with "…" to max_width
  bool rtl = false;        // paragraph direction for mixed Arabic and Latin text

  static TextBlock plain(std::string text, FontId font, Color32 color) {
    TextBlock b;
    b.sections.push_back({std::move(text), std::nullopt});
    b.font = std::move(font);
    b.color = color;
    return b;
  }
  std::string full_text() const;
};

struct Glyphs {
  std::string text;  // the font's input: visual order, shaped
  ImFont* font = nullptr;
  float size = 0;
  Vec2 offset;  // from the block's top-left
  Color32 color;
  float letter_spacing = 0;
  float width = 0;
};

struct Galley {
  std::vector<Glyphs> runs;
  Vec2 size;
  bool elided = false;
  std::string full_text;
};

// Full upper-casing with ICU's root locale.
std::string to_upper(std::string_view text);
// The capitals of labels, buttons and badges: `to_upper`, except that a word
// with a digit in it (a version, a build) keeps its case.
std::string to_capitals(std::string_view text);

class Context;

// ---- painter -------------------------------------------------------------

class Painter {
 public:
  // Every colour painted is multiplied by `opacity` (premultiplied alpha).
  Painter(Context& ctx, ImDrawList* list, Rect clip, float opacity = 1.0f)
      : ctx_(&ctx), list_(list), clip_(clip), opacity_(opacity) {}
  bool is_visible() const { return list_ != nullptr; }
  const Rect& clip_rect() const { return clip_; }
  float opacity() const { return opacity_; }
  // The colour as this painter would paint it.
  Color32 tone(Color32 c) const { return opacity_ >= 1.0f ? c : c.gamma_multiply(opacity_); }
  void rect_filled(const Rect& r, float rounding, Color32 fill) const;
  // The stroke lies inside the rectangle.
  void rect_stroke(const Rect& r, float rounding, const Stroke& stroke) const;
  void rect(const Rect& r, float rounding, Color32 fill, const Stroke& stroke) const;
  void line(Vec2 a, Vec2 b, const Stroke& stroke) const;
  void shadow(const Rect& r, const Shadow& shadow) const;
  void image(std::uintptr_t texture, const Rect& r, Color32 tint = WHITE) const;
  void galley(Vec2 pos, const Galley& galley) const;
  // One unwrapped run in one font.
  void text(Vec2 pos, ImFont* font, float size, std::string_view text, Color32 color,
            float letter_spacing = 0) const;
  ImDrawList* raw() const { return list_; }

 private:
  Context* ctx_;
  ImDrawList* list_;
  Rect clip_;
  float opacity_ = 1.0f;
};

// ---- context -------------------------------------------------------------

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Styles: both appearances are kept; the preference picks one per frame.
  Style& style_of(bool dark) { return dark ? dark_style_ : light_style_; }
  const Style& style() const { return dark_mode() ? dark_style_ : light_style_; }
  void set_theme_preference(ThemePreference p) { preference_ = p; }
  ThemePreference theme_preference() const { return preference_; }
  void set_system_dark(std::optional<bool> dark) { system_dark_ = dark; }
  void set_fallback_dark(bool dark) { fallback_dark_ = dark; }
  bool dark_mode() const;

  // Fonts: the atlas holds every wanted size of a family with only the
  // characters in use, each drawn by the first font of the family's list
  // that has it (a font that draws none is not loaded). A size or a
  // character first asked for by a frame is added at the frame's end: the
  // atlas is built again before the next frame.
  void set_fonts(FontDefinitions defs);
  const FontDefinitions& fonts() const { return defs_; }
  // Sizes to bake before any frame asks for them. Once sizes are declared
  // the text styles' sizes are no longer added by themselves.
  void want_font_sizes(const std::vector<FontId>& sizes);
  // The characters of texts the window is about to draw (its language's
  // messages, the catalog's names), for the next build; right-to-left text
  // is taken as it will be drawn (shaped), line by line and field by field
  // (tab-separated), and every text also in capitals (uppercase blocks).
  void want_text(std::string_view text);
  // Sizes a frame asked for that no declaration named.
  const std::set<FontId>& font_sizes_asked_late() const { return late_sizes_; }
  std::size_t wanted_glyph_count() const { return glyphs_.size(); }
  ImFont* font(const FontId& id);
  FontId text_style(TextStyle style) const;
  // Rebuilds the atlas when something new was asked for; true when it did.
  bool prepare_fonts();
  ImFontAtlas* atlas();
  std::uint64_t atlas_generation() const { return atlas_generation_; }

  // Frames.
  void begin_frame(const RawInput& input);
  // A frame whose input the platform backend (GLFW) already put into ImGui.
  void begin_backend_frame(double time);
  FrameOutput end_frame();
  bool in_frame() const { return in_frame_; }
  double input_time() const { return time_; }
  std::uint64_t frame_number() const { return frame_; }

  // Keyboard: the presses of this frame (from the test's input or, in a
  // window, from the backend's key states) and the modifiers held.
  std::vector<KeyPress>& key_presses() { return presses_; }
  // For a window runner: one press (GLFW key code, with the modifiers held)
  // for the next backend frame, as its input queue hands them out. Once a
  // runner reports presses, backend frames take theirs from here; until
  // then, from the key states.
  void queue_key_press(int native_key, Modifiers modifiers);
  Modifiers modifiers() const;
  // The clipboard's text a test frame offers to paste (a window's text
  // fields read the system clipboard through the backend instead).
  const std::string& clipboard() const { return clipboard_; }

  // Repaints.
  void request_repaint() { request_repaint_after(0); }
  // Asks for the next frame at once because this one placed something by a
  // size measured earlier that has now changed (a window or area that fits
  // its content): this frame's picture is not final and need not be shown.
  void request_layout_pass() {
    request_repaint();
    out_.layout_pending = true;
  }
  void request_repaint_after(double seconds);

  // Output queues.
  void open_url(std::string url) { out_.open_urls.push_back(std::move(url)); }
  void copy_text(std::string text) { out_.copied_text = std::move(text); }
  void send_window_command(WindowCommand c) { out_.window_commands.push_back(c); }
  void begin_resize(ResizeDirection d) { out_.begin_resize = d; }
  // Closing the window was asked before this frame; the frame may answer
  // with CancelClose.
  bool close_requested() const { return close_requested_; }
  void set_close_requested(bool asked) { close_requested_ = asked; }
  void set_cursor(Cursor c) { out_.cursor = c; }
  // The window's maximised state of this frame (nothing: not reported).
  std::optional<bool> window_maximized() const { return maximized_; }
  void set_window_maximized(std::optional<bool> m) { maximized_ = m; }
  // Whether the window has the input focus (nothing: not reported).
  std::optional<bool> window_focused() const { return focused_; }
  void set_window_focused(std::optional<bool> f) { focused_ = f; }
  // The window was just mapped on the screen. The pointer it appears under
  // did not move there: what that pointer hovers shows at once, as it would
  // in a window's first frame, instead of animating in.
  void window_appeared();
  // In this frame, animated values take their targets at once.
  bool animations_jump() const { return animations_jump_; }

  // Accessibility list of the current (or, between frames, the last) frame.
  // Adds a node; one that describes the control with the shown keyboard
  // focus is marked focused.
  void describe(AccessNode node);
  const std::vector<AccessNode>& access_list() const { return access_; }
  const AccessNode* find_by_label(std::string_view name, std::optional<Role> role = {}) const;
  const std::vector<DrawnText>& drawn_texts() const { return drawn_; }
  void note_drawn(DrawnText t) {
    ++texts_drawn_;
    if (record_drawn_) drawn_.push_back(std::move(t));
  }
  void mark_last_drawn_elided() {
    if (!drawn_.empty()) drawn_.back().elided = true;
  }
  void set_record_drawn(bool on) { record_drawn_ = on; }
  const std::vector<DrawnRect>& drawn_rects() const { return drawn_rects_; }
  void note_rect(DrawnRect r) {
    if (record_drawn_) drawn_rects_.push_back(r);
  }
  const std::vector<DrawnImage>& drawn_images() const { return drawn_images_; }
  void note_image(DrawnImage i) {
    if (record_drawn_) drawn_images_.push_back(i);
  }
  const std::vector<DrawnLine>& drawn_lines() const { return drawn_lines_; }
  void note_line(DrawnLine l) {
    if (record_drawn_) drawn_lines_.push_back(l);
  }

  // Per-widget temporary memory, kept until removed or the context ends.
  template <class T>
  T& memory(std::uint32_t id) {
    auto key = std::make_pair(id, std::type_index(typeid(T)));
    auto it = memory_.find(key);
    if (it == memory_.end()) it = memory_.emplace(key, std::make_shared<std::any>(T{})).first;
    return *std::any_cast<T>(it->second.get());
  }
  template <class T>
  T* memory_get(std::uint32_t id) {
    auto it = memory_.find(std::make_pair(id, std::type_index(typeid(T))));
    return it == memory_.end() ? nullptr : std::any_cast<T>(it->second.get());
  }
  template <class T>
  void memory_remove(std::uint32_t id) {
    memory_.erase(std::make_pair(id, std::type_index(typeid(T))));
  }

  // Text layout, cached between frames (entries unused for a while drop out).
  Galley layout(const TextBlock& block);
  // One unwrapped run: used by the bidirectional layout's measure step.
  std::shared_ptr<const Galley> layout_run(const FontId& font, std::string_view text, bool rtl,
                                           Color32 color);
  // Marks characters that no baked font could draw, for the next atlas build.
  void want_glyphs(std::string_view text, ImFont* font);

  ImGuiContext* imgui() const { return imgui_; }
  std::uint32_t id_of(std::string_view salt) const;
  std::uint32_t id_seed() const { return id_seed_; }

  // Shown after the pointer rests on a widget this long.
  static constexpr double TOOLTIP_DELAY = 0.5;

 private:
  friend class Ui;
  void apply_imgui_style();
  void begin_frame_common();
  bool fonts_changed_pending_ = false;
  bool build_atlas();

  ImGuiContext* imgui_ = nullptr;
  Style dark_style_, light_style_;
  ThemePreference preference_ = ThemePreference::System;
  std::optional<bool> system_dark_;
  bool fallback_dark_ = true;

  FontDefinitions defs_;
  std::map<FontId, ImFont*> baked_;
  std::set<FontId> wanted_sizes_;
  bool sizes_declared_ = false;
  std::set<FontId> late_sizes_;
  // Every character wanted so far, drawn or not: one that no font has is
  // asked for once only.
  std::set<char32_t> glyphs_;
  std::deque<std::vector<std::uint16_t>> glyph_ranges_;  // referenced by the atlas's font configs
  // Which characters each font file has, read from its character map.
  struct FaceCoverage;
  std::map<std::pair<const unsigned char*, std::uint32_t>, std::shared_ptr<const FaceCoverage>> coverage_;
  const FaceCoverage& coverage_of(const unsigned char* data, std::size_t size, std::uint32_t face_index);
  bool fonts_dirty_ = true;
  bool fonts_changed_ = false;
  std::uint64_t atlas_generation_ = 0;

  bool in_frame_ = false;
  double time_ = 0;
  std::uint64_t frame_ = 0;
  std::optional<double> repaint_at_;  // input time
  FrameOutput out_;
  std::vector<AccessNode> access_;
  std::vector<DrawnText> drawn_;
  std::size_t texts_drawn_ = 0;  // this frame's, recorded or not
  std::vector<DrawnRect> drawn_rects_;
  std::vector<DrawnLine> drawn_lines_;
  std::vector<DrawnImage> drawn_images_;
  bool record_drawn_ = false;
  std::uint32_t id_seed_ = 0;
  std::optional<bool> maximized_;
  bool close_requested_ = false;
  std::optional<bool> focused_;
  // When the window last appeared, while the pointer has not been seen in it
  // since.
  std::optional<double> appeared_at_;
  bool animations_jump_ = false;
  std::vector<KeyPress> presses_;
  std::vector<int> pending_releases_;  // keys that went down and up in one harness frame
  std::vector<KeyPress> queued_presses_;
  bool runner_queues_keys_ = false;
  std::string clipboard_;
  // Hashed: a long list asks for the memory of every one of its rows in
  // every frame.
  struct MemoryKeyHash {
    std::size_t operator()(const std::pair<std::uint32_t, std::type_index>& k) const {
      return std::hash<std::uint64_t>{}((std::uint64_t{k.first} << 32) ^ k.second.hash_code());
    }
  };
  std::unordered_map<std::pair<std::uint32_t, std::type_index>, std::shared_ptr<std::any>, MemoryKeyHash> memory_;

  struct CachedRun {
    std::shared_ptr<const Galley> galley;
    std::uint64_t used = 0;
  };
  std::unordered_map<std::string, CachedRun> run_cache_;
  struct CachedBlock {
    Galley galley;
    std::uint64_t used = 0;
  };
  std::unordered_map<std::string, CachedBlock> block_cache_;
};

// ---- regions -------------------------------------------------------------

// A layout region: items go left to right, right to left or top down from a
// cursor inside max_rect; a wrapping row starts a new row when an item does
// not fit. Regions are cheap values made anew every frame.
class Ui {
 public:
  Ui(Context& ctx, Rect max_rect, Direction dir = Direction::TopDown, bool wrap = false);

  Context& ctx() const { return *ctx_; }
  const Style& style() const { return ctx_->style(); }
  const Visuals& visuals() const { return ctx_->style().visuals; }
  Spacing& spacing() { return spacing_; }
  const Spacing& spacing() const { return spacing_; }
  Direction direction() const { return dir_; }
  bool enabled() const { return enabled_; }
  // What everything painted in this region is multiplied by: less than 1
  // in disabled and faded scopes.
  float opacity() const;
  const Rect& max_rect() const { return max_rect_; }
  // The rectangle taken by items so far.
  const Rect& min_rect() const { return used_; }

  // Width (and height) still free in the current row or column.
  Vec2 available() const;
  // The widest the next item may be and still lie whole in this region:
  // what the row has left, or, in a row that wraps, a whole row.
  float line_room() const;
  Response allocate_exact(Vec2 size, Sense sense);
  // A rectangle the caller placed itself (not laid out), sensed under a
  // caller-chosen id so that it keeps its identity across frames.
  // With `yield_to_later`, widgets added after it over the same place take
  // the pointer there (a background such as a drag area). A clickable area
  // is a stop of the keyboard's focus unless `focusable` is false (a
  // backdrop, a drag area: no control of its own).
  Response interact(const Rect& rect, std::uint32_t id, Sense sense, bool yield_to_later = false,
                    bool focusable = true);
  // The pointer is over the rectangle, whether or not the region is enabled.
  bool rect_hovered(const Rect& rect) const;
  void add_space(float points);
  bool is_rect_visible(const Rect& r) const;
  Painter painter() const;
  // A painter that dims for faded scopes only, for widgets that keep their
  // own look when disabled.
  Painter enabled_painter() const;

  // Nested regions; each takes the space its content used.
  Ui child(Direction dir, bool wrap = false);
  void take(const Ui& child);
  void horizontal(const std::function<void(Ui&)>& body);
  void horizontal_wrapped(const std::function<void(Ui&)>& body);
  void right_to_left(const std::function<void(Ui&)>& body);
  void vertical(const std::function<void(Ui&)>& body);
  // A child of exactly this size.
  void allocate_ui(Vec2 size, Direction dir, const std::function<void(Ui&)>& body);
  // Inside a disabled scope nothing reacts and everything painted is dimmed
  // to the style's disabled alpha.
  void add_enabled_scope(bool enabled, const std::function<void(Ui&)>& body);
  // Everything painted inside is this opaque (times the region's own), for fades.
  void add_faded_scope(float opacity, const std::function<void(Ui&)>& body);
  // A region at a rectangle the caller chose, keeping this region's state
  // (enabled, opacity, spacing, menu) and a fresh id of its own.
  Ui child_at(const Rect& rect, Direction dir = Direction::TopDown, bool wrap = false);
  void push_id(std::string_view salt, const std::function<void(Ui&)>& body);
  std::uint32_t make_id(std::string_view salt) const;
  std::uint32_t next_auto_id();

  // Hover text shown after the tooltip delay while the response is hovered.
  void on_hover_text(const Response& r, std::string_view text);
  void on_hover_cursor(const Response& r, Cursor c);

  // A text block as one hover-sensing item; an elided block shows its whole
  // text on hover. `hint`, when given, is the item's own hover text: shown
  // alone, or under the whole text of an elided block.
  Response text(const TextBlock& block, Sense sense = Sense::Hover, std::string_view hint = {});
  // The block as one line of at most `width` points, for a text painted
  // into a place of fixed size (a row, a box, a drop-down's face): whole when
  // it fits, else shortened with "…", and then hovering `over` (the place's
  // response) shows the whole text, with the place's own hover text `hint`
  // under it; a whole text shows `hint` alone. A text is never cut
  // mid-letter.
  Galley fit_line(TextBlock block, float width, const Response& over, std::string_view hint = {});
  // One line of text as an item `padding` larger than the text (or of a
  // fixed `height`): where the row has no room for it whole (line_room),
  // the item takes what room there is and its text is shortened to fit
  // (fit_line, with `hint`), so that the region's edge never cuts a letter.
  // The caller paints the item and its text.
  struct FittedText {
    Response response;
    Galley text;
  };
  FittedText fitted_text(const TextBlock& block, Vec2 padding, std::optional<float> height, Sense sense,
                         std::string_view hint = {});
  // Visual settings of a widget in a state.
  const WidgetVisuals& widget_visuals(const Response& r) const;

  // A menu popup anchored under `anchor`, floating above the window: `toggle`
  // opens it when closed and closes it when open; a press outside it and
  // outside the anchor closes it, and so does close_menu() from its body.
  // While open, `body` draws into it every frame with at least `min_width`.
  // Whether it is open lives in the context's memory under `id`.
  void menu_popup(std::uint32_t id, const Rect& anchor, bool toggle, float min_width,
                  const std::function<void(Ui&)>& body);
  // Closes the menu popup this region belongs to (no effect elsewhere).
  void close_menu();
  static bool menu_open(Context& ctx, std::uint32_t id);
  // A menu popup beside the menu this region draws into (a submenu): it
  // opens when `open` is true, belongs to the menu chain (a press in any
  // menu of the chain is inside it) and closes with its parent.
  void submenu_popup(std::uint32_t id, const Rect& anchor, bool open, float min_width,
                     const std::function<void(Ui&)>& body);
  // The menu popup this region draws into (0: none).
  std::uint32_t menu_id() const { return menu_id_; }

 private:
  Rect place(Vec2 size);
  void popup(std::uint32_t id, const Rect& anchor, bool toggle, float min_width,
             const std::function<void(Ui&)>& body, bool beside);

  Context* ctx_;
  Rect max_rect_;
  Direction dir_;
  bool wrap_;
  bool enabled_ = true;
  float opacity_ = 1.0f;  // of the faded scopes (disabled ones dim on top)
  Spacing spacing_;
  Vec2 cursor_;       // where the next item starts (its leading edge)
  float row_extent_ = 0;  // height of the current row (horizontal) or width of column
  Rect used_;
  bool any_ = false;
  std::uint32_t id_base_ = 0;
  std::uint32_t auto_id_ = 0;
  std::uint32_t menu_id_ = 0;  // the menu popup this region draws into, if any
};

// A region floating above everything else in the window, at `rect`: it is
// painted over the main window's items and gets the pointer before them.
// `id` names it across frames; regions made later in a frame lie on top.
// The menus and dialogs of the frame go back over it, unless `over_dialogs`.
// With `holds_focus` it works like a dialog for the keyboard: while it is
// the topmost such layer, Tab moves only among its own controls.
void foreground_area(Context& ctx, std::string_view id, const Rect& rect, const std::function<void(Ui&)>& body,
                     bool over_dialogs = false, bool holds_focus = false);

}  // namespace kelvane_launcher_ui::toolkit
