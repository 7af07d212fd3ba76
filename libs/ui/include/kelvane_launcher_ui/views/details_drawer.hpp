#pragma once
// The decisions of the details drawer and of its picture gallery and viewer
// that need no pixels: where the drawer stands while it slides, how dark its
// scrim is, how the description falls into paragraphs, the release facts,
// the sizes of the gallery's pictures and of the viewer's box, and which
// picture the arrows step to. `LauncherUi::details_drawer` draws from these.
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::details {

// Seconds the drawer takes to slide all the way in or out.
inline constexpr float DRAWER_SLIDE_SECONDS = 0.22f;
inline constexpr float DRAWER_MIN_WIDTH = 440.0f;
inline constexpr float DRAWER_MAX_WIDTH = 680.0f;
// The large picture and the thumbnails are this high for their width.
inline constexpr float PICTURE_ASPECT = 0.625f;
inline constexpr float THUMB_SPACING = 8.0f;
inline constexpr float ARROW_SIZE = 36.0f;

// Fixed identifiers of the drawer's layers and state.
inline constexpr std::string_view SCRIM_LAYER = "details-scrim";
inline constexpr std::string_view DRAWER_LAYER = "details-drawer";
inline constexpr std::string_view LIGHTBOX_LAYER = "details-lightbox";
inline constexpr std::uint32_t SLIDE_ID = 0x6474'736c;   // "dtsl"
inline constexpr std::uint32_t SCROLL_ID = 0x6474'7363;  // "dtsc"

// 1 − (1 − x)³ for x in 0..1.
float ease_out_cubic(float x);

// The drawer's band: below the title bar and above the footer of `content`,
// and its width for the window's width.
struct DrawerBand {
  float top = 0;
  float bottom = 0;
  float width = 0;
};
DrawerBand drawer_band(const toolkit::Rect& content, float title_bar, float footer);
float drawer_width(float window_width);

// The scrim's black alpha at slide position t.
std::uint8_t scrim_alpha(float t, bool dark);

// The product's colour at the head's tint: each channel × alpha / 255.
toolkit::Color32 head_tint(toolkit::Color32 opaque, bool dark);

// The description's paragraphs: cut at every blank line ("\n\n"), trimmed,
// empty ones left out.
std::vector<std::string_view> paragraphs(std::string_view description);

// A download's size as the release facts show it (1024-based, KB at least 1).
std::string download_size(std::uint64_t bytes);

// The package kinds the drawer looks for on a system, best first.
std::vector<kelvane_launcher_core::platform::PackageKind> drawer_kinds(kelvane_launcher_core::platform::Os os);

// One release fact: an English label and its value.
struct Fact {
  std::string label;
  std::string value;
  bool operator==(const Fact&) const = default;
};
// Version, Released (with a publication time), Download (when an asset fits
// `platform`) and Platforms (when not blank), in that order. `platforms` is
// already localised.
std::vector<Fact> release_facts(i18n::lang::Lang lang, const kelvane_launcher_core::release::Release& release,
                                std::span<const std::string> prefixes,
                                const std::optional<kelvane_launcher_core::platform::Platform>& platform,
                                std::string_view platforms);

// The picture shown for a stored index among n pictures (the last one when
// the index is beyond the list; 0 for an empty list).
std::size_t shown_index(std::size_t index, std::size_t n);
// The index after stepping back or forth from the shown one, wrapping at
// both ends; unchanged with fewer than two pictures.
std::size_t step(std::size_t index, std::size_t n, bool forward);

// Width of each of n thumbnails sharing `width`.
float thumb_width(float width, std::size_t n);

// The viewer's picture box, centred in the window's content rectangle.
toolkit::Rect viewer_box(const toolkit::Rect& content);

// The address under which a picture's decoded image is kept, shared by the
// gallery, its thumbnail and the viewer.
std::string picture_uri(std::string_view app, std::string_view name);

}  // namespace kelvane_launcher_ui::details
