/*
 * Takes in three kinds of backend event about the computer and what can run on it, and stores the
 * result in the launcher's state. The rollback and fit events return true, even when their id
 * matches no entry; a machine report and any other event return false.
 */
#include "kelvane_launcher_ui/state/app.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"

namespace kelvane_launcher_ui::app {

namespace ev = kelvane_launcher_core::protocol::event;

bool LauncherUi::handle_machine_event(const toolkit::Context& ctx, core::protocol::Event event) {
  if (auto* report = std::get_if<ev::MachineReport>(&event)) {
    auto profile = ov_machine::model::Profile::from_json(report->report);
    // An unreadable report leaves the last readable description in place.
    if (profile.ok()) machine = std::move(*profile);
    else
      toast(ctx, std::string(i18n::translate::t(language, "The computer report could not be read.")), true);
    return false;
  }
  if (auto* rollback = std::get_if<ev::RollbackAvailable>(&event)) {
    if (auto* e = entry(rollback->id)) e->rollback_available = rollback->available;
    return true;
  }
  if (auto* fit = std::get_if<ev::FitReport>(&event)) {
    // A new report replaces the earlier judgement whole, reasons and blocked flag together.
    if (auto* e = entry(fit->id)) e->fit = model::BuildFit{std::move(fit->reasons), fit->blocked};
    return true;
  }
  return false;
}

}  // namespace kelvane_launcher_ui::app
