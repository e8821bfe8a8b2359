// The text backend of the graphics library over the platform text layer (sdk/text): the
// wrapper of a platform font that measures UTF-16 strings with whole-pixel advances
// (NvxCachedCTFont), the glyph and advance buffers that all fonts share
// (NvxCGGlyphAndSizeArrays), the widths of characters a font lacks, and the measuring
// text functions of the graphics platform table.
//
// Threads: text is measured (and drawn) on the main thread and the tile thread. Every
// preparation holds the shared buffers' recursive lock; a caller that reads the buffers
// after preparing keeps holding it (lock() ... unlock()) until it has used them, so the
// buffers serve one string at a time. Fonts are reference-counted atomically.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/text/ct_font.h"
#include "sdk/text/ct_line.h"
#include "sdk/text/font.h"

struct NvxFont;

// One prepared glyph advance (32-bit floats, as the buffers hold them).
struct NvxGlyphAdvance {
  float width;
  float height;
};

// The process-wide glyph and advance buffers, made with the first font.
class NvxCGGlyphAndSizeArrays {
 public:
  // The shared buffers with one more reference; null when they cannot be made.
  static NvxCGGlyphAndSizeArrays* retainShared();
  void retain();
  void release();

  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  // When the capacity is below `count`, both arrays grow to max(count, 2 x capacity).
  // False when they cannot grow.
  bool growTo(uint32_t count);
  // Only when the run buffer is full: grows it to max(count, 2 x size, 10).
  bool growRunBuff(uint32_t count);

  uint16_t* glyphs() { return glyphs_; }
  NvxGlyphAdvance* advances() { return advances_; }
  // The UTF-16 index of the cluster each prepared glyph belongs to.
  int32_t* indices() { return indices_; }
  uint32_t size() const { return size_; }
  bool fromOneFont() const { return fromOneFont_; }
  int32_t* runBuffer() { return runBuffer_; }
  uint32_t runBufferFill() const { return runBufferFill_; }
  // UTF-16 units whose glyphs were all prepared, from the start of the string.
  int32_t fittingUnits() const { return fittingUnits_; }

 private:
  friend class NvxCachedCTFont;
  NvxCGGlyphAndSizeArrays() = default;
  ~NvxCGGlyphAndSizeArrays();

  int32_t refCount_ = 1;
  std::recursive_mutex lock_;
  uint32_t bufSize_ = 0;
  uint16_t* glyphs_ = nullptr;
  NvxGlyphAdvance* advances_ = nullptr;
  int32_t* indices_ = nullptr;
  uint32_t size_ = 0;
  bool fromOneFont_ = false;
  uint32_t runBufferSize_ = 0;
  uint32_t runBufferFill_ = 0;
  int32_t* runBuffer_ = nullptr;
  int32_t fittingUnits_ = 0;
};

// The glyph cache of one font: the 217 common Western characters laid out once.
struct CT_CacheEntry {
  uint16_t glyph;
  float width;
  float height;
};

struct CT_Cache {
  CT_CacheEntry* entries;
  uint16_t* index;  // per code point from firstChar to lastChar: entry number or 0xFFFF
  uint32_t firstChar;
  uint32_t lastChar;
  uint32_t count;
  std::shared_ptr<sdk::CTFont> substituteFont;  // Arabic presentation forms; none until found
};

// fontInfo flags.
enum : uint8_t {
  NVX_CT_FONT_ITALIC = 1,
  NVX_CT_FONT_SERIF_LIKE = 2,  // a stylistic class other than unknown and sans serif
  NVX_CT_FONT_MONOSPACED = 4,
};

constexpr int32_t kNvxWidthCacheLongest = 128;
constexpr size_t kNvxWidthCacheGeneration = 256;

// Measured widths and fitting units kept by string and width limit, in two generations of
// at most kNvxWidthCacheGeneration entries: when the current one is full, it becomes the
// old one and the one before goes; a string found in the old one is copied back into the
// current one. Each generation is an open-addressed table whose keys' units live in one
// buffer of its own, so that keeping a width allocates nothing once the buffers have grown.
// Not thread-safe (the font holds it under the shared buffers' lock).
class NvxWidthCache {
 public:
  struct Kept {
    double width;
    int32_t fits;
  };
  // Where a string not found is to go: what find() learnt, for keep().
  struct Miss {
    size_t hash;
    uint32_t slot;
    uint32_t generation;
  };

  // The width kept for the string under the limit, or null (`miss` then says where it
  // goes). The answer stays valid until the cache is next changed.
  const Kept* find(std::u16string_view text, double maxWidth, Miss* miss);
  // Keeps the width of a string find() missed. Strings longer than kNvxWidthCacheLongest
  // are never kept.
  void keep(std::u16string_view text, double maxWidth, const Miss& miss, Kept kept);
  void clear();
  // Entries in the current generation, and in the old one (tests look at them).
  size_t currentSize() const { return tables_[current_].count; }
  size_t oldSize() const { return tables_[current_ ^ 1].count; }

