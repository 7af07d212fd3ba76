/*
 * Keeps, per product, the installers of the current and the previous revision together with a JSON
 * history naming them, and puts the previous one back on request. An installer enters through
 * retain_verified, which files it under its digest; remember_product then moves the history on and
 * prunes files it no longer names. rollback_product reads that history, checks the kept file
 * again, places it and swaps the two revisions. State lives on disk, so the order of writes
 * matters: the pending note comes before the app is placed, the new history after it, and the note
 * is cleared last.
 */
#include "kelvane_launcher_native/install/rollback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

#include "install/installer_file.hpp"
#include "install/json_reader.hpp"
#include "install/tempfile.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/ov_settings.hpp"
#include "kelvane_launcher_native/process.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_base::json::Json;
using kelvane_base::json::OrderedJson;

namespace {

// The most bytes load_history takes from a history file, 1 MiB; a larger one is refused, not cut
// off and parsed.
constexpr std::uintmax_t kMaxHistory = 1'048'576;

std::string sys_error(int err) { return std::generic_category().message(err); }

bool hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

Result<OrderedJson> artifact_json(const SavedArtifact& a) {
  auto record = manifest::to_json(a.record);
  if (!record.ok()) return record.error_value();
  OrderedJson o = OrderedJson::object();
  o["release"] = kelvane_launcher_core::release::to_json(a.release);
  o["asset"] = kelvane_launcher_core::release::to_json(a.asset);
  o["kind"] = std::string(kelvane_launcher_core::platform::name(a.kind));
  o["record"] = std::move(*record);
  return o;
}

// The first field that fails ends the parse with its own error, so a half-filled artifact is never
// returned.
Result<SavedArtifact> artifact_from_json(const Json& v) {
  if (!v.is_object()) return fail("{}", install_json::invalid_type(v, "struct SavedArtifact"));
  // Presence is checked for the four keys up front, so the v.at calls below find theirs and a
  // missing one is reported by name.
  for (const char* key : {"release", "asset", "kind", "record"}) {
    if (!v.contains(key)) return fail("missing field `{}`", key);
  }
  SavedArtifact a;
  auto release = kelvane_launcher_core::release::release_from_json(v.at("release"));
  if (!release.ok()) return release.error_value();
  a.release = std::move(*release);
  auto asset = kelvane_launcher_core::release::asset_from_json(v.at("asset"));
  if (!asset.ok()) return asset.error_value();
  a.asset = std::move(*asset);
  auto kind = kelvane_launcher_core::platform::package_kind_from_json(v.at("kind"));
  if (!kind.ok()) return kind.error_value();
  a.kind = *kind;
  auto record = manifest::record_from_json(v.at("record"));
  if (!record.ok()) return record.error_value();
  a.record = std::move(*record);
  return a;
}

// A missing key and an explicit null both mean "no such revision" and succeed with an empty
// optional; only a value that is present but malformed is an error.
Result<std::optional<SavedArtifact>> optional_artifact(const Json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::optional<SavedArtifact>{};
  auto a = artifact_from_json(*it);
  if (!a.ok()) return a.error_value();
  return std::optional<SavedArtifact>(std::move(*a));
}

}  // namespace

// The id becomes a folder name under the rollback root. With no dot or slash allowed, ids such as
// ".." or "a/b" can't lead out of it, and an empty id can't stand for the root itself.
bool safe_product_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

// Both keys are written even when a revision is absent, as null. save_pending parses this text
// again and adds its "replaces" key to it.
Result<std::string> render_history(const ProductHistory& history) {
  OrderedJson doc = OrderedJson::object();
  for (auto [key, value] : {std::pair{"current", &history.current},
                            std::pair{"previous", &history.previous}}) {
    if (!*value) {
      doc[key] = nullptr;
      continue;
    }
    auto a = artifact_json(**value);
    if (!a.ok()) return a.error_value();
    doc[key] = std::move(*a);
  }
  return kelvane_base::json::dump_pretty(doc);
}

// Keys other than "current" and "previous" are ignored, which load_pending relies on: it passes
// the text of a pending note, with its extra "replaces", through here.
Result<ProductHistory> parse_history(std::string_view text) {
  auto parsed = install_json::parse(text);
  if (!parsed.parsed) return fail("{}", parsed.error.text());
  const Json& doc = parsed.parsed->value;
  // Errors about the content carry the position where the document ended, not that of the faulty
  // field; syntax errors above keep the parser's own text.
  auto at_end = [&](const std::string& m) {
    return kelvane_base::Error{fmt::format("{} at line {} column {}", m, parsed.parsed->end_line,
                                           parsed.parsed->end_column)};
  };
  if (!doc.is_object()) return at_end(install_json::invalid_type(doc, "struct ProductHistory"));
  ProductHistory h;
  auto current = optional_artifact(doc, "current");
  if (!current.ok()) return at_end(current.error());
  auto previous = optional_artifact(doc, "previous");
  if (!previous.ok()) return at_end(previous.error());
  h.current = std::move(*current);
  h.previous = std::move(*previous);
  return h;
}

