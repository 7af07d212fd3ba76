#pragma once
// Start at login: a per-user launch agent that starts the launcher hidden.
// A change takes effect at the next login.
#include "kelvane_base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_native::login {

// ~/Library/LaunchAgents/{bundle id}.plist, or "no home folder".
kelvane_base::Result<std::filesystem::path> agent();
bool is_enabled();
kelvane_base::Status set_enabled(bool enabled);

// The nearest app bundle among the path and its ancestors (extension "app").
std::optional<std::filesystem::path> enclosing_bundle(const std::filesystem::path& executable);
// What the agent runs for an executable at this path.
std::vector<std::string> program_arguments(const std::filesystem::path& executable);
// The agent file's exact text.
std::string agent_text(const std::string& label, const std::vector<std::string>& arguments);

}  // namespace kelvane_launcher_native::login
