/*
 * Finds out which launcher copy is running, which version it counts as, and whether an update to a
 * given release was recorded recently. The executable's path is resolved and climbed to an
 * enclosing .app directory, whose identifier must match the catalog before it counts as an
 * install. The version comes from the first source that yields one, ending in a fixed fallback.
 * The update record is a small text file in the data folder, and reading it changes nothing on
 * disk.
 */
#include "kelvane_launcher_native/self_update.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "kelvane_base/stored_file.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/manifest.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::self_update {

namespace version = kelvane_launcher_core::version;
namespace provider = kelvane_launcher_core::catalog::provider;

// The lambda's explicit reference return type matters: with a deduced type it would return a copy,
// and the reference handed out here would dangle. The result lives as long as the install passed
// in.
const fs::path& path_of(const Install& install) {
  return std::visit([](const auto& i) -> const fs::path& { return i.path; }, install);
}

PackageKind kind_of(const Install& install) {
  struct {
    PackageKind operator()(const AppBundle&) const { return PackageKind::Dmg; }
    PackageKind operator()(const Msi&) const { return PackageKind::Msi; }
    PackageKind operator()(const Portable&) const { return PackageKind::PortableZip; }
    PackageKind operator()(const AppImage&) const { return PackageKind::AppImage; }
    PackageKind operator()(const Package& p) const { return p.kind; }
  } kind;
  return std::visit(kind, install);
}

std::string_view label_of(const Install& install) {
  return kelvane_launcher_core::platform::label(kind_of(install));
}

// Climbs from the path itself and returns the nearest component ending in ".app":
// /Applications/X.app/Contents/MacOS/x gives /Applications/X.app. A name that is just ".app"
// doesn't count, and case matters.
std::optional<fs::path> bundle_ancestor(const fs::path& path) {
  fs::path p = path;
  while (!p.empty()) {
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    if (name != ".." && dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "app") return p;
    fs::path parent = p.parent_path();
    // The root is its own parent, so an absolute path outside a bundle would loop forever without
    // this.
    if (parent == p) break;
    p = parent;
  }
  return std::nullopt;
}

std::optional<Install> current_for(const fs::path& executable, const provider::Catalog& catalog) {
  auto bundle = bundle_ancestor(executable);
  if (!bundle) return std::nullopt;
  auto info = detect::read_info_strings(*bundle);
  if (!info) return std::nullopt;
  auto id = info->find("CFBundleIdentifier");
  if (id == info->end() || id->second != catalog.bundle_id(catalog.launcher.key)) return std::nullopt;
  return Install{AppBundle{*bundle}};
}

std::optional<Install> current() {
  auto exe = paths::executable_path();
  if (!exe.ok()) return std::nullopt;
  std::error_code ec;
  // Resolving links first lets a launcher started through a symlink outside its bundle still find
  // that bundle.
  fs::path resolved = fs::canonical(*exe, ec);
  if (ec) return std::nullopt;
  return current_for(resolved, provider::current());
}

namespace {

std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return r;
}

}  // namespace

version::Version current_version_for(const provider::Catalog& catalog, const std::optional<fs::path>& executable,
                                     const std::optional<fs::path>& data_folder) {
  if (const char* pretend = std::getenv("KELVANE_LAUNCHER_PRETEND_VERSION")) {
    if (kelvane_base::text::is_valid_utf8(pretend)) {
      // An override that doesn't parse is ignored, and the lookup goes on as if it were unset.
      if (auto v = version::parse(pretend)) return *v;
    }
  }
  if (!catalog.branded) return version::parse(kelvane_build::display_version).value_or(version::Version{});

  if (executable) {
    if (auto bundle = bundle_ancestor(*executable)) {
      auto found = detect::macos::read_bundle(catalog, catalog.launcher, *bundle);
      if (found && found->version) return *found->version;
    }
  }
  std::optional<fs::path> target;
  // An AppImage runs from a temporary mount, so its executable path wouldn't match the recorded
  // file; APPIMAGE names the file itself.
  if (const char* appimage = std::getenv("APPIMAGE")) target = fs::path(appimage);
  else target = executable;

  if (data_folder) {
    auto manifest = manifest::Manifest::read(*data_folder / manifest::MANIFEST_FILE);
    auto rec = manifest.apps.find(std::string(catalog.launcher.key));
    if (rec != manifest.apps.end()) {
      struct stat st{};
      bool regular = ::stat(rec->second.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      auto a = resolved(rec->second.path);
      auto b = target ? resolved(*target) : std::nullopt;
      // Two unresolvable paths compare as equal here, so it is the regular-file test that keeps a
      // missing file from matching.
      bool same = (!a && !b) || (a && b && *a == *b);
      if (regular && same) {
        if (auto v = version::parse(rec->second.version)) return *v;
      }
    }
  }
  // Dereferenced without a check, so the constant must stay parseable.
  return *version::parse(kSignedFallbackVersion);
}

version::Version current_version() {
  std::optional<fs::path> exe;
  if (auto e = paths::executable_path(); e.ok()) exe = *e;
  std::optional<fs::path> data;
  if (auto p = paths::Paths::create(); p.ok()) data = p->data;
  return current_version_for(provider::current(), exe, data);
}

bool just_updated_to(const fs::path& data_folder, const kelvane_launcher_core::release::Release& release,
                     std::int64_t now) {
  // Two short lines; whatever follows the first 4 KiB is not a record of ours.
  auto file = kelvane_base::stored_file::read_head(data_folder / RECORD_FILE, 4096);
  if (!file.read()) return false;
  const std::string& text = file.bytes;
  if (!kelvane_base::text::is_valid_utf8(text)) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && lines.size() < 2) {
    auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // "v1.2\r\n" yields "v1.2". A last line without a newline keeps its '\r' and then fails the
    // digit check.
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (lines.size() < 2) return false;
  const std::string& second = lines[1];
  std::string_view digits = second;
  // One sign is skipped for the digit check only: "-5" passes and "+-5" doesn't. The number is
  // parsed from the whole line, sign included.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
  auto t = http::parse_i64(second);
  if (!t) return false;
  if (lines[0] != release.tag) return false;
  // A time in the future counts as recent.
  if (*t >= now) return true;
  // Here the recorded time is below now, so the unsigned difference is exact, while a signed one
  // could overflow for a hugely negative record.
  return static_cast<unsigned long long>(now) - static_cast<unsigned long long>(*t) <
         static_cast<unsigned long long>(kRecordLifetime);
}

bool just_updated_to(const fs::path& data_folder, const kelvane_launcher_core::release::Release& release) {
  return just_updated_to(data_folder, release, paths::now());
}

}  // namespace kelvane_launcher_native::self_update
