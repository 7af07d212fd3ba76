// Install of a 100 MiB demo app from a signed repository on loopback, through
// the backend as the window drives it (repository and channel refresh,
// download, signature, trust-window and SHA-256 checks, the build's disk-image
// stand-ins, placement, the installed-apps record), against `curl -s -o FILE
// URL && openssl dgst -sha256 FILE && cp -a FILE COPY` of the same file in the
// same run: fetch, check and put in place once each.
// DEMO_INSTALL_BENCH_MIB sets the app's size (default 100). Reported counters:
// ratio (ours / reference) and synced_ratio, against the reference that also
// flushes its placed copy to the disk (`sync FILE`). The install flushes the
// download when its last byte arrives and every file and folder of the app
// it places before the record says installed (the rollback store's copy is a
// second name of the download, not a copy), so synced_ratio is the
// like-for-like one; the reference still flushes one copy where the install
// flushes two.
#include <benchmark/benchmark.h>

#include "../libs/native/tests/install_support.hpp"
#include "../libs/native/tests/signed_site_support.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_native/backend.hpp"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace native = kelvane_launcher_native;
using kelvane_launcher_core::protocol::Event;
using Clock = std::chrono::steady_clock;

std::size_t size_mib() {
  const char* s = std::getenv("DEMO_INSTALL_BENCH_MIB");
  return s ? static_cast<std::size_t>(std::strtoul(s, nullptr, 10)) : 100;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Polls until an event satisfies `done`; false when the time is up.
bool until(native::backend::NativeBackend& backend, const std::function<bool(const Event&)>& done,
           std::optional<Event>* last = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(600);
  while (Clock::now() < deadline) {
    for (auto& e : backend.poll())
      if (done(e)) {
        if (last) *last = std::move(e);
        return true;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void BM_DemoInstall(benchmark::State& state) {
  const std::size_t mib = size_mib();
  install_support::FakeMac mac;
  // The build's own stand-ins for the macOS tools, not the test fakes.
  mac.paths().tools = native::process::ToolPaths{};
  signed_site::Site env;
  if (!env.ok()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  kt::Build b;
  b.product = "bigapp";
  b.platform = "macos-x64";
  b.version = "1.0.0";
  b.file = "bigapp-1.0.0.dmg";
  std::mt19937_64 random(7);
  std::string payload(mib << 20, '\0');
  for (std::size_t i = 0; i + 8 <= payload.size(); i += 8) {
    const std::uint64_t v = random();
    std::memcpy(payload.data() + i, &v, 8);
  }
  b.app = {"Big.app", "org.demo.big", "1.0.0", payload};
  b.app.build_version = kt::machine_version(b);
  payload.clear();
  const std::string file_url = env.site().add_build("big", b);
  env.site().publish_index("big", kt::signer(key), {signed_site::now() - 10, signed_site::now() + 3600});
  kt::Product product;
  product.id = "bigapp";
  product.name = "Big";
  product.app_id = "org.demo.big";
  product.channel_index = env.site().index_url("big");
  const std::string repo = env.site().publish_repository("repos/big.json", "big", {product}, kt::signer(key),
                                                         {signed_site::now() - 10, signed_site::now() + 3600});
  const fs::path image = env.site().file_path("big", b);

  for (auto _ : state) {
    // Ours: a fresh backend, refresh, then the install to its outcome.
    fs::remove_all(mac.paths().data);
    fs::remove_all(mac.paths().cache);
    fs::remove_all(mac.applications() / "Big.app");
    native::backend::Config c = signed_site::backend_config(env, mac.paths(), mac.applications());
    c.platform = kelvane_launcher_core::platform::Platform{kelvane_launcher_core::platform::Os::MacOs,
                                                          kelvane_launcher_core::platform::Arch::X64};
    native::backend::NativeBackend backend([] {}, c);
    backend.send(cmd::ConfigureRepositories{
        {ov_launcher_feed::repositories::core_repository(), signed_site::user_repo("big", repo, key.public_b64())}});
    backend.send(cmd::CheckForUpdates{true});
    if (!until(backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); })) {
      state.SkipWithError("the check did not finish");
      return;
    }
    const auto start = Clock::now();
    backend.send(cmd::InstallOrUpdate{"bigapp"});
    std::optional<Event> outcome;
    if (!until(backend, [](const Event& e) { return std::holds_alternative<ev::Outcome>(e); }, &outcome) ||
        !std::get<ev::Outcome>(*outcome).result.ok()) {
      state.SkipWithError("the install failed");
      return;
    }
    const double ours = seconds_since(start);

    // Reference: the same file with curl, its digest with openssl, and a copy.
    const fs::path copy = mac.dir() / "reference.dmg";
    const fs::path placed = mac.dir() / "reference-placed.dmg";
    const std::string cmd = "curl -s --cacert '" + (env.dir() / "tls" / "ca.pem").string() + "' --noproxy 127.0.0.1 -o '" +
                            copy.string() + "' '" + file_url + "' && openssl dgst -sha256 '" + copy.string() +
                            "' >/dev/null && cp -a '" + copy.string() + "' '" + placed.string() + "'";
    // The seconds the reference takes, with or without the flush; negative
    // when one of its tools failed.
    auto reference_run = [&](bool synced) {
      const std::string line = synced ? cmd + " && sync '" + placed.string() + "'" : cmd;
      const auto begun = Clock::now();
      const bool done = std::system(line.c_str()) == 0;
      const double took = seconds_since(begun);
      fs::remove(copy);
      fs::remove(placed);
      return done ? took : -1.0;
    };
    const double reference = reference_run(false);
    const double synced_reference = reference_run(true);
    if (reference < 0 || synced_reference < 0) {
      state.SkipWithError("curl, openssl, cp or sync failed");
      return;
    }
    state.SetIterationTime(ours);
    state.counters["ours_s"] = ours;
    state.counters["reference_s"] = reference;
    state.counters["ratio"] = ours / reference;
    state.counters["synced_reference_s"] = synced_reference;
    state.counters["synced_ratio"] = ours / synced_reference;
    state.counters["MiB"] = static_cast<double>(fs::file_size(image) >> 20);
  }
}
BENCHMARK(BM_DemoInstall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
