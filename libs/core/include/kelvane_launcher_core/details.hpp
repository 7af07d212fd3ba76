#pragma once
// The details entry of one catalog product: what the details drawer shows.
#include <span>
#include <string_view>

namespace kelvane_launcher_core::details {

// One picture of a product. `name` is a path part of the picture's address
// and of its cache file; `caption` is shown under it.
struct Screenshot {
  std::string_view name;
  std::string_view caption;
};

// Every text and list refers to data owned by the catalog that holds the
// entry; catalogs are never freed, so the views stay valid for the process.
struct AppDetails {
  std::string_view key;
  // The product's group line, shown under its name.
  std::string_view subtitle;
  // Paragraphs separated by blank lines.
  std::string_view summary;
  std::span<const std::string_view> features;
  // Fetched by the backend's picture command from the catalog's picture
  // address, in this order.
  std::span<const Screenshot> pictures;
  // Where builds are published; one of the release facts.
  std::string_view note;
};

}  // namespace kelvane_launcher_core::details
