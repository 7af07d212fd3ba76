/*
 * Drives the toolkit's widgets through simulated input and checks what they return, draw and
 * describe: text fields, shortcuts, panels, scroll areas, menus, controls, dimmed scopes and
 * animated values. Most fixtures derive from one base that owns an 800 by 600 harness, and each
 * supplies a body() that rebuilds its widgets every frame from the fixture's members. Tests change
 * those members or queue input, run frames, then read the members or the context's records. Widget
 * state such as focus and scroll offset is kept by the context under an id, so ids must stay the
 * same from frame to frame. The last fixture renders a scene in a real window under an X server
 * and compares pixels, and is skipped when there is none.
 */
#include "kelvane_launcher_ui/toolkit/toolkit_widgets.hpp"

#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"
#include "screenshot_support.hpp"
#include "ui_fixture.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <string>

namespace tk = kelvane_launcher_ui::toolkit;

namespace {

// Base of the fixtures below. Many expected positions are worked out from the 800 by 600 window,
// so changing its size breaks them.
struct Widgets : ::testing::Test {
  tk::Harness h{{800, 600}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Compares with a whole recorded text, so a string that was shortened or drawn in several pieces
  // does not count as drawn.
  bool drawn(std::string_view text) {
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == text) return true;
    return false;
  }
};

// ---- text field -------------------------------------------------------------

struct TextField : Widgets {
  // The string the field edits. Tests also write to it between frames, as a program would.
  std::string text;
  tk::TextFieldOptions options;
  tk::TextFieldResponse last;
  // Gathers the change flag over frames, since last holds just the latest frame's answer. Tests
  // that look at it reset it first.
  bool changed = false;
  // The same id must go to text_field and text_field_focused, or the query asks about another
  // field.
  static constexpr std::uint32_t ID = 4242;
  // The body captures the fixture, so a change to text or options between frames takes effect in
  // the next one without building a new body.
  tk::Harness::Body body() {
    return [this](tk::Ui& ui) {
      ui.add_space(20);
      last = tk::text_field(ui, ID, text, options);
      changed = changed || last.changed;
      // Makes a focus request last one frame. Left on, it would ask for the keyboard again right
      // after Escape or Enter gave it up.
      options.request_focus = false;
      ui.allocate_exact({100, 30}, tk::Sense::Click);
    };
  }
  // A failed ASSERT in a helper leaves the helper and not the test, so later expectations still
  // run and may fail as a result. A request also selects the field's text, so tests that want to
  // append press End first.
  void focus() {
    options.request_focus = true;
    h.settle(body());
    h.frame(body());
    ASSERT_TRUE(tk::text_field_focused(h.ctx(), ID));
  }
  // The second frame brings no new input; it lets tests look at the field after the typing has
  // gone through.
  void type(std::string_view s) {
    h.type(s);
    h.frame(body());
    h.frame(body());
  }
  void press(tk::Key::Code k, tk::Modifiers m = {}) { h.press(k, m, body()); }
};

TEST_F(TextField, TypingAnyScriptEditsTheBoundText) {
  const std::string samples[] = {"Kelvane", "مرحبا بالعالم", "日本語のテキスト", "한국어", "Ελληνικά"};
  for (const auto& sample : samples) {
    // From the second sample on, the field still has the keyboard while its text is emptied here,
    // so the loop also covers a change from outside during editing.
    text.clear();
    changed = false;
    focus();
    type(sample);
    EXPECT_EQ(text, sample);
    EXPECT_TRUE(changed);
  }
}

TEST_F(TextField, ClickingFocusesAndTypingAppends) {
  text = "abc";
  h.settle(body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  h.click(last.response.rect, body());
  h.frame(body());
  EXPECT_TRUE(tk::text_field_focused(h.ctx(), ID));
  // The click may have put the caret anywhere in "abc"; End makes the result independent of that.
  press(tk::Key::End);
  type("d");
  EXPECT_EQ(text, "abcd");
}

TEST_F(TextField, EditingKeysMoveTheCaretAndDelete) {
  text = "hello";
  focus();
  // The focus request selected the whole text. End drops that selection; without it Backspace
  // would delete "hello" at once.
  press(tk::Key::End);
  press(tk::Key::Backspace);
  EXPECT_EQ(text, "hell");
  // Home and Delete take the first letter: "hell" becomes "ell", and "y" typed at the start gives
  // "yell".
  press(tk::Key::Home);
  press(tk::Key::Delete);
  EXPECT_EQ(text, "ell");
  type("y");
  EXPECT_EQ(text, "yell");
  // Shift+End selects to the end; what is typed replaces the selection.
  press(tk::Key::Right);
  // Right put the caret after "ye", so the selection is "ll", and typing "s!" over it gives
  // "yes!".
  press(tk::Key::End, {.shift = true});
  type("s!");
  EXPECT_EQ(text, "yes!");
  // Backspace after an Arabic letter removes the whole character.
  text.clear();
  type("سلام");
  press(tk::Key::Backspace);
  // The last letter takes two bytes in UTF-8. Removing a single byte would leave a broken string
  // here.
  EXPECT_EQ(text, "سلا");
}

// The bound string wins over the field's own editing state: a change from outside is taken up
// instead of being overwritten, and the keyboard stays in the field.
TEST_F(TextField, AChangeTheProgramMakesWhileEditingIsKept) {
  focus();
  type("old query");
  text.clear();  // a "clear" button of the window
  h.frame(body());
  h.frame(body());
  EXPECT_EQ(text, "");
  EXPECT_TRUE(tk::text_field_focused(h.ctx(), ID));
  type("new");
  EXPECT_EQ(text, "new");
  text = "preset";
  type("!");  // typed in the same frame as the change: after it
  // The caret must land after the new text: "preset" and then "!".
  EXPECT_EQ(text, "preset!");
}

// Each step relies on the one before: the selection made by Control+A survives the copy, so the
// cut takes the whole text and the paste goes into an empty field.
TEST_F(TextField, CopyCutAndPasteGoThroughTheClipboard) {
  text = "launcher";
  focus();
  press(tk::Key::A, {.ctrl = true});
  press(tk::Key::C, {.ctrl = true});
  EXPECT_EQ(h.clipboard(), "launcher");
  press(tk::Key::X, {.ctrl = true});
  EXPECT_EQ(text, "");
  h.set_clipboard("الإصدار 2.4");
  press(tk::Key::V, {.ctrl = true});
  EXPECT_EQ(text, "الإصدار 2.4");
}

TEST_F(TextField, HintShowsOnlyWhileEmptyAndRightAlignedForRtl) {
  options.hint = "Search apps";
  h.settle(body());
  EXPECT_TRUE(drawn("Search apps"));
  focus();
  EXPECT_TRUE(drawn("Search apps"));  // focused but still empty
  // One typed letter is enough to hide the hint, although the field keeps it as its accessible
  // name below.
  type("x");
  EXPECT_FALSE(drawn("Search apps"));
  const auto* node = h.find("Search apps", tk::Role::TextEdit);
  ASSERT_NE(node, nullptr);  // the hint names the field when nothing else does

  text.clear();
  options.rtl = true;
  options.hint = "ابحث";
  // A description takes the hint's place as the accessible name, so the field is found as "Search"
  // while the Arabic hint is what shows.
  options.description = "Search";
  h.settle(body());
  const tk::DrawnText* hint = nullptr;
  for (const auto& t : h.ctx().drawn_texts())
    if (t.text == "ابحث") hint = &t;
  ASSERT_NE(hint, nullptr);
  EXPECT_NEAR(hint->pos.x + hint->width, last.response.rect.max.x, 12.0f);
  // Starting right of the field's centre rules out a hint that reaches the right edge because it
  // is stretched over the whole field.
  EXPECT_GT(hint->pos.x, last.response.rect.center().x);
  EXPECT_NE(h.find("Search", tk::Role::TextEdit), nullptr);
}

TEST_F(TextField, RightToLeftTextIsShownInDisplayOrderFromTheRightEdgeWhileEdited) {
  options.rtl = true;
  focus();
  type("سلام");
  const auto shown = ui_test::texts_in(h.ctx(), last.response.rect);
  ASSERT_FALSE(shown.empty());
  // Drawn by the toolkit, shaped (presentation forms) and ending at the right.
  EXPECT_TRUE(ui_test::has_presentation_forms(shown.back().text));
  // Right and left are the ends of the text as drawn, and the caret is compared with them rather
  // than with the field's edges.
  const float right = shown.back().pos.x + shown.back().width;
  EXPECT_NEAR(right, last.response.rect.max.x, 12.0f);
  // The caret after the last character typed stands at the text's left end.
  const float left = shown.front().pos.x;
  bool caret = false;
  // The caret is recognised as a vertical line whose x is within 2.5 points of the expected end of
  // the text.
  for (const auto& l : h.ctx().drawn_lines())
    caret = caret || (l.a.x == l.b.x && std::abs(l.a.x - left) < 2.5f && l.b.y > l.a.y);
  EXPECT_TRUE(caret);
  // Home goes to the logical start, which for right-to-left text is its right end.
  press(tk::Key::Home);
  caret = false;
  for (const auto& l : h.ctx().drawn_lines())
    caret = caret || (l.a.x == l.b.x && std::abs(l.a.x - right) < 2.5f && l.b.y > l.a.y);
  EXPECT_TRUE(caret);
}

TEST_F(TextField, FocusRequestMovesTheKeyboardAndEscapeGivesItUpKeepingTheText) {
  h.settle(body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  focus();
  type("kept");
  h.press(tk::Key::Escape, body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  // Without escape_clears, Escape gives up the keyboard and leaves the text alone; the search
  // field test below covers the other setting.
  EXPECT_EQ(text, "kept");
  // Focus again, then a click elsewhere takes the keyboard away.
  focus();
  // A spot in the empty part of the window, clear of the field and of the button under it.
  h.click({{700, 500}, {710, 510}}, body());
  h.frame(body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
}

// A search field: the shortcut that hands it the keyboard selects what it
// holds, so typing replaces the last search; Escape empties it and leaves.
TEST_F(TextField, AFocusRequestSelectsAllAndEscapeEmptiesASearchField) {
  options.escape_clears = true;
  focus();
  type("mail");
  focus();  // asked again while it has the keyboard
  type("notes");
  // If the second request had not selected "mail", the result would be "mailnotes".
  EXPECT_EQ(text, "notes");
  h.press(tk::Key::Escape, body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  EXPECT_EQ(text, "");
  // From outside the field too: typed text replaces what it held.
  text = "studio";
  h.settle(body());
  focus();
  type("sync");
  EXPECT_EQ(text, "sync");
  // Escape on an empty field only leaves it.
  text.clear();
  changed = false;
  focus();
  h.press(tk::Key::Escape, body());
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  // Emptying a field that is already empty is not a change, so a caller that searches on change is
  // not woken for nothing.
  EXPECT_FALSE(changed);
}

TEST_F(TextField, EnterSubmitsAndGivesUpTheKeyboard) {
  bool submitted = false, lost = false;
  // Wraps the usual body to gather two flags that last holds for a single frame, whichever frame
  // of the key press sets them.
  auto fn = [&](tk::Ui& ui) {
    body()(ui);
    submitted = submitted || last.submitted;
    lost = lost || last.lost_focus;
  };
  focus();
  type("query");
  EXPECT_FALSE(lost);
  h.press(tk::Key::Enter, fn);
  EXPECT_TRUE(submitted);
  EXPECT_TRUE(lost);
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
  // Submitting leaves the text in place; clearing it is up to the caller.
  EXPECT_EQ(text, "query");
}

TEST_F(TextField, DisabledFieldIgnoresTypingAndFocus) {
  text = "fixed";
  bool enabled = false;
  // Unlike body(), this one never clears request_focus, so the field is asked to take the keyboard
  // in every frame and must refuse each time.
  auto fn = [&](tk::Ui& ui) {
    ui.add_enabled_scope(enabled, [&](tk::Ui& u) { last = tk::text_field(u, ID, text, options); });
  };
  options.request_focus = true;
  // Tries all the ways in: the standing request, a click on the field, then typing.
  h.settle(fn);
  h.click(last.response.rect, fn);
  h.type("zzz");
  h.settle(fn);
  EXPECT_EQ(text, "fixed");
  EXPECT_FALSE(tk::text_field_focused(h.ctx(), ID));
}

// ---- keyboard shortcuts -------------------------------------------------------

TEST_F(Widgets, ShortcutsNeedControlWithoutCommandAndAreTakenOnce) {
  // Control has to be down, Shift and Alt do not matter, and Command rules the shortcut out even
  // beside Control. The last case holds Control with another letter.
  const struct {
    tk::Modifiers mods;
    tk::Key::Code key;
    int want;
  } cases[] = {
      {{.ctrl = true}, tk::Key::F, 1},
      {{.ctrl = true, .shift = true}, tk::Key::F, 1},
      {{.ctrl = true, .alt = true}, tk::Key::F, 1},
      {{.command = true}, tk::Key::F, 0},
      {{.ctrl = true, .command = true}, tk::Key::F, 0},
      {{}, tk::Key::F, 0},
      {{.ctrl = true}, tk::Key::G, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 tells a query that never ran from one that answered 0.
    int first = -1, second = -1, later = -1;
    h.set_modifiers(c.mods);
    h.key(c.key, true);
    h.frame([&](tk::Ui&) {
      // The letter may be given in either case. The first query takes the press away, so the
      // second, in the same frame, gets 0.
      first = tk::take_shortcut(h.ctx(), 'f');
      second = tk::take_shortcut(h.ctx(), 'F');
    });
    // Held into the next frame: no new press.
    h.frame([&](tk::Ui&) { later = tk::take_shortcut(h.ctx(), 'f'); });
    // Releases the key and the modifiers and lets a frame see it, so the next case starts with
    // nothing held and its press counts as new.
    h.key(c.key, false);
    h.set_modifiers({});
    h.frame([](tk::Ui&) {});
    EXPECT_EQ(first, c.want) << c.key;
    EXPECT_EQ(second, 0) << c.key;
    EXPECT_EQ(later, 0) << c.key;
  }
}

// take_shortcut returns a number and not a yes or no, so quick repeated presses within one slow
// frame are not lost.
TEST_F(Widgets, EveryPressOfAFrameCountsAndTakenKeysAreGoneForLaterParts) {
  h.set_modifiers({.ctrl = true});
  for (int i = 0; i < 3; ++i) {
    h.key(tk::Key::R, true);
    h.key(tk::Key::R, false);
  }
  int count = 0;
  bool seen_later = true;
  h.frame([&](tk::Ui&) {
    count = tk::take_shortcut(h.ctx(), 'r');
    // Taking the presses hides them from key_pressed as well, so parts drawn later in the frame do
    // not act on them too.
    seen_later = tk::key_pressed(h.ctx(), tk::Key::R);
  });
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(seen_later);
  h.set_modifiers({});
  // A key that went down and up in one frame is up in the next.
  bool held = true;
  // Asks ImGui's own key state rather than the toolkit, to see that the release reached it.
  h.frame([&](tk::Ui&) { held = ImGui::IsKeyDown(tk::native_key(tk::Key::R)); });
  EXPECT_FALSE(held);

  // The new keys answer key_pressed and take_key like the first ones.
  for (auto k : {tk::Key::Backspace, tk::Key::Delete, tk::Key::Home, tk::Key::End, tk::Key::PageUp,
                 tk::Key::PageDown, tk::Key::Z}) {
    bool first = false, again = true;
    h.key(k, true);
    h.frame([&](tk::Ui&) {
      // take_key claims the press, after which key_pressed must no longer report it.
      first = tk::take_key(h.ctx(), k);
      again = tk::key_pressed(h.ctx(), k);
    });
    h.key(k, false);
    h.frame([](tk::Ui&) {});
    EXPECT_TRUE(first) << k;
    EXPECT_FALSE(again) << k;
  }
}

// In a window, the ImGui GLFW backend fills the key states under GLFW's key
// codes; the same queries answer the same way.
TEST(BackendKeys, KeyStatesAndQueuedPressesAnswerLikeTestInput) {
  // Uses a bare context without the harness, since what is tested is the path by which key states
  // set directly in ImGui's IO reach the toolkit's queries.
  tk::Context ctx;
  ctx.prepare_fonts();
  ImGuiIO& io = ctx.imgui()->IO;
  // No window backend runs here to set the display size, so the test does it.
  io.DisplaySize = {800, 600};
  // The backend's key map: ImGui's keys under GLFW's codes.
  const std::pair<int, tk::Key::Code> map[] = {
      {ImGuiKey_Tab, tk::Key::Tab},       {ImGuiKey_LeftArrow, tk::Key::Left}, {ImGuiKey_RightArrow, tk::Key::Right},
      {ImGuiKey_UpArrow, tk::Key::Up},    {ImGuiKey_DownArrow, tk::Key::Down}, {ImGuiKey_Space, tk::Key::Space},
      {ImGuiKey_Enter, tk::Key::Enter},   {ImGuiKey_Escape, tk::Key::Escape},  {ImGuiKey_Backspace, tk::Key::Backspace},
      {ImGuiKey_Delete, tk::Key::Delete}, {ImGuiKey_Home, tk::Key::Home},      {ImGuiKey_End, tk::Key::End},
  };
  // This fills ImGui's map from its own keys to the indices used in KeysDown. The toolkit's
  // queries and the states set below use the same native codes.
  for (const auto& [imgui_key, key] : map) io.KeyMap[imgui_key] = tk::native_key(key);
  double time = 1;
  // Does by hand what the harness does elsewhere: move the clock a sixtieth of a second, begin the
  // frame, run the body on a root region and end the frame.
  auto frame = [&](const std::function<void(tk::Ui&)>& body) {
    time += 1.0 / 60;
    ctx.begin_backend_frame(time);
    tk::Ui root(ctx, {{0, 0}, {800, 600}});
    body(root);
    ctx.end_frame();
  };
  int first = -1, second = -1, held = -1;
  // The state stays down over the next two frames, as with a key that is held. The change from up
  // to down counts as one press, so the second frame gets 0.
  io.KeysDown[tk::native_key(tk::Key::F)] = true;
  io.KeyCtrl = true;
  frame([&](tk::Ui&) {
    first = tk::take_shortcut(ctx, 'f');
    second = tk::take_shortcut(ctx, 'f');
  });
  frame([&](tk::Ui&) { held = tk::take_shortcut(ctx, 'f'); });
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(held, 0);
  // The release has to be written by hand, since nothing else resets the state.
  io.KeysDown[tk::native_key(tk::Key::F)] = false;
  io.KeyCtrl = false;
  io.KeysDown[tk::native_key(tk::Key::Escape)] = true;
  bool escape = false;
  frame([&](tk::Ui&) { escape = tk::take_key(ctx, tk::Key::Escape); });
  EXPECT_TRUE(escape);
  io.KeysDown[tk::native_key(tk::Key::Escape)] = false;

  // A runner that reports every press: two between frames count twice.
  ctx.queue_key_press(tk::native_key(tk::Key::F), {.ctrl = true});
  ctx.queue_key_press(tk::native_key(tk::Key::F), {.ctrl = true});
  // Control is up in the IO state by now, so the shortcut can match just because each queued press
  // carries its own modifiers.
  int queued = 0;
  frame([&](tk::Ui&) { queued = tk::take_shortcut(ctx, 'f'); });
  EXPECT_EQ(queued, 2);
  // The queue is used up by the frame that read it.
  frame([&](tk::Ui&) { queued = tk::take_shortcut(ctx, 'f'); });
  EXPECT_EQ(queued, 0);
}

// ---- panels -------------------------------------------------------------------

struct Panels : Widgets {
  // The caller owns the side panel's width: it passes the value in and gets the width to use from
  // now on back from side().
  float side_width = 250;
  tk::Side side = tk::Side::Left;
  tk::Rect top, bottom, central, side_rect;
  // The width side() gave back in the last frame, after clamping and dragging.
  float returned = 0;
  tk::PanelFrame frame;
  // The order of the calls is the layout: top and bottom take the full width first, the side panel
  // gets the height between them, and the central panel takes what is left.
  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      tk::PanelLayout layout(root);
      top = layout.top("top", 48.0f, frame, [](tk::Ui&) {});
      bottom = layout.bottom("bottom", 34.0f, frame, [](tk::Ui&) {});
      // side() returns a width and no rectangle, so the panel's rectangle is worked out from the
      // space left before and after it.
      const tk::Rect before = layout.remaining();
      returned = layout.side("side", side, side_width, 120, 400, true, frame, [](tk::Ui&) {});
      const tk::Rect after = layout.remaining();
      // For a left panel of 250 points the space goes from (0,48)-(800,566) to one starting at x =
      // 250, which gives (0,48)-(250,566) for the panel.
      side_rect = side == tk::Side::Left ? tk::Rect{before.min, {after.min.x, before.max.y}}
                                          : tk::Rect{{after.max.x, before.min.y}, before.max};
      central = layout.central(frame, [](tk::Ui&) {});
    };
  }
  // Hovers the edge for a frame before pressing, so the press lands on something already under the
  // pointer, then moves in two steps as a real drag would.
  void drag_edge(float from_x, float to_x) {
    h.set_pointer(tk::Vec2{from_x, 300});
    h.frame(body());
    h.set_pointer_down(true);
    h.frame(body());
    h.set_pointer(tk::Vec2{(from_x + to_x) / 2, 300});
    h.frame(body());
    h.set_pointer(tk::Vec2{to_x, 300});
    h.frame(body());
    // Until here the body passed in the width from before the drag. The width for the final
    // pointer position is stored before the release, or the next frame would lay out the old one.
    side_width = returned;
    h.set_pointer_down(false);
    h.frame(body());
  }
};

// With 48 points on top and 34 at the bottom of a 600 point window, the middle runs from 48 to
// 566.
TEST_F(Panels, CutTheWindowInTheOrderTheyAreAdded) {
  h.settle(body());
  EXPECT_EQ(top.min, (tk::Vec2{0, 0}));
  EXPECT_EQ(top.max, (tk::Vec2{800, 48}));
  EXPECT_EQ(bottom.min, (tk::Vec2{0, 566}));
  EXPECT_EQ(bottom.max, (tk::Vec2{800, 600}));
  EXPECT_EQ(side_rect.min, (tk::Vec2{0, 48}));
  EXPECT_EQ(side_rect.max, (tk::Vec2{250, 566}));
  EXPECT_EQ(central.min, (tk::Vec2{250, 48}));
  EXPECT_EQ(central.max, (tk::Vec2{800, 566}));
  // Each panel's separator lies on its inner edge.
  auto line_at = [&](float y) {
    // The length of at least 799 points picks out the separators of the top and bottom panels,
    // which span the window.
    for (const auto& l : h.ctx().drawn_lines())
      if (l.a.y == l.b.y && std::abs(l.a.y - y) < 1.0f && l.b.x - l.a.x >= 799) return true;
    return false;
  };
  EXPECT_TRUE(line_at(47.5f));
  EXPECT_TRUE(line_at(566.5f));
  // The default fill is the style's panel fill.
  bool filled = false;
  for (const auto& r : h.ctx().drawn_rects())
    filled = filled || (r.rect.min == top.min && r.rect.max == top.max && r.fill == h.ctx().style().visuals.panel_fill);
  EXPECT_TRUE(filled);
}

TEST_F(Panels, SideWidthIsClampedAndDraggingTheEdgeStopsAtTheLimits) {
  side_width = 50;
  h.settle(body());
  // The limits are 120 and 400. A width of 50 is raised to 120 in the returned value as well as in
  // the layout, so a stored width that is too small corrects itself.
  EXPECT_EQ(returned, 120);
  EXPECT_EQ(side_rect.width(), 120);
  side_width = 250;
  h.settle(body());
  auto out = h.frame(body());
  // The pointer stands on the edge with no button down; the resize cursor has to show before any
  // drag.
  h.set_pointer(tk::Vec2{250, 300});
  h.frame(body());
  out = h.frame(body());
  EXPECT_EQ(out.cursor, tk::Cursor::ResizeHorizontal);

  drag_edge(250, 300);
  EXPECT_EQ(side_width, 300);
  // Each drag starts where the last one left the edge. Going to 500 stops at the upper limit of
  // 400, and going from there to 100 stops at 120.
  drag_edge(300, 500);
  EXPECT_EQ(side_width, 400);
  drag_edge(400, 100);
  EXPECT_EQ(side_width, 120);
}

// The panel's edge is at 800 - 250 = 550. Growth is mirrored: moving the edge left by 50 points
// makes the panel 300 wide, and moving it to 100 would ask for 700 and stops at 400.
TEST_F(Panels, RightSidePanelSitsAtTheRightEdgeAndDragsLeftToGrow) {
  side = tk::Side::Right;
  h.settle(body());
  EXPECT_EQ(side_rect.min.x, 550);
  EXPECT_EQ(side_rect.max.x, 800);
  EXPECT_EQ(central.max.x, 550);
  drag_edge(550, 500);
  EXPECT_EQ(side_width, 300);
  h.settle(body());
  EXPECT_EQ(side_rect.min.x, 500);
  drag_edge(500, 100);
  EXPECT_EQ(side_width, 400);
}

// With no height given, the panel takes its content's height plus the vertical margins: 30 + 5 + 7
// = 42, then 60 + 12 = 72.
TEST_F(Panels, ContentHeightPanelsTakeTheirContentsHeightPlusMargins) {
  float content = 30;
  tk::Rect rect;
  auto fn = [&](tk::Ui& root) {
    tk::PanelLayout layout(root);
    tk::PanelFrame f;
    f.inner_margin = {8, 8, 5, 7};
    rect = layout.top("auto", std::nullopt, f, [&](tk::Ui& ui) { ui.allocate_exact({10, content}, tk::Sense::Hover); });
  };
  h.settle(fn);
  EXPECT_EQ(rect.height(), 42);
  content = 60;
  // A content that grows needs a frame to be measured before the panel can follow, so the new
  // height is checked after the second frame.
  h.frame(fn);
  auto out = h.frame(fn);
  EXPECT_EQ(rect.height(), 72);
  // No request for an immediate frame may remain. A panel that kept asking for one would redraw
  // the window without end.
  EXPECT_FALSE(out.repaint_after && *out.repaint_after == 0);  // settled
}

// ---- scroll areas -------------------------------------------------------------

struct Scroll : Widgets {
  // Where the first row was placed, in window coordinates. It moves above the area as the content
  // scrolls, so with nothing in front of the area -first.min.y is the scroll offset.
  tk::Rect first;
  // Empty space in front of the area, to move the area without touching its id.
  float before = 0;
  static constexpr std::uint32_t ID = 99;
  // Holds 40 rows of 20 points with 6 between them, 1034 points of content in a view of 200.
  tk::Harness::Body body() {
    return [this](tk::Ui& ui) {
      ui.add_space(before);
      tk::ScrollOptions o;
      o.max_height = 200;
      tk::scroll_area(ui, ID, o, [&](tk::Ui& inner) {
        for (int i = 0; i < 40; ++i) {
          auto r = inner.allocate_exact({300, 20}, tk::Sense::Click);
          if (i == 0) first = r.rect;
        }
      });
    };
  }
};

TEST_F(Scroll, WheelScrollsAndTheOffsetStaysWithTheId) {
  h.settle(body());
  EXPECT_EQ(first.min.y, 0);
  h.set_pointer(tk::Vec2{100, 100});
  h.frame(body());
  h.scroll({0, -2});  // two notches down
  h.frame(body());
  // Gives the scroll animation time to finish, so the offset measured next is the final one.
  h.advance(1.0);
  h.settle(body());
  const float moved = -first.min.y;
  EXPECT_GT(moved, 50);
  // The area moves lower in the window: its content keeps its offset.
  before = 30;
  h.settle(body());
  // The offset belongs to the id and not to the place: with the area 30 points lower, the first
  // row is 30 points lower too.
  EXPECT_FLOAT_EQ(first.min.y, 30 - moved);
  // It does not scroll past the end.
  h.scroll({0, -100});
  h.frame(body());
  h.advance(1.0);
  h.settle(body());
  // The greatest offset is the content's height less the view, 1034 - 200 = 834, which puts the
  // first row at 30 - 834 = -804.
  const float content = 40 * 20 + 39 * h.ctx().style().spacing.item_spacing.y;
  EXPECT_NEAR(first.min.y, 30 - (content - 200), 0.5f);
}

TEST_F(Scroll, ScrollBarShowsOnlyWhileTheContentOverflows) {
  const float bar = h.ctx().style().spacing.scroll_bar_width;
  // Recognises the bar by its shape: from the top of the window, as high as the view and exactly
  // as wide as the style's scroll bar.
  auto bar_drawn = [&] {
    for (const auto& r : h.ctx().drawn_rects())
      if (r.rect.min.y == 0 && r.rect.height() == 200 && std::abs(r.rect.width() - bar) < 0.01f) return true;
    return false;
  };
  h.settle(body());
  EXPECT_TRUE(bar_drawn());
  // Three rows need 3 × 20 + 2 × 6 = 72 points and fit the 200 without scrolling.
  int rows = 3;
  auto small = [&](tk::Ui& ui) {
    tk::ScrollOptions o;
    o.max_height = 200;
    tk::scroll_area(ui, ID, o, [&](tk::Ui& inner) {
      for (int i = 0; i < rows; ++i) inner.allocate_exact({300, 20}, tk::Sense::Click);
    });
  };
  h.settle(small);
  EXPECT_FALSE(bar_drawn());
}

// The accessibility list says where a control can show: inside a scroll
// area, the area's view (a row scrolled below it lies outside that clip);
// outside it, the window.
TEST_F(Scroll, ADescribedControlCarriesTheClipItCanShowIn) {
  auto body = [&](tk::Ui& ui) {
    auto label = [&](tk::Ui& in, const std::string& name) {
      in.text(tk::TextBlock::plain(name, h.ctx().text_style(tk::TextStyle::Body), {}));
    };
    ui.add_space(30);
    tk::ScrollOptions o;
    o.max_height = 200;
    tk::scroll_area(ui, ID, o, [&](tk::Ui& inner) {
      for (int i = 0; i < 40; ++i) label(inner, "row " + std::to_string(i));
    });
    label(ui, "below");
  };
  h.settle(body);
  const tk::AccessNode* first = h.ctx().find_by_label("row 0");
  const tk::AccessNode* hidden = h.ctx().find_by_label("row 39");
  const tk::AccessNode* below = h.ctx().find_by_label("below");
  ASSERT_TRUE(first && hidden && below);
  // The area starts after 30 points of space and shows 200, so its clip runs from 30 to 230.
  EXPECT_FLOAT_EQ(first->clip.min.y, 30);
  EXPECT_FLOAT_EQ(first->clip.max.y, 230);
  EXPECT_EQ(hidden->clip.min.y, first->clip.min.y);
  // A row scrolled out of view is still described, with its real position. A reader of the list
  // has to compare the rectangle with the clip to know whether it shows.
  EXPECT_GT(hidden->rect.min.y, hidden->clip.max.y);
  EXPECT_FLOAT_EQ(below->clip.min.y, 0);
  EXPECT_FLOAT_EQ(below->clip.max.y, 600);
}

// Shrinking follows the content's size up to the space there is; without shrinking the area fills
// the 800 points available or the 300 of max_height. The fourth case is 120 wide plus 8 for the
// bar, since its 900 points of height overflow.
TEST_F(Scroll, ShrinksOrFillsInBothDirections) {
  const struct {
    bool shrink_width, shrink_height;
    float content_w, content_h;
    tk::Vec2 want;
  } cases[] = {
      {true, true, 120, 80, {120, 80}},
      {false, true, 120, 80, {800, 80}},
      {true, false, 120, 80, {120, 300}},
      {true, true, 120, 900, {128, 300}},  // overflow: the bar's width is added
      {true, true, 2000, 80, {800, 80}},   // never wider than what is available
  };
  int n = 0;
  for (const auto& c : cases) {
    tk::Vec2 size;
    auto fn = [&](tk::Ui& ui) {
      tk::ScrollOptions o;
      o.shrink_width = c.shrink_width;
      o.shrink_height = c.shrink_height;
      o.max_height = 300;
      // A new id for each case, so no offset or measured size is carried over from the case
      // before.
      tk::scroll_area(ui, 500 + n, o, [&](tk::Ui& inner) { inner.allocate_exact({c.content_w, c.content_h}, tk::Sense::Hover); });
      // The area does not report its size, so a one-point item is placed after it. That item's
      // top, less the item spacing, is the area's bottom edge and so its height.
      const tk::Rect after = ui.allocate_exact({1, 1}, tk::Sense::Hover).rect;
      size = {ui.min_rect().width(), after.min.y - ui.spacing().item_spacing.y};
    };
    h.settle(fn);
    EXPECT_EQ(size, c.want) << n;
    ++n;
  }
}

TEST_F(Scroll, KeyboardNavigationBringsTheFocusedItemIntoView) {
  h.settle(body());
  // Fourteen tabs reach row index 13, whose top is at 13 × 26 = 338 in the content. The view has
  // to scroll by at least 338 + 20 - 200 = 158 points to show it whole.
  for (int i = 0; i < 14; ++i) h.press(tk::Key::Tab, body());
  h.advance(1.0);
  h.settle(body());
  // The focused row (the 14th, 26 points apart) lies inside the 200 points shown.
  const float focused_top = first.min.y + 13 * 26;
  // Makes sure that the area really scrolled; the two checks after it then place the row inside
  // the view.
  EXPECT_LT(first.min.y, 0);
  EXPECT_GE(focused_top, 0);
  EXPECT_LE(focused_top + 20, 200.5f);
}

TEST_F(Scroll, WithoutScrollAnimationTheWheelJumpsAtOnce) {
  // Both of the context's styles are changed, so the result does not depend on which one is in
  // use.
  h.ctx().style_of(false).scroll_animation = tk::ScrollAnimation::none();
  h.ctx().style_of(true).scroll_animation = tk::ScrollAnimation::none();
  h.settle(body());
  h.set_pointer(tk::Vec2{100, 100});
  h.frame(body());
  h.scroll({0, -1});
  h.frame(body());
  h.frame(body());
  // One notch of the wheel is 50 points, reached here without moving the clock on for an
  // animation.
  EXPECT_EQ(first.min.y, -50);
}

// ---- menus --------------------------------------------------------------------

struct Menus : Widgets {
  // One counter for each kind of entry: one in the menu, one in the submenu, and a disabled one
  // that must stay at 0.
  int opened = 0, recent = 0, disabled = 0;
  bool wrap = false;
  // Rebuilds two menus every frame. The entries' functions run while their menu is open, which is
  // why shown() can tell an open menu by whether its entries are described.
  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      tk::menu_bar(root, [&](tk::Ui& bar) {
        tk::menu_button(bar, "File", [&](tk::Ui& m) {
          if (tk::menu_entry(m, "Open")) ++opened;
          tk::submenu_button(m, "Recent", [&](tk::Ui& sub) {
            if (tk::menu_entry(sub, "a.txt")) ++recent;
          });
          tk::separator(m);
          if (tk::menu_entry(m, "Print", false)) ++disabled;
          tk::menu_check(m, "Word wrap", wrap);
        });
        tk::menu_button(bar, "Help", [&](tk::Ui& m) { tk::menu_entry(m, "About"); });
      });
    };
  }
  // Finds the item by its label in the last frame, so that item must already be showing. The extra
  // frame lets the menu that the click opens or closes take effect.
  void click(std::string_view label) {
    const auto* node = h.find(label);
    ASSERT_NE(node, nullptr) << label;
    h.click(node->rect, body());
    h.frame(body());
  }
  bool shown(std::string_view label) { return h.find(label) != nullptr; }
};

TEST_F(Menus, EntriesClickAndCloseTheMenu) {
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
  click("File");
  EXPECT_TRUE(shown("Open"));
  EXPECT_TRUE(h.find("File")->selected);  // the button shows its menu is open
  // An entry answers true in the frame it is chosen, so one click counts once, and choosing it
  // closes the menu.
  click("Open");
  EXPECT_EQ(opened, 1);
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
}

TEST_F(Menus, SubmenuOpensOnHoverAndItsEntryClosesTheWholeChain) {
  h.settle(body());
  click("File");
  ASSERT_TRUE(shown("Recent"));
  // Resting the pointer on the entry is enough; no click is needed to open the submenu.
  h.set_pointer(h.find("Recent")->rect.center());
  h.settle(body());
  ASSERT_TRUE(shown("a.txt"));
  const tk::Rect recent_rect = h.find("Recent")->rect;
  const tk::Rect sub = h.find("a.txt")->rect;
  EXPECT_GE(sub.min.x, recent_rect.max.x);  // beside the menu, not under it
  click("a.txt");
  EXPECT_EQ(recent, 1);
  h.settle(body());
  EXPECT_FALSE(shown("a.txt"));
  // Choosing in the submenu closes its parent too, not just the submenu.
  EXPECT_FALSE(shown("Open"));
  // Opened again, the submenu starts closed.
  h.set_pointer(std::nullopt);
  click("File");
  h.settle(body());
  EXPECT_FALSE(shown("a.txt"));
}

// Right to left a submenu opens on its menu's left, where the reader goes
// on; a menu with no room there opens it on the right instead, and the
// keys that open and close it swap with the side.
TEST_F(Menus, RightToLeftASubmenuOpensOnTheLeftWhileThereIsRoom) {
  // At 560 the button has plenty of room on its left; at 4 there is next to none, which forces the
  // other side.
  for (const float left : {560.0f, 4.0f}) {
    SCOPED_TRACE(left);
    // Each pass gets its own harness, so no open menu or pointer position is left from the pass
    // before.
    tk::Harness h2{{800, 600}};
    ui_test::setup(h2.ctx());
    int chosen = 0;
    const tk::Harness::Body body = [&](tk::Ui& root) {
      // Set inside the body, so the direction is in force before the menu of that frame is built.
      tk::focus::set_right_to_left(root.ctx(), true);
      tk::Ui at = root.child_at({{left, 10}, {left + 200, 40}}, tk::Direction::LeftToRight);
      tk::menu_button(at, "View", [&](tk::Ui& m) {
        tk::submenu_button(
            m, "Language", [&](tk::Ui& sub) { if (tk::menu_entry(sub, "English")) ++chosen; }, {true, 0});
      });
    };
    h2.settle(body);
    h2.click(h2.find("View")->rect, body);
    h2.settle(body);
    ASSERT_NE(h2.find("Language"), nullptr);
    h2.set_pointer(h2.find("Language")->rect.center());
    h2.settle(body);
    const auto* entry = h2.find("English");
    ASSERT_NE(entry, nullptr);
    const tk::Rect language = h2.find("Language")->rect;
    if (left > 300) {
      EXPECT_LE(entry->rect.max.x, language.min.x) << "on the menu's left";
    } else {
      EXPECT_GE(entry->rect.min.x, language.max.x) << "no room on the left: on the right";
      // Also within the window: a submenu pushed to the left would have begun at a negative x.
      EXPECT_GE(entry->rect.min.x, 0.0f);
    }
  }

  // From the keyboard: Left goes into the submenu, Right comes back out.
  tk::Harness h3{{800, 600}};
  ui_test::setup(h3.ctx());
  const tk::Harness::Body body = [&](tk::Ui& root) {
    tk::focus::set_right_to_left(root.ctx(), true);
    tk::Ui at = root.child_at({{560, 10}, {760, 40}}, tk::Direction::LeftToRight);
    tk::menu_button(at, "View", [&](tk::Ui& m) {
      tk::submenu_button(m, "Language", [&](tk::Ui& sub) { tk::menu_entry(sub, "English"); }, {true, 0});
    });
  };
  h3.settle(body);
  h3.click(h3.find("View")->rect, body);
  h3.settle(body);
  ASSERT_NE(h3.find("Language"), nullptr);
  // Moves the keyboard's choice onto the menu's single entry, which the Left and Right presses
  // then act on.
  h3.press(tk::Key::Down, body);
  ASSERT_NE(h3.find("Language"), nullptr) << "after Down";
  // Right to left, Right is the key that leaves a submenu. With none open it must neither open one
  // nor close the menu.
  h3.press(tk::Key::Right, body);
  h3.settle(body);
  ASSERT_NE(h3.find("Language"), nullptr) << "after Right";
  EXPECT_EQ(h3.find("English"), nullptr) << "Right does not open it";
  h3.press(tk::Key::Left, body);
  h3.settle(body);
  EXPECT_NE(h3.find("English"), nullptr) << "Left opens it";
  h3.press(tk::Key::Right, body);
  h3.settle(body);
  EXPECT_EQ(h3.find("English"), nullptr) << "Right closes it";
  EXPECT_NE(h3.find("Language"), nullptr) << "and leaves its menu open";
}

// A menu opened near the window's bottom edge must keep every entry on
// screen: below its button when there is room, else above it.
TEST_F(Menus, AMenuWithoutRoomBelowItsButtonOpensAboveIt) {
  // With its top at 560 the button's region ends at 590, which leaves 10 points below it for six
  // entries.
  for (const float top : {40.0f, 560.0f}) {
    SCOPED_TRACE(top);
    tk::Harness low{{800, 600}};
    ui_test::setup(low.ctx());
    const tk::Harness::Body body = [&](tk::Ui& root) {
      tk::Ui at = root.child_at({{20, top}, {200, top + 30}}, tk::Direction::LeftToRight);
      tk::menu_button(at, "More", [&](tk::Ui& m) {
        for (const char* entry : {"Open", "Reveal", "Release notes", "Product page", "Hide app", "Uninstall"})
          tk::menu_entry(m, entry);
      });
    };
    low.settle(body);
    const tk::Rect button = low.find("More")->rect;
    low.click(button, body);
    low.settle(body);
    const auto* first = low.find("Open");
    const auto* last = low.find("Uninstall");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    // The first entry's top and the last one's bottom bound the list, so these two checks keep all
    // six entries inside the window.
    EXPECT_GE(first->rect.min.y, 0.0f);
    EXPECT_LE(last->rect.max.y, 600.0f);
    if (top < 300) {
      EXPECT_GE(first->rect.min.y, button.max.y);
    } else {
      // Opened upward, the whole list ends above the button and does not cover it.
      EXPECT_LE(last->rect.max.y, button.min.y);
    }
  }
}

TEST_F(Menus, DisabledEntriesIgnoreClicksAndCheckEntriesToggle) {
  h.settle(body());
  click("File");
  const auto* print = h.find("Print", tk::Role::Button);
  ASSERT_NE(print, nullptr);
  EXPECT_FALSE(print->enabled);
  // A click on a disabled entry does nothing at all: it is not counted and, unlike a click on an
  // enabled one, it does not close the menu.
  click("Print");
  EXPECT_EQ(disabled, 0);
  EXPECT_TRUE(shown("Open"));  // still open
  const auto* check = h.find("Word wrap", tk::Role::Checkbox);
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->selected);
  // A check entry flips the caller's bool and closes the menu like an ordinary entry. The state is
  // read again after reopening, where the entry must show it.
  click("Word wrap");
  EXPECT_TRUE(wrap);
  h.settle(body());
  EXPECT_FALSE(shown("Word wrap"));
  click("File");
  EXPECT_TRUE(h.find("Word wrap", tk::Role::Checkbox)->selected);
}

TEST_F(Menus, EscapeAndAClickOutsideCloseAndMovingAlongTheBarSwitches) {
  h.settle(body());
  click("File");
  // Starts as true, so the test fails if the body never runs.
  bool later_saw_escape = true;
  h.key(tk::Key::Escape, true);
  h.frame([&](tk::Ui& root) {
    body()(root);
    // Asked after the menu was drawn: the menu must have taken the Escape, or something drawn
    // later, such as a dialog or the window, would close on the same press.
    later_saw_escape = tk::key_pressed(h.ctx(), tk::Key::Escape);
  });
  h.key(tk::Key::Escape, false);
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
  EXPECT_FALSE(later_saw_escape);

  click("File");
  ASSERT_TRUE(shown("Open"));
  h.click({{700, 500}, {702, 502}}, body());
  h.settle(body());
  EXPECT_FALSE(shown("Open"));

  click("File");
  // Moves the pointer without a click. With one menu open, resting on another title of the bar is
  // enough to switch.
  h.set_pointer(h.find("Help")->rect.center());
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
  EXPECT_TRUE(shown("About"));
}

// With a menu open, a click on another menu's title opens that menu: the
// pointer's way onto the title opens it and the click keeps it open. A later
// click on its title closes it.
TEST_F(Menus, AClickOnAnotherTitleWhileAMenuIsOpenOpensThatMenu) {
  h.settle(body());
  click("File");
  ASSERT_TRUE(shown("Open"));
  h.click(h.find("Help")->rect, body());
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
  EXPECT_TRUE(shown("About"));
  // Moves the clock on, so this click is well apart from the one that opened the menu.
  h.advance(2.0);
  h.click(h.find("Help")->rect, body());
  h.settle(body());
  EXPECT_FALSE(shown("About"));
}

TEST_F(Menus, TheKeyboardMovesThroughEntriesOpensSubmenusAndChooses) {
  h.settle(body());
  click("File");
  // Takes the pointer away, so the choice moves by the keyboard alone and does not start from an
  // entry under the pointer.
  h.set_pointer(std::nullopt);
  h.press(tk::Key::Down, body());
  h.press(tk::Key::Enter, body());
  EXPECT_EQ(opened, 1);
  h.settle(body());
  EXPECT_FALSE(shown("Open"));

  click("File");
  h.set_pointer(std::nullopt);
  h.press(tk::Key::Down, body());
  h.press(tk::Key::Down, body());  // Recent
  // Right opens the submenu of the chosen entry and Left closes just that one, leaving its menu
  // open.
  h.press(tk::Key::Right, body());
  h.settle(body());
  ASSERT_TRUE(shown("a.txt"));
  h.press(tk::Key::Left, body());  // back to the menu
  h.settle(body());
  EXPECT_FALSE(shown("a.txt"));
  EXPECT_TRUE(shown("Open"));
  h.press(tk::Key::Right, body());
  // The submenu has a single entry, so Down leaves the choice on "a.txt", and Space chooses it as
  // Enter did above.
  h.press(tk::Key::Down, body());
  h.press(tk::Key::Space, body());
  EXPECT_EQ(recent, 1);
  h.settle(body());
  EXPECT_FALSE(shown("Open"));
  // Up from nothing goes to the last entry, the check entry.
  click("File");
  h.set_pointer(std::nullopt);
  h.press(tk::Key::Up, body());
  h.press(tk::Key::Enter, body());
  EXPECT_TRUE(wrap);
}

// A region in the foreground (the toasts) drawn later in the frame lies over
// the window's content, not over an open menu or a dialog: a click meant for
// their entries and buttons reaches them, also where the region's rectangle
// reaches past what it paints.
TEST_F(Menus, AForegroundRegionDrawnLaterTakesNoClickFromAMenuOrADialog) {
  bool modal_open = false;
  int modal_clicks = 0, region_clicks = 0;
  // The drawing order matters: the region comes last in the frame, after the menu and the dialog,
  // and must still lie below both when a click is given out.
  auto draw = [&](tk::Ui& root) {
    body()(root);
    if (modal_open)
      tk::modal(h.ctx(), "dialog", tk::ModalFrame{}, 200, std::nullopt, [&](tk::Ui& d) {
        const tk::Response r = d.allocate_exact({120, 30}, tk::Sense::Click);
        h.ctx().describe({tk::Role::Button, "Confirm", true, false, r.rect});
        if (r.clicked) ++modal_clicks;
      });
    // Below the bar, over where the menu opens and the dialog stands.
    tk::foreground_area(h.ctx(), "over", {{0, 40}, {800, 600}}, [&](tk::Ui& area) {
      // The region takes clicks over its whole rectangle, which covers everything below the bar.
      // If it lay on top, it would get each of the clicks meant for the entries.
      if (area.interact(area.max_rect(), area.make_id("toast"), tk::Sense::Click).clicked) ++region_clicks;
    });
  };
  auto click_on = [&](std::string_view label) {
    const auto* node = h.find(label, tk::Role::Button);
    ASSERT_NE(node, nullptr) << label;
    h.click(node->rect, draw);
    h.settle(draw);
  };
  h.settle(draw);
  click_on("File");
  ASSERT_TRUE(shown("Open")) << "the click on the bar's button opens its menu";
  click_on("Open");
  EXPECT_EQ(opened, 1) << "the entry under the region was chosen";
  EXPECT_FALSE(shown("Open"));

  modal_open = true;
  h.settle(draw);
  // Forgets what the region received during the menu's part, so the check below is about the
  // dialog's click alone.
  region_clicks = 0;
  click_on("Confirm");
  EXPECT_EQ(modal_clicks, 1) << "the dialog's button under the region was pressed";
  EXPECT_EQ(region_clicks, 0);
}

// ---- controls -----------------------------------------------------------------

TEST_F(Widgets, CheckboxTogglesAndTellsItsState) {
  bool value = false;
  // The widget writes to the caller's bool directly, and the caller keeps no other state.
  auto fn = [&](tk::Ui& ui) { tk::checkbox(ui, value, "Start at login"); };
  h.settle(fn);
  const auto* node = h.find("Start at login", tk::Role::Checkbox);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->selected);
  h.click(node->rect, fn);
  h.frame(fn);
  EXPECT_TRUE(value);
  // Looked up again, since the earlier node describes a frame from before the click.
  EXPECT_TRUE(h.find("Start at login", tk::Role::Checkbox)->selected);
}

TEST_F(Widgets, ComboBoxChoiceSetsTheValueAndCloses) {
  const char* choices[] = {"System", "Light", "Dark"};
  int chosen = 0;
  const std::uint32_t id = 7;
  auto fn = [&](tk::Ui& ui) {
    ui.add_space(50);
    // The face shows the current choice, so its label changes with the value. The list's function
    // sets the value itself when a label is clicked.
    tk::combo_box(ui, id, choices[chosen], 160, [&](tk::Ui& list) {
      for (int i = 0; i < 3; ++i)
        if (tk::selectable_label(list, i == chosen, choices[i]).clicked) chosen = i;
    });
  };
  h.settle(fn);
  EXPECT_EQ(h.find("Light"), nullptr);
  h.click(h.find("System")->rect, fn);
  h.frame(fn);
  ASSERT_NE(h.find("Light"), nullptr);
  EXPECT_TRUE(tk::popup_open(h.ctx()));
  const tk::Rect combo = h.find("System", tk::Role::Button)->rect;
  // The list is at least as wide as the 160 point face, so an entry spans that width less the
  // menu's margin on both sides. Half a point is left for rounding.
  EXPECT_GE(h.find("Dark")->rect.width(), 160 - 2 * h.ctx().style().spacing.menu_margin - 0.5f);
  EXPECT_GE(h.find("Dark")->rect.min.y, combo.max.y);
  h.click(h.find("Dark")->rect, fn);
  h.frame(fn);
  EXPECT_EQ(chosen, 2);
  h.settle(fn);
  // Once closed, the choices not taken are gone, while "Dark" is still found because the face now
  // shows it.
  EXPECT_EQ(h.find("Light"), nullptr);
  EXPECT_NE(h.find("Dark"), nullptr);
  // By the keyboard: Down to the second choice, Enter.
  h.click(h.find("Dark")->rect, fn);
  h.frame(fn);
  h.set_pointer(std::nullopt);
  h.press(tk::Key::Down, fn);
  // With the pointer gone nothing is highlighted, so the first Down reaches index 0 and the second
  // reaches index 1, "Light".
  h.press(tk::Key::Down, fn);
  h.press(tk::Key::Enter, fn);
  EXPECT_EQ(chosen, 1);
  h.settle(fn);
  EXPECT_FALSE(tk::popup_open(h.ctx()));
}

// A choice too long for the drop-down's face is shortened with "…" before
// the arrow, never cut mid-letter under it, and shows whole on hover.
TEST_F(Widgets, AComboBoxShortensAChoiceTooLongForItsFaceAndShowsItWholeOnHover) {
  const struct {
    const char* choice;
    bool shortened;
  } cases[] = {{"Neueste Version", true}, {"Name", false}};
  // One choice is too long for the 100 point face and the other fits, so the second case also
  // shows that nothing is shortened without need.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    auto fn = [&](tk::Ui& ui) {
      ui.add_space(50);
      tk::combo_box(ui, 9, c.choice, 100, [](tk::Ui&) {});
    };
    h.set_pointer(std::nullopt);
    h.settle(fn);
    // The face is found by the whole choice even where it draws a shortened one, so the accessible
    // name is not cut.
    const tk::Rect face = h.find(c.choice, tk::Role::Button)->rect;
    const auto runs = ui_test::texts_in(h.ctx(), face);
    ASSERT_EQ(runs.size(), 1u);
    const float arrow = h.ctx().text_style(tk::TextStyle::Button).size;
    const float pad = h.ctx().style().spacing.button_padding.x;
    // From the face's right edge the padding and a square as wide as the button font's size are
    // kept for the arrow, and the text has to end before them.
    EXPECT_LE(runs[0].pos.x + runs[0].width, face.max.x - pad - arrow + 0.5f) << "clear of the arrow";
    EXPECT_EQ(runs[0].text.ends_with("\u2026"), c.shortened) << runs[0].text;
    EXPECT_EQ(runs[0].text == c.choice, !c.shortened);
    // On hover the whole choice shows once: in the hover text where the
    // face shortened it, on the face itself where not.
    h.set_pointer(face.center());
    h.settle(fn);
    h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
    h.frame(fn);
    // Counts exact matches. A shortened text on the face does not match, so the one match comes
    // from the hover text there, and a second hover text for a choice that fits would make it 2.
    int shown = 0;
    for (const auto& t : h.ctx().drawn_texts()) shown += t.text == c.choice ? 1 : 0;
    EXPECT_EQ(shown, 1);
  }
}

