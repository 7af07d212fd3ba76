/*
 * Builds what an install test runs against. App specs become bundle folders, bundles are packed
 * into one image, and the image's measured size and digest go into an asset that release_of wraps
 * in a release. FakeMac points the launcher's paths and tools into a temporary folder, where three
 * environment variables name the tool log, the state folder and the list of running apps. Tests
 * then read the log back and tell bundle copies apart by their marker text.
 */
#pragma once
// A scratch Mac for the install tests: fake system tools from
// fixtures/install, application folders, a home folder with its Trash, and
// "disk images" made as tar files holding app bundles with real Info.plist
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kelvane_base/digest.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_launcher_native/process.hpp"
#include "servers.hpp"
#include "test_support.hpp"

namespace install_support {

namespace fs = std::filesystem;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::release::Release;

inline fs::path fixtures() { return fs::path(KELVANE_TEST_FIXTURES) / "install"; }

// Collects the command's standard output through popen. The exit status is dropped and a failed
// popen gives an empty string, so a caller sees a failure only in what is missing from the output.
inline std::string shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Inside single quotes the shell has no escape for a single quote, so each one closes the quoting,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
inline std::string quote(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The digest as sha256sum(1) computes it: a reference we did not write.
inline std::string sha256sum(const fs::path& file) {
  std::string out = shell("sha256sum " + quote(file));
  return out.substr(0, 64);
}

// Describes one bundle for write_app. An unset team, a false quarantine or an empty bundle_id
// leaves the matching file out of the bundle.
struct AppSpec {
  std::string folder;     // "Orvik Notes.app"
  std::string bundle_id;  // empty: no Info.plist at all
  std::string version = "2.1.0";
  std::optional<std::string> team{};  // code-signature marker
  bool quarantine = false;
  bool symlink = false;  // the entry is a link to a bundle kept elsewhere in the image
  std::string marker = "build";  // content of Contents/MacOS/binary, to tell copies apart
};

inline void write_info_plist(const fs::path& app, const AppSpec& spec) {
  if (spec.bundle_id.empty()) return;
  test_support::write_file(
      app / "Contents" / "Info.plist",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "  <key>CFBundleIdentifier</key><string>" + spec.bundle_id + "</string>\n"
      "  <key>CFBundleShortVersionString</key><string>" + spec.version + "</string>\n"
      "  <key>CFBundleVersion</key><string>" + spec.version + "</string>\n"
      "</dict>\n</plist>\n");
}

inline void write_app(const fs::path& app, const AppSpec& spec) {
  fs::create_directories(app / "Contents" / "MacOS");
  write_info_plist(app, spec);
  test_support::write_file(app / "Contents" / "MacOS" / "binary", spec.marker);
  if (spec.team) test_support::write_file(app / "Contents" / ".fake-team", *spec.team);
  if (spec.quarantine) test_support::write_file(app / ".fake-quarantine", "0081;5f0c;Safari;");
}

struct Image {
  fs::path path;
  Asset asset;
};

// A tar file standing in for a disk image, with its asset record.
inline Image make_image(const fs::path& dir, const std::string& name,
                        const std::vector<AppSpec>& apps) {
  // The staging folder carries the image's name, so two images made in one folder don't mix. It is
  // cleared first, or leftovers would be packed too.
  fs::path staging = dir / ("staging-" + name);
  fs::remove_all(staging);
  fs::create_directories(staging);
  for (const auto& spec : apps) {
    if (spec.symlink) {
      write_app(staging / ".hidden" / spec.folder, spec);
      // The link target is relative, so it still leads into the image wherever the archive is
      // unpacked.
      fs::create_directory_symlink(fs::path(".hidden") / spec.folder, staging / spec.folder);
    } else {
      write_app(staging / spec.folder, spec);
    }
  }
  Image image;
  image.path = dir / name;
  // With -C the entries are named relative to the staging folder, which puts the bundles at the
  // top level of the image.
  shell("tar -cf " + quote(image.path) + " -C " + quote(staging) + " .");
  fs::remove_all(staging);
  image.asset.name = name;
  // Size and digest must be taken after tar has finished, because downloads are checked against
  // them.
  image.asset.size = fs::file_size(image.path);
  // A test that downloads has to replace this URL; one that installs from the local path can leave
  // it.
  image.asset.url = servers::unreachable_url("/" + name);
  image.asset.sha256 = sha256sum(image.path);
  return image;
}

// The tag gets a leading v and the version is parsed from the bare text: 1.0.0 gives the tag
// v1.0.0.
inline Release release_of(const std::string& version, const Asset& asset) {
  Release r;
  r.tag = "v" + version;
  r.version = kelvane_launcher_core::version::parse(version);
  r.name = "Release " + version;
  r.html_url = "https://example.invalid/releases/" + version;
  r.assets = {asset};
  return r;
}

inline const CatalogApp& product(std::string_view key) {
  const auto* p = kelvane_launcher_core::catalog::provider::current().find_product(key);
  EXPECT_NE(p, nullptr) << key;
  return *p;
}

inline std::string bundle_id(std::string_view key) {
  return kelvane_launcher_core::catalog::provider::current().bundle_id(key);
}

inline std::string read_marker(const fs::path& app) {
  return test_support::read_file(app / "Contents" / "MacOS" / "binary");
}

// Fake tools and scratch roots, carried by paths(), and a log of every tool
// call. The home folder holds a macOS Trash; the desktop's is made on use.
class FakeMac {
 public:
  FakeMac()
      : log_env_("FAKE_MAC_LOG", (dir_ / "tools.log").string()),
        state_env_("FAKE_MAC_STATE", (dir_ / "state").string()),
        running_env_("FAKE_RUNNING", (dir_ / "running").string()) {
    fs::create_directories(dir_ / "state");
    fs::create_directories(applications());
    fs::create_directories(home() / ".Trash");
    kelvane_launcher_native::process::ToolPaths tools;
    tools.hdiutil = (fixtures() / "hdiutil").string();
    tools.ditto = (fixtures() / "ditto").string();
    tools.codesign = (fixtures() / "codesign").string();
    tools.xattr = (fixtures() / "xattr").string();
    tools.pgrep = (fixtures() / "pgrep").string();
    tools.open = (fixtures() / "open").string();
    tools.open_app = tools.open;
    tools.flatpak_info = (dir_ / "no-flatpak-info").string();
    // One millisecond per unit keeps attach waits short in tests. The setting isn't part of
    // paths_, so the destructor has to put 1000 back.
    kelvane_launcher_native::install::set_attach_wait_unit(std::chrono::milliseconds(1));
    paths_.data = dir_ / "data";
    paths_.cache = dir_ / "cache";
    paths_.install_roots.applications = applications();
    paths_.install_roots.system_home = false;
    paths_.install_roots.home = home();
    paths_.tools = tools;
  }
  ~FakeMac() {
    kelvane_launcher_native::install::set_attach_wait_unit(std::chrono::milliseconds(1000));
  }

  const fs::path& dir() const { return dir_.path(); }
  fs::path applications() const { return dir_ / "Applications"; }
  fs::path home() const { return dir_ / "home"; }
  // Where an uninstalled app lands: the macOS Trash, or the "files" folder
  // of the desktop's, by the paths' roots.
  fs::path trash() const {
    // The constructor sets no Trash kind, so the default of InstallRoots decides unless a test
    // changes it.
    if (paths_.install_roots.trash == kelvane_launcher_native::paths::InstallRoots::Trash::MacOs) {
      return home() / ".Trash";
    }
    return home() / ".local/share/Trash/files";
  }
  kelvane_launcher_native::paths::Paths& paths() { return paths_; }

  // Each call as "tool<TAB>arg<TAB>arg".
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "tools.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Matches the whole tool name: followed by a tab, or alone when the tool got no arguments.
  // Asking for "open" doesn't return a line that begins with "opener".
  std::vector<std::string> calls_of(const std::string& tool) const {
    std::vector<std::string> out;
    for (auto& c : calls()) {
      if (c.rfind(tool + "\t", 0) == 0 || c == tool) out.push_back(c);
    }
    return out;
  }
  // The state folder is made again at once, because FAKE_MAC_STATE still names it.
  void clear_calls() { fs::remove(dir_ / "tools.log"); fs::remove_all(dir_ / "state"); fs::create_directories(dir_ / "state"); }

  // Appends, so several paths can count as running at once.
  void set_running(const std::string& path) {
    std::ofstream out(dir_ / "running", std::ios::app);
    out << kelvane_launcher_native::process::escape_pattern(path) << "\n";
  }

  // Mount folders left in the cache folder.
  std::vector<fs::path> mounts() const {
    std::vector<fs::path> out;
    // With an error code, a cache folder that doesn't exist yet gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(paths_.cache, ec)) {
      if (e.path().filename().string().rfind("mount-", 0) == 0) out.push_back(e.path());
    }
    return out;
  }

 private:
  // Stays the first member: the variables below are built from its path, and members are
  // initialised in the order they are declared.
  test_support::TempDir dir_;
  test_support::ScopedEnv log_env_;
  test_support::ScopedEnv state_env_;
  test_support::ScopedEnv running_env_;
  kelvane_launcher_native::paths::Paths paths_;
};

// Builds an expected line in the form calls() returns: {"open", "-R", "/x"} becomes open, -R and
// /x with a tab between them.
inline std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\t';
    out += p;
  }
  return out;
}

}  // namespace install_support
