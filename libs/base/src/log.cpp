/*
 * Writes log records through a spdlog logger installed once for the process, or straight to
 * standard error while none is installed. A Filter built from directive text sets the lowest level
 * kept for each target. enabled asks the installed filter, or the environment's before
 * installation; write does not filter, so that question has to be asked before calling it. Both
 * ways out build their text with format_record, so records look alike apart from colour.
 */
#include "kelvane_base/log.hpp"

#include "kelvane_base/log_install.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/logger.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace kelvane_base::log {
namespace {

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An unknown word returns false and leaves `out` untouched, so the caller's earlier level stands.
bool parse_level(std::string_view text, Level& out) {
  std::string t(text);
  for (auto& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (t == "trace") out = Level::Trace;
  else if (t == "debug") out = Level::Debug;
  else if (t == "info") out = Level::Info;
  else if (t == "warn" || t == "warning") out = Level::Warn;
  else if (t == "error" || t == "err") out = Level::Error;
  // Nothing here logs above error, so critical keeps nothing.
  else if (t == "critical" || t == "off") out = Level::Off;
  else return false;
  return true;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    // critical and off have no record name of their own here and are shown as ERROR.
    default: return Level::Error;
  }
}

// spdlog names its records after the logger; ours carry the writing
// module's path instead, so each record is built here with the target in
// the logger-name slot and then takes spdlog's usual road to the sinks.
class TargetLogger final : public spdlog::logger {
 public:
  using spdlog::logger::logger;
  void log_target(Level level, std::string_view target, std::string_view message) {
    spdlog::details::log_msg msg(spdlog::source_loc{},
                                 spdlog::string_view_t(target.data(), target.size()),
                                 to_spdlog(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    // The true sends the record on without asking the logger's own level; the false keeps it out
    // of spdlog's backtrace buffer.
    log_it_(msg, true, false);
  }
};

class RecordFormatter final : public spdlog::formatter {
 public:
  explicit RecordFormatter(bool colour) : colour_(colour) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string text = format_record(from_spdlog(msg.level),
                                     std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                     std::string_view(msg.payload.data(), msg.payload.size()),
                                     msg.time, colour_);
    dest.append(text.data(), text.data() + text.size());
  }
  // spdlog may give each sink its own formatter, so a copy has to carry the colour choice along.
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<RecordFormatter>(colour_);
  }

 private:
  bool colour_;
};

struct Installed {
  std::shared_ptr<TargetLogger> logger;
  Filter filter;
};

// Set once, never freed: threads that still log while the process exits
// must not find it destroyed.
std::atomic<Installed*>& installed_cell() {
  static std::atomic<Installed*> cell{nullptr};
  return cell;
}

const Filter& environment_filter() {
  // Read at first use and then fixed, so later changes to the variable have no effect. It is never
  // freed, which keeps it usable for threads that log during exit.
  static const Filter& filter = *new Filter(filter_from_environment());
  return filter;
}

bool environment_colour() {
  static const bool colour = colour_from_environment();
  return colour;
}

}  // namespace

// write may take only part of the bytes, so the loop goes on with the rest. An interrupted call is
// repeated; any other failure drops what is left without a report.
void write_stderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A bare level sets the fallback and name=level adds a directive; malformed items are skipped, and
// a repeated name keeps its last level. "info,net=debug,net::dns=off" makes threshold give Off for
// "net::dns::x", Debug for "net" and Info for "disk". Matching is by plain prefix, so "network"
// gets Debug as well.
Filter Filter::parse(std::string_view text) {
  Filter f;
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view item = trim_ascii(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    Level level;
    if (eq == std::string_view::npos) {
      if (parse_level(item, level)) f.fallback_ = level;
      continue;
    }
    std::string_view name = trim_ascii(item.substr(0, eq));
    if (name.empty() || !parse_level(trim_ascii(item.substr(eq + 1)), level)) continue;
    auto same = std::find_if(f.directives_.begin(), f.directives_.end(),
                             [&](const Directive& d) { return d.name == name; });
    if (same != f.directives_.end()) {
      same->level = level;
    } else {
      f.directives_.push_back({std::string(name), level});
    }
  }
  // Longest name first, because threshold stops at the first match and the most specific directive
  // has to win.
  std::stable_sort(f.directives_.begin(), f.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.name.size() > b.name.size(); });
  return f;
}

Level Filter::threshold(std::string_view target) const {
  for (const auto& d : directives_)
    if (target.starts_with(d.name)) return d.level;
  return fallback_;
}

Filter filter_from_environment() {
  const char* text = std::getenv(filter_variable);
  // An empty variable counts as unset. One holding only malformed items does not, and leaves the
  // filter at its initial fallback.
  if (text == nullptr || *text == '\0') return Filter::parse(default_filter_text);
  return Filter::parse(text);
}

bool colour_from_environment() {
  const char* style = std::getenv(style_variable);
  // Only the exact lower-case word turns colour on.
  return style != nullptr && std::string_view(style) == "always";
}

std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point time, bool colour) {
  // Indexed by the numeric value of Level, so both tables must keep the enum's order. Names are
  // padded to five characters so that targets line up.
  static constexpr const char* names[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "OFF  "};
  static constexpr const char* colours[] = {"\x1b[36m", "\x1b[34m", "\x1b[32m",
                                            "\x1b[33m", "\x1b[31m", ""};
  const auto index = static_cast<std::size_t>(level);

  // floor rounds towards the past, so half a second before 1970 gives -1, where a plain cast would
  // give 0.
  auto secs = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // UTC, as the Z in the text says; the _r form fills the caller's tm, so threads can format at
  // the same time.
  gmtime_r(&t, &tm);

  std::string out;
  out.reserve(40 + target.size() + message.size());
  out += fmt::format("[{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (colour) out += colours[index];
  out += names[index];
  if (colour) out += "\x1b[0m";
  out += ' ';
  out += target;
  out += "] ";
  // Lines after the first are indented by four spaces, which sets them apart from the start of a
  // record: "a\nb" ends in the line "    b".
  for (char c : message) {
    out += c;
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

std::unique_ptr<spdlog::formatter> make_formatter(bool colour) {
  return std::make_unique<RecordFormatter>(colour);
}

bool install(spdlog::sink_ptr writer, Filter filter, bool colour) {
  auto logger = std::make_shared<TargetLogger>("kelvane", std::move(writer));
  // The filter decides before a record is built; spdlog passes everything on.
  logger->set_level(spdlog::level::trace);
  logger->set_formatter(make_formatter(colour));
  auto* fresh = new Installed{std::move(logger), std::move(filter)};
  Installed* expected = nullptr;
  // The exchange succeeds only while the cell is null, so of two threads installing at once
  // exactly one wins. The logger is fully set up before it becomes visible here; the loser frees
  // its own and returns false.
  if (!installed_cell().compare_exchange_strong(expected, fresh)) {
    delete fresh;
    return false;
  }
  return true;
}

bool installed() { return installed_cell().load() != nullptr; }

// False while nothing is installed, unlike enabled: it tells whether an installed logger would get
// the record, not whether write would print it.
bool would_take(Level level, std::string_view target) {
  const Installed* in = installed_cell().load();
  return in != nullptr && in->filter.allows(level, target);
}

bool enabled(Level level, std::string_view target) {
  const Installed* in = installed_cell().load();
  return (in ? in->filter : environment_filter()).allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (Installed* in = installed_cell().load()) {
    in->logger->log_target(level, target, message);
    return;
  }
  write_stderr(format_record(level, target, message, std::chrono::system_clock::now(),
                             environment_colour()));
}

}  // namespace kelvane_base::log
