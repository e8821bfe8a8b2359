// The history page's row, day heading and count bubble: where a row puts its parts in
// each of its three states, a long title and a wide count, the animated expand and
// collapse, and what follows a change of skin.
#include "startpage/history/history_cell.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "startpage/history/bubble_view.h"
#include "startpage/history/history_header_view.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/glass/animated_shape_layer.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

// A row opens and shuts in 0.3 s.
constexpr double kExpandSeconds = 0.3;

using sdk::CGRect;
using sdk::CGRectMake;

// A skin whose row colours differ from the default's.
class GreenRowsSkin : public DefaultSkin {
 public:
  using DefaultSkin::DefaultSkin;
  // Text, bubble and heading get three different colours, so a part that took the wrong one would
  // fail its check.
  std::shared_ptr<sdk::Color> startPagePrimaryTextColor() const override { return sdk::Color::greenColor(); }
  std::shared_ptr<sdk::Color> startPageHistoryBubbleBackgroundColor() const override { return sdk::Color::blueColor(); }
  std::shared_ptr<sdk::Color> historyHeaderColor() const override { return sdk::Color::redColor(); }
  std::shared_ptr<sdk::Font> headerFont() const override { return FontZarvo::openSansWithSize(30); }
};
class GreenRowsTheme : public Theme {
 public:
  // The skin is made once and handed out by skin(), so each read gives the same object.
  GreenRowsTheme() : Theme("Green rows", "Test", nullptr), skin_(DefaultSkin::make<GreenRowsSkin>()) {}
  std::shared_ptr<Skin> skin() const override { return skin_; }

 private:
  std::shared_ptr<Skin> skin_;
};

bool SameColor(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  // A missing colour compares as different, even against another missing one, so two nulls cannot
  // pass as a match.
  return a && b && a->isEqual(*b);
}

void ExpectRect(const CGRect& got, const CGRect& want, const char* what) {
  // These are EXPECTs, so one bad rectangle reports each side that is off, labelled with what.
  EXPECT_DOUBLE_EQ(got.origin.x, want.origin.x) << what;
  EXPECT_DOUBLE_EQ(got.origin.y, want.origin.y) << what;
  EXPECT_DOUBLE_EQ(got.size.width, want.size.width) << what;
  EXPECT_DOUBLE_EQ(got.size.height, want.size.height) << what;
}

class HistoryCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    FontZarvo::loadCustomFonts();
    scene_ = std::make_unique<sdk_test::TestScene>();
  }
  void TearDown() override {
    // The gallery model is a shared instance that outlives the test; a theme left in place would
    // colour the rows of later tests.
    ThemeGalleryModel::instance()->setCurrentTheme(ThemeGalleryModel::defaultTheme());
    scene_.reset();
  }

  // A row of the page's width, in the window, laid out.
  std::shared_ptr<HistoryCell> Row(bool group, bool expanded, const std::string& title = "Title", int64_t column = 40) {
    auto cell = std::make_shared<HistoryCell>(CGRectMake(0, 0, 320, 44));
    scene_->window()->addSubview(cell);
    cell->setTimestampWidth(column);
    cell->titleLabel()->setText(title);
    cell->subtitleLabel()->setText("https://example.test/");
    cell->setIsGroup(group);
    if (group)
      cell->countLabel()->setText("3");
    else
      cell->timeLabel()->setText("10:33");
    // The call without animation leaves layout to the caller, hence the explicit request and
    // layoutIfNeeded after it. The request is also needed when expanded is false, since that
    // returns early.
    cell->setExpanded(expanded);
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    return cell;
  }

  std::string home_;
  std::unique_ptr<sdk_test::TestScene> scene_;
};

