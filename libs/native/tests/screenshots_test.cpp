// Product pictures: the cache rules, the download against nginx, and the
// picture worker through the protocol.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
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
    if (got) {
      EXPECT_EQ(got->size(), c.content.size());
    }
  }
  EXPECT_FALSE(screenshots::saved_copy(dir / "missing.jpg"));
  // Neither a FIFO (whose open would wait for a writer) nor a link to a good
  // picture is a kept copy.
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  EXPECT_FALSE(screenshots::saved_copy(dir / "fifo.jpg"));
  test_support::write_file(dir / "elsewhere.jpg", jpeg(100));
  fs::create_symlink(dir / "elsewhere.jpg", dir / "link.jpg");
  EXPECT_FALSE(screenshots::saved_copy(dir / "link.jpg"));
}

TEST(Screenshots, AddressesJoinTheCatalogTextsAndRefuseUnusableParts) {
  struct Case {
    std::string id, name;
    std::optional<std::string> address;
  } cases[] = {
      {"ovnotes", "shot-1", "https://pictures.example/shots/ovnotes/shot-1.jpg"},
      {"ov_notes", "Shot.2", "https://pictures.example/shots/ov_notes/Shot.2.jpg"},
      {"ovnotes", "..", std::nullopt},
      {"ovnotes", ".hidden", std::nullopt},
      {"ovnotes", "", std::nullopt},
      {"ovnotes", "a/b", std::nullopt},
      {"ovnotes", "shot?size=2", std::nullopt},
      {"ovnotes", "shot#1", std::nullopt},
      {"ovnotes", "sh ot", std::nullopt},
      {"ovnotes", "%2e%2e", std::nullopt},
      {"ovnotes", "caf\xC3\xA9", std::nullopt},
      {"..", "shot", std::nullopt},
      {"ov/notes", "shot", std::nullopt},
      {"ovnotes", std::string(128, 'n'), "https://pictures.example/shots/ovnotes/" + std::string(128, 'n') + ".jpg"},
      {"ovnotes", std::string(129, 'n'), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screenshots::picture_address("https://pictures.example", "shots", c.id, c.name), c.address)
        << c.id << " " << c.name;
  }
}

