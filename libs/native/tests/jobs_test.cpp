// A product job of the signed-catalog mode through the protocol: the signed
// site on nginx, the fake macOS tools, the manifest and rollback state.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "install_support.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "poll_support.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;

std::vector<Event> until(NativeBackend& backend, const std::function<bool(const Event&)>& done) {
  return poll_support::until(backend, done, std::chrono::seconds(60));
}

// A backend for an Intel Mac whose apps live in the fake Mac's folders.
Config mac_config(install_support::FakeMac& mac, const signed_site::Site& env) {
  Config c = signed_site::backend_config(env, mac.paths(), mac.applications());
  c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                        kelvane_launcher_core::platform::Arch::X64};
  return c;
}

// Offers the core repository and the notes one, then waits out a forced check.
std::vector<Event> configure_and_check(NativeBackend& backend, const signed_site::Notes& notes) {
  auto core = ov_launcher_feed::repositories::core_repository();
  backend.send(cmd::ConfigureRepositories{{core, notes.repository()}});
  backend.send(cmd::CheckForUpdates{true});
  return until(backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); });
}

// The installer's name in the download folder once it has arrived whole.
std::string notes_file() { return "notes-1.2.3.dmg"; }

bool found_latest(const std::vector<Event>& events, const std::string& id) {
  for (const auto& e : events) {
    const auto* l = std::get_if<ev::ProductLatest>(&e);
    if (l != nullptr && l->id == id) {
      return std::holds_alternative<kelvane_launcher_core::protocol::latest_release::Found>(l->latest);
    }
  }
  return false;
}

// Everything polled up to the end of the job of product `id`, which is last.
std::vector<Event> until_outcome(NativeBackend& backend, std::string_view id) {
  return until(backend, [&](const Event& e) {
    const auto* o = std::get_if<ev::Outcome>(&e);
    return o != nullptr && o->id == id;
  });
}

ev::Outcome install_outcome(NativeBackend& backend, const std::string& id) {
  backend.send(cmd::InstallOrUpdate{id});
  return std::get<ev::Outcome>(until_outcome(backend, id).back());
}

// A newer signed release of the notes app, which the next check finds.
void publish_newer_notes(signed_site::Site& env, const signed_site::Notes& notes) {
  auto newer = notes.build;
  newer.version = "1.3.0";
  newer.file = "notes-1.3.0.dmg";
  newer.app = {"Notes.app", "org.example.notes", "1.3.0", "newer"};
  env.site().add_build("a", newer);
  signed_site::publish_channel(env, notes.key);
}

// Every job here is of the branded catalog's products.
struct SignedJob : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
        << "another test left its catalog active";
  }
};

TEST_F(SignedJob, InstallRecordsTheAppThenUninstallMovesItToTheTrash) {
  install_support::FakeMac mac;
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env, "signed");
  NativeBackend backend([] {}, mac_config(mac, env));
  (void)configure_and_check(backend, notes);

  backend.send(cmd::InstallOrUpdate{"notes"});
  auto events = until(backend, [](const Event& e) { return std::holds_alternative<ev::Outcome>(e); });
  const auto& outcome = std::get<ev::Outcome>(events.back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_EQ(outcome.id, "notes");
  std::optional<ev::InstalledState> state;
  std::optional<ev::RollbackAvailable> rollback;
  for (const auto& e : events) {
    if (const auto* s = std::get_if<ev::InstalledState>(&e)) state = *s;
    if (const auto* r = std::get_if<ev::RollbackAvailable>(&e)) rollback = *r;
  }
  ASSERT_TRUE(state && state->installed);
  EXPECT_TRUE(fs::exists(state->installed->path));
  EXPECT_TRUE(rollback);
  auto manifest = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
  ASSERT_TRUE(manifest.apps.contains("notes"));
  EXPECT_EQ(manifest.apps["notes"].path.string(), state->installed->path);

  // "The app will be moved to the Trash": with no Trash to take it, the
  // uninstall fails, and app, record and rollback history stay as they were.
  const fs::path app = manifest.apps["notes"].path;
  const fs::path trash = mac.home() / ".local/share/Trash";
  test_support::write_file(trash, "not a folder");
  backend.send(cmd::Uninstall{"notes"});
  events = until(backend, [](const Event& e) { return std::holds_alternative<ev::Outcome>(e); });
  const auto& refused = std::get<ev::Outcome>(events.back());
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error().rfind("couldn't move " + app.string() + " to the Trash (", 0), 0u)
      << refused.result.error();
  EXPECT_EQ(install_support::read_marker(app), "signed");
  EXPECT_EQ(kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json"), manifest);
  EXPECT_TRUE(fs::exists(mac.paths().data / "rollback" / "notes" / "history.json"));
  state.reset();
  for (const auto& e : events)
    if (const auto* s = std::get_if<ev::InstalledState>(&e)) state = *s;
  ASSERT_TRUE(state && state->installed);
  EXPECT_EQ(state->installed->path, app.string());

  fs::remove(trash);
  backend.send(cmd::Uninstall{"notes"});
  events = until(backend, [](const Event& e) { return std::holds_alternative<ev::Outcome>(e); });
  ASSERT_TRUE(std::get<ev::Outcome>(events.back()).result.ok()) << std::get<ev::Outcome>(events.back()).result.error();
  manifest = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
  EXPECT_FALSE(manifest.apps.contains("notes"));
  EXPECT_EQ(install_support::read_marker(mac.trash() / "Notes.app"), "signed");
}

