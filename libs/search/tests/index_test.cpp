/*
 * Pins down search scores and the order of results, using small indexes whose scores can be worked
 * out by hand. text_score is checked on its own first; later tests add what Index puts on top,
 * such as deductions by kind of text, a bonus for recent entries, the retry with the other
 * keyboard layout and grouping by category. Hits name entries by their position in the
 * constructor's list, so the order of entries in a test matters.
 */
#include "ov_search/index.hpp"

#include <gtest/gtest.h>

namespace {

using ov_search::Category;
using ov_search::Entry;
using ov_search::Group;
using ov_search::Hit;
using ov_search::Index;
using ov_search::text_score;

Entry app(std::string id, std::string title) {
  Entry e;
  e.id = std::move(id);
  e.title = std::move(title);
  return e;
}

// The expected values form tiers from which the length difference is taken: photo is 2 characters
// longer than pho, so a prefix gives 8000 - 2, and light photography is 14 longer, so a later word
// start gives 6000 - 14. No match is nullopt, not zero.
TEST(TextScore, Tiers) {
  struct Case {
    const char* q;
    const char* t;
    std::optional<int> score;
  } cases[] = {
      {"pho", "pho", 10000},
      {"pho", "photo", 7998},
      {"pho", "light photography", 5986},
      {"oto", "photo", 3998},
      {"ph sh", "photo shop", 5995},
      {"pcs", "pictures", 1990},
      {"sh ph", "photo shop", 5995},
      {"xyz", "photo", std::nullopt},
      {"pho", "", std::nullopt},
      {"a b", "ab", 2000},  // blanks of q skipped in the in-order tier
      {"a c", "abc", 1999},
  };
  for (const auto& c : cases) EXPECT_EQ(text_score(c.q, c.t), c.score) << c.q << " / " << c.t;
  // Length slack is capped at 200 characters.
  EXPECT_EQ(text_score("a", "a" + std::string(400, 'x')), 7800);
  // Characters, not bytes, decide the slack.
  EXPECT_EQ(text_score("ف", "فرشاه"), 7996);
}

TEST(Index, EntryScoresPerKindOfText) {
  Entry e = app("x", "Photo");
  e.aliases = {"Snapshot", "!!!"};
  e.detail = "camera";
  e.keywords = "Brush Tool";
  Index index({e});
  const auto& p = index.prepared().front();
  // An exact alias is worth 400 less than an exact title and a synonym 700 less, while the detail
  // text counts a third: 10000 / 3 is 3333.
  EXPECT_EQ(p.score("photo"), 10000);
  EXPECT_EQ(p.score("snapshot"), 9600);
  EXPECT_EQ(p.score("paintbrush"), 9300);  // synonym row of the keywords
  EXPECT_EQ(p.score("camera"), 3333);
  EXPECT_EQ(p.aliases.size(), 2u);
}

TEST(Index, LimitZeroAndEmptyQueries) {
  Index index({app("a", "Alpha"), app("b", "Beta")});
  EXPECT_TRUE(index.search("alpha", 0, {}).empty());
  EXPECT_TRUE(index.search("", 0, {"a"}).empty());
  EXPECT_TRUE(index.search(" ,.; ", 5, {}).empty());
  const auto recent = index.search("!!", 5, {"b", "zzz", "a", "b"});
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].category, Category::Recent);
  // A Hit is entry position, then score. The unknown zzz uses up no rank, so a gets 119 rather
  // than 118, and the second b is passed over.
  EXPECT_EQ(recent[0].hits, (std::vector<Hit>{{1, 120}, {0, 119}}));
  EXPECT_TRUE(Index({}).search("alpha", 5, {"a"}).empty());
}

TEST(Index, QueryLengthLimitCountsCharacters) {
  const std::string title(512, 'a');
  Index index({app("a", title)});
  EXPECT_EQ(index.search(title, 5, {}).size(), 1u);
  EXPECT_TRUE(index.search(title + "a", 5, {}).empty());
  std::string arabic;
  for (int i = 0; i < 300; ++i) arabic += "ب";  // 600 bytes, 300 characters
  Index arabic_index({app("b", arabic)});
  EXPECT_EQ(arabic_index.search(arabic, 5, {}).size(), 1u);
}

TEST(Index, OrdersByScoreThenEntryAndGroupsByScoreThenCategory) {
  Entry tool = app("t", "Brush");
  tool.category = Category::Tool;
  Index index({app("a", "Brush"), app("b", "Brushes"), app("c", "Brush"), tool});
  const auto groups = index.search("brush", 10, {});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].category, Category::App);
  EXPECT_EQ(groups[0].hits, (std::vector<Hit>{{0, 10000}, {2, 10000}, {1, 7998}}));
  EXPECT_EQ(groups[1].category, Category::Tool);
  EXPECT_EQ(index.search("brush", 1, {})[0].hits.size(), 1u);
}

