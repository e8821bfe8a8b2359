/*
 * Checks the geometry functions against values worked out by hand, from rectangles through 2D and
 * 4x4 transforms to the text forms. Results that stay exact in a double are compared with
 * EXPECT_EQ, while those that pass through sine, cosine or an inverse get a small tolerance. The
 * tests share only a constant and a matrix comparison, so they can run in any order.
 */
#include "sdk/graphics/geometry.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// The cosine of half this value is about 6e-17 in a double, not 0, so the quarter-turn checks need
// a tolerance.
constexpr double kPi = 3.14159265358979323846;

// Walks both matrices from m11 on, which relies on the sixteen members lying in row order without
// gaps. A failing entry is reported by its index, so entry 12 is m41, and the loop still goes on
// to the others.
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
  // The standardized top is 20 - 6 = 14 and half the height is 3, hence 17.
  EXPECT_EQ(CGRectGetMidY(flipped), 17);
  EXPECT_EQ(CGRectGetWidth(flipped), 4);
  EXPECT_TRUE(CGRectEqualToRect(flipped, CGRectMake(6, 14, 4, 6)));
  EXPECT_TRUE(CGRectContainsPoint(flipped, {6, 14}));
  EXPECT_FALSE(CGRectContainsPoint(flipped, {10, 17})) << "the maximum edge lies outside";
}

TEST(GeometryTest, TheNullRectangleIsNoRectangle) {
  EXPECT_TRUE(CGRectIsNull(CGRectNull));
  EXPECT_FALSE(CGRectIsNull(CGRectZero));
  EXPECT_TRUE(CGRectIsEmpty(CGRectNull));
  EXPECT_TRUE(CGRectIsEmpty(CGRectZero));
  EXPECT_TRUE(CGRectIsEmpty(CGRectMake(1, 2, 3, 0)));
  EXPECT_TRUE(CGRectIsEmpty(CGRectMake(1, 2, 0, 3)));
  // A negative width is not an empty one: this rectangle covers x from -1 to 0.
  EXPECT_FALSE(CGRectIsEmpty(CGRectMake(0, 0, -1, 1)));
  EXPECT_TRUE(CGRectEqualToRect(CGRectNull, CGRectNull));
  EXPECT_FALSE(CGRectEqualToRect(CGRectNull, CGRectZero));
  EXPECT_FALSE(CGRectContainsPoint(CGRectNull, {0, 0}));
  EXPECT_TRUE(CGRectIsNull(CGRectOffset(CGRectNull, 1, 1)));
  EXPECT_TRUE(CGRectIsNull(CGRectApplyAffineTransform(CGRectNull, CGAffineTransformMakeScale(2, 2))));
  // Standardizing comes first: x = 1 - 3 = -2, then + 10 = 8, and the width turns to 3.
  EXPECT_EQ(CGRectOffset(CGRectMake(1, 2, -3, 4), 10, 10), CGRectMake(8, 12, 3, 4));
}

TEST(GeometryTest, InsetMovesEverySideOfTheStandardizedRectangle) {
  EXPECT_EQ(CGRectInset(CGRectMake(0, 0, 100, 50), 10, 5), CGRectMake(10, 5, 80, 40));
  // Negative insets grow the rectangle: 10 - 70 = -60 for the origin and 20 + 140 = 160 for the
  // size.
  EXPECT_EQ(CGRectInset(CGRectMake(10, 10, 20, 20), -70, -70), CGRectMake(-60, -60, 160, 160));
  // The flipped rectangle spans x from -10 to 10, so 5 off each side leaves -5 to 5.
  EXPECT_EQ(CGRectInset(CGRectMake(10, 10, -20, 20), 5, 0), CGRectMake(-5, 10, 10, 20));
  // Taking 6 from both sides of a width of 10 leaves -2, which is null rather than empty.
  EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
  EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectNull, 1, 1)));
}