TEST_F(HistoryCellTest, EachStatePlacesItsPartsFromTheTimeColumn) {
  // Column 40: the text starts at 70, the time ends at 60, the bubble is centred on (40, 22).
  const std::shared_ptr<Skin> skin = Skin::current();
  // visible is the alpha shared by the address, the time, the separator and the count, which fade
  // together when a group expands.
  struct Case {
    const char* name;
    bool group, expanded;
    double titleY, visible, bubbleVisible;
  } cases[] = {
      {"visit", false, false, 5, 1, 0},
      {"collapsed group", true, false, 5, 1, 1},
      {"expanded group", true, true, 15, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = Row(c.group, c.expanded);
    const CGRect title = cell->titleContainer()->frame();
    EXPECT_EQ(title.origin.x, 70);
    EXPECT_EQ(title.origin.y, c.titleY);
    // The width is 320 - 70 - 20 = 230. The frame is the same in all three states because
    // expanding changes only the address's alpha.
    ExpectRect(cell->subtitleLabel()->frame(), CGRectMake(70, 20, 230, 16), "subtitle");
    EXPECT_EQ(sdk::CGRectGetMaxX(cell->timeLabel()->frame()), 60);
    // The time's bottom follows the title's, so it is compared with the title's frame and not with
    // a fixed number that would depend on the font.
    EXPECT_EQ(sdk::CGRectGetMaxY(cell->timeLabel()->frame()), sdk::CGRectGetMaxY(title));
    EXPECT_EQ(cell->subtitleLabel()->alpha(), c.visible);
    EXPECT_EQ(cell->timeLabel()->alpha(), c.visible);
    EXPECT_EQ(cell->separator()->alpha(), c.visible);
    // Hiding depends on the kind of row alone, so an expanded group's count is not hidden although
    // its alpha is 0.
    EXPECT_EQ(cell->bubble()->isHidden(), !c.group);
    EXPECT_EQ(cell->countLabel()->isHidden(), !c.group);
    EXPECT_EQ(cell->countLabel()->alpha(), c.visible);
    EXPECT_TRUE(SameColor(cell->titleLabel()->textColor(), c.expanded ? skin->startPageHistoryBubbleExpandedTextColor()
                                                                      : skin->startPagePrimaryTextColor()));
    EXPECT_EQ(cell->titleLabel()->font()->fontName(), c.group ? "OpenSans-Bold" : "OpenSans-Semibold");
    if (c.expanded) {
      // The bubble wraps the title, 12.5 points out on each side, 25 high around its middle.
      ExpectRect(cell->bubble()->frame(), CGRectMake(57.5, sdk::CGRectGetMidY(title) - 12.5, title.size.width + 25, 25),
                 "expanded bubble");
      // As a double, 0.95f is not equal to 0.95, so this holds for an alpha kept in single
      // precision.
      EXPECT_DOUBLE_EQ(cell->bubble()->alpha(), 0.95f);
      EXPECT_EQ(cell->countLabel()->frame().origin.x, 57.5 + 4);
    } else {
      // A visit is checked here too: its bubble is hidden but still laid out. With c = 70 the left
      // edge is 35 + 5 - 15 = 25 and the top 22 - 15 = 7.
      ExpectRect(cell->bubble()->frame(), CGRectMake(25, 7, 30, 30), "bubble");
      ExpectRect(cell->countLabel()->frame(), CGRectMake(29, 11, 22, 22), "count");
    }
  }
}

TEST_F(HistoryCellTest, ALongTitleIsCutToTheTextColumnAndTheBubbleWrapsTheCut) {
  auto cell = Row(true, true, std::string(200, 'W'), 40);
  // The 200 wide letters need far more than the 230 points left for text, so the limit and not the
  // measured title sets the width; the bubble adds 12.5 on each side.
  EXPECT_EQ(cell->titleContainer()->frame().size.width, 320 - 70 - 20);
  EXPECT_EQ(cell->bubble()->frame().size.width, 230 + 25);
  EXPECT_EQ(cell->bubble()->frame().origin.x, 70 - 12.5);

  // A wider time column moves everything right and lays the row out again.
  cell->setTimestampWidth(60);
  // No setNeedsLayout is called here: the changed width must have asked for it, or the frames
  // would stay at 70. The new c is 60 + 30 = 90, which leaves 210 for the title.
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->titleContainer()->frame().origin.x, 90);
  EXPECT_EQ(cell->titleContainer()->frame().size.width, 320 - 90 - 20);
}

TEST_F(HistoryCellTest, AWideCountShrinksDownToOneTenthBeforeItIsCut) {
  auto cell = Row(true, false);
  // The count's box is 22 points wide. One digit fits at full size, four must shrink, and 35
  // digits would need less than a tenth, so they stop at the minimum. The 1e-6 margins make the
  // middle case strictly between the two limits although the checks allow equality.
  struct Case {
    const char* count;
    double minScale, maxScale;
  } cases[] = {{"7", 1, 1}, {"1234", 0.1 + 1e-6, 1 - 1e-6}, {"12345678901234567890123456789012345", 0.1, 0.1}};
  for (const Case& c : cases) {
    cell->countLabel()->setText(c.count);
    const sdk::LabelLayout laid = cell->countLabel()->layoutInRect(cell->countLabel()->bounds());
    EXPECT_GE(laid.fontScale, c.minScale) << c.count;
    EXPECT_LE(laid.fontScale, c.maxScale) << c.count;
  }
}

