/*
 * Ranks entries against a typed query and returns the hits grouped by category. Building an Index
 * normalises the texts of each entry once and stores them at the same position as the entry, so
 * one index serves both vectors. A search normalises the query, scores every entry, retries with
 * the other keyboard layout when the best score is low, and only then applies the recent bonus and
 * the penalty for unavailable entries. An empty query lists recent entries instead.
 */
#include "ov_search/index.hpp"

#include "ov_search/keyboard.hpp"
#include "ov_search/normalize.hpp"
#include "ov_search/synonyms.hpp"

#include "kelvane_base/text.hpp"

#include <algorithm>
#include <map>

namespace ov_search {
namespace {

constexpr std::int32_t ALIAS_PENALTY = 400;
// An exact synonym gives 10000 - 700 = 9300, still above a title that merely starts with the query
// (at most 8000).
constexpr std::int32_t SYNONYM_PENALTY = 700;
constexpr std::int32_t LAYOUT_PENALTY = 200;
constexpr std::int32_t UNAVAILABLE_PENALTY = 600;
// Sits between the word-prefix tier (at least 5800, or 5100 for a synonym) and the substring tier
// (at most 4000), so only the two weakest tiers, or a match in the detail alone, set off the
// retry.
constexpr std::int32_t FALLBACK_THRESHOLD = 5000;
constexpr std::size_t RECENT_SLOTS = 120;

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that aren't UTF-8 continuation bytes (10xxxxxx), so a two-byte Arabic letter
  // counts once.
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

bool is_blank(char32_t c) {
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  return kelvane_base::text::is_white_space(c);
}

// Calls fn for every word of s (split at ASCII blanks, which are the only
// blanks a normalised text holds); stops early when fn returns false.
template <class Fn>
bool for_each_word(std::string_view s, Fn&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    if (i > start && !fn(s.substr(start, i - start))) return false;
  }
  return true;
}

// The inner walk returns false when it stops early, which here means a word was found, hence the
// negation. Order doesn't matter and one text word may serve several query words: "ed ph" matches
// "photo editor". A query without words gives false.
bool every_word_prefixes(std::string_view query, std::string_view text) {
  bool any = false;
  const bool all = for_each_word(query, [&](std::string_view q) {
    any = true;
    return !for_each_word(text, [&](std::string_view t) { return !t.starts_with(q); });
  });
  return any && all;
}

// Greedy in-order scan; returns the characters of t skipped before the last
// taken one, or nothing when q's characters do not all occur in order. A
// character of valid UTF-8 can only match at a character boundary, so the
// scan searches bytes and counts characters only over what it skips.
std::optional<std::int32_t> in_order_gap(std::string_view query, std::string_view text) {
  std::size_t qi = 0;
  std::size_t ti = 0;
  std::int32_t skipped = 0;
  bool any = false;
  while (qi < query.size()) {
    const std::size_t start = qi;
    const char32_t c = kelvane_base::text::next_char(query, qi);
    if (is_blank(c)) continue;
    const auto at = text.find(query.substr(start, qi - start), ti);
    if (at == std::string_view::npos) return std::nullopt;
    // For "ps" in "photo shop", the "p" matches at once and reaching the "s" skips "hoto" and the
    // space, so the gap is 5.
    skipped += static_cast<std::int32_t>(char_count(text.substr(ti, at - ti)));
    ti = at + (qi - start);
    any = true;
  }
  if (!any) return std::nullopt;
  return skipped;
}

std::uint64_t byte_mask(std::string_view s) {
  std::uint64_t mask = 0;
  for (const char c : s) {
    // Bytes 64 apart share a bit, which can only cost a needless scoring, never lose a match.
    // Spaces are left out because "pho to" may match "photo", which has none.
    if (c != ' ') mask |= std::uint64_t{1} << (static_cast<unsigned char>(c) & 63);
  }
  return mask;
}

void best(std::optional<std::int32_t>& acc, std::optional<std::int32_t> v) {
  if (v && (!acc || *v > *acc)) acc = v;
}

}  // namespace