TEST_F(SignedJob, UpdateToANewerReleaseThenRollBack) {
  install_support::FakeMac mac;
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env, "signed");
  NativeBackend backend([] {}, mac_config(mac, env));
  (void)configure_and_check(backend, notes);

  auto finish = [&](std::string_view id) { return std::get<ev::Outcome>(until_outcome(backend, id).back()); };
  backend.send(cmd::InstallOrUpdate{"notes"});
  auto first = finish("notes");
  ASSERT_TRUE(first.result.ok()) << first.result.error();
  EXPECT_EQ(*first.result, "Notes installed: 1.2.3 r1");

  // A newer signed release appears; the next check finds it and the job updates.
  publish_newer_notes(env, notes);
  backend.send(cmd::CheckForUpdates{true});
  until(backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); });
  backend.send(cmd::InstallOrUpdate{"notes"});
  auto updated = finish("notes");
  ASSERT_TRUE(updated.result.ok()) << updated.result.error();
  // The build by the name the window gives it, not by its machine version
  // ("1.3.1"), so the toast and the card name one build alike.
  EXPECT_EQ(*updated.result, "Notes updated to 1.3.0 r1");
  auto record = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json").apps["notes"];
  EXPECT_EQ(install_support::read_marker(record.path), "newer");

  backend.send(cmd::RollBack{"notes"});
  backend.send(cmd::RollBack{"notes"});  // one rollback at a time
  auto rolled = finish("notes");
  ASSERT_TRUE(rolled.result.ok()) << rolled.result.error();
  EXPECT_EQ(*rolled.result, "Notes: previous version restored / تم استعادة الإصدار السابق");
  record = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json").apps["notes"];
  EXPECT_EQ(install_support::read_marker(record.path), "signed");
  // The second rollback left no outcome once everything it could start has ended.
  ASSERT_TRUE(poll_support::settle(backend));
  for (const auto& e : backend.poll()) EXPECT_FALSE(std::holds_alternative<ev::Outcome>(e));
}

