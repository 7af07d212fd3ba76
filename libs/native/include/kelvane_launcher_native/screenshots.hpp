#pragma once
// Product pictures for the details page: a valid cached copy, else a JPEG
// of at most 2 MiB fetched and kept in the cache folder.
#include "kelvane_launcher_native/http.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane_launcher_native::screenshots {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kMaxPictureBytes = 2'097'152;

struct Bytes {
  std::vector<std::uint8_t> bytes;
};
struct TransferFailed {
  std::string error;
};
struct Rejected {
  std::string error;
};
using Outcome = std::variant<Bytes, TransferFailed, Rejected>;

bool is_jpeg(std::span<const std::uint8_t> bytes);

// The file's bytes when it is a JPEG of at most 2 MiB, else none.
std::optional<std::vector<std::uint8_t>> saved_copy(const fs::path& path);

// Fetches the picture and keeps it at `path`; a failed write is logged and
// does not change the outcome.
Outcome download(const http::Http& http, const std::string& address, const fs::path& path);

// A product identifier or a picture name that may become one part of a
// cache path and of an address as it stands: ASCII letters, digits, '-',
// '_' and '.', at most 128 characters, not starting with a dot.
bool usable_part(std::string_view part);

// "{first}/{second}/{id}/{name}.jpg"; none when the identifier or the name
// is not a usable part.
std::optional<std::string> picture_address(std::string_view first, std::string_view second, std::string_view id,
                                           std::string_view name);

}  // namespace kelvane_launcher_native::screenshots
