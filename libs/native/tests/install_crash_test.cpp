// Installs, updates, rollbacks and uninstalls run by the backend's own job
// workers, in a child process driven through the protocol against the
// signed site on nginx, for a built-in product and for a product of a user
// repository. Each child is killed with SIGKILL at a random moment or at one
// of the engine's steps. Then a fresh process builds the backend (which
// repairs at start, with only the built-in products in its catalog), and the
// app on disk, its record in "installed.json" and the rollback history must
// agree, with nothing a killed step made left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "install_support.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "poll_support.hpp"
#include "signed_site_support.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace install = kelvane_launcher_native::install;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace kt = kelvane_native_testing;
using kelvane_launcher_core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using kelvane_launcher_native::manifest::Manifest;

// The product under test: a built-in one on the core channel, or the user
// repository's on its own channel.
struct Product {
  std::string id;
  std::string name;       // as the window names it
  std::string app;        // the app bundle's name in the disk image
  std::string bundle_id;
  std::string channel;    // the site's channel prefix
};

Product built_in() {
  return {"ovnotes", "Orvik Notes", "Orvik Notes.app", install_support::bundle_id("ovnotes"), "core"};
}
Product of_user_repository() { return {"notes", "Notes", "Notes.app", "org.example.notes", "a"}; }

// Everything a child needs, passed in its environment.
struct Setup {
  fs::path dir;         // the scratch Mac: Applications, home, data, cache
  fs::path site;        // the site's folder, with tls/ca.pem
  int dead_proxy = 0;
  std::string core_key;  // the core channel's key, Base64
  std::string repo_url, repo_key;
  std::string product;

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
    p.tools.open = (f / "open").string();
    p.tools.open_app = p.tools.open;
    p.tools.flatpak_info = (dir / "no-flatpak-info").string();
    return p;
  }

  std::vector<std::pair<std::string, std::string>> variables() const {
    return {{"KELVANE_CRASH_DIR", dir.string()},         {"KELVANE_CRASH_SITE", site.string()},
            {"KELVANE_CRASH_PROXY", std::to_string(dead_proxy)}, {"KELVANE_CRASH_CORE_KEY", core_key},
            {"KELVANE_CRASH_REPO_URL", repo_url},        {"KELVANE_CRASH_REPO_KEY", repo_key},
            {"KELVANE_CRASH_PRODUCT", product}};
  }
  static std::optional<Setup> from_environment() {
    auto get = [](const char* name) -> std::string {
      const char* v = std::getenv(name);
      return v != nullptr ? v : "";
    };
    if (get("KELVANE_CRASH_DIR").empty()) return std::nullopt;
    return Setup{get("KELVANE_CRASH_DIR"),      get("KELVANE_CRASH_SITE"),
                 std::atoi(get("KELVANE_CRASH_PROXY").c_str()), get("KELVANE_CRASH_CORE_KEY"),
                 get("KELVANE_CRASH_REPO_URL"), get("KELVANE_CRASH_REPO_KEY"),
                 get("KELVANE_CRASH_PRODUCT")};
  }
};

// ---------------------------------------------------------------- the child

// A branded backend as the launcher builds it, on the scratch Mac, trusting
// the site's CA and sending every other address to a dead proxy; by
// default the copy that holds the single-instance claim.
Config child_config(const Setup& s, bool holds_claim = true) {
  Config c;
  c.holds_claim = holds_claim;
  c.paths = s.paths();
  kelvane_launcher_native::http::Options options;
  options.branded = true;
  options.ca_file = s.site / "tls" / "ca.pem";
  kelvane_launcher_native::proxy::Proxy dead;
  dead.host = "127.0.0.1";
  dead.port = static_cast<std::uint16_t>(s.dead_proxy);
  dead.exceptions.push_back(kelvane_launcher_native::proxy::Exception::from("127.0.0.1"));
  options.proxy = dead;
  c.http_options = options;
  c.machine_sources = signed_site::fake_mac();
  c.own_install_given = true;
  c.warm_profile = false;
  kelvane_launcher_native::detect::Roots roots;
  roots.system = s.applications();
  roots.home = s.home() / "Applications";
  c.detect_roots = roots;
  c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                        kelvane_launcher_core::platform::Arch::X64};
  auto anchors = std::make_shared<kelvane_launcher_native::ov_channel::Anchors>();
  anchors->channel_key = s.core_key;
  anchors->tamsel = kelvane_launcher_native::ov_channel::Anchors::builtin().tamsel;
  c.channel_anchors = anchors;
  return c;
}

