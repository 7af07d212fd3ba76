// Writes the demo's signed download site into a folder that nginx serves on
// 127.0.0.1: the built-in channel with a few small apps, their manifests and
// notes in English and Arabic, the discovery document, the core repository,
// the Tamsel index and installer catalog, a user repository with its own
// key and channel, and the products' pictures that this build's catalog
// lists (drawn by pictures.cpp). For the generic program it also writes
// the release-information feed and the source-hosting service's release
// documents and downloads, at the addresses this build gives them. Every
// run writes the same files for the same release (images are built byte
// for byte alike), signed afresh for a fresh trust window, so running it
// again is always safe.
//
//   kelvane-demo-channel --root DIR --base https://127.0.0.1:PORT --keys DIR
//                        [--release 1|2] [--big-mib N]
//
// Without "--release" it signs afresh the release the site holds (1 for a
// new site). It prints the release and what the user enters to add the
// demo repository, so that the scripts need nothing else to read its state.
// "--keys" holds "builtin.pem", the P-256 key whose public half the demo
// build carries, and "codesign.pem", the P-256 key the generic program's
// apps are code-signed with (both made by scripts/run.sh before the build
// is configured);
// the user repository's Ed25519 key is made there on the first run.
// "--release 2" publishes every app's newer release. "--big-mib N" adds an
// app whose disk image is N MiB (for the install benchmark).
#include "kelvane_native_testing/signed_channel.hpp"
#include "demo_tamsel.hpp"
#include "generic_site.hpp"
#include "pictures.hpp"

#include "kelvane_launcher_core/catalog/orvik.hpp"

#include <kelvane_build/settings.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
using Json = nlohmann::ordered_json;

// How long a published document stays valid: long enough that a demo left
// for weeks still starts; every run signs afresh anyway.
constexpr std::int64_t kValidity = 90LL * 24 * 3600;

