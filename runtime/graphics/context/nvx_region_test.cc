// Regions: the worked examples, then random sequences of unions, intersections and
// subtractions checked against a brute-force set of pixels, with the canonical form
// checked after every step; and the filled, outlined rectangles by their fillRect calls.
#include "runtime/graphics/context/nvx_region.h"

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/context/testing/nvx_test_images.h"

namespace {

using Values = std::vector<int32_t>;

Values ValuesOf(const NvxRegion* r) { return Values(r->values, r->values + r->count); }

struct RegionPtr {
  NvxRegion* r = NvxRegion_create();
  RegionPtr() = default;
  RegionPtr(const RegionPtr&) = delete;
  RegionPtr& operator=(const RegionPtr&) = delete;
  ~RegionPtr() { NvxRegion_destroy(r); }
  NvxRegion* operator->() const { return r; }
  operator NvxRegion*() const { return r; }
};

TEST(RegionTest, WorkedExamples) {
  RegionPtr r;
  ASSERT_NE(r.r, nullptr);
  EXPECT_EQ(r->count, 0);
  EXPECT_EQ(r->capacity, 64);
  ASSERT_TRUE(NvxRegion_addRect(r, 10, 5, 20, 10));
  EXPECT_EQ(ValuesOf(r), (Values{5, 1, 10, 30, 15, 0}));

  RegionPtr side;
  NvxRegion_addRect(side, 0, 0, 10, 10);
  NvxRegion_addRect(side, 10, 0, 10, 10);
  EXPECT_EQ(ValuesOf(side), (Values{0, 1, 0, 20, 10, 0})) << "touching spans join";

  RegionPtr below;
  NvxRegion_addRect(below, 0, 0, 10, 10);
  NvxRegion_addRect(below, 0, 10, 10, 10);
  EXPECT_EQ(ValuesOf(below), (Values{0, 1, 0, 10, 20, 0})) << "equal bands merge";

  RegionPtr hole;
  NvxRegion_addRect(hole, 0, 0, 10, 10);
  ASSERT_TRUE(NvxRegion_subtractRect(hole, 5, 5, 2, 2));
  EXPECT_EQ(ValuesOf(hole), (Values{0, 1, 0, 10, 5, 2, 0, 5, 7, 10, 7, 1, 0, 10, 10, 0}));
  EXPECT_TRUE(NvxRegion_containsRect(hole, 0, 0, 10, 5));
  EXPECT_FALSE(NvxRegion_containsRect(hole, 4, 4, 3, 3));

  RegionPtr square;
  NvxRegion_addRect(square, 0, 0, 10, 10);
  EXPECT_TRUE(NvxRegion_containsRect(square, 2, 2, 3, 3));
  EXPECT_FALSE(NvxRegion_containsRect(square, 8, 8, 3, 3));
  EXPECT_TRUE(NvxRegion_containsRect(square, 8, 8, 0, 3)) << "an empty rectangle";
  EXPECT_TRUE(NvxRegion_intersectRect(square, 20, 20, 5, 5));
  EXPECT_EQ(square->count, 0) << "a rectangle that misses leaves the empty region";
  EXPECT_FALSE(NvxRegion_containsRect(square, 2, 2, 3, 3));

  // Gaps between bands, and regions that lie wholly above or below each other.
  RegionPtr apart;
  NvxRegion_addRect(apart, 0, 20, 5, 5);
  NvxRegion_addBox(apart, 2, 0, 4, 3);
  NvxRegion_addRect(apart, 0, 40, 1, 1);
  EXPECT_EQ(ValuesOf(apart), (Values{0, 1, 2, 4, 3, 0, 20, 1, 0, 5, 25, 0, 40, 1, 0, 1, 41, 0}));
  int32_t x = -1, y = -1, w = -1, h = -1;
  NvxRegion_getBounds(apart, &x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 41);
  RegionPtr empty;
  x = y = 7;
  NvxRegion_getBounds(empty, &x, &y, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(x, 7) << "left alone";
  int calls = 0;
  NvxRegion_forEachRect(
      empty, [](void* n, int32_t, int32_t, int32_t, int32_t) { ++*static_cast<int*>(n); }, &calls);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(NvxRegion_intersectsRect(empty, 0, 0, 100, 100));

  // Empty rectangles change nothing, except that intersecting with one empties.
  const Values before = ValuesOf(apart);
  EXPECT_TRUE(NvxRegion_addRect(apart, 0, 0, 0, 10));
  EXPECT_TRUE(NvxRegion_addRect(apart, 0, 0, 10, -1));
  EXPECT_TRUE(NvxRegion_subtractRect(apart, 0, 0, 0, 10));
  EXPECT_TRUE(NvxRegion_subtractRect(apart, 0, 100, 10, 10));
  EXPECT_EQ(ValuesOf(apart), before);
  EXPECT_TRUE(NvxRegion_intersectRect(apart, 0, 0, 10, 0));
  EXPECT_EQ(apart->count, 0);
}

// The brute-force model: a set of pixels over coordinates kMin to kMin + kSize - 1, which
// every rectangle of the test lies within.
constexpr int kMin = -8;
constexpr int kSize = 80;
using Pixels = std::vector<bool>;

size_t At(int x, int y) { return size_t((y - kMin) * kSize + (x - kMin)); }
bool Inside(int x, int y) { return x >= kMin && y >= kMin && x < kMin + kSize && y < kMin + kSize; }

void Mark(Pixels& p, int x, int y, int w, int h, bool on) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) p[At(i, j)] = on;
}

