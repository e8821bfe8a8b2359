#include "sdk/text/glyph_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/text/font_face.h"

namespace sdk::text_internal {

namespace {

// Enough for a few thousand glyphs of text sizes across the faces of a page.
constexpr size_t kSharedCapacity = 4u << 20;
// Beyond this a position cannot reach any bitmap, and its arithmetic would overflow.
constexpr double kFarthest = 1e15;
// Glyph records looked up on the stack before a draw needs the heap.
constexpr size_t kLocalGlyphs = 64;

}  // namespace

struct GlyphCache::Key {
  const FontFace* face;
  uint32_t size;  // 26.6 points
  CGGlyph glyph;
  uint8_t dx, dy;  // 64ths of a pixel, 0-64

  bool operator==(const Key&) const = default;
  size_t hash() const {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(face)) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(size) << 32 | uint64_t(glyph) << 16 | uint64_t(dx) << 8 | dy) * 0xC2B2AE3D27D4EB4Full;
    return size_t(h ^ (h >> 29));
  }
};

// A glyph of one draw: where it goes and the mask it draws with.
struct GlyphCache::Placed {
  bool shown;    // false for a position no bitmap can reach
  Entry* entry;  // null until found or rendered
  int64_t x, y;  // whole-pixel origin
  Key key;
};

// One kept mask, allocated with its pixels right after it.
struct GlyphCache::Entry {
  Key key;
  Entry* chain = nullptr;  // the next record of its hash bucket
  Entry* newer = nullptr;  // the use list, most recent first
  Entry* older = nullptr;
  uint32_t pins = 0;  // draws using it now; under the lock
  int32_t left = 0, top = 0, width = 0, height = 0;
  size_t bytes = 0;

  uint8_t* pixels() { return reinterpret_cast<uint8_t*>(this + 1); }

  static Entry* make(const Key& key, const GlyphMask& mask) {
    size_t pixelBytes = mask.pixels.size();
    void* memory = ::operator new(sizeof(Entry) + pixelBytes);
    Entry* e = new (memory) Entry();
    e->key = key;
    e->left = mask.left;
    e->top = mask.top;
    e->width = mask.width;
    e->height = mask.height;
    e->bytes = sizeof(Entry) + pixelBytes;
    if (pixelBytes) std::memcpy(e->pixels(), mask.pixels.data(), pixelBytes);
    return e;
  }
  static void destroy(Entry* e) {
    e->~Entry();
    ::operator delete(e);
  }
};

// A chained hash table over the records and the use list through them; under the lock.
struct GlyphCache::Table {
  std::vector<Entry*> buckets = std::vector<Entry*>(256, nullptr);
  size_t entries = 0;
  size_t bytes = 0;
  Entry* newest = nullptr;
  Entry* oldest = nullptr;
  uint64_t hits = 0, renders = 0, evictions = 0;

  ~Table() {
    for (Entry* e = newest; e;) {
      Entry* next = e->older;
      Entry::destroy(e);
      e = next;
    }
  }

  Entry** slot(const Key& key) {
    Entry** at = &buckets[key.hash() & (buckets.size() - 1)];
    while (*at && !((*at)->key == key)) at = &(*at)->chain;
    return at;
  }

  void unlink(Entry* e) {
    (e->newer ? e->newer->older : newest) = e->older;
    (e->older ? e->older->newer : oldest) = e->newer;
    e->newer = e->older = nullptr;
  }

  void pushNewest(Entry* e) {
    e->older = newest;
    e->newer = nullptr;
    (newest ? newest->newer : oldest) = e;
    newest = e;
  }

  void insert(Entry* e) {
    if (entries + 1 > buckets.size()) grow();
    Entry** at = slot(e->key);
    e->chain = nullptr;
    *at = e;
    pushNewest(e);
    entries++;
    bytes += e->bytes;
  }

  void remove(Entry* e) {
    Entry** at = slot(e->key);
    *at = e->chain;
    unlink(e);
    entries--;
    bytes -= e->bytes;
    Entry::destroy(e);
  }

  void grow() {
    std::vector<Entry*> old(buckets.size() * 2, nullptr);
    old.swap(buckets);
    for (Entry* head : old) {
      while (head) {
        Entry* next = head->chain;
        Entry** at = &buckets[head->key.hash() & (buckets.size() - 1)];
        head->chain = *at;
        *at = head;
        head = next;
      }
    }
  }
};

GlyphCache& GlyphCache::shared() {
  static GlyphCache* cache = new GlyphCache(kSharedCapacity);  // lives for the process, like the faces
  return *cache;
}

GlyphCache::GlyphCache(size_t capacityBytes) : capacity_(capacityBytes), table_(std::make_unique<Table>()) {}

GlyphCache::~GlyphCache() = default;

GlyphCache::Stats GlyphCache::stats() const {
  std::lock_guard<std::mutex> hold(lock_);
  return {table_->entries, table_->bytes, table_->hits, table_->renders, table_->evictions};
}

