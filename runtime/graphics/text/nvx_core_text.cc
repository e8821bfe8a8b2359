#include "runtime/graphics/text/nvx_core_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/text/nvx_font.h"

const uint16_t kNvxCachedRepertoire[217] = {
    // U+0020-U+007E
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
    0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B,
    0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    // U+00A0-U+00FF without the soft hyphen U+00AD
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6,
    0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
    0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
    // The rest of the Windows Western repertoire
    0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019,
    0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x20AC, 0x2122};

namespace {

constexpr int32_t kRepertoireCount = 217;
// The nine characters whose ink decides whether a font's glyphs reach above its ascent.
constexpr char16_t kProbeCharacters[9] = {0x00D6, 0x00C5, 0x00CE, 0x8BA4, 0x5343, 0x005B, 0x0028, 0x006A, 0x0067};

bool InSubstituteRanges(char16_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE); }

template <typename T>
bool Grow(T** array, uint32_t count) {
  void* grown = NvxMemory_realloc(*array, size_t(count) * sizeof(T));
  if (!grown) return false;
  *array = static_cast<T*>(grown);
  return true;
}

std::mutex gSharedLock;
NvxCGGlyphAndSizeArrays* gShared = nullptr;

}  // namespace

// ---- Shared buffers ----

NvxCGGlyphAndSizeArrays* NvxCGGlyphAndSizeArrays::retainShared() {
  std::lock_guard<std::mutex> hold(gSharedLock);
  if (!gShared) gShared = new (std::nothrow) NvxCGGlyphAndSizeArrays();
  if (gShared) gShared->retain();
  return gShared;
}

void NvxCGGlyphAndSizeArrays::retain() { __atomic_add_fetch(&refCount_, 1, __ATOMIC_SEQ_CST); }

void NvxCGGlyphAndSizeArrays::release() {
  // The process keeps its one reference: the buffers live for the whole process.
  __atomic_sub_fetch(&refCount_, 1, __ATOMIC_SEQ_CST);
}

NvxCGGlyphAndSizeArrays::~NvxCGGlyphAndSizeArrays() {
  NvxMemory_free(glyphs_);
  NvxMemory_free(advances_);
  NvxMemory_free(indices_);
  NvxMemory_free(runBuffer_);
}

bool NvxCGGlyphAndSizeArrays::growTo(uint32_t count) {
  if (bufSize_ >= count) return true;
  uint32_t size = std::max(count, bufSize_ * 2);
  if (!Grow(&glyphs_, size)) return false;
  if (!Grow(&advances_, size) || !Grow(&indices_, size)) return false;
  bufSize_ = size;
  return true;
}

bool NvxCGGlyphAndSizeArrays::growRunBuff(uint32_t count) {
  if (runBufferFill_ < runBufferSize_) return true;
  uint32_t size = std::max({count, runBufferSize_ * 2, 10u});
  if (!Grow(&runBuffer_, size)) return false;
  runBufferSize_ = size;
  return true;
}

// ---- Fonts ----

