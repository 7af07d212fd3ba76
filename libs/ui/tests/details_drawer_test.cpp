// The details drawer and its picture gallery and viewer: the rules without
// pixels, then whole headless frames over a catalog whose first product has
// pictures.
#include "kelvane_launcher_ui/views/details_drawer.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_ui/views/frame.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/state/settings.hpp"
#include "screenshot_support.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cmath>

// The writer half of stb, which the window's screenshots already link.
extern "C" int stbi_write_jpg_to_func(void (*func)(void*, void*, int), void* context, int x, int y, int comp,
                                      const void* data, int quality);

namespace {

using namespace app_test;
namespace details = kelvane_launcher_ui::details;
namespace images = kelvane_launcher_ui::images;
namespace provider = core::catalog::provider;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::details::picture::Failed;
using kelvane_launcher_ui::details::picture::Loading;
using kelvane_launcher_ui::details::picture::Ready;

// ---- rules without pixels ----

TEST(DrawerRules, WidthFollowsTheWindowWithinItsBounds) {
  // The cases fit half the window's width held between 440 and 680, but no wider than the window:
  // 700 / 2 = 350 is raised to 440, 2000 / 2 = 1000 is cut to 680, and a window of 300 gives all
  // of its 300.
  const std::pair<float, float> cases[] = {{700, 440}, {1000, 500}, {2000, 680}, {300, 300}, {440, 440}};
  for (auto [window, width] : cases) EXPECT_EQ(details::drawer_width(window), width) << window;
  // The last two arguments are the heights kept free above and below: the band starts at 48 and
  // ends at 700 - 34 = 666.
  const auto band = details::drawer_band({{0, 0}, {1000, 700}}, 48, 34);
  EXPECT_EQ(band.top, 48);
  EXPECT_EQ(band.bottom, 666);
  // A window lower than its bars keeps an empty band.
  const auto low = details::drawer_band({{0, 0}, {1000, 40}}, 48, 34);
  // The top of 48 is held at the window's bottom edge, 40, and the bottom of 40 - 34 = 6 may not
  // rise above the top. Both end at 40, so the height is zero and not negative.
  EXPECT_EQ(low.top, 40);
  EXPECT_EQ(low.bottom, 40);
}

TEST(DrawerRules, SlideEasesOutAndTheScrimDarkensWithIt) {
  EXPECT_EQ(details::ease_out_cubic(0), 0);
  EXPECT_EQ(details::ease_out_cubic(1), 1);
  // The curve is 1 - (1 - t)^3, so halfway through the time the slide has covered 1 - 0.125 =
  // 0.875 of its way. Times past the end are held at 1.
  EXPECT_FLOAT_EQ(details::ease_out_cubic(0.5f), 0.875f);
  EXPECT_EQ(details::ease_out_cubic(2), 1);
  EXPECT_EQ(details::scrim_alpha(1, true), 170);
  EXPECT_EQ(details::scrim_alpha(1, false), 105);
  // Half of 105 is 52.5, which rounds up to 53. The false case is the one the light-theme frames
  // below see.
  EXPECT_EQ(details::scrim_alpha(0.5f, false), 53);
  EXPECT_EQ(details::scrim_alpha(0, true), 0);
  // The tint is premultiplied: each channel is scaled by the tint's own alpha. For alpha 18, 35 *
  // 18 / 255 = 2.5 becomes 2, 112 gives 8 and 180 gives 13; the second case does the same with
  // alpha 23.
  EXPECT_EQ(details::head_tint({35, 112, 180, 255}, false), (tk::Color32{2, 8, 13, 18}));
  EXPECT_EQ(details::head_tint({35, 112, 180, 255}, true), (tk::Color32{3, 10, 16, 23}));
}

TEST(DrawerRules, DescriptionFallsIntoTrimmedParagraphs) {
  using V = std::vector<std::string_view>;
  // A run of blank lines is one break and leaves no empty paragraphs between the two.
  EXPECT_EQ(details::paragraphs("One.\n\n\n\nTwo."), (V{"One.", "Two."}));
  EXPECT_EQ(details::paragraphs("  \n \t\n\n  "), V{});
  EXPECT_EQ(details::paragraphs(""), V{});
  // A single line break stays inside its paragraph; only a blank line splits. Spaces at the ends
  // of each paragraph are cut.
  EXPECT_EQ(details::paragraphs(" A line\nstill one \n\nB"), (V{"A line\nstill one", "B"}));
}

TEST(DrawerRules, DownloadSizes) {
  // The unit is chosen from the byte count before rounding, which is why 1,048,575 bytes read
  // "1024 KB" and not "1 MB". Kilobytes and megabytes are whole numbers, gigabytes keep one
  // decimal, and nothing is shown smaller than 1 KB, not even zero.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "1 KB"},           {512, "1 KB"},          {1536, "2 KB"},          {1'048'575, "1024 KB"},
      {5'242'880, "5 MB"},   {1'610'612'736, "1.5 GB"}, {1'073'741'824, "1.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(details::download_size(bytes), text) << bytes;
}

TEST(DrawerRules, ReleaseFactsLeaveOutWhatIsUnknown) {
  core::release::Release r = release_of("ovnotes", "2.1.0");
  r.assets[0].size = 5'242'880;
  const std::vector<std::string> prefixes{"ovnotes"};
  const core::platform::Platform mac{core::platform::Os::MacOs, core::platform::Arch::Arm64};
  using F = details::Fact;
  // No publication time is set yet, so "Released" is absent while the other three facts keep their
  // order.
  EXPECT_EQ(details::release_facts(kelvane_launcher_ui::i18n::lang::Lang::english(), r, prefixes, mac, "macOS 13 or later"),
            (std::vector<F>{{"Version", "2.1.0"}, {"Download", "5 MB"}, {"Platforms", "macOS 13 or later"}}));
  r.published_at = 1'700'000'000;
  // Without a platform there is no download to measure, and a requirement of blanks counts as
  // unknown. Version and Released remain.
  const auto facts = details::release_facts(kelvane_launcher_ui::i18n::lang::Lang::english(), r, prefixes, std::nullopt, "  ");
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[1].label, "Released");
  // No build for Windows among the assets.
  const core::platform::Platform windows{core::platform::Os::Windows, core::platform::Arch::X64};
  EXPECT_EQ(details::release_facts(kelvane_launcher_ui::i18n::lang::Lang::english(), r, prefixes, windows, "").size(), 2u);
}

TEST(DrawerRules, SteppingWrapsAndAnIndexBeyondTheListIsTheLast) {
  // Stepping back from the first picture lands on the last, so the index must never pass below
  // zero as an unsigned value.
  EXPECT_EQ(details::step(0, 3, false), 2u);
  EXPECT_EQ(details::step(2, 3, true), 0u);
  EXPECT_EQ(details::step(1, 3, true), 2u);
  // The index is first held to the last entry, 2, and then stepped to 0. Taking 7 modulo 3 instead
  // would start from 1 and end at 2.
  EXPECT_EQ(details::step(7, 3, true), 0u);   // from the last
  EXPECT_EQ(details::step(7, 3, false), 1u);  // from the last
  EXPECT_EQ(details::step(0, 1, true), 0u);
  EXPECT_EQ(details::shown_index(7, 3), 2u);
  // For an empty list the result is 0, which is no valid index there; a caller has to check for
  // emptiness before using it.
  EXPECT_EQ(details::shown_index(0, 0), 0u);
}

TEST(DrawerRules, ThumbnailsAndViewerBox) {
  // Four thumbnails have three gaps of 8 between them: (500 - 24) / 4 = 119.
  EXPECT_EQ(details::thumb_width(500, 4), 119);
  EXPECT_FLOAT_EQ(details::thumb_width(500, 4) * details::PICTURE_ASPECT, 74.375f);
  // The gaps alone are wider than 10, so the width would be negative; it is held at 1.
  EXPECT_EQ(details::thumb_width(10, 4), 1);
  // Here the height decides: 96 is kept free above and below, 900 - 192 = 708, and dividing by the
  // aspect of 0.625 gives a width of 1132.8.
  const tk::Rect box = details::viewer_box({{0, 0}, {1600, 900}});
  EXPECT_NEAR(box.width(), 1132.8f, 0.01f);
  EXPECT_NEAR(box.height(), 708.0f, 0.01f);
  EXPECT_NEAR(box.min.y, 96.0f, 0.01f);
  // In a large window the width stops at 1400, and the height follows from it: 1400 * 0.625 = 875.
  const tk::Rect big = details::viewer_box({{0, 0}, {3000, 2000}});
  EXPECT_FLOAT_EQ(big.width(), 1400);
  EXPECT_FLOAT_EQ(big.height(), 875);
  // The margins exceed this window, and the floor of 1 keeps the box from turning inside out.
  EXPECT_FLOAT_EQ(details::viewer_box({{0, 0}, {100, 100}}).width(), 1);
  EXPECT_EQ(details::picture_uri("ovnotes", "main"), "bytes://screenshots/ovnotes/main.jpg");
}

// ---- whole frames ----

// A copy of the built-in catalog (branded or not) whose first product has
// three pictures, a description and features. The active catalog is set once
// per process and emptied after each test.
const provider::Catalog& picture_catalog(bool branded) {
  // Static storage keeps the pictures and features valid for the whole process, so the rows can
  // refer to them without owning them.
  static const core::details::Screenshot shots[] = {
      {"main", "Main window"}, {"edit", "Editing"}, {"dark", "Dark theme"}};
  static const core::details::Screenshot single[] = {{"only", ""}};
  static const std::string_view features[] = {"Fast search", "Offline notes"};
  static std::vector<core::details::AppDetails> rows;
  // Runs on the first call only; later calls get the same object back. The built-in catalog must
  // have at least two detail rows, since both are changed by index.
  static provider::Catalog catalog = [] {
    const provider::Catalog& base = provider::orvik::ORVIK;
    rows.assign(base.details.begin(), base.details.end());
    // The tests look these rows up through products[0] and products[1], so details and products
    // have to be in the same order.
    rows[0].pictures = shots;
    rows[0].features = features;
    rows[0].summary = "First paragraph.\n\nSecond paragraph.";
    // The second product has one picture with an empty caption, the case where arrows, counter and
    // thumbnails fall away.
    rows[1].pictures = single;
    provider::Catalog c = base;
    c.details = rows;
    return c;
  }();
  // The flag changes on the shared object, so a catalog that is already active switches modes too,
  // without being set again.
  catalog.branded = branded;
  return catalog;
}

bool use_picture_catalog(bool branded) {
  const provider::Catalog& wanted = picture_catalog(branded);
  (void)provider::ACTIVE.set(wanted);
  // The result of set is ignored above because what matters is which catalog is active now.
  // Comparing addresses tells this catalog from another one with equal contents.
  return provider::ACTIVE.get() == &wanted && provider::current().branded == branded;
}

// This is a macro because FAIL returns from the function it stands in, which has to be the test
// body itself. The do/while makes it a single statement that takes a semicolon.
#define USE_PICTURE_CATALOG(branded)                                                        \
  do {                                                                                      \
    if (!use_picture_catalog(branded)) FAIL() << "another test left its catalog active";     \
  } while (0)

// The bytes begin like a JPEG, which is enough for the type check, but hold no image. Tests that
// use them install a picture source that answers without decoding.
std::shared_ptr<const std::vector<std::uint8_t>> jpeg_bytes() {
  return std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 1, 2});
}

