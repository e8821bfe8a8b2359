// Frames under transforms and anchor points, conversions between views and un-projection
// under perspective, checked against the formulas worked out here by hand: a point q of
// a layer lands in its superlayer at position + T(q - anchorInBounds), followed there by
// the superlayer's sublayer transform about its own anchor and the division by w.
#include "sdk/graphics/geometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/layer.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-9;

::testing::AssertionResult Near(CGPoint a, CGPoint b) {
  if (std::abs(a.x - b.x) <= kTolerance && std::abs(a.y - b.y) <= kTolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << StringFromCGPoint(a) << " is not " << StringFromCGPoint(b);
}

::testing::AssertionResult Near(const CGRect& a, const CGRect& b) {
  if (Near(a.origin, b.origin) && Near(CGPoint{a.size.width, a.size.height}, CGPoint{b.size.width, b.size.height}))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << StringFromCGRect(a) << " is not " << StringFromCGRect(b);
}

// The box of the points.
CGRect BoxOf(std::initializer_list<CGPoint> points) {
  CGPoint first = *points.begin();
  double minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
  for (CGPoint p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// The formula for one step up, for 2D transforms: q in the view's bounds to the
// superview's bounds.
CGPoint Up(CGPoint q, CGRect bounds, CGPoint anchor, CGPoint position, double a, double b, double c, double d) {
  double x = q.x - (bounds.origin.x + anchor.x * bounds.size.width);
  double y = q.y - (bounds.origin.y + anchor.y * bounds.size.height);
  return {position.x + a * x + c * y, position.y + b * x + d * y};
}

TEST(LayerGeometryTest, FrameIsTheBoxOfTheTransformedBoundsAroundTheAnchor) {
  struct Case {
    const char* name;
    CGSize size;
    CGPoint anchor, position;
    CGAffineTransform transform;
    CGRect expected;  // worked out by hand
  } cases[] = {
      {"plain", {100, 50}, {0.5, 0.5}, {160, 100}, CGAffineTransformIdentity, CGRectMake(110, 75, 100, 50)},
      {"top anchor", {100, 50}, {0.5, 0}, {160, 100}, CGAffineTransformIdentity, CGRectMake(110, 100, 100, 50)},
      {"scaled about the top centre",
       {100, 50},
       {0.5, 0},
       {160, 100},
       CGAffineTransformMakeScale(2, 2),
       CGRectMake(60, 100, 200, 100)},
      {"shrunk about a corner",
       {100, 50},
       {1, 1},
       {300, 200},
       CGAffineTransformMakeScale(0.5, 0.25),
       CGRectMake(250, 187.5, 50, 12.5)},
      {"quarter turn about the centre",
       {100, 50},
       {0.5, 0.5},
       {160, 100},
       CGAffineTransformMakeRotation(kPi / 2),
       CGRectMake(135, 50, 50, 100)},
      {"quarter turn about the top left",
       {100, 50},
       {0, 0},
       {0, 0},
       CGAffineTransformMakeRotation(kPi / 2),
       CGRectMake(-50, 0, 50, 100)},
      {"translated", {10, 10}, {0.5, 0.5}, {5, 5}, CGAffineTransformMakeTranslation(7, -3), CGRectMake(7, -3, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = CALayer::layer();
    layer->setBounds(CGRectMake(0, 0, c.size.width, c.size.height));
    layer->setAnchorPoint(c.anchor);
    layer->setPosition(c.position);
    layer->setAffineTransform(c.transform);
    EXPECT_TRUE(Near(layer->frame(), c.expected));
  }

  // An eighth of a turn: the box of the four corners, from the formula.
  auto layer = CALayer::layer();
  layer->setBounds(CGRectMake(0, 0, 100, 50));
  layer->setAnchorPoint({0.25, 0.75});
  layer->setPosition({40, 60});
  const double t = kPi / 4, cs = std::cos(t), sn = std::sin(t);
  layer->setAffineTransform(CGAffineTransformMakeRotation(t));
  auto up = [&](CGPoint q) { return Up(q, layer->bounds(), layer->anchorPoint(), layer->position(), cs, sn, -sn, cs); };
  EXPECT_TRUE(Near(layer->frame(), BoxOf({up({0, 0}), up({100, 0}), up({0, 50}), up({100, 50})})));
}

TEST(LayerGeometryTest, SettingTheFrameUnderATransformSetsBoundsBackThroughIt) {
  auto view = std::make_shared<View>(CGRectMake(0, 0, 100, 50));
  view->layer()->setAnchorPoint({0.5, 0});
  view->setTransform(CGAffineTransformMakeScale(2, 4));
  view->setFrame(CGRectMake(10, 20, 200, 400));
  EXPECT_EQ(view->bounds().size, CGSizeMake(100, 100)) << "size divided by the scale";
  EXPECT_TRUE(Near(view->center(), CGPointMake(110, 20))) << "the anchor's place in the frame";
  EXPECT_TRUE(Near(view->frame(), CGRectMake(10, 20, 200, 400)));

  // A quarter turn swaps the sides.
  view->setTransform(CGAffineTransformMakeRotation(kPi / 2));
  view->setFrame(CGRectMake(0, 0, 30, 80));
  EXPECT_NEAR(view->bounds().size.width, 80, kTolerance);
  EXPECT_NEAR(view->bounds().size.height, 30, kTolerance);
  EXPECT_TRUE(Near(view->frame(), CGRectMake(0, 0, 30, 80)));

  // A transform that flattens the view keeps its size and moves it only.
  view->setTransform(CGAffineTransformMakeScale(0, 1));
  view->setFrame(CGRectMake(5, 6, 7, 8));
  EXPECT_NEAR(view->bounds().size.width, 80, kTolerance);
  EXPECT_NEAR(view->frame().origin.x, 5, kTolerance);
  EXPECT_NEAR(view->frame().origin.y, 6, kTolerance);
}

TEST(LayerGeometryTest, PointsAndRectsConvertThroughEveryTransformOnTheWay) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 320, 480));
  auto a = std::make_shared<View>(CGRectMake(0, 0, 200, 100));
  auto b = std::make_shared<View>(CGRectMake(20, 30, 50, 40));
  auto c = std::make_shared<View>(CGRectMake(250, 400, 40, 40));
  root->addSubview(a);
  a->addSubview(b);
  root->addSubview(c);

  // a: scrolled by (10, 20), anchored at a third of its width, turned and stretched.
  a->setBounds(CGRectMake(10, 20, 200, 100));
  a->layer()->setAnchorPoint({1.0 / 3, 0.5});
  a->setCenter({160, 200});
  const double ta = 0.5;
  CGAffineTransform ma =
      CGAffineTransformConcat(CGAffineTransformMakeScale(1.5, 0.5), CGAffineTransformMakeRotation(ta));
  a->setTransform(ma);
  // b: turned the other way about its top-left corner.
  b->layer()->setAnchorPoint({0, 0});
  b->setCenter({20, 30});
  const double tb = -0.8;
  CGAffineTransform mb = CGAffineTransformMakeRotation(tb);
  b->setTransform(mb);

  auto upB = [&](CGPoint q) { return Up(q, b->bounds(), {0, 0}, b->center(), mb.a, mb.b, mb.c, mb.d); };
  auto upA = [&](CGPoint q) { return Up(q, a->bounds(), {1.0 / 3, 0.5}, a->center(), ma.a, ma.b, ma.c, ma.d); };

  for (CGPoint q : {CGPoint{0, 0}, CGPoint{50, 40}, CGPoint{12.5, -7}}) {
    CGPoint inRoot = upA(upB(q));
    EXPECT_TRUE(Near(b->convertPointToView(q, root.get()), inRoot));
    EXPECT_TRUE(Near(b->convertPointToView(q, nullptr), inRoot)) << "null: the root of a tree in no window";
    EXPECT_TRUE(Near(root->convertPointToView(inRoot, b.get()), q));
    EXPECT_TRUE(Near(b->convertPointFromView(inRoot, root.get()), q));
    // Across branches: up from b, then down into c (plain, at 250-270 by 400-420).
    EXPECT_TRUE(Near(b->convertPointToView(q, c.get()), CGPointMake(inRoot.x - 250, inRoot.y - 400)));
  }

  // Rectangles: the box of the converted corners.
  CGRect r = CGRectMake(5, 5, 20, 10);
  auto up = [&](CGPoint q) { return upA(upB(q)); };
  CGRect box = BoxOf({up({5, 5}), up({25, 5}), up({5, 15}), up({25, 15})});
  EXPECT_TRUE(Near(b->convertRectToView(r, root.get()), box));
  EXPECT_TRUE(Near(root->convertRectFromView(r, b.get()), box));
}

TEST(LayerGeometryTest, ViewsOfDifferentWindowsConvertThroughTheScreen) {
  auto w1 = std::make_shared<Window>(CGRectMake(0, 0, 320, 568));
  auto w2 = std::make_shared<Window>(CGRectMake(100, 200, 200, 200));
  auto v1 = std::make_shared<View>(CGRectMake(10, 10, 50, 50));
  auto v2 = std::make_shared<View>(CGRectMake(5, 5, 50, 50));
  w1->addSubview(v1);
  w2->addSubview(v2);
  EXPECT_TRUE(Near(v1->convertPointToView({0, 0}, v2.get()), CGPointMake(10 - 105, 10 - 205)));
  EXPECT_TRUE(Near(v2->convertPointToView({0, 0}, nullptr), CGPointMake(5, 5))) << "null: the view's own window";
  EXPECT_TRUE(Near(w2->convertPointToWindow({0, 0}, nullptr), CGPointMake(100, 200))) << "null: the screen";
  EXPECT_TRUE(Near(w2->convertPointFromWindow({0, 0}, w1.get()), CGPointMake(-100, -200)));
}

// A card tilted back about its horizontal axis inside a container that gives its
// sublayers perspective, as the tab gallery shows its cards.
class PerspectiveTest : public ::testing::Test {
 protected:
  static constexpr double kTilt = 50 * kPi / 180;
  static constexpr double kEye = 500;

  void SetUp() override {
    container_ = std::make_shared<View>(CGRectMake(0, 0, 300, 400));
    CATransform3D perspective = CATransform3DIdentity;
    perspective.m34 = -1 / kEye;
    container_->layer()->setSublayerTransform(perspective);
    card_ = std::make_shared<View>(CGRectMake(50, 100, 200, 100));  // centre (150, 150)
    card_->layer()->setTransform(CATransform3DMakeRotation(kTilt, 1, 0, 0));
    container_->addSubview(card_);
  }

  // Where a point of the card shows in the container, by hand: relative to the card's
  // centre the turn about x gives (x, y cos t, y sin t); the position adds (150, 150);
  // the perspective about the container's centre (150, 200) divides by 1 - z / eye.
  static CGPoint Seen(CGPoint q) {
    double x = q.x - 100, y = q.y - 50;
    double y3 = y * std::cos(kTilt), z3 = y * std::sin(kTilt);
    double w = 1 - z3 / kEye;
    return {150 + (x + 150 - 150) / w, 200 + (y3 + 150 - 200) / w};
  }

  std::shared_ptr<View> container_, card_;
};

TEST_F(PerspectiveTest, PointsProjectAndUnprojectExactly) {
  for (CGPoint q : {CGPoint{0, 0}, CGPoint{200, 100}, CGPoint{37, 81}, CGPoint{100, 50}}) {
    CGPoint seen = Seen(q);
    EXPECT_TRUE(Near(card_->convertPointToView(q, container_.get()), seen));
    EXPECT_TRUE(Near(card_->convertPointFromView(seen, container_.get()), q)) << "un-projected onto z = 0";
  }
}

TEST_F(PerspectiveTest, TapsHitWhatTheEyeSeesNotTheFlatShadowOfTheCard) {
  // The bottom edge comes nearer the eye and widens; the top edge recedes.
  CGPoint bottomRight = Seen({200, 100});
  CGPoint topCentre = Seen({100, 0});
  // Just inside the widened bottom-right corner: outside the card's flat 2D image.
  CGPoint nearCorner{bottomRight.x - 3, bottomRight.y - 1};
  EXPECT_GT(nearCorner.x, 250) << "the flat image ends at x = 250";
  EXPECT_EQ(container_->hitTest(nearCorner, nullptr), card_.get());
  // Just above the receded top edge: inside the flat image, outside what is seen.
  CGPoint aboveTop{150, topCentre.y - 2};
  EXPECT_GT(aboveTop.y, 150 - 50 * std::cos(kTilt)) << "the flat image reaches higher";
  EXPECT_EQ(container_->hitTest(aboveTop, nullptr), container_.get());
  EXPECT_EQ(container_->hitTest({150, topCentre.y + 2}, nullptr), card_.get());
}

// Two cards turned about their vertical axes by a perspective in their own transforms and
// pushed back, the later one over the earlier, as the tab gallery places its cards: a tap
// hits the card the eye sees there, the later one where they overlap, and nothing where
// only a card's flat rectangle would be.
TEST(TiltedCardsHitTest, TapsFindTheCardSeenAndTheLaterOneWhereTheyOverlap) {
  auto root = std::make_shared<View>(CGRectMake(0, 0, 220, 140));
  auto card = [&root](CGRect frame, double depth) {
    auto view = std::make_shared<View>(frame);
    CATransform3D perspective;
    perspective.m34 = -1.0 / 250;
    CATransform3D moved = CATransform3DConcat(CATransform3DMakeTranslation(0, 0, depth), perspective);
    view->layer()->setTransform(CATransform3DConcat(CATransform3DMakeRotation(0.6, 0, 1, 0), moved));
    root->addSubview(view);
    return view;
  };
  auto back = card(CGRectMake(30, 30, 100, 80), -40);
  auto front = card(CGRectMake(80, 30, 100, 80), 0);
  // Where the eye sees the front card's corners and its middle.
  CGPoint topLeft = front->convertPointToView({0, 0}, root.get());
  CGPoint bottomRight = front->convertPointToView({100, 80}, root.get());
  CGPoint middle = front->convertPointToView({50, 40}, root.get());
  ASSERT_LT(topLeft.y, 29) << "the near edge reaches above the flat rectangle";
  ASSERT_LT(bottomRight.y, 108) << "the far edge ends above the flat bottom";
  ASSERT_LT(bottomRight.x, 178) << "the far edge is drawn in from the flat right edge";
  struct Case {
    const char* what;
    CGPoint point;
    const View* expected;
  } cases[] = {
      {"the seen card above its flat rectangle", {topLeft.x + 2, 29}, front.get()},
      {"the flat rectangle below the far corner", {bottomRight.x - 1, 109}, root.get()},
      {"the flat rectangle right of the far edge", {179, 70}, root.get()},
      {"the middle of the front card", middle, front.get()},
      {"where the cards overlap", front->convertPointToView({5, 40}, root.get()), front.get()},
      {"the back card beside the front one", back->convertPointToView({10, 40}, root.get()), back.get()},
  };
  for (const Case& c : cases) EXPECT_EQ(root->hitTest(c.point, nullptr), c.expected) << c.what;
  // The overlap point lies on the back card too: it is the order that decides.
  CGPoint overlap = front->convertPointToView({5, 40}, root.get());
  EXPECT_TRUE(back->pointInside(back->convertPointFromView(overlap, root.get()), nullptr));
  // The tap lands on the card where the eye sees it, in the card's own coordinates.
  EXPECT_TRUE(Near(front->convertPointFromView(middle, root.get()), CGPointMake(50, 40)));
}

TEST_F(PerspectiveTest, APointBehindTheEyeHasNoImage) {
  // Turned almost edge-on and pushed towards the eye, part of the plane lies behind it.
  card_->layer()->setTransform(
      CATransform3DConcat(CATransform3DMakeRotation(kPi / 2 - 0.01, 1, 0, 0), CATransform3DMakeTranslation(0, 0, 480)));
  CGPoint p = card_->convertPointToView({100, 100}, container_.get());
  EXPECT_TRUE(std::isnan(p.x) && std::isnan(p.y));
  EXPECT_TRUE(CGRectIsNull(card_->convertRectToView(card_->bounds(), container_.get())));
}

}  // namespace
}  // namespace sdk