TEST(GeometryTest, AffineTransformsComposeInRowVectorOrder) {
  // Scale then translate moves a point by the translation after scaling it.
  CGAffineTransform t =
      CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3), CGAffineTransformMakeTranslation(10, 20));
  // (1, 1) scales to (2, 3) and moves to (12, 23). The opposite order would give (22, 63), so a
  // swapped product cannot pass.
  EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, t), CGPointMake(12, 23));
  // A quarter turn takes the x axis onto the y axis (clockwise on a y-down screen).
  CGPoint p = CGPointApplyAffineTransform({1, 0}, CGAffineTransformMakeRotation(kPi / 2));
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 1, 1e-12);
  // The inverse undoes the transform; a singular transform comes back unchanged.
  CGAffineTransform r = CGAffineTransformConcat(CGAffineTransformMakeRotation(0.3), t);
  // Rotation, uneven scale and translation are combined here so that all six entries of the
  // inverse affect the result.
  CGPoint back = CGPointApplyAffineTransform(CGPointApplyAffineTransform({7, -4}, r), CGAffineTransformInvert(r));
  EXPECT_NEAR(back.x, 7, 1e-9);
  EXPECT_NEAR(back.y, -4, 1e-9);
  CGAffineTransform flat = CGAffineTransformMakeScale(0, 1);
  EXPECT_EQ(CGAffineTransformInvert(flat), flat);
  // Rectangles become the bounding box of their corners.
  CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 20), CGAffineTransformMakeRotation(kPi / 2));
  // The corner (10, 20) goes to about (-20, 10), so the box reaches left of the origin and its
  // sides swap.
  EXPECT_NEAR(box.origin.x, -20, 1e-9);
  EXPECT_NEAR(box.size.width, 20, 1e-9);
  EXPECT_NEAR(box.size.height, 10, 1e-9);
}

TEST(GeometryTest, LayerTransformsAgreeWithAffineOnes) {
  ExpectNear(CATransform3DMakeRotation(0.7, 0, 0, 1),
             CATransform3DMakeAffineTransform(CGAffineTransformMakeRotation(0.7)));
  // Exact equality holds because a zero axis returns the identity before any sine or cosine is
  // taken.
  EXPECT_EQ(CATransform3DMakeRotation(1, 0, 0, 0), CATransform3DIdentity);
  // Rotating about y by a quarter turn takes x onto -z, as the right-hand rule says.
  CATransform3D y = CATransform3DMakeRotation(kPi / 2, 0, 1, 0);
  EXPECT_NEAR(y.m11, 0, 1e-12);
  EXPECT_NEAR(y.m13, -1, 1e-12);
  // About a long axis the same as about the unit one.
  ExpectNear(CATransform3DMakeRotation(0.4, 3, 4, 0), CATransform3DMakeRotation(0.4, 0.6, 0.8, 0));

  // Concat applies its first argument first: scale, then move.
  CATransform3D t = CATransform3DConcat(CATransform3DMakeScale(2, 3, 1), CATransform3DMakeTranslation(10, 20, 5));
  // The last row keeps 10, 20, 5 unscaled; moving first would have made it 20, 60, 5.
  ExpectNear(t, CATransform3D{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 10, 20, 5, 1});
  // The Scale form scales first: (x, y) -> 2 (x, y) + (10, 20) here, not 2 (x + 10, y + 20).
  ExpectNear(CATransform3DScale(CATransform3DMakeTranslation(10, 20, 0), 2, 2, 1),
             CATransform3D{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1});
  EXPECT_EQ(CATransform3DGetAffineTransform(CATransform3DMakeTranslation(3, 4, 5)),
            CGAffineTransformMakeTranslation(3, 4));
  EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeAffineTransform(CGAffineTransformIdentity)));
}

TEST(GeometryTest, TextFormsRoundTripAndRefuseWhatTheyCannotRead) {
  EXPECT_EQ(StringFromCGRect(CGRectMake(0, 20, 320, 548)), "{{0, 20}, {320, 548}}");
  EXPECT_EQ(StringFromCGPoint({0.5, -0.25}), "{0.5, -0.25}");
  // For 1e21 the exponent form is shorter than its 22 digits, so that is the one written.
  EXPECT_EQ(StringFromCGSize({0.1, 1e21}), "{0.1, 1e+21}");
  const CGRect odd = CGRectMake(1.0 / 3, -2.5e-7, 1234567.125, 0.1);
  // One third has no finite decimal form, so exact equality here depends on enough digits being
  // written.
  EXPECT_EQ(CGRectFromString(StringFromCGRect(odd)), odd) << "the shortest form reads back exactly";

  // The first three rows must parse, with spacing, exponent and sign varied. Each later row breaks
  // one rule: a missing number, leftover text, a third pair, a non-finite or overflowing number,
  // or text that ends too soon.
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
  // The text is added to the message because all rows fail at this same line.
  for (const Case& c : cases) EXPECT_EQ(CGRectFromString(c.text), c.expected) << "'" << c.text << "'";
}

}  // namespace
}  // namespace sdk
