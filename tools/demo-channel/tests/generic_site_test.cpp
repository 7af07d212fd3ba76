// The demo's site for the generic program, as the generator writes it and
// nginx serves it, read by the real backend in the generic mode with the
// build's own macOS stand-ins and the platform the program runs with: every
// demo app is listed with a build to install, one installs, updates to the
// newer release and goes to the Trash, as in "bash scripts/run.sh generic".
#include "generic_site.hpp"
#include "demo_mac.hpp"

#include "kelvane_launcher_core/feed.hpp"
#include "kelvane_launcher_core/platform.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "mode_support.hpp"
#include "poll_support.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <kelvane_build/settings.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace core = kelvane_launcher_core;
namespace cmd = core::protocol::command;
namespace ev = core::protocol::event;
namespace lr = core::protocol::latest_release;
using core::protocol::Event;
using kelvane_launcher_native::backend::Config;
using kelvane_launcher_native::backend::NativeBackend;
using namespace std::chrono_literals;

const std::string PREFIX(kelvane_build::product_bundle_prefix);

// Two releases of three apps; the last is known to the service alone.
std::vector<kelvane_demo::GenericApp> apps(int release) {
  const char* notes[] = {"1.0.0", "1.1.0"};
  const char* calendar[] = {"2.3.0", "2.4.0"};
  const char* studio[] = {"0.9.0", "1.0.0"};
  auto script = [](const std::string& v) { return "#!/bin/sh\necho " + v + "\n"; };
  return {
      {"ovnotes", "Orvik Notes.app", PREFIX + "notes", "Orvik Notes", notes[release], "Notes", script(notes[release])},
      {"ovcalendar", "Orvik Calendar.app", PREFIX + "calendar", "Orvik Calendar", calendar[release], "Calendar",
       script(calendar[release])},
      {"ovstudio", "Orvik Studio.app", PREFIX + "studio", "Orvik Studio", studio[release], "Studio",
       script(studio[release]), false}};
}

struct GenericDemo : ::testing::Test {
  // The demo's code-signing key, made as scripts/demo-lib.sh makes it; the
  // codesign stand-in trusts its public half.
  void SetUp() override {
    mode_support::use_generic_catalog();
    ASSERT_TRUE(nginx.ok());
    const std::string make = "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                             (keys / "codesign.pem").string() + "' 2>/dev/null && openssl pkey -in '" +
                             (keys / "codesign.pem").string() + "' -pubout -out '" + anchor().string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ::setenv("KELVANE_CODESIGN_ANCHOR", anchor().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("KELVANE_CODESIGN_ANCHOR"); }
  fs::path anchor() const { return keys / "codesign-anchor.pem"; }

  void publish(int release, bool code_signed = true) {
    kelvane_demo::CodeSigning signing;
    if (code_signed) signing = {keys / "codesign.pem", std::string(kelvane_build::signing_team)};
    kelvane_demo::publish_generic(site, www.path(), {"github-api", "github", FEED}, signing, apps(release),
                                  now() - 3600, now());
  }
  static constexpr const char* FEED = "v1/vandrel_apps/release_info";
  static std::int64_t now() { return kelvane_launcher_native::paths::now(); }

  // Without a platform, the one the program itself runs with.
  std::unique_ptr<NativeBackend> start(std::optional<core::platform::Platform> platform = std::nullopt) {
    // The tools stay the build's own: on this system our stand-ins, as the demo runs them.
    Config c = demo_mac::config(demo_mac::paths(folders.path()));
    c.http_options = kelvane_launcher_native::http::Options{};
    c.source_addresses = kelvane_launcher_native::source::Addresses{nginx.url("/github-api"), nginx.url("/github")};
    c.feed_address = nginx.url(std::string("/") + FEED);
    c.platform = platform;
    return std::make_unique<NativeBackend>([] {}, std::move(c));
  }

  // The latest answer of each product in one forced check.
  std::map<std::string, ev::ProductLatest> check(NativeBackend& backend) {
    backend.send(cmd::CheckForUpdates{true});
    std::map<std::string, ev::ProductLatest> out;
    for (auto& e : poll_support::until(
             backend, [](const Event& e) { return std::holds_alternative<ev::CheckFinished>(e); }, 60s)) {
      if (auto* p = std::get_if<ev::ProductLatest>(&e)) out[p->id] = *p;
    }
    return out;
  }

  ev::Outcome job(NativeBackend& backend, const core::protocol::Command& command, const std::string& id) {
    backend.send(command);
    return demo_mac::outcome(backend, id, 120s);
  }

  std::string bundle_version(const fs::path& app) {
    const std::string plist = test_support::read_file(app / "Contents/Info.plist");
    const std::string key = "<key>CFBundleShortVersionString</key><string>";
    const auto at = plist.find(key);
    if (at == std::string::npos) return "";
    return plist.substr(at + key.size(), plist.find('<', at + key.size()) - at - key.size());
  }

  test_support::TempDir keys;
  test_support::TempDir www;
  test_support::TempDir folders;
  // nginx's ETag is the file's time (in seconds) and size: the newer release
  // of a document, written within the same second at the same size, would
  // be answered as unchanged.
  servers::Nginx nginx{www.path(), "etag off;"};
  kt::SignedSite site{www.path(), nginx.url("")};
};

TEST_F(GenericDemo, ListsEveryAppWithABuildForTheProgramsPlatformAndEitherMac) {
  publish(0);
  using core::platform::Arch;
  using core::platform::Os;
  for (const auto given :
       {std::optional<core::platform::Platform>{}, std::optional(core::platform::Platform{Os::MacOs, Arch::X64}),
        std::optional(core::platform::Platform{Os::MacOs, Arch::Arm64})}) {
    auto backend = start(given);
    const core::platform::Platform platform = backend->platform();
    SCOPED_TRACE(platform.label());
    auto latest = check(*backend);
    // The feed's assets lie under the service's download address, which
    // this test build does not send to nginx: they are read for the address
    // the program was given, as the demo build gives it.
    const auto feed = core::feed::Feed::parse(test_support::read_file(www / FEED));
    ASSERT_TRUE(feed);
    const std::pair<const char*, bool> from_service[] = {{"ovnotes", false}, {"ovcalendar", false}, {"ovstudio", true}};
    for (const auto& [id, from_source] : from_service) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(latest.contains(id));
      EXPECT_EQ(latest[id].from_source, from_source) << "the feed answers for all but the last app";
      const auto* found = std::get_if<lr::Found>(&latest[id].latest);
      ASSERT_NE(found, nullptr);
      const auto* product = core::catalog::provider::current().find_product(id);
      core::release::Release release = found->release;
      if (!from_source) {
        const auto& app = feed->apps.at(id);
        ASSERT_TRUE(app.release);
        release = app.release->to_release(product->repo, std::nullopt, *found->release.version, nginx.url("/github"));
        EXPECT_EQ(release.tag, found->release.tag);
      }
      std::vector<std::string> prefixes{id};
      for (auto p : product->asset_prefixes) prefixes.emplace_back(p);
      const core::platform::PackageKind disk_image[] = {core::platform::PackageKind::Dmg};
      auto picked = core::platform::pick_asset(release, prefixes, platform, disk_image);
      ASSERT_TRUE(picked && picked->asset) << "a disk image for this computer";
      EXPECT_TRUE(picked->asset->sha256) << "with its digest";
    }
    // The products the demo does not publish are not asked about in vain:
    // nothing published, never a failure.
    for (const auto& [id, answer] : latest) EXPECT_FALSE(std::holds_alternative<lr::Failed>(answer.latest)) << id;
  }
}