Pixels Rasterise(const NvxRegion* r) {
  Pixels p(kSize * kSize, false);
  NvxRegion_forEachRect(
      r,
      [](void* data, int32_t x, int32_t y, int32_t w, int32_t h) {
        Pixels& pixels = *static_cast<Pixels*>(data);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        for (int j = y; j < y + h; ++j)
          for (int i = x; i < x + w; ++i) {
            ASSERT_TRUE(Inside(i, j)) << i << "," << j;
            EXPECT_FALSE(pixels[At(i, j)]) << "rectangles overlap at " << i << "," << j;
            pixels[At(i, j)] = true;
          }
      },
      &p);
  return p;
}

// The canonical form: bands with increasing tops, sorted spans that neither touch nor
// overlap, no equal neighbours, no leading empty band, a closing empty band.
::testing::AssertionResult Canonical(const NvxRegion* r) {
  if (r->count == 0) return ::testing::AssertionSuccess();
  if (r->count > r->capacity) return ::testing::AssertionFailure() << "count beyond capacity";
  std::vector<std::pair<int32_t, Values>> bands;
  for (int32_t i = 0; i < r->count;) {
    if (i + 2 > r->count) return ::testing::AssertionFailure() << "truncated band";
    const int32_t n = r->values[i + 1];
    if (n < 0 || i + 2 + 2 * n > r->count) return ::testing::AssertionFailure() << "bad span count";
    bands.push_back({r->values[i], Values(r->values + i + 2, r->values + i + 2 + 2 * n)});
    i += 2 + 2 * n;
  }
  if (bands.front().second.empty()) return ::testing::AssertionFailure() << "leading empty band";
  if (!bands.back().second.empty()) return ::testing::AssertionFailure() << "no closing band";
  for (size_t k = 0; k < bands.size(); ++k) {
    const Values& s = bands[k].second;
    for (size_t m = 0; m < s.size(); m += 2) {
      if (s[m] >= s[m + 1]) return ::testing::AssertionFailure() << "empty span";
      if (m > 0 && s[m] <= s[m - 1]) return ::testing::AssertionFailure() << "spans touch or overlap";
    }
    if (k > 0 && bands[k].first <= bands[k - 1].first) return ::testing::AssertionFailure() << "tops not increasing";
    if (k > 0 && bands[k].second == bands[k - 1].second)
      return ::testing::AssertionFailure() << "equal neighbours at " << bands[k].first;
  }
  return ::testing::AssertionSuccess();
}