// "start": builds the backend, whose construction repairs, writes what the
// start tells (each failed outcome, a line "told {id}: {text}") on standard
// output, and ends once the repair's worker is done; "second-start" does
// the same as a copy that runs without the single-instance claim. Any other
// operation: checks for updates, says "go" on standard output, sends the
// job's command and waits for its outcome.
int run_child(const Setup& s, const std::string& op) {
  const bool start = op == "start" || op == "second-start";
  NativeBackend backend([] {}, child_config(s, op != "second-start"));
  if (start) {
    std::string told;
    for (const auto& e : backend.poll()) {
      const auto* o = std::get_if<ev::Outcome>(&e);
      if (o != nullptr && !o->result.ok()) told += "told " + o->id + ": " + o->result.error() + "\n";
    }
    (void)!::write(STDOUT_FILENO, told.data(), told.size());
    return backend.shared()->workers->wait_idle(std::chrono::seconds(60)) ? 0 : 4;
  }
  backend.send(cmd::ConfigureRepositories{
      {ov_launcher_feed::repositories::core_repository(), signed_site::user_repo("alpha", s.repo_url, s.repo_key)}});
  backend.send(cmd::CheckForUpdates{true});
  (void)poll_support::until(
      backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); }, std::chrono::seconds(60));
  (void)::write(STDOUT_FILENO, "go\n", 3);
  if (op == "install") backend.send(cmd::InstallOrUpdate{s.product});
  else if (op == "rollback") backend.send(cmd::RollBack{s.product});
  else backend.send(cmd::Uninstall{s.product});
  auto events = poll_support::until(
      backend,
      [&](const Event& e) {
        const auto* o = std::get_if<ev::Outcome>(&e);
        return o != nullptr && o->id == s.product;
      },
      std::chrono::seconds(60));
  const auto* outcome = events.empty() ? nullptr : std::get_if<ev::Outcome>(&events.back());
  if (outcome == nullptr) return 3;
  if (!outcome->result.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", op.c_str(), outcome->result.error().c_str());
    return 1;
  }
  return 0;
}

class ChildMode : public testing::Environment {
 public:
  void SetUp() override {
    auto setup = Setup::from_environment();
    if (!setup) return;
    if (const char* step = std::getenv("KELVANE_CRASH_STEP")) {
      int at = std::atoi(step);
      install::set_step_hook([at](int s) {
        if (s == at) ::raise(SIGKILL);
      });
    }
    std::_Exit(run_child(*setup, std::getenv("KELVANE_CRASH_OP")));
  }
};
[[maybe_unused]] testing::Environment* const kChildMode =
    testing::AddGlobalTestEnvironment(new ChildMode);

// ---------------------------------------------------------------- the parent

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output
};

Child spawn_child(const Setup& setup, const std::string& op, int step) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  for (const auto& [name, value] : setup.variables()) env_text.push_back(name + "=" + value);
  env_text.push_back("KELVANE_CRASH_OP=" + op);
  if (step > 0) env_text.push_back("KELVANE_CRASH_STEP=" + std::to_string(step));
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=InstallCrash.*";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  std::string log = (setup.dir / "children.log").string();
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);  // its own group, so its tools die with it
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  Child child;
  int rc = posix_spawn(&child.pid, self.c_str(), &files, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  child.out = pipe_fds[0];
  return child;
}

