#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr std::uint32_t MENU_PRESENCE_ID = 0x6d6e'7573;  // "mnus"
constexpr std::uint32_t CURRENT_BAR_ID = 0x6d62'6172;    // "mbar"

// Open state of one menu popup and where it was last drawn, so that a press
// can be judged inside or outside before the popup is drawn again.
struct MenuState {
  bool open = false;
  bool close_requested = false;
  Rect last_rect;
  bool has_rect = false;
  std::uint32_t parent = 0;      // the menu a submenu opens beside
  std::uint32_t open_child = 0;  // the submenu open beside this one
  float min_width = 0;
  // The widest entry of the last frame and of this one: entries fill the
  // menu's width, which is known only once they are all drawn.
  float natural_width = 0;
  float natural_now = 0;
  // Keyboard: the highlighted row, the rows of the last frame and of this
  // one, and what this frame's keys asked of the highlighted row.
  int highlight = -1;
  int rows = 0;
  int rows_now = 0;
  bool choose = false;
  bool open_sub = false;
};

struct MenuPresence {
  std::uint64_t last_open_frame = 0;
};

// The menu bar being drawn, and which of its menus is open.
struct MenuBarState {
  std::uint32_t open_menu = 0;
  // The menu that opened as the pointer came onto its title while another
  // was open, and when: a click on that title right after is the click that
  // brought the pointer there, to open that menu, and must not close it.
  std::uint32_t hover_opened = 0;
  double hover_opened_at = 0;
};

// How soon after such an opening a click on the title still meant to open.
constexpr double CLICK_AFTER_HOVER_OPEN = 1.0;
struct CurrentBar {
  std::uint32_t id = 0;
};

// Closes a menu with the submenus open beside it.
void close_down(Context& ctx, std::uint32_t id) {
  for (int depth = 0; id != 0 && depth < 32; ++depth) {
    auto* state = ctx.memory_get<MenuState>(id);
    if (!state) return;
    state->open = false;
    state->has_rect = false;
    state->highlight = -1;
    std::uint32_t child = state->open_child;
    state->open_child = 0;
    id = child;
  }
}

// The press lies in the menu or in a submenu open beside it.
bool inside_chain(Context& ctx, const MenuState& state, Vec2 p) {
  const MenuState* s = &state;
  for (int depth = 0; s && depth < 32; ++depth) {
    if (s->has_rect && s->last_rect.contains(p)) return true;
    if (!s->open_child) return false;
    s = ctx.memory_get<MenuState>(s->open_child);
    if (s && !s->open) return false;
  }
  return false;
}

MenuState* menu_of(Ui& ui) { return ui.menu_id() ? ui.ctx().memory_get<MenuState>(ui.menu_id()) : nullptr; }

// The width of a full-width row of the menu this region draws into.
float row_width(Ui& ui, float natural) {
  MenuState* state = menu_of(ui);
  if (!state) return natural;
  state->natural_now = std::max(state->natural_now, natural);
  const float min_inner = state->min_width - 2 * ui.spacing().menu_margin;
  return std::max({natural, state->natural_width, min_inner});
}

// Hovering another entry of a menu closes the submenu open beside it.
void close_open_submenu(Ui& ui, std::uint32_t except = 0) {
  MenuState* state = menu_of(ui);
  if (!state || !state->open_child || state->open_child == except) return;
  close_down(ui.ctx(), state->open_child);
  state->open_child = 0;
}

// A chevron pointing right (left when `left`, or down) inside the square, in
// the text colour.
void chevron(const Painter& p, const Rect& box, bool down, Color32 color, bool left = false) {
  const Vec2 c = box.center();
  const float s = std::min(box.width(), box.height()) * 0.22f;
  const Stroke stroke{1.5f, color};
  if (down) {
    p.line({c.x - s, c.y - s / 2}, {c.x, c.y + s / 2}, stroke);
    p.line({c.x, c.y + s / 2}, {c.x + s, c.y - s / 2}, stroke);
  } else {
    const float k = left ? -1.0f : 1.0f;
    p.line({c.x - k * s / 2, c.y - s}, {c.x + k * s / 2, c.y}, stroke);
    p.line({c.x + k * s / 2, c.y}, {c.x - k * s / 2, c.y + s}, stroke);
  }
}