// A home copied to another place keeps records that name the old home's
// app. Such a record counts as an app moved away: the next start drops it
// (keeping the history), and the update goes to the app in this home's
// applications folder, as a fresh install's would, never to the old path.
TEST_F(SignedJob, ARecordOutsideTheApplicationsFoldersIsDroppedAndTheUpdateStaysInside) {
  install_support::FakeMac mac;
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env, "signed");
  auto backend = std::make_unique<NativeBackend>([] {}, mac_config(mac, env));
  (void)configure_and_check(*backend, notes);
  auto first = install_outcome(*backend, "notes");
  ASSERT_TRUE(first.result.ok()) << first.result.error();
  backend.reset();

  const fs::path here = mac.applications() / "Notes.app";
  const fs::path old_home_app = mac.dir() / "old-home" / "Applications" / "Notes.app";
  fs::create_directories(old_home_app.parent_path());
  fs::copy(here, old_home_app, fs::copy_options::recursive);
  const fs::path manifest_file = mac.paths().data / "installed.json";
  auto manifest = kelvane_launcher_native::manifest::Manifest::load(manifest_file);
  manifest.apps["notes"].path = old_home_app;
  ASSERT_TRUE(manifest.save(manifest_file).ok());
  auto history = kelvane_launcher_native::install::load_history("notes", mac.paths().data);
  ASSERT_TRUE(history.ok() && history->current);
  history->current->record.path = old_home_app;
  ASSERT_TRUE(kelvane_launcher_native::install::save_history("notes", mac.paths().data, *history).ok());

  backend = std::make_unique<NativeBackend>([] {}, mac_config(mac, env));
  EXPECT_FALSE(kelvane_launcher_native::manifest::Manifest::load(manifest_file).apps.contains("notes"));
  auto kept = kelvane_launcher_native::install::load_history("notes", mac.paths().data);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, *history);

  publish_newer_notes(env, notes);
  (void)configure_and_check(*backend, notes);
  auto updated = install_outcome(*backend, "notes");
  ASSERT_TRUE(updated.result.ok()) << updated.result.error();
  EXPECT_EQ(*updated.result, "Notes updated to 1.3.0 r1");
  auto record = kelvane_launcher_native::manifest::Manifest::load(manifest_file).apps["notes"];
  EXPECT_EQ(record.path, here);
  EXPECT_EQ(install_support::read_marker(here), "newer");
  EXPECT_EQ(install_support::read_marker(old_home_app), "signed");
}

// Cancel after the download, in each step that follows it: the one read of
// the kept installer (on the download's file system, where the download is
// linked into the rollback store, and on another, where that read is also
// the copy into the store), while the disk image is opened and while the
// app is copied out of it. The installer is large, so each step lasts; the
// job ends as cancelled before the next step begins, nothing of it stays in
// the applications folder, the records or the rollback history, and the
// next attempt installs from the kept download.
TEST_F(SignedJob, CancelAfterTheDownloadEndsTheJobInEveryStepWithNothingHalfInstalled) {
  struct Case {
    const char* step;
    bool store_elsewhere;  // the rollback store on another file system
    const char* hang;      // the fake tool that runs until it is killed
    const char* tool;      // the start of that tool's logged call
  } cases[] = {{"checking the kept installer", false, nullptr, nullptr},
               {"copying into the rollback store", true, nullptr, nullptr},
               {"opening the disk image", false, "FAKE_HDIUTIL_ATTACH_HANG", "hdiutil\tattach"},
               {"copying the app", false, "FAKE_DITTO_HANG", "ditto"}};
  const std::string large(48u << 20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    install_support::FakeMac mac;
    std::optional<test_support::TempDir> shm;
    if (c.store_elsewhere) {
      struct stat a {}, b {};
      if (::stat("/dev/shm", &a) != 0 || ::stat(mac.dir().c_str(), &b) != 0 || a.st_dev == b.st_dev ||
          ::access("/dev/shm", W_OK) != 0) {
        std::cerr << "no second file system at /dev/shm: " << c.step << " not tried\n";
        continue;
      }
      shm.emplace(fs::path("/dev/shm"));
      mac.paths().data = shm->path() / "data";
    }
    signed_site::Site env;
    ASSERT_TRUE(env.ok());
    auto notes = signed_site::publish_notes(env, large);
    NativeBackend backend([] {}, mac_config(mac, env));
    (void)configure_and_check(backend, notes);
    const fs::path store = mac.paths().data / "rollback" / "notes";

    auto cancel_and_wait = [&backend] {
      backend.send(cmd::Cancel{"notes"});
      poll_support::wait_for([&] {
        auto jobs = backend.shared()->jobs.get();
        auto it = jobs.find("notes");
        return it == jobs.end() || it->second.state() == kelvane_launcher_native::http::Stop::kCancel;
      });
    };
    std::atomic<int> reads{0};
    std::optional<test_support::ScopedEnv> hang;
    if (c.hang != nullptr) {
      hang.emplace(c.hang, "1");
    } else {
      kelvane_launcher_native::install::set_step_hook([&](int step) {
        if (step == 6 && reads.fetch_add(1) == 0) cancel_and_wait();
      });
    }
    backend.send(cmd::InstallOrUpdate{"notes"});
    auto calls_of = [&mac](const std::string& start) {
      std::size_t n = 0;
      for (const auto& call : mac.calls()) n += call.rfind(start, 0) == 0;
      return n;
    };
    if (c.tool != nullptr) {
      poll_support::wait_for([&] { return calls_of(c.tool) > 0; });
      cancel_and_wait();
    }
    auto events = until_outcome(backend, "notes");
    kelvane_launcher_native::install::set_step_hook({});
    const auto& outcome = std::get<ev::Outcome>(events.back());
    ASSERT_FALSE(outcome.result.ok());
    EXPECT_EQ(outcome.result.error(), "install cancelled");
    if (c.hang == nullptr) {
      EXPECT_EQ(reads.load(), 1) << "one read of the installer, cut short";
      EXPECT_TRUE(mac.calls_of("hdiutil").empty());
    }
    if (c.tool != nullptr) {
      EXPECT_EQ(calls_of(c.tool), 1u) << "the stopped tool was not tried again";
    }
    EXPECT_TRUE(mac.calls_of("ditto").empty() || c.tool == std::string("ditto"));

    for (const auto& e : fs::directory_iterator(mac.applications())) {
      ADD_FAILURE() << "left in the applications folder: " << e.path();
    }
    auto manifest = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
    EXPECT_FALSE(manifest.apps.contains("notes"));
    auto history = kelvane_launcher_native::install::load_history("notes", mac.paths().data);
    ASSERT_TRUE(history.ok()) << history.error();
    EXPECT_FALSE(history->current);
    EXPECT_FALSE(fs::exists(store / "pending.json"));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store, ec)) {
      std::string name = e.path().filename().string();
      // A cut-short read keeps nothing; a placement stopped later keeps the
      // checked installer, which the next attempt reuses.
      if (name == "history.json" || (c.hang != nullptr && name.size() > 64 && name[64] == '.')) continue;
      ADD_FAILURE() << "left in the rollback store: " << name;
    }
    for (const auto& e : fs::directory_iterator(mac.paths().cache, ec)) {
      EXPECT_NE(e.path().filename().string().rfind("mount-", 0), 0u) << e.path();
    }

    hang.reset();
    auto again = install_outcome(backend, "notes");
    ASSERT_TRUE(again.result.ok()) << again.result.error();
    auto record = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json").apps["notes"];
    EXPECT_EQ(record.path, mac.applications() / "Notes.app");
    EXPECT_EQ(install_support::read_marker(record.path), large);
  }
}

