// Inside the text layer: the coverage of glyphs already rendered, kept for the next draw.
//
// FreeType loads, hints and renders a glyph in microseconds; a page shows the same few
// dozen glyphs thousands of times. The cache keeps each rendered coverage mask keyed by
// face, size (26.6 points, as the rasteriser is given it), glyph and the position's
// fraction of a pixel (1/64 in x and y, the precision the rasteriser places outlines at),
// so that a mask drawn from the cache is the very mask the rasteriser would make: the
// pixels are the same whether a glyph was cached or not.
//
// It is bounded in bytes (masks and their records); when a draw leaves it over its
// budget, the least recently used masks go first. Masks a draw is still using stay until
// it has finished, so a single draw may exceed the budget for its duration.
//
// Thread-safe: the main thread and the tile worker draw through one shared cache. The
// cache's lock is held only to find, insert and release masks, never while rendering or
// compositing, and rendering takes the face's own raster lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/graphics/geometry.h"
#include "sdk/text/ct_font.h"

namespace sdk::text_internal {

struct FontFace;

class GlyphCache {
 public:
  // The process-wide cache that CTFont::drawGlyphs draws through.
  static GlyphCache& shared();

  explicit GlyphCache(size_t capacityBytes);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Composites the coverage of each glyph of the face at the size (points) into the
  // bitmap, as CTFont::drawGlyphs describes, rendering and keeping those not cached yet.
  void drawGlyphs(FontFace* face, CGFloat size, const CGGlyph* glyphs, const CGPoint* positions, size_t count,
                  const GrayBitmap& bitmap);

  struct Stats {
    size_t entries = 0;
    size_t bytes = 0;   // what the budget counts
    uint64_t hits = 0;  // glyphs drawn from a kept mask
    uint64_t renders = 0;
    uint64_t evictions = 0;
  };
  Stats stats() const;
  size_t capacityBytes() const { return capacity_; }

  struct Key;
  struct Entry;
  struct Table;
  struct Placed;

 private:
  Entry* findAndPin(const Key& key);
  Entry* render(const Key& key, FontFace* face);
  void unpinAndTrim(const Placed* glyphs, size_t count);

  const size_t capacity_;
  mutable std::mutex lock_;
  std::unique_ptr<Table> table_;
};

// Puts coverage over the bitmap as white over: dst = src + dst * (255 - src) / 255
// (rounded to nearest). `src` rows are `width` bytes apart; the rectangle must lie inside
// the bitmap.
void CompositeCoverage(const uint8_t* src, size_t srcStride, int32_t width, int32_t height, uint8_t* dst,
                       size_t dstStride);

}  // namespace sdk::text_internal
