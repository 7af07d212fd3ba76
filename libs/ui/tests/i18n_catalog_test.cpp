/*
 * Checks the translation catalogs in three ways: the parser on small texts, the embedded catalogs
 * against each other, and the window's sources against the English catalog. The parser sorts
 * tab-separated lines into maps by their first field and reports faults as warnings while it goes
 * on reading. The English catalog is the reference: its keys must exist in the other languages,
 * and the literal texts found in the sources must exist among its keys. A last test damages a real
 * catalog at random and checks that the rules on the parsed result still hold.
 */
#include "kelvane_launcher_ui/i18n/catalog.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include "i18n/embedded_catalogs.hpp"
#include "ui_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace {

using kelvane_launcher_ui::i18n::catalog::Catalog;
using kelvane_launcher_ui::i18n::catalog::parse_template;
using kelvane_launcher_ui::i18n::catalog::unescape;
using kelvane_launcher_ui::i18n::lang::LANGUAGES;
using Strings = std::vector<std::string>;

TEST(CatalogUnescape, KnownAndUnknownEscapes) {
  EXPECT_EQ(unescape("a\\nb"), "a\nb");
  EXPECT_EQ(unescape("a\\tb"), "a\tb");
  // The escaped backslash is used up as a pair, so the "n" after it stays a letter and doesn't
  // make a line break.
  EXPECT_EQ(unescape("a\\\\n"), "a\\n");
  // An unknown escape, like a lone backslash at the end, is kept as it stands.
  EXPECT_EQ(unescape("a\\xb"), "a\\xb");
  EXPECT_EQ(unescape("end\\"), "end\\");
  EXPECT_EQ(unescape(""), "");
}

TEST(CatalogParse, SortsLinesIntoTheirMaps) {
  Strings warnings;
  const auto cat = Catalog::parse(
      "# comment\n"
      "\n"
      "\tInstall\tУстановить\r\n"
      "@id\tapp.install\tУстановить\n"
      "@msg\tDownload cancelled\tЗагрузка отменена\n"
      "@msg\t{name} was removed\t{name} удалено\n"
      "@plural\t{n} app|{n} apps\t{n} приложение|{n} приложения|{n} приложений\n"
      "month\tJan\tянв\n"
      "\tLine\\nbreak\tСтрока\\nперенос   \t \u3000\n",
      &warnings);
  // Comment lines, empty lines, the "\r" of a Windows line end and trailing blanks, the wide
  // U+3000 among them, all pass without a warning.
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(cat.plain_text("Install"), "Установить");
  EXPECT_EQ(cat.plain.at("Line\nbreak"), "Строка\nперенос");
  EXPECT_EQ(cat.ids.at("app.install"), "Установить");
  EXPECT_EQ(cat.messages.size(), 2u);
  // Both @msg lines land in `messages`, but only the one with a placeholder also becomes a
  // template. Its literals are the pieces around the placeholders, so there is one more of them
  // than of names, and the first is empty when the text starts with a placeholder.
  ASSERT_EQ(cat.templates.size(), 1u);
  EXPECT_EQ(cat.templates[0].literals, (Strings{"", " was removed"}));
  EXPECT_EQ(cat.templates[0].names, Strings{"name"});
  EXPECT_EQ(cat.plurals.at("{n} app|{n} apps").size(), 3u);
  EXPECT_EQ(cat.contexts.at("month").at("Jan"), "янв");
  // A text under a context is found only through that context, never as a plain text.
  EXPECT_FALSE(cat.plain_text("Jan"));
}

