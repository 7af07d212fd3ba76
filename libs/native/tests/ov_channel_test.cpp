/*
 * Checks the download channels from end to end against a local signed site: a refresh fetches
 * indexes, signatures and manifests, verifies them, and yields products, errors and a chosen
 * installer. The state lives in the channel and repository modules and not in the fixture, so a
 * test that starts over has to reset it. The order matters: publish the site, refresh the
 * repositories, then refresh the channels, which take their addresses and keys from the repository
 * records. Later tests follow the chosen file through authorization and download checks, and then
 * cover what stays in memory and in the answers file when a refresh fails, is stopped or arrives
 * in part.
 */
#include "kelvane_launcher_native/ov_channel.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "install_support.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "ov_launcher_feed/repositories.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace channel = kelvane_launcher_native::ov_channel;
namespace repos = kelvane_launcher_native::ov_repositories;
namespace kt = kelvane_native_testing;
namespace lr = kelvane_launcher_core::protocol::latest_release;
using kelvane_launcher_core::catalog::provider::CatalogApp;
using kelvane_launcher_core::platform::PackageKind;
using kelvane_launcher_core::release::Asset;
using kelvane_launcher_core::repository::OrvikChannel;
using kelvane_launcher_core::repository::RepositoryProduct;
using ov_launcher_feed::Error;
using signed_site::now;
using signed_site::Site;
using signed_site::user_repo;

// Expected texts come from the error itself, so a change of wording doesn't break the tests while
// a wrong error code still does.
std::string text_of(Error::Code c) { return Error(c).to_string(); }

// Turns the variant into words for failure messages, so that a test expecting a release shows why
// none was found.
std::string describe(const kelvane_launcher_core::protocol::LatestRelease& latest) {
  if (const auto* f = std::get_if<lr::Failed>(&latest)) return "failed: " + f->error;
  if (std::holds_alternative<lr::NotPublished>(latest)) return "not published";
  return "found";
}

// A catalog row as the lookups need it: the key selects the product, and the name and repo only
// fill the row.
CatalogApp row(std::string_view key) {
  CatalogApp app{};
  app.key = key;
  app.name = key;
  app.repo = "maker/app";
  return app;
}

// The signature of channel "a" answers 500 while a marker file lies in the
// site's root.
const std::string kFailSignature =
    "location = /a/channel/beta/index.json.sig { if (-f $document_root/fail-signature) { return 500; } }\n";