TEST_F(Widgets, SelectableLabelHighlightsWhenSelected) {
  bool selected = false;
  tk::Response r;
  auto fn = [&](tk::Ui& ui) { r = tk::selectable_label(ui, selected, "Games"); };
  h.settle(fn);
  // Looks for a rectangle that covers the label exactly. Without one it answers transparent, so an
  // unselected label may draw none at all.
  auto fill_of = [&] {
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min == r.rect.min && d.rect.max == r.rect.max) return d.fill;
    return tk::TRANSPARENT;
  };
  EXPECT_EQ(fill_of(), tk::TRANSPARENT);
  h.click(r.rect, fn);
  h.frame(fn);
  EXPECT_TRUE(r.clicked);
  selected = true;
  // Takes the pointer off the label, so the fill checked is that of the selection and not of the
  // hover.
  h.set_pointer(std::nullopt);
  h.settle(fn);
  EXPECT_EQ(fill_of(), h.ctx().style().visuals.selection_bg);
  EXPECT_TRUE(h.find("Games")->selected);
}

// ---- disabled and faded scopes -----------------------------------------------

TEST_F(Widgets, DisabledAndFadedScopesDimWhatTheyPaint) {
  const tk::Color32 fill{200, 100, 50, 255};
  const tk::Color32 ink{40, 80, 120, 255};
  const float alpha = h.ctx().style().visuals.disabled_alpha;
  auto fn = [&](tk::Ui& ui) {
    // Paints a rectangle, a line and a text, each marked by the given y, so the lookups below can
    // tell the scopes apart in the frame's records.
    auto paint = [&](tk::Ui& u, float y) {
      u.painter().rect_filled({{0, y}, {10, y + 10}}, 0, fill);
      u.painter().line({0, y}, {10, y}, {1, ink});
      u.text(tk::TextBlock::plain(std::to_string(int(y)), h.ctx().text_style(tk::TextStyle::Body), ink));
    };
    paint(ui, 0);
    ui.add_enabled_scope(false, [&](tk::Ui& off) {
      paint(off, 100);
      off.add_enabled_scope(false, [&](tk::Ui& deeper) { paint(deeper, 200); });  // no second dimming
    });
    ui.add_faded_scope(0.25f, [&](tk::Ui& faded) {
      paint(faded, 300);
      // A faded scope and a disabled one inside it multiply: 0.25 times the disabled alpha. Two
      // disabled scopes do not, as the case at y = 200 shows.
      faded.add_enabled_scope(false, [&](tk::Ui& both) { paint(both, 400); });
    });
  };
  h.frame(fn);
  auto rect_at = [&](float y) {
    for (const auto& d : h.ctx().drawn_rects())
      if (d.rect.min.y == y) return d.fill;
    return tk::TRANSPARENT;
  };
  auto line_at = [&](float y) {
    for (const auto& l : h.ctx().drawn_lines())
      if (l.a.y == y) return l.stroke.color;
    return tk::TRANSPARENT;
  };
  auto text_of = [&](int y) {
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == std::to_string(y)) return t.color;
    return tk::TRANSPARENT;
  };
  const struct {
    float y;
    float factor;
  } cases[] = {{0, 1}, {100, alpha}, {200, alpha}, {300, 0.25f}, {400, 0.25f * alpha}};
  // The three kinds of paint must be dimmed alike, or a disabled control would show parts at
  // different strengths.
  for (const auto& c : cases) {
    EXPECT_EQ(rect_at(c.y), fill.gamma_multiply(c.factor)) << c.y;
    EXPECT_EQ(line_at(c.y), ink.gamma_multiply(c.factor)) << c.y;
    EXPECT_EQ(text_of(int(c.y)), ink.gamma_multiply(c.factor)) << c.y;
  }
}

