// The details drawer's pictures from end to end: the real backend fetches
// them from a loopback nginx and keeps them in its cache; the window state
// opens the drawer in headless frames and shows each picture as its fetch
// ended.
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace core = kelvane_launcher_core;
namespace provider = core::catalog::provider;
namespace tk = kelvane_launcher_ui::toolkit;
namespace images = kelvane_launcher_ui::images;
namespace picture = kelvane_launcher_ui::details::picture;

std::string jpeg(std::size_t size) {
  std::string s(size, 'j');
  s[0] = '\xFF';
  s[1] = '\xD8';
  s[2] = '\xFF';
  return s;
}

// The built-in catalog, unbranded, whose first product lists four pictures
// under the test server's "shots" folder.
struct PictureCatalog {
  std::string base;
  std::vector<core::details::Screenshot> shots{
      {"good", "Main window"}, {"none", "Unpublished"}, {"text", "Not a picture"}, {"huge", "Too large"}};
  std::vector<core::details::AppDetails> details;
  std::optional<provider::Catalog> catalog;

  void make(const servers::Nginx& nginx) {
    base = nginx.url("");
    const provider::Catalog& orvik = provider::orvik::ORVIK;
    details.assign(orvik.details.begin(), orvik.details.end());
    details[0].pictures = shots;
    catalog.emplace(orvik);
    catalog->branded = false;
    catalog->details = details;
    catalog->picture_base = base;
    catalog->picture_folder = "shots";
  }
};

// A launcher over a real backend with its cache in `folder`; frames apply
// the backend's events and draw the window, as the shell does, without the
// schedule's update checks (which would leave the machine).
struct Launcher {
  tk::Harness harness{{1000, 900}};
  kelvane_launcher_ui::app::StubHost host;
  std::unique_ptr<kelvane_launcher_ui::app::LauncherUi> ui;

  explicit Launcher(const fs::path& folder) {
    kelvane_launcher_native::backend::Config c;
    c.paths = kelvane_launcher_native::paths::Paths{folder / "data", folder / "cache", false};
    c.http_options = kelvane_launcher_native::http::Options{};
    c.warm_profile = false;
    auto backend = std::make_unique<kelvane_launcher_native::backend::NativeBackend>([] {}, c);
    kelvane_launcher_ui::settings::Settings s;
    s.language = "en";
    ui = std::make_unique<kelvane_launcher_ui::app::LauncherUi>(harness.ctx(), std::move(backend), s);
    // Pictures whose bytes are a JPEG draw as a texture; anything else is
    // the placeholder, as the window's decoder would make it.
    images::set_picture_source(harness.ctx(), [](std::string_view, std::span<const std::uint8_t> bytes) {
      return std::optional<images::Picture>(
          images::Picture{7, 16, 10, images::sniff(bytes) != images::Kind::Jpeg});
    });
  }
  void frame() {
    harness.frame([&](tk::Ui& root) {
      for (auto& e : ui->backend->poll()) ui->apply_event(harness.ctx(), std::move(e));
      ui->ui(root, host);
    });
  }
  bool loading(const std::string& key) const {
    for (const auto& [k, state] : ui->pictures)
      if (k.first == key && std::holds_alternative<picture::Loading>(state)) return true;
    return false;
  }
  // Opens the drawer and draws until three frames in a row find no picture
  // of the app loading: the drawer may ask for a picture only in a later
  // frame, once the one before it has come.
  void open(const std::string& key) {
    ui->details = key;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < deadline;) {
      frame();
      if (loading(key)) {
        quiet = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        ++quiet;
      }
    }
  }
  void close() {
    ui->details.reset();
    for (int i = 0; i < 30; ++i) frame();
  }
  std::string error(const std::string& key, const std::string& name) const {
    const auto& state = ui->pictures.at({key, name});
    return std::holds_alternative<picture::Failed>(state) ? std::get<picture::Failed>(state).error : "";
  }
};

TEST(DrawerPictures, EachPictureShowsHowItsFetchEndedAndTheCacheServesTheNextLauncher) {
  test_support::TempDir site_root;
  servers::Nginx nginx{site_root.path(), "", nullptr, true};
  ASSERT_TRUE(nginx.ok());
  static PictureCatalog pictures;
  pictures.make(nginx);
  if (!provider::ACTIVE.set(*pictures.catalog).ok()) GTEST_SKIP() << "another catalog is active in this process";
  const std::string key(provider::current().products[0].key);
  const fs::path shots = site_root / "shots" / key;
  fs::create_directories(shots);
  test_support::write_file(shots / "good.jpg", jpeg(4000));
  test_support::write_file(shots / "text.jpg", "<html>not a picture</html>");
  test_support::write_file(shots / "huge.jpg", jpeg(2'097'153));
  auto requests = [&](std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (nginx.access_log().size() < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> lines;
    for (const auto& line : nginx.access_log()) lines.push_back(line.substr(0, line.find(' ', 4)));
    return lines;
  };
  const std::string prefix = "GET /shots/" + key + "/";

  test_support::TempDir folder;
  {
    Launcher launcher(folder.path());
    launcher.open(key);
    auto& ui = *launcher.ui;
    ASSERT_TRUE(std::holds_alternative<picture::Ready>(ui.pictures.at({key, "good"})));
    EXPECT_EQ(std::get<picture::Ready>(ui.pictures.at({key, "good"})).bytes->size(), 4000u);
    EXPECT_EQ(launcher.error(key, "none"), "this picture isn't published");
    EXPECT_EQ(launcher.error(key, "text"), "the answer isn't a JPEG picture");
    EXPECT_NE(launcher.error(key, "huge").find("more than 2097152 bytes"), std::string::npos)
        << launcher.error(key, "huge");
    EXPECT_EQ(requests(4), (std::vector<std::string>{prefix + "good.jpg", prefix + "none.jpg", prefix + "text.jpg",
                                                     prefix + "huge.jpg"}));

    // The gallery: the ready picture can be enlarged; each failed one shows
    // the placeholder with its own text, and stepping on still works.
    EXPECT_NE(launcher.harness.find("Enlarge picture", tk::Role::Button), nullptr);
    for (std::size_t i = 1; i < 4; ++i) {
      ui.gallery_index = i;
      launcher.frame();
      EXPECT_EQ(launcher.harness.find("Enlarge picture", tk::Role::Button), nullptr) << i;
      EXPECT_NE(launcher.harness.find("Pictures couldn't be loaded. Reopen this page to try again.",
                                      tk::Role::Label),
                nullptr)
          << i;
    }

    // Reopening asks again only for what failed; the ready picture stays.
    launcher.close();
    launcher.open(key);
    EXPECT_TRUE(std::holds_alternative<picture::Ready>(ui.pictures.at({key, "good"})));
    EXPECT_EQ(launcher.error(key, "none"), "this picture isn't published");
  }
  EXPECT_EQ(requests(7).size(), 7u);

  // A launcher started afresh over the same cache takes the kept picture from
  // it: the server sees no second request for it.
  {
    Launcher again(folder.path());
    again.open(key);
    ASSERT_TRUE(std::holds_alternative<picture::Ready>(again.ui->pictures.at({key, "good"})));
    EXPECT_NE(again.harness.find("Enlarge picture", tk::Role::Button), nullptr);
  }
  const auto lines = requests(10);
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), prefix + "good.jpg"), 1);
  EXPECT_FALSE(fs::exists(folder / "cache" / "screenshots" / key / "text.jpg"));
  EXPECT_TRUE(fs::exists(folder / "cache" / "screenshots" / key / "good.jpg"));
}

}  // namespace
