// How long `send` holds the window's thread: every command variant is sent
// while an update check and two downloads run against a rate-limited nginx
// on loopback. Reported counters, per command and for an empty command (a
// pause of a product without a job, which acts on nothing) measured in the
// same run: <Command>_first_us (the first send of that command in the
// process), <Command>_median_us and <Command>_worst_us; slowest_send_us is
// the longest single send of all. `send` only queues the command for the
// thread that acts on it, so every command should cost what the empty one
// does, its first send included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../libs/native/tests/servers.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"

namespace {

namespace fs = std::filesystem;
namespace cmd = kelvane_launcher_core::protocol::command;
using kelvane_launcher_core::protocol::Command;
using Clock = std::chrono::steady_clock;

const kelvane_launcher_core::catalog::provider::Catalog& open_catalog() {
  static const kelvane_launcher_core::catalog::provider::Catalog c = [] {
    auto copy = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    copy.branded = false;
    return copy;
  }();
  return c;
}

void BM_SlowestSend(benchmark::State& state) {
  (void)kelvane_launcher_core::catalog::provider::ACTIVE.set(open_catalog());
  test_support::TempDir root;
  test_support::write_file(root / "slow" / "big.bin", std::string(8 << 20, 'b'));
  test_support::write_file(root / "slow" / "feed.json", std::string(2 << 20, ' ') + "{}");
  servers::Nginx nginx(root.path(), "location /slow/ { limit_rate 200k; }");
  test_support::TempDir dir;
  kelvane_launcher_native::backend::Config c;
  c.paths = kelvane_launcher_native::paths::Paths{dir / "data", dir / "cache", false, {}, {}};
  c.http_options = kelvane_launcher_native::http::Options{};
  c.feed_address = nginx.url("/slow/feed.json");
  kelvane_launcher_native::source::Addresses a;
  a.api = nginx.url("/api");
  a.web = nginx.url("");
  c.source_addresses = a;
  kelvane_launcher_native::detect::Roots roots;
  roots.system = dir / "Applications";
  c.detect_roots = roots;
  c.own_install_given = true;
  c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                        kelvane_launcher_core::platform::Arch::X64};
  c.warm_profile = false;
  kelvane_launcher_native::backend::NativeBackend backend([] {}, c);

  // Two downloads and a check that stay busy for the whole run.
  for (std::string id : {"ovnotes", "ovstudio"}) {
    kelvane_launcher_core::release::Release r;
    r.tag = "v1.0.0";
    r.version = kelvane_launcher_core::version::parse("1.0.0");
    std::string prefix = id == "ovnotes" ? "OrvikNotes" : "OrvikStudio";
    r.assets.push_back({prefix + "-1.0.0-macos-universal.dmg", 8u << 20, nginx.url("/slow/big.bin"),
                        std::string(64, '0')});
    backend.shared()->releases.with([&](auto& m) { m[id] = r; });
    backend.send(cmd::InstallOrUpdate{id});
  }
  backend.send(cmd::CheckForUpdates{true});

  const std::vector<std::pair<std::string, Command>> commands = {
      {"Empty", cmd::Pause{"nothing"}},
      {"ConfigureRepositories", cmd::ConfigureRepositories{}},
      {"AddRepository", cmd::AddRepository{servers::unreachable_url("/repo"), "key"}},
      {"DownloadCache", cmd::DownloadCache{kelvane_launcher_core::protocol::CacheAction::Report}},
      {"CheckForUpdates", cmd::CheckForUpdates{true}},
      {"RescanInstalled", cmd::RescanInstalled{}},
      {"InstallOrUpdate", cmd::InstallOrUpdate{"ovnotes"}},
      {"RollBack", cmd::RollBack{"ovnotes"}},
      {"Uninstall", cmd::Uninstall{"ovnotes"}},
      {"Launch", cmd::Launch{"ovtamsel"}},
      {"Reveal", cmd::Reveal{"ovtamsel"}},
      {"Pause", cmd::Pause{"ovtamsel"}},
      {"Cancel", cmd::Cancel{"ovtamsel"}},
      {"UpdateLauncher", cmd::UpdateLauncher{}},
      {"FetchPictures", cmd::FetchPictures{"ovnotes"}},
      {"SetOptions", cmd::SetOptions{}},
  };
  std::vector<std::vector<double>> samples(commands.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      auto start = Clock::now();
      backend.send(commands[i].second);
      samples[i].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(backend.poll());
  }
  double slowest = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto& v = samples[i];
    if (v.empty()) continue;
    // Kept apart: the first send is where a once-per-process cost (making a
    // thread, the first run of a code path) would show.
    state.counters[commands[i].first + "_first_us"] = v.front();
    std::sort(v.begin(), v.end());
    state.counters[commands[i].first + "_median_us"] = v[v.size() / 2];
    state.counters[commands[i].first + "_worst_us"] = v.back();
    slowest = std::max(slowest, v.back());
  }
  state.counters["slowest_send_us"] = slowest;
  backend.send(cmd::Cancel{"ovnotes"});
  backend.send(cmd::Cancel{"ovstudio"});
  // Let the workers notice the cancel before the folders go away.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while ((!backend.shared()->jobs.get().empty() || backend.shared()->checking.load()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
BENCHMARK(BM_SlowestSend)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
