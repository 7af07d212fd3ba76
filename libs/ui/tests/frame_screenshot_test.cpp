// The whole branded window in a real frame under Xvfb, in English and in
// Arabic, with pixel probes on its regions; the PNGs stay under
// test-artifacts for people to look at.
#include "kelvane_launcher_ui/views/frame.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"
#include "screenshot_support.hpp"
#include "window_shot_support.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 640;

class FrameScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_BRANDED();
    if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(FrameScreenshot, EnglishAndArabicWindowsPaintTheirRegions) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    const bool arabic = language == "ar";
    Settings settings;
    settings.language = language;
    settings.theme = theme::ThemeChoice::Light;
    auto taken = shoot_window(settings, WIDTH, HEIGHT, arabic ? "frame_arabic.png" : "frame_english.png",
                              [](CountingBackend& fake) {
                                fake.push(ev::CheckFinished{std::nullopt, 1'700'000'000 - 3600});
                              });
    ASSERT_TRUE(taken.ok()) << taken.error();
    const ui_test::Shot& shot = taken->shot;
    ASSERT_EQ(shot.width, WIDTH);
    const theme::Palette& pal = theme::LIGHT;
    const auto lang = *Lang::from_code(language);

    // The title bar is the background colour away from the name.
    EXPECT_LT(distance(shot.at(WIDTH / 2.0f, 6), pal.bg), 4);
    EXPECT_LT(distance(shot.at(WIDTH / 2.0f, app::TITLE_BAR_HEIGHT - 6), pal.bg), 4);
    // So is the footer, below its text.
    EXPECT_LT(distance(shot.at(WIDTH / 2.0f, HEIGHT - 2), pal.bg), 4);

    // The launcher's name is drawn in the title bar, at its left.
    const auto* name = shot.ctx().find_by_label(core::catalog::provider::current().launcher.name, tk::Role::Label);
    ASSERT_NE(name, nullptr);
    EXPECT_LT(name->rect.max.x, WIDTH / 2.0f);
    EXPECT_LE(name->rect.max.y, app::TITLE_BAR_HEIGHT);

    // The selected navigation row is filled with the accent colour, on the
    // left in English and on the right in Arabic.
    const auto* all = shot.ctx().find_by_label(tr::t(lang, "All apps"), tk::Role::Button);
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->selected);
    if (arabic)
      EXPECT_GT(all->rect.min.x, WIDTH - 360.0f);
    else
      EXPECT_LT(all->rect.max.x, 360.0f);
    const float edge_x = arabic ? all->rect.max.x - 3 : all->rect.min.x + 3;
    EXPECT_LT(distance(shot.at(edge_x, all->rect.center().y), pal.accent), 12);
    // The mirror position on the other side is not part of any selection.
    const float mirror_x = WIDTH - edge_x;
    EXPECT_GT(distance(shot.at(mirror_x, all->rect.center().y), pal.accent), 60);

    // The first app's row is drawn beside the panel, framed by a line.
    const auto keys = taken->ui->list_keys();
    ASSERT_FALSE(keys.empty());
    const auto* first = shot.ctx().find_by_label(
        tr::fmt(tr::t(lang, "{name} details"), {{"name", name_of(keys.front())}}), tk::Role::Button);
    ASSERT_NE(first, nullptr);
    if (arabic)
      EXPECT_LT(first->rect.max.x, all->rect.min.x);
    else
      EXPECT_GT(first->rect.min.x, all->rect.max.x);
  }
  EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "test-artifacts" / "frame_arabic.png"),
            1000u);
}

}  // namespace