// Runs the launcher's whole interface headless and reads back what was drawn. A test calls make
// first, then changes the state in ui directly or sends input, and draws before checking. The
// harness is declared before ui, so ui is destroyed first, while the context it was built on still
// exists.
struct DrawerFrame : ::testing::Test {
  std::unique_ptr<tk::Harness> harness;
  // Not owned: it points into the backend that ui holds, so it is valid only after make and for as
  // long as ui lives.
  CountingBackend* backend = nullptr;
  app::StubHost host;
  std::unique_ptr<app::LauncherUi> ui;
  std::string key;
  float width = 0;


  // Anything on the host that should hold from the first frame, such as reduced motion, must be
  // set before this call.
  void make(tk::Vec2 size = {1000, 700}) {
    harness = std::make_unique<tk::Harness>(size);
    // Without recording, scrim and drawer_x would have no rectangles to search.
    harness->ctx().set_record_drawn(true);
    width = size.x;
    Settings s;
    s.language = "en";
    s.theme = kelvane_launcher_ui::theme::ThemeChoice::Light;
    auto fake = std::make_unique<CountingBackend>();
    fake->set_capabilities(FULL);
    // The address is taken before the pointer is moved into ui; afterwards fake is empty.
    backend = fake.get();
    ui = std::make_unique<app::LauncherUi>(harness->ctx(), std::move(fake), std::move(s));
    key = std::string(provider::current().products[0].key);
    draw();
    draw();
    // Drops the commands sent while starting up, so that fetches counts from zero in each test.
    backend->clear_sent();
  }
  // logic runs before ui in each frame, so a change a test makes to the state passes through both
  // in the next draw.
  tk::Harness::Body body() {
    return [this](tk::Ui& root) {
      ui->logic(harness->ctx(), host);
      ui->ui(root, host);
    };
  }
  void draw() { harness->frame(body()); }
  // Thirty frames are enough for the slide to reach its end in either direction.
  void settle() {
    for (int i = 0; i < 30; ++i) draw();
  }
  // Hover, press and release each get their own frame, because the interface sees the pointer only
  // once per frame. The frame of the release is already drawn on return, so a test can check the
  // outcome right away.
  void click_at(tk::Vec2 at) {
    harness->set_pointer(at);
    draw();
    harness->set_pointer_down(true);
    draw();
    harness->set_pointer_down(false);
    draw();
  }
  // The label must be on screen in the frame drawn last. A failed ASSERT here leaves only this
  // helper, and the test itself goes on.
  void click(std::string_view label, std::optional<tk::Role> role = std::nullopt) {
    const auto* node = harness->find(label, role);
    ASSERT_NE(node, nullptr) << label;
    click_at(node->rect.center());
  }
  // The drawer of the first app with three ready pictures, and its viewer open.
  void open_viewer() {
    // Answers each request with the same 800 by 500 picture, so no decoder is involved.
    images::set_picture_source(harness->ctx(), [](std::string_view, std::span<const std::uint8_t>) {
      return std::optional<images::Picture>(images::Picture{42, 800, 500, false});
    });
    // The pictures are put in place before the drawer opens, so the large picture can be clicked
    // as soon as the slide has ended.
    for (std::string name : {"main", "edit", "dark"}) ui->pictures[{key, name}] = Ready{jpeg_bytes()};
    ui->details = key;
    settle();
    click("Enlarge picture", tk::Role::Button);
    // A failure here returns from this helper alone, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(ui->lightbox_open);
  }
  void press(tk::Key::Code k) {
    harness->key(k, true);
    draw();
    harness->key(k, false);
    draw();
  }
  std::size_t fetches() const { return backend->sent_of<cmd::FetchPictures>().size(); }
  // The scrim's fill of this frame, if one was painted.
  std::optional<tk::DrawnRect> scrim() const {
    // The scrim is recognised by its look: black, starting under the title bar at 48, and reaching
    // the right edge. Its alpha is left out of the match so that tests can check it.
    for (const auto& r : harness->ctx().drawn_rects())
      if (r.fill.r == 0 && r.fill.g == 0 && r.fill.b == 0 && r.rect.min.x == 0 && r.rect.min.y == 48 &&
          r.rect.max.x == width)
        return r;
    return std::nullopt;
  }
  // The left edge of the drawer's background of this frame.
  std::optional<float> drawer_x() const {
    // The drawer is recognised by the light theme's background, its top at 48 and its width. The
    // width tells it from fills that span the window, as long as the window is wider than the
    // drawer.
    const tk::Color32 bg = kelvane_launcher_ui::theme::LIGHT.bg;
    for (const auto& r : harness->ctx().drawn_rects())
      if (r.fill == bg && r.rect.min.y == 48 &&
          std::abs(r.rect.width() - details::drawer_width(width)) < 0.01f)
        return r.rect.min.x;
    return std::nullopt;
  }
};

