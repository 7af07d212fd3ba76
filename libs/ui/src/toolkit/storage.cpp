/*
 * Keeps a map of texts in one file in the user's data folder. load() reads and parses the file
 * into map_, get_string() and set_string() work on that map alone, and flush() formats the whole
 * map and writes it out. A change therefore reaches the disk only with flush(), and a Storage
 * without a path lives in memory only.
 */
#include "kelvane_launcher_ui/toolkit/storage.hpp"

#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/struct_text.hpp"

#include <cstdlib>

namespace kelvane_launcher_ui::toolkit::storage {

namespace fs = std::filesystem;
namespace st = kelvane_base::struct_text;

namespace {

std::optional<fs::path> home() {
  const char* h = std::getenv("HOME");
  if (h && *h) return fs::path(h);
  return std::nullopt;
}

}  // namespace

kelvane_base::Result<Map> parse(std::string_view text) {
  auto value = st::parse(text);
  if (!value.ok()) return kelvane_base::fail("{}", value.error());
  if (!value->is(st::Value::Kind::Map)) return kelvane_base::fail("expected a map of texts");
  Map out;
  for (const auto& [k, v] : value->entries()) {
    const std::string* key = k.as_text();
    const std::string* text_value = v.as_text();
    // One entry that is not text to text fails the whole parse, so a caller gets the full map or
    // none of it.
    if (!key || !text_value) return kelvane_base::fail("expected a map of texts");
    out.insert_or_assign(*key, *text_value);
  }
  return out;
}

std::string format(const Map& map) {
  if (map.empty()) return "{}";
  std::string out = "{\n";
  for (const auto& [k, v] : map) {
    out += "    ";
    out += st::quote(k);
    out += ": ";
    out += st::quote(v);
    out += ",\n";
  }
  out += "}";
  return out;
}

std::optional<fs::path> storage_folder(std::string_view app_id) {
  // The id becomes a single folder name: "a/b" would name a nested folder and ".." the parent, so
  // such ids give no folder.
  if (app_id.empty() || app_id == "." || app_id == ".." || app_id.find('/') != std::string_view::npos ||
      app_id.find('\0') != std::string_view::npos)
    return std::nullopt;
#if defined(__APPLE__)
  auto h = home();
  if (!h) return std::nullopt;
  return *h / "Library" / "Application Support" / std::string(app_id);
#else
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME counts as unset, so "data" leads to ~/.local/share.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / std::string(app_id);
  auto h = home();
  if (!h) return std::nullopt;
  return *h / ".local" / "share" / std::string(app_id);
#endif
}

kelvane_base::Status write_file(const fs::path& path, const Map& map) {
  namespace sf = kelvane_base::stored_file;
  sf::WriteOptions settings;
  settings.staging_extension = std::string(STAGING_EXTENSION);
  settings.mode = 0600;  // the settings name the user's repositories and apps
  auto failed = sf::write(path, format(map), settings);
  if (!failed) return kelvane_base::ok();
  return kelvane_base::fail("{}: {}", failed->path.string(), failed->cause);
}

std::optional<std::string> Storage::get_string(std::string_view key) const {
  auto it = map_.find(key);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void Storage::set_string(std::string_view key, std::string text) { map_.insert_or_assign(std::string(key), std::move(text)); }

std::optional<LoadProblem> Storage::load() {
  // Emptied first, so every way out but a good parse leaves an empty map. A file that does not
  // exist is no problem; the flag in LoadProblem is true when the file could not be read and false
  // when its text could not be parsed.
  map_.clear();
  if (!path_) return std::nullopt;
  const auto file = kelvane_base::stored_file::read(*path_, MAX_FILE_BYTES);
  if (file.state == kelvane_base::stored_file::State::Missing) return std::nullopt;
  if (!file.read()) return LoadProblem{true, path_->string() + ": " + file.problem};
  auto parsed = parse(file.bytes);
  if (!parsed.ok()) return LoadProblem{false, path_->string() + ": " + parsed.error()};
  map_ = std::move(*parsed);
  return std::nullopt;
}

kelvane_base::Status Storage::flush() const {
  if (!path_) return kelvane_base::ok();
  return write_file(*path_, map_);
}

}  // namespace kelvane_launcher_ui::toolkit::storage
