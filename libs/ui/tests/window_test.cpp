/*
 * Draws real windows on an X server and judges the pixels read back, next to the labels,
 * rectangles and text runs that the toolkit context records for the same frame. One server serves
 * the whole suite; when it cannot start, the reason it gave makes each test skip instead of fail.
 * The first test draws a table of scripts and fonts in both themes, the second compares two
 * windows that met the same characters at different times, and the third counts the frames of a
 * running window while a second thread decides when it ends.
 */
#include "kelvane_launcher_ui/toolkit/window.hpp"

#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "ov_dialogs/arabic_shaping.hpp"
#include "screenshot_support.hpp"
#include "ui_fixture.hpp"
#include "xvfb.hpp"
#include "kelvane_base/text.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>

namespace tk = kelvane_launcher_ui::toolkit;
namespace theme = kelvane_launcher_ui::theme;
namespace bidi = ov_dialogs::bidi;
using kelvane_launcher_ui::i18n::lang::Lang;

namespace {

// Each name is used twice: as the font of a row and as the ending of that row's labels, which
// keeps them distinct for the lookup by label text.
const char* FAMILIES[] = {"proportional", "medium", "semibold", "display", "monospace", "mono", "mono-bold"};
const std::string ENGLISH = "Kelvane Launcher";
const std::string ARABIC = "التحقق من التحديثات";
const std::string JOINED = "مستقبل";  // every letter joins on both sides
const std::string JAPANESE = "アップデートを確認";

// Pixels lie row after row without padding, four bytes each. In a picture 1300 wide, pixel (2, 1)
// starts at byte (1300 + 2) * 4 = 5208. The coordinates are not checked here, so callers keep them
// inside the picture.
struct Picture {
  std::vector<std::uint8_t> px;
  int w = 0, h = 0;
  const std::uint8_t* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
  // The three colour differences are summed and alpha is ignored. Differences of 30, 30 and 30
  // make 90 and do not count, so faint glyph edges are left out.
  bool ink(int x, int y, tk::Color32 bg) const {
    const auto* p = at(x, y);
    return std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b) > 90;
  }
  // The rectangle is cut to the picture before any pixel is read, since a label may reach past the
  // edge. Fractions are dropped and the far edge is excluded: x from 10.6 to 20.9 covers columns
  // 10 to 19.
  int ink_in(const tk::Rect& r, tk::Color32 bg) const {
    int n = 0;
    for (int y = std::max(0, int(r.min.y)); y < std::min(h, int(r.max.y)); ++y)
      for (int x = std::max(0, int(r.min.x)); x < std::min(w, int(r.max.x)); ++x) n += ink(x, y, bg);
    return n;
  }
};

// The members are static because GoogleTest makes a new fixture object for each test, while the
// server has to outlive them all.
class Screenshot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new ui_test::Xvfb;
    skip_ = xvfb_->start();
  }
  static void TearDownTestSuite() {
    // The destructor ends the server process and waits for it, so no test may draw after this.
    delete xvfb_;
    xvfb_ = nullptr;
  }
  static ui_test::Xvfb* xvfb_;
  static std::string skip_;
};
ui_test::Xvfb* Screenshot::xvfb_ = nullptr;
std::string Screenshot::skip_;

// The test looks these labels up by their exact text, so a change of wording or of the joining
// space must be made there too.
void scene(tk::Ui& ui) {
  for (const char* family : FAMILIES) {
    tk::FontId font{family, 16};
    ui.horizontal([&](tk::Ui& row) {
      row.allocate_ui({120, 30}, tk::Direction::TopDown, [&](tk::Ui& cell) {
        bidi::label(cell, family, false, {"mono", 13}, bidi::LabelTone::Weak, tk::Align::Start);
      });
      row.allocate_ui({330, 30}, tk::Direction::TopDown, [&](tk::Ui& cell) {
        bidi::label(cell, ENGLISH + " " + family, false, font, bidi::LabelTone::Normal, tk::Align::Start);
      });
      row.allocate_ui({300, 30}, tk::Direction::TopDown, [&](tk::Ui& cell) {
        bidi::label(cell, JAPANESE + " " + family, false, font, bidi::LabelTone::Normal, tk::Align::Start);
      });
      // This part runs from the right edge inwards: the first label ends at the window's edge and
      // the joined word stands to its left.
      row.right_to_left([&](tk::Ui& rtl) {
        bidi::label(rtl, ARABIC + " " + family, true, font, bidi::LabelTone::Normal, tk::Align::End);
        bidi::label(rtl, JOINED + " " + family, true, font, bidi::LabelTone::Strong, tk::Align::End);
      });
    });
  }
  ui.horizontal([&](tk::Ui& row) {
    bidi::button(row, "Done", false, bidi::BidiButtonStyle::Accent, 100, 34);
    bidi::button(row, "إلغاء", true, bidi::BidiButtonStyle::Standard, 90, 30);
  });
}

}  // namespace