TEST_F(HistoryCellTest, AnAnimatedChangeCrossFadesTheTitleAndEndsInTheLastState) {
  auto cell = Row(true, false);
  const CGRect collapsed = cell->bubble()->frame();

  // The row is already collapsed, so setExpanded returns before it adds the fade.
  cell->setExpanded(false, true);
  EXPECT_EQ(cell->titleLabel()->layer()->animationForKey("textCrossfade"), nullptr) << "the present state: nothing";

  cell->setExpanded(true, true);
  EXPECT_TRUE(cell->isExpanded());
  EXPECT_NE(cell->titleLabel()->layer()->animationForKey("textCrossfade"), nullptr);
  // The bubble's centre differs between the two states, so setting its frame inside the animation
  // block has to leave a position animation on its layer.
  EXPECT_NE(cell->bubble()->layer()->animationForKey("position"), nullptr) << "the bubble moves with the row";
  EXPECT_FALSE(cell->bubble()->animateSizeChanges()) << "only inside the animation";
  EXPECT_EQ(cell->titleContainer()->frame().origin.y, 15) << "the model is there at once";

  sdk_test::advance(0.1);
  // Three changes with no time between them, begun a third of the way into the first one. The last
  // is a collapse, so whatever the earlier animations leave behind must not win.
  cell->setExpanded(false, true);
  cell->setExpanded(true, true);
  cell->setExpanded(false, true);
  // Counted from the last change, 0.4 s is longer than its 0.3 s.
  sdk_test::advance(kExpandSeconds + 0.1);
  EXPECT_FALSE(cell->isExpanded());
  ExpectRect(cell->bubble()->frame(), collapsed, "back to the circle");
  EXPECT_EQ(cell->titleContainer()->frame().origin.y, 5);
  EXPECT_EQ(cell->subtitleLabel()->alpha(), 1);
  EXPECT_EQ(cell->titleLabel()->layer()->animationForKey("textCrossfade"), nullptr) << "removed when done";
}

TEST_F(HistoryCellTest, TheBubbleStretchesWithTheRowAndEndsInTheLastState) {
  auto cell = Row(true, false, "a-rather-long-host.test");
  // The outline on screen, in the bubble's own coordinates.
  auto shown = [&] {
    // The presentation layer holds what is on screen in mid-animation; the layer itself already
    // has the final path as soon as the change is made.
    const auto* layer = static_cast<const sdk::CAShapeLayer*>(cell->bubble()->layer()->presentationLayer());
    return layer && layer->path() ? layer->path()->boundingBox() : sdk::CGRectNull;
  };
  // One frame passes first so that there is a drawn state to read.
  sdk_test::advance(1.0 / 60);
  ExpectRect(shown(), CGRectMake(0, 0, 30, 30), "a circle round the count");

  cell->setExpanded(true, true);
  // The frame holds its final value at once, so this is the width the outline is heading for.
  const double wide = cell->bubble()->frame().size.width;
  // The checks below need room between the circle's 30 and the final width; without it they would
  // mean nothing, so the test stops here.
  ASSERT_GT(wide, 60) << "the capsule wraps the title";
  // At 0.15 s the width must be between 30 and wide and the height between 25 and 30, which shows
  // that the outline itself morphs.
  sdk_test::advance(kExpandSeconds / 2);
  const CGRect half = shown();
  EXPECT_GT(half.size.width, 30) << "on its way";
  EXPECT_LT(half.size.width, wide);
  EXPECT_GT(half.size.height, 25);
  EXPECT_LT(half.size.height, 30);
  // The length is the row's own: still moving a little before it, in place right after.
  sdk_test::advance(kExpandSeconds / 2 - 0.05);
  EXPECT_LT(shown().size.width, wide) << "still on its way just before the end";
  sdk_test::advance(0.05 + 2.0 / 60);
  ExpectRect(shown(), CGRectMake(0, 0, wide, 25), "the capsule in place");

  // Open and shut at once: the circle it ends with.
  cell->setExpanded(false, true);
  sdk_test::advance(0.05);
  // Each change comes 0.05 s after the one before, so it interrupts a morph that is still near its
  // start.
  cell->setExpanded(true, true);
  sdk_test::advance(0.05);
  cell->setExpanded(false, true);
  sdk_test::advance(kExpandSeconds + 0.1);
  ExpectRect(shown(), CGRectMake(0, 0, 30, 30), "back to the circle");
  EXPECT_FALSE(cell->bubble()->animateSizeChanges());
}

