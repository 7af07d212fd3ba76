/*
 * Turns typed text into the ids of matching catalog products. search_entries gives each product an
 * index entry with English and Arabic text; search_in asks the index for candidates and narrows
 * them in stages, first by the text as typed, then by that text moved to the other keyboard
 * layout, and failing both it keeps every candidate. search_apps is the way in and holds the index
 * and the last answer behind a mutex. The matching helpers normalize an entry's text but not the
 * query, so a query must go through ov_search::normalize before it reaches them.
 */
#include "kelvane_launcher_ui/branded/ov_search_apps.hpp"

#include "kelvane_base/text.hpp"
#include "kelvane_launcher_core/catalog/dynamic.hpp"
#include "kelvane_launcher_core/catalog/provider.hpp"
#include "kelvane_launcher_ui/i18n/catalog.hpp"
#include "kelvane_launcher_ui/i18n/lang.hpp"
#include "ov_search/keyboard.hpp"
#include "ov_search/normalize.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <utility>

namespace kelvane_launcher_ui::ov_shell {

namespace {

namespace provider = kelvane_launcher_core::catalog::provider;

// What people type when they look for a product by what it does rather than
// by its name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> KEYWORDS = {{
    {"ovtamsel", "desktop dock widgets wallpaper launcher سطح المكتب شريط أدوات خلفية"},
    {"ovstudio", "design edit photo image layers canvas تصميم تحرير صور طبقات رسم"},
    {"ovnotes", "notes notebook writing markdown journal ملاحظات دفتر كتابة مذكرات"},
    {"ovmail", "email mail inbox messages بريد رسائل صندوق الوارد"},
    {"ovcalendar", "calendar schedule events meetings agenda تقويم جدول مواعيد اجتماعات"},
    {"ovpixel", "pixel art sprites drawing paint بكسل رسوم رسم تلوين"},
    {"ovsound", "audio music recording podcast mixer صوت موسيقى تسجيل بودكاست"},
    {"ovvault", "passwords vault security encryption كلمات المرور خزنة أمان تشفير"},
    {"ovsync", "sync backup cloud files مزامنة نسخ احتياطي سحابة ملفات"},
    {"ovterminal", "terminal shell console command developer طرفية أوامر مطور"},
    {"ovreader", "reader books ebooks pdf reading قارئ كتب قراءة"},
    {"ovmaps", "maps navigation directions travel خرائط ملاحة اتجاهات سفر"},
    {"ovboard", "whiteboard kanban tasks projects board سبورة مهام مشاريع لوحة"},
    {"ovscan", "scanner scan documents ocr ماسح مسح مستندات"},
    {"ovlens", "camera lens photos video كاميرا عدسة صور فيديو"},
}};

