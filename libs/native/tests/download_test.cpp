/*
 * Exercises the HTTP download code end to end, against nginx serving a temporary folder or a
 * scripted server whose handlers write raw answers to a socket. A download collects bytes in a
 * partial file named after the destination and the expected size, checks the digest, and leaves
 * the finished file at the destination. State therefore carries over on disk from one call to the
 * next, which is why many tests plant or remove those files between calls. Results are judged by
 * the returned error text, the recorded progress events, the requests the server saw and the files
 * left behind. The machine needs the sha256sum command and, for some tests, nginx.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "kelvane_launcher_native/http.hpp"
#include "servers.hpp"
#include "test_support.hpp"

namespace http = kelvane_launcher_native::http;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using servers::ScriptedServer;
using test_support::TempDir;

namespace {

// The same count and seed give the same bytes on every run, so a failure can be repeated.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g());
  return s;
}

// The reference digest from coreutils, not from our code.
std::string sha256sum(const fs::path& p) {
  std::string cmd = "sha256sum '" + p.string() + "'";
  FILE* f = ::popen(cmd.c_str(), "r");
  // The digest is 64 hex digits; the zeroed 65th byte ends the string, and the file name that
  // sha256sum prints after the digest is not read. If the command can't be started the result is
  // an empty string.
  char buf[65] = {0};
  if (f) {
    (void)!std::fread(buf, 1, 64, f);
    ::pclose(f);
  }
  return std::string(buf);
}

// Sets access and modification time to now minus the age, so a negative age such as -3600s puts
// the file an hour in the future. lutimes changes a symbolic link itself and not its target, which
// the dangling link in the clean-up test relies on.
void set_age(const fs::path& p, std::chrono::seconds age) {
  auto t = std::chrono::system_clock::now() - age;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  timeval tv[2] = {{secs, 0}, {secs, 0}};
  ::lutimes(p.c_str(), tv);
}

// Keeps every progress event in order, so that a test can look at the first, the last or the steps
// between.
struct Recorder {
  std::vector<http::Transfer> seen;
  // The callback holds a pointer to this recorder, so the recorder must outlive the download it is
  // passed to.
  http::Progress fn() {
    return [this](const http::Transfer& t) { seen.push_back(t); };
  }
  int reconnects() const {
    int n = 0;
    for (auto& t : seen) n += std::holds_alternative<http::Reconnecting>(t);
    return n;
  }
};

// The body limit defaults to five minutes so that it stays out of the way; only the time limit
// test passes a short one.
http::Http client(bool branded = false, std::chrono::milliseconds body = 300s) {
  http::Options o;
  o.branded = branded;
  o.retry_second = 1ms;  // retry pauses in milliseconds keep the tests fast
  o.download_body = body;
  return *http::Http::create(o);
}

// Finds a header in the raw request text, matching case exactly, and gives an empty string when it
// is absent. The leading line break keeps "Range" from matching the end of a longer name such as
// "If-Range".
std::string header_value(const std::string& req, const std::string& name) {
  auto p = req.find("\r\n" + name + ": ");
  if (p == std::string::npos) return "";
  // Skips the line break and the ": " around the name, two characters each: for "Range" that is 5
  // + 4 = 9.
  p += name.size() + 4;
  return req.substr(p, req.find("\r\n", p) - p);
}

// Serves `body` honouring "Range: bytes=N-" the way a good server does.
ScriptedServer::Handler ranged(std::string body) {
  // The body is captured by value, so the handler stays valid after the caller's string is gone.
  return [body](int fd, const std::string& req, int) {
    std::string range = header_value(req, "Range");
    if (range.rfind("bytes=", 0) == 0) {
      // For "bytes=1000-" the text after the six-character prefix is "1000-", and stoull stops at
      // the dash. The start may not lie past the end of the body, where substr would throw.
      std::size_t start = std::stoull(range.substr(6));
      ScriptedServer::send_all(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                       std::to_string(start) + "-" + std::to_string(body.size() - 1) + "/" +
                                       std::to_string(body.size()) + "\r\nContent-Length: " +
                                       std::to_string(body.size() - start) + "\r\n\r\n" + body.substr(start));
      return;
    }
    // Without a range the whole body goes out as a plain 200.
    ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body);
  };
}

// Gives each test fresh folders: root_ holds the file that nginx serves, dir_ receives the
// download. content_ and digest_ are what a correct result must match.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    // 3,158,073 bytes: large enough to need at least 13 writes of 256 KiB, and not a multiple of
    // that size, so the last chunk is a short one.
    content_ = random_bytes(3 * 1024 * 1024 + 12345, 7);
    test_support::write_file(root_ / "Setup.dmg", content_);
    digest_ = sha256sum(root_ / "Setup.dmg");
    dest_ = dir_ / "downloads" / "Setup.dmg";
  }
  TempDir root_, dir_;
  std::string content_, digest_;
  fs::path dest_;
};

}  // namespace

// The states are 0 for running, 1 for pause and 2 for cancel. A pause asked for after a cancel
// must not lower 2 back to 1, since a cancelled download deletes its partial file and a paused one
// keeps it. A copy reports the same state.
TEST(StopState, PauseDoesNotOverrideCancel) {
  http::Stop s;
  EXPECT_EQ(s.state(), 0);
  s.request_pause();
  EXPECT_EQ(s.state(), 1);
  s.request_cancel();
  s.request_pause();
  EXPECT_EQ(s.state(), 2);
  http::Stop copy = s;
  EXPECT_EQ(copy.state(), 2);
}

TEST(PartialFiles, NamingLengthAndDiscard) {
  TempDir dir;
  fs::path dest = dir / "Setup.dmg";
  // The expected size is part of the name, so a partial file of one size is not picked up for a
  // release of another. Zero stands for a size that isn't known.
  EXPECT_EQ(http::part_path(dest, 52428800), dir / "Setup.dmg.52428800.part");
  EXPECT_EQ(http::part_path(dest, 0), dir / "Setup.dmg.0.part");
  EXPECT_EQ(http::partial_bytes(dest, 10), std::nullopt);
  // An empty partial file counts as none, because there is nothing to resume from.
  test_support::write_file(http::part_path(dest, 10), "");
  EXPECT_EQ(http::partial_bytes(dest, 10), std::nullopt);
  test_support::write_file(http::part_path(dest, 10), "abc");
  EXPECT_EQ(http::partial_bytes(dest, 10), 3u);
  // With both files present, discard has to remove the finished file as well as the partial one.
  test_support::write_file(dest, "x");
  http::discard(dest, 10);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_FALSE(fs::exists(http::part_path(dest, 10)));
  http::discard(dest, 10);  // nothing there: nothing happens
}

TEST(Sha256File, AgreesWithSha256sumAndNamesUnreadableFiles) {
  TempDir dir;
  // Covers the empty file, a single byte, both sides of the 8192 boundary and a longer file. The
  // size doubles as the seed.
  for (std::size_t n : {0u, 1u, 8191u, 8192u, 100000u}) {
    test_support::write_file(dir / "f", random_bytes(n, static_cast<unsigned>(n)));
    EXPECT_EQ(*http::sha256_file(dir / "f"), sha256sum(dir / "f")) << n;
  }
  auto r = http::sha256_file(dir / "missing");
  EXPECT_EQ(r.error(), "couldn't read " + (dir / "missing").string() + " (No such file or directory)");
  // Nobody writes into this FIFO: reading it must be refused, not waited on.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(http::sha256_file(dir / "fifo").error(),
            "couldn't read " + (dir / "fifo").string() + " (" + (dir / "fifo").string() + " is not a regular file)");
  // Each byte becomes two lower-case digits, and leading zeros are kept: 0x00 gives "00".
  EXPECT_EQ(http::hex(std::vector<std::uint8_t>{0x00, 0xab, 0xff}), "00abff");
}

TEST(CleanDownloads, RemovesOnlyStaleRegularFiles) {
  TempDir dir;
  const auto day = 86400s;
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool kept;
  };
  // The calls below allow 30 days for partial files and 7 days for others. A ".part" name without
  // a plain number before it, such as "Setup.dmg.part" or "Setup.dmg.12a.part", doesn't get the 30
  // days: it is gone at 120 seconds but still kept at 30. One second short of 30 days is kept, and
  // so is a time in the future.
  const Case cases[] = {
      {"Setup.dmg.123.part", 31 * day, false}, {"Old.dmg.123.part", 29 * day, true},
      {"Setup.dmg.part", 120s, false},         {"Setup.dmg.12a.part", 120s, false},
      {"Setup.dmg", 8 * day, false},           {"Recent.dmg", 6 * day, true},
      {"Fresh.dmg.part", 30s, true},           {"Exact.dmg.5.part", 30 * day - 1s, true},
      {"Future.dmg", -3600s, true},
  };
  for (const auto& c : cases) {
    test_support::write_file(dir / c.name, "x");
    set_age(dir / c.name, c.age);
  }
  // A folder and a link with old ".part" names: both are past the limit, so only their type can
  // save them.
  fs::create_directory(dir / "folder.part");
  set_age(dir / "folder.part", 40 * day);
  fs::create_symlink(dir / "nowhere", dir / "link.part");
  set_age(dir / "link.part", 40 * day);
  http::clean_downloads(dir.path(), 30 * day, 7 * day);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / c.name), c.kept) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "folder.part"));
  // The link's target doesn't exist, so fs::exists would say false even with the link in place;
  // is_symlink looks at the link itself.
  EXPECT_TRUE(fs::is_symlink(dir / "link.part"));
  // A downloads folder that doesn't exist yet must be passed over without an exception.
  http::clean_downloads(dir / "missing", 30 * day, 7 * day);
}

// Entries that are not files, or whose names are not text, are passed over
// and every stale file after them is still removed.
TEST(CleanDownloads, GoesOnPastEntriesItCannotUse) {
  TempDir dir;
  const auto day = 86400s;
  ASSERT_EQ(::mkfifo((dir / "Pipe.dmg.part").c_str(), 0600), 0);
  set_age(dir / "Pipe.dmg.part", 40 * day);
  fs::create_directories(dir / "locked.part");
  set_age(dir / "locked.part", 40 * day);
  // The permissions go last, after the age is set. A folder that can't be opened must not end the
  // walk over its neighbours.
  fs::permissions(dir / "locked.part", fs::perms::none);
  std::vector<fs::path> stale;
  // Directory order is not defined, so with 40 stale files some are very likely to come after the
  // awkward entries.
  for (int i = 0; i < 40; ++i) stale.push_back(dir / ("Setup-" + std::to_string(i) + ".dmg.part"));
  // The bytes 0xff and 0xfe can't occur in UTF-8, so this name fails any conversion to text, yet
  // the file must still be removed.
  stale.push_back(dir / std::string("\xff\xfe.dmg.part"));
  for (const auto& p : stale) {
    test_support::write_file(p, "x");
    set_age(p, 120s);
  }
  http::clean_downloads(dir.path(), 30 * day, 7 * day);
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(fs::status(dir / "Pipe.dmg.part").type(), fs::file_type::fifo);
  // Gives the owner access again so that the folder can be opened and cleared away afterwards.
  fs::permissions(dir / "locked.part", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(dir / "locked.part"));
}

TEST_F(Download, FromNginxWithVerifiedDigest) {
  servers::Nginx nginx(root_.path(), "");
  ASSERT_TRUE(nginx.ok());
  Recorder rec;
  http::Stop stop;
  auto r = client().download(nginx.url("/Setup.dmg"), dest_, content_.size(), digest_, stop, rec.fn());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(sha256sum(dest_), digest_);
  // Success leaves the finished file only; the partial one is gone.
  EXPECT_FALSE(fs::exists(http::part_path(dest_, content_.size())));
  ASSERT_FALSE(rec.seen.empty());
  // The first event comes before any byte has arrived and the last one at the full size. std::get
  // throws on any other kind of event, so a reconnect would also fail this test.
  EXPECT_EQ(std::get<http::Downloading>(rec.seen.front()), (http::Downloading{0, content_.size()}));
  EXPECT_EQ(std::get<http::Downloading>(rec.seen.back()),
            (http::Downloading{content_.size(), content_.size()}));
  // Bytes are written in chunks of at most 256 KiB.
  for (std::size_t i = 1; i < rec.seen.size(); ++i) {
    auto a = std::get<http::Downloading>(rec.seen[i - 1]).done;
    auto b = std::get<http::Downloading>(rec.seen[i]).done;
    // The counts are unsigned, so a count that went backwards would wrap to a huge difference and
    // fail here too.
    EXPECT_LE(b - a, 262144u);
  }
}

TEST_F(Download, ReusesAFinishedFileWithoutARequest) {
  ScriptedServer server(ranged(content_));
  test_support::write_file(dest_, content_);
  // Three days old, so that the check on the modification time below can tell whether the file was
  // touched.
  set_age(dest_, 86400s * 3);
  Recorder rec;
  auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), rec.fn());
  ASSERT_TRUE(r.ok());
  // The size and digest already match, so no connection is made and the single event reports the
  // file as complete.
  EXPECT_EQ(server.connections(), 0);
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(std::get<http::Downloading>(rec.seen[0]),
            (http::Downloading{content_.size(), content_.size()}));
  struct stat st{};
  ::stat(dest_.c_str(), &st);
  // Reuse renews the modification time. The clean-up goes by that time, so a file still in use
  // doesn't age out.
  EXPECT_GT(st.st_mtime, std::time(nullptr) - 60);
}

TEST_F(Download, ResumesFromThePartialFile) {
  ScriptedServer server(ranged(content_));
  // A true prefix of the content, so the finished digest only matches if the rest is appended at
  // exactly byte 1000.
  test_support::write_file(http::part_path(dest_, content_.size()), content_.substr(0, 1000));
  Recorder rec;
  auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), rec.fn());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(header_value(server.requests().at(0), "Range"), "bytes=1000-");
  // Offsets count bytes of the file itself; a compressed answer would make the resume position
  // meaningless.
  EXPECT_EQ(header_value(server.requests().at(0), "Accept-Encoding"), "identity");
  // Progress starts at the bytes already on disk and not at zero.
  EXPECT_EQ(std::get<http::Downloading>(rec.seen.front()).done, 1000u);
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, ServerThatIgnoresTheRangeRewritesFromTheStart) {
  ScriptedServer server([this](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content_.size()) +
                                     "\r\n\r\n" + content_);
  });
  // The planted bytes are not a prefix of the content, so the digest matches only if the body of
  // the 200 answer replaces them.
  test_support::write_file(http::part_path(dest_, content_.size()), std::string(1000, 'z'));
  auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, RangeAnswerStartingElsewhereIsAskedAgainWithoutARange) {
  ScriptedServer server([this](int fd, const std::string& req, int) {
    // The client asks for byte 1000 and gets a well-formed 206 from byte 500. Appending that would
    // repeat 500 bytes, so the client must check where the answer starts.
    if (!header_value(req, "Range").empty()) {
      std::string tail = content_.substr(500);
      ScriptedServer::send_all(fd, "HTTP/1.1 206 Partial\r\nContent-Range: bytes 500-" +
                                       std::to_string(content_.size() - 1) + "/" +
                                       std::to_string(content_.size()) + "\r\nContent-Length: " +
                                       std::to_string(tail.size()) + "\r\n\r\n" + tail);
      return;
    }
    ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content_.size()) +
                                     "\r\n\r\n" + content_);
  });
  test_support::write_file(http::part_path(dest_, content_.size()), content_.substr(0, 1000));
  auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.connections(), 2);
  // The second request carries no Range header, which makes the server send the whole file.
  EXPECT_EQ(header_value(server.requests()[1], "Range"), "");
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, CompleteOrOversizedPartialFiles) {
  ScriptedServer server(ranged(content_));
  auto part = http::part_path(dest_, content_.size());
  // All the bytes are there already, so the partial file is finished without a request.
  test_support::write_file(part, content_);
  ASSERT_TRUE(client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {}).ok());
  EXPECT_EQ(server.connections(), 0);
  // Left in place, the finished file would be reused and the oversized partial never looked at.
  fs::remove(dest_);
  test_support::write_file(part, content_ + "extra");
  ASSERT_TRUE(client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {}).ok());
  // Five bytes too many can't be a prefix of the file, so the download starts over. This is the
  // server's first request, as the call above made none.
  EXPECT_EQ(header_value(server.requests().at(0), "Range"), "");
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, UnremovableOversizedPartialEndsWithAnError) {
  ScriptedServer server(ranged("tiny"));
  auto part = http::part_path(dest_, 4);
  // The entry inside keeps a plain remove from succeeding. With an expected size of 4 the folder
  // counts as oversized, and the failed removal has to end the download instead of being tried for
  // ever.
  fs::create_directories(part / "inside");  // a folder reads as 4096 bytes and can't be removed
  auto r = client().download(server.url("/x"), dest_, 4, "00", http::Stop(), {});
  ASSERT_FALSE(r.ok());
  // Only the start of the sentence is compared, since the reason in brackets comes from the
  // system.
  EXPECT_EQ(r.error().rfind("couldn't save the download (", 0), 0u) << r.error();
}

TEST_F(Download, RangeNotSatisfiableWithAndWithoutPartialBytes) {
  servers::Nginx nginx(root_.path(), "");
  ASSERT_TRUE(nginx.ok());
  // Size unknown: the complete partial file is asked for its rest and nginx answers 416.
  test_support::write_file(http::part_path(dest_, 0), content_);
  // A size of 0 means unknown, so the client can't tell that the partial file is complete. The 416
  // for bytes past the end is taken as "nothing left", and the digest decides.
  auto r = client().download(nginx.url("/Setup.dmg"), dest_, 0, digest_, http::Stop(), {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(sha256sum(dest_), digest_);

  ScriptedServer refusing([](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n");
  });
  Recorder rec;
  http::Stop stop;
  auto p = client().download(refusing.url("/x"), dir_ / "Other.dmg", 10, digest_, stop, rec.fn());
  // With no partial bytes a 416 can't mean "complete", so it counts as a failed attempt. Eight
  // attempts with seven waits between them end in "paused", while the caller's stop stays at 0:
  // that is how the automatic pause differs from one the user asked for.
  EXPECT_EQ(p.error(), "paused");
  EXPECT_EQ(stop.state(), 0);
  EXPECT_EQ(refusing.connections(), 8);
  EXPECT_EQ(rec.reconnects(), 7);
}

TEST_F(Download, RangeTotals) {
  struct Case {
    const char* content_range;
    bool ok;
    const char* error;
  };
  std::string n = std::to_string(content_.size());
  // A total of "*" means the server doesn't know the size, which is accepted. A stated total that
  // differs from the release is an error at once, with no retry, and the message ends with the
  // expected size, here 3158073.
  const std::vector<Case> cases = {
      {"bytes 0-1/*", true, ""},
      {"bytes 0-1/999", false, "the server offered 999 bytes, but the release lists "},
  };
  for (const auto& c : cases) {
    std::string cr = c.content_range;
    // Captures the loop's strings by reference; they are declared before the server and so outlive
    // it.
    ScriptedServer server([&](int fd, const std::string&, int) {
      ScriptedServer::send_all(fd, "HTTP/1.1 206 Partial\r\nContent-Range: " + cr +
                                       "\r\nContent-Length: " + n + "\r\n\r\n" + content_);
    });
    auto r = client().download(server.url("/x"), dir_ / "R.dmg", content_.size(), digest_, http::Stop(), {});
    ASSERT_EQ(r.ok(), c.ok) << cr;
    if (!c.ok) {
      EXPECT_EQ(r.error(), std::string(c.error) + n);
      EXPECT_EQ(server.connections(), 1);
    }
    fs::remove(dir_ / "R.dmg");
  }
}

TEST_F(Download, MisbehavingAnswersAreRetriedUntilTheAutomaticPause) {
  struct Case {
    const char* name;
    std::string answer;
    bool branded;
    int reconnects = 7;  // an oversized file is deleted and waited for once more
  };
  // Each case must use up all eight attempts, which means seven waits. The overlong answer has no
  // Content-Length, so the excess over the expected 10 bytes only shows in the body, and each of
  // the seven retries reports two waits: 7 * 2 = 14.
  const std::vector<Case> cases = {
      {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", false},
      {"garbage range", "HTTP/1.1 206 Partial\r\nContent-Range: bytes x-y/z\r\nContent-Length: 3\r\n\r\nabc", false},
      {"unreadable range", "HTTP/1.1 206 Partial\r\nContent-Range: Bytes 0-2/10\r\nContent-Length: 3\r\n\r\nabc", false},
      {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", false},
      {"longer than the release", "HTTP/1.1 200 OK\r\n\r\n" + std::string(20, 'x'), false, 14},
      {"redirect in the signed mode", "HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    ScriptedServer server([&](int fd, const std::string&, int) { ScriptedServer::send_all(fd, c.answer); });
    Recorder rec;
    http::Stop stop;
    // The expected size is 10 bytes, which the "0-2/10" case agrees with, so there only the
    // capital in "Bytes" makes the range unreadable.
    auto r = client(c.branded).download(server.url("/x"), dir_ / "M.dmg", 10, digest_, stop, rec.fn());
    EXPECT_EQ(r.error(), "paused") << c.name;
    EXPECT_EQ(server.connections(), 8) << c.name;
    EXPECT_EQ(rec.reconnects(), c.reconnects) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "M.dmg")) << c.name;
  }
}

// Bytes written again where an earlier attempt already was are no progress,
// so a server that never gets further pauses after the eighth attempt
// instead of being asked again once a second for ever.
TEST_F(Download, AttemptsThatNeverGetFurtherEndInTheAutomaticPause) {
  // 716,800 bytes, so every answer stops well short of the 3,158,073 it promises.
  const std::size_t cut = 700 * 1024;
  const std::string n = std::to_string(content_.size());
  auto full_but_cut = [&](int fd) {
    ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + n + "\r\n\r\n" + content_.substr(0, cut));
  };
  struct Case {
    const char* name;
    ScriptedServer::Handler handler;
    int connections;
  };
  const Case cases[] = {
      // Ignores the range and resets at the same offset every time.
      {"reset at the same offset", [&](int fd, const std::string&, int) { full_but_cut(fd); }, 8},
      // Answers every resume from the start; asked again without a range,
      // it resets at the same offset: two requests per attempt.
      {"resume answered with another range",
       [&](int fd, const std::string& req, int) {
         // The first attempt has no partial file and so sends no range. The seven after it each
         // need a ranged request and a second one without: 1 + 7 * 2 = 15 connections.
         if (header_value(req, "Range").empty()) return full_but_cut(fd);
         ScriptedServer::send_all(fd, "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-" +
                                          std::to_string(content_.size() - 1) + "/" + n +
                                          "\r\nContent-Length: " + n + "\r\n\r\n" + content_.substr(0, cut));
       },
       15},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.handler);
    Recorder rec;
    http::Stop stop;
    auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, stop, rec.fn());
    EXPECT_EQ(r.error(), "paused") << c.name;
    EXPECT_EQ(stop.state(), 0) << c.name;
    EXPECT_EQ(server.connections(), c.connections) << c.name;
    EXPECT_EQ(rec.reconnects(), 7) << c.name;
    // What did arrive is kept for a resume.
    EXPECT_EQ(http::partial_bytes(dest_, content_.size()), std::optional<std::uint64_t>(cut)) << c.name;
    // The next case must begin without a partial file, or its first attempt would send a range and
    // the count would be off.
    fs::remove(http::part_path(dest_, content_.size()));
  }
}

// A FIFO, a link or a folder where the partial file belongs is refused at
// once with a sentence that names it; opening a FIFO for writing would
// otherwise wait for a reader for ever, beyond the reach of Pause and Cancel.
// The same things where the finished file belongs are replaced.
TEST_F(Download, OnlyRegularFilesAreWrittenAndOthersAreNeverWaitedOn) {
  ScriptedServer server(ranged(content_));
  const fs::path part = http::part_path(dest_, content_.size());
  // mkfifo and create_symlink don't create missing parent folders.
  fs::create_directories(dest_.parent_path());
  test_support::write_file(dir_ / "elsewhere", "keep");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } shapes[] = {
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link", [this](const fs::path& p) { fs::create_symlink(dir_ / "elsewhere", p); }},
      {"dangling link", [this](const fs::path& p) { fs::create_symlink(dir_ / "nowhere", p); }},
  };
  for (const auto& shape : shapes) {
    shape.make(part);
    auto started = std::chrono::steady_clock::now();
    auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {});
    // A writer waiting on a FIFO waits for ever; a busy machine only slows.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << shape.name;
    EXPECT_EQ(r.error(), "couldn't save the download (" + part.string() + " is not a regular file)") << shape.name;
    EXPECT_EQ(test_support::read_file(dir_ / "elsewhere"), "keep") << shape.name;
    EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << shape.name;
    // Removes the link or FIFO itself, not what a link points to, so that the second half can
    // start with a free partial path.
    fs::remove(part);

    shape.make(dest_);
    auto d = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {});
    ASSERT_TRUE(d.ok()) << shape.name << ": " << d.error();
    // symlink_status doesn't follow links, so a link that merely leads to a regular file would
    // fail here.
    EXPECT_EQ(fs::symlink_status(dest_).type(), fs::file_type::regular) << shape.name;
    EXPECT_EQ(sha256sum(dest_), digest_) << shape.name;
    EXPECT_EQ(test_support::read_file(dir_ / "elsewhere"), "keep") << shape.name;
    fs::remove(dest_);
  }
}

// A 410 is final, unlike the 403 and 500 answers that are tried again: one connection, and an
// error that says why.
TEST_F(Download, GoneFilesFailAtOnce) {
  ScriptedServer server([](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n");
  });
  auto r = client().download(server.url("/x"), dest_, 10, digest_, http::Stop(), {});
  EXPECT_EQ(r.error(), "the file is no longer on the release page");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Download, ConnectionsCutMidBodyKeepMakingProgress) {
  // Every answer sends at most 700 KiB of what remains, then cuts the connection.
  ScriptedServer server([this](int fd, const std::string& req, int) {
    std::string range = header_value(req, "Range");
    // The start is 0 on the first request and the number of bytes kept on later ones, which also
    // selects between 200 and 206 below.
    std::size_t start = range.empty() ? 0 : std::stoull(range.substr(6));
    std::string status = start ? "206 Partial" : "200 OK";
    std::string head = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(content_.size() - start);
    if (start)
      head += "\r\nContent-Range: bytes " + std::to_string(start) + "-" +
              std::to_string(content_.size() - 1) + "/" + std::to_string(content_.size());
    ScriptedServer::send_all(fd, head + "\r\n\r\n" + content_.substr(start, 700 * 1024));
  });
  Recorder rec;
  auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), rec.fn());
  ASSERT_TRUE(r.ok()) << r.error();
  // Four answers of 716,800 bytes make 2,867,200, and the fifth brings the remaining 290,873.
  EXPECT_EQ(server.connections(), 5);
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, WrongDigestRestartsOnceThenGivesUp) {
  std::string wrong = content_;
  // One flipped bit keeps the length right, so only the digest can reveal the damage.
  wrong[100] ^= 1;
  for (bool second_ok : {true, false}) {
    ScriptedServer server([&](int fd, const std::string&, int i) {
      // The index counts connections from 0. In the first round only the first answer is damaged,
      // in the second round both are.
      const std::string& body = (i == 0 || !second_ok) ? wrong : content_;
      ScriptedServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n" + body);
    });
    auto r = client().download(server.url("/x"), dest_, content_.size(), digest_, http::Stop(), {});
    EXPECT_EQ(server.connections(), 2);
    if (second_ok) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(sha256sum(dest_), digest_);
      // The next round would otherwise reuse this good file and never contact the server.
      fs::remove(dest_);
    } else {
      EXPECT_EQ(r.error(), "the download doesn't match its published checksum, so it wasn't installed");
      EXPECT_FALSE(fs::exists(dest_));
      // Neither file may survive the second mismatch: a complete partial with wrong bytes would be
      // picked up again by the next call.
      EXPECT_FALSE(fs::exists(http::part_path(dest_, content_.size())));
    }
  }
}

TEST_F(Download, CancelAndPauseDuringARetryPause) {
  ScriptedServer server([](int fd, const std::string&, int) {
    ScriptedServer::send_all(fd, "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
  });
  http::Options o;
  o.retry_second = 300s;  // a pause that only a stop request can shorten
  auto h = *http::Http::create(o);
  auto part = http::part_path(dest_, content_.size());
  for (bool cancel : {true, false}) {
    // Written anew each round because the cancel round deletes it. The 500 answers add nothing to
    // it.
    test_support::write_file(part, "abc");
    http::Stop stop;
    // The stop comes once the download says it will try again, in its pause.
    std::atomic<bool> pausing{false};
    std::thread stopper([&] {
      // The deadline lets the thread finish, and the join below return, even if the wait is never
      // announced. The stop is then requested anyway, and the check on the flag reports the
      // failure.
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (!pausing && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      cancel ? stop.request_cancel() : stop.request_pause();
    });
    const http::Progress progress = [&](const http::Transfer& t) {
      if (std::holds_alternative<http::Reconnecting>(t)) pausing = true;
    };
    auto started = std::chrono::steady_clock::now();
    auto r = h.download(server.url("/x"), dest_, content_.size(), digest_, stop, progress);
    stopper.join();
    EXPECT_TRUE(pausing) << "the download paused to try again";
    // Far short of the pause, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(r.error(), cancel ? "cancelled" : "paused");
    // Cancel throws the partial bytes away, pause keeps them for a later resume.
    EXPECT_EQ(fs::exists(part), !cancel);
  }
}

TEST_F(Download, PauseMidTransferKeepsBytesAndResumesFromThem) {
  // At 4 MiB per second the file takes about three quarters of a second, which leaves time to
  // pause before it is complete.
  servers::Nginx nginx(root_.path(), "location /slow/ { alias " + root_.path().string() + "/; limit_rate 4m; }");
  ASSERT_TRUE(nginx.ok());
  http::Stop stop;
  std::uint64_t seen_done = 0;
  auto r = client().download(nginx.url("/slow/Setup.dmg"), dest_, content_.size(), digest_, stop,
                             [&](const http::Transfer& t) {
                               seen_done = std::get<http::Downloading>(t).done;
                               // The stop is requested from inside the progress callback, as soon
                               // as the first bytes are reported.
                               if (seen_done > 0) stop.request_pause();
                             });
  EXPECT_EQ(r.error(), "paused");
  auto kept = http::partial_bytes(dest_, content_.size());
  ASSERT_TRUE(kept.has_value());
  // Bytes that were reported must already be on disk. More may have been written before the pause
  // took hold.
  EXPECT_GE(*kept, seen_done);
  // Compares the whole partial file with the first bytes of the content, so it must be an exact
  // prefix.
  EXPECT_EQ(content_.compare(0, *kept, test_support::read_file(http::part_path(dest_, content_.size()))), 0);

  Recorder rec;
  // A new Stop is needed because the old one still asks for a pause. The address differs from the
  // first call, but the partial file is found by destination and size alone.
  auto again = client().download(nginx.url("/Setup.dmg"), dest_, content_.size(), digest_, http::Stop(), rec.fn());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(std::get<http::Downloading>(rec.seen.front()).done, *kept);
  EXPECT_EQ(sha256sum(dest_), digest_);
}

TEST_F(Download, BodyTimeLimitCutsAnAttemptThatThenResumes) {
  servers::Nginx nginx(root_.path(), "location /slow/ { alias " + root_.path().string() + "/; limit_rate 8m; }");
  ASSERT_TRUE(nginx.ok());
  Recorder rec;
  // At 8 MiB per second the file needs about 0.38 seconds, more than the 150 ms one attempt may
  // spend on the body. The cut attempt must count as a retry that keeps its bytes, not as a final
  // error.
  auto r = client(false, 150ms).download(nginx.url("/slow/Setup.dmg"), dest_, content_.size(), digest_,
                                         http::Stop(), rec.fn());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_GE(rec.reconnects(), 1);
  EXPECT_EQ(sha256sum(dest_), digest_);
}
