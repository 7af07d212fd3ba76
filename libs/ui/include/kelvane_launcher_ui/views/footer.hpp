#pragma once
// The status bar along the bottom of the window: when the catalog was last
// checked and where the answers came from, the source-hosting service's rate
// limit while it holds, the platform downloads are for, and the catalog's
// community links. Everything is worked out anew in every frame.
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/state/model.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_core/platform.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::app {

// The space the status keeps for itself before the platform text is dropped.
inline constexpr float FOOTER_STATUS_MIN_WIDTH = 300.0f;
inline constexpr float FOOTER_ICON_SIZE = 13.0f;
inline constexpr float FOOTER_NOTICE_FONT_SIZE = 12.0f;

// Where the answers of the last check came from: "Orvik API", "GitHub", both
// joined by the translated "{a} and {b}", or nothing when no answer says.
std::optional<std::string> footer_sources(i18n::lang::Lang lang, std::span<const model::AppEntry> entries);

// "Checking for updates…", "Checked {ago}" (with the sources when known),
// "Couldn't check for updates: {f}" when no lookup gave an answer but one
// failed, or "Not checked yet"; translated.
std::string footer_status(i18n::lang::Lang lang, bool checking, std::optional<std::int64_t> last_check,
                          std::span<const model::AppEntry> entries, std::int64_t now);

// The notice while the source-hosting service refuses requests: the long
// and the short form, each starting with "· ".
struct RateLimitTexts {
  std::string long_text;
  std::string short_text;
  bool operator==(const RateLimitTexts&) const = default;
};
std::optional<RateLimitTexts> rate_limit_texts(i18n::lang::Lang lang, std::optional<std::int64_t> limited_until,
                                               std::int64_t now);

std::string footer_platform_text(i18n::lang::Lang lang,
                                 const std::optional<kelvane_launcher_core::platform::Platform>& platform,
                                 bool can_install);

struct FooterLink {
  std::string label;  // translated
  std::string url;
  bool operator==(const FooterLink&) const = default;
};
// Discord, GitHub and Website, in this order, those with an address.
std::vector<FooterLink> footer_links(i18n::lang::Lang lang,
                                     const kelvane_launcher_core::catalog::provider::Catalog& catalog);

// Whether the platform text fits: at least 300 points must stay for the
// status after the icons, the links and the platform text. `width` is the
// footer's, `spacing` the horizontal item spacing, `icons` the number of
// social links, `link_widths` the drawn width of each link, `platform_width`
// that of the platform text.
bool footer_wide(float width, float spacing, std::size_t icons, std::span<const float> link_widths,
                 float platform_width);

// Fills the footer panel the frame gives.
void footer(LauncherUi& ui, toolkit::Ui& panel);

}  // namespace kelvane_launcher_ui::app