NvxCachedCTFont* NvxCachedCTFont::initWithFont(std::shared_ptr<sdk::CTFont> font, bool roundAdvances) {
  if (!font) return nullptr;
  auto* self = new (std::nothrow) NvxCachedCTFont();
  if (!self) return nullptr;
  self->roundAdvances_ = roundAdvances;
  self->dict_.font = font;
  if (roundAdvances) {
    self->dict_.kerning = false;
    self->dict_.ligatures = false;
  }
  self->font_ = font;
  self->gsa_ = NvxCGGlyphAndSizeArrays::retainShared();
  if (!self->gsa_) {
    self->release();
    return nullptr;
  }
  self->name_ = font->familyName();
  self->fullName_ = font->postScriptName();
  self->uiFont_ = self->getUIFont(1);

  float ctDescent = float(font->descent());
  if (self->uiFont_ && std::fabs(std::fabs(self->uiFont_->descender()) - ctDescent) <= 0.0001) {
    self->fascent_ = float(self->uiFont_->ascender());
    self->fdescent_ = self->uiFont_->descender() > 0 ? 0 : float(-self->uiFont_->descender());
    self->flineHeight_ = float(self->uiFont_->lineHeight());
    self->fheight_ = std::ceil(self->flineHeight_);
    self->foffset_ = 0;
  } else {
    float leading = float(font->leading());
    self->fascent_ = float(font->ascent());
    self->fdescent_ = ctDescent;
    self->fheight_ = std::ceil(self->fascent_ + self->fdescent_);
    self->foffset_ = leading;
    sdk::CGGlyph glyphs[9];
    font->getGlyphsForCharacters(kProbeCharacters, glyphs, 9);
    sdk::CGRect box = font->getBoundingRectsForGlyphs(glyphs, nullptr, 9);
    if (box.size.height > self->fheight_) {
      self->fascent_ = float(box.size.height) - self->fdescent_ + 0.7f;
      self->fheight_ = std::ceil(self->fascent_ + self->fdescent_);
    }
    self->flineHeight_ = leading + self->fdescent_ + self->fascent_;
  }

  uint32_t traits = font->symbolicTraits();
  if (self->name_.rfind("Courier", 0) == 0 || (traits & sdk::kCTFontMonoSpaceTrait))
    self->fontInfo_ |= NVX_CT_FONT_MONOSPACED;
  if (traits & 0x70000000u) self->fontInfo_ |= NVX_CT_FONT_SERIF_LIKE;
  if (traits & sdk::kCTFontItalicTrait) self->fontInfo_ |= NVX_CT_FONT_ITALIC;
  return self;
}

NvxCachedCTFont::~NvxCachedCTFont() {
  NvxMemory_free(cache_.entries);
  NvxMemory_free(cache_.index);
  if (gsa_) gsa_->release();
}

void NvxCachedCTFont::retain() { __atomic_add_fetch(&refCount_, 1, __ATOMIC_SEQ_CST); }

void NvxCachedCTFont::release() {
  if (__atomic_sub_fetch(&refCount_, 1, __ATOMIC_SEQ_CST) == 0) delete this;
}

std::shared_ptr<sdk::Font> NvxCachedCTFont::getUIFont(double scale) const {
  if (scale == 1 && uiFont_) return uiFont_;
  return sdk::Font::fontWithPostScriptName(fullName_, font_->size() * scale);
}

void NvxCachedCTFont::metricsAscentDescentHeightLineHeight(double scale, int32_t* ascent, int32_t* descent,
                                                           int32_t* height, int32_t* lineHeight) const {
  int32_t a = int32_t(std::lround(scale * fascent_));
  int32_t h = int32_t(std::ceil(scale * fheight_));
  if (ascent) *ascent = a;
  if (height) *height = h;
  if (descent) *descent = h - a;
  if (lineHeight) *lineHeight = int32_t(std::ceil(scale * flineHeight_));
}

void NvxCachedCTFont::metricsDescentHeight(float* ascent, float* descent, float* height) const {
  if (ascent) *ascent = fascent_;
  if (descent) *descent = fdescent_;
  if (height) *height = fheight_;
}

bool NvxCachedCTFont::buildCache(const sdk::CTTextAttributes& fontAttr) {
  std::unique_ptr<sdk::CTLine> line = sdk::CTLine::create(
      std::u16string_view(reinterpret_cast<const char16_t*>(kNvxCachedRepertoire), kRepertoireCount), fontAttr);
  if (!line || line->glyphRuns().size() != 1) return false;
  const sdk::CTRun& run = line->glyphRuns()[0];
  if ((run.status() & sdk::kCTRunStatusRightToLeft) || run.glyphCount() != size_t(kRepertoireCount)) return false;
  uint32_t first = kNvxCachedRepertoire[0], last = kNvxCachedRepertoire[kRepertoireCount - 1];
  auto* entries = static_cast<CT_CacheEntry*>(NvxMemory_alloc(sizeof(CT_CacheEntry) * kRepertoireCount));
  auto* index = static_cast<uint16_t*>(NvxMemory_alloc(sizeof(uint16_t) * (last - first + 1)));
  if (!entries || !index) {
    NvxMemory_free(entries);
    NvxMemory_free(index);
    return false;
  }
  std::memset(index, 0xFF, sizeof(uint16_t) * (last - first + 1));
  for (int32_t i = 0; i < kRepertoireCount; i++) {
    entries[i] = {run.glyphs()[i], float(run.advances()[i].width), float(run.advances()[i].height)};
    index[kNvxCachedRepertoire[i] - first] = uint16_t(i);
  }
  cache_.entries = entries;
  cache_.index = index;
  cache_.firstChar = first;
  cache_.lastChar = last;
  cache_.count = kRepertoireCount;
  return true;
}