// A rollback takes the product job's stop in every step before the older
// app is in place: the check of the kept installer, the search for the app
// running, the disk image, the copy and the quarantine look-up. Cancel ends
// it there, without waiting for the step's tool, and so does the quit;
// either way the newer app, its record and the rollback history stay as
// they were, and nothing of the rollback is left behind.
TEST_F(SignedJob, ARollbackEndsAtCancelOrQuitInEveryStepWithTheAppAsItWas) {
  struct Case {
    const char* step;
    const char* hang;  // the fake tool that runs until it is killed
    const char* tool;  // the start of that tool's logged call
  } cases[] = {{"checking the kept installer", nullptr, nullptr},
               {"looking for the app running", "FAKE_PGREP_HANG", "pgrep"},
               {"opening the disk image", "FAKE_HDIUTIL_ATTACH_HANG", "hdiutil\tattach"},
               {"copying the app", "FAKE_DITTO_HANG", "ditto"},
               {"looking for the quarantine attribute", "FAKE_XATTR_PRINT_HANG", "xattr\t-p"}};
  install_support::FakeMac mac;
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env, "signed");
  auto backend = std::make_unique<NativeBackend>([] {}, mac_config(mac, env));
  (void)configure_and_check(*backend, notes);
  ASSERT_TRUE(install_outcome(*backend, "notes").result.ok());
  publish_newer_notes(env, notes);
  (void)configure_and_check(*backend, notes);
  ASSERT_TRUE(install_outcome(*backend, "notes").result.ok());

  const fs::path manifest_file = mac.paths().data / "installed.json";
  const auto manifest = kelvane_launcher_native::manifest::Manifest::load(manifest_file);
  const fs::path app = manifest.apps.at("notes").path;
  ASSERT_EQ(install_support::read_marker(app), "newer");
  const auto history = kelvane_launcher_native::install::load_history("notes", mac.paths().data);
  ASSERT_TRUE(history.ok() && history->previous);
  const fs::path store = mac.paths().data / "rollback" / "notes";
  const auto kept = test_support::names_in(store);

  for (bool quit : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (quit ? "quit while " : "Cancel while ") << c.step);
      mac.clear_calls();
      auto ran = [&] {
        for (const auto& call : mac.calls())
          if (call.rfind(c.tool, 0) == 0) return true;
        return false;
      };
      // The quit runs on a thread of its own, as the window's would: the
      // stop may come from the rollback's own thread (the read's hook).
      std::thread quitter;
      std::atomic<std::int64_t> stopped_at{0};
      auto stop_it = [&] {
        stopped_at = std::chrono::steady_clock::now().time_since_epoch().count();
        if (quit) {
          quitter = std::thread([&] {
            // A step that did not take the stop runs on until its tool is
            // killed: no bound short of that is asked of a busy machine.
            EXPECT_TRUE(backend->stop_workers(std::chrono::seconds(30))) << "the quit waited for the rollback";
          });
        } else {
          backend->send(cmd::Cancel{"notes"});
        }
        poll_support::wait_for([&] {
          auto jobs = backend->shared()->jobs.get();
          auto it = jobs.find("notes");
          return it == jobs.end() || it->second.state() != kelvane_launcher_native::http::Stop::kRunning;
        });
      };
      std::optional<test_support::ScopedEnv> hang;
      std::atomic<int> reads{0};
      if (c.hang != nullptr) {
        hang.emplace(c.hang, "1");
      } else {
        kelvane_launcher_native::install::set_step_hook([&](int step) {
          if (step == 6 && reads.fetch_add(1) == 0) stop_it();
        });
      }
      backend->send(cmd::RollBack{"notes"});
      if (c.tool != nullptr) {
        ASSERT_TRUE(poll_support::wait_for(ran));
        stop_it();
      }
      const auto events = poll_support::until(
          *backend,
          [](const Event& e) {
            const auto* o = std::get_if<ev::Outcome>(&e);
            return o != nullptr && o->id == "notes";
          },
          std::chrono::seconds(60));
      const auto took = std::chrono::steady_clock::now().time_since_epoch() -
                        std::chrono::steady_clock::duration(stopped_at.load());
      if (quitter.joinable()) quitter.join();
      kelvane_launcher_native::install::set_step_hook({});
      hang.reset();
      EXPECT_LT(took, std::chrono::seconds(30)) << "the rollback went on after its stop";
      ASSERT_FALSE(events.empty());
      const auto& outcome = std::get<ev::Outcome>(events.back());
      ASSERT_FALSE(outcome.result.ok());
      EXPECT_EQ(outcome.result.error(), quit ? "paused" : "Rollback cancelled");
      if (c.tool != nullptr) {
        std::size_t calls = 0;
        for (const auto& call : mac.calls()) calls += call.rfind(c.tool, 0) == 0;
        EXPECT_EQ(calls, 1u) << "the stopped tool was not tried again";
      }
      EXPECT_EQ(install_support::read_marker(app), "newer");
      EXPECT_EQ(test_support::names_in(mac.applications()), std::vector<std::string>{"Notes.app"});
      EXPECT_EQ(kelvane_launcher_native::manifest::Manifest::load(manifest_file), manifest);
      auto now_history = kelvane_launcher_native::install::load_history("notes", mac.paths().data);
      ASSERT_TRUE(now_history.ok());
      EXPECT_EQ(*now_history, *history);
      EXPECT_EQ(test_support::names_in(store), kept);
      EXPECT_TRUE(mac.mounts().empty());
      EXPECT_FALSE(fs::exists(mac.paths().data / "rolling-back" / "notes")) << "a stopped rollback is no interrupted one";

      if (quit) {
        // The next start, with nothing to repair or tell.
        backend = std::make_unique<NativeBackend>([] {}, mac_config(mac, env));
        for (const auto& e : backend->poll()) EXPECT_FALSE(std::holds_alternative<ev::Outcome>(e));
        (void)configure_and_check(*backend, notes);
        EXPECT_EQ(kelvane_launcher_native::manifest::Manifest::load(manifest_file), manifest);
      }
    }
  }

  // Nothing stops it now: the earlier release comes back.
  backend->send(cmd::RollBack{"notes"});
  auto rolled = std::get<ev::Outcome>(until_outcome(*backend, "notes").back());
  ASSERT_TRUE(rolled.result.ok()) << rolled.result.error();
  EXPECT_EQ(install_support::read_marker(app), "signed");
}

