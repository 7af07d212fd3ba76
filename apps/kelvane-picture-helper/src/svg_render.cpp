/*
 * Turns one SVG document into straight RGBA pixels, or into a sentence when reading or drawing it
 * fails. The size is settled first: the document's own size or a fallback, times the scale,
 * capped, then rounded up to whole pixels. Only then is a cairo surface of that size made, drawn
 * on by librsvg, and copied out row by row. The handle and the surface are owned by smart
 * pointers, so the early returns release them too.
 */
#include "svg_render.hpp"

#include "kelvane_launcher_ui/toolkit/svg_wire.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane_picture_helper {

namespace {

constexpr std::uint32_t MAX_SVG_SIDE = kelvane_launcher_ui::images::svg_wire::MAX_SIDE;
constexpr float SVG_FALLBACK_SIDE = kelvane_launcher_ui::images::svg_wire::FALLBACK_SIDE;

struct HandleFree {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// Copies the message before freeing the error and leaves the pointer null. A null error gives
// "unknown error".
std::string take_error(GError*& error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::variant<Drawn, std::string> render(std::span<const std::uint8_t> svg, float pixels_per_point) {
  // Written as a negated test so that NaN, which fails every comparison, also falls back to 1.
  if (!(pixels_per_point > 0.0f) || !std::isfinite(pixels_per_point)) pixels_per_point = 1.0f;
  GError* error = nullptr;
  // Without a base file the handle refuses every outside reference, so a
  // document cannot make us read files or fetch addresses.
  std::unique_ptr<RsvgHandle, HandleFree> handle(rsvg_handle_new_from_data(svg.data(), svg.size(), &error));
  if (!handle) return "The SVG picture could not be read (" + take_error(error) + ").";
  // Fixes physical units: at 96 dots per inch, a width of 1in is 96 pixels before scaling.
  rsvg_handle_set_dpi(handle.get(), 96.0);

  double w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) || !(w > 0) || !(h > 0) || !std::isfinite(w) ||
      !std::isfinite(h)) {
    // Only a shape (a view box) or nothing: keep the shape's proportions.
    gboolean has_box = FALSE;
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), nullptr, nullptr, nullptr, nullptr, &has_box, &box);
    // Without a usable box the picture stays square. A 200 by 50 box keeps the full fallback width
    // and gets a quarter of it as height; the floor of 1 keeps very thin boxes from vanishing.
    w = h = SVG_FALLBACK_SIDE;
    if (has_box && box.width > 0 && box.height > 0 && std::isfinite(box.width) && std::isfinite(box.height)) {
      if (box.width >= box.height)
        h = std::max(1.0, SVG_FALLBACK_SIDE * box.height / box.width);
      else
        w = std::max(1.0, SVG_FALLBACK_SIDE * box.width / box.height);
    }
  }
  w *= pixels_per_point;
  h *= pixels_per_point;
  const double longest = std::max(w, h);
  if (longest > MAX_SVG_SIDE) {
    // Both sides shrink by the same factor, taken before either changes, so the proportions hold.
    w = w * MAX_SVG_SIDE / longest;
    h = h * MAX_SVG_SIDE / longest;
  }
  // Rounding up keeps a partial last pixel: 24.2 becomes 25.
  const int iw = std::clamp(static_cast<int>(std::ceil(w)), 1, static_cast<int>(MAX_SVG_SIDE));
  const int ih = std::clamp(static_cast<int>(std::ceil(h)), 1, static_cast<int>(MAX_SVG_SIDE));

  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iw, ih));
  // Cairo reports a failed creation through the surface's status, not a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::string("The SVG picture could not be drawn (") +
           cairo_status_to_string(cairo_surface_status(surface.get())) + ").";
  cairo_t* cr = cairo_create(surface.get());
  const RsvgRectangle viewport{0, 0, static_cast<double>(iw), static_cast<double>(ih)};
  const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error);
  // Released before the result is tested, so both outcomes free it.
  cairo_destroy(cr);
  if (!drawn) return "The SVG picture could not be drawn (" + take_error(error) + ").";
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied ARGB in native words; the window blends
  // straight RGBA.
  Drawn out;
  out.width = static_cast<std::uint32_t>(iw);
  out.height = static_cast<std::uint32_t>(ih);
  out.pixels.resize(static_cast<std::size_t>(iw) * static_cast<std::size_t>(ih) * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < ih; ++y) {
    // Rows are found by stride, which may be larger than the width times 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * iw * 4;
    for (int x = 0; x < iw; ++x, dst += 4) {
      const std::uint32_t argb = row[x];
      const std::uint32_t a = argb >> 24;
      // Skipping also avoids dividing by zero below.
      if (a == 0) continue;  // already zero
      // Undoes the premultiplication, rounding to nearest: colour 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128.
      const auto straight = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
      dst[0] = straight((argb >> 16) & 0xff);
      dst[1] = straight((argb >> 8) & 0xff);
      dst[2] = straight(argb & 0xff);
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

}  // namespace kelvane_picture_helper
