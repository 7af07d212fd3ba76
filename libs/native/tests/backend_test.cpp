// The backend driven only through the protocol, as the window drives it:
// send a command, poll the events. The network side is a real nginx on
// 127.0.0.1 serving a release feed, source-hosting API answers and disk
// images; installs run the fake macOS tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <system_error>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "backend_workers.hpp"
#include "install/in_use.hpp"
#include "install_support.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "kelvane_launcher_core/time.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "poll_support.hpp"
#include "servers.hpp"
#include "bad_files.hpp"
#include "killed_writer.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace lr = kelvane_launcher_core::protocol::latest_release;
namespace phase = kelvane_launcher_core::protocol::job_phase;
using kelvane_launcher_core::protocol::BackendOptions;
using kelvane_launcher_core::protocol::CacheAction;
using kelvane_launcher_core::protocol::Command;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using install_support::AppSpec;

constexpr std::string_view kNotes = "ovnotes";
constexpr std::string_view kNotesRepo = "orvik/orvik-notes";
const std::string kNotesApp = "Orvik Notes.app";

template <class T>
std::vector<T> all_of(const std::vector<Event>& events) {
  std::vector<T> out;
  for (const auto& e : events) {
    if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
  }
  return out;
}

template <class T>
std::size_t index_of(const std::vector<Event>& events, const std::function<bool(const T&)>& pred = {}) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (const auto* t = std::get_if<T>(&events[i]); t && (!pred || pred(*t))) return i;
  }
  return events.size();
}

// The window's side: polls until an event matches, with a bound.
class Window {
 public:
  explicit Window(NativeBackend& backend) : backend_(backend) {}

  // Polls until `done` holds for an event (which is kept); gives everything polled.
  std::vector<Event> until(const std::function<bool(const Event&)>& done,
                           std::chrono::seconds limit = std::chrono::seconds(30)) {
    return poll_support::until(backend_, done, limit);
  }
  template <class T>
  std::vector<Event> until_event(std::function<bool(const T&)> pred = {}) {
    return until([&](const Event& e) {
      const auto* t = std::get_if<T>(&e);
      return t != nullptr && (!pred || pred(*t));
    });
  }
  std::vector<Event> until_outcome(std::string_view id) {
    return until_event<ev::Outcome>([id](const ev::Outcome& o) { return o.id == id; });
  }

 private:
  NativeBackend& backend_;
};

// A source-hosting service, a release feed and disk images on nginx.
struct Site {
  test_support::TempDir root;
  std::string extra;
  bool logged = false;
  servers::Nginx nginx{root.path(),
                       "location /slow/ { limit_rate 400k; }\n"
                       "location /orvik/orvik-notes/releases/download/slow/ { limit_rate 400k; }\n" + extra,
                       nullptr, logged};
  Site() = default;
  // With `access_log`, nginx logs each request with its Range header.
  explicit Site(std::string locations, bool access_log = false)
      : extra(std::move(locations)), logged(access_log) {}

  std::string web() const { return nginx.url(""); }
  std::string api() const { return nginx.url("/api"); }
  std::string feed_url() const { return nginx.url("/feed.json"); }

  void feed(std::int64_t now) {
    auto stamp = *kelvane_launcher_core::time::format_rfc3339(now);
    test_support::write_file(root / "feed.json",
                             R"({"release_info":{"last_fetched":")" + stamp +
                                 R"(","apps":{"ovstudio":{"repo":"orvik/orvik-studio","latest_release":null,"app_last_fetched":")" + stamp + R"("}}},)"
                                 R"("important_notices":{"announcements":[{"title":"Hello","body":"Welcome"}]}})");
  }

  // Publishes a release of Orvik Notes whose image holds the app of that
  // version; `tamper` changes one byte of the served file after its digest
  // was taken. `folder` lets a test serve it from a rate-limited path, and
  // `base` from another address than nginx's own (a relay in front of it).
  install_support::Image notes(const std::string& version, bool tamper = false, std::size_t padding = 0,
                               const std::string& folder = "", const std::string& base = "") {
    AppSpec spec{kNotesApp, install_support::bundle_id(kNotes), version,
                 std::string(kelvane_build::signing_team)};
    spec.marker = version + std::string(padding, 'x');
    std::string tag = folder.empty() ? "v" + version : folder;
    fs::path dir = root / "orvik" / "orvik-notes" / "releases" / "download" / tag;
    fs::create_directories(dir);
    std::string name = "OrvikNotes-" + version + "-macos-universal.dmg";
    auto image = install_support::make_image(dir, name, {spec});
    if (tamper) {
      std::string bytes = test_support::read_file(image.path);
      bytes[bytes.size() / 2] ^= 0x01;
      test_support::write_file(image.path, bytes);
    }
    const std::string path = "/orvik/orvik-notes/releases/download/" + tag + "/" + name;
    image.asset.url = base.empty() ? nginx.url(path) : base + path;
    test_support::write_file(root / "api" / "repos" / "orvik" / "orvik-notes" / "releases" / "latest",
                             R"({"tag_name":")" + tag + R"(","name":"Notes )" + version +
                                 R"(","assets":[{"name":")" + name + R"(","size":)" +
                                 std::to_string(image.asset.size) + R"(,"browser_download_url":")" +
                                 image.asset.url + R"(","digest":"sha256:)" + *image.asset.sha256 + R"("}]})");
    return image;
  }
};

// nginx's own record of the requests for `path` (a Site made with its access
// log), once `n` of them are there or 10 seconds have passed. nginx writes a
// request's line when the client has gone.
std::vector<std::string> logged_requests(const Site& site, const std::string& path, std::size_t n) {
  std::vector<std::string> requests;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    requests.clear();
    for (const auto& line : site.nginx.access_log()) {
      if (line.rfind("GET " + path + " ", 0) == 0) requests.push_back(line);
    }
    if (requests.size() >= n) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return requests;
}

// The release-feed mode: the built-in catalog without its signed-catalog
// flag, made the active catalog of the test (the cell is emptied after each
// test).
const kelvane_launcher_core::catalog::provider::Catalog& open_catalog() {
  static const kelvane_launcher_core::catalog::provider::Catalog c = [] {
    auto copy = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    copy.branded = false;
    return copy;
  }();
  return c;
}

bool open_mode() {
  (void)kelvane_launcher_core::catalog::provider::ACTIVE.set(open_catalog());
  return !kelvane_launcher_core::catalog::provider::current().branded;
}

// One backend with scratch folders, the fake Mac and an adjustable clock.
struct Rig {
  install_support::FakeMac mac;
  std::shared_ptr<std::atomic<std::int64_t>> offset = std::make_shared<std::atomic<std::int64_t>>(0);
  Config config;
  std::unique_ptr<NativeBackend> backend;
  std::unique_ptr<Window> window;

  explicit Rig(const Site* site, std::function<void(Config&)> adjust = {}) {
    EXPECT_TRUE(open_mode()) << "another test left its catalog active";
    Config c;
    c.paths = mac.paths();
    c.http_options = kelvane_launcher_native::http::Options{};
    c.http_options->retry_second = std::chrono::milliseconds(10);
    kelvane_launcher_native::source::Addresses addresses;
    addresses.api = site ? site->api() : servers::unreachable_url("/api");
    addresses.web = site ? site->web() : servers::unreachable_url();
    c.source_addresses = addresses;
    c.feed_address = site ? site->feed_url() : servers::unreachable_url("/feed.json");
    kelvane_launcher_native::detect::Roots roots;
    roots.system = mac.applications();
    roots.home = std::nullopt;
    c.detect_roots = roots;
    c.own_install_given = true;
    c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                          kelvane_launcher_core::platform::Arch::X64};
    auto off = offset;
    c.clock = [off] { return kelvane_launcher_native::paths::now() + off->load(); };
    c.warm_profile = false;
    if (adjust) adjust(c);
    config = c;
    backend = std::make_unique<NativeBackend>([] {}, std::move(c));
    window = std::make_unique<Window>(*backend);
  }

  std::vector<Event> check(bool force = true) {
    backend->send(cmd::CheckForUpdates{force});
    return window->until_event<ev::CheckFinished>();
  }

  // Starts the notes app's install; returns once its download has bytes,
  // so that what follows meets a transfer under way.
  void install_notes_until_downloading() {
    backend->send(cmd::InstallOrUpdate{"ovnotes"});
    window->until_event<ev::JobProgress>([](const ev::JobProgress& p) {
      const auto* d = std::get_if<phase::Downloading>(&p.phase);
      return d != nullptr && d->done > 0;
    });
  }
};

TEST(Backend, BuildingItRestoresAnAppLeftAsideByAKilledUpdate) {
  // The application folders reach the repair either with the paths or from
  // the configuration's own entry, which wins.
  for (bool from_config : {false, true}) {
    SCOPED_TRACE(from_config);
    // What a process killed mid-swap leaves: the old app in the backup
    // folder, nothing at the destination.
    install_support::FakeMac mac;
    const std::string app = "Orvik Notes.app";
    const fs::path backup = mac.applications() / ".ovlauncher-backup-abcdef";
    test_support::write_file(backup / "target", app);
    install_support::AppSpec spec;
    spec.folder = app;
    spec.bundle_id = install_support::bundle_id("ovnotes");
    spec.version = "1.0.0";
    spec.marker = "1.0.0";
    install_support::write_app(backup / "old", spec);
    ASSERT_FALSE(fs::exists(mac.applications() / app));

    Config c;
    c.paths = mac.paths();
    if (from_config) {
      c.install_roots = mac.paths().install_roots;
      c.paths->install_roots.applications = mac.dir() / "elsewhere";
      c.paths->install_roots.home = mac.dir() / "nobody";
    }
    c.no_http = true;
    c.own_install_given = true;
    c.warm_profile = false;
    NativeBackend backend([] {}, std::move(c));
    EXPECT_EQ(install_support::read_marker(mac.applications() / app), "1.0.0");
    EXPECT_EQ(backend.folders().install_roots.applications, mac.applications());
  }
}

// A backend as the next start builds it: no network, the fake Mac's folders.
std::unique_ptr<NativeBackend> started_on(install_support::FakeMac& mac) {
  Config c;
  c.paths = mac.paths();
  c.no_http = true;
  c.own_install_given = true;
  c.warm_profile = false;
  return std::make_unique<NativeBackend>([] {}, std::move(c));
}

// An app installed on the signed road: its record in "installed.json" and
// its history with the retained installer.
kelvane_launcher_native::manifest::Record signed_install(install_support::FakeMac& mac, const std::string& id,
                                                         const std::string& version) {
  install_support::AppSpec spec{kNotesApp, install_support::bundle_id(id), version};
  auto image = install_support::make_image(mac.dir(), "Notes-" + version + ".dmg", {spec});
  kelvane_launcher_core::catalog::provider::CatalogApp product = install_support::product(kNotes);
  product.key = id;
  auto record = kelvane_launcher_native::install::install_verified_inner(
      product, install_support::release_of(version, image.asset), image.asset,
      kelvane_launcher_core::platform::PackageKind::Dmg, image.path, std::nullopt, std::nullopt, mac.paths(), {},
      false);
  EXPECT_TRUE(record.ok()) << (record.ok() ? "" : record.error());
  kelvane_launcher_native::manifest::Manifest m;
  if (record.ok()) m.apps[id] = *record;
  EXPECT_TRUE(m.save(mac.paths().data / "installed.json").ok());
  return record.ok() ? *record : kelvane_launcher_native::manifest::Record{};
}

