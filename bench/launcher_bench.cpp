// The launcher's window against bare Dear ImGui, in the same run:
// - one frame of the branded window listing 512 products of different names
//   in the states a check leaves, as rows and as cards, each timed in turn
//   with bare ImGui drawing the same 512 rows (name, family and a button);
//   the ratio of the two is printed;
// - the app search over those 512 products, asked again with the same text
//   (as a frame does) and with a new text;
// - the real program idle under Xvfb for 20 seconds (KELVANE_IDLE_SECONDS):
//   processor use, peak memory, time to the window and to its first drawn
//   frame, beside a bare ImGui + GLFW window idling as long.
#include "catalog_512.hpp"

#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/branded/ov_search_apps.hpp"

#include "../libs/ui/tests/xvfb.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: the X headers define names that other headers use.
#include "../apps/kelvane-launcher/tests/x11_support.hpp"

namespace {

namespace tk = kelvane_launcher_ui::toolkit;
namespace provider = kelvane_launcher_core::catalog::provider;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using bench_catalog::PRODUCTS;
using kelvane_launcher_ui::settings::ViewMode;

const bench_catalog::Catalog512& catalog_512() {
  static const bench_catalog::Catalog512 c(true);
  return c;
}

bool use_bench_catalog() {
  static const bool ok = provider::ACTIVE.set(catalog_512().catalog).ok();
  return ok;
}

// Bare Dear ImGui drawing the same rows: each product's name, its family and
// a button, in a window over the whole screen, clipped by ImGui as usual.
class BareRows {
 public:
  BareRows() : ctx_(ImGui::CreateContext()) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1120, 760);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::SetCurrentContext(previous);
  }
  ~BareRows() { ImGui::DestroyContext(ctx_); }
  BareRows(const BareRows&) = delete;
  BareRows& operator=(const BareRows&) = delete;

  void frame() {
    const auto& c = catalog_512();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < PRODUCTS; ++i) {
      const auto& app = c.apps[i];
      ImGui::PushID(i);
      ImGui::TextUnformatted(app.name.data(), app.name.data() + app.name.size());
      ImGui::SameLine(400);
      ImGui::TextUnformatted(app.family.data(), app.family.data() + app.family.size());
      ImGui::SameLine(800);
      ImGui::Button("Install");
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
  }

 private:
  ImGuiContext* ctx_;
};

// The branded window at 1120x760 listing the 512 products, after a check's
// events, beside bare Dear ImGui drawing the same rows: both frames are
// timed in turn in every iteration, so load on the machine falls on both.
void frame_against_bare(benchmark::State& state, ViewMode view) {
  if (!use_bench_catalog()) {
    state.SkipWithError("another catalog is active");
    return;
  }
  tk::Harness h({1120, 760});
  // As in the program: nothing drawn is recorded for tests.
  h.ctx().set_record_drawn(false);
  kelvane_launcher_ui::app::StubHost host;
  auto settings = kelvane_launcher_ui::settings::Settings::defaults();
  settings.language = "en";
  settings.view = view;
  auto backend = std::make_unique<kelvane_launcher_core::fake::FakeBackend>();
  backend->set_capabilities({"Show in Finder", true, true});
  for (auto& e : bench_catalog::checked_states(catalog_512(), backend->now())) backend->push(std::move(e));
  kelvane_launcher_ui::app::LauncherUi ui(h.ctx(), std::move(backend), settings);
  auto body = [&](tk::Ui& root) {
    ui.logic(root.ctx(), host, true);
    ui.ui(root, host);
  };
  for (int i = 0; i < 12; ++i) h.frame(body);  // fonts, icons, layout and caches settle
  BareRows bare;
  for (int i = 0; i < 3; ++i) bare.frame();
  const auto generation = h.ctx().atlas_generation();

  using clock = std::chrono::steady_clock;
  clock::duration ours{}, anchor{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    h.frame(body);
    const auto t1 = clock::now();
    bare.frame();
    const auto t2 = clock::now();
    ours += t1 - t0;
    anchor += t2 - t1;
  }
  const double n = double(state.iterations());
  const double ours_ms = std::chrono::duration<double, std::milli>(ours).count() / n;
  const double bare_ms = std::chrono::duration<double, std::milli>(anchor).count() / n;
  state.counters["launcher_ms"] = ours_ms;
  state.counters["bare_imgui_ms"] = bare_ms;
  state.counters["ratio"] = bare_ms > 0 ? ours_ms / bare_ms : 0;
  state.counters["listed"] = double(ui.list_keys().size());
  // Font atlas rebuilds during the timed frames (0 once fonts have settled).
  state.counters["atlas_rebuilds"] = double(h.ctx().atlas_generation() - generation);
}