TEST_F(DrawerFrame, OpensFromAProductRowSlidesInAndClosesByItsButton) {
  USE_PICTURE_CATALOG(true);
  make();
  ui->settings.view = kelvane_launcher_ui::settings::ViewMode::Table;
  draw();
  // The row's button is found by its accessible name, so the wording is part of what this test
  // pins.
  click(name_of(key) + " details", tk::Role::Button);
  ASSERT_EQ(ui->details, key);
  EXPECT_EQ(ui->details_shown, key);
  // It slides in: part of the way at first, fully after 0.22 s.
  const auto early = drawer_x();
  ASSERT_TRUE(early);
  // At rest the left edge is at 1000 - 500 = 500; a larger value means the drawer is still on its
  // way in from the right.
  EXPECT_GT(*early, 500.0f);
  settle();
  EXPECT_EQ(drawer_x(), 500.0f);
  ASSERT_TRUE(scrim());
  EXPECT_EQ(scrim()->fill.a, 105);
  EXPECT_NE(harness->find("App details", tk::Role::Label), nullptr);
  EXPECT_EQ(fetches(), 1u);

  click("Close (Esc)", tk::Role::Button);
  EXPECT_FALSE(ui->details);
  // details is the app that is wanted, and details_shown the one being drawn. On closing, the
  // first is cleared at once and the second only when the slide has ended.
  EXPECT_EQ(ui->details_shown, key) << "the content stays while it slides out";
  settle();
  EXPECT_FALSE(ui->details_shown);
  EXPECT_FALSE(drawer_x());
  EXPECT_FALSE(scrim());
}

