#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "kelvane_base/digest.hpp"
#include "kelvane_base/io.hpp"
#include "kelvane_launcher_native/install.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;

namespace {

std::string sys_error(int err) { return std::generic_category().message(err); }

bool hex64(const std::optional<std::string>& s) {
  return s && s->size() == 64 && std::all_of(s->begin(), s->end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

Result<ProductRoots> ProductRoots::current(const paths::Paths& paths) {
  auto home = home_folder(paths);
  if (!home) return fail("No per-user application data folder");
  fs::path support = *home / "Library" / "Application Support";
  return ProductRoots{support / "orvik" / "apps", support / "applications"};
}

Status verify_product_artifact(const Asset& asset, const fs::path& file) {
  if (!hex64(asset.sha256)) return fail("Missing valid SHA-256");
  if (asset.size == 0 || !kelvane_launcher_core::release::valid_file_name(asset.name)) {
    return fail("Missing artifact size or unsafe filename");
  }
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return fail("{}", sys_error(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != asset.size) {
    return fail("Artifact size mismatch or unsafe file; installation refused");
  }
  // O_NOFOLLOW: the name must not have turned into a link since the check.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("{}", sys_error(errno));
  kelvane_base::Sha256 hasher;
  std::vector<char> buf(65'536);
  std::uint64_t total = 0;
  while (true) {
    ssize_t n = kelvane_base::io::read_some(fd, buf.data(), buf.size());
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail("{}", sys_error(err));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    hasher.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  std::string digest = kelvane_base::to_hex(hasher.finish());
  if (total != asset.size || digest != lower(*asset.sha256)) {
    return fail("Artifact SHA-256 mismatch; installation refused");
  }
  return kelvane_base::ok();
}

Result<Record> place_product(const CatalogApp& product, const Release& release, const Asset& asset,
                             PackageKind kind, const fs::path& file,
                             const std::optional<Installed>& installed, const paths::Paths& paths,
                             const macos::BeforePlacing& before_placing) {
  if (auto s = verify_product_artifact(asset, file); !s.ok()) return s.error_value();
  if (kind != PackageKind::Dmg) {
    return fail("{} isn't supported on this system", kelvane_launcher_core::platform::label(kind));
  }
  auto app = macos::install_dmg(product, file, installed, paths, macos::AppExpectation{}, before_placing);
  if (!app.ok()) return app.error_value();
  Record r;
  r.version = release.version_label();
  r.kind = PackageKind::Dmg;
  r.path = *app;
  r.installed_at = paths::now();
  r.needs_root = false;
  return r;
}

}  // namespace kelvane_launcher_native::install
