#pragma once
// A window state over a scripted backend, driven by headless frames.
#include "kelvane_core_testing/fake_backend.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/toolkit/toolkit_focus.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace app_test {

namespace core = kelvane_launcher_core;
namespace app = kelvane_launcher_ui::app;
namespace tk = kelvane_launcher_ui::toolkit;
namespace ev = core::protocol::event;
namespace cmd = core::protocol::command;
namespace lr = core::protocol::latest_release;
namespace jp = core::protocol::job_phase;
using kelvane_launcher_ui::settings::Settings;

// Counts how often the window asks for what it should ask only once.
class CountingBackend : public core::fake::FakeBackend {
 public:
  core::protocol::Capabilities capabilities() const override {
    ++capability_calls;
    return FakeBackend::capabilities();
  }
  core::platform::Platform platform() const override {
    ++platform_calls;
    return FakeBackend::platform();
  }
  mutable int capability_calls = 0;
  mutable int platform_calls = 0;
};

inline const core::protocol::Capabilities FULL{"Show in Finder", true, true};

inline core::release::Release release_of(std::string_view key, std::string_view version) {
  core::release::Release r;
  r.tag = "v" + std::string(version);
  r.version = core::version::parse(version);
  r.name = std::string(version);
  const std::string file = std::string(key) + "-" + std::string(version) + "-macos-universal.dmg";
  r.assets.push_back({file, 1000, "https://example.invalid/" + file, std::nullopt});
  return r;
}

inline core::status::Installed installed_at(std::string_view version) {
  core::status::Installed i;
  i.version = *core::version::parse(version);
  i.path = "/Applications/App.app";
  return i;
}

inline std::string name_of(std::string_view key) {
  return std::string(core::catalog::provider::current().find_product(key)->name);
}

struct AppFixture : ::testing::Test {
  tk::Harness harness;
  CountingBackend* backend = nullptr;
  app::StubHost host;
  std::unique_ptr<app::LauncherUi> ui;

  // English whatever the system's language, so texts can be compared.
  static Settings english() {
    Settings s;
    s.language = "en";
    return s;
  }

  void make(Settings settings = english(), core::protocol::Capabilities caps = FULL) {
    auto fake = std::make_unique<CountingBackend>();
    fake->set_capabilities(caps);
    backend = fake.get();
    ui = std::make_unique<app::LauncherUi>(harness.ctx(), std::move(fake), std::move(settings));
  }

  void frame(std::optional<bool> focus = std::nullopt) {
    harness.frame([&](tk::Ui&) { ui->logic(harness.ctx(), host, focus); });
  }

  // The window in this language, chosen in the settings and resolved as a
  // frame resolves it, with the reading direction the frame gives its
  // context (views and widgets drawn on their own follow both).
  void speak(std::string_view code) {
    ui->settings.language = std::string(code);
    ui->resolve_language();
    tk::focus::set_right_to_left(harness.ctx(), ui->language.code() == "ar");
  }

  // One frame in which these events arrive.
  void deliver(std::vector<core::protocol::Event> events, std::optional<bool> focus = std::nullopt) {
    for (auto& e : events) backend->push(std::move(e));
    frame(focus);
  }

  // The first frame's commands are sent; later expectations start empty.
  void start() {
    frame();
    backend->clear_sent();
  }

  // An installed app with a newer release found for this computer.
  std::vector<core::protocol::Event> update_for(std::string_view key, std::string_view installed = "1.0.0",
                                                std::string_view latest = "1.1.0") {
    return {ev::InstalledState{std::string(key), installed_at(installed)},
            ev::ProductLatest{lr::Found{release_of(key, latest)}, std::string(key), false}};
  }

  std::vector<std::string> toast_texts() const {
    std::vector<std::string> out;
    for (const auto& t : ui->toasts) out.push_back(t.text);
    return out;
  }
};

}  // namespace app_test