GlyphCache::Entry* GlyphCache::findAndPin(const Key& key) {
  Entry* e = *table_->slot(key);
  if (!e) return nullptr;
  e->pins++;
  table_->hits++;
  if (e != table_->newest) {
    table_->unlink(e);
    table_->pushNewest(e);
  }
  return e;
}

GlyphCache::Entry* GlyphCache::render(const Key& key, FontFace* face) {
  {
    // Another thread, or an earlier glyph of the same draw, may have rendered it.
    std::lock_guard<std::mutex> hold(lock_);
    if (Entry* e = findAndPin(key)) return e;
  }
  GlyphMask mask;
  face->renderGlyph(key.size, key.glyph, key.dx, key.dy, &mask);  // a failure is kept too: an empty mask
  Entry* made = Entry::make(key, mask);
  std::lock_guard<std::mutex> hold(lock_);
  table_->renders++;
  if (Entry* e = findAndPin(key)) {
    Entry::destroy(made);
    return e;
  }
  made->pins = 1;
  table_->insert(made);
  return made;
}

void GlyphCache::unpinAndTrim(const Placed* glyphs, size_t count) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < count; i++)
    if (glyphs[i].entry) glyphs[i].entry->pins--;
  for (Entry* e = table_->oldest; e && table_->bytes > capacity_;) {
    Entry* newer = e->newer;
    if (e->pins == 0) {
      table_->remove(e);
      table_->evictions++;
    }
    e = newer;
  }
}

void GlyphCache::drawGlyphs(FontFace* face, CGFloat size, const CGGlyph* glyphs, const CGPoint* positions, size_t count,
                            const GrayBitmap& bitmap) {
  if (!face || !bitmap.data || bitmap.width <= 0 || bitmap.height <= 0 || count == 0) return;
  // A size beyond what FreeType takes draws nothing, as FreeType would.
  double size64 = std::round(size * 64);
  if (!(size64 >= 1 && size64 <= double(UINT32_MAX))) return;
  const uint32_t size26 = uint32_t(size64);

  Placed local[kLocalGlyphs];
  std::vector<Placed> heap;
  Placed* placed = local;
  if (count > kLocalGlyphs) {
    heap.resize(count);
    placed = heap.data();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < count; i++) {
      Placed& g = placed[i];
      g.entry = nullptr;
      const CGPoint& p = positions[i];
      g.shown = std::fabs(p.x) < kFarthest && std::fabs(p.y) < kFarthest;
      if (!g.shown) continue;
      // The whole pixel places the mask; the fraction, in 64ths as the rasteriser takes
      // it, moves the outline.
      double fx = std::floor(p.x), fy = std::floor(p.y);
      g.x = int64_t(fx);
      g.y = int64_t(fy);
      g.key = {face, size26, glyphs[i], uint8_t(std::lround((p.x - fx) * 64)), uint8_t(std::lround((p.y - fy) * 64))};
      g.entry = findAndPin(g.key);
    }
  }
  for (size_t i = 0; i < count; i++) {
    Placed& g = placed[i];
    if (!g.shown) continue;
    if (!g.entry) g.entry = render(g.key, face);
    Entry& e = *g.entry;
    int64_t left = g.x + e.left, top = g.y + e.top;
    int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(left + e.width, bitmap.width);
    int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(top + e.height, bitmap.height);
    if (x0 >= x1 || y0 >= y1) continue;
    CompositeCoverage(e.pixels() + (y0 - top) * e.width + (x0 - left), size_t(e.width), int32_t(x1 - x0),
                      int32_t(y1 - y0), bitmap.data + size_t(y0) * bitmap.bytesPerRow + size_t(x0), bitmap.bytesPerRow);
  }
  unpinAndTrim(placed, count);
}

void CompositeCoverage(const uint8_t* src, size_t srcStride, int32_t width, int32_t height, uint8_t* dst,
                       size_t dstStride) {
  // src + dst * (255 - src) / 255 rounded: v / 255 is (v + 1 + (v >> 8)) >> 8 for every v
  // the sum can reach (up to 255 * 255 + 127), so eight pixels go through 16-bit lanes.
  for (int32_t row = 0; row < height; row++, src += srcStride, dst += dstStride) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi16(255), half = _mm_set1_epi16(127),
                  one = _mm_set1_epi16(1);
    for (; i + 8 <= width; i += 8) {
      __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)), zero);
      __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)), zero);
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(all, s)), half);
      __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, one), _mm_srli_epi16(v, 8)), 8);
      __m128i out = _mm_add_epi16(s, q);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(out, out));
    }
#endif
    for (; i < width; i++) {
      unsigned s = src[i];
      if (!s) continue;
      unsigned d = dst[i];
      dst[i] = uint8_t(s + (d * (255 - s) + 127) / 255);
    }
  }
}

}  // namespace sdk::text_internal