// Only an uninstall removes a product's rollback history and kept
// installers: an app the user moved loses its record (detection finds it
// where it is now), never its history.
TEST(Backend, BuildingItKeepsTheHistoryOfAnAppTheUserMoved) {
  install_support::FakeMac mac;
  // A product that only a user repository offers: the catalog at start has no row for it.
  auto record = signed_install(mac, "repo-notes", "1.0.0");
  fs::path store = mac.paths().data / "rollback" / "repo-notes";
  auto before = kelvane_launcher_native::install::load_history("repo-notes", mac.paths().data);
  ASSERT_TRUE(before.ok() && before->current);
  fs::create_directories(mac.home() / "Applications");
  fs::rename(record.path, mac.home() / "Applications" / kNotesApp);

  auto backend = started_on(mac);
  auto m = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
  EXPECT_FALSE(m.apps.contains("repo-notes"));
  auto after = kelvane_launcher_native::install::load_history("repo-notes", mac.paths().data);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, *before);
  auto kept = kelvane_launcher_native::install::retained_path("repo-notes", mac.paths().data, before->current->asset);
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(fs::is_regular_file(*kept));

  // Put back where the history says, it is recorded again.
  backend.reset();
  fs::rename(mac.home() / "Applications" / kNotesApp, record.path);
  backend = started_on(mac);
  m = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
  ASSERT_TRUE(m.apps.contains("repo-notes"));
  EXPECT_EQ(m.apps["repo-notes"], before->current->record);
}

// What killed jobs leave: an unpacked (on macOS attached) disk image, a
// partial copy of an installer in the rollback store, staged copies of
// apps. The next start detaches and removes them, but never what a running
// job of this process holds.
TEST(Backend, BuildingItRemovesWhatKilledJobsLeftBehind) {
  install_support::FakeMac mac;
  auto record = signed_install(mac, "repo-notes", "1.0.0");
  const fs::path cache = mac.paths().cache;
  const fs::path left = cache / "mount-repo-notes-4242-1";
  const fs::path busy = cache / "mount-repo-notes-4242-2";
  for (const auto& mount : {left, busy}) {
    test_support::write_file(mount / kNotesApp / "Contents" / "MacOS" / "binary", "unpacked");
    test_support::write_file(mount / ".fake-mounted", "");
  }
  const fs::path store = mac.paths().data / "rollback" / "repo-notes";
  test_support::write_file(store / ".tmpAb12Cd", std::string(4096, 'x'));
  test_support::write_file(store / ".tmpEf34Gh", "in use");
  const fs::path staged = record.path.parent_path() / ("." + record.path.filename().string() + ".partial");
  test_support::write_file(staged / "Contents" / "Info.plist", "half");
  // An install that records nothing (outside the signed catalog) leaves its
  // staged copy in an application folder; a hidden folder of another shape
  // there is not the launcher's.
  const fs::path unrecorded = mac.home() / "Applications" / ".Other.app.partial";
  test_support::write_file(unrecorded / "Contents" / "Info.plist", "half");
  const fs::path not_ours = mac.applications() / ".cache.partial";
  test_support::write_file(not_ours / "kept", "");
  const fs::path trash_copy = mac.home() / ".local/share/Trash/files/.ovlauncher-trash-Xy12Zw";
  test_support::write_file(trash_copy / "app" / "Contents" / "Info.plist", "half");
  mac.clear_calls();
  {
    kelvane_launcher_native::install::InUse mounting(busy);
    kelvane_launcher_native::install::InUse writing(store / ".tmpEf34Gh");
    auto backend = started_on(mac);
    // The images are detached on a worker, which a quit would cut short.
    EXPECT_TRUE(backend->shared()->workers->wait_idle(std::chrono::seconds(60)));
  }
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(busy / kNotesApp));
  EXPECT_FALSE(fs::exists(store / ".tmpAb12Cd"));
  EXPECT_TRUE(fs::exists(store / ".tmpEf34Gh"));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(unrecorded));
  EXPECT_TRUE(fs::exists(not_ours / "kept"));
  EXPECT_FALSE(fs::exists(trash_copy));
  EXPECT_EQ(install_support::read_marker(record.path), "build");
  EXPECT_EQ(mac.calls_of("hdiutil"), std::vector<std::string>{install_support::joined({"hdiutil", "detach", left.string(), "-quiet"})});
}

// An image left attached whose detach never ends (a disk the system keeps
// busy): the backend is built without waiting for it, since the detach runs
// on a worker. That worker holds the one-attach-at-a-time lock, so that no
// install of this run attaches meanwhile, and ends at the quit, which keeps
// to its limit; the image stays for the next start.
TEST(Backend, TheDetachOfImagesAnEarlierRunLeftRunsOnAWorkerHoldingTheAttachLock) {
  namespace macos = kelvane_launcher_native::install::macos;
  install_support::FakeMac mac;
  const fs::path left = mac.paths().cache / "mount-ovnotes-4242-1";
  test_support::write_file(left / kNotesApp / "Contents" / "MacOS" / "binary", "unpacked");
  test_support::write_file(left / ".fake-mounted", "");
  test_support::ScopedEnv busy("FAKE_HDIUTIL_DETACH_HANG", "1");
  auto backend = started_on(mac);
  ASSERT_TRUE(poll_support::wait_for([&] { return !mac.calls_of("hdiutil	detach").empty(); }))
      << "the detach runs";
  EXPECT_FALSE(macos::DISK_IMAGES().try_lock()) << "an attach could run beside the detach";
  EXPECT_TRUE(backend->stop_workers(std::chrono::seconds(30))) << "the quit waited for the detach";
  EXPECT_TRUE(macos::DISK_IMAGES().try_lock()) << "the lock was kept after the detach ended";
  macos::DISK_IMAGES().unlock();
  EXPECT_TRUE(fs::exists(left / ".fake-mounted")) << "an image still attached is left for the next start";
}

// The end's stop fixes its one limit: once it has run out, the backend goes
// without waiting for its workers a second time.
TEST(Backend, AfterTheEndsStopTheBackendGoesWithoutASecondWait) {
  install_support::FakeMac mac;
  auto backend = started_on(mac);
  ASSERT_TRUE(backend->shared()->workers->wait_idle(std::chrono::seconds(60)));
  auto let_go = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(kelvane_launcher_native::backend::spawn_worker(*backend->shared(), [let_go] {
    while (!let_go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }));
  EXPECT_FALSE(backend->stop_workers(std::chrono::milliseconds(100)));
  const auto started = std::chrono::steady_clock::now();
  backend.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  let_go->store(true);
  EXPECT_LT(took, kelvane_launcher_native::backend::QUIT_LIMIT / 2) << "the backend waited for its workers again";
}

// A pending note that was read and is no note (empty, cut short, not a
// note, larger than any note) is kept aside as installed.json is, said so in
// the log, and the repair goes on as without a note: here it records the
// history's app again, which the records lost.
TEST(Backend, BuildingItKeepsADamagedPendingNoteAsideAndRepairsWithoutIt) {
  const struct {
    const char* name;
    std::function<void(const fs::path& note, const std::string& good)> place;
  } cases[] = {
      {"empty", [](const fs::path& note, const std::string&) { test_support::write_file(note, ""); }},
      {"cut short",
       [](const fs::path& note, const std::string& good) { test_support::write_file(note, good.substr(0, good.size() / 2)); }},
      {"not a note", [](const fs::path& note, const std::string&) { test_support::write_file(note, "{\"current\": 7}"); }},
      {"50 MB",
       [](const fs::path& note, const std::string&) {
         test_support::write_file(note, "");
         fs::resize_file(note, 50u << 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_support::FakeMac mac;
    const auto record = signed_install(mac, "ovnotes", "1.0.0");
    const fs::path store = mac.paths().data / "rollback" / "ovnotes";
    const fs::path note = store / "pending.json";
    const std::string history = test_support::read_file(store / "history.json");
    c.place(note, history);
    const auto size = fs::file_size(note);
    ASSERT_TRUE(kelvane_launcher_native::manifest::Manifest{}.save(mac.paths().data / "installed.json").ok());

    testing::internal::CaptureStderr();
    auto backend = started_on(mac);
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(note));
    std::vector<std::string> aside;
    for (const auto& name : test_support::names_in(store))
      if (name.starts_with("pending.json.unreadable-")) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u) << testing::PrintToString(test_support::names_in(store));
    EXPECT_EQ(fs::file_size(store / aside[0]), size) << "kept whole";
    EXPECT_NE(logged.find(note.string() + " is damaged ("), std::string::npos) << logged;
    EXPECT_NE(logged.find("kept it as " + (store / aside[0]).string()), std::string::npos) << logged;
    auto m = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
    ASSERT_TRUE(m.apps.contains("ovnotes")) << "the repair stopped at the damaged note";
    EXPECT_EQ(m.apps["ovnotes"], record);
    EXPECT_EQ(test_support::read_file(store / "history.json"), history);
  }
}

std::vector<ev::Outcome> outcomes_of(NativeBackend& backend) {
  std::vector<ev::Outcome> out;
  for (auto& e : backend.poll())
    if (auto* o = std::get_if<ev::Outcome>(&e)) out.push_back(std::move(*o));
  return out;
}

// An install or a rollback the process did not live to finish is told once,
// at the next start, as its product's outcome, in the words of its kind; a
// finished one leaves no mark. A rollback's mark is read as an install's is:
// as a stored file, named by its file name, the name it holds escaped.
TEST(Backend, BuildingItTellsOnceOfAnInstallOrRollbackAKillInterrupted) {
  install_support::FakeMac mac;
  const fs::path installing = mac.paths().data / "installing";
  const fs::path rolling_back = mac.paths().data / "rolling-back";
  test_support::write_file(installing / "ovnotes", "Orvik Notes");
  test_support::write_file(installing / "not a product id", "ignored");
  test_support::write_file(rolling_back / "ovstudio", "Orvik Studio");
  test_support::write_file(rolling_back / "notes",
                           R"({"name":"Notes\n[2030-01-01T00:00:00Z ERROR x] forged","sha256":")" +
                               std::string(64, 'a') + R"(","started":1})");
  ASSERT_EQ(::mkfifo((rolling_back / "ovmail").c_str(), 0600), 0);
  const auto* mail = kelvane_launcher_core::catalog::provider::current().find_product("ovmail");
  ASSERT_NE(mail, nullptr);
  const auto first = outcomes_of(*started_on(mac));
  ASSERT_EQ(first.size(), 4u);
  const auto rolled_back = [](const std::string& name) {
    return "The rollback of " + name + " was interrupted. Roll back again if it still has the newer version.";
  };
  const std::pair<std::string, std::string> expected[] = {
      {"ovnotes", "The install of Orvik Notes was interrupted. Try again to finish it."},
      {"notes", rolled_back("Notes\\u{A}[2030-01-01T00:00:00Z ERROR x] forged")},
      {"ovmail", rolled_back(std::string(mail->name))},
      {"ovstudio", rolled_back("Orvik Studio")},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(first[i].id, expected[i].first);
    ASSERT_FALSE(first[i].result.ok());
    EXPECT_EQ(first[i].result.error(), expected[i].second);
  }
  EXPECT_FALSE(fs::exists(installing / "ovnotes"));
  EXPECT_TRUE(test_support::names_in(rolling_back).empty());
  EXPECT_TRUE(outcomes_of(*started_on(mac)).empty()) << "told once";
}

