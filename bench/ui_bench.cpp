// The window's cost: one frame of 512 bidirectional labels and buttons in the
// headless harness, and an idle window under Xvfb (processor time and peak
// memory, against a bare ImGui window measured in the same run).
#include "kelvane_launcher_ui/widgets/bidi_widgets.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/widgets/theme.hpp"
#include "kelvane_launcher_ui/toolkit/window.hpp"

#include "../libs/ui/tests/xvfb.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tk = kelvane_launcher_ui::toolkit;
namespace theme = kelvane_launcher_ui::theme;
namespace bidi = ov_dialogs::bidi;

namespace {

// Two benchmarks share these eight strings, which mix Latin and Arabic text. The first times
// many_widgets drawn through the headless harness, one frame per iteration. The second forks one
// child per window; each child measures its own processor time and peak memory and sends an
// IdleResult back through a pipe. The parent turns those results into counters, which carry the
// idle measurement; the benchmark's own time mostly shows how long the windows stayed open.
const char* TEXTS[] = {"Check for updates", "التحقق من التحديثات", "الإصدار 2.4 من Kelvane",
                       "Install", "تثبيت", "Release notes", "ملاحظات الإصدار", "Open"};

void many_widgets(tk::Ui& ui) {
  tk::FontId body = ui.ctx().text_style(tk::TextStyle::Body);
  ui.horizontal_wrapped([&](tk::Ui& row) {
    for (int i = 0; i < 512; ++i) {
      const char* text = TEXTS[i % 8];
      // The direction flips after each pass over the texts: widgets 0 to 7 run left to right, 8 to
      // 15 right to left, so every string is laid out both ways.
      bool rtl = (i / 8) % 2 == 1;
      if (i % 2 == 0)
        bidi::label(row, text, rtl, body, bidi::LabelTone::Normal, rtl ? tk::Align::End : tk::Align::Start);
      else
        bidi::button(row, text, rtl, bidi::BidiButtonStyle::Standard, 0, 28);
    }
  });
}

void BM_Frame512BidiWidgets(benchmark::State& state) {
  tk::Harness h({1600, 4000});
  h.ctx().set_record_drawn(false);
  theme::apply(h.ctx(), theme::ThemeChoice::Light);
  theme::install_fonts(h.ctx(), std::nullopt);
  // Runs ahead of the timed loop, so the cost of the first frames stays out of the result.
  h.settle(many_widgets, 10);
  for (auto _ : state) h.frame(many_widgets);
  state.counters["widgets"] = 512;
}
BENCHMARK(BM_Frame512BidiWidgets)->Unit(benchmark::kMillisecond);

struct IdleResult {
  double cpu_seconds = 0;
  long peak_rss_kb = 0;
  std::uint64_t frames = 0;
  double idle_seconds = 0;
};

// Runs an idle window in a child process so its peak memory is its own.
IdleResult idle_child(bool ours, double seconds) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    IdleResult r;
    tk::WindowOptions opts;
    opts.width = 960;
    opts.height = 640;
    auto win = tk::Window::open(opts);
    // If the window does not open, r is sent with its zeros, and the parent then reports 0
    // percent.
    if (win.ok()) {
      if (ours) {
        theme::apply((*win)->ctx(), theme::ThemeChoice::Light);
        theme::install_fonts((*win)->ctx(), std::nullopt);
      }
      std::atomic<bool> stop{false};
      std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Set before the wake-up, so that the loop, once woken, finds the flag true.
        stop = true;
        tk::Window::wake();
      });
      // The idle stretch starts after the last frame before the timer fires:
      // start-up (font atlas, first frames) is not idling.
      rusage before{};
      auto before_at = std::chrono::steady_clock::now();
      auto stats = (*win)->run(ours ? std::function<void(tk::Ui&)>([](tk::Ui& ui) {
                                 tk::FontId body = ui.ctx().text_style(tk::TextStyle::Body);
                                 for (int i = 0; i < 24; ++i)
                                   bidi::label(ui, TEXTS[i % 8], i % 2, body, bidi::LabelTone::Normal,
                                               tk::Align::Start);
                               })
                                    : std::function<void(tk::Ui&)>([](tk::Ui&) {}),
                               [&] {
                                 // Returning before the two samples are overwritten keeps those of
                                 // the previous call. With calls at 0.3 s and then at 10 s with
                                 // stop set, the idle stretch is 9.7 s.
                                 if (stop.load()) return false;
                                 ::getrusage(RUSAGE_SELF, &before);
                                 before_at = std::chrono::steady_clock::now();
                                 return true;
                               });
      // Joined before stop, which the timer thread writes to, goes out of scope.
      timer.join();
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
      r.cpu_seconds = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
      r.idle_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before_at).count();
      // A high-water mark for the child's whole life, start-up included, so no earlier value is
      // subtracted.
      r.peak_rss_kb = after.ru_maxrss;
      r.frames = stats.frames;
    }
    // The struct holds only numbers, so its raw bytes can cross to the parent. _exit then skips
    // the exit handlers and stdio buffers copied from the parent by the fork.
    auto written = ::write(fds[1], &r, sizeof r);
    (void)written;
    ::_exit(0);
  }
  ::close(fds[1]);
  IdleResult r;
  // Blocks until the child reports; r keeps its zeros if nothing arrives.
  auto got = ::read(fds[0], &r, sizeof r);
  (void)got;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return r;
}

void BM_IdleWindowUnderXvfb(benchmark::State& state) {
  ui_test::Xvfb xvfb;
  if (auto why = xvfb.start(); !why.empty()) {
    state.SkipWithError(("no X server: " + why).c_str());
    return;
  }
  double seconds = 10;
  if (const char* s = std::getenv("KELVANE_IDLE_SECONDS")) seconds = std::atof(s);
  IdleResult ours, bare;
  for (auto _ : state) {
    IdleResult results[2];
    // Both windows idle at the same time, so an iteration lasts about one idle period, not two.
    std::thread a([&] { results[0] = idle_child(true, seconds); });
    std::thread b([&] { results[1] = idle_child(false, seconds); });
    a.join();
    b.join();
    ours = results[0];
    bare = results[1];
  }
  state.counters["idle_seconds"] = ours.idle_seconds;
  // For example, 0.05 s of processor time over 10 s idle gives 0.5 percent.
  state.counters["idle_cpu_percent"] = ours.idle_seconds > 0 ? 100.0 * ours.cpu_seconds / ours.idle_seconds : 0;
  state.counters["frames"] = double(ours.frames);
  state.counters["peak_rss_kb"] = double(ours.peak_rss_kb);
  state.counters["bare_imgui_peak_rss_kb"] = double(bare.peak_rss_kb);
  state.counters["bare_imgui_cpu_percent"] =
      bare.idle_seconds > 0 ? 100.0 * bare.cpu_seconds / bare.idle_seconds : 0;
}
// Fixed at one iteration because each lasts the whole idle period and only the last one's results
// are kept.
BENCHMARK(BM_IdleWindowUnderXvfb)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