struct Row {
  Response response;
  Galley text;
  Vec2 text_pos;
};

// Between an entry's text and its shortcut.
constexpr float SHORTCUT_GAP = 24.0f;

// One full-width row of a menu: hover fill, the text `lead` points in from
// the leading edge, a shortcut `trail` points in from the trailing one.
Row menu_row(Ui& ui, std::string_view text, float lead, float trail, bool highlighted, bool* opens = nullptr,
             const MenuLook& look = {}, std::string_view shortcut = {}) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const Vec2 pad = ui.spacing().button_padding;
  Row row;
  TextBlock block = TextBlock::plain(std::string(text), ctx.text_style(TextStyle::Button), v.text_color());
  block.rtl = look.rtl;
  row.text = ctx.layout(block);
  std::optional<Galley> keys;
  if (!shortcut.empty())
    keys = ctx.layout(TextBlock::plain(std::string(shortcut), ctx.text_style(TextStyle::Button), v.weak_text()));
  const float keys_w = keys ? keys->size.x + SHORTCUT_GAP : 0.0f;
  const float natural = lead + row.text.size.x + keys_w + trail + 2 * pad.x;
  const float height = std::max(row.text.size.y + 2 * pad.y, look.min_height);
  row.response = ui.allocate_exact({row_width(ui, natural), height}, Sense::Click);
  highlighted = detail::menu_row_keys(ui, row.response, opens) || highlighted;
  const Response& r = row.response;
  if (r.hovered || highlighted) ui.painter().rect_filled(r.rect, v.menu_rounding > 0 ? 2 : 0, v.hovered.weak_bg_fill);
  const float top = r.rect.center().y - row.text.size.y / 2;
  row.text_pos = look.rtl ? Vec2{r.rect.max.x - pad.x - lead - row.text.size.x, top}
                          : Vec2{r.rect.min.x + pad.x + lead, top};
  ui.painter().galley(row.text_pos, row.text);
  if (keys) {
    const float x = look.rtl ? r.rect.min.x + pad.x + trail : r.rect.max.x - pad.x - trail - keys->size.x;
    const Vec2 at{x, r.rect.center().y - keys->size.y / 2};
    ui.painter().galley(at, *keys);
    ctx.describe({Role::Label, std::string(shortcut), r.enabled, false, Rect::from_min_size(at, keys->size)});
  }
  return row;
}

}  // namespace

namespace detail {

NavItem& nav_item(Context& ctx) {
  constexpr std::uint32_t NAV_ITEM_ID = 0x6e61'7669;  // "navi"
  return ctx.memory<NavItem>(NAV_ITEM_ID);
}

bool menu_row_keys(Ui& ui, Response& row, bool* opens) {
  MenuState* state = menu_of(ui);
  if (!state) return false;
  const int index = state->rows_now++;
  if (row.hovered) state->highlight = index;
  if (state->highlight != index) return false;
  if (state->choose && row.enabled) {
    row.clicked = true;
    row.activated_by_keyboard = true;
  }
  if (opens) *opens = state->open_sub && row.enabled;
  return true;
}

bool menu_open_lately(Context& ctx) {
  const auto* p = ctx.memory_get<MenuPresence>(MENU_PRESENCE_ID);
  return p && p->last_open_frame != 0 && p->last_open_frame + 1 >= ctx.frame_number();
}

float menu_row_width(Ui& ui, float natural) { return row_width(ui, natural); }

Galley button_text(Ui& ui, std::string_view text, Color32 color) {
  return ui.ctx().layout(TextBlock::plain(std::string(text), ui.ctx().text_style(TextStyle::Button), color));
}

}  // namespace detail

bool Ui::menu_open(Context& ctx, std::uint32_t id) {
  auto* state = ctx.memory_get<MenuState>(id);
  return state && state->open;
}

void Ui::close_menu() {
  if (menu_id_ == 0) return;
  if (auto* state = ctx_->memory_get<MenuState>(menu_id_)) state->close_requested = true;
}

