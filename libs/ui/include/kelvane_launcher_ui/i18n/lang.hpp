#pragma once
// The twelve languages of the window, their plural rules, and the lookup of a
// language by its code or by a system locale tag.
#include "kelvane_launcher_ui/i18n/catalog.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane_launcher_ui::i18n::lang {

enum class Cjk { Chinese, Japanese };

using PluralRule = std::size_t (*)(std::uint64_t n);

std::size_t plural_none(std::uint64_t n);
std::size_t plural_one_other(std::uint64_t n);
std::size_t plural_zero_one(std::uint64_t n);
std::size_t plural_czech(std::uint64_t n);
std::size_t plural_polish(std::uint64_t n);
std::size_t plural_east_slavic(std::uint64_t n);
std::size_t plural_arabic(std::uint64_t n);

struct LangInfo {
  std::string_view code;
  std::string_view native_name;
  std::string_view english_name;
  const char* catalog_source;  // NUL-terminated catalog text; "" for English
  PluralRule plural;
  std::size_t plural_forms;  // how many forms the rule distinguishes
  std::optional<Cjk> cjk;

  std::string_view catalog_text() const { return catalog_source; }
  // Every text the window may show in this language: its catalog's source
  // (each translation beside its English wording), for English the English
  // wording of every message.
  std::string_view texts() const;
  // The parsed catalog, built on the first call and kept for the process.
  const catalog::Catalog& catalog() const;

  mutable std::once_flag parse_once{};
  mutable std::optional<catalog::Catalog> parsed{};
};

inline constexpr std::size_t LANGUAGE_COUNT = 12;
// English first; the index of a row is what the current-language value holds.
extern const std::array<LangInfo, LANGUAGE_COUNT> LANGUAGES;

// A reference to one row of LANGUAGES; compared by the row's code.
class Lang {
 public:
  explicit Lang(const LangInfo& row) : row_(&row) {}
  static Lang english() { return Lang(LANGUAGES[0]); }
  // The first row whose code equals text, ASCII letters compared without case.
  static std::optional<Lang> from_code(std::string_view text);

  const LangInfo& info() const { return *row_; }
  const LangInfo* operator->() const { return row_; }
  std::string_view code() const { return row_->code; }
  std::size_t index() const { return static_cast<std::size_t>(row_ - LANGUAGES.data()); }
  bool operator==(const Lang& other) const { return code() == other.code(); }

 private:
  const LangInfo* row_;
};

// Candidate codes of a normalised tag, longest first ("de-de-x" gives
// "de-de-x", "de-de", "de").
std::vector<std::string> candidates(std::string_view normalised_tag);

// The language of a system locale tag such as "de_DE.UTF-8", "zh-Hans-CN" or "C".
std::optional<Lang> lang_from_tag(std::string_view tag);

}  // namespace kelvane_launcher_ui::i18n::lang
