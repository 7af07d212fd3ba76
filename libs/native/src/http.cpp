/*
 * Performs HTTP requests through libcurl and turns the answers into typed results. Each request
 * method of Http builds a Request and a Sink and passes them to exchange, which runs one curl
 * transfer per hop and follows redirects itself. During a transfer the curl callbacks share a
 * HopState that gathers the head, feeds the sink and notes why the transfer was cut short. An Http
 * holds a Shared with four Agents, which differ in limits and keep their own pools of curl
 * handles. A stop asked for by the sink isn't reported as a failure, so callers check got_head,
 * the status and their own size flags before they use a body.
 */
#include "kelvane_launcher_native/http.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "http_internal.hpp"
#include "kelvane_base/text.hpp"
#include "kelvane_build/settings.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_native/paths.hpp"

namespace kelvane_launcher_native::http {

using kelvane_base::fail;
using kelvane_base::Result;
using namespace detail;

namespace {

constexpr std::size_t kTextCap = 4'194'304;
// Bytes of a followed redirect's own body that are read and thrown away before the transfer is
// cut.
constexpr std::size_t kRedirectBodyCap = 1'048'576;
constexpr std::string_view kStoppedText = "the launcher is quitting";

// The static local makes the initialisation run once even when several threads get here together.
// It has to come before any other curl call, so both Agent and Http::create ask for it.
void global_init() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string lower(std::string_view s) { return kelvane_base::text::to_lower_ascii(s); }

// Line ends are cut from the back only, as curl hands over each header line with its CRLF still
// attached. A line of just CRLF becomes empty, which is how on_header finds the end of a head.
std::string_view trim_http(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Resolves a Location against the address it came from; none for anything
// but an http or https address.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  // Setting a second URL on a handle that already holds one resolves it as a relative reference:
  // base path /a/b with location "c" gives /a/c, while an absolute location replaces the base.
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      out = full;
    }
    // Both strings belong to curl and were copied into out if needed. curl_free accepts null, so
    // the paths that never filled them need no check.
    curl_free(scheme);
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

// The host part as curl parses it, or none when the address can't be parsed. It is used for the
// proxy decision, unlike host(), which cuts text for messages.
std::optional<std::string> url_host(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* h = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
    out = h;
  }
  curl_free(h);
  curl_url_cleanup(u);
  return out;
}

// State of a single hop. It lives on the stack of exchange while curl_easy_perform runs and is
// built anew for each redirect, so the head and body time limits start again with every hop.
struct HopState {
  const Agent* agent = nullptr;
  Sink* sink = nullptr;
  std::string url;
  int hops_left = 0;
  Head head;
  bool head_done = false;
  std::optional<std::string> follow;  // set when this answer is a redirect we follow
  std::size_t discarded = 0;
  bool stopped_by_sink = false;
  std::string our_error;  // a limit of ours ran out
  std::chrono::steady_clock::time_point sent_at{};
  bool sent = false;
  std::chrono::steady_clock::time_point head_at{};
  CURL* handle = nullptr;
  const std::atomic<bool>* stopped = nullptr;
};

// Called by curl once per header line. Returning anything but the full length makes curl end the
// transfer with CURLE_WRITE_ERROR.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* p) {
  auto* st = static_cast<HopState*>(p);
  std::size_t len = size * n;
  std::string_view line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts a new head, so headers of an earlier interim answer don't mix with
    // the final ones.
    st->head = Head{};
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      // Takes the three characters after the first space: "HTTP/1.1 200 OK" and "HTTP/2 200" both
      // give 200. If they aren't a number, the status stays 0.
      std::string_view code = line.substr(sp + 1, 3);
      long status = 0;
      std::from_chars(code.data(), code.data() + code.size(), status);
      st->head.status = status;
    }
    return len;
  }
  if (trim_http(line).empty()) {
    // An answer such as 100 is followed by another head, so its blank line must neither mark the
    // head as done nor reach the sink.
    if (st->head.status < 200) return len;  // an interim answer
    st->head_done = true;
    st->head_at = std::chrono::steady_clock::now();
    // With no hops left, or with a location that is absent or can't be resolved, the redirect
    // counts as the final answer and goes to the sink like any other status.
    if (is_redirect(st->head.status) && st->hops_left > 0) {
      for (const auto& [name, value] : st->head.headers) {
        if (name == "location") {
          st->follow = resolve(st->url, value);
          break;
        }
      }
      // Returning here keeps the sink from seeing a head that is about to be followed.
      if (st->follow) return len;
    }
    if (st->sink->on_head && !st->sink->on_head(st->head)) {
      st->stopped_by_sink = true;
      return 0;
    }
    return len;
  }
  // Splits at the first colon, so a value may contain colons of its own. Names are stored in lower
  // case because Head compares them exactly.
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  st->head.headers.emplace_back(lower(line.substr(0, colon)),
                                std::string(trim_http(line.substr(colon + 1))));
  return len;
}