  static size_t Hash(std::u16string_view text, double maxWidth);

 private:
  // Twice the entries a generation holds, so that probes stay short.
  static constexpr uint32_t kSlots = 2 * kNvxWidthCacheGeneration;
  static_assert((kSlots & (kSlots - 1)) == 0, "slots are a power of two");
  struct Slot {
    size_t hash;
    double maxWidth;
    Kept kept;
    uint32_t offset;  // of the units in the table's buffer
    int32_t length;   // -1: empty
  };
  struct Table {
    std::vector<Slot> slots;  // kSlots once used
    std::u16string units;
    size_t count = 0;
    void reset();
  };
  // The slot holding the key, or the empty slot where it would go (tables are never full).
  static uint32_t Probe(const Table& table, std::u16string_view text, double maxWidth, size_t hash, bool* found);
  static void Put(Table& table, uint32_t slot, std::u16string_view text, double maxWidth, size_t hash, Kept kept);
  // Makes the old generation the current one, emptied.
  void turn();

  Table tables_[2];
  uint32_t current_ = 0;
  uint32_t generation_ = 0;  // bumped at every change of the tables' layout
};

class NvxCachedCTFont {
 public:
  // A font over the platform font; null when the attributes, the cache record or the
  // shared buffers cannot be made. One reference for the caller.
  static NvxCachedCTFont* initWithFont(std::shared_ptr<sdk::CTFont> font, bool roundAdvances);
  void retain();
  void release();

  // Prepares the glyphs and advances of the string up to the width limit (negative: no
  // limit) and returns the width, or -1 on failure.
  double prepareAndMeasure(const char16_t* string, int32_t length, double maxWidth,
                           const sdk::CTTextAttributes& fontAttr, bool onlyAdvances);
  // The prepared width; `charFits` gets the UTF-16 units whose whole clusters fit. The
  // widths of strings up to kNvxWidthCacheLongest units are kept per font and limit (two
  // generations of kNvxWidthCacheGeneration entries: a full generation becomes the old
  // one and the one before goes, a string found in the old one moves back), and a string
  // measured again is not prepared again: the buffers then hold what was prepared last.
  double stringWidth(const char16_t* string, int32_t length, double maxWidth, int32_t* charFits);

  // Draws the string prepared last (under the same hold of the lock) into the coverage
  // bitmap, its baseline starting at `origin` (pixels, y down), at `scale` times the
  // font's size. Fonts with rounded advances show the prepared glyphs with their
  // whole-pixel advances, run by run in each run's font; others draw the platform's line.
  void drawString(const char16_t* string, int32_t length, const sdk::CTTextAttributes& textAttr,
                  const sdk::GrayBitmap& bitmap, sdk::CGPoint origin, double scale);

  // Integer metrics at a scale (any out may be null).
  void metricsAscentDescentHeightLineHeight(double scale, int32_t* ascent, int32_t* descent, int32_t* height,
                                            int32_t* lineHeight) const;
  // The raw float metrics.
  void metricsDescentHeight(float* ascent, float* descent, float* height) const;
  float fontOffset() const { return foffset_; }
  // The platform font at a scale: the cached one at 1, else one of the PostScript name.
  std::shared_ptr<sdk::Font> getUIFont(double scale) const;

  void lock() { gsa_->lock(); }
  void unlock() { gsa_->unlock(); }
  const sdk::CTTextAttributes& dict() const { return dict_; }
  uint8_t fontInfo() const { return fontInfo_; }
  const std::shared_ptr<sdk::CTFont>& font() const { return font_; }
  bool roundAdvances() const { return roundAdvances_; }
  const sdk::CTLine* line() const { return line_.get(); }
  const std::shared_ptr<sdk::CTFont>& firstAttrFont() const { return firstAttrFont_; }
  const std::string& name() const { return name_; }
  const std::string& fullName() const { return fullName_; }
  NvxCGGlyphAndSizeArrays* glyphArrays() const { return gsa_; }
  float lineHeight() const { return flineHeight_; }

  // The glyph cache, built on first use (tests look at it).
  const CT_Cache& cache() const { return cache_; }

 private:
  NvxCachedCTFont() = default;
  ~NvxCachedCTFont();
  bool buildCache(const sdk::CTTextAttributes& fontAttr);
  // The preparations, called with the buffers' lock held (prepareAndMeasure takes it and
  // calls its own; preparations calling each other need not take it again).
  double prepareAndMeasureHeld(const char16_t* string, int32_t length, double maxWidth,
                               const sdk::CTTextAttributes& fontAttr, bool onlyAdvances);
  // The cache path: -1 when a character is not cached (the buffers are then empty).
  double prepareMaxWidthFontAttrHeld(const char16_t* string, int32_t length, double maxWidth,
                                     const sdk::CTTextAttributes& fontAttr);
  // The line path over the line built last.
  double prepareMaxWidthHeld(bool onlyAdvances, double maxWidth);
  std::unique_ptr<sdk::CTLine> buildLine(const char16_t* string, int32_t length, const sdk::CTTextAttributes& fontAttr);

