#include "services/query/url_word_index.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"

namespace {

class UrlWordIndexTest : public ::testing::Test {
 protected:
  std::set<int64_t> Find(const std::u16string& query) {
    std::vector<QueryNode*> nodes;
    QueryParser().ParseNodes(query, &nodes);
    const std::vector<int64_t> found = index_.FindEntries(nodes);
    for (QueryNode* n : nodes) delete n;
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    const std::set<int64_t> distinct(found.begin(), found.end());
    EXPECT_EQ(distinct.size(), found.size());
    return distinct;
  }

  UrlWordIndex index_;
};

TEST_F(UrlWordIndexTest, UnescapesTheURLContent) {
  struct Case {
    const char* url;
    std::u16string text;
  };
  const Case cases[] = {
      {"http://www.example.com/", u"www.example.com/"},
      {"ftp://user:pw@ftp.Example.com/a%20b?x=1+2", u"ftp.example.com/a b?x=1 2"},
      {"http://h/%2E%2F%41%7e%5F%22%3C%2d", u"h/%2E%2FA~_\"<-"},
      {"http://h/%E2%80%AEx", u"h/%E2%80%AEx"},  // a bidi control stays escaped
      {"http://h/%e2%81%a6%D8%9C", u"h/%e2%81%a6%D8%9C"},
      {"http://h/%C3%A9t%C3%A9", u"h/\u00e9t\u00e9"},
      {"http://h/%C3%28%41", u"h/%C3%28%41"},  // invalid UTF-8: all stays escaped
      {"http://h:8080/p#frag", u"h:8080/p#frag"},
      {"zarvo:startpage?history", u"startpage?history"},
      {"not a url", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlWordIndex::UnescapedURLContent(GURL(c.url)), c.text) << c.url;
}

TEST_F(UrlWordIndexTest, IndexesTitleAndURLWords) {
  index_.AddEntry(1, u"Daily NEWS", GURL("http://www.example.com/"));
  EXPECT_EQ(Find(u"daily"), std::set<int64_t>({1}));
  EXPECT_EQ(Find(u"news"), std::set<int64_t>({1}));
  EXPECT_EQ(Find(u"example.com"), std::set<int64_t>({1}));  // "www." was dropped
  EXPECT_EQ(Find(u"exa"), std::set<int64_t>({1}));
  EXPECT_TRUE(Find(u"www").empty());

  index_.AddEntry(2, u"", GURL("ftp://user:secret@ftp.files.org/a%20b?x=1+2"));
  EXPECT_EQ(Find(u"files.org"), std::set<int64_t>({2}));
  EXPECT_EQ(Find(u"x 1 2 a b"), std::set<int64_t>({2}));
  EXPECT_TRUE(Find(u"user").empty());  // credentials are never indexed
  EXPECT_TRUE(Find(u"secret").empty());
  EXPECT_TRUE(Find(u"ftp").empty());
}

TEST_F(UrlWordIndexTest, PrefixAndExactQueryWords) {
  index_.AddEntry(1, u"example", GURL());
  index_.AddEntry(2, u"exam", GURL());
  index_.AddEntry(3, u"ex", GURL());
  index_.AddEntry(4, u"\uac00\ub098\ub2e4", GURL());
  EXPECT_EQ(Find(u"exa"), std::set<int64_t>({1, 2}));
  EXPECT_EQ(Find(u"ex"), std::set<int64_t>({3}));  // too short for a prefix
  EXPECT_EQ(Find(u"\uac00\ub098"), std::set<int64_t>({4}));
  EXPECT_TRUE(Find(u"e").empty());
  EXPECT_TRUE(Find(u"zzz").empty());
}

TEST_F(UrlWordIndexTest, EveryQueryWordMustMatch) {
  index_.AddEntry(1, u"red apple", GURL());
  index_.AddEntry(2, u"green apple", GURL());
  index_.AddEntry(3, u"red car", GURL());
  EXPECT_EQ(Find(u"apple"), std::set<int64_t>({1, 2}));
  EXPECT_EQ(Find(u"red app"), std::set<int64_t>({1}));
  EXPECT_EQ(Find(u"\"apple red\""), std::set<int64_t>({1}));  // adjacency plays no part
  EXPECT_TRUE(Find(u"red blue").empty());
  EXPECT_TRUE(Find(u"").empty());
}

TEST_F(UrlWordIndexTest, LongWordsAreCutToFiftyUnits) {
  const std::u16string long_word(60, u'w');
  index_.AddEntry(7, long_word, GURL());
  EXPECT_EQ(Find(long_word), std::set<int64_t>({7}));
  EXPECT_EQ(Find(std::u16string(50, u'w') + u"x"), std::set<int64_t>({7}));  // cut, then equal
}

TEST_F(UrlWordIndexTest, RemovingEntriesForgetsWordsAndRestartsIds) {
  EXPECT_TRUE(index_.IsEmpty());
  index_.AddEntry(1, u"", GURL("invalid"));  // no words at all
  EXPECT_TRUE(index_.IsEmpty());
  index_.AddEntry(1, u"alpha beta", GURL());
  index_.AddEntry(2, u"beta", GURL());
  index_.RemoveEntry(1);
  EXPECT_TRUE(Find(u"alpha").empty());
  EXPECT_EQ(Find(u"beta"), std::set<int64_t>({2}));
  index_.RemoveEntry(99);  // unknown: nothing happens
  index_.RemoveEntry(2);
  EXPECT_TRUE(index_.IsEmpty());
  index_.AddEntry(5, u"gamma", GURL());
  EXPECT_EQ(Find(u"gamma"), std::set<int64_t>({5}));
  index_.Clear();
  EXPECT_TRUE(index_.IsEmpty());
  EXPECT_TRUE(Find(u"gamma").empty());
}

TEST_F(UrlWordIndexTest, AddingAnIndexedEntryAgainReindexesIt) {
  index_.AddEntry(1, u"old title", GURL());
  index_.AddEntry(1, u"new title", GURL());
  EXPECT_TRUE(Find(u"old").empty());
  EXPECT_EQ(Find(u"new title"), std::set<int64_t>({1}));
  index_.RemoveEntry(1);
  EXPECT_TRUE(index_.IsEmpty());
}

// Word lists of very different lengths, words that share prefixes, and entries added out
// of id order and removed again: the answer is the brute-force one for every query.
TEST_F(UrlWordIndexTest, FindsWhatABruteForceSearchFinds) {
  const std::vector<std::u16string> vocabulary = {u"new",     u"news", u"newsroom", u"newt",   u"daily",
                                                  u"dairy",   u"dale", u"sport",    u"sports", u"spot",
                                                  u"weather", u"wet",  u"common"};
  std::mt19937 random(7);
  std::map<int64_t, std::vector<std::u16string>> entries;
  for (int i = 0; i < 3000; ++i) {
    const int64_t id = static_cast<int64_t>(random() % 5000);
    std::vector<std::u16string> words = {u"common"};
    std::u16string title = u"common";
    for (int w = 0; w < 3; ++w) {
      // Skewed: early words of the list are much more frequent.
      const size_t k = std::min(random() % vocabulary.size(), random() % vocabulary.size());
      words.push_back(vocabulary[k]);
      title += u" " + vocabulary[k];
    }
    index_.AddEntry(id, title, GURL());
    entries[id] = words;
    if (i % 7 == 0) {
      const int64_t gone = static_cast<int64_t>(random() % 5000);
      index_.RemoveEntry(gone);
      entries.erase(gone);
    }
  }
  const std::vector<std::u16string> queries = {u"news",
                                               u"new",
                                               u"ne",
                                               u"common",
                                               u"daily news",
                                               u"dai spo",
                                               u"newsroom wet",
                                               u"common spot",
                                               u"new dale wea",
                                               u"sports sport",
                                               u"common new daily",
                                               u"xyz",
                                               u"newsroom weather",
                                               u"dale spot"};
  for (const std::u16string& query : queries) {
    std::vector<std::u16string> query_words;
    for (size_t start = 0; start <= query.size();) {
      const size_t end = std::min(query.find(u' ', start), query.size());
      query_words.push_back(query.substr(start, end - start));
      start = end + 1;
    }
    std::set<int64_t> expected;
    for (const auto& [id, words] : entries) {
      bool all = true;
      for (const std::u16string& q : query_words) {
        bool any = false;
        for (const std::u16string& w : words) {
          any = any || (QueryWordAllowsPrefix(q) ? w.compare(0, q.size(), q) == 0 : w == q);
        }
        all = all && any;
      }
      if (all) expected.insert(id);
    }
    EXPECT_EQ(Find(query), expected) << base::UTF16ToUTF8(query);
  }
}

// Asked for the first few ids, the index answers the start of its whole answer, with the
// rarest word walked against one list, several, and more than it walks one by one.
TEST_F(UrlWordIndexTest, FirstIdsAreTheStartOfTheWholeAnswer) {
  std::mt19937 random(11);
  std::vector<std::u16string> prefixed;  // twelve words that share the prefix "rar"
  for (char16_t c = u'a'; c < u'a' + 12; ++c) prefixed.push_back(std::u16string(u"rar") + c);
  for (int64_t id = 1; id <= 4000; ++id) {
    std::u16string title;
    if (random() % 3 == 0) title += u"common ";
    if (random() % 4 == 0) title += u"apple ";
    if (random() % 9 == 0) title += prefixed[random() % prefixed.size()] + u" ";
    if (random() % 2 == 0) title += prefixed[random() % 3] + u" ";
    index_.AddEntry(id * 3 + static_cast<int64_t>(random() % 3), title, GURL());
  }
  for (const std::u16string query : {u"common", u"common apple", u"apple common rar", u"rar", u"rara apple",
                                     u"rar common apple", u"rarb rarc", u"none apple"}) {
    std::vector<QueryNode*> nodes;
    QueryParser().ParseNodes(query, &nodes);
    const std::vector<int64_t> all = index_.FindEntries(nodes);
    for (size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{300}, all.size(), all.size() + 1}) {
      const std::vector<int64_t> first = index_.FindEntries(nodes, count);
      EXPECT_EQ(first, std::vector<int64_t>(all.begin(), all.begin() + std::min(count, all.size())))
          << base::UTF16ToUTF8(query) << " / " << count;
    }
    for (QueryNode* n : nodes) delete n;
  }
}

// How entry ids are laid out: they decide how far apart the ids of one step of the lookup
// lie, and so how it filters them.
enum class IdLayout { kDense, kGappy, kHuge, kChurned };

// An index of random entries and the same entries kept plainly, to answer queries the
// plain way: each query word's matching lists united, the unions intersected.
class RandomIndex {
 public:
  RandomIndex(IdLayout layout, uint32_t seed) : random_(seed) {
    const int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    const int n = 6000;
    std::vector<int64_t> ids;
    int64_t next = 1;
    for (int i = 0; i < n; ++i) {
      if (layout == IdLayout::kDense || layout == IdLayout::kChurned) {
        ids.push_back(next++);
      } else if (layout == IdLayout::kGappy) {
        next += 1 + static_cast<int64_t>(random_() % 60);
        ids.push_back(next);
      } else {
        // Runs of close ids at both ends of the range and around zero, so that some steps
        // stay within a run and others span most of the 64 bits.
        const int64_t bases[] = {kMin, -(int64_t{1} << 40), -3000, kMax - 3 * n};
        ids.push_back(bases[i % 4] + i / 4 * 3 + static_cast<int64_t>(random_() % 3));
      }
    }
    if (layout == IdLayout::kHuge) {
      ids.push_back(kMax);
      ids.push_back(kMax - 1);
    }
    std::shuffle(ids.begin(), ids.end(), random_);
    for (int64_t id : ids) Add(id, RandomWords());
    if (layout == IdLayout::kHuge) {
      // Two rare words at the very ends of the id range only.
      for (int64_t id : {kMin, kMin + 1, kMax - 1, kMax}) Add(id, {u"common", u"edge", u"edgy"});
    }
    if (layout == IdLayout::kChurned) {
      // Most entries removed, some indexed again with other words.
      for (int64_t id = 1; id < next; ++id) {
        if (random_() % 10 < 7) {
          index_.RemoveEntry(id);
          entries_.erase(id);
        } else if (random_() % 10 == 0) {
          Add(id, RandomWords());
        }
      }
      for (int i = 0; i < 500; ++i) Add(next + static_cast<int64_t>(random_() % 20000), RandomWords());
    }
  }

