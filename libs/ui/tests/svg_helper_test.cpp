// SVG pictures drawn in the picture helper: the real helper of this build,
// and fake ones (tests/fixtures/picture_helper_*) that crash, hang or answer
// junk, which must cost one picture each and never the window.
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/toolkit/svg_helper.hpp"
#include "kelvane_launcher_ui/toolkit/svg_wire.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"
#include "toolkit/built_pictures.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace img = kelvane_launcher_ui::images;
namespace wire = kelvane_launcher_ui::images::svg_wire;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string REAL_HELPER = KELVANE_PICTURE_HELPER_EXE;
const std::string FIXTURES = KELVANE_TEST_FIXTURES;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// 20 × 10 points, its left half red.
constexpr std::string_view RED_SQUARE =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
    "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></svg>";
// 7 × 13 points, all blue.
constexpr std::string_view BLUE_BAR =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"13\">"
    "<rect width=\"7\" height=\"13\" fill=\"#0000ff\"/></svg>";

std::vector<int> pixel(const img::Rgba& r, std::uint32_t x, std::uint32_t y) {
  const auto* p = &r.pixels[(static_cast<std::size_t>(y) * r.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The children of this process that are picture helpers (running or not yet
// reaped), by process id.
std::set<pid_t> helper_children() {
  std::set<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // A process that ends between the listing and this read fails the read
    // (ESRCH), which a stream would throw for: it is simply not counted.
    std::string stat(512, '\0');
    const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, stat.data(), stat.size());
    ::close(fd);
    if (n <= 0) continue;
    stat.resize(static_cast<std::size_t>(n));
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && std::string_view(img::PICTURE_HELPER).starts_with(comm)) out.insert(pid);
  }
  ::closedir(proc);
  return out;
}

bool process_gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

// A fake helper's folder: where it records its process ids and finds its
// answer. The real helper is set again afterwards.
class FakeHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kelvane-picture-helper-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    ::setenv("KELVANE_FAKE_HELPER_DIR", dir_.c_str(), 1);
    ::setenv("KELVANE_REAL_PICTURE_HELPER", REAL_HELPER.c_str(), 1);
  }
  void TearDown() override {
    img::set_svg_helper({REAL_HELPER});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void use(const std::string& fixture, std::chrono::milliseconds answer_limit = 5000ms) {
    img::set_svg_helper({FIXTURES + "/" + fixture, answer_limit, 100ms});
  }
  std::vector<pid_t> started() const {
    std::vector<pid_t> out;
    std::ifstream in(dir_ / "pids");
    for (pid_t pid; in >> pid;) out.push_back(pid);
    return out;
  }
  // Every fake helper started so far has ended and been reaped.
  void expect_all_reaped() const {
    const auto until = Clock::now() + 60s;
    for (pid_t pid : started()) {
      while (!process_gone(pid) && Clock::now() < until) std::this_thread::sleep_for(10ms);
      EXPECT_TRUE(process_gone(pid)) << "helper " << pid << " is still there (running or a zombie)";
    }
  }
  fs::path dir_;
};

TEST(SvgHelper, DrawsThroughOneHelperThatEndsWhenIdle) {
  img::set_svg_helper({REAL_HELPER, 5000ms, 300ms});
  const auto first = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_TRUE(first.ok()) << first.error();
  const auto running = helper_children();
  ASSERT_EQ(running.size(), 1u);
  // The next picture at once is drawn by the same helper.
  const auto second = img::render_svg(text(BLUE_BAR), 2);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(helper_children(), running);
  EXPECT_EQ(pixel(*second, 3, 20), (std::vector<int>{0, 0, 255, 255}));
  // At rest it is told to end, and reaped: no zombie stays behind.
  const auto until = Clock::now() + 60s;
  while (!helper_children().empty() && Clock::now() < until) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(helper_children().empty());
  // And a later picture starts a new one.
  const auto later = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(pixel(*later, 5, 5), (std::vector<int>{255, 0, 0, 255}));
  img::set_svg_helper({REAL_HELPER});
  EXPECT_TRUE(helper_children().empty());
}

