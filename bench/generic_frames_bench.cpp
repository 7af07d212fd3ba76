// One frame of the generic window (the catalog without its signed-catalog
// flag) listing 512 products of different names, as cards and as the table,
// beside the same window whose search matches nothing (the empty list), all
// in the same run. The products carry the states a real check leaves:
// installed ones, updates, releases not yet published, failures.
#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_ui/app.hpp"
#include "kelvane_launcher_ui/harness.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace tk = kelvane_launcher_ui::toolkit;
namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace ev = core::protocol::event;
namespace lr = core::protocol::latest_release;
using kelvane_launcher_ui::settings::ViewMode;

constexpr int PRODUCTS = 512;

// 512 products with names, families, icons and details pages of their own,
// in the built-in catalog's shape.
struct GenericBenchCatalog {
  std::deque<std::string> texts;  // stable addresses for the views below
  std::vector<provider::CatalogApp> apps;
  std::vector<provider::Icon> icons;
  std::vector<core::details::AppDetails> details;
  provider::Catalog catalog = provider::orvik::ORVIK;

  std::string_view keep(std::string s) { return texts.emplace_back(std::move(s)); }

  GenericBenchCatalog() {
    const char* words[] = {"Studio", "Notes", "Mail", "Pixel", "Vault", "Sync", "Reader", "Maps",
                           "Board", "Scan", "Lens", "Sound", "Terminal", "Calendar", "Atlas", "Forge"};
    const char* fams[] = {"Creative", "Productivity", "Communication", "Utilities", "Developer", "Reading"};
    const auto& base = provider::orvik::ORVIK;
    for (int i = 0; i < PRODUCTS; ++i) {
      const provider::CatalogApp& model = base.products[i % base.products.size()];
      provider::CatalogApp a = model;
      a.key = keep(fmt::format("bench{:03}", i));
      a.name = keep(fmt::format("Orvik {} {}", words[i % 16], i / 16 + 1));
      a.family = keep(fmt::format("{} tools", fams[i % 6]));
      a.repo = keep(fmt::format("orvik/orvik-{}-{}", words[i % 16], i));
      a.is_new = i % 11 == 0;
      apps.push_back(a);
      if (const provider::Icon* icon = base.find_icon(model.key)) {
        provider::Icon copy = *icon;
        copy.key = a.key;
        icons.push_back(copy);
      }
      if (const core::details::AppDetails* d = base.find_details(model.key)) {
        core::details::AppDetails copy = *d;
        copy.key = a.key;
        details.push_back(copy);
      }
    }
    catalog.products = apps;
    catalog.icons = icons;
    catalog.details = details;
    catalog.branded = false;
  }
};

const GenericBenchCatalog& bench_catalog() {
  static const GenericBenchCatalog c;
  return c;
}

bool use_bench_catalog() {
  static const bool ok = provider::ACTIVE.set(bench_catalog().catalog).ok();
  return ok;
}

core::release::Release release_of(std::string_view key, std::string version, std::int64_t published) {
  core::release::Release r;
  r.tag = "v" + version;
  r.version = core::version::parse(version);
  r.name = version;
  r.published_at = published;
  const std::string file = fmt::format("{}-{}-macos-universal.dmg", key, version);
  r.assets.push_back({file, 48'000'000, "https://example.invalid/" + file, std::nullopt});
  return r;
}

// What a finished check leaves: a mix of states over the 512 rows.
std::vector<core::protocol::Event> checked_states(std::int64_t now) {
  std::vector<core::protocol::Event> events;
  for (const auto& app : bench_catalog().apps) {
    const std::string key(app.key);
    const int i = std::stoi(key.substr(5));
    const std::string latest = fmt::format("{}.{}.{}", 1 + i % 4, i % 10, i % 7);
    switch (i % 5) {
      case 0:
      case 1:
        events.push_back(ev::ProductLatest{lr::Found{release_of(key, latest, now - 86'400 * (i % 90))}, key, false});
        break;
      case 2: {
        core::status::Installed installed;
        installed.version = *core::version::parse(i % 2 ? "0.9.0" : latest);
        installed.path = fmt::format("/Applications/{}.app", app.name);
        events.push_back(ev::InstalledState{key, installed});
        events.push_back(ev::ProductLatest{lr::Found{release_of(key, latest, now - 3'600 * i)}, key, true});
        break;
      }
      case 3: events.push_back(ev::ProductLatest{lr::NotPublished{}, key, false}); break;
      default: events.push_back(ev::ProductLatest{lr::Failed{"the connection timed out"}, key, true}); break;
    }
  }
  return events;
}

// The window at 1120×760 in the given view, after a check's events and a
// few settling frames; `search` narrows the list (a text that matches
// nothing gives the empty list).
void run_frames(benchmark::State& state, ViewMode view, std::string search) {
  if (!use_bench_catalog()) {
    state.SkipWithError("another catalog is active");
    return;
  }
  tk::Harness h({1120, 760});
  kelvane_launcher_ui::app::StubHost host;
  auto settings = kelvane_launcher_ui::settings::Settings::defaults();
  settings.language = "en";
  settings.view = view;
  auto backend = std::make_unique<core::fake::FakeBackend>();
  backend->set_capabilities({"Show in Finder", true, true});
  for (auto& e : checked_states(backend->now())) backend->push(std::move(e));
  kelvane_launcher_ui::app::LauncherUi ui(h.ctx(), std::move(backend), settings);
  ui.search = std::move(search);
  auto body = [&](tk::Ui& root) {
    ui.logic(root.ctx(), host, true);
    ui.ui(root, host);
  };
  for (int i = 0; i < 12; ++i) h.frame(body);  // fonts, icons, layout and caches settle
  const auto generation = h.ctx().atlas_generation();
  for (auto _ : state) h.frame(body);
  state.counters["listed"] = double(ui.list_keys().size());
  // Font atlas rebuilds during the timed frames (0 once fonts have settled).
  state.counters["atlas_rebuilds"] = double(h.ctx().atlas_generation() - generation);
}

void BM_GenericFrame512Cards(benchmark::State& state) { run_frames(state, ViewMode::Grid, ""); }
void BM_GenericFrame512TableRows(benchmark::State& state) { run_frames(state, ViewMode::Table, ""); }
// The anchor: the same window and catalog, nothing listed.
void BM_GenericFrameEmptyList(benchmark::State& state) { run_frames(state, ViewMode::Grid, "zzqx"); }

BENCHMARK(BM_GenericFrameEmptyList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericFrame512Cards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenericFrame512TableRows)->Unit(benchmark::kMillisecond);

}  // namespace
