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
constexpr std::int32_t SYNONYM_PENALTY = 700;
constexpr std::int32_t LAYOUT_PENALTY = 200;
constexpr std::int32_t UNAVAILABLE_PENALTY = 600;
constexpr std::int32_t FALLBACK_THRESHOLD = 5000;
constexpr std::size_t RECENT_SLOTS = 120;

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(kelvane_base::text::next_char(s, i));
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Normalised texts separate words by single spaces; splitting at any blank
// keeps this right for callers that pass their own texts.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

bool every_word_prefixes(std::string_view query, std::string_view text) {
  const auto qw = words(query);
  if (qw.empty()) return false;
  const auto tw = words(text);
  return std::all_of(qw.begin(), qw.end(), [&](std::string_view q) {
    return std::any_of(tw.begin(), tw.end(), [&](std::string_view t) { return t.starts_with(q); });
  });
}

bool is_blank(char32_t c) { return kelvane_base::text::is_white_space(c); }

// Greedy in-order scan; returns the skipped characters of t before the last
// taken one, or nothing when q's characters do not all occur in order.
std::optional<std::int32_t> in_order_gap(std::string_view query, std::string_view text) {
  const auto q = decode(query);
  const auto t = decode(text);
  std::size_t pos = 0;
  std::int32_t skipped = 0;
  bool any = false;
  for (const char32_t c : q) {
    if (is_blank(c)) continue;
    while (pos < t.size() && t[pos] != c) {
      ++pos;
      ++skipped;
    }
    if (pos == t.size()) return std::nullopt;
    ++pos;
    any = true;
  }
  if (!any) return std::nullopt;
  return skipped;
}

void best(std::optional<std::int32_t>& acc, std::optional<std::int32_t> v) {
  if (v && (!acc || *v > *acc)) acc = v;
}

}  // namespace

std::optional<std::int32_t> text_score(std::string_view q, std::string_view t) {
  if (t.empty()) return std::nullopt;
  const auto tc = static_cast<std::int64_t>(char_count(t));
  const auto qc = static_cast<std::int64_t>(char_count(q));
  const auto slack = static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(tc - qc, 0), 200));
  if (t == q) return 10000;
  if (t.starts_with(q)) return 8000 - slack;
  if (every_word_prefixes(q, t)) return 6000 - slack;
  if (t.find(q) != std::string_view::npos) return 4000 - slack;
  if (const auto gap = in_order_gap(q, t)) return 2000 - (slack + std::min(*gap, 200));
  return std::nullopt;
}

Prepared Prepared::from(const Entry& entry) {
  Prepared p;
  p.title = normalize(entry.title);
  p.keywords = normalize(entry.keywords);
  for (const auto& row : ov_search::synonyms()) {
    const bool hit = std::any_of(row.labels.begin(), row.labels.end(), [&](const std::string& label) {
      return label == p.title || label == p.keywords;
    });
    if (hit) p.synonyms.insert(p.synonyms.end(), row.terms.begin(), row.terms.end());
  }
  std::sort(p.synonyms.begin(), p.synonyms.end());
  p.synonyms.erase(std::unique(p.synonyms.begin(), p.synonyms.end()), p.synonyms.end());
  p.detail = normalize(entry.detail);
  p.detail_alt = normalize(entry.detail_alt);
  p.aliases.reserve(entry.aliases.size());
  for (const auto& alias : entry.aliases) p.aliases.push_back(normalize(alias));
  return p;
}

std::optional<std::int32_t> Prepared::score(std::string_view q) const {
  std::optional<std::int32_t> result;
  best(result, text_score(q, title));
  best(result, text_score(q, keywords));
  for (const auto& alias : aliases) {
    if (auto s = text_score(q, alias)) best(result, *s - ALIAS_PENALTY);
  }
  for (const auto& word : synonyms) {
    if (auto s = text_score(q, word)) best(result, *s - SYNONYM_PENALTY);
  }
  if (auto s = text_score(q, detail)) best(result, *s / 3);
  if (auto s = text_score(q, detail_alt)) best(result, *s / 3);
  return result;
}

Index::Index(std::vector<Entry> entries) : entries_(std::move(entries)) {
  prepared_.reserve(entries_.size());
  for (const auto& entry : entries_) prepared_.push_back(Prepared::from(entry));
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
    const auto r = static_cast<std::int32_t>(std::min(group.hits.size(), RECENT_SLOTS));
    group.hits.push_back(Hit{it->second, static_cast<std::int32_t>(RECENT_SLOTS) - r});
  }
  if (group.hits.empty()) return std::nullopt;
  return group;
}

std::vector<Group> Index::search(std::string_view query, std::size_t limit,
                                 const std::vector<std::string>& recent) const {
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
    for (auto alt : {normalize(qwerty_to_arabic(query)), normalize(arabic_to_qwerty(query))}) {
      if (alt.empty() || alt == q ||
          std::find(alternatives.begin(), alternatives.end(), alt) != alternatives.end()) {
        continue;
      }
      alternatives.push_back(std::move(alt));
    }
    for (const auto& alt : alternatives) {
      for (std::size_t i = 0; i < prepared_.size(); ++i) {
        if (auto s = prepared_[i].score(alt)) best(scores[i], *s - LAYOUT_PENALTY);
      }
    }
  }

  std::unordered_map<std::string_view, std::int32_t> bonus;
  for (std::size_t p = 0; p < recent.size() && p < RECENT_SLOTS; ++p) {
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
      return a.score != b.score ? a.score > b.score : a.index < b.index;
    });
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
