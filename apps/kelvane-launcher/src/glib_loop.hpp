#pragma once
// Ending a GLib loop that runs on a thread of its own, from another thread.
#if defined(__linux__)

#include <glib.h>

namespace orvik_launcher::glib_loop {

// Quits from inside the loop: a quit sent before g_main_loop_run has started
// is forgotten by it, and the join that follows would wait for ever.
inline void quit_from_inside(GMainLoop* loop, GMainContext* context) {
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop, nullptr);
  g_source_attach(quit, context);
  g_source_unref(quit);
}

}  // namespace orvik_launcher::glib_loop

#endif