TEST(RegionTest, AgreesWithAPixelSetOnRandomRectangles) {
  std::mt19937 random(2024);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int sequence = 0; sequence < 300; ++sequence) {
    RegionPtr region;
    Pixels model(kSize * kSize, false);
    const int steps = pick(1, 25);
    for (int step = 0; step < steps; ++step) {
      const int x = pick(-6, 40), y = pick(-6, 40), w = pick(-1, 24), h = pick(-1, 24);
      const int op = pick(0, 9);
      std::string what;
      if (op < 4) {
        what = "add";
        ASSERT_TRUE(NvxRegion_addRect(region, x, y, w, h));
        Mark(model, x, y, w, h, true);
      } else if (op < 7) {
        what = "subtract";
        ASSERT_TRUE(NvxRegion_subtractRect(region, x, y, w, h));
        Mark(model, x, y, w, h, false);
      } else if (op < 8) {
        what = "intersect";
        ASSERT_TRUE(NvxRegion_intersectRect(region, x, y, w, h));
        Pixels cut(kSize * kSize, false);
        for (int j = y; j < y + h; ++j)
          for (int i = x; i < x + w; ++i) cut[At(i, j)] = model[At(i, j)];
        model = cut;
      } else {
        // Union with a region built of a few rectangles of its own.
        what = "union";
        RegionPtr other;
        for (int k = pick(0, 3); k > 0; --k) {
          const int ox = pick(-6, 40), oy = pick(-6, 40), ow = pick(1, 24), oh = pick(1, 24);
          NvxRegion_addRect(other, ox, oy, ow, oh);
          Mark(model, ox, oy, ow, oh, true);
        }
        ASSERT_TRUE(NvxRegion_union(region, other));
      }
      ASSERT_TRUE(Canonical(region)) << what << " at step " << step << " of sequence " << sequence;
      ASSERT_TRUE(Rasterise(region) == model) << what << " at step " << step << " of sequence " << sequence;
    }
    // The queries against the model, on random rectangles.
    for (int q = 0; q < 20; ++q) {
      const int x = pick(-8, 55), y = pick(-8, 55), w = pick(0, 16), h = pick(0, 16);
      bool any = false, all = true;
      for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
          any = any || model[At(i, j)];
          all = all && model[At(i, j)];
        }
      EXPECT_EQ(NvxRegion_intersectsRect(region, x, y, w, h), any) << x << "," << y << "," << w << "," << h;
      EXPECT_EQ(NvxRegion_containsRect(region, x, y, w, h), all) << x << "," << y << "," << w << "," << h;
    }
    int32_t bx = 0, by = 0, bw = 0, bh = 0;
    NvxRegion_getBounds(region, &bx, &by, &bw, &bh);
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int j = kMin; j < kMin + kSize; ++j)
      for (int i = kMin; i < kMin + kSize; ++i)
        if (model[At(i, j)]) {
          left = std::min(left, i), right = std::max(right, i + 1);
          top = std::min(top, j), bottom = std::max(bottom, j + 1);
        }
    if (right > INT32_MIN) {
      EXPECT_EQ(bx, left);
      EXPECT_EQ(by, top);
      EXPECT_EQ(bw, right - left);
      EXPECT_EQ(bh, bottom - top);
    } else {
      EXPECT_EQ(bw, 0);
      EXPECT_EQ(region->count, 0);
    }
    // A copy is equal, and the union with itself changes nothing.
    RegionPtr copy;
    ASSERT_TRUE(NvxRegion_copy(copy, region));
    EXPECT_EQ(ValuesOf(copy), ValuesOf(region));
    ASSERT_TRUE(NvxRegion_union(copy, region));
    EXPECT_EQ(ValuesOf(copy), ValuesOf(region));
  }
}

TEST(RegionTest, GrowsPastItsFirstCapacity) {
  RegionPtr r;
  // A staircase of 100 bands: far beyond 64 values.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(NvxRegion_addRect(r, i * 3, i, 2, 1));
  EXPECT_GE(r->capacity, r->count);
  EXPECT_EQ(r->count, 100 * 4 + 2);
  EXPECT_TRUE(Canonical(r));
  // Rectangles at the ends of the coordinate range keep their edges in range.
  RegionPtr far;
  ASSERT_TRUE(NvxRegion_addRect(far, INT32_MAX - 5, INT32_MAX - 5, 100, 100));
  EXPECT_EQ(ValuesOf(far), (Values{INT32_MAX - 5, 1, INT32_MAX - 5, INT32_MAX, INT32_MAX, 0}));
  EXPECT_TRUE(NvxRegion_containsRect(far, INT32_MAX - 5, INT32_MAX - 5, 5, 5));
}

// ---- filled and outlined rectangles ----

