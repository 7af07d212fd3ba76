#pragma once
// The repository list as the window compares it with what the backend was
// last given, and the Add repository dialog's state.
#include "ov_launcher_feed/repositories.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace kelvane_launcher_ui::ov_shell::repositories {

using ov_launcher_feed::repositories::RepositoryConfig;

// (id, url, public key, enabled): what the backend needs to know of one
// repository. Names, statuses and counts come back from the backend and do
// not make a configuration different.
using ConfigurationEntry = std::tuple<std::string, std::string, std::string, bool>;
using Configuration = std::vector<ConfigurationEntry>;

Configuration configuration(const std::vector<RepositoryConfig>& list);

// Kept in the toolkit's temporary memory under ADD_REPOSITORY_STATE_ID,
// which is also the dialog's modal identity.
struct AddRepositoryState {
  std::optional<RepositoryConfig> candidate;  // the repository the backend verified
  std::string url;                            // as typed
  std::string public_key;                     // as typed
  std::optional<std::string> error;
  bool open = false;
  bool verifying = false;  // a check request is outstanding
  bool operator==(const AddRepositoryState&) const = default;
};

inline constexpr std::uint32_t ADD_REPOSITORY_STATE_ID = 0x6f76'6164;  // "ovad"

}  // namespace kelvane_launcher_ui::ov_shell::repositories