  // The index's answer to `query` for each count asked, against the plain one.
  void ExpectAnswersAsPlainIntersection(const std::u16string& query, const std::string& where) {
    std::vector<QueryNode*> nodes;
    QueryParser().ParseNodes(query, &nodes);
    const std::vector<int64_t> expected = PlainAnswer(query);
    for (size_t count : {size_t{0}, size_t{1}, size_t{300}, expected.size(), SIZE_MAX}) {
      const std::vector<int64_t> found = index_.FindEntries(nodes, count);
      EXPECT_EQ(found, std::vector<int64_t>(expected.begin(), expected.begin() + std::min(count, expected.size())))
          << where << " \"" << base::UTF16ToUTF8(query) << "\" / " << count;
    }
    for (QueryNode* n : nodes) delete n;
  }

 private:
  // Words of very different frequencies; "fam" starts twenty rare words that together
  // are common, "news" and "spo" a few of different frequencies.
  std::vector<std::u16string> RandomWords() {
    static const struct {
      const char16_t* word;
      unsigned percent;
    } kVocabulary[] = {{u"common", 60},  {u"often", 40},  {u"news", 30},  {u"daily", 30},
                       {u"sport", 25},   {u"sports", 20}, {u"dairy", 10}, {u"spot", 10},
                       {u"newsroom", 5}, {u"newt", 2},    {u"rare", 1}};
    std::vector<std::u16string> words;
    for (const auto& v : kVocabulary)
      if (random_() % 100 < v.percent) words.push_back(v.word);
    if (random_() % 100 < 60) words.push_back(u"fam" + std::u16string(1, static_cast<char16_t>(u'a' + random_() % 20)));
    return words;
  }

