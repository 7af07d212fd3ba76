#include "kelvane_launcher_ui/i18n/detect.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace kelvane_launcher_ui::i18n;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Detect, OverrideFirstThenSystemListThenEnglish) {
  EXPECT_EQ(detect::detect_from(std::string("xx:fr_CA:de"), {"ja"}).code(), "fr");
  EXPECT_EQ(detect::detect_from(std::string("xx:yy::"), {"ja_JP"}).code(), "ja");
  EXPECT_EQ(detect::detect_from(std::string(""), {"ja_JP"}).code(), "ja");
  EXPECT_EQ(detect::detect_from(std::string("ar\xff"), {"cs"}).code(), "cs");  // not valid Unicode
  EXPECT_EQ(detect::detect_from(std::nullopt, {"zh-Hant-TW", "en-GB"}).code(), "en");
  EXPECT_EQ(detect::detect_from(std::nullopt, {"sr@latin", "zh-TW"}).code(), "en");
  EXPECT_EQ(detect::detect_from(std::nullopt, {}).code(), "en");
}

TEST(Detect, LinuxListReadsLanguageThenLocaleVariablesInOrder) {
  EnvGuard env;
  env.set("LANGUAGE", "sr@latin:pl_PL:");
  env.set("LC_ALL", "");
  env.set("LC_MESSAGES", "hu_HU.UTF-8");
  env.set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(detect::system_preferred_languages(),
            (std::vector<std::string>{"sr@latin", "pl_PL", "hu_HU.UTF-8", "de_DE.UTF-8"}));
  env.set(detect::LOCALE_OVERRIDE_VAR, nullptr);
  EXPECT_EQ(detect::detect_system_lang().code(), "pl");
  env.set("LANGUAGE", nullptr);
  EXPECT_EQ(detect::detect_system_lang().code(), "hu");
  env.set("LC_ALL", "ru_RU.UTF-8");
  EXPECT_EQ(detect::detect_system_lang().code(), "ru");
  env.set(detect::LOCALE_OVERRIDE_VAR, "unknown:ar");
  EXPECT_EQ(detect::detect_system_lang().code(), "ar");
  env.set(detect::LOCALE_OVERRIDE_VAR, "unknown");
  EXPECT_EQ(detect::detect_system_lang().code(), "ru");
  // An invalid value ends the list.
  env.set("LC_ALL", "\xff\xfe");
  EXPECT_TRUE(detect::system_preferred_languages().empty());
  env.set(detect::LOCALE_OVERRIDE_VAR, nullptr);
  EXPECT_EQ(detect::detect_system_lang().code(), "en");
}

TEST(Detect, ProbeFillsTheProcessValueOnce) {
  detect::detect_system_lang_in_background();
  const auto first = detect::system();
  EXPECT_EQ(detect::system(), first);
  EXPECT_EQ(&detect::system().info(), &first.info());
}

}  // namespace
