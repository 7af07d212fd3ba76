/*
 * Drives the launcher's repository module through its public functions: cache files, trust
 * windows, configuration, refresh, authorization and adding a repository. Most refresh tests
 * publish a signed document on a local site, configure it with the matching public key, refresh,
 * and then read both the returned report and what the module kept. Configuration, last report and
 * trust windows belong to the module and not to an object, so one call changes the answer of the
 * next and the order configure, refresh, authorize matters. Loops that refresh again for a new
 * case call Site::reset() first. Failures are provoked by changing published or cached files after
 * a good publish, so that one thing differs from the accepted case.
 */
#include "kelvane_launcher_native/ov_repositories.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "bad_files.hpp"
#include "capture_logger.hpp"
#include "install_support.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "ov_launcher_feed/repositories.hpp"
#include "signed_site_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace repos = kelvane_launcher_native::ov_repositories;
namespace kt = kelvane_native_testing;
using kelvane_launcher_core::repository::RepositoryConfig;
using kelvane_launcher_core::repository::RepositoryProduct;
using kelvane_launcher_core::repository::RepositoryStatus;
using signed_site::now;
using signed_site::Site;
using signed_site::user_repo;

// ---------------------------------------------------------------- cache and switches

TEST(RepositoryCache, KeyIsSha256OfAddressLineFeedKey) {
  // The expected digest comes from the sha256sum tool, so the hash is checked against an
  // independent implementation. The hashed text is address, line feed, key, with no line feed at
  // the end; substr(0, 64) cuts off the file name column that sha256sum prints after the digest.
  RepositoryConfig c = user_repo("a", "https://example.org/repo.json", "KEY=");
  std::string expected =
      install_support::shell("printf 'https://example.org/repo.json\\nKEY=' | sha256sum").substr(0, 64);
  EXPECT_EQ(repos::cache_path("/data", c), fs::path("/data/repositories") / expected / "repository.json");
  // Name and status are not part of the hash. If they were, a rename or a status change after a
  // refresh would point at a new path and the stored record would no longer be found.
  RepositoryConfig renamed = c;
  renamed.name.en = "Other";
  renamed.status = RepositoryStatus::Expired;
  EXPECT_EQ(repos::cache_path("/data", renamed), repos::cache_path("/data", c));
}

TEST(RepositoryCache, IconFileNameFollowsDigestAndAddress) {
  // The file name is the declared digest in lower case, so 64 times 'A' becomes 64 times 'a'. The
  // extension is taken from the address without regard to case, and an address with no extension
  // falls back to .svg.
  struct Case {
    std::string url, sha, file;
  } cases[] = {
      {"https://h/i.PNG", std::string(64, 'A'), std::string(64, 'a') + ".png"},
      {"https://h/i.png", std::string(64, 'b'), std::string(64, 'b') + ".png"},
      {"https://h/i.svg", std::string(64, 'c'), std::string(64, 'c') + ".svg"},
      {"https://h/icon", std::string(64, 'd'), std::string(64, 'd') + ".svg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(repos::icon_path("/d", {c.url, c.sha, 1}), fs::path("/d/repositories/icons") / c.file) << c.url;
}

TEST(RepositoryCache, ReadBoundedAtTheLimit) {
  test_support::TempDir dir;
  // The limit is inclusive: 2,129,920 bytes are read whole, one byte more gives no value at all
  // instead of a shortened text. A missing file gives the same empty answer as one that is too
  // long.
  test_support::write_file(dir / "at", std::string(2'129'920, 'x'));
  test_support::write_file(dir / "over", std::string(2'129'921, 'x'));
  EXPECT_EQ(repos::read_bounded(dir / "at", repos::MAX_CACHE_RECORD_BYTES)->size(), 2'129'920u);
  EXPECT_FALSE(repos::read_bounded(dir / "over", repos::MAX_CACHE_RECORD_BYTES));
  EXPECT_FALSE(repos::read_bounded(dir / "missing", repos::MAX_CACHE_RECORD_BYTES));
}

TEST(RepositoryCache, CachedRecordForms) {
  // Two layouts are readable, an object and a two-element array. In the object a missing signature
  // equals null and unknown fields are skipped; the array needs both places, so ["b"] is refused.
  // A repeated body, a value of the wrong type or text after the closing brace also refuses the
  // record.
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::string> signature;
  } cases[] = {
      {R"({"body":"b","signature":"s"})", true, "s"},
      {R"({"body":"b","signature":null})", true, std::nullopt},
      {R"({"body":"b"})", true, std::nullopt},
      {R"( {"body":"b","later":1} )", true, std::nullopt},
      {R"(["b","s"])", true, "s"},
      {R"(["b",null])", true, std::nullopt},
      {R"({"body":"b","body":"c"})", false, std::nullopt},
      {R"(["b"])", false, std::nullopt},
      {R"({"signature":"s"})", false, std::nullopt},
      {R"({"body":1})", false, std::nullopt},
      {R"({"body":"b","signature":2})", false, std::nullopt},
      {R"({"body":"b"} x)", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = repos::read_cached(c.text);
    // ASSERT stops here on a wrong outcome, because the lines below dereference the result.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->body, "b");
      EXPECT_EQ(r->signature, c.signature) << c.text;
    }
  }
  // Writing uses the object form and spells out a missing signature as null. The quote and line
  // feed in the body must come out escaped, or the record could not be read back.
  EXPECT_EQ(repos::write_cached({"a\"\n", std::nullopt}), R"({"body":"a\"\n","signature":null})");
  EXPECT_EQ(repos::write_cached({"a", "s"}), R"({"body":"a","signature":"s"})");
}

TEST(RepositoryCache, WriteAtomicFailureTexts) {
  test_support::TempDir dir;
  // A bare file name has no parent directory in which a file could be staged, so it is refused
  // before anything is created.
  EXPECT_EQ(repos::write_atomic("repository.json", "x").error(), "Invalid repository cache");
  test_support::write_file(dir / "file", "x");
  // "file" is a regular file, so no directory can be created below it and the write stops at the
  // directory step.
  EXPECT_EQ(repos::write_atomic(dir / "file" / "sub" / "repository.json", "x").error(),
            "Cannot create repository cache");
  // A file cannot be renamed over a directory. This lets staging succeed and makes just the last
  // step fail, which is the case where a staged file could be left behind.
  fs::create_directories(dir / "t" / "repository.json" / "inner");
  EXPECT_EQ(repos::write_atomic(dir / "t" / "repository.json", "x").error(),
            "Cannot commit repository cache");
  // A failed write takes its staged file away.
  EXPECT_EQ(test_support::names_in(dir / "t"), std::vector<std::string>{"repository.json"});
}

