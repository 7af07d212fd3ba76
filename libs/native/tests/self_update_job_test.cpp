// The launcher's update of itself, driven through the protocol.
#include <gtest/gtest.h>

#include <thread>

#include "install_support.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/self_update_job.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "poll_support.hpp"
#include "servers.hpp"
#include "signed_site_support.hpp"
#include "test_support.hpp"

#include <signal.h>
#include <unistd.h>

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
  servers::Nginx nginx{served.path(), "", nullptr, true};
  fs::path own = mac.applications() / "Orvik Launcher.app";
  Config config;
  kelvane_launcher_core::release::Asset asset;
  std::unique_ptr<NativeBackend> backend;

  explicit LauncherRig(std::chrono::milliseconds wait_limit = std::chrono::seconds(600)) {
    (void)kelvane_launcher_core::catalog::provider::ACTIVE.set(open_catalog());
    install_support::write_app(own, {"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "0.1.0",
                                     std::string(kelvane_build::signing_team)});
    config.paths = mac.paths();
    config.http_options = kelvane_launcher_native::http::Options{};
    config.own_install_given = true;
    config.own_install = self_update::AppBundle{own};
    config.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                               kelvane_launcher_core::platform::Arch::X64};
    config.warm_profile = false;
    config.relaunch_opener = "/bin/true";
    config.other_jobs_limit = wait_limit;
    kelvane_launcher_native::detect::Roots roots;
    roots.system = mac.applications();
    config.detect_roots = roots;
    auto image = install_support::make_image(
        served.path(), "ovlauncher-9.0.0-macos-universal.dmg",
        {{"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "9.0.0",
          std::string(kelvane_build::signing_team), false, false, "9.0.0"}});
    asset = image.asset;
    asset.url = nginx.url("/" + asset.name);
    start();
  }

  // A backend, as a start of the launcher makes one, that a check has told of
  // the newer launcher.
  void start() {
    backend = std::make_unique<NativeBackend>([] {}, config);
    backend->shared()->launcher_update.set(install_support::release_of("9.0.0", asset));
  }

  // The requests nginx logged for the installer. nginx logs a request when
  // it ends, so a request made now, once logged, says every earlier one is.
  std::size_t installer_requests() const {
    auto http = kelvane_launcher_native::http::Http::create(kelvane_launcher_native::http::Options{});
    EXPECT_TRUE(http.ok());
    if (http.ok()) (void)http->get_text(nginx.url("/after"));
    auto count = [&](const std::string& path) {
      std::size_t n = 0;
      for (const auto& line : nginx.access_log()) n += line.rfind("GET " + path + " ", 0) == 0;
      return n;
    };
    EXPECT_TRUE(poll_support::wait_for([&] { return count("/after") > 0; }, std::chrono::seconds(10)));
    return count("/" + asset.name);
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
  // The second update left no trace once everything it could start has ended.
  ASSERT_TRUE(poll_support::settle(*rig.backend));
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

// However an attempt ends before the new copy is in place (the user's
// Cancel or a quit while the disk image is being opened, or an image that
// cannot be opened), the checked installer stays in the download folder; the
// next attempt, after a restart too, installs from it without fetching it
// again, and only the installed update lets it go.
TEST(SelfUpdate, AnUpdateStoppedOrFailedBeforeItsInstallKeepsTheInstallerForTheNextAttempt) {
  enum class End { Cancel, Quit, Failure };
  for (End end : {End::Cancel, End::Quit, End::Failure}) {
    SCOPED_TRACE(end == End::Cancel ? "cancel" : end == End::Quit ? "quit" : "failure");
    LauncherRig rig;
    ASSERT_TRUE(rig.nginx.ok());
    const fs::path installer = rig.mac.paths().cache / "downloads" / rig.asset.name;
    {
      test_support::ScopedEnv trouble(end == End::Failure ? "FAKE_HDIUTIL_ATTACH_FAIL" : "FAKE_HDIUTIL_ATTACH_HANG",
                                      end == End::Failure ? "5" : "1");
      rig.backend->send(cmd::UpdateLauncher{});
      if (end == End::Failure) {
        const auto events = rig.until_end();
        ASSERT_TRUE(std::holds_alternative<ev::Outcome>(events.back()));
        EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error().rfind("couldn't open the disk image", 0), 0u)
            << std::get<ev::Outcome>(events.back()).result.error();
      } else {
        // The disk image is being opened: the installer was fetched and checked.
        ASSERT_TRUE(poll_support::wait_for([&] { return !rig.mac.calls_of("hdiutil").empty(); }));
        if (end == End::Cancel) {
          rig.backend->send(cmd::Cancel{"ovlauncher"});
          EXPECT_EQ(std::get<ev::Outcome>(rig.until_end().back()).result.error(), "cancelled");
        } else {
          EXPECT_TRUE(rig.backend->stop_workers());
          rig.start();
        }
      }
    }
    EXPECT_EQ(install_support::read_marker(rig.own), "build");
    ASSERT_TRUE(fs::is_regular_file(installer));
    EXPECT_EQ(install_support::sha256sum(installer), *rig.asset.sha256);

    rig.backend->send(cmd::UpdateLauncher{});
    ASSERT_TRUE(std::holds_alternative<ev::Quit>(rig.until_end().back()));
    EXPECT_EQ(install_support::read_marker(rig.own), "9.0.0");
    EXPECT_FALSE(fs::exists(installer)) << "the installed update keeps no installer";
    EXPECT_EQ(rig.installer_requests(), 1u) << "the second attempt fetched the installer again";
  }
}

