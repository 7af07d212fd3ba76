#pragma once
// The process-wide logger's front door. Every record carries a level and a
// target (the module path of the code that writes it, such as
// "kelvane_launcher_native::backend"); the filter decides per target prefix.
#include <fmt/format.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane_base::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

// The filter text used when the filter variable is unset or empty.
inline constexpr std::string_view default_filter_text = "warn,kelvane_launcher=info,ovlauncher=info";
// The logging facility's own level variable gives the filter text.
inline constexpr const char* filter_variable = "SPDLOG_LEVEL";
// "always" adds terminal colour codes to every record; anything else, none.
inline constexpr const char* style_variable = "SPDLOG_STYLE";

// A comma-separated list of directives: a bare level ("warn") applies to
// every target, "name=level" to every target that begins with name; the
// longest matching name wins, a later directive for the same name replaces
// an earlier one. Level names are the logging facility's, in any case
// ("trace", "debug", "info", "warn"/"warning", "error"/"err", "critical",
// "off"); a directive that cannot be read is skipped. Without a bare level,
// other targets are kept from info, as the facility does.
class Filter {
 public:
  static Filter parse(std::string_view text);
  // The lowest level kept for the target (Off: nothing).
  Level threshold(std::string_view target) const;
  bool allows(Level level, std::string_view target) const {
    return level != Level::Off && level >= threshold(target);
  }

 private:
  struct Directive {
    std::string name;
    Level level;
  };
  std::vector<Directive> directives_;  // longest name first
  Level fallback_ = Level::Info;
};

// The filter variable's text when set and not empty, else the default text.
Filter filter_from_environment();
// True when the style variable is exactly "always".
bool colour_from_environment();

// One record as written everywhere:
// "[2025-01-02T03:04:05Z INFO  target] message\n", further message lines
// indented by four blanks; with colour the level carries terminal codes.
std::string format_record(Level level, std::string_view target, std::string_view message,
                          std::chrono::system_clock::time_point time, bool colour);

// True when a process-wide logger is installed and its filter keeps such a
// record. Before installation records still reach standard error, but a
// crash report then writes its own line instead.
bool would_take(Level level, std::string_view target);

// Whether a record of this level and target passes the current filter.
bool enabled(Level level, std::string_view target);
// Hands one record to the installed logger (standard error before one is installed).
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void emit(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!enabled(level, target)) return;
  write(level, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  emit(Level::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  emit(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  emit(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  emit(Level::Debug, target, f, std::forward<Args>(args)...);
}

}  // namespace kelvane_base::log
