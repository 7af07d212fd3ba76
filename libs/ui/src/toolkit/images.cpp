/*
 * Turns picture files into RGBA pixels and hands them to drawing code as textures. Decoding sniffs
 * the bytes, takes the raster or the SVG path, and falls back to a grey placeholder on failure.
 * Painting asks the source installed in the context, which can be a PictureStore. The store
 * decodes small files inside the call and queues larger ones for one worker thread; finished
 * pixels wait in `done` until the next get() makes textures of them, so texture callbacks run on
 * the thread that uses the store.
 */
#include "kelvane_launcher_ui/toolkit/images.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_launcher_ui/toolkit/svg_helper.hpp"
#include "toolkit/built_pictures.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace kelvane_launcher_ui::images {

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::images";

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  // The size test comes first so that memcmp never reads past a file shorter than the prefix.
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

Kind sniff(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return Kind::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return Kind::Jpeg;
  // An SVG document starts with its markup, perhaps after a declaration and
  // white space; look for the element near the start only.
  const std::size_t head = std::min<std::size_t>(bytes.size(), 1024);
  // The view is bounded by length because the bytes carry no terminator. An "<svg" starting at
  // offset 1020 still fits in the 1024 bytes; one starting at 1021 is missed.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), head);
  if (text.find("<svg") != std::string_view::npos) return Kind::Svg;
  return Kind::Unknown;
}

kelvane_base::Result<Rgba> decode_raster(std::span<const std::uint8_t> bytes, std::uint64_t max_bytes) {
  if (bytes.size() > max_bytes)
    return kelvane_base::fail("The picture is too large ({} bytes, at most {}).", bytes.size(), max_bytes);
  const Kind kind = sniff(bytes);
  if (kind != Kind::Png && kind != Kind::Jpeg) return kelvane_base::fail("The file is not a PNG or JPEG picture.");
  // stb_image takes the length as an int, and a caller may pass a max_bytes above what an int
  // holds.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return kelvane_base::fail("The picture is too large.");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // The declared size is checked before decoding, so a small file cannot
  // ask for gigabytes of pixels.
  if (!stbi_info_from_memory(data, size, &w, &h, &channels))
    return kelvane_base::fail("The picture could not be read ({}).", stbi_failure_reason());
  // The signs are tested first, since a negative side cast to unsigned would turn into a huge one.
  if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > MAX_SIDE || static_cast<std::uint32_t>(h) > MAX_SIDE)
    return kelvane_base::fail("The picture is too large ({} × {} pixels, at most {} on a side).", w, h, MAX_SIDE);
  // The final 4 asks for RGBA whatever the file holds, so the buffer is w * h * 4 bytes even for a
  // grey JPEG; `channels` still reports the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
  if (!pixels) return kelvane_base::fail("The picture could not be decoded ({}).", stbi_failure_reason());
  Rgba out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return out;
}

Rgba placeholder() {
  Rgba out;
  out.width = out.height = PLACEHOLDER_SIDE;
  out.pixels.resize(static_cast<std::size_t>(PLACEHOLDER_SIDE) * PLACEHOLDER_SIDE * 4);
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = 160;
    out.pixels[i + 3] = 255;
  }
  out.placeholder = true;
  return out;
}

// Averages blocks of 2 × 2 pixels. Sides round down but never below 1, so repeated halving ends at
// 1 × 1: 5 × 3 gives 2 × 1, then 1 × 1. The last column or row of an odd side above 1 is not
// sampled.
Rgba half_size(const Rgba& in) {
  Rgba out;
  out.placeholder = in.placeholder;
  out.width = std::max<std::uint32_t>(1, in.width / 2);
  out.height = std::max<std::uint32_t>(1, in.height / 2);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  // Empty or inconsistent input yields transparent black of the halved size, and the loops below
  // can index without further checks.
  if (in.width == 0 || in.height == 0 || in.pixels.size() != std::size_t(in.width) * in.height * 4) return out;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // The clamp matters for a side of 1: both rows are then row 0, counted twice, so there are
    // still four samples to divide by.
    const std::uint32_t y0 = std::min(2 * y, in.height - 1), y1 = std::min(2 * y + 1, in.height - 1);
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t x0 = std::min(2 * x, in.width - 1), x1 = std::min(2 * x + 1, in.width - 1);
      std::uint32_t alpha = 0, color[3] = {0, 0, 0};
      for (const auto& [px, py] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
        const std::uint8_t* p = &in.pixels[(std::size_t(py) * in.width + px) * 4];
        alpha += p[3];
        // Colour is weighted by alpha so that transparent pixels do not tint the edges. One opaque
        // red pixel among three clear ones sums to 65025 over an alpha of 255: red stays 255 and
        // the alpha becomes 64.
        for (int c = 0; c < 3; ++c) color[c] += std::uint32_t(p[c]) * p[3];
      }
      std::uint8_t* q = &out.pixels[(std::size_t(y) * out.width + x) * 4];
      // Half the divisor is added to round to nearest; a fully transparent block has no colour to
      // recover and would divide by zero.
      for (int c = 0; c < 3; ++c) q[c] = alpha ? static_cast<std::uint8_t>((color[c] + alpha / 2) / alpha) : 0;
      q[3] = static_cast<std::uint8_t>((alpha + 2) / 4);
    }
  }
  return out;
}