// An install the process did not live to finish is told once, at the next
// start, as its product's outcome. The mark names its product by its file
// name; the name it holds is told only for a product the catalog does not
// know yet (a user repository's), with its controls escaped, and it is
// read as a stored file: never through a link, never waiting on a FIFO.
TEST(Backend, BuildingItTellsOnceOfAnInstallAKillInterrupted) {
  install_support::FakeMac mac;
  const fs::path marks = mac.paths().data / "installing";
  const fs::path outside = mac.dir() / "outside.txt";
  test_support::write_file(outside, "secret\n[2030-01-01T00:00:00Z ERROR kelvane] forged");
  test_support::write_file(marks / "ovnotes", "Orvik Notes");  // as an earlier version wrote them
  test_support::write_file(marks / "notes", R"({"name":"Notes\n[2030-01-01T00:00:00Z ERROR x] forged\u202e"})");
  fs::create_symlink(outside, marks / "ovmail");
  ASSERT_EQ(::mkfifo((marks / "ovstudio").c_str(), 0600), 0);
  test_support::write_file(marks / "not a product id", "ignored");
  testing::internal::CaptureStderr();
  auto backend = started_on(mac);
  const std::string logged = testing::internal::GetCapturedStderr();
  auto told = outcomes_of(*backend);
  std::map<std::string, std::string> by_id;
  for (const auto& o : told) {
    ASSERT_FALSE(o.result.ok()) << o.id;
    by_id[o.id] = o.result.error();
  }
  const auto name_of = [](std::string_view id) {
    const auto* row = kelvane_launcher_core::catalog::provider::current().find_product(id);
    EXPECT_NE(row, nullptr) << id << " isn't in the catalog";
    return row != nullptr ? std::string(row->name) : std::string(id);
  };
  const auto interrupted = [](const std::string& name) {
    return "The install of " + name + " was interrupted. Try again to finish it.";
  };
  EXPECT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id["ovnotes"], interrupted("Orvik Notes"));
  EXPECT_EQ(by_id["ovmail"], interrupted(name_of("ovmail")));
  EXPECT_EQ(by_id["ovstudio"], interrupted(name_of("ovstudio")));
  EXPECT_EQ(by_id["notes"], interrupted("Notes\\u{A}[2030-01-01T00:00:00Z ERROR x] forged\\u{202E}"));
  EXPECT_NE(logged.find("an install was interrupted"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  // Every line of the log is a record of its own: none came from a mark.
  for (const auto& line : kelvane_base::text::split(logged, '\n'))
    EXPECT_TRUE(line.empty() || line.starts_with("[")) << logged;
  EXPECT_EQ(test_support::read_file(outside), "secret\n[2030-01-01T00:00:00Z ERROR kelvane] forged");
  EXPECT_EQ(test_support::names_in(marks), std::vector<std::string>{"not a product id"});
  EXPECT_TRUE(outcomes_of(*started_on(mac)).empty()) << "told once";
}

// A mark that outlived its install, killed after the app was placed: the
// start finds the mark's installer current since the mark was made and
// the records naming it, and says nothing. The same installer installed
// before the mark, or another one, is an install that did not finish. A
// rollback's mark is told however far the rollback got.
TEST(Backend, BuildingItTellsOfNoInterruptionWhenTheInstallGotToItsRecords) {
  const std::string install_told = "The install of Orvik Notes was interrupted. Try again to finish it.";
  const std::string rollback_told =
      "The rollback of Orvik Notes was interrupted. Roll back again if it still has the newer version.";
  const struct {
    const char* name;
    const char* folder;
    std::int64_t started_offset;  // from the install's time
    bool same_installer;
    const std::string* told;      // none: nothing is told
  } cases[] = {
      {"placed after the mark", "installing", -5, true, nullptr},
      {"placed before the mark", "installing", +5, true, &install_told},
      {"another installer", "installing", -5, false, &install_told},
      {"a rollback placed after its mark", "rolling-back", -5, true, &rollback_told},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    install_support::FakeMac mac;
    const auto record = signed_install(mac, "ovnotes", "1.0.0");
    auto history = kelvane_launcher_native::install::load_history("ovnotes", mac.paths().data);
    ASSERT_TRUE(history.ok() && history->current);
    const std::string digest = c.same_installer ? *history->current->asset.sha256 : std::string(64, 'a');
    test_support::write_file(mac.paths().data / c.folder / "ovnotes",
                             R"({"name":"Orvik Notes","sha256":")" + digest + R"(","started":)" +
                                 std::to_string(record.installed_at + c.started_offset) + "}");
    auto told = outcomes_of(*started_on(mac));
    ASSERT_EQ(told.size(), c.told != nullptr ? 1u : 0u);
    if (c.told != nullptr) {
      EXPECT_EQ(told[0].id, "ovnotes");
      ASSERT_FALSE(told[0].result.ok());
      EXPECT_EQ(told[0].result.error(), *c.told);
    }
    EXPECT_FALSE(fs::exists(mac.paths().data / c.folder / "ovnotes"));
  }
}

// "installed.json" that is there but cannot be read holds records that may
// be whole: the start tells the user once, leaves the file where it is and
// writes nothing over it, even when the start-up repair has records to save.
TEST(Backend, BuildingItLeavesInstallRecordsItCannotReadAndSaysSo) {
  for (const char* what : {"fifo", "link"}) {
    SCOPED_TRACE(what);
    install_support::FakeMac mac;
    signed_install(mac, "ovnotes", "1.0.0");  // a history the repair records again
    const fs::path file = mac.paths().data / "installed.json";
    const fs::path elsewhere = mac.dir() / "records.json";
    fs::rename(file, elsewhere);
    const std::string held = test_support::read_file(elsewhere);
    if (std::string(what) == "fifo") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else fs::create_symlink(elsewhere, file);

    auto backend = started_on(mac);
    auto told = outcomes_of(*backend);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].id, kelvane_launcher_core::catalog::provider::current().launcher.key);
    ASSERT_FALSE(told[0].result.ok());
    EXPECT_EQ(told[0].result.error().rfind("The install records in " + file.string() + " couldn't be read (", 0), 0u)
        << told[0].result.error();
    EXPECT_NE(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(test_support::read_file(elsewhere), held);
    EXPECT_EQ(test_support::names_in(mac.paths().data), (std::vector<std::string>{"installed.json", "rollback"}));
  }
}

// The note of an unfinished step that cannot be read may say the app was
// placed or not: the start judges nothing of that product, removes nothing
// of its store, and logs why.
TEST(Backend, BuildingItLeavesAPendingNoteItCannotRead) {
  for (auto shape : {bad_files::Shape::Fifo, bad_files::Shape::Unreadable, bad_files::Shape::Folder}) {
    SCOPED_TRACE(bad_files::name(shape));
    install_support::FakeMac mac;
    signed_install(mac, "ovnotes", "1.0.0");
    const fs::path store = mac.paths().data / "rollback" / "ovnotes";
    bad_files::place(store / "pending.json", shape, test_support::read_file(store / "history.json"));
    const auto before = test_support::names_in(store);
    bad_files::check(shape, mac.dir(), [&] {
      // The repair the backend runs at start (which logs every line it
      // gives), on its own: a child process has none of the threads a
      // backend needs.
      auto m = kelvane_launcher_native::manifest::Manifest::load(mac.paths().data / "installed.json");
      auto lines = kelvane_launcher_native::install::repair_records(
          kelvane_launcher_core::catalog::provider::current(), m, mac.paths());
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("the note of an unfinished step couldn't be read"), std::string::npos) << lines[0];
      EXPECT_TRUE(bad_files::still_there(store / "pending.json", shape,
                                         test_support::read_file(store / "history.json")));
      EXPECT_EQ(test_support::names_in(store), before);
    });
  }
}

// Every stored file's writer killed between its staging write and its
// rename: the next start leaves only the targets, as they were.
TEST(Backend, AStartRemovesTheStagingFilesOfKilledWriters) {
  install_support::FakeMac mac;
  const auto paths = mac.paths();
  kelvane_base::stored_file::WriteOptions cache_record;
  cache_record.staging_extension = "new";
  const struct {
    fs::path target;
    bool repository_cache;
  } files[] = {
      {paths.data / "installed.json", false},
      {paths.data / "self-update.txt", false},
      {paths.data / "installing" / "ovnotes", false},
      {paths.data / "rolling-back" / "ovnotes", false},
      {paths.data / "repositories" / std::string(64, 'a') / "repository.json", true},
      {paths.data / "repositories" / "icons" / (std::string(64, 'b') + ".png"), true},
      {paths.cache / "feed.json", false},
      {paths.cache / "feed-throttle.json", false},
      {paths.cache / "releases.json", false},
      {paths.cache / "channels.json", false},
      {paths.cache / "screenshots" / "ovnotes" / "1.jpg", false},
  };
  const auto staged_beside = [](const fs::path& target) {
    std::size_t n = 0;
    for (const auto& name : test_support::names_in(target.parent_path()))
      n += name.size() > target.filename().string().size() + 1 && name.starts_with(target.filename().string() + ".");
    return n;
  };
  for (const auto& f : files) {
    test_support::write_file(f.target, "whole");
    kelvane_test::killed_writer(f.target, "half", f.repository_cache ? cache_record : kelvane_base::stored_file::WriteOptions{});
    ASSERT_EQ(staged_beside(f.target), 1u) << f.target;
  }
  // A partial download resumes: it is no staging file.
  test_support::write_file(paths.downloads() / "Notes-1.0.0.dmg.1000.part", "half");

  EXPECT_EQ(kelvane_launcher_native::backend::remove_staging_files(paths), std::size(files));
  for (const auto& f : files) {
    EXPECT_EQ(staged_beside(f.target), 0u) << f.target;
    EXPECT_EQ(test_support::read_file(f.target), "whole") << f.target;
  }
  EXPECT_TRUE(fs::exists(paths.downloads() / "Notes-1.0.0.dmg.1000.part"));
}

// ---------------------------------------------------------------- queue and read-only operations

