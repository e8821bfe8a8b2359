#include "stores/history/history_suggestion_provider.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "services/query/query_parser.h"
#include "stores/favorites/favorite_collection_impl.h"
#include "stores/favorites/favorite_db_storage.h"
#include "stores/history/testing/history_test_support.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Describe(const SuggestionItem& item) {
  return std::to_string(item.relevance) + " " + item.title + " " + item.url + " " + item.extra;
}

class HistorySuggestionProviderTest : public HistoryTestBase {
 protected:
  void SetUp() override {
    LoadCollection();
    provider_ = std::make_unique<HistorySuggestionProvider>(collection_.get());
  }
  void TearDown() override {
    provider_.reset();
    favorites_ = nullptr;
    HistoryTestBase::TearDown();
  }

  // Runs a query and waits for its results; `answered_inside` tells whether they came
  // before Query returned.
  std::vector<std::string> Ask(const std::string& text, bool* answered_inside = nullptr) {
    std::vector<std::string> got;
    int calls = 0;
    provider_->Query(SuggestionQuery(text), false, "x", base::Bind([&](const std::vector<SuggestionItem>& items) {
                       for (const SuggestionItem& item : items) got.push_back(Describe(item));
                       ++calls;
                     }));
    if (answered_inside) *answered_inside = calls == 1;
    Sync();
    EXPECT_EQ(calls, 1) << text;
    return got;
  }

  void Visited(const std::string& url, const std::string& title, base::TimeDelta ago) {
    ASSERT_TRUE(Merge(new HistoryEntry(-1, title, GURL(url), "", base::Time::Now() - ago, base::TimeDelta())).success);
  }

  void LoadFavorites() {
    favorites_ =
        new FavoriteCollectionImpl(loop_.ui(), std::make_unique<FavoriteDBStorage>(dir_, db_runner()), nullptr);
    Sync();
    Sync();
    ASSERT_TRUE(favorites_->IsLoaded());
  }

  std::unique_ptr<HistorySuggestionProvider> provider_;
  scoped_refptr<FavoriteCollectionImpl> favorites_;
};

TEST_F(HistorySuggestionProviderTest, URLTitleAndFavoriteRelevance) {
  Visited("http://daily.example/news", "Morning paper", base::TimeDelta());
  Visited("http://other.example/x", "The daily digest", base::TimeDelta());
  Visited("http://third.example/", "Daily bread", base::TimeDelta());
  // Visited just now: the interval is 30 days, too short for a bonus.
  EXPECT_THAT(Ask("daily"),
              ElementsAre("900 Morning paper http://daily.example/news x",
                          "700 The daily digest http://other.example/x x", "700 Daily bread http://third.example/ x"));

  LoadFavorites();
  favorites_->AddSite(GURL("http://other.example/x"), u"Fav", nullptr, -1, "", 1);
  provider_->set_favorites(favorites_.get());
  EXPECT_THAT(Ask("daily"),
              ElementsAre("900 Morning paper http://daily.example/news x",
                          "1000 The daily digest http://other.example/x x", "700 Daily bread http://third.example/ x"));
  // Every query word must match: the title and the URL are each tested whole.
  EXPECT_THAT(Ask("daily digest"), ElementsAre("1000 The daily digest http://other.example/x x"));
  EXPECT_THAT(Ask("morning news"), IsEmpty());
  provider_->set_favorites(nullptr);
  EXPECT_THAT(Ask("digest"), ElementsAre("700 The daily digest http://other.example/x x"));
}

TEST_F(HistorySuggestionProviderTest, TheBonusGrowsWithTheVisitInterval) {
  sdk::Clock::setWallTime(1388534400.0);  // 2014-01-01: N is a little under 1.39e9 s
  Visited("http://a.example/", "Sixty days ago", base::TimeDelta::FromDays(60));
  Visited("http://b.example/", "Ten days ago", base::TimeDelta::FromDays(10));
  // 90 days * 400 / N = 2.24, 40 days * 400 / N = 0.99.
  EXPECT_THAT(Ask("days"),
              ElementsAre("702 Sixty days ago http://a.example/ x", "700 Ten days ago http://b.example/ x"));
}

TEST_F(HistorySuggestionProviderTest, AtMost300CandidatesAreFetchedTheSmallestIdsFirst) {
  CloseCollection();
  provider_.reset();
  WriteRows(305);
  LoadCollection();
  Sync();  // the rebuild's walk
  provider_ = std::make_unique<HistorySuggestionProvider>(collection_.get());
  // Read in several replies of different sizes: each candidate once, in id order.
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i)
    expected.push_back("900 Site " + std::to_string(i) + " http://site" + std::to_string(i) + ".example/ x");
  EXPECT_EQ(Ask("site"), expected);
}

