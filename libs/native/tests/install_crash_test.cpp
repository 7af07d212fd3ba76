// Installs, rollbacks and uninstalls are killed with SIGKILL at random
// points and at each step of the swap. After every kill the next start's
// repairs run, and then the app on disk, its record in "installed.json" and
// the rollback history's current revision name the same version (or, with
// the app gone, none of them names one), every state file parses, and the
// app is whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <cstdlib>
#include <random>
#include <thread>

#include "kelvane_launcher_native/detect.hpp"
#include "install_support.hpp"
#include "servers.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/manifest.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace install = kelvane_launcher_native::install;
using install_support::AppSpec;
using install_support::Image;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_native::manifest::Manifest;

const std::string kApp = "Orvik Notes.app";

// The scratch layout shared by the test and its children.
struct Layout {
  fs::path dir;
  fs::path applications() const { return dir / "Applications"; }
  fs::path home() const { return dir / "home"; }
  kelvane_launcher_native::paths::Paths paths() const {
    kelvane_launcher_native::paths::Paths p;
    p.data = dir / "data";
    p.cache = dir / "cache";
    p.install_roots.applications = applications();
    p.install_roots.system_home = false;
    p.install_roots.home = home();
    fs::path f = install_support::fixtures();
    p.tools.hdiutil = (f / "hdiutil").string();
    p.tools.ditto = (f / "ditto").string();
    p.tools.codesign = (f / "codesign").string();
    p.tools.xattr = (f / "xattr").string();
    p.tools.pgrep = (f / "pgrep").string();
    p.tools.flatpak_info = (dir / "no-flatpak-info").string();
    return p;
  }
  fs::path image(const std::string& version) const { return dir / ("Notes-" + version + ".dmg"); }
  fs::path manifest() const { return dir / "data" / "installed.json"; }
};

kelvane_launcher_core::release::Asset asset_of(const fs::path& image) {
  kelvane_launcher_core::release::Asset a;
  a.name = image.filename().string();
  a.size = fs::file_size(image);
  a.url = servers::unreachable_url("/" + a.name);
  a.sha256 = install_support::sha256sum(image);
  return a;
}

// Step 4 of a kill: after the engine returned, before the worker writes
// "installed.json" (steps 1 to 3 are the swap's).
void engine_done() {
  if (const char* step = std::getenv("KELVANE_CRASH_STEP"); step && std::atoi(step) == 4) ::raise(SIGKILL);
}

// One step as the job and rollback workers do it: the engine, then the
// manifest.
int install_as_job(const Layout& layout, const std::string& version) {
  auto paths = layout.paths();
  const auto& product = install_support::product("ovnotes");
  Manifest manifest = Manifest::load(layout.manifest());
  std::optional<kelvane_launcher_core::status::Installed> installed;
  if (auto it = manifest.apps.find("ovnotes"); it != manifest.apps.end()) {
    installed = kelvane_launcher_core::status::Installed{
        kelvane_launcher_core::version::parse(it->second.version),
        kelvane_launcher_core::status::Origin::Managed, it->second.path.string(), std::nullopt};
  }
  auto asset = asset_of(layout.image(version));
  auto r = install::install_verified_inner(product, install_support::release_of(version, asset),
                                           asset, PackageKind::Dmg, layout.image(version),
                                           installed, std::nullopt, paths, {}, false);
  if (!r.ok()) {
    std::fprintf(stderr, "install failed: %s\n", r.error().c_str());
    return 1;
  }
  engine_done();
  manifest.apps["ovnotes"] = *r;
  if (!manifest.save(layout.manifest()).ok()) return 2;
  return 0;
}

int rollback_as_job(const Layout& layout) {
  auto r = install::rollback(install_support::product("ovnotes"), layout.paths(), {});
  if (!r.ok()) {
    std::fprintf(stderr, "rollback failed: %s\n", r.error().c_str());
    return 1;
  }
  engine_done();
  Manifest manifest = Manifest::load(layout.manifest());
  manifest.apps["ovnotes"] = *r;
  return manifest.save(layout.manifest()).ok() ? 0 : 2;
}