// What a rewrite of `target` did to its name, as the kernel reports it:
// true when the name was only ever replaced by a rename onto it, never
// deleted, moved away or written in place. inotify queues every event, so
// the answer does not depend on timing.
bool replaced_in_one_step(const fs::path& target, const std::function<void()>& rewrite) {
  // IN_NONBLOCK is what ends the read loop below: once the queue is empty, read returns -1 instead
  // of waiting for another event.
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  ::inotify_add_watch(fd, target.parent_path().c_str(),
                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CREATE);
  // The rewrite must run after the watch is in place, since inotify reports nothing that happened
  // earlier. The watch is on the parent directory because renames and deletions are reported there
  // together with the entry's name.
  rewrite();
  const std::string name = target.filename().string();
  int moved_onto = 0;
  bool touched_otherwise = false;
  // Events are read in place through a cast, so the buffer needs the alignment of inotify_event.
  alignas(inotify_event) char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Events for other names, such as the staged file being created and moved away, are expected
      // and do not count. An event with len 0 carries no name to compare.
      if (e->len > 0 && name == e->name) {
        if (e->mask & IN_MOVED_TO) ++moved_onto;
        else touched_otherwise = true;
      }
      // Records have no fixed size: each is a header followed by len bytes of padded name.
      // Stepping by the header size alone would land inside the name.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(fd);
  // Both halves are needed. Deleting the target and then renaming onto it also counts one move,
  // but the deletion has set touched_otherwise; writing in place sets the flag and leaves the
  // count at 0.
  return moved_onto == 1 && !touched_otherwise;
}

// A reader must never find the cache file missing while it is rewritten: the
// new content is renamed over the old one instead of deleting it first.
TEST(RepositoryCache, RewriteNeverLeavesTheTargetMissing) {
  test_support::TempDir dir;
  fs::path target = dir / "r" / "repository.json";
  // The first write also creates the directory "r", which must exist before the watch can be
  // added. Only the second write replaces an existing file, so only that one is observed.
  ASSERT_TRUE(repos::write_atomic(target, "first").ok());
  EXPECT_TRUE(replaced_in_one_step(target, [&] { ASSERT_TRUE(repos::write_atomic(target, "second").ok()); }));
  EXPECT_EQ(test_support::read_file(target), "second");
  EXPECT_EQ(test_support::names_in(dir / "r"), std::vector<std::string>{"repository.json"});
  // The check itself tells the writers it must refuse from the right one.
  EXPECT_FALSE(replaced_in_one_step(target, [&] {
    // The new content is complete before the old file goes, yet the name is missing between remove
    // and rename. That gap is what the check has to notice.
    test_support::write_file(dir / "r" / "repository.new", "third");
    fs::remove(target);
    fs::rename(dir / "r" / "repository.new", target);
  }));
  EXPECT_FALSE(replaced_in_one_step(target, [&] { test_support::write_file(target, "fourth"); }));
}

TEST(RepositorySwitches, UnsignedSwitchOnlyForExactlyOne) {
  // The comparison is exact: "true", a leading space and an empty value all leave the switch off.
  // nullopt stands for a variable that is not set.
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{"1", true}, {"true", false}, {" 1", false}, {"", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    test_support::ScopedEnv env("OVLAUNCHER_ALLOW_UNSIGNED", c.value);
    EXPECT_EQ(repos::allow_unsigned(), c.on) << c.value.value_or("<unset>");
  }
}

TEST(RepositoryTrust, WindowOpensAndClosesAtTheBoundarySeconds) {
  // The window opens 300 seconds before its start, to allow for clock skew, and its end is
  // exclusive. For {1000, 2000} that makes 700 the first open second and 1999 the last.
  repos::TrustWindow w{1000, 2000};
  struct Case {
    std::int64_t now;
    bool open;
  } cases[] = {{699, false}, {700, true}, {1999, true}, {2000, false}};
  for (const auto& c : cases) EXPECT_EQ(repos::window_open(w, c.now), c.open) << c.now;
  // Checks that the comparison does not overflow. The time is one below the maximum, so adding 300
  // to it would wrap, while subtracting 300 from the start stays in range and gives "open".
  EXPECT_TRUE(repos::window_open({std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::max()},
                                 std::numeric_limits<std::int64_t>::max() - 1));
}

// ---------------------------------------------------------------- configuration

TEST(RepositoryConfiguration, IdentityDecidesTheVersion) {
  // The configuration outlives a single test, so this one resets before it starts and again at its
  // end.
  Site::reset();
  auto key = kt::Ed25519Key::generate().public_b64();
  auto core = ov_launcher_feed::repositories::core_repository();
  auto a = user_repo("a", "https://example.org/a.json", key);
  repos::configure({core, a});
  auto v = repos::configuration_version();
  // Name and status are stored but do not count as identity, so the version stays at v while the
  // new name can already be read back. A refresh can therefore write statuses without making its
  // own report look outdated.
  a.name.en = "Renamed";
  a.status = RepositoryStatus::Ok;
  repos::configure({core, a});
  EXPECT_EQ(repos::configuration_version(), v);
  EXPECT_EQ(repos::configuration().at(1).name.en, "Renamed");
  // Enabled does count as identity: switching it off is a real change of settings and raises the
  // version by exactly one.
  a.enabled = false;
  repos::configure({core, a});
  EXPECT_EQ(repos::configuration_version(), v + 1);

  // An empty list does not empty the configuration; the core repository is put in, so there is
  // still one entry.
  repos::configure({});
  ASSERT_EQ(repos::configuration().size(), 1u);
  EXPECT_TRUE(repos::configuration()[0].core);

  auto b = user_repo("b", "https://example.org/b.json", key);
  // Order is part of the comparison: the same three repositories with a and b swapped are a
  // different configuration.
  EXPECT_FALSE(repos::same_configuration({core, a, b}, {core, b, a}));
  // The empty configure call above dropped "a", and its key went with it. A key can be looked up
  // just for repositories that are configured now.
  EXPECT_EQ(repos::signing_key("a"), std::nullopt);
  repos::configure({core, b});
  EXPECT_EQ(repos::signing_key("b"), key);
  EXPECT_EQ(repos::signing_key("nobody"), std::nullopt);
  Site::reset();
}