std::size_t on_write(char* data, std::size_t size, std::size_t n, void* p) {
  auto* st = static_cast<HopState*>(p);
  std::size_t len = size * n;
  // The body of a followed redirect is read and dropped, not given to the sink. Past the cap the
  // transfer is broken off, and exchange still follows the redirect after that write error.
  if (st->follow) {
    st->discarded += len;
    return st->discarded > kRedirectBodyCap ? 0 : len;
  }
  if (st->sink->on_body && !st->sink->on_body(data, len)) {
    st->stopped_by_sink = true;
    return 0;
  }
  return len;
}

// Called by curl throughout the transfer, also while no data flows, which is what lets a stop or a
// time limit end a silent connection. A nonzero return aborts the transfer.
int on_progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* st = static_cast<HopState*>(p);
  if (st->stopped->load()) {
    st->our_error = std::string(kStoppedText);
    return 1;
  }
  if (st->sink->keep_going && !st->sink->keep_going()) {
    st->stopped_by_sink = true;
    return 1;
  }
  const auto& cfg = st->agent->config();
  auto now = std::chrono::steady_clock::now();
  if (!st->head_done && cfg.head) {
    if (!st->sent) {
      curl_off_t pre = 0;
      // A pretransfer time above zero means the connection is set up and the request is about to
      // go out. The wait for the head is counted from the first call that sees this, so name
      // resolution and connecting don't use it up.
      curl_easy_getinfo(st->handle, CURLINFO_PRETRANSFER_TIME_T, &pre);
      if (pre > 0) {
        st->sent = true;
        st->sent_at = now;
      }
    } else if (now - st->sent_at > *cfg.head) {
      st->our_error = fmt::format("no answer within {} seconds",
                                  std::chrono::duration_cast<std::chrono::seconds>(*cfg.head).count());
      return 1;
    }
  }
  // Counts the total time since the head ended, not the time since the last byte, so a slow but
  // steady body also runs into it.
  if (st->head_done && cfg.body && now - st->head_at > *cfg.body) {
    st->our_error = fmt::format("the answer's body took longer than {} seconds",
                                std::chrono::duration_cast<std::chrono::seconds>(*cfg.body).count());
    return 1;
  }
  return 0;
}

}  // namespace

namespace detail {

Agent::Agent(AgentConfig config) : config_(config) {
  global_init();
  share_ = curl_share_init();
  if (share_) {
    // Transfers on several threads use the share at once, so curl needs these callbacks. They
    // receive this as user data, which means an Agent must stay at its address while it lives.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Agent::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Agent::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    // Name lookups and TLS sessions are shared between the handles. Open connections are not: they
    // stay with the handle that made them, which is why handles are pooled.
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

Agent::~Agent() {
  // Handles go first, because curl refuses to clean up a share that a handle still uses.
  for (CURL* h : idle_) curl_easy_cleanup(h);
  if (share_) curl_share_cleanup(share_);
}

void Agent::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // Curl names the kind of data it wants, and each kind has its own mutex, so a DNS lookup doesn't
  // wait for a TLS session.
  static_cast<Agent*>(self)->locks_[data].lock();
}
void Agent::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<Agent*>(self)->locks_[data].unlock();
}

CURL* Agent::take() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      // The handle returned last is taken first, as its connection is the likeliest to be still
      // open. The reset clears the options of the previous request but keeps live connections, so
      // exchange must set every option again.
      CURL* h = idle_.back();
      idle_.pop_back();
      curl_easy_reset(h);
      return h;
    }
  }
  return curl_easy_init();
}

void Agent::give(CURL* handle) const {
  std::lock_guard lock(pool_mutex_);
  // At most eight idle handles are kept. A further one is closed together with its connections.
  if (idle_.size() < 8) idle_.push_back(handle);
  else curl_easy_cleanup(handle);
}