int uninstall_as_job(const Layout& layout) {
  Manifest manifest = Manifest::load(layout.manifest());
  auto it = manifest.apps.find("ovnotes");
  if (it == manifest.apps.end()) return 3;
  auto s = install::uninstall_product(install_support::product("ovnotes"), it->second,
                                      layout.paths(), {});
  if (!s.ok()) {
    std::fprintf(stderr, "uninstall failed: %s\n", s.error().c_str());
    return 1;
  }
  engine_done();
  manifest.apps.erase(it);
  return manifest.save(layout.manifest()).ok() ? 0 : 2;
}

// The child side: run before any test when the variables ask for it.
class ChildMode : public testing::Environment {
 public:
  void SetUp() override {
    const char* dir = std::getenv("KELVANE_CRASH_DIR");
    if (dir == nullptr) return;
    Layout layout{dir};
    if (const char* step = std::getenv("KELVANE_CRASH_STEP")) {
      int at = std::atoi(step);
      install::set_swap_hook([at](int s) {
        if (s == at) ::raise(SIGKILL);
      });
    }
    std::string op = std::getenv("KELVANE_CRASH_OP");
    if (op == "rollback") std::_Exit(rollback_as_job(layout));
    if (op == "uninstall") std::_Exit(uninstall_as_job(layout));
    std::_Exit(install_as_job(layout, std::getenv("KELVANE_CRASH_VERSION")));
  }
};
[[maybe_unused]] testing::Environment* const kChildMode =
    testing::AddGlobalTestEnvironment(new ChildMode);

pid_t spawn_child(const Layout& layout, const std::string& op, const std::string& version,
                  int step) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("KELVANE_CRASH_DIR=" + layout.dir.string());
  env_text.push_back("KELVANE_CRASH_OP=" + op);
  env_text.push_back("KELVANE_CRASH_VERSION=" + version);
  if (step > 0) env_text.push_back("KELVANE_CRASH_STEP=" + std::to_string(step));
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=InstallCrash.*";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so its tools die with it
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, self.c_str(), &files, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

std::optional<install::ProductHistory> history_file(const Layout& layout) {
  fs::path folder = layout.paths().data / "rollback" / "ovnotes";
  EXPECT_FALSE(fs::exists(folder / "pending.json")) << "a pending note outlived the repair";
  if (!fs::exists(folder / "history.json")) return std::nullopt;
  auto h = install::load_history("ovnotes", layout.paths().data);
  EXPECT_TRUE(h.ok()) << h.error();
  if (!h.ok()) return std::nullopt;
  return *h;
}

// The next start (swaps, then records), and what must hold afterwards.
// Returns the version of the app on disk, "" when there is none.
std::string restart_and_check(const Layout& layout, const std::set<std::string>& allowed) {
  Manifest repaired = Manifest::load(layout.manifest());
  install::recover_interrupted_swaps(repaired, layout.paths());
  install::repair_records(kelvane_launcher_core::catalog::provider::current(), repaired,
                          layout.paths());

  std::string text = test_support::read_file(layout.manifest());
  for (const auto& e : fs::directory_iterator(layout.manifest().parent_path())) {
    EXPECT_EQ(e.path().filename().string().find("unreadable"), std::string::npos)
        << "installed.json was unreadable: " << text;
  }
  Manifest m = Manifest::load(layout.manifest());
  EXPECT_EQ(m, repaired) << "the repair wasn't saved";

  fs::path app = layout.applications() / kApp;
  std::string on_disk;
  if (fs::exists(app)) {
    auto read = kelvane_launcher_native::detect::macos::read_bundle(
        kelvane_launcher_core::catalog::provider::current(), install_support::product("ovnotes"), app);
    EXPECT_TRUE(read && read->version) << "the app is broken at " << app;
    if (!read || !read->version) return "?";
    on_disk = kelvane_launcher_core::version::to_string(*read->version);
    EXPECT_EQ(install_support::read_marker(app), on_disk);  // plist and binary from one copy
  }
  EXPECT_EQ(allowed.count(on_disk), 1u) << "on disk: \"" << on_disk << "\"";

  auto history = history_file(layout);
  auto record = m.apps.find("ovnotes");
  if (on_disk.empty()) {
    EXPECT_EQ(record, m.apps.end()) << "a record for an app that is gone";
    EXPECT_FALSE(history && history->current) << "a history for an app that is gone";
    return on_disk;
  }
  EXPECT_NE(record, m.apps.end()) << "no record for the app on disk";
  if (record != m.apps.end()) {
    EXPECT_EQ(record->second.version, on_disk);
    EXPECT_EQ(record->second.path, app);
  }
  EXPECT_TRUE(history && history->current) << "no history for the app on disk";
  if (history && history->current) {
    EXPECT_EQ(history->current->record.version, on_disk);
    EXPECT_EQ(history->current->record.path, app);
    auto kept = install::retained_path("ovnotes", layout.paths().data, history->current->asset);
    EXPECT_TRUE(kept.ok() && fs::is_regular_file(*kept)) << "the current installer isn't kept";
  }
  return on_disk;
}