// ---------------------------------------------------------------- refresh

class RepositoryRefresh : public ::testing::Test {
 protected:
  // Without a running site later failures would say nothing about repositories, so the test stops
  // here.
  void SetUp() override { ASSERT_TRUE(env.ok()); }

  // Publishes under a path made from the id, so a second call with the same id replaces the
  // document and its signature. That is how tests change a listing between two refreshes. When
  // both dates are 0 the document is made valid from ten seconds ago until an hour from now;
  // without another signer the fixture's key signs it.
  std::string publish(const std::string& id, const std::vector<kt::Product>& products,
                      kt::RepositoryOptions options = {}, const kt::Signer* sign = nullptr) {
    if (options.created == 0 && options.expires == 0) {
      options.created = now() - 10;
      options.expires = now() + 3600;
    }
    return env.site().publish_repository("repos/" + id + ".json", id, products,
                                         sign ? *sign : kt::signer(key), options);
  }
  // The app_id is built from the id, so product("mine") owns org.example.mine; the conflict tests
  // rely on this. The channel index gives the product an installable source, and clearing it makes
  // the source unsupported.
  kt::Product product(const std::string& id, std::int32_t order = 1) {
    kt::Product p;
    p.id = id;
    p.name = "Product " + id;
    p.app_id = "org.example." + id;
    p.order = order;
    p.channel_index = env.site().index_url("a");
    return p;
  }
  // A missing repository fails the test but still returns a default entry, so the remaining
  // expectations run instead of the process crashing.
  RepositoryConfig status_of(const kelvane_launcher_core::repository::RepositoryReport& r,
                             const std::string& id) {
    for (const auto& c : r.repositories)
      if (c.id == id) return c;
    ADD_FAILURE() << "no repository " << id;
    return {};
  }
  bool lists(const kelvane_launcher_core::repository::RepositoryReport& r, const std::string& id) {
    for (const auto& p : r.products)
      if (p.id == id) return true;
    return false;
  }
  // The core repository goes in front, which puts the first user repository at index 1 of
  // configuration() and of the report.
  void configure(std::vector<RepositoryConfig> users) {
    users.insert(users.begin(), ov_launcher_feed::repositories::core_repository());
    repos::configure(users);
  }
  // The installed ids decide whether a product that is no longer listed is kept in the report. The
  // default is none installed.
  kelvane_launcher_core::repository::RepositoryReport refresh(std::set<std::string> installed = {}) {
    return repos::refresh(env.http(), env.paths(), installed);
  }

  Site env;
  // Each test gets its own fixture object and so its own key. Documents signed by publish() match
  // a configuration that uses this public half.
  kt::Ed25519Key key = kt::Ed25519Key::generate();
};

TEST_F(RepositoryRefresh, AcceptsSignedDocumentAndCachesItWithIcons) {
  auto url = publish("alpha", {product("one"), product("two", 2)});
  configure({user_repo("alpha", url, key.public_b64())});
  auto report = refresh();
  auto alpha = status_of(report, "alpha");
  EXPECT_EQ(alpha.status, RepositoryStatus::Ok);
  EXPECT_EQ(alpha.product_count, 2u);
  EXPECT_EQ(alpha.name.en, "Repository alpha");
  EXPECT_TRUE(alpha.last_refresh.has_value());
  ASSERT_TRUE(lists(report, "one"));
  for (const auto& p : report.products) {
    // The report also holds the built-in products of the core repository, whose icons are not this
    // test's concern.
    if (p.repo_id != "alpha") continue;
    ASSERT_TRUE(p.icon_file.has_value()) << p.id;
    // Hashes the icon file on disk and not a value from the report, which shows that the stored
    // bytes are the ones the document declared.
    EXPECT_EQ(install_support::sha256sum(*p.icon_file), p.icon.sha256);
  }
  // Everything not in the built-in list is new on the first refresh.
  EXPECT_NE(std::find(report.conflicts.begin(), report.conflicts.end(), "one"), report.conflicts.end());
  EXPECT_FALSE(report.allowed_unsigned);
  auto cached = repos::read_cached(test_support::read_file(repos::cache_path(env.paths().data, alpha)));
  ASSERT_TRUE(cached.ok());
  // The body must be kept byte for byte. The signature covers exactly these bytes, so a record
  // written out again in another form would fail when it is verified offline.
  EXPECT_EQ(cached->body, test_support::read_file(env.site().root() / "repos/alpha.json"));
  EXPECT_TRUE(repos::trust_window("alpha").has_value());
  EXPECT_TRUE(repos::configuration_matches(report.repositories));
  ASSERT_TRUE(repos::report().has_value());
  // Refresh writes the outcome back into the configuration as well as into its report. Index 1 is
  // alpha, behind the core repository.
  EXPECT_EQ(repos::configuration().at(1).status, RepositoryStatus::Ok);
  EXPECT_EQ(repos::authorize_product("one"), std::nullopt);
  // The second refresh knows the products already.
  auto again = refresh();
  EXPECT_TRUE(again.conflicts.empty());
}

TEST_F(RepositoryRefresh, OfflineRepositoryUsesItsVerifiedCache) {
  auto url = publish("alpha", {product("one")});
  configure({user_repo("alpha", url, key.public_b64())});
  ASSERT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::Ok);
  // With the document gone the download fails and the refresh falls back to the cached record.
  env.site().remove("repos/alpha.json");
  auto report = refresh();
  EXPECT_EQ(status_of(report, "alpha").status, RepositoryStatus::OfflineCached);
  EXPECT_TRUE(lists(report, "one"));
  EXPECT_TRUE(repos::trust_window("alpha").has_value());

  // The cached record is verified again: a tampered cache is refused.
  auto path = repos::cache_path(env.paths().data, status_of(report, "alpha"));
  auto record = *repos::read_cached(test_support::read_file(path));
  // "Product " has 8 characters, so this overwrites the 'o' of "one". The JSON stays well formed
  // and keeps its length; just the signature can tell the difference.
  record.body[record.body.find("Product one") + 8] = 'X';
  test_support::write_file(path, repos::write_cached(record));
  EXPECT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::SignatureInvalid);

  // A record that cannot be parsed is reported as Unsupported and not as Offline. It also takes
  // away the trust window gained earlier, so the old acceptance does not outlive its record.
  test_support::write_file(path, "{\"body\":");
  auto broken = refresh();
  EXPECT_EQ(status_of(broken, "alpha").status, RepositoryStatus::Unsupported);
  EXPECT_FALSE(lists(broken, "one"));
  EXPECT_FALSE(repos::trust_window("alpha").has_value());

  // With no download and no record nothing is left to judge, and the status is plain Offline.
  fs::remove(path);
  EXPECT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::Offline);
}

