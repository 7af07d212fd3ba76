/*
 * Queues short-lived toast messages and announces newly found updates through the host. Each toast
 * carries its own end time, counted from the shared frame_time. Announcements are remembered in
 * settings.notified as one release label per app, which keeps a later pass from announcing the
 * same label again.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"

namespace kelvane_launcher_ui::app {

namespace tr = i18n::translate;

void LauncherUi::toast(const toolkit::Context& ctx, std::string text, bool error) {
  // The overload below counts the end time from frame_time, so it has to be brought up to this
  // input's time first; a stale value would cut the toast short.
  frame_time = ctx.input_time();
  toast(std::move(text), error);
}

void LauncherUi::toast(std::string text, bool error) {
  const double lasts = error ? ERROR_TOAST_SECONDS : TOAST_SECONDS;
  toasts.push_back(Toast{std::move(text), frame_time + lasts, error});
  // The newest toast is always shown; the oldest makes room, whatever its kind.
  while (toasts.size() > MAX_TOASTS) toasts.erase(toasts.begin());
}

void LauncherUi::notify_new_updates(const Host& host) {
  struct Pending {
    std::string id;
    std::string name;
    std::string label;
  };
  std::vector<Pending> pending;
  for (const auto& e : entries) {
    std::string id(e.key());
    // A hidden app is skipped before anything is recorded, so its update can still be announced
    // once the app is shown again.
    if (settings.hidden.contains(id)) continue;
    if (status_of(e) != model::Status::UpdateAvailable) continue;
    const auto* release = e.found_release();
    if (!release) continue;
    std::string label = release_label(e, *release);
    // The label is compared as well as the id: an app already announced is announced again as soon
    // as its release label differs.
    if (auto it = settings.notified.find(id); it != settings.notified.end() && it->second == label) continue;
    pending.push_back({std::move(id), std::string(e.product->name), std::move(label)});
  }
  if (pending.empty()) return;

  if (settings.notify) {
    if (pending.size() == 1) {
      const auto& p = pending.front();
      host.notify(tr::fmt(tr::t(language, "{name} {v} is available"), {{"name", p.name}, {"v", p.label}}),
                  tr::t(language, "Open Orvik Launcher to update."));
    } else {
      std::string body;
      for (const auto& p : pending) {
        if (!body.empty()) body += ", ";
        body += p.name;
        body += ' ';
        body += p.label;
      }
      host.notify(tr::trn(language, pending.size(), "{n} update is available", "{n} updates are available"),
                  body);
    }
  }
  // Recorded also while notifications are off, so turning them on later
  // does not announce what arrived meanwhile.
  for (auto& p : pending) settings.notified[std::move(p.id)] = std::move(p.label);
}

}  // namespace kelvane_launcher_ui::app
