#include "ui/titlebar/query/url_word_index.h"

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
    std::set<int64_t> found = index_.FindEntries(nodes);
    for (QueryNode* n : nodes) delete n;
    return found;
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
      {"http://h/%E2%80%AEx", u"h/%E2%80%AEx"},             // a bidi control stays escaped
      {"http://h/%e2%81%a6%D8%9C", u"h/%e2%81%a6%D8%9C"},
      {"http://h/%C3%A9t%C3%A9", u"h/\u00e9t\u00e9"},
      {"http://h/%C3%28%41", u"h/%C3%28%41"},                // invalid UTF-8: all stays escaped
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
  EXPECT_TRUE(Find(u"user").empty());    // credentials are never indexed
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

}  // namespace
