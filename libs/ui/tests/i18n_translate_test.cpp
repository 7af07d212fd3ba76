/*
 * Tests the calls that turn English texts into another language: plain texts, texts with a
 * context, counted texts and whole messages matched against templates. The English text is itself
 * the lookup key, so a missing entry falls back to what the caller passed. Filling of placeholders
 * is tested apart from the lookup. Plain builds also replace the global operator new and delete
 * for the whole test program, so that one test can show that lookups do not allocate.
 */
#include "kelvane_launcher_ui/i18n/translate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts allocations of the calling thread, to show that the per-frame
// translation calls allocate nothing. AddressSanitizer owns operator new in
// its builds, so the count exists only in plain builds.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_COUNTS_ALLOCATIONS 0
#else
#define KELVANE_COUNTS_ALLOCATIONS 1
namespace {
// Being thread-local also lets operator new count without a lock or an atomic.
thread_local std::size_t allocations = 0;
}
// Kept out of line: inlined into a new-expression, the malloc/free pair
// below reads to g++ as memory from operator new released with free.
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would look like running out of memory, while operator new
  // must give a usable pointer even for size 0.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// Compilers may call this sized form instead of the plain one, so both must release with free what
// malloc gave.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

namespace tr = kelvane_launcher_ui::i18n::translate;
using kelvane_launcher_ui::i18n::lang::Lang;
using kelvane_launcher_ui::i18n::lang::LANGUAGES;

// Dereferences without a check, so the code must be one from the table.
Lang lang(std::string_view code) { return *Lang::from_code(code); }

class Translate : public ::testing::Test {};

TEST_F(Translate, EnglishReturnsTheTextsAsWritten) {
  EXPECT_EQ(tr::t(Lang::english(), "Install"), "Install");
  EXPECT_EQ(tr::msg(Lang::english(), "Download cancelled"), "Download cancelled");
  EXPECT_EQ(tr::trn(Lang::english(), 0, "{n} app", "{n} apps"), "0 apps");
  EXPECT_EQ(tr::trn(Lang::english(), 1, "{n} app", "{n} apps"), "1 app");
  EXPECT_EQ(tr::tr_ctx(Lang::english(), "month", "Jan"), "Jan");
}

TEST_F(Translate, EveryLanguageFallsBackToEnglish) {
  for (const auto& row : LANGUAGES) {
    const Lang l(row);
    EXPECT_EQ(tr::t(l, "Nothing translates this"), "Nothing translates this");
    EXPECT_EQ(tr::tr_ctx(l, "no-such-context", "Text"), "Text");
    EXPECT_EQ(tr::message(l, "Unknown message"), "Unknown message");
    // Japanese has a single form, index 0, yet the answer is "5 things". The fallback is therefore
    // chosen by the English rule and not by the index of the requested language.
    EXPECT_EQ(tr::trn(l, 5, "{n} thing", "{n} things"), "5 things");
  }
}

TEST_F(Translate, MessageCacheNeverServesAnotherLanguagesResult) {
  // Two windows in different languages ask in turn, as their frames interleave.
  for (int round = 0; round < 2; ++round) {
    // The calls change the language with the same text, then repeat both, then change the two
    // together. The second round begins with the same language and a new text. A remembered answer
    // is right only if language and text both match.
    EXPECT_EQ(tr::msg(lang("ar"), "Download cancelled"), "أُلغي التنزيل");
    EXPECT_EQ(tr::msg(lang("de"), "Download cancelled"), "Download abgebrochen");
    EXPECT_EQ(tr::msg(lang("de"), "Download cancelled"), "Download abgebrochen");
    EXPECT_EQ(tr::msg(lang("ar"), "Install cancelled"), tr::message(lang("ar"), "Install cancelled"));
  }
}

TEST_F(Translate, ContextsFallBackToPlain) {
  const Lang ru = lang("ru");
  EXPECT_EQ(tr::tr_ctx(ru, "month", "May"), "мая");
  EXPECT_EQ(tr::tr_ctx(ru, "column", "Installed"), "Установлено");
  EXPECT_EQ(tr::tr_ctx(ru, "filter", "Installed"), "Установленные");
  // "Installed" has no entry under month, so the plain translation answers; the next line has
  // neither and returns the English text.
  EXPECT_EQ(tr::tr_ctx(ru, "month", "Installed"), "Установлено");
  EXPECT_EQ(tr::tr_ctx(ru, "month", "Never translated"), "Never translated");
}

TEST_F(Translate, TAndTrCtxAllocateNothing) {
#if !KELVANE_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#else
  const Lang ru = lang("ru");
  (void)tr::t(ru, "warm up");  // parses the catalog once
  (void)tr::tr_ctx(ru, "month", "Jan");
  const std::string_view untranslated = "Something new";
  // Taken after the warm-up calls, since parsing the catalog allocates.
  const auto before = allocations;
  const auto a = tr::t(ru, untranslated);
  const auto b = tr::tr_ctx(ru, "month", "Jan");
  const auto c = tr::tr_ctx(ru, "column", "App");
  const auto d = tr::tr_ctx(ru, "nope", untranslated);
  // The results are kept in variables and checked after this line, so that nothing gtest allocates
  // can enter the count.
  EXPECT_EQ(allocations, before);
  // The same pointer shows that a missing entry returns the caller's own view without a copy, so
  // the caller's text must outlive the result.
  EXPECT_EQ(a.data(), untranslated.data());
  EXPECT_EQ(b, "янв");
  EXPECT_EQ(c, "Приложение");
  EXPECT_EQ(d.data(), untranslated.data());
#endif
}