TEST_F(HistoryCellTest, TheBubbleIsACapsuleBuiltAgainOnlyForANewSize) {
  auto bubble = std::make_shared<BubbleView>(CGRectMake(0, 0, 30, 30));
  const auto circle = bubble->shapeLayer()->path();
  ASSERT_NE(circle, nullptr);
  ExpectRect(circle->boundingBox(), CGRectMake(0, 0, 30, 30), "a circle in the square");

  bubble->setFrame(CGRectMake(50, 8, 30, 30));
  // The pointers are compared, not the shapes: a path built again with the same outline would
  // fail.
  EXPECT_EQ(bubble->shapeLayer()->path(), circle) << "moved, same size: the same path";

  bubble->setFrame(CGRectMake(0, 0, 100, 25));
  const auto capsule = bubble->shapeLayer()->path();
  ASSERT_NE(capsule, circle);
  ExpectRect(capsule->boundingBox(), CGRectMake(0, 0, 100, 25), "a capsule");
  // Every point drawn to lies on the outline: the straight edges at y 0 and 25 between
  // x 12.5 and 87.5, and semicircles of radius 12.5 round (12.5, 12.5) and (87.5, 12.5).
  int onTop = 0;
  for (const sdk::CGPathElement& element : capsule->elements()) {
    // Closing the subpath has no point of its own to check.
    if (element.type == sdk::kCGPathElementCloseSubpath) continue;
    // A curve lists its two control points first, and those lie off the outline; its end point is
    // at index 2. Moves and lines have their one point at index 0.
    const sdk::CGPoint p = element.points[element.type == sdk::kCGPathElementAddCurveToPoint ? 2 : 0];
    // The arcs' ends at x 12.5 and 87.5 count as part of the straight edges, where y has to be
    // exactly 0 or 25.
    if (p.x >= 12.5 && p.x <= 87.5) {
      EXPECT_TRUE(p.y == 0 || p.y == 25) << p.x << "," << p.y;
    } else {
      const double cx = p.x < 12.5 ? 12.5 : 87.5;
      // Beyond the straight part, the distance to the nearer centre must equal the radius. The
      // tolerance allows for rounding in the arc's computed points.
      EXPECT_NEAR(std::hypot(p.x - cx, p.y - 12.5), 12.5, 1e-9) << p.x << "," << p.y;
    }
    if (element.type == sdk::kCGPathElementAddLineToPoint && p.x == 87.5 && p.y == 0) ++onTop;
  }
  // At least one and not exactly one, since an arc may itself begin with a line to its start,
  // which here is the same point.
  EXPECT_GE(onTop, 1) << "the top edge is a straight line";
}

TEST_F(HistoryCellTest, ASkinChangeRecoloursRowsAndBubblesAndHeadersKeepTheirFont) {
  auto cell = Row(true, false);
  auto header = std::make_shared<HistoryHeaderView>(CGRectMake(0, 0, 320, 36));
  // Kept from before the skin change, to be compared by identity at the end.
  const std::shared_ptr<sdk::Font> font = header->label()->font();
  ASSERT_NE(font, nullptr);
  const double p = font->pointSize();
  // The heading is inset 20 on each side, 320 - 40 = 280, and is as high as the font's point size,
  // ending 6 above the bottom: a 12-point font would start at y = 18.
  ExpectRect(header->label()->frame(), CGRectMake(20, 36 - 6 - p, 280, p), "heading");
  header->setTitle("TODAY");
  EXPECT_EQ(header->label()->text(), "TODAY");
  EXPECT_EQ(header->title(), "TODAY");

  ThemeGalleryModel::instance()->setCurrentTheme(std::make_shared<GreenRowsTheme>());
  // The row and its bubble each observe this notification for themselves. The colours are checked
  // with no layout in between, so they have to come from the observers.
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_TRUE(SameColor(cell->titleLabel()->textColor(), sdk::Color::greenColor()));
  EXPECT_TRUE(SameColor(cell->timeLabel()->textColor(), sdk::Color::greenColor()));
  // The bubble's size has not changed, so this also shows that the fill is renewed when the
  // outline is not.
  EXPECT_TRUE(SameColor(cell->bubble()->shapeLayer()->fillColor(), sdk::Color::blueColor()));
  EXPECT_TRUE(SameColor(header->label()->textColor(), sdk::Color::redColor()));
  // The new skin offers a 30-point heading font, so a header that read its font again would hold a
  // different object.
  EXPECT_EQ(header->label()->font(), font) << "the font read when the header was made";
}

}  // namespace
