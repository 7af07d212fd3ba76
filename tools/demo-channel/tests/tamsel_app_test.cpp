// The demo's Tamsel as the branded backend meets it, with the build's own
// macOS stand-ins: once its image is installed, a rescan shows it installed
// in its version, and an uninstall puts it in the Trash and lists it as not
// installed again.
#include "demo_tamsel.hpp"
#include "demo_mac.hpp"

#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "poll_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace core = kelvane_launcher_core;
namespace cmd = core::protocol::command;
namespace ev = core::protocol::event;
using core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using namespace std::chrono_literals;

// Runs one install through its whole life in a temporary directory: an image is built and placed
// by calling the install function directly, then a backend made over the same paths is asked by
// command to find the app, remove it and look again.
TEST(DemoTamsel, InstalledShowsItsVersionAndUninstalledGoesToTheTrash) {
  // The product lookup below needs the branded catalog, so the test stops here before it builds
  // anything.
  ASSERT_TRUE(core::catalog::provider::current().branded);
  test_support::TempDir dir;
  const kelvane_launcher_native::paths::Paths p = demo_mac::paths(dir.path());

  // Placed as the install engine places a verified image.
  const fs::path image = dir / "tamsel-3.1.0.dmg";
  const std::string bytes = kt::make_image(image, {kelvane_demo::tamsel_app("3.1.0", "#!/bin/sh\nexit 0\n")});
  // Size and hash both come from the bytes of the image just built, so the asset describes exactly
  // that file; the image is handed over by path below.
  core::release::Asset asset{image.filename().string(), bytes.size(), "https://127.0.0.1:9/tamsel-3.1.0.dmg",
                             kt::sha256_hex(bytes)};
  core::release::Release release;
  release.tag = "3.1.0";
  release.version = core::version::parse("3.1.0");
  release.name = "Tamsel 3.1.0";
  release.assets = {asset};
  const auto* product = core::catalog::provider::current().find_product("ovtamsel");
  ASSERT_NE(product, nullptr);
  auto placed = kelvane_launcher_native::install::install_verified_inner(
      *product, release, asset, core::platform::PackageKind::Dmg, image, std::nullopt, std::nullopt, p, {}, false);
  ASSERT_TRUE(placed.ok()) << placed.error();

  Config c = demo_mac::config(p);
  c.no_http = true;
  NativeBackend backend([] {}, std::move(c));
  // Waits up to 60 seconds for a state event about this product, skipping events of other kinds or
  // other products, and returns its installed value, which is empty when the app is not installed.
  auto state_of_tamsel = [&] {
    auto events = poll_support::until(
        backend,
        [](const Event& e) {
          const auto* s = std::get_if<ev::InstalledState>(&e);
          return s != nullptr && s->id == "ovtamsel";
        },
        60s);
    return std::get<ev::InstalledState>(events.back()).installed;
  };

  // The app was placed without any command to the backend, so its state has to be asked for.
  backend.send(cmd::RescanInstalled{});
  const auto installed = state_of_tamsel();
  ASSERT_TRUE(installed) << "the installed Tamsel is found";
  EXPECT_EQ(installed->version, core::version::parse("3.1.0"));
  const fs::path app = p.install_roots.applications / std::string(kelvane_launcher_native::ov_tamsel::APP_NAME);
  EXPECT_EQ(installed->path, app.string());

  backend.send(cmd::Uninstall{"ovtamsel"});
  // Wait for the result before looking at the disk, since the checks below hold only once the
  // uninstall has finished.
  const auto outcome = demo_mac::outcome(backend, "ovtamsel", 60s);
  ASSERT_TRUE(outcome.result.ok()) << outcome.result.error();
  EXPECT_FALSE(fs::exists(app));
  // With the check above this shows a move, not a deletion: the bundle is gone from the
  // applications folder and is a directory under the same name in the Trash.
  EXPECT_TRUE(fs::is_directory(dir / "home/.local/share/Trash/files" /
                               std::string(kelvane_launcher_native::ov_tamsel::APP_NAME)));
  backend.send(cmd::RescanInstalled{});
  EXPECT_FALSE(state_of_tamsel()) << "listed as not installed again";
}

}  // namespace
