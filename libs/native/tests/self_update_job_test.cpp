// The launcher's update of itself, driven through the protocol.
#include <gtest/gtest.h>

#include <thread>

#include "install_support.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/self_update_job.hpp"
#include "servers.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace phase = kelvane_launcher_core::protocol::job_phase;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
namespace self_update = kelvane_launcher_native::self_update;

const kelvane_launcher_core::catalog::provider::Catalog& open_catalog() {
  static const kelvane_launcher_core::catalog::provider::Catalog c = [] {
    auto copy = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    copy.branded = false;
    return copy;
  }();
  return c;
}

TEST(SelfUpdate, RelaunchScriptIsTheOneLineWaitThenOpen) {
  EXPECT_EQ(self_update::kRelaunchScript.size(), 113u);
  auto args = self_update::relaunch_arguments(42, "/usr/bin/open", "/Applications/X.app");
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[0], "-c");
  EXPECT_EQ(args[2], "sh");
  EXPECT_EQ(args[3], "42");
  // The script itself, run by the real shell: a finished process is not
  // waited for, and the program gets the target.
  test_support::TempDir dir;
  fs::path out = dir / "ran";
  std::string cmd = "/bin/sh -c '" + std::string(self_update::kRelaunchScript) + "' sh 999999 /bin/sh -c 'echo \"$0\" > " +
                    out.string() + "' target";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(test_support::read_file(out), "target\n");
}

TEST(SelfUpdate, StillInstallingMessageNamesTheAppsOnce) {
  struct Case {
    std::vector<std::string> names;
    std::string text;
  } cases[] = {
      {{"another app", "another app"},
       "Orvik Launcher didn't restart to update: another app was still installing. Answer or close any password "
       "prompt, let it finish or cancel it, then press Update and restart again."},
      {{"Orvik Studio", "Orvik Notes"},
       "Orvik Launcher didn't restart to update: Orvik Notes, Orvik Studio were still installing. Answer or close "
       "any password prompt, let them finish or cancel them, then press Update and restart again."},
  };
  for (const auto& c : cases) EXPECT_EQ(self_update::still_installing_message(c.names), c.text);
}

struct LauncherRig {
  install_support::FakeMac mac;
  test_support::TempDir served;
  servers::Nginx nginx{served.path(), ""};
  fs::path own = mac.applications() / "Orvik Launcher.app";
  std::unique_ptr<NativeBackend> backend;

  explicit LauncherRig(std::chrono::milliseconds wait_limit = std::chrono::seconds(600)) {
    (void)kelvane_launcher_core::catalog::provider::ACTIVE.set(open_catalog());
    install_support::write_app(own, {"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "0.1.0",
                                     std::string(kelvane_build::signing_team)});
    Config c;
    c.paths = mac.paths();
    c.http_options = kelvane_launcher_native::http::Options{};
    c.own_install_given = true;
    c.own_install = self_update::AppBundle{own};
    c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                          kelvane_launcher_core::platform::Arch::X64};
    c.warm_profile = false;
    c.relaunch_opener = "/bin/true";
    c.other_jobs_limit = wait_limit;
    kelvane_launcher_native::detect::Roots roots;
    roots.system = mac.applications();
    c.detect_roots = roots;
    backend = std::make_unique<NativeBackend>([] {}, c);
    auto image = install_support::make_image(
        served.path(), "ovlauncher-9.0.0-macos-universal.dmg",
        {{"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "9.0.0",
          std::string(kelvane_build::signing_team), false, false, "9.0.0"}});
    image.asset.url = nginx.url("/" + image.asset.name);
    backend->shared()->launcher_update.set(install_support::release_of("9.0.0", image.asset));
  }

  std::vector<Event> until_end() {
    std::vector<Event> out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (auto& e : backend->poll()) {
        bool end = std::holds_alternative<ev::Quit>(e) || std::holds_alternative<ev::Outcome>(e);
        out.push_back(std::move(e));
        if (end) return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the update did not end";
    return out;
  }
};