TEST(CatalogParse, WarnsAboutFaultyLinesWithTheirNumbers) {
  Strings warnings;
  const auto cat = Catalog::parse(
      "\tInstall\t\n"                                  // 2 fields after trimming
      " # not a comment\n"                             // 1 field
      "\tA\tfirst\n"
      "\tA\tsecond\n"
      "@msg\t{a}{b}\tx\n"
      "@plural\tone|many\t1|2|3|4|5|6|7\n"
      "@msg\tbad {open\tx",
      &warnings);
  EXPECT_EQ(warnings, (Strings{
                          "i18n catalog: line 1: expected 3 tab-separated fields, got 2",
                          "i18n catalog: line 2: expected 3 tab-separated fields, got 1",
                          "i18n catalog: line 4: duplicate key \"\" \"A\"",
                          "i18n catalog: line 5: @msg template can't be matched: \"{a}{b}\"",
                          "i18n catalog: line 6: @plural expects 1 to 6 forms separated by '|', got 7",
                          "i18n catalog: line 7: @msg template can't be matched: \"bad {open\"",
                      }));
  EXPECT_FALSE(cat.plain_text("Install"));
  // Of two lines with the same key the later one wins, though it is warned about.
  EXPECT_EQ(cat.plain_text("A"), "second");
  EXPECT_TRUE(cat.templates.empty());
  // With no literal between {a} and {b} nothing says where one value ends, so no template is made;
  // the message itself stays available under its exact text.
  EXPECT_EQ(cat.messages.at("{a}{b}"), "x");
  EXPECT_TRUE(cat.plurals.empty());
}