// Waits until the child said "go" (its check is done and its job starts).
bool wait_for_go(const Child& child) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (seen.find("go\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child.out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    ssize_t n = ::read(child.out, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.find("go\n") != std::string::npos;
}

// Everything the child writes on its standard output until it ends.
std::string output_of(const Child& child) {
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(child.out, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// What a start told, from its output: "{id}: {text}" a line.
std::vector<std::string> told_by(const std::string& output) {
  std::vector<std::string> told;
  for (const auto& line : kelvane_base::text::split(output, '\n'))
    if (line.starts_with("told ")) told.emplace_back(line.substr(5));
  return told;
}

// Kills the child and every tool it runs. The launcher starts each tool in
// a process group of its own (so that it can stop whatever the tool leaves
// running), out of reach of a kill of the child's group: a copy tool that
// outlived its launcher would go on writing after the next start's repair.
// The child is stopped first, so that no tool starts while they are found.
void kill_with_its_tools(pid_t pid) {
  ::kill(-pid, SIGSTOP);
  std::set<pid_t> tree{pid};
  std::set<pid_t> groups{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& process : test_support::processes()) {
      if (tree.contains(process.parent) && tree.insert(process.pid).second) {
        groups.insert(process.group);
        grew = true;
      }
    }
  }
  for (pid_t group : groups) ::kill(-group, SIGKILL);
}

int wait_for(const Child& child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ::kill(-child.pid, SIGKILL);  // tools the child left behind
  ::close(child.out);
  return status;
}

bool exited_well(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The end of what the children wrote to standard error, for a failure's message.
std::string children_log(const Setup& setup) {
  std::string text = test_support::read_file(setup.dir / "children.log");
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}


// What the next start leaves, checked against what must hold. Returns the
// version of the app on disk, "" when there is none. What the start told
// goes to `told`; without it, the start must tell nothing.
std::string restart_and_check(const Setup& setup, const Product& product, const std::set<std::string>& allowed,
                              std::vector<std::string>* told = nullptr) {
  Child child = spawn_child(setup, "start", 0);
  const std::string said = output_of(child);
  int status = wait_for(child);
  EXPECT_TRUE(exited_well(status)) << "the start after a kill failed";
  std::vector<std::string> lines = told_by(said);
  if (told != nullptr) *told = lines;
  else EXPECT_TRUE(lines.empty()) << "the start told: " << said;
  const auto paths = setup.paths();

  fs::path app = setup.applications() / product.app;
  std::string on_disk;
  if (fs::exists(app)) {
    auto info = kelvane_launcher_native::detect::read_info_strings(app);
    EXPECT_TRUE(info && info->contains("CFBundleVersion")) << "the app is broken at " << app;
    if (!info || !info->contains("CFBundleVersion")) return "?";
    on_disk = info->at("CFBundleVersion");
    EXPECT_EQ(info->at("CFBundleIdentifier"), product.bundle_id);
    EXPECT_EQ(install_support::read_marker(app), on_disk);  // plist and binary from one copy
  }
  EXPECT_EQ(allowed.count(on_disk), 1u) << "on disk: \"" << on_disk << "\"";

  Manifest m = Manifest::load(paths.data / "installed.json");
  auto record = m.apps.find(product.id);
  fs::path store = paths.data / "rollback" / product.id;
  if (on_disk.empty()) {
    EXPECT_EQ(record, m.apps.end()) << "a record for an app that is gone";
    EXPECT_FALSE(fs::exists(store)) << "a rollback store for an app that is gone: "
                                    << testing::PrintToString(test_support::names_in(store));
    return on_disk;
  }
  EXPECT_NE(record, m.apps.end()) << "no record for the app on disk";
  if (record != m.apps.end()) {
    EXPECT_EQ(record->second.version, on_disk);
    EXPECT_EQ(record->second.path, app);
  }
  auto history = install::load_history(product.id, paths.data);
  EXPECT_TRUE(history.ok() && history->current) << "no history for the app on disk";
  if (!history.ok() || !history->current) return on_disk;
  EXPECT_EQ(history->current->record.version, on_disk);
  EXPECT_EQ(history->current->record.path, app);
  // The store holds its history and the installers of its two revisions, and nothing else.
  std::vector<std::string> expected{"history.json"};
  for (const auto* revision : {&history->current, &history->previous}) {
    if (!*revision) continue;
    auto kept = install::retained_path(product.id, paths.data, (*revision)->asset);
    EXPECT_TRUE(kept.ok() && fs::is_regular_file(*kept)) << "an installer of the history isn't kept";
    if (kept.ok()) expected.push_back(kept->filename().string());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test_support::names_in(store), expected);
  return on_disk;
}

// Nothing that a killed step makes stays behind a start, and nothing is
// lost: every app that left its place is whole in the Trash, with the info
// the desktop needs to put it back.
void expect_nothing_left(const Setup& setup, const Product& product, int trashed) {
  const auto paths = setup.paths();
  for (const auto& name : test_support::names_in(paths.cache)) EXPECT_NE(name.rfind("mount-", 0), 0u) << name;
  for (const auto& name : test_support::names_in(setup.applications())) {
    EXPECT_EQ(name.find(".ovlauncher-backup-"), std::string::npos) << name;
    EXPECT_FALSE(name.size() > 8 && name.substr(name.size() - 8) == ".partial") << name;
  }
  // The checks asked every product about its rollback store: only the
  // product that was installed has one.
  for (const auto& name : test_support::names_in(paths.data / "rollback")) EXPECT_EQ(name, product.id);
  const fs::path trash = setup.home() / ".local/share/Trash";
  int apps = 0;
  for (const auto& name : test_support::names_in(trash / "files")) {
    EXPECT_NE(name.rfind(".ovlauncher-trash-", 0), 0u) << name;
    fs::path item = trash / "files" / name;
    EXPECT_TRUE(fs::is_regular_file(trash / "info" / (name + ".trashinfo"))) << "no info for " << name;
    auto info = kelvane_launcher_native::detect::read_info_strings(item);
    EXPECT_TRUE(info && info->contains("CFBundleVersion")) << "a broken app in the Trash: " << name;
    if (!info || !info->contains("CFBundleVersion")) continue;
    EXPECT_EQ(info->at("CFBundleIdentifier"), product.bundle_id);
    EXPECT_EQ(install_support::read_marker(item), info->at("CFBundleVersion"));
    ++apps;
  }
  EXPECT_EQ(apps, trashed) << "apps that left their place and apps in the Trash differ";
}

class Site {
 public:
  Site() : log_("FAKE_MAC_LOG", std::nullopt) {}

  // Publishes the product's build of `version` as the only one its channel offers.
  void offer(const Product& product, const std::string& version) {
    kt::Build b;
    b.product = product.id;
    b.platform = "macos-x64";
    b.version = version;
    b.file = product.id + "-" + version + ".dmg";
    b.app = {product.app, product.bundle_id, version, ""};
    b.app.build_version = kt::machine_version(b);
    b.app.marker = b.app.build_version;
    env.site().add_build(product.channel, b);
    if (product.channel == "core") {
      env.site().publish_index("core", kt::signer(core_key), {signed_site::now() - 10, signed_site::now() + 3600});
    } else {
      signed_site::publish_channel(env, notes.key);
    }
  }

  Setup setup(const fs::path& dir, const Product& product) {
    return Setup{dir, env.dir(), env.dead_proxy_port(), core_key.public_b64(), notes.repo_url,
                 notes.key.public_b64(), product.id};
  }

  signed_site::Site env;
  kt::P256Key core_key = kt::P256Key::generate();
  signed_site::Notes notes = signed_site::publish_notes(env);

 private:
  test_support::ScopedEnv log_;
};

// The machine version a channel gives `version` (revision 1).
std::string machine(const std::string& version) {
  kt::Build b;
  b.version = version;
  return kt::machine_version(b);
}

// The signed site, its environment for the children and the scratch Mac.
struct Bench {
  explicit Bench(const Product& product)
      : feed("OVLAUNCHER_FEED", site.env.site().channel_base("core")),
        state("FAKE_MAC_STATE", (site.env.dir() / "state").string()),
        slow_copy("FAKE_DITTO_DELAY", "0.15"),
        setup(site.setup(dir.path(), product)) {
    fs::create_directories(setup.applications());
    fs::create_directories(setup.home());
  }
  Site site;
  test_support::ScopedEnv feed, state, slow_copy;
  test_support::TempDir dir;
  Setup setup;

  void run_to_end(const std::string& op) {
    int status = wait_for(spawn_child(setup, op, 0));
    EXPECT_TRUE(exited_well(status)) << op << " didn't run to its end:\n" << children_log(setup);
  }
};

void kill_and_repair(const Product& product) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  Bench bench(product);
  Site& site = bench.site;
  ASSERT_TRUE(site.env.ok());
  const Setup& setup = bench.setup;

  const std::string versions[] = {"1.0.0", "1.1.0"};
  auto run_to_end = [&](const std::string& op) { bench.run_to_end(op); };
  // The state every kill starts from: one finished install.
  site.offer(product, versions[0]);
  run_to_end("install");
  std::string on_disk = restart_and_check(setup, product, {machine(versions[0])});
  ASSERT_EQ(on_disk, machine(versions[0]));
  if (testing::Test::HasFailure()) return;

  int trashed = 0;  // apps that left their place, each by an uninstall
  std::mt19937 rng(20261216);
  std::map<std::string, int> finished, killed, told_of;
  int finished_when_killed = 0;  // installs killed once their app was in place
  auto other = [&](const std::string& m) { return m == machine(versions[0]) ? versions[1] : versions[0]; };
  // An install run to its end, for an operation that needs an app or an
  // earlier revision.
  auto install_to_end = [&](const std::string& version) {
    site.offer(product, version);
    run_to_end("install");
    on_disk = restart_and_check(setup, product, {machine(version)});
    ASSERT_EQ(on_disk, machine(version));
  };
  const std::string kOps[] = {"install", "rollback", "install", "uninstall"};
  const int kKills = 24;
  int steps = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE(testing::Message() << "kill " << i);
    const std::string op = kOps[i % 4];
    if (op != "install" && on_disk.empty()) install_to_end(versions[i % 2]);
    std::string target;
    if (op == "install") {
      std::string next = on_disk.empty() ? versions[i % 2] : other(on_disk);
      site.offer(product, next);
      target = machine(next);
    } else if (op == "rollback") {
      auto history = install::load_history(product.id, setup.paths().data);
      if (!history.ok() || !history->previous) {
        install_to_end(other(on_disk));
        history = install::load_history(product.id, setup.paths().data);
        ASSERT_TRUE(history.ok() && history->previous);
      }
      target = history->previous->record.version;
    }
    if (testing::Test::HasFailure()) return;
    // A third stop at one of the engine's own steps, the rest at a random
    // moment after the job started, some after it ended.
    int step = 0;
    if (op == "uninstall") {
      step = (i / 4) % 3 == 0 ? 5 : (i / 4) % 3 == 1 ? 4 : 0;
    } else if (i % 3 == 0 && !on_disk.empty()) {
      step = 1 + steps++ % 4;
    }
    Child child = spawn_child(setup, op, step);
    ASSERT_GT(child.pid, 0);
    if (step == 0) {
      ASSERT_TRUE(wait_for_go(child)) << "the child's check didn't end:\n" << children_log(setup);
      int limit = op == "uninstall" ? 200 : 1300;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, limit)(rng)));
      kill_with_its_tools(child.pid);
    }
    int status = wait_for(child);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << op << ":\n" << children_log(setup);
      ++finished[op];
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++killed[op];
    }
    // A job that places an app and was killed while it ran is told once, at
    // the next start, in the words of its kind; an uninstall is not, nor an
    // install the start found finished (its app in place, the repair did the
    // rest). A rollback is told however far it got.
    const fs::path data = setup.paths().data;
    const fs::path marks[] = {data / "installing" / product.id, data / "rolling-back" / product.id};
    const bool install_marked = fs::exists(marks[0]);
    const bool rollback_marked = fs::exists(marks[1]);
    EXPECT_TRUE((!install_marked && !rollback_marked) || (WIFSIGNALED(status) && op != "uninstall"))
        << "a mark without a kill";
    std::vector<std::string> told;
    std::string before = on_disk;
    on_disk = restart_and_check(setup, product, {on_disk, target}, &told);
    std::vector<std::string> expected_told;
    if (install_marked && on_disk == before)
      expected_told.push_back(product.id + ": The install of " + product.name + " was interrupted. Try again to finish it.");
    if (rollback_marked)
      expected_told.push_back(product.id + ": The rollback of " + product.name +
                              " was interrupted. Roll back again if it still has the newer version.");
    EXPECT_EQ(told, expected_told);
    if (!expected_told.empty()) ++told_of[op];
    if (install_marked && expected_told.empty()) ++finished_when_killed;
    for (const auto& mark : marks) EXPECT_FALSE(fs::exists(mark)) << "told twice";
    if (!before.empty() && on_disk.empty()) ++trashed;
    expect_nothing_left(setup, product, trashed);
    if (testing::Test::HasFailure()) return;
  }
  for (const char* op : {"install", "rollback", "uninstall"}) {
    EXPECT_GT(killed[op], 0) << "no kill landed in a " << op << " (" << finished[op] << " ran to their end)";
    std::printf("%s: %d killed (%d told at the next start), %d ran to their end\n", op, killed[op], told_of[op],
                finished[op]);
  }
  std::printf("install: %d killed once the app was in place, not told\n", finished_when_killed);
  EXPECT_GT(told_of["rollback"], 0) << "no killed rollback was told";
}

