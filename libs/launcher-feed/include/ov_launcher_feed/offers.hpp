#pragma once
// Entries of a download index as candidate builds for the machine-fit
// selection, and the choice of one product's build.
#include "ov_launcher_feed/error.hpp"
#include "ov_launcher_feed/index.hpp"

#include "ov_machine/model.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ov_launcher_feed {

using ov_machine::model::Package;

// The installer kind by the name's ending (ASCII case ignored): ".msi",
// ".zip", ".dmg", ".appimage", ".deb", ".rpm", ".tar.gz"; nothing otherwise.
std::optional<Package> package_from_name(std::string_view file_name);

// Disk space an installer of `size` bytes needs, in MiB rounded up.
std::uint64_t needed_disk_mb(std::uint64_t size);

struct ProductChoice {
  // Nothing when the selection found no offer for this computer.
  std::optional<ov_machine::model::Choice> choice;
  // Position, in the list given to choose_product, of the entry behind the
  // chosen offer; meaningless without a choice.
  std::size_t entry = 0;
};

// Offers of the entries whose `product` is `product_id` (entries of unknown
// installer kind left out), judged by the selection against `profile`.
kelvane_base::Result<ProductChoice, Error> choose_product(const ov_machine::model::Profile& profile,
                                       const std::vector<Entry>& entries,
                                       std::string_view product_id, std::string_view base);

}  // namespace ov_launcher_feed
