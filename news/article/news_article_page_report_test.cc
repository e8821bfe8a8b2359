// Page reports read into the renderer's call: the keys and their edge values, the
// full-article link's forms, the decoding of the values, and the refused counts.
#include "news/article/news_article_page_report.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/testing/recording_article_renderer.h"

namespace {

using Recorded = RecordingArticleRenderer::Report;

// Runs one query against a fresh renderer, so no report carries over between rows. It also checks
// that the returned bool agrees with what the renderer received; an empty result means the report
// was refused.
std::optional<Recorded> Report(const std::string& query) {
  RecordingArticleRenderer renderer;
  bool accepted = NewsArticleReportPage(renderer, "abc", query);
  EXPECT_EQ(accepted, !renderer.reports.empty()) << query;
  if (renderer.reports.empty()) return std::nullopt;
  EXPECT_EQ(renderer.reports.size(), 1u);
  return renderer.reports.back();
}

// An orientation never refuses a report, so each row must produce one. "abc" and "00" both read as
// 0 but are not the text "0", hence -1; "2px" keeps its leading 2, and the eleven-digit number is
// clamped to the largest int.
TEST(NewsArticlePageReportTest, OrientationReadsAsTheIntegerItStartsWith) {
  struct Row {
    const char* query;
    int orientation;
  } rows[] = {
      {"total=2&page=1&orientation=0", 0},     {"total=2&page=1&orientation=1", 1},
      {"total=2&page=1&orientation=abc", -1},  {"total=2&page=1", -1},
      {"total=2&page=1&orientation=", -1},     {"total=2&page=1&orientation=00", -1},
      {"total=2&page=1&orientation=2px", 2},   {"total=2&page=1&orientation=99999999999", 2147483647},
  };
  for (const Row& row : rows) {
    std::optional<Recorded> report = Report(row.query);
    ASSERT_TRUE(report) << row.query;
    EXPECT_EQ(report->orientation, row.orientation) << row.query;
  }
}

TEST(NewsArticlePageReportTest, TotalAndPageMustBeWholeNumbersWithinTheLimit) {
  // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, passing as a valid total if its length
  // were not checked. In "+3" the plus is decoded to a blank, so that row ends up as the same text
  // as " 3".
  struct Row {
    const char* query;
    bool accepted;
  } rows[] = {
      {"total=3&page=2", true},     {"total=100&page=100", true}, {"total=101&page=1", false},
      {"total=0&page=1", false},    {"total=3&page=0", false},    {"page=1", false},
      {"total=3", false},           {"total=3&page=4", false},    {"total=3x&page=1", false},
      {"total=-3&page=1", false},   {"total=+3&page=1", false},   {"total= 3&page=1", false},
      {"total=1e2&page=1", false},  {"total=4294967297&page=1", false},
  };
  for (const Row& row : rows) EXPECT_EQ(Report(row.query).has_value(), row.accepted) << row.query;
  // The keys come in the other order here, as the pairs are looked up by name.
  std::optional<Recorded> report = Report("page=2&total=3&wait=1");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->page, 2u);
  EXPECT_EQ(report->total, 3u);
  EXPECT_EQ(report->id, "abc");
  EXPECT_TRUE(report->waiting);
  // Only the exact text "1" means waiting; any other value still leaves the report accepted.
  EXPECT_FALSE(Report("page=2&total=3&wait=yes")->waiting);
  EXPECT_FALSE(report->button);
}

TEST(NewsArticlePageReportTest, TheFullLinkTakesARectAnOptionalAlignmentAndATitle) {
  struct Row {
    const char* full;  // percent-encoded as a page sends it
    bool button;
    sdk::CGRect bounds;
    double alignment;
    const char* title;
  } rows[] = {
      {"Read", false, {}, 0, ""},
      {"%7B%7B0%2C%200%7D%2C%20%7B100%2C%2040%7D%7D%7C0.5%7CRead", true, {{0, 0}, {100, 40}}, 0.5, "Read"},
      {"{{0, 0}, {100, 40}}|0.25|Read", true, {{0, 0}, {100, 40}}, 0.25, "Read"},
      // The text between the first two bars is no number: it belongs to the title.
      {"{{1, 2}, {3, 4}}|A|B", true, {{1, 2}, {3, 4}}, 0.5, "A|B"},
      {"{{1, 2}, {3, 4}}|Read", true, {{1, 2}, {3, 4}}, 0.5, "Read"},
      {"{{1, 2}, {3, 4}}|1|", true, {{1, 2}, {3, 4}}, 1, ""},
      {"{{1, 2}, {3, 4}}|0.5x|Read", true, {{1, 2}, {3, 4}}, 0.5, "0.5x|Read"},
      {"{{1, 2}, {3, 4}}|nan|Read", true, {{1, 2}, {3, 4}}, 0.5, "nan|Read"},
      {"not a rect|Read", true, {{0, 0}, {0, 0}}, 0.5, "Read"},
  };
  for (const Row& row : rows) {
    // The bare rows pass through decoding unchanged, since they hold no "+", "%" or "&"; only the
    // escaped row depends on it.
    std::optional<Recorded> report = Report(std::string("total=1&page=1&full=") + row.full);
    // Even the row without a bar must give a report: a malformed link costs the button, not the
    // page.
    ASSERT_TRUE(report) << row.full;
    ASSERT_EQ(report->button != nullptr, row.button) << row.full;
    if (!row.button) continue;
    EXPECT_EQ(report->button->bounds, row.bounds) << row.full;
    // Exact comparison holds because 0.25, 0.5 and 1 have exact binary forms.
    EXPECT_EQ(report->button->alignment, row.alignment) << row.full;
    EXPECT_EQ(report->button->title, row.title) << row.full;
  }
}

TEST(NewsArticlePageReportTest, QueryValuesAreDecoded) {
  // Three values fail to decode, each in its own way: %FF is no valid UTF-8, %zz is not
  // hexadecimal and %2 is cut short. "a" without "=" is dropped, while "=2" is kept under an empty
  // key.
  struct Row {
    const char* query;
    std::map<std::string, std::string> pairs;
  } rows[] = {
      {"a=x+y%20z", {{"a", "x y z"}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"a=%C3%A9", {{"a", "\xC3\xA9"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a&b=1&=2", {{"b", "1"}, {"", "2"}}},
      {"a=%FF&b=%zz&c=%2", {}},
      {"", {}},
      {"k%20=v", {{"k%20", "v"}}},
  };
  for (const Row& row : rows) EXPECT_EQ(NewsArticleParseQueryString(row.query), row.pairs) << row.query;
  // Goes through the whole path with a rectangle written without blanks, and a title whose two
  // blanks are sent once as "+" and once as %20.
  std::optional<Recorded> report = Report("total=1&page=1&full=%7B%7B0,0%7D,%7B9,9%7D%7D%7CRead+the%20rest");
  ASSERT_TRUE(report && report->button);
  EXPECT_EQ(report->button->title, "Read the rest");
}

}  // namespace