// Holds one site with the two channels "a" and "core", the keys that sign them, and helpers that
// play the launcher's steps. The helpers are separate so that a test can change the site between
// publishing and refreshing.
class Channels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keys generated for this test become the trusted ones, and the variable sends the
    // built-in channel to the local site. Without both, "core" would not verify against what
    // publish signs.
    ASSERT_TRUE(env.ok());
    anchors.channel_key = core_key.public_b64();
    anchors.tamsel = {tamsel_key.key_id(), tamsel_key.public_b64()};
    feed_env = std::make_unique<test_support::ScopedEnv>("OVLAUNCHER_FEED", env.site().channel_base("core"));
  }

  kt::Build notes_build() {
    kt::Build b;
    b.product = "notes";
    b.platform = "macos-x64";
    b.file = "notes-1.2.3.dmg";
    b.app = {"Notes.app", "org.example.notes", "1.2.3", "notes one"};
    // Three more files of the same build: a portable archive, a suffix that maps to no package
    // kind, and a second disk image. The tests of kinds and preferences rely on each of them.
    b.extra_files = {{"notes-1.2.3.zip", "notes portable"},
                     {"notes-1.2.3.pkgx", "unknown kind"},
                     {"notes-1.2.3-alt.dmg", "another disk image"}};
    b.notes = {{"en", "English notes"}, {"ar", "ملاحظات عربية"}};
    b.published = 1'700'000'000;
    return b;
  }

  // Repository "alpha" lists "notes", served by channel "a" signed with the
  // repository's key; the channel also carries "extra" and announces "soon".
  void publish(kt::IndexOptions options = {}, bool sign_with_other = false) {
    // Two zero times mean that the caller gave no period, so one that is valid now is filled in.
    // This replaces the whole options value, so a caller that sets flags has to give the times
    // too.
    if (options.created == 0 && options.expires == 0) options = {now() - 10, now() + 3600};
    kt::Product notes;
    notes.id = "notes";
    notes.name = "Notes";
    notes.app_id = "org.example.notes";
    notes.order = 3;
    notes.channel_index = env.site().index_url("a");
    // The repository gets its own valid period, whatever the options say. A test that breaks the
    // channel's index therefore still has a good repository leading to it.
    repo_url = env.site().publish_repository("repos/alpha.json", "alpha", {notes}, kt::signer(key),
                                             {now() - 10, now() + 3600});
    env.site().add_build("a", notes_build());
    kt::Build extra;
    extra.product = "extra";
    extra.version = "2.0.0";
    extra.revision = 4;
    extra.platform = "macos-x64";
    extra.file = "extra-2.0.0.dmg";
    extra.content = "extra installer";
    env.site().add_build("a", extra);
    // A fresh key that no repository names: an index signed with it has a well-formed signature
    // that must still be refused.
    auto other = kt::Ed25519Key::generate();
    env.site().publish_index("a", sign_with_other ? kt::signer(other) : kt::signer(key), options);
    // Of these entries only "notes" and "soon" count: "soon" names beta in its channels list,
    // "later" is stable only, "Caps" isn't a valid identifier, and the empty object has no
    // product.
    env.site().write_discovery(
        "a", R"({"schema":1,"releases":[{"product":"notes","channel":"beta"},)"
             R"({"product":"soon","channel":"stable","channels":["beta"]},{"product":"Caps","channel":"beta"},)"
             R"({"product":"later","channel":"stable"},{}]})");
    kt::Build own;
    own.product = "ovlauncher";
    own.platform = "macos-x64";
    own.file = "ovlauncher-0.5.0.dmg";
    own.version = "0.5.0";
    own.content = "launcher";
    env.site().add_build("core", own);
    env.site().publish_index("core", kt::signer(core_key), {now() - 10, now() + 3600});
  }

  // What a new process starts from, with the repositories' records back as
  // the start replays them.
  void as_new_process() {
    // Copied before the reset and configured again after it, so the new start knows the same
    // repositories.
    const auto list = repos::report()->repositories;
    Site::reset();
    repos::configure(list);
    repos::refresh(env.http(), env.paths(), {});
  }

  // Channel "a" signed again with the repository's key.
  void publish_channel_a() { env.site().publish_index("a", kt::signer(key), {now() - 10, now() + 3600}); }

  // The repositories' records, which the channels are refreshed from.
  void refresh_repositories() {
    // The built-in repository has to be in the list as well, because configure takes the full list
    // and the tests expect the "core" channel to work beside "a".
    auto core = ov_launcher_feed::repositories::core_repository();
    repos::configure({core, user_repo("alpha", repo_url, key.public_b64())});
    repos::refresh(env.http(), env.paths(), {});
  }

  std::vector<RepositoryProduct> refresh_all() {
    // The order can't be swapped: the channel refresh finds channel "a" and its key through the
    // repository records made just before.
    refresh_repositories();
    return channel::refresh(env.http(), anchors);
  }

  // Where a refresh keeps its answers, and a refresh that keeps them there.
  fs::path answers() const { return env.paths().cache / channel::ANSWERS_FILE; }
  // Unlike refresh_all, this passes a file for the answers and leaves the repositories alone, so a
  // test can change only the client and see what the channels keep.
  void refresh_keeping(const kelvane_launcher_native::http::Http& http) {
    channel::refresh(http, anchors, {}, std::nullopt, answers());
  }

  // The asset at position 0 is the one chosen for this machine. On failure the test is marked and
  // an empty asset returned, since ASSERT can't be used in a function that returns a value.
  Asset chosen_asset(std::string_view id) {
    auto latest = channel::latest(row(id));
    auto* found = std::get_if<lr::Found>(&latest);
    EXPECT_NE(found, nullptr) << describe(latest);
    return found ? found->release.assets.at(0) : Asset{};
  }

  fs::path download(const Asset& a) {
    fs::path file = env.dir() / "downloads" / a.name;
    fs::create_directories(file.parent_path());
    // The base address and the slash after it are cut off, which leaves the path below the site's
    // root. The file is copied from there without a request, and an earlier copy is replaced.
    auto rel = a.url.substr(env.site().base().size() + 1);
    fs::copy_file(env.site().root() / rel, file, fs::copy_options::overwrite_existing);
    return file;
  }

  // Members are destroyed in reverse order, so feed_env goes before the site its value points to.
  Site env{kFailSignature};
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  kt::P256Key core_key = kt::P256Key::generate();
  kt::P256Key tamsel_key = kt::P256Key::generate();
  channel::Anchors anchors;
  std::unique_ptr<test_support::ScopedEnv> feed_env;
  std::string repo_url;
};

TEST_F(Channels, NothingBeforeTheFirstRefresh) {
  EXPECT_TRUE(channel::channels().empty());
  EXPECT_TRUE(channel::errors().empty());
  // Before a refresh nothing blocks a build: the default value has no reasons, and only latest
  // asks the user to refresh.
  EXPECT_EQ(channel::fit("notes"), channel::Fit{});
  EXPECT_EQ(channel::latest(row("notes")), kelvane_launcher_core::protocol::LatestRelease(lr::Failed{
                                               "Refresh the download index / حدّث فهرس التنزيلات"}));
}

