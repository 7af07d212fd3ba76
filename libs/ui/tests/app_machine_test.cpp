/*
 * Exercises how the window state takes in backend events about the computer: a machine report, a
 * rollback flag and a fit report. Most tests pass an event straight to handle_machine_event, then
 * check both the state it leaves and its result, which is true for rollback and fit events and
 * false for machine reports and events it does not handle. The last test goes through deliver()
 * instead, where a whole frame runs and counted events show up as a host notification.
 */
#include "app_support.hpp"

namespace {

using namespace app_test;
using ov_machine::model::Profile;
using AppMachine = AppFixture;

Profile profile(std::uint64_t ram_mb) {
  Profile p;
  p.os = ov_machine::model::Os::Macos;
  p.os_version = "14.4";
  p.native_arch = ov_machine::model::Arch::Arm64;
  p.process_arch = ov_machine::model::Arch::Arm64;
  p.ram_mb = ram_mb;
  return p;
}

TEST_F(AppMachine, AReadableReportReplacesTheComputerQuietly) {
  make();
  EXPECT_FALSE(ui->handle_machine_event(harness.ctx(), ev::MachineReport{profile(8192).to_compact_json()}));
  EXPECT_EQ(ui->machine, profile(8192));
  // Whitespace around the JSON is accepted, and the pretty form has to give the same profile as
  // the compact one.
  EXPECT_FALSE(ui->handle_machine_event(harness.ctx(), ev::MachineReport{"\n  " + profile(16384).to_pretty_json() + " \n"}));
  EXPECT_EQ(ui->machine, profile(16384));
  EXPECT_TRUE(ui->toasts.empty());
}

TEST_F(AppMachine, AnUnreadableReportIsAnErrorToastAndKeepsTheFormerOne) {
  make();
  const std::string good = profile(8192).to_compact_json();
  // Beyond plain rubbish, the list holds near misses: a good report with trailing text, an object
  // without any fields, a good report that lost its closing brace, and one wrapped in an array.
  const std::string bad[] = {"", "   ", good + " x", "not json", "{}", good.substr(0, good.size() - 1),
                             "[" + good + "]"};
  for (const auto& text : bad) {
    SCOPED_TRACE(text);
    // All texts share one window, so each round starts clean. The text is tried with no report
    // held and again after a good one; the good report adds no toast, so two failures give two
    // toasts and the second sits at index 1.
    ui->machine.reset();
    ui->toasts.clear();
    EXPECT_FALSE(ui->handle_machine_event(harness.ctx(), ev::MachineReport{text}));
    EXPECT_FALSE(ui->machine);
    ui->handle_machine_event(harness.ctx(), ev::MachineReport{good});
    EXPECT_FALSE(ui->handle_machine_event(harness.ctx(), ev::MachineReport{text}));
    EXPECT_EQ(ui->machine, profile(8192));
    ASSERT_EQ(ui->toasts.size(), 2u);
    EXPECT_EQ(ui->toasts[1].text, "The computer report could not be read.");
    EXPECT_TRUE(ui->toasts[1].error);
  }
}

TEST_F(AppMachine, RollbackAvailabilityFollowsTheEvents) {
  make();
  // The flag goes both up and down, and the loop ends on true, which the check with the upper-case
  // key below relies on.
  for (bool available : {false, true, false, true}) {
    EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::RollbackAvailable{"ovstudio", available}));
    EXPECT_EQ(ui->entry("ovstudio")->rollback_available, available);
  }
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::RollbackAvailable{"OVSTUDIO", false}));
  EXPECT_TRUE(ui->entry("ovstudio")->rollback_available) << "identifiers compare exactly";
}

TEST_F(AppMachine, EachFitReportReplacesTheFormerFit) {
  make();
  using kelvane_launcher_ui::model::BuildFit;
  const std::vector<std::pair<std::string, std::string>> blocked = {{"Needs macOS 14", "يتطلب macOS 14"},
                                                                    {"Needs 8 GB", "يتطلب 8 غيغابايت"}};
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::FitReport{"ovstudio", blocked, true}));
  EXPECT_EQ(ui->entry("ovstudio")->fit, (BuildFit{blocked, true}));
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::FitReport{"ovstudio", {{"Slow", "بطيء"}}, false}));
  EXPECT_EQ(ui->entry("ovstudio")->fit, (BuildFit{{{"Slow", "بطيء"}}, false}));
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::FitReport{"ovstudio", {}, false}));
  EXPECT_EQ(ui->entry("ovstudio")->fit, (BuildFit{{}, false})) << "a fit without reasons is kept too";

  const auto before = ui->entries;
  // An unknown key and a differently cased one still return true, but neither may put the blocked
  // fit on ovstudio.
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::FitReport{"nobody", blocked, true}));
  EXPECT_TRUE(ui->handle_machine_event(harness.ctx(), ev::FitReport{"OvStudio", blocked, true}));
  EXPECT_EQ(ui->entry("ovstudio")->fit, (BuildFit{{}, false}));
}

TEST_F(AppMachine, OtherEventsAreDroppedUncounted) {
  make();
  EXPECT_FALSE(ui->handle_machine_event(harness.ctx(), ev::InstalledState{"ovstudio", installed_at("1.0.0")}));
  EXPECT_FALSE(ui->entry("ovstudio")->installed);
}

TEST_F(AppMachine, FitAndRollbackEventsCountForTheFrame) {
  Settings s = english();
  make(s);
  start();
  // Applied directly rather than pushed to the backend, so an update is already there when the
  // first delivered frame runs.
  for (auto& e : update_for("ovstudio")) ui->apply_event(harness.ctx(), std::move(e));
  deliver({ev::MachineReport{profile(1).to_compact_json()}});
  EXPECT_TRUE(host.notifications.empty()) << "a computer report does not count";
  deliver({ev::RollbackAvailable{"ovnotes", true}});
  EXPECT_EQ(host.notifications.size(), 1u);
}

}  // namespace
