#include "toolkit/input_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tk = kelvane_launcher_ui::toolkit;
namespace input = tk::input;

namespace {

// What a person does at the keyboard: a character typed, a Backspace,
// Control+A, or Tab to the next field.
enum class Act { Type, Backspace, SelectAll, Tab };
struct Step {
  Act act = Act::Type;
  char c = 0;
};

std::vector<Step> typed(std::string_view text) {
  std::vector<Step> out;
  for (char c : text) out.push_back({Act::Type, c});
  return out;
}
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<Step> BACKSPACE{{Act::Backspace}};
const std::vector<Step> SELECT_ALL{{Act::SelectAll}};
const std::vector<Step> TAB{{Act::Tab}};

int key_of(char c) {
  if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
  if (c >= 'A' && c <= 'Z') return GLFW_KEY_A + (c - 'A');
  if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
  switch (c) {
    case '.': return GLFW_KEY_PERIOD;
    case '/': return GLFW_KEY_SLASH;
    case ':': return GLFW_KEY_SEMICOLON;
    case ' ': return GLFW_KEY_SPACE;
    default: return GLFW_KEY_MINUS;
  }
}

// The window system's events for the steps, as GLFW reports them.
std::vector<input::Event> events_of(const std::vector<Step>& steps) {
  std::vector<input::Event> out;
  auto key = [&](int k, input::KeyAction a, tk::Modifiers m = {}) { out.push_back(input::KeyEvent{k, a, m}); };
  for (const Step& s : steps) {
    switch (s.act) {
      case Act::Type: {
        const bool shift = (s.c >= 'A' && s.c <= 'Z') || s.c == ':';
        const tk::Modifiers m{false, shift, false, false};
        if (shift) key(GLFW_KEY_LEFT_SHIFT, input::KeyAction::Press, m);
        key(key_of(s.c), input::KeyAction::Press, m);
        out.push_back(input::CharEvent{static_cast<char32_t>(s.c)});
        key(key_of(s.c), input::KeyAction::Release, m);
        if (shift) key(GLFW_KEY_LEFT_SHIFT, input::KeyAction::Release);
        break;
      }
      case Act::Backspace:
      case Act::Tab: {
        const int k = s.act == Act::Tab ? GLFW_KEY_TAB : GLFW_KEY_BACKSPACE;
        key(k, input::KeyAction::Press);
        key(k, input::KeyAction::Release);
        break;
      }
      case Act::SelectAll: {
        const tk::Modifiers ctrl{true, false, false, false};
        key(GLFW_KEY_LEFT_CONTROL, input::KeyAction::Press, ctrl);
        key(GLFW_KEY_A, input::KeyAction::Press, ctrl);
        key(GLFW_KEY_A, input::KeyAction::Release, ctrl);
        key(GLFW_KEY_LEFT_CONTROL, input::KeyAction::Release);
        break;
      }
    }
  }
  return out;
}

// The texts the steps leave in two fields, joined by "|" (Tab goes from one
// to the other).
std::string meant(const std::vector<Step>& steps) {
  std::string texts[2];
  int at = 0;
  bool all = false;
  for (const Step& s : steps) {
    std::string& text = texts[at];
    if (s.act == Act::SelectAll) {
      all = true;
      continue;
    }
    if (s.act == Act::Tab) {
      at = 1 - at;
      all = false;
      continue;
    }
    if (all) text.clear();
    all = false;
    if (s.act == Act::Type) text.push_back(s.c);
    if (s.act == Act::Backspace && !text.empty()) text.pop_back();
  }
  return texts[0] + "|" + texts[1];
}

// Two single-line fields as the window and ImGui 1.86 edit them, one frame
// at a time: the window moves the keyboard on a Tab press first (what the
// frame typed then goes to the next field); ImGui reads each key's state
// once, counts a press only when the last frame saw the key up, takes the
// frame's characters (none while Control is held) before it acts on one
// editing key.
struct Field {
  std::set<int> down, was_down;
  std::string texts[2];
  int at = 0;
  bool all = false;
  int frames = 0;