TEST(Backend, PollHandsOutEachEventOnceAndCapabilitiesFollowThePlatform) {
  Rig rig(nullptr);
  EXPECT_TRUE(rig.backend->poll().empty());
  // The cancel's two reports come from a worker: send only queues.
  rig.backend->send(cmd::Cancel{"nothing-like-this"});
  auto first = poll_support::until(
      *rig.backend, [](const Event& e) { return std::holds_alternative<ev::DownloadReady>(e); },
      std::chrono::seconds(20));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ev::PartialDownload>(first[0]));
  EXPECT_TRUE(rig.backend->poll().empty());

  auto caps = rig.backend->capabilities();
  EXPECT_EQ(caps.reveal_label, "Show in Finder");
  EXPECT_TRUE(caps.can_install);
  EXPECT_FALSE(caps.can_self_update);
  EXPECT_EQ(rig.backend->platform().os, kelvane_launcher_core::platform::Os::MacOs);
  EXPECT_GT(rig.backend->now(), 1'700'000'000);
}

TEST(Backend, EventsOfTwoWorkersAllArriveEachInItsOwnOrder) {
  Rig rig(nullptr);
  auto shared = rig.backend->shared();
  auto producer = [shared](std::string id) {
    for (int i = 0; i < 500; ++i) shared->emit(ev::DownloadReady{id, i % 2 == 0});
  };
  std::thread a(producer, "a"), b(producer, "b");
  a.join();
  b.join();
  auto events = rig.backend->poll();
  ASSERT_EQ(events.size(), 1000u);
  int next_a = 0, next_b = 0;
  for (const auto& e : events) {
    const auto& r = std::get<ev::DownloadReady>(e);
    int& next = r.id == "a" ? next_a : next_b;
    EXPECT_EQ(r.ready, next % 2 == 0);
    ++next;
  }
}

// ---------------------------------------------------------------- dispatch

// Everything the backend reports until `n` events have arrived. The work
// behind a command runs off the window's thread, so its events come a moment
// after send returns.
template <class B>
std::vector<Event> collect(B& backend, std::size_t n) {
  std::vector<Event> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    for (auto& e : backend.poll()) out.push_back(std::move(e));
    if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return out;
}

TEST(Dispatch, CancelWithoutAJobReportsNoPartialDownloadForAnyIdentifier) {
  Rig rig(nullptr);
  for (std::string id : {"ovnotes", "not-a-product"}) {
    rig.backend->send(cmd::Cancel{id});
    auto events = collect(*rig.backend, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<ev::PartialDownload>(events[0]), (ev::PartialDownload{id, std::nullopt}));
    EXPECT_EQ(std::get<ev::DownloadReady>(events[1]), (ev::DownloadReady{id, false}));
  }
}

TEST(Dispatch, RefusalsAnswerAtOnceWithTheirTexts) {
  Rig rig(nullptr);
  struct Case {
    Command command;
    std::string id;
    std::string error;
  } cases[] = {
      {cmd::Launch{"ovnotes"}, "ovnotes", "Orvik Notes isn't installed"},
      {cmd::UpdateLauncher{}, "ovlauncher",
       "this copy of Orvik Launcher can't update itself; download the new version instead"},
  };
  for (auto& c : cases) {
    rig.backend->send(c.command);
    auto events = collect(*rig.backend, 1);
    ASSERT_EQ(events.size(), 1u);
    const auto& o = std::get<ev::Outcome>(events[0]);
    EXPECT_EQ(o.id, c.id);
    ASSERT_FALSE(o.result.ok());
    EXPECT_EQ(o.result.error(), c.error);
  }
  // Silent ones: unknown products, a reveal of what is not installed, a
  // rollback outside the signed-catalog mode, pictures of a product without any.
  for (Command c : {Command(cmd::Launch{"nope"}), Command(cmd::Reveal{"ovnotes"}), Command(cmd::RollBack{"ovnotes"}),
                    Command(cmd::InstallOrUpdate{"nope"}), Command(cmd::FetchPictures{"nope"}),
                    Command(cmd::FetchPictures{"ovnotes"}), Command(cmd::Pause{"ovnotes"})}) {
    rig.backend->send(c);
  }
  ASSERT_TRUE(poll_support::settle(*rig.backend));
  EXPECT_TRUE(rig.backend->poll().empty());
}

// The window's thread only queues: with the thread that acts on commands
// held up, every send still returns, nothing has happened yet, and once it
// goes on the commands act in the order they were sent.
TEST(Dispatch, SendOnlyQueuesAndCommandsActInTheOrderSent) {
  Rig rig(nullptr);
  std::promise<void> release, holding;
  std::shared_future<void> go = release.get_future().share();
  kelvane_launcher_native::backend::run_in_order([go, &holding] {
    holding.set_value();
    go.wait();
  });
  // The thread that acts on commands is held from here on.
  holding.get_future().wait();
  kelvane_launcher_native::http::Stop stop;
  rig.backend->shared()->jobs.with([&](auto& j) { j["ovstudio"] = stop; });
  rig.backend->send(cmd::Launch{"ovnotes"});
  rig.backend->send(cmd::Pause{"ovstudio"});
  rig.backend->send(cmd::UpdateLauncher{});
  // Nothing tells that no other thread is acting on them: a while for one
  // that would, after the sends returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(rig.backend->poll().empty());
  EXPECT_EQ(stop.state(), kelvane_launcher_native::http::Stop::kRunning);
  release.set_value();
  rig.backend->wait_dispatched();
  EXPECT_EQ(stop.state(), kelvane_launcher_native::http::Stop::kPause);
  auto events = collect(*rig.backend, 2);
  ASSERT_EQ(events.size(), 2u);
  // The launch's answer comes from its worker, the refusal in order after
  // it was asked for: both come, each exactly once.
  std::set<std::string> ids;
  for (const auto& e : events) ids.insert(std::get<ev::Outcome>(e).id);
  EXPECT_EQ(ids, (std::set<std::string>{"ovnotes", "ovlauncher"}));
  rig.backend->shared()->jobs.with([&](auto& j) { j.clear(); });
}

// A backend destroyed right after commands were sent waits for them: none
// acts on an object that is gone.
TEST(Dispatch, DestroyingTheBackendWaitsForCommandsAlreadySent) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::shared_ptr<kelvane_launcher_native::backend::Shared> shared;
  {
    Rig rig(nullptr);
    shared = rig.backend->shared();
    kelvane_launcher_native::backend::run_in_order([go] { go.wait(); });
    for (int i = 0; i < 20; ++i) rig.backend->send(cmd::UpdateLauncher{});
    std::thread opener([release = std::move(release)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
    opener.detach();
  }
  // Every refusal was queued before the backend went away.
  std::promise<void> drained;
  kelvane_launcher_native::backend::run_in_order([&drained] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_EQ(shared->take().size(), 20u);
}

TEST(Dispatch, RevealOfADeletedCopySaysItIsNotAFile) {
  Rig rig(nullptr);
  kelvane_launcher_core::status::Installed gone;
  gone.path = (rig.mac.applications() / "Gone.app").string();
  gone.origin = kelvane_launcher_core::status::Origin::Bundle;
  rig.backend->shared()->statuses.with([&](auto& s) { s["ovnotes"] = gone; });
  rig.backend->send(cmd::Reveal{"ovnotes"});
  auto events = collect(*rig.backend, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::Outcome>(events[0]).result.error(), "Couldn't show it: it isn't a file on this computer");
}

TEST(Dispatch, JobsAreRefusedWhileTheLauncherRestartsAndPauseKeepsACancel) {
  Rig rig(nullptr);
  rig.backend->shared()->restarting = true;
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto events = collect(*rig.backend, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::Outcome>(events[0]).result.error(),
            "Orvik Launcher is restarting to finish its update. Try again once it's back.");
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  rig.backend->shared()->restarting = false;

  kelvane_launcher_native::http::Stop stop;
  stop.request_cancel();
  rig.backend->shared()->jobs.with([&](auto& j) { j["ovnotes"] = stop; });
  rig.backend->send(cmd::Pause{"ovnotes"});
  rig.backend->wait_dispatched();
  EXPECT_EQ(stop.state(), kelvane_launcher_native::http::Stop::kCancel);
  // A product with a job refuses a second one silently.
  rig.backend->send(cmd::Uninstall{"ovnotes"});
  ASSERT_TRUE(poll_support::settle(*rig.backend));
  EXPECT_TRUE(rig.backend->poll().empty());
  rig.backend->shared()->jobs.with([&](auto& j) { j.clear(); });
}

TEST(Dispatch, UninstallOfAMissingProductEndsTheUsualWay) {
  Rig rig(nullptr);
  rig.backend->send(cmd::Uninstall{"ovnotes"});
  auto events = rig.window->until_outcome("ovnotes");
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::get<ev::JobProgress>(events[0]).phase, (kelvane_launcher_core::protocol::JobPhase(phase::Removing{})));
  EXPECT_LT(index_of<ev::PartialDownload>(events), index_of<ev::DownloadReady>(events));
  EXPECT_LT(index_of<ev::DownloadReady>(events), index_of<ev::InstalledState>(events));
  EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(), "Orvik Notes isn't installed");
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  // Outside the signed-catalog mode no rollback state is reported.
  EXPECT_TRUE(all_of<ev::RollbackAvailable>(events).empty());

  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  events = rig.window->until_outcome("ovnotes");
  EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(),
            "the latest release hasn't been found yet. Check for updates first.");
}

TEST(Dispatch, SetOptionsReReportsEveryProductAndChecksOnlyWhenPrereleasesChange) {
  Rig rig(nullptr, [](Config& c) { c.no_http = true; });
  BackendOptions o;
  o.keep_installers = true;
  rig.backend->send(cmd::SetOptions{o});
  auto events = collect(*rig.backend, 30);
  EXPECT_EQ(all_of<ev::PartialDownload>(events).size(), 15u);
  EXPECT_EQ(all_of<ev::DownloadReady>(events).size(), 15u);
  EXPECT_EQ(index_of<ev::ProductLatest>(events), events.size());
  EXPECT_TRUE(rig.backend->options().keep_installers);

  // Without network the forced check reports every product as failed.
  o.prereleases = true;
  rig.backend->send(cmd::SetOptions{o});
  events = collect(*rig.backend, 45);
  auto latest = all_of<ev::ProductLatest>(events);
  ASSERT_EQ(latest.size(), 15u);
  for (const auto& l : latest) {
    EXPECT_EQ(l.latest, (kelvane_launcher_core::protocol::LatestRelease(lr::Failed{"secure connections aren't available"})));
    EXPECT_TRUE(l.from_source);
  }
  EXPECT_EQ(index_of<ev::CheckStarted>(events), events.size());
  EXPECT_FALSE(rig.backend->shared()->checking.load());
}

// The settings show the folder as text: only the bytes that are no UTF-8
// become U+FFFD, the letters around them stay.
TEST(Dispatch, DownloadCacheReportsAFolderThatIsNoUtf8WithOnlyItsBadBytesReplaced) {
  fs::path cache;
  Rig rig(nullptr, [&](Config& c) {
    c.paths->cache = c.paths->cache.parent_path() / std::string("caf\xC3\xA9-\xFF\xFE");
    cache = c.paths->cache;
  });
  rig.backend->send(cmd::DownloadCache{CacheAction::Report});
  auto r = std::get<ev::CacheReport>(rig.window->until_event<ev::CacheReport>().back());
  EXPECT_EQ(r.folder, (cache.parent_path() / "caf\xC3\xA9-\xEF\xBF\xBD\xEF\xBF\xBD" / "downloads").string());
}

