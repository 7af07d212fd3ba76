/*
 * Checks the synonym table at two levels: the built-in rows from `synonyms()` and small inputs
 * given straight to `parse_synonyms`. In both, a row's terms are its normalised labels followed by
 * the English and then the Arabic aliases, so expected lists depend on order. Duplicates stay in
 * the list.
 */
#include "ov_search/synonyms.hpp"

#include "ov_search/normalize.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Words = std::vector<std::string>;

TEST(Synonyms, BuiltInTableHasEveryRowWithLabels) {
  const auto& rows = ov_search::synonyms();
  ASSERT_EQ(rows.size(), 83u);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.labels.empty());
    EXPECT_GE(row.terms.size(), row.labels.size());
  }
  // Both calls must return the same object, so references and iterators into the table can be held
  // across calls.
  EXPECT_EQ(&rows, &ov_search::synonyms());
  const auto text = ov_search::synonym_table_text();
  // 83 rows plus the two "#" lines make 85 line feeds.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 85);
  EXPECT_TRUE(text.starts_with("# Canonical English labels (| separated)\tEnglish aliases (| separated)\t"
                               "Arabic aliases (logical order)\n# Vocabulary only; adapters decide which "
                               "tools and commands actually exist.\n"));
}

TEST(Synonyms, BrushRowGivesLabelsAndTermsInTableOrder) {
  const auto& row = ov_search::synonyms().front();
  EXPECT_EQ(row.labels, Words{"brush tool"});
  EXPECT_EQ(row.terms, (Words{"brush tool", "brush", "paintbrush", "painting", "فرشاه", "الفرشاه",
                              "اداه الفرشاه", "رسم بالفرشاه"}));
}

TEST(Synonyms, TellingRowsNormaliseAsExpected) {
  const auto& rows = ov_search::synonyms();
  auto find = [&](const std::string& label) {
    return std::find_if(rows.begin(), rows.end(), [&](const ov_search::Synonym& s) {
      // A row may have no labels, and `front()` on an empty vector is undefined.
      return !s.labels.empty() && s.labels.front() == label;
    });
  };
  const auto rotate = find("rotate 180");
  ASSERT_NE(rotate, rows.end());
  EXPECT_EQ(rotate->labels, (Words{"rotate 180", "180"}));
  EXPECT_EQ(std::count(rotate->terms.begin(), rotate->terms.end(), "تدوير 180"), 2);
  const auto save = find("save");
  ASSERT_NE(save, rows.end());
  // "save" and "save as" appear twice: once as labels, once as English aliases.
  EXPECT_EQ(save->terms, (Words{"save", "save as", "save", "save as", "write file", "حفظ", "حفظ باسم"}));
  const auto bw = find("black white");
  ASSERT_NE(bw, rows.end());
  EXPECT_EQ(bw->labels, Words{"black white"});
}

TEST(Synonyms, ParserSkipsCommentsBlankAndMalformedLines) {
  const auto rows = ov_search::parse_synonyms(
      "# comment\tx\ty\n"
      "   \r\n"
      " #A\tb\tc\r\n"          // a blank before "#" makes it data
      "Two\tfields\n"
      "Four\ta\tb\tc\n"
      "°|Pen\t\tقلم");          // last line without LF; a label that normalises to nothing
  // Of six lines, only the two with exactly three fields survive; " #A" becomes "a", and the CR
  // does not reach "c".
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].labels, Words{"a"});
  EXPECT_EQ(rows[0].terms, (Words{"a", "b", "c"}));
  EXPECT_EQ(rows[1].labels, Words{"pen"});
  EXPECT_EQ(rows[1].terms, (Words{"pen", "قلم"}));
}

TEST(Synonyms, RowWithNothingLeftIsStillAdded) {
  const auto rows = ov_search::parse_synonyms("°\t!\t?\n");
  // The field count alone admits a row, so callers must handle empty labels and terms.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].labels.empty());
  EXPECT_TRUE(rows[0].terms.empty());
}

}  // namespace