TEST(Index, LayoutFallbackOnlyBelowThreshold) {
  Index index({app("p", "photo"), app("q", "light photography")});
  auto groups = index.search("حاخفخ", 10, {});
  ASSERT_EQ(groups.size(), 1u);
  // These Arabic letters lie on the keys p, h, o, t, o. An exact match found through the other
  // layout gives 10000 - 200.
  EXPECT_EQ(groups[0].hits.front(), (Hit{0, 9800}));

  // A word-prefix hit of 5800 or more keeps the alternatives from being tried.
  Index strong({app("w", "xa " + std::string(200, 'y')), app("p", "شثق")});
  groups = strong.search("xa", 10, {});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].hits.size(), 1u);
  EXPECT_EQ(groups[0].hits[0].index, 0u);
  // Below the threshold the Arabic reading of the same keys is tried.
  Index weak({app("w", "qzzzwzzze"), app("p", "ضصث")});
  groups = weak.search("qwe", 10, {});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].hits.front(), (Hit{1, 9800}));
}

TEST(Index, DigitsOnlyQueryHasNoAlternatives) {
  Index index({app("a", "abc 12345")});
  const auto groups = index.search("٢٣٤", 10, {});
  ASSERT_EQ(groups.size(), 1u);
  // The digits fold to 234, found inside a word of the 9-character title, which gives 4000 - (9 -
  // 3).
  EXPECT_EQ(groups[0].hits[0].score, 3994);
}

TEST(Index, RecentBonusAndAvailability) {
  Entry gone = app("g", "Photo");
  gone.available = false;
  Index index({app("p", "Photo"), gone, app("p", "Photo")});
  const auto groups = index.search("photo", 10, {"p", "g", "p"});
  ASSERT_EQ(groups.size(), 1u);
  // Rank 0 in the recent list adds 120 and rank 1 adds 119; being unavailable costs 600, so 10000
  // + 119 - 600 is 9519. The first p sets the bonus for both entries with that id, whereas
  // recent_group below lists just the first of them.
  EXPECT_EQ(groups[0].hits, (std::vector<Hit>{{0, 10120}, {2, 10120}, {1, 9519}}));
  const auto recent = index.recent_group({"p", "p"}, 10);
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->hits, (std::vector<Hit>{{0, 120}}));
}

TEST(Index, RecentBonusEndsAfter120Identifiers) {
  std::vector<std::string> recent(120, "filler");
  recent.push_back("p");
  Index index({app("p", "Photo")});
  EXPECT_EQ(index.search("photo", 10, recent)[0].hits[0].score, 10000);
  // Rank 119 is the last to count: 120 - 119 leaves 1. Unknown identifiers do take up ranks for
  // this bonus, unlike in the recent group.
  recent.insert(recent.begin() + 119, "p");
  EXPECT_EQ(index.search("photo", 10, recent)[0].hits[0].score, 10001);
}

TEST(Index, SynonymsAttachOnlyByWholeTitle) {
  Index index({app("a", "Brush tool"), app("b", "Brush"), app("c", "Rotate 180°")});
  EXPECT_FALSE(index.prepared()[0].synonyms.empty());
  EXPECT_TRUE(index.prepared()[1].synonyms.empty());
  const auto& rotate = index.prepared()[2].synonyms;
  // The table spells this term once with Arabic-Indic and once with ASCII digits; both normalize
  // alike and must be merged.
  EXPECT_EQ(std::count(rotate.begin(), rotate.end(), "تدوير 180"), 1);
  EXPECT_TRUE(std::is_sorted(rotate.begin(), rotate.end()));
  const auto groups = index.search("فرشاة", 10, {});
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].hits.front(), (Hit{0, 9300}));
}

TEST(Index, EmptyTextsNeverMatch) {
  Entry blank;
  blank.id = "blank";
  blank.aliases = {"..."};
  Index index({blank});
  EXPECT_TRUE(index.search("a", 10, {}).empty());
}

}  // namespace

namespace {

// Skipping texts by their byte masks must never change a score.
TEST(Index, ByteMaskFilterNeverChangesScores) {
  std::vector<Entry> entries;
  const char* texts[] = {"Photo Studio", "Brush Tool", "محرر الصور", "light photography", "Rotate 180°",
                         "pictures", "Crop", "أداة القص", "x²", "Straße"};
  // Steps of 3 and 7 share no factor with 10, so each field runs through all ten texts in its own
  // order. Entry 4 gets title 4, keywords 2, detail 8 and alias 5.
  for (int i = 0; i < 40; ++i) {
    Entry e = app("e" + std::to_string(i), texts[i % 10]);
    e.keywords = texts[(i * 3) % 10];
    e.detail = texts[(i * 7) % 10];
    e.aliases = {texts[(i + 1) % 10], ""};
    entries.push_back(e);
  }
  Index index(entries);
  const char* queries[] = {"pho", "ph st", "pcs", "oto", "فرش", "الص", "ss", "180", "tool b", "x", "zz", "قص", "ر"};
  for (const auto& p : index.prepared()) {
    ASSERT_EQ(p.masks.size(), 4 + p.aliases.size() + p.synonyms.size());
    ov_search::Prepared unfiltered = p;
    unfiltered.masks.clear();
    for (const char* q : queries) EXPECT_EQ(p.score(q), unfiltered.score(q)) << q << " / " << p.title;
  }
}

}  // namespace
