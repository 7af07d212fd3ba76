/*
 * Turns keyboard input into ImGui's key state and a list of key presses, and answers the toolkit's
 * questions about that list. Presses come either from raw events or from the state a backend left
 * in ImGui, and both kinds carry GLFW key codes. Looking at a press leaves it in place, while
 * taking it marks it, so whoever asks first gets the key. The clipboard callbacks are connected
 * here too.
 */
#include "toolkit_input.hpp"

#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

namespace kelvane_launcher_ui::toolkit {

// Either case gives the same key: 'c' becomes 'C', two past A. Anything but an ASCII letter gives
// nullopt.
std::optional<Key::Code> Key::letter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return std::nullopt;
  return static_cast<Code>(A + (c - 'A'));
}

int native_key(Key::Code key) {
  switch (key) {
    case Key::Tab: return GLFW_KEY_TAB;
    case Key::Enter: return GLFW_KEY_ENTER;
    case Key::Space: return GLFW_KEY_SPACE;
    case Key::Escape: return GLFW_KEY_ESCAPE;
    case Key::Left: return GLFW_KEY_LEFT;
    case Key::Right: return GLFW_KEY_RIGHT;
    case Key::Up: return GLFW_KEY_UP;
    case Key::Down: return GLFW_KEY_DOWN;
    case Key::Backspace: return GLFW_KEY_BACKSPACE;
    case Key::Delete: return GLFW_KEY_DELETE;
    case Key::Home: return GLFW_KEY_HOME;
    case Key::End: return GLFW_KEY_END;
    case Key::PageUp: return GLFW_KEY_PAGE_UP;
    case Key::PageDown: return GLFW_KEY_PAGE_DOWN;
    case Key::Count: return -1;
    default: break;
  }
  // Letters are consecutive in both sets, so C is GLFW_KEY_A + 2.
  if (key >= Key::A && key <= Key::Z) return GLFW_KEY_A + (key - Key::A);
  return -1;
}

Modifiers Context::modifiers() const {
  const ImGuiIO& io = imgui_->IO;
  return {io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
}

namespace input {

namespace {

constexpr int KEY_SLOTS = 512;

}  // namespace

// ImGui finds its named keys through this table, so KeysDown can be indexed by GLFW codes
// throughout.
void map_keys_like_glfw(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

// A key pressed and released within one batch would never look down to ImGui. Its release is
// therefore kept in `pending` until the next call: Tab down and up leaves KeysDown set for this
// frame and clears it at the start of the next. The caller must keep `pending` between calls;
// `presses` is appended to, not cleared.
void apply_raw_keys(ImGuiIO& io, const RawInput& in, std::vector<int>& pending, std::vector<KeyPress>& presses) {
  // Must come before the events are read, or a new press of such a key would pass for a repeat.
  for (int k : pending) io.KeysDown[k] = false;
  pending.clear();
  const Modifiers& m = in.modifiers;
  io.KeysDown[GLFW_KEY_LEFT_CONTROL] = m.ctrl;
  io.KeysDown[GLFW_KEY_LEFT_SHIFT] = m.shift;
  io.KeysDown[GLFW_KEY_LEFT_ALT] = m.alt;
  io.KeysDown[GLFW_KEY_LEFT_SUPER] = m.command;
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = m.command;
  std::map<int, bool> logical;  // the key's state after the events so far
  std::vector<int> pressed_now;
  for (const auto& [key, down] : in.keys) {
    const int n = native_key(key);
    if (n < 0 || n >= KEY_SLOTS) continue;
    // Starts from the state before this batch, then follows the events. KeysDown cannot serve for
    // that, as it stays true after a postponed release; down, up, down counts as two presses.
    auto [it, fresh] = logical.try_emplace(n, io.KeysDown[n]);
    if (down) {
      // A down event for a key that is already down is a repeat and adds no press.
      if (!it->second) {
        presses.push_back({n, m});
        pressed_now.push_back(n);
      }
      it->second = true;
      io.KeysDown[n] = true;
    } else {
      it->second = false;
      if (std::find(pressed_now.begin(), pressed_now.end(), n) != pressed_now.end()) {
        if (std::find(pending.begin(), pending.end(), n) == pending.end()) pending.push_back(n);
      } else {
        io.KeysDown[n] = false;
      }
    }
  }
  // Pressed again after its release: it stays down.
  std::erase_if(pending, [&](int n) { return logical[n]; });
}

// ImGui sets a duration of zero in the frame a key goes down, so this has to run after NewFrame
// has updated the durations. Held keys add nothing, and the presses come in key code order, not in
// the order typed.
void collect_backend_presses(const ImGuiIO& io, std::vector<KeyPress>& presses) {
  const Modifiers m{io.KeyCtrl, io.KeyShift, io.KeyAlt, io.KeySuper};
  for (int k = 0; k < KEY_SLOTS; ++k)
    if (io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f) presses.push_back({k, m});
}

void use_context_clipboard(ImGuiIO& io, Context& ctx) {
  // ImGui keeps this bare pointer, so the context must outlive its use of the callbacks, which
  // cannot capture anything themselves.
  io.ClipboardUserData = &ctx;
  io.GetClipboardTextFn = [](void* user) -> const char* {
    return static_cast<Context*>(user)->clipboard().c_str();
  };
  io.SetClipboardTextFn = [](void* user, const char* text) {
    static_cast<Context*>(user)->copy_text(text ? text : "");
  };
}

}  // namespace input

// ---- key queries -------------------------------------------------------------

bool key_pressed(Context& ctx, Key::Code key) {
  if (!ctx.in_frame()) return false;
  const int n = native_key(key);
  for (const auto& p : ctx.key_presses())
    if (p.native_key == n && !p.taken) return true;
  return false;
}

// Takes all presses of the key at once: two Enters in one frame act as one.
bool take_key(Context& ctx, Key::Code key) {
  if (!key_pressed(ctx, key)) return false;
  const int n = native_key(key);
  for (auto& p : ctx.key_presses())
    if (p.native_key == n) p.taken = true;
  return true;
}

bool modifiers_held(const Context& ctx) {
  // Context::modifiers() reads through this pointer without checking it.
  if (!ctx.imgui()) return false;
  return ctx.modifiers().any();
}

// Counts the presses it takes, so two Ctrl+V in one frame return 2 and the caller can act twice.
int take_shortcut(Context& ctx, char letter) {
  if (!ctx.in_frame()) return 0;
  const auto key = Key::letter(letter);
  if (!key) return 0;
  const int n = native_key(*key);
  int count = 0;
  for (auto& p : ctx.key_presses()) {
    // Judged by the modifiers stored with the press, not those held now. Shift and Alt make no
    // difference.
    if (p.native_key != n || p.taken || !p.modifiers.ctrl || p.modifiers.command) continue;
    p.taken = true;
    ++count;
  }
  return count;
}

}  // namespace kelvane_launcher_ui::toolkit
