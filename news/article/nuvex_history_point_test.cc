// Article history points: the index read from "nuvex:/view/<n>" (the path is outside
// input), the title that follows the article, the copies, and the saved sessions that
// never keep them.
#include "news/article/nuvex_history_point.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "browser/model/history.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/keyed_archive.h"

namespace {

// Answers titles from a map and counts the lookups, so a test can prove that a call asked for no
// title at all.
class Titles : public NuvexArticleTitleSource {
 public:
  std::optional<std::string> articleTitleAtIndex(uint32_t index) override {
    ++asked;
    auto found = titles.find(index);
    if (found == titles.end()) return std::nullopt;
    return found->second;
  }
  std::map<uint32_t, std::string> titles;
  int asked = 0;
};

class NuvexHistoryPointTest : public testing::Test {
 protected:
  void SetUp() override { NvxLocalization_reset(); }
  void TearDown() override { NvxLocalization_reset(); }

  // Builds a point through initWithTitle, as a tab would. The default title "given" is a marker:
  // it must not show up in a point, since initialization replaces it with the article's title or
  // the heading.
  std::shared_ptr<NuvexHistoryPoint> Point(const std::string& url, const std::string& title = "given") {
    auto point = std::make_shared<NuvexHistoryPoint>(titles_);
    point->initWithTitle(title, sdk::URL::URLWithString(url));
    return point;
  }

