#pragma once
// The machinery under the client set: connection agents on libcurl, and one
// exchange (request, redirects counted by us, streamed answer).
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvane_launcher_native/http.hpp"

namespace kelvane_launcher_native::http::detail {

using Ms = std::chrono::milliseconds;

struct AgentConfig {
  std::optional<Ms> whole;    // name resolution to the last body byte
  std::optional<Ms> connect;  // connection set-up
  std::optional<Ms> head;     // request sent to status line and headers
  std::optional<Ms> body;     // reception of one answer's body
  int redirects = 10;
  bool large_buffer = false;
};

// One configured client with its own pool of reusable connections. Easy
// handles keep their connections; a handle serves one request at a time.
class Agent {
 public:
  explicit Agent(AgentConfig config);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  const AgentConfig& config() const { return config_; }
  CURL* take() const;
  void give(CURL* handle) const;
  CURLSH* share() const { return share_; }

 private:
  AgentConfig config_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<CURL*> idle_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
};

struct Head {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower case
  // The first value of the header, when it is visible ASCII.
  std::optional<std::string> visible(std::string_view name) const;
  bool has(std::string_view name) const;
};

struct Sink {
  // The final answer's head; false reads no body.
  std::function<bool(const Head&)> on_head;
  // Body bytes as they arrive; false stops the transfer.
  std::function<bool(const char*, std::size_t)> on_body;
  // Asked at least once a second while the transfer runs; false aborts it.
  std::function<bool()> keep_going;
};

struct Exchange {
  bool got_head = false;
  Head head;
  bool stopped_by_sink = false;  // on_head/on_body/keep_going said stop
  bool failed = false;           // a transport failure (error holds the text)
  std::string error;
};

struct Request {
  std::string url;
  bool head_method = false;
  std::vector<std::string> headers;
  std::optional<std::string> first_hop_header;  // dropped on every redirect
};

struct Client {
  Options options;
  std::string user_agent;
  std::unique_ptr<Agent> general, feed, head, download;
  // Set once when the owner goes: every transfer of the set ends within
  // about a second and none starts, so no worker waits out a silent server.
  mutable std::atomic<bool> stopped{false};
};

Exchange exchange(const Client& client, const Agent& agent, const Request& request, Sink& sink);

}  // namespace kelvane_launcher_native::http::detail

namespace kelvane_launcher_native::http {
struct Http::Shared : detail::Client {};
}  // namespace kelvane_launcher_native::http
