#include "desktop_host.hpp"

#include "kelvane_launcher_native/login.hpp"

namespace orvik_launcher {

bool system_reduce_motion() {
  // The preference is a macOS one (the shared workspace's
  // accessibilityDisplayShouldReduceMotion); this build has no reader for it.
  return false;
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