  std::string text() const { return texts[0] + "|" + texts[1]; }
  void frame(const input::FrameInput& in) {
    ++frames;
    for (const auto& [k, d] : in.keys) d ? (void)down.insert(k) : (void)down.erase(k);
    for (const auto& p : in.presses)
      if (p.native_key == GLFW_KEY_TAB) {
        at = 1 - at;
        all = false;
      }
    std::string& text = texts[at];
    auto pressed = [&](int k) { return down.contains(k) && !was_down.contains(k); };
    const bool ctrl = down.contains(GLFW_KEY_LEFT_CONTROL) || down.contains(GLFW_KEY_RIGHT_CONTROL);
    if (!ctrl)
      for (char32_t c : in.text) {
        if (all) text.clear();
        all = false;
        text.push_back(static_cast<char>(c));
      }
    if (ctrl && pressed(GLFW_KEY_A)) {
      all = true;
    } else if (pressed(GLFW_KEY_BACKSPACE)) {
      if (all) text.clear();
      else if (!text.empty()) text.pop_back();
      all = false;
    }
    was_down = down;
  }
};

// Frames until nothing waits; a queue that never empties fails the test
// rather than hanging it.
void drain(input::Queue& q, Field& f) {
  for (int i = 0; i < 10000 && q.waiting(); ++i) f.frame(q.take_frame());
  EXPECT_FALSE(q.waiting()) << "the queue empties";
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Case> CASES{
    {"an address", typed("https://127.0.0.1:47613/repos/extra/catalog.json")},
    {"doubled letters", typed("aabbccdd.xxyy")},
    {"capitals", typed("AbCDeF:Gh")},
    {"backspaces in a run", typed("repox") + BACKSPACE + BACKSPACE + typed("os/")},
    {"backspaces past the start", typed("ab") + BACKSPACE + BACKSPACE + BACKSPACE + typed("c")},
    {"select all, then typing replaces", typed("junk") + SELECT_ALL + typed("https://a.b/c")},
    {"select all, then backspace empties", typed("junk") + SELECT_ALL + BACKSPACE + typed("ok")},
    {"select all twice in a row", typed("x") + SELECT_ALL + SELECT_ALL + typed("y")},
    {"an address, Tab, a key", typed("http://a.b/c.jsno") + BACKSPACE + BACKSPACE + typed("on") + TAB + typed("Kq+/=")},
    {"Tab back and forth", typed("one") + TAB + TAB + typed("s") + TAB + typed("two")},
};

}  // namespace

// However the events fall between frames (all before the first frame, one
// frame after another, or at random points), every character and every key
// reaches the field in the order typed.
TEST(InputQueue, EveryKeyAndCharacterReachesTheFieldInOrderHoweverTheFramesFall) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<input::Event> events = events_of(c.steps);

    // All typed before the first frame: a frame that takes long.
    {
      input::Queue q;
      Field f;
      for (const auto& e : events) q.push(e);
      drain(q, f);
      EXPECT_EQ(f.text(), meant(c.steps)) << "all at once";
      EXPECT_TRUE(f.down.empty()) << "every key came up";
    }
    // A frame after every event: the machine keeps up.
    {
      input::Queue q;
      Field f;
      for (const auto& e : events) {
        q.push(e);
        f.frame(q.take_frame());
      }
      drain(q, f);
      EXPECT_EQ(f.text(), meant(c.steps)) << "one by one";
    }
    // Frames at random points.
    for (unsigned seed = 1; seed <= 20; ++seed) {
      std::mt19937 random(seed);
      input::Queue q;
      Field f;
      for (const auto& e : events) {
        q.push(e);
        if (random() % 3 == 0) f.frame(q.take_frame());
      }
      drain(q, f);
      EXPECT_EQ(f.text(), meant(c.steps)) << "seed " << seed;
    }
  }
}

