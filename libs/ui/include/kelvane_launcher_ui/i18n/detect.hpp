#pragma once
// Which of the window's languages the system prefers.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvane_launcher_ui::i18n::detect {

// The environment variable that overrides the system's languages: a list of
// locale tags separated by ":".
inline constexpr const char* LOCALE_OVERRIDE_VAR = "KELVANE_LAUNCHER_LOCALE";
inline constexpr const char* PROBE_THREAD_NAME = "locale-probe";

// The system's preferred languages in order. On Linux these are the pieces of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG; the list ends at the first
// value that is not valid UTF-8.
std::vector<std::string> system_preferred_languages();

// The rule of detection on given inputs: the first language of the override,
// else of the system list, else English.
lang::Lang detect_from(const std::optional<std::string>& override_value,
                       const std::vector<std::string>& system_list);

// detect_from on the process's environment.
lang::Lang detect_system_lang();

// The detected language, computed once per process by whoever asks first.
lang::Lang system();

// Starts the detached "locale-probe" thread that fills system(); returns at once.
void detect_system_lang_in_background();

}  // namespace kelvane_launcher_ui::i18n::detect
