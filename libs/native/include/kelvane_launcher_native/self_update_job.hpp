#pragma once
// The launcher's update of itself: download the newer release an update
// check found, install it over the running copy, record it, and schedule a
// script that opens the new copy once this process has ended.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_native/self_update.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::self_update {

using kelvane_launcher_core::protocol::JobPhase;

// The waiting script: one line of 113 characters.
inline constexpr std::string_view kRelaunchScript =
    "pid=$1; shift; i=0; while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 600 ]; do sleep 0.1; "
    "i=$((i+1)); done; exec \"$@\"";

inline constexpr std::string_view kOpenProgram = "/usr/bin/open";

fs::path self_destination(const Install& install);

// The "/bin/sh" command line that waits for `pid` and then runs program target.
std::vector<std::string> relaunch_arguments(int pid, const std::string& program, const std::string& target);
kelvane_base::Status relaunch_after_exit(int pid, const std::string& program, const std::string& target);

// The give-up text of the wait for other jobs, for the given display names.
std::string still_installing_message(std::vector<std::string> names);

struct UpdateHooks {
  std::function<void(const JobPhase&)> progress;
  // Waits until no other job runs and marks the launcher as restarting.
  std::function<kelvane_base::Status()> gate;
  // Keeps the launcher's new record in "installed.json".
  std::function<kelvane_base::Status(std::string_view id, const manifest::Record&)> save_record;
  std::string open_program = std::string(kOpenProgram);
  paths::Clock clock;  // the backend's, for the channel's trust checks
  detect::Roots roots;  // the backend's, where installed apps are looked for
};

kelvane_base::Status update(const Install& install, const kelvane_launcher_core::release::Release& release,
                            const kelvane_launcher_core::platform::Platform& platform, const http::Http& http,
                            const paths::Paths& paths, const http::Stop& stop, const UpdateHooks& hooks);

}  // namespace kelvane_launcher_native::self_update
