// The details drawer's pictures from end to end: the real backend fetches
// them from a loopback nginx and keeps them in its cache; the window state
// opens the drawer in headless frames and shows each picture as its fetch
// ended.
#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_ui/state/app.hpp"
#include "kelvane_launcher_ui/toolkit/harness.hpp"
#include "kelvane_launcher_ui/toolkit/images.hpp"
#include "poll_support.hpp"
#include "servers.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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

  void make(const servers::Nginx& nginx, std::vector<core::details::Screenshot> list = {}) {
    if (!list.empty()) shots = std::move(list);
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
  kelvane_launcher_native::backend::NativeBackend* native = nullptr;  // owned by `ui`

  explicit Launcher(const fs::path& folder) {
    kelvane_launcher_native::backend::Config c;
    c.paths = kelvane_launcher_native::paths::Paths{folder / "data", folder / "cache", false};
    c.http_options = kelvane_launcher_native::http::Options{};
    c.warm_profile = false;
    auto backend = std::make_unique<kelvane_launcher_native::backend::NativeBackend>([] {}, c);
    native = backend.get();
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
  // Whether the picture is ready with exactly these bytes.
  ::testing::AssertionResult shows(const std::string& key, const std::string& name, const std::string& bytes) const {
    const auto& state = ui->pictures.at({key, name});
    if (const auto* failed = std::get_if<picture::Failed>(&state))
      return ::testing::AssertionFailure() << name << " failed: " << failed->error;
    const auto* ready = std::get_if<picture::Ready>(&state);
    if (ready == nullptr || !ready->bytes) return ::testing::AssertionFailure() << name << " is still loading";
    if (std::string(ready->bytes->begin(), ready->bytes->end()) != bytes)
      return ::testing::AssertionFailure() << name << " holds " << ready->bytes->size() << " other bytes";
    return ::testing::AssertionSuccess();
  }
};

// Lets go, after a generous bound, of whoever waits to read one of these
// FIFOs (a write end opened and closed again gives the reader an end of
// file), and tells whether it had to.
class FifoWatch {
 public:
  explicit FifoWatch(std::vector<fs::path> fifos) : fifos_(std::move(fifos)), thread_([this] { watch(); }) {}
  ~FifoWatch() {
    {
      std::lock_guard l(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool had_to() const { return fired_.load(); }

 private:
  void watch() {
    std::unique_lock l(m_);
    if (cv_.wait_for(l, std::chrono::seconds(30), [&] { return done_; })) return;
    fired_ = true;
    while (!cv_.wait_for(l, std::chrono::milliseconds(100), [&] { return done_; })) {
      for (const auto& f : fifos_) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  std::vector<fs::path> fifos_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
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

// What lies at a picture's place in the cache is the backend's to judge,
// once: a FIFO or a link there is no kept picture, so the picture is
// fetched and shown, and neither is replaced or followed. A kept picture
// turned into a FIFO after the backend read it is shown as it was read: the
// window opens no file of the cache, so nothing there can stop its frames.
TEST(DrawerPictures, AFifoOrALinkAtAPicturesPlaceNeitherStopsTheWindowNorHidesThePicture) {
  test_support::TempDir site_root;
  servers::Nginx nginx{site_root.path(), "", nullptr, true};
  ASSERT_TRUE(nginx.ok());
  static PictureCatalog pictures;
  pictures.make(nginx, {{"first", "Kept, then a FIFO"}, {"second", "A FIFO"}, {"third", "A link"}});
  if (!provider::ACTIVE.set(*pictures.catalog).ok()) GTEST_SKIP() << "another catalog is active in this process";
  const std::string key(provider::current().products[0].key);
  const fs::path served = site_root / "shots" / key;
  fs::create_directories(served);
  for (const char* name : {"first", "second", "third"})
    test_support::write_file(served / (std::string(name) + ".jpg"), jpeg(3000) + name);

  test_support::TempDir folder;
  const fs::path kept = folder / "cache" / "screenshots" / key;
  fs::create_directories(kept);
  test_support::write_file(kept / "first.jpg", jpeg(1000));
  ASSERT_EQ(::mkfifo((kept / "second.jpg").c_str(), 0600), 0);
  test_support::write_file(folder / "elsewhere.jpg", jpeg(1500));
  fs::create_symlink(folder / "elsewhere.jpg", kept / "third.jpg");

  Launcher launcher(folder.path());
  // Frames until the drawer has asked (a frame takes the answers before it
  // draws, so none of them is taken yet); the answers wait in the queue
  // until the kept picture has become a FIFO.
  launcher.ui->details = key;
  for (int i = 0; i < 100 && !launcher.loading(key); ++i) launcher.frame();
  ASSERT_TRUE(launcher.loading(key)) << "the drawer asked for nothing";
  // Acted on: the fetch is under way (or already over) once this returns.
  launcher.native->wait_dispatched();
  ASSERT_TRUE(poll_support::wait_for([&] { return launcher.native->shared()->pictures_busy.get().empty(); }))
      << "the backend did not end its fetch";
  fs::remove(kept / "first.jpg");
  ASSERT_EQ(::mkfifo((kept / "first.jpg").c_str(), 0600), 0);
  {
    FifoWatch watch({kept / "first.jpg", kept / "second.jpg"});
    launcher.open(key);
    EXPECT_FALSE(watch.had_to()) << "the window waited to read a FIFO";
  }

  EXPECT_TRUE(launcher.shows(key, "first", jpeg(1000))) << "the picture as the backend read it";
  EXPECT_TRUE(launcher.shows(key, "second", jpeg(3000) + "second"));
  EXPECT_TRUE(launcher.shows(key, "third", jpeg(3000) + "third")) << "fetched, not read through the link";
  for (std::size_t i = 0; i < 3; ++i) {
    launcher.ui->gallery_index = i;
    launcher.frame();
    EXPECT_NE(launcher.harness.find("Enlarge picture", tk::Role::Button), nullptr) << i;
  }
  EXPECT_EQ(fs::symlink_status(kept / "second.jpg").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(kept / "third.jpg"), folder / "elsewhere.jpg");
  EXPECT_EQ(test_support::read_file(folder / "elsewhere.jpg"), jpeg(1500));
}

}  // namespace
