#pragma once
// Picks, among the builds of one product, the one that fits this computer,
// with every blocking reason and warning in English and Arabic. Pure: safe
// from any thread.
#include "ov_machine/model.hpp"

#include <compare>
#include <optional>
#include <string_view>
#include <vector>

namespace ov_machine::selection {

// Nothing when no offer matches any candidate platform under any preferred
// package; otherwise the fitting offer, or the first blocked one met.
std::optional<model::Choice> choose(const model::Profile& profile,
                                    const std::vector<model::Offer>& offers);

// The computer as selection judges it for this launcher, which installs
// macOS disk images only: a Mac stays as it is; any other computer (where
// the macOS tools are stand-ins) is judged as a Mac with its processor,
// memory, disk and graphics whose system version is unknown. Its own
// description (the machine report) stays what detection found.
model::Profile install_target(const model::Profile& profile);

// Preferred installer formats for this computer, best first.
std::vector<model::Package> package_preferences(const model::Profile& profile);

// a against b as dotted versions ("14" equals "14.0.0"); nothing when either
// is not 1-128 bytes of dot-separated unsigned 32-bit decimal parts.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

model::Reason reason(std::string_view code, std::string_view en, std::string_view ar);
// The "check_skipped" warning for a check named in both languages.
model::Reason skipped(std::string_view en_name, std::string_view ar_name);

}  // namespace ov_machine::selection
