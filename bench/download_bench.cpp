// Download and verification of a large installer from a real nginx on
// loopback, against `curl -s -o FILE URL && openssl dgst -sha256 FILE` in the
// same run. DOWNLOAD_BENCH_MIB sets the file size (default 1024, 1 GiB).
// Reported counters: ratio (ours / reference, target at most 1.0),
// synced_ratio (against the reference that also flushes its file) and the
// peak resident memory of a child process that only downloads (target under
// 32 MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "../libs/native/tests/servers.hpp"
#include "kelvane_base/digest.hpp"
#include "kelvane_launcher_native/http.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = kelvane_launcher_native::http;
using Clock = std::chrono::steady_clock;

std::size_t size_mib() {
  const char* s = std::getenv("DOWNLOAD_BENCH_MIB");
  return s ? static_cast<std::size_t>(std::strtoul(s, nullptr, 10)) : 1024;
}

// The file is written from a random 1 MiB block, rotated per block so that
// no two blocks are equal.
std::string make_file(const fs::path& path, std::size_t mib) {
  std::mt19937_64 g(42);
  std::string block(1 << 20, '\0');
  for (auto& c : block) c = static_cast<char>(g());
  kelvane_base::Sha256 h;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < mib; ++i) {
    block[i % block.size()] ^= static_cast<char>(i + 1);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    h.update(block.data(), block.size());
  }
  return kelvane_base::to_hex(h.finish());
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs our download in a child so that its peak memory is its own.
double our_download(const std::string& url, const fs::path& dest, std::uint64_t size, const std::string& digest,
                    long* peak_kib) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    auto h = http::Http::create(http::Options{});
    auto r = h->download(url, dest, size, digest, http::Stop(), {});
    ::_exit(r.ok() ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  *peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(start);
}

// With `synced`, the file is also flushed to the disk (`sync FILE`), as our
// download does before it calls the file complete: that part of the gap is
// the disk's, not ours.
double reference(const std::string& url, const fs::path& dest, bool synced = false) {
  auto start = Clock::now();
  std::string cmd = "curl -s -o '" + dest.string() + "' '" + url + "' && openssl dgst -sha256 '" + dest.string() +
                    "' >/dev/null";
  if (synced) cmd += " && sync '" + dest.string() + "'";
  if (std::system(cmd.c_str()) != 0) return -1;
  return seconds_since(start);
}

void BM_DownloadAndVerify(benchmark::State& state) {
  test_support::TempDir root, out;
  std::size_t mib = size_mib();
  std::string digest = make_file(root / "big.dmg", mib);
  servers::Nginx nginx(root.path(), "");
  if (!nginx.ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  std::string url = nginx.url("/big.dmg");
  std::uint64_t size = static_cast<std::uint64_t>(mib) << 20;
  double ours_total = 0, ref_total = 0, synced_total = 0;
  long peak = 0;
  for (auto _ : state) {
    fs::remove(out / "ref.dmg");
    double ref = reference(url, out / "ref.dmg");
    fs::remove(out / "ref.dmg");
    double synced = reference(url, out / "ref.dmg", true);
    fs::remove(out / "ref.dmg");
    fs::remove(out / "ours.dmg");
    double ours = our_download(url, out / "ours.dmg", size, digest, &peak);
    fs::remove(out / "ours.dmg");
    if (ours < 0 || ref < 0 || synced < 0) {
      state.SkipWithError("a download failed");
      return;
    }
    state.SetIterationTime(ours);
    ours_total += ours;
    ref_total += ref;
    synced_total += synced;
  }
  state.counters["ours_s"] = ours_total / static_cast<double>(state.iterations());
  state.counters["reference_s"] = ref_total / static_cast<double>(state.iterations());
  state.counters["ratio"] = ours_total / ref_total;
  state.counters["synced_reference_s"] = synced_total / static_cast<double>(state.iterations());
  state.counters["synced_ratio"] = ours_total / synced_total;
  state.counters["peak_rss_mib"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}

BENCHMARK(BM_DownloadAndVerify)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