// ---- the signed-catalog mode: the launcher's own channel offers a newer
// signed release; the check announces it and the update installs it.

// The processes started by this test process whose arguments are exactly `argv`.
std::vector<pid_t> children_running(const std::vector<std::string>& argv) {
  std::vector<pid_t> out;
  for (const auto& process : test_support::processes()) {
    if (process.parent != ::getpid()) continue;
    std::string cmdline = test_support::read_file("/proc/" + std::to_string(process.pid) + "/cmdline");
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i < cmdline.size(); ++i) {
      if (cmdline[i] == '\0') {
        args.push_back(cmdline.substr(start, i - start));
        start = i + 1;
      }
    }
    if (args == argv) out.push_back(process.pid);
  }
  return out;
}

struct SignedLauncherRig {
  // The running copy says it is 0.4.1, whatever this build's own version.
  test_support::ScopedEnv pretend{"KELVANE_LAUNCHER_PRETEND_VERSION", "0.4.1"};
  install_support::FakeMac mac;
  signed_site::Site env;
  // The built-in channel's address, pointed at the site.
  test_support::ScopedEnv feed{"OVLAUNCHER_FEED", env.site().channel_base("core")};
  kelvane_native_testing::P256Key core_key = kelvane_native_testing::P256Key::generate();
  fs::path own = mac.applications() / "Orvik Launcher.app";
  fs::path opener = install_support::fixtures() / "open";
  signed_site::Notes notes;
  std::unique_ptr<NativeBackend> backend;
  std::vector<Event> checked;

  kelvane_native_testing::Build launcher;