TEST_F(DrawerFrame, ClosesByABackdropClickAndByEscapeButNotUnderADialog) {
  USE_PICTURE_CATALOG(true);
  make();
  ui->details = key;
  settle();
  ASSERT_EQ(drawer_x(), 500.0f);
  // A click on the drawer's own empty place keeps it open.
  click_at({990, 640});
  EXPECT_EQ(ui->details, key);
  // This point is left of the drawer's edge at 500 and between the two bars, so it hits the scrim.
  click_at({200, 300});
  EXPECT_FALSE(ui->details);
  settle();

  ui->details = key;
  settle();
  ui->dialog = app::Dialog{app::dialog::About{}};
  draw();
  press(tk::Key::Escape);
  EXPECT_EQ(ui->details, key) << "Escape belongs to the dialog";
  // Once the dialog is gone, a new Escape reaches the drawer; the earlier one was used up and did
  // not close it late.
  ui->dialog.reset();
  draw();
  press(tk::Key::Escape);
  EXPECT_FALSE(ui->details);
}

TEST_F(DrawerFrame, ReducedMotionShowsAndHidesAtOnce) {
  USE_PICTURE_CATALOG(true);
  host.motion_reduced = true;
  make();
  ui->details = key;
  // A single frame without settle: both opening and closing must be complete in the frame that
  // follows the change.
  draw();
  EXPECT_EQ(drawer_x(), 500.0f);
  ASSERT_TRUE(scrim());
  EXPECT_EQ(scrim()->fill.a, 105);
  ui->details.reset();
  draw();
  EXPECT_FALSE(drawer_x());
  EXPECT_FALSE(scrim());
  EXPECT_FALSE(ui->details_shown);
}

TEST_F(DrawerFrame, PicturesAreAskedForOncePerOpeningAndAgainOnlyWhenTheyFailed) {
  USE_PICTURE_CATALOG(true);
  make();
  ui->details = key;
  draw();
  EXPECT_EQ(fetches(), 1u);
  for (std::string name : {"main", "edit", "dark"})
    EXPECT_EQ(ui->pictures.at({key, name}), (kelvane_launcher_ui::details::Picture{Loading{}}));
  settle();
  EXPECT_EQ(fetches(), 1u) << "nothing more while the same app stays open";

  // Another app while open: no new slide, the gallery starts again.
  ui->gallery_index = 2;
  const std::string other(provider::current().products[1].key);
  ui->details = other;
  draw();
  EXPECT_EQ(ui->details_shown, other);
  EXPECT_EQ(ui->gallery_index, 0u);
  EXPECT_EQ(drawer_x(), 500.0f);
  EXPECT_EQ(fetches(), 2u);
  EXPECT_EQ(backend->sent_of<cmd::FetchPictures>().back().id, other);

  // Stands in for the backend's answers to the first request: two pictures arrived and one failed.
  ui->pictures[{key, "main"}] = Ready{jpeg_bytes()};
  ui->pictures[{key, "edit"}] = Failed{"offline"};
  ui->pictures[{key, "dark"}] = Ready{jpeg_bytes()};
  ui->details = key;
  draw();
  // One failed picture is enough for a new request. It goes back to Loading, while those already
  // here stay Ready and remain visible.
  EXPECT_EQ(fetches(), 3u);
  EXPECT_TRUE(std::holds_alternative<Loading>(ui->pictures.at({key, "edit"})));
  EXPECT_TRUE(std::holds_alternative<Ready>(ui->pictures.at({key, "main"})));

  // With the failed one replaced, reopening finds nothing left to ask for and the count stays at
  // 3.
  ui->pictures[{key, "edit"}] = Ready{jpeg_bytes()};
  ui->details.reset();
  settle();
  ui->details = key;
  draw();
  EXPECT_EQ(fetches(), 3u) << "every picture is here";
}

