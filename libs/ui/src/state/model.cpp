/*
 * Turns what is known about a catalog app (latest release lookup, installed version, fit
 * judgement, running job) into the status, labels and short texts the interface shows. The status
 * combines the lookup result with has_download and leaves the final rule to the core; the entry
 * text then lets blocked builds, jobs and paused downloads speak before that status. EntryIndex
 * finds entries by key through a table of positions, which it rebuilds when the list no longer
 * matches.
 */
#include "kelvane_launcher_ui/state/model.hpp"

#include "kelvane_launcher_ui/i18n/translate.hpp"
#include "kelvane_launcher_ui/state/ov_shell.hpp"

#include <algorithm>
#include <variant>

namespace kelvane_launcher_ui::model {

namespace tr = i18n::translate;
using core::platform::Os;
using core::platform::PackageKind;
namespace lr = core::protocol::latest_release;
namespace jp = core::protocol::job_phase;

// Only the exact code "ar" selects the Arabic wording. Reasons are joined by line breaks with none
// at the end, and no reasons give an empty text.
std::string BuildFit::text(std::string_view lang_code) const {
  const bool arabic = lang_code == "ar";
  std::string out;
  for (const auto& [en, ar] : reasons) {
    if (!out.empty()) out += '\n';
    out += arabic ? ar : en;
  }
  return out;
}

// The spans point at static arrays, so callers may keep them. A value that matches no case gives
// an empty span.
std::span<const PackageKind> default_kinds(Os os) {
  static constexpr PackageKind WINDOWS[] = {PackageKind::Msi, PackageKind::PortableZip};
  static constexpr PackageKind MACOS[] = {PackageKind::Dmg};
  static constexpr PackageKind LINUX[] = {PackageKind::AppImage, PackageKind::Deb, PackageKind::Rpm,
                                          PackageKind::Flatpak, PackageKind::TarGz};
  static constexpr PackageKind FREEBSD[] = {PackageKind::TarGz};
  switch (os) {
    case Os::Windows: return WINDOWS;
    case Os::MacOs: return MACOS;
    case Os::Linux: return LINUX;
    case Os::FreeBsd: return FREEBSD;
  }
  return {};
}

const core::release::Release* AppEntry::found_release() const {
  if (!latest) return nullptr;
  const auto* found = std::get_if<lr::Found>(&*latest);
  return found ? &found->release : nullptr;
}

bool AppEntry::latest_failed() const { return latest && std::holds_alternative<lr::Failed>(*latest); }

// A lookup_failure comes before the lookup result, so an error can be reported even while latest
// holds a found release. The pointer leads into the entry and lasts only until that field changes.
const std::string* AppEntry::lookup_error() const {
  if (lookup_failure) return &*lookup_failure;
  const auto* failed = latest ? std::get_if<lr::Failed>(&*latest) : nullptr;
  return failed ? &failed->error : nullptr;
}

// A fit judgement settles the answer when there is one; otherwise an asset is picked and the
// outcome kept in download_memo. The memo holds only for the same product, platform and asset
// names in the same order, so an added, removed or renamed asset leads to a new pick. This const
// method writes the memo, so calls on one entry must not overlap between threads.
bool AppEntry::has_download(const core::platform::Platform& platform) const {
  const auto* release = found_release();
  if (!release || release->assets.empty()) return false;
  if (fit) return !fit->blocked;
  const auto& assets = release->assets;
  if (download_memo && download_memo->product == product && download_memo->platform == platform &&
      std::equal(assets.begin(), assets.end(), download_memo->asset_names.begin(), download_memo->asset_names.end(),
                 [](const core::release::Asset& a, const std::string& name) { return a.name == name; }))
    return download_memo->found;
  std::vector<std::string> prefixes{std::string(product->key)};
  for (auto p : product->asset_prefixes) prefixes.emplace_back(p);
  DownloadMemo memo{product, platform, {}, false};
  memo.found = core::platform::pick_asset(*release, prefixes, platform, default_kinds(platform.os)).has_value();
  memo.asset_names.reserve(assets.size());
  for (const auto& a : assets) memo.asset_names.push_back(a.name);
  download_memo = std::move(memo);
  return download_memo->found;
}

// Gives the first position that holds the key, trying the place after the last answer, then the
// table, then a walk over all entries. Each remembered place is checked against the entry's
// present key, since entries can change in place while the list keeps its address and size.
std::optional<std::size_t> EntryIndex::find(std::span<const AppEntry> entries, std::string_view key) {
  // Another address or size means the stored positions may belong to a different list.
  if (entries.data() != data_ || entries.size() != size_) rebuild(entries);
  // The lists ask mostly in catalog order: the place after the last answer
  // is tried first. Without a key twice in the entries, a place that holds
  // the key is the first with it.
  if (unique_ && next_ < entries.size() && entries[next_].key() == key) return next_++;
  if (const auto it = at_.find(key); it != at_.end()) {
    if (entries[it->second].key() == key) {
      next_ = it->second + 1;
      return it->second;
    }
    // The remembered place now holds another key, so the table is out of date as a whole and the
    // answer is taken from a fresh one.
    rebuild(entries);
    if (const auto again = at_.find(key); again != at_.end()) return again->second;
    return std::nullopt;
  }
  // An entry changed in place may have brought the key.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key() == key) {
      rebuild(entries);
      return i;
    }
  }
  return std::nullopt;
}

