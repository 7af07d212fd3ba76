/*
 * Checks the small badge that tells whether an app's newest build suits this machine: which kind
 * is chosen, its colours, its tooltip, keyboard access and Arabic text. The fixture holds one
 * entry, and each test sets its fit report and release lookup before building the badge or asking
 * for its kind. Drawing goes through a headless harness, and the tests then inspect the nodes and
 * texts of the last frame. Nodes and tooltips exist only after a frame, so a draw has to come
 * before a lookup or a hover.
 */
#include "kelvane_launcher_ui/views/fit_badge.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/toolkit/modal.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "ui_fixture.hpp"

#include "ov_dialogs/bidi.hpp"

#include <set>

namespace {

using namespace app_test;
namespace badge = kelvane_launcher_ui::fit_badge;
namespace model = kelvane_launcher_ui::model;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;

// Each reason is an English and Arabic pair. The closing flag separates the two reports: true
// gives the Blocked kind, false with reasons gives Warning.
const model::BuildFit BLOCKED{{{"Needs macOS 14 or later", "يتطلب macOS 14 أو أحدث"}}, true};
const model::BuildFit WARNED{{{"Runs translated on this Mac", "يعمل بالترجمة على هذا الجهاز"},
                              {"Less than 8 GB of memory", "ذاكرة أقل من 8 غيغابايت"}},
                             false};

core::catalog::provider::CatalogApp make_row() {
  core::catalog::provider::CatalogApp r{};
  r.key = "ovstudio";
  r.name = "Orvik Studio";
  return r;
}

struct FitBadge : ::testing::Test {
  tk::Harness harness;
  core::catalog::provider::CatalogApp row = make_row();
  // Built from row, so row has to stay declared above it: members are initialised in declaration
  // order.
  model::AppEntry entry{row};
  Lang language = Lang::english();  // the window's

  void SetUp() override {
    ui_test::setup(harness.ctx());
  }

