#include "runtime/graphics/context/nvx_region.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/context/nvx_graphics_context.h"

namespace {

constexpr int32_t kInitialCapacity = 64;

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One band of a value array: its top, its spans, and the index of the next band.
struct Band {
  int32_t top;
  int32_t n;
  const int32_t* spans;  // n pairs
};

class BandReader {
 public:
  BandReader(const int32_t* values, int32_t count) : values_(values), count_(count) {}
  bool done() const { return pos_ >= count_; }
  Band band() const { return {values_[pos_], values_[pos_ + 1], values_ + pos_ + 2}; }
  void next() { pos_ += 2 + 2 * values_[pos_ + 1]; }
  // The top of the band after the current one; the current band reaches down to it.
  bool nextTop(int32_t* top) const {
    const int32_t at = pos_ + 2 + 2 * values_[pos_ + 1];
    if (at >= count_) return false;
    *top = values_[at];
    return true;
  }

 private:
  const int32_t* values_;
  int32_t count_;
  int32_t pos_ = 0;
};

// The output of an operation: a new value array that grows as the region's does, and
// replaces the region's only when the operation has succeeded.
class BandWriter {
 public:
  explicit BandWriter(int32_t capacity) : capacity_(std::max(capacity, kInitialCapacity)) {
    values_ = static_cast<int32_t*>(NvxMemory_alloc(size_t(capacity_) * sizeof(int32_t)));
    ok_ = values_ != nullptr;
  }
  ~BandWriter() { NvxMemory_free(values_); }
  BandWriter(const BandWriter&) = delete;
  BandWriter& operator=(const BandWriter&) = delete;

  // Opens a band; its spans follow with addSpan, and endBand keeps it unless it repeats
  // the band above (or is an empty band at the top).
  void beginBand(int32_t top) {
    if (!reserve(2)) return;
    open_ = count_;
    values_[count_++] = top;
    values_[count_++] = 0;
  }
  void addSpan(int32_t start, int32_t end) {
    if (!ok_ || !reserve(2)) return;
    values_[count_++] = start;
    values_[count_++] = end;
    values_[open_ + 1] += 1;
  }
  // n canonical spans (pairs) at once.
  void addSpans(const int32_t* spans, int32_t n) {
    if (n == 0 || !ok_ || !reserve(2 * n)) return;
    std::memcpy(values_ + count_, spans, size_t(2 * n) * sizeof(int32_t));
    count_ += 2 * n;
    values_[open_ + 1] += n;
  }
  void endBand() {
    if (!ok_) return;
    const int32_t n = values_[open_ + 1];
    const bool repeats = last_ >= 0 ? values_[last_ + 1] == n && std::memcmp(values_ + last_ + 2, values_ + open_ + 2,
                                                                             size_t(2 * n) * sizeof(int32_t)) == 0
                                    : n == 0;
    if (repeats) {
      count_ = open_;
    } else {
      last_ = open_;
    }
  }
  // Hands the values to the region, freeing its old ones.
  bool commit(NvxRegion* region) {
    if (!ok_) return false;
    NvxMemory_free(region->values);
    region->values = values_;
    region->count = count_;
    region->capacity = capacity_;
    values_ = nullptr;
    return true;
  }

 private:
  bool reserve(int32_t n) {
    if (!ok_) return false;
    if (count_ + int64_t(n) <= capacity_) return true;
    const int64_t need = int64_t(count_) + n;
    const int64_t grown = std::max<int64_t>(2 * int64_t(capacity_), need);
    if (grown > INT32_MAX / int64_t(sizeof(int32_t))) return ok_ = false;
    auto* values = static_cast<int32_t*>(NvxMemory_realloc(values_, size_t(grown) * sizeof(int32_t)));
    if (!values) return ok_ = false;
    values_ = values;
    capacity_ = int32_t(grown);
    return true;
  }

