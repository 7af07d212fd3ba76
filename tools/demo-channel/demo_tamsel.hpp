#pragma once
// The Tamsel app inside the demo's Tamsel disk image.
#include "kelvane_launcher_native/ov_tamsel.hpp"
#include "kelvane_native_testing/signed_channel.hpp"

#include <kelvane_build/settings.hpp>

#include <string>

namespace kelvane_demo {

// The launcher knows Tamsel only by its fixed folder name and reads its
// version from the bundle: under any other name the installed app is never
// found again.
inline kelvane_native_testing::ImageApp tamsel_app(const std::string& version, const std::string& script) {
  return {std::string(kelvane_launcher_native::ov_tamsel::APP_NAME), kelvane_build::tamsel_bundle_id, version, script};
}

}  // namespace kelvane_demo
