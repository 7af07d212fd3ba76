#include "kelvane_launcher_ui/i18n/detect.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_base/threads.hpp"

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

std::vector<std::string> system_preferred_languages() {
  std::vector<std::string> list;
  // An invalid value ends the list, as an unreadable entry does on macOS.
  auto add = [&](std::string_view value) {
    if (!kelvane_base::text::is_valid_utf8(value)) return false;
    if (!value.empty()) list.emplace_back(value);
    return true;
  };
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
}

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
  if (const char* value = std::getenv(LOCALE_OVERRIDE_VAR)) override_value = value;
  return detect_from(override_value, system_preferred_languages());
}

lang::Lang system() {
  static std::once_flag once;
  static const lang::LangInfo* row = nullptr;
  std::call_once(once, [] { row = &detect_system_lang().info(); });
  return lang::Lang(*row);
}

void detect_system_lang_in_background() {
  try {
    kelvane_base::threads::spawn_detached(PROBE_THREAD_NAME, [] { system(); });
  } catch (const std::exception&) {
    // Without the probe the window computes the language itself on first use.
  }
}

}  // namespace kelvane_launcher_ui::i18n::detect