// The first start after an install was killed tells of an interrupted
// install only when the install did not finish: killed once its app was in
// place (the start-up repair completes the rest), or once its records were
// written, it says nothing; killed before, it tells so once.
TEST(InstallCrash, AnInstallIsToldAsInterruptedOnlyWhenItDidNotFinish) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  const Product product = built_in();
  Bench bench(product);
  ASSERT_TRUE(bench.site.env.ok());
  const std::string told = product.id + ": The install of Orvik Notes was interrupted. Try again to finish it.";
  const struct {
    const char* name;
    const char* installed;  // the version on disk before, "" for none
    const char* offered;
    int step;
    bool interrupted;
  } cases[] = {
      {"a first install reading its installer", "", "1.0.0", 6, true},
      {"a first install whose engine is done", "", "1.0.0", 4, false},
      {"a first install whose records are written", "", "1.0.0", 7, false},
      {"an update with the old app moved aside", "1.0.0", "1.1.0", 2, true},
      {"an update with the new app in place", "1.0.0", "1.1.0", 3, false},
      {"an update whose records are written", "1.1.0", "1.0.0", 7, false},
  };
  std::string on_disk = restart_and_check(bench.setup, product, {""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wanted = c.installed[0] == '\0' ? "" : machine(c.installed);
    if (on_disk != wanted) {
      if (wanted.empty()) {
        bench.run_to_end("uninstall");
      } else {
        bench.site.offer(product, c.installed);
        bench.run_to_end("install");
      }
      on_disk = restart_and_check(bench.setup, product, {wanted});
      ASSERT_EQ(on_disk, wanted);
    }
    bench.site.offer(product, c.offered);
    int status = wait_for(spawn_child(bench.setup, "install", c.step));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the install didn't reach step " << c.step << ":\n" << children_log(bench.setup);
    Child first = spawn_child(bench.setup, "start", 0);
    const std::vector<std::string> said = told_by(output_of(first));
    EXPECT_TRUE(exited_well(wait_for(first))) << children_log(bench.setup);
    EXPECT_EQ(said, c.interrupted ? std::vector<std::string>{told} : std::vector<std::string>{});
    on_disk = restart_and_check(bench.setup, product, {c.interrupted ? wanted : machine(c.offered)});
    if (testing::Test::HasFailure()) return;
  }
}