double NvxCachedCTFont::prepareMaxWidthFontAttrHeld(const char16_t* string, int32_t length, double maxWidth,
                                                    const sdk::CTTextAttributes& fontAttr) {
  gsa_->size_ = 0;
  gsa_->runBufferFill_ = 0;
  if (!cache_.entries && !buildCache(fontAttr)) return -1;
  if (!gsa_->growTo(uint32_t(std::max(length, 1)))) return -1;
  double width = 0;
  uint32_t n = 0;
  int32_t fitted = length;
  for (int32_t i = 0; i < length; i++) {
    uint32_t c = string[i];
    uint16_t entry = c >= cache_.firstChar && c <= cache_.lastChar ? cache_.index[c - cache_.firstChar] : 0xFFFF;
    if (entry == 0xFFFF) {
      gsa_->size_ = 0;
      return -1;
    }
    float advance = NvxRoundHalfAway(cache_.entries[entry].width);
    if (maxWidth >= 0 && width + advance > maxWidth) {
      fitted = i;
      break;
    }
    gsa_->glyphs_[n] = cache_.entries[entry].glyph;
    gsa_->advances_[n] = {advance, 0};
    gsa_->indices_[n] = i;
    n++;
    width += advance;
  }
  gsa_->size_ = n;
  gsa_->fromOneFont_ = true;
  gsa_->fittingUnits_ = fitted;
  return width;
}

std::unique_ptr<sdk::CTLine> NvxCachedCTFont::buildLine(const char16_t* string, int32_t length,
                                                        const sdk::CTTextAttributes& fontAttr) {
  std::u16string_view text(string, size_t(length));
  std::vector<sdk::CTFontRange> ranges;
  // The whole string is looked at without stopping early: presentation forms are rare, and
  // a loop with no exit but its end goes through several units at a time.
  bool any = false;
  for (int32_t i = 0; i < length; i++) any |= InSubstituteRanges(string[i]);
  if (!any) return sdk::CTLine::create(text, fontAttr);
  if (cache_.substituteFont) {
    for (int32_t i = 0; i < length;) {
      int32_t start = i;
      bool substitute = InSubstituteRanges(string[i]);
      while (i < length && InSubstituteRanges(string[i]) == substitute) i++;
      if (substitute) ranges.push_back({start, i - start, cache_.substituteFont});
    }
    return sdk::CTLine::create(text, fontAttr, ranges);
  }
  std::unique_ptr<sdk::CTLine> line = sdk::CTLine::create(text, fontAttr);
  if (!line) return line;
  // Remember the font the platform chose for the first presentation form.
  for (int32_t i = 0; i < length; i++) {
    if (!InSubstituteRanges(string[i])) continue;
    for (const sdk::CTRun& run : line->glyphRuns()) {
      sdk::CFRange r = run.stringRange();
      if (i >= r.location && i < r.location + r.length) {
        cache_.substituteFont = run.font();
        break;
      }
    }
    break;
  }
  return line;
}

