#include "sdk/text/glyph_cache.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/text/ct_font.h"
#include "sdk/text/font_face.h"

namespace sdk::text_internal {
namespace {

struct Bitmap {
  std::vector<uint8_t> pixels;
  GrayBitmap view;
  Bitmap(int w, int h) : pixels(size_t(w) * h) { view = {pixels.data(), w, h, size_t(w)}; }
  bool operator==(const Bitmap& other) const { return pixels == other.pixels; }
  bool empty() const {
    for (uint8_t p : pixels)
      if (p) return false;
    return true;
  }
};

struct Text {
  std::vector<CGGlyph> glyphs;
  std::vector<CGPoint> positions;
};

// The characters of `s` one after another from (x, y), `step` pixels apart.
Text Layout(const CTFont& font, const std::u16string& s, double x, double y, double step) {
  Text t;
  for (char16_t c : s) {
    t.glyphs.push_back(font.glyphForCharacter(c));
    t.positions.push_back({x, y});
    x += step;
  }
  return t;
}

Bitmap Draw(GlyphCache& cache, const CTFont& font, const Text& t, int w = 200, int h = 40) {
  Bitmap b(w, h);
  cache.drawGlyphs(font.face(), font.size(), t.glyphs.data(), t.positions.data(), t.glyphs.size(), b.view);
  return b;
}

TEST(CompositeCoverageTest, EveryPairOfValuesAtEveryRowWidth) {
  // Widths around the eight-pixel steps, so that both the wide and the single path see
  // every source value over every destination value.
  for (int width : {1, 7, 8, 9, 16, 17, 31}) {
    SCOPED_TRACE(width);
    std::vector<uint8_t> src(65536), dst(65536);
    for (size_t i = 0; i < 65536; i++) {
      src[i] = uint8_t(i >> 8);
      dst[i] = uint8_t(i);
    }
    std::vector<uint8_t> expected = dst;
    for (size_t i = 0; i < 65536; i++) {
      unsigned s = src[i], d = dst[i];
      expected[i] = uint8_t(s + (d * (255 - s) + 127) / 255);
    }
    int32_t rows = int32_t(65536 / width);
    CompositeCoverage(src.data(), size_t(width), width, rows, dst.data(), size_t(width));
    size_t done = size_t(rows) * width;
    EXPECT_EQ(0, std::memcmp(dst.data(), expected.data(), done));
  }
}

TEST(GlyphCacheTest, KeptMasksDrawWhatRenderingDraws) {
  auto font = CTFont::createWithName("Helvetica", 15.5);
  ASSERT_NE(font, nullptr);
  struct Row {
    const char* name;
    double x, y, step;
  };
  // Whole pixels, fractions in 64ths and between them, negative origins and glyphs cut at
  // every edge of the bitmap.
  const Row rows[] = {
      {"whole", 3, 20, 9},           {"quarters", 2.25, 21.75, 8.5},        {"odd fractions", 1.3, 19.9, 7.77},
      {"clipped left", -5.5, 18, 8}, {"clipped top and bottom", 4, 3.4, 9}, {"past the right", 150.2, 30, 9.1},
  };
  GlyphCache uncached(0);  // every mask goes once the draw is done
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GlyphCache cache(1 << 20);
    Text t = Layout(*font, u"Wg@\u00c5j_Q|", r.x, r.y, r.step);
    Bitmap fresh = Draw(uncached, *font, t);
    Bitmap first = Draw(cache, *font, t);
    uint64_t rendered = cache.stats().renders;
    Bitmap second = Draw(cache, *font, t);
    EXPECT_FALSE(fresh.empty());
    EXPECT_TRUE(first == fresh);
    EXPECT_TRUE(second == fresh);
    EXPECT_EQ(rendered, t.glyphs.size());
    EXPECT_EQ(cache.stats().renders, rendered);  // the second draw rendered nothing
  }
  EXPECT_EQ(uncached.stats().entries, 0u);
  EXPECT_EQ(uncached.stats().bytes, 0u);
}

TEST(GlyphCacheTest, KeysSeparateFacesSizesAndFractions) {
  auto font = CTFont::createWithName("Helvetica", 14);
  auto bigger = font->copyWithSize(14.5);
  auto serif = CTFont::createWithName("TimesNewRomanPSMT", 14);
  GlyphCache cache(1 << 20);
  const double origins[] = {10, 10.5, 11, 10 + 1.0 / 64};
  std::vector<Bitmap> drawn;
  for (const auto& f : {font, bigger, serif}) {
    for (double x : origins) {
      Text t = Layout(*f, u"a", x, 20, 0);
      drawn.push_back(Draw(cache, *f, t));
    }
  }
  // Whole-pixel moves share a mask; every other change is a mask of its own.
  EXPECT_EQ(cache.stats().entries, 3u * 3u);
  EXPECT_EQ(cache.stats().hits, 3u);
  for (size_t f = 0; f < 3; f++) {
    const Bitmap& at10 = drawn[f * 4];
    const Bitmap& at11 = drawn[f * 4 + 2];
    Bitmap shifted(200, 40);
    for (int y = 0; y < 40; y++) std::memcpy(&shifted.pixels[size_t(y) * 200 + 1], &at10.pixels[size_t(y) * 200], 199);
    EXPECT_TRUE(at11 == shifted);
    EXPECT_FALSE(drawn[f * 4 + 1] == at10);
  }
}

TEST(GlyphCacheTest, LeastRecentlyUsedMasksGoFirst) {
  auto font = CTFont::createWithName("Helvetica", 20);
  GlyphCache probe(1 << 20);
  Text a = Layout(*font, u"A", 5, 25, 0), b = Layout(*font, u"B", 5, 25, 0), c = Layout(*font, u"C", 5, 25, 0);
  Draw(probe, *font, a);
  Draw(probe, *font, b);
  Draw(probe, *font, c);
  // Room for the two largest of the three, not for all three.
  size_t total = probe.stats().bytes;
  GlyphCache cache(total - 1);
  Draw(cache, *font, a);
  Draw(cache, *font, b);
  Draw(cache, *font, a);  // A is now the more recent
  Draw(cache, *font, c);  // over budget: B, the least recently used, goes
  GlyphCache::Stats s = cache.stats();
  EXPECT_EQ(s.evictions, 1u);
  EXPECT_LE(s.bytes, cache.capacityBytes());
  uint64_t renders = s.renders;
  Draw(cache, *font, a);
  EXPECT_EQ(cache.stats().renders, renders);
  Draw(cache, *font, b);
  EXPECT_EQ(cache.stats().renders, renders + 1);
}

TEST(GlyphCacheTest, ADrawKeepsItsMasksUntilItEnds) {
  auto font = CTFont::createWithName("Helvetica", 18);
  GlyphCache uncached(0);
  GlyphCache large(1 << 20);
  // The same glyph three times in one draw: rendered once, drawn three times, although
  // nothing may be kept once the draw is done.
  Text t = Layout(*font, u"MMM", 2, 25, 15);
  Bitmap drawn = Draw(uncached, *font, t);
  EXPECT_TRUE(drawn == Draw(large, *font, t));
  EXPECT_EQ(uncached.stats().renders, 1u);
  EXPECT_EQ(uncached.stats().entries, 0u);
  // A draw longer than the records it keeps on the stack.
  std::u16string many(300, u'e');
  Text long_ = Layout(*font, many, 0, 25, 0.5);
  EXPECT_TRUE(Draw(uncached, *font, long_, 200, 40) == Draw(large, *font, long_, 200, 40));
}

TEST(GlyphCacheTest, NothingDrawsWhereNothingCan) {
  auto font = CTFont::createWithName("Helvetica", 18);
  GlyphCache cache(1 << 20);
  Text t = Layout(*font, u"W", 5, 25, 0);
  Bitmap b(40, 40);
  cache.drawGlyphs(font->face(), 0, t.glyphs.data(), t.positions.data(), 1, b.view);
  cache.drawGlyphs(font->face(), 1e12, t.glyphs.data(), t.positions.data(), 1, b.view);
  const CGPoint far[] = {{1e300, 5}, {5, -1e300}, {std::nan(""), 5}};
  const CGGlyph w[] = {t.glyphs[0], t.glyphs[0], t.glyphs[0]};
  cache.drawGlyphs(font->face(), 18, w, far, 3, b.view);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(cache.stats().renders, 0u);
}

TEST(GlyphCacheTest, ThreadsShareOneSmallCache) {
  auto font = CTFont::createWithName("Helvetica", 13);
  auto other = CTFont::createWithName("TimesNewRomanPSMT", 16);
  const std::u16string texts[] = {u"Main thread text 0123", u"Tile worker paints this", u"Another line of glyphs"};
  GlyphCache reference(1 << 20);
  std::vector<Bitmap> expected;
  for (int k = 0; k < 3; k++) {
    const CTFont& f = k == 1 ? *other : *font;
    expected.push_back(Draw(reference, f, Layout(f, texts[k], 1.5 + k * 0.25, 25, 7.3)));
  }
  // A budget far smaller than the glyphs in use: masks come and go all the time.
  GlyphCache cache(4096);
  std::vector<int> mismatches(3, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < 3; k++) {
    threads.emplace_back([&, k] {
      const CTFont& f = k == 1 ? *other : *font;
      Text t = Layout(f, texts[k], 1.5 + k * 0.25, 25, 7.3);
      for (int i = 0; i < 100; i++)
        if (!(Draw(cache, f, t) == expected[size_t(k)])) mismatches[size_t(k)]++;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(3, 0));
  EXPECT_LE(cache.stats().bytes, cache.capacityBytes());
  EXPECT_GT(cache.stats().evictions, 0u);
}

}  // namespace
}  // namespace sdk::text_internal