kelvane_base::Result<Rgba> render_svg(std::span<const std::uint8_t> bytes, float pixels_per_point,
                                      std::uint64_t max_bytes) {
  if (bytes.size() > max_bytes)
    return kelvane_base::fail("The picture is too large ({} bytes, at most {}).", bytes.size(), max_bytes);
  // The built-in artwork was drawn at build time by the helper's renderer:
  // decoding that drawing here spares starting a helper.
  if (const BuiltPicture* built = find_built_picture(bytes, pixels_per_point)) return decode_raster(built->png);
  return render_svg_in_helper(bytes, pixels_per_point);
}

// Callers get pixels to show even for unreadable files; the `placeholder` flag in the result tells
// the two apart.
Rgba decode(std::string_view uri, std::span<const std::uint8_t> bytes, float pixels_per_point) {
  auto decoded = sniff(bytes) == Kind::Svg ? render_svg(bytes, pixels_per_point) : decode_raster(bytes);
  if (decoded.ok()) return std::move(*decoded);
  kelvane_base::log::warn(TARGET, "{}: {} Showing the placeholder.", uri, decoded.error());
  return placeholder();
}

const Rgba& ImageCache::get(std::string_view uri, std::span<const std::uint8_t> bytes, float pixels_per_point) {
  // The URI alone is the key: other bytes or another pixels-per-point under a known URI return the
  // first result, a placeholder included.
  if (auto it = decoded_.find(uri); it != decoded_.end()) return it->second;
  ++decodes_;
  return decoded_.emplace(std::string(uri), decode(uri, bytes, pixels_per_point)).first->second;
}

namespace {
constexpr std::uint32_t PICTURE_SOURCE_ID = 0x7069'6373;  // "pics"
struct SourceSlot {
  PictureSource source;
};
}  // namespace

// Replaces the former source. An empty one uninstalls it, and picture() then answers with nothing.
void set_picture_source(toolkit::Context& ctx, PictureSource source) {
  ctx.memory<SourceSlot>(PICTURE_SOURCE_ID).source = std::move(source);
}

std::optional<Picture> picture(toolkit::Context& ctx, std::string_view uri, std::span<const std::uint8_t> bytes) {
  const auto* slot = ctx.memory_get<SourceSlot>(PICTURE_SOURCE_ID);
  if (!slot || !slot->source) return std::nullopt;
  return slot->source(uri, bytes);
}

toolkit::Rect fit(const toolkit::Rect& box, float width, float height) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return box;
  // The smaller ratio keeps the whole picture inside: 64 × 32 in a 40 × 40 box scales by 0.625 to
  // 40 × 20, centred. Small pictures are enlarged the same way.
  const float scale = std::min(box.width() / width, box.height() / height);
  const toolkit::Vec2 size{width * scale, height * scale};
  const toolkit::Vec2 c = box.center();
  return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
}

bool paint(toolkit::Ui& ui, const toolkit::Rect& rect, std::string_view uri, std::span<const std::uint8_t> bytes,
           toolkit::Color32 tint) {
  const toolkit::Painter painter = ui.painter();
  // Tested before the source is asked, so pictures scrolled out of view cause no decoding through
  // this call.
  if (!painter.is_visible() || !rect.intersects(painter.clip_rect())) return false;
  const std::optional<Picture> pic = picture(ui.ctx(), uri, bytes);
  if (!pic || !pic->texture) return false;
  painter.image(pic->texture, fit(rect, pic->width, pic->height), tint);
  return true;
}