  void Add(int64_t id, const std::vector<std::u16string>& words) {
    std::u16string title;
    for (const std::u16string& w : words) title += w + u" ";
    index_.AddEntry(id, title, GURL());
    entries_[id] = std::set<std::u16string>(words.begin(), words.end());
  }

  std::vector<int64_t> PlainAnswer(const std::u16string& query) const {
    std::vector<int64_t> answer;
    bool first = true;
    for (size_t start = 0; start <= query.size();) {
      const size_t end = std::min(query.find(u' ', start), query.size());
      const std::u16string q = query.substr(start, end - start);
      start = end + 1;
      std::map<std::u16string, std::vector<int64_t>> lists;  // the entries of each matching word
      for (const auto& [id, words] : entries_)
        for (const std::u16string& w : words)
          if (QueryWordAllowsPrefix(q) ? w.starts_with(q) : w == q) lists[w].push_back(id);
      std::vector<int64_t> united;
      for (const auto& [word, ids] : lists) united.insert(united.end(), ids.begin(), ids.end());
      std::sort(united.begin(), united.end());
      united.erase(std::unique(united.begin(), united.end()), united.end());
      if (first) {
        answer = united;
        first = false;
      } else {
        std::vector<int64_t> both;
        std::set_intersection(answer.begin(), answer.end(), united.begin(), united.end(), std::back_inserter(both));
        answer.swap(both);
      }
    }
    return answer;
  }

