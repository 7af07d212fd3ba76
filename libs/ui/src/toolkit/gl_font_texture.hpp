#pragma once
// The font atlas as an OpenGL texture, for the launcher's window and for the
// hidden windows of screenshot tests alike: one byte per pixel (coverage),
// read as white with that alpha, so the renderer's shader and every colour
// picture texture stay as they are.
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>

namespace kelvane_launcher_ui::toolkit {

// Once, after the renderer backend's initialisation and before the first
// atlas upload, with the window's OpenGL context current: lets the backend
// make its device objects now, so that it never converts or uploads an atlas
// of its own.
void prepare_gl_font_texture();

// Uploads the context's atlas when it was built again since `uploaded` (the
// generation of the last upload, updated here) and frees the atlas's pixel
// copy: the glyph tables stay, the pixels live on the graphics side.
void upload_gl_font_texture(Context& ctx, std::uint64_t& uploaded);

// Frees the atlas's texture; before the renderer backend shuts down.
void release_gl_font_texture(Context& ctx);

}  // namespace kelvane_launcher_ui::toolkit
