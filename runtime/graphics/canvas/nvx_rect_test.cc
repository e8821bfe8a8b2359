/*
 * Checks rectangle union, intersection, tile alignment and hit testing, and the 16.16 fixed-point
 * products and quotients by which rectangles are scaled. The functions that change a rectangle
 * write into their first argument, so the checks work on copies or reset the variable before the
 * next call. The expected values sit at zero, negative, halfway and 32-bit limits, where rounding
 * and overflow show.
 */
#include "runtime/graphics/canvas/nvx_rect.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

bool Equal(const NvxRect& a, const NvxRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::string Show(const NvxRect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + ", " +
         std::to_string(r.height) + ")";
}

TEST(NvxRectTest, UnionAndIntersection) {
  // An overlap of width 0 means that nothing overlaps; its other fields are then not compared.
  struct Case {
    NvxRect a, b, unionOf, overlap;
  };
  const Case cases[] = {
      // An empty rectangle takes the other; an empty other changes nothing.
      {{0, 0, 0, 5}, {3, 3, 2, 2}, {3, 3, 2, 2}, {3, 3, 0, 0}},
      {{1, 2, 3, 4}, {9, 9, 7, 0}, {1, 2, 3, 4}, {9, 9, 0, 0}},
      {{0, 0, 10, 10}, {5, -5, 10, 10}, {0, -5, 15, 15}, {5, 0, 5, 5}},
      // Touching edges do not overlap.
      {{0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 15, 10}, {10, 0, 0, 0}},
      // Edges beyond 32 bits on the way.
      {{INT32_MAX - 10, 0, 10, 1}, {INT32_MAX - 5, 0, 5, 1}, {INT32_MAX - 10, 0, 10, 1}, {INT32_MAX - 5, 0, 5, 1}},
  };
  for (const Case& c : cases) {
    NvxRect u = c.a;
    NvxRect_union(&u, &c.b);
    EXPECT_TRUE(Equal(u, c.unionOf)) << Show(c.a) << " u " << Show(c.b) << " gave " << Show(u);
    NvxRect o = c.a;
    NvxRect_intersect(&o, &c.b);
    if (c.overlap.width == 0) {
      // An empty result is checked by its size alone, since its position is left open.
      EXPECT_TRUE(o.width == 0 && o.height == 0) << Show(c.a) << " n " << Show(c.b) << " gave " << Show(o);
    } else {
      EXPECT_TRUE(Equal(o, c.overlap)) << Show(c.a) << " n " << Show(c.b) << " gave " << Show(o);
    }
    EXPECT_EQ(NvxRect_intersects(&c.a, &c.b), c.overlap.width != 0);
    // The box form takes edges instead of sizes and must agree with the rectangle form. The sums
    // are made here: in the last case they reach exactly INT32_MAX, so a case further out would
    // overflow before the call.
    EXPECT_EQ(NvxBox_intersects(c.a.x, c.a.y, c.a.x + c.a.width, c.a.y + c.a.height, c.b.x, c.b.y, c.b.x + c.b.width,
                                c.b.y + c.b.height),
              c.overlap.width != 0);
  }
}

TEST(NvxRectTest, AlignedIntersectionStartsOnTheTileGrid) {
  NvxRect r = {0, 0, 100, 100};
  const NvxRect other = {45, 50, 100, 100};
  NvxRect_intersectAligned(&r, 30, 30, &other);
  // The overlap starts at (45, 50) and moves back to the tile corner (30, 30); its far edges stay
  // at 100, which leaves 70 by 70.
  EXPECT_TRUE(Equal(r, {30, 30, 70, 70})) << Show(r);
  // The grid is anchored at the rectangle's origin, also below zero.
  r = {-7, 3, 100, 100};
  const NvxRect inside = {-1, 20, 5, 5};
  NvxRect_intersectAligned(&r, 4, 8, &inside);
  // Columns start at -7, -3, 1, so -1 goes back to -3; rows start at 3, 11, 19, so 20 goes back to
  // 19. The far edges stay at 4 and 25, giving 7 by 6.
  EXPECT_TRUE(Equal(r, {-3, 19, 7, 6})) << Show(r);
  r = {0, 0, 100, 100};
  NvxRect_intersectAligned(&r, 0, 30, &other);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
}

TEST(NvxRectTest, PointsOnTheEdgesAreInside) {
  const NvxRect r = {10, 20, 5, 5};
  EXPECT_TRUE(NvxRect_containsPoint(&r, 10, 20));
  // The far corner, 10 + 5 and 20 + 5, still counts as inside, unlike the overlap tests, where
  // touching edges do not.
  EXPECT_TRUE(NvxRect_containsPoint(&r, 15, 25));
  EXPECT_FALSE(NvxRect_containsPoint(&r, 16, 25));
  EXPECT_FALSE(NvxRect_containsPoint(&r, 9, 22));
  const NvxRect empty = {10, 20, 0, 5};
  EXPECT_FALSE(NvxRect_containsPoint(&empty, 10, 20));
}

TEST(NvxFixedTest, ProductsAndQuotientsRoundAsNamed) {
  // 0x8000 is 0.5, so the exact products are -1.5 and 1.5: mulRound takes halves away from zero,
  // mul goes down to the floor.
  EXPECT_EQ(NvxFixed_mulRound(-3, 0x8000), -2);
  EXPECT_EQ(NvxFixed_mul(-3, 0x8000), -2);
  EXPECT_EQ(NvxFixed_mulRound(3, 0x8000), 2);
  EXPECT_EQ(NvxFixed_mul(3, 0x8000), 1);
  EXPECT_EQ(NvxFixed_mulAway(-5, 0x4000), -2);  // -1.25
  EXPECT_EQ(NvxFixed_mulAway(5, 0x4000), 2);
  EXPECT_EQ(NvxFixed_mulAway(4, 0x4000), 1);                            // exact stays exact
  EXPECT_EQ(NvxFixed_mulUnsigned(0xFFFFFFFFu, 0x20000u), 0xFFFFFFFEu);  // 64-bit product
  EXPECT_EQ(NvxFixed_mul(0x7FFF0000, 0x10000), 0x7FFF0000);

  for (uint32_t a : {1u, 3u, 0x7FFFu, 0xFFFFu, 12345u}) EXPECT_EQ(NvxFixed_div(a, a), 0x10000u) << a;
  EXPECT_EQ(NvxFixed_div(1, 3), 0x5555u);
  EXPECT_EQ(NvxFixed_divSigned(-1, 3), -0x5555);  // truncated
  EXPECT_EQ(NvxFixed_divRound(-1, 3), -0x5555);   // 0x5555.55
  EXPECT_EQ(NvxFixed_divRound(2, 3), 0xAAAB);     // 0xAAAA.AA
  // Half away from zero, whatever the signs.
  EXPECT_EQ(NvxFixed_divRound(1, 0x20000), 1);
  EXPECT_EQ(NvxFixed_divRound(1, -0x20000), -1);
  EXPECT_EQ(NvxFixed_divRound(-1, 0x20000), -1);
  // The exact quotient is -0.5, which is truncated to 0 here but rounded to -1 by divRound.
  EXPECT_EQ(NvxFixed_divSigned(1, -0x20000), 0);
  EXPECT_EQ(NvxFixed_divRound(1, 0x40000), 0);    // 0.25
  EXPECT_EQ(NvxFixed_divRound(-3, 0x40000), -1);  // -0.75
  // A zero divisor gives a defined value instead of trapping.
  EXPECT_EQ(NvxFixed_div(5, 0), 0xFFFFFFFFu);
  EXPECT_EQ(NvxFixed_divSigned(-5, 0), 0);
  EXPECT_EQ(NvxFixed_divRound(5, 0), 0);
}

TEST(NvxFixedTest, RectanglesScaleByTheirEdges) {
  NvxRect r = {1, 3, 2, 2};  // edges 1, 3, 3, 5
  NvxRect_scaleRound(&r, 0x8000);
  EXPECT_TRUE(Equal(r, {1, 2, 1, 1})) << Show(r);  // 0.5 -> 1, 1.5 -> 2, 1.5 -> 2, 2.5 -> 3
  r = {-3, -1, 2, 2};                              // edges -3, -1, -1, 1
  NvxRect_scaleRound(&r, 0x8000);
  // The height stays 2 although half of 2 is 1: the edges -0.5 and 0.5 round apart to -1 and 1.
  EXPECT_TRUE(Equal(r, {-2, -1, 1, 2})) << Show(r);
  r = {1, 3, 2, 2};
  NvxRect_scaleCover(&r, 0x8000);
  EXPECT_TRUE(Equal(r, {0, 1, 2, 2})) << Show(r);  // floor 0.5, 1.5; up 1.5, 2.5
  r = {-3, -1, 2, 2};
  NvxRect_scaleCover(&r, 0x8000);
  EXPECT_TRUE(Equal(r, {-2, -1, 1, 2})) << Show(r);  // floor -1.5, -0.5; away -0.5, 0.5
  r = {1, 3, 2, 2};
  NvxRect_divideRound(&r, 0x20000);
  EXPECT_TRUE(Equal(r, {1, 2, 1, 1})) << Show(r);
  r = {10, 20, 30, 40};
  NvxRect_scaleRound(&r, 0x10000);
  EXPECT_TRUE(Equal(r, {10, 20, 30, 40})) << Show(r);
}

}  // namespace