TEST_F(DrawerFrame, GalleryShowsReadyPicturesAndFailuresInPlace) {
  USE_PICTURE_CATALOG(true);
  make({1000, 900});
  int asked = 0;
  images::set_picture_source(harness->ctx(), [&](std::string_view uri, std::span<const std::uint8_t> bytes)
                                                  -> std::optional<images::Picture> {
    // Catalog icons come through the same source; only the gallery's pictures count here.
    if (!uri.starts_with("bytes://screenshots/")) return std::nullopt;
    ++asked;
    EXPECT_TRUE(uri.starts_with("bytes://screenshots/" + key + "/")) << uri;
    // Bytes that are no JPEG get an answer whose last field is true; further down the gallery
    // shows its failure text for that answer.
    if (images::sniff(bytes) != images::Kind::Jpeg) return images::Picture{7, 16, 16, true};
    return images::Picture{42, 800, 500, false};
  });
  ui->details = key;
  settle();
  // Still loading: the placeholder, and a click does not open the viewer.
  ASSERT_NE(harness->find("Loading pictures…", tk::Role::Label), nullptr);
  EXPECT_EQ(harness->find("Enlarge picture", tk::Role::Button), nullptr);
  click("Loading pictures…");
  EXPECT_FALSE(ui->lightbox_open);

  const auto text = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{'h', 'i', '!'});
  // One picture for each outcome: usable bytes, a failed download, and a download whose bytes are
  // no picture.
  ui->pictures[{key, "main"}] = Ready{jpeg_bytes()};
  ui->pictures[{key, "edit"}] = Failed{"this picture isn't published"};
  ui->pictures[{key, "dark"}] = Ready{text};
  draw();
  ASSERT_NE(harness->find("Enlarge picture", tk::Role::Button), nullptr);
  EXPECT_NE(harness->find("Main window · 1/3", tk::Role::Label), nullptr);
  const auto* third = harness->find("Picture 3", tk::Role::Button);
  ASSERT_NE(third, nullptr);
  const float large = harness->find("Enlarge picture", tk::Role::Button)->rect.width();
  // Three thumbnails share the large picture's width with two gaps of 8, rounded down: a width of
  // 460 would give (460 - 16) / 3 = 148, and a height of 92.5.
  EXPECT_FLOAT_EQ(third->rect.width(), std::floor((large - 16) / 3.0f));
  EXPECT_FLOAT_EQ(third->rect.height(), third->rect.width() * 0.625f);

  // Each failure shows in its own place; the rest of the gallery still works.
  press(tk::Key::Right);
  EXPECT_EQ(ui->gallery_index, 1u);
  EXPECT_NE(harness->find("Pictures couldn't be loaded. Reopen this page to try again.", tk::Role::Label), nullptr);
  EXPECT_NE(harness->find("Editing · 2/3", tk::Role::Label), nullptr);
  press(tk::Key::Right);
  EXPECT_NE(harness->find("Pictures couldn't be loaded. Reopen this page to try again.", tk::Role::Label), nullptr)
      << "bytes that make no picture";
  // From the third picture the step wraps to the first, and Left below wraps back to the third.
  press(tk::Key::Right);
  EXPECT_EQ(ui->gallery_index, 0u);
  press(tk::Key::Left);
  EXPECT_EQ(ui->gallery_index, 2u);
  click("Picture 1", tk::Role::Button);
  EXPECT_EQ(ui->gallery_index, 0u);
  click("Next picture (→)", tk::Role::Button);
  EXPECT_EQ(ui->gallery_index, 1u);
  EXPECT_FALSE(ui->lightbox_open) << "the arrow lies over the large picture and takes its click";
  click("Previous picture (←)", tk::Role::Button);
  EXPECT_EQ(ui->gallery_index, 0u);
  // Shows that the source was really asked, so the address check inside it has run.
  EXPECT_GT(asked, 0);
}

// The viewer's caption colour: white at alpha 190, premultiplied.
constexpr tk::Color32 VIEWER_CAPTION{190, 190, 190, 190};