// Letters typed between two frames all go to one frame; a key that acts
// (Backspace, Tab) comes in a frame of its own, after the letters before it
// and before those after it.
TEST(InputQueue, TypingTakesOneFrameAndAKeyThatActsOneOfItsOwn) {
  for (const int key : {GLFW_KEY_BACKSPACE, GLFW_KEY_TAB, GLFW_KEY_ESCAPE, GLFW_KEY_ENTER}) {
    input::Queue q;
    for (const auto& e : events_of(typed("abc"))) q.push(e);
    q.push(input::KeyEvent{key, input::KeyAction::Press, {}});
    q.push(input::KeyEvent{key, input::KeyAction::Release, {}});
    for (const auto& e : events_of(typed("d"))) q.push(e);
    const input::FrameInput first = q.take_frame();
    EXPECT_EQ(first.text, U"abc");
    EXPECT_TRUE(first.presses.empty());
    const input::FrameInput second = q.take_frame();
    EXPECT_TRUE(second.text.empty());
    ASSERT_EQ(second.presses.size(), 1u);
    EXPECT_EQ(second.presses[0].native_key, key);
    const input::FrameInput third = q.take_frame();
    EXPECT_EQ(third.text, U"d");
    EXPECT_EQ(third.keys, (std::vector<std::pair<int, bool>>{{key, false}}))
        << "the quick press comes up in the frame after the one that saw it down";
    EXPECT_FALSE(q.waiting());
  }
}

// A shortcut pressed and let go between two frames is seen whole by one
// frame: the key down with its modifier held, and the press carries them.
TEST(InputQueue, AQuickShortcutIsSeenWithItsModifiers) {
  struct Shortcut {
    int modifier;
    int key;
    tk::Modifiers held;
  };
  for (const Shortcut& s : {Shortcut{GLFW_KEY_LEFT_CONTROL, GLFW_KEY_F, {true, false, false, false}},
                            Shortcut{GLFW_KEY_LEFT_SHIFT, GLFW_KEY_TAB, {false, true, false, false}},
                            Shortcut{GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_A, {true, false, false, false}}}) {
    input::Queue q;
    q.push(input::KeyEvent{s.modifier, input::KeyAction::Press, s.held});
    q.push(input::KeyEvent{s.key, input::KeyAction::Press, s.held});
    q.push(input::KeyEvent{s.key, input::KeyAction::Release, s.held});
    q.push(input::KeyEvent{s.modifier, input::KeyAction::Release, {}});
    q.push(input::CharEvent{U'x'});
    const input::FrameInput first = q.take_frame();
    EXPECT_EQ(first.keys, (std::vector<std::pair<int, bool>>{{s.modifier, true}, {s.key, true}}));
    ASSERT_EQ(first.presses.size(), 1u);
    EXPECT_EQ(first.presses[0].native_key, s.key);
    EXPECT_EQ(first.presses[0].modifiers, s.held);
    EXPECT_TRUE(first.text.empty()) << "typing after the shortcut waits for it";
    const input::FrameInput second = q.take_frame();
    EXPECT_EQ(second.keys, (std::vector<std::pair<int, bool>>{{s.key, false}, {s.modifier, false}}));
    EXPECT_EQ(second.text, U"x");
  }
}

// Characters typed before Control goes down are taken by a frame of their
// own: ImGui drops the characters of a frame that sees Control held.
TEST(InputQueue, CharactersBeforeControlAreNotSeenWithIt) {
  input::Queue q;
  for (const auto& e : events_of(typed("ab") + SELECT_ALL)) q.push(e);
  const input::FrameInput first = q.take_frame();
  EXPECT_EQ(first.text, U"ab");
  EXPECT_TRUE(first.keys.empty());
  const input::FrameInput second = q.take_frame();
  EXPECT_TRUE(second.text.empty());
  EXPECT_EQ(second.presses.size(), 1u);
}

// Tab pressed three times between two frames moves the focus three times,
// one frame each; a held Tab's repeats count as presses, a held Backspace's
// do not (ImGui repeats it itself).
TEST(InputQueue, EveryPressOfTabCountsAndRepeatsOnlyForKeysThatMoveOn) {
  input::Queue q;
  for (int i = 0; i < 3; ++i) {
    q.push(input::KeyEvent{GLFW_KEY_TAB, input::KeyAction::Press, {}});
    q.push(input::KeyEvent{GLFW_KEY_TAB, input::KeyAction::Release, {}});
  }
  q.push(input::KeyEvent{GLFW_KEY_DOWN, input::KeyAction::Press, {}});
  q.push(input::KeyEvent{GLFW_KEY_DOWN, input::KeyAction::Repeat, {}});
  q.push(input::KeyEvent{GLFW_KEY_BACKSPACE, input::KeyAction::Repeat, {}});
  q.push(input::KeyEvent{GLFW_KEY_DOWN, input::KeyAction::Release, {}});
  std::vector<int> presses;
  for (int i = 0; i < 20 && q.waiting(); ++i) {
    const input::FrameInput in = q.take_frame();
    EXPECT_LE(in.presses.size(), 1u) << "one press a frame";
    for (const auto& p : in.presses) presses.push_back(p.native_key);
  }
  EXPECT_FALSE(q.waiting());
  EXPECT_EQ(presses, (std::vector<int>{GLFW_KEY_TAB, GLFW_KEY_TAB, GLFW_KEY_TAB, GLFW_KEY_DOWN, GLFW_KEY_DOWN}));
}