TEST_F(Channels, RefreshVerifiesChannelsAndBuildsRecords) {
  publish();
  auto records = refresh_all();
  // One channel comes from repository "alpha" and one is the launcher's own.
  ASSERT_EQ(channel::channels().size(), 2u);
  auto served = channel::channel_for("notes");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->urls.index, env.site().index_url("a"));
  // The set comes from the signed index. "soon" stands only in the discovery document and so isn't
  // served.
  EXPECT_EQ(served->products, (std::set<std::string>{"extra", "notes"}));
  EXPECT_EQ(served->feed.trust, ov_launcher_feed::Trust::Verified);
  ASSERT_TRUE(channel::channel_for("ovlauncher").has_value());

  std::map<std::string, RepositoryProduct> by_id;
  for (const auto& r : records) by_id[r.id] = r;
  // The refresh returns records only for products no repository lists: "extra" from the index and
  // "soon" from the discovery document. "notes" has its record already.
  ASSERT_EQ(by_id.size(), 2u);
  const auto& extra = by_id.at("extra");
  EXPECT_EQ(extra.status, "published");
  EXPECT_EQ(extra.repo_id, "alpha");
  // A channel product gets the highest possible order and doesn't borrow the 3 that "notes" has in
  // the same repository.
  EXPECT_EQ(extra.order, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(std::get<OrvikChannel>(extra.source).index, env.site().index_url("a"));
  EXPECT_EQ(extra.tagline.en, "Published in the download channel");
  EXPECT_EQ(by_id.at("soon").status, "catalog-only");
  EXPECT_EQ(channel::errors().at("soon"),
            "Listed in download catalog, but no authenticated channel entry authorizes an installer. / "
            "مُدرج في فهرس التنزيلات، لكن لا يوجد إدراج موثّق في القناة يجيز تثبيته.");
  // "later" isn't announced for beta, so it is passed over without an error, unlike "soon".
  EXPECT_FALSE(channel::errors().contains("later"));
  EXPECT_FALSE(channel::errors().contains("notes"));

  auto latest = channel::latest(row("notes"));
  auto* found = std::get_if<lr::Found>(&latest);
  ASSERT_NE(found, nullptr) << describe(latest);
  // The tag joins version and revision in one number: 1.2.3 with revision 1 becomes 1.2.301, while
  // the name shows the two apart.
  EXPECT_EQ(found->release.tag, "1.2.301");
  EXPECT_EQ(found->release.name, "notes 1.2.3 r1");
  EXPECT_EQ(found->release.published_at, 1'700'000'000);
  // The languages come out sorted by code, "ar" before "en", although the build names English
  // first.
  EXPECT_EQ(found->release.notes, R"({"ar":"ملاحظات عربية","en":"English notes"})");
  // The chosen file first, then the other files of the same build.
  ASSERT_EQ(found->release.assets.size(), 4u);
  const auto& first = found->release.assets[0];
  EXPECT_EQ(first.name, "notes-1.2.3.dmg");
  // The digest in the release must match the bytes the site really serves, so it is computed again
  // from a copy.
  EXPECT_EQ(*first.sha256, install_support::sha256sum(download(first)));
  EXPECT_FALSE(channel::fit("notes").blocked);
  auto picked = channel::selected_asset_with_kinds("notes", found->release, {}, {});
  // Picking from the release with no kinds given has to agree with the order of the assets, or the
  // file shown and the file installed would differ.
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->first, first);
}

TEST_F(Channels, BrokenIndexesFailTheirChannel) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string text;
  };
  // Each case is a function and not ready data, because its times count from the moment it runs
  // and it changes files only after publishing. An index that expires at this very second is
  // already expired, so the end of the period is exclusive.
  std::vector<Case> cases = {
      {"one byte flipped", [&] { publish({now() - 10, now() + 3600, true, true}); },
       text_of(Error::BadSignature)},
      {"wrong key", [&] { publish({}, true); }, text_of(Error::BadSignature)},
      {"no signature", [&] { publish({now() - 10, now() + 3600, false}); }, text_of(Error::Unsigned)},
      {"expires now", [&] { publish({now() - 100, now()}); }, text_of(Error::Expired)},
      {"index missing",
       [&] {
         // Only the index goes; its signature stays on the site, so the error must name the
         // missing index.
         publish();
         env.site().remove("a/channel/beta/index.json");
       },
       "Download index unavailable / فهرس التنزيلات غير متاح"},
      {"manifest missing",
       [&] {
         // The index still verifies and names this manifest, so the channel fails one step later
         // than in the case before.
         publish();
         env.site().remove("a/channel/beta/notes/macos-x64/manifest.json");
       },
       "Release manifest unavailable / بيانات الإصدار غير متاحة"},
      {"manifest changed",
       [&] {
         // The index carries the digest of each manifest. Valid JSON with other bytes is therefore
         // a digest error, although the index and its signature are untouched.
         publish();
         env.site().write("a/channel/beta/notes/macos-x64/manifest.json", "{}");
       },
       text_of(Error::DigestMismatch)},
  };
  for (const auto& c : cases) {
    // Clears what the case before left in the process, so that an error can't come from an earlier
    // round.
    Site::reset();
    c.prepare();
    refresh_all();
    EXPECT_FALSE(channel::channel_for("notes").has_value()) << c.name;
    EXPECT_EQ(channel::errors()["notes"], c.text) << c.name;
    EXPECT_EQ(channel::latest(row("notes")),
              kelvane_launcher_core::protocol::LatestRelease(lr::Failed{c.text}))
        << c.name;
    // A verification failure blocks the product, and its text stands in both language slots
    // because it already holds both languages.
    EXPECT_EQ(channel::fit("notes"), (channel::Fit{true, {{c.text, c.text}}})) << c.name;
    // The channel-only product is simply absent; the built-in channel still works.
    EXPECT_FALSE(channel::errors().contains("extra")) << c.name;
    EXPECT_TRUE(channel::channel_for("ovlauncher").has_value()) << c.name;
  }
}

TEST_F(Channels, OversizeIndexIsRefusedByTheTransfer) {
  publish();
  // 1048577 is 1024 times 1024 plus one, a single byte over the limit. The message speaks of bytes
  // and not of a signature, which shows that the transfer stopped before anything was verified.
  env.site().write("a/channel/beta/index.json", std::string(1'048'577, ' '));
  refresh_all();
  EXPECT_NE(channel::errors()["notes"].find("sent more than 1048576 bytes"), std::string::npos)
      << channel::errors()["notes"];
}