// ---- animated booleans ------------------------------------------------------

TEST_F(Widgets, AnimatedBooleanMovesOverTheAnimationTimeOrJumpsWhenItIsZero) {
  auto& ctx = h.ctx();
  float v = -1;
  tk::FrameOutput out;
  // Runs one frame with the given target and returns the value shown in it. The harness moves the
  // clock by a sixtieth of a second with each frame, which the steps below subtract.
  auto at = [&](bool value) {
    out = h.frame([&](tk::Ui&) { v = tk::animate_bool(ctx, 5, value); });
    return v;
  };
  EXPECT_EQ(at(false), 0.0f);  // the first value shows at once
  const float start = at(true);  // starts moving...
  EXPECT_GT(start, 0.0f);
  EXPECT_LT(start, 0.25f);
  h.advance(0.1 - 1.0 / 60);  // ...and a tenth of a second later (frames add 1/60)
  // Half the way in a tenth of a second, so the whole move takes 0.2 seconds under the default
  // style.
  EXPECT_NEAR(at(true) - start, 0.5f, 0.01f);
  ASSERT_TRUE(out.repaint_after.has_value());
  // While the value moves, each frame asks for the next at once. The caller need not ask for
  // repaints itself.
  EXPECT_EQ(*out.repaint_after, 0);
  h.advance(0.2);
  EXPECT_EQ(at(true), 1.0f);
  at(true);
  EXPECT_FALSE(out.repaint_after.has_value());  // at rest: no repaints

  // With a time of zero the value jumps to its target and asks for no frame. Both styles are set,
  // so it does not matter which is in use.
  ctx.style_of(false).animation_time = 0;
  ctx.style_of(true).animation_time = 0;
  EXPECT_EQ(at(false), 0.0f);
  EXPECT_FALSE(out.repaint_after.has_value());

  float custom = -1;
  // The first call with a new id just sets the resting value; the move starts with the next call,
  // whose target differs.
  h.frame([&](tk::Ui&) { custom = tk::animate_bool_with_time(ctx, 6, false, 1.0f); });
  h.frame([&](tk::Ui&) { custom = tk::animate_bool_with_time(ctx, 6, true, 1.0f); });
  const float first = custom;
  h.advance(0.25 - 1.0 / 60);
  h.frame([&](tk::Ui&) { custom = tk::animate_bool_with_time(ctx, 6, true, 1.0f); });
  // A quarter of a second out of the one second asked for moves the value by 0.25, although the
  // style's own animation time is zero by now.
  EXPECT_NEAR(custom - first, 0.25f, 0.01f);
}

