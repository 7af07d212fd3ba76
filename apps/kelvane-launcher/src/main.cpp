// The launcher's process entry. Start-up runs in a fixed order: the logger
// comes first so that everything after it is recorded, and the version
// answer comes before anything that could touch another copy or the files.
#include "logging.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"

#include <kelvane_build/settings.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

namespace provider = kelvane_launcher_core::catalog::provider;

bool has_argument(const std::vector<std::string_view>& args, std::string_view wanted) {
  for (auto a : args)
    if (a == wanted) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Step 1: the built-in catalog, exactly once per process.
  if (!provider::ACTIVE.set(provider::orvik::ORVIK).ok()) return 1;

  // Step 2: logging, then the crash hook whether or not our logger went in.
  std::optional<orvik_launcher::logging::Logs> logs = orvik_launcher::logging::setup();
  orvik_launcher::logging::install_panic_hook();

  // Step 4: the arguments, compared whole and case-sensitively, anywhere.
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (has_argument(args, "-V") || has_argument(args, "--version")) {
    std::string line =
        fmt::format("{} {}\n", provider::current().launcher.name, kelvane_build::display_version);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const bool hidden = has_argument(args, "--hidden");
  (void)hidden;
  (void)logs;
  return 0;
}