double NvxCachedCTFont::prepareMaxWidthHeld(bool onlyAdvances, double maxWidth) {
  gsa_->size_ = 0;
  gsa_->runBufferFill_ = 0;
  gsa_->fromOneFont_ = true;
  if (!line_) return -1;
  const std::vector<sdk::CTRun>& runs = line_->glyphRuns();
  size_t total = line_->glyphCount();
  if (!gsa_->growTo(uint32_t(std::max<size_t>(total, 1)))) return -1;
  if (!runs.empty()) firstAttrFont_ = runs[0].font();

  // Which glyphs go in: all of them when the line fits; otherwise the glyphs of the
  // leading clusters, in logical order, that fit. Clusters are whole, so a ligature, a
  // base with its marks or a syllable is never cut, and the count of fitting UTF-16 units
  // is where the first cluster that does not fit begins.
  int32_t fitEnd = INT32_MAX;
  double fullWidth = 0;
  if (maxWidth >= 0)  // without a limit every glyph goes in
    for (const sdk::CTRun& run : runs)
      for (size_t g = 0; g < run.glyphCount(); g++) fullWidth += NvxRoundHalfAway(run.advances()[g].width);
  int32_t length = 0;
  for (const sdk::CTRun& run : runs)
    length = std::max(length, int32_t(run.stringRange().location + run.stringRange().length));
  if (maxWidth >= 0 && fullWidth > maxWidth) {
    std::vector<std::pair<int64_t, double>> clusters;  // cluster start, rounded width
    for (const sdk::CTRun& run : runs)
      for (size_t g = 0; g < run.glyphCount(); g++)
        clusters.push_back({run.stringIndices()[g], NvxRoundHalfAway(run.advances()[g].width)});
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    double width = 0;
    fitEnd = length;
    for (size_t k = 0; k < clusters.size();) {
      int64_t start = clusters[k].first;
      double clusterWidth = 0;
      for (; k < clusters.size() && clusters[k].first == start; k++) clusterWidth += clusters[k].second;
      if (width + clusterWidth > maxWidth) {
        fitEnd = int32_t(start);
        break;
      }
      width += clusterWidth;
    }
  }

  double width = 0;
  uint32_t n = 0;
  NvxGlyphAdvance* advances = gsa_->advances_;
  uint16_t* glyphs = gsa_->glyphs_;
  int32_t* indices = gsa_->indices_;
  for (const sdk::CTRun& run : runs) {
    const uint32_t before = n;
    const size_t count = run.glyphCount();
    const sdk::CGSize* runAdvances = run.advances();
    const int64_t* runIndices = run.stringIndices();
    const sdk::CGGlyph* runGlyphs = run.glyphs();
    if (fitEnd == INT32_MAX) {
      // Every glyph goes in: loops without a test per glyph, which the compiler widens
      // (the width is summed apart, in the same order, so it stays the same to the bit).
      NvxGlyphAdvance* out = advances + n;
      for (size_t g = 0; g < count; g++)
        out[g] = {NvxRoundHalfAway(float(runAdvances[g].width)), float(runAdvances[g].height)};
      for (size_t g = 0; g < count; g++) width += out[g].width;
      if (onlyAdvances)
        std::fill_n(glyphs + n, count, uint16_t(0));
      else
        std::copy_n(runGlyphs, count, glyphs + n);
      for (size_t g = 0; g < count; g++) indices[n + g] = int32_t(runIndices[g]);
      n += uint32_t(count);
    } else {
      for (size_t g = 0; g < count; g++) {
        if (runIndices[g] >= fitEnd) continue;
        float advance = NvxRoundHalfAway(float(runAdvances[g].width));
        advances[n] = {advance, float(runAdvances[g].height)};
        glyphs[n] = onlyAdvances ? 0 : runGlyphs[g];
        indices[n] = int32_t(runIndices[g]);
        width += advance;
        n++;
      }
    }
    if (n == before) continue;
    if (!run.font()->isEqual(*runs[0].font())) gsa_->fromOneFont_ = false;
    if (!gsa_->growRunBuff(gsa_->runBufferFill_ + 1)) return -1;
    gsa_->runBuffer_[gsa_->runBufferFill_++] = int32_t(n - before);
  }
  gsa_->size_ = n;
  gsa_->fittingUnits_ = fitEnd == INT32_MAX ? length : fitEnd;
  return width;
}

double NvxCachedCTFont::prepareAndMeasure(const char16_t* string, int32_t length, double maxWidth,
                                          const sdk::CTTextAttributes& fontAttr, bool onlyAdvances) {
  std::lock_guard<NvxCGGlyphAndSizeArrays> hold(*gsa_);
  return prepareAndMeasureHeld(string, length, maxWidth, fontAttr, onlyAdvances);
}