  SignedLauncherRig() {
    install_support::write_app(own, {"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "0.4.1",
                                     std::nullopt, false, false, "running"});
    launcher.product = "ovlauncher";
    launcher.platform = "macos-x64";
    launcher.version = "9.0.0";
    launcher.file = "ovlauncher-9.0.0.dmg";
    launcher.app = {"Orvik Launcher.app", install_support::bundle_id("ovlauncher"), "9.0.0", "signed-9"};
    env.site().add_build("core", launcher);
    env.site().publish_index("core", kelvane_native_testing::signer(core_key),
                             {signed_site::now() - 10, signed_site::now() + 3600});
    notes = signed_site::publish_notes(env, "notes");

    Config c = signed_site::backend_config(env, mac.paths(), mac.applications());
    c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                          kelvane_launcher_core::platform::Arch::X64};
    c.own_install = self_update::AppBundle{own};
    c.relaunch_opener = opener.string();
    auto anchors = std::make_shared<kelvane_launcher_native::ov_channel::Anchors>();
    anchors->channel_key = core_key.public_b64();
    anchors->tamsel = kelvane_launcher_native::ov_channel::Anchors::builtin().tamsel;
    c.channel_anchors = anchors;
    backend = std::make_unique<NativeBackend>([] {}, c);
    backend->send(cmd::ConfigureRepositories{{ov_launcher_feed::repositories::core_repository(), notes.repository()}});
    backend->send(cmd::CheckForUpdates{true});
    checked = until([](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); });
  }

  std::vector<Event> until(const std::function<bool(const Event&)>& done) {
    return poll_support::until(*backend, done, std::chrono::seconds(30));
  }
  std::vector<Event> until_update_ends() {
    return until([](const Event& e) {
      const auto* o = std::get_if<ev::Outcome>(&e);
      return std::holds_alternative<ev::Quit>(e) || (o != nullptr && o->id == "ovlauncher");
    });
  }
  std::optional<kelvane_launcher_core::release::Release> announced() const {
    for (const auto& e : checked) {
      if (const auto* u = std::get_if<ev::LauncherUpdate>(&e)) return u->release;
    }
    return std::nullopt;
  }
  kelvane_launcher_native::manifest::Manifest manifest_file() {
    return kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
  }
};

bool signed_mode() { return kelvane_launcher_core::catalog::provider::current().branded; }

TEST(SelfUpdate, SignedCheckAnnouncesTheNewerLauncherAndTheUpdateRestartsIntoIt) {
  ASSERT_TRUE(signed_mode()) << "another test left its catalog active";
  SignedLauncherRig rig;
  ASSERT_TRUE(rig.env.ok());
  auto release = rig.announced();
  ASSERT_TRUE(release);
  ASSERT_TRUE(release->version);
  EXPECT_EQ(release->version->major, 9u);
  EXPECT_EQ(rig.backend->shared()->launcher_update.get(), release);

  rig.backend->send(cmd::UpdateLauncher{});
  auto events = rig.until_update_ends();
  if (const auto* o = std::get_if<ev::Outcome>(&events.back())) FAIL() << o->result.error();
  ASSERT_TRUE(std::holds_alternative<ev::Quit>(events.back()));
  bool downloading = false, installing = false;
  for (const auto& e : events) {
    if (const auto* p = std::get_if<ev::JobProgress>(&e)) {
      EXPECT_EQ(p->id, "ovlauncher");
      downloading = downloading || std::holds_alternative<phase::Downloading>(p->phase);
      installing = installing || std::holds_alternative<phase::Installing>(p->phase);
    }
  }
  EXPECT_TRUE(downloading && installing);
  EXPECT_EQ(install_support::read_marker(rig.own), "signed-9");
  EXPECT_TRUE(rig.backend->shared()->restarting.load());
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  // Recorded in the file and in the backend's own copy of the manifest.
  auto manifest = rig.manifest_file();
  auto record = manifest.apps.find("ovlauncher");
  ASSERT_NE(record, manifest.apps.end());
  EXPECT_EQ(fs::canonical(record->second.path), fs::canonical(rig.own));
  EXPECT_TRUE(rig.backend->shared()->manifest.get().apps.contains("ovlauncher"));
  EXPECT_EQ(test_support::read_file(rig.mac.paths().data / "self-update.txt").rfind(release->tag + "\n", 0), 0u);
  EXPECT_FALSE(fs::exists(rig.mac.paths().cache / "downloads" / "ovlauncher-9.0.0.dmg"));

  // The restart script waits for this process and then opens the new copy.
  // A child that is still inside its exec shows no arguments yet, however
  // soon its start returned: so it is looked for again, for a while.
  const std::vector<std::string> script{"/bin/sh", "-c", std::string(self_update::kRelaunchScript), "sh",
                                        std::to_string(::getpid()), rig.opener.string(),
                                        record->second.path.string()};
  auto scripts = children_running(script);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (scripts.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    scripts = children_running(script);
  }
  ASSERT_EQ(scripts.size(), 1u);
  // The new copy must not inherit the pretended version of this one.
  std::string environment = test_support::read_file("/proc/" + std::to_string(scripts[0]) + "/environ");
  ::kill(scripts[0], SIGTERM);
  EXPECT_FALSE(environment.empty());
  EXPECT_EQ(environment.find("KELVANE_LAUNCHER_PRETEND_VERSION="), std::string::npos);
  EXPECT_TRUE(rig.mac.calls_of("open").empty());
}

