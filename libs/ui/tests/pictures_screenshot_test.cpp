// Pictures in a real window under Xvfb: the catalog icons of the branded
// list rows, the launcher's icon in a dialog's title row and the about
// dialog's logo, probed in the pixels read back from the screen; the PNGs
// stay under test-artifacts for people to look at.
#include "kelvane_launcher_ui/toolkit/images.hpp"

#include "app_support.hpp"
#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/widgets/icon.hpp"
#include "kelvane_launcher_ui/widgets/nav_widgets.hpp"
#include "kelvane_launcher_ui/branded/ov_product_rows.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "mode_support.hpp"
#include "screenshot_support.hpp"
#include "window_shot_support.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace app_test;
namespace theme = kelvane_launcher_ui::theme;
namespace tr = kelvane_launcher_ui::i18n::translate;
namespace img = kelvane_launcher_ui::images;
namespace widgets = kelvane_launcher_ui::widgets;
namespace provider = core::catalog::provider;
using kelvane_launcher_ui::settings::ViewMode;

constexpr int WIDTH = 1000;
constexpr int HEIGHT = 640;

class PicturesScreenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_BRANDED();
    if (const std::string& reason = ui_test::shared_xvfb(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

Settings light_settings() {
  Settings settings;
  settings.language = "en";
  settings.theme = theme::ThemeChoice::Light;
  return settings;
}

// The picture's own pixels, drawn the way the window draws them, at a
// point given as fractions of its size; nothing where the picture is clear.
std::optional<tk::Color32> picture_colour(std::span<const std::uint8_t> bytes, float fx, float fy) {
  const img::Rgba rgba = img::decode("bytes://probe", bytes, 1);
  if (rgba.placeholder) return std::nullopt;
  const auto x = static_cast<std::uint32_t>(fx * rgba.width);
  const auto y = static_cast<std::uint32_t>(fy * rgba.height);
  const std::uint8_t* px = &rgba.pixels[(y * rgba.width + x) * 4];
  if (px[3] != 255) return std::nullopt;
  return tk::Color32{px[0], px[1], px[2], 255};
}

// The icon drawn at `r` shows its own colour at a point of its frame and is
// not the colour behind it.
void expect_icon_at(const ui_test::Shot& shot, const tk::Rect& r, std::span<const std::uint8_t> bytes,
                    tk::Color32 behind) {
  const float fx = 0.15f, fy = 0.5f;
  const auto own = picture_colour(bytes, fx, fy);
  ASSERT_TRUE(own) << "the probe point of the icon is not opaque";
  const std::uint8_t* px = shot.at(r.min.x + fx * r.width(), r.min.y + fy * r.height());
  EXPECT_LT(distance(px, *own), 40) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
  EXPECT_GT(distance(px, behind), 60);
}

TEST_F(PicturesScreenshot, ListRowsShowTheCatalogIcons) {
  for (const std::string language : {"en", "ar"}) {
    SCOPED_TRACE(language);
    const bool arabic = language == "ar";
    Settings settings = light_settings();
    settings.language = language;
    settings.view = ViewMode::Table;
    auto taken = shoot_window(settings, WIDTH, HEIGHT, arabic ? "pictures_rows_arabic.png" : "pictures_rows.png");
    ASSERT_TRUE(taken.ok()) << taken.error();
    const ui_test::Shot& shot = taken->shot;
    const auto lang = *kelvane_launcher_ui::i18n::lang::Lang::from_code(language);

    int probed = 0;
    for (const auto& product : provider::current().products) {
      const provider::Icon* icon = provider::current().find_icon(product.key);
      if (!icon) continue;
      const tk::AccessNode* node = shot.ctx().find_by_label(icon->uri, tk::Role::Image);
      if (!node || node->rect.max.y > HEIGHT - 40) continue;  // scrolled out of sight
      SCOPED_TRACE(std::string(product.key));
      EXPECT_FLOAT_EQ(node->rect.width(), kelvane_launcher_ui::ov_shell::rows::ICON_SIZE);
      expect_icon_at(shot, node->rect, icon->bytes, theme::LIGHT.bg);
      // The icon starts the row from the reading side, before the name,
      // and the name's button is centred on the icon's line.
      const auto* name =
          shot.ctx().find_by_label(tr::fmt(tr::t(lang, "{name} details"), {{"name", std::string(product.name)}}),
                                   tk::Role::Button);
      ASSERT_NE(name, nullptr);
      if (arabic)
        EXPECT_LT(name->rect.max.x, node->rect.min.x);
      else
        EXPECT_GT(name->rect.min.x, node->rect.max.x);
      EXPECT_NEAR(name->rect.center().y, node->rect.center().y, 2);
      ++probed;
    }
    EXPECT_GE(probed, 2);
  }
}

TEST_F(PicturesScreenshot, DialogTitleShowsTheLauncherIcon) {
  auto taken = shoot_window(light_settings(), WIDTH, HEIGHT, "pictures_launcher_update.png", {},
                            [](app::LauncherUi& ui, tk::Context&) {
                              core::release::Release release;
                              release.tag = "v9.0.0";
                              release.html_url = "https://example.invalid/notes";
                              ui.launcher_update = release;
                              ui.dialog = app::dialog::LauncherUpdate{release};
                            });
  ASSERT_TRUE(taken.ok()) << taken.error();
  const ui_test::Shot& shot = taken->shot;
  const widgets::Icon icon = widgets::launcher_icon();
  const tk::AccessNode* node = shot.ctx().find_by_label(icon.uri, tk::Role::Image);
  ASSERT_NE(node, nullptr);
  EXPECT_FLOAT_EQ(node->rect.width(), 40);
  expect_icon_at(shot, node->rect, icon.bytes, theme::LIGHT.bg);
}

TEST_F(PicturesScreenshot, AboutDialogDrawsItsLogo) {
  Settings settings = light_settings();
  // The drawing is complete in the first frame.
  settings.orvik.reduce_motion = true;
  auto taken = shoot_window(settings, WIDTH, HEIGHT, "pictures_about.png", {},
                            [](app::LauncherUi& ui, tk::Context& ctx) { ui.open_about(ctx); });
  ASSERT_TRUE(taken.ok()) << taken.error();
  const ui_test::Shot& shot = taken->shot;
  const tk::AccessNode* logo = shot.ctx().find_by_label("Orvik Launcher logo", tk::Role::Image);
  ASSERT_NE(logo, nullptr);
  // Tile 0 of the 512-unit icon drawn 0.31 points per unit around the
  // panel's centre, filled in its indigo.
  const tk::Vec2 c = logo->rect.center();
  const float x = c.x - 79.36f + 0.31f * 167, y = c.y - 79.36f + 0.31f * 185;
  const std::uint8_t* px = shot.at(x, y);
  EXPECT_GT(distance(px, theme::LIGHT.bg_sunken), 60);
  EXPECT_GT(px[2], px[0] + 60) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
  // Away from the tiles the panel is its sunken ground.
  EXPECT_LT(distance(shot.at(logo->rect.min.x + 4, c.y), theme::LIGHT.bg_sunken), 30);
}

TEST_F(PicturesScreenshot, SocialLogosAreTintedMarks) {
  const provider::SocialLink links[] = {{"YouTube", "https://video.example/orvik"},
                                        {"LinkedIn", "https://work.example/orvik"}};
  auto scene = [&](tk::Ui& root) {
    root.painter().rect_filled(root.max_rect(), 0, theme::LIGHT.bg);
    root.add_space(20);
    root.horizontal([&](tk::Ui& row) {
      row.add_space(20);
      kelvane_launcher_ui::widgets::social_icons_of(row, 32, links, "Orvik on {name}");
    });
  };
  auto shot = ui_test::shoot(200, 100, theme::ThemeChoice::Light, std::nullopt, scene, "pictures_social.png");
  ASSERT_TRUE(shot.ok()) << shot.error();
  for (std::string_view name : {"YouTube", "LinkedIn"}) {
    SCOPED_TRACE(std::string(name));
    const tk::AccessNode* cell = shot->ctx().find_by_label(name, tk::Role::Link);
    ASSERT_NE(cell, nullptr);
    const tk::Rect logo = cell->rect.expand(-kelvane_launcher_ui::widgets::SOCIAL_MARGIN);
    // Both marks are solid at the middle of their left edge's inside: the
    // white mark shows the resting tint there (a premultiplied colour over
    // the ground), and its corner is clear.
    const tk::Color32 faint = theme::LIGHT.text_faint, bg = theme::LIGHT.bg;
    const auto over = [&](std::uint8_t c, std::uint8_t ground) {
      return static_cast<std::uint8_t>(c + ground * (255 - faint.a) / 255);
    };
    const tk::Color32 tinted{over(faint.r, bg.r), over(faint.g, bg.g), over(faint.b, bg.b), 255};
    EXPECT_LT(distance(shot->at(logo.min.x + 0.15f * logo.width(), logo.center().y), tinted), 20);
    EXPECT_LT(distance(shot->at(logo.min.x + 1, logo.min.y + 1), theme::LIGHT.bg), 20);
  }
}

}  // namespace