TEST_F(Channels, UnsignedIndexUnderTheSwitch) {
  publish({now() - 10, now() + 3600, false});
  // The variable only has to be set by the time of the refresh. The channel then works, but its
  // trust value still tells it from a verified one.
  test_support::ScopedEnv on("OVLAUNCHER_ALLOW_UNSIGNED", "1");
  refresh_all();
  auto served = channel::channel_for("notes");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->feed.trust, ov_launcher_feed::Trust::AllowedUnsigned);
}

TEST_F(Channels, CreatedAtTheClockSkewBoundary) {
  struct Case {
    // An index may be dated up to 300 seconds ahead of this computer's clock; 301 is too far.
    std::int64_t ahead;
    bool accepted;
  } cases[] = {{300, true}, {301, false}};
  for (const auto& c : cases) {
    // The edge is one second wide. If the clock moves on after publishing, an index dated 301
    // seconds ahead is only 300 ahead when checked and would pass, so such a round is dropped and
    // run again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      Site::reset();
      std::int64_t t = now();
      publish({t + c.ahead, t + 7200});
      refresh_all();
      if (now() != t) continue;
      EXPECT_EQ(channel::channel_for("notes").has_value(), c.accepted) << c.ahead;
      if (!c.accepted) {
        EXPECT_EQ(channel::errors()["notes"], text_of(Error::FromFuture));
      }
      break;
    }
  }
}

TEST_F(Channels, DiscoveryDocumentRules) {
  const std::string index = "https://h/channel/beta/index.json";
  // Builds a document with n releases that all name the product "p", to test the number of
  // releases apart from the number of products.
  auto many = [](int n) {
    std::string s = R"({"schema":1,"releases":[)";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"product":"p","channel":"beta"})";
    return s + "]}";
  };
  // The schema must be the integer 1, so 1.0 and "1" are refused. 8192 releases pass and one more
  // fails. Entries that are no use are skipped without failing the document: an upper-case
  // identifier, one of 65 characters, another channel, a number and an empty object. The products
  // come back sorted and without repeats, so "b" before "a" gives a, b.
  struct Case {
    std::string body;
    std::string error;  // empty: accepted
    std::vector<std::string> products;
  } cases[] = {
      {R"({"schema":1.0,"releases":[]})", "Unsupported download catalog schema", {}},
      {R"({"schema":"1","releases":[]})", "Unsupported download catalog schema", {}},
      {R"({})", "Unsupported download catalog schema", {}},
      {R"([1])", "Unsupported download catalog schema", {}},
      {R"({"schema":1})", "Download catalog has no release list", {}},
      {R"({"schema":1} x)", "Invalid download catalog JSON", {}},
      {many(8192), "", {"p"}},
      {many(8193), "Download catalog release limit exceeded", {}},
      {R"({"schema":1,"releases":[{"product":"b","channel":"beta"},{"product":"a","channels":["x","beta"]},)"
       R"({"product":"Caps","channel":"beta"},{"product":")" + std::string(65, 'z') + R"(","channel":"beta"},)"
       R"({"product":"c","channel":"stable"},7,{}]})",
       "",
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    auto r = channel::read_discovery(c.body, index);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.products);
    } else {
      ASSERT_FALSE(r.ok()) << c.body.substr(0, 60);
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // The document is good here; only the address is wrong, since a bare file name isn't a channel
  // URL.
  EXPECT_EQ(channel::read_discovery(R"({"schema":1,"releases":[]})", "index.json").error(), "Invalid channel URL");
  std::string crowd = R"({"schema":1,"releases":[)";
  // 513 different names exceed the limit on products although they are far below the one on
  // releases; the 8192 repeats of "p" above counted as a single product.
  for (int i = 0; i < 513; ++i) crowd += std::string(i ? "," : "") + R"({"product":"p)" + std::to_string(i) + R"(","channel":"beta"})";
  EXPECT_EQ(channel::read_discovery(crowd + "]}", index).error(), "Download catalog product limit exceeded");
}

