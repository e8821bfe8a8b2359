// Paths: the elements each call adds, figures begun where none is open, arcs that end
// where their angles say, and bounding boxes.
#include <cmath>

#include <gtest/gtest.h>

#include "sdk/graphics/cg_path.h"

namespace sdk {
namespace {

CGPoint LastPoint(const CGPath& path) {
  const CGPathElement& e = path.elements().back();
  int n = e.type == kCGPathElementAddCurveToPoint ? 2 : e.type == kCGPathElementAddQuadCurveToPoint ? 1 : 0;
  return e.points[n];
}

TEST(CGPathTest, DrawingWithoutAnOpenFigureBeginsOneThere) {
  CGPath path;
  path.addLineToPoint(3, 4);
  ASSERT_EQ(path.elements().size(), 2u);
  EXPECT_EQ(path.elements()[0].type, kCGPathElementMoveToPoint);
  EXPECT_EQ(path.elements()[0].points[0], CGPointMake(3, 4));
  path.closeSubpath();
  path.closeSubpath();  // nothing open: nothing added
  EXPECT_EQ(path.elements().size(), 3u);
  CGPath empty;
  empty.closeSubpath();
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(CGRectIsNull(empty.boundingBox()));
}

TEST(CGPathTest, ArcsEndWhereTheirAnglesSayTheShortOrLongWay) {
  struct Row {
    double start, end;
    bool clockwise;
    size_t curves;  // quarter turns or less each
  } rows[] = {
      {0, M_PI / 2, false, 1},    {0, M_PI / 2, true, 3},  {0, 2 * M_PI, false, 4},
      {M_PI, 0, true, 2},         {0, -M_PI / 4, false, 4},
  };
  for (const Row& row : rows) {
    CGPath path;
    path.addArc(10, 20, 5, row.start, row.end, row.clockwise);
    EXPECT_EQ(path.elements().size(), row.curves + 1) << row.start << " " << row.end << " " << row.clockwise;
    EXPECT_NEAR(path.elements()[0].points[0].x, 10 + 5 * std::cos(row.start), 1e-9);
    CGPoint end = LastPoint(path);
    EXPECT_NEAR(end.x, 10 + 5 * std::cos(row.end), 1e-9);
    EXPECT_NEAR(end.y, 20 + 5 * std::sin(row.end), 1e-9);
  }
  // A quarter arc stays on its circle halfway: the cubic's middle is within 0.03% of
  // the radius.
  CGPath quarter;
  quarter.addArc(0, 0, 100, 0, M_PI / 2, false);
  const CGPathElement& c = quarter.elements()[1];
  CGPoint p0 = quarter.elements()[0].points[0];
  double mx = (p0.x + 3 * c.points[0].x + 3 * c.points[1].x + c.points[2].x) / 8;
  double my = (p0.y + 3 * c.points[0].y + 3 * c.points[1].y + c.points[2].y) / 8;
  EXPECT_NEAR(std::hypot(mx, my), 100, 0.03);
}

TEST(CGPathTest, RoundedRectanglesLimitTheirRadiiAndBoxesHoldEveryPoint) {
  CGPath round = CGPath::pathWithRoundedRect(CGRectMake(0, 0, 40, 10), 50);
  EXPECT_EQ(round.boundingBox(), CGRectMake(0, 0, 40, 10));
  // A radius of half the short side: the straight top runs from x 5 to 35.
  EXPECT_EQ(round.elements()[0].points[0], CGPointMake(5, 0));
  EXPECT_EQ(round.elements()[1].points[0], CGPointMake(35, 0));
  EXPECT_EQ(CGPath::pathWithRoundedRect(CGRectMake(1, 2, 3, 4), 0), CGPath::pathWithRect(CGRectMake(1, 2, 3, 4)));
  CGPath moved;
  moved.addPath(CGPath::pathWithEllipseInRect(CGRectMake(0, 0, 10, 20)), CGAffineTransformMakeTranslation(5, 5));
  EXPECT_EQ(moved.boundingBox(), CGRectMake(5, 5, 10, 20));
}

}  // namespace
}  // namespace sdk