// The backend's clock is the one every trust decision reads: an index dated
// up to 300 seconds after it is trusted by the check and by the install, one
// second more and it is not.
TEST_F(SignedJob, TrustFollowsTheBackendsClockToTheFutureEdge) {
  struct Case {
    std::int64_t clock_minus_created;
    bool trusted;
  } cases[] = {{-300, true}, {-301, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock_minus_created);
    install_support::FakeMac mac;
    signed_site::Site env;
    ASSERT_TRUE(env.ok());
    auto notes = signed_site::publish_notes(env, "signed");
    const std::int64_t created = signed_site::now() + 1000;
    env.site().publish_index("a", kelvane_native_testing::signer(notes.key), {created, created + 3600});
    Config config = mac_config(mac, env);
    config.clock = [t = created + c.clock_minus_created] { return t; };
    NativeBackend backend([] {}, config);
    EXPECT_EQ(found_latest(configure_and_check(backend, notes), "notes"), c.trusted);
    auto outcome = install_outcome(backend, "notes");
    EXPECT_EQ(outcome.result.ok(), c.trusted) << (outcome.result.ok() ? *outcome.result : outcome.result.error());
    EXPECT_EQ(kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json").apps.count("notes"),
              c.trusted ? 1u : 0u);
  }
}

// Time moves on while the installer arrives: the index is valid when the
// download starts and expired once the file is there, so the check after
// the transfer refuses it and nothing is installed.
TEST_F(SignedJob, AnIndexThatExpiresDuringTheDownloadInstallsNothing) {
  install_support::FakeMac mac;
  signed_site::Site env;
  ASSERT_TRUE(env.ok());
  auto notes = signed_site::publish_notes(env, "signed");
  const std::int64_t expires = signed_site::now() + 3600;
  env.site().publish_index("a", kelvane_native_testing::signer(notes.key), {signed_site::now() - 10, expires});
  const fs::path downloads = mac.paths().cache / "downloads";
  Config config = mac_config(mac, env);
  config.clock = [downloads, expires] {
    std::error_code ec;
    bool arrived = fs::exists(downloads / notes_file(), ec);
    return arrived ? expires : expires - 100;
  };
  NativeBackend backend([] {}, config);
  ASSERT_TRUE(found_latest(configure_and_check(backend, notes), "notes"));
  auto outcome = install_outcome(backend, "notes");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_TRUE(fs::exists(downloads / notes_file())) << "the refusal came before the download ended";
  EXPECT_EQ(kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json").apps.count("notes"),
            0u);
  EXPECT_FALSE(fs::exists(mac.applications() / "Notes.app"));
}

