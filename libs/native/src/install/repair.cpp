// Keeping "installed.json", the rollback history and the app on disk in step
// when a process is killed in the middle of an install, rollback or
// uninstall: the pending note written before an app is touched, and the
// start-up repair that reads it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include "install/tempfile.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_launcher_core/version.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/install.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

constexpr const char* kTarget = "kelvane_launcher_native::install";
constexpr std::uintmax_t kMaxPending = 1'048'576;
constexpr const char* kPendingName = "pending.json";

std::string sys_error(int err) { return std::generic_category().message(err); }

// The folder without preparing it: repair only looks.
fs::path store_folder(std::string_view id, const fs::path& root) {
  return root / "rollback" / std::string(id);
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

struct OnDisk {
  fs::path path;
  std::optional<kelvane_launcher_core::version::Version> version;
};

bool same_version(const OnDisk& disk, const std::string& recorded) {
  auto v = kelvane_launcher_core::version::parse(recorded);
  return disk.version && v && *disk.version == *v;
}

std::optional<OnDisk> bundle_at(const Catalog& catalog, const CatalogApp& product,
                                const fs::path& path) {
  if (path.empty()) return std::nullopt;
  auto found = detect::macos::read_bundle(catalog, product, path);
  if (!found) return std::nullopt;
  return OnDisk{path, found->version};
}

// A new install's app lands in one of the two application folders under the
// name the disk image gives it; staged copies (".name.partial") don't count.
std::optional<OnDisk> bundle_in(const Catalog& catalog, const CatalogApp& product,
                                const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> apps;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || it->path().extension() != ".app") continue;
    apps.push_back(it->path());
  }
  std::sort(apps.begin(), apps.end());
  for (const auto& app : apps) {
    if (auto d = bundle_at(catalog, product, app)) return d;
  }
  return std::nullopt;
}

const CatalogApp* row_of(const Catalog& catalog, std::string_view id) {
  for (const auto& row : catalog.products) {
    if (row.key == id) return &row;
  }
  if (catalog.launcher.key == id) return &catalog.launcher;
  return nullptr;
}

}  // namespace

ProductHistory rotated(ProductHistory history, SavedArtifact next) {
  if (history.current && history.current->asset.sha256 != next.asset.sha256) {
    history.previous = std::move(history.current);
  }
  history.current = std::move(next);
  return history;
}

Status save_pending(std::string_view id, const fs::path& root, const ProductHistory& next) {
  auto folder = history_dir(id, root);
  if (!folder.ok()) return folder.error_value();
  fs::path file = *folder / kPendingName;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail("Unsafe rollback metadata");
  }
  auto text = render_history(next);
  if (!text.ok()) return text.error_value();
  auto tmp = tempfile::TempFile::create(*folder);
  if (!tmp.ok()) return tmp.error_value();
  if (auto s = tmp->write_all(text->data(), text->size()); !s.ok()) return s;
  return tmp->persist(file, true);
}

std::optional<ProductHistory> load_pending(std::string_view id, const fs::path& root) {
  if (!safe_product_id(id)) return std::nullopt;
  fs::path file = store_folder(id, root) / kPendingName;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uintmax_t>(st.st_size) > kMaxPending) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buf[16384];
  while (text.size() <= kMaxPending) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > kMaxPending) return std::nullopt;
  auto parsed = parse_history(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(*parsed);
}

void clear_pending(std::string_view id, const fs::path& root) {
  if (!safe_product_id(id)) return;
  fs::path file = store_folder(id, root) / kPendingName;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) (void)::unlink(file.c_str());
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
  auto folder = history_dir(id, root);
  if (!folder.ok()) return folder.error_value();
  fs::path file = *folder / "history.json";
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    if (::unlink(file.c_str()) != 0) return fail("{}", sys_error(errno));
  }
  clear_pending(id, root);
  fs::remove(*folder, ec);  // only when empty
  return kelvane_base::ok();
}