void Ui::menu_popup(std::uint32_t id, const Rect& anchor, bool toggle, float min_width,
                    const std::function<void(Ui&)>& body) {
  popup(id, anchor, toggle, min_width, body, false);
}

void Ui::submenu_popup(std::uint32_t id, const Rect& anchor, bool open, float min_width,
                       const std::function<void(Ui&)>& body) {
  popup(id, anchor, open && !menu_open(*ctx_, id), min_width, body, true);
}

void Ui::popup(std::uint32_t id, const Rect& anchor, bool toggle, float min_width,
               const std::function<void(Ui&)>& body, bool beside) {
  auto& state = ctx_->memory<MenuState>(id);
  if (!ctx_->in_frame()) return;
  if (state.close_requested) {
    close_down(*ctx_, id);
    state.close_requested = false;
  }
  const ImGuiIO& io = ImGui::GetIO();
  // The press that ends with a click on the anchor must not close the popup
  // first and let the click open it again: the anchor's own press is left to
  // the toggle.
  if (state.open && io.MouseClicked[0]) {
    const Vec2 p{io.MousePos.x, io.MousePos.y};
    if (!inside_chain(*ctx_, state, p) && !anchor.contains(p)) close_down(*ctx_, id);
  }
  // Escape closes the menu and is not seen by later parts of the frame.
  if (state.open && take_key(*ctx_, Key::Escape)) close_down(*ctx_, id);
  if (toggle) {
    if (state.open) {
      close_down(*ctx_, id);
    } else {
      state.open = true;
      // Opened from the keyboard, its first entry is highlighted for Enter.
      if (detail::keyboard_activated_now(*ctx_)) state.highlight = 0;
    }
  }
  MenuState* parent = beside && menu_id_ ? ctx_->memory_get<MenuState>(menu_id_) : nullptr;
  if (beside) state.parent = menu_id_;
  if (parent && state.open && parent->open_child != id) {
    if (parent->open_child) close_down(*ctx_, parent->open_child);
    parent->open_child = id;
  }
  if (!state.open) {
    state.has_rect = false;
    return;
  }
  ctx_->memory<MenuPresence>(MENU_PRESENCE_ID).last_open_frame = ctx_->frame_number();
  state.min_width = min_width;
  // The keyboard works in the innermost open menu of the chain.
  state.choose = state.open_sub = false;
  // Right to left a submenu opens towards the left, so the keys that open
  // and close it swap.
  const bool rtl = focus::right_to_left(*ctx_);
  const Key::Code into = rtl ? Key::Left : Key::Right;
  const Key::Code back = rtl ? Key::Right : Key::Left;
  const bool innermost = !(state.open_child && menu_open(*ctx_, state.open_child));
  if (innermost) {
    if (state.rows > 0 && take_key(*ctx_, Key::Down)) state.highlight = (state.highlight + 1) % state.rows;
    if (state.rows > 0 && take_key(*ctx_, Key::Up))
      state.highlight = state.highlight <= 0 ? state.rows - 1 : state.highlight - 1;
    if (state.highlight >= 0) {
      const bool enter = take_key(*ctx_, Key::Enter);
      const bool space = take_key(*ctx_, Key::Space);
      state.choose = enter || space;
      state.open_sub = take_key(*ctx_, into);
    }
    if (beside && take_key(*ctx_, back)) {
      close_down(*ctx_, id);
      state.has_rect = false;
      return;
    }
  }
  state.rows_now = 0;

  const Visuals& v = visuals();
  const float margin = spacing_.menu_margin;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float screen_right = vp->Pos.x + vp->Size.x;
  const float screen_bottom = vp->Pos.y + vp->Size.y;
  Vec2 pos{anchor.min.x, anchor.max.y};
  if (beside) {
    const Rect side = parent && parent->has_rect ? parent->last_rect : anchor;
    pos = {side.max.x, anchor.min.y - margin};
    if (rtl) {
      // Right to left it opens on the menu's left, until its width is
      // known; without room there, on the right.
      pos.x = side.min.x - (state.has_rect ? state.last_rect.width() : 0.0f);
      if (state.has_rect && pos.x < vp->Pos.x) pos.x = std::min(side.max.x, screen_right - state.last_rect.width());
      if (!state.has_rect) pos.x = std::max(vp->Pos.x, pos.x);
    } else if (state.has_rect && pos.x + state.last_rect.width() > screen_right) {
      // No room on the right: the submenu opens on the menu's left.
      pos.x = std::max(vp->Pos.x, side.min.x - state.last_rect.width());
    }
    if (state.has_rect && pos.y + state.last_rect.height() > screen_bottom)
      pos.y = std::max(vp->Pos.y, screen_bottom - state.last_rect.height());
  } else if (state.has_rect) {
    pos.x = std::max(vp->Pos.x, std::min(pos.x, screen_right - state.last_rect.width()));
    // No room below the button: above it, or else as low as the whole menu
    // still fits, so that no entry is out of reach.
    const float height = state.last_rect.height();
    if (pos.y + height > screen_bottom)
      pos.y = anchor.min.y - height >= vp->Pos.y ? anchor.min.y - height
                                                 : std::max(vp->Pos.y, screen_bottom - height);
  }

  // Right to left the place depends on the menu's width, known from its
  // first drawing on: that picture is not shown.
  if (rtl && beside && !state.has_rect) ctx_->request_layout_pass();

  char name[32];
  std::snprintf(name, sizeof name, "##menu%08x", id);
  ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  detail::note_front_layer(*ctx_, ImGui::GetCurrentWindow());
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);

  const float inner_min = std::max(0.0f, min_width - 2 * margin);
  Ui content(*ctx_, {{pos.x + margin, pos.y + margin}, {pos.x + margin + std::max(inner_min, 4000.0f), pos.y + 4000.0f}},
             Direction::TopDown);
  content.spacing_ = spacing_;
  content.enabled_ = enabled_;
  content.opacity_ = opacity_;
  content.id_base_ = (id ^ 0x6d656e75u) | 1u;
  content.menu_id_ = id;
  body(content);
  // The state may have moved while the body ran (a submenu opened).
  MenuState& after = ctx_->memory<MenuState>(id);
  if (after.natural_now != after.natural_width) ctx_->request_layout_pass();
  after.natural_width = after.natural_now;
  after.natural_now = 0;
  after.rows = after.rows_now;
  if (after.highlight >= after.rows) after.highlight = -1;
  after.choose = after.open_sub = false;
  const bool closing = after.close_requested;
  if (closing) {
    // Chosen items close the menu now; it is not drawn again.
    close_down(*ctx_, id);
    after.close_requested = false;
  }

  const Rect used = content.min_rect();
  const float width = std::max(min_width, used.width() + 2 * margin);
  const float height = std::max(0.0f, used.max.y - pos.y) + margin;
  const Rect frame{pos, {pos.x + width, pos.y + height}};
  // The window grows to its content through this item.
  ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y));
  ImGui::Dummy(ImVec2(width, height));

  list->ChannelsSetCurrent(0);
  Painter painter(*ctx_, list, frame, opacity_);
  painter.shadow(frame, v.popup_shadow);
  painter.rect(frame, v.menu_rounding, v.window_fill, v.window_stroke);
  list->ChannelsMerge();
  ImGui::End();
  if (!closing) {
    after.last_rect = frame;
    after.has_rect = true;
  }
}