// The unsigned-repository switch is part of the backend's set-up: with the
// environment empty, the switch given in Config decides whether an unsigned
// repository document is accepted by the check.
TEST_F(SignedJob, TheUnsignedSwitchComesWithTheBackendsConfig) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    install_support::FakeMac mac;
    signed_site::Site env;  // clears the switches in the environment
    ASSERT_TRUE(env.ok());
    auto notes = signed_site::publish_notes(env, "signed");
    kelvane_native_testing::Product product;
    product.id = "notes";
    product.name = "Notes";
    product.app_id = "org.example.notes";
    product.channel_index = env.site().index_url("a");
    env.site().publish_repository("repos/alpha.json", "alpha", {product}, kelvane_native_testing::signer(notes.key),
                                  {signed_site::now() - 10, signed_site::now() + 3600, false});
    Config config = mac_config(mac, env);
    config.switches = kelvane_launcher_native::ov_repositories::Switches{on, std::nullopt};
    NativeBackend backend([] {}, config);
    auto events = configure_and_check(backend, notes);
    std::optional<bool> allowed;
    for (const auto& e : events) {
      if (const auto* r = std::get_if<ev::RepositoriesRefreshed>(&e)) allowed = r->report.allowed_unsigned;
    }
    EXPECT_EQ(allowed, std::optional<bool>(on));
    EXPECT_EQ(found_latest(events, "notes"), on);
  }
}

}  // namespace
