#include "input_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>

namespace kelvane_launcher_ui::toolkit::input {

namespace {

bool is_modifier(int key) { return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER; }

// Control, Alt and Super held at the frame make ImGui drop typed characters
// (or turn them into shortcuts); Shift does not.
bool is_command_modifier(int key) { return is_modifier(key) && key != GLFW_KEY_LEFT_SHIFT && key != GLFW_KEY_RIGHT_SHIFT; }

// The keys that type a character (Space excepted: it also acts on a focused
// button).
bool types_text(int key) {
  return key == GLFW_KEY_APOSTROPHE || (key >= GLFW_KEY_COMMA && key <= GLFW_KEY_9) || key == GLFW_KEY_SEMICOLON ||
         key == GLFW_KEY_EQUAL || (key >= GLFW_KEY_A && key <= GLFW_KEY_RIGHT_BRACKET) ||
         key == GLFW_KEY_GRAVE_ACCENT || key == GLFW_KEY_WORLD_1 || key == GLFW_KEY_WORLD_2 ||
         (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_ADD) || key == GLFW_KEY_KP_EQUAL;
}

// Keys whose held repeat moves on as a press of its own does (the focus, a
// selection); the others repeat inside ImGui while they are held.
bool repeats(int key) {
  return key == GLFW_KEY_TAB || key == GLFW_KEY_UP || key == GLFW_KEY_DOWN || key == GLFW_KEY_LEFT ||
         key == GLFW_KEY_RIGHT;
}

}  // namespace

FrameInput Queue::take_frame() {
  FrameInput out;
  for (int key : late_releases_) {
    down_.erase(key);
    out.keys.push_back({key, false});
  }
  late_releases_.clear();

  // One press that acts (an editing key, a shortcut, Tab, Enter) per frame,
  // in a frame of its own: the window acts on some keys before its fields
  // take their characters (Tab moves the keyboard to the next field, Escape
  // leaves one), and ImGui's field takes characters before keys. No modifier
  // change after the press, so that it is seen with the modifiers it was
  // made with.
  bool acted = false;
  bool typed = false;
  std::set<int> pressed_now;
  while (!events_.empty()) {
    const Event& e = events_.front();
    if (const auto* c = std::get_if<CharEvent>(&e)) {
      if (acted) break;
      out.text.push_back(c->c);
      typed = true;
      events_.pop_front();
      continue;
    }
    const KeyEvent& k = std::get<KeyEvent>(e);
    const bool plain_typing = types_text(k.key) && !k.modifiers.ctrl && !k.modifiers.command;
    if (is_modifier(k.key)) {
      if (acted || (typed && is_command_modifier(k.key))) break;
      if (k.action == KeyAction::Press) {
        down_.insert(k.key);
        out.keys.push_back({k.key, true});
      } else if (k.action == KeyAction::Release) {
        down_.erase(k.key);
        out.keys.push_back({k.key, false});
      }
    } else if (k.action == KeyAction::Release) {
      // A key whose press went nowhere (a letter typed) comes up the same way.
      if (down_.contains(k.key)) {
        if (pressed_now.contains(k.key)) {
          late_releases_.push_back(k.key);
        } else {
          down_.erase(k.key);
          out.keys.push_back({k.key, false});
        }
      }
    } else if (k.action == KeyAction::Repeat) {
      if (repeats(k.key)) {
        if (acted || typed) break;
        out.presses.push_back({k.key, k.modifiers});
        acted = true;
      }
    } else if (plain_typing) {
      // Its character does the typing.
    } else {
      if (acted || typed) break;
      if (down_.contains(k.key)) {
        // Down again with no release between (one lost with the window's
        // focus): a frame sees it up before this press.
        down_.erase(k.key);
        out.keys.push_back({k.key, false});
        break;
      }
      if (seen_down_.contains(k.key)) break;
      down_.insert(k.key);
      pressed_now.insert(k.key);
      out.keys.push_back({k.key, true});
      out.presses.push_back({k.key, k.modifiers});
      acted = true;
    }
    events_.pop_front();
  }
  seen_down_ = down_;
  return out;
}

PointerFrame Pointer::take_frame() {
  PointerFrame out;
  if (!events_.empty()) {
    const ButtonEvent e = events_.front();
    events_.pop_front();
    down_[static_cast<std::size_t>(e.button)] = e.down;
    out.at = e.at;
  }
  out.down = down_;
  return out;
}

}  // namespace kelvane_launcher_ui::toolkit::input
