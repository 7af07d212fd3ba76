// Product pictures: the cache rules, the download against nginx, and the
// picture worker through the protocol.
#include <gtest/gtest.h>

#include <thread>

#include "kelvane_launcher_core/catalog/orvik.hpp"
#include "kelvane_launcher_native/backend.hpp"
#include "kelvane_launcher_native/screenshots.hpp"
#include "servers.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = kelvane_launcher_core::protocol::event;
namespace cmd = kelvane_launcher_core::protocol::command;
namespace screenshots = kelvane_launcher_native::screenshots;
using kelvane_launcher_core::protocol::Event;

std::string jpeg(std::size_t size) {
  std::string s(size, 'j');
  s[0] = '\xFF';
  s[1] = '\xD8';
  s[2] = '\xFF';
  return s;
}

TEST(Screenshots, SavedCopyMustBeASmallEnoughJpeg) {
  test_support::TempDir dir;
  struct Case {
    std::string content;
    bool kept;
  } cases[] = {
      {jpeg(2'097'152), true},
      {jpeg(2'097'153), false},
      {std::string("\xFF\xD8\x00rest", 7), false},
      {std::string("\xFF\xD8", 2), false},
      {jpeg(3), true},
  };
  for (const auto& c : cases) {
    fs::path p = dir / "p.jpg";
    test_support::write_file(p, c.content);
    auto got = screenshots::saved_copy(p);
    EXPECT_EQ(got.has_value(), c.kept) << c.content.size();
    if (got) EXPECT_EQ(got->size(), c.content.size());
  }
  EXPECT_FALSE(screenshots::saved_copy(dir / "missing.jpg"));
}

TEST(Screenshots, PictureNamesMustServeAsFileNames) {
  struct Case {
    std::string address;
    std::optional<std::string> name;
  } cases[] = {
      {"https://pictures.example/ovnotes/shot-1.jpg", "shot-1"},
      {"https://pictures.example/ovnotes/shot-2", "shot-2"},
      {"https://pictures.example/ovnotes/shot.jpg?size=2", "shot"},
      {"https://pictures.example/ovnotes/..", std::nullopt},
      {"https://pictures.example/ovnotes/.jpg", std::nullopt},
      {"https://pictures.example/ovnotes/.hidden.jpg", std::nullopt},
      {"https://pictures.example/ovnotes/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(screenshots::picture_name(c.address), c.name) << c.address;
}

struct Served {
  test_support::TempDir root;
  servers::Nginx nginx{root.path(), ""};
  Served() {
    test_support::write_file(root / "good.jpg", jpeg(5000));
    test_support::write_file(root / "text.jpg", "not a picture");
  }
};

TEST(Screenshots, DownloadKeepsJpegsAndRejectsTheRest) {
  Served site;
  ASSERT_TRUE(site.nginx.ok());
  test_support::TempDir cache;
  auto http = kelvane_launcher_native::http::Http::create(kelvane_launcher_native::http::Options{});
  ASSERT_TRUE(http.ok());

  auto good = screenshots::download(*http, site.nginx.url("/good.jpg"), cache / "ovnotes" / "good.jpg");
  ASSERT_TRUE(std::holds_alternative<screenshots::Bytes>(good));
  EXPECT_EQ(std::get<screenshots::Bytes>(good).bytes.size(), 5000u);
  EXPECT_EQ(fs::file_size(cache / "ovnotes" / "good.jpg"), 5000u);

  auto missing = screenshots::download(*http, site.nginx.url("/none.jpg"), cache / "ovnotes" / "none.jpg");
  ASSERT_TRUE(std::holds_alternative<screenshots::Rejected>(missing));
  EXPECT_EQ(std::get<screenshots::Rejected>(missing).error, "this picture isn't published");

  auto text = screenshots::download(*http, site.nginx.url("/text.jpg"), cache / "ovnotes" / "text.jpg");
  ASSERT_TRUE(std::holds_alternative<screenshots::Rejected>(text));
  EXPECT_EQ(std::get<screenshots::Rejected>(text).error, "the answer isn't a JPEG picture");
  EXPECT_FALSE(fs::exists(cache / "ovnotes" / "text.jpg"));

  auto down = screenshots::download(*http, servers::unreachable_url("/x.jpg"), cache / "ovnotes" / "x.jpg");
  EXPECT_TRUE(std::holds_alternative<screenshots::TransferFailed>(down));
}

// A catalog whose notes product lists pictures on the test server.
struct PictureCatalog {
  std::vector<std::string> addresses;
  std::vector<std::string_view> views;
  std::vector<kelvane_launcher_core::details::AppDetails> details;
  std::optional<kelvane_launcher_core::catalog::provider::Catalog> catalog;

  void make(const servers::Nginx& nginx) {
    addresses = {nginx.url("/good.jpg"), nginx.url("/none.jpg"), nginx.url("/text.jpg"), nginx.url("/.jpg")};
    for (const auto& a : addresses) views.emplace_back(a);
    const auto& base = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    details.assign(base.details.begin(), base.details.end());
    for (auto& d : details) {
      if (d.key == "ovnotes") d.pictures = views;
    }
    catalog.emplace(base);
    catalog->branded = false;
    catalog->details = details;
  }
};

TEST(Screenshots, FetchDeliversEveryPictureInOrderOnceAndThenFromTheCache) {
  static Served site;
  static PictureCatalog pictures;
  ASSERT_TRUE(site.nginx.ok());
  pictures.make(site.nginx);
  if (!kelvane_launcher_core::catalog::provider::ACTIVE.set(*pictures.catalog).ok()) {
    GTEST_SKIP() << "another catalog is active in this process";
  }
  test_support::TempDir dir;
  kelvane_launcher_native::backend::Config c;
  c.paths = kelvane_launcher_native::paths::Paths{dir / "data", dir / "cache", false, {}, {}};
  c.http_options = kelvane_launcher_native::http::Options{};
  c.warm_profile = false;
  kelvane_launcher_native::backend::NativeBackend backend([] {}, c);

  auto fetch = [&] {
    backend.send(cmd::FetchPictures{"ovnotes"});
    backend.send(cmd::FetchPictures{"ovnotes"});  // dropped while the first runs
    std::vector<ev::PictureFetched> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
      for (auto& e : backend.poll()) got.push_back(std::get<ev::PictureFetched>(e));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    while (!backend.shared()->pictures_busy.get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (auto& e : backend.poll()) got.push_back(std::get<ev::PictureFetched>(e));
    return got;
  };
  auto got = fetch();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].picture, "good");
  ASSERT_TRUE(got[0].result.ok());
  EXPECT_EQ(*got[0].result, (dir / "cache" / "screenshots" / "ovnotes" / "good.jpg").string());
  EXPECT_EQ(got[1].result.error(), "this picture isn't published");
  EXPECT_EQ(got[2].result.error(), "the answer isn't a JPEG picture");
  EXPECT_FALSE(got[3].result.ok());
  EXPECT_FALSE(fs::exists(dir / "cache" / "screenshots" / "ovnotes" / ".jpg"));

  // Kept pictures need no request any more.
  fs::remove(site.root / "good.jpg");
  got = fetch();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[0].result.ok());
}

}  // namespace