// Checks the id and the folder but creates nothing, so reading, pruning and computing a path can
// use it for a product that has no store yet.
Result<fs::path> store_folder(std::string_view id, const fs::path& root) {
  if (!safe_product_id(id)) return fail("Unsafe product identifier");
  fs::path folder = root / ROLLBACK_FOLDER / std::string(id);
  if (auto s = ov_settings::validate_folder(folder); !s.ok()) return s.error_value();
  return folder;
}

// The variant for writers: save_history, save_pending and retain_verified prepare the folder
// through it before they create a file inside.
Result<fs::path> history_dir(std::string_view id, const fs::path& root) {
  auto folder = store_folder(id, root);
  if (!folder.ok()) return folder;
  if (auto s = ov_settings::prepare_folder(*folder); !s.ok()) return s.error_value();
  return folder;
}

// Reading never creates the folder: a product without one has no history.
Result<ProductHistory> load_history(std::string_view id, const fs::path& root) {
  auto folder = store_folder(id, root);
  if (!folder.ok()) return folder.error_value();
  // Read as every stored file is: opened first, never through a link nor
  // waiting on a FIFO, and then what was opened is judged, so nothing can
  // be swapped in between.
  const auto file = kelvane_base::stored_file::read(*folder / HISTORY_FILE, kMaxHistory);
  // No file is a success with both revisions empty, which is what remember_product starts from at
  // a first install.
  if (file.state == kelvane_base::stored_file::State::Missing) return ProductHistory{};
  if (!file.read()) {
    using kelvane_base::stored_file::Refusal;
    // A link, something other than a regular file, or too large a file gets the fixed message;
    // other read failures pass on their own reason.
    if (file.oversized || file.refusal == Refusal::Link || file.refusal == Refusal::NotRegular)
      return fail("Unsafe rollback metadata");
    return fail("{}", file.problem);
  }
  const std::string& text = file.bytes;
  auto h = parse_history(text);
  if (!h.ok()) return fail("Could not read rollback metadata ({})", h.error());
  return h;
}

// The text is rendered and written in full to a temporary file in the same folder before it takes
// the history's name, so a failure up to then leaves the earlier history untouched.
Status save_history(std::string_view id, const fs::path& root, const ProductHistory& history) {
  auto folder = history_dir(id, root);
  if (!folder.ok()) return folder.error_value();
  fs::path file = *folder / HISTORY_FILE;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return fail("Unsafe rollback metadata");
  }
  auto text = render_history(history);
  if (!text.ok()) return text.error_value();
  if (file.parent_path().empty()) return fail("No rollback directory");
  auto tmp = tempfile::TempFile::create(file.parent_path());
  if (!tmp.ok()) return tmp.error_value();
  if (auto s = tmp->write_all(text->data(), text->size()); !s.ok()) return s;
  return tmp->persist(file, true);
}

// Derives the name from the digest and the extension alone, without looking at the disk. The
// digest is lowered, so the same asset published with upper-case digits maps to the same file.
Result<fs::path> retained_path(std::string_view id, const fs::path& root, const Asset& asset) {
  if (!asset.sha256 || asset.sha256->size() != 64 ||
      !std::all_of(asset.sha256->begin(), asset.sha256->end(), hex_digit)) {
    return fail("Missing valid SHA-256");
  }
  const std::string& name = asset.name;
  std::string extension;
  std::string low = lower(name);
  // The double extension is tested first, since the last dot alone would give "gz". For
  // "Tool.TAR.GZ", 11 characters, the compare starts at 4 and matches; the length test keeps that
  // subtraction from wrapping on short names.
  if (low.size() >= 7 && low.compare(low.size() - 7, 7, ".tar.gz") == 0) {
    extension = "tar.gz";
  } else {
    auto dot = name.rfind('.');
    // A name such as ".dmg" has its only dot at 0 and is refused. In ".." the last dot is at 1, so
    // it needs a test of its own.
    if (dot == std::string::npos || dot == 0 || name == "..") {
      return fail("Unsupported artifact filename");
    }
    extension = name.substr(dot + 1);
    // The extension comes from the published name and goes into a path, so only ASCII letters and
    // digits, at most 12, are let through.
    bool ok = kelvane_base::text::is_valid_utf8(extension) && extension.size() <= 12 &&
              std::all_of(extension.begin(), extension.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
              });
    if (!ok) return fail("Unsupported artifact filename");
  }
  auto folder = store_folder(id, root);
  if (!folder.ok()) return folder.error_value();
  return *folder / fmt::format("{}.{}", lower(*asset.sha256), extension);
}

