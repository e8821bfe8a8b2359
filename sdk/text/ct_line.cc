#include "sdk/text/ct_line.h"

#include <hb.h>

#include <algorithm>
#include <deque>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include "sdk/text/font_face.h"

namespace sdk {
namespace {

// One piece shaped at once: logical UTF-16 range, font and script.
struct Item {
  int32_t start;
  int32_t end;
  const std::shared_ptr<CTFont>* font;
  UScriptCode script;
};

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// Characters that belong to the cluster before them: they take its font when it has
// them, and never start a run of their own.
bool JoinsPrevious(char32_t c) {
  int8_t type = u_charType(UChar32(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK || c == 0x200C ||
         c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool IsCommonScript(UScriptCode script) {
  return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_INVALID_CODE;
}

hb_buffer_t* ThreadBuffer() {
  struct Holder {
    hb_buffer_t* buffer = hb_buffer_create();
    ~Holder() { hb_buffer_destroy(buffer); }
  };
  thread_local Holder holder;
  hb_buffer_clear_contents(holder.buffer);
  return holder.buffer;
}

// Fonts of one line: the fallback font of a face is made once per line, so runs of the
// same fallback share one font object.
class LineFonts {
 public:
  LineFonts(const CTTextAttributes& attributes, const std::vector<CTFontRange>& ranges)
      : base_(attributes.font), ranges_(ranges) {}

  const std::shared_ptr<CTFont>& styled(int32_t index) const {
    for (const CTFontRange& r : ranges_)
      if (r.font && index >= r.location && index < r.location + r.length) return r.font;
    return base_;
  }

  const std::shared_ptr<CTFont>* forCharacter(char32_t c, int32_t index) {
    const std::shared_ptr<CTFont>& font = styled(index);
    if (font->glyphForCharacter(c) || c < 0x20 || (c >= 0x7F && c < 0xA0)) return &font;
    text_internal::FontFace* face = text_internal::FallbackFace(c, (font->symbolicTraits() & kCTFontBoldTrait) != 0);
    if (!face) return &font;  // nothing has it: the font's own missing-glyph box
    for (auto& [f, made] : fallbacks_)
      if (f == face && made->size() == font->size()) return &made;
    fallbacks_.push_back({face, CTFont::createWithFace(face, font->size())});
    return &fallbacks_.back().second;
  }

 private:
  const std::shared_ptr<CTFont>& base_;
  const std::vector<CTFontRange>& ranges_;
  // Items point into it, so it never moves what it holds.
  std::deque<std::pair<text_internal::FontFace*, std::shared_ptr<CTFont>>> fallbacks_;
};

void Itemize(const char16_t* text, int32_t start, int32_t end, LineFonts& fonts, std::vector<Item>& items) {
  size_t first = items.size();
  int32_t i = start;
  while (i < end) {
    int32_t at = i;
    UChar32 c;
    U16_NEXT(text, i, end, c);
    UErrorCode error = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &error);
    const std::shared_ptr<CTFont>* font = nullptr;
    // A mark stays in its base's run when that font has the mark, or has the letter the
    // two compose to (the shaper composes them).
    if (items.size() > first && JoinsPrevious(char32_t(c))) {
      Item& last = items.back();
      const CTFont& lastFont = **last.font;
      UChar32 base = 0;
      if (at > last.start) base = text[at - 1];
      UErrorCode normError = U_ZERO_ERROR;
      const UNormalizer2* nfc = unorm2_getNFCInstance(&normError);
      UChar32 composed = U_SUCCESS(normError) && base ? unorm2_composePair(nfc, base, c) : -1;
      if (lastFont.glyphForCharacter(char32_t(c)) || (composed > 0 && lastFont.glyphForCharacter(char32_t(composed)))) {
        last.end = i;
        continue;
      }
    }
    font = fonts.forCharacter(char32_t(c), at);
    if (items.size() > first) {
      Item& last = items.back();
      bool sameScript = IsCommonScript(script) || IsCommonScript(last.script) || script == last.script;
      if (last.font->get() == font->get() && sameScript) {
        if (IsCommonScript(last.script)) last.script = script;
        last.end = i;
        continue;
      }
    }
    items.push_back({at, i, font, script});
  }
}

}  // namespace

std::unique_ptr<CTLine> CTLine::create(std::u16string_view text, const CTTextAttributes& attributes,
                                       const std::vector<CTFontRange>& fontRanges) {
  if (!attributes.font || text.size() > size_t(INT32_MAX)) return nullptr;
  std::unique_ptr<CTLine> line(new CTLine());
  line->font_ = attributes.font;
  int32_t length = int32_t(text.size());
  if (length == 0) return line;

  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(length, 0, &error));
  if (U_FAILURE(error)) return nullptr;
  UBiDiLevel level = attributes.baseWritingDirection == kCTWritingDirectionLeftToRight   ? 0
                     : attributes.baseWritingDirection == kCTWritingDirectionRightToLeft ? 1
                                                                                         : UBIDI_DEFAULT_LTR;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), length, level, nullptr, &error);
  int32_t runCount = U_SUCCESS(error) ? ubidi_countRuns(bidi.get(), &error) : 0;
  if (U_FAILURE(error)) return nullptr;

