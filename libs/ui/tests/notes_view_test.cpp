/*
 * Checks how the text of release notes is split into headings, bullets, plain lines, blank space
 * and a changelog link, and how those lines are then drawn. The parser is compared directly with
 * expected line lists. The drawing tests pass whole notes to show and read back drawn texts,
 * accessibility nodes, positions and opened addresses. The fixed wording comes from the view's
 * texts for a language, so changing the language changes what is drawn around the notes.
 */
#include "kelvane_launcher_ui/widgets/notes_view.hpp"

#include "kelvane_launcher_ui/views/views.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

namespace tk = kelvane_launcher_ui::toolkit;
namespace notes = kelvane_launcher_ui::notes;
namespace theme = kelvane_launcher_ui::theme;
using kelvane_launcher_ui::i18n::lang::Lang;
using notes::LineKind;
using notes::NoteLine;
using ui_test::texts_in;

namespace {

notes::NotesTexts english() { return kelvane_launcher_ui::views::notes_texts(Lang::english()); }

struct NotesView : ::testing::Test {
  tk::Harness h{{600, 800}};
  void SetUp() override {
    ui_test::setup(h.ctx());
    h.settle([](tk::Ui&) {});
  }
  // Returns a pointer to the first exact match in the context's own list, so use it before another
  // frame is drawn. It is null when the text wasn't drawn.
  const tk::DrawnText* drawn(std::string_view text) {
    for (const auto& t : h.ctx().drawn_texts())
      if (t.text == text) return &t;
    return nullptr;
  }
};

}  // namespace

TEST(NotesParse, LineRules) {
  const NoteLine space{LineKind::Space, {}, {}};
  auto text = [](std::string s) { return NoteLine{LineKind::Text, std::move(s), {}}; };
  auto heading = [](std::string s) { return NoteLine{LineKind::Heading, std::move(s), {}}; };
  auto bullet = [](std::string s, std::string url = {}) { return NoteLine{LineKind::Bullet, std::move(s), std::move(url)}; };
  // Holds a notes text and the complete list of lines expected from it; kind, text and address all
  // have to match.
  struct Case {
    std::string notes;
    std::vector<NoteLine> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"  \n\t\r\n \n", {}},
      {"\nFirst\n\n", {space, text("First"), space}},
      {"First\nSecond", {text("First"), text("Second")}},
      {"A\r\nB\r\n", {text("A"), text("B")}},
      {"   indented line  ", {text("indented line")}},
      {"## What's new", {heading("What's new")}},
      {"###   Spaced   ", {heading("Spaced")}},
      {"#12 fixes", {heading("12 fixes")}},
      {"#", {heading("")}},
      {"- Fixed the export dialog in https://example.org/org/app/pull/42",
       {bullet("Fixed the export dialog", "https://example.org/org/app/pull/42")}},
      {"* Faster start", {bullet("Faster start")}},
      {"-  two spaces", {bullet(" two spaces")}},
      {"-item", {text("-item")}},
      {"*item", {text("*item")}},
      {"\u2022 item", {text("\u2022 item")}},
      {"- a in https://x.org/1 in https://x.org/2", {bullet("a in https://x.org/1", "https://x.org/2")}},
      {"- see in https://x.org/a b", {bullet("see in https://x.org/a b")}},
      {"- ends in https://x.org/pull/", {bullet("ends", "https://x.org/pull/")}},
      {"**Full Changelog**: https://x.org/compare/v1...v2 ",
       {NoteLine{LineKind::Changelog, {}, "https://x.org/compare/v1...v2"}}},
      {"**Full changelog**: https://x.org/compare/v1...v2", {text("**Full changelog**: https://x.org/compare/v1...v2")}},
  };
  for (const auto& c : cases) EXPECT_EQ(notes::parse(c.notes), c.lines) << c.notes;
}

TEST(NotesParse, LinkLabelIsTheLastPathPart) {
  EXPECT_EQ(notes::link_label("https://example.org/org/app/pull/42"), "#42");
  // Nothing follows the last slash, so only the mark is left.
  EXPECT_EQ(notes::link_label("https://example.org/org/app/pull/"), "#");
  EXPECT_EQ(notes::link_label("https://example.org"), "#example.org");
}

TEST_F(NotesView, EmptyNotesSayNothingWasPublishedInTheWindowsLanguage) {
  notes::NotesTexts texts = english();
  // Holds texts by reference, so the German texts assigned later are used without a new body.
  auto body = [&](tk::Ui& ui) { notes::show(ui, " \n \r\n", texts); };
  h.settle(body);
  // This local name hides the function english() for the rest of the test.
  const auto* english = drawn("No notes were published with this release.");
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->color, theme::LIGHT.text_muted);

  texts = kelvane_launcher_ui::views::notes_texts(*Lang::from_code("de"));
  h.settle(body);
  EXPECT_NE(h.find("Zu dieser Version wurden keine Versionshinweise veröffentlicht.", tk::Role::Label), nullptr);
}