  int32_t* values_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_;
  int32_t open_ = -1;  // the band being written
  int32_t last_ = -1;  // the last band kept
  bool ok_;
};

enum class Op { kUnion, kIntersect, kSubtract };

bool Keeps(Op op, bool inA, bool inB) {
  switch (op) {
    case Op::kUnion: return inA || inB;
    case Op::kIntersect: return inA && inB;
    case Op::kSubtract: return inA && !inB;
  }
  return false;
}

// The spans of one band of the result from the spans of A and B there. Spans of A and B
// that meet are joined, so the result's spans never touch.
void CombineSpans(Op op, const Band& a, const Band& b, BandWriter* out) {
  // Most bands of a region meet no span of the rectangle an operation brings: their spans,
  // already canonical, go over as they are.
  if (b.n == 0) {
    if (op != Op::kIntersect) out->addSpans(a.spans, a.n);
    return;
  }
  if (a.n == 0) {
    if (op == Op::kUnion) out->addSpans(b.spans, b.n);
    return;
  }
  int32_t i = 0, j = 0;  // next boundary of A, of B (starts at even, ends at odd indices)
  bool inA = false, inB = false, in = false;
  int32_t start = 0;
  while (i < 2 * a.n || j < 2 * b.n) {
    const int64_t xa = i < 2 * a.n ? a.spans[i] : INT64_MAX;
    const int64_t xb = j < 2 * b.n ? b.spans[j] : INT64_MAX;
    const int32_t x = int32_t(std::min(xa, xb));
    if (xa == x) inA = (i++ % 2) == 0;
    if (xb == x) inB = (j++ % 2) == 0;
    const bool now = Keeps(op, inA, inB);
    if (now && !in) start = x;
    if (!now && in) out->addSpan(start, x);
    in = now;
  }
}

// Where a reader's state next changes: its first top before it has started, else the top
// of the band after its current one.
int64_t NextChange(const BandReader& r, bool started) {
  if (r.done()) return INT64_MAX;
  if (!started) return r.band().top;
  int32_t top;
  return r.nextTop(&top) ? top : INT64_MAX;
}

// The result of op on A and B, band by band: a band of the result begins wherever a band
// of either begins.
bool Combine(Op op, const int32_t* a, int32_t countA, const int32_t* b, int32_t countB, NvxRegion* region) {
  BandWriter out(region->capacity);
  BandReader ra(a, countA), rb(b, countB);
  const Band outside = {0, 0, nullptr};
  // Rows above a region's first band are outside it, as are those of its closing band.
  bool startedA = false, startedB = false;
  int64_t y = std::min(NextChange(ra, false), NextChange(rb, false));
  while (y != INT64_MAX) {
    // Each reader moves to the band holding row y.
    int32_t top;
    if (!ra.done() && ra.band().top <= y) {
      startedA = true;
      while (ra.nextTop(&top) && top <= y) ra.next();
    }
    if (!rb.done() && rb.band().top <= y) {
      startedB = true;
      while (rb.nextTop(&top) && top <= y) rb.next();
    }
    out.beginBand(int32_t(y));
    CombineSpans(op, startedA ? ra.band() : outside, startedB ? rb.band() : outside, &out);
    out.endBand();
    y = std::min(NextChange(ra, startedA), NextChange(rb, startedB));
  }
  return out.commit(region);
}

// The value array of a rectangle; false when it is empty.
bool RectValues(int64_t left, int64_t top, int64_t right, int64_t bottom, int32_t (&values)[6]) {
  if (left >= right || top >= bottom) return false;
  values[0] = Clamp32(top);
  values[1] = 1;
  values[2] = Clamp32(left);
  values[3] = Clamp32(right);
  values[4] = Clamp32(bottom);
  values[5] = 0;
  return values[2] < values[3] && values[0] < values[4];
}

}  // namespace

NvxRegion* NvxRegion_create(void) {
  auto* region = static_cast<NvxRegion*>(NvxMemory_alloc(sizeof(NvxRegion)));
  if (!region) return nullptr;
  region->values = static_cast<int32_t*>(NvxMemory_alloc(kInitialCapacity * sizeof(int32_t)));
  if (!region->values) {
    NvxMemory_free(region);
    return nullptr;
  }
  region->count = 0;
  region->capacity = kInitialCapacity;
  return region;
}

void NvxRegion_destroy(NvxRegion* region) {
  if (!region) return;
  NvxMemory_free(region->values);
  NvxMemory_free(region);
}

bool NvxRegion_copy(NvxRegion* destination, const NvxRegion* source) {
  if (destination == source) return true;
  if (source->count > destination->capacity) {
    const int64_t grown = std::max<int64_t>(2 * int64_t(destination->capacity), source->count);
    auto* values = static_cast<int32_t*>(NvxMemory_alloc(size_t(grown) * sizeof(int32_t)));
    if (!values) return false;
    NvxMemory_free(destination->values);
    destination->values = values;
    destination->capacity = int32_t(grown);
  }
  std::memcpy(destination->values, source->values, size_t(source->count) * sizeof(int32_t));
  destination->count = source->count;
  return true;
}