AppSpec notes(const std::string& version) {
  AppSpec s;
  s.folder = kApp;
  s.bundle_id = install_support::bundle_id("ovnotes");
  s.version = version;
  s.marker = version;
  return s;
}

int wait_for(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  ::kill(-pid, SIGKILL);  // tools the child left behind
  return status;
}

TEST(InstallCrash, KilledStepsLeaveTheAppAndItsRecordsInAgreement) {
  test_support::TempDir dir;
  Layout layout{dir.path()};
  fs::create_directories(layout.applications());
  fs::create_directories(layout.home() / ".Trash");
  test_support::ScopedEnv log("FAKE_MAC_LOG", std::nullopt);
  test_support::ScopedEnv state("FAKE_MAC_STATE", (dir / "state").string());
  test_support::ScopedEnv slow_copy("FAKE_DITTO_DELAY", "0.15");
  fs::create_directories(dir / "state");
  const std::string versions[] = {"1.0.0", "1.1.0"};
  for (const auto& v : versions) {
    (void)install_support::make_image(dir.path(), layout.image(v).filename().string(), {notes(v)});
  }
  // The state every kill starts from: one finished install.
  int status = wait_for(spawn_child(layout, "install", versions[0], 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(restart_and_check(layout, {versions[0]}), versions[0]);

  std::mt19937 rng(20261216);
  std::map<std::string, int> finished, killed;
  std::string on_disk = versions[0];
  const int kKills = 48;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE(i);
    std::string op = "install";
    std::string target = on_disk == versions[0] ? versions[1] : versions[0];
    if (!on_disk.empty() && i % 4 == 3) {
      op = "uninstall";
      target = "";
    } else if (!on_disk.empty() && i % 2 == 1) {
      if (!install::rollback_available(install_support::product("ovnotes"), layout.paths().data)) {
        // A rollback needs an earlier revision: one update run to its end.
        std::string other = on_disk == versions[0] ? versions[1] : versions[0];
        status = wait_for(spawn_child(layout, "install", other, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        on_disk = restart_and_check(layout, {other});
        ASSERT_EQ(on_disk, other);
      }
      op = "rollback";
      target = install::load_history("ovnotes", layout.paths().data)->previous->record.version;
    }
    // Some stop at the swap's own steps or right after the engine; the rest
    // at random times, shorter for an uninstall, which has no slow copy.
    int step = 0;
    if (op == "uninstall") {
      step = (i / 4) % 2 == 0 ? 4 : 0;
    } else if (!on_disk.empty() && i % 5 == 0) {
      step = 1 + (i / 5) % 4;
    }
    pid_t pid = spawn_child(layout, op, target, step);
    ASSERT_GT(pid, 0);
    if (step == 0) {
      int limit = op == "uninstall" ? 60 : 1200;
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(0, limit)(rng)));
      ::kill(-pid, SIGKILL);
    }
    status = wait_for(pid);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << op;
      ++finished[op];
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++killed[op];
    }
    on_disk = restart_and_check(layout, {on_disk, target});
    if (HasFailure()) return;
  }
  for (const char* op : {"install", "rollback", "uninstall"}) {
    EXPECT_GT(killed[op], 0) << "no kill landed in a " << op << " (" << finished[op] << " ran to their end)";
  }

  // After all that, an install still runs to its end.
  std::string next = on_disk == versions[0] ? versions[1] : versions[0];
  status = wait_for(spawn_child(layout, "install", next, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(restart_and_check(layout, {next}), next);
  for (const auto& e : fs::directory_iterator(layout.applications())) {
    EXPECT_EQ(e.path().filename().string().find(".ovlauncher-backup-"), std::string::npos)
        << e.path();
  }
}

}  // namespace
