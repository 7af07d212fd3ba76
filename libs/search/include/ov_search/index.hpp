#pragma once
// Ranked matching of a typed query against a small set of entries: a fixed
// ladder of match tiers, penalties for weaker kinds of text, a keyboard-layout
// retry when nothing scored well, and a bonus for recently used entries.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ov_search {

// Groups with equal best scores are shown lower code first.
enum class Category : std::uint8_t {
  Command = 0,
  App = 1,
  Tool = 2,
  Panel = 3,
  Document = 4,
  Setting = 5,
  Recent = 6,
};

struct Entry {
  std::string id;
  std::string title;
  std::string keywords;
  std::string detail;
  std::string detail_alt;
  std::vector<std::string> aliases;
  std::string extra;      // carried for the caller, never read here
  std::string extra_alt;  // carried for the caller, never read here
  bool available = true;
  Category category = Category::App;
};

// Scores a normalised query against a normalised text; nothing when no tier holds.
std::optional<std::int32_t> text_score(std::string_view query, std::string_view text);

struct Prepared {
  std::string title;
  std::string keywords;
  std::string detail;
  std::string detail_alt;
  std::vector<std::string> aliases;
  std::vector<std::string> synonyms;
  // Which byte values (folded to 64 bits) each text above holds, in the order
  // title, keywords, detail, detail_alt, aliases, synonyms: a text that lacks
  // a byte of the query cannot match it and is skipped without scoring.
  // Filled by from(); left empty, every text is scored.
  std::vector<std::uint64_t> masks;

  static Prepared from(const Entry& entry);
  // query must already be normalised.
  std::optional<std::int32_t> score(std::string_view query) const;
};

struct Hit {
  std::size_t index = 0;
  std::int32_t score = 0;
  bool operator==(const Hit&) const = default;
};

struct Group {
  std::vector<Hit> hits;
  Category category = Category::App;
  bool operator==(const Group&) const = default;
};

// Longest normalised query (in characters) that is still searched.
inline constexpr std::size_t MAX_QUERY_CHARS = 512;

class Index {
 public:
  explicit Index(std::vector<Entry> entries);

  std::vector<Group> search(std::string_view query, std::size_t limit,
                            const std::vector<std::string>& recent) const;
  std::optional<Group> recent_group(const std::vector<std::string>& recent,
                                    std::size_t limit) const;

  const std::vector<Entry>& entries() const { return entries_; }
  const std::vector<Prepared>& prepared() const { return prepared_; }

 private:
  std::vector<Entry> entries_;
  std::vector<Prepared> prepared_;
  std::unordered_map<std::string, std::size_t> by_id_;
};

}  // namespace ov_search
