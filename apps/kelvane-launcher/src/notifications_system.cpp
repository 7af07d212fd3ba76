// The system's notification service. On Linux it is libnotify, which talks
// to the desktop's notification daemon over the session bus; the bundle
// identifier becomes the application name libnotify registers with.
#include "notifications.hpp"

#if defined(__linux__)
#include <libnotify/notify.h>
#endif

#include <mutex>
#include <string>

namespace orvik_launcher::notifications {

namespace {

#if defined(__linux__)

class LibNotify final : public Sender {
 public:
  kelvane_base::Status register_app(std::string_view bundle_id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!notify_init(std::string(bundle_id).c_str()))
      return kelvane_base::fail("the notification library could not start");
    return kelvane_base::ok();
  }

  kelvane_base::Status show(const Notification& n) override {
    // libnotify keeps process-wide state (its bus connection and server
    // capabilities); one notification at a time keeps it consistent.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!notify_is_initted()) return kelvane_base::fail("the notification library is not started");
    NotifyNotification* note = notify_notification_new(n.title.c_str(), n.body.c_str(), nullptr);
    if (note == nullptr) return kelvane_base::fail("couldn't create the notification");
    notify_notification_set_app_name(note, n.app_name.c_str());
    GError* error = nullptr;
    const bool shown = notify_notification_show(note, &error);
    std::string message;
    if (!shown) message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    g_object_unref(G_OBJECT(note));
    if (!shown) return kelvane_base::fail(std::move(message));
    return kelvane_base::ok();
  }

 private:
  std::mutex mutex_;
};

#else

class Unavailable final : public Sender {
 public:
  kelvane_base::Status register_app(std::string_view) override {
    return kelvane_base::fail("no notification service in this build");
  }
  kelvane_base::Status show(const Notification&) override {
    return kelvane_base::fail("no notification service in this build");
  }
};

#endif

}  // namespace

std::shared_ptr<Sender> system_sender() {
#if defined(__linux__)
  static const std::shared_ptr<Sender>& sender = *new std::shared_ptr<Sender>(std::make_shared<LibNotify>());
#else
  static const std::shared_ptr<Sender>& sender = *new std::shared_ptr<Sender>(std::make_shared<Unavailable>());
#endif
  return sender;
}

}  // namespace orvik_launcher::notifications