// In Arabic the gallery reads from the right: the previous picture lies
// behind the right arrow and the first thumbnail is the rightmost, in the
// drawer and in the viewer alike; the arrow keys keep their meaning.
TEST_F(DrawerFrame, InArabicTheGalleryStepsFromTheRight) {
  USE_PICTURE_CATALOG(true);
  make({1600, 900});
  ui->settings.language = "ar";
  const auto lang = *kelvane_launcher_ui::i18n::lang::Lang::from_code("ar");
  // Buttons are named in the interface's language, so the search needs the translated labels.
  const std::string prev(tr::t(lang, "Previous picture (←)")), next(tr::t(lang, "Next picture (→)"));
  const auto picture = [&](int n) {
    return tr::fmt(tr::t(lang, "Picture {n}"), {{"n", std::to_string(n)}});
  };
  // The last node of that name: the viewer's arrows come after the drawer's.
  const auto centre = [&](const std::string& label) {
    std::optional<float> x;
    for (const auto& n : harness->ctx().access_list())
      if (n.name == label && n.role == tk::Role::Button) x = n.rect.center().x;
    // EXPECT and a fallback value are used because ASSERT can't leave a lambda that returns a
    // value.
    EXPECT_TRUE(x) << label;
    return x.value_or(0.0f);
  };
  images::set_picture_source(harness->ctx(), [](std::string_view, std::span<const std::uint8_t>) {
    return std::optional<images::Picture>(images::Picture{42, 800, 500, false});
  });
  for (std::string name : {"main", "edit", "dark"}) ui->pictures[{key, name}] = Ready{jpeg_bytes()};
  ui->details = key;
  settle();
  click(std::string(tr::t(lang, "Enlarge picture")), tk::Role::Button);
  ASSERT_TRUE(ui->lightbox_open);
  // The viewer: the previous arrow right of the picture, the next one left of it.
  EXPECT_GT(centre(prev), 800.0f);
  // 800 is the middle of the 1600 wide window.
  EXPECT_LT(centre(next), 800.0f);
  press(tk::Key::Escape);
  ASSERT_FALSE(ui->lightbox_open);
  draw();
  // The viewer is shut now, so the last node of each name is the drawer's own.
  EXPECT_GT(centre(prev), centre(next));
  EXPECT_GT(centre(picture(1)), centre(picture(2)));
  EXPECT_GT(centre(picture(2)), centre(picture(3)));
  click(next, tk::Role::Button);
  EXPECT_EQ(ui->gallery_index, 1u);
  click(prev, tk::Role::Button);
  EXPECT_EQ(ui->gallery_index, 0u);
  press(tk::Key::Right);
  EXPECT_EQ(ui->gallery_index, 1u) << "the right arrow key still steps to the next";
}

TEST_F(DrawerFrame, OnePictureHasNoArrowsCounterOrThumbnails) {
  USE_PICTURE_CATALOG(true);
  make({1000, 900});
  images::set_picture_source(harness->ctx(), [](std::string_view, std::span<const std::uint8_t>) {
    return std::optional<images::Picture>(images::Picture{42, 800, 500, false});
  });
  const std::string other(provider::current().products[1].key);
  // The picture is ready in advance, so the missing arrows and thumbnails come from there being
  // one picture and not from loading.
  ui->pictures[{other, "only"}] = Ready{jpeg_bytes()};
  ui->details = other;
  settle();
  ASSERT_NE(harness->find("Enlarge picture", tk::Role::Button), nullptr);
  EXPECT_EQ(harness->find("Next picture (→)", tk::Role::Button), nullptr);
  EXPECT_EQ(harness->find("Picture 1", tk::Role::Button), nullptr);
  press(tk::Key::Right);
  // Stepping in a list of one ends where it began.
  EXPECT_EQ(ui->gallery_index, 0u);
  // In the viewer an empty caption of a single picture draws no line.
  click("Enlarge picture", tk::Role::Button);
  ASSERT_TRUE(ui->lightbox_open);
  EXPECT_EQ(harness->find("Next picture (→)", tk::Role::Button), nullptr);
  // The caption is recognised by its colour, so no text drawn in that colour means no caption
  // line.
  for (const auto& text : harness->ctx().drawn_texts()) EXPECT_NE(text.color, VIEWER_CAPTION) << text.text;
}

TEST_F(DrawerFrame, ViewerOpensFromAReadyPictureAndEscapeShutsItFirst) {
  USE_PICTURE_CATALOG(true);
  make({1600, 900});
  ASSERT_NO_FATAL_FAILURE(open_viewer());
  const auto* next = harness->find("Next picture (→)", tk::Role::Button);
  ASSERT_NE(next, nullptr);
  // The viewer's arrows come last: they lie outside the box.
  const tk::Rect box = details::viewer_box({{0, 0}, {1600, 900}});
  std::vector<tk::Rect> nexts;
  for (const auto& n : harness->ctx().access_list())
    if (n.name == "Next picture (→)") nexts.push_back(n.rect);
  // The first match belongs to the drawer, which is still drawn beneath, and the second to the
  // viewer.
  ASSERT_EQ(nexts.size(), 2u);
  EXPECT_FLOAT_EQ(nexts[1].min.x, box.max.x + 16);
  click_at(nexts[1].center());
  // Drawer and viewer share one index, so stepping in the viewer also moves the gallery behind it.
  EXPECT_EQ(ui->gallery_index, 1u);
  draw();
  EXPECT_TRUE(ui->lightbox_open);
  EXPECT_NE(harness->find("Editing · 2/3", tk::Role::Label), nullptr);
  // Without this flag the loop would pass when no caption was drawn at all.
  bool caption = false;
  for (const auto& text : harness->ctx().drawn_texts()) {
    if (text.color != VIEWER_CAPTION) continue;
    caption = true;
    EXPECT_GE(text.pos.y, box.max.y + 14);
  }
  EXPECT_TRUE(caption) << "the viewer's caption line under its box";

  // Each press closes one layer: first the viewer, with the drawer still open, then the drawer.
  press(tk::Key::Escape);
  EXPECT_FALSE(ui->lightbox_open);
  EXPECT_EQ(ui->details, key);
  press(tk::Key::Escape);
  EXPECT_FALSE(ui->details);

  // A click on the picture itself closes the viewer, as the backdrop does.
  ui->details = key;
  settle();
  click("Enlarge picture", tk::Role::Button);
  ASSERT_TRUE(ui->lightbox_open);
  click_at(box.center());
  EXPECT_FALSE(ui->lightbox_open);
  // Closing the drawer shuts the viewer as well.
  click("Enlarge picture", tk::Role::Button);
  ASSERT_TRUE(ui->lightbox_open);
  // Cleared straight in the state, without input, so the viewer has to notice by itself within one
  // frame.
  ui->details.reset();
  draw();
  EXPECT_FALSE(ui->lightbox_open);
}