// Runs of white space, and white space at either end, give no empty words; an empty text gives an
// empty list. next_char moves i past one whole character and its bytes are copied together, so a
// multi-byte Arabic letter is not split.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = kelvane_base::text::next_char(text, i);
    if (kelvane_base::text::is_white_space(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string holds an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word.append(text.substr(start, i - start));
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Matches when the query is a substring of the text, or when every query word begins some word of
// it, in any order. Against "desktop dock widgets" the query "dock desk" is no substring, but
// "dock" begins the second word and "desk" the first, so it matches.
bool text_matches(std::string_view text, std::string_view query, const std::vector<std::string>& query_words) {
  const std::string normal = ov_search::normalize(text);
  if (normal.find(query) != std::string::npos) return true;
  // With no words the loop below could not fail and would answer true for every text.
  if (query_words.empty()) return false;
  const std::vector<std::string> words = words_of(normal);
  for (const std::string& q : query_words) {
    bool found = false;
    for (const std::string& w : words) {
      if (w.starts_with(q)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// Falls back to the English text when there is no Arabic language or its catalog lacks the phrase,
// so the caller always gets something to index.
std::string arabic_translation(std::string_view english) {
  static const auto arabic = i18n::lang::Lang::from_code("ar");
  if (arabic) {
    if (auto text = (*arabic)->catalog().plain_text(english)) return std::string(*text);
  }
  return std::string(english);
}

}  // namespace

// The view points into the constant table, so it outlives the call. A key without a row gives an
// empty view, which leaves that product with no keywords and no aliases from them.
std::string_view builtin_keywords(std::string_view key) {
  for (const auto& [k, words] : KEYWORDS) {
    if (k == key) return words;
  }
  return {};
}

std::vector<ov_search::Entry> search_entries() {
  const provider::Catalog& catalog = provider::current();
  std::vector<ov_search::Entry> entries;
  entries.reserve(catalog.products.size());
  for (const provider::CatalogApp& app : catalog.products) {
    ov_search::Entry e;
    e.id = std::string(app.key);
    e.title = std::string(app.name);
    e.keywords = std::string(builtin_keywords(app.key));
    // A repository product describes itself with taglines in both languages. Any other product has
    // only its family name, which is translated here to fill the Arabic side.
    const auto product = provider::dynamic::repository_product(app.key);
    if (product) {
      e.detail = product->tagline.en;
      e.detail_alt = product->tagline.ar;
    } else {
      e.detail = std::string(app.family);
      e.detail_alt = arabic_translation(app.family);
    }
    // The aliases are stored as written; text_matches normalizes them when they are compared.
    e.aliases = words_of(e.keywords);
    if (product) {
      e.aliases.push_back(product->category.en);
      e.aliases.push_back(product->category.ar);
    }
    e.available = true;
    e.category = ov_search::Category::App;
    entries.push_back(std::move(e));
  }
  return entries;
}

// Each field is tried on its own, so the words of a query must all be found in one field: a word
// from the title and another from the detail do not add up to a match.
bool direct_search_match(const ov_search::Entry& entry, std::string_view query) {
  const std::vector<std::string> query_words = words_of(query);
  if (text_matches(entry.title, query, query_words)) return true;
  if (text_matches(entry.keywords, query, query_words)) return true;
  if (text_matches(entry.detail, query, query_words)) return true;
  if (text_matches(entry.detail_alt, query, query_words)) return true;
  for (const std::string& alias : entry.aliases) {
    if (text_matches(alias, query, query_words)) return true;
  }
  return false;
}

namespace {

// The index is built once per catalog: the catalog in force changes (and is
// never freed) when repository products are replaced. The last query's answer
// is kept too, since a frame asks the same question several times.
struct SearchCache {
  // Guards the fields below. The index is const and shared, so a search can go on using it outside
  // the lock while another thread puts a new one in its place.
  std::mutex mutex;
  const provider::Catalog* catalog = nullptr;
  std::uint64_t replacements = 0;
  std::shared_ptr<const ov_search::Index> index;
  std::string last_text;
  std::vector<std::string> last_keys;
  bool has_last = false;
};

SearchCache& search_cache() {
  static SearchCache cache;
  return cache;
}

std::vector<std::string> search_in(const ov_search::Index& index, std::string_view text);

}  // namespace

std::vector<std::string> search_apps(std::string_view text) {
  // Both marks are read before the index is built. If the catalog is replaced during the build,
  // the result is stored under the old marks, the next call sees a mismatch and builds again.
  const provider::Catalog* catalog = &provider::current();
  const std::uint64_t replacements = provider::dynamic::usage().replacements;
  SearchCache& cache = search_cache();
  std::shared_ptr<const ov_search::Index> index;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.index && cache.catalog == catalog && cache.replacements == replacements) {
      if (cache.has_last && cache.last_text == text) return cache.last_keys;
      index = cache.index;
    }
  }
  // Building and searching run without the lock. Two threads may then build the same index twice;
  // the later one simply overwrites the cache.
  if (!index) index = std::make_shared<const ov_search::Index>(search_entries());
  std::vector<std::string> keys = search_in(*index, text);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.catalog = catalog;
  cache.replacements = replacements;
  cache.index = std::move(index);
  cache.last_text = std::string(text);
  cache.last_keys = keys;
  cache.has_last = true;
  return keys;
}

namespace {

std::vector<std::string> search_in(const ov_search::Index& index, std::string_view text) {
  const std::vector<ov_search::Entry>& entries = index.entries();
  std::vector<std::string> keys;

  const std::string q = ov_search::normalize(text);
  // An empty query lists every entry instead of none.
  if (q.empty()) {
    keys.reserve(entries.size());
    for (const auto& e : entries) keys.push_back(e.id);
    return keys;
  }

  std::vector<std::size_t> hits;
  // The index gets the text as typed, while the filters below compare with the normalized q. The
  // stages only narrow these hits, so a product the index misses is not found by a direct match
  // either.
  for (const ov_search::Group& group : index.search(text, entries.size(), {})) {
    for (const ov_search::Hit& hit : group.hits) {
      if (hit.index < entries.size()) hits.push_back(hit.index);
    }
  }
  if (hits.empty()) return keys;

  auto keys_where = [&](auto&& matches) {
    std::vector<std::string> out;
    for (std::size_t i : hits) {
      if (matches(entries[i])) out.push_back(entries[i].id);
    }
    return out;
  };

  // When some hits contain the typed words, the looser hits are dropped.
  keys = keys_where([&](const ov_search::Entry& e) { return direct_search_match(e, q); });
  if (!keys.empty()) return keys;

  std::vector<std::string> alternatives;
  // Covers text typed with the wrong keyboard layout switched on, in both directions. The list's
  // elements are const, so alt is a copy that can be moved from.
  for (std::string alt : {ov_search::normalize(ov_search::qwerty_to_arabic(text)),
                          ov_search::normalize(ov_search::arabic_to_qwerty(text))}) {
    // A conversion that changes nothing would only repeat the stage that has just failed.
    if (!alt.empty() && alt != q) alternatives.push_back(std::move(alt));
  }
  keys = keys_where([&](const ov_search::Entry& e) {
    for (const std::string& alt : alternatives) {
      if (direct_search_match(e, alt)) return true;
    }
    return false;
  });
  if (!keys.empty()) return keys;

  // Nothing matched directly, so the index's own looser hits are the answer, in the order it gave
  // them.
  for (std::size_t i : hits) keys.push_back(entries[i].id);
  return keys;
}

}  // namespace

}  // namespace kelvane_launcher_ui::ov_shell
