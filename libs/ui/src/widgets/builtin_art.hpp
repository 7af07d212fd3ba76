#pragma once
// The window's own artwork, compiled in from libs/ui/assets (generated
// source, see libs/ui/assets/embed_assets.cmake): each the file's bytes.
#include <string_view>

namespace kelvane_launcher_ui::widgets::art {

// Marks of the social services: one white shape each on a clear ground, so
// that the tint alone gives the colour.
extern const std::string_view SOCIAL_X;
extern const std::string_view SOCIAL_TIKTOK;
extern const std::string_view SOCIAL_YOUTUBE;
extern const std::string_view SOCIAL_LINKEDIN;
extern const std::string_view SOCIAL_INSTAGRAM;
// The launcher icon for catalogs without one of their own.
extern const std::string_view ORVIK_ICONS_OVLAUNCHER;

}  // namespace kelvane_launcher_ui::widgets::art
