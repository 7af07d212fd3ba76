#include "gl_pictures.hpp"

#include "kelvane_base/log.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <limits>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::toolkit::pictures";

std::uintptr_t create_texture(const images::Rgba& rgba) {
  constexpr auto most = static_cast<std::uint32_t>(std::numeric_limits<GLsizei>::max());
  if (rgba.width == 0 || rgba.height == 0 || rgba.width > most || rgba.height > most ||
      rgba.pixels.size() != static_cast<std::size_t>(rgba.width) * rgba.height * 4)
    return 0;
  // Errors left by earlier calls must not be taken for this upload's.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return 0;
  glBindTexture(GL_TEXTURE_2D, id);
  // Pictures are mostly drawn smaller than they are (a 64-pixel icon in a
  // 40-point cell, a photo in a thumbnail): a mipmap keeps them smooth.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(rgba.width), static_cast<GLsizei>(rgba.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, rgba.pixels.data());
  GLenum error = glGetError();
  // The smaller levels are made here rather than by glGenerateMipmap: a
  // software renderer compiles a program of its own for that, which costs
  // more at start-up than halving a few pictures.
  images::Rgba level;
  const images::Rgba* above = &rgba;
  for (GLint n = 1; error == GL_NO_ERROR && (above->width > 1 || above->height > 1); ++n) {
    level = images::half_size(*above);
    above = &level;
    glTexImage2D(GL_TEXTURE_2D, n, GL_RGBA, static_cast<GLsizei>(level.width), static_cast<GLsizei>(level.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, level.pixels.data());
    error = glGetError();
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  if (error != GL_NO_ERROR) {
    kelvane_base::log::warn(TARGET, "a {} × {} texture could not be made (OpenGL error {:#x})", rgba.width,
                            rgba.height, error);
    glDeleteTextures(1, &id);
    return 0;
  }
  return id;
}

void destroy_texture(std::uintptr_t texture) {
  const auto id = static_cast<GLuint>(texture);
  glDeleteTextures(1, &id);
}

}  // namespace

std::unique_ptr<images::PictureStore> open_gl_pictures(Context& ctx, std::function<void()> wake) {
  images::PictureStoreOptions options;
  options.textures = {create_texture, destroy_texture};
  options.wake = std::move(wake);
  auto store = std::make_unique<images::PictureStore>(std::move(options));
  store->install(ctx);
  return store;
}

void close_gl_pictures(Context& ctx, std::unique_ptr<images::PictureStore>& pictures) {
  images::set_picture_source(ctx, nullptr);
  pictures.reset();
}

float pixels_per_point(int points_wide, int pixels_wide) {
  if (points_wide <= 0 || pixels_wide <= 0) return 1.0f;
  return static_cast<float>(pixels_wide) / static_cast<float>(points_wide);
}

}  // namespace kelvane_launcher_ui::toolkit