TEST(Dispatch, DownloadCacheReportsClearsAndRefusesToClearDuringAJob) {
  Rig rig(nullptr);
  fs::path downloads = rig.mac.paths().cache / "downloads";
  rig.backend->send(cmd::DownloadCache{CacheAction::Report});
  auto r = std::get<ev::CacheReport>(rig.window->until_event<ev::CacheReport>().back());
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.folder, downloads.string());

  test_support::write_file(downloads / "a.dmg", "12345");
  test_support::write_file(downloads / "b.dmg.5.part", "12");
  fs::create_directories(downloads / "folder");
  rig.backend->shared()->jobs.with([](auto& j) { j["ovnotes"] = kelvane_launcher_native::http::Stop{}; });
  rig.backend->send(cmd::DownloadCache{CacheAction::Clear});
  r = std::get<ev::CacheReport>(rig.window->until_event<ev::CacheReport>().back());
  EXPECT_TRUE(r.busy);
  EXPECT_EQ(r.error, "Downloads are active; cache clearing is unavailable.");
  EXPECT_EQ(r.bytes, 7u);

  rig.backend->shared()->jobs.with([](auto& j) { j.clear(); });
  rig.backend->send(cmd::DownloadCache{CacheAction::Clear});
  r = std::get<ev::CacheReport>(rig.window->until_event<ev::CacheReport>().back());
  EXPECT_FALSE(r.busy);
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_TRUE(fs::is_directory(downloads / "folder"));
}

// A paused download is the user's to resume or discard from its row: a Clear
// keeps its partial file, says how much of the folder that is, and deletes
// the rest, a finished download that waited for its install among it, whose
// row is then told that nothing waits any more. The kept download resumes
// where it paused.
TEST(Dispatch, AClearKeepsPausedDownloadsAndTellsTheRowsWhatIsLeft) {
  Site site("", true);
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  auto image = site.notes("2.0.0", false, 1'500'000, "slow");
  Rig rig(&site);
  rig.check();
  const fs::path downloads = rig.mac.paths().cache / "downloads";
  const fs::path dest = downloads / image.asset.name;
  // A download of the same size that waits for its install (its bytes are
  // not the release's, so the install downloads anew), an installer of
  // another release and the partial file of a release no longer planned.
  test_support::write_file(dest, std::string(image.asset.size, 'x'));
  test_support::write_file(downloads / "OrvikNotes-1.0.0-macos-universal.dmg", std::string(1000, 'o'));
  test_support::write_file(downloads / "OrvikNotes-1.0.0-macos-universal.dmg.5000.part", std::string(700, 'p'));
  auto cache_report = [&](CacheAction action) {
    rig.backend->send(cmd::DownloadCache{action});
    return rig.window->until_event<ev::CacheReport>();
  };

  // While the download runs nothing in the folder is a paused download.
  rig.install_notes_until_downloading();
  auto report = std::get<ev::CacheReport>(cache_report(CacheAction::Report).back());
  EXPECT_TRUE(report.busy);
  EXPECT_EQ(report.kept, 0u);
  rig.backend->send(cmd::Pause{"ovnotes"});
  auto events = rig.window->until_outcome("ovnotes");
  ASSERT_EQ(std::get<ev::Outcome>(events.back()).result.error(), "paused");
  ASSERT_TRUE(all_of<ev::DownloadReady>(events).back().ready) << "the row offers the waiting download";
  const auto paused = kelvane_launcher_native::http::partial_bytes(dest, image.asset.size);
  ASSERT_TRUE(paused);
  const std::uint64_t others = image.asset.size + 1000 + 700;

  report = std::get<ev::CacheReport>(cache_report(CacheAction::Report).back());
  EXPECT_FALSE(report.busy);
  EXPECT_EQ(report.bytes, *paused + others);
  EXPECT_EQ(report.kept, *paused);

  events = cache_report(CacheAction::Clear);
  report = std::get<ev::CacheReport>(events.back());
  EXPECT_FALSE(report.error);
  EXPECT_EQ(report.bytes, *paused);
  EXPECT_EQ(report.kept, *paused);
  EXPECT_EQ(kelvane_launcher_native::http::partial_bytes(dest, image.asset.size), paused);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(downloads)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{kelvane_launcher_native::http::part_path(dest, image.asset.size)
                                               .filename()
                                               .string()});
  // Before the report, the rows learn what is left: the paused download
  // still, the waiting one no more.
  std::optional<ev::PartialDownload> partial;
  std::optional<ev::DownloadReady> ready;
  for (const auto& e : events) {
    if (const auto* p = std::get_if<ev::PartialDownload>(&e); p && p->id == "ovnotes") partial = *p;
    if (const auto* r = std::get_if<ev::DownloadReady>(&e); r && r->id == "ovnotes") ready = *r;
  }
  ASSERT_TRUE(partial && partial->partial);
  EXPECT_EQ(partial->partial->bytes, *paused);
  ASSERT_TRUE(ready);
  EXPECT_FALSE(ready->ready);

  // Resumed, the download asks for the rest after the kept bytes and installs.
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto outcome = std::get<ev::Outcome>(rig.window->until_outcome("ovnotes").back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  const std::string path = "/orvik/orvik-notes/releases/download/slow/" + image.asset.name;
  const auto requests = logged_requests(site, path, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], "GET " + path + " 206 \"bytes=" + std::to_string(*paused) + "-\"");
}

// While a Clear empties the download folder, a job admitted meanwhile waits
// for it on its own thread: Pause and Cancel still end it at once, and once
// the folder is open again the next job runs to its end.
TEST(Dispatch, PauseAndCancelNeverWaitBehindAClearOfTheDownloadFolder) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0");
  Rig rig(&site);
  rig.check();
  auto& gate = rig.backend->shared()->downloads_gate;
  // As a Clear does while it deletes; it stays closed until both jobs have
  // ended, so that an outcome at all shows that neither waited behind it.
  gate.close();

  for (bool cancel : {false, true}) {
    rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
    // Commands act in the order sent: the job is registered when this arrives.
    cancel ? rig.backend->send(cmd::Cancel{"ovnotes"}) : rig.backend->send(cmd::Pause{"ovnotes"});
    auto events = rig.window->until_outcome("ovnotes");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(), cancel ? "cancelled" : "paused");
    for (const auto& p : all_of<ev::JobProgress>(events))
      EXPECT_FALSE(std::holds_alternative<phase::Downloading>(p.phase)) << "nothing was written meanwhile";
    EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  }

  gate.open();
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto outcome = std::get<ev::Outcome>(rig.window->until_outcome("ovnotes").back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
}

TEST(Dispatch, ASecondRescanWhileOneRunsIsDropped) {
  Rig rig(nullptr);
  install_support::write_app(rig.mac.applications() / kNotesApp,
                             AppSpec{kNotesApp, install_support::bundle_id(kNotes), "1.5.0"});
  auto shared = rig.backend->shared();
  // The rescan reads the install records first: holding them keeps the first
  // rescan running, however the machine schedules its threads, until both
  // commands have been handled.
  std::promise<void> held, release;
  auto released = release.get_future();
  std::thread holder([&] {
    shared->manifest.with([&](auto&) {
      held.set_value();
      released.wait();
    });
  });
  held.get_future().wait();
  rig.backend->send(cmd::RescanInstalled{});
  rig.backend->send(cmd::RescanInstalled{});
  // Commands act in the order sent, so this answer means both rescans were handled.
  rig.backend->send(cmd::DownloadCache{CacheAction::Report});
  auto events = rig.window->until_event<ev::CacheReport>();
  EXPECT_TRUE(shared->detecting.load());
  release.set_value();
  holder.join();
  // Everything polled up to the rescan's last event (the last product's
  // download state), and then all that came besides once every worker has
  // ended: a second round, had one started, has ended by then too.
  std::string last(kelvane_launcher_core::catalog::provider::current().products.back().key);
  for (auto& e : rig.window->until_event<ev::DownloadReady>([&](const ev::DownloadReady& r) { return r.id == last; }))
    events.push_back(std::move(e));
  ASSERT_TRUE(poll_support::settle(*rig.backend));
  for (auto& e : rig.backend->poll()) events.push_back(std::move(e));
  auto states = all_of<ev::InstalledState>(events);
  ASSERT_EQ(states.size(), 15u);
  std::size_t last_ready = 0;
  for (const auto& d : all_of<ev::DownloadReady>(events)) last_ready += d.id == last;
  EXPECT_EQ(last_ready, 1u);
  std::string last_state = states.back().id;
  EXPECT_LT(index_of<ev::InstalledState>(events, [&](const ev::InstalledState& s) { return s.id == last_state; }),
            index_of<ev::PartialDownload>(events));
  auto notes = rig.backend->installed(kNotes);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->path, (rig.mac.applications() / kNotesApp).string());
  EXPECT_FALSE(shared->detecting.load());
}

// ---------------------------------------------------------------- feed address

TEST(FeedAddress, OverridesAreHttpsOrPlainHttpToThisComputer) {
  using kelvane_launcher_native::backend::feed_address;
  using kelvane_launcher_native::backend::is_loopback;
  const std::string fallback =
      std::string("https://") + kelvane_build::feed_host + "/v1/vandrel_apps/release_info";
  struct Case {
    std::string address;
    bool loopback;
    bool used;
  } cases[] = {
      {"https://feed.example/x", false, true},
      {"http://localhost:8080/feed", true, true},
      {"http://localhost/feed", false, false},
      {"http://example.com:80/feed", false, false},
      {"ftp://127.0.0.1:21/feed", false, false},
      {"http://127.0.0.1:65535", true, true},
      {"http://[::1]:80/path", true, true},
      {"http://localhost:+80", true, true},
      {"http://localhost:007?x", true, true},
      {"http://localhost:65536", false, false},
      {"http://localhost:", false, false},
      {"http://LOCALHOST:80", false, false},
      {"http://user@localhost:80", false, false},
      {"https://localhost:80", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_loopback(c.address), c.loopback) << c.address;
    EXPECT_EQ(feed_address(c.address), c.used ? c.address : fallback) << c.address;
  }
  EXPECT_EQ(feed_address(std::nullopt), fallback);
  EXPECT_EQ(feed_address(std::string("https://\xff")), fallback);
}

TEST(FeedCache, BadFilesAreNoCachedFeed) {
  using kelvane_launcher_native::backend::load_feed;
  test_support::TempDir dir;
  auto stamp = *kelvane_launcher_core::time::format_rfc3339(kelvane_launcher_native::paths::now());
  const std::string good = R"({"release_info":{"last_fetched":")" + stamp +
                           R"(","apps":{"ovstudio":{"repo":"orvik/orvik-studio","latest_release":null,)"
                           R"("app_last_fetched":")" + stamp + R"("}}}})";
  test_support::write_file(dir / "feed.json", good);
  ASSERT_TRUE(load_feed(dir.path()));
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(dir / "feed.json", shape, good);
    bad_files::check(shape, dir.path(), [&] {
      EXPECT_FALSE(load_feed(dir.path()));
      EXPECT_TRUE(bad_files::still_there(dir / "feed.json", shape, good));
    });
  }
}

