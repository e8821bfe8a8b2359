// Start-page points: the title that follows the page, archiving (what is kept, what is not,
// the earlier class name, damaged offsets) and copies.
#include "startpage/pager/start_page_point.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"

namespace {

sdk::URL U(const char* text) { return sdk::URL::URLWithString(text); }

std::string Heading(const char* key) { return NvxLocalization_getString(key, -1); }

// A failed write is reported with EXPECT because ASSERT macros cannot be used in a function that
// returns a value. The result keeps the base type, so each test casts it down and thereby checks
// which class was decoded.
std::shared_ptr<zarvo::HistoryPoint> RoundTrip(const zarvo::HistoryPoint& point) {
  std::string bytes;
  EXPECT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(point, &bytes));
  return sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(bytes);
}

// A point written under another class name with the start page's keys, as a damaged or an
// earlier archive has it.
class WrittenPoint : public zarvo::HistoryPoint {
 public:
  // The class name given here is what className reports, so one type can stand for an archive of
  // either name.
  WrittenPoint(std::string className, double history, double favorites)
      : className_(std::move(className)), history_(history), favorites_(favorites) {}
  std::string className() const override { return className_; }
  // Writes the raw doubles without the filter that StartPagePoint applies when encoding. NaN,
  // infinity and 1e300 therefore reach the decoder, and the reading side is what gets tested.
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override {
    zarvo::HistoryPoint::encodeWithCoder(coder);
    coder.encodeDouble(history_, kStartPageHistoryOffsetKey);
    coder.encodeDouble(favorites_, kStartPageFavoritesOffsetKey);
  }

 private:
  std::string className_;
  double history_;
  double favorites_;
};

class StartPagePointTest : public testing::Test {
 protected:
  // The temporary home comes first, since the headings are looked up from its bundle. The class
  // names are registered before any test decodes an archive.
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    NvxLocalization_reset();
    StartPagePoint::registerArchiveClass();
  }
  void TearDown() override { NvxLocalization_reset(); }
};

TEST_F(StartPagePointTest, TheTitleFollowsThePage) {
  // Guards the comparisons below: if the lookup merely gave back the key, both sides would hold
  // the same key and the title checks would prove nothing.
  ASSERT_NE(Heading("IDS_HISTORY_HEADING"), "IDS_HISTORY_HEADING") << "the bundle has the history heading";
  StartPagePoint point;
  point.initWithTitle("", U("zarvo:startpage?history"));
  EXPECT_EQ(point.page(), 0);
  EXPECT_EQ(point.title(), Heading("IDS_HISTORY_HEADING"));

  // Setting the page by number must change the URL and the title together.
  point.setPage(2);
  EXPECT_EQ(point.url().absoluteString(), "zarvo:startpage?news");
  EXPECT_EQ(point.title(), Heading("IDS_NUVEX_HEADING"));

  // The earlier client's imported tabs come with an empty title and the Speed Dial URL.
  StartPagePoint imported;
  imported.initWithTitle("", U("zarvo:startpage?favorites"));
  EXPECT_EQ(imported.title(), Heading("IDS_SPEED_DIAL_HEADING"));
  EXPECT_TRUE(imported.isStartPage());
}

TEST_F(StartPagePointTest, ArchivingKeepsURLTitleAndVerticalOffsetsOnly) {
  auto view = std::make_shared<sdk::View>();
  StartPagePoint point(10, 20);
  EXPECT_EQ(point.historyOffset().y, -10) << "a new point shows each page at its top";
  EXPECT_EQ(point.favoritesOffset().y, -20);
  point.initWithTitle("", U("zarvo:startpage?history"));
  // The horizontal values 3 and 4 are non-zero so that their loss in the archive shows. 120.5 and
  // -64 are exact in single precision, so they can be compared for equality afterwards.
  point.setHistoryOffset(sdk::CGPointMake(3, 120.5));
  point.setFavoritesOffset(sdk::CGPointMake(4, -64));
  point.setNewsOffset(sdk::CGPointMake(5, 300));
  point.setLocked(true);
  point.setHighlightView(view);

  // Everything set above that is not archived must come back at its default: the news offset, the
  // lock and the highlight.
  std::shared_ptr<zarvo::HistoryPoint> back = RoundTrip(point);
  auto decoded = std::dynamic_pointer_cast<StartPagePoint>(back);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->className(), "StartPagePoint");
  EXPECT_EQ(decoded->url().absoluteString(), "zarvo:startpage?history");
  EXPECT_EQ(decoded->title(), Heading("IDS_HISTORY_HEADING"));
  EXPECT_EQ(decoded->historyOffset(), sdk::CGPointMake(0, 120.5));
  EXPECT_EQ(decoded->favoritesOffset(), sdk::CGPointMake(0, -64));
  EXPECT_EQ(decoded->newsOffset(), sdk::CGPointZero);
  EXPECT_FALSE(decoded->isLocked());
  EXPECT_EQ(decoded->highlightView(), nullptr);

  // A copy keeps everything, the highlight still weakly.
  auto copy = std::dynamic_pointer_cast<StartPagePoint>(point.copy());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->newsOffset(), sdk::CGPointMake(5, 300));
  EXPECT_TRUE(copy->isLocked());
  EXPECT_EQ(copy->highlightView(), view);
  // This local pointer is the view's last owner, as the point and its copy hold it weakly.
  // Dropping it must empty the copy's highlight.
  view.reset();
  EXPECT_EQ(copy->highlightView(), nullptr) << "the highlight goes with its view";
}

TEST_F(StartPagePointTest, EarlierAndDamagedArchivesDecode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row gives the archived class name, the two offsets as written, and the two expected after
  // reading. A bad value in one offset must not disturb the other: NaN with 7 reads as 0 and 7.
  const struct {
    const char* className;
    double history, favorites;
    double historyRead, favoritesRead;
  } cases[] = {
      {"StartPagePointStandIn", 40, 50, 40, 50},  // kept sessions of the earlier class
      {"StartPagePoint", nan, 7, 0, 7},
      {"StartPagePoint", inf, -inf, 0, 0},
      {"StartPagePoint", 1e300, 0.1, 0, double(0.1f)},  // single precision, as kept
  };
  for (const auto& c : cases) {
    WrittenPoint written(c.className, c.history, c.favorites);
    // The URL names the news page, so every row also checks that damaged offsets leave page and
    // title intact.
    written.initWithTitle("", U("zarvo:startpage?news"));
    auto decoded = std::dynamic_pointer_cast<StartPagePoint>(RoundTrip(written));
    ASSERT_TRUE(decoded) << c.className;
    EXPECT_EQ(decoded->page(), 2);
    EXPECT_EQ(decoded->title(), Heading("IDS_NUVEX_HEADING"));
    EXPECT_EQ(decoded->historyOffset().y, c.historyRead) << c.className << " " << c.history;
    EXPECT_EQ(decoded->favoritesOffset().y, c.favoritesRead) << c.className << " " << c.favorites;
    // Written again, the point is a StartPagePoint.
    EXPECT_EQ(decoded->className(), "StartPagePoint");
  }
}

}  // namespace