TEST_F(Screenshot, EnglishArabicAndJapaneseInEveryFamilyLightAndDark) {
  if (!skip_.empty()) GTEST_SKIP() << "no X server: " << skip_;
  for (theme::ThemeChoice choice : {theme::ThemeChoice::Light, theme::ThemeChoice::Dark}) {
    const bool dark = choice == theme::ThemeChoice::Dark;
    const std::string name = dark ? "window_scene_dark.png" : "window_scene_light.png";
    auto shot = ui_test::shoot(1300, 380, choice, *Lang::from_code("ja"), scene, name);
    ASSERT_TRUE(shot.ok()) << shot.error();
    tk::Context& ctx = shot->ctx();
    const Picture pic{shot->px, shot->width, shot->height};
    ASSERT_EQ(pic.w, 1300);
    // A missing picture makes file_size throw, which also fails the test.
    EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "test-artifacts" / name), 1000u);

    const theme::Palette& pal = dark ? theme::DARK : theme::LIGHT;
    // The scene leaves the bottom right corner empty, so this pixel shows the bare background of
    // the chosen theme.
    const auto* corner = pic.at(pic.w - 2, pic.h - 2);
    EXPECT_NEAR(corner[0], pal.bg.r, 1);
    EXPECT_NEAR(corner[1], pal.bg.g, 1);
    EXPECT_NEAR(corner[2], pal.bg.b, 1);

    for (const char* family : FAMILIES) {
      for (const auto& text : {ENGLISH + " " + family, JAPANESE + " " + family, ARABIC + " " + family}) {
        const auto* node = ctx.find_by_label(text, tk::Role::Label);
        ASSERT_NE(node, nullptr) << text;
        EXPECT_GT(pic.ink_in(node->rect, pal.bg), 60) << text << (dark ? " dark" : " light");
      }
      // Right to left: the Arabic labels hug the right edge.
      const auto* arabic = ctx.find_by_label(ARABIC + " " + family);
      // The loop above has already stopped the test if this label is missing, so the pointer is
      // not checked again.
      EXPECT_EQ(arabic->rect.max.x, 1300.0f);
      // The fully joining word is one unbroken stroke: ink in every column.
      const auto* joined = ctx.find_by_label(JOINED + " " + family);
      ASSERT_NE(joined, nullptr);
      auto runs = ui_test::texts_in(ctx, joined->rect);
      const tk::DrawnText* word = nullptr;
      // The run holds the word in its display form, so that is what it is compared with. The match
      // is exact, which keeps the family name and the gaps between its letters out of the column
      // count. The pointer refers into runs, which must stay alive while it is used.
      for (const auto& r : runs)
        if (r.text == bidi::display_run(JOINED)) word = &r;
      ASSERT_NE(word, nullptr) << family;
      int columns = 0, inked = 0;
      // Two columns are left out at both ends, where the outer letters fade out. A word at x = 100
      // that is 60 wide is checked from 102 to 157: 56 columns, of which 56 * 95 / 100 = 53 must
      // have ink.
      for (int x = int(word->pos.x) + 2; x < int(word->pos.x + word->width) - 2; ++x) {
        ++columns;
        bool any = false;
        for (int y = int(joined->rect.min.y); y < int(joined->rect.max.y) && !any; ++y) any = pic.ink(x, y, pal.bg);
        inked += any;
      }
      EXPECT_GE(inked, columns * 95 / 100) << family << ": letters are not joined";
    }
    // Every Japanese and Arabic character drawn had a real glyph.
    for (const auto& t : ctx.drawn_texts()) {
      // The loop has no step of its own: next_char moves i past the character it decodes.
      for (std::size_t i = 0; i < t.text.size();) {
        char32_t c = kelvane_base::text::next_char(t.text, i);
        // ASCII and the ellipsis are left out. The lookup without fallback matters, because the
        // ordinary one would return the replacement glyph and hide a missing character.
        if (c > 0x7F && c != 0x2026) {
          EXPECT_NE(t.font->FindGlyphNoFallback(ImWchar(c)), nullptr) << t.text;
        }
      }
    }
    EXPECT_EQ(ui_test::unrenderable(ctx), std::vector<std::string>{});
    // The accent button keeps its resting blue.
    const auto* done = ctx.find_by_label("Done", tk::Role::Button);
    ASSERT_NE(done, nullptr);
    // Three pixels in from the corner lies on the button's fill, clear of its caption. The same
    // blue is expected in both themes.
    const auto* px = pic.at(int(done->rect.min.x) + 3, int(done->rect.min.y) + 3);
    EXPECT_NEAR(px[0], 2, 1);
    EXPECT_NEAR(px[1], 132, 1);
    EXPECT_NEAR(px[2], 199, 1);
  }
}