// The viewer lies over every other layer: a dialog that opens while it is up
// (an alert, say) waits beneath it, and the click closes the viewer first.
TEST_F(DrawerFrame, TheViewerLiesOverADialogThatOpensBeneathIt) {
  USE_PICTURE_CATALOG(true);
  make({1600, 900});
  ASSERT_NO_FATAL_FAILURE(open_viewer());
  ui->dialog = app::Dialog{app::dialog::About{}};
  draw();
  draw();
  const tk::Rect box = details::viewer_box({{0, 0}, {1600, 900}});
  int nexts = 0;
  for (const auto& n : harness->ctx().access_list()) nexts += n.name == "Next picture (→)";
  // Two buttons of that name, one in the drawer and one in the viewer, mean the dialog has not
  // displaced the viewer.
  EXPECT_EQ(nexts, 2) << "the viewer is still drawn";
  click_at(box.center());
  EXPECT_FALSE(ui->lightbox_open) << "the click reached the viewer, not the dialog";
  // The dialog must outlast the click that shut the viewer above it.
  EXPECT_EQ(ui->dialog, app::Dialog{app::dialog::About{}});
}

TEST_F(DrawerFrame, ARecordMissingFromTheCatalogClosesAtOnce) {
  USE_PICTURE_CATALOG(true);
  make();
  // No product has this key, so there is nothing to draw; the request is dropped within one frame
  // and nothing slides.
  ui->details = "not-a-product";
  draw();
  EXPECT_FALSE(ui->details);
  EXPECT_FALSE(ui->details_shown);
  EXPECT_FALSE(scrim());
}

TEST_F(DrawerFrame, OpensFromACardInTheGenericMode) {
  // Switches the shared catalog to its unbranded form, where the products appear as cards in the
  // grid view.
  USE_PICTURE_CATALOG(false);
  make({1200, 800});
  ui->settings.view = kelvane_launcher_ui::settings::ViewMode::Grid;
  draw();
  draw();
  click(name_of(key) + " details", tk::Role::Button);
  ASSERT_EQ(ui->details, key);
  settle();
  EXPECT_NE(harness->find("App details", tk::Role::Label), nullptr);
  EXPECT_NE(harness->find("Features", tk::Role::Label), nullptr);
  EXPECT_NE(harness->find("Fast search", tk::Role::Label), nullptr);
  EXPECT_NE(harness->find("No release published yet", tk::Role::Label), nullptr);

  // With a release found: its facts, two to a row; without a publication
  // time, Version and Download share the first row and Platforms is alone.
  backend->push(ev::ProductLatest{lr::Found{release_of(key, "1.1.0")}, key, false});
  settle();
  const auto* version = harness->find("Version", tk::Role::Label);
  const auto* download = harness->find("Download", tk::Role::Label);
  const auto* platforms = harness->find("Platforms", tk::Role::Label);
  ASSERT_NE(version, nullptr);
  ASSERT_NE(download, nullptr);
  ASSERT_NE(platforms, nullptr);
  EXPECT_EQ(harness->find("Released", tk::Role::Label), nullptr);
  EXPECT_EQ(version->rect.min.y, download->rect.min.y);
  EXPECT_LT(version->rect.min.x, download->rect.min.x);
  EXPECT_GT(platforms->rect.min.y, version->rect.min.y);
  EXPECT_EQ(platforms->rect.min.x, version->rect.min.x);
  EXPECT_NE(harness->find("1.1.0", tk::Role::Label), nullptr);
  // The smallest size the display knows, which any download of up to 1 KB shows.
  EXPECT_NE(harness->find("1 KB", tk::Role::Label), nullptr);
  // The three link buttons of the generic mode.
  EXPECT_NE(harness->find("Releases ↗", tk::Role::Button), nullptr);
  EXPECT_EQ(fetches(), 1u);
  press(tk::Key::Escape);
  EXPECT_FALSE(ui->details);
}

// ---- a real frame under Xvfb ----

// A one-colour JPEG, as a catalog's picture would arrive.
std::shared_ptr<const std::vector<std::uint8_t>> solid_jpeg(int w, int h, tk::Color32 c) {
  // Three bytes per pixel, no alpha. The cast comes first so that the product is computed in
  // std::size_t and not in int.
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); i += 3) {
    px[i] = c.r;
    px[i + 1] = c.g;
    px[i + 2] = c.b;
  }
  auto out = std::make_shared<std::vector<std::uint8_t>>();
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        // The writer hands over its output in pieces, so each call appends to the vector passed as
        // context.
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
      },
      out.get(), w, h, 3, px.data(), 95);
  return out;
}