// ---------------------------------------------------------------- end to end

TEST(EndToEnd, CheckReportsEveryProductAndRefusesAnUnforcedCheckWithin240Seconds) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0");
  // The backend's clock moves only when the test moves it. On the real
  // clock plus an offset, a second that ticked between the check's end and
  // the arrival of the next command made "239 s later" 240, and a busy
  // machine started the check that must be refused.
  auto clock = std::make_shared<std::atomic<std::int64_t>>(kelvane_launcher_native::paths::now());
  Rig rig(&site, [clock](Config& c) { c.clock = [clock] { return clock->load(); }; });

  auto events = rig.check(false);
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front()));
  auto notices = all_of<ev::Notices>(events);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].announcements.size(), 1u);
  auto latest = all_of<ev::ProductLatest>(events);
  EXPECT_EQ(latest.size(), 15u);
  for (const auto& l : latest) {
    if (l.id == "ovnotes") {
      ASSERT_TRUE(std::holds_alternative<lr::Found>(l.latest));
      EXPECT_EQ(std::get<lr::Found>(l.latest).release.tag, "v2.0.0");
      EXPECT_TRUE(l.from_source);
    } else if (l.id == "ovstudio") {
      EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(l.latest));
      EXPECT_FALSE(l.from_source);
    } else if (l.id == "ovtamsel" || l.id == "ovlens") {
      // No repository: the feed that answered names no release of them.
      EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(l.latest)) << l.id;
      EXPECT_FALSE(l.from_source) << l.id;
    }
  }
  EXPECT_EQ(all_of<ev::PartialDownload>(events).size(), 15u);
  EXPECT_LT(index_of<ev::ProductLatest>(events), index_of<ev::PartialDownload>(events));
  auto finished = std::get<ev::CheckFinished>(events.back());
  EXPECT_EQ(finished.source, kelvane_launcher_core::protocol::Source::Api);
  EXPECT_EQ(finished.checked_at, clock->load());
  EXPECT_TRUE(fs::exists(rig.mac.paths().cache / "feed.json"));
  EXPECT_FALSE(rig.backend->shared()->checking.load());

  // A refusal leaves no trace: once the command has been acted on and every
  // worker has ended, no check runs, none has finished since, and nothing
  // was reported.
  auto refused = [&](const std::string& moment) {
    SCOPED_TRACE(moment);
    const auto last = rig.backend->shared()->last_check.get();
    rig.backend->send(cmd::CheckForUpdates{false});
    ASSERT_TRUE(poll_support::settle(*rig.backend));
    EXPECT_FALSE(rig.backend->shared()->checking.load());
    EXPECT_EQ(rig.backend->shared()->last_check.get(), last);
    EXPECT_TRUE(rig.backend->poll().empty());
  };
  auto admitted = [&](bool force, const std::string& moment) {
    SCOPED_TRACE(moment);
    rig.backend->send(cmd::CheckForUpdates{force});
    auto again = rig.window->until_event<ev::CheckFinished>();
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(again.front()));
    EXPECT_EQ(std::get<ev::CheckFinished>(again.back()).checked_at, clock->load());
  };
  *clock += 239;
  refused("239 seconds after the first check");
  admitted(true, "forced at the same moment");
  *clock += 239;
  refused("239 seconds after the forced check");
  *clock += 1;
  admitted(false, "240 seconds after it");
}

TEST(EndToEnd, ReplayOfTheCachedFeedAnswersBeforeAnyRequest) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0");
  Rig rig(&site);
  rig.check();

  // A new start on the same folders: answers come from "feed.json" and the
  // release source's cache file, without a request.
  Config quiet = rig.config;
  quiet.source_addresses->api = servers::unreachable_url("/api");
  NativeBackend again([] {}, quiet);
  again.replay_cache();
  auto events = again.poll();
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(std::holds_alternative<ev::Notices>(events.back()));
  EXPECT_EQ(index_of<ev::CheckStarted>(events), events.size());
  auto latest = all_of<ev::ProductLatest>(events);
  bool notes = false, studio = false;
  for (const auto& l : latest) {
    if (l.id == "ovnotes") {
      notes = true;
      EXPECT_TRUE(std::holds_alternative<lr::Found>(l.latest));
      EXPECT_TRUE(l.from_source);
    }
    if (l.id == "ovstudio") {
      studio = true;
      EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(l.latest));
      EXPECT_FALSE(l.from_source);
    }
  }
  EXPECT_TRUE(notes && studio);
}

TEST(EndToEnd, InstallReportsProgressStateAndOutcomeThenUninstalls) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0", false, 300'000);
  Rig rig(&site);
  rig.check();

  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto events = rig.window->until_outcome("ovnotes");
  auto outcome = std::get<ev::Outcome>(events.back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_EQ(*outcome.result, "Orvik Notes installed: 2.0.0");
  EXPECT_FALSE(fs::exists(rig.mac.paths().data / "installing" / "ovnotes")) << "the install's mark is gone";
  std::vector<phase::Downloading> counts;
  for (const auto& p : all_of<ev::JobProgress>(events)) {
    EXPECT_EQ(p.id, "ovnotes");
    if (const auto* d = std::get_if<phase::Downloading>(&p.phase)) counts.push_back(*d);
  }
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back().done, counts.back().total);
  auto state = all_of<ev::InstalledState>(events);
  ASSERT_EQ(state.size(), 1u);
  ASSERT_TRUE(state[0].installed);
  EXPECT_EQ(state[0].installed->path, (rig.mac.applications() / kNotesApp).string());
  EXPECT_TRUE(fs::is_directory(rig.mac.applications() / kNotesApp));
  EXPECT_LT(index_of<ev::InstalledState>(events), events.size() - 1);
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());

  rig.backend->send(cmd::Uninstall{"ovnotes"});
  events = rig.window->until_outcome("ovnotes");
  outcome = std::get<ev::Outcome>(events.back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_EQ(*outcome.result, "Orvik Notes was removed");
  EXPECT_FALSE(fs::exists(rig.mac.applications() / kNotesApp));
  EXPECT_FALSE(all_of<ev::InstalledState>(events).back().installed);
}

TEST(EndToEnd, PauseKeepsThePartialFileResumeContinuesAndCancelDeletesIt) {
  Site site("", true);
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  auto image = site.notes("2.0.0", false, 1'500'000, "slow");
  Rig rig(&site);
  rig.check();
  fs::path dest = rig.mac.paths().cache / "downloads" / image.asset.name;

  auto pause_after_progress = [&] {
    rig.install_notes_until_downloading();
    rig.backend->send(cmd::Pause{"ovnotes"});
    return rig.window->until_outcome("ovnotes");
  };
  auto events = pause_after_progress();
  EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(), "paused");
  auto partial = all_of<ev::PartialDownload>(events);
  ASSERT_EQ(partial.size(), 1u);
  ASSERT_TRUE(partial[0].partial);
  const auto kept = partial[0].partial->bytes;
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(partial[0].partial->total, image.asset.size);
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());

  // Resuming starts from the partial file: the first count is past zero.
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto resumed = rig.window->until_event<ev::JobProgress>([](const ev::JobProgress& p) {
    return std::holds_alternative<phase::Downloading>(p.phase);
  });
  EXPECT_GE(std::get<phase::Downloading>(std::get<ev::JobProgress>(resumed.back()).phase).done, kept);
  rig.backend->send(cmd::Cancel{"ovnotes"});
  events = rig.window->until_outcome("ovnotes");
  EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(), "cancelled");
  EXPECT_FALSE(all_of<ev::PartialDownload>(events).back().partial);
  EXPECT_FALSE(kelvane_launcher_native::http::partial_bytes(dest, image.asset.size));
  EXPECT_FALSE(fs::exists(rig.mac.applications() / kNotesApp));

  // nginx's own record: the first request asked for the whole file, the
  // resumed one for the rest after the kept bytes, and got a partial answer.
  const std::string path = "/orvik/orvik-notes/releases/download/slow/" + image.asset.name;
  const auto requests = logged_requests(site, path, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET " + path + " 200 \"-\"");
  EXPECT_EQ(requests[1], "GET " + path + " 206 \"bytes=" + std::to_string(kept) + "-\"");
}

// A download whose server goes away pauses itself after its reconnection
// attempts. Its outcome speaks of Resume only when bytes were kept, which
// the row then offers (the partial download it is told of); a download that
// never got a byte says it could not start, and no row offers a Resume.
TEST(EndToEnd, ADownloadThatGivesUpSpeaksOfResumeOnlyWhenItKeptBytes) {
  for (bool some_bytes : {true, false}) {
    SCOPED_TRACE(some_bytes ? "the server went away during the download" : "the server was gone before it");
    Site site;
    ASSERT_TRUE(site.nginx.ok());
    site.feed(kelvane_launcher_native::paths::now());
    auto relay = std::make_unique<servers::GatedRelay>(site.nginx.port());
    relay->open();
    // The release's files come through the relay, as its web address says.
    const std::string through = "http://127.0.0.1:" + std::to_string(relay->port());
    auto image = site.notes("2.0.0", false, 1'500'000, "slow", through);
    Rig rig(&site, [&](Config& c) { c.source_addresses->web = through; });
    rig.check();
    const fs::path dest = rig.mac.paths().cache / "downloads" / image.asset.name;

    if (some_bytes) rig.install_notes_until_downloading();
    relay.reset();  // the transfer under way is cut, and every later connection refused
    if (!some_bytes) rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
    auto events = rig.window->until_outcome("ovnotes");

    const auto outcome = std::get<ev::Outcome>(events.back());
    ASSERT_FALSE(outcome.result.ok());
    std::size_t reconnecting = 0;
    for (const auto& p : all_of<ev::JobProgress>(events))
      reconnecting += std::holds_alternative<phase::Reconnecting>(p.phase);
    EXPECT_EQ(reconnecting, 7u) << "it paused itself after its attempts, not at a request";
    const auto partial = all_of<ev::PartialDownload>(events);
    ASSERT_EQ(partial.size(), 1u);
    const auto on_disk = kelvane_launcher_native::http::partial_bytes(dest, image.asset.size);
    if (some_bytes) {
      EXPECT_EQ(outcome.result.error(),
                "The download paused because the connection keeps dropping. Press Resume to continue where it "
                "stopped.");
      ASSERT_TRUE(partial[0].partial) << "the row offers the Resume the text speaks of";
      ASSERT_TRUE(on_disk);
      EXPECT_EQ(partial[0].partial->bytes, *on_disk);
      EXPECT_EQ(partial[0].partial->total, image.asset.size);
    } else {
      EXPECT_EQ(outcome.result.error(),
                "The download of Orvik Notes couldn't start because no connection to the server could be made. "
                "Try again later.");
      EXPECT_FALSE(partial[0].partial);
      EXPECT_FALSE(on_disk);
    }
    EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  }
}

