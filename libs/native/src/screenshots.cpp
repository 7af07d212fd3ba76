/*
 * Delivers an app's pictures to the interface, from the cache on disk or over HTTPS.
 * fetch_screenshots marks the app as busy and starts one worker, and workers::pictures then goes
 * through the app's pictures in order. For each it checks the name, looks for a saved copy and
 * only then downloads, and it answers with exactly one PictureFetched event, holding either the
 * bytes or an error. Bytes from the disk and from the network must both begin like a JPEG.
 */
#include "kelvane_launcher_native/screenshots.hpp"

#include "backend_workers.hpp"
#include "kelvane_base/log.hpp"
#include "kelvane_base/stored_file.hpp"
#include "kelvane_launcher_native/paths.hpp"

#include <algorithm>


namespace kelvane_launcher_native {

namespace provider = kelvane_launcher_core::catalog::provider;
namespace ev = kelvane_launcher_core::protocol::event;

namespace screenshots {

namespace {
constexpr std::string_view kTarget = "kelvane_launcher_native::screenshots";
}

// The size is tested first, so short or empty input never reads past its end. Only the opening
// bytes are checked, not the picture as a whole.
bool is_jpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// A file that can't be read or isn't a JPEG gives none; the caller then downloads the picture, and
// a successful download is written to the same path.
std::optional<std::vector<std::uint8_t>> saved_copy(const fs::path& path) {
  auto file = kelvane_base::stored_file::read(path, kMaxPictureBytes);
  kelvane_base::stored_file::log_unreadable(kTarget, path, file);
  if (!file.read()) return std::nullopt;
  std::vector<std::uint8_t> bytes(file.bytes.begin(), file.bytes.end());
  if (!is_jpeg(bytes)) return std::nullopt;
  return bytes;
}

// The two kinds of failure matter to the caller: TransferFailed means that the transfer itself
// failed and further requests are pointless, Rejected concerns this picture alone.
Outcome download(const http::Http& http, const std::string& address, const fs::path& path) {
  auto r = http.get_bytes(address, kMaxPictureBytes);
  if (!r.ok()) return TransferFailed{r.error()};
  if (!*r) return Rejected{"this picture isn't published"};
  auto& body = **r;
  if (!is_jpeg(body)) return Rejected{"the answer isn't a JPEG picture"};
  std::error_code ec;
  // The error code isn't looked at: if the folder couldn't be made, the write below fails and is
  // logged. The picture is returned all the same.
  fs::create_directories(path.parent_path(), ec);
  if (auto w = paths::write_atomic(path, std::span<const std::uint8_t>(body)); !w.ok()) {
    kelvane_base::log::warn(kTarget, "couldn't keep {}: {}", path.string(), w.error());
  }
  return Bytes{std::move(body)};
}

// Allows 1 to 128 ASCII letters, digits, '-', '_' and '.', with no dot in front. That rules out
// "..", slashes and characters with a meaning in an address, such as '?', '#' and '%'.
bool usable_part(std::string_view part) {
  if (part.empty() || part.size() > 128 || part.front() == '.') return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::optional<std::string> picture_address(std::string_view first, std::string_view second, std::string_view id,
                                           std::string_view name) {
  if (!usable_part(id) || !usable_part(name)) return std::nullopt;
  std::string address;
  // The 7 covers the three slashes and ".jpg".
  address.reserve(first.size() + second.size() + id.size() + name.size() + 7);
  address.append(first).append("/").append(second).append("/").append(id).append("/").append(name).append(".jpg");
  return address;
}

}  // namespace screenshots

namespace backend {

// An unknown id returns without an event. A second call while the app's worker is still busy does
// nothing either, since the insert then reports that the id was already there.
void NativeBackend::fetch_screenshots(std::string_view id) {
  const auto& catalog = provider::current();
  const auto* details = catalog.find_details(id);
  if (details == nullptr) return;
  bool added = shared_->pictures_busy.with([&](auto& busy) { return busy.insert(std::string(id)).second; });
  if (!added) return;
  auto busy = std::make_shared<PicturesBusy>(shared_, std::string(id));
  // `details` is captured as a plain pointer, so what it points to must outlive the worker.
  spawn_worker(*shared_, [http = http_, paths = paths_, shared = shared_, details, base = catalog.picture_base,
                folder = catalog.picture_folder, busy]() mutable {
    workers::pictures(http, paths, shared, details, base, folder, std::move(*busy));
  });
}

void workers::pictures(std::optional<http::Http> http, paths::Paths paths, std::shared_ptr<Shared> shared,
                       const kelvane_launcher_core::details::AppDetails* details, std::string_view picture_base,
                       std::string_view picture_folder, PicturesBusy busy) {
  using namespace screenshots;
  std::string id(details->key);
  // Set by the first failed transfer and then used as the answer for later pictures, so an
  // unreachable server costs one wait instead of one per picture.
  std::optional<std::string> transfer_failure;
  for (const auto& picture : details->pictures) {
    std::string name(picture.name);
    // The identifier and the name become parts of a cache path and of the
    // address as they stand: one that could leave its folder, or change the
    // address's meaning, is refused without a request.
    auto address = picture_address(picture_base, picture_folder, id, name);
    if (!address) {
      kelvane_base::log::warn(screenshots::kTarget, "picture {}/{} unavailable: {}", id, name,
                              "its name can't be used as a file name");
      shared->emit(ev::PictureFetched{id, name, kelvane_base::fail("this picture's name can't be used as a file name")});
      continue;
    }
    fs::path file = paths.screenshot(id, name);
    // Comes before the check for an earlier failure, so saved pictures still appear. If the first
    // of three times out and the second is saved, the second is shown and the third gets the first
    // one's error without a request.
    if (auto kept = saved_copy(file)) {
      shared->emit(ev::PictureFetched{id, name, std::move(*kept)});
      continue;
    }
    if (transfer_failure) {
      shared->emit(ev::PictureFetched{id, name, kelvane_base::fail("{}", *transfer_failure)});
      continue;
    }
    // Without an HTTPS client the first unsaved picture fails as a transfer, and the later ones
    // follow it.
    Outcome outcome = http ? download(*http, *address, file) : Outcome(TransferFailed{"HTTPS isn't available"});
    if (auto* fetched = std::get_if<Bytes>(&outcome)) {
      // Shown from the bytes fetched, also when the cache could not keep them.
      shared->emit(ev::PictureFetched{id, name, std::move(fetched->bytes)});
      continue;
    }
    std::string error = std::holds_alternative<TransferFailed>(outcome) ? std::get<TransferFailed>(outcome).error
                                                                        : std::get<Rejected>(outcome).error;
    // A Rejected answer isn't remembered: the server did reply, so the next picture is still
    // requested.
    if (std::holds_alternative<TransferFailed>(outcome)) transfer_failure = error;
    kelvane_base::log::warn(screenshots::kTarget, "picture {}/{} unavailable: {}", id, name, error);
    shared->emit(ev::PictureFetched{id, name, kelvane_base::fail("{}", error)});
  }
  (void)busy;
}

}  // namespace backend
}  // namespace kelvane_launcher_native
