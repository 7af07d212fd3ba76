// One frame of the generic window (the catalog without its signed-catalog
// flag) listing 512 products of different names, as cards and as the table,
// beside the same window whose search matches nothing (the empty list), all
// in the same run. The products carry the states a real check leaves:
// installed ones, updates, releases not yet published, failures.
#include "catalog_512.hpp"

#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace tk = kelvane_launcher_ui::toolkit;
namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
using kelvane_launcher_ui::settings::ViewMode;

const bench_catalog::Catalog512& catalog_512() {
  static const bench_catalog::Catalog512 c(false);
  return c;
}

bool use_bench_catalog() {
  static const bool ok = provider::ACTIVE.set(catalog_512().catalog).ok();
  return ok;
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
  for (auto& e : bench_catalog::checked_states(catalog_512(), backend->now())) backend->push(std::move(e));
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