namespace {

constexpr std::string_view kUnsafeArtifact = "Artifact size mismatch or unsafe file; installation refused";

// One read of an opened installer, judged by every check its bytes face.
Status read_and_judge(const installer_file::Opened& file, const Asset& asset, const http::Stop* stop,
                      const DigestCheck& vouch, const installer_file::Sink& sink = {}) {
  if (file.size() != asset.size) return fail("{}", kUnsafeArtifact);
  auto read = installer_file::read_once(file, stop, sink);
  if (!read.ok()) return read.error_value();
  if (auto s = artifact_matches(asset, *read); !s.ok()) return s;
  // The caller's check is optional and runs last, so it sees only a digest that already matches
  // the asset.
  if (vouch) return vouch(*read);
  return kelvane_base::ok();
}

}  // namespace

Result<fs::path> retain_verified(std::string_view id, const fs::path& root, const Asset& asset,
                                 const fs::path& download, const http::Stop* stop,
                                 const DigestCheck& vouch) {
  if (auto s = check_artifact_asset(asset); !s.ok()) return s.error_value();
  auto target = retained_path(id, root, asset);
  if (!target.ok()) return target;
  if (auto folder = history_dir(id, root); !folder.ok()) return folder.error_value();
  const std::string unsafe(kUnsafeArtifact);
  std::error_code ec;
  // An occupied name, even a dangling link, takes this branch. A kept file is read and judged
  // again, not believed for its name; if it passes, the download isn't opened at all.
  if (fs::symlink_status(*target, ec).type() != fs::file_type::not_found) {
    auto kept = installer_file::open_regular(*target, unsafe);
    if (!kept.ok()) return kept.error_value();
    if (auto s = read_and_judge(*kept, asset, stop, vouch); !s.ok()) return s.error_value();
    return target;
  }
  auto in = installer_file::open_regular(download, unsafe);
  if (!in.ok()) return in.error_value();
  if (in->size() != asset.size) return fail("{}", kUnsafeArtifact);
  const fs::path folder = target->parent_path();
  if (folder.empty()) return fail("No rollback directory");
  // On one file system the download itself becomes the kept file: a second
  // name for its bytes, which are then read once, from that name, for every
  // check. The temporary name keeps an unverified file out of the store's
  // own names; it goes with the temporary file.
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) == 0 && folder_st.st_dev == in->status().st_dev) {
    auto tmp = tempfile::TempFile::create(folder);
    if (!tmp.ok()) return tmp.error_value();
    const fs::path& staged = tmp->path();
    // link() refuses a name that exists, so the temporary file gives up its name and the download
    // is linked in its place.
    if (::unlink(staged.c_str()) != 0) return fail("{}", sys_error(errno));
    if (::link(download.c_str(), staged.c_str()) == 0) {
      // Opened by the staged name, so the bytes judged, and the mode changed below, belong to the
      // file that name led to.
      auto kept = installer_file::open_regular(staged, unsafe);
      if (!kept.ok()) return kept.error_value();
      if (auto s = read_and_judge(*kept, asset, stop, vouch); !s.ok()) return s.error_value();
      // The store's files are its owner's alone, the download's name too now.
      if (::fchmod(kept->fd(), 0600) != 0) return fail("{}", sys_error(errno));
      // Fails rather than replaces if the target has appeared since it was looked for. Reached
      // only after the checks passed, so the digest name isn't given to unjudged bytes.
      if (::link(staged.c_str(), target->c_str()) != 0) {
        return fail("failed to persist temporary file: {}", sys_error(errno));
      }
      kelvane_base::stored_file::sync_folder(folder);
      return target;
    }
    // A file system without hard links (or a bind mount between the two
    // folders) takes the copy below.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) {
      return fail("{}", sys_error(errno));
    }
  }
  auto tmp = tempfile::TempFile::create(folder);
  if (!tmp.ok()) return tmp.error_value();
  // Across file systems the copy is written in the same read that checks it.
  auto& out = *tmp;
  auto copy = [&out](const char* data, std::size_t size) { return out.write_all(data, size); };
  // The bytes reach the temporary file before the verdict is known; on a mismatch the return comes
  // before persist, so the copy never gets the target's name.
  if (auto s = read_and_judge(*in, asset, stop, vouch, copy); !s.ok()) return s.error_value();
  if (auto s = tmp->persist(*target, false); !s.ok()) return s.error_value();
  return target;
}

// With C installed over current A and previous B, the history becomes current C and previous A,
// and B's installer is pruned. Installing the same digest again replaces the current entry and
// leaves the previous one.
Status remember_product(std::string_view id, const Release& release, const Asset& asset,
                        PackageKind kind, const manifest::Record& record, const fs::path& root) {
  auto loaded = load_history(id, root);
  if (!loaded.ok()) return loaded.error_value();
  ProductHistory h = rotated(std::move(*loaded), SavedArtifact{release, asset, kind, record});
  if (auto s = save_history(id, root, h); !s.ok()) return s;
  // Only after the save: had that failed, the history on disk would still name the installer this
  // removes.
  prune_retained(id, root, h);
  return kelvane_base::ok();
}