TEST(SelfUpdate, SignedUpdateRefusesAnInstallerThatIsNotTheSignedOne) {
  ASSERT_TRUE(signed_mode()) << "another test left its catalog active";
  SignedLauncherRig rig;
  ASSERT_TRUE(rig.env.ok());
  ASSERT_TRUE(rig.announced());
  // One byte of the served installer changes after the index was signed.
  fs::path served = rig.env.site().file_path("core", rig.launcher);
  std::string bytes = test_support::read_file(served);
  bytes[bytes.size() / 2] ^= 0x01;
  test_support::write_file(served, bytes);

  rig.backend->send(cmd::UpdateLauncher{});
  auto events = rig.until_update_ends();
  const auto* outcome = std::get_if<ev::Outcome>(&events.back());
  ASSERT_NE(outcome, nullptr);
  ASSERT_FALSE(outcome->result.ok());
  EXPECT_EQ(outcome->result.error(), "the download doesn't match its published checksum, so it wasn't installed");
  EXPECT_EQ(install_support::read_marker(rig.own), "running");
  EXPECT_FALSE(rig.manifest_file().apps.contains("ovlauncher"));
  EXPECT_FALSE(fs::exists(rig.mac.paths().data / "self-update.txt"));
  EXPECT_TRUE(rig.mac.calls_of("hdiutil").empty());
  EXPECT_FALSE(rig.backend->shared()->restarting.load());
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
}

TEST(SelfUpdate, SignedUpdateFailingAfterItsInstallKeepsTheLauncherRecordThroughALaterJob) {
  ASSERT_TRUE(signed_mode()) << "another test left its catalog active";
  SignedLauncherRig rig;
  ASSERT_TRUE(rig.env.ok());
  ASSERT_TRUE(rig.announced());
  // The record of the update cannot be written: the new copy is installed
  // and recorded, the restart is not scheduled.
  fs::create_directories(rig.mac.paths().data / "self-update.txt" / "in-the-way");
  rig.backend->send(cmd::UpdateLauncher{});
  auto events = rig.until_update_ends();
  const auto* outcome = std::get_if<ev::Outcome>(&events.back());
  ASSERT_NE(outcome, nullptr);
  EXPECT_FALSE(outcome->result.ok());
  EXPECT_EQ(install_support::read_marker(rig.own), "signed-9");
  EXPECT_FALSE(rig.backend->shared()->restarting.load());
  ASSERT_TRUE(rig.manifest_file().apps.contains("ovlauncher"));

  // A product job saves the manifest afterwards: the launcher's record stays.
  rig.backend->send(cmd::InstallOrUpdate{"notes"});
  events = rig.until([](const Event& e) {
    const auto* o = std::get_if<ev::Outcome>(&e);
    return o != nullptr && o->id == "notes";
  });
  const auto& installed = std::get<ev::Outcome>(events.back());
  ASSERT_TRUE(installed.result.ok()) << installed.result.error();
  auto apps = rig.manifest_file().apps;
  EXPECT_TRUE(apps.contains("notes"));
  EXPECT_TRUE(apps.contains("ovlauncher"));
}

}  // namespace