TEST_F(RepositoryRefresh, BadCacheFilesLeaveTheRepositoryOfflineAndAreKept) {
  auto url = publish("alpha", {product("one")});
  configure({user_repo("alpha", url, key.public_b64())});
  auto first = refresh();
  ASSERT_EQ(status_of(first, "alpha").status, RepositoryStatus::Ok);
  env.site().remove("repos/alpha.json");
  auto path = repos::cache_path(env.paths().data, status_of(first, "alpha"));
  // The accepted record is kept so that each shape can be derived from it and so that it can be
  // put back at the end.
  const std::string good = test_support::read_file(path);
  for (auto shape : bad_files::kShapes) {
    SCOPED_TRACE(bad_files::name(shape));
    bad_files::place(path, shape, good);
    bad_files::check(shape, env.paths().data, [&] {
      // A truncated or empty file can still be opened and read, so it fails later, when the record
      // is parsed. The other shapes already fail in read_bounded. This is why two statuses are
      // accepted below.
      const bool opens = shape == bad_files::Shape::Truncated || shape == bad_files::Shape::Empty;
      EXPECT_EQ(repos::read_bounded(path, repos::MAX_CACHE_RECORD_BYTES).has_value(), opens);
      auto report = refresh();
      auto status = status_of(report, "alpha").status;
      EXPECT_TRUE(status == RepositoryStatus::Offline || status == RepositoryStatus::Unsupported)
          << static_cast<int>(status);
      EXPECT_FALSE(lists(report, "one"));
      // Refresh must not delete or overwrite a cache file it cannot use; what was found stays as
      // it was.
      EXPECT_TRUE(bad_files::still_there(path, shape, good));
    });
  }
  bad_files::clear(path);
  // Putting the good record back is enough to recover, so the failed rounds left nothing behind
  // that blocks the cache.
  test_support::write_file(path, good);
  EXPECT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::OfflineCached);
}

TEST_F(RepositoryRefresh, CachedDocumentExpiresLikeAFreshOne) {
  kt::RepositoryOptions soon{now() - 100, now() + 3600};
  auto url = publish("alpha", {product("one")}, soon);
  auto config = user_repo("alpha", url, key.public_b64());
  // A record cached earlier whose document has expired since.
  std::string expired_body;
  {
    // A second site directory is used just to sign a document with the same id and key but other
    // dates. Its files are read from disk and never fetched.
    kt::SignedSite other(env.dir() / "other", "https://127.0.0.1:1");
    kt::Product p = product("one");
    // The end of validity is exclusive, so a document that expires at now() has already expired
    // when it is checked.
    other.publish_repository("x.json", "alpha", {p}, kt::signer(key), {now() - 100, now()});
    expired_body = test_support::read_file(env.dir() / "other" / "x.json");
    // The record is placed where the configured address and key point, with a matching signature.
    // The date is then the only reason left for a refusal.
    ASSERT_TRUE(repos::write_atomic(repos::cache_path(env.paths().data, config),
                                    repos::write_cached({expired_body, test_support::read_file(
                                                                           env.dir() / "other" / "x.json.sig")}))
                    .ok());
  }
  env.site().remove("repos/alpha.json");
  configure({config});
  EXPECT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::Expired);
}

