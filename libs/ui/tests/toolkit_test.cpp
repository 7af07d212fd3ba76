/*
 * Exercises the toolkit's core without a window: case mapping, text layout and eliding, hover
 * texts, region placement, pointer and keyboard responses, frame outputs and the glyph atlas. The
 * frame tests hand the harness a body that stores its responses and rectangles in captured
 * variables, then check those, the texts the context recorded or the frame's output. Input set on
 * the harness is seen by the next frame that runs, so a test goes input, frame, expectation. A
 * body must run once before a test can aim the pointer, since the rectangles come from that frame.
 */
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "ui_fixture.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tk = kelvane_launcher_ui::toolkit;
using ui_test::texts_in;

namespace {

// The window is 600 by 400 points, and the right-to-left expectations below use the 600 as their
// right edge.
struct Toolkit : ::testing::Test {
  tk::Harness h{{600, 400}};
  // An empty body is settled first, so a test's own first frame is not the context's first.
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // The font and the ink are read from the context at each call, so they follow whatever style and
  // fonts it has at that moment.
  tk::FontId body() { return h.ctx().text_style(tk::TextStyle::Body); }
  tk::Color32 ink() { return h.ctx().style().visuals.text_color(); }
};

}  // namespace

// Full mapping can change a text's length: "ß" becomes "SS" and the single "ﬁ" ligature becomes
// two letters. A mapping that goes letter by letter would fail on these samples.
TEST(ToUpper, FullCaseMappingLikeIcu) {
  const char* samples[] = {"straße", "ﬁx", "İstanbul", "ǆemal", "ŉ", "κελβανε", "abc 123"};
  for (const char* s : samples) {
    auto u = icu::UnicodeString::fromUTF8(s);
    // The root locale keeps the expected text independent of the machine's language; Turkish
    // rules, for one, would turn "i" into "İ".
    u.toUpper(icu::Locale::getRoot());
    std::string want;
    u.toUTF8String(want);
    EXPECT_EQ(tk::to_upper(s), want) << s;
  }
  // A literal result beside the comparison, so one case does not depend on ICU's answer.
  EXPECT_EQ(tk::to_upper("straße"), "STRASSE");
}

// In these cases a word that holds a digit keeps its case ("r1", "x86-64", "2.0-beta3") and a word
// without one is raised. Double spaces, tabs, line breaks and outer spaces come through as they
// were, and an empty text stays empty.
TEST(ToCapitals, AVersionKeepsItsCaseAndTheWordsAroundItAreRaised) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"Update to 1.1.0 r1", "UPDATE TO 1.1.0 r1"},
      {"Retry update to 2.0-beta3", "RETRY UPDATE TO 2.0-beta3"},
      {"Auf 1.1.0 r1 aktualisieren", "AUF 1.1.0 r1 AKTUALISIEREN"},
      {"v1.2b  straße\tx86-64\nok", "v1.2b  STRASSE\tx86-64\nOK"},
      {"  Install ", "  INSTALL "},
      {"", ""},
      {"1.0", "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(tk::to_capitals(c.text), c.want) << c.text;
}

// Covers the options of one text block in turn: letter spacing, coloured sections, wrapping and
// capitals.
TEST_F(Toolkit, TextBlocksSpaceColourWrapAndUpperCase) {
  auto& ctx = h.ctx();
  auto plain = ctx.layout(tk::TextBlock::plain("Launcher", body(), ink()));
  auto spaced_block = tk::TextBlock::plain("Launcher", body(), ink());
  spaced_block.letter_spacing = 1.5f;
  auto spaced = ctx.layout(spaced_block);
  // "Launcher" has 8 letters and grows by 8 × 1.5 = 12 points, not 7 × 1.5, so the spacing also
  // counts after the last letter.
  EXPECT_NEAR(spaced.size.x - plain.size.x, 8 * 1.5f, 0.01f);

  tk::TextBlock sections;
  sections.font = body();
  sections.color = ink();
  sections.sections = {{"Version ", std::nullopt}, {"2.4", tk::Color32{255, 0, 0, 255}}, {" ready", std::nullopt}};
  auto g = ctx.layout(sections);
  // Each section becomes its own run here, which is what lets the middle one carry its own colour.
  ASSERT_EQ(g.runs.size(), 3u);
  EXPECT_EQ(g.runs[1].text, "2.4");
  EXPECT_EQ(g.runs[1].color, (tk::Color32{255, 0, 0, 255}));
  EXPECT_GT(g.runs[2].offset.x, g.runs[1].offset.x);

  auto wrap = tk::TextBlock::plain("one two three four five six seven", body(), ink());
  wrap.wrap = true;
  wrap.max_width = 80;
  auto wrapped = ctx.layout(wrap);
  EXPECT_LE(wrapped.size.x, 80.0f);
  // Three lines at the least, counted by the font size alone, so the check does not depend on the
  // line spacing.
  EXPECT_GE(wrapped.size.y, 3 * body().size);

  auto upper = tk::TextBlock::plain("Straße", body(), ink());
  upper.uppercase = true;
  EXPECT_EQ(ctx.layout(upper).runs.at(0).text, "STRASSE");

  auto versioned = tk::TextBlock::plain("Update to 1.1.0 r1", body(), ink());
  versioned.uppercase = true;
  // Capitals in a block follow the version rule of to_capitals: plain to_upper would have given
  // "R1".
  EXPECT_EQ(ctx.layout(versioned).full_text, "UPDATE TO 1.1.0 r1");
  // The runs are joined before comparing, so the check holds however the layout splits the line.
  std::string drawn;
  for (const auto& run : ctx.layout(versioned).runs) drawn += run.text;
  EXPECT_EQ(drawn, "UPDATE TO 1.1.0 r1");
}

