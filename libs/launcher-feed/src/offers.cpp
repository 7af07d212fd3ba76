/*
 * Turns feed entries into installable offers and picks one product's offer for a machine profile.
 * Entry::to_offer derives the package kind from the file name and the disk need from the download
 * size, then resolves the full address. choose_product collects the offers of one product, leaves
 * the decision to the selection library and maps the chosen offer back to its position in the
 * caller's entry list.
 */
#include "ov_launcher_feed/offers.hpp"

#include "ov_launcher_feed/addresses.hpp"

#include "kelvane_base/text.hpp"
#include "ov_machine/selection.hpp"

#include <array>
#include <utility>

namespace ov_launcher_feed {

// Matches the end of the name without regard to ASCII case, so App.TAR.GZ gives TarGz. No ending
// in the table is a suffix of another, so their order does not affect the result.
std::optional<Package> package_from_name(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, Package>, 7> endings{{
      {".msi", Package::Msi},
      {".zip", Package::PortableZip},
      {".dmg", Package::Dmg},
      {".appimage", Package::AppImage},
      {".deb", Package::Deb},
      {".rpm", Package::Rpm},
      {".tar.gz", Package::TarGz},
  }};
  std::string lower = kelvane_base::text::to_lower_ascii(file_name);
  for (const auto& [ending, package] : endings)
    if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
      return package;
  return std::nullopt;
}

std::uint64_t needed_disk_mb(std::uint64_t size) {
  // Dividing first: adding 1 MiB - 1 before dividing would overflow for
  // sizes near 2^64 and claim almost no disk at all.
  constexpr std::uint64_t mib = 1048576;
  // Rounds up: 1048577 bytes give 1 + 1 = 2, exactly 1048576 give 1, and 0 gives 0.
  return size / mib + (size % mib != 0 ? 1 : 0);
}

std::string Entry::file_name() const {
  // A URL without a slash is returned whole, and one that ends in a slash gives an empty name.
  std::size_t slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

kelvane_base::Result<std::optional<ov_machine::model::Offer>, Error> Entry::to_offer(std::string_view base) const {
  auto package = package_from_name(file_name());
  // An unknown ending is a success with no offer, not an error, so choose_product can skip the
  // entry and go on.
  if (!package) return std::optional<ov_machine::model::Offer>{};
  ov_machine::model::Requirements req = requirements.value_or(ov_machine::model::Requirements{});
  std::uint64_t need = needed_disk_mb(size);
  // The download size only ever raises the declared need: 100 declared with a 250 MiB file becomes
  // 250, while 500 declared stays 500.
  req.disk_mb = req.disk_mb ? std::max(*req.disk_mb, need) : need;
  auto address = artifact_url(base, url);
  if (!address) return address.error();
  ov_machine::model::Offer offer;
  offer.requirements = std::move(req);
  offer.url = std::move(*address);
  offer.platform = platform;
  offer.package = *package;
  return std::optional<ov_machine::model::Offer>(std::move(offer));
}

kelvane_base::Result<ProductChoice, Error> choose_product(const ov_machine::model::Profile& profile,
                                       const std::vector<Entry>& entries,
                                       std::string_view product_id, std::string_view base) {
  std::vector<ov_machine::model::Offer> offers;
  // Runs parallel to offers: positions[k] is the index in entries of offers[k], so both must be
  // pushed together. If only entries 1 and 3 qualify, positions is {1, 3} and picking offer 1
  // leads to entry 3.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].product != product_id) continue;
    auto offer = entries[i].to_offer(base);
    // One address that cannot be resolved ends the whole choice, even if other entries of the
    // product would do.
    if (!offer) return offer.error();
    if (!*offer) continue;
    offers.push_back(std::move(**offer));
    positions.push_back(i);
  }
  ProductChoice result;
  result.choice = ov_machine::selection::choose(profile, offers);
  if (result.choice && result.choice->pick.offer < positions.size())
    result.entry = positions[result.choice->pick.offer];
  return result;
}

}  // namespace ov_launcher_feed
