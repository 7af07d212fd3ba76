/*
 * Chooses the interface language: the override variable first, then the system's preferences in
 * order, then English. The preferences come from the defaults tool on macOS and from locale
 * environment variables elsewhere, and lang_from_tag decides which tags are usable. system() runs
 * this detection once and gives later callers the same answer. The background function starts that
 * work early on another thread, so the first real caller may find it done.
 */
#include "kelvane_launcher_ui/i18n/detect.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"
#include "ov_machine/command.hpp"

#include <cstdlib>
#include <mutex>

namespace kelvane_launcher_ui::i18n::detect {
namespace {

std::optional<lang::Lang> first_of(const std::vector<std::string>& tags) {
  for (const auto& tag : tags) {
    if (auto found = lang::lang_from_tag(tag)) return found;
  }
  return std::nullopt;
}

// Keeps empty pieces: "de::en" gives "de", "" and "en", and an empty string gives one empty piece.
std::vector<std::string> split_colons(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = s.find(':', start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

}  // namespace

// Reads a parenthesised list such as ("de-DE", en) into its items. A syntax error anywhere
// discards the whole list, while an empty or invalid UTF-8 item merely ends it and keeps the items
// before.
std::vector<std::string> parse_apple_languages(std::string_view printed) {
  std::vector<std::string> list;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < printed.size() && (printed[i] == ' ' || printed[i] == '\t' || printed[i] == '\n' ||
                                  printed[i] == '\r'))
      ++i;
  };
  auto bare = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '$' || c == '+' || c == '/' || c == ':';
  };
  skip_space();
  if (i >= printed.size() || printed[i] != '(') return {};
  ++i;
  std::vector<std::string> items;
  bool closed = false;
  while (true) {
    skip_space();
    if (i >= printed.size()) break;
    // Tested before an item is read, so both "()" and a trailing comma as in "(de,)" are accepted.
    if (printed[i] == ')') {
      ++i;
      closed = true;
      break;
    }
    std::string item;
    if (printed[i] == '"') {
      ++i;
      bool ended = false;
      while (i < printed.size()) {
        char c = printed[i++];
        if (c == '"') {
          ended = true;
          break;
        }
        if (c == '\\') {
          if (i >= printed.size()) break;
          char e = printed[i++];
          // Apart from n and t, the character after a backslash stands for itself, which is how a
          // quote gets into an item.
          item.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
          continue;
        }
        item.push_back(c);
      }
      if (!ended) return {};
    } else {
      while (i < printed.size() && bare(printed[i])) item.push_back(printed[i++]);
      if (item.empty()) return {};
    }
    items.push_back(std::move(item));
    skip_space();
    if (i < printed.size() && printed[i] == ',') {
      ++i;
      continue;
    }
    skip_space();
    // The parenthesis is left in place for the top of the loop, the one spot that marks the list
    // as closed.
    if (i < printed.size() && printed[i] == ')') continue;
    return {};
  }
  skip_space();
  // Text after the closing parenthesis also rejects the list.
  if (!closed || i != printed.size()) return {};
  for (auto& item : items) {
    if (item.empty() || !kelvane_base::text::is_valid_utf8(item)) break;
    list.push_back(std::move(item));
  }
  return list;
}

std::vector<std::string> apple_languages(const std::string& defaults) {
  // The runner's note has no reader here: a Mac without the list falls back
  // to English like one that lists nothing the window speaks.
  std::vector<std::string> notes;
  auto printed = ov_machine::command::capture(defaults, {"read", "-g", "AppleLanguages"}, notes);
  if (!printed) return {};
  return parse_apple_languages(*printed);
}

std::vector<std::string> system_preferred_languages() {
#if defined(__APPLE__)
  return apple_languages(DEFAULTS_TOOL);
#else
  std::vector<std::string> list;
  // An invalid value ends the list, as an unreadable entry does on macOS.
  auto add = [&](std::string_view value) {
    if (!kelvane_base::text::is_valid_utf8(value)) return false;
    if (!value.empty()) list.emplace_back(value);
    return true;
  };
  // LANGUAGE may hold several tags separated by colons and goes in front of the single-valued
  // variables. It is checked as a whole, so one invalid byte drops all its pieces and ends the
  // search.
  if (const char* language = std::getenv("LANGUAGE")) {
    if (!kelvane_base::text::is_valid_utf8(language)) return list;
    for (const auto& piece : split_colons(language)) {
      if (!piece.empty()) list.push_back(piece);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(name)) {
      if (!add(value)) return list;
    }
  }
  return list;
#endif
}

// An override without a usable tag does not force English; the system list still gets its turn.
// With "xx:de" the unknown xx is passed over and German is chosen.
lang::Lang detect_from(const std::optional<std::string>& override_value,
                       const std::vector<std::string>& system_list) {
  if (override_value && kelvane_base::text::is_valid_utf8(*override_value)) {
    if (auto found = first_of(split_colons(*override_value))) return *found;
  }
  if (auto found = first_of(system_list)) return *found;
  return lang::Lang::english();
}

lang::Lang detect_system_lang() {
  std::optional<std::string> override_value;
  // An unset variable leaves the optional empty. A variable set to nothing becomes one empty tag,
  // which matches no language, so both end at the system list.
  if (const char* value = std::getenv(LOCALE_OVERRIDE_VAR)) override_value = value;
  return detect_from(override_value, system_preferred_languages());
}

lang::Lang system() {
  static std::once_flag once;
  static const lang::LangInfo* row = nullptr;
  // Callers that arrive during detection wait here for its result. The pointer outlives the
  // temporary Lang, so info() has to refer to the lasting table row.
  std::call_once(once, [] { row = &detect_system_lang().info(); });
  return lang::Lang(*row);
}

void detect_system_lang_in_background() {
  try {
    // The result is dropped on purpose; the call is made to fill the value that system() keeps.
    kelvane_base::threads::spawn_detached(PROBE_THREAD_NAME, [] { system(); });
  } catch (const std::exception&) {
    // Without the probe the window computes the language itself on first use.
  }
}

}  // namespace kelvane_launcher_ui::i18n::detect
