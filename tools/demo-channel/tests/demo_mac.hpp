#pragma once
// The Mac the demo's apps are installed into here: its folders under one
// scratch folder, with the build's own macOS stand-ins as the demo runs
// them, and a backend that looks for apps in that Mac alone.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_core/protocol.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "poll_support.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

namespace demo_mac {

namespace fs = std::filesystem;
namespace native = kelvane_launcher_native;
namespace ev = kelvane_launcher_core::protocol::event;

// Applications, a home with its Trash, and the backend's own data and cache,
// all under `root`; nothing reaches the home of whoever runs the tests.
inline native::paths::Paths paths(const fs::path& root) {
  native::paths::Paths p{root / "data", root / "cache"};
  p.install_roots.applications = root / "Applications";
  p.install_roots.system_home = false;
  p.install_roots.home = root / "home";
  p.install_roots.trash = native::paths::InstallRoots::Trash::FreeDesktop;
  fs::create_directories(p.install_roots.applications);
  return p;
}

// A backend set-up on those folders. The launcher's own install is given as
// none: this test program is no installed launcher. The machine profile is
// left to the first command that asks for it.
inline native::backend::Config config(const native::paths::Paths& p) {
  native::backend::Config c;
  c.paths = p;
  native::detect::Roots roots;
  roots.system = p.install_roots.applications;
  roots.home = std::nullopt;
  c.detect_roots = roots;
  c.own_install_given = true;
  c.warm_profile = false;
  return c;
}

// The end of the job of product `id`; one that never ends reads as failed.
inline ev::Outcome outcome(native::backend::NativeBackend& backend, const std::string& id,
                           std::chrono::seconds limit) {
  auto events = poll_support::until(
      backend,
      [&](const kelvane_launcher_core::protocol::Event& e) {
        return std::holds_alternative<ev::Outcome>(e) && std::get<ev::Outcome>(e).id == id;
      },
      limit);
  if (events.empty() || !std::holds_alternative<ev::Outcome>(events.back()))
    return {id, kelvane_base::fail("no outcome")};
  return std::get<ev::Outcome>(events.back());
}

}  // namespace demo_mac