  // Passing false leaves a release that was found but has no files, which is a different case from
  // one not published.
  void found(bool with_assets = true) {
    auto r = release_of("ovstudio", "1.1.0");
    if (!with_assets) r.assets.clear();
    entry.latest = lr::Found{r};
  }
  // The badge, then a label of the caller's.
  void draw() {
    harness.frame([&](tk::Ui& root) {
      root.vertical([&](tk::Ui& col) {
        badge::build_fit_badge(col, language, entry);
        ov_dialogs::bidi::label(col, "Caller", false, harness.ctx().text_style(tk::TextStyle::Body),
                                ov_dialogs::bidi::LabelTone::Normal, tk::Align::Start);
      });
    });
  }
  // The colours of the texts painted inside a label's rectangle.
  std::set<std::uint32_t> colours_of(std::string_view label) {
    std::set<std::uint32_t> out;
    const auto* node = harness.find(label, tk::Role::Label);
    if (!node) return out;
    for (const auto& t : ui_test::texts_in(harness.ctx(), node->rect)) out.insert(packed(t.color));
    return out;
  }
  // Packs red into the top byte and alpha into the lowest, so (1, 2, 3, 4) becomes 0x01020304. The
  // casts come before the shifts because a red of 128 or more would not fit a signed int once
  // shifted by 24.
  static std::uint32_t packed(tk::Color32 c) {
    return std::uint32_t(c.r) << 24 | std::uint32_t(c.g) << 16 | std::uint32_t(c.b) << 8 | c.a;
  }
  // Matches the whole text exactly, not a part of it. The result points at an element of the
  // context's list, so callers use it before drawing another frame.
  const tk::DrawnText* drawn(std::string_view text) {
    for (const auto& t : harness.ctx().drawn_texts())
      if (t.text == text) return &t;
    return nullptr;
  }
  // Needs an earlier draw, since the label's rectangle comes from the last frame. The first draw
  // here lets the badge notice the pointer, the clock then passes the tooltip delay, and the
  // second draw shows the tooltip. A failed assertion leaves only this helper, not the calling
  // test.
  void hover(std::string_view label) {
    const auto* node = harness.find(label, tk::Role::Label);
    ASSERT_NE(node, nullptr);
    harness.set_pointer(node->rect.center());
    draw();
    harness.advance(tk::Context::TOOLTIP_DELAY + 0.1);
    draw();
  }
};

TEST_F(FitBadge, KindFollowsTheReportAndTheRelease) {
  // A report counts when the release has files or when the lookup failed. With BLOCKED, latest 1
  // and 4 give Blocked, while 0, 2 and 3 give None.
  struct Case {
    const char* name;
    std::optional<model::BuildFit> fit;
    int latest;  // 0 unknown, 1 found with files, 2 found without, 3 not published, 4 failed
    badge::Kind want;
  } cases[] = {
      {"no report", std::nullopt, 1, badge::Kind::None},
      {"blocked", BLOCKED, 1, badge::Kind::Blocked},
      {"blocked, failed lookup", BLOCKED, 4, badge::Kind::Blocked},
      {"blocked, nothing published", BLOCKED, 3, badge::Kind::None},
      {"blocked, no files", BLOCKED, 2, badge::Kind::None},
      {"blocked, no answer", BLOCKED, 0, badge::Kind::None},
      {"warning", WARNED, 1, badge::Kind::Warning},
      {"fits without reasons", model::BuildFit{{}, false}, 1, badge::Kind::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entry.fit = c.fit;
    // The entry is shared by all cases, so the previous answer is cleared first; case 0 relies on
    // this to stay unknown.
    entry.latest.reset();
    if (c.latest == 1) found();
    if (c.latest == 2) found(false);
    if (c.latest == 3) entry.latest = lr::NotPublished{};
    if (c.latest == 4) entry.latest = lr::Failed{"offline"};
    EXPECT_EQ(badge::kind_of(entry), c.want);
  }
}

TEST_F(FitBadge, BlockedAndWarningTakeTheirColoursWhichDoNotLeak) {
  found();
  entry.fit = BLOCKED;
  draw();
  ASSERT_NE(harness.find("Build blocked", tk::Role::Label), nullptr);
  EXPECT_EQ(colours_of("Build blocked"), std::set<std::uint32_t>{packed(theme::LIGHT.danger)});
  // The caller's label is drawn after the badge in the same column, so a text colour left set by
  // the badge would show up here.
  EXPECT_EQ(colours_of("Caller"), std::set<std::uint32_t>{packed(theme::LIGHT.text)});

  entry.fit = WARNED;
  draw();
  EXPECT_EQ(colours_of("Build warning"), std::set<std::uint32_t>{packed(theme::LIGHT.warning)});
  EXPECT_EQ(colours_of("Caller"), std::set<std::uint32_t>{packed(theme::LIGHT.text)});
}

TEST_F(FitBadge, NothingIsDrawnWithoutAnApplyingReport) {
  entry.fit = BLOCKED;
  // The report alone would give Blocked; the unpublished release is what suppresses the badge.
  entry.latest = lr::NotPublished{};
  draw();
  EXPECT_EQ(harness.find("Build blocked"), nullptr);
  EXPECT_EQ(harness.find("Build warning"), nullptr);
}

TEST_F(FitBadge, TooltipListsTheReasonsOnePerLine) {
  found();
  entry.fit = WARNED;
  draw();
  hover("Build warning");
  EXPECT_NE(drawn("Runs translated on this Mac"), nullptr);
  EXPECT_NE(drawn("Less than 8 GB of memory"), nullptr);
  // The window is English, so the Arabic half of the pair must not appear. It is searched for in
  // visual order, the form in which right-to-left text would be painted.
  EXPECT_EQ(drawn(ov_dialogs::bidi::visual_string("يعمل بالترجمة على هذا الجهاز", true)), nullptr);
}

// The reasons reach a person at the keyboard too: Tab stops at the badge
// and its tooltip shows at once; and they are read out as a label.
TEST_F(FitBadge, TheKeyboardReachesTheReasonsAtOnce) {
  found();
  entry.fit = WARNED;
  harness.ctx().set_record_drawn(true);
  draw();
  EXPECT_EQ(drawn("Runs translated on this Mac"), nullptr) << "no tooltip without the pointer or the focus";
  // The clock is not advanced anywhere in this test, so a tooltip after these two frames comes
  // from focus alone and not from the hover delay.
  harness.key(tk::Key::Tab, true);
  draw();
  harness.key(tk::Key::Tab, false);
  draw();
  const auto* badge_node = harness.find("Build warning", tk::Role::Label);
  ASSERT_NE(badge_node, nullptr);
  const tk::DrawnText* reason = drawn("Runs translated on this Mac");
  ASSERT_NE(reason, nullptr) << "shown without waiting";
  // y grows downwards, so the reason has to start at or below the badge's bottom edge.
  EXPECT_GE(reason->pos.y, badge_node->rect.max.y) << "under the badge";
  const auto* said = harness.find("Runs translated on this Mac\nLess than 8 GB of memory", tk::Role::Label);
  EXPECT_NE(said, nullptr);
  // Enter on the badge acts on nothing: the key stays for others.
  bool left = false;
  // Built without draw() because the key must be queried inside the same frame, after the badge
  // has had its chance to consume it.
  harness.key(tk::Key::Enter, true);
  harness.frame([&](tk::Ui& root) {
    root.vertical([&](tk::Ui& col) { badge::build_fit_badge(col, language, entry); });
    left = tk::key_pressed(harness.ctx(), tk::Key::Enter);
  });
  EXPECT_TRUE(left);
}

TEST_F(FitBadge, ArabicBadgeRunsRightToLeftWithArabicReasons) {
  found();
  entry.fit = BLOCKED;
  language = *Lang::from_code("ar");
  tk::focus::set_right_to_left(harness.ctx(), true);
  const std::string text(tr::t(language, "Build blocked"));
  // Without a distinct translation, the lookups below could not tell an Arabic badge from an
  // English one.
  ASSERT_NE(text, "Build blocked");
  draw();
  const auto* node = harness.find(text, tk::Role::Label);
  ASSERT_NE(node, nullptr);
  hover(text);
  bool arabic_reason = false, english_reason = false;
  for (const auto& t : harness.ctx().drawn_texts()) {
    english_reason = english_reason || t.text.find("Needs macOS") != std::string::npos;
    // In UTF-8 the lead bytes 0xD8 to 0xDB cover U+0600 to U+06FF, the basic Arabic block, and
    // continuation bytes stop at 0xBF, so they cannot match by accident. Shaped letters lie
    // outside that block, hence the separate check for presentation forms.
    for (unsigned char c : t.text) arabic_reason = arabic_reason || (c >= 0xD8 && c <= 0xDB);
    arabic_reason = arabic_reason || ui_test::has_presentation_forms(t.text);
  }
  EXPECT_TRUE(arabic_reason);
  EXPECT_FALSE(english_reason);
}

}  // namespace
