/*
 * Checks getPoint against hand-computed curve values at given parameters, and checks which control
 * points a timing function hands out by index. The first test runs one table of functions,
 * parameters and expected points; the second reads the points of the default function straight
 * from getControlPointAtIndex.
 */
#include "sdk/uikit/ca_media_timing_function_zarvo.h"

#include <gtest/gtest.h>

namespace {

TEST(TimingFunctionPointTest, EvaluatesTheCurveAtTheSameParameterForBothAxes) {
  auto linear = sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionLinear);
  auto easeIn = sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionEaseIn);
  auto custom = sdk::CAMediaTimingFunction::functionWithControlPoints(0.0f, 1.0f, 0.0f, 1.0f);
  ASSERT_TRUE(linear && easeIn && custom);
  EXPECT_EQ(sdk::CAMediaTimingFunction::functionWithName("bounce"), nullptr);
  struct Row {
    const sdk::CAMediaTimingFunction* function;
    double t;
    sdk::CGPoint expected;
  };
  // The axes have different starts and spans, 10 for x and 200 for y, so a result that mixed up
  // the two coordinates would miss the expected point.
  const sdk::CGPoint start{10, 100}, target{20, 300};
  const Row rows[] = {
      {linear.get(), 0.0, {10, 100}},
      {linear.get(), 1.0, {20, 300}},
      // Not solved for x: even the linear curve gives 3t^2 - 2t^3 = 0.15625 at 0.25.
      {linear.get(), 0.25, {10 + 10 * 0.15625, 100 + 200 * 0.15625}},
      // x: 3*0.42*(1-t)^2*t + 3*(1-t)*t^2 + t^3 at 0.5 = 0.6575; y: 0.5 (control y 0 and 1)
      {easeIn.get(), 0.5, {10 + 10 * 0.6575, 100 + 200 * 0.5}},
      // x control values 0 and 0 give t^3 = 0.125; y values 1 and 1 give 0.875
      {custom.get(), 0.5, {10 + 10 * 0.125, 100 + 200 * 0.875}},
  };
  for (const Row& r : rows) {
    sdk::CGPoint p = getPoint(*r.function, r.t, start, target);
    EXPECT_NEAR(p.x, r.expected.x, 1e-6) << r.t;
    EXPECT_NEAR(p.y, r.expected.y, 1e-6) << r.t;
  }
}

TEST(TimingFunctionPointTest, ControlPointsIncludeTheFixedEnds) {
  auto f = sdk::CAMediaTimingFunction::functionWithName(sdk::kCAMediaTimingFunctionDefault);
  // The start value -1 is no control value here, so reading 0 for the first point proves that the
  // call wrote to the array.
  float p[2] = {-1, -1};
  f->getControlPointAtIndex(0, p);
  EXPECT_EQ(p[0], 0.0f);
  f->getControlPointAtIndex(1, p);
  EXPECT_FLOAT_EQ(p[0], 0.25f);
  EXPECT_FLOAT_EQ(p[1], 0.1f);
  f->getControlPointAtIndex(3, p);
  EXPECT_EQ(p[1], 1.0f);
  f->getControlPointAtIndex(4, p);  // untouched
  EXPECT_EQ(p[1], 1.0f);
}

}  // namespace
