#pragma once
// The details entry of one catalog product: what the details drawer shows.
#include <span>
#include <string_view>

namespace kelvane_launcher_core::details {

// Every text and list refers to data owned by the catalog that holds the
// entry; catalogs are never freed, so the views stay valid for the process.
struct AppDetails {
  std::string_view key;
  std::string_view subtitle;
  std::string_view summary;
  std::span<const std::string_view> features;
  // Addresses of product pictures, fetched by the backend's picture command.
  std::span<const std::string_view> pictures;
  std::string_view note;
};

}  // namespace kelvane_launcher_core::details