// Deletes kept installers that the given history doesn't name; an empty history therefore clears
// them all. Errors are swallowed, so a file that can't be removed stays until a later prune.
void prune_retained(std::string_view id, const fs::path& root, const ProductHistory& h) {
  std::vector<fs::path> keep;
  for (const auto* a : {&h.current, &h.previous}) {
    if (!*a) continue;
    if (auto p = retained_path(id, root, (*a)->asset); p.ok()) keep.push_back(*p);
  }
  auto folder = store_folder(id, root);
  if (!folder.ok()) return;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!kelvane_base::text::is_valid_utf8(name)) continue;
    auto dot = name.find('.');
    // Only names of 64 hex digits followed by a dot are candidates. A temporary file starting with
    // ".tmp" has its first dot at 0 and is passed over.
    if (dot != 64) continue;
    if (!std::all_of(name.begin(), name.begin() + 64, hex_digit)) continue;
    if (std::find(keep.begin(), keep.end(), it->path()) != keep.end()) continue;
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    fs::remove(it->path(), sec);
  }
}

// ---- rollback ----

Result<Record> rollback(const CatalogApp& product, const paths::Paths& paths,
                        const Progress& progress) {
  // Asks only whether a home folder can be found; the roots themselves are dropped, and
  // rollback_product works from paths.
  if (!ProductRoots::current(paths).ok()) return fail("No per-user application data folder");
  return rollback_product(product, paths, progress);
}

Result<Record> rollback_product(const CatalogApp& product, const paths::Paths& paths,
                                const Progress& progress) {
  std::string_view id = product.key;
  auto loaded = load_history(id, paths.data);
  if (!loaded.ok()) return loaded.error_value();
  ProductHistory h = std::move(*loaded);
  if (!h.previous) return fail("No previous verified revision is available");
  if (!h.current) return fail("No current installation is recorded");
  auto file = retained_path(id, paths.data, h.previous->asset);
  if (!file.ok()) return file.error_value();
  // The kept file may have changed since it was stored, and place_verified doesn't check bytes, so
  // it is verified here.
  if (auto s = verify_product_artifact(h.previous->asset, *file); !s.ok()) return s.error_value();
  std::string current_path = h.current->record.path.string();
  if (process::is_running(current_path, paths.tools)) {
    return fail("{} is running. Quit it, then try again.", product.name);
  }
  Installed present;
  present.path = current_path;
  present.version = kelvane_launcher_core::version::parse(h.current->record.version);
  present.origin = kelvane_launcher_core::status::Origin::Managed;
  // The revisions trade places: current 2.0 and previous 1.0 become current 1.0 and previous 2.0,
  // so a second rollback returns to 2.0. The previous one is copied, not moved, because its
  // release and kind are still needed below.
  ProductHistory next;
  next.current = *h.previous;
  next.previous = std::move(h.current);
  if (progress) progress(kelvane_launcher_core::protocol::job_phase::Installing{});
  // Handed to the installer to run before the app is placed. It notes the intended history and the
  // identity of what stands at the path now; repair_records later takes a different identity there
  // as proof that the app was placed.
  auto note = [&](const fs::path& app) {
    next.current->record.path = app;
    return save_pending(id, paths.data, PendingNote{next, file_id(app)});
  };
  auto record = place_verified(product, h.previous->release, h.previous->kind, *file, present, paths,
                               note, nullptr);
  // The saved history hasn't been touched yet, so dropping the note is enough to leave the product
  // recorded as it was.
  if (!record.ok()) {
    clear_pending(id, paths.data);
    return record;
  }
  // Replaces the old record copied from the history with the one for this placement, with its
  // actual path and a new install time.
  next.current->record = *record;
  // A failed save keeps the note, so the next start records the rollback.
  if (auto s = save_history(id, paths.data, next); !s.ok()) return s.error_value();
  clear_pending(id, paths.data);
  reached_step(4);
  return record;
}

// Looks for the file without hashing it, which keeps the answer cheap. A true result can still end
// in a refusal, since rollback_product verifies the bytes and checks that the app isn't running.
bool rollback_available(const CatalogApp& product, const fs::path& root) {
  auto h = load_history(product.key, root);
  if (!h.ok() || !h->previous) return false;
  auto p = retained_path(product.key, root, h->previous->asset);
  if (!p.ok()) return false;
  std::error_code ec;
  return fs::is_regular_file(*p, ec);
}

}  // namespace kelvane_launcher_native::install