TEST_F(Toolkit, EllipsisShowsTheWholeTextOnHoverAfterTheDelay) {
  const std::string text = "A very long product tagline that does not fit";
  tk::Response r;
  auto body_fn = [&](tk::Ui& ui) {
    // The block sets no max_width of its own; the 120 points of this region are what it is cut to.
    ui.allocate_ui({120, 40}, tk::Direction::TopDown, [&](tk::Ui& inner) {
      auto b = tk::TextBlock::plain(text, body(), ink());
      b.ellipsis = true;
      r = inner.text(b);
    });
  };
  h.settle(body_fn);
  EXPECT_LE(r.rect.width(), 120.0f);
  auto runs = texts_in(h.ctx(), r.rect);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].text.ends_with("…"));
  ASSERT_NE(h.find(text), nullptr);  // the accessibility name is the whole text

  h.set_pointer(r.rect.center());
  auto out = h.settle(body_fn);
  ASSERT_TRUE(out.repaint_after.has_value());  // the tooltip's delay
  // Settling uses up part of the delay at most: the time still to wait stays above 0.3 seconds and
  // never exceeds the whole delay.
  EXPECT_GT(*out.repaint_after, 0.3);
  EXPECT_LE(*out.repaint_after, tk::Context::TOOLTIP_DELAY);
  bool shown = false;
  for (const auto& t : h.ctx().drawn_texts()) shown = shown || t.text.find("does not fit") != std::string::npos;
  EXPECT_FALSE(shown);
  h.advance(0.6);
  h.frame(body_fn);
  // "fit" stands at the very end of the text, which the shortened line has lost, so finding it
  // means the hover text is there. The short word is also found if the hover text is wrapped
  // between words.
  for (const auto& t : h.ctx().drawn_texts()) shown = shown || t.text.find("fit") != std::string::npos;
  EXPECT_TRUE(shown);
}

// The toolkit hides a hover text in the frame it appears in, while it
// measures itself; that frame asks for the next at once, which shows it,
// so it shows while the pointer rests (no later input would bring it).
TEST_F(Toolkit, AHoverTextThatAppearsAsksForTheFrameThatShowsIt) {
  tk::Response r;
  auto body_fn = [&](tk::Ui& ui) {
    r = ui.allocate_exact({100, 30}, tk::Sense::Hover);
    ui.on_hover_text(r, "The whole name of the thing");
  };
  h.settle(body_fn);
  h.set_pointer(r.rect.center());
  h.settle(body_fn);
  // Goes past the delay by a tenth of a second, so rounding of the clock cannot leave the hover
  // text just short of it.
  h.advance(tk::Context::TOOLTIP_DELAY + 0.1);
  const tk::FrameOutput appearing = h.frame(body_fn);
  EXPECT_TRUE(appearing.layout_pending);
  ASSERT_TRUE(appearing.repaint_after.has_value());
  // Zero asks for the next frame without any wait.
  EXPECT_EQ(*appearing.repaint_after, 0.0);
  const tk::FrameOutput shown = h.frame(body_fn);
  EXPECT_FALSE(shown.layout_pending) << "the hover text stays: nothing more to wait for";
}