TEST_F(RepositoryRefresh, SignatureProblemsAndLimits) {
  // In the loop below each case starts from a valid publish, and prepare then spoils one thing.
  // "wrong key" publishes again under the same path with this second key, while the configuration
  // keeps the fixture's public half.
  auto other = kt::Ed25519Key::generate();
  auto other_signer = kt::signer(other);
  struct Case {
    std::string name;
    std::function<void(const std::string& id)> prepare;
    RepositoryStatus expected;
  };
  std::vector<Case> cases = {
      {"signature removed", [&](const std::string& id) { env.site().remove("repos/" + id + ".json.sig"); },
       RepositoryStatus::SignatureInvalid},
      {"wrong key", [&](const std::string& id) { publish(id, {product("p" + id)}, {}, &other_signer); },
       RepositoryStatus::SignatureInvalid},
      {"one byte flipped",
       [&](const std::string& id) {
         auto path = env.site().root() / ("repos/" + id + ".json");
         auto text = test_support::read_file(path);
         // Changing 'T' to 't' keeps the length and the JSON valid, so the signature check is what
         // has to catch it.
         text[text.find("Test publisher")] = 't';
         test_support::write_file(path, text);
       },
       RepositoryStatus::SignatureInvalid},
      {"expires now",
       [&](const std::string& id) { publish(id, {product("p" + id)}, {now() - 100, now()}); },
       RepositoryStatus::Expired},
      // Too large is the document's fault (its own text, code 4), not a
      // network that failed: never shown as "Offline".
      {"signature one byte over the limit",
       [&](const std::string& id) { env.site().write("repos/" + id + ".json.sig", std::string(16'385, ' ')); },
       RepositoryStatus::Unsupported},
      {"document one byte over the limit",
       [&](const std::string& id) { env.site().write("repos/" + id + ".json", std::string(1'048'577, ' ')); },
       RepositoryStatus::Unsupported},
      {"icon one byte over the limit",
       [&](const std::string& id) {
         auto p = product("p" + id);
         // The padding is 262,145 minus the size of the plain icon, which brings the whole file to
         // 262,145 bytes, one more than the 262,144 allowed.
         p.icon = kt::png_bytes(262'145 - kt::png_bytes().size());
         publish(id, {p});
       },
       RepositoryStatus::Unsupported},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, so a report or trust window seen below can come only
    // from this one.
    Site::reset();
    // The loop variable refers into the vector, so the pointer difference is the index: r0, r1 and
    // so on. Separate ids give each case its own files and cache path.
    std::string id = "r" + std::to_string(&c - cases.data());
    auto url = publish(id, {product("p" + id)});
    c.prepare(id);
    auto config = user_repo(id, url, key.public_b64());
    configure({config});
    auto report = refresh();
    // A refusal has to be complete: the status names the reason, and there is no product, no trust
    // window and no cache file. A record written before the checks finished could be picked up by
    // a later offline refresh.
    EXPECT_EQ(status_of(report, id).status, c.expected) << c.name;
    EXPECT_FALSE(lists(report, "p" + id)) << c.name;
    EXPECT_FALSE(repos::trust_window(id).has_value()) << c.name;
    EXPECT_FALSE(fs::exists(repos::cache_path(env.paths().data, config))) << c.name;
  }
}

TEST_F(RepositoryRefresh, DatesAtTheClockSkewBoundary) {
  // created 300 seconds ahead is accepted, 301 is not; the clock may tick
  // between publishing and checking, so a case is retried on a new second.
  struct Case {
    std::int64_t ahead;
    RepositoryStatus expected;
  } cases[] = {{300, RepositoryStatus::Ok}, {301, RepositoryStatus::Unsupported}};
  for (const auto& c : cases) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Site::reset();
      // One reading of the clock serves both the dates and the comparison after the refresh, so
      // "ahead" is exact as long as the second has not changed.
      std::int64_t t = now();
      auto url = publish("dated", {product("dated")}, {t + c.ahead, t + 7200});
      configure({user_repo("dated", url, key.public_b64())});
      auto report = refresh();
      // After a tick the document made 301 seconds ahead is just 300 ahead and would be accepted,
      // so the result of such an attempt is thrown away.
      if (now() != t) continue;
      EXPECT_EQ(status_of(report, "dated").status, c.expected) << c.ahead;
      break;
    }
  }
}

TEST_F(RepositoryRefresh, UnsignedDocumentOnlyUnderTheSwitch) {
  auto url = publish("alpha", {product("one")});
  env.site().remove("repos/alpha.json.sig");
  configure({user_repo("alpha", url, key.public_b64())});
  // The document itself is intact; a missing signature alone is enough for SignatureInvalid while
  // the switch is off.
  EXPECT_EQ(status_of(refresh(), "alpha").status, RepositoryStatus::SignatureInvalid);
  test_support::ScopedEnv on("OVLAUNCHER_ALLOW_UNSIGNED", "1");
  auto report = refresh();
  EXPECT_EQ(status_of(report, "alpha").status, RepositoryStatus::Ok);
  EXPECT_TRUE(report.allowed_unsigned);
  auto cached = repos::read_cached(
      test_support::read_file(repos::cache_path(env.paths().data, status_of(report, "alpha"))));
  ASSERT_TRUE(cached.ok());
  // The record says openly that there was no signature, so it cannot later pass for a signed one.
  EXPECT_EQ(cached->signature, std::nullopt);
}

TEST_F(RepositoryRefresh, DisabledRepositoryContributesNothing) {
  auto url = publish("alpha", {product("one")});
  auto config = user_repo("alpha", url, key.public_b64());
  config.enabled = false;
  configure({config});
  auto report = refresh();
  EXPECT_EQ(status_of(report, "alpha").status, RepositoryStatus::Disabled);
  EXPECT_FALSE(lists(report, "one"));
  // The product never reached the report, and an id the report does not know is not refused here.
  // The answer is the same as for a made-up id.
  EXPECT_EQ(repos::authorize_product("one"), std::nullopt);
}

TEST_F(RepositoryRefresh, CoreRepositoryOfflineStillSuppliesBuiltInProducts) {
  // Only the core repository is configured, and it cannot be reached from the test. Its products
  // then come from the built-in list, and the count follows that list.
  configure({});
  auto report = refresh();
  auto builtin = kelvane_launcher_core::catalog::provider::dynamic::snapshot_repository_products();
  auto core = status_of(report, "orvik");
  EXPECT_EQ(core.status, RepositoryStatus::Offline);
  EXPECT_EQ(core.product_count, builtin.size());
  for (const auto& p : builtin) EXPECT_TRUE(lists(report, p.id)) << p.id;
  // Built-in products count as known, so none of them is announced as new.
  EXPECT_TRUE(report.conflicts.empty());
}

TEST_F(RepositoryRefresh, CoreAddressOverrideOnlyUnderTheSwitch) {
  auto url = publish("orvik", {product("coretool")});
  env.site().remove("repos/orvik.json.sig");
  configure({});
  {
    // The address variable alone changes nothing: the core repository is still looked for at its
    // own address and stays Offline. It takes effect once the unsigned switch is set as well.
    test_support::ScopedEnv address("OVLAUNCHER_REPOSITORY", url);
    EXPECT_EQ(status_of(refresh(), "orvik").status, RepositoryStatus::Offline);
    test_support::ScopedEnv on("OVLAUNCHER_ALLOW_UNSIGNED", "1");
    auto report = refresh();
    auto core = status_of(report, "orvik");
    EXPECT_EQ(core.status, RepositoryStatus::Ok);
    EXPECT_TRUE(report.allowed_unsigned);
    EXPECT_TRUE(lists(report, "coretool"));
    // The cache belongs to the configured address, not the override.
    EXPECT_EQ(core.url, ov_launcher_feed::repositories::core_repository_url());
    EXPECT_TRUE(fs::exists(repos::cache_path(env.paths().data, core)));
  }
}

TEST_F(RepositoryRefresh, SixteenRepositoriesKeepTheCoreAndFifteen) {
  std::vector<RepositoryConfig> users;
  // Sixteen user repositories and the core make 17, one more than the limit of 16. The list is cut
  // from the end, so repo0 to repo14 stay and repo15, with its product app15, is left out.
  for (int i = 0; i < 16; ++i) {
    std::string id = "repo" + std::to_string(i);
    users.push_back(user_repo(id, publish(id, {product("app" + std::to_string(i))}), key.public_b64()));
  }
  configure(users);
  auto report = refresh();
  ASSERT_EQ(report.repositories.size(), 16u);
  for (int i = 0; i < 15; ++i) {
    // The report keeps the configured order with the core at index 0, so user repository i is
    // found at i + 1.
    EXPECT_EQ(report.repositories[i + 1].status, RepositoryStatus::Ok) << i;
    EXPECT_TRUE(lists(report, "app" + std::to_string(i))) << i;
  }
  EXPECT_FALSE(lists(report, "app15"));
}

TEST_F(RepositoryRefresh, DuplicateIdentifiersAndClaimedBundleIdentifiersAreConflicts) {
  auto builtin = kelvane_launcher_core::catalog::provider::dynamic::snapshot_repository_products();
  ASSERT_FALSE(builtin.empty());
  auto same_id = product("shared");
  auto takes_core_app = product("impostor");
  // Claims the app of a built-in product under a new id, which shows that a conflict is found by
  // app_id as well as by product id.
  takes_core_app.app_id = builtin[0].app_id;
  auto first = publish("first", {same_id, product("mine")});
  auto second_mine = product("copycat");
  // This is the app_id that product("mine") gets from the helper, so the copy collides with the
  // repository configured before it.
  second_mine.app_id = "org.example.mine";
  auto second = publish("second", {product("shared"), takes_core_app, second_mine, product("fine")});
  configure({user_repo("first", first, key.public_b64()), user_repo("second", second, key.public_b64())});
  auto report = refresh();
  auto conflicts = status_of(report, "second").conflicts;
  // Sorted because the test does not depend on the order in which conflicts are found.
  std::sort(conflicts.begin(), conflicts.end());
  // Each entry names the refused product and, in brackets, the repository that already holds the
  // id or the app. The earlier repository wins, and a conflict costs just that product: "fine"
  // from the same document is still listed.
  EXPECT_EQ(conflicts, (std::vector<std::string>{"copycat (first)", "impostor (orvik)", "shared (first)"}));
  EXPECT_FALSE(lists(report, "impostor"));
  EXPECT_FALSE(lists(report, "copycat"));
  EXPECT_TRUE(lists(report, "fine"));
  for (const auto& p : report.products)
    if (p.id == "shared") {
      EXPECT_EQ(p.repo_id, "first");
    }
}

TEST_F(RepositoryRefresh, StoppedListingKeepsOnlyInstalledProducts) {
  auto url = publish("alpha", {product("one"), product("two")});
  configure({user_repo("alpha", url, key.public_b64())});
  // The first refresh has to see "two" listed, because a product can be kept only if it was known
  // before.
  refresh();
  // Replaces the document under the same address with one that no longer lists "two".
  publish("alpha", {product("one")});
  auto report = refresh({"two"});
  bool found = false;
  for (const auto& p : report.products)
    if (p.id == "two") {
      found = true;
      EXPECT_TRUE(p.kept_installed);
    }
  EXPECT_TRUE(found);
  // A kept entry is there so that the installed product stays visible; installing it again is
  // refused.
  EXPECT_EQ(repos::authorize_product("two"), "No longer listed / لم يعد مدرجًا");
  publish("alpha", {product("one")});
  // With an empty installed set there is no reason left to keep "two", and it drops out of the
  // report.
  refresh();
  EXPECT_FALSE(lists(refresh(), "two"));
}

TEST_F(RepositoryRefresh, ChangedConfigurationNoLongerMatchesTheReport) {
  auto url = publish("alpha", {product("one")});
  configure({user_repo("alpha", url, key.public_b64())});
  auto first = refresh();
  auto before = repos::report();
  auto v = repos::configuration_version();
  // The second entry only has to differ from the first; it is never refreshed here.
  configure({user_repo("alpha", url, key.public_b64()), user_repo("beta", url + "x", key.public_b64())});
  EXPECT_EQ(repos::configuration_version(), v + 1);
  EXPECT_FALSE(repos::configuration_matches(first.repositories));
  // Changing the configuration leaves the stored report alone. Callers find out that it is
  // outdated from configuration_matches, not from a missing report.
  EXPECT_EQ(repos::report(), before);
}

// ---------------------------------------------------------------- authorization

TEST_F(RepositoryRefresh, AuthorizationFollowsTheConfiguration) {
  auto url = publish("alpha", {product("one")});
  auto config = user_repo("alpha", url, key.public_b64());
  configure({config});
  EXPECT_EQ(repos::authorize_product("one"), std::nullopt);  // no report yet
  refresh();
  EXPECT_EQ(repos::authorize_product("one"), std::nullopt);
  // An id that no repository lists is not refused by this check, just as when there is no report
  // yet.
  EXPECT_EQ(repos::authorize_product("nobody"), std::nullopt);

  auto changed = config;
  // The id and the address stay the same, but the product was accepted under the old key. That
  // acceptance must not carry over to a new one.
  changed.public_key = kt::Ed25519Key::generate().public_b64();
  configure({changed});
  EXPECT_EQ(repos::authorize_product("one"),
            "Repository settings changed; refresh before installing / تغيّرت إعدادات المستودع؛ حدّثه قبل التثبيت");

  auto off = config;
  // Switching a repository off changes the settings too, yet it gets its own text and not the
  // general "settings changed" answer.
  off.enabled = false;
  configure({off});
  EXPECT_EQ(repos::authorize_product("one"), "Repository disabled");

  // Identity is back to what was refreshed, so the trust window fits again and the stored status
  // alone causes the refusal, with that status as the text.
  auto stale = config;
  stale.status = RepositoryStatus::Expired;
  configure({stale});
  EXPECT_EQ(repos::authorize_product("one"), "Expired");
  stale.status = RepositoryStatus::Offline;
  configure({stale});
  EXPECT_EQ(repos::authorize_product("one"), "Offline");
}

// A user repository that claims a good status but has no accepted document in
// the trust table is refused; the core repository keeps its rule.
TEST_F(RepositoryRefresh, GoodStatusWithoutTrustWindowIsRefused) {
  auto config = user_repo("alpha", "https://example.org/alpha.json", key.public_b64());
  config.status = RepositoryStatus::Ok;
  configure({config});
  kelvane_launcher_core::repository::RepositoryReport report;
  // The report is built by hand without a refresh, so no trust window exists for alpha. Its
  // repositories are copied from the live configuration because include_channel_products refuses a
  // report that does not match it.
  report.repositories = repos::configuration();
  RepositoryProduct mine;
  mine.id = "one";
  mine.repo_id = "alpha";
  mine.source = kelvane_launcher_core::repository::OrvikChannel{"https://example.org/i.json"};
  // The copy differs in its ids and its repository but not in its source, so the different answers
  // below come from the repository rule alone.
  RepositoryProduct core = mine;
  core.id = "coreapp";
  core.repo_id = "orvik";
  report.products = {mine, core};
  // Called with no products to add, simply to make this report the current one that
  // authorize_product reads.
  ASSERT_TRUE(repos::include_channel_products(report, {}).ok());
  EXPECT_EQ(repos::authorize_product("one"),
            "Repository settings changed; refresh before installing / تغيّرت إعدادات المستودع؛ حدّثه قبل التثبيت");
  EXPECT_EQ(repos::authorize_product("coreapp"), std::nullopt);
}

TEST_F(RepositoryRefresh, UnsupportedSourceIsRefused) {
  auto p = product("future");
  // Without a channel index the product has no source this launcher can install from. The document
  // is still accepted; the refusal comes at authorization.
  p.channel_index.reset();
  auto url = publish("alpha", {p});
  configure({user_repo("alpha", url, key.public_b64())});
  refresh();
  EXPECT_EQ(repos::authorize_product("future"), "Not supported by this Orvik Launcher version");
}

// ---------------------------------------------------------------- channel products

TEST_F(RepositoryRefresh, ChannelProductsJoinTheReport) {
  auto url = publish("alpha", {product("one"), product("two")});
  configure({user_repo("alpha", url, key.public_b64())});
  refresh();
  // The refresh before this one already made both products known, so the new-product list starts
  // empty here and "brand-new" can be checked as its last entry.
  auto report = refresh({"two"});
  ASSERT_TRUE(lists(report, "one"));
  RepositoryProduct listed =
      *std::find_if(report.products.begin(), report.products.end(), [](auto& p) { return p.id == "one"; });
  // Same id as a listed product but another app. It is taken as already present: no conflict is
  // recorded for it, and "one" keeps org.example.one, which is why the claimer below still
  // collides.
  listed.app_id = "org.example.other";
  RepositoryProduct fresh = listed;
  fresh.id = "brand-new";
  fresh.app_id = "org.example.brand-new";
  RepositoryProduct claims = fresh;
  claims.id = "claimer";
  claims.app_id = "org.example.one";
  ASSERT_TRUE(repos::include_channel_products(report, {listed, fresh, claims}).ok());
  EXPECT_TRUE(lists(report, "brand-new"));
  EXPECT_FALSE(lists(report, "claimer"));
  EXPECT_EQ(report.conflicts.back(), "brand-new");
  // The merged report is also stored in the module, so later authorization sees the added
  // products.
  EXPECT_EQ(repos::report()->products.size(), report.products.size());
  // The claim on another product's app is shown on the claiming repository.
  auto alpha = std::find_if(report.repositories.begin(), report.repositories.end(),
                            [](const auto& c) { return c.id == "alpha"; });
  ASSERT_NE(alpha, report.repositories.end());
  EXPECT_EQ(alpha->conflicts, std::vector<std::string>{"claimer (alpha)"});
  EXPECT_EQ(repos::report()->repositories, report.repositories);
  // Conflicts are not part of a repository's identity, so adding one to the report does not make
  // it look outdated.
  EXPECT_TRUE(repos::configuration_matches(report.repositories));

  configure({});
  // The configuration no longer holds alpha, so the report is outdated. The call has to fail
  // without having changed the caller's copy.
  auto before = report;
  EXPECT_EQ(repos::include_channel_products(report, {fresh}).error(),
            "Repository settings changed; refresh again / تغيّرت إعدادات المستودع؛ حدّثه مجددًا");
  EXPECT_EQ(report, before);
}

TEST_F(RepositoryRefresh, ChannelProductsStopAtTheProductLimit) {
  kelvane_launcher_core::repository::RepositoryReport report;
  report.repositories = repos::configuration();
  RepositoryProduct p;
  p.repo_id = "orvik";
  // With 511 products in place exactly one more fits: "last" becomes number 512 and "over" would
  // be number 513.
  for (int i = 0; i < 511; ++i) {
    p.id = "p" + std::to_string(i);
    p.app_id = "org.example." + p.id;
    report.products.push_back(p);
  }
  p.id = "last";
  p.app_id = "org.example.last";
  RepositoryProduct over = p;
  over.id = "over";
  over.app_id = "org.example.over";
  EXPECT_EQ(repos::include_channel_products(report, {p, over}).error(),
            "Repository product limit reached / تم بلوغ الحد الأقصى للتطبيقات");
  // Products added before the limit was hit stay in the caller's report, but the failed merge is
  // not stored, so the module still has no report.
  EXPECT_EQ(report.products.size(), 512u);
  EXPECT_FALSE(repos::report().has_value());
}

// ---------------------------------------------------------------- adding

TEST_F(RepositoryRefresh, CandidateChecksBeforeAnyRequest) {
  // The handler does nothing; this server is here to count connections and show that none was
  // made.
  servers::ScriptedServer never([](int, const std::string&, int) {});
  std::string good = key.public_b64();
  const std::string bad_key =
      "The download index contains invalid release data. / " +
      std::string(ov_launcher_feed::Error(ov_launcher_feed::Error::InvalidRelease).message("ar"));
  const std::string bad_url = "The download address is invalid. / " +
                              std::string(ov_launcher_feed::Error(ov_launcher_feed::Error::InvalidUrl).message("ar"));
  // Plain http to this computer only under the unsigned switch.
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), never.url("/r.json"), good).error(), bad_url);
  // From here on the plain http address is allowed, so the cases below get past the address check
  // and reach the key check.
  test_support::ScopedEnv on("OVLAUNCHER_ALLOW_UNSIGNED", "1");
  std::string not_a_point = good;
  // Changes the first character to one that is surely different. Length and alphabet stay valid,
  // so just the curve point check can refuse the key.
  not_a_point[0] = not_a_point[0] == 'A' ? 'B' : 'A';
  struct Case {
    // The valid key has 44 characters, so the first two cases are one too short and one too long.
    // The third has the right length but no base64 characters.
    std::string key;
    bool point_check;  // 44 characters that may or may not be a curve point
  } cases[] = {{good.substr(0, 43), false}, {good + "A", false}, {std::string(44, '!'), false},
               {not_a_point, true}};
  for (const auto& c : cases) {
    bool valid = ov_launcher_feed::repositories::valid_added_key(c.key);
    if (c.point_check && valid) continue;  // the changed key happened to be a point too
    auto r = repos::candidate(env.http(), env.paths(), never.url("/r.json"), c.key);
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error(), bad_key) << c.key;
  }
  // Address and key are both checked before the network is used, so a bad entry never causes a
  // request.
  EXPECT_EQ(never.connections(), 0);
}

