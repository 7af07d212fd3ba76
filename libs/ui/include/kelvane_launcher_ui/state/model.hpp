#pragma once
// The window's view-model of one catalog product: what the backend last
// said about it, and the status, status line and version labels every view
// derives from that.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_core/status.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane_launcher_ui::model {

namespace core = kelvane_launcher_core;

// Values are fixed: views sort and filter by them.
enum class Status : std::uint8_t {
  Checking = 0,
  Available = 1,
  UpToDate = 2,
  UpdateAvailable = 3,
  Installed = 4,
  NotAvailable = 5,
  ComingSoon = 6,
  // Not installed and no answer has arrived: its lookup failed. Nothing is
  // known of it, so nothing is said of this computer.
  Unchecked = 7,
};

// The palette colour a status line is drawn in.
enum class Tone : std::uint8_t { Success = 0, Warning = 1, Link = 2, Muted = 3, Faint = 4 };

struct StatusText {
  std::string text;
  Tone tone = Tone::Faint;
  bool operator==(const StatusText&) const = default;
};

// The verdict on the build chosen for this computer.
struct BuildFit {
  std::vector<std::pair<std::string, std::string>> reasons;  // (English, Arabic), in reported order
  bool blocked = false;

  // The Arabic lines for exactly "ar", else the English ones, joined by "\n".
  std::string text(std::string_view lang_code) const;
  bool operator==(const BuildFit&) const = default;
};

struct PartialBytes {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const PartialBytes&) const = default;
};

// The installer formats looked for when no build verdict is known yet.
std::span<const core::platform::PackageKind> default_kinds(core::platform::Os os);

struct AppEntry {
  // A row of the active catalog; catalogs live for the whole process.
  const core::catalog::provider::CatalogApp* product = nullptr;
  std::optional<core::protocol::LatestRelease> latest;
  std::optional<core::status::Installed> installed;
  bool scanned = false;
  std::optional<core::protocol::JobPhase> job;
  std::optional<bool> from_source;
  std::optional<PartialBytes> partial;
  bool download_ready = false;
  std::optional<BuildFit> fit;
  bool rollback_available = false;
  // Why the last lookup failed while `latest` keeps what the last answer
  // said (a release, or that none is published): a failed lookup tells
  // nothing newer, so it does not hide what was known. Cleared by the next
  // answer that arrives.
  std::optional<std::string> lookup_failure;

  explicit AppEntry(const core::catalog::provider::CatalogApp& row) : product(&row) {}

  Status status(const core::platform::Platform& platform, bool can_install) const;
  bool has_download(const core::platform::Platform& platform) const;
  std::optional<std::string> latest_label() const;
  // The installed version, else "Installed" in `lang`.
  std::optional<std::string> installed_label(i18n::lang::Lang lang) const;
  AppEntry clone() const { return *this; }

  // The found release, or nullptr.
  const core::release::Release* found_release() const;
  bool latest_failed() const;
  // Why the last lookup failed (whether or not a release found before is
  // kept), or nullptr when it answered.
  const std::string* lookup_error() const;
  std::string_view key() const { return product->key; }

  // The last search of the found release's builds for one that fits this
  // platform, and what it was made from: every frame asks it of every app,
  // and the search reads every build's name afresh. Kept only for as long as
  // the product, the platform and the builds' names stay the same.
  struct DownloadMemo {
    const core::catalog::provider::CatalogApp* product = nullptr;
    core::platform::Platform platform;
    std::vector<std::string> asset_names;
    bool found = false;
  };
  mutable std::optional<DownloadMemo> download_memo;
};

// The window's entries by app key, for the lookups that run inside loops
// over the whole catalog. It keeps itself current: it indexes the entries
// again when the list was replaced or changed length, or when the place it
// knows for a key holds another app; a key it does not know is looked for
// in the whole list before the answer is "none". The entries' keys are
// their catalog's product keys, each listed once.
class EntryIndex {
 public:
  // The place of the first entry with this key.
  std::optional<std::size_t> find(std::span<const AppEntry> entries, std::string_view key);

 private:
  void rebuild(std::span<const AppEntry> entries);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const AppEntry* data_ = nullptr;
  std::size_t size_ = 0;
  bool unique_ = true;     // no key twice
  std::size_t next_ = 0;   // the place after the last answer
  // Own copies of the keys: a list replaced in between may have taken the
  // old one's memory.
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> at_;
};

// In the window's language `lang`.
StatusText status_text(i18n::lang::Lang lang, Status status, bool can_install);
StatusText entry_status_text(i18n::lang::Lang lang, const AppEntry& entry, Status status, bool can_install);

// The build chosen for this computer cannot run here. Only a report about a
// build that exists counts: with no release, nothing published, or a release
// without files, a blocked report blocks nothing.
bool build_blocked(const AppEntry& entry);

}  // namespace kelvane_launcher_ui::model