bool NvxRegion_union(NvxRegion* destination, const NvxRegion* source) {
  if (source->count == 0) return true;
  if (destination->count == 0) return NvxRegion_copy(destination, source);
  return Combine(Op::kUnion, destination->values, destination->count, source->values, source->count, destination);
}

bool NvxRegion_addRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height) {
  return NvxRegion_addBox(region, x, y, Clamp32(int64_t(x) + width), Clamp32(int64_t(y) + height));
}

bool NvxRegion_addBox(NvxRegion* region, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  int32_t rect[6];
  if (!RectValues(left, top, right, bottom, rect)) return true;
  if (region->count == 0) {
    const NvxRegion source = {rect, 6, 6};
    return NvxRegion_copy(region, &source);
  }
  return Combine(Op::kUnion, region->values, region->count, rect, 6, region);
}

bool NvxRegion_subtractRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t rect[6];
  if (region->count == 0 || !RectValues(x, y, int64_t(x) + width, int64_t(y) + height, rect)) return true;
  if (!NvxRegion_intersectsRect(region, x, y, width, height)) return true;
  return Combine(Op::kSubtract, region->values, region->count, rect, 6, region);
}

bool NvxRegion_intersectRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t rect[6];
  if (!RectValues(x, y, int64_t(x) + width, int64_t(y) + height, rect)) {
    region->count = 0;
    return true;
  }
  if (region->count == 0) return true;
  return Combine(Op::kIntersect, region->values, region->count, rect, 6, region);
}

bool NvxRegion_intersectsRect(const NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  for (BandReader r(region->values, region->count); !r.done(); r.next()) {
    const Band band = r.band();
    int32_t nextTop;
    if (band.top >= bottom || !r.nextTop(&nextTop)) break;
    if (nextTop <= y) continue;
    for (int32_t k = 0; k < band.n; ++k)
      if (band.spans[2 * k] < right && band.spans[2 * k + 1] > x) return true;
  }
  return false;
}

bool NvxRegion_containsRect(const NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return true;
  const int64_t right = int64_t(x) + width, bottom = int64_t(y) + height;
  int64_t row = y;  // the first row not yet known to be covered
  for (BandReader r(region->values, region->count); !r.done() && row < bottom; r.next()) {
    const Band band = r.band();
    int32_t nextTop;
    if (band.top > row || !r.nextTop(&nextTop)) return false;
    if (nextTop <= row) continue;
    bool covered = false;
    for (int32_t k = 0; k < band.n && !covered; ++k) covered = band.spans[2 * k] <= x && band.spans[2 * k + 1] >= right;
    if (!covered) return false;
    row = nextTop;
  }
  return row >= bottom;
}

void NvxRegion_getBounds(const NvxRegion* region, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (region->count == 0) {
    *width = 0;
    *height = 0;
    return;
  }
  int64_t left = INT64_MAX, right = INT64_MIN, top = region->values[0], bottom = top;
  for (BandReader r(region->values, region->count); !r.done(); r.next()) {
    const Band band = r.band();
    bottom = band.top;
    if (band.n > 0) {
      left = std::min<int64_t>(left, band.spans[0]);
      right = std::max<int64_t>(right, band.spans[2 * band.n - 1]);
    }
  }
  *x = int32_t(left);
  *y = int32_t(top);
  *width = Clamp32(right - left);
  *height = Clamp32(bottom - top);
}

void NvxRegion_forEachRect(const NvxRegion* region, NvxRegionRectCallback callback, void* userData) {
  for (BandReader r(region->values, region->count); !r.done(); r.next()) {
    const Band band = r.band();
    int32_t nextTop;
    if (band.n == 0 || !r.nextTop(&nextTop)) continue;
    for (int32_t k = 0; k < band.n; ++k) {
      callback(userData, band.spans[2 * k], band.top, Clamp32(int64_t(band.spans[2 * k + 1]) - band.spans[2 * k]),
               Clamp32(int64_t(nextTop) - band.top));
    }
  }
}

// ---- filled and outlined rectangles ----