TEST(SelfUpdate, UpdateInstallsOverTheRunningCopyRecordsItAndAsksToQuit) {
  LauncherRig rig;
  ASSERT_TRUE(rig.nginx.ok());
  auto caps = rig.backend->capabilities();
  EXPECT_TRUE(caps.can_self_update);
  rig.backend->send(cmd::UpdateLauncher{});
  rig.backend->send(cmd::UpdateLauncher{});  // the second is dropped while the first runs
  auto events = rig.until_end();
  ASSERT_TRUE(std::holds_alternative<ev::Quit>(events.back()));
  bool installing = false;
  for (const auto& e : events) {
    if (const auto* p = std::get_if<ev::JobProgress>(&e)) {
      EXPECT_EQ(p->id, "ovlauncher");
      installing = installing || std::holds_alternative<phase::Installing>(p->phase);
    }
  }
  EXPECT_TRUE(installing);
  EXPECT_EQ(install_support::read_marker(rig.own), "9.0.0");
  auto record = test_support::read_file(rig.mac.paths().data / "self-update.txt");
  EXPECT_EQ(record.substr(0, 7), "v9.0.0\n");
  EXPECT_TRUE(rig.backend->shared()->restarting.load());
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(rig.backend->poll().empty());
}

TEST(SelfUpdate, OtherJobsHoldTheRestartAndAGiveUpLeavesEverythingFree) {
  LauncherRig rig(std::chrono::milliseconds(300));
  ASSERT_TRUE(rig.nginx.ok());
  rig.backend->shared()->jobs.with([](auto& j) {
    j["ovnotes"] = kelvane_launcher_native::http::Stop{};
    j["gone-product"] = kelvane_launcher_native::http::Stop{};
  });
  rig.backend->send(cmd::UpdateLauncher{});
  auto events = rig.until_end();
  const auto& outcome = std::get<ev::Outcome>(events.back());
  EXPECT_EQ(outcome.id, "ovlauncher");
  EXPECT_EQ(outcome.result.error(),
            "Orvik Launcher didn't restart to update: Orvik Notes, another app were still installing. Answer or "
            "close any password prompt, let them finish or cancel them, then press Update and restart again.");
  int waiting = 0;
  for (const auto& e : events) {
    if (const auto* p = std::get_if<ev::JobProgress>(&e)) waiting += std::holds_alternative<phase::Waiting>(p->phase);
  }
  EXPECT_EQ(waiting, 1);
  EXPECT_FALSE(rig.backend->shared()->restarting.load());
  EXPECT_EQ(rig.backend->shared()->jobs.get().size(), 2u);  // only the launcher's own entry went
  EXPECT_EQ(install_support::read_marker(rig.own), "build");
}

TEST(SelfUpdate, ACancelDuringTheWaitEndsTheUpdateAndKeepsTheInstaller) {
  LauncherRig rig;
  ASSERT_TRUE(rig.nginx.ok());
  rig.backend->shared()->jobs.with([](auto& j) { j["ovnotes"] = kelvane_launcher_native::http::Stop{}; });
  rig.backend->send(cmd::UpdateLauncher{});
  std::vector<Event> events;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : rig.backend->poll()) {
      if (const auto* p = std::get_if<ev::JobProgress>(&e)) waiting = std::holds_alternative<phase::Waiting>(p->phase);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(waiting);
  rig.backend->send(cmd::Cancel{"ovlauncher"});
  events = rig.until_end();
  const auto& outcome = std::get<ev::Outcome>(events.back());
  EXPECT_EQ(outcome.id, "ovlauncher");
  EXPECT_EQ(outcome.result.error(), "cancelled");
  EXPECT_TRUE(fs::exists(rig.mac.paths().cache / "downloads" / "ovlauncher-9.0.0-macos-universal.dmg"));
  EXPECT_FALSE(rig.backend->shared()->restarting.load());
}

}  // namespace