TEST(SvgHelper, TwoThreadsDrawingAtOnceEachGetTheirOwnPicture) {
  img::set_svg_helper({REAL_HELPER});
  auto draw = [](std::string_view doc, float ppp, std::uint32_t w, std::uint32_t h, std::vector<int> colour,
                 int* wrong) {
    for (int i = 0; i < 30; ++i) {
      const auto r = img::render_svg(text(doc), ppp);
      if (!r.ok() || r->width != w || r->height != h || pixel(*r, 1, 1) != colour) ++*wrong;
    }
  };
  int wrong_red = 0, wrong_blue = 0;
  std::thread red(draw, RED_SQUARE, 1.0f, 20u, 10u, std::vector<int>{255, 0, 0, 255}, &wrong_red);
  std::thread blue(draw, BLUE_BAR, 2.0f, 14u, 26u, std::vector<int>{0, 0, 255, 255}, &wrong_blue);
  red.join();
  blue.join();
  EXPECT_EQ(wrong_red, 0);
  EXPECT_EQ(wrong_blue, 0);
}

TEST_F(FakeHelper, ACrashCostsOnePictureAndTheNextStartsANewHelper) {
  use("picture_helper_crashes_once");
  const auto crashed = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_FALSE(crashed.ok());
  EXPECT_NE(crashed.error().find("signal 11"), std::string::npos) << crashed.error();
  const auto drawn = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_TRUE(drawn.ok()) << drawn.error();
  EXPECT_EQ(pixel(*drawn, 5, 5), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(started().size(), 2u);
  img::set_svg_helper({REAL_HELPER});
  expect_all_reaped();
}

TEST_F(FakeHelper, AHelperThatHangsIsKilledAtTheTimeLimit) {
  use("picture_helper_hangs", 300ms);
  // A small request fits the socket, a large one waits for a reader that
  // never comes: both are cut off at the limit.
  std::string large(std::string(RED_SQUARE).substr(0, 20) + std::string(2 * 1024 * 1024, ' ') + "/>");
  for (const std::string& doc : {std::string(RED_SQUARE), large}) {
    const auto began = Clock::now();
    const img::Rgba shown = img::decode("bytes://hangs.svg", text(doc), 1);
    // Cut off at the limit, not before; the bound above it only says the
    // helper was not waited for without end.
    EXPECT_GE(Clock::now() - began, 300ms);
    EXPECT_LT(Clock::now() - began, 30s);
    EXPECT_TRUE(shown.placeholder);
  }
  EXPECT_EQ(started().size(), 2u);
  expect_all_reaped();
  const auto r = img::render_svg(text(RED_SQUARE), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("no answer within 300 ms"), std::string::npos) << r.error();
}

std::string answer(wire::Answer a, std::string_view body) {
  const auto head = wire::answer_head(a);
  return std::string(head.begin(), head.end()) + std::string(body);
}

TEST_F(FakeHelper, AnAnswerThatIsNoneGivesThePlaceholder) {
  wire::Answer two_by_one;
  two_by_one.width = 2;
  two_by_one.height = 1;
  const std::string pixels("\x01\x02\x03\xff\x04\x05\x06\x80", 8);
  wire::Answer refusal;
  refusal.status = wire::Status::Failed;
  refusal.reason_bytes = 12;
  wire::Answer long_reason = refusal;
  long_reason.reason_bytes = wire::MAX_REASON_BYTES + 1;
  const std::string good = answer(two_by_one, pixels);
  auto patched = [&](std::size_t at, char c) {
    std::string s = good;
    s[at] = c;
    return s;
  };
  // What the picture comes to: drawn (an empty reason), the helper's own
  // reason, or a part of the reason the window gives.
  const std::string junk = "not an answer";
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"a good answer", good, ""},
      {"a refusal", answer(refusal, "Bad picture."), "Bad picture."},
      {"text", "this is not an answer\n", junk},
      {"nothing", "", "ended"},
      {"a wrong mark", patched(0, 'X'), junk},
      {"an unknown status", patched(4, 7), junk},
      {"a width of 0", answer({wire::Status::Picture, 0, 1, 0}, ""), junk},
      {"a side beyond the cap",
       answer({wire::Status::Picture, wire::MAX_SIDE + 1, 1, 0}, std::string((wire::MAX_SIDE + 1) * 4, '\x7f')), junk},
      {"a reason beyond its cap", answer(long_reason, std::string(wire::MAX_REASON_BYTES + 1, 'x')), junk},
      {"fewer pixels than announced", good.substr(0, good.size() - 3), "ended"},
      {"bytes after the answer", good + "junk", junk},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "answer", std::ios::binary | std::ios::trunc) << c.bytes;
    use("picture_helper_answers");
    const auto r = img::render_svg(text(RED_SQUARE), 1);
    ASSERT_EQ(r.ok(), c.reason.empty()) << c.name;
    if (r.ok()) {
      EXPECT_EQ(r->width, 2u);
      EXPECT_EQ(r->height, 1u);
      EXPECT_EQ(r->pixels, Bytes(pixels.begin(), pixels.end()));
    } else {
      EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.name << ": " << r.error();
    }
    // This fake ends after one answer: the window's step gets a fresh one.
    use("picture_helper_answers");
    EXPECT_EQ(img::decode("bytes://junk.svg", text(RED_SQUARE), 1).placeholder, !c.reason.empty()) << c.name;
  }
  img::set_svg_helper({REAL_HELPER});
  expect_all_reaped();
}

