#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "kelvane_base/text.hpp"
#include "ov_dialogs/bidi.hpp"
#include "toolkit_private.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kelvane_launcher_ui::toolkit {

namespace {

// The ImGui item that edits the field, so that its focus can be asked for
// between frames.
struct TextFieldMemo {
  ImGuiID item = 0;
  std::string last;  // the bound text as the field left it
  std::uint64_t requested_at = 0;  // the frame that last asked ImGui to give it the keyboard
  bool select_all = false;         // select everything once the request is met
};

int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// While a field is being edited ImGui keeps its own copy of the text and
// writes it back every frame: a change the program made to the bound text
// meanwhile (a "clear" button) goes into that copy, before this frame's
// typing, with the caret at the end and no undo across it.
void replace_edited_text(ImGuiInputTextState& st, const std::string& text) {
  st.TextW.resize(static_cast<int>(text.size()) + 1);
  st.CurLenW = ImTextStrFromUtf8(st.TextW.Data, st.TextW.Size, text.data(), text.data() + text.size());
  st.TextA.resize(static_cast<int>(text.size()) + 1);
  std::copy(text.begin(), text.end(), st.TextA.Data);
  st.TextA[static_cast<int>(text.size())] = 0;
  st.CurLenA = static_cast<int>(text.size());
  st.TextAIsValid = true;
  st.Stb.cursor = st.Stb.select_start = st.Stb.select_end = st.CurLenW;
  st.Stb.undostate.undo_point = 0;
  st.Stb.undostate.undo_char_point = 0;
  st.Stb.undostate.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  st.Stb.undostate.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

bool has_rtl(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t before = i;
    const char32_t c = kelvane_base::text::next_char(text, i);
    if (i == before) break;
    if (ov_dialogs::bidi::class_of(c) == ov_dialogs::bidi::Class::Rtl) return true;
  }
  return false;
}

// The byte offset of the character `index` (as ImGui counts characters).
std::size_t byte_offset(std::string_view text, int index) {
  std::size_t i = 0;
  for (int n = 0; n < index && i < text.size(); ++n) {
    const std::size_t before = i;
    kelvane_base::text::next_char(text, i);
    if (i == before) ++i;
  }
  return i;
}

ImVec4 col(Color32 c) { return ImGui::ColorConvertU32ToFloat4(c.to_imgui()); }

}  // namespace