  LineFonts fonts(attributes, fontRanges);
  hb_feature_t features[4];
  unsigned featureCount = 0;
  if (!attributes.kerning) features[featureCount++] = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u};
  if (!attributes.ligatures) {
    features[featureCount++] = {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u};
    features[featureCount++] = {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u};
    features[featureCount++] = {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u};
  }

  const char16_t* chars = text.data();
  std::vector<Item> items;
  for (int32_t r = 0; r < runCount; r++) {
    int32_t start = 0, runLength = 0;
    bool rtl = ubidi_getVisualRun(bidi.get(), r, &start, &runLength) == UBIDI_RTL;
    size_t first = items.size();
    Itemize(chars, start, start + runLength, fonts, items);
    // Pieces of a right-to-left run follow each other from right to left.
    if (rtl) std::reverse(items.begin() + long(first), items.end());

    for (size_t k = first; k < items.size(); k++) {
      const Item& item = items[k];
      const std::shared_ptr<CTFont>& font = *item.font;
      hb_buffer_t* buffer = ThreadBuffer();
      hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(chars), length, unsigned(item.start),
                          item.end - item.start);
      hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_script_t script =
          IsCommonScript(item.script) ? HB_SCRIPT_COMMON : hb_script_from_string(uscript_getShortName(item.script), -1);
      hb_buffer_set_script(buffer, script == HB_SCRIPT_UNKNOWN ? HB_SCRIPT_COMMON : script);
      hb_shape(font->face()->hbFont, buffer, features, featureCount);
      if (!hb_buffer_allocation_successful(buffer)) return nullptr;

      unsigned count = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
      CTRun run;
      run.font_ = font;
      run.range_ = {item.start, item.end - item.start};
      run.status_ = rtl ? kCTRunStatusRightToLeft : kCTRunStatusNoStatus;
      run.glyphs_.resize(count);
      run.advances_.resize(count);
      run.positions_.resize(count);
      run.indices_.resize(count);
      double scale = font->size() / font->face()->unitsPerEm;
      double pen = 0;
      for (unsigned g = 0; g < count; g++) {
        run.glyphs_[g] = CGGlyph(info[g].codepoint <= 0xFFFF ? info[g].codepoint : 0);
        run.indices_[g] = int64_t(info[g].cluster);
        run.positions_[g] = {(pen + pos[g].x_offset) * scale, pos[g].y_offset * scale};
        pen += pos[g].x_advance;
      }
      for (unsigned g = 0; g < count; g++) {
        CGPoint next = g + 1 < count ? run.positions_[g + 1] : CGPoint{pen * scale, 0};
        run.advances_[g] = {next.x - run.positions_[g].x, next.y - run.positions_[g].y};
        run.width_ += run.advances_[g].width;
      }
      line->runs_.push_back(std::move(run));
    }
  }
  return line;
}

size_t CTLine::glyphCount() const {
  size_t count = 0;
  for (const CTRun& run : runs_) count += run.glyphCount();
  return count;
}

CGFloat CTLine::typographicBounds(CGFloat* ascent, CGFloat* descent, CGFloat* leading) const {
  CGFloat width = 0, a = font_->ascent(), d = font_->descent(), l = font_->leading();
  for (const CTRun& run : runs_) {
    width += run.width();
    a = std::max(a, run.font()->ascent());
    d = std::max(d, run.font()->descent());
    l = std::max(l, run.font()->leading());
  }
  if (ascent) *ascent = a;
  if (descent) *descent = d;
  if (leading) *leading = l;
  return width;
}

void CTLine::draw(const GrayBitmap& bitmap, CGPoint origin) const {
  std::vector<CGPoint> points;
  CGFloat x = origin.x;
  for (const CTRun& run : runs_) {
    points.resize(run.glyphCount());
    CGPoint start = run.glyphCount() ? run.positions()[0] : CGPoint{};
    for (size_t g = 0; g < run.glyphCount(); g++)
      points[g] = {x + run.positions()[g].x - start.x, origin.y - run.positions()[g].y};
    run.font()->drawGlyphs(run.glyphs(), points.data(), run.glyphCount(), bitmap);
    x += run.width();
  }
}

}  // namespace sdk