TEST_F(RepositoryRefresh, CandidateOutcomes) {
  auto url = publish("alpha", {product("one"), product("two")});
  auto added = repos::candidate(env.http(), env.paths(), url, key.public_b64());
  ASSERT_TRUE(added.ok()) << added.error();
  EXPECT_EQ(added->id, "alpha");
  EXPECT_EQ(added->status, RepositoryStatus::Ok);
  EXPECT_EQ(added->product_count, 2u);
  EXPECT_TRUE(fs::exists(repos::cache_path(env.paths().data, *added)));
  // A successful check downloads, verifies and caches the repository but leaves the configuration
  // as it was. Storing the returned entry is up to the caller.
  EXPECT_EQ(repos::configuration().size(), 1u);  // nothing configured by the check

  configure({*added});
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), url, key.public_b64()).error(),
            "Repository already configured");
  configure({});

  // The id comes from the signed document. One that calls itself "orvik" is refused even though
  // its address and key are new and its signature is valid.
  auto core_url = env.site().publish_repository("repos/core.json", "orvik", {product("c")}, kt::signer(key),
                                                {now() - 10, now() + 3600});
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), core_url, key.public_b64()).error(),
            "The core repository is already configured");

  EXPECT_EQ(repos::candidate(env.http(), env.paths(), env.site().url("repos/missing.json"), key.public_b64())
                .error(),
            "Repository unavailable");

  auto large_url = publish("large", {product("l")});
  // 1,048,577 spaces are one byte over the document limit. The old signature no longer fits
  // either, but the size is the reason reported.
  env.site().write("repos/large.json", std::string(1'048'577, ' '));
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), large_url, key.public_b64()).error(),
            ov_launcher_feed::Error(ov_launcher_feed::Error::TooLarge).to_string());

  auto unsigned_url = publish("plain", {product("u")});
  env.site().remove("repos/plain.json.sig");
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), unsigned_url, key.public_b64()).error(),
            ov_launcher_feed::Error(ov_launcher_feed::Error::Unsigned).to_string());
  // The switch lets a configured repository refresh unsigned, but it does not let a new one be
  // added that way. Only the text of the refusal changes.
  test_support::ScopedEnv on("OVLAUNCHER_ALLOW_UNSIGNED", "1");
  EXPECT_EQ(repos::candidate(env.http(), env.paths(), unsigned_url, key.public_b64()).error(),
            "A signed repository is required / يلزم مستودع موقّع");
}

