#pragma once
// The client set through which every network request goes, its plain
// requests, and the resumable verified download.
#include "kelvane_base/result.hpp"
#include "kelvane_launcher_native/proxy.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane_launcher_native::http {

namespace fs = std::filesystem;

struct Fresh {
  std::string body;
  std::optional<std::string> etag;
};
struct NotModified {};
struct NotFound {};
struct RateLimited {
  std::optional<std::int64_t> until;
};
using ApiResponse = std::variant<Fresh, NotModified, NotFound, RateLimited>;

struct FeedError {
  std::optional<std::int64_t> retry_after;
  std::string message;
  bool throttled = false;
};
// The feed's text, or why there is none.
using FeedResult = std::variant<std::string, FeedError>;

// A job's shared stop request: 0 running, 1 pause requested, 2 cancel requested.
class Stop {
 public:
  static constexpr std::uint8_t kRunning = 0, kPause = 1, kCancel = 2;
  Stop() : state_(std::make_shared<std::atomic<std::uint8_t>>(kRunning)) {}
  void request_pause() const {
    std::uint8_t expected = kRunning;
    state_->compare_exchange_strong(expected, kPause);
  }
  void request_cancel() const { state_->store(kCancel); }
  std::uint8_t state() const { return state_->load(); }

 private:
  std::shared_ptr<std::atomic<std::uint8_t>> state_;
};

struct Downloading {
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0: unknown
  bool operator==(const Downloading&) const = default;
};
struct Reconnecting {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool operator==(const Reconnecting&) const = default;
};
using Transfer = std::variant<Downloading, Reconnecting>;
using Progress = std::function<void(const Transfer&)>;

// How a client set is made. Defaults are the product's; tests change the
// API base, trust anchors and the length of a retry pause.
struct Options {
  bool branded = false;  // the signed-catalog mode: no redirects, no token
  std::optional<proxy::Proxy> proxy;
  std::optional<std::string> token;
  std::string api_base;  // empty: the build's source-hosting API
  std::optional<fs::path> ca_file;  // replaces the system store (tests, and the build setting)
  std::chrono::milliseconds retry_second{1000};
  // The agents' time limits.
  std::chrono::milliseconds general_limit{20'000};
  std::chrono::milliseconds feed_limit{10'000};
  std::chrono::milliseconds feed_connect{5'000};
  std::chrono::milliseconds head_limit{20'000};
  std::chrono::milliseconds download_connect{20'000};
  std::chrono::milliseconds download_head{60'000};
  std::chrono::milliseconds download_body{300'000};
};


class Http {
 public:
  // The product's client set: proxy from proxy::pick (with the system's
  // tools, or the given ones), mode from the active catalog, token from
  // "KELVANE_LAUNCHER_GITHUB_TOKEN".
  static kelvane_base::Result<Http> create();
  static kelvane_base::Result<Http> create(const process::ToolPaths& tools);
  static kelvane_base::Result<Http> create(Options options);
  // How the product's client set is made (what create(tools) makes it with).
  static Options product_options(const process::ToolPaths& tools);
  // Copies share the agents and their connection pools.
  Http clone() const { return *this; }

  std::optional<std::string> token;

  kelvane_base::Result<ApiResponse> get_api(const std::string& url,
                                            const std::optional<std::string>& etag) const;
  FeedResult get_feed(const std::string& url) const;
  kelvane_base::Result<std::optional<std::string>> get_text(const std::string& url) const;
  kelvane_base::Result<std::optional<std::vector<std::uint8_t>>> get_bytes(
      const std::string& url, std::uint64_t limit) const;
  // The failure text of get_bytes for an answer longer than `limit`, so that
  // a caller can tell a document too large from a network that failed.
  static std::string over_limit(const std::string& url, std::uint64_t limit);
  kelvane_base::Result<std::optional<std::string>> redirect_target(const std::string& url) const;

  // Downloads into a partial file beside dest with resume, checks size and
  // SHA-256, then renames it onto dest. "paused" and "cancelled" are the
  // errors of a stop request.
  kelvane_base::Status download(const std::string& url, const fs::path& dest, std::uint64_t size,
                                const std::string& sha256, const Stop& stop,
                                const Progress& progress) const;

  bool branded() const;
  // Ends every transfer of this set and of its copies (within about a
  // second) and fails every later one: the owner is going away.
  void stop_all() const;
  // Whether stop_all was called on this set or one of its copies.
  bool stopped() const;

 private:
  struct Shared;
  std::shared_ptr<const Shared> shared_;
  friend struct DownloadRun;
};

// One bounded GET as the signed-catalog refreshes see it: the body, nothing
// for a 404 answer, or the transfer's error text. A refresh asks through
// this, so that the answers of one refresh can be kept and replayed.
using Answer = kelvane_base::Result<std::optional<std::vector<std::uint8_t>>>;
using Fetch = std::function<Answer(const std::string& url, std::uint64_t limit)>;
Fetch fetcher(const Http& http);

// The server named in messages: the authority of the address, without any
// user name or password.
std::string host(std::string_view url);
// The address with any user name and password removed, for logs and messages.
std::string redact(std::string_view url);

fs::path part_path(const fs::path& dest, std::uint64_t size);
std::optional<std::uint64_t> partial_bytes(const fs::path& dest, std::uint64_t size);
void discard(const fs::path& dest, std::uint64_t size);
void clean_downloads(const fs::path& folder, std::chrono::seconds max_partial_age,
                     std::chrono::seconds max_other_age);
kelvane_base::Result<std::string> sha256_file(const fs::path& path);
std::string hex(std::span<const std::uint8_t> bytes);

// Header readers shared with the download: visible ASCII (space to tilde)
// and tabs only.
bool visible_ascii(std::string_view value);
std::optional<std::int64_t> parse_i64(std::string_view text);  // trimmed, one sign
std::optional<std::uint64_t> parse_u64(std::string_view text);  // one "+", no spaces

}  // namespace kelvane_launcher_native::http
