// The rescan of installed apps: which catalog products are on this computer,
// the machine report in the signed-catalog mode, and the state of each
// product's downloaded installer.
#include "backend_workers.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"

namespace kelvane_launcher_native::backend {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;

namespace {
constexpr std::chrono::seconds kPartialAge{2'592'000};
constexpr std::chrono::seconds kFinishedAge{604'800};
}  // namespace

void workers::rescan(RescanInput in, FlagGuard detecting) {
  Shared& shared = *in.shared;
  if (!provider::current().branded) {
    http::clean_downloads(in.paths.downloads(), kPartialAge, kFinishedAge);
  } else {
    shared.emit(ev::MachineReport{ov_channel::profile().to_compact_json()});
  }
  auto records = shared.manifest.with([](const auto& m) { return m.apps; });
  for (const auto& row : provider::current().products) {
    std::string id(row.key);
    auto found = shared.detect(row, records);
    shared.statuses.with([&](auto& s) {
      if (found) s[id] = *found;
      else s.erase(id);
    });
    shared.emit(ev::InstalledState{id, found});
  }
  for (const auto& row : provider::current().products) report_partial(row, shared, in.paths, in.platform);
  detecting.release();
}

}  // namespace kelvane_launcher_native::backend
