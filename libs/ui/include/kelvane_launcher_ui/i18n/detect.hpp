#pragma once
// Which of the window's languages the system prefers.
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::i18n::detect {

// The environment variable that overrides the system's languages: a list of
// locale tags separated by ":".
inline constexpr const char* LOCALE_OVERRIDE_VAR = "KELVANE_LAUNCHER_LOCALE";
inline constexpr const char* PROBE_THREAD_NAME = "locale-probe";

// The system's preferred languages in order. On a Mac they are the user's
// AppleLanguages as "defaults" reports them. On Linux these are the pieces of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG; the list ends at the first
// value that is not valid UTF-8.
std::vector<std::string> system_preferred_languages();

// Where the Mac's "defaults" tool lives; tests give a fake one.
inline constexpr const char* DEFAULTS_TOOL = "/usr/bin/defaults";

// The user's AppleLanguages from "{defaults} read -g AppleLanguages", run
// under the probe runner's time limit. A tool that fails, hangs or prints
// something other than a list gives an empty list.
std::vector<std::string> apple_languages(const std::string& defaults);

// The entries of the array that "defaults read" prints, such as
// ("en-GB", "ar-SA") over several lines, quoted or bare; the list ends at the
// first entry that is empty or not valid UTF-8, and text that is no such
// array gives nothing.
std::vector<std::string> parse_apple_languages(std::string_view printed);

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