TEST(TranslateFmt, FillsPairsInOrder) {
  EXPECT_EQ(tr::fmt("{n} app|{n} apps", {{"n", "3"}}), "3 app|3 apps");
  EXPECT_EQ(tr::fmt("{a} and {b}", {{"a", "1"}}), "1 and {b}");
  // Pairs are applied one after another over the whole text, so a value filled in early can be
  // filled again by a later pair: {a} becomes {b}, then x. A placeholder without a pair stays as
  // it is.
  EXPECT_EQ(tr::fmt("{a}", {{"a", "{b}"}, {"b", "x"}}), "x");
  EXPECT_EQ(tr::fmt("{b} {a}", {{"a", "{b}"}}), "{b} {b}");
  EXPECT_EQ(tr::fmt("plain", {}), "plain");
  EXPECT_EQ(tr::fmt("{a}{a}", {{"a", "aa"}}), "aaaa");
}

// A text cut at its one placeholder once gives what fmt gives for that pair.
TEST(TranslateFmt, OnePlaceholderFillsAsFmtDoes) {
  // Covers the placeholder at the start, at the end, alone, repeated and absent. The last two
  // texts set stray braces against it, where the cut could go wrong.
  const char* texts[] = {"{name} details", "details of {name}", "{name}", "{name}{name} and {name}", "no name",
                         "", "{nam} {name}}", "{{name}"};
  for (const char* text : texts) {
    const tr::OnePlaceholder cut(text, "name");
    // The value "{name}" looks like the placeholder itself, and must not be filled a second time.
    for (const char* value : {"Orvik Studio", "", "{name}", "أوربك"})
      EXPECT_EQ(cut.fill(value), tr::fmt(text, {{"name", value}})) << text << " / " << value;
  }
}

// Russian 21 ends in 1 and takes the singular, while 11 and 25 take the third form. French uses
// the singular for 0, unlike English.
TEST(TranslatePlural, PicksTheFormOfTheRule) {
  struct Case {
    const char* code;
    std::uint64_t n;
    const char* expected;
  } cases[] = {
      {"ru", 1, "1 приложение"},   {"ru", 3, "3 приложения"},  {"ru", 11, "11 приложений"},
      {"ru", 21, "21 приложение"}, {"ru", 25, "25 приложений"}, {"fr", 0, "0 application"},
      {"fr", 2, "2 applications"}, {"ar", 0, "0 تطبيق"},      {"ar", 2, "2 تطبيقان"},
      {"ar", 7, "7 تطبيقات"},      {"ar", 11, "11 تطبيقًا"},   {"ar", 100, "100 تطبيق"},
      {"pl", 22, "22 aplikacje"},  {"pl", 12, "12 aplikacji"}, {"cs", 4, "4 aplikace"},
      {"cs", 5, "5 aplikací"},     {"ja", 1, "1 個のアプリ"},   {"zh-CN", 9, "9 个应用"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tr::trn(lang(c.code), c.n, "{n} app", "{n} apps"), c.expected) << c.code << " " << c.n;
  }
  // The number moves inside the German sentence, so the translated form has to carry its own {n}.
  EXPECT_EQ(tr::trn(lang("de"), 2, "{n} day ago", "{n} days ago"), "vor 2 Tagen");
}

TEST(TranslatePlural, UsesLastFormWhenTheEntryIsShort) {
  // Arabic's rule gives index 5 for 100; an entry of two forms answers with its second.
  const auto cat = kelvane_launcher_ui::i18n::catalog::Catalog::parse("@plural\ta|b\tx {n}|y {n}\n");
  // The tabs separate the key a|b from the forms, which are split at the bar into x {n} and y {n}.
  ASSERT_EQ(cat.plurals.at("a|b").size(), 2u);
  EXPECT_EQ(tr::fmt(cat.plurals.at("a|b").back(), {{"n", "100"}}), "y 100");
}

TEST(TranslateMessage, ExactThenTemplates) {
  const Lang de = lang("de");
  EXPECT_EQ(tr::message(de, "Photo updated to 2.0"), "Photo wurde auf 2.0 aktualisiert");
  // This begins like the shorter message above. Had that template matched, its version value would
  // have swallowed the whole parenthesis and left it in English.
  EXPECT_EQ(tr::message(de, "Photo updated to 2.0 (this release publishes no checksum, so only its size was "
                            "checked)"),
            "Photo wurde auf 2.0 aktualisiert (diese Version veröffentlicht keine Prüfsumme, daher wurde nur die "
            "Größe geprüft)");
  EXPECT_EQ(tr::message(de, "Couldn't open Photo: disk full"),
            "Photo konnte nicht geöffnet werden: disk full");
  // Polish puts the verb first, so the captured name is placed by the translated template and not
  // by its position in the English text.
  EXPECT_EQ(tr::message(lang("pl"), "Photo was removed"), "Usunięto Photo");
  EXPECT_EQ(tr::message(de, " was removed"), " was removed");  // empty value: no match
  // What a start tells of install records it could not read: the path and
  // the system's reason, which carry parentheses of their own, stay as they are.
  EXPECT_EQ(tr::message(de, "The install records in /h/data (x)/installed.json couldn't be read (Permission denied). "
                            "Apps installed before may show as not installed until they can be read; the file is "
                            "left as it is."),
            "Die Installationsdaten in /h/data (x)/installed.json konnten nicht gelesen werden (Permission denied). "
            "Bereits installierte Apps werden möglicherweise als nicht installiert angezeigt, bis sie gelesen werden "
            "können; die Datei bleibt unverändert.");
}

}  // namespace
