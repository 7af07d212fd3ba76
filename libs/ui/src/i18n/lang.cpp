/*
 * Defines the supported languages, their plural rules and the mapping from a locale tag to a
 * language. Each table row joins a code with its catalog text, a plural function and the number of
 * forms that function can choose from. A row's catalog is parsed on first use and then kept. Tag
 * lookup normalises the tag, settles a few languages by rules of their own and otherwise shortens
 * the tag until a code fits. It addresses two rows by position, so the table's order matters.
 */
#include "kelvane_launcher_ui/i18n/lang.hpp"

#include "i18n/embedded_catalogs.hpp"

#include "kelvane_base/text.hpp"

namespace kelvane_launcher_ui::i18n::lang {

// Like the rules below, returns the zero-based position of a form in a catalog entry. It must stay
// below the form count given in the table row that uses it.
std::size_t plural_none(std::uint64_t) { return 0; }
std::size_t plural_one_other(std::uint64_t n) { return n == 1 ? 0 : 1; }
std::size_t plural_zero_one(std::uint64_t n) { return n <= 1 ? 0 : 1; }
// Looks at the whole number, not its last digits: 22 takes form 2 here but form 1 in
// plural_polish.
std::size_t plural_czech(std::uint64_t n) {
  if (n == 1) return 0;
  if (n >= 2 && n <= 4) return 1;
  return 2;
}
// Form 0 is for exactly 1, so 21 takes form 2; 22 takes form 1, but 12 takes form 2.
std::size_t plural_polish(std::uint64_t n) {
  if (n == 1) return 0;
  const auto m10 = n % 10;
  const auto m100 = n % 100;
  if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return 1;
  return 2;
}
// The teens are tested first because their last digit would mislead: 11 and 111 take form 2, while
// 21 takes form 0 and 24 form 1.
std::size_t plural_east_slavic(std::uint64_t n) {
  const auto m10 = n % 10;
  const auto m100 = n % 100;
  if (m100 >= 11 && m100 <= 14) return 2;
  if (m10 == 1) return 0;
  if (m10 >= 2 && m10 <= 4) return 1;
  return 2;
}
// From 3 on, the last two digits decide: 103 takes form 3, 111 form 4, and 100 to 102 form 5.
std::size_t plural_arabic(std::uint64_t n) {
  if (n == 0) return 0;
  if (n == 1) return 1;
  if (n == 2) return 2;
  const auto m100 = n % 100;
  if (m100 >= 3 && m100 <= 10) return 3;
  if (m100 >= 11) return 4;
  return 5;
}

// Constant-initialised, so that no static constructor can see it half built.
constinit const std::array<LangInfo, LANGUAGE_COUNT> LANGUAGES{{
    {"en", "English", "English", "", plural_one_other, 2, std::nullopt},
    {"ru", "Русский", "Russian", embedded::CATALOG_RU, plural_east_slavic, 3, std::nullopt},
    {"zh-CN", "简体中文", "Simplified Chinese", embedded::CATALOG_ZH_CN, plural_none, 1, Cjk::Chinese},
    {"de", "Deutsch", "German", embedded::CATALOG_DE, plural_one_other, 2, std::nullopt},
    {"fr", "Français", "French", embedded::CATALOG_FR, plural_zero_one, 2, std::nullopt},
    {"pt-BR", "Português (Brasil)", "Portuguese (Brazil)", embedded::CATALOG_PT_BR, plural_one_other, 2,
     std::nullopt},
    {"es", "Español", "Spanish", embedded::CATALOG_ES, plural_one_other, 2, std::nullopt},
    {"cs", "Čeština", "Czech", embedded::CATALOG_CS, plural_czech, 3, std::nullopt},
    {"pl", "Polski", "Polish", embedded::CATALOG_PL, plural_polish, 3, std::nullopt},
    {"hu", "Magyar", "Hungarian", embedded::CATALOG_HU, plural_one_other, 2, std::nullopt},
    {"ja", "日本語", "Japanese", embedded::CATALOG_JA, plural_none, 1, Cjk::Japanese},
    {"ar", "العربية", "Arabic", embedded::CATALOG_AR, plural_arabic, 6, std::nullopt},
}};

// The English row has an empty catalog source, so it answers with the English source texts
// instead.
std::string_view LangInfo::texts() const {
  return *catalog_source ? std::string_view(catalog_source) : std::string_view(embedded::CATALOG_EN);
}

// Threads that ask at the same time wait for one parse. If it throws, call_once lets the next
// caller try again.
const catalog::Catalog& LangInfo::catalog() const {
  std::call_once(parse_once, [this] { parsed.emplace(catalog::Catalog::parse(catalog_text())); });
  return *parsed;
}

std::optional<Lang> Lang::from_code(std::string_view text) {
  for (const auto& row : LANGUAGES) {
    if (kelvane_base::text::equals_ignore_ascii_case(row.code, text)) return Lang(row);
  }
  return std::nullopt;
}

namespace {

// Drops empty pieces, so a doubled or trailing hyphen does no harm: "de--at" gives "de" and "at".
std::vector<std::string> subtags(std::string_view normalised) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= normalised.size()) {
    auto end = normalised.find('-', start);
    if (end == std::string_view::npos) end = normalised.size();
    if (end > start) out.emplace_back(normalised.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '-';
    out += parts[i];
  }
  return out;
}

}  // namespace

// Runs from most to least specific: "de-latn-at", "de-latn", "de".
std::vector<std::string> candidates(std::string_view normalised_tag) {
  const auto parts = subtags(normalised_tag);
  std::vector<std::string> out;
  for (std::size_t n = parts.size(); n > 0; --n) out.push_back(join(parts, n));
  return out;
}

// "de_AT.UTF-8" is cut to "de_AT", normalised to "de-at", and reaches German through its second
// candidate, "de".
std::optional<Lang> lang_from_tag(std::string_view tag) {
  const auto cut = tag.find_first_of("@.");
  std::string norm(tag.substr(0, cut));
  for (auto& c : norm) c = c == '_' ? '-' : c;
  norm = kelvane_base::text::to_lower_ascii(norm);

  const auto parts = subtags(norm);
  if (parts.empty()) return std::nullopt;
  const auto& primary = parts.front();
  if (primary == "c" || primary == "posix") return Lang::english();
  // Script outranks region: a hant subtag refuses the tag at once, and hans accepts it even with a
  // region such as tw. Without a script, plain zh, cn and sg count as simplified, while "zh-tw"
  // finds nothing.
  if (primary == "zh") {
    bool hans = false;
    bool region_simplified = false;
    for (const auto& p : parts) {
      if (p == "hant") return std::nullopt;  // Traditional Chinese has no catalog
      hans = hans || p == "hans";
      region_simplified = region_simplified || p == "cn" || p == "sg";
    }
    if (hans || parts.size() == 1 || region_simplified) return Lang(LANGUAGES[2]);
    return std::nullopt;
  }
  // Shortening "pt-pt" would end at "pt", which is not a code in the table, so Portuguese of every
  // region is sent to the pt-BR row.
  if (primary == "pt") return Lang(LANGUAGES[5]);
  for (const auto& candidate : candidates(norm)) {
    if (auto lang = Lang::from_code(candidate)) return lang;
  }
  return std::nullopt;
}

}  // namespace kelvane_launcher_ui::i18n::lang