// ---- the window's store ----

namespace {

struct Entry {
  std::optional<Picture> shown;   // what frames draw; nothing until the first decode ends
  std::uintptr_t own_texture = 0;  // 0 when it shows the shared placeholder
  bool vector = false;             // drawn again at a new pixels-per-point
  float drawn_at = 1.0f;           // pixels per point of the shown vector picture
  bool pending = false;            // a decode of it is queued or running
};

struct Job {
  std::string uri;
  std::vector<std::uint8_t> bytes;  // a copy: the caller's bytes may go away meanwhile
  float pixels_per_point = 1.0f;
};

struct Done {
  std::string uri;
  Rgba rgba;
  float pixels_per_point = 1.0f;
  bool vector = false;
};

}  // namespace

// Entries and textures belong to the thread that calls the store. The worker receives copies
// through `jobs` and answers through `done`.
struct PictureStore::State {
  PictureStoreOptions options;
  float pixels_per_point = 1.0f;
  std::map<std::string, Entry, std::less<>> entries;
  std::uintptr_t placeholder_texture = 0;
  // Atomic because both the calling thread and the worker count here.
  std::atomic<std::size_t> decodes{0};

  std::mutex mutex;  // guards the three below, never held across a decode
  std::condition_variable wanted;
  std::deque<Job> jobs;
  std::vector<Done> done;
  bool stopping = false;
  std::thread worker;  // started with the first large picture

  // Exceptions end here as a placeholder: on the worker an escaping one would stop the loop and
  // leave later jobs pending.
  Rgba run_decoder(std::string_view uri, std::span<const std::uint8_t> bytes, float ppp) {
    ++decodes;
    try {
      return options.decoder(uri, bytes, ppp);
    } catch (const std::exception& e) {
      kelvane_base::log::error(TARGET, "{}: decoding failed ({}); showing the placeholder", uri, e.what());
    } catch (...) {
      kelvane_base::log::error(TARGET, "{}: decoding failed; showing the placeholder", uri);
    }
    return placeholder();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups and a notification sent before the wait began.
        wanted.wait(lock, [&] { return stopping || !jobs.empty(); });
        // Checked before taking a job, so closing does not wait for the rest of the queue.
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      Done result{job.uri, {}, job.pixels_per_point, sniff(job.bytes) == Kind::Svg};
      result.rgba = run_decoder(job.uri, job.bytes, job.pixels_per_point);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(std::move(result));
      }
      try {
        // Called after the result is in `done`, so the frame it brings about can find it, and
        // outside the lock.
        if (options.wake) options.wake();
      } catch (...) {
        kelvane_base::log::error(TARGET, "waking the window after a decode failed");
      }
    }
  }

  std::uintptr_t shared_placeholder() {
    // Made on first need and shared by all entries that need it; a creation that returned 0 is
    // tried again next time.
    if (!placeholder_texture && options.textures.create) placeholder_texture = options.textures.create(placeholder());
    return placeholder_texture;
  }

  // Puts decoded pixels on the graphics side and shows them under `uri`.
  void show(const std::string& uri, const Rgba& rgba, float ppp, bool vector) {
    Entry& e = entries[uri];
    Picture pic{0, static_cast<float>(rgba.width), static_cast<float>(rgba.height), rgba.placeholder};
    std::uintptr_t own = 0;
    if (!rgba.placeholder && options.textures.create) own = options.textures.create(rgba);
    if (own) {
      pic.texture = own;
    } else {
      if (!rgba.placeholder) kelvane_base::log::warn(TARGET, "{}: no texture could be made; showing the placeholder", uri);
      const Rgba grey = placeholder();
      pic = {shared_placeholder(), static_cast<float>(grey.width), static_cast<float>(grey.height), true};
    }
    // Only an entry's own texture is destroyed. Those showing the placeholder hold 0, which keeps
    // the shared texture alive for the others.
    if (e.own_texture && options.textures.destroy) options.textures.destroy(e.own_texture);
    e.own_texture = own;
    e.shown = pic;
    // A failed SVG is not marked as vector, so a change of scale does not start the same failing
    // decode again.
    e.vector = vector && !rgba.placeholder;
    // This is the scale the decode started with. If the window's scale changed meanwhile, the next
    // get() sees the difference and draws again.
    e.drawn_at = ppp;
    e.pending = false;
  }

  void take_finished() {
    std::vector<Done> finished;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Swapping keeps the lock short; the uploads then run without holding up the worker.
      finished.swap(done);
    }
    for (Done& d : finished) show(d.uri, d.rgba, d.pixels_per_point, d.vector);
  }
};

