#pragma once
// The rollback store: per product, the verified installers of the current
// and the previous revision and "history.json" saying which is which.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "ov_launcher_feed/artifact.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_native::install {

namespace fs = std::filesystem;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;
using ov_launcher_feed::ArtifactDigest;
// A further check of an installer's bytes, from what its one read found.
using DigestCheck = std::function<kelvane_base::Status(const ArtifactDigest& read)>;

// In each product's folder of the rollback store: its history, and the note
// an interrupted step leaves beside it.
inline constexpr std::string_view HISTORY_FILE = "history.json";
// The rollback store in the data folder: one folder per product.
inline constexpr std::string_view ROLLBACK_FOLDER = "rollback";
inline constexpr std::string_view PENDING_FILE = "pending.json";

struct SavedArtifact {
  Release release;
  Asset asset;
  PackageKind kind = PackageKind::Dmg;
  manifest::Record record;
  bool operator==(const SavedArtifact&) const = default;
};

struct ProductHistory {
  std::optional<SavedArtifact> current;
  std::optional<SavedArtifact> previous;
  bool operator==(const ProductHistory&) const = default;
};

// 1 to 128 ASCII letters, digits, "-" and "_".
bool safe_product_id(std::string_view id);

// root/"rollback"/id, prepared (created) by the download-cache folder rules;
// for writing.
kelvane_base::Result<fs::path> history_dir(std::string_view id, const fs::path& root);
// The same folder checked by those rules but not created: reading a product
// that has no store leaves no folder behind.
kelvane_base::Result<fs::path> store_folder(std::string_view id, const fs::path& root);
kelvane_base::Result<ProductHistory> load_history(std::string_view id, const fs::path& root);
kelvane_base::Status save_history(std::string_view id, const fs::path& root,
                                  const ProductHistory& history);
// "{sha256 lower case}.{extension}" in the product's folder.
kelvane_base::Result<fs::path> retained_path(std::string_view id, const fs::path& root,
                                             const Asset& asset);
// Keeps a download in the store (or reuses a kept copy) and checks the kept
// bytes in one read: against the asset and against `vouch`, when given.
// Where the store shares the download's file system the download is linked
// there, else copied in the same read. Nothing unverified stays in the store.
kelvane_base::Result<fs::path> retain_verified(std::string_view id, const fs::path& root,
                                               const Asset& asset, const fs::path& download,
                                               const http::Stop* stop = nullptr,
                                               const DigestCheck& vouch = {});
// Rotates the history after a placement and prunes unneeded installers.
kelvane_base::Status remember_product(std::string_view id, const Release& release,
                                      const Asset& asset, PackageKind kind,
                                      const manifest::Record& record, const fs::path& root);
// Removes the retained installers that neither revision of `history` names.
void prune_retained(std::string_view id, const fs::path& root, const ProductHistory& history);

// The history after `next` becomes current: a different installer moves the
// old current to previous; the same installer again keeps previous.
ProductHistory rotated(ProductHistory history, SavedArtifact next);

// A step that places an app (install, update, rollback) writes the history
// it will leave as "pending.json" beside "history.json" once the app's final
// place is known and before anything is put there, and removes it once the
// history says so; an uninstall writes an empty history before its app goes
// to the Trash. A process killed in between leaves the note, and the next
// start finishes or forgets the step by what it finds on disk (see
// repair_records). The note has the format of "history.json" and one more
// key, "replaces": the app that was at the place when the note was written
// ({"device", "inode"}, or null), which the placed app is not.
struct PendingNote {
  ProductHistory next;
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
  };
  std::optional<FileId> replaces;
  bool operator==(const PendingNote&) const = default;
};
// The identity of what is at the path (a link itself), or none.
std::optional<PendingNote::FileId> file_id(const fs::path& path);
kelvane_base::Status save_pending(std::string_view id, const fs::path& root, const PendingNote& note);
// What a product's note place holds: nothing, a note, or something that
// was read and is no note (empty, cut short, not a note, larger than any
// note written), which is `damaged`, with why. A note that is there but
// cannot be read (a permission, a link or a FIFO in its place) is an error
// with the reason: what it says is unknown.
struct PendingRead {
  std::optional<PendingNote> note;
  std::optional<std::string> damaged;
};
kelvane_base::Result<PendingRead> load_pending(std::string_view id, const fs::path& root);
// Where a damaged note is kept aside (see manifest::keep_aside).
fs::path pending_path(std::string_view id, const fs::path& root);
// Removes the note; one that cannot be read stays where it is.
void clear_pending(std::string_view id, const fs::path& root);

// The rollback store's part of an uninstall: the retained installers of both
// revisions, "history.json", the pending note, and the folder when empty.
kelvane_base::Status forget_product(std::string_view id, const fs::path& root);

// The pretty JSON text of a history, and its reading (errors carry the
// line and column).
kelvane_base::Result<std::string> render_history(const ProductHistory& history);
kelvane_base::Result<ProductHistory> parse_history(std::string_view text);

}  // namespace kelvane_launcher_native::install
