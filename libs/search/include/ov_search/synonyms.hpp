#pragma once
// The built-in vocabulary of image-editing tools and commands: for each tool
// its canonical names and the English and Arabic words people type for it.
#include <string>
#include <string_view>
#include <vector>

namespace ov_search {

struct Synonym {
  std::vector<std::string> labels;  // canonical names, normalised
  std::vector<std::string> terms;   // every word of the row, normalised, table order
};

// The rows of the built-in table, parsed on the first call of the process.
const std::vector<Synonym>& synonyms();

// Parses a table in the built-in format (exposed for tests of the format).
std::vector<Synonym> parse_synonyms(std::string_view table);

// The raw built-in table text.
std::string_view synonym_table_text();

}  // namespace ov_search