TEST_F(Channels, PackageKindsDecideTheBuild) {
  publish();
  refresh_all();
  // No installer of a kind this product may use.
  channel::configure_product_kinds("notes", {PackageKind::Deb});
  // Having no file of an allowed kind is not an error: the product reads as not published, and
  // nothing blocks it.
  EXPECT_EQ(channel::latest(row("notes")), kelvane_launcher_core::protocol::LatestRelease(lr::NotPublished{}));
  EXPECT_EQ(channel::fit("notes"), channel::Fit{});
  // A Mac takes disk images only: a portable build is never its build.
  channel::configure_product_kinds("notes", {PackageKind::PortableZip});
  EXPECT_EQ(channel::latest(row("notes")), kelvane_launcher_core::protocol::LatestRelease(lr::NotPublished{}));
  // The chosen entry's position refers to the full entry list, also when
  // the kinds filter removed entries before it.
  auto served = *channel::channel_for("notes");
  // Puts notes-1.2.3.dmg last, which gives zip 0, pkgx 1, alt.dmg 2 and dmg 3. Counted after the
  // kinds filter the alternative image would be at 0, so the 2 below proves that positions are
  // mapped back.
  std::vector<ov_launcher_feed::Entry> entries;
  for (const auto& e : served.feed.entries)
    if (e.product == "notes" && e.file_name() != "notes-1.2.3.dmg") entries.push_back(e);
  for (const auto& e : served.feed.entries)
    if (e.file_name() == "notes-1.2.3.dmg") entries.push_back(e);
  auto choice = channel::choose_with_kinds(channel::profile(), entries, "notes", served.urls.base,
                                           {PackageKind::Dmg});
  ASSERT_TRUE(choice.chosen.has_value());
  EXPECT_EQ(choice.chosen->entry, 2u);  // behind the zip and the unknown kind
  EXPECT_EQ(entries[choice.chosen->entry].file_name(), "notes-1.2.3-alt.dmg");
  channel::configure_product_kinds("notes", {PackageKind::Dmg, PackageKind::PortableZip});
  // Allowing the archive as well changes nothing, because the disk image is still the file chosen.
  EXPECT_EQ(chosen_asset("notes").name, "notes-1.2.3.dmg");
  EXPECT_EQ(channel::product_kinds("notes"), (std::vector<PackageKind>{PackageKind::Dmg, PackageKind::PortableZip}));
  // The kind comes from the end of the file name, including endings of two parts. An unknown
  // ending gives no value instead of a default kind.
  EXPECT_EQ(channel::kind_of("a.tar.gz"), PackageKind::TarGz);
  EXPECT_EQ(channel::kind_of("a.pkgx"), std::nullopt);
}

TEST_F(Channels, AuthorizationBeforeAndAfterTheDownload) {
  publish();
  refresh_all();
  channel::configure_product_kinds("notes", {PackageKind::Dmg});
  Asset a = chosen_asset("notes");
  ASSERT_EQ(a.name, "notes-1.2.3.dmg");
  auto destination = env.dir() / "apps";
  // authorize comes before the download and checks the asset against the channel and the current
  // preference; verify_download comes after it and compares the bytes with the signed entry.
  EXPECT_TRUE(channel::authorize(a, destination).ok()) << channel::authorize(a, destination).error();
  auto file = download(a);
  EXPECT_TRUE(channel::verify_download(a, file, {}).ok());
  // The same verdicts from what one read of the file found, as the install
  // hands them over.
  auto read_of = [](const fs::path& f) {
    // Builds the size and the SHA-256 from one read, so both describe the same bytes.
    auto bytes = test_support::read_file(f);
    return ov_launcher_feed::ArtifactDigest{bytes.size(), kelvane_native_testing::sha256_hex(bytes)};
  };
  EXPECT_TRUE(channel::verify_download(a, read_of(file), {}).ok());

  // Same size, one byte different; then one byte short.
  auto bytes = test_support::read_file(file);
  // Flipping one bit keeps the length, so only the digest can tell. The shortened file below
  // differs in both, and the size is what gets reported.
  bytes[0] ^= 1;
  test_support::write_file(file, bytes);
  EXPECT_EQ(channel::verify_download(a, file, {}).error(), text_of(Error::DigestMismatch));
  EXPECT_EQ(channel::verify_download(a, read_of(file), {}).error(), text_of(Error::DigestMismatch));
  test_support::write_file(file, bytes.substr(1));
  EXPECT_EQ(channel::verify_download(a, file, {}).error(), text_of(Error::SizeMismatch));
  EXPECT_EQ(channel::verify_download(a, read_of(file), {}).error(), text_of(Error::SizeMismatch));

  Asset stranger = a;
  // Name and URL are still those of the real asset. The changed digest alone makes it unknown to
  // every channel, before and after the download.
  stranger.sha256 = std::string(64, '0');
  EXPECT_EQ(channel::authorize(stranger, destination).error(), "Download channel unavailable / قناة التنزيل غير متاحة");
  EXPECT_EQ(channel::verify_download(stranger, file, {}).error(), "Download channel unavailable / قناة التنزيل غير متاحة");

  // A file of the build other than the one the current preference picks.
  auto latest = channel::latest(row("notes"));
  Asset alt = std::get<lr::Found>(latest).release.assets.back();
  ASSERT_EQ(alt.name, "notes-1.2.3-alt.dmg");
  // The channel does list this file, but it isn't the one chosen now, so the plan is out of date
  // and the user is asked to refresh.
  EXPECT_EQ(channel::authorize(alt, destination).error(),
            "Package preference changed; refresh before installing / تغيّرت صيغة الحزمة؛ حدّث قبل التثبيت");
  channel::configure_product_kinds("notes", {PackageKind::Deb});
  EXPECT_EQ(channel::authorize(a, destination).error(),
            "No installer is authorized by the current package preference");

  channel::configure_product_kinds("notes", {PackageKind::Dmg});
  auto off = user_repo("alpha", repo_url, key.public_b64());
  // The repository is switched off by configure alone, without a refresh. The refusal therefore
  // has to come from the current settings and not from the channel records, which still hold the
  // entry.
  off.enabled = false;
  repos::configure({ov_launcher_feed::repositories::core_repository(), off});
  EXPECT_EQ(channel::authorize(a, destination).error(), "Repository disabled");
  EXPECT_EQ(channel::verify_download(a, file, {}).error(), "Repository disabled");
  EXPECT_EQ(channel::verify_download(a, read_of(file), {}).error(), "Repository disabled");
  kelvane_launcher_core::release::Release with_a;
  with_a.assets = {a};
  // Choosing from a release follows the same rule, so a release fetched earlier doesn't lead
  // around a disabled repository.
  EXPECT_FALSE(channel::selected_asset_with_kinds("notes", with_a, {PackageKind::Dmg}, {}));

  // A refresh that drops the entry leaves the planned file without a channel.
  Site::reset();
  env.site().remove("a/channel/beta/index.json");
  refresh_all();
  EXPECT_EQ(channel::authorize(a, destination).error(), "Download channel unavailable / قناة التنزيل غير متاحة");
}