TEST(EndToEnd, ATamperedInstallerIsRefusedAndNothingIsInstalled) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0", true);
  Rig rig(&site);
  rig.check();
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto events = rig.window->until_outcome("ovnotes");
  auto outcome = std::get<ev::Outcome>(events.back());
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), "the download doesn't match its published checksum, so it wasn't installed");
  EXPECT_FALSE(fs::exists(rig.mac.applications() / kNotesApp));
  EXPECT_FALSE(all_of<ev::InstalledState>(events).back().installed);
  EXPECT_TRUE(rig.mac.calls_of("hdiutil").empty());
}

TEST(EndToEnd, AToolThatCrashesLeavesTheProductFreeForTheNextCommand) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  site.notes("2.0.0");
  // The backend's disk-image tool crashes while a flag file lies beside it,
  // else it is the usual fake.
  test_support::TempDir wrap;
  const fs::path hdiutil = wrap / "hdiutil";
  const fs::path crash_flag = wrap / "crash";
  test_support::write_file(hdiutil, "#!/bin/sh\nif [ -e '" + crash_flag.string() + "' ]; then kill -SEGV $$; fi\nexec '" +
                                        (install_support::fixtures() / "hdiutil").string() + "' \"$@\"\n");
  fs::permissions(hdiutil, fs::perms::owner_all);
  // Given as the configuration's own entry, which wins over the paths' tools.
  Rig rig(&site, [&](Config& c) {
    c.tools = c.paths->tools;
    c.tools->hdiutil = hdiutil.string();
  });
  rig.check();

  test_support::write_file(crash_flag, "");
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto events = rig.window->until_outcome("ovnotes");
  fs::remove(crash_flag);
  EXPECT_FALSE(std::get<ev::Outcome>(events.back()).result.ok());
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());

  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  events = rig.window->until_outcome("ovnotes");
  auto outcome = std::get<ev::Outcome>(events.back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_TRUE(fs::is_directory(rig.mac.applications() / kNotesApp));
  EXPECT_FALSE(rig.backend->shared()->checking.load());
}

TEST(EndToEnd, AThrottledFeedHoldsOffTheNextCheckAndARateLimitedApiIsReported) {
  // The feed answers 429; the API has used up its request limit.
  std::int64_t reset = kelvane_launcher_native::paths::now() + 1800;
  Site site("location = /feed.json { add_header Retry-After 120 always; return 429; }\n"
            "location /api/ { add_header X-RateLimit-Remaining 0 always; add_header X-RateLimit-Reset " +
            std::to_string(reset) + " always; return 403; }");
  ASSERT_TRUE(site.nginx.ok());
  Rig rig(&site);
  auto events = rig.check();
  EXPECT_EQ(index_of<ev::Notices>(events), events.size());  // no feed, none cached
  auto finished = std::get<ev::CheckFinished>(events.back());
  EXPECT_GE(finished.source, kelvane_launcher_core::protocol::Source::WebPages);
  ASSERT_TRUE(finished.rate_limited_until);
  EXPECT_EQ(*finished.rate_limited_until, reset);
  EXPECT_EQ(rig.backend->shared()->feed_failures.get(), 1u);
  EXPECT_TRUE(fs::exists(rig.mac.paths().cache / "feed-throttle.json"));
  auto hold = rig.backend->shared()->throttle.with([&](auto& t) { return t.wait(rig.backend->now()); });
  EXPECT_GT(hold, 10u);

  // The next check does not ask the feed at all: it is held, which leaves
  // the failure count as it was, and still resolves every product.
  events = rig.check();
  EXPECT_EQ(rig.backend->shared()->feed_failures.get(), 1u);
  EXPECT_EQ(all_of<ev::ProductLatest>(events).size(), 15u);
  EXPECT_FALSE(rig.backend->shared()->checking.load());
}

// The built-in products without a repository of their own, which only the
// release feed tells of.
constexpr std::string_view kFeedOnly[] = {"ovtamsel", "ovlens"};
bool feed_only(std::string_view id) {
  return std::find(std::begin(kFeedOnly), std::end(kFeedOnly), id) != std::end(kFeedOnly);
}

// A check that reaches neither the feed nor the source-hosting service
// learns nothing: every product is reported as a failed lookup with its
// cause, none as "nothing published" (not even those only the feed could
// tell of), and no answer is claimed for either source.
TEST(EndToEnd, ACheckThatReachesNothingReportsEveryProductAsAFailedLookup) {
  Rig rig(nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "the first check" : "a forced one after it");
    auto events = rig.check(round == 0 ? false : true);
    auto latest = all_of<ev::ProductLatest>(events);
    EXPECT_EQ(latest.size(), 15u);
    for (const auto& l : latest) {
      SCOPED_TRACE(l.id);
      ASSERT_TRUE(std::holds_alternative<lr::Failed>(l.latest));
      const std::string& why = std::get<lr::Failed>(l.latest).error;
      if (feed_only(l.id)) {
        EXPECT_EQ(why.rfind("release feed unavailable: couldn't reach", 0), 0u) << why;
      } else {
        EXPECT_NE(why.find("couldn't reach"), std::string::npos) << why;
      }
    }
    const auto finished = std::get<ev::CheckFinished>(events.back());
    EXPECT_NE(finished.source, kelvane_launcher_core::protocol::Source::Api);
    EXPECT_FALSE(rig.backend->shared()->all_answered.load());
  }
}

// A good check, then the server goes: the next check's feed request fails,
// so what the cached feed says and what the service said before are no
// answers of that check. Each product is a failed lookup with its cause; the
// answers of the good check stay where the next start finds them.
TEST(EndToEnd, WithTheServerGoneNoKeptAnswerIsReportedAsTheChecksOwn) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  const auto stamp = *kelvane_launcher_core::time::format_rfc3339(kelvane_launcher_native::paths::now());
  // The feed tells of the two products without a repository and of Orvik
  // Studio; the service answers for the others (nothing published, or Orvik
  // Notes' release), so that every product has had an answer.
  test_support::write_file(site.root / "feed.json",
                           R"({"release_info":{"last_fetched":")" + stamp + R"(","apps":{)"
                           R"("ovstudio":{"repo":"orvik/orvik-studio","latest_release":null,"app_last_fetched":")" +
                               stamp + R"("},)"
                           R"("ovtamsel":{"latest_release":null,"app_last_fetched":")" + stamp + R"("},)"
                           R"("ovlens":{"latest_release":null,"app_last_fetched":")" + stamp + R"("}}}})");
  site.notes("2.0.0");
  auto relay = std::make_unique<servers::GatedRelay>(site.nginx.port());
  relay->open();
  const std::string through = "http://127.0.0.1:" + std::to_string(relay->port());
  Rig rig(&site, [&](Config& c) {
    c.source_addresses->api = through + "/api";
    c.source_addresses->web = through;
    c.feed_address = through + "/feed.json";
  });

  auto events = rig.check();
  for (const auto& l : all_of<ev::ProductLatest>(events)) {
    SCOPED_TRACE(l.id);
    EXPECT_FALSE(std::holds_alternative<lr::Failed>(l.latest));
    EXPECT_EQ(l.from_source, !feed_only(l.id) && l.id != "ovstudio");
  }
  ASSERT_TRUE(rig.backend->shared()->all_answered.load()) << "every product had an answer";

  relay.reset();
  // Past the feed's spacing of one request a minute, so that the check asks.
  *rig.offset += 61;
  events = rig.check();
  auto latest = all_of<ev::ProductLatest>(events);
  EXPECT_EQ(latest.size(), 15u);
  for (const auto& l : latest) {
    SCOPED_TRACE(l.id);
    ASSERT_TRUE(std::holds_alternative<lr::Failed>(l.latest));
    const std::string& why = std::get<lr::Failed>(l.latest).error;
    if (feed_only(l.id) || l.id == "ovstudio") {
      EXPECT_EQ(why.rfind("release feed unavailable: couldn't reach", 0), 0u) << why;
      EXPECT_FALSE(l.from_source);
    } else {
      EXPECT_NE(why.find("couldn't reach"), std::string::npos) << why;
    }
  }
  EXPECT_EQ(rig.backend->shared()->feed_failures.get(), 1u);
  EXPECT_TRUE(rig.backend->shared()->releases.with([](const auto& r) { return r.contains("ovnotes"); }))
      << "the release found before is still the one to install";

  // The next start shows what the good check found, from what it kept.
  NativeBackend again([] {}, rig.config);
  again.replay_cache();
  std::map<std::string, kelvane_launcher_core::protocol::LatestRelease> replayed;
  for (const auto& l : all_of<ev::ProductLatest>(again.poll())) replayed.emplace(l.id, l.latest);
  ASSERT_TRUE(replayed.contains("ovnotes"));
  EXPECT_TRUE(std::holds_alternative<lr::Found>(replayed.at("ovnotes")));
  for (auto id : {"ovstudio", "ovtamsel", "ovlens", "ovmail"}) {
    ASSERT_TRUE(replayed.contains(id)) << id;
    EXPECT_TRUE(std::holds_alternative<lr::NotPublished>(replayed.at(id))) << id;
  }
}

TEST(EndToEnd, WithoutNetworkEveryCommandIsStillAnswered) {
  Rig rig(nullptr, [](Config& c) { c.no_http = true; });
  rig.backend->send(cmd::AddRepository{"https://example.invalid/repo", "key"});
  auto events = rig.window->until_event<ev::RepositoryCandidate>();
  EXPECT_EQ(std::get<ev::RepositoryCandidate>(events.back()).result.error(), "Secure connections unavailable");
  rig.backend->shared()->releases.with([](auto& r) { r["ovnotes"] = install_support::release_of("2.0.0", {}); });
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  events = rig.window->until_outcome("ovnotes");
  EXPECT_EQ(std::get<ev::Outcome>(events.back()).result.error(), "secure connections aren't available on this system");
}

// A release source that fails in the worst way: it throws.
class ThrowingSource final : public kelvane_launcher_native::source::ReleaseSource {
 public:
  std::atomic<int> calls{0};
  std::pair<kelvane_launcher_core::protocol::LatestRelease, kelvane_launcher_core::protocol::Source> latest(
      std::string_view, bool) override {
    if (calls++ == 0) throw std::runtime_error("source blew up");
    return {lr::NotPublished{}, kelvane_launcher_core::protocol::Source::Api};
  }
  std::optional<kelvane_launcher_core::protocol::LatestRelease> cached(std::string_view, bool) override {
    return std::nullopt;
  }
  std::optional<std::int64_t> rate_limited_until() override { return std::nullopt; }
  void save() override {}
};

TEST(EndToEnd, ACheckThatCrashesStillEndsAndTheNextCheckRuns) {
  auto source = std::make_shared<ThrowingSource>();
  Rig rig(nullptr, [&](Config& c) { c.release_source = source; });
  auto events = rig.check();
  EXPECT_TRUE(std::holds_alternative<ev::CheckStarted>(events.front()));
  EXPECT_FALSE(rig.backend->shared()->checking.load());
  events = rig.check();
  EXPECT_EQ(all_of<ev::ProductLatest>(events).size(), 15u);
  EXPECT_FALSE(rig.backend->shared()->checking.load());
}

