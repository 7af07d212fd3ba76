#include "desktop_host.hpp"

#include "kelvane_launcher_native/login.hpp"

#if defined(__linux__)
#include <gio/gio.h>
#endif

namespace orvik_launcher {

bool system_reduce_motion() {
#if defined(__linux__)
  // The desktop's "enable-animations" switch (GNOME and the desktops that
  // share its settings). Looked up afresh on every call: the settings
  // backend answers from its own store, so a change made while the launcher
  // runs shows at the next call. Without the schema, animations are on.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduce = false;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    reduce = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduce;
#else
  // On macOS the preference is the shared workspace's
  // accessibilityDisplayShouldReduceMotion, which this build cannot reach.
  return false;
#endif
}

void DesktopHost::notify(std::string_view title, std::string_view body) const {
  notifications::notify_in_background(services_.sender, *services_.identity, title, body);
}

std::optional<bool> DesktopHost::login_item() const { return kelvane_launcher_native::login::is_enabled(); }

kelvane_base::Status DesktopHost::set_login_item(bool enabled) const {
  return kelvane_launcher_native::login::set_enabled(enabled);
}

bool DesktopHost::reduce_motion() const {
  return services_.reduce_motion ? services_.reduce_motion() : false;
}

}  // namespace orvik_launcher