double NvxCachedCTFont::prepareAndMeasureHeld(const char16_t* string, int32_t length, double maxWidth,
                                              const sdk::CTTextAttributes& fontAttr, bool onlyAdvances) {
  line_.reset();
  firstAttrFont_.reset();
  if (roundAdvances_) {
    double width = prepareMaxWidthFontAttrHeld(string, length, maxWidth, fontAttr);
    if (width >= 0) {
      firstAttrFont_ = fontAttr.font;
      return width;
    }
  }
  line_ = buildLine(string, length, fontAttr);
  if (!line_) return -1;
  if (roundAdvances_) return prepareMaxWidthHeld(onlyAdvances, maxWidth);
  gsa_->fittingUnits_ = length;
  return line_->typographicBounds(nullptr, nullptr, nullptr);
}

void NvxCachedCTFont::drawString(const char16_t* string, int32_t length, const sdk::CTTextAttributes& textAttr,
                                 const sdk::GrayBitmap& bitmap, sdk::CGPoint origin, double scale) {
  std::lock_guard<NvxCGGlyphAndSizeArrays> hold(*gsa_);
  auto atScale = [scale](const std::shared_ptr<sdk::CTFont>& font) {
    return scale == 1 || !font ? font : font->copyWithSize(font->size() * scale);
  };
  if (!roundAdvances_) {
    if (scale == 1) {
      if (line_) line_->draw(bitmap, origin);
      return;
    }
    sdk::CTTextAttributes scaled = textAttr;
    scaled.font = atScale(textAttr.font);
    if (std::unique_ptr<sdk::CTLine> line = buildLine(string, length, scaled)) line->draw(bitmap, origin);
    return;
  }
  uint32_t count = gsa_->size_;
  if (count == 0) return;
  std::vector<sdk::CGPoint> positions(count);
  double x = origin.x;
  for (uint32_t i = 0; i < count; i++) {
    positions[i] = {x, origin.y};
    x += double(gsa_->advances_[i].width) * scale;
  }
  if (gsa_->fromOneFont_ || !line_) {
    std::shared_ptr<sdk::CTFont> font = atScale(firstAttrFont_ ? firstAttrFont_ : font_);
    font->drawGlyphs(gsa_->glyphs_, positions.data(), count, bitmap);
    return;
  }
  // Run by run, in the font each run was laid out with.
  uint32_t start = 0, k = 0;
  std::shared_ptr<sdk::CTFont> current;
  const sdk::CTFont* currentRunFont = nullptr;
  for (const sdk::CTRun& run : line_->glyphRuns()) {
    if (run.glyphCount() == 0) continue;
    if (k >= gsa_->runBufferFill_ || start >= count) break;
    uint32_t n = std::min<uint32_t>(uint32_t(gsa_->runBuffer_[k++]), count - start);
    if (currentRunFont != run.font().get()) {
      currentRunFont = run.font().get();
      current = atScale(run.font());
    }
    current->drawGlyphs(gsa_->glyphs_ + start, positions.data() + start, n, bitmap);
    start += n;
  }
}

size_t NvxWidthCache::Hash(std::u16string_view text, double maxWidth) {
  uint64_t bits = 0;
  std::memcpy(&bits, &maxWidth, sizeof bits);
  return std::hash<std::u16string_view>()(text) ^ (bits * 0x9E3779B97F4A7C15ull);
}

void NvxWidthCache::Table::reset() {
  for (Slot& slot : slots) slot.length = -1;
  units.clear();
  count = 0;
}

uint32_t NvxWidthCache::Probe(const Table& table, std::u16string_view text, double maxWidth, size_t hash, bool* found) {
  *found = false;
  uint32_t i = uint32_t(hash) & (kSlots - 1);
  if (table.slots.empty()) return i;
  for (;; i = (i + 1) & (kSlots - 1)) {
    const Slot& slot = table.slots[i];
    if (slot.length < 0) return i;
    if (slot.hash == hash && slot.maxWidth == maxWidth && size_t(slot.length) == text.size() &&
        std::u16string_view(table.units.data() + slot.offset, text.size()) == text) {
      *found = true;
      return i;
    }
  }
}

void NvxWidthCache::Put(Table& table, uint32_t slot, std::u16string_view text, double maxWidth, size_t hash,
                        Kept kept) {
  if (table.slots.empty()) table.slots.assign(kSlots, Slot{0, 0, {0, 0}, 0, -1});
  Slot& s = table.slots[slot];
  s.hash = hash;
  s.maxWidth = maxWidth;
  s.kept = kept;
  s.offset = uint32_t(table.units.size());
  s.length = int32_t(text.size());
  table.units.append(text);
  table.count++;
}