// The first header with this name decides: if its value isn't visible ASCII the result is none,
// even when a later duplicate would be readable. The name must be passed in lower case.
std::optional<std::string> Head::visible(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) {
      if (!visible_ascii(v)) return std::nullopt;
      return v;
    }
  }
  return std::nullopt;
}

bool Head::has(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return true;
  return false;
}

// Runs the request hop by hop until an answer isn't followed. The sink's on_head and on_body are
// called for that last answer, on the calling thread, and the sink must outlive the call.
Exchange exchange(const Client& client, const Agent& agent, const Request& request, Sink& sink) {
  Exchange out;
  const auto& cfg = agent.config();
  const auto started = std::chrono::steady_clock::now();
  std::string url = request.url;
  int hops_left = cfg.redirects;
  bool first = true;
  for (;;) {
    // Checked before each hop, so a stop also ends a chain of redirects between two transfers.
    if (client.stopped.load()) {
      out.failed = true;
      out.error = std::string(kStoppedText);
      return out;
    }
    CURL* h = agent.take();
    if (!h) {
      out.failed = true;
      out.error = "the HTTP client couldn't start";
      return out;
    }
    HopState st;
    st.agent = &agent;
    st.sink = &sink;
    st.url = url;
    st.hops_left = hops_left;
    st.handle = h;
    st.stopped = &client.stopped;
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_slist* list = nullptr;
    for (const auto& hd : request.headers) list = curl_slist_append(list, hd.c_str());
    // Added on the first hop alone, so a credential placed here isn't sent to wherever a redirect
    // leads.
    if (first && request.first_hop_header) list = curl_slist_append(list, request.first_hop_header->c_str());

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Curl must not follow by itself: on_header picks the target, and this loop then drops the
    // first-hop header and chooses the proxy afresh.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which isn't sound in a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, client.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (client.options.ca_file) {
      curl_easy_setopt(h, CURLOPT_CAINFO, client.options.ca_file->c_str());
      // Clears curl's default certificate directory, so that the given file isn't merely added to
      // it.
      curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    if (agent.share()) curl_easy_setopt(h, CURLOPT_SHARE, agent.share());
    if (request.head_method) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (cfg.large_buffer) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 262144L);
    if (cfg.connect) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cfg.connect->count()));
    if (cfg.whole) {
      // The whole limit covers all hops together, so each one gets what is left: with 30000 ms
      // allowed and 12000 ms spent, the next hop has 18000 ms. The floor of 1 matters because curl
      // reads 0 as no limit.
      auto left = *cfg.whole - std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
    }
    // Our own proxy decision replaces curl's reading of the environment:
    // an explicit proxy (or "" for none) and no exceptions of its own.
    std::string proxy_url;
    if (const auto& p = client.options.proxy) {
      auto host = url_host(url);
      // Decided per hop, since a redirect can lead to a host that bypasses the proxy. An address
      // whose host can't be read goes through the proxy.
      if (!host || !p->bypasses(*host)) proxy_url = p->url();
    }
    curl_easy_setopt(h, CURLOPT_PROXY, proxy_url.c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    if (client.options.ca_file) curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, client.options.ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
    // Progress reports are off by default in curl; without this on_progress would not run, and
    // neither the stop flag nor the head and body limits would work.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &st);

    CURLcode rc = curl_easy_perform(h);
    // The handle outlives this hop in the pool, while the header list and errbuf don't. Both
    // pointers are cleared before the list is freed and the handle is given back.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(list);
    agent.give(h);

    // A write error is accepted because on_write causes one when a redirect's body passes its cap.
    // Other errors, such as a timeout or a stop, end the exchange even if a target is known.
    if (st.follow && (rc == CURLE_OK || rc == CURLE_WRITE_ERROR)) {
      url = *st.follow;
      --hops_left;
      first = false;
      continue;
    }
    out.got_head = st.head_done;
    out.head = std::move(st.head);
    out.stopped_by_sink = st.stopped_by_sink;
    // When the sink stops the transfer curl reports an error too, but that is a wanted end. For
    // real failures a text of ours goes before curl's, which would speak of an aborted callback.
    if (rc != CURLE_OK && !st.stopped_by_sink) {
      out.failed = true;
      if (!st.our_error.empty()) out.error = st.our_error;
      else if (errbuf[0]) out.error = errbuf;
      else out.error = curl_easy_strerror(rc);
    }
    return out;
  }
}

}  // namespace detail

