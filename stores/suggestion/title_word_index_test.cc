/*
 * Drives the title index from entry to query: titles go in with the words extracted from them, and
 * queries come back as matches carrying an item and its positions in the title. The fixture owns
 * the titles and gives the index only their addresses, so entries stay in place for as long as the
 * index may return them. One query helper returns the raw matches; the other joins their titles
 * into a string, so a single comparison checks both which items were found and in what order.
 */
#include "stores/suggestion/title_word_index.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "sdk/base/utf_string_conversions.h"

namespace zarvo {
namespace {

struct Entry {
  base::string16 title;
};

// The cast holds because AddTitle enters nothing but Entry addresses. The title is read from the
// entry at query time, so a changed title is what a query sees.
base::string16 TitleOf(TitleWordIndex::Item item) { return static_cast<const Entry*>(item)->title; }

class TitleWordIndexTest : public ::testing::Test {
 protected:
  // Entries live in a deque, so their addresses stay put.
  const Entry* AddTitle(const std::string& title, const std::vector<base::string16>& extra = {}) {
    // The entry has to be in the deque before its address is taken, since that address is the
    // item's identity in the index.
    entries_.push_back(Entry{base::UTF8ToUTF16(title)});
    const Entry* entry = &entries_.back();
    std::vector<base::string16> words = TitleWordIndex::ExtractWords(entry->title);
    // Extra words go in exactly as given, without passing through ExtractWords.
    words.insert(words.end(), extra.begin(), extra.end());
    index_.Add(entry, words);
    return entry;
  }
  std::vector<TitleWordIndex::Match> Find(const std::string& query, int max_count = 100) {
    std::vector<TitleWordIndex::Match> out;
    index_.GetMatches(base::UTF8ToUTF16(query), max_count, &TitleOf, &out);
    return out;
  }
  // The titles found, joined by '|'.
  std::string Titles(const std::string& query, int max_count = 100) {
    std::string joined;
    for (const auto& m : Find(query, max_count)) {
      if (!joined.empty()) joined += "|";
      joined += base::UTF16ToUTF8(TitleOf(m.item));
    }
    return joined;
  }

  std::deque<Entry> entries_;
  TitleWordIndex index_;
};

TEST_F(TitleWordIndexTest, PrefixRulesAndMultiWordQueries) {
  AddTitle("Daily News");
  AddTitle("Sports");
  const struct {
    const char* query;
    const char* found;
  } cases[] = {
      {"news", "Daily News"},
      {"NEWS", "Daily News"},
      {"dai", "Daily News"},
      {"daily new", "Daily News"},
      {"new daily", "Daily News"},
      {"da", ""},    // too short for a prefix: must be a whole word
      {"aily", ""},  // words match from their start only
      {"daily sports", ""},
      {"\"daily news\"", "Daily News"},
      {"\"news daily\"", ""},  // a phrase keeps its order
      {"", ""},
      {"  ", ""},
      {"zzz", ""},
  };
  // All words of a query must be in one title: "daily sports" finds nothing although each word
  // occurs in some title.
  for (const auto& c : cases) EXPECT_EQ(Titles(c.query), c.found) << "query: " << c.query;
}

TEST_F(TitleWordIndexTest, MatchPositionsAreTheMergedRangesOfTheTitle) {
  AddTitle("Daily News");
  auto matches = Find("daily news");
  ASSERT_EQ(matches.size(), 1u);
  // Ranges are half-open: "Daily" covers 0 to 5, the space at 5 is left out, and "News" covers 6
  // to 10.
  EXPECT_EQ(matches[0].positions, (MatchPositions{{0, 5}, {6, 10}}));
  matches = Find("new");
  ASSERT_EQ(matches.size(), 1u);
  // A prefix marks only the letters it matched, so three units starting at 6 end at 9, not at the
  // word's end.
  EXPECT_EQ(matches[0].positions, (MatchPositions{{6, 9}}));
}

TEST_F(TitleWordIndexTest, NonLatinText) {
  AddTitle("Новости дня");
  AddTitle("한국어 사전");
  AddTitle("Ελληνικά νέα");
  EXPECT_EQ(Titles("нов"), "Новости дня");
  // Upper-case Cyrillic finds a lower-case word, so case folding has to reach beyond ASCII.
  EXPECT_EQ(Titles("ДНЯ"), "Новости дня");
  // Two units suffice for a prefix when the first is a Hangul syllable.
  EXPECT_EQ(Titles("한국"), "한국어 사전");
  EXPECT_EQ(Titles("ελλ"), "Ελληνικά νέα");
}

TEST_F(TitleWordIndexTest, TitleThatChangesLengthWhenLowerCasedMatchesWithoutPositions) {
  AddTitle("\xC4\xB0stanbul");  // U+0130 lower-cases to two units
  auto matches = Find("\xC4\xB0stanbul");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_TRUE(matches[0].positions.empty());
}

TEST_F(TitleWordIndexTest, AnItemReachedThroughTwoWordsComesOnce) {
  AddTitle("News Newsletter");
  // Both words start with "new", so the prefix leads to the same item twice.
  EXPECT_EQ(Titles("new"), "News Newsletter");
  EXPECT_EQ(Titles("new new"), "News Newsletter");
}

TEST_F(TitleWordIndexTest, ExtraWordsFindCandidatesButTheTitleDecides) {
  AddTitle("Weather", {u"forecast"});
  AddTitle("Forecast Weather", {u"Upper"});
  // "Weather" is a candidate through its extra word, but its title lacks "forecast", so it is
  // dropped.
  EXPECT_EQ(Titles("forecast"), "Forecast Weather");
  EXPECT_EQ(Titles("upper"), "");  // query words are lower-cased, extra words are not
}

TEST_F(TitleWordIndexTest, MaxCountLimitsTheMatchesInAddressOrder) {
  for (int i = 0; i < 5; ++i) AddTitle("site " + std::to_string(i));
  EXPECT_EQ(Titles("site", 0), "");
  EXPECT_EQ(Titles("site", -1), "");
  // Expecting insertion order assumes that successive deque entries lie at rising addresses; with
  // many more titles that need not hold.
  EXPECT_EQ(Titles("site", 2), "site 0|site 1");
  EXPECT_EQ(Titles("site"), "site 0|site 1|site 2|site 3|site 4");
}

TEST_F(TitleWordIndexTest, RemoveUsesTheRecordedWords) {
  const Entry* alpha = AddTitle("Alpha Beta");
  entries_.front().title = u"Gamma";  // the title changed after the item was entered
  index_.Remove(alpha);
  // Removal that extracted words from the present title would look for "gamma" and leave "alpha"
  // and "beta" in the index.
  EXPECT_TRUE(index_.IsEmpty());
  index_.Remove(alpha);  // a second removal does nothing
  EXPECT_EQ(Titles("alpha"), "");
}

TEST_F(TitleWordIndexTest, WordsSharedByItemsStayUntilTheLastOneGoes) {
  const Entry* a = AddTitle("Shared One");
  const Entry* b = AddTitle("Shared Two");
  index_.Remove(a);
  EXPECT_EQ(Titles("shared"), "Shared Two");
  index_.Remove(b);
  EXPECT_TRUE(index_.IsEmpty());
}

}  // namespace
}  // namespace zarvo