void NvxWidthCache::turn() {
  current_ ^= 1;
  tables_[current_].reset();
  generation_++;
}

void NvxWidthCache::clear() {
  tables_[0].reset();
  tables_[1].reset();
  generation_++;
}

const NvxWidthCache::Kept* NvxWidthCache::find(std::u16string_view text, double maxWidth, Miss* miss) {
  const size_t hash = Hash(text, maxWidth);
  *miss = {hash, 0, generation_};
  if (text.size() > size_t(kNvxWidthCacheLongest)) return nullptr;
  bool found = false;
  Table& table = tables_[current_];
  uint32_t slot = Probe(table, text, maxWidth, hash, &found);
  if (found) return &table.slots[slot].kept;
  *miss = {hash, slot, generation_};
  Table& old = tables_[current_ ^ 1];
  uint32_t oldSlot = Probe(old, text, maxWidth, hash, &found);
  if (!found) return nullptr;
  // Found in the old generation: copied back into the current one, which may turn first
  // (the old table is then emptied, so the kept width is read before).
  const Kept kept = old.slots[oldSlot].kept;
  keep(text, maxWidth, *miss, kept);
  slot = Probe(tables_[current_], text, maxWidth, hash, &found);
  return &tables_[current_].slots[slot].kept;
}

void NvxWidthCache::keep(std::u16string_view text, double maxWidth, const Miss& miss, Kept kept) {
  if (text.size() > size_t(kNvxWidthCacheLongest)) return;
  uint32_t slot = miss.slot;
  if (tables_[current_].count >= kNvxWidthCacheGeneration) {
    turn();
  }
  if (miss.generation != generation_) {
    bool found = false;
    slot = Probe(tables_[current_], text, maxWidth, miss.hash, &found);
    if (found) return;
  }
  Put(tables_[current_], slot, text, maxWidth, miss.hash, kept);
  generation_++;
}

double NvxCachedCTFont::stringWidth(const char16_t* string, int32_t length, double maxWidth, int32_t* charFits) {
  std::lock_guard<NvxCGGlyphAndSizeArrays> hold(*gsa_);
  const bool keep = length >= 0 && length <= kNvxWidthCacheLongest;
  const std::u16string_view text(string, size_t(keep ? length : 0));
  NvxWidthCache::Miss miss{};
  if (keep) {
    if (const NvxWidthCache::Kept* found = widths_.find(text, maxWidth, &miss)) {
      if (charFits) *charFits = found->fits;
      return found->width;
    }
  }
  double width = prepareAndMeasureHeld(string, length, maxWidth, dict_, true);
  int32_t fits = width < 0 ? 0 : gsa_->fittingUnits_;
  if (charFits) *charFits = fits;
  if (keep && width >= 0) widths_.keep(text, maxWidth, miss, {width, fits});
  return width;
}

// ---- UTF-8 ----

int NvxCoreText_toUtf16(const char* text, int32_t length, char16_t* buffer, int32_t capacity, char16_t** out,
                        int32_t* outLength, bool* allocated) {
  *allocated = false;
  *out = buffer;
  *outLength = 0;
  if (!text) return NVX_OK;
  int32_t bytes = NvxUtf8_byteLength(text, length);
  // Never more units than bytes.
  if (bytes > capacity || !buffer) {
    *out = static_cast<char16_t*>(NvxMemory_alloc(sizeof(char16_t) * size_t(std::max(bytes, 1))));
    if (!*out) return NVX_NO_MEMORY;
    *allocated = true;
  }
  const char* cursor = text;
  int32_t count = bytes;
  int32_t n = 0;
  while (count > 0) {
    uint16_t c = NvxUtf8_nextChar(&cursor, &count);
    if (c == 0) break;
    (*out)[n++] = char16_t(c);
  }
  *outLength = n;
  return NVX_OK;
}