// ---- what a refresh keeps when its answers do not arrive

// A client set whose every request goes to a port where nothing answers:
// this computer offline.
kelvane_launcher_native::http::Http offline(const Site& env) {
  // Goes through a proxy at a dead port on this computer, so requests fail without depending on a
  // real network, and the limit of 5 seconds bounds the wait.
  kelvane_launcher_native::http::Options options;
  kelvane_launcher_native::proxy::Proxy dead;
  dead.host = "127.0.0.1";
  dead.port = static_cast<std::uint16_t>(env.dead_proxy_port());
  options.proxy = dead;
  options.general_limit = std::chrono::milliseconds(5000);
  return *kelvane_launcher_native::http::Http::create(options);
}

// curl's cause counts the milliseconds a refused connect took ("after 0 ms"),
// which a busy machine changes from one refresh to the next.
std::string without_elapsed(const std::string& cause) {
  // Replaces only the number, so "after 0 ms" and "after 12 ms" compare equal while any other
  // difference in the cause still shows.
  return std::regex_replace(cause, std::regex(R"(after \d+ ms)"), "after N ms");
}

// Reads the answers file as a new start would. A file that doesn't parse marks the test as failed
// and gives an empty map, so the checks after it can still run.
channel::KeptAnswers kept_in(const fs::path& file) {
  auto kept = channel::read_answers(test_support::read_file(file));
  EXPECT_TRUE(kept.has_value()) << file;
  return kept.value_or(channel::KeptAnswers{});
}

// Offline at the first check, then a check that reaches the channels, then
// offline again, then a new start: nothing that did not arrive replaces
// what did, in the process and in the kept answers, and the new start
// shows the channels as the check that reached them found them.
TEST_F(Channels, AnswersThatDoNotArriveReplaceNothingThatDid) {
  publish();
  refresh_repositories();
  const fs::path file = answers();
  const auto away = offline(env);

  // Nothing known yet: the failure is all there is, and it blocks nothing.
  refresh_keeping(away);
  // Kept for the later offline check, which has to fail for the same cause.
  const std::string unreachable = channel::errors()["notes"];
  EXPECT_EQ(unreachable.rfind("couldn't reach", 0), 0u) << unreachable;
  EXPECT_TRUE(channel::unreached().contains("notes"));
  EXPECT_EQ(channel::fit("notes"), channel::Fit{}) << "nothing is known of the build";
  // No release was ever verified, so there is none to fall back on.
  EXPECT_FALSE(channel::kept_release(row("notes")));
  auto kept = kept_in(file);
  // A failure is stored under the index's address only because nothing better is known. The next
  // check that gets through replaces it with a body.
  ASSERT_TRUE(kept.contains(env.site().index_url("a")));
  EXPECT_TRUE(kept.at(env.site().index_url("a")).error) << "what the next start can show";

  // Reached.
  refresh_keeping(env.http());
  ASSERT_TRUE(channel::channel_for("notes"));
  EXPECT_FALSE(channel::unreached().contains("notes"));
  const auto reached = kept_in(file);
  ASSERT_TRUE(reached.contains(env.site().index_url("a")));
  EXPECT_TRUE(reached.at(env.site().index_url("a")).body);
  for (const auto& [url, answer] : reached) EXPECT_FALSE(answer.source.empty()) << url;
  const std::string tag = std::get<lr::Found>(channel::latest(row("notes"))).release.tag;
  // Tag, fit and the whole answers map are noted here, to be compared after the connection is lost
  // again.
  const auto fit = channel::fit("notes");

  // Offline again: the check says it failed, the channel it verified stays.
  refresh_keeping(away);
  // Two views part here: latest reports the failed check, while kept_release still gives the
  // release verified before, so the user can see the failure and install all the same.
  const auto again = channel::latest(row("notes"));
  ASSERT_TRUE(std::holds_alternative<lr::Failed>(again));
  EXPECT_EQ(without_elapsed(std::get<lr::Failed>(again).error), without_elapsed(unreachable));
  EXPECT_TRUE(channel::unreached().contains("notes"));
  EXPECT_TRUE(channel::unreached().contains("extra")) << "the channel's own products fail alike";
  EXPECT_EQ(channel::fit("notes"), fit) << "what the verified channel said of the build";
  ASSERT_TRUE(channel::channel_for("notes"));
  auto release = channel::kept_release(row("notes"));
  ASSERT_TRUE(release);
  EXPECT_EQ(release->tag, tag);
  EXPECT_TRUE(channel::selected_asset_with_kinds("notes", *release, {}, {})) << "still installable";
  // The whole map is compared, so neither an error text nor a changed source may have slipped into
  // an entry that had arrived.
  EXPECT_EQ(kept_in(file), reached) << "the answers that arrived are kept";

  // A new start, still offline: the last answers that arrived.
  as_new_process();
  // replay takes no client: it builds the channels from the file and the anchors alone. The
  // offline error doesn't return, because it was never written over the good answers.
  auto replayed = channel::replay(file, anchors);
  ASSERT_TRUE(replayed);
  EXPECT_FALSE(channel::errors().contains("notes"));
  auto latest = channel::latest(row("notes"));
  ASSERT_TRUE(std::holds_alternative<lr::Found>(latest)) << describe(latest);
  EXPECT_EQ(std::get<lr::Found>(latest).release.tag, tag);
}