namespace {

// A vertical edge of an enlarged rectangle: +1 where coverage begins, -1 where it ends.
struct Edge {
  int64_t x;
  int32_t delta;
  int64_t top, bottom;
  int32_t order;  // the rectangle's index
};

// Edges by x; at one x, left edges before right edges, later left edges first and later
// right edges last (as inserting each left edge before the first edge at its x or beyond,
// and each right edge before the first edge beyond its x, would place them).
bool EdgeBefore(const Edge& a, const Edge& b) {
  if (a.x != b.x) return a.x < b.x;
  if (a.delta != b.delta) return a.delta > b.delta;
  return a.delta > 0 ? a.order > b.order : a.order < b.order;
}

}  // namespace

void NvxGraphicsContext_fillRectsOutlined(NvxGraphicsContext* context, int32_t x, int32_t y, const int32_t* rectangles,
                                          int32_t count, uint32_t fillColour, uint32_t outlineColour) {
  if (!context || !rectangles || count <= 0) return;
  if ((outlineColour >> 24) == 0) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t* r = rectangles + 4 * i;
      context->fillRect(context, Clamp32(int64_t(x) + r[0]), Clamp32(int64_t(y) + r[1]), r[2], r[3], fillColour);
    }
    return;
  }
  const size_t n = size_t(count);
  auto* edges = static_cast<Edge*>(NvxMemory_calloc(2 * n, sizeof(Edge)));
  auto* rows = static_cast<int64_t*>(NvxMemory_calloc(2 * n, sizeof(int64_t)));
  if (!edges || !rows) {
    NvxMemory_free(edges);
    NvxMemory_free(rows);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t* r = rectangles + 4 * i;
    const int64_t left = int64_t(r[0]) - 3, top = int64_t(r[1]) - 3;
    const int64_t right = int64_t(r[0]) + r[2] + 1, bottom = int64_t(r[1]) + r[3] + 1;
    edges[2 * i] = {left, 1, top, bottom, i};
    edges[2 * i + 1] = {right, -1, top, bottom, i};
    rows[2 * i] = top;
    rows[2 * i + 1] = bottom;
  }
  std::sort(edges, edges + 2 * n, EdgeBefore);
  std::sort(rows, rows + 2 * n);
  const size_t boundaries = size_t(std::unique(rows, rows + 2 * n) - rows);

  auto fill = [&](int64_t fx, int64_t fy, int64_t fw, int64_t fh, uint32_t colour) {
    context->fillRect(context, Clamp32(x + fx), Clamp32(y + fy), Clamp32(fw), Clamp32(fh), colour);
  };
  // Each boundary g closes the band from the boundary e above it. The rows of a band are
  // covered alike, so its last row (g - 1) stands for it; row g is the first below it.
  int64_t e = rows[0];
  for (size_t k = 0; k < boundaries; e = rows[k++]) {
    const int64_t g = rows[k];
    int64_t above = 0, at = 0;  // coverage left of the current position: rows g - 1 and g
    bool first = true;
    int64_t m = 0;  // the previous position
    size_t i = 0;
    // Only edges of rectangles that reach row g - 1 or row g shape this boundary.
    auto relevant = [g](const Edge& edge) { return edge.top <= g && g <= edge.bottom && edge.top < edge.bottom; };
    while (i < 2 * n) {
      if (!relevant(edges[i])) {
        ++i;
        continue;
      }
      // A group: this edge and those at most 1 pixel right of it, at its position.
      const int64_t r = edges[i].x;
      int64_t aboveAfter = above, atAfter = at;
      for (; i < 2 * n && edges[i].x <= r + 1; ++i) {
        const Edge& edge = edges[i];
        if (!relevant(edge)) continue;
        if (edge.top < g && g <= edge.bottom) aboveAfter += edge.delta;
        if (edge.top <= g && g < edge.bottom) atAfter += edge.delta;
      }
      if (first) m = r;
      const int64_t h = above, t = aboveAfter, o = at;
      if (h > 0) fill(m + 1, e + 1, r - m, g - e, fillColour);
      if ((h == 0) != (t == 0)) fill(r, e + 1, 2, g - e, outlineColour);
      if ((h == 0) != (o == 0)) fill(m + 1, g, r - m, 2, outlineColour);
      above = aboveAfter;
      at = atAfter;
      m = r;
      first = false;
    }
  }
  NvxMemory_free(edges);
  NvxMemory_free(rows);
}