TEST_F(GenericDemo, InstallsUpdatesAndUninstallsIntoTheTrash) {
  publish(0);
  auto backend = start();
  (void)check(*backend);
  const fs::path app = folders / "Applications" / "Orvik Studio.app";

  auto installed = job(*backend, cmd::InstallOrUpdate{"ovstudio"}, "ovstudio");
  ASSERT_TRUE(installed.result.ok()) << installed.result.error();
  EXPECT_EQ(bundle_version(app), "0.9.0");
  ASSERT_TRUE(backend->installed("ovstudio"));
  EXPECT_EQ(backend->installed("ovstudio")->version, core::version::parse("0.9.0"));

  // "bash scripts/run.sh publish-newer": the next check offers the update.
  publish(1);
  auto latest = check(*backend);
  ASSERT_TRUE(std::holds_alternative<lr::Found>(latest["ovstudio"].latest));
  EXPECT_EQ(std::get<lr::Found>(latest["ovstudio"].latest).release.tag, "v1.0.0");
  auto updated = job(*backend, cmd::InstallOrUpdate{"ovstudio"}, "ovstudio");
  ASSERT_TRUE(updated.result.ok()) << updated.result.error();
  EXPECT_EQ(bundle_version(app), "1.0.0");

  auto removed = job(*backend, cmd::Uninstall{"ovstudio"}, "ovstudio");
  ASSERT_TRUE(removed.result.ok()) << removed.result.error();
  EXPECT_FALSE(fs::exists(app));
  EXPECT_EQ(bundle_version(folders / "home/.local/share/Trash/files/Orvik Studio.app"), "1.0.0");
  EXPECT_FALSE(backend->installed("ovstudio"));
}

// The apps' code signatures are checked, not waved through: an app that the
// demo's key did not sign is refused, and nothing is placed.
TEST_F(GenericDemo, AnAppNotSignedForTheAnchorIsRefused) {
  publish(0, false);
  auto backend = start();
  (void)check(*backend);
  auto refused = job(*backend, cmd::InstallOrUpdate{"ovstudio"}, "ovstudio");
  ASSERT_FALSE(refused.result.ok());
  EXPECT_EQ(refused.result.error(), "the app isn't signed by its developer, so it wasn't installed");
  EXPECT_FALSE(fs::exists(folders / "Applications" / "Orvik Studio.app"));
}

}  // namespace