// Two copies on one home: the first in the middle of an install (its image
// attached, its app being copied beside its place, its mark and its note
// written), the second started without the single-instance claim, as when
// the first holds the port but cannot be asked to quit. The second repairs
// nothing and removes nothing of that install, tells of no interruption,
// and the first finishes its install as if alone.
TEST(InstallCrash, ACopyWithoutTheClaimLeavesAnInstallOfTheRunningCopyAlone) {
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::current().branded)
      << "another test left its catalog active";
  const Product product = built_in();
  Bench bench(product);
  ASSERT_TRUE(bench.site.env.ok());
  const auto& setup = bench.setup;
  const auto paths = setup.paths();
  const fs::path copying = setup.dir / "copying";
  test_support::ScopedEnv hold("FAKE_DITTO_HOLD", copying.string());
  bench.site.offer(product, "1.0.0");
  Child first = spawn_child(setup, "install", 0);
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(poll_support::wait_for([&] { return fs::exists(copying); }, std::chrono::seconds(120)))
      << "the first copy's install didn't reach the copy of its app:\n" << children_log(setup);

  // What the running install has made, each as it is now.
  const fs::path mark = paths.data / "installing" / product.id;
  const fs::path note = paths.data / "rollback" / product.id / "pending.json";
  const fs::path staged = setup.applications() / ("." + product.app + ".partial");
  std::vector<fs::path> mounts;
  for (const auto& name : test_support::names_in(paths.cache))
    if (name.rfind("mount-", 0) == 0) mounts.push_back(paths.cache / name);
  ASSERT_EQ(mounts.size(), 1u) << "the first copy's image is attached";
  const fs::path attached = mounts[0] / ".fake-mounted";
  const std::map<fs::path, std::string> made{{mark, test_support::read_file(mark)},
                                            {note, test_support::read_file(note)},
                                            {attached, test_support::read_file(attached)}};
  for (const auto& [path, bytes] : made) ASSERT_TRUE(fs::is_regular_file(path)) << path;
  ASSERT_TRUE(fs::is_directory(staged));
  const auto data_before = test_support::names_in(paths.data);
  const auto store_before = test_support::names_in(note.parent_path());

  Child second = spawn_child(setup, "second-start", 0);
  const std::string said = output_of(second);
  EXPECT_TRUE(exited_well(wait_for(second))) << children_log(setup);
  EXPECT_TRUE(told_by(said).empty()) << "the second copy told: " << said;
  for (const auto& [path, bytes] : made) {
    EXPECT_TRUE(fs::is_regular_file(path)) << path << " was taken";
    EXPECT_EQ(test_support::read_file(path), bytes) << path;
  }
  EXPECT_TRUE(fs::is_directory(staged)) << "the app being copied was removed";
  EXPECT_EQ(test_support::names_in(paths.data), data_before) << "nothing written beside the records";
  EXPECT_EQ(test_support::names_in(note.parent_path()), store_before);

  fs::remove(copying);
  EXPECT_TRUE(exited_well(wait_for(first))) << "the first copy's install failed:\n" << children_log(setup);
  restart_and_check(setup, product, {machine("1.0.0")});
  expect_nothing_left(setup, product, 0);
}

TEST(InstallCrash, KilledJobsOfABuiltInProductLeaveItsAppAndRecordsInAgreement) { kill_and_repair(built_in()); }

TEST(InstallCrash, KilledJobsOfAUserRepositoryProductLeaveItsAppAndRecordsInAgreement) {
  kill_and_repair(of_user_repository());
}

}  // namespace