int32_t NvxCoreText_utf8LengthOfUnits(const char* text, int32_t length, int32_t units) {
  const char* cursor = text;
  int32_t count = NvxUtf8_byteLength(text, length);
  for (int32_t i = 0; i < units && count > 0; i++)
    if (NvxUtf8_nextChar(&cursor, &count) == 0) break;
  return int32_t(cursor - text);
}

// ---- Characters a font lacks ----

namespace {

struct UncoveredTable {
  std::once_flag once;
  bool built = false;
  NvxCharRange* ranges = nullptr;
  int32_t count = 0;
};
UncoveredTable gUncovered;

bool InRanges(const NvxCharRange* ranges, int32_t count, uint16_t c) {
  const NvxCharRange* end = ranges + count;
  const NvxCharRange* it =
      std::upper_bound(ranges, end, c, [](uint16_t v, const NvxCharRange& r) { return v < r.first; });
  return it != ranges && (it - 1)->last >= c;
}

int BuildUncovered() {
  std::vector<bool> listed(0x10000, false);
  int32_t remaining = 0;
  for (uint32_t c = 0; c < 0x10000; c++) {
    if (NvxCoreText_isNoGlyph(uint16_t(c)) || (c >= 0x0900 && c <= 0x097F) || (c >= 0x0B80 && c <= 0x0BFF)) continue;
    listed[c] = true;
    remaining++;
  }
  for (const sdk::CTFontCoverage& font : sdk::CTFontManagerAvailableFontCoverage()) {
    for (const auto& [first, last] : font.bmpRanges)
      for (uint32_t c = first; c <= last; c++)
        if (listed[c]) {
          listed[c] = false;
          remaining--;
        }
    if (remaining == 0) break;
  }
  int32_t capacity = 1024;
  auto* ranges = static_cast<NvxCharRange*>(NvxMemory_alloc(sizeof(NvxCharRange) * size_t(capacity)));
  if (!ranges) return NVX_NO_MEMORY;
  int32_t count = 0;
  for (uint32_t c = 0; c < 0x10000; c++) {
    if (!listed[c]) continue;
    if (count > 0 && ranges[count - 1].last + 1u == c) {
      ranges[count - 1].last = uint16_t(c);
      continue;
    }
    if (count == capacity) {
      auto* grown = static_cast<NvxCharRange*>(NvxMemory_realloc(ranges, sizeof(NvxCharRange) * size_t(capacity) * 2));
      if (!grown) {
        NvxMemory_free(ranges);
        return NVX_NO_MEMORY;
      }
      ranges = grown;
      capacity *= 2;
    }
    ranges[count++] = {uint16_t(c), uint16_t(c)};
  }
  gUncovered.ranges = ranges;
  gUncovered.count = count;
  __atomic_store_n(&gUncovered.built, true, __ATOMIC_RELEASE);
  return NVX_OK;
}

}  // namespace

bool NvxCoreText_isNoGlyph(uint16_t c) { return InRanges(kNvxNoGlyphRanges, NVX_NO_GLYPH_RANGE_COUNT, c); }

int NvxCoreText_buildUncoveredTable(void) {
  // Two threads may ask at once: the first builds, the other waits for it. A failed
  // build leaves the flag unset so that a later call tries again.
  static std::mutex buildLock;
  std::lock_guard<std::mutex> hold(buildLock);
  if (__atomic_load_n(&gUncovered.built, __ATOMIC_ACQUIRE)) return NVX_OK;
  return BuildUncovered();
}

bool NvxCoreText_isUncovered(uint16_t character) {
  if (!__atomic_load_n(&gUncovered.built, __ATOMIC_ACQUIRE)) return false;
  return InRanges(gUncovered.ranges, gUncovered.count, character);
}

int32_t NvxCoreText_fallbackWidth(NvxCachedCTFont* font, uint16_t character) {
  if (!font || NvxCoreText_isNoGlyph(character) || NvxCoreText_isUncovered(character)) return 0;
  char16_t c = char16_t(character);
  std::unique_ptr<sdk::CTLine> line = sdk::CTLine::create(std::u16string_view(&c, 1), font->dict());
  if (!line) return 0;
  for (const sdk::CTRun& run : line->glyphRuns()) {
    if (run.font()->isEqual(*font->font()) || run.glyphCount() == 0) continue;
    if (!run.font()->glyphForCharacter(c)) continue;
    return int32_t(std::lround(run.advances()[0].width));
  }
  return int32_t(std::lround(line->typographicBounds(nullptr, nullptr, nullptr)));
}