// Sums the differences of red, green and blue and ignores alpha: 0 is the same colour, 765 the
// distance from black to white. Allowing a small distance absorbs rounding and JPEG loss.
int channel_distance(const std::uint8_t* px, tk::Color32 c) {
  return std::abs(px[0] - c.r) + std::abs(px[1] - c.g) + std::abs(px[2] - c.b);
}

TEST(DrawerScreenshot, OpenDrawerWithAGalleryPaintsScrimPanelAndPictures) {
  if (!use_picture_catalog(true)) FAIL() << "another test left its catalog active";
  if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  constexpr int W = 1000, H = 900;
  constexpr tk::Color32 PICTURE{200, 40, 40, 255};
  const std::string key(provider::current().products[0].key);
  std::unique_ptr<app::LauncherUi> ui;
  app::StubHost host;
  // The drawer shows at once, so the few frames of a shot see it open.
  host.motion_reduced = true;
  auto scene = [&](tk::Ui& root) {
    // Built inside the first frame because the context exists only once the window does. Later
    // frames reuse the same ui, so its state carries over.
    if (!ui) {
      auto fake = std::make_unique<CountingBackend>();
      fake->set_capabilities(FULL);
      Settings s;
      s.language = "en";
      s.theme = kelvane_launcher_ui::theme::ThemeChoice::Light;
      ui = std::make_unique<app::LauncherUi>(root.ctx(), std::move(fake), s);
      ui->details = key;
      ui->pictures[{key, "main"}] = Ready{solid_jpeg(320, 200, PICTURE)};
      ui->pictures[{key, "edit"}] = Failed{"this picture isn't published"};
      ui->pictures[{key, "dark"}] = Ready{solid_jpeg(320, 200, {40, 40, 200, 255})};
    }
    ui->logic(root.ctx(), host);
    ui->ui(root, host);
  };
  auto shot = ui_test::shoot(W, H, kelvane_launcher_ui::theme::ThemeChoice::Light, std::nullopt, scene,
                             "details_drawer.png");
  ASSERT_TRUE(shot.ok()) << shot.error();
  ASSERT_EQ(ui->details_shown, key);
  const auto& pal = kelvane_launcher_ui::theme::LIGHT;
  const float band_bottom = H - app::FOOTER_HEIGHT;
  // The drawer's left edge: 1000 - 500 = 500.
  const float x = W - details::drawer_width(W);

  // The title bar stays clear; under the scrim every pixel is darkened by
  // 105/255 whatever lies there.
  EXPECT_LT(channel_distance(shot->at(W / 2.0f, 6), pal.bg), 4);
  for (float probe_x : {30.0f, 270.0f, x - 30}) {
    const std::uint8_t* px = shot->at(probe_x, 400);
    // Even white comes out at 255 * (255 - 105) / 255 = 150 under the scrim; 2 more are allowed
    // for rounding.
    EXPECT_LE(std::max({px[0], px[1], px[2]}), 152) << probe_x;
  }
  // The footer stays clear too.
  EXPECT_LT(channel_distance(shot->at(W / 2.0f, H - 2), pal.bg), 4);

  // The panel: its background in the body's margin, the product's colour
  // along the head's top edge.
  EXPECT_LT(channel_distance(shot->at(W - 14, band_bottom - 6), pal.bg), 4);
  const auto rgb = provider::current().products[0].accent;
  EXPECT_LT(channel_distance(shot->at(x + 200, app::TITLE_BAR_HEIGHT + 1), {rgb.r, rgb.g, rgb.b, 255}), 12);

  // The shown thumbnail is framed in the product's colour; the others are
  // veiled and hairline-framed.
  const auto* first = shot->ctx().find_by_label("Picture 1", tk::Role::Button);
  const auto* second = shot->ctx().find_by_label("Picture 2", tk::Role::Button);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The pixel checks below make sense only if the thumbnails lie above the footer.
  ASSERT_LT(first->rect.max.y, band_bottom) << "the thumbnails are in view";
  EXPECT_LT(channel_distance(shot->at(first->rect.min.x + 1, first->rect.center().y), {rgb.r, rgb.g, rgb.b, 255}),
            12);
  // The second thumbnail isn't the shown one, so its edge must be clearly unlike the product's
  // colour, not merely a little off.
  EXPECT_GT(channel_distance(shot->at(second->rect.min.x + 1, second->rect.center().y),
                             {rgb.r, rgb.g, rgb.b, 255}),
            60);

  // The large picture: the picture itself when the window decodes pictures,
  // else the placeholder's sunken fill.
  if (const auto* large = shot->ctx().find_by_label("Enlarge picture", tk::Role::Button)) {
    // The tolerance leaves room for what JPEG compression does to the flat colour.
    EXPECT_LT(channel_distance(shot->at(large->rect.center().x, large->rect.min.y + 20), PICTURE), 16);
  } else {
    const auto* waiting = shot->ctx().find_by_label("Loading pictures…", tk::Role::Label);
    ASSERT_NE(waiting, nullptr);
    EXPECT_LT(channel_distance(shot->at(waiting->rect.min.x + 6, waiting->rect.min.y + 6), pal.bg_sunken), 6);
  }
}

}  // namespace
