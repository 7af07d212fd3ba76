#pragma once
// JSON for the Tamsel documents. Their records refuse a key given twice, but
// the per-platform map keeps the later of two equal names, so the parser
// keeps duplicates (later wins) and remembers where they were; each record
// reader then refuses the keys it knows.
#include "kelvane_base/json.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov_launcher_feed::tamsel::detail {

using Json = kelvane_base::json::Json;

struct Document {
  Json root;
  // (object identity, key) of every key given more than once.
  std::set<std::pair<const void*, std::string>> duplicates;
};

inline constexpr std::size_t max_depth = 128;

// Nothing for malformed JSON, invalid UTF-8, nesting beyond max_depth, or
// anything but space, tab, line feed or carriage return after the value.
std::optional<Document> parse(std::string_view text);

// One record: an object (unknown keys skipped, a known key twice refused) or
// an array with exactly one value per field, in declared order.
class Record {
 public:
  static std::optional<Record> open(const Document& doc, const Json& v,
                                    std::vector<std::string_view> fields);
  const Json* find(std::string_view field) const;

 private:
  const Json* value_ = nullptr;
  std::vector<std::string_view> fields_;
};

std::optional<std::string> get_text(const Json* v);
std::optional<std::uint64_t> get_u64(const Json* v, std::uint64_t max = UINT64_MAX);
std::optional<std::int64_t> get_i64(const Json* v);

}  // namespace ov_launcher_feed::tamsel::detail