// The tiers are 2000 apart, while slack takes at most 200 and the gap another 200, so a weaker
// tier can't overtake a stronger one. "photo" against "photo editor" is a prefix with slack 12 - 5
// = 7, giving 7993. An empty query would count as a prefix of any non-empty text, so `search`
// filters it out beforehand.
std::optional<std::int32_t> text_score(std::string_view q, std::string_view t) {
  if (t.empty()) return std::nullopt;
  const auto slack = [&] {
    const auto tc = static_cast<std::int64_t>(char_count(t));
    const auto qc = static_cast<std::int64_t>(char_count(q));
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(tc - qc, 0), 200));
  };
  if (t == q) return 10000;
  if (t.starts_with(q)) return 8000 - slack();
  // Every tier below needs the query's first non-blank character somewhere in
  // t; most texts fail here with one byte search.
  std::size_t i = 0;
  while (i < q.size()) {
    const std::size_t start = i;
    if (is_blank(kelvane_base::text::next_char(q, i))) continue;
    if (t.find(q.substr(start, i - start)) == std::string_view::npos) return std::nullopt;
    break;
  }
  if (every_word_prefixes(q, t)) return 6000 - slack();
  if (t.find(q) != std::string_view::npos) return 4000 - slack();
  if (const auto gap = in_order_gap(q, t)) return 2000 - (slack() + std::min(*gap, 200));
  return std::nullopt;
}

Prepared Prepared::from(const Entry& entry) {
  Prepared p;
  p.title = normalize(entry.title);
  p.keywords = normalize(entry.keywords);
  // Synonyms are added only when the whole normalised title or keywords equals a label, so both
  // must be normalised before this loop.
  for (const auto& row : ov_search::synonyms()) {
    const bool hit = std::any_of(row.labels.begin(), row.labels.end(), [&](const std::string& label) {
      return label == p.title || label == p.keywords;
    });
    if (hit) p.synonyms.insert(p.synonyms.end(), row.terms.begin(), row.terms.end());
  }
  // `unique` removes only neighbouring repeats, so the terms must be sorted first.
  std::sort(p.synonyms.begin(), p.synonyms.end());
  p.synonyms.erase(std::unique(p.synonyms.begin(), p.synonyms.end()), p.synonyms.end());
  p.detail = normalize(entry.detail);
  p.detail_alt = normalize(entry.detail_alt);
  p.aliases.reserve(entry.aliases.size());
  for (const auto& alias : entry.aliases) p.aliases.push_back(normalize(alias));
  for (const auto* text : {&p.title, &p.keywords, &p.detail, &p.detail_alt}) p.masks.push_back(byte_mask(*text));
  for (const auto& alias : p.aliases) p.masks.push_back(byte_mask(alias));
  for (const auto& word : p.synonyms) p.masks.push_back(byte_mask(word));
  return p;
}

std::optional<std::int32_t> Prepared::score(std::string_view q) const {
  const bool filtered = masks.size() == 4 + aliases.size() + synonyms.size();
  const std::uint64_t need = byte_mask(q);
  std::size_t slot = 0;
  const auto score_of = [&](const std::string& text) -> std::optional<std::int32_t> {
    // The slot advances even for a text that is then skipped. The calls below must keep the order
    // in which `from` filled the masks, or a text would be tested against another's mask.
    const std::size_t k = slot++;
    if (filtered && (need & ~masks[k]) != 0) return std::nullopt;
    return text_score(q, text);
  };
  std::optional<std::int32_t> result;
  best(result, score_of(title));
  best(result, score_of(keywords));
  const auto detail_score = score_of(detail);
  const auto detail_alt_score = score_of(detail_alt);
  // Even an exact detail match gives just 3333, below a substring match in the title.
  if (detail_score) best(result, *detail_score / 3);
  if (detail_alt_score) best(result, *detail_alt_score / 3);
  for (const auto& alias : aliases) {
    if (auto s = score_of(alias)) best(result, *s - ALIAS_PENALTY);
  }
  for (const auto& word : synonyms) {
    if (auto s = score_of(word)) best(result, *s - SYNONYM_PENALTY);
  }
  return result;
}

Index::Index(std::vector<Entry> entries) : entries_(std::move(entries)) {
  prepared_.reserve(entries_.size());
  for (const auto& entry : entries_) prepared_.push_back(Prepared::from(entry));
  // `try_emplace` keeps the first entry when ids repeat, so later duplicates can't be reached
  // through the recent list.
  for (std::size_t i = 0; i < entries_.size(); ++i) by_id_.try_emplace(entries_[i].id, i);
}

