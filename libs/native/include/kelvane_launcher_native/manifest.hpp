#pragma once
// The launcher's record of every product it installed itself, kept in
// "installed.json" in the data folder.
#include "kelvane_base/json.hpp"
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/platform.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_native::manifest {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;

// The manifest's file in the data folder.
inline constexpr std::string_view MANIFEST_FILE = "installed.json";

struct Record {
  std::string version;  // the release's version label
  PackageKind kind = PackageKind::Dmg;
  fs::path path;  // the installed app bundle
  std::int64_t installed_at = 0;
  std::vector<fs::path> files;
  bool needs_root = false;

  bool operator==(const Record&) const = default;
};

// The record object with all six keys in field order. Fails only for a path
// that is not valid UTF-8.
kelvane_base::Result<kelvane_base::json::OrderedJson> to_json(const Record& record);
// Reads a record object: the first four keys required, "files" and
// "needs_root" optional, unknown keys skipped. Type errors name "struct Record".
kelvane_base::Result<Record> record_from_json(const kelvane_base::json::Json& value);

struct Manifest {
  std::map<std::string, Record> apps;  // std::string orders by bytes
  // Why the file could not be read when it was loaded (a permission, a link
  // or a FIFO in its place): its records are unknown, not gone. Until the
  // file can be read again, no save writes over it; once it can, its records
  // join `apps` (which win) before the save.
  std::optional<std::string> unreadable;

  // Never fails: a missing file gives an empty manifest. A file that exists
  // but cannot be read is left where it is and named in `unreadable`; one
  // that was read and does not parse (or is larger than any we write) is
  // renamed aside (see kept_aside_path) and logged first, so the next save
  // cannot silently erase what it held.
  static Manifest load(const fs::path& path);
  // For readers that look at the file afresh while the backend owns it
  // (launch, the self-update's version lookup): the same reading, without
  // moving anything aside.
  static Manifest read(const fs::path& path);
  // The file's text as load reads it.
  static kelvane_base::Result<Manifest> parse(std::string_view text);
  // Pretty JSON written atomically (see `unreadable`).
  kelvane_base::Status save(const fs::path& path);

  kelvane_base::Result<std::string> render() const;

  bool operator==(const Manifest&) const = default;
};

// Where load puts an unreadable file: its name followed by ".unreadable-"
// and the Unix seconds, with "-1", "-2", ... added when that name is taken.
fs::path kept_aside_path(const fs::path& path, std::int64_t now);
// How a stored file of the data folder that was read and is damaged is kept
// from being erased by what is written after it: renamed to its
// kept_aside_path and logged with what the launcher does without it
// (`going_on`, "started with no install records"). The new path; none when
// the rename failed (logged as an error), and the file stays where it is.
std::optional<fs::path> keep_aside(const fs::path& path, std::string_view problem, std::string_view going_on);

}  // namespace kelvane_launcher_native::manifest