// A key reported down twice with no release between (the release went to
// another window) is seen up by one frame, then down again: the queue moves
// on instead of waiting for a release that never comes.
TEST(InputQueue, APressWithoutItsReleaseDoesNotHoldTheQueueUp) {
  input::Queue q;
  Field f;
  q.push(input::KeyEvent{GLFW_KEY_BACKSPACE, input::KeyAction::Press, {}});
  f.frame(q.take_frame());
  q.push(input::KeyEvent{GLFW_KEY_BACKSPACE, input::KeyAction::Press, {}});
  q.push(input::CharEvent{U'z'});
  drain(q, f);
  EXPECT_EQ(f.text(), "z|");
  EXPECT_EQ(f.frames, 4) << "the press, a frame that sees the key up, the press again, the letter after it";
}

namespace {

// What the frames see of the mouse: the place each was given (none: the
// pointer where it is as the frame begins) and whether the left button was
// down, until nothing waits.
struct Seen {
  std::optional<tk::Vec2> at;
  bool left = false;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> frames_of(input::Pointer& p) {
  std::vector<Seen> out;
  for (int i = 0; i < 10 && p.waiting(); ++i) {
    const input::PointerFrame f = p.take_frame();
    out.push_back({f.at, f.down[0]});
  }
  EXPECT_FALSE(p.waiting());
  return out;
}

}  // namespace

// A click made while a frame was being made, the pointer moving away at
// once: the frame after it sees the button down where it was pressed, the
// next sees it up where it was let go, and the frames after those follow the
// pointer again.
TEST(InputQueue, AClickIsSeenWhereItWasMadeThoughThePointerMovedOnBeforeTheFrame) {
  input::Pointer p;
  p.moved({10, 20});
  p.moved({40, 50});
  p.button(GLFW_MOUSE_BUTTON_LEFT, true);
  p.moved({42, 51});
  p.button(GLFW_MOUSE_BUTTON_LEFT, false);
  p.moved({300, 400});
  EXPECT_EQ(frames_of(p), (std::vector<Seen>{{tk::Vec2{40, 50}, true}, {tk::Vec2{42, 51}, false}}));
  const input::PointerFrame after = p.take_frame();
  EXPECT_FALSE(after.at);
  EXPECT_FALSE(after.down[0]);
}

// A button held across frames (a drag) leaves the pointer to follow the
// window system from the frame after the press; a release and a new press
// between two frames are each seen, so the click before the new press
// counts; buttons ImGui does not know, and presses before any move, go
// unplaced.
TEST(InputQueue, HeldButtonsFollowThePointerAndEveryPressAndReleaseIsSeen) {
  input::Pointer p;
  p.button(GLFW_MOUSE_BUTTON_LEFT, true);
  p.button(GLFW_MOUSE_BUTTON_8, true);
  EXPECT_EQ(frames_of(p), (std::vector<Seen>{{std::nullopt, true}}));
  p.moved({5, 5});
  p.moved({60, 70});
  EXPECT_EQ(p.take_frame().down[0], true) << "still held while the pointer moves";
  p.button(GLFW_MOUSE_BUTTON_LEFT, false);
  p.button(GLFW_MOUSE_BUTTON_LEFT, true);
  p.button(GLFW_MOUSE_BUTTON_RIGHT, true);
  EXPECT_EQ(frames_of(p), (std::vector<Seen>{{tk::Vec2{60, 70}, false}, {tk::Vec2{60, 70}, true}, {tk::Vec2{60, 70}, true}}));
  const input::PointerFrame held = p.take_frame();
  EXPECT_FALSE(held.at);
  EXPECT_TRUE(held.down[GLFW_MOUSE_BUTTON_LEFT]);
  EXPECT_TRUE(held.down[GLFW_MOUSE_BUTTON_RIGHT]);
}
