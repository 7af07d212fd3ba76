/*
 * Turns the tab-separated vocabulary into rows of normalized words, built once on first use and
 * shared by later callers. Because words are normalized here, they can be compared directly with
 * other normalized text.
 */
#include "ov_search/synonyms.hpp"

#include "ov_search/normalize.hpp"

#include "kelvane_base/text.hpp"

namespace ov_search {
namespace {

void append_words(std::vector<std::string>& out, std::string_view field) {
  for (const auto piece : kelvane_base::text::split(field, '|')) {
    auto word = normalize(piece);
    if (!word.empty()) out.push_back(std::move(word));
  }
}

}  // namespace

std::vector<Synonym> parse_synonyms(std::string_view table) {
  std::vector<Synonym> rows;
  std::size_t start = 0;
  while (start < table.size()) {
    auto end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (kelvane_base::text::trim(line).empty() || line.front() == '#') continue;
    const auto fields = kelvane_base::text::split(line, '\t');
    if (fields.size() != 3) continue;
    Synonym row;
    append_words(row.labels, fields[0]);
    // The first column is read a second time here, so a label is also a term of its own row.
    for (const auto field : fields) append_words(row.terms, field);
    rows.push_back(std::move(row));
  }
  return rows;
}

const std::vector<Synonym>& synonyms() {
  // A function-local static is initialized once, even when several threads arrive here together.
  static const std::vector<Synonym> rows = parse_synonyms(synonym_table_text());
  return rows;
}

}  // namespace ov_search
