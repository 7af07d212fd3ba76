#pragma once
// The window system's key and character events, kept in the order they came
// and handed out frame by frame, so that none is lost however fast the
// typing and however long a frame takes.
//
// ImGui (1.86) reads each key's state once a frame: a key that went down and
// up between two frames was never down for it, and a second press of a key
// counts only after a frame saw it up. A field takes a frame's characters
// before its keys, only one editing key acts per frame, characters that
// arrive while Control is held are dropped, and the window acts on Tab and
// Escape before any field takes its characters. So a frame takes the events
// from the front of the queue only as far as it can tell them apart in their
// order (characters, or one key that acts); the rest waits for the next.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <array>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane_launcher_ui::toolkit::input {

enum class KeyAction { Press, Release, Repeat };

// A key going down, coming up or repeating while held (GLFW key code), with
// the modifiers held at that moment.
struct KeyEvent {
  int key = 0;
  KeyAction action = KeyAction::Press;
  Modifiers modifiers;
};
// A character typed.
struct CharEvent {
  char32_t c = 0;
};
using Event = std::variant<KeyEvent, CharEvent>;

// What one frame takes, applied before it begins.
struct FrameInput {
  // The key states ImGui is to have (GLFW key code, down), in order.
  std::vector<std::pair<int, bool>> keys;
  // The presses the toolkit's key queries see, with their modifiers.
  std::vector<KeyPress> presses;
  // The characters, in order.
  std::u32string text;
};

class Queue {
 public:
  void push(const Event& e) { events_.push_back(e); }
  // The events the next frame takes, removed from the queue.
  FrameInput take_frame();
  // Something still waits for a frame.
  bool waiting() const { return !events_.empty() || !late_releases_.empty(); }

 private:
  std::deque<Event> events_;
  // Releases of keys a frame took the press of: that frame must see the key
  // down, so they come at the start of the next one.
  std::vector<int> late_releases_;
  // The keys ImGui holds down, as the frames taken so far left them.
  std::set<int> down_;
  // The keys the last frame saw down: a press of one of them needs a frame
  // that sees it up first.
  std::set<int> seen_down_;
};

// The mouse's buttons, kept the same way. ImGui (1.86) reads the pointer
// where it is when a frame begins, so a button pressed or let go while a
// frame was still being made would count wherever the pointer had gone
// since: a click on a button followed at once by a move away would land
// elsewhere or nowhere. Each button event keeps the place the pointer had
// when it happened (the window system reports the moves and the buttons in
// the order they came), and the frame that takes it sees the pointer there.
// One event a frame: a click shorter than a frame is seen down by one frame
// and up by the next, each where it happened (a button acts on its release
// over it).
struct ButtonEvent {
  int button = 0;
  bool down = false;
  // Where the pointer was, in the window; none when no move was reported
  // yet.
  std::optional<Vec2> at;
};

// What one frame takes of the mouse.
struct PointerFrame {
  static constexpr int BUTTONS = 5;
  // Where the frame is to see the pointer; none: where it is now.
  std::optional<Vec2> at;
  // The buttons held down (GLFW button number).
  std::array<bool, BUTTONS> down{};
};

class Pointer {
 public:
  // The pointer moved here.
  void moved(Vec2 at) { at_ = at; }
  // A button went down or came up where the pointer last moved to; those
  // beyond the ones ImGui knows are left out.
  void button(int button, bool down) {
    if (button >= 0 && button < PointerFrame::BUTTONS) events_.push_back({button, down, at_});
  }
  // The event the next frame takes (if any), removed from the queue.
  PointerFrame take_frame();
  // A button event still waits for a frame.
  bool waiting() const { return !events_.empty(); }

 private:
  std::optional<Vec2> at_;
  std::deque<ButtonEvent> events_;
  std::array<bool, PointerFrame::BUTTONS> down_{};
};

}  // namespace kelvane_launcher_ui::toolkit::input
