#include "sdk/graphics/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sdk {
namespace {

constexpr double kPi = 3.14159265358979323846;

void ExpectNear(const CATransform3D& a, const CATransform3D& b) {
  const double* x = &a.m11;
  const double* y = &b.m11;
  for (int i = 0; i < 16; i++) EXPECT_NEAR(x[i], y[i], 1e-9) << "entry " << i;
}

TEST(GeometryTest, RectangleFunctionsReadNegativeSizesStandardized) {
  const CGRect flipped = CGRectMake(10, 20, -4, -6);  // the same area as {6, 14, 4, 6}
  EXPECT_EQ(CGRectStandardize(flipped), CGRectMake(6, 14, 4, 6));
  EXPECT_EQ(CGRectGetMinX(flipped), 6);
  EXPECT_EQ(CGRectGetMaxX(flipped), 10);
  EXPECT_EQ(CGRectGetMidY(flipped), 17);
  EXPECT_EQ(CGRectGetWidth(flipped), 4);
  EXPECT_TRUE(CGRectEqualToRect(flipped, CGRectMake(6, 14, 4, 6)));
  EXPECT_TRUE(CGRectContainsPoint(flipped, {6, 14}));
  EXPECT_FALSE(CGRectContainsPoint(flipped, {10, 17})) << "the maximum edge lies outside";
}

TEST(GeometryTest, IntersectionUnionAndInsetFollowTheNullRectangleRules) {
  struct Case {
    CGRect a, b, intersection, unionRect;
    bool intersects;
  } cases[] = {
      {CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 10), CGRectMake(5, 5, 5, 5),
       CGRectMake(0, 0, 15, 15), true},
      // Touching edges meet in an empty rectangle, which still counts as meeting.
      {CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 5, 5), CGRectMake(10, 0, 0, 5),
       CGRectMake(0, 0, 15, 10), true},
      {CGRectMake(0, 0, 10, 10), CGRectMake(20, 20, 5, 5), CGRectNull, CGRectMake(0, 0, 25, 25),
       false},
      {CGRectNull, CGRectMake(1, 2, 3, 4), CGRectNull, CGRectMake(1, 2, 3, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringFromCGRect(c.a) + " & " + StringFromCGRect(c.b));
    EXPECT_TRUE(CGRectEqualToRect(CGRectIntersection(c.a, c.b), c.intersection));
    EXPECT_TRUE(CGRectEqualToRect(CGRectUnion(c.a, c.b), c.unionRect));
    EXPECT_EQ(CGRectIntersectsRect(c.a, c.b), c.intersects);
  }
  EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
  EXPECT_TRUE(CGRectIsEmpty(CGRectMake(5, 5, 0, 3)));
  EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 10, 20), 2, 3), CGRectMake(2, 3, 6, 14));
  EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 20), 6, 0)));
  EXPECT_EQ(CGRectIntegral(CGRectMake(0.5, -0.5, 10.2, 1)), CGRectMake(0, -1, 11, 2));
  EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(2, 2, 8, 8)));
  EXPECT_FALSE(CGRectContainsRect(CGRectMake(0, 0, 10, 10), CGRectMake(2, 2, 9, 8)));
  EXPECT_EQ(EdgeInsetsInsetRect(CGRectMake(0, 0, 320, 568), EdgeInsetsMake(64, 0, 44, 10)),
            CGRectMake(0, 64, 310, 460));
}

TEST(GeometryTest, AffineTransformsComposeInRowVectorOrder) {
  // Scale then translate moves a point by the translation after scaling it.
  CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3),
                                                CGAffineTransformMakeTranslation(10, 20));
  EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, t), CGPointMake(12, 23));
  // The Translate/Scale/Rotate forms put their own step first.
  EXPECT_EQ(CGAffineTransformTranslate(CGAffineTransformMakeScale(2, 3), 10, 20),
            CGAffineTransformMake(2, 0, 0, 3, 20, 60));
  // A quarter turn takes the x axis onto the y axis (clockwise on a y-down screen).
  CGPoint p = CGPointApplyAffineTransform({1, 0}, CGAffineTransformMakeRotation(kPi / 2));
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  // The inverse undoes the transform; a singular transform comes back unchanged.
  CGAffineTransform r = CGAffineTransformRotate(t, 0.3);
  CGPoint back = CGPointApplyAffineTransform(CGPointApplyAffineTransform({7, -4}, r),
                                             CGAffineTransformInvert(r));
  EXPECT_NEAR(back.x, 7, 1e-9);
  EXPECT_NEAR(back.y, -4, 1e-9);
  CGAffineTransform flat = CGAffineTransformMakeScale(0, 1);
  EXPECT_EQ(CGAffineTransformInvert(flat), flat);
  // Rectangles become the bounding box of their corners.
  CGRect box =
      CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 20), CGAffineTransformMakeRotation(kPi / 2));
  EXPECT_NEAR(box.origin.x, -20, 1e-9);
  EXPECT_NEAR(box.size.width, 20, 1e-9);
  EXPECT_NEAR(box.size.height, 10, 1e-9);
}