// Accepts printable ASCII and tabs; an empty value passes.
bool visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return (c >= 0x20 && c <= 0x7e) || c == '\t'; });
}

// Reads a decimal number with an optional sign and surrounding blanks. Anything else, including an
// empty text, a second sign or a value out of range, gives none.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view s = kelvane_base::text::trim(text);
  bool neg = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // The magnitude is read unsigned, since the lowest value has a magnitude one above the highest:
  // 9223372036854775808 is valid with a minus sign and refused without one.
  std::uint64_t mag = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!neg && mag > max) return std::nullopt;
  if (neg && mag > max + 1) return std::nullopt;
  // The lowest value is returned directly, because its magnitude doesn't fit in an int64 to be
  // negated.
  if (neg) return mag == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
  return static_cast<std::int64_t>(mag);
}

// Stricter than parse_i64: blanks are not trimmed and a minus sign is refused. Overflow gives
// none.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Gives the host, with its port if there is one, for use in messages. A text without a scheme
// comes back whole.
std::string host(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(sep + 3);
  if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  rest = rest.substr(0, rest.find('/'));
  // A user name or password written in the address never reaches a message.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::string redact(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  std::size_t start = sep + 3;
  // The authority ends at the first of these marks, so an @ in a path or query isn't taken for the
  // end of a user name. Within the authority the last @ counts, as a password may hold one itself.
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(authority.substr(at + 1)) +
         std::string(url.substr(end));
}

Result<Http> Http::create() { return create(process::ToolPaths{}); }

Result<Http> Http::create(const process::ToolPaths& tools) { return create(product_options(tools)); }

Options Http::product_options(const process::ToolPaths& tools) {
  Options o;
  o.branded = kelvane_launcher_core::catalog::provider::current().branded;
  o.proxy = proxy::pick(tools);
  // An empty build setting leaves curl's own certificate store in use.
  if (std::string_view ca = kelvane_build::tls_ca_file; !ca.empty()) o.ca_file = fs::path(ca);
  if (!o.branded) {
    if (const char* t = std::getenv("KELVANE_LAUNCHER_GITHUB_TOKEN")) {
      std::string_view v(t);
      // A value that isn't valid UTF-8 or is blank after trimming counts as no token.
      if (kelvane_base::text::is_valid_utf8(v)) {
        auto trimmed = kelvane_base::text::trim(v);
        if (!trimmed.empty()) o.token = std::string(trimmed);
      }
    }
  }
  return o;
}

Result<Http> Http::create(Options o) {
  global_init();
  // Repeated here because callers can pass Options that didn't come from product_options.
  if (o.branded) o.token.reset();
  if (o.api_base.empty()) o.api_base = kelvane_build::github_api;
  auto shared = std::make_shared<Shared>();
  shared->user_agent = std::string("OvLauncher/") + kelvane_build::display_version;
  // With zero redirects a branded build gets the 3xx answer itself, which the get functions then
  // report as an unexpected status.
  int redirects = o.branded ? 0 : 10;
  shared->general = std::make_unique<Agent>(AgentConfig{o.general_limit, {}, {}, {}, redirects, false});
  shared->feed = std::make_unique<Agent>(AgentConfig{o.feed_limit, o.feed_connect, {}, {}, redirects, false});
  // No redirects in either kind of build, as redirect_target has to see the 3xx answer itself.
  shared->head = std::make_unique<Agent>(AgentConfig{o.head_limit, {}, {}, {}, 0, false});
  // There is no limit on the whole transfer here; connecting, waiting for the head and receiving
  // the body each have their own.
  shared->download = std::make_unique<Agent>(
      AgentConfig{{}, o.download_connect, o.download_head, o.download_body, redirects, true});
  Http http;
  http.token = o.token;
  // Moved last, since the agents and the token above are still built from o.
  shared->options = std::move(o);
  http.shared_ = std::move(shared);
  return http;
}

bool Http::branded() const { return shared_->options.branded; }

// Reaches every transfer that runs on this shared state. Nothing here clears the flag, so later
// requests fail at once.
void Http::stop_all() const { shared_->stopped.store(true); }

bool Http::stopped() const { return shared_->stopped.load(); }

