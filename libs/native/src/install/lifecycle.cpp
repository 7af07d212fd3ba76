// Removing an installed app and starting one.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "install/installer_file.hpp"
#include "kelvane_launcher_native/detect.hpp"
#include "kelvane_launcher_native/install.hpp"
#include "kelvane_launcher_native/process.hpp"

namespace kelvane_launcher_native::install {

using kelvane_base::fail;
using kelvane_base::Result;
using kelvane_base::Status;
using kelvane_launcher_core::status::Origin;
namespace phase = kelvane_launcher_core::protocol::job_phase;

namespace {

// The removal of an app the launcher installed itself, by its record.
Status uninstall_product(const Catalog& catalog, const CatalogApp& product, const Record& record,
                         const paths::Paths& paths, const Progress& progress, const http::Stop* stop) {
  // The order of these checks matters. The id is tested first because it is later passed on with
  // the data folder, to store the pending note and to forget the product.
  std::string_view id = product.key;
  if (!safe_product_id(id)) return fail("Unsafe product identifier");
  if (process::is_running(record.path.string(), paths.tools, installer_file::asks_to_stop(stop))) {
    return fail("{} is running. Quit it, then try again.", product.name);
  }
  // The running check above is given the same stop and may have ended early because of it, so the
  // stop is asked again before anything is changed.
  if (auto s = installer_file::stopped(stop)) return *s;
  if (progress) progress(phase::Removing{});
  if (record.kind != PackageKind::Dmg) return fail("This package cannot be removed on this platform");
  // The record may be out of date, and another app may sit at that path by now. The bundle on the
  // disk has to read as this product before it is moved.
  if (!detect::macos::read_bundle(catalog, product, record.path)) {
    return fail("The installed bundle identity does not match");
  }
  // An empty note: the step leaves no history. A start after a kill finds
  // the note and, with the app gone from its place, finishes the removal.
  if (auto s = save_pending(id, paths.data, PendingNote{}); !s.ok()) return s;
  // The note is already stored at this point. When the move fails, the removal did not happen, so
  // the note is withdrawn and a later start has nothing to finish.
  if (auto s = macos::move_to_trash(record.path, paths); !s.ok()) {
    clear_pending(id, paths.data);
    return s;
  }
  // Step 5 marks the app moved with its record still there, and step 4 marks the record forgotten.
  // The numbers are labels for the hook, not an order.
  reached_step(5);
  // A failure here returns without clearing the note: the app is already gone from its place, so a
  // later start can still finish the job.
  if (auto s = forget_product(id, paths.data); !s.ok()) return s;
  reached_step(4);
  return kelvane_base::ok();
}

// Puts the product's name in front of a failed start's error and passes a success through
// unchanged.
Status started(const Status& s, const CatalogApp& product) {
  if (s.ok()) return s;
  return fail("Couldn't open {}: {}", product.name, s.error());
}

}  // namespace

Status uninstall(const CatalogApp& product, const Installed& installed,
                 const std::optional<Record>& record, const paths::Paths& paths,
                 const Progress& progress, const http::Stop* stop) {
  return uninstall(kelvane_launcher_core::catalog::provider::current(), product, installed, record,
                   paths, progress, stop);
}

// Chooses between two ways of removal. A branded catalog with a record goes through
// uninstall_product and its pending note; otherwise the origin of the found copy decides.
Status uninstall(const Catalog& catalog, const CatalogApp& product, const Installed& installed,
                 const std::optional<Record>& record, const paths::Paths& paths,
                 const Progress& progress, const http::Stop* stop) {
  if (catalog.branded && product.key == kTamselId) {
    if (!record) return macos::move_to_trash(installed.path, paths);
    // The roots themselves are not used here. An error in finding them ends the removal before any
    // check or change is made.
    if (auto r = ProductRoots::current(paths); !r.ok()) return r.error_value();
    return uninstall_product(catalog, product, *record, paths, progress, stop);
  }
  if (catalog.branded && record) {
    if (auto r = ProductRoots::current(paths); !r.ok()) return r.error_value();
    return uninstall_product(catalog, product, *record, paths, progress, stop);
  }
  switch (installed.origin) {
    case Origin::SystemBinary:
      return fail("{} was installed outside the launcher. Update or remove it the way it was "
                  "installed.",
                  product.name);
    case Origin::Managed:
    case Origin::Bundle:
    case Origin::WindowsInstaller:
    case Origin::AppImage:
      if (process::is_running(installed.path, paths.tools, installer_file::asks_to_stop(stop))) {
        return fail("{} is running. Quit it, then try again.", product.name);
      }
      if (auto s = installer_file::stopped(stop)) return *s;
      if (installed.origin == Origin::Managed || installed.origin == Origin::Bundle) {
        return macos::move_to_trash(installed.path, paths);
      }
      // WindowsInstaller and AppImage copies get this far only to be refused below, but a running
      // one is first reported as running.
      break;
    default: break;
  }
  auto origin_label = kelvane_launcher_core::status::label(installed.origin);
  return fail("{} can't be removed from here", origin_label.value_or("This copy"));
}

Status launch(const CatalogApp& product, const Installed& installed, const paths::Paths& paths) {
  return launch(kelvane_launcher_core::catalog::provider::current(), product, installed, paths);
}

// A recorded product of a branded catalog is started by its record. Without a record, the origin
// and then the shape of the path decide how to start it.
Status launch(const Catalog& catalog, const CatalogApp& product, const Installed& installed,
              const paths::Paths& paths) {
  // The error goes back as it is here, without the "Couldn't open" text that started() adds on the
  // paths below.
  if (catalog.branded && product.key == kTamselId) return process::open_watched(installed.path, paths.tools);
  if (catalog.branded) {
    auto m = manifest::Manifest::read(paths.data / manifest::MANIFEST_FILE);
    if (auto it = m.apps.find(std::string(product.key)); it != m.apps.end()) {
      return launch_product(product, it->second, {}, paths);
    }
  }
  switch (installed.origin) {
    case Origin::Bundle: return started(process::open_watched(installed.path, paths.tools), product);
    case Origin::Flatpak: {
      process::Command command = process::flatpak_command(paths.tools);
      command.arg("run").arg(catalog.bundle_id(product.key));
      return started(process::spawn_detached(std::move(command)), product);
    }
    default: break;
  }
  fs::path path(installed.path);
  // "/Applications/Foo.app" has the extension ".app" and is opened as a bundle. A file named just
  // ".app" has no extension and is treated as a program below.
  if (path.extension() == ".app" && !path.stem().empty()) {
    return started(process::open_watched(installed.path, paths.tools), product);
  }
  std::error_code ec;
  // A path that cannot be examined also answers false here, so it gets the same message as a
  // missing one.
  if (!fs::exists(path, ec)) {
    return fail("{} isn't where it was installed ({})", product.name, installed.path);
  }
  return started(process::launch_binary(path, {}, paths.tools), product);
}

Status launch_product(const CatalogApp& product, const Record& record,
                      const std::vector<std::string>& args, const paths::Paths& paths) {
  if (!safe_product_id(product.key)) return fail("Unsafe product identifier");
  std::error_code ec;
  if (!fs::exists(record.path, ec)) return fail("{} is no longer installed", product.name);
  if (record.kind == PackageKind::Dmg) {
    process::Command command(paths.tools.open_app);
    command.arg(record.path.string());
    // The opener hands whatever follows "--args" to the app instead of reading it itself, so the
    // word is added only when there is something to hand over.
    if (!args.empty()) {
      command.arg("--args");
      for (const auto& a : args) command.arg(a);
    }
    process::clean_appimage_env(command);
    // A launch runs on a worker, which can wait to hear that "open" found
    // nothing to run: the user would otherwise press Open and see nothing.
    return started(process::spawn_watched(std::move(command), process::OPENER_WATCH), product);
  }
  return process::launch_binary(record.path, args, paths.tools);
}

}  // namespace kelvane_launcher_native::install
