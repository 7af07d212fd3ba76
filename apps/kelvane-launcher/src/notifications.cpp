/*
 * Hands a notification's texts to a detached thread, which registers the application through a
 * shared identity and then shows the notification. The thread's own shared pointer keeps the
 * sender alive meanwhile. Failures returned by the sender end as log warnings.
 */
#include "notifications.hpp"

#include "kelvane_base/log.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <exception>

namespace orvik_launcher::notifications {

namespace log = kelvane_base::log;

const std::optional<std::string>& Identity::claim(Sender& sender, std::string_view bundle_id) {
  std::call_once(once_, [&] {
    auto registered = sender.register_app(bundle_id);
    if (registered.ok()) return;
    // Written only inside call_once, so callers can read the returned reference without a lock.
    outcome_ = registered.error();
    log::warn(target, "notification identity {}: {}", bundle_id, registered.error());
  });
  return outcome_;
}

Identity& claimed() {
  // Never destroyed, so a detached thread still running at exit can use it.
  static Identity& identity = *new Identity;
  return identity;
}

void deliver(Sender& sender, Identity& identity, std::string title, std::string body) {
  // The outcome only decides the one warning; the notification is tried anyway.
  (void)identity.claim(sender, kelvane_build::app_id);
  Notification n{std::move(title), std::move(body),
                 std::string(kelvane_launcher_core::catalog::provider::current().launcher.name)};
  auto shown = sender.show(n);
  if (!shown.ok()) log::warn(target, "notification: {}", shown.error());
}

void notify_in_background(std::shared_ptr<Sender> sender, Identity& identity, std::string_view title,
                          std::string_view body) {
  try {
    // The views may dangle once the caller returns, hence the string copies; identity is captured
    // by reference and must outlive the thread.
    kelvane_base::threads::spawn_detached(
        "", [sender = std::move(sender), &identity, title = std::string(title), body = std::string(body)]() mutable {
          deliver(*sender, identity, std::move(title), std::move(body));
        });
  } catch (const std::exception& e) {
    log::warn(target, "notification: couldn't start its thread ({})", e.what());
  }
}

}  // namespace orvik_launcher::notifications