TEST(GeometryTest, LayerTransformsAgreeWithAffineOnesAndInvert) {
  EXPECT_TRUE(
      CATransform3DIsAffine(CATransform3DMakeAffineTransform(CGAffineTransformMakeRotation(0.7))));
  ExpectNear(CATransform3DMakeRotation(0.7, 0, 0, 1),
             CATransform3DMakeAffineTransform(CGAffineTransformMakeRotation(0.7)));
  EXPECT_EQ(CATransform3DMakeRotation(1, 0, 0, 0), CATransform3DIdentity);
  // Rotating about y by a quarter turn takes x onto -z, as the right-hand rule says.
  CATransform3D y = CATransform3DMakeRotation(kPi / 2, 0, 1, 0);
  EXPECT_NEAR(y.m11, 0, 1e-12);
  EXPECT_NEAR(y.m13, -1, 1e-12);

  CATransform3D perspective = CATransform3DIdentity;
  perspective.m34 = -1.0 / 500;
  CATransform3D t =
      CATransform3DConcat(CATransform3DConcat(CATransform3DMakeRotation(0.4, 1, 0.2, 0),
                                              CATransform3DMakeTranslation(5, -3, 2)),
                          perspective);
  EXPECT_FALSE(CATransform3DIsAffine(t));
  ExpectNear(CATransform3DConcat(t, CATransform3DInvert(t)), CATransform3DIdentity);
  ExpectNear(
      CATransform3DTranslate(CATransform3DMakeScale(2, 2, 1), 1, 0, 0),
      CATransform3DConcat(CATransform3DMakeTranslation(1, 0, 0), CATransform3DMakeScale(2, 2, 1)));
  CATransform3D flat = CATransform3DMakeScale(1, 0, 1);
  EXPECT_EQ(CATransform3DInvert(flat), flat);
  EXPECT_EQ(CATransform3DGetAffineTransform(CATransform3DMakeTranslation(3, 4, 5)),
            CGAffineTransformMakeTranslation(3, 4));
}

TEST(GeometryTest, TextFormsRoundTripAndRefuseWhatTheyCannotRead) {
  EXPECT_EQ(StringFromCGRect(CGRectMake(0, 20, 320, 548)), "{{0, 20}, {320, 548}}");
  EXPECT_EQ(StringFromCGPoint({0.5, -0.25}), "{0.5, -0.25}");
  EXPECT_EQ(StringFromCGSize({0.1, 1e21}), "{0.1, 1e+21}");
  const CGRect odd = CGRectMake(1.0 / 3, -2.5e-7, 1234567.125, 0.1);
  EXPECT_EQ(CGRectFromString(StringFromCGRect(odd)), odd) << "the shortest form reads back exactly";

  struct Case {
    const char* text;
    CGRect expected;
  } cases[] = {
      {"{{1, 2}, {3, 4}}", CGRectMake(1, 2, 3, 4)},
      {"  { {1,2} ,{ 3 , 4.5e1 } }  ", CGRectMake(1, 2, 3, 45)},
      {"{{-1.5, 2}, {3, 4}}", CGRectMake(-1.5, 2, 3, 4)},
      {"{{1, 2}, {3}}", CGRectZero},
      {"{{1, 2}, {3, 4}}x", CGRectZero},
      {"{{1, 2}, {3, 4}, {5, 6}}", CGRectZero},
      {"{{inf, 2}, {3, 4}}", CGRectZero},
      {"{{nan, 2}, {3, 4}}", CGRectZero},
      {"{{1e400, 2}, {3, 4}}", CGRectZero},
      {"", CGRectZero},
      {"{{", CGRectZero},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CGRectFromString(c.text), c.expected) << "'" << c.text << "'";
  EXPECT_EQ(CGPointFromString("{3, -7}"), CGPointMake(3, -7));
  EXPECT_EQ(CGPointFromString("{3 -7}"), CGPointZero);
  EXPECT_EQ(CGSizeFromString("{320,568}"), CGSizeMake(320, 568));
}

}  // namespace
}  // namespace sdk