// A failure's cause is a Latin phrase inside an Arabic line, which the
// bidirectional layout never breaks; an eliding block still ends within its
// width, starting with the start of the text in either direction.
TEST_F(Toolkit, ABidirectionalLineIsCutToItsWidthAsALatinOneIs) {
  auto& ctx = h.ctx();
  const std::string text =
      "\u062a\u0639\u0630\u0631 \u0627\u0644\u062a\u062d\u0642\u0642: couldn't reach downloads.example "
      "(Failed to connect to 127.0.0.1 port 38197 after 0 ms: Couldn't connect to server)";
  // The same text is laid out with either base direction, and both must keep its beginning and
  // lose its end.
  for (bool rtl : {true, false}) {
    auto b = tk::TextBlock::plain(text, body(), ink());
    b.rtl = rtl;
    b.ellipsis = true;
    b.max_width = 220;
    const tk::Galley g = ctx.layout(b);
    EXPECT_TRUE(g.elided) << rtl;
    EXPECT_LE(g.size.x, 220.0f) << rtl;
    // A lower bound as well: a layout that dropped the whole Latin phrase as one unbreakable piece
    // would pass the width check but fail here.
    EXPECT_GT(g.size.x, 150.0f) << "as much as fits is kept";
    EXPECT_EQ(g.full_text, text);
    std::string drawn;
    for (const auto& run : g.runs) drawn += run.text;
    EXPECT_NE(drawn.find("\u2026"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("couldn't"), std::string::npos) << "the line's start stays: " << drawn;
    EXPECT_EQ(drawn.find("server"), std::string::npos) << "its end goes: " << drawn;
  }
  auto fits = tk::TextBlock::plain("\u062a\u0639\u0630\u0631 ok", body(), ink());
  fits.ellipsis = true;
  fits.max_width = 220;
  EXPECT_FALSE(ctx.layout(fits).elided);
}

TEST_F(Toolkit, RegionsRunBothWaysAndWrapRows) {
  std::vector<tk::Rect> ltr, rtl, wrapped;
  auto body_fn = [&](tk::Ui& ui) {
    // Cleared on each pass, so the lists hold one frame's rectangles however often the body runs.
    ltr.clear(), rtl.clear(), wrapped.clear();
    ui.horizontal([&](tk::Ui& row) {
      for (int i = 0; i < 3; ++i) ltr.push_back(row.allocate_exact({50, 20}, tk::Sense::Hover).rect);
    });
    ui.right_to_left([&](tk::Ui& row) {
      for (int i = 0; i < 3; ++i) rtl.push_back(row.allocate_exact({50, 20}, tk::Sense::Hover).rect);
    });
    ui.allocate_ui({200, 200}, tk::Direction::TopDown, [&](tk::Ui& box) {
      box.horizontal_wrapped([&](tk::Ui& row) {
        for (int i = 0; i < 5; ++i) wrapped.push_back(row.allocate_exact({60, 20}, tk::Sense::Hover).rect);
      });
    });
  };
  h.frame(body_fn);
  const float gap = 8;  // the theme's item spacing
  EXPECT_EQ(ltr[0].min.x, 0);
  EXPECT_EQ(ltr[1].min.x, 50 + gap);
  EXPECT_EQ(rtl[0].max.x, 600);
  // The second item from the right ends at 600 - 50 - 8 = 542.
  EXPECT_EQ(rtl[1].max.x, 600 - 50 - gap);
  EXPECT_EQ(rtl[0].min.y, ltr[0].max.y + 6);
  // Three of 60 points and two gaps fit in 200; the fourth starts a new row.
  EXPECT_EQ(wrapped[2].min.y, wrapped[0].min.y);
  EXPECT_EQ(wrapped[3].min.x, wrapped[0].min.x);
  EXPECT_EQ(wrapped[3].min.y, wrapped[0].max.y + 6);
}

TEST_F(Toolkit, ResponsesClicksDoubleClicksDragsAndDisabledScopes) {
  tk::Response a, d, disabled;
  auto body_fn = [&](tk::Ui& ui) {
    a = ui.allocate_exact({100, 30}, tk::Sense::Click);
    d = ui.allocate_exact({100, 30}, tk::Sense::ClickAndDrag);
    ui.add_enabled_scope(false, [&](tk::Ui& off) { disabled = off.allocate_exact({100, 30}, tk::Sense::Click); });
  };
  h.frame(body_fn);
  h.click(a.rect, body_fn);
  h.frame(body_fn);
  EXPECT_TRUE(a.clicked);
  EXPECT_FALSE(a.activated_by_keyboard);
  // The pointer still rests on the first item and little time has passed since the click, so this
  // press is the second of a double click.
  h.set_pointer_down(true);
  h.frame(body_fn);
  EXPECT_TRUE(a.double_clicked);  // in the frame of the second press
  h.set_pointer_down(false);
  h.frame(body_fn);

  h.set_pointer(d.rect.center());
  h.frame(body_fn);
  h.set_pointer_down(true);
  h.frame(body_fn);
  EXPECT_TRUE(d.held);
  // Moves 40 points with the button down, far enough for the press to become a drag.
  h.set_pointer(tk::Vec2{d.rect.center().x + 40, d.rect.center().y});
  h.frame(body_fn);
  EXPECT_TRUE(d.drag_started);
  h.frame(body_fn);
  EXPECT_FALSE(d.drag_started);  // only in the frame the drag began
  h.set_pointer_down(false);
  h.frame(body_fn);

  // Lets the double-click time run out, so the next click stands by itself.
  h.advance(1.0);
  h.click(disabled.rect, body_fn);
  h.frame(body_fn);
  EXPECT_FALSE(disabled.enabled);
  EXPECT_FALSE(disabled.clicked);
  EXPECT_EQ(disabled.state(), tk::WidgetState::NonInteractive);
}

TEST_F(Toolkit, KeyboardActivatesTheFocusedItem) {
  tk::Response a;
  auto body_fn = [&](tk::Ui& ui) { a = ui.allocate_exact({100, 30}, tk::Sense::Click); };
  h.frame(body_fn);
  h.key(tk::Key::Tab, true);
  h.frame(body_fn);
  h.key(tk::Key::Tab, false);
  h.frame(body_fn);
  h.frame(body_fn);
  EXPECT_TRUE(a.has_focus);
  bool clicked = false, by_keyboard = false;
  h.key(tk::Key::Space, true);
  h.frame(body_fn);
  // Results are gathered over both the press and the release frame, so the test does not fix which
  // of them reports the activation.
  clicked |= a.clicked, by_keyboard |= a.activated_by_keyboard;
  h.key(tk::Key::Space, false);
  h.frame(body_fn);
  clicked |= a.clicked, by_keyboard |= a.activated_by_keyboard;
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(by_keyboard);
}

TEST_F(Toolkit, MemoryOutputsCursorsAndRepaintRequests) {
  auto body_fn = [&](tk::Ui& ui) {
    // The value starts at zero and lives on between frames: two frames count it to 2.
    auto& n = ui.ctx().memory<int>(77);
    ++n;
    ui.ctx().open_url("https://example.invalid/a");
    ui.ctx().copy_text("copied");
    ui.ctx().send_window_command(tk::WindowCommand::Minimize);
    auto r = ui.allocate_exact({50, 50}, tk::Sense::Click);
    ui.on_hover_cursor(r, tk::Cursor::PointingHand);
    ui.ctx().request_repaint_after(2.0);
    // Of two requests in one frame the sooner wins, whatever their order: 0.75 rather than 2.0.
    ui.ctx().request_repaint_after(0.75);
  };
  h.set_pointer(tk::Vec2{25, 25});
  h.frame(body_fn);
  h.advance(10);  // no input motion: only the timers count
  auto out = h.frame(body_fn);
  EXPECT_EQ(*h.ctx().memory_get<int>(77), 2);
  // The body has run twice, yet one address comes out: outputs belong to their own frame and do
  // not pile up.
  EXPECT_EQ(out.open_urls, std::vector<std::string>{"https://example.invalid/a"});
  EXPECT_EQ(out.copied_text, "copied");
  EXPECT_EQ(out.window_commands, std::vector<tk::WindowCommand>{tk::WindowCommand::Minimize});
  EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
  ASSERT_TRUE(out.repaint_after.has_value());
  EXPECT_NEAR(*out.repaint_after, 0.75, 1e-6);
  h.ctx().memory_remove<int>(77);
  EXPECT_EQ(h.ctx().memory_get<int>(77), nullptr);
  h.advance(1.0);
  h.frame([](tk::Ui&) {});
  auto idle = h.frame([](tk::Ui&) {});
  EXPECT_FALSE(idle.repaint_after.has_value());  // nothing asked: the window may sleep
}

TEST_F(Toolkit, MissingGlyphsAreAddedToTheAtlasForTheNextFrame) {
  kelvane_launcher_ui::theme::install_fonts(h.ctx(), *kelvane_launcher_ui::i18n::lang::Lang::from_code("ja"));
  auto body_fn = [&](tk::Ui& ui) { ui.text(tk::TextBlock::plain("日本語のテキスト", body(), ink())); };
  h.frame(body_fn);
  auto out = h.settle(body_fn);
  // The font is fetched after settling, once the missing glyphs have had their frames to be added.
  ImFont* font = h.ctx().font(body());
  // These are 日, 本 and の from the text. The lookup without fallback gives null for a missing glyph
  // instead of the replacement character.
  for (ImWchar c : {ImWchar(0x65E5), ImWchar(0x672C), ImWchar(0x306E)})
    EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << c;
  auto gen = h.ctx().atlas_generation();
  h.settle(body_fn);
  EXPECT_EQ(h.ctx().atlas_generation(), gen);  // known glyphs cost no rebuild
}
