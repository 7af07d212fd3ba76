#pragma once
// A signed download site served over TLS by nginx on 127.0.0.1, a client set
// that trusts only the test CA and sends every other address to a dead
// loopback proxy (so nothing leaves this computer), a data folder, and the
// process-wide channel and repository state reset around each test.
#include <gtest/gtest.h>

#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/http.hpp"
#include "kelvane_launcher_native/ov_channel.hpp"
#include "kelvane_launcher_native/ov_repositories.hpp"
#include "kelvane_launcher_native/ov_tamsel.hpp"
#include "kelvane_launcher_native/paths.hpp"
#include "kelvane_native_testing/signed_channel.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <memory>

namespace signed_site {

namespace fs = std::filesystem;
namespace kt = kelvane_native_testing;
namespace native = kelvane_launcher_native;

inline std::int64_t now() { return native::paths::now(); }

// Machine detection against fake macOS tools: an Intel Mac on macOS 14.5.
inline ov_machine::Sources fake_mac() {
  ov_machine::Sources s;
  fs::path tools = fs::path(KELVANE_TEST_FIXTURES) / "machine";
  s.tools.sysctl = (tools / "sysctl").string();
  s.tools.sw_vers = (tools / "sw_vers").string();
  s.tools.system_profiler = (tools / "no-system_profiler").string();
  s.tools.rosetta = (tools / "no-rosetta").string();
  s.host = ov_machine::model::Os::Macos;
  return s;
}

class Site {
 public:
  // `locations`: extra nginx server-block text.
  explicit Site(const std::string& locations = "")
      : unsigned_env_("OVLAUNCHER_ALLOW_UNSIGNED", std::nullopt),
        repository_env_("OVLAUNCHER_REPOSITORY", std::nullopt),
        feed_env_("OVLAUNCHER_FEED", std::nullopt) {
    fs::create_directories(dir_ / "tls");
    fs::create_directories(dir_ / "www");
    tls_ = servers::make_tls(dir_ / "tls");
    nginx_ = std::make_unique<servers::Nginx>(dir_ / "www", locations, &tls_);
    site_ = std::make_unique<kt::SignedSite>(dir_ / "www", nginx_->url("", true));
    native::http::Options options;
    options.ca_file = tls_.ca;
    native::proxy::Proxy dead;
    dead.host = "127.0.0.1";
    dead.port = static_cast<std::uint16_t>(dead_proxy_.port());
    dead.exceptions.push_back(native::proxy::Exception::from("127.0.0.1"));
    options.proxy = dead;
    options.general_limit = std::chrono::milliseconds(5000);
    http_ = std::make_unique<native::http::Http>(*native::http::Http::create(options));
    native::ov_channel::set_machine_sources(fake_mac());
    paths_.data = dir_ / "data";
    paths_.cache = dir_ / "cache";
    reset();
  }
  ~Site() {
    reset();
    native::ov_channel::set_machine_sources({});
  }

  static void reset() {
    native::ov_repositories::reset_state();
    native::ov_channel::reset_state();
    native::ov_tamsel::store(std::nullopt);
  }

  bool ok() const { return nginx_->ok(); }
  int port() const { return nginx_->port(); }
  // Where every address but 127.0.0.1 is sent: a port that refuses connections.
  int dead_proxy_port() const { return dead_proxy_.port(); }
  kt::SignedSite& site() { return *site_; }
  const native::http::Http& http() const { return *http_; }
  const native::paths::Paths& paths() const { return paths_; }
  const fs::path& dir() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;
  test_support::ScopedEnv unsigned_env_, repository_env_, feed_env_;
  servers::RefusingPort dead_proxy_;
  servers::Tls tls_;
  std::unique_ptr<servers::Nginx> nginx_;
  std::unique_ptr<kt::SignedSite> site_;
  std::unique_ptr<native::http::Http> http_;
  native::paths::Paths paths_;
};

// A user repository configuration for a key.
inline native::ov_repositories::RepositoryConfig user_repo(const std::string& id, const std::string& url,
                                                           const std::string& key) {
  native::ov_repositories::RepositoryConfig c;
  c.id = id;
  c.url = url;
  c.public_key = key;
  c.enabled = true;
  return c;
}

// Signs the channel "a" index again with `key`, valid from just now for an hour.
inline void publish_channel(Site& env, const kt::Ed25519Key& key) {
  env.site().publish_index("a", kt::signer(key), {now() - 10, now() + 3600});
}

// A user repository "alpha" offering the product "notes", whose channel "a"
// holds one macOS Intel build 1.2.3 of "Notes.app"; both signed by `key`.
struct Notes {
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  std::string repo_url;
  kt::Build build;

  native::ov_repositories::RepositoryConfig repository() const {
    return user_repo("alpha", repo_url, key.public_b64());
  }
};

// `marker` tells the installed app bundles of different builds apart.
inline Notes publish_notes(Site& env, const std::string& marker = kt::ImageApp{}.marker) {
  Notes n;
  kt::Product notes;
  notes.id = "notes";
  notes.name = "Notes";
  notes.app_id = "org.example.notes";
  notes.channel_index = env.site().index_url("a");
  n.repo_url = env.site().publish_repository("repos/alpha.json", "alpha", {notes}, kt::signer(n.key),
                                             {now() - 10, now() + 3600});
  n.build.product = "notes";
  n.build.platform = "macos-x64";
  n.build.file = "notes-1.2.3.dmg";
  n.build.app = {"Notes.app", "org.example.notes", "1.2.3", marker};
  env.site().add_build("a", n.build);
  publish_channel(env, n.key);
  return n;
}

// A branded backend that trusts only the site's test CA, sends every address
// but 127.0.0.1 to a dead proxy, and looks for installed apps in `applications`.
inline native::backend::Config backend_config(const Site& env, const native::paths::Paths& paths,
                                              const fs::path& applications) {
  native::backend::Config c;
  c.paths = paths;
  native::http::Options options;
  options.branded = true;
  options.ca_file = env.dir() / "tls" / "ca.pem";
  native::proxy::Proxy dead;
  dead.host = "127.0.0.1";
  dead.port = static_cast<std::uint16_t>(env.dead_proxy_port());
  dead.exceptions.push_back(native::proxy::Exception::from("127.0.0.1"));
  options.proxy = dead;
  c.http_options = options;
  c.machine_sources = fake_mac();
  c.own_install_given = true;
  native::detect::Roots roots;
  roots.system = applications;
  c.detect_roots = roots;
  return c;
}

}  // namespace signed_site
