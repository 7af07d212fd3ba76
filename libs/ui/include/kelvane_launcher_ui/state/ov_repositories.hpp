#pragma once
// The repository list as the window compares it with what the backend was
// last given, and the Add repository dialog's state.
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "ov_launcher_feed/repositories.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The Add repository dialog's fields and the backend's answer, kept in the
// window state (`DialogState::add_repository`).
struct AddRepositoryState {
  std::optional<RepositoryConfig> candidate;  // the repository the backend verified
  std::string url;                            // as typed
  std::string public_key;                     // as typed
  std::optional<std::string> error;
  bool open = false;
  bool verifying = false;  // a check request is outstanding
  bool focus_address = false;  // the address field takes the keyboard in the next frame
  bool operator==(const AddRepositoryState&) const = default;
};

// "2024-12-15 08:06 UTC", or "Never refreshed" in `lang`.
std::string refresh_text(i18n::lang::Lang lang, std::optional<std::int64_t> last_refresh);
// The refresh text, " · " and the status in English or, for Arabic, Arabic.
std::string status_line(i18n::lang::Lang lang, const RepositoryConfig& repository);
// "{n} app" or "{n} apps" in the plural form of `lang`, the count in plain
// decimal.
std::string count_text(i18n::lang::Lang lang, std::uint64_t count);
// How many of the repository's products are apps of the window's list: the
// core repository lists the launcher too, which is the launcher itself and
// not one of its apps, so the panel and "All apps" count the same apps.
std::uint64_t app_count(const RepositoryConfig& repository);

// "Fetch and verify" needs an address and a key that are not blank.
bool can_fetch(const AddRepositoryState& state);

// What confirming a verified candidate does to the configured list.
enum class AddOutcome {
  Added,      // appended (a deep copy) and the list normalised
  Duplicate,  // its identifier or address is configured already
  Full,       // the user repositories are at their limit; nothing changed
};
AddOutcome add_candidate(std::vector<RepositoryConfig>& list, const RepositoryConfig& candidate);
// The text the dialog shows for a refusal, in `lang`; empty for Added.
std::string add_refusal(i18n::lang::Lang lang, AddOutcome outcome);

}  // namespace kelvane_launcher_ui::ov_shell::repositories