TEST(CatalogParse, DuplicateKeyWarningEscapesQuotes) {
  Strings warnings;
  Catalog::parse("ctx\\t\tsay \"hi\"\\\\\tx\nctx\\t\tsay \"hi\"\\\\\ty\n", &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // The key is stored unescaped, with a real tab and a single backslash, and is escaped again for
  // the warning, which therefore stays on one line.
  EXPECT_EQ(warnings[0], "i18n catalog: line 2: duplicate key \"ctx\\t\" \"say \\\"hi\\\"\\\\\"");
}

TEST(CatalogParse, TemplatesSortLongestLiteralsFirstAndStable) {
  const auto cat = Catalog::parse(
      "@msg\t{name} updated to {version}\tA\n"
      "@msg\t{x} to {y}\tB\n"
      "@msg\t{name} updated to {version} (no checksum)\tC\n"
      "@msg\t{p} of {q}\tD\n"
      "@msg\t{x} to {y}\tE\n");
  Strings order;
  for (const auto& t : cat.templates) order.push_back(t.translation);
  // The literals of C add up to 26 characters and those of A to 12, so C is tried before A, which
  // would otherwise take "2.0 (no checksum)" as the version. B, D and E have 4 each and keep their
  // order in the text.
  EXPECT_EQ(order, (Strings{"C", "A", "B", "D", "E"}));
  EXPECT_EQ(cat.messages.at("{x} to {y}"), "E");
}

TEST(CatalogTemplate, Matching) {
  const auto t = *parse_template("{name} updated to {version}");
  EXPECT_EQ(t.match("Photo updated to 2.0"), (Strings{"Photo", "2.0"}));
  // A placeholder ends at the first place where the next literal fits; the last one takes the
  // rest.
  EXPECT_EQ(t.match("A updated to B updated to C"), (Strings{"A", "B updated to C"}));
  // A placeholder must hold at least one character.
  EXPECT_FALSE(t.match(" updated to 2.0"));
  EXPECT_FALSE(t.match("Photo updated to "));
  EXPECT_FALSE(t.match("Photo updated"));
  const auto mid = *parse_template("[{a}-{b}]");
  // The first "-" ends {a}, so the second one belongs to {b}.
  EXPECT_EQ(mid.match("[é--x]"), (Strings{"é", "-x"}));
  EXPECT_FALSE(mid.match("[-x]"));
  const auto empty_name = *parse_template("a{}b");
  EXPECT_EQ(empty_name.names, Strings{""});
}

// Every key of the English source catalog exists in every language, with the
// same placeholders and as many plural forms as the language's rule needs.
std::set<std::string> placeholders(std::string_view text) {
  // A set leaves order and repetition out of the comparison: "{n} app|{n} apps" gives just "{n}".
  // A brace that is never closed ends the search.
  std::set<std::string> out;
  std::size_t pos = 0;
  while ((pos = text.find('{', pos)) != std::string_view::npos) {
    const auto close = text.find('}', pos);
    if (close == std::string_view::npos) break;
    out.emplace(text.substr(pos, close - pos + 1));
    pos = close + 1;
  }
  return out;
}

TEST(CatalogData, EveryLanguageTranslatesEveryKeyCompletely) {
  Strings warnings;
  const auto english = Catalog::parse(kelvane_launcher_ui::i18n::embedded::CATALOG_EN, &warnings);
  ASSERT_TRUE(warnings.empty());
  ASSERT_FALSE(english.messages.empty());
  ASSERT_FALSE(english.plurals.empty());
  EXPECT_TRUE(LANGUAGES[0].catalog_text().empty());

  // The first row has no catalog text, as checked above, so the comparison starts at the second.
  for (std::size_t i = 1; i < LANGUAGES.size(); ++i) {
    const auto& row = LANGUAGES[i];
    SCOPED_TRACE(std::string(row.code));
    Strings lang_warnings;
    const auto cat = Catalog::parse(row.catalog_text(), &lang_warnings);
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(lang_warnings.empty()) << lang_warnings.front();

    auto check = [&](const auto& en_map, const auto& map, const char* what) {
      // Equal sizes together with every English key being found mean that the language has no
      // extra keys either.
      EXPECT_EQ(map.size(), en_map.size()) << what;
      for (const auto& [key, en_value] : en_map) {
        const auto it = map.find(key);
        if (it == map.end()) {
          ADD_FAILURE() << what << " missing: " << key;
          continue;
        }
        // The placeholders are compared with those in the key, not in the English value. A key
        // without any, such as "app.install", allows none in its translation.
        EXPECT_EQ(placeholders(it->second), placeholders(key)) << key;
      }
    };
    check(english.plain, cat.plain, "plain");
    check(english.ids, cat.ids, "@id");
    check(english.messages, cat.messages, "@msg");
    EXPECT_EQ(cat.contexts.size(), english.contexts.size());
    for (const auto& [context, en_inner] : english.contexts) {
      const auto it = cat.contexts.find(context);
      if (it == cat.contexts.end()) {
        ADD_FAILURE() << "context missing: " << context;
        continue;
      }
      check(en_inner, it->second, context.c_str());
    }
    EXPECT_EQ(cat.plurals.size(), english.plurals.size());
    for (const auto& [key, en_forms] : english.plurals) {
      const auto it = cat.plurals.find(key);
      if (it == cat.plurals.end()) {
        ADD_FAILURE() << "@plural missing: " << key;
        continue;
      }
      EXPECT_EQ(it->second.size(), row.plural_forms) << key;
      // Every form must carry the placeholders of the key, so a singular form can't leave out {n}.
      for (const auto& form : it->second) EXPECT_EQ(placeholders(form), placeholders(key)) << form;
    }
  }
}

// Every match of the pattern in the window's sources, with the file's name.
void for_each_call(const std::regex& call, const std::function<void(const std::smatch&, const std::string&)>& seen) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KELVANE_UI_SOURCES)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    // The matches point into this string, so it must outlive the loop, and a callback has to copy
    // what it wants to keep.
    const std::string src = text.str();
    for (std::sregex_iterator it(src.begin(), src.end(), call), end; it != end; ++it)
      seen(*it, entry.path().filename().string());
  }
}