  std::shared_ptr<Titles> titles_ = std::make_shared<Titles>();
};

TEST_F(NuvexHistoryPointTest, IndexComesFromTheNumberAfterTheViewPrefix) {
  // The minus sign in "-3" is neither skipped nor a digit, so that row ends with no digits and
  // index 0, unlike "7abc", which stops after the 7.
  struct Row {
    const char* url;
    uint32_t index;
  } rows[] = {
      {"nuvex:/view/12", 12},
      {"nuvex:/view/0", 0},
      {"nuvex:/view/7abc", 7},                 // the number the text starts with
      {"nuvex:/view/2147483647", 2147483647},  // the largest index
      {"nuvex:/view/2147483648", 0},           // 2^31: no wrap into a small or negative index
      {"nuvex:/view/99999999999999999999999", 0},
      {"nuvex:/view/-3", 0},
      {"nuvex:/view/", 0},                     // nothing after the prefix
      {"nuvex:/view", 0},                      // shorter than the prefix
      {"nuvex:/", 0},
      {"nuvex:/view/abc", 0},
      {"nuvex:/xxxx/5", 5},                    // only the prefix's length counts
  };
  // Each URL is parsed twice, once by the static function and once through a point's
  // initialization, so both ways must agree.
  for (const Row& row : rows) {
    EXPECT_EQ(NuvexHistoryPoint::indexFromURL(sdk::URL::URLWithString(row.url)), row.index) << row.url;
    EXPECT_EQ(Point(row.url)->index(), row.index) << row.url;
  }
}

TEST_F(NuvexHistoryPointTest, APointKeepsItsURLAndStartsAtPageZeroWithTheArticlesTitle) {
  titles_->titles[12] = "Twelve";
  std::shared_ptr<NuvexHistoryPoint> point = Point("nuvex:/view/12");
  EXPECT_EQ(point->index(), 12u);
  EXPECT_EQ(point->page(), 0u);
  EXPECT_EQ(point->url().absoluteString(), "nuvex:/view/12");
  EXPECT_EQ(point->title(), "Twelve") << "the given title is replaced";
  EXPECT_TRUE(point->isNuvex());
  EXPECT_TRUE(point->isInternal());

  point->setTitle("another");
  EXPECT_EQ(point->title(), "Twelve") << "the title follows the article only";
}

TEST_F(NuvexHistoryPointTest, AGoneArticleOrNoFeedShowsTheNewsHeading) {
  std::string heading = NvxLocalization_getString(kNuvexHeadingKey, -1);
  ASSERT_FALSE(heading.empty());
  EXPECT_EQ(Point("nuvex:/view/3")->title(), heading);

  // With no source the weak pointer is empty, which must end in the same heading as a source that
  // does not know the article.
  auto orphan = std::make_shared<NuvexHistoryPoint>();
  orphan->initWithTitle("given", sdk::URL::URLWithString("nuvex:/view/3"));
  EXPECT_EQ(orphan->title(), heading);
}

TEST_F(NuvexHistoryPointTest, ANewIndexRewritesURLAndTitleTheSameIndexChangesNothing) {
  titles_->titles[4] = "Four";
  titles_->titles[5] = "Five";
  // The "?x" makes a rewrite visible: a URL rebuilt from index 4 would lose it.
  std::shared_ptr<NuvexHistoryPoint> point = Point("nuvex:/view/4?x");
  int asked = titles_->asked;

  // The source now has another title for the same index, so a needless lookup would show in the
  // title as well as in the counter.
  titles_->titles[4] = "Four again";
  point->setIndex(4);
  EXPECT_EQ(point->url().absoluteString(), "nuvex:/view/4?x");
  EXPECT_EQ(point->title(), "Four");
  EXPECT_EQ(titles_->asked, asked);

  point->setIndex(5);
  EXPECT_EQ(point->url().absoluteString(), "nuvex:/view/5");
  EXPECT_EQ(point->title(), "Five");

  // Through the base class, as a tab's history changes its entry.
  std::shared_ptr<zarvo::HistoryPoint> base = point;
  // The index goes from 5 back to 4, a real change, so the title is looked up again and the newer
  // "Four again" appears.
  base->setUrl(sdk::URL::URLWithString("nuvex:/view/4"));
  EXPECT_EQ(point->index(), 4u);
  EXPECT_EQ(base->title(), "Four again");
  base->setTitle("typed");
  EXPECT_EQ(base->title(), "Four again");
}

TEST_F(NuvexHistoryPointTest, ACopyKeepsIndexPageAndTitleSource) {
  titles_->titles[8] = "Eight";
  titles_->titles[9] = "Nine";
  std::shared_ptr<NuvexHistoryPoint> point = Point("nuvex:/view/8");
  // A page other than the default 0, so a copy that forgot the page would fail.
  point->setPage(2);
  auto copy = std::dynamic_pointer_cast<NuvexHistoryPoint>(point->copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->index(), 8u);
  EXPECT_EQ(copy->page(), 2u);
  EXPECT_EQ(copy->title(), "Eight");
  // Moving the copy shows two things: it kept the title source, since it finds "Nine", and it
  // shares no index with the original, which stays at 8.
  copy->setIndex(9);
  EXPECT_EQ(copy->title(), "Nine");
  EXPECT_EQ(point->index(), 8u);
}

TEST_F(NuvexHistoryPointTest, SavedHistoriesLeaveArticlePointsOut) {
  zarvo::History history;
  auto web = std::make_shared<zarvo::HistoryPoint>();
  web->initWithTitle("Web", sdk::URL::URLWithString("http://example.com/"));
  history.add(web);
  std::shared_ptr<NuvexHistoryPoint> article = Point("nuvex:/view/2");
  history.add(article);
  // The article is made the present entry too, so the archive must leave it out both of the list
  // and as the current position.
  history.setPresent(article);
  EXPECT_FALSE(article->canEncodeObject());

  sdk::KeyedArchiver coder;
  coder.encodeObject(history, "history");
  std::string bytes;
  ASSERT_TRUE(coder.finishEncoding(&bytes));
  // The raw bytes are searched for the class name and the URL scheme, which catches a leftover
  // that decoding alone would pass over silently.
  EXPECT_EQ(bytes.find(kNuvexHistoryPointClassName), std::string::npos);
  EXPECT_EQ(bytes.find("nuvex:"), std::string::npos);
  std::optional<sdk::KeyedUnarchiver> reader = sdk::KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(reader);
  std::shared_ptr<zarvo::History> back = reader->decodeObjectOfClass<zarvo::History>("history");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->length(), 1u);
  EXPECT_EQ(back->timeline()[0]->url().absoluteString(), "http://example.com/");

  // An archive that names the class brings no point back either.
  std::string single;
  // Here the point is archived as the root object, without a History around it to leave it out.
  // Archiving succeeds, and it is the decoding that must give null.
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*article, &single));
  EXPECT_EQ(sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(single), nullptr);
}

}  // namespace