// A server that drips its document until the time limit is indeed offline
// for the user, but the log says why, where a network that is not there and
// a server that is too slow can be told apart.
TEST(RepositoryDrip, ASlowServerReadsAsOfflineAndTheLogSaysWhy) {
  auto logs = kelvane_test::capture_logger();
  // The extra location serves the same files at 100 bytes a second; the rewrite strips the /drip/
  // prefix. The document is therefore valid, and slowness is the only thing wrong with it.
  Site env("location /drip/ { limit_rate 100; rewrite ^/drip/(.*)$ /$1 break; }");
  ASSERT_TRUE(env.ok());
  kt::Ed25519Key key = kt::Ed25519Key::generate();
  kt::Product p;
  p.id = "slow-one";
  p.name = "Slow";
  p.app_id = "org.example.slow";
  p.channel_index = env.site().index_url("a");
  env.site().publish_repository("repos/slow.json", "slow", {p}, kt::signer(key), {now() - 10, now() + 3600});
  const std::string drip = env.site().url("drip/repos/slow.json");
  repos::configure({ov_launcher_feed::repositories::core_repository(), user_repo("slow", drip, key.public_b64())});
  // Throws away the records logged so far, so the search below sees just those from the refresh.
  logs->take();
  auto report = repos::refresh(env.http(), env.paths(), {});
  std::optional<RepositoryConfig> slow;
  for (const auto& c : report.repositories)
    if (c.id == "slow") slow = c;
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->status, RepositoryStatus::Offline);
  bool told = false;
  for (const auto& record : logs->take())
    told = told || (record.find("repository " + drip + ": unreadable answer (") != std::string::npos);
  EXPECT_TRUE(told) << "no record names the address and the cut-off answer";
}

