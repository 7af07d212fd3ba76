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

// The picture's name in an entry of a product's picture list: the last path
// segment of its address without ".jpg". None when that cannot serve as a
// file name (it becomes a path component of the cache).
std::optional<std::string> picture_name(std::string_view address);

}  // namespace kelvane_launcher_native::screenshots