  int32_t refCount_ = 1;
  NvxCGGlyphAndSizeArrays* gsa_ = nullptr;
  NvxWidthCache widths_;  // under the buffers' lock
  CT_Cache cache_{};
  std::shared_ptr<sdk::Font> uiFont_;
  float fascent_ = 0, fdescent_ = 0, flineHeight_ = 0, fheight_ = 0, foffset_ = 0;
  std::string name_;
  std::string fullName_;
  uint8_t fontInfo_ = 0;
  bool roundAdvances_ = false;
  sdk::CTTextAttributes dict_;
  std::shared_ptr<sdk::CTFont> font_;
  std::unique_ptr<sdk::CTLine> line_;
  std::shared_ptr<sdk::CTFont> firstAttrFont_;
};

// The cached repertoire: U+0020-U+007E, U+00A0-U+00FF but U+00AD, and 27 more, in order.
extern const uint16_t kNvxCachedRepertoire[217];

// Characters no font draws: controls, surrogates and private use, noncharacters, and the
// code points of the Basic Multilingual Plane unassigned in Unicode 5.2.0 (sorted,
// inclusive, adjacent ones merged).
struct NvxCharRange {
  uint16_t first;
  uint16_t last;
};
constexpr int32_t NVX_NO_GLYPH_RANGE_COUNT = 380;
extern const NvxCharRange kNvxNoGlyphRanges[NVX_NO_GLYPH_RANGE_COUNT];
bool NvxCoreText_isNoGlyph(uint16_t c);

// std::round (halves away from zero, the sign of zero kept) for float and double, without
// the library call std::round compiles to: prepared advances are rounded a glyph at a time.
template <typename T>
inline T NvxRoundHalfAway(T v) {
  // From 2^52 (double) or 2^23 (float) on every value is whole; infinities and NaN too.
  constexpr T kAllWhole = T(1) / std::numeric_limits<T>::epsilon();
  if (!(std::fabs(v) < kAllWhole)) return v;
  T whole = T(int64_t(v));  // toward zero
  // Away from zero by one from a half on; without a branch, which fractions of advances
  // would take either way at random.
  T away = T(std::fabs(v - whole) >= T(0.5));  // the difference is exact
  return std::copysign(std::fabs(whole) + away, v);
}

// The UTF-16 form of UTF-8 text (-1: up to the NUL), decoded as the runtime decodes:
// characters of one to three bytes, 0xFFFF for each invalid byte, ending at NUL. Into
// the caller's buffer when it holds `capacity` units, else into a new allocation of the
// runtime allocator (*allocated true; free it). `byteEnds`, when given, receives the
// byte offset after each unit (same capacity rule; may point to an allocation too).
// 0, or 2 when memory runs out.
int NvxCoreText_toUtf16(const char* text, int32_t length, char16_t* buffer, int32_t capacity, char16_t** out,
                        int32_t* outLength, bool* allocated);
// The UTF-8 byte length of the first `units` units of the text (decoding again).
int32_t NvxCoreText_utf8LengthOfUnits(const char* text, int32_t length, int32_t units);

// Width of a character the font has no glyph for: 0 for characters no font draws (and
// those in the uncovered table, once built), else the rounded advance the platform's
// fallback font gives it (the line's rounded width when no other font has it).
int32_t NvxCoreText_fallbackWidth(NvxCachedCTFont* font, uint16_t character);
// Rounded advances of UTF-16 characters (the metrics object's slot 11). Missing glyphs
// get the fallback width when `allowFallback`, else 0. 0, or 2 when memory runs out.
int NvxCoreText_characterAdvances(NvxCachedCTFont* font, const uint16_t* characters, int16_t* advances, int32_t count,
                                  bool allowFallback);
// Builds, once per process, the table of characters no installed font covers. 0, or 2
// when memory runs out (a later call tries again). Safe from several threads.
int NvxCoreText_buildUncoveredTable(void);
// Whether the character is in the uncovered table (false before it is built).
bool NvxCoreText_isUncovered(uint16_t character);
// The tile renderer's hook when its container goes: nothing is kept per container.
void NvxCoreText_releaseCaches(void);

// Measuring text functions of the graphics platform table (slots 0-3). The owner is
// ignored; a null font measures nothing (metrics 0, width 0).
void NvxCoreText_fontMetrics(void* owner, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                             int32_t* lineHeight);
void NvxCoreText_fontMetricsScaled(void* owner, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                                   int32_t* lineHeight, int32_t denominator, int32_t numerator);
int32_t NvxCoreText_stringWidth(void* owner, NvxFont* font, const char* text, int32_t length, int32_t ignored);
int32_t NvxCoreText_stringWidthScaled(void* owner, NvxFont* font, const char* text, int32_t length, int32_t ignored,
                                      int32_t denominator, int32_t numerator);
