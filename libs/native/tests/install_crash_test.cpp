// Installs are killed with SIGKILL at random points and at each step of the
// swap; afterwards every state file parses and holds the old or the new
// state, and the app is whole at its destination (after the recovery that
// the next start runs).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "kelvane_launcher_native/detect.hpp"
#include "install_support.hpp"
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
    return p;
  }
  fs::path image(const std::string& version) const { return dir / ("Notes-" + version + ".dmg"); }
  fs::path manifest() const { return dir / "data" / "installed.json"; }
};

void use_fakes(const Layout& layout) {
  auto tools = kelvane_launcher_native::process::tools();
  fs::path f = install_support::fixtures();
  tools.hdiutil = (f / "hdiutil").string();
  tools.ditto = (f / "ditto").string();
  tools.codesign = (f / "codesign").string();
  tools.xattr = (f / "xattr").string();
  tools.pgrep = (f / "pgrep").string();
  tools.flatpak_info = (layout.dir / "no-flatpak-info").string();
  kelvane_launcher_native::process::set_tools(tools);
  install::Roots roots;
  roots.applications = layout.applications();
  roots.system_home = false;
  roots.home = layout.home();
  install::set_roots(roots);
}

kelvane_launcher_core::release::Asset asset_of(const fs::path& image) {
  kelvane_launcher_core::release::Asset a;
  a.name = image.filename().string();
  a.size = fs::file_size(image);
  a.url = "http://127.0.0.1:9/" + a.name;
  a.sha256 = install_support::sha256sum(image);
  return a;
}

// One install as the job worker does it: the engine, then the manifest.
int install_as_job(const Layout& layout, const std::string& version) {
  use_fakes(layout);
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
  manifest.apps["ovnotes"] = *r;
  if (!manifest.save(layout.manifest()).ok()) return 2;
  return 0;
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
    std::_Exit(install_as_job(layout, std::getenv("KELVANE_CRASH_VERSION")));
  }
};
[[maybe_unused]] testing::Environment* const kChildMode =
    testing::AddGlobalTestEnvironment(new ChildMode);

pid_t spawn_child(const Layout& layout, const std::string& version, int step) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.push_back("KELVANE_CRASH_DIR=" + layout.dir.string());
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

// The checks that must hold after any kill.
void check_state(const Layout& layout, const std::set<std::string>& versions) {
  // The next start's repair of an interrupted swap.
  install::recover_swaps(layout.applications());

  std::string text = test_support::read_file(layout.manifest());
  auto m = Manifest::load(layout.manifest());
  for (const auto& e : fs::directory_iterator(layout.manifest().parent_path())) {
    ASSERT_EQ(e.path().filename().string().find("unreadable"), std::string::npos)
        << "installed.json was unreadable: " << text;
  }
  ASSERT_EQ(m.apps.count("ovnotes"), 1u);
  EXPECT_EQ(versions.count(m.apps.at("ovnotes").version), 1u);

  auto history = install::load_history("ovnotes", layout.paths().data);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_TRUE(history->current);
  EXPECT_EQ(versions.count(history->current->record.version), 1u);

  fs::path app = layout.applications() / kApp;
  auto read = kelvane_launcher_native::detect::macos::read_bundle(kelvane_launcher_core::catalog::provider::current(),
                                    install_support::product("ovnotes"), app);
  ASSERT_TRUE(read.has_value()) << "the app is missing or broken at " << app;
  ASSERT_TRUE(read->version.has_value());
  std::string version = kelvane_launcher_core::version::to_string(*read->version);
  EXPECT_EQ(versions.count(version), 1u);
  EXPECT_EQ(install_support::read_marker(app), version);  // plist and binary from one copy
}

AppSpec notes(const std::string& version) {
  AppSpec s;
  s.folder = kApp;
  s.bundle_id = install_support::bundle_id("ovnotes");
  s.version = version;
  s.marker = version;
  return s;
}

TEST(InstallCrash, KilledInstallsLeaveOldOrNewStateAndAWholeApp) {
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
    Image image = install_support::make_image(dir.path(), layout.image(v).filename().string(),
                                              {notes(v)});
    (void)image;
  }
  // The state every kill starts from: one finished install.
  pid_t first = spawn_child(layout, versions[0], 0);
  ASSERT_GT(first, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  check_state(layout, {versions[0]});

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> delay_ms(0, 900);
  int finished = 0;
  const int kKills = 30;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE(i);
    Manifest before = Manifest::load(layout.manifest());
    std::string old_version = before.apps.at("ovnotes").version;
    std::string new_version = old_version == versions[0] ? versions[1] : versions[0];
    // The first nine stop at the swap's own steps; the rest at random times.
    int step = i < 9 ? (i % 3) + 1 : 0;
    pid_t pid = spawn_child(layout, new_version, step);
    ASSERT_GT(pid, 0);
    if (step == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
      ::kill(-pid, SIGKILL);
    }
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::kill(-pid, SIGKILL);  // tools the child left behind
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      ++finished;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    check_state(layout, {old_version, new_version});
    if (HasFatalFailure()) return;
  }
  EXPECT_LT(finished, kKills);  // the kills did land

  // After all that, an install still runs to its end.
  Manifest now = Manifest::load(layout.manifest());
  std::string next = now.apps.at("ovnotes").version == versions[0] ? versions[1] : versions[0];
  pid_t last = spawn_child(layout, next, 0);
  ASSERT_EQ(::waitpid(last, &status, 0), last);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  check_state(layout, {next});
  for (const auto& e : fs::directory_iterator(layout.applications())) {
    std::string listing;
    for (const auto& inner : fs::recursive_directory_iterator(e.path())) {
      listing += inner.path().string() + "\n";
    }
    EXPECT_EQ(e.path().filename().string().find(".ovlauncher-backup-"), std::string::npos)
        << listing;
  }
}

}  // namespace