void EntryIndex::rebuild(std::span<const AppEntry> entries) {
  data_ = entries.data();
  size_ = entries.size();
  at_.clear();
  at_.reserve(entries.size());
  // The first position wins for a repeated key. Keys A, B, A store A at 0 and B at 1; two keys for
  // three entries make unique_ false, which turns off the shortcut through next_.
  for (std::size_t i = 0; i < entries.size(); ++i) at_.try_emplace(std::string(entries[i].key()), i);
  unique_ = at_.size() == entries.size();
  next_ = 0;
}

Status AppEntry::status(const core::platform::Platform& platform, bool can_install) const {
  // Where apps can be installed, no status is given before the entry has been scanned, because an
  // installed copy could still turn up.
  if (can_install && !scanned) return Status::Checking;
  using core::status::LatestKind;
  core::status::LatestState info;
  if (!latest) {
    info.kind = LatestKind::Unknown;
  } else if (std::holds_alternative<lr::Failed>(*latest)) {
    info.kind = LatestKind::Failed;
  } else if (std::holds_alternative<lr::NotPublished>(*latest)) {
    info.kind = LatestKind::NotOffered;
  } else {
    const auto& release = std::get<lr::Found>(*latest).release;
    const bool download = has_download(platform);
    // This points into the entry's own release, so info is only good while latest stays unchanged.
    info.version = release.version ? &*release.version : nullptr;
    // An unbranded catalog reports a found release even without a download for this platform. A
    // branded one needs the download, or a blocked build with assets, and otherwise counts the
    // release as not offered.
    if (!core::catalog::provider::current().branded || download) {
      info.kind = LatestKind::Found;
      info.has_download = download;
    } else if (!release.assets.empty() && fit && fit->blocked) {
      // The build exists but cannot run here: "not available", not "coming soon".
      info.kind = LatestKind::Found;
      info.has_download = false;
    } else {
      info.kind = LatestKind::NotOffered;
    }
  }
  // The cast goes by number, so Status has to keep the same numbering as the core's result;
  // reordering either side would show wrong statuses without a compile error.
  return static_cast<Status>(core::status::status(installed ? &*installed : nullptr, info));
}

std::optional<std::string> AppEntry::latest_label() const {
  const auto* release = found_release();
  if (!release) return std::nullopt;
  if (core::catalog::provider::current().branded) return ov_shell::release_label(*product, *release);
  return release->version_label();
}

std::optional<std::string> AppEntry::installed_label(i18n::lang::Lang lang) const {
  if (!installed) return std::nullopt;
  // An installed app whose version is unknown is still labelled, with the plain word.
  if (installed->version) return core::version::to_string(*installed->version);
  return std::string(tr::t(lang, "Installed"));
}

StatusText status_text(i18n::lang::Lang lang, Status status, bool can_install) {
  auto text = [lang](std::string_view english, Tone tone) {
    return StatusText{std::string(tr::t(lang, english)), tone};
  };
  switch (status) {
    case Status::Checking: return text("Checking…", Tone::Faint);
    case Status::Available: return text(can_install ? "Available to install" : "Available", Tone::Link);
    case Status::UpToDate: return text("Installed · up to date", Tone::Success);
    case Status::UpdateAvailable: return text("Update available", Tone::Warning);
    case Status::Installed: return text("Installed", Tone::Muted);
    case Status::NotAvailable: return text("Not available here", Tone::Faint);
    case Status::ComingSoon: return text("Coming soon", Tone::Faint);
    case Status::Unchecked: return text("Couldn't check yet", Tone::Faint);
  }
  return text("Checking…", Tone::Faint);
}

// The order of the tests is the order of priority. An entry with an available update and a running
// download reads "Updating…", unless its build is blocked or Tamsel has to do the update, as those
// are tested earlier. A partial download counts as paused only while no job exists.
StatusText entry_status_text(i18n::lang::Lang lang, const AppEntry& entry, Status status, bool can_install) {
  auto text = [lang](std::string_view english, Tone tone) {
    return StatusText{std::string(tr::t(lang, english)), tone};
  };
  const bool branded = core::catalog::provider::current().branded;
  const auto* release = entry.found_release();
  if (branded && (entry.latest_failed() || (release && !release->assets.empty())) && entry.fit &&
      entry.fit->blocked)
    return text("Build blocked", Tone::Warning);
  if (branded && ov_shell::tamsel_open_to_update(entry))
    return text("Update available — open Tamsel to update", Tone::Warning);
  const bool installed_kind =
      status == Status::UpToDate || status == Status::UpdateAvailable || status == Status::Installed;
  if (entry.job && std::holds_alternative<jp::Reconnecting>(*entry.job)) return text("Reconnecting…", Tone::Warning);
  if (entry.job && std::holds_alternative<jp::Downloading>(*entry.job))
    return text(installed_kind ? "Updating…" : "Downloading…", Tone::Link);
  if (!entry.job && entry.partial)
    return text(installed_kind ? "Update paused" : "Download paused", Tone::Warning);
  return status_text(lang, status, can_install);
}

// A blocked fit is not enough by itself: the lookup must have failed, or have found a release with
// assets. An unpublished app or a release without assets has no build to block. send_asked drops
// install commands for entries where this holds.
bool build_blocked(const AppEntry& entry) {
  if (!entry.fit || !entry.fit->blocked || !entry.latest) return false;
  if (entry.latest_failed()) return true;
  const auto* release = entry.found_release();
  return release && !release->assets.empty();
}

}  // namespace kelvane_launcher_ui::model