// The index arrives but its signature does not: the channel is kept as it
// was verified before, whole, in the process and in the kept answers, not
// made of the new index and the old signature.
TEST_F(Channels, AChannelWhoseAnswersPartlyArriveKeepsItsEarlierAnswersWhole) {
  publish();
  refresh_repositories();
  const fs::path file = answers();
  refresh_keeping(env.http());
  const auto before = kept_in(file);
  const std::string tag = std::get<lr::Found>(channel::latest(row("notes"))).release.tag;
  // Counts the entries of the channel that serves "notes", which tells the old index from the new
  // one. Calling value makes the test fail if the channel is gone.
  const auto builds = [] { return channel::channel_for("notes").value().feed.entries.size(); };
  const std::size_t verified = builds();

  kt::Build newer = notes_build();
  newer.version = "1.2.4";
  newer.file = "notes-1.2.4.dmg";
  // Without the extra files the newer build brings one entry instead of four, so the count differs
  // once the new index is taken.
  newer.extra_files.clear();
  newer.notes.clear();
  env.site().add_build("a", newer);
  publish_channel_a();
  // The marker is set after signing, so the new index is served as usual and only the request for
  // its signature gets the 500.
  env.site().write("fail-signature", "");
  refresh_keeping(env.http());
  EXPECT_TRUE(channel::unreached().contains("notes"));
  auto kept = channel::kept_release(row("notes"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tag, tag) << "the release verified before";
  EXPECT_EQ(builds(), verified);
  const auto after = kept_in(file);
  EXPECT_EQ(after.at(env.site().index_url("a")), before.at(env.site().index_url("a")));
  // The new index did arrive, but storing it beside the old signature would leave a pair that
  // fails to verify at the next start.
  EXPECT_EQ(after, before);

  as_new_process();
  ASSERT_TRUE(channel::replay(file, anchors)) << "what is kept verifies as it was";
  EXPECT_EQ(std::get<lr::Found>(channel::latest(row("notes"))).release.tag, tag);
  EXPECT_EQ(builds(), verified);

  // The signature arrives again: the new index is taken.
  env.site().remove("fail-signature");
  // The same client succeeds as soon as the marker is gone. Tag, entry count and kept answer must
  // all change now, or the channel would be stuck on its old state.
  refresh_keeping(env.http());
  EXPECT_FALSE(channel::unreached().contains("notes"));
  EXPECT_NE(builds(), verified);
  EXPECT_NE(std::get<lr::Found>(channel::latest(row("notes"))).release.tag, tag);
  EXPECT_NE(kept_in(file).at(env.site().index_url("a")), before.at(env.site().index_url("a")));
}

// A refresh stopped because the launcher quits writes nothing: the answers
// kept stay those of the last refresh that ended.
TEST_F(Channels, AStoppedRefreshWritesNothing) {
  publish();
  refresh_repositories();
  const fs::path file = answers();
  const auto stopped = offline(env);
  // Stopped before the refresh begins, so none of its requests can complete.
  stopped.stop_all();
  refresh_keeping(stopped);
  // A plain offline refresh does write its failure to the file; a stopped one must not, even when
  // there is no earlier file to protect.
  EXPECT_FALSE(fs::exists(file)) << "nothing to keep";

  refresh_keeping(env.http());
  const std::string kept = test_support::read_file(file);
  refresh_keeping(stopped);
  EXPECT_EQ(test_support::read_file(file), kept);
}

TEST(ChannelAnswers, EachAnswerKeepsItsSourceThroughTheFile) {
  channel::KeptAnswers answers;
  // Each entry holds one of the three outcomes: a body, missing, or an error text. The source may
  // contain line breaks or be empty, and both have to survive the trip through the file.
  answers["https://a/index.json"] = {std::string("{}"), false, std::nullopt, "https://a/index.json\nkey\nalpha"};
  answers["https://a/catalog.json"] = {std::nullopt, true, std::nullopt, ""};
  answers["https://b/index.json"] = {std::nullopt, false, std::string("couldn't reach b"), "b"};
  EXPECT_EQ(channel::read_answers(channel::write_answers(answers)), answers);
  // Written by an earlier version: no source.
  auto old = channel::read_answers(R"({"answers":[{"url":"u","missing":true}]})");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->at("u").source, "");
  // An absent source is accepted and read as empty, but one of the wrong type makes the whole text
  // unreadable, not just its entry.
  EXPECT_FALSE(channel::read_answers(R"({"answers":[{"url":"u","missing":true,"source":1}]})"));
}

