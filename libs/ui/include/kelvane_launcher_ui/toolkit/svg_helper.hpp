#pragma once
// SVG pictures are drawn by a helper program (PICTURE_HELPER, in the
// running program's folder), so that the window never loads the SVG
// renderer and its libraries, and a document that crashes or stalls the
// renderer costs one picture. A helper is started on first need and kept
// for the pictures that follow; one that has waited `idle_limit` for work
// is told to end (its input is closed) and reaped. Each caller that draws
// while the others are busy gets a helper of its own, so the window's
// thread never waits for a large picture on the worker.
//
// A helper that cannot be started, ends, outlives `answer_limit` (it is
// killed) or answers what is not an answer fails that picture only, with a
// reason; the next picture starts a new helper.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::images {

inline constexpr std::string_view PICTURE_HELPER = "kelvane-picture-helper";

struct SvgHelperSettings {
  std::string program;  // empty: PICTURE_HELPER beside the running program
  std::chrono::milliseconds answer_limit{5000};
  std::chrono::milliseconds idle_limit{3000};
};

// Process-wide. Helpers started with the former settings and now idle end
// at once; one at work ends after its picture.
void set_svg_helper(SvgHelperSettings settings);

// PICTURE_HELPER in the folder of the running program (on macOS the
// bundle's executable folder); empty when that folder is unknown.
std::string default_svg_helper_path();

// Draws `svg` (at most svg_wire::MAX_SVG_BYTES) at `pixels_per_point`
// through a helper; what render_svg does after its own checks.
kelvane_base::Result<Rgba> render_svg_in_helper(std::span<const std::uint8_t> svg, float pixels_per_point);

}  // namespace kelvane_launcher_ui::images