int NvxCoreText_characterAdvances(NvxCachedCTFont* font, const uint16_t* characters, int16_t* advances, int32_t count,
                                  bool allowFallback) {
  if (!font || count <= 0) return NVX_OK;
  sdk::CGGlyph localGlyphs[16];
  sdk::CGSize localAdvances[16];
  sdk::CGGlyph* glyphs = localGlyphs;
  sdk::CGSize* sizes = localAdvances;
  if (count > 16) {
    glyphs = static_cast<sdk::CGGlyph*>(NvxMemory_alloc(sizeof(sdk::CGGlyph) * size_t(count)));
    sizes = static_cast<sdk::CGSize*>(NvxMemory_alloc(sizeof(sdk::CGSize) * size_t(count)));
    if (!glyphs || !sizes) {
      NvxMemory_free(glyphs);
      NvxMemory_free(sizes);
      return NVX_NO_MEMORY;
    }
  }
  const sdk::CTFont& ct = *font->font();
  // One character at a time: the runtime's characters are single UTF-16 units.
  for (int32_t i = 0; i < count; i++) glyphs[i] = ct.glyphForCharacter(characters[i]);
  ct.getAdvancesForGlyphs(glyphs, sizes, size_t(count));
  for (int32_t i = 0; i < count; i++) {
    if (glyphs[i]) {
      advances[i] = int16_t(std::lround(sizes[i].width));
    } else {
      advances[i] = allowFallback ? int16_t(NvxCoreText_fallbackWidth(font, characters[i])) : 0;
    }
  }
  if (glyphs != localGlyphs) {
    NvxMemory_free(glyphs);
    NvxMemory_free(sizes);
  }
  return NVX_OK;
}

void NvxCoreText_releaseCaches(void) {}

// ---- Measuring functions of the platform table ----

namespace {

// Width of UTF-8 text at scale 1 with no limit; -1 when it cannot be measured.
double MeasureUtf8(NvxCachedCTFont* font, const char* text, int32_t length) {
  char16_t local[128];
  char16_t* units = nullptr;
  int32_t count = 0;
  bool allocated = false;
  if (NvxCoreText_toUtf16(text, length, local, 128, &units, &count, &allocated) != NVX_OK) return -1;
  double width = font->stringWidth(units, count, -1, nullptr);
  if (allocated) NvxMemory_free(units);
  return width;
}

}  // namespace

void NvxCoreText_fontMetrics(void*, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                             int32_t* lineHeight) {
  NvxCachedCTFont* ct = font ? font->ctFont : nullptr;
  if (!ct) {
    for (int32_t* out : {ascent, descent, height, lineHeight})
      if (out) *out = 0;
    return;
  }
  ct->metricsAscentDescentHeightLineHeight(1, ascent, descent, height, lineHeight);
}

void NvxCoreText_fontMetricsScaled(void*, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                                   int32_t* lineHeight, int32_t denominator, int32_t numerator) {
  NvxCachedCTFont* ct = font ? font->ctFont : nullptr;
  if (!ct || denominator == 0) return;
  ct->metricsAscentDescentHeightLineHeight(double(numerator) / denominator, ascent, descent, height, lineHeight);
}

int32_t NvxCoreText_stringWidth(void*, NvxFont* font, const char* text, int32_t length, int32_t) {
  NvxCachedCTFont* ct = font ? font->ctFont : nullptr;
  if (!ct || !text || length == 0) return 0;
  double width = MeasureUtf8(ct, text, length);
  return width > 0 ? int32_t(width) : 0;
}

int32_t NvxCoreText_stringWidthScaled(void*, NvxFont* font, const char* text, int32_t length, int32_t,
                                      int32_t denominator, int32_t numerator) {
  NvxCachedCTFont* ct = font ? font->ctFont : nullptr;
  if (!ct || !text || length == 0 || denominator == 0) return 0;
  double width = MeasureUtf8(ct, text, length);
  if (width <= 0) return 0;
  return int32_t(std::ceil(width * numerator / denominator));
}