// ---- menu widgets ------------------------------------------------------------

void menu_bar(Ui& ui, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  auto& current = ctx.memory<CurrentBar>(CURRENT_BAR_ID);
  const std::uint32_t outer = current.id;
  Ui row = ui.child(Direction::LeftToRight);
  row.spacing().item_spacing.x = 0;
  current.id = ui.make_id("##menu_bar");
  body(row);
  ctx.memory<CurrentBar>(CURRENT_BAR_ID).id = outer;
  ui.take(row);
}

bool menu_button(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const Vec2 pad = ui.spacing().button_padding;
  const std::uint32_t id = ui.make_id(std::string("menu/").append(title));
  const Galley g = detail::button_text(ui, title, v.text_color());
  Response r = ui.allocate_exact({g.size.x + 2 * pad.x, g.size.y + 2 * pad.y}, Sense::Click);
  bool toggle = r.clicked;
  // Within a menu bar, moving onto another menu's button while one is open
  // opens that one instead.
  const std::uint32_t bar_id = ui.menu_id() == 0 ? ctx.memory<CurrentBar>(CURRENT_BAR_ID).id : 0;
  MenuBarState* bar = bar_id ? &ctx.memory<MenuBarState>(bar_id) : nullptr;
  if (bar && r.hovered && !toggle && bar->open_menu && bar->open_menu != id && Ui::menu_open(ctx, bar->open_menu)) {
    close_down(ctx, bar->open_menu);
    toggle = !Ui::menu_open(ctx, id);
    if (toggle) {
      bar->hover_opened = id;
      bar->hover_opened_at = ctx.input_time();
    }
  } else if (bar && bar->hover_opened == id) {
    const bool same_gesture = ctx.input_time() - bar->hover_opened_at <= CLICK_AFTER_HOVER_OPEN;
    if (toggle && same_gesture && Ui::menu_open(ctx, id)) toggle = false;
    if (r.clicked || !r.hovered || !same_gesture || !Ui::menu_open(ctx, id)) bar->hover_opened = 0;
  }
  ui.menu_popup(id, r.rect, toggle, 0, body);
  const bool open = Ui::menu_open(ctx, id);
  if (bar && open) bar->open_menu = id;
  const WidgetVisuals& wv = open ? v.open : ui.widget_visuals(r);
  if (open || r.hovered) ui.painter().rect_filled(r.rect, wv.rounding, wv.weak_bg_fill);
  ui.painter().galley({r.rect.min.x + pad.x, r.rect.min.y + pad.y}, g);
  ctx.describe({Role::Button, std::string(title), r.enabled, open, r.rect});
  return open;
}