TEST(SvgHelper, AHelperThatCannotBeStartedFailsThePictureAtOnce) {
  const std::string cases[] = {
      "/nonexistent/folder/" + std::string(img::PICTURE_HELPER),
      FIXTURES + "/../svg_helper_test.cpp",  // not executable
      FIXTURES,                              // a folder
      "",  // beside this test program, where there is none
  };
  for (const auto& program : cases) {
    img::set_svg_helper({program});
    const auto began = Clock::now();
    const auto r = img::render_svg(text(RED_SQUARE), 1);
    EXPECT_LT(Clock::now() - began, 2s);
    ASSERT_FALSE(r.ok()) << program;
    EXPECT_NE(r.error().find("could not be started"), std::string::npos) << r.error();
    if (!program.empty()) {
      EXPECT_NE(r.error().find(program), std::string::npos) << r.error();
    }
    EXPECT_TRUE(img::decode("bytes://x.svg", text(RED_SQUARE), 1).placeholder) << program;
  }
  img::set_svg_helper({REAL_HELPER});
  EXPECT_TRUE(helper_children().empty());
}

TEST(SvgHelper, TheHelperIsLookedForBesideTheRunningProgram) {
  EXPECT_EQ(img::default_svg_helper_path(),
            (fs::read_symlink("/proc/self/exe").parent_path() / img::PICTURE_HELPER).string());
}

// Every SVG picture the window carries: the catalog's icons (the demo's core
// repository serves the same files), the social marks and the fallback
// launcher icon.
struct Art {
  std::string name;
  std::span<const std::uint8_t> svg;
};
std::vector<Art> builtin_art() {
  std::vector<Art> out;
  for (const auto& icon : kelvane_launcher_core::catalog::provider::orvik::ORVIK.icons)
    out.push_back({std::string(icon.uri), icon.bytes});
  for (std::string_view network : {"X", "TikTok", "YouTube", "LinkedIn", "Instagram"})
    out.push_back({std::string(network), kelvane_launcher_ui::widgets::social_logo_svg(network)});
  out.push_back({"the fallback launcher icon", kelvane_launcher_ui::widgets::builtin_launcher_icon()});
  return out;
}

constexpr float BUILT_SCALES[] = {1.0f, 2.0f};

