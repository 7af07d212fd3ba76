/*
 * Tests how a language is picked: entries of an override list are tried first, then the system's
 * list, and English answers when nothing matches. On Linux the system list comes from environment
 * variables; on macOS it is parsed from the array that the defaults tool prints. EnvGuard and
 * FakeDefaults put a test's own values in place of these sources and undo them when destroyed. The
 * environment belongs to the whole process, so a test that changes it has to go through the guard.
 */
#include "kelvane_launcher_ui/i18n/detect.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace {

using namespace kelvane_launcher_ui::i18n;

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  // Saves a name's old value on its first change only. The Linux test sets LC_ALL three times, and
  // the destructor must bring back what was there before the first. A null value removes the
  // variable, which is not the same as setting it to an empty string.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // The pointer from getenv may go stale once setenv runs, so the text is copied first;
      // nullopt records that the variable was unset.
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
  // xx matches nothing, fr_CA shortens to fr, and de is not reached.
  EXPECT_EQ(detect::detect_from(std::string("xx:fr_CA:de"), {"ja"}).code(), "fr");
  EXPECT_EQ(detect::detect_from(std::string("xx:yy::"), {"ja_JP"}).code(), "ja");
  EXPECT_EQ(detect::detect_from(std::string(""), {"ja_JP"}).code(), "ja");
  // The whole override is dropped although it begins with a known code, so the system list
  // decides.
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
  // Clears an override that the machine running the test may have set. sr@latin then matches
  // nothing and pl_PL gives pl.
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
  // LC_ALL is read before LC_MESSAGES and LANG, so the Hungarian and German values behind it are
  // lost too.
  EXPECT_TRUE(detect::system_preferred_languages().empty());
  env.set(detect::LOCALE_OVERRIDE_VAR, nullptr);
  EXPECT_EQ(detect::detect_system_lang().code(), "en");
}

TEST(Detect, ProbeFillsTheProcessValueOnce) {
  detect::detect_system_lang_in_background();
  // The detected language depends on the machine, so the test compares repeated calls with each
  // other instead of with a fixed code.
  const auto first = detect::system();
  EXPECT_EQ(detect::system(), first);
  EXPECT_EQ(&detect::system().info(), &first.info());
}

}  // namespace

namespace {

// "defaults" as a fake tool in a scratch folder of its own.
class FakeDefaults {
 public:
  FakeDefaults() {
    // mkdtemp writes the final name over the X's, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvane-defaults-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
    std::filesystem::create_symlink(std::filesystem::path(KELVANE_TEST_FIXTURES) / "fake-defaults",
                                    dir_ / "defaults");
  }
  ~FakeDefaults() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor. remove_all
    // deletes the link itself and leaves the fixture it points to.
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const char* name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string tool() const { return (dir_ / "defaults").string(); }
  std::string calls() const {
    std::ifstream in(dir_ / "calls.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace

// Two kinds of bad input differ. An empty or invalid entry keeps the entries before it, while
// broken array syntax discards them: the unclosed array gives nothing although "fr" was complete.
TEST(AppleLanguages, ReadsTheArrayThatDefaultsPrints) {
  struct Case {
    const char* name;
    std::string printed;
    std::vector<std::string> expected;
  } cases[] = {
      {"quoted, as macOS prints tags with a hyphen", "(\n    \"ar-SA\",\n    \"en-GB\"\n)\n", {"ar-SA", "en-GB"}},
      {"bare entries", "(\n    fr,\n    de\n)\n", {"fr", "de"}},
      {"mixed, with escapes", "(\"zh-Hant-TW\", ja, \"a\\\"b\")", {"zh-Hant-TW", "ja", "a\"b"}},
      {"empty array", "(\n)\n", {}},
      {"an empty entry ends the list", "(\"fr\", \"\", \"de\")", {"fr"}},
      {"invalid UTF-8 ends the list", "(\"fr\", \"\xff\", \"de\")", {"fr"}},
      {"not an array", "en-GB\n", {}},
      {"unclosed", "(\"fr\",\n", {}},
      {"unterminated quote", "(\"fr)", {}},
      {"junk after the array", "(fr) x", {}},
      {"missing comma", "(fr de)", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect::parse_apple_languages(c.printed), c.expected) << c.name;
  }
}

TEST(AppleLanguages, RunsDefaultsAndSurvivesItsFailures) {
  {
    FakeDefaults fake;
    fake.write("out", "(\n    \"ar-SA\",\n    \"en-GB\"\n)\n");
    EXPECT_EQ(detect::apple_languages(fake.tool()), (std::vector<std::string>{"ar-SA", "en-GB"}));
    // Read before the second run below, so the log covers a single call.
    EXPECT_EQ(fake.calls(), "read -g AppleLanguages\n");
    EXPECT_EQ(detect::detect_from(std::nullopt, detect::apple_languages(fake.tool())).code(), "ar");
  }
  {
    FakeDefaults fake;  // the key is not set: defaults refuses
    EXPECT_TRUE(detect::apple_languages(fake.tool()).empty());
  }
  {
    FakeDefaults fake;
    fake.write("out", "(\"fr\")");
    // The output alone would parse to fr; with this file in place the list must come back empty.
    fake.write("exit", "1");
    EXPECT_TRUE(detect::apple_languages(fake.tool()).empty());
  }
  {
    FakeDefaults fake;
    fake.write("out", "\x01\x02 binary junk");
    EXPECT_TRUE(detect::apple_languages(fake.tool()).empty());
  }
  EXPECT_TRUE(detect::apple_languages("/nonexistent/defaults").empty());
}
