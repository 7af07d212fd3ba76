#pragma once
// How the signed-catalog mode presents a product: its page, its version
// summary and release label, sizes with Arabic units, two-language product
// texts and release notes, and whether an update must go through Tamsel.
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/release.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane_launcher_ui::model {
struct AppEntry;
}

namespace kelvane_launcher_ui::ov_shell {

// Texts take their Arabic form for any code beginning with "ar"...
bool arabic_text(std::string_view lang_code);
// ...but rows, labels and buttons run right to left only for exactly "ar".
bool right_to_left(std::string_view lang_code);

std::string product_page(std::string_view key, std::string_view lang_code);

// What joins the pieces of a version line.
inline constexpr std::string_view VERSION_SEPARATOR = " · ";
// The one-line version summary: the release's label and size ("Coming soon"
// before one is known, "Build blocked" for a failed lookup whose build a
// verified index blocked, nothing for any other failed lookup), then the
// installed build.
std::string version_text(i18n::lang::Lang lang, const model::AppEntry& entry);
std::string release_label(const kelvane_launcher_core::catalog::provider::CatalogApp& product,
                          const kelvane_launcher_core::release::Release& release);
// How a signed channel names the build of a machine version: the upstream
// version and the revision ("1.1.1" is "1.1.0 r1", "2.4.305" is "2.4.3 r5");
// none for a version that no channel writes (revision 0, pre-release or
// build parts).
std::optional<std::string> channel_build_label(const kelvane_launcher_core::version::Version& machine);
// The installed copy's version in the words the rest of the card uses: the
// release label when the latest release is what is installed; the channel's
// build name when the product's releases are named the channel's way; else
// the version's text form ("Installed" when it is not known). None when
// nothing is installed.
std::optional<std::string> installed_version_label(i18n::lang::Lang lang, const model::AppEntry& entry);

// Decimal units: "1.5 MB", "999 B"; Arabic unit words for Arabic codes.
std::string size_text(std::uint64_t bytes, std::string_view lang_code);
// The member of a JSON-object notes text for `lang`, else "en", else "ar";
// any other text comes back unchanged.
std::string localized_notes(i18n::lang::Lang lang, std::string_view notes);

bool tamsel_open_to_update(const model::AppEntry& entry);

}  // namespace kelvane_launcher_ui::ov_shell

namespace kelvane_launcher_ui::orvik_ui {

// A product text (English) in the window's language: a repository
// product's own Arabic tagline or name, else the catalog translation.
std::string detail_text(i18n::lang::Lang lang, std::string_view key, std::string_view english);

}  // namespace kelvane_launcher_ui::orvik_ui
