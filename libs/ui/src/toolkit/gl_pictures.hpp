#pragma once
// Pictures as OpenGL textures, for the launcher's window and for the hidden
// windows of screenshot tests alike.
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <functional>
#include <memory>

namespace kelvane_launcher_ui::toolkit {

// A picture store whose textures live in the current OpenGL context,
// installed as the context's picture source. `wake` asks the window for a
// frame (from the decoder's thread). Destroy it with the same OpenGL
// context current, before the toolkit context.
std::unique_ptr<images::PictureStore> open_gl_pictures(Context& ctx, std::function<void()> wake);

// Takes the store out of the context and frees its textures.
void close_gl_pictures(Context& ctx, std::unique_ptr<images::PictureStore>& pictures);

// Pixels per point of a window from its size in points and in pixels.
float pixels_per_point(int points_wide, int pixels_wide);

}  // namespace kelvane_launcher_ui::toolkit