// A window that appears under a still pointer shows what that pointer
// hovers at once; a pointer that arrives later, or moves, animates as ever.
TEST_F(Widgets, AHoverUnderThePointerAWindowAppearsUnderShowsAtOnce) {
  auto& ctx = h.ctx();
  const tk::Rect area{{100, 100}, {200, 200}};
  float v = -1;
  tk::FrameOutput out;
  auto frame = [&] {
    // The hover is asked and animated in the same frame, so the value returned is what the window
    // would show in that frame.
    out = h.frame([&](tk::Ui& ui) { v = tk::animate_bool(ctx, 7, ui.rect_hovered(area)); });
    return v;
  };
  h.set_pointer(std::nullopt);  // a hidden window sees no pointer
  EXPECT_EQ(frame(), 0.0f);
  // Called before the pointer comes back, as when a window opens under a mouse that has not moved.
  // The next frame must show the full value and ask for no repaint.
  ctx.window_appeared();
  h.set_pointer(tk::Vec2{150, 150});
  EXPECT_EQ(frame(), 1.0f);
  EXPECT_FALSE(out.repaint_after.has_value());

  // Moved off and back on: animated.
  h.set_pointer(tk::Vec2{10, 10});
  EXPECT_LT(frame(), 1.0f);
  h.advance(1);
  EXPECT_EQ(frame(), 0.0f);
  h.set_pointer(tk::Vec2{150, 150});
  // The jump is spent after its first use: the same pointer position now starts an animation from
  // 0.
  EXPECT_LT(frame(), 0.5f);
  EXPECT_TRUE(out.repaint_after.has_value());

  // A pointer that comes in well after the window appeared was moved there.
  h.set_pointer(std::nullopt);
  h.advance(1);
  frame();
  // The window appears with no pointer over it, and a second passes before one arrives. By then
  // the hover is a movement of the pointer and has to animate.
  ctx.window_appeared();
  frame();
  h.advance(1);
  frame();
  h.set_pointer(tk::Vec2{150, 150});
  EXPECT_LT(frame(), 0.5f);
}