TEST_F(HistorySuggestionProviderTest, WhenResultsArriveAndWhichQueryGetsThem) {
  Visited("http://a.example/", "Alpha", base::TimeDelta());
  bool inside = true;
  EXPECT_THAT(Ask("alpha", &inside), ElementsAre("700 Alpha http://a.example/ x"));
  EXPECT_FALSE(inside);  // fetched from the database thread first
  EXPECT_THAT(Ask("nothing", &inside), IsEmpty());
  EXPECT_TRUE(inside);
  EXPECT_THAT(Ask("", &inside), IsEmpty());
  EXPECT_TRUE(inside);

  // Two queries in quick succession: only the second answers.
  std::vector<std::string> log;
  provider_->Query(SuggestionQuery("alpha"), false, "1", base::Bind([&](const std::vector<SuggestionItem>& items) {
                     log.push_back("first " + std::to_string(items.size()));
                   }));
  provider_->Query(SuggestionQuery("alp"), false, "2", base::Bind([&](const std::vector<SuggestionItem>& items) {
                     log.push_back("second " + Describe(items.at(0)));
                   }));
  Sync();
  EXPECT_THAT(log, ElementsAre("second 700 Alpha http://a.example/ 2"));

  // Stopped before the fetches reply: no answer at all.
  log.clear();
  provider_->Query(SuggestionQuery("alpha"), false, "",
                   base::Bind([&](const std::vector<SuggestionItem>&) { log.push_back("stopped query answered"); }));
  provider_->Stop();
  Sync();
  EXPECT_THAT(log, IsEmpty());

  // A callback may start the next query.
  provider_->Query(SuggestionQuery("alpha"), false, "", base::Bind([&](const std::vector<SuggestionItem>&) {
                     log.push_back("outer");
                     provider_->Query(SuggestionQuery("alpha"), false, "",
                                      base::Bind([&](const std::vector<SuggestionItem>& items) {
                                        log.push_back("inner " + std::to_string(items.size()));
                                      }));
                   }));
  Sync();
  Sync();
  EXPECT_THAT(log, ElementsAre("outer", "inner 1"));
}

TEST_F(HistorySuggestionProviderTest, AfterClearEveryQueryAnswersEmptyAtOnce) {
  Visited("http://a.example/", "Alpha", base::TimeDelta());
  collection_->Clear();
  Sync();
  bool inside = false;
  EXPECT_THAT(Ask("alpha", &inside), IsEmpty());
  EXPECT_TRUE(inside);
}

TEST_F(HistorySuggestionProviderTest, AnEntryRemovedBeforeItsFetchIsSkipped) {
  Visited("http://a.example/", "Alpha one", base::TimeDelta());
  const int64_t gone = Visit("http://b.example/", "Alpha two").entry->id;
  std::vector<std::string> got;
  // The row goes on the database thread before the fetches run, while the index, told
  // only by the removal's reply, still names it when the query begins.
  db_thread_.Hold();
  collection_->RemoveEntry(gone);
  provider_->Query(SuggestionQuery("alpha"), false, "", base::Bind([&](const std::vector<SuggestionItem>& items) {
                     for (const SuggestionItem& item : items) got.push_back(item.title);
                   }));
  db_thread_.Release();
  Sync();
  EXPECT_THAT(got, ElementsAre("Alpha one"));
}

// Queries typed letter by letter, and back, on one provider (which keeps the texts it
// prepared, broken or not) give what a new provider gives for each.
TEST_F(HistorySuggestionProviderTest, KeptTextsGiveWhatFreshOnesGive) {
  Visited("http://daily.example/news", "Morning paper", base::TimeDelta());
  Visited("http://other.example/daily", "The news digest", base::TimeDelta());
  Visited("http://www.news.example/", "Daily NEWS \u00c9dition", base::TimeDelta());
  Visited("http://x.example/d", "news", base::TimeDelta());
  const char* const kTyped[] = {
      "n",     "ne",  "new",   "news",    "news d", "news da", "news dai", "news daily", "\"news digest\"",
      "daily", "dai", "paper", "édition", "news",   "www",     "http"};
  for (const char* text : kTyped) {
    std::vector<std::string> kept = Ask(text);
    auto fresh_provider = std::make_unique<HistorySuggestionProvider>(collection_.get());
    std::swap(provider_, fresh_provider);
    std::vector<std::string> fresh = Ask(text);
    std::swap(provider_, fresh_provider);
    EXPECT_EQ(kept, fresh) << text;
  }
  // The host is one word, so the third entry matches by its title.
  EXPECT_THAT(Ask("news daily"), ElementsAre("900 Morning paper http://daily.example/news x",
                                             "700 Daily NEWS \u00c9dition http://www.news.example/ x"));
}