TEST_F(NotesView, DrawsHeadingsBulletsLinksAndLines) {
  const std::string notes =
      "## Highlights\n"
      "- Fixed the export dialog in https://example.org/org/app/pull/42\n"
      "* Faster start\n"
      "Plain words\n"
      "**Full Changelog**: https://example.org/org/app/compare/v1...v2\n";
  auto body = [&](tk::Ui& ui) { notes::show(ui, notes, english()); };
  h.settle(body);
  const auto* head = drawn("Highlights");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->color, theme::LIGHT.text_strong);
  EXPECT_EQ(head->font, h.ctx().font({"display", 16}));
  const auto* mark = drawn("\u2022");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->color, theme::LIGHT.text_faint);
  const auto* words = drawn("Fixed the export dialog");
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(words->color, theme::LIGHT.text);
  // Read from the left, a bullet row is mark, words, link; the right-to-left test expects the
  // reverse.
  EXPECT_GT(words->pos.x, mark->pos.x);
  const auto* link = drawn("#42");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->color, theme::LIGHT.link);
  EXPECT_GT(link->pos.x, words->pos.x);
  EXPECT_EQ(drawn("Plain words")->color, theme::LIGHT.text_muted);
  EXPECT_EQ(drawn("Full changelog")->color, theme::LIGHT.link);
  // Bullet rows are at least the control height, items centred on one line.
  const auto* bullet = h.find("Fixed the export dialog", tk::Role::Label);
  ASSERT_NE(bullet, nullptr);
  EXPECT_EQ(bullet->rect.height(), 34.0f);

  for (const auto& [name, url] : {std::pair<std::string, std::string>{"#42", "https://example.org/org/app/pull/42"},
                                  {"Full changelog", "https://example.org/org/app/compare/v1...v2"}}) {
    const auto* node = h.find(name, tk::Role::Link);
    ASSERT_NE(node, nullptr) << name;
    h.set_pointer(node->rect.center());
    // The first frame lets the widget notice the moved pointer; the cursor is read from the
    // second.
    h.frame(body);
    auto out = h.frame(body);
    EXPECT_EQ(out.cursor, tk::Cursor::PointingHand);
    h.set_pointer_down(true);
    h.frame(body);
    h.set_pointer_down(false);
    // The address opens in the frame that sees the release, not in the one with the press.
    out = h.frame(body);
    EXPECT_EQ(out.open_urls, std::vector<std::string>{url}) << name;
  }
}

TEST_F(NotesView, BlankLinesAddTwoPointsAndHeadingsSix) {
  // Draws the notes and gives the top edge of the labelled node, or -1 if it isn't there, so tests
  // can compare positions between two texts.
  auto top_of = [&](const std::string& notes, std::string_view label) {
    auto body = [&](tk::Ui& ui) { notes::show(ui, notes, english()); };
    h.settle(body);
    const auto* node = h.find(label);
    return node ? node->rect.min.y : -1.0f;
  };
  // The baseline without a blank line. Each blank line adds 2 points, so the two in "A\n\n\nB"
  // give 4, and a blank line before the first text counts too.
  const float plain = top_of("A\nB", "B");
  EXPECT_FLOAT_EQ(top_of("A\n\nB", "B"), plain + 2);
  EXPECT_FLOAT_EQ(top_of("A\n\n\nB", "B"), plain + 4);
  EXPECT_FLOAT_EQ(top_of("\nA", "A"), top_of("A", "A") + 2);
  // The heading's 6 points are added above it even when it is the first line.
  EXPECT_FLOAT_EQ(top_of("# A", "A"), top_of("A", "A") + 6);
}

TEST_F(NotesView, RightToLeftRegionsReadFromTheRightAndStillStackLines) {
  auto body = [&](tk::Ui& ui) {
    ui.right_to_left([](tk::Ui& rtl) {
      notes::show(rtl, "# Title\n- Fixed the export dialog in https://example.org/pull/7\nPlain words", english());
    });
  };
  h.settle(body);
  const auto* mark = drawn("\u2022");
  const auto* words = drawn("Fixed the export dialog");
  const auto* link = drawn("#7");
  ASSERT_TRUE(mark && words && link);
  EXPECT_GT(mark->pos.x, words->pos.x);
  EXPECT_GT(words->pos.x, link->pos.x);
  // The bullet mark ends exactly at the right edge of the 600-point region, as the heading and the
  // plain line do below.
  EXPECT_NEAR(mark->pos.x + mark->width, 600.0f, 0.01);
  const auto* title = h.find("Title", tk::Role::Label);
  const auto* plain = h.find("Plain words", tk::Role::Label);
  ASSERT_TRUE(title && plain);
  EXPECT_EQ(title->rect.max.x, 600.0f);
  EXPECT_EQ(plain->rect.max.x, 600.0f);
  // Only the horizontal order is mirrored: the title still ends above the bullet and the plain
  // line starts below it.
  EXPECT_LT(title->rect.max.y, mark->pos.y);
  EXPECT_GT(plain->rect.min.y, mark->pos.y);
}

TEST_F(NotesView, LongLinesWrapAtTheRegionWidth) {
  const std::string words = "one two three four five six seven eight nine ten eleven twelve";
  auto body = [&](tk::Ui& ui) {
    // A column of 120 points in a 600-point window, so the wrap has to follow the region and not
    // the window.
    ui.allocate_ui({120, 700}, tk::Direction::TopDown, [&](tk::Ui& col) { notes::show(col, words, english()); });
  };
  h.settle(body);
  const auto* node = h.find(words, tk::Role::Label);
  ASSERT_NE(node, nullptr);
  EXPECT_LE(node->rect.width(), 120.0f);
  // The width check would also pass for text cut off at the edge; a height above 28 points shows
  // that it went on to further lines.
  EXPECT_GT(node->rect.height(), 2 * 14.0f);
}