namespace {

// Reads a whole body under a cap; `too_big` tells the reason of a stop.
struct TextSink {
  std::size_t cap;
  std::string body;
  bool too_big = false;
  long want_status;
  // The callbacks hold a pointer to this TextSink, so it must stay in place until the exchange is
  // over.
  Sink sink() {
    Sink s;
    // With another status the body isn't read; the caller still finds the status in the exchange.
    s.on_head = [this](const Head& h) { return h.status == want_status; };
    s.on_body = [this](const char* d, std::size_t n) {
      // Tested before appending, so a body of exactly cap bytes passes and the chunk that would
      // exceed it is dropped whole.
      if (body.size() + n > cap) {
        too_big = true;
        return false;
      }
      body.append(d, n);
      return true;
    };
    return s;
  }
};

std::optional<std::string> body_problem(const Exchange& ex, const TextSink& ts) {
  // Has to be checked on its own: a stop by the sink leaves failed false, and the cut body would
  // pass for a complete one.
  if (ts.too_big) return fmt::format("the answer is larger than {} bytes", ts.cap);
  if (ex.failed) return ex.error;
  if (!kelvane_base::text::is_valid_utf8(ts.body)) return std::string("the answer is not UTF-8 text");
  return std::nullopt;
}

// None when the header is absent or isn't a plain number, as with a retry-after given as a date.
std::optional<std::int64_t> header_number(const Head& h, std::string_view name) {
  auto v = h.visible(name);
  if (!v) return std::nullopt;
  return parse_i64(*v);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Any overflow gives the maximum, which suits only sums that grow too large. Callers pass a wait
  // that isn't negative.
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::int64_t>::max();
  return r;
}

}  // namespace

Result<ApiResponse> Http::get_api(const std::string& url, const std::optional<std::string>& etag) const {
  Request req;
  req.url = url;
  req.headers = {"Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28"};
  if (etag) req.headers.push_back("If-None-Match: " + *etag);
  const std::string& base = shared_->options.api_base;
  // The token goes out only over https and only to addresses below the API base. The added slash
  // matters: without it a longer host name that starts with the same text would match.
  if (token && base.rfind("https://", 0) == 0 && url.rfind(base + "/", 0) == 0) {
    req.first_hop_header = "Authorization: Bearer " + *token;
  }
  TextSink ts{kTextCap, {}, false, 200};
  Sink sink = ts.sink();
  Exchange ex = exchange(*shared_, *shared_->general, req, sink);
  if (!ex.got_head) return fail("couldn't reach GitHub ({})", ex.error);
  const Head& h = ex.head;
  switch (h.status) {
    case 200: {
      if (auto problem = body_problem(ex, ts)) return fail("unreadable answer from GitHub ({})", *problem);
      std::optional<std::string> tag = h.visible("etag");
      return ApiResponse{Fresh{std::move(ts.body), std::move(tag)}};
    }
    case 304: return ApiResponse{NotModified{}};
    case 404: return ApiResponse{NotFound{}};
    case 403:
    case 429: {
      std::optional<std::string> remaining = h.visible("x-ratelimit-remaining");
      std::optional<std::int64_t> reset = header_number(h, "x-ratelimit-reset");
      std::optional<std::int64_t> retry = header_number(h, "retry-after");
      if (retry && *retry < 0) retry = 0;
      std::int64_t now = paths::now();
      // An exhausted quota is a rate limit even without a usable time, in which case until stays
      // empty. With both times known the later one counts: now 1000, retry-after 30 and reset 1020
      // give 1030.
      if (remaining && kelvane_base::text::trim(*remaining) == "0") {
        std::optional<std::int64_t> until = reset;
        if (retry) {
          std::int64_t r = saturating_add(now, *retry);
          until = until ? std::max(*until, r) : r;
        }
        return ApiResponse{RateLimited{until}};
      }
      // Quota isn't used up, or isn't stated. A retry-after still means a limit, a bare 429 gets a
      // wait of 60 seconds, and a bare 403 is an ordinary refusal.
      if (retry) return ApiResponse{RateLimited{saturating_add(now, *retry)}};
      if (h.status == 429) return ApiResponse{RateLimited{saturating_add(now, 60)}};
      return fail("GitHub refused the request (HTTP {})", h.status);
    }
    default: return fail("GitHub answered HTTP {}", h.status);
  }
}