std::optional<Group> Index::recent_group(const std::vector<std::string>& recent,
                                         std::size_t limit) const {
  Group group{{}, Category::Recent};
  std::vector<bool> taken(entries_.size(), false);
  for (const auto& id : recent) {
    if (group.hits.size() >= limit) break;
    const auto it = by_id_.find(id);
    if (it == by_id_.end() || taken[it->second]) continue;
    taken[it->second] = true;
    // Scores fall by position among the hits: 120, 119 and so on, staying at 0 from the 121st.
    // Unknown and repeated ids use up no position.
    const auto r = static_cast<std::int32_t>(std::min(group.hits.size(), RECENT_SLOTS));
    group.hits.push_back(Hit{it->second, static_cast<std::int32_t>(RECENT_SLOTS) - r});
  }
  if (group.hits.empty()) return std::nullopt;
  return group;
}

std::vector<Group> Index::search(std::string_view query, std::size_t limit,
                                 const std::vector<std::string>& recent) const {
  // Needed for more than speed: with a limit of 0 the groups would be cut to nothing, and the
  // final sort reads the first hit of each.
  if (limit == 0) return {};
  const std::string q = normalize(query);
  if (q.empty()) {
    if (auto group = recent_group(recent, limit)) return {std::move(*group)};
    return {};
  }
  if (char_count(q) > MAX_QUERY_CHARS) return {};

  std::vector<std::optional<std::int32_t>> scores(prepared_.size());
  std::optional<std::int32_t> top;
  for (std::size_t i = 0; i < prepared_.size(); ++i) {
    scores[i] = prepared_[i].score(q);
    best(top, scores[i]);
  }

  if (!top || *top < FALLBACK_THRESHOLD) {
    std::vector<std::string> alternatives;
    // Converts the raw query, not `q`, because normalising turns punctuation into spaces, and some
    // of those keys carry letters in the Arabic layout.
    for (auto alt : {normalize(qwerty_to_arabic(query)), normalize(arabic_to_qwerty(query))}) {
      if (alt.empty() || alt == q ||
          std::find(alternatives.begin(), alternatives.end(), alt) != alternatives.end()) {
        continue;
      }
      alternatives.push_back(std::move(alt));
    }
    for (const auto& alt : alternatives) {
      for (std::size_t i = 0; i < prepared_.size(); ++i) {
        // The retry can raise an entry's score but not lower it; an exact match found this way
        // gives 9800.
        if (auto s = prepared_[i].score(alt)) best(scores[i], *s - LAYOUT_PENALTY);
      }
    }
  }

  std::unordered_map<std::string_view, std::int32_t> bonus;
  for (std::size_t p = 0; p < recent.size() && p < RECENT_SLOTS; ++p) {
    // The keys are views into `recent`, which outlives the map. A repeated id keeps its first,
    // highest bonus.
    bonus.try_emplace(recent[p], static_cast<std::int32_t>(RECENT_SLOTS - p));
  }

  std::map<std::uint8_t, std::vector<Hit>> by_category;
  for (std::size_t i = 0; i < prepared_.size(); ++i) {
    if (!scores[i]) continue;
    std::int32_t final_score = *scores[i];
    if (const auto it = bonus.find(entries_[i].id); it != bonus.end()) final_score += it->second;
    if (!entries_[i].available) final_score -= UNAVAILABLE_PENALTY;
    by_category[static_cast<std::uint8_t>(entries_[i].category)].push_back(Hit{i, final_score});
  }

  std::vector<Group> groups;
  groups.reserve(by_category.size());
  for (auto& [code, hits] : by_category) {
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      // The index settles equal scores, which keeps the order fixed although `std::sort` isn't
      // stable.
      return a.score != b.score ? a.score > b.score : a.index < b.index;
    });
    // The limit applies to each category separately, and cutting after the sort keeps the best
    // hits.
    if (hits.size() > limit) hits.resize(limit);
    groups.push_back(Group{std::move(hits), static_cast<Category>(code)});
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (a.hits.front().score != b.hits.front().score) return a.hits.front().score > b.hits.front().score;
    return static_cast<std::uint8_t>(a.category) < static_cast<std::uint8_t>(b.category);
  });
  return groups;
}

}  // namespace ov_search