bool submenu_button(Ui& ui, std::string_view title, const std::function<void(Ui&)>& body, const MenuLook& look) {
  Context& ctx = ui.ctx();
  const std::uint32_t id = ui.make_id(std::string("submenu/").append(title));
  const bool was_open = Ui::menu_open(ctx, id);
  const float arrow = ctx.text_style(TextStyle::Button).size;
  bool opens = false;
  Row row = menu_row(ui, title, 0, arrow + ui.spacing().icon_spacing, was_open, &opens, look);
  const Response& r = row.response;
  if (r.hovered) close_open_submenu(ui, id);
  ui.submenu_popup(id, r.rect, r.enabled && (r.hovered || r.clicked || opens), 0, body);
  const float pad = ui.spacing().button_padding.x;
  const Rect box = look.rtl ? Rect{{r.rect.min.x + pad, r.rect.min.y}, {r.rect.min.x + pad + arrow, r.rect.max.y}}
                            : Rect{{r.rect.max.x - pad - arrow, r.rect.min.y}, {r.rect.max.x - pad, r.rect.max.y}};
  chevron(ui.painter(), box, false, ui.visuals().text_color(), look.rtl);
  const bool open = Ui::menu_open(ctx, id);
  ctx.describe({Role::Button, std::string(title), r.enabled, open, r.rect});
  return open;
}

bool menu_entry(Ui& ui, std::string_view text, bool enabled, std::string_view shortcut, const MenuLook& look) {
  bool chosen = false;
  ui.add_enabled_scope(enabled, [&](Ui& u) {
    Row row = menu_row(u, text, 0, 0, false, nullptr, look, shortcut);
    const Response& r = row.response;
    if (r.hovered) close_open_submenu(u);
    u.ctx().describe({Role::Button, std::string(text), r.enabled, false, r.rect});
    if (r.clicked && r.enabled) {
      close_menus(u);
      chosen = true;
    }
  });
  return chosen;
}

