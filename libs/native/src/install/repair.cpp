// Keeping "installed.json", the rollback history and the app on disk in step
// when a process is killed in the middle of an install, rollback or
// uninstall: the pending note written before an app is touched, and the
// start-up repair that reads it and removes what killed steps left behind.
// The repair works from the records and the notes alone: at start the
// catalog holds only the built-in products, not those of user repositories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "install/in_use.hpp"
#include "install/json_reader.hpp"
#include "install/tempfile.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_native/install.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install";
constexpr std::uintmax_t kMaxPending = 1'048'576;

std::string sys_error(int err) { return std::generic_category().message(err); }

// The product folder by name alone, for the note: one that is not there
// has no note.
fs::path store_path(std::string_view id, const fs::path& root) {
  return root / ROLLBACK_FOLDER / std::string(id);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Nothing at the path while its folder is there. A folder that is away (a
// volume not attached) says nothing either way.
enum class Place { There, Gone, Unknown };
Place place_of(const fs::path& app) {
  if (app.empty() || !app.has_parent_path()) return Place::Unknown;
  std::error_code ec;
  if (!fs::is_directory(app.parent_path(), ec)) return Place::Unknown;
  auto type = fs::symlink_status(app, ec).type();
  if (type == fs::file_type::not_found) return Place::Gone;
  return ec ? Place::Unknown : Place::There;
}

bool same_installer(const std::optional<SavedArtifact>& a, const std::optional<SavedArtifact>& b) {
  if (!a || !b) return !a && !b;
  return a->asset.sha256 == b->asset.sha256;
}

bool same_revisions(const ProductHistory& a, const ProductHistory& b) {
  return same_installer(a.current, b.current) && same_installer(a.previous, b.previous);
}

// The store keeps what its history names and nothing else: no installer of
// no revision, no history that names none, no empty folder.
void tidy_store(std::string_view id, const fs::path& root, const ProductHistory& history) {
  auto folder = store_folder(id, root);
  if (!folder.ok() || !is_folder(*folder)) return;
  prune_retained(id, root, history);
  if (!history.current && !history.previous) {
    fs::path file = *folder / HISTORY_FILE;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(file.c_str());
  }
  std::error_code ec;
  fs::remove(*folder, ec);  // only when empty
}

bool random_suffix(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

ProductHistory rotated(ProductHistory history, SavedArtifact next) {
  if (history.current && history.current->asset.sha256 != next.asset.sha256) {
    history.previous = std::move(history.current);
  }
  history.current = std::move(next);
  return history;
}

std::optional<PendingNote::FileId> file_id(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return PendingNote::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Status save_pending(std::string_view id, const fs::path& root, const PendingNote& note) {
  auto folder = history_dir(id, root);
  if (!folder.ok()) return folder.error_value();
  fs::path file = *folder / PENDING_FILE;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail("Unsafe rollback metadata");
  }
  auto history = render_history(note.next);
  if (!history.ok()) return history.error_value();
  auto doc = kelvane_base::json::OrderedJson::parse(*history);
  if (note.replaces) {
    doc["replaces"] = {{"device", note.replaces->device}, {"inode", note.replaces->inode}};
  } else {
    doc["replaces"] = nullptr;
  }
  std::string text = kelvane_base::json::dump_pretty(doc);
  auto tmp = tempfile::TempFile::create(*folder);
  if (!tmp.ok()) return tmp.error_value();
  if (auto s = tmp->write_all(text.data(), text.size()); !s.ok()) return s;
  return tmp->persist(file, true);
}

fs::path pending_path(std::string_view id, const fs::path& root) { return store_path(id, root) / PENDING_FILE; }

Result<PendingRead> load_pending(std::string_view id, const fs::path& root) {
  if (!safe_product_id(id)) return PendingRead{};
  const auto file = kelvane_base::stored_file::read(pending_path(id, root), kMaxPending);
  if (file.state == kelvane_base::stored_file::State::Missing) return PendingRead{};
  if (!file.read() && !file.oversized) return fail("{}", file.problem);
  const auto damaged = [](std::string why) { return PendingRead{std::nullopt, std::move(why)}; };
  if (!file.read()) return damaged(file.problem);
  const std::string& text = file.bytes;
  auto history = parse_history(text);
  if (!history.ok()) return damaged(history.error());
  PendingNote note{std::move(*history), std::nullopt};
  auto doc = install_json::parse(text);
  if (!doc.parsed) return damaged(doc.error.text());
  auto it = doc.parsed->value.find("replaces");
  if (it != doc.parsed->value.end() && !it->is_null()) {
    const auto& r = *it;
    if (!r.is_object() || !r.contains("device") || !r.contains("inode") || !r["device"].is_number_unsigned() ||
        !r["inode"].is_number_unsigned()) {
      return damaged("\"replaces\" names no file");
    }
    note.replaces = PendingNote::FileId{r["device"].get<std::uint64_t>(), r["inode"].get<std::uint64_t>()};
  }
  return PendingRead{std::move(note), std::nullopt};
}

void clear_pending(std::string_view id, const fs::path& root) {
  if (!safe_product_id(id)) return;
  const fs::path file = store_path(id, root) / PENDING_FILE;
  // Only a note this process can read goes: what cannot be read is unknown,
  // not finished with.
  if (kelvane_base::stored_file::open_regular(file).is_open()) (void)::unlink(file.c_str());
}

Status forget_product(std::string_view id, const fs::path& root) {
  auto history = load_history(id, root);
  if (!history.ok()) return history.error_value();
  for (const auto* a : {&history->current, &history->previous}) {
    if (!*a) continue;
    auto p = retained_path(id, root, (*a)->asset);
    if (!p.ok()) return p.error_value();
    struct stat st {};
    if (::lstat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::unlink(p->c_str()) != 0) return fail("{}", sys_error(errno));
    }
  }
  auto folder = store_folder(id, root);
  if (!folder.ok()) return folder.error_value();
  fs::path file = *folder / HISTORY_FILE;
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    if (::unlink(file.c_str()) != 0) return fail("{}", sys_error(errno));
  }
  clear_pending(id, root);
  fs::remove(*folder, ec);  // only when empty
  return kelvane_base::ok();
}

std::vector<std::string> detach_leftover_images(const paths::Paths& paths, const std::function<bool()>& stop) {
  std::vector<std::string> lines;
  const auto until = std::chrono::steady_clock::now() + LEFTOVER_DETACH_LIMIT;
  const auto out_of_time = [&] { return std::chrono::steady_clock::now() >= until; };
  const std::function<bool()> give_up = [&] { return (stop && stop()) || out_of_time(); };
  struct stat cache {};
  std::size_t mounts = 0;
  bool cut_short = false;
  if (::stat(paths.cache.c_str(), &cache) == 0) {
    for (const auto& p : entries(paths.cache)) {
      if (p.filename().string().rfind("mount-", 0) != 0 || !is_folder(p) || InUse::contains(p)) continue;
      if (give_up()) {
        cut_short = out_of_time();
        break;
      }
      macos::detach(p, paths.tools, give_up);
      // A detach cut short may have left its image attached: the folder
      // waits for the next start.
      if (give_up()) {
        cut_short = out_of_time();
        break;
      }
      struct stat st {};
      if (::lstat(p.c_str(), &st) == 0 && st.st_dev != cache.st_dev) {
        lines.push_back(fmt::format("{} is still attached, so it was left alone", p.string()));
        continue;
      }
      std::error_code ec;
      fs::remove_all(p, ec);
      if (!ec) ++mounts;
    }
  }
  if (mounts > 0) lines.push_back("removed " + counted(mounts, "disk-image folder", "disk-image folders"));
  if (cut_short) {
    lines.push_back(fmt::format("the disk images an earlier run left weren't all detached within {} seconds; the "
                                "rest are tried at the next start",
                                LEFTOVER_DETACH_LIMIT.count()));
  }
  for (const auto& line : lines) kelvane_base::log::warn(kTarget, "{}", line);
  return lines;
}

std::vector<std::string> remove_leftovers(const manifest::Manifest& manifest, const paths::Paths& paths) {
  std::vector<std::string> lines;
  std::error_code ec;

  // Temporary files of the rollback store, and the places of the apps that
  // records, histories and notes name (for their staged copies).
  std::size_t temporaries = 0;
  std::set<fs::path> apps;
  for (const auto& [id, record] : manifest.apps) apps.insert(record.path);
  for (const auto& folder : entries(paths.data / ROLLBACK_FOLDER)) {
    if (!is_folder(folder)) continue;
    std::string id = folder.filename().string();
    for (const auto& p : entries(folder)) {
      struct stat st {};
      if (!random_suffix(p.filename().string(), ".tmp") || ::lstat(p.c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode) || InUse::contains(p)) {
        continue;
      }
      if (::unlink(p.c_str()) == 0) ++temporaries;
    }
    if (!safe_product_id(id)) continue;
    if (auto h = load_history(id, paths.data); h.ok()) {
      for (const auto* a : {&h->current, &h->previous})
        if (*a) apps.insert((*a)->record.path);
    }
    if (auto read = load_pending(id, paths.data); read.ok() && read->note && read->note->next.current) {
      apps.insert(read->note->next.current->record.path);
    }
  }
  if (temporaries > 0) {
    lines.push_back("removed " + counted(temporaries, "temporary file", "temporary files") + " of the rollback store");
  }
  std::set<fs::path> staged_copies;
  for (const auto& app : apps) {
    if (!app.has_parent_path() || app.filename().empty()) continue;
    // Appended, not concatenated: g++ 12 misreads "." + string as an overflow.
    std::string staged = ".";
    staged.append(app.filename().string()).append(".partial");
    staged_copies.insert(app.parent_path() / staged);
  }
  // The application folders also hold the staged copies of installs that
  // record nothing (outside the signed catalog) or were killed before their
  // note: ".{name}.app.partial" folders.
  std::vector<fs::path> app_folders{paths.install_roots.applications};
  if (auto home = home_folder(paths)) app_folders.push_back(*home / "Applications");
  for (const auto& folder : app_folders) {
    for (const auto& p : entries(folder)) {
      std::string name = p.filename().string();
      constexpr std::string_view kEnd = ".app.partial";
      if (name.size() > kEnd.size() + 1 && name[0] == '.' && name.ends_with(kEnd) && is_folder(p)) {
        staged_copies.insert(p);
      }
    }
  }
  for (const auto& staged : staged_copies) {
    if (fs::symlink_status(staged, ec).type() == fs::file_type::not_found || InUse::contains(staged)) continue;
    fs::remove_all(staged, ec);
    if (!ec) lines.push_back("removed the unfinished copy " + staged.string());
  }

  // Copies on their way into the Trash from another file system.
  if (auto trash = macos::trash_folder(paths)) {
    fs::path items = paths.install_roots.trash == paths::InstallRoots::Trash::MacOs ? *trash : *trash / "files";
    for (const auto& p : entries(items)) {
      if (!random_suffix(p.filename().string(), ".ovlauncher-trash-") || !is_folder(p) || InUse::contains(p)) continue;
      fs::remove_all(p, ec);
      if (!ec) lines.push_back("removed the unfinished copy " + p.string());
    }
  }
  for (const auto& line : lines) kelvane_base::log::warn(kTarget, "{}", line);
  return lines;
}

std::vector<std::string> repair_records(const Catalog& catalog, manifest::Manifest& manifest,
                                        const paths::Paths& paths) {
  std::vector<std::string> lines;
  std::set<std::string> ids;
  for (const auto& [id, record] : manifest.apps) ids.insert(id);
  for (const auto& folder : entries(paths.data / ROLLBACK_FOLDER)) {
    if (is_folder(folder)) ids.insert(folder.filename().string());
  }

  bool changed = false;
  for (const auto& id : ids) {
    if (!safe_product_id(id)) continue;
    // Messages name a product the catalog knows by its name.
    const CatalogApp* row = catalog.find_product(id);
    const std::string name = row != nullptr ? std::string(row->name) : id;
    auto loaded = load_history(id, paths.data);
    if (!loaded.ok()) {
      lines.push_back(fmt::format("{}: couldn't check the install record ({})", name, loaded.error()));
      continue;
    }
    ProductHistory history = std::move(*loaded);
    auto pending = load_pending(id, paths.data);
    if (!pending.ok()) {
      // The step it stands for may have placed an app or not: nothing about
      // this product is judged, or removed, until the note can be read.
      lines.push_back(fmt::format("{}: the note of an unfinished step couldn't be read ({}); it is left as it is "
                                  "and looked at again at the next start",
                                  name, pending.error()));
      continue;
    }
    if (pending->damaged) {
      // What it held is kept where a person can still read it, and the
      // repair goes on as it does when no step was interrupted.
      (void)manifest::keep_aside(pending_path(id, paths.data), *pending->damaged,
                                 "repaired the records without it");
    }
    std::optional<PendingNote> note = std::move(pending->note);
    auto record = manifest.apps.find(id);

    if (note && !note->next.current) {
      // An uninstall: finished when its app has left its place.
      fs::path app = record != manifest.apps.end() ? record->second.path
                     : history.current            ? history.current->record.path
                                                  : fs::path();
      Place place = place_of(app);
      if (place == Place::Unknown && !app.empty()) continue;  // asked again at the next start
      if (place == Place::Gone || app.empty()) {
        if (auto s = forget_product(id, paths.data); !s.ok()) {
          lines.push_back(fmt::format("{}: couldn't finish an interrupted removal ({})", name, s.error()));
          continue;
        }
        if (record != manifest.apps.end()) {
          manifest.apps.erase(record);
          changed = true;
        }
        lines.push_back(fmt::format("{}: finished an interrupted removal of {}", name, app.string()));
        continue;
      }
      lines.push_back(fmt::format("{}: an interrupted removal left {} in place", name, app.string()));
    } else if (note) {
      // An install, update or rollback placed its app when something other
      // than what the note saw there is at the note's place (an interrupted
      // swap was already put right); then it ends as it would have.
      const SavedArtifact& next = *note->next.current;
      auto at_place = file_id(next.record.path);
      bool placed = at_place && at_place != note->replaces;
      if (placed && !same_revisions(history, note->next)) {
        ProductHistory finished = note->next;
        finished.current->record.installed_at = paths::now();
        if (auto s = save_history(id, paths.data, finished); !s.ok()) {
          lines.push_back(fmt::format("{}: couldn't finish an interrupted install ({})", name, s.error()));
          continue;
        }
        history = std::move(finished);
        lines.push_back(fmt::format("{}: finished an interrupted install of {}", name, next.record.version));
      }
    }
    // A damaged note that couldn't be kept aside stays: nothing it held is lost.
    if (!pending->damaged) clear_pending(id, paths.data);

    // The history is written after its app is placed and "installed.json"
    // after the history: where they differ while the history's app is in
    // its place, the history is the later word.
    if (history.current && in_install_folder(history.current->record.path, paths) &&
        place_of(history.current->record.path) == Place::There) {
      const manifest::Record& want = history.current->record;
      if (record == manifest.apps.end() || record->second.version != want.version ||
          record->second.path != want.path || record->second.kind != want.kind) {
        lines.push_back(fmt::format("{}: recorded {} at {} as on disk", name, want.version, want.path.string()));
        manifest.apps[id] = want;
        changed = true;
      }
    } else if (record != manifest.apps.end() && !in_install_folder(record->second.path, paths)) {
      // A record naming a place no install puts an app (a copied home, a
      // hand-edited file) is the same as an app moved away: no job may
      // write there.
      lines.push_back(fmt::format("{}: {} isn't in an applications folder, so its install record was removed (its "
                                  "rollback history stays)",
                                  name, record->second.path.string()));
      manifest.apps.erase(record);
      changed = true;
    } else if (record != manifest.apps.end() && place_of(record->second.path) == Place::Gone) {
      // Moved, renamed or removed by hand: only an uninstall removes the
      // rollback history and the kept installers.
      lines.push_back(fmt::format("{}: {} is gone, so its install record was removed (its rollback history stays)",
                                  name, record->second.path.string()));
      manifest.apps.erase(record);
      changed = true;
    }
    tidy_store(id, paths.data, history);
  }
  if (changed) {
    if (auto s = manifest.save(paths.data / manifest::MANIFEST_FILE); !s.ok()) {
      lines.push_back(fmt::format("couldn't save the repaired install records: {}", s.error()));
    }
  }
  for (const auto& line : lines) kelvane_base::log::warn(kTarget, "{}", line);
  return lines;
}

}  // namespace kelvane_launcher_native::install