// A text handed to the translator as a literal but missing from the English
// catalog shows in English in every language, with no warning anywhere.
TEST(CatalogData, EveryLiteralTheWindowTranslatesIsInTheCatalog) {
  Strings warnings;
  const auto english = Catalog::parse(kelvane_launcher_ui::i18n::embedded::CATALOG_EN, &warnings);
  ASSERT_TRUE(warnings.empty());
  // The language comes first: the window's (`ui.language`, `language`, `lang`, ...).
  const std::regex call(R"re(\bt\([\w.:>-]+,\s*"((?:[^"\\]|\\.)*)"\))re");
  std::size_t seen = 0;
  // Only calls whose sole text argument is a quoted literal match; a text passed in a variable is
  // skipped.
  for_each_call(call, [&](const std::smatch& it, const std::string& file) {
    std::string key;
    const std::string raw = it[1];
    // Undoes the C++ escapes, because the catalog keys are held unescaped: a backslash and "n"
    // become a line break, and an escaped quote becomes a plain quote.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        const char c = raw[++i];
        key += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        key += raw[i];
      }
    }
    ++seen;
    EXPECT_TRUE(english.plain.contains(key)) << file << ": " << key;
  });
  // With no match at all the checks above would never run and the test would pass, hence the least
  // count.
  EXPECT_GT(seen, 100u) << "the sources were not found";
}

// Every count the window words goes through a plural key that the English
// catalog (and so every language, by the test above) has: a count written
// into a fixed text reads "1 apps" in English and worse elsewhere.
TEST(CatalogData, EveryPluralTheWindowAsksForIsInTheCatalog) {
  Strings warnings;
  const auto english = Catalog::parse(kelvane_launcher_ui::i18n::embedded::CATALOG_EN, &warnings);
  ASSERT_TRUE(warnings.empty());
  const std::regex call(R"re(\btrn\([^;"]*?"((?:[^"\\]|\\.)*)"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\))re");
  std::size_t seen = 0;
  for_each_call(call, [&](const std::smatch& it, const std::string& file) {
    ++seen;
    // The two literals are joined the way the catalog writes its key: "{n} app" and "{n} apps"
    // give "{n} app|{n} apps".
    const std::string key = it[1].str() + "|" + it[2].str();
    EXPECT_TRUE(english.plurals.contains(key)) << file << ": " << key;
  });
  EXPECT_GE(seen, 8u) << "the sources were not found";
}

TEST(CatalogFuzz, ArbitraryInputNeverBreaksTheParser) {
  // The fixed seed gives the same edits in every run, so a failing round can be repeated.
  std::mt19937 rng(20261216);
  const std::string seed = kelvane_launcher_ui::i18n::embedded::CATALOG_AR;
  const char alphabet[] = {'\t', '\n', '\r', '\\', '{', '}', '|', '#', '@', ' ', 'n', 't', 'a', '\xd8', '\xa7'};
  for (int round = 0; round < 1500; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 40);
    // The check for an empty text guards the remainder below against a division by zero, as
    // erasing can use the text up.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const auto at = rng() % text.size();
      switch (rng() % 3) {
        case 0: text[at] = alphabet[rng() % sizeof alphabet]; break;
        case 1: text.insert(at, 1, static_cast<char>(rng() % 256)); break;
        default: text.erase(at, 1 + rng() % 8); break;
      }
    }
    Strings warnings;
    const auto cat = Catalog::parse(text, &warnings);
    for (const auto& [key, forms] : cat.plurals) {
      EXPECT_GE(forms.size(), 1u);
      EXPECT_LE(forms.size(), 6u);
    }
    // The total literal length may never grow from one template to the next, whatever the input
    // was.
    for (std::size_t k = 0; k + 1 < cat.templates.size(); ++k) {
      std::size_t a = 0, b = 0;
      for (const auto& l : cat.templates[k].literals) a += l.size();
      for (const auto& l : cat.templates[k + 1].literals) b += l.size();
      EXPECT_GE(a, b);
    }
    for (const auto& t : cat.templates) {
      // The text to match is a random prefix, from empty up to the whole catalog. Its result is
      // dropped, as the call only has to return.
      EXPECT_EQ(t.literals.size(), t.names.size() + 1);
      (void)t.match(text.substr(0, rng() % (text.size() + 1)));
    }
  }
}

}  // namespace