// ---- in a real window -------------------------------------------------------

class WidgetsScreenshot : public ::testing::Test {
 protected:
  // Keeps the reason why no X server could be had. The server is shared, so it is asked for once
  // for the suite and not for each test.
  static void SetUpTestSuite() { skip_ = ui_test::shared_xvfb(); }
  static std::string skip_;
};
std::string WidgetsScreenshot::skip_;

TEST_F(WidgetsScreenshot, PanelsScrollAreaAndTextFieldReachThePixels) {
  // Without an X server the test is skipped with the reason given, not failed.
  if (!skip_.empty()) GTEST_SKIP() << "no X server: " << skip_;
  // Three clearly different fills, so a single pixel tells which panel painted it.
  const tk::Color32 top_fill{200, 60, 60, 255}, side_fill{60, 60, 200, 255}, centre_fill{60, 160, 60, 255};
  std::string text;
  // Top, side and central panels in the order they cut the window, with a text field in the first
  // and a scroll area in the last.
  auto scene = [&](tk::Ui& root) {
    tk::PanelLayout layout(root);
    tk::PanelFrame f;
    f.fill = top_fill;
    layout.top("top", 48.0f, f, [&](tk::Ui& ui) {
      tk::TextFieldOptions o;
      o.hint = "Search apps";
      o.width = 240;
      tk::text_field(ui, 1, text, o);
    });
    f.fill = side_fill;
    layout.side("side", tk::Side::Left, 160, 100, 300, true, f, [](tk::Ui&) {});
    f.fill = centre_fill;
    layout.central(f, [](tk::Ui& ui) {
      tk::ScrollOptions so;
      so.max_height = 120;
      tk::scroll_area(ui, 2, so, [](tk::Ui& inner) {
        for (int i = 0; i < 30; ++i) inner.allocate_exact({100, 20}, tk::Sense::Click);
      });
    });
  };
  auto shot = ui_test::shoot(480, 240, kelvane_launcher_ui::theme::ThemeChoice::Light, std::nullopt, scene,
                             "toolkit_panels.png");
  ASSERT_TRUE(shot.ok()) << shot.error();
  // Allows a difference of 2 in each colour channel for rounding on the way to the screen.
  auto near = [&](float x, float y, tk::Color32 want) {
    const auto* p = shot->at(x, y);
    return std::abs(p[0] - want.r) <= 2 && std::abs(p[1] - want.g) <= 2 && std::abs(p[2] - want.b) <= 2;
  };
  // Each point is chosen clear of the contents: x = 470 lies right of the 240 point field, x = 20
  // inside the 160 point side panel, and y = 200 below the scroll area, which ends at 48 + 120 =
  // 168 at the latest if the panel adds no margin.
  EXPECT_TRUE(near(470, 10, top_fill));
  EXPECT_TRUE(near(20, 200, side_fill));
  EXPECT_TRUE(near(400, 200, centre_fill));
  // The text field's own background, and its hint, inside the top panel.
  const auto* field = shot->ctx().find_by_label("Search apps", tk::Role::TextEdit);
  ASSERT_NE(field, nullptr);
  // Taken 4 points inside the field's right edge, away from the hint's text at its start, so a
  // difference from the panel's fill comes from the field's own background.
  EXPECT_FALSE(near(field->rect.max.x - 4, field->rect.center().y, top_fill));
  bool hint = false;
  for (const auto& t : shot->ctx().drawn_texts()) hint = hint || t.text == "Search apps";
  EXPECT_TRUE(hint);
}

}  // namespace
