#pragma once
// Desktop notifications. Each one is shown on a short-lived thread of its
// own so the window thread never waits on the notification service. The
// launcher registers itself once per process as the sending application;
// whatever the outcome, every later notification is still attempted.
#include "kelvane_base/result.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvik_launcher::notifications {

inline constexpr std::string_view target = "OrvikLauncher::notifications";

struct Notification {
  std::string title;
  std::string body;
  // The display name of the launcher, shown as the sending application.
  std::string app_name;
  bool operator==(const Notification&) const = default;
};

// The system's notification service. Called from notification threads, at
// times from several at once.
class Sender {
 public:
  virtual ~Sender() = default;
  // Registers the sending application by its bundle identifier.
  virtual kelvane_base::Status register_app(std::string_view bundle_id) = 0;
  virtual kelvane_base::Status show(const Notification& notification) = 0;
};

// This system's service (libnotify on Linux). Without a notification daemon
// or session bus, showing fails with the service's error text.
std::shared_ptr<Sender> system_sender();

// The outcome of registering the sending application: tried once, by the
// first thread that gets there; a thread arriving meanwhile waits for it.
class Identity {
 public:
  // Nothing on success, else the error text. A failure is logged once, at
  // warn level, as "notification identity {bundle id}: {error}".
  const std::optional<std::string>& claim(Sender& sender, std::string_view bundle_id);

 private:
  std::once_flag once_;
  std::optional<std::string> outcome_;
};

// The process's one registration outcome.
Identity& claimed();

// What one notification thread does: claim the identity with the
// launcher's bundle identifier, build the notification with the active
// catalog's launcher name, show it; a failure is logged at warn level as
// "notification: {error}" and never retried.
void deliver(Sender& sender, Identity& identity, std::string title, std::string body);

// Copies the texts and runs deliver on a detached thread of its own.
void notify_in_background(std::shared_ptr<Sender> sender, Identity& identity, std::string_view title,
                          std::string_view body);

}  // namespace orvik_launcher::notifications