// A character that a frame asks for mid-session is in the texture from the
// next frame on, drawn exactly as a window that had it from the start draws
// it, and in the text's own colour (the one-byte atlas reads as white).
TEST_F(Screenshot, ACharacterFirstUsedMidSessionDrawsAsIfItHadBeenThereFromTheStart) {
  if (!skip_.empty()) GTEST_SKIP() << "no X server: " << skip_;
  // Cyrillic letters, a star and Arabic letters: none of them occurs in the line that is drawn
  // from the first frame on.
  const std::string late = "\u0416\u0434\u0451\u043C \u2605 \u062A\u062D\u0642\u0642";
  const tk::Color32 red{200, 0, 0, 255};
  // The inner lambda copies what it uses, because with_late is gone once the outer call returns.
  auto scene_with = [&](bool with_late) {
    return [=](tk::Ui& ui) {
      ui.text(tk::TextBlock::plain("Kelvane Launcher", {"proportional", 16}, tk::WHITE));
      if (with_late) ui.text(tk::TextBlock::plain(late, {"display", 24}, red));
    };
  };
  tk::WindowOptions opts;
  opts.width = 360;
  opts.height = 90;
  opts.visible = false;
  auto first = tk::Window::open(opts);
  ASSERT_TRUE(first.ok()) << first.error();
  ui_test::setup((*first)->ctx());
  (*first)->ctx().set_record_drawn(true);
  int w = 0, h = 0;
  // These frames let the window settle without the late characters. Without them the window would
  // meet all its text at once and the test would compare two equal starts.
  for (int i = 0; i < 2; ++i) (*first)->draw_and_read(scene_with(false), w, h);
  (*first)->draw_and_read(scene_with(true), w, h);  // asks for the new characters
  // Braced initialisers are evaluated from left to right, so w and h are read after the call has
  // filled them in.
  const Picture mid{(*first)->draw_and_read(scene_with(true), w, h), w, h};
  EXPECT_EQ(ui_test::unrenderable((*first)->ctx()), std::vector<std::string>{});

  // The second window is told of the characters before its first frame. It also draws once before
  // the picture is taken, so both pictures show a frame that follows one with the same text.
  auto from_start = tk::Window::open(opts);
  ASSERT_TRUE(from_start.ok()) << from_start.error();
  ui_test::setup((*from_start)->ctx());
  (*from_start)->ctx().want_text(late);
  (*from_start)->draw_and_read(scene_with(true), w, h);
  const Picture reference{(*from_start)->draw_and_read(scene_with(true), w, h), w, h};
  ASSERT_EQ(mid.px.size(), reference.px.size());
  int differing = 0, reddest = 0;
  for (std::size_t i = 0; i < mid.px.size(); i += 4) {
    int d = 0;
    // The largest difference of the three channels decides, and up to 4 steps are put down to
    // rounding.
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(mid.px[i + c]) - int(reference.px[i + c])));
    differing += d > 4;
    // Only pixels the glyphs cover almost whole: an edge pixel on the light
    // background is redder than the text's colour.
    if (mid.px[i + 1] < 8 && mid.px[i + 2] < 8) reddest = std::max(reddest, int(mid.px[i]));
  }
  EXPECT_EQ(differing, 0);
  // Glyphs drawn white would have a green value far above 8 and be passed over, leaving reddest
  // well below 200.
  EXPECT_NEAR(reddest, red.r, 3) << "the glyphs take the text's colour";
}

TEST_F(Screenshot, WindowDrawsOnlyWhenAskedAndSleepsWhileIdle) {
  if (!skip_.empty()) GTEST_SKIP() << "no X server: " << skip_;
  tk::WindowOptions opts;
  opts.visible = true;
  auto win = tk::Window::open(opts);
  ASSERT_TRUE(win.ok()) << win.error();
  // Atomic, because the window's thread counts the frames while the timer thread reads the count.
  std::atomic<int> drawn{0};
  auto body = [&](tk::Ui& ui) {
    // Frames 1 to 4 each ask for another one 20 ms later; the fifth asks for nothing.
    ++drawn;
    // Five timed repaints, then nothing: the window must go to sleep.
    if (drawn < 5) ui.ctx().request_repaint_after(0.02);
  };
  std::atomic<bool> stop{false};
  // The wait for the fifth frame ends after 2000 * 10 ms = 20 s at the latest, so a window that
  // stops drawing fails the count below instead of hanging the test.
  std::thread timer([&] {
    // The idle window is watched for 600 ms once the timed repaints are done,
    // however slowly a loaded or instrumented build draws its first frames.
    for (int i = 0; i < 2000 && drawn < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The flag is set before the wake-up: woken first, the loop could find it still false and go
    // back to sleep with nothing left to wake it.
    stop = true;
    tk::Window::wake();
  });
  auto stats = (*win)->run(body, [&] { return !stop.load(); });
  // The thread uses locals by reference and must be joined before they go. No assertion that
  // returns early may stand between its start and this line, since destroying a joinable thread
  // ends the process.
  timer.join();
  EXPECT_GE(stats.frames, 5u);
  // A busy loop would draw hundreds; a few extra come from window-system events.
  EXPECT_LE(stats.frames, 12u);
}