// What the build stored is, to the byte, what the helper draws from the same
// document at the same scale: drawing ahead changes nothing a user sees.
TEST(BuiltPictures, EachIsExactlyWhatTheHelperDrawsFromTheSameBytes) {
  for (const Art& art : builtin_art()) {
    ASSERT_EQ(img::sniff(art.svg), img::Kind::Svg) << art.name;
    for (float ppp : BUILT_SCALES) {
      SCOPED_TRACE(art.name + " at " + std::to_string(ppp) + " pixels per point");
      const img::BuiltPicture* built = img::find_built_picture(art.svg, ppp);
      ASSERT_NE(built, nullptr) << "not drawn at build time";
      const auto stored = img::decode_raster(built->png);
      ASSERT_TRUE(stored.ok()) << stored.error();
      const auto drawn = img::render_svg_in_helper(art.svg, ppp);
      ASSERT_TRUE(drawn.ok()) << drawn.error();
      EXPECT_EQ(stored->width, drawn->width);
      EXPECT_EQ(stored->height, drawn->height);
      EXPECT_TRUE(stored->pixels == drawn->pixels) << "the pixels differ";
    }
  }
}

TEST_F(FakeHelper, BuiltInArtStartsNoHelperAndEverythingElseReachesIt) {
  use("picture_helper_records_starts");
  for (const Art& art : builtin_art()) {
    // Bytes elsewhere in memory, as a repository's copy of an icon is.
    const Bytes copy(art.svg.begin(), art.svg.end());
    for (float ppp : BUILT_SCALES) {
      const auto r = img::render_svg(copy, ppp);
      ASSERT_TRUE(r.ok()) << art.name << " at " << ppp << ": " << r.error();
      EXPECT_FALSE(r->placeholder) << art.name;
    }
  }
  EXPECT_TRUE(started().empty()) << started().size() << " helpers were started";

  const auto mark = kelvane_launcher_ui::widgets::social_logo_svg("X");
  Bytes recoloured(mark.begin(), mark.end());
  const auto white = std::string_view(reinterpret_cast<const char*>(recoloured.data()), recoloured.size()).find("#ffffff");
  ASSERT_NE(white, std::string_view::npos);
  recoloured[white + 6] = 'e';
  struct Case {
    const char* name;
    Bytes svg;
    float ppp;
    std::uint32_t width;
  };
  const Case cases[] = {
      {"a built-in mark at another scale", Bytes(mark.begin(), mark.end()), 1.5f, 36},
      {"a built-in mark one byte apart", recoloured, 1.0f, 24},
      {"a picture that is not built in", text(RED_SQUARE), 2.0f, 40},
  };
  for (const Case& c : cases) {
    use("picture_helper_records_starts");  // the helper at rest ends: the next picture starts one
    const std::size_t before = started().size();
    const auto r = img::render_svg(c.svg, c.ppp);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->width, c.width) << c.name;
    EXPECT_EQ(started().size(), before + 1) << c.name;
  }
  img::set_svg_helper({REAL_HELPER});
  expect_all_reaped();
}

// Both sides refuse a head whose sizes are out of bounds before reading
// what it announces.
TEST(SvgWire, HeadsOutOfBoundsAreRefused) {
  EXPECT_TRUE(wire::parse_request_head(wire::request_head({100, 2.0f})));
  EXPECT_FALSE(wire::parse_request_head(wire::request_head({wire::MAX_SVG_BYTES + 1, 1.0f})));
  EXPECT_FALSE(wire::parse_request_head(wire::request_head({100, 0.0f})));
  EXPECT_FALSE(wire::parse_request_head(wire::request_head({100, std::numeric_limits<float>::quiet_NaN()})));
  const auto request = wire::parse_request_head(wire::request_head({7, 1.5f}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->svg_bytes, 7u);
  EXPECT_EQ(request->pixels_per_point, 1.5f);
  EXPECT_TRUE(wire::parse_answer_head(wire::answer_head({wire::Status::Picture, wire::MAX_SIDE, 1, 0})));
  EXPECT_FALSE(wire::parse_answer_head(wire::answer_head({wire::Status::Picture, 0, 1, 0})));
  EXPECT_FALSE(wire::parse_answer_head(wire::answer_head({wire::Status::Picture, 1, wire::MAX_SIDE + 1, 0})));
  EXPECT_FALSE(wire::parse_answer_head(wire::answer_head({wire::Status::Failed, 0, 0, wire::MAX_REASON_BYTES + 1})));
}

}  // namespace