TextFieldResponse text_field(Ui& ui, std::uint32_t id, std::string& text, const TextFieldOptions& options) {
  Context& ctx = ui.ctx();
  const Visuals& v = ui.visuals();
  const FontId font_id = options.font.value_or(ctx.text_style(TextStyle::Body));
  ImFont* font = ctx.font(font_id);
  const float font_px = font ? font->FontSize : font_id.size;
  const Vec2 pad{std::max(4.0f, ui.spacing().button_padding.x / 2), ui.spacing().button_padding.y};
  const float height = std::max(ui.spacing().interact_size.y, std::ceil(font_px + 2 * pad.y));
  const float width = options.width > 0 ? options.width : std::max(0.0f, ui.available().x);

  TextFieldResponse out;
  Response& r = out.response;
  r = ui.allocate_exact({width, height}, Sense::Hover);
  r.id = id;
  const std::string& name = options.description.empty() ? options.hint : options.description;
  auto& memo = ctx.memory<TextFieldMemo>(id);
  if (!ctx.in_frame() || !font) {
    ctx.describe({Role::TextEdit, name, r.enabled, false, r.rect});
    return out;
  }
  ImGuiContext& g = *ctx.imgui();
  ImGui::PushID(static_cast<int>(id));
  const ImGuiID item = ImGui::GetID("##text");
  memo.item = item;
  bool focused = g.ActiveId == item;
  // Escape gives up the keyboard and keeps the text (ImGui would revert it),
  // or, in a search field, empties it too.
  bool escaped = false;
  if (focused && take_key(ctx, Key::Escape)) {
    ImGui::ClearActiveID();
    focused = false;
    if (options.escape_clears && !text.empty()) {
      text.clear();
      escaped = true;
    }
  }
  // A stop of the keyboard's focus like any control: Tab onto it (or Enter
  // on it) hands it the keyboard as the caller's request does.
  const detail::FocusAnswer stop = r.enabled ? detail::focus_stop(ctx, id, r.rect, false, item) : detail::FocusAnswer{};
  if (options.request_focus && r.enabled) focus::give(ctx, id, true);
  const bool requested = (options.request_focus || stop.take_keyboard) && !focused && r.enabled;
  if (requested) {
    ImGui::SetKeyboardFocusHere();
    memo.requested_at = ctx.frame_number();
  }
  if (options.request_focus && r.enabled) memo.select_all = true;
  // ImGui gives the field the keyboard in the frame after the request, and
  // edits from the frame after that, dropping what was typed meanwhile (right
  // after the shortcut that focused it): that waits for the field instead.
  const bool taking = !focused && memo.requested_at != 0 && memo.requested_at + 1 == ctx.frame_number();
  if ((requested || taking) && g.ActiveId == 0) detail::carry_typed_text(ctx);

  const bool hovered = r.enabled && ui.rect_hovered(r.rect);
  const Stroke stroke = focused ? v.selection_stroke : hovered ? v.hovered.bg_stroke : v.noninteractive.bg_stroke;
  const Painter p = ui.painter();
  p.rect(r.rect, v.inactive.rounding, v.text_edit_bg_color, stroke);

  // ImGui lays text out left to right in logical order: right-to-left text
  // (and any text of a right-to-left field) is drawn by us in display order,
  // with the caret and selection ImGui keeps, while ImGui edits it unseen.
  const bool own_text = !text.empty() && (options.rtl || has_rtl(text));
  Color32 ink = v.text_color();
  ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad.x, std::max(0.0f, (height - font_px) / 2)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * ui.opacity());
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Text, own_text ? ImVec4(0, 0, 0, 0) : col(ink));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg,
                        own_text ? ImVec4(0, 0, 0, 0) : col(v.selection_bg.gamma_multiply(0.6f)));
  ImGui::SetCursorScreenPos(ImVec2(r.rect.min.x, r.rect.min.y));
  ImGui::SetNextItemWidth(width);
  if (!r.enabled) ImGui::BeginDisabled(true);
  if (focused && text != memo.last)
    if (ImGuiInputTextState* st = ImGui::GetInputTextState(item)) replace_edited_text(*st, text);
  auto select_all = [&] {
    if (ImGuiInputTextState* st = ImGui::GetInputTextState(item)) {
      st->Stb.select_start = 0;
      st->Stb.select_end = st->Stb.cursor = st->CurLenW;
    }
    memo.select_all = false;
  };
  // Asked again while it edits: selected before this frame's typing, which
  // then replaces the text.
  if (memo.select_all && focused) select_all();
  out.changed = ImGui::InputText("##text", text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                 grow_string, &text) ||
                escaped;
  memo.last = text;
  // Once the field edits, the whole text is selected: ImGui selects it for
  // Tab but not for a request made by code. The letters typed with the
  // request wait for the next frame, so they replace the selection.
  if (memo.select_all && ImGui::IsItemActive()) {
    select_all();
  } else if (memo.select_all && !requested && !(memo.requested_at != 0 && memo.requested_at + 2 >= ctx.frame_number())) {
    memo.select_all = false;  // the request went unmet (Tab moved on)
  }
  r.hovered = ImGui::IsItemHovered();
  r.clicked = r.hovered && ImGui::IsMouseClicked(0);
  r.has_focus = ImGui::IsItemActive();
  if (ImGui::IsItemActivated() && !r.clicked && focus::focused(ctx) != id) {
    // A request for the keyboard that Tab overtook (the focus moved on
    // before ImGui acted on it): the field does not take it back.
    ImGui::ClearActiveID();
    r.has_focus = false;
  } else if (r.has_focus && focus::focused(ctx) != id) {
    // A click into the field puts the keyboard's focus there too.
    focus::give(ctx, id, false);
  }
  int caret = -1, sel_from = 0, sel_to = 0;  // in characters
  if (r.has_focus)
    if (const ImGuiInputTextState* st = ImGui::GetInputTextState(item)) {
      caret = st->Stb.cursor;
      sel_from = std::min(st->Stb.select_start, st->Stb.select_end);
      sel_to = std::max(st->Stb.select_start, st->Stb.select_end);
    }
  out.submitted = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  out.lost_focus = ImGui::IsItemDeactivated();
  if (!r.enabled) ImGui::EndDisabled();
  ImGui::PopStyleColor(5);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
  ImGui::PopID();
  ctx.want_glyphs(text, font);

  const float text_y = r.rect.center().y - font_px / 2;
  if (own_text && !text.empty()) {
    auto block_of = [&](std::string piece) {
      auto block = TextBlock::plain(std::move(piece), font_id, ink);
      block.rtl = options.rtl;
      return block;
    };
    const Galley laid = ctx.layout(block_of(text));
    const float x = options.rtl ? r.rect.max.x - pad.x - laid.size.x : r.rect.min.x + pad.x;
    // Where the caret stands before the character `index`: right-to-left
    // text runs from its right end (exact for text in one direction).
    const bool from_right = has_rtl(text);
    auto caret_x = [&](int index) {
      const float w = ctx.layout(block_of(text.substr(0, byte_offset(text, index)))).size.x;
      return from_right ? x + laid.size.x - w : x + w;
    };
    ImGui::PushClipRect(ImVec2(r.rect.min.x + 1, r.rect.min.y), ImVec2(r.rect.max.x - 1, r.rect.max.y), true);
    const Painter tp = ui.painter();
    if (caret >= 0 && sel_from != sel_to) {
      const float a = caret_x(sel_from), b = caret_x(sel_to);
      tp.rect_filled({{std::min(a, b), text_y}, {std::max(a, b), text_y + font_px}}, 0,
                     v.selection_bg.gamma_multiply(0.6f));
    }
    tp.galley({x, text_y}, laid);
    if (caret >= 0) {
      const float cx = std::round(caret_x(caret));
      tp.line({cx, text_y}, {cx, text_y + font_px}, {v.text_cursor_width, ink});
    }
    ImGui::PopClipRect();
  }
  if (text.empty() && !options.hint.empty()) {
    ctx.want_glyphs(options.hint, font);
    const float hint_w =
        font->CalcTextSizeA(font_px, FLT_MAX, 0, options.hint.data(), options.hint.data() + options.hint.size()).x;
    const float x = options.rtl ? r.rect.max.x - pad.x - hint_w : r.rect.min.x + pad.x;
    ImGui::PushClipRect(ImVec2(r.rect.min.x + 1, r.rect.min.y), ImVec2(r.rect.max.x - 1, r.rect.max.y), true);
    ui.painter().text({x, text_y}, font, font_px, options.hint, v.weak_text());
    ImGui::PopClipRect();
  }
  if (r.hovered && r.enabled) ctx.set_cursor(Cursor::Text);
  ctx.describe({Role::TextEdit, name, r.enabled, r.has_focus, r.rect});
  return out;
}

bool text_field_focused(Context& ctx, std::uint32_t id) {
  const auto* memo = ctx.memory_get<TextFieldMemo>(id);
  return memo && memo->item != 0 && ctx.imgui() && ctx.imgui()->ActiveId == memo->item;
}

}  // namespace kelvane_launcher_ui::toolkit