TEST_F(Channels, SharedNewProductBelongsToTheFirstChannel) {
  publish();
  auto second_key = kt::Ed25519Key::generate();
  kt::Product tools;
  tools.id = "tools";
  tools.name = "Tools";
  tools.app_id = "org.example.tools";
  // The second repository leads to a channel of its own, signed with its own key, so "extra" can
  // be offered from two places.
  tools.channel_index = env.site().index_url("b");
  auto beta_url = env.site().publish_repository("repos/beta.json", "beta", {tools}, kt::signer(second_key),
                                                {now() - 10, now() + 3600});
  kt::Build shared;
  shared.product = "extra";
  shared.platform = "macos-x64";
  shared.file = "extra-9.0.0.dmg";
  // Higher than the 2.0.0 in channel "a", so a choice by version would pick this build and the
  // test would notice.
  shared.version = "9.0.0";
  shared.content = "extra from b";
  env.site().add_build("b", shared);
  kt::Build own = shared;
  own.product = "tools";
  own.file = "tools-1.0.0.dmg";
  own.content = "tools";
  env.site().add_build("b", own);
  env.site().publish_index("b", kt::signer(second_key), {now() - 10, now() + 3600});

  // The order of this list decides: "alpha" stands before "beta", so its channel keeps the shared
  // product.
  repos::configure({ov_launcher_feed::repositories::core_repository(),
                    user_repo("alpha", repo_url, key.public_b64()),
                    user_repo("beta", beta_url, second_key.public_b64())});
  repos::refresh(env.http(), env.paths(), {});
  auto records = channel::refresh(env.http(), anchors);
  int extras = 0;
  for (const auto& r : records)
    if (r.id == "extra") {
      ++extras;
      EXPECT_EQ(r.repo_id, "alpha");
    }
  EXPECT_EQ(extras, 1);
  auto served = channel::channel_for("extra");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->urls.index, env.site().index_url("a"));
  EXPECT_EQ(channel::channel_for("tools")->urls.index, env.site().index_url("b"));
  // The file of the first channel is chosen although 9.0.0 is newer, so a second repository can't
  // take over a product by raising the version.
  EXPECT_EQ(chosen_asset("extra").name, "extra-2.0.0.dmg");
}

TEST_F(Channels, ChannelProductRecord) {
  RepositoryProduct t;
  t.id = "template";
  t.repo_id = "alpha";
  t.icon.url = "https://h/i.png";
  // Set on purpose together with icon_file: both describe the template's own installation and must
  // not pass to the new product, while the repository and the icon's address do.
  t.kept_installed = true;
  t.icon_file = "/x.png";
  auto p = channel::channel_product("fresh", t, "https://h/channel/beta/index.json");
  EXPECT_EQ(p.id, "fresh");
  EXPECT_EQ(p.name, "fresh");
  EXPECT_EQ(p.display_name, "fresh");
  // With no repository entry to draw on, the identifier serves as name and display name, and
  // completes the bundle id and both page addresses.
  EXPECT_EQ(p.app_id, std::string(kelvane_build::bundle_id_prefix) + "fresh");
  EXPECT_EQ(p.page.en, std::string(kelvane_build::website) + "/products/fresh/");
  EXPECT_EQ(p.page.ar, std::string(kelvane_build::website) + "/ar/products/fresh/");
  EXPECT_EQ(p.category.ar, "تطبيقات");
  EXPECT_EQ(p.stage, "beta");
  EXPECT_EQ(p.repo_id, "alpha");
  EXPECT_EQ(p.icon.url, "https://h/i.png");
  EXPECT_FALSE(p.kept_installed);
  EXPECT_FALSE(p.icon_file.has_value());
  // Built from the same template, but for a product that is only announced, so its tagline says
  // that it still waits for a verified entry.
  auto later = channel::catalog_only_product("fresh", t, "https://h/channel/beta/index.json");
  EXPECT_EQ(later.tagline.ar, "مُدرج في فهرس التنزيلات؛ بانتظار إدراج موثّق في القناة");
}

// A blocked build's reasons reach the user, as the launcher's "no update"
// reason and as an install refusal, one per line and each in both languages.
TEST(ChannelReasons, OnePerLineEachEnglishThenArabic) {
  // No reasons give an empty text and not an empty line. The line break stands between reasons
  // only, so two of them give exactly one.
  const struct {
    std::vector<std::pair<std::string, std::string>> reasons;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{{"Requires macOS 13 or later", "يتطلب macOS 13 أو أحدث"}},
       "Requires macOS 13 or later / يتطلب macOS 13 أو أحدث"},
      {{{"Not enough free space", "لا توجد مساحة كافية"}, {"Requires an Apple chip", "يتطلب شريحة Apple"}},
       "Not enough free space / لا توجد مساحة كافية\nRequires an Apple chip / يتطلب شريحة Apple"},
  };
  for (const auto& c : cases) EXPECT_EQ(channel::joined_reasons(c.reasons), c.text);
  // A feed error's text is the same form.
  const Error e = Error::Expired;
  // Joining the error's two messages has to give the same text as its own to_string, so both
  // sources look alike to the user.
  EXPECT_EQ(channel::joined_reasons({{std::string(e.message("en")), std::string(e.message("ar"))}}), e.to_string());
}

TEST(ChannelProfile, DetectedOnceForConcurrentCallers) {
  // launch::async forces a thread for each call, so the two can overlap. Callers must see equal
  // profiles, and later calls must not give a different one.
  auto a = std::async(std::launch::async, [] { return channel::profile(); });
  auto b = std::async(std::launch::async, [] { return channel::profile(); });
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(channel::profile(), channel::profile());
}

}  // namespace