void BM_WindowFrame512RowsAgainstBareImGui(benchmark::State& state) { frame_against_bare(state, ViewMode::Table); }
void BM_WindowFrame512CardsAgainstBareImGui(benchmark::State& state) { frame_against_bare(state, ViewMode::Grid); }
BENCHMARK(BM_WindowFrame512RowsAgainstBareImGui)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowFrame512CardsAgainstBareImGui)->Unit(benchmark::kMillisecond);

void BM_AppSearch512(benchmark::State& state, bool same_text) {
  if (!use_bench_catalog()) {
    state.SkipWithError("another catalog is active");
    return;
  }
  const char* texts[] = {"studio", "notes 3", "vault", "pixel 12", "forge"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto keys = kelvane_launcher_ui::ov_shell::search_apps(same_text ? "studio" : texts[i++ % 5]);
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK_CAPTURE(BM_AppSearch512, same_text_as_a_frame_asks, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AppSearch512, new_text_each_call, false)->Unit(benchmark::kMicrosecond);

void BM_AppSearchIndexBuild512(benchmark::State& state) {
  if (!use_bench_catalog()) {
    state.SkipWithError("another catalog is active");
    return;
  }
  for (auto _ : state) {
    ov_search::Index index(kelvane_launcher_ui::ov_shell::search_entries());
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_AppSearchIndexBuild512)->Unit(benchmark::kMicrosecond);

// ---- the real program idle -------------------------------------------------

struct Usage {
  double cpu_seconds = 0;
  long peak_kb = 0;
};

Usage usage_of(pid_t pid) {
  Usage u;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    u.cpu_seconds = double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) u.peak_kb = std::atol(line.c_str() + 6);
  return u;
}

// A bare Dear ImGui window on GLFW, drawing when an event comes, as long as
// it is not stopped.
[[noreturn]] void bare_window_child() {
  if (!glfwInit()) ::_exit(1);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* w = glfwCreateWindow(1120, 760, "bare", nullptr, nullptr);
  if (!w) ::_exit(1);
  glfwMakeContextCurrent(w);
  glfwSwapInterval(1);
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(w, true);
  ImGui_ImplOpenGL3_Init("#version 130");
  for (;;) {
    glfwWaitEventsTimeout(60.0);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::Begin("window");
    ImGui::TextUnformatted("Orvik Launcher");
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(w);
  }
}

void BM_ProgramIdleUnderXvfb(benchmark::State& state) {
  ui_test::Xvfb xvfb;
  if (auto why = xvfb.start(); !why.empty()) {
    state.SkipWithError(("no X server: " + why).c_str());
    return;
  }
  double seconds = 20;
  if (const char* s = std::getenv("KELVANE_IDLE_SECONDS")) seconds = std::atof(s);
  const fs::path home = fs::temp_directory_path() / ("kelvane-idle-bench-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  desktop_test::X11 x;

  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t app = ::fork();
    if (app == 0) {
      ::setpgid(0, 0);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
      ::execl(KELVANE_LAUNCHER_EXE, KELVANE_LAUNCHER_EXE, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const pid_t bare = ::fork();
    if (bare == 0) bare_window_child();

    std::optional<Window> w;
    desktop_test::X11::wait_for([&] { return (w = x.find("Orvik Launcher")) && x.viewable(*w); }, 20s);
    const double to_window = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Start-up work (scans, first checks) ends. The time to the first frame
    // in its final fonts is bench/start_up.sh's to measure, from the log.
    std::this_thread::sleep_for(5s);

    const Usage app_before = usage_of(app), bare_before = usage_of(bare);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const Usage app_after = usage_of(app), bare_after = usage_of(bare);

    state.counters["start_to_window_s"] = to_window;
    state.counters["idle_cpu_percent"] = 100.0 * (app_after.cpu_seconds - app_before.cpu_seconds) / seconds;
    state.counters["bare_imgui_idle_cpu_percent"] =
        100.0 * (bare_after.cpu_seconds - bare_before.cpu_seconds) / seconds;
    state.counters["peak_kb"] = double(app_after.peak_kb);
    state.counters["bare_imgui_peak_kb"] = double(bare_after.peak_kb);
    state.counters["peak_ratio"] = bare_after.peak_kb > 0 ? double(app_after.peak_kb) / double(bare_after.peak_kb) : 0;

    ::kill(-app, SIGKILL);
    ::kill(bare, SIGKILL);
    ::waitpid(app, nullptr, 0);
    ::waitpid(bare, nullptr, 0);
  }
  fs::remove_all(home);
}
BENCHMARK(BM_ProgramIdleUnderXvfb)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