bool menu_check(Ui& ui, std::string_view text, bool& value, const MenuLook& look) {
  Context& ctx = ui.ctx();
  const float box = ctx.text_style(TextStyle::Button).size;
  const float lead = box + ui.spacing().icon_spacing;
  Row row = menu_row(ui, text, lead, 0, false, nullptr, look);
  const Response& r = row.response;
  if (r.hovered) close_open_submenu(ui);
  const float pad = ui.spacing().button_padding.x;
  const float left = look.rtl ? r.rect.max.x - pad - box : r.rect.min.x + pad;
  const Rect mark = Rect::from_min_size({left, r.rect.center().y - box / 2}, {box, box});
  if (value) {
    const Stroke s{1.5f, ui.visuals().text_color()};
    const Vec2 a{mark.min.x + box * 0.2f, mark.min.y + box * 0.55f};
    const Vec2 b{mark.min.x + box * 0.42f, mark.min.y + box * 0.75f};
    const Vec2 c{mark.min.x + box * 0.8f, mark.min.y + box * 0.28f};
    ui.painter().line(a, b, s);
    ui.painter().line(b, c, s);
  }
  bool toggled = false;
  if (r.clicked && r.enabled) {
    value = !value;
    toggled = true;
    close_menus(ui);
  }
  ctx.describe({Role::Checkbox, std::string(text), r.enabled, value, r.rect});
  return toggled;
}

bool menu_keys(Ui& ui, Response& row) { return detail::menu_row_keys(ui, row); }

void close_menus(Ui& ui) {
  std::uint32_t id = ui.menu_id();
  for (int depth = 0; id != 0 && depth < 32; ++depth) {
    auto* state = ui.ctx().memory_get<MenuState>(id);
    if (!state) return;
    state->close_requested = true;
    id = state->parent;
  }
}

void separator(Ui& ui) {
  const Stroke stroke = ui.visuals().noninteractive.bg_stroke;
  const float gap = 2.0f;
  const float width = ui.menu_id() ? row_width(ui, 0) : std::max(0.0f, ui.available().x);
  const Response r = ui.allocate_exact({width, std::max(1.0f, stroke.width) + 2 * gap}, Sense::Hover);
  const float y = r.rect.center().y;
  ui.painter().line({r.rect.min.x, y}, {r.rect.max.x, y}, stroke);
}

float combo_box_width(Ui& ui, std::string_view text) {
  const Vec2 pad = ui.spacing().button_padding;
  const Galley g = detail::button_text(ui, text, ui.visuals().text_color());
  return g.size.x + 2 * pad.x + ui.spacing().icon_spacing + ui.ctx().text_style(TextStyle::Button).size;
}

bool combo_box(Ui& ui, std::uint32_t id, std::string_view selected_text, float width,
               const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const Vec2 pad = ui.spacing().button_padding;
  const Galley g = detail::button_text(ui, selected_text, v.text_color());
  const float arrow = ctx.text_style(TextStyle::Button).size;
  const float natural = combo_box_width(ui, selected_text);
  const float w = width > 0 ? width : natural;
  const float h = std::max(ui.spacing().interact_size.y, g.size.y + 2 * pad.y);
  Response r = ui.allocate_exact({w, h}, Sense::Click);
  ui.menu_popup(id, r.rect, r.clicked, r.rect.width(), body);
  const bool open = Ui::menu_open(ctx, id);
  const WidgetVisuals& wv = open ? v.open : ui.widget_visuals(r);
  const Painter p = ui.painter();
  p.rect(r.rect, wv.rounding, wv.weak_bg_fill, wv.bg_stroke);
  // A long choice is shortened before the arrow, and shown whole on hover.
  const float room = r.rect.width() - 2 * pad.x - ui.spacing().icon_spacing - arrow;
  Response face_hover = r;
  face_hover.hovered = r.hovered && !open;  // the open list says it all
  const Galley face =
      ui.fit_line(TextBlock::plain(std::string(selected_text), ctx.text_style(TextStyle::Button), v.text_color()),
                  room, face_hover);
  p.galley({r.rect.min.x + pad.x, r.rect.center().y - face.size.y / 2}, face);
  chevron(p, {{r.rect.max.x - pad.x - arrow, r.rect.min.y}, {r.rect.max.x - pad.x, r.rect.max.y}}, true,
          v.text_color());
  ctx.describe({Role::Button, std::string(selected_text), r.enabled, open, r.rect});
  return open;
}

}  // namespace kelvane_launcher_ui::toolkit