std::vector<std::string> repair_records(const Catalog& catalog, manifest::Manifest& manifest,
                                        const paths::Paths& paths) {
  std::vector<std::string> lines;
  std::set<std::string> ids;
  for (const auto& [id, record] : manifest.apps) ids.insert(id);
  {
    std::error_code ec;
    fs::directory_iterator it(paths.data / "rollback", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (is_folder(it->path())) ids.insert(it->path().filename().string());
    }
  }
  std::vector<fs::path> app_folders{paths.install_roots.applications};
  if (auto home = home_folder(paths)) app_folders.push_back(*home / "Applications");

  bool changed = false;
  for (const auto& id : ids) {
    const CatalogApp* product = row_of(catalog, id);
    if (product == nullptr || !safe_product_id(id)) continue;
    const bool has_store = is_folder(store_folder(id, paths.data));
    ProductHistory history;
    if (has_store) {
      auto h = load_history(id, paths.data);
      if (!h.ok()) {
        lines.push_back(fmt::format("{}: couldn't check the install record ({})", product->name, h.error()));
        continue;
      }
      history = std::move(*h);
    }
    std::optional<ProductHistory> pending = has_store ? load_pending(id, paths.data) : std::nullopt;
    auto record = manifest.apps.find(id);

    std::optional<OnDisk> disk;
    if (record != manifest.apps.end()) disk = bundle_at(catalog, *product, record->second.path);
    if (!disk && history.current) disk = bundle_at(catalog, *product, history.current->record.path);
    if (!disk && pending && pending->current) {
      const fs::path& planned = pending->current->record.path;
      if (!planned.empty()) {
        disk = bundle_at(catalog, *product, planned);
      } else {
        for (const auto& folder : app_folders) {
          if (!disk) disk = bundle_in(catalog, *product, folder);
        }
      }
    }

    if (pending) {
      // The step placed its app when the disk shows its version and not the
      // one the history already names; then it ends as it would have.
      bool placed = disk && pending->current && same_version(*disk, pending->current->record.version);
      bool recorded = disk && history.current && same_version(*disk, history.current->record.version);
      if (placed && !recorded) {
        SavedArtifact next = *pending->current;
        next.record.path = disk->path;
        if (auto s = remember_product(id, next.release, next.asset, next.kind, next.record, paths.data);
            !s.ok()) {
          lines.push_back(fmt::format("{}: couldn't finish an interrupted install ({})", product->name, s.error()));
          continue;
        }
        lines.push_back(fmt::format("{}: finished an interrupted install of {}", product->name,
                                    next.record.version));
        history = rotated(std::move(history), std::move(next));
      }
      clear_pending(id, paths.data);
    }

    if (disk) {
      if (history.current && same_version(*disk, history.current->record.version)) {
        manifest::Record want = history.current->record;
        want.path = disk->path;
        if (record == manifest.apps.end() || record->second.version != want.version ||
            record->second.path != want.path) {
          lines.push_back(fmt::format("{}: recorded {} at {} as on disk", product->name, want.version,
                                      want.path.string()));
          manifest.apps[id] = std::move(want);
          changed = true;
        }
      }
      continue;
    }
    if (record == manifest.apps.end()) continue;
    // Nothing at the recorded place while its folder is there (a folder on a
    // volume that is away says nothing): an uninstall was cut short after the
    // app went to the Trash, or the app was removed by hand.
    const fs::path app = record->second.path;
    std::error_code ec;
    if (app.parent_path().empty() || !fs::is_directory(app.parent_path(), ec) ||
        fs::symlink_status(app, ec).type() != fs::file_type::not_found) {
      continue;
    }
    if (has_store) {
      if (auto s = forget_product(id, paths.data); !s.ok()) {
        lines.push_back(fmt::format("{}: couldn't finish an interrupted removal ({})", product->name, s.error()));
        continue;
      }
    }
    manifest.apps.erase(record);
    changed = true;
    lines.push_back(fmt::format("{}: {} is gone, so its install record was removed", product->name, app.string()));
  }
  if (changed) {
    if (auto s = manifest.save(paths.data / "installed.json"); !s.ok()) {
      lines.push_back(fmt::format("couldn't save the repaired install records: {}", s.error()));
    }
  }
  for (const auto& line : lines) kelvane_base::log::warn(kTarget, "{}", line);
  return lines;
}

}  // namespace kelvane_launcher_native::install