TEST_F(RepositoryRefresh, CandidateWithABadThirdIconKeepsTheFirstTwo) {
  auto a = product("one"), b = product("two"), c = product("three");
  // Different arguments give the icons different bytes and so different digests. Icon files are
  // named by digest, and equal icons would share one file and prove nothing about each.
  b.icon = kt::png_bytes(7);
  c.icon = kt::png_bytes(3);
  auto url = publish("alpha", {a, b, c});
  // Overwritten after publishing, so the signed document is intact and just the third download
  // fails its check.
  env.site().write("icons/three.png", kt::png_bytes(1));  // differs from the declared digest and size
  auto r = repos::candidate(env.http(), env.paths(), url, key.public_b64());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ov_launcher_feed::Error(ov_launcher_feed::Error::SizeMismatch).to_string());
  // The path depends on the digest and the extension alone, so a made-up address ending in .png is
  // enough to find the file.
  EXPECT_TRUE(fs::exists(repos::icon_path(env.paths().data, {"x.png", kt::sha256_hex(a.icon), 1})));
  EXPECT_TRUE(fs::exists(repos::icon_path(env.paths().data, {"x.png", kt::sha256_hex(b.icon), 1})));
  // The cache path depends on address and key, so an empty id finds the same place. The record
  // must be absent: icons already checked may stay, but a repository with one bad icon must not
  // become usable offline.
  EXPECT_FALSE(fs::exists(repos::cache_path(env.paths().data, user_repo("", url, key.public_b64()))));
}

}  // namespace