struct DemoApp {
  std::string id;      // product identifier
  std::string folder;  // app bundle folder in the image
  std::string bundle_id;
  std::string name;
  std::string versions[2];
  std::string notes_en[2];
  std::string notes_ar[2];
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What a demo app does when it is opened: says so, and stays a few seconds
// so that the launcher can see it running.
std::string app_script(const std::string& name, const std::string& version) {
  return "#!/bin/sh\n"
         "echo \"" + name + " " + version + " (demo app) is running\" >&2\n"
         "sleep 8\n";
}

// The machine profile's platforms: a demo app is offered for both Mac
// architectures, so whichever this computer reports finds its build.
const char* const kPlatforms[] = {"macos-x64", "macos-arm64"};

void add_app(kt::SignedSite& site, std::string_view prefix, const DemoApp& app, int release) {
  for (const char* platform : kPlatforms) {
    kt::Build b;
    b.product = app.id;
    b.platform = platform;
    b.version = app.versions[release];
    b.revision = 1;
    b.file = app.id + "-" + b.version + ".dmg";
    // The app names its build as the launcher does ("1.1.0 r1"); its bundle
    // carries the upstream version and, below, the machine version.
    b.app = {app.folder, app.bundle_id, b.version,
             app_script(app.name, b.version + " r" + std::to_string(b.revision))};
    // The launcher compares the installed bundle's build version with the
    // channel's; an app that carried only its upstream version would read as
    // out of date right after its install.
    b.app.build_version = kt::machine_version(b);
    b.notes = {{"en", app.notes_en[release]}, {"ar", app.notes_ar[release]}};
    b.published = now() - (release == 0 ? 14 * 24 * 3600 : 3600);
    site.add_build(prefix, b);
  }
}

// Every picture the built-in catalog lists (this build's own features and
// pictures), where the launcher fetches it: "{folder}/{product}/{name}.jpg".
void publish_pictures(kt::SignedSite& site) {
  const auto& catalog = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
  for (const auto& details : catalog.details) {
    for (std::size_t i = 0; i < details.pictures.size(); ++i) {
      const auto& picture = details.pictures[i];
      site.write(std::string(catalog.picture_folder) + "/" + std::string(details.key) + "/" +
                     std::string(picture.name) + ".jpg",
                 kelvane_demo::picture_jpeg(details.key, picture.name, picture.caption, i));
    }
  }
}

// An app whose image is `mib` MiB of incompressible bytes.
void add_big_app(kt::SignedSite& site, int mib) {
  kt::Build b;
  b.product = "ovlens";
  b.platform = "macos-x64";
  b.version = "1.0.0";
  b.file = "ovlens-1.0.0.dmg";
  b.app = {"Orvik Lens.app", std::string(kelvane_build::product_bundle_prefix) + "lens", "1.0.0",
           app_script("Orvik Lens", "1.0.0")};
  std::mt19937_64 random(20);
  std::string payload(static_cast<std::size_t>(mib) * 1024 * 1024, '\0');
  for (std::size_t i = 0; i + 8 <= payload.size(); i += 8) {
    std::uint64_t v = random();
    std::memcpy(payload.data() + i, &v, 8);
  }
  b.app.marker = app_script("Orvik Lens", "1.0.0") + "# " + payload;
  b.app.build_version = kt::machine_version(b);
  for (const char* platform : kPlatforms) {
    b.platform = platform;
    site.add_build("", b);
  }
}

kt::Ed25519Key user_key(const fs::path& keys) {
  fs::path file = keys / "extras.ed25519";
  if (fs::exists(file)) return kt::Ed25519Key::from_seed(read_file(file));
  auto key = kt::Ed25519Key::generate();
  write_file(file, key.seed());
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  return key;
}

// The core repository lists what the launcher has built in, with the build's
// addresses (which point at this server); its icons are the built-in ones.
void publish_core(kt::SignedSite& site, const kt::Signer& sign, const fs::path& icons) {
  Json records = Json::parse(kelvane_launcher_core::catalog::provider::orvik::SNAPSHOT_JSON);
  for (auto& r : records) {
    r.erase("repo_id");
    std::string id = r["id"];
    site.write("repo/icons/" + id + ".svg", read_file(icons / (id + ".svg")));
  }
  kt::RepositoryOptions o;
  o.created = now() - 60;
  o.expires = now() + kValidity;
  o.publisher = "Orvik";
  o.name = {{"Orvik repository", "مستودع Orvik"}};
  site.publish_repository_records("repo/orvik.json", "orvik", records.dump(), sign, o);
}

void publish_tamsel(kt::SignedSite& site, const kt::Signer& sign, const fs::path& scratch) {
  std::vector<kt::TamselInstallerSpec> specs;
  for (const char* platform : kPlatforms) {
    kt::TamselInstallerSpec spec;
    spec.platform = platform;
    spec.version = "3.1.0";
    spec.kind = "dmg";
    spec.file = "tamsel-3.1.0.dmg";
    spec.content =
        kt::make_image(scratch / "tamsel.dmg", {kelvane_demo::tamsel_app("3.1.0", app_script("Tamsel", "3.1.0"))});
    spec.published = now() - 7 * 24 * 3600;
    specs.push_back(spec);
  }
  fs::remove(scratch / "tamsel.dmg");
  site.publish_tamsel(specs, sign, now() - 60, now() + kValidity);
}

// The path of a build address under the site (without its "/"), or nothing
// when the build sends that address elsewhere (it was not configured for the
// demo).
std::optional<std::string> site_path(const kt::SignedSite& site, std::string_view address) {
  const std::string base = site.url("");
  if (address.size() + 1 == base.size() && base.starts_with(address)) return std::string();
  if (!address.starts_with(base)) return std::nullopt;
  return std::string(address.substr(base.size()));
}

// The generic program's feed and source-hosting releases of the built-in
// channel's apps; the last app is left to the service alone, as a product
// the feed does not know yet.
void publish_generic(const kt::SignedSite& site, const fs::path& scratch, const fs::path& keys,
                     const std::vector<DemoApp>& apps, int release) {
  const auto api = site_path(site, kelvane_build::github_api);
  const auto web = site_path(site, kelvane_build::github_web);
  // The program's own feed address, which the demo build puts on this server.
  const auto feed =
      site_path(site, "https://" + std::string(kelvane_build::feed_host) + "/v1/vandrel_apps/release_info");
  if (!api || !web || !feed) {
    std::cerr << "kelvane-demo-channel: this build's feed and source-hosting addresses are not on " << site.url("")
              << ", so the generic program's releases are not written\n";
    return;
  }
  std::vector<kelvane_demo::GenericApp> generic;
  for (const auto& app : apps) {
    const std::string& version = app.versions[release];
    generic.push_back({app.id, app.folder, app.bundle_id, app.name, version, app.notes_en[release],
                       app_script(app.name, version), &app != &apps.back()});
  }
  // Signed as the maker's team signs its apps, with the demo's own key in
  // place of Apple's certificates (the codesign stand-in trusts its public
  // half where the demo runs).
  kelvane_demo::CodeSigning signing{keys / "codesign.pem", std::string(kelvane_build::signing_team)};
  if (!fs::exists(signing.key)) {
    std::cerr << "kelvane-demo-channel: no " << signing.key.string()
              << ", so the generic program's apps are not signed and it will refuse them\n";
    signing.key.clear();
  }
  kelvane_demo::publish_generic(site, scratch, {*api, *web, *feed}, signing, generic,
                                now() - (release == 0 ? 14 * 24 * 3600 : 3600), now());
}

int usage() {
  std::cerr << "usage: kelvane-demo-channel --root DIR --base URL --keys DIR [--release 1|2] [--big-mib N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root, keys;
  std::string base;
  int release = 0;  // 0: the one the site holds
  int big_mib = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--root") root = value();
    else if (a == "--base") base = value();
    else if (a == "--keys") keys = value();
    else if (a == "--release") release = std::atoi(value().c_str());
    else if (a == "--big-mib") big_mib = std::atoi(value().c_str());
    else return usage();
  }
  if (root.empty() || base.empty() || keys.empty() || release < 0 || release > 2 || big_mib < 0) {
    return usage();
  }
  try {
    if (release == 0) {
      release = 1;
      if (fs::exists(root / "demo.json")) release = Json::parse(read_file(root / "demo.json")).value("release", 1);
      if (release != 1 && release != 2) release = 1;
    }
    const kt::P256Key builtin = kt::P256Key::from_pem(keys / "builtin.pem");
    if (builtin.public_b64() != kelvane_build::builtin_public_key ||
        builtin.key_id() != kelvane_build::builtin_key_id) {
      std::cerr << "kelvane-demo-channel: " << (keys / "builtin.pem").string()
                << " is not the key this build carries; configure the build with it\n";
      return 1;
    }
    const kt::Ed25519Key extras = user_key(keys);
    const kt::Signer sign_builtin = kt::signer(builtin);
    const kt::Signer sign_extras = kt::signer(extras);
    kt::SignedSite site(root, base);
    const int r = release - 1;
    const std::string prefix = std::string(kelvane_build::product_bundle_prefix);

    // The built-in channel: three of the built-in catalog's apps, and one
    // the discovery document announces before the channel carries it.
    const std::vector<DemoApp> apps{
        {"ovnotes", "Orvik Notes.app", prefix + "notes", "Orvik Notes", {"1.0.0", "1.1.0"},
         {"First demo release of Orvik Notes.", "Orvik Notes 1.1: notes can be pinned to the top."},
         {"الإصدار التجريبي الأول من Orvik Notes.", "Orvik Notes 1.1: يمكن تثبيت الملاحظات في الأعلى."}},
        {"ovcalendar", "Orvik Calendar.app", prefix + "calendar", "Orvik Calendar", {"2.3.0", "2.4.0"},
         {"Orvik Calendar 2.3 for the demo.", "Orvik Calendar 2.4: a week view that starts on any day."},
         {"Orvik Calendar 2.3 للعرض التجريبي.", "Orvik Calendar 2.4: عرض أسبوعي يبدأ من أي يوم."}},
        {"ovstudio", "Orvik Studio.app", prefix + "studio", "Orvik Studio", {"0.9.0", "1.0.0"},
         {"Orvik Studio 0.9, a preview.", "Orvik Studio 1.0: the first full release."},
         {"Orvik Studio 0.9، نسخة أولية.", "Orvik Studio 1.0: أول إصدار كامل."}},
    };
    for (const auto& app : apps) add_app(site, "", app, r);
    if (big_mib > 0) add_big_app(site, big_mib);
    site.publish_index("", sign_builtin, {now() - 60, now() + kValidity});
    Json discovery{{"schema", 1}, {"releases", Json::array()}};
    for (const auto& app : apps) discovery["releases"].push_back({{"product", app.id}, {"channel", "beta"}});
    discovery["releases"].push_back({{"product", "ovsound"}, {"channel", "beta"}});
    site.write_discovery("", discovery.dump());

    publish_core(site, sign_builtin, KELVANE_CORE_ICONS);
    publish_pictures(site);
    publish_tamsel(site, sign_builtin, root);
    publish_generic(site, root, keys, apps, r);

    // The user repository: its own key, its own channel, one app.
    const DemoApp sketch{"sketchpad", "Sketchpad.app", "org.demo.sketchpad", "Sketchpad", {"3.0.0", "3.1.0"},
                         {"Sketchpad 3.0 from the demo repository.", "Sketchpad 3.1: layers."},
                         {"Sketchpad 3.0 من المستودع التجريبي.", "Sketchpad 3.1: طبقات."}};
    add_app(site, "extras", sketch, r);
    site.publish_index("extras", sign_extras, {now() - 60, now() + kValidity});
    kt::Product product;
    product.id = sketch.id;
    product.name = sketch.name;
    product.app_id = sketch.bundle_id;
    product.channel_index = site.index_url("extras");
    product.category = {"Creative", "إبداع"};
    product.tagline = {"A sketchbook from the demo repository", "دفتر رسم من المستودع التجريبي"};
    kt::RepositoryOptions o;
    o.created = now() - 60;
    o.expires = now() + kValidity;
    o.publisher = "Demo publisher";
    o.name = {{"Demo extras", "إضافات تجريبية"}};
    const std::string repo_url = site.publish_repository("repo/extras.json", "extras", {product}, sign_extras, o);

    site.write("index.html",
               "<!doctype html><meta charset=utf-8><title>Orvik demo</title>"
               "<p>The demo's web site, served on this computer.</p>\n");

    // What the user needs to add the repository in the settings.
    Json state{{"release", release},
               {"base", base},
               {"user_repository", {{"url", repo_url}, {"public_key", extras.public_b64()}}}};
    write_file(root / "demo.json", state.dump(2) + "\n");
    std::cout << "Orvik demo: signed channel at " << base << " (the " << (release == 1 ? "first" : "newer")
              << " release of every app, signed until " << (now() + kValidity) << ").\n"
              << "  Add the demo repository in Settings > Repositories:\n"
              << "    address    " << repo_url << "\n"
              << "    public key " << extras.public_b64() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kelvane-demo-channel: " << e.what() << "\n";
    return 1;
  }
}
