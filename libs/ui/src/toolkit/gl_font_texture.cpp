/*
 * Moves ImGui's font atlas into an OpenGL texture and keeps that texture's name in the atlas's
 * TexID, which the upload and release steps share. Preparation comes first; after that an upload
 * can be requested every frame, as it returns at once while the atlas generation matches the one
 * last uploaded. An upload first releases the former texture, then picks a one-byte or a four-byte
 * format by what the context supports.
 */
#include "gl_font_texture.hpp"

#include "kelvane_base/log.hpp"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <cstring>

namespace kelvane_launcher_ui::toolkit {

namespace {

constexpr const char* TARGET = "kelvane_launcher_ui::toolkit::fonts";

// A one-channel texture read as (1, 1, 1, coverage) needs texture swizzles:
// OpenGL 3.3, or the extension on older contexts.
bool swizzle_supported() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  // "3.3" and "4.6" pass here; "3.2", or a string that does not begin with a number, goes on to
  // the extension list.
  if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 3)))
    return true;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && (std::strcmp(name, "GL_ARB_texture_swizzle") == 0 || std::strcmp(name, "GL_EXT_texture_swizzle") == 0))
      return true;
  }
  return false;
}

GLuint texture_of(const ImFontAtlas& atlas) {
  return static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(atlas.TexID));
}

}  // namespace

void prepare_gl_font_texture() {
  // The backend makes its shaders and buffers together with a texture of
  // the atlas it finds; it finds ImGui's small default one here, and that
  // texture goes again at once.
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui::GetIO().Fonts->ClearTexData();
}

void upload_gl_font_texture(Context& ctx, std::uint64_t& uploaded) {
  if (ctx.atlas_generation() == uploaded) return;
  ImFontAtlas& atlas = *ctx.atlas();
  // The old name must go before SetTexID below overwrites it; a TexID of zero means there is
  // nothing to delete.
  release_gl_font_texture(ctx);
  // Errors left by earlier calls would be blamed on this upload. The bound ends the loop even if
  // glGetError keeps reporting errors.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Rows are packed without padding. With OpenGL's default alignment of 4, a one-byte row 510
  // pixels wide would be read as 512 bytes and the glyphs would shear.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  if (swizzle_supported()) {
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
  } else {
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  if (const GLenum error = glGetError(); error != GL_NO_ERROR)
    kelvane_base::log::warn(TARGET, "the font atlas ({} × {}) could not be uploaded (OpenGL error {:#x})", width,
                            height, error);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)));
  // This frees the buffer `pixels` points into, so it has to follow glTexImage2D.
  atlas.ClearTexData();
  // Recorded after a failed upload too, so a failure is logged once per generation and not every
  // frame.
  uploaded = ctx.atlas_generation();
}

void release_gl_font_texture(Context& ctx) {
  ImFontAtlas& atlas = *ctx.atlas();
  if (const GLuint id = texture_of(atlas)) glDeleteTextures(1, &id);
  atlas.SetTexID(nullptr);
}

}  // namespace kelvane_launcher_ui::toolkit