FeedResult Http::get_feed(const std::string& url) const {
  Request req;
  req.url = url;
  req.headers = {"Accept: application/json"};
  TextSink ts{kTextCap, {}, false, 200};
  Sink sink = ts.sink();
  Exchange ex = exchange(*shared_, *shared_->feed, req, sink);
  if (!ex.got_head)
    return FeedError{std::nullopt, fmt::format("couldn't reach {} ({})", host(url), ex.error), false};
  std::optional<std::int64_t> retry_after = header_number(ex.head, "retry-after");
  if (ex.head.status == 200) {
    if (auto problem = body_problem(ex, ts))
      return FeedError{std::nullopt, fmt::format("unreadable answer ({})", *problem), false};
    return std::move(ts.body);
  }
  // The wait is passed on as the number the server sent, not as a point in time. The last field
  // marks a 429.
  return FeedError{retry_after, fmt::format("{} answered HTTP {}", host(url), ex.head.status),
                   ex.head.status == 429};
}

Result<std::optional<std::string>> Http::get_text(const std::string& url) const {
  Request req;
  req.url = url;
  TextSink ts{kTextCap, {}, false, 200};
  Sink sink = ts.sink();
  Exchange ex = exchange(*shared_, *shared_->general, req, sink);
  if (!ex.got_head) return fail("couldn't reach {} ({})", host(url), ex.error);
  // A missing document is an empty result, not an error, so callers can tell it from a failed
  // request.
  if (ex.head.status == 404) return std::optional<std::string>();
  if (ex.head.status != 200) return fail("{} answered HTTP {}", host(url), ex.head.status);
  if (auto problem = body_problem(ex, ts)) return fail("unreadable answer ({})", *problem);
  return std::optional<std::string>(std::move(ts.body));
}

std::string Http::over_limit(const std::string& url, std::uint64_t limit) {
  return fmt::format("{} sent more than {} bytes", host(url), limit);
}

Result<std::optional<std::vector<std::uint8_t>>> Http::get_bytes(const std::string& url,
                                                                 std::uint64_t limit) const {
  Request req;
  req.url = url;
  std::vector<std::uint8_t> body;
  bool too_big = false;
  Sink sink;
  sink.on_head = [&](const Head& h) {
    if (h.status != 200) return false;
    // A declared length over the limit ends the transfer before any body is read. The header may
    // be absent or unreadable, so on_body counts the bytes as well.
    if (auto len = h.visible("content-length")) {
      auto n = parse_u64(*len);
      if (n && *n > limit) {
        too_big = true;
        return false;
      }
    }
    return true;
  };
  sink.on_body = [&](const char* d, std::size_t n) {
    // At most limit + 1 bytes are ever taken in.
    std::uint64_t room = limit + 1 - body.size();
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
    body.insert(body.end(), d, d + take);
    if (body.size() > limit) {
      too_big = true;
      return false;
    }
    return true;
  };
  Exchange ex = exchange(*shared_, *shared_->general, req, sink);
  if (!ex.got_head) return fail("couldn't reach {} ({})", host(url), ex.error);
  if (ex.head.status == 404) return std::optional<std::vector<std::uint8_t>>();
  if (ex.head.status != 200) return fail("{} answered HTTP {}", host(url), ex.head.status);
  // Comes before the failure check because a stop by the sink isn't a failure; without it the cut
  // body would be returned as complete.
  if (too_big) return fail(over_limit(url, limit));
  if (ex.failed) return fail("unreadable answer ({})", ex.error);
  return std::optional<std::vector<std::uint8_t>>(std::move(body));
}

Fetch fetcher(const Http& http) {
  // Captures a copy of http, so the function keeps working after the caller's object is gone.
  return [http](const std::string& url, std::uint64_t limit) { return http.get_bytes(url, limit); };
}

Result<std::optional<std::string>> Http::redirect_target(const std::string& url) const {
  Request req;
  req.url = url;
  req.head_method = true;
  Sink sink;
  sink.on_head = [](const Head&) { return false; };
  Exchange ex = exchange(*shared_, *shared_->head, req, sink);
  if (!ex.got_head) return fail("couldn't reach {} ({})", host(url), ex.error);
  long s = ex.head.status;
  // The location is returned as sent, so it may be relative. A 3xx without a readable one gives
  // the same empty result as a 404.
  if (s >= 300 && s <= 399) return ex.head.visible("location");
  if (s == 404) return std::optional<std::string>();
  return fail("{} answered HTTP {}", host(url), s);
}

}  // namespace kelvane_launcher_native::http