struct Served {
  test_support::TempDir root;
  servers::Nginx nginx{root.path(), "", nullptr, true};
  Served() {
    test_support::write_file(root / "good.jpg", jpeg(5000));
    test_support::write_file(root / "text.jpg", "not a picture");
    fs::create_directories(root / "shots" / "ovnotes");
    test_support::write_file(root / "shots" / "ovnotes" / "good.jpg", jpeg(5000));
    test_support::write_file(root / "shots" / "ovnotes" / "huge.jpg", jpeg(2'097'153));
    test_support::write_file(root / "shots" / "ovnotes" / "text.jpg", "not a picture");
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
  std::string base;
  std::vector<kelvane_launcher_core::details::Screenshot> shots{
      {"good", "Main window"}, {"none", "Unpublished"}, {"text", "Not a picture"},
      {"huge", "Too large"},   {"..", "Unsafe name"},
  };
  std::vector<kelvane_launcher_core::details::AppDetails> details;
  std::optional<kelvane_launcher_core::catalog::provider::Catalog> catalog;

  void make(std::string picture_base) {
    base = std::move(picture_base);
    const auto& orvik = kelvane_launcher_core::catalog::provider::orvik::ORVIK;
    details.assign(orvik.details.begin(), orvik.details.end());
    for (auto& d : details) {
      if (d.key == "ovnotes") d.pictures = shots;
    }
    catalog.emplace(orvik);
    catalog->branded = false;
    catalog->details = details;
    catalog->picture_base = base;
    catalog->picture_folder = "shots";
  }
};

TEST(Screenshots, FetchDeliversEveryPictureInOrderOnceAndThenFromTheCache) {
  static Served site;
  static PictureCatalog pictures;
  ASSERT_TRUE(site.nginx.ok());
  // The pictures are asked for through a relay that holds each new
  // connection until the test lets it through.
  servers::GatedRelay gate{site.nginx.port()};
  pictures.make("http://127.0.0.1:" + std::to_string(gate.port()));
  ASSERT_TRUE(kelvane_launcher_core::catalog::provider::ACTIVE.set(*pictures.catalog).ok())
      << "another test left its catalog active";
  test_support::TempDir dir;
  kelvane_launcher_native::backend::Config c;
  c.paths = kelvane_launcher_native::paths::Paths{dir / "data", dir / "cache", false, {}, {}};
  c.http_options = kelvane_launcher_native::http::Options{};
  c.warm_profile = false;
  kelvane_launcher_native::backend::NativeBackend backend([] {}, c);

  // Polls at least once and then until `done` holds, keeping the pictures'
  // answers in order.
  std::vector<ev::PictureFetched> answers;
  bool reported = false;
  auto poll_until = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      for (auto& e : backend.poll()) {
        if (auto* picture = std::get_if<ev::PictureFetched>(&e)) answers.push_back(std::move(*picture));
        reported = reported || std::holds_alternative<ev::CacheReport>(e);
      }
      if (done() || std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  auto fetch = [&](bool ask_twice) {
    answers.clear();
    backend.send(cmd::FetchPictures{"ovnotes"});
    if (ask_twice) {
      // The fetch waits at its first connection while a second one is sent,
      // which is dropped: commands act in the order sent, so the cache
      // report's coming says the second was handled.
      EXPECT_TRUE(gate.wait_for(1));
      backend.send(cmd::FetchPictures{"ovnotes"});
      backend.send(cmd::DownloadCache{kelvane_launcher_core::protocol::CacheAction::Report});
      reported = false;
      poll_until([&] { return reported; });
      EXPECT_TRUE(reported);
      EXPECT_TRUE(answers.empty()) << "the fetch went on past the held connection";
    }
    gate.open();
    poll_until([&] { return answers.size() >= 5; });
    while (!backend.shared()->pictures_busy.get().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    poll_until([] { return true; });
    return answers;
  };
  auto got = fetch(true);
  ASSERT_EQ(got.size(), 5u);
  for (const auto& e : got) EXPECT_EQ(e.id, "ovnotes");
  EXPECT_EQ(got[0].picture, "good");
  ASSERT_TRUE(got[0].result.ok());
  // The bytes themselves: the window opens no file of the cache.
  const std::string kept = test_support::read_file(dir / "cache" / "screenshots" / "ovnotes" / "good.jpg");
  EXPECT_EQ(*got[0].result, std::vector<std::uint8_t>(kept.begin(), kept.end()));
  EXPECT_EQ(got[1].picture, "none");
  EXPECT_EQ(got[1].result.error(), "this picture isn't published");
  EXPECT_EQ(got[2].picture, "text");
  EXPECT_EQ(got[2].result.error(), "the answer isn't a JPEG picture");
  EXPECT_EQ(got[3].picture, "huge");
  ASSERT_FALSE(got[3].result.ok());
  EXPECT_NE(got[3].result.error().find("2097152"), std::string::npos) << got[3].result.error();
  EXPECT_EQ(got[4].picture, "..");
  EXPECT_EQ(got[4].result.error(), "this picture's name can't be used as a file name");
  EXPECT_FALSE(fs::exists(dir / "cache" / "screenshots" / "ovnotes" / "huge.jpg"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "screenshots" / "ovnotes" / "text.jpg"));
  EXPECT_FALSE(fs::exists(dir / "cache" / "screenshots" / "ovnotes" / "...jpg"));

  // nginx writes a request's line when the request ends, which may come a
  // moment after the client has gone.
  auto requests = [&](std::size_t expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.nginx.access_log().size() < expected && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::string> paths;
    for (const auto& line : site.nginx.access_log()) paths.push_back(line.substr(0, line.find(' ', 4)));
    return paths;
  };
  EXPECT_EQ(requests(4), (std::vector<std::string>{"GET /shots/ovnotes/good.jpg", "GET /shots/ovnotes/none.jpg",
                                                   "GET /shots/ovnotes/text.jpg", "GET /shots/ovnotes/huge.jpg"}));

  // The kept picture needs no request any more; the others are asked again.
  got = fetch(false);
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[0].result.ok());
  EXPECT_EQ(*got[0].result, std::vector<std::uint8_t>(kept.begin(), kept.end()));
  EXPECT_EQ(got[1].result.error(), "this picture isn't published");
  EXPECT_EQ(requests(7), (std::vector<std::string>{"GET /shots/ovnotes/good.jpg", "GET /shots/ovnotes/none.jpg",
                                                   "GET /shots/ovnotes/text.jpg", "GET /shots/ovnotes/huge.jpg",
                                                   "GET /shots/ovnotes/none.jpg", "GET /shots/ovnotes/text.jpg",
                                                   "GET /shots/ovnotes/huge.jpg"}));
}

}  // namespace