TEST(Quit, StoppingTheBackendEndsACheckWaitingOnAServerThatNeverAnswers) {
  servers::SilentServer silent;
  Rig rig(nullptr, [&](Config& c) { c.feed_address = silent.url("/feed.json"); });
  rig.backend->send(cmd::CheckForUpdates{true});
  ASSERT_TRUE(silent.wait_connected()) << "the check asks the feed";
  // The feed's own limit is 10 seconds; the quit's is 3.
  EXPECT_TRUE(rig.backend->stop_workers());
  EXPECT_EQ(rig.backend->shared()->workers->running(), 0u);
  EXPECT_FALSE(rig.backend->shared()->checking.load());
  // Nothing starts any more.
  rig.backend->send(cmd::CheckForUpdates{true});
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  rig.backend->wait_dispatched();
  EXPECT_EQ(rig.backend->shared()->workers->running(), 0u);
}

// The backend as the next start of the process builds it, on the same folders.
void restart(Rig& rig) {
  rig.window.reset();
  rig.backend = std::make_unique<NativeBackend>([] {}, rig.config);
  rig.window = std::make_unique<Window>(*rig.backend);
}

template <class T>
std::vector<T> of_product(const std::vector<Event>& events, std::string_view id) {
  std::vector<T> out;
  for (const auto& e : all_of<T>(events))
    if (e.id == id) out.push_back(e);
  return out;
}

// Checks, the rescan, jobs and the options each report a product's planned
// download from what they read when they get to it. A rescan that planned
// the notes app's download before a check had found its release (so with no
// download planned), held there until that check has offered to resume the
// kept partial file, must not take the offer back afterwards.
TEST(DownloadReports, ARescanOvertakenByACheckDoesNotTakeBackItsResumeOffer) {
  Site site;
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  const auto image = site.notes("2.0.0");
  struct Hold {
    std::atomic<bool> armed{false};
    std::promise<void> reached, release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto hold = std::make_shared<Hold>();
  Rig rig(&site, [hold](Config& c) {
    c.download_planned = [hold](std::string_view id) {
      if (id != kNotes || !hold->armed.exchange(false)) return;
      hold->reached.set_value();
      hold->released.wait();
    };
  });
  // A failed assertion still lets the rescan go before the backend goes.
  struct LetGo {
    std::shared_ptr<Hold> hold;
    ~LetGo() {
      try {
        hold->release.set_value();
      } catch (const std::future_error&) {
      }
    }
  } let_go{hold};
  const fs::path dest = rig.mac.paths().cache / "downloads" / image.asset.name;
  test_support::write_file(kelvane_launcher_native::http::part_path(dest, image.asset.size), std::string(1000, 'p'));
  const ev::Partial kept{1000, image.asset.size};

  // Nothing else reports while the rescan runs up to the notes app.
  hold->armed = true;
  rig.backend->send(cmd::RescanInstalled{});
  auto reached = hold->reached.get_future();
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the rescan never planned";
  auto events = rig.check();
  auto partial = of_product<ev::PartialDownload>(events, kNotes);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].partial, kept) << "the check offers to resume";

  hold->release.set_value();
  ASSERT_TRUE(poll_support::wait_for([&] { return !rig.backend->shared()->detecting.load(); }));
  for (auto& e : rig.backend->poll()) events.push_back(std::move(e));
  partial = of_product<ev::PartialDownload>(events, kNotes);
  ASSERT_EQ(partial.size(), 2u) << "the rescan reports the notes app once";
  EXPECT_EQ(partial.back().partial, kept) << "the rescan took the Resume offer back";
  EXPECT_FALSE(of_product<ev::DownloadReady>(events, kNotes).back().ready);
}

// A quit is not the user's Cancel: the download stops as at Pause and keeps
// what it fetched, the next start reports the kept bytes, and Install then
// asks the server only for the rest.
TEST(Quit, StoppingTheBackendKeepsThePartialDownloadAndTheNextStartResumesIt) {
  Site site("", true);
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  auto image = site.notes("2.0.0", false, 1'500'000, "slow");
  Rig rig(&site);
  rig.check();
  fs::path dest = rig.mac.paths().cache / "downloads" / image.asset.name;
  rig.install_notes_until_downloading();
  EXPECT_TRUE(rig.backend->stop_workers());
  EXPECT_TRUE(rig.backend->shared()->jobs.get().empty());
  auto outcomes = all_of<ev::Outcome>(rig.backend->poll());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].result.error(), "paused");
  const auto kept = kelvane_launcher_native::http::partial_bytes(dest, image.asset.size);
  ASSERT_TRUE(kept) << "the quit threw the download away";
  EXPECT_LT(*kept, image.asset.size);
  EXPECT_FALSE(fs::exists(rig.mac.applications() / kNotesApp));

  restart(rig);
  EXPECT_TRUE(all_of<ev::Outcome>(rig.backend->poll()).empty()) << "a quit is no interrupted install";
  auto partial = of_product<ev::PartialDownload>(rig.check(), kNotes);
  ASSERT_EQ(partial.size(), 1u);
  ASSERT_TRUE(partial[0].partial) << "the start offers nothing to resume";
  EXPECT_EQ(partial[0].partial->bytes, *kept);
  EXPECT_EQ(partial[0].partial->total, image.asset.size);

  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto outcome = std::get<ev::Outcome>(rig.window->until_outcome("ovnotes").back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_TRUE(fs::is_directory(rig.mac.applications() / kNotesApp));
  const std::string path = "/orvik/orvik-notes/releases/download/slow/" + image.asset.name;
  const auto requests = logged_requests(site, path, 2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET " + path + " 200 \"-\"");
  EXPECT_EQ(requests[1], "GET " + path + " 206 \"bytes=" + std::to_string(*kept) + "-\"");
}

// A quit while the app's code signature is checked (a check that would run
// for up to 120 s) ends the check's tool at once: nothing is placed, the
// disk image is detached, and the finished, checked download stays for the
// next Install, which fetches nothing again.
TEST(Quit, StoppingTheBackendDuringTheSignatureCheckPlacesNothingAndKeepsTheDownload) {
  Site site("", true);
  ASSERT_TRUE(site.nginx.ok());
  site.feed(kelvane_launcher_native::paths::now());
  auto image = site.notes("2.0.0");
  Rig rig(&site);
  rig.check();
  const fs::path dest = rig.mac.paths().cache / "downloads" / image.asset.name;
  {
    test_support::ScopedEnv hang("FAKE_CODESIGN_HANG", "1");
    rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
    ASSERT_TRUE(poll_support::wait_for([&] { return !rig.mac.calls_of("codesign").empty(); }));
    EXPECT_TRUE(rig.backend->stop_workers(std::chrono::seconds(30))) << "the quit waited for the signature check";
  }
  auto outcomes = all_of<ev::Outcome>(rig.backend->poll());
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].result.error(), "paused");
  EXPECT_TRUE(test_support::names_in(rig.mac.applications()).empty());
  EXPECT_TRUE(rig.mac.mounts().empty());
  const auto detaches = rig.mac.calls_of("hdiutil\tdetach");
  ASSERT_FALSE(detaches.empty());
  EXPECT_EQ(rig.mac.calls_of("hdiutil").back(), detaches.back());
  EXPECT_EQ(install_support::sha256sum(dest), *image.asset.sha256);

  restart(rig);
  auto ready = of_product<ev::DownloadReady>(rig.check(), kNotes);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_TRUE(ready[0].ready);
  rig.backend->send(cmd::InstallOrUpdate{"ovnotes"});
  auto outcome = std::get<ev::Outcome>(rig.window->until_outcome("ovnotes").back());
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_TRUE(fs::is_directory(rig.mac.applications() / kNotesApp));
  const std::string path = "/orvik/orvik-notes/releases/download/v2.0.0/" + image.asset.name;
  EXPECT_EQ(logged_requests(site, path, 1).size(), 1u) << "the kept download was fetched again";
}

// The system refuses some of the check's resolver threads (from the n-th
// on): the check still answers for every product and ends.
TEST(Quit, ResolverThreadsTheSystemRefusesLeaveTheCheckWhole) {
  class Quiet final : public kelvane_launcher_native::source::ReleaseSource {
   public:
    std::pair<kelvane_launcher_core::protocol::LatestRelease, kelvane_launcher_core::protocol::Source> latest(
        std::string_view, bool) override {
      return {lr::NotPublished{}, kelvane_launcher_core::protocol::Source::Api};
    }
    std::optional<kelvane_launcher_core::protocol::LatestRelease> cached(std::string_view, bool) override {
      return std::nullopt;
    }
    std::optional<std::int64_t> rate_limited_until() override { return std::nullopt; }
    void save() override {}
  };
  for (int refused_from : {0, 1, 3}) {
    auto made = std::make_shared<std::atomic<int>>(0);
    Rig rig(nullptr, [&](Config& c) {
      c.release_source = std::make_shared<Quiet>();
      c.start_thread = [made, refused_from](std::string name, std::function<void()> body) {
        if ((*made)++ >= refused_from)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return kelvane_base::threads::spawn(std::move(name), std::move(body));
      };
    });
    auto events = rig.check();
    EXPECT_EQ(all_of<ev::ProductLatest>(events).size(), 15u) << "refused from thread " << refused_from;
    EXPECT_FALSE(rig.backend->shared()->checking.load());
    EXPECT_EQ(made->load(), refused_from + 1) << "no thread is asked for after a refusal";
  }
}

// Without the thread that starts workers (the system refused it), a body
// run in place may queue another body and ask for a worker, as a command's
// dispatch does, and everything runs in order.
TEST(Quit, WithoutTheStarterThreadABodyRunInPlaceMayAskForMoreWork) {
  namespace workers = kelvane_launcher_native::backend::workers;
  // Never destroyed: a deadlocked body would still hold its locks.
  static workers::WorkerStarter& starter = *new workers::WorkerStarter(false);
  auto count = std::make_shared<kelvane_launcher_native::backend::WorkerCount>();
  struct Seen {
    std::mutex m;
    std::vector<std::string> order;
    void add(std::string what) {
      std::lock_guard l(m);
      order.push_back(std::move(what));
    }
  };
  auto seen = std::make_shared<Seen>();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([seen, count, done] {
    starter.push({[seen, count, done] {
                    seen->add("outer");
                    starter.push({[seen] { seen->add("inner"); }, nullptr}, true);
                    count->enter();
                    starter.push({[seen] { seen->add("worker"); }, count});
                    done->set_value();
                  },
                  nullptr},
                 true);
  }).detach();
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the dispatch deadlocked";
  EXPECT_TRUE(count->wait_idle(std::chrono::seconds(20)));
  std::lock_guard l(seen->m);
  EXPECT_EQ(seen->order, (std::vector<std::string>{"outer", "inner", "worker"}));
}

}  // namespace
