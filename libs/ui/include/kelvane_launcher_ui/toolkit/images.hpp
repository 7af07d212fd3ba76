#pragma once
// Pictures from outside (catalog icons, logos, screenshots) decoded into
// straight-alpha RGBA, once per "bytes://" address. A picture that cannot
// be decoded, or is larger than its cap, becomes the placeholder: the
// window shows a grey square and logs why, and never stops.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::images {

enum class Kind { Png, Jpeg, Svg, Unknown };

// What the bytes are, from their first bytes (never from the address).
Kind sniff(std::span<const std::uint8_t> bytes);

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4, rows top down
  bool placeholder = false;
  bool operator==(const Rgba&) const = default;
};

// Longest side and encoded size a picture may have.
inline constexpr std::uint32_t MAX_SIDE = 4096;
inline constexpr std::uint64_t MAX_ENCODED_BYTES = 8 * 1024 * 1024;
inline constexpr std::uint32_t PLACEHOLDER_SIDE = 16;

// PNG or JPEG. Refuses more than `max_bytes` of input and a declared size
// beyond MAX_SIDE before any pixel is decoded.
kelvane_base::Result<Rgba> decode_raster(std::span<const std::uint8_t> bytes,
                                         std::uint64_t max_bytes = MAX_ENCODED_BYTES);

// An SVG document is drawn at its own size in points (96 to the inch)
// times `pixels_per_point`, its longest side brought down to MAX_SVG_SIDE
// pixels; a document without a size of its own is drawn SVG_FALLBACK_SIDE
// points across. Nothing outside the document is ever loaded. The window's
// built-in artwork at one and two pixels per point was drawn so at build
// time and is only decoded; anything else is drawn by the picture helper.
inline constexpr std::uint32_t MAX_SVG_SIDE = 2048;
inline constexpr float SVG_FALLBACK_SIDE = 128.0f;
kelvane_base::Result<Rgba> render_svg(std::span<const std::uint8_t> bytes, float pixels_per_point,
                                      std::uint64_t max_bytes = MAX_ENCODED_BYTES);

// A mid-grey square, marked as the placeholder.
Rgba placeholder();

// The next smaller level of a picture's mipmap: half its size (at least one
// pixel), each pixel the mean of the 2 x 2 pixels it covers, colours
// weighted by their alpha so that transparent pixels leave no dark rim.
Rgba half_size(const Rgba& picture);

// Any picture, by what its bytes are: the decoded pixels, or the
// placeholder with a warning that names the address and the reason.
Rgba decode(std::string_view uri, std::span<const std::uint8_t> bytes, float pixels_per_point);

// Decoded pictures by address: each address is decoded once, a failure
// included (it stays the placeholder).
class ImageCache {
 public:
  const Rgba& get(std::string_view uri, std::span<const std::uint8_t> bytes, float pixels_per_point = 1.0f);
  std::size_t decodes() const { return decodes_; }

 private:
  std::map<std::string, Rgba, std::less<>> decoded_;
  std::size_t decodes_ = 0;
};

// A picture as a frame draws it.
struct Picture {
  std::uintptr_t texture = 0;  // handle for toolkit::Painter::image
  float width = 0;             // pixels
  float height = 0;
  bool placeholder = false;  // the bytes were no usable picture
};

// Turns a picture's bytes into something drawable. The window runner sets
// one; a frame run without a window has none, and tests may set their own.
using PictureSource =
    std::function<std::optional<Picture>(std::string_view uri, std::span<const std::uint8_t> bytes)>;
void set_picture_source(toolkit::Context& ctx, PictureSource source);

// The picture at `uri`, made from `bytes` the first time that address is
// asked for. Nothing while it is still being decoded, or when no source is
// set: the caller then keeps the area and draws its placeholder.
std::optional<Picture> picture(toolkit::Context& ctx, std::string_view uri,
                               std::span<const std::uint8_t> bytes);

// The largest rectangle of a picture's proportions inside `box`, centred.
toolkit::Rect fit(const toolkit::Rect& box, float width, float height);

// Draws the picture at `uri` fitted into `rect`, tinted (a white mark takes
// the tint's colour). Answers whether anything was drawn: nothing is while
// the picture is being decoded, without a source, or out of sight (then it
// is not even asked for, so a long list decodes only what it shows).
bool paint(toolkit::Ui& ui, const toolkit::Rect& rect, std::string_view uri, std::span<const std::uint8_t> bytes,
           toolkit::Color32 tint = toolkit::WHITE);

// Pictures above this many encoded bytes are decoded on a worker thread, so
// that a frame never waits for one.
inline constexpr std::size_t BACKGROUND_DECODE_BYTES = 256 * 1024;

// What a window does with decoded pixels: make a texture of them and free
// it again. Both are called on the window's thread with its drawing context
// current.
struct TextureHooks {
  std::function<std::uintptr_t(const Rgba&)> create;
  std::function<void(std::uintptr_t)> destroy;
};

struct PictureStoreOptions {
  TextureHooks textures;
  // From the worker thread when a picture is ready: the window should draw
  // a frame soon.
  std::function<void()> wake;
  std::size_t background_above = BACKGROUND_DECODE_BYTES;
  std::function<Rgba(std::string_view uri, std::span<const std::uint8_t> bytes, float pixels_per_point)> decoder =
      decode;
};

// One window's pictures: textures by address, each address decoded once
// (a failure included, which shows the shared placeholder texture). Large
// pictures are decoded on one worker thread from a copy of their bytes and
// uploaded by the first frame after they are ready. An SVG picture is drawn
// again when the window's pixels per point change. Lives on the window's
// thread; its destruction waits for the decode in progress (bounded by the
// size caps), drops the queued ones and frees every texture.
class PictureStore {
 public:
  explicit PictureStore(PictureStoreOptions options);
  ~PictureStore();
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;

  std::optional<Picture> get(std::string_view uri, std::span<const std::uint8_t> bytes);
  void set_pixels_per_point(float pixels_per_point);
  // Makes this store the context's picture source (see picture()); the
  // store must outlive the context's frames.
  void install(toolkit::Context& ctx);

  // Decodes started so far, on this thread and on the worker.
  std::size_t decodes() const;
  std::size_t textures() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvane_launcher_ui::images
