#pragma once
// The window framework's per-user storage: one file "app.ron" in a folder
// named after the application identifier, holding a map from key to text in
// the struct notation. Every read and write of the file is a Storage's: the
// framework's when a window is created, at its save interval and when the
// window closes; the desktop shell's while no window exists.
#include "kelvane_base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::toolkit::storage {

using Map = std::map<std::string, std::string, std::less<>>;

inline constexpr std::string_view FILE_NAME = "app.ron";
// What the writer stages the file under: "app.ron.<six letters or digits>.ron.tmp".
inline constexpr std::string_view STAGING_EXTENSION = "ron.tmp";
// The file holds a few settings texts and the framework's GUI memory; one
// far larger than this is not ours to load.
inline constexpr std::uint64_t MAX_FILE_BYTES = 16 * 1024 * 1024;

// Reads a map of quoted texts to quoted texts; nothing may follow it.
kelvane_base::Result<Map> parse(std::string_view text);
// "{", one line per entry ("    \"key\": \"value\","), "}"; "{}" when empty.
std::string format(const Map& map);

// The framework's storage folder for an application identifier: the
// per-user data folder ("Library/Application Support" on macOS, else
// XDG_DATA_HOME or ".local/share") joined with the identifier; nothing
// when no home folder is known or the identifier could leave the folder.
std::optional<std::filesystem::path> storage_folder(std::string_view app_id);

// Through the stored-file writer: the folder is created with its parents,
// the text goes to a staging file beside it (STAGING_EXTENSION), is flushed and renamed
// over it; a failed write leaves the file as it was and no staging file.
// Errors read "{path}: {cause}".
kelvane_base::Status write_file(const std::filesystem::path& path, const Map& map);

// Why a load left the map empty. `text` reads "{path}: {cause}".
struct LoadProblem {
  // The file could not be read at all, as opposed to holding no map.
  bool unreadable = false;
  std::string text;
};

// The storage a window works with: the file's map, kept in memory, written
// back by flush().
class Storage {
 public:
  explicit Storage(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  const std::optional<std::filesystem::path>& path() const { return path_; }
  std::optional<std::string> get_string(std::string_view key) const;
  void set_string(std::string_view key, std::string text);
  Map& map() { return map_; }
  const Map& map() const { return map_; }
  // Reads the file; a missing, unreadable or unparsable file leaves the map
  // empty and answers why (nothing for a missing file).
  std::optional<LoadProblem> load();
  kelvane_base::Status flush() const;

 private:
  std::optional<std::filesystem::path> path_;
  Map map_;
};

}  // namespace kelvane_launcher_ui::toolkit::storage