  std::mt19937 random_;
  UrlWordIndex index_;
  std::map<int64_t, std::set<std::u16string>> entries_;
};

// Dense and gappy ids, ids at both ends of the 64-bit range, many removals: for words
// alone and together, rare against common, one list against many (prefixes), the index
// answers the plain intersection, and asked for its first ids, the start of it.
TEST(UrlWordIndexLookupTest, AnswersThePlainIntersectionOfEveryWordsEntries) {
  const std::u16string queries[] = {u"common",
                                    u"fam",
                                    u"news",
                                    u"rare",
                                    u"common often",
                                    u"daily sport",
                                    u"news daily",
                                    u"dai spo",
                                    u"fam common",
                                    u"famc common",
                                    u"rare common",
                                    u"newt often",
                                    u"newt fam",
                                    u"famb fam common",
                                    u"rare newt fam",
                                    u"common often daily",
                                    u"fam news sports",
                                    u"news spo dai",
                                    u"common often news daily sport",
                                    u"fam common often news sports dairy newsroom",
                                    u"edge edgy",
                                    u"edge common often",
                                    u"common xyz"};
  const struct {
    IdLayout layout;
    const char* name;
  } layouts[] = {{IdLayout::kDense, "dense"},
                 {IdLayout::kGappy, "gappy"},
                 {IdLayout::kHuge, "huge"},
                 {IdLayout::kChurned, "churned"}};
  for (const auto& l : layouts) {
    for (uint32_t seed : {1u, 2u}) {
      RandomIndex index(l.layout, seed);
      for (const std::u16string& query : queries)
        index.ExpectAnswersAsPlainIntersection(query, std::string(l.name) + "/" + std::to_string(seed));
    }
  }
}

}  // namespace