TEST(RegionTest, FillRectsOutlinedCalls) {
  std::vector<std::string> log;
  nvx_test::RecordingContext r;
  r.init(100, 100, &log);
  const uint32_t fill = 0xFF0000FFu, outline = 0xFFFF0000u;
  const int32_t one[] = {0, 0, 10, 10};
  NvxGraphicsContext_fillRectsOutlined(&r.base, 0, 0, one, 1, fill, outline);
  auto call = [](const char* rect, uint32_t colour) {
    return std::string("fill ") + rect + " " + std::to_string(colour);
  };
  const std::vector<std::string> outlined = {call("-2,-3,14,2", outline), call("-3,-2,2,14", outline),
                                             call("-2,-2,14,14", fill), call("11,-2,2,14", outline),
                                             call("-2,11,14,2", outline)};
  EXPECT_EQ(log, outlined);

  // Without an outline each rectangle is filled as it is, offset.
  log.clear();
  const int32_t two[] = {0, 0, 10, 10, 5, 20, 3, 4};
  NvxGraphicsContext_fillRectsOutlined(&r.base, 7, 8, two, 2, fill, 0x00FFFFFFu);
  EXPECT_EQ(log, (std::vector<std::string>{call("7,8,10,10", fill), call("12,28,3,4", fill)}));

  log.clear();
  NvxGraphicsContext_fillRectsOutlined(&r.base, 0, 0, nullptr, 3, fill, outline);
  NvxGraphicsContext_fillRectsOutlined(&r.base, 0, 0, two, 0, fill, outline);
  EXPECT_TRUE(log.empty());
}

TEST(RegionTest, FillRectsOutlinedCoversTheUnionAndOutlinesItsEdge) {
  // Two overlapping rectangles and one whose edge lies 1 pixel from another's: filled
  // without gaps, outlined where the union ends, never inside it.
  NvxImage* target = nvx_test::MakeBitmap(60, 50, NVX_PIXEL_BGRA, [](int32_t, int32_t) { return 0u; });
  NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
  const uint32_t fill = 0xFF0000FFu, outline = 0xFFFF0000u;
  const int32_t rects[] = {0, 0, 20, 10, 10, 5, 20, 15, 35, 5, 5, 15};
  NvxGraphicsContext_fillRectsOutlined(c, 10, 10, rects, 3, fill, outline);
  // The enlarged union, shifted one pixel right and down as the fills are.
  auto inEnlarged = [&](int px, int py) {
    for (int k = 0; k < 3; ++k) {
      const int32_t* rc = rects + 4 * k;
      if (px >= 10 + rc[0] - 2 && px < 10 + rc[0] + rc[2] + 2 && py >= 10 + rc[1] - 2 && py < 10 + rc[1] + rc[3] + 2)
        return true;
    }
    return false;
  };
  for (int py = 0; py < 50; ++py)
    for (int px = 0; px < 60; ++px) {
      const uint32_t p = nvx_test::Pixel(target, px, py);
      // Pixels well inside the union are filled; pixels well outside it are untouched.
      bool deepInside = true, farOutside = true;
      for (int j = -3; j <= 3; ++j)
        for (int i = -3; i <= 3; ++i) {
          deepInside = deepInside && inEnlarged(px + i, py + j);
          farOutside = farOutside && !inEnlarged(px + i, py + j);
        }
      if (deepInside) {
        ASSERT_EQ(p, fill) << px << "," << py;
      } else if (farOutside) {
        ASSERT_EQ(p, 0u) << px << "," << py;
      } else {
        ASSERT_TRUE(p == 0 || p == fill || p == outline) << px << "," << py;
      }
    }
  // The outline runs along the top edge of the first rectangle, above its fill.
  EXPECT_EQ(nvx_test::Pixel(target, 15, 7), outline);
  EXPECT_EQ(nvx_test::Pixel(target, 15, 9), fill);
  // The second rectangle's enlarged right edge and the third's left edge lie 1 pixel
  // apart: taken as one, they leave neither a gap nor an outline between them.
  for (int py = 14; py < 30; ++py) EXPECT_EQ(nvx_test::Pixel(target, 42, py), fill) << py;
  c->release(c);
  NvxImage_release(target);
}

}  // namespace
