#include "stores/suggestion/suggestion_provider.h"

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"

namespace zarvo {
namespace {

// Scores through the real matcher, so the ranges are the ones the sources will see.
int ScoreTitle(const std::string& title, const std::string& query) {
  QueryParser parser;
  std::vector<QueryNode*> nodes;
  parser.ParseNodes(base::UTF8ToUTF16(query), &nodes);
  MatchPositions positions;
  const base::string16 title16 = base::UTF8ToUTF16(title);
  const bool matched = parser.MatchesText(title16, nodes, &positions);
  for (QueryNode* node : nodes) delete node;
  EXPECT_TRUE(matched) << title << " / " << query;
  return TitleMatchRelevance(title16.size(), positions);
}

TEST(TitleMatchRelevanceTest, ScoresOfMatchedTitles) {
  const struct {
    const char* title;
    const char* query;
    int relevance;
  } cases[] = {
      {"Daily News", "news", 947},
      {"Daily News", "daily news", 1097},
      {"Daily News", "dai", 989},
      {"News Weather", "news", 999},
      {"News Weather", "weather", 1001},
      {"News Weather", "news weather", 1101},
      {"Weather", "weather", 1199},
      {"Weather", "wea", 1028},
  };
  for (const auto& c : cases) EXPECT_EQ(ScoreTitle(c.title, c.query), c.relevance) << c.title << " / " << c.query;
}

TEST(TitleMatchRelevanceTest, NoRangesScoreTheFloorAndOverlapIsCapped) {
  EXPECT_EQ(TitleMatchRelevance(12, {}), 900);
  EXPECT_EQ(TitleMatchRelevance(0, {}), 900);
  // Ranges that would sum above one (the matcher merges them, but the score must not
  // leave its band whatever it is given).
  EXPECT_EQ(TitleMatchRelevance(4, {{0, 4}, {0, 4}}), 1199);
}

}  // namespace
}  // namespace zarvo