PictureStore::PictureStore(PictureStoreOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
}

PictureStore::~PictureStore() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Set under the mutex, or the worker could test the predicate, miss the change and sleep
    // through the notification.
    s.stopping = true;
    s.jobs.clear();
  }
  s.wanted.notify_all();
  // A decode in progress is waited for. The join must precede the destruction of the state the
  // worker uses; results still in `done` never had a texture.
  if (s.worker.joinable()) s.worker.join();
  if (s.options.textures.destroy) {
    for (auto& [uri, e] : s.entries)
      if (e.own_texture) s.options.textures.destroy(e.own_texture);
    if (s.placeholder_texture) s.options.textures.destroy(s.placeholder_texture);
  }
}

std::optional<Picture> PictureStore::get(std::string_view uri, std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  // Uploads come first, so a picture that has just finished is returned by this very call.
  s.take_finished();
  auto it = s.entries.find(uri);
  if (it != s.entries.end()) {
    const Entry& e = it->second;
    // An SVG drawn at 1.0 is stale once the scale is 2.0; raster pictures have no dependence on
    // scale and are never stale.
    const bool stale = e.vector && e.drawn_at != s.pixels_per_point;
    // While a decode is pending the caller gets the former picture, or nothing the first time, and
    // no second job is queued.
    if (e.pending || !stale) return e.shown;
  }
  const float ppp = s.pixels_per_point;
  const bool vector = sniff(bytes) == Kind::Svg;
  // Files up to the threshold are decoded during the call and shown without a blank frame.
  if (bytes.size() <= s.options.background_above) {
    s.show(std::string(uri), s.run_decoder(uri, bytes, ppp), ppp, vector);
    return s.entries.find(uri)->second.shown;
  }
  bool queued = true;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.jobs.push_back({std::string(uri), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), ppp});
    // The thread is started under the lock; it simply blocks on the mutex until this scope ends.
    if (!s.worker.joinable()) {
      try {
        s.worker = std::thread([&s] {
          try {
            s.work();
          } catch (...) {
            kelvane_base::log::error(TARGET, "the picture decoder stopped");
          }
        });
      } catch (const std::exception& e) {
        // Without a thread the picture is decoded here, late but shown.
        kelvane_base::log::warn(TARGET, "no thread for decoding pictures ({})", e.what());
        // The lock is still held, so the last job is the one pushed above.
        s.jobs.pop_back();
        queued = false;
      }
    }
  }
  if (!queued) {
    s.show(std::string(uri), s.run_decoder(uri, bytes, ppp), ppp, vector);
    return s.entries.find(uri)->second.shown;
  }
  // For a new URI this creates the entry with nothing shown; its pending flag is what the next
  // get() checks.
  Entry& e = s.entries[std::string(uri)];
  e.pending = true;
  s.wanted.notify_one();
  // A vector picture being drawn again keeps showing its former drawing.
  return e.shown;
}

void PictureStore::set_pixels_per_point(float pixels_per_point) {
  // An unusable value leaves the former scale in place. Nothing is redrawn here: each vector
  // picture follows on its next get().
  if (pixels_per_point > 0.0f && std::isfinite(pixels_per_point)) state_->pixels_per_point = pixels_per_point;
}

void PictureStore::install(toolkit::Context& ctx) {
  // The source holds a bare pointer to this store, so it must be taken out of the context before
  // the store is destroyed.
  set_picture_source(ctx, [this](std::string_view uri, std::span<const std::uint8_t> bytes) { return get(uri, bytes); });
}

std::size_t PictureStore::decodes() const { return state_->decodes.load(); }

std::size_t PictureStore::textures() const {
  // The shared placeholder counts once, however many entries show it.
  std::size_t n = state_->placeholder_texture ? 1 : 0;
  for (const auto& [uri, e] : state_->entries)
    if (e.own_texture) ++n;
  return n;
}

}  // namespace kelvane_launcher_ui::images