// An entry renamed since its texts were kept is matched by its new title.
TEST_F(HistorySuggestionProviderTest, ARenamedEntryIsMatchedByItsNewTitle) {
  Visited("http://a.example/", "Alpha", base::TimeDelta());
  EXPECT_THAT(Ask("alpha"), ElementsAre("700 Alpha http://a.example/ x"));
  Visited("http://a.example/", "Alpha beta", base::TimeDelta());
  EXPECT_THAT(Ask("alpha beta"), ElementsAre("700 Alpha beta http://a.example/ x"));
  Visited("http://a.example/", "Gamma", base::TimeDelta());
  EXPECT_THAT(Ask("alpha"), IsEmpty());
}

// An entry whose long title changes before every query is prepared again each time, far
// beyond what a generation of kept texts holds: the provider moves on to new generations,
// and the texts it takes back from the older one (here an unchanged entry's, already
// broken into words) still match as they did.
TEST_F(HistorySuggestionProviderTest, TextsPreparedOverAndOverStayRight) {
  Visited("http://kept.example/", "Alpha kept", base::TimeDelta());
  const std::string filler(20000, 'x');
  for (int round = 0; round < 24; ++round) {
    const std::string word = "round" + std::to_string(round);
    const std::string title = "Alpha " + word + " " + filler;
    Visited("http://changing.example/", title, base::TimeDelta());
    EXPECT_THAT(Ask("alpha"),
                ElementsAre("700 Alpha kept http://kept.example/ x", "700 " + title + " http://changing.example/ x"))
        << round;
    EXPECT_THAT(Ask("alpha " + word), ElementsAre("700 " + title + " http://changing.example/ x")) << round;
    EXPECT_THAT(Ask("kept"), ElementsAre("900 Alpha kept http://kept.example/ x")) << round;
  }
}

// The provider's answers, from a fresh provider and from one that kept its texts, are
// those of matching the whole URL and title of each candidate of the index with the query
// parser: titles and URLs in mixed case, with accents, other scripts, letters whose lower case is longer,
// surrogate pairs and escapes, against ASCII and non-ASCII query words.
TEST_F(HistorySuggestionProviderTest, AnswersAreThoseOfMatchingWholeTexts) {
  const std::pair<const char*, const char*> entries[] = {
      {"http://www.Daily.example/News/Today", "Daily NEWS today"},
      {"http://news.example/%C3%A9dition",
       "\xC3\x89"
       "dition sp\xC3\xA9"
       "ciale"},
      {"http://b.example/istanbul", "\xC4\xB0stanbul guide"},
      {"http://c.example/tokyo", "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\xA9\xE6\xB0\x97 weather"},
      {"http://d.example/%F0%9F%98%80", "smile \xF0\x9F\x98\x80 news"},
      {"http://e.example/dailynews", "dailynews digest"},
      {"http://f.example/a?q=news+daily#frag", "Query page"},
      {"http://g.example/", "NEWS-daily_paper"},
      {"http://h.example/\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8",
       "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8 daily"},
  };
  std::vector<int64_t> ids;
  for (const auto& [url, title] : entries) ids.push_back(Visit(url, title).entry->id);
  const char* const queries[] = {"news",
                                 "daily news",
                                 "new",
                                 "\xC3\xA9"
                                 "dition",
                                 "edition",
                                 "istanbul",
                                 "i\xCC\x87stanbul",
                                 "\xE6\x9D\xB1",
                                 "weather tokyo",
                                 "\"daily news\"",
                                 "q news",
                                 "frag",
                                 "www",
                                 "paper",
                                 "\xD0\xBD\xD0\xBE\xD0\xB2",
                                 "smile news",
                                 "example"};
  int answered = 0;
  for (const char* query : queries) {
    std::vector<std::string> expected;
    std::vector<QueryNode*> nodes;
    QueryParser parser;
    parser.ParseNodes(base::UTF8ToUTF16(query), &nodes);
    const std::vector<int64_t> candidates = collection_->FindEntries(nodes);
    for (size_t i = 0; i < std::size(entries); ++i) {
      if (std::find(candidates.begin(), candidates.end(), ids[i]) == candidates.end()) continue;
      const auto& [url, title] = entries[i];
      MatchPositions positions;
      const std::string spec = GURL(url).spec();
      const bool url_match = parser.MatchesText(base::UTF8ToUTF16(spec), nodes, &positions);
      if (url_match || parser.MatchesText(base::UTF8ToUTF16(title), nodes, &positions))
        expected.push_back(std::string(url_match ? "900 " : "700 ") + title + " " + spec + " x");
    }
    for (QueryNode* node : nodes) delete node;
    EXPECT_EQ(Ask(query), expected) << query;  // the provider keeps the texts of earlier queries
    auto fresh_provider = std::make_unique<HistorySuggestionProvider>(collection_.get());
    std::swap(provider_, fresh_provider);
    EXPECT_EQ(Ask(query), expected) << query;
    std::swap(provider_, fresh_provider);
    answered += !expected.empty();
  }
  // The table reaches both answers.
  EXPECT_GT(answered, 5);
  EXPECT_LT(answered, static_cast<int>(std::size(queries)));
}

}  // namespace
}  // namespace zarvo
