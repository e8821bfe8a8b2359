#include "sdk/text/ct_line.h"

#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/text/font_face.h"

namespace sdk {
namespace {

// One piece shaped at once: logical UTF-16 range, font and script.
struct Item {
  int32_t start;
  int32_t end;
  const std::shared_ptr<CTFont>* font;
  UScriptCode script;
  bool rightToLeft;
};

struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// Lines up to this many UTF-16 units are analysed by their thread's object, which keeps
// the memory it grew to (a few bytes a unit); longer ones by one of their own.
constexpr int32_t kThreadBidiLongest = 2048;

// The thread's bidirectional analysis object; null when ICU could not make one.
UBiDi* ThreadBidi() {
  struct Holder {
    UBiDi* bidi = nullptr;
    Holder() {
      UErrorCode error = U_ZERO_ERROR;
      bidi = ubidi_openSized(0, 0, &error);
      if (U_FAILURE(error)) bidi = nullptr;
    }
    ~Holder() {
      if (bidi) ubidi_close(bidi);
    }
  };
  thread_local Holder holder;
  return holder.bidi;
}

// Characters that belong to the cluster before them: they take its font when it has
// them, and never start a run of their own.
bool JoinsPreviousFromIcu(char32_t c) {
  int8_t type = u_charType(UChar32(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK || c == 0x200C ||
         c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Whether the character makes the bidirectional algorithm reorder anything: a
// right-to-left letter, an Arabic number or an explicit direction.
bool ReordersFromIcu(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE: return true;
    default: return false;
  }
}

// The kinds of characters the simple bidirectional rules know (kOther: ICU's algorithm
// decides).
enum BidiKind : uint8_t { kLeft, kRight, kNeutral, kSpace, kMark, kOther };

BidiKind BidiKindFromIcu(UChar32 c) {
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return kLeft;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC: return kRight;
    case U_WHITE_SPACE_NEUTRAL: return kSpace;
    // Brackets that pair resolve as pairs: ICU's.
    case U_OTHER_NEUTRAL: return u_getBidiPairedBracket(c) != c ? kOther : kNeutral;
    // Without numbers, separators and terminators of numbers are neutrals.
    case U_COMMON_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_SEPARATOR:
    case U_EUROPEAN_NUMBER_TERMINATOR: return kNeutral;
    case U_DIR_NON_SPACING_MARK: return kMark;
    default: return kOther;
  }
}

// What a line asks of each of its characters (its script, whether it joins the cluster
// before it, its kind for the bidirectional rules), read from ICU once for the process
// for the characters below U+1000: the alphabets and abugidas most text is written in,
// whose characters would otherwise each cost several lookups in ICU's tables.
class CharacterTable {
 public:
  // Made the first time a line needs it (ICU is opened then, not when the program starts).
  static const CharacterTable& shared() {
    static const CharacterTable* table = Make();
    return *table;
  }
  UScriptCode script(UChar32 c) const {
    if (char32_t(c) >= kEnd) {
      UErrorCode error = U_ZERO_ERROR;
      return uscript_getScript(c, &error);
    }
    uint16_t code = entries_[c] & 0xFF;
    return code == 0xFF ? USCRIPT_INVALID_CODE : UScriptCode(code);
  }
  BidiKind bidiKind(UChar32 c) const {
    return char32_t(c) < kEnd ? BidiKind((entries_[c] >> 8) & 7) : BidiKindFromIcu(c);
  }
  bool joinsPrevious(char32_t c) const { return c < kEnd ? (entries_[c] & kJoins) != 0 : JoinsPreviousFromIcu(c); }
  bool reorders(UChar32 c) const { return char32_t(c) < kEnd ? (entries_[c] & kReorders) != 0 : ReordersFromIcu(c); }

 private:
  static constexpr char32_t kEnd = 0x1000;
  static constexpr uint16_t kJoins = 1u << 11;
  static constexpr uint16_t kReorders = 1u << 12;
  static_assert(USCRIPT_CODE_LIMIT < 0xFF, "scripts fit a byte, 0xFF left for none");

  [[gnu::noinline]] static const CharacterTable* Make() {
    auto* table = new CharacterTable();
    for (char32_t c = 0; c < kEnd; c++) {
      UErrorCode error = U_ZERO_ERROR;
      UScriptCode script = uscript_getScript(UChar32(c), &error);
      uint16_t code = U_SUCCESS(error) && script >= 0 && script < USCRIPT_CODE_LIMIT ? uint16_t(script) : 0xFF;
      table->entries_[c] =
          uint16_t(code | uint16_t(BidiKindFromIcu(UChar32(c))) << 8 | (JoinsPreviousFromIcu(c) ? kJoins : 0) |
                   (ReordersFromIcu(UChar32(c)) ? kReorders : 0));
    }
    return table;
  }
  uint16_t entries_[kEnd];
};

bool IsCommonScript(UScriptCode script) {
  return script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_INVALID_CODE;
}

// HarfBuzz's script for an item's script: common for characters of any script, and for
// scripts HarfBuzz does not know. Looked up by name once per script for the process.
hb_script_t ShapingScript(UScriptCode script) {
  static std::atomic<uint32_t> known[USCRIPT_CODE_LIMIT] = {};
  if (IsCommonScript(script) || script < 0 || script >= USCRIPT_CODE_LIMIT) return HB_SCRIPT_COMMON;
  uint32_t tag = known[script].load(std::memory_order_relaxed);
  if (tag == 0) {
    hb_script_t found = hb_script_from_string(uscript_getShortName(script), -1);
    tag = found == HB_SCRIPT_UNKNOWN ? uint32_t(HB_SCRIPT_COMMON) : uint32_t(found);
    known[script].store(tag, std::memory_order_relaxed);
  }
  return hb_script_t(tag);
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

// HarfBuzz finds the plan of every hb_shape call among the plans its face keeps, comparing
// each one's properties and features; a thread's lines shape piece after piece with the
// same few faces, scripts and directions, so their plans are kept here and run directly.
// Faces live as long as the process, so a face's address names it for good.
class ShapePlans {
 public:
  ~ShapePlans() {
    for (size_t k = 0; k < used_; k++) hb_shape_plan_destroy(plans_[k]);
  }

  // The plan of a face for the buffer's properties and these features (`featureKey` tells
  // the feature lists apart); null when HarfBuzz could not make one.
  hb_shape_plan_t* get(hb_face_t* face, const hb_segment_properties_t& props, const hb_feature_t* features,
                       unsigned featureCount, unsigned featureKey) {
    // Direction, script and feature list in one word: a kept plan is found in a few
    // comparisons of words.
    const Key key{face, uint64_t(props.script) << 32 | uint64_t(props.direction) << 8 | featureKey, props.language};
    for (size_t k = 0; k < used_; k++)
      if (keys_[k].face == key.face && keys_[k].bits == key.bits && keys_[k].language == key.language) return plans_[k];
    hb_shape_plan_t* plan = hb_shape_plan_create_cached(face, &props, features, featureCount, nullptr);
    if (!plan) return nullptr;
    size_t slot = next_;
    next_ = (next_ + 1) % kKept;
    if (slot < used_)
      hb_shape_plan_destroy(plans_[slot]);
    else
      used_ = slot + 1;
    keys_[slot] = key;
    plans_[slot] = plan;
    return plan;
  }

 private:
  static constexpr size_t kKept = 16;
  struct Key {
    hb_face_t* face;
    uint64_t bits;
    hb_language_t language;
  };
  Key keys_[kKept] = {};
  hb_shape_plan_t* plans_[kKept] = {};
  size_t used_ = 0;  // slots [0, used_) hold plans
  size_t next_ = 0;
};

ShapePlans& ThreadShapePlans() {
  thread_local ShapePlans plans;
  return plans;
}

// Fonts of one line: runs of the same fallback face and size share one font object, the
// one the font they fall back from keeps for that face.
class LineFonts {
 public:
  // `base` and `rangeFonts` (the fonts of `ranges`, one for one) are the line's own, so
  // that runs can point at them, and at the fallback fonts these keep, for the line's life.
  LineFonts(const std::shared_ptr<CTFont>& base, const std::vector<CTFontRange>& ranges,
            const std::vector<std::shared_ptr<CTFont>>& rangeFonts)
      : base_(base), ranges_(ranges), rangeFonts_(rangeFonts) {}

  const std::shared_ptr<CTFont>& styled(int32_t index) const {
    for (size_t k = 0; k < ranges_.size(); k++) {
      const CTFontRange& r = ranges_[k];
      if (r.font && index >= r.location && index < r.location + r.length) return rangeFonts_[k];
    }
    return base_;
  }

  const std::shared_ptr<CTFont>* forCharacter(char32_t c, int32_t index) {
    const std::shared_ptr<CTFont>& font = styled(index);
    // The font's glyph as glyphForCharacter gives it (ids beyond 16 bits are none).
    const uint32_t glyph = font->face()->glyphFor(c);
    if ((glyph && glyph <= 0xFFFF) || c < 0x20 || (c >= 0x7F && c < 0xA0)) return &font;
    text_internal::FontFace* face = fallbackFace(c, (font->symbolicTraits() & kCTFontBoldTrait) != 0);
    if (!face) return &font;  // nothing has it: the font's own missing-glyph box
    for (size_t k = 0; k < fallbackCount_; k++)
      if (fallbacks_[k].face == face && (*fallbacks_[k].font)->size() == font->size()) return fallbacks_[k].font;
    // The font keeps its fallback fonts for its life, and the line holds the font: items
    // can point at the one it keeps. Lines rarely use more than a few; past those, the
    // font's own list answers.
    const std::shared_ptr<CTFont>* fallback = &font->fallbackWithFace(face);
    if (fallbackCount_ < kKeptFallbacks) fallbacks_[fallbackCount_++] = {face, fallback};
    return fallback;
  }

 private:
  // The fallback face of a character, the block's face remembered from the character
  // before when it has this one too (as the catalog would answer, without its lock).
  text_internal::FontFace* fallbackFace(char32_t c, bool bold) {
    int block = ublock_getCode(UChar32(c));
    if (blockFace_ && block == block_ && bold == bold_ && blockFace_->glyphFor(c)) return blockFace_;
    bool isBlockFace = false;
    text_internal::FontFace* face = text_internal::FallbackFace(c, bold, &isBlockFace);
    if (face && isBlockFace) {
      blockFace_ = face;
      block_ = block;
      bold_ = bold;
    }
    return face;
  }

  static constexpr size_t kKeptFallbacks = 8;
  struct Fallback {
    text_internal::FontFace* face;
    const std::shared_ptr<CTFont>* font;
  };
  const std::shared_ptr<CTFont>& base_;
  const std::vector<CTFontRange>& ranges_;
  const std::vector<std::shared_ptr<CTFont>>& rangeFonts_;
  text_internal::FontFace* blockFace_ = nullptr;
  int block_ = 0;
  bool bold_ = false;
  Fallback fallbacks_[kKeptFallbacks];
  size_t fallbackCount_ = 0;
};

// Whether the font has the letter that `base` and the mark `c` compose to.
bool ComposesWithin(const CTFont& font, UChar32 base, UChar32 c) {
  if (!base) return false;
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  UChar32 composed = U_SUCCESS(error) ? unorm2_composePair(nfc, base, c) : -1;
  return composed > 0 && font.glyphForCharacter(char32_t(composed));
}

void Itemize(const char16_t* text, int32_t start, int32_t end, bool rightToLeft, LineFonts& fonts,
             std::vector<Item>& items) {
  const CharacterTable& characters = CharacterTable::shared();
  size_t first = items.size();
  int32_t i = start;
  while (i < end) {
    int32_t at = i;
    UChar32 c;
    U16_NEXT(text, i, end, c);
    UScriptCode script = characters.script(c);
    const std::shared_ptr<CTFont>* font = nullptr;
    // A mark stays in its base's run when that font has the mark, or has the letter the
    // two compose to (the shaper composes them).
    if (items.size() > first && characters.joinsPrevious(char32_t(c))) {
      Item& last = items.back();
      const CTFont& lastFont = **last.font;
      if (lastFont.glyphForCharacter(char32_t(c)) || ComposesWithin(lastFont, at > last.start ? text[at - 1] : 0, c)) {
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
    items.push_back({at, i, font, script, rightToLeft});
  }
}

}  // namespace

namespace text_internal {

int32_t CharacterScript(char32_t c) { return CharacterTable::shared().script(UChar32(c)); }
bool JoinsPreviousCluster(char32_t c) { return CharacterTable::shared().joinsPrevious(c); }

bool MayReorder(std::u16string_view text) {
  const char16_t* chars = text.data();
  int32_t length = int32_t(text.size());
  for (int32_t i = 0; i < length;) {
    // Nothing below the Hebrew block is right-to-left or a directional control.
    if (chars[i] < 0x0590) {
      i++;
      continue;
    }
    UChar32 c;
    U16_NEXT(chars, i, length, c);
    if (CharacterTable::shared().reorders(c)) return true;
  }
  return false;
}

bool SimpleBidiRuns(std::u16string_view text, CTWritingDirection base, std::vector<BidiRun>& runs) {
  const int32_t length = int32_t(text.size());
  if (text.size() > size_t(kSimpleBidiLongest)) return false;
  const CharacterTable& characters = CharacterTable::shared();
  // The kinds of the units.
  uint8_t kinds[kSimpleBidiLongest];
  const char16_t* chars = text.data();
  for (int32_t i = 0; i < length;) {
    int32_t at = i;
    UChar32 c;
    U16_NEXT(chars, i, length, c);
    BidiKind kind = characters.bidiKind(c);
    if (kind == kOther) return false;
    // Both units of a pair (written one by one: as a loop, the two units were a call to
    // memset for each character).
    kinds[at] = kind;
    if (i - at == 2) kinds[at + 1] = kind;
  }

  bool rtl = base == kCTWritingDirectionRightToLeft;
  if (base == kCTWritingDirectionNatural) {
    for (int32_t k = 0; k < length; k++) {
      if (kinds[k] == kLeft || kinds[k] == kRight) {
        rtl = kinds[k] == kRight;
        break;
      }
    }
  }
  const uint8_t paragraph = rtl ? kRight : kLeft;
  // Runs of one level, a stretch of units at a time (a stretch of the level the last run
  // has lengthens it).
  const size_t first = runs.size();
  uint8_t lastLevel = 0;
  auto add = [&](int32_t from, int32_t to, uint8_t level) {
    if (from >= to) return;
    if (runs.size() > first && lastLevel == level) {
      runs.back().length += to - from;
      return;
    }
    runs.push_back({from, to - from, (level & 1) != 0});
    lastLevel = level;
  };
  // Levels: right-to-left letters odd, left-to-right even, at least the paragraph's; white
  // space ending the line goes back to the paragraph's level.
  int32_t trailing = length;
  while (trailing > 0 && kinds[trailing - 1] == kSpace) trailing--;
  auto addResolved = [&](int32_t from, int32_t to, uint8_t type) {
    add(from, std::min(to, trailing), type == kRight ? 1 : rtl ? 2 : 0);
    add(std::max(from, trailing), to, rtl ? 1 : 0);
  };
  // In one pass: a mark takes the direction of the character before it (the paragraph's
  // at the start), white space is a neutral, and a stretch of neutrals between letters of
  // one direction takes it, others the paragraph's.
  uint8_t before = paragraph;  // the type of the unit before, as it was before resolving
  uint8_t left = paragraph;    // the direction before the stretch of neutrals
  int32_t neutrals = -1;       // where the stretch of neutrals not yet resolved starts
  // The units resolved to one direction so far, added when the direction changes.
  int32_t stretch = 0;
  uint8_t stretchType = paragraph;
  auto resolve = [&](int32_t from, uint8_t type) {
    if (type == stretchType) return;
    addResolved(stretch, from, stretchType);
    stretch = from;
    stretchType = type;
  };
  for (int32_t k = 0; k < length; k++) {
    const uint8_t type = kinds[k] == kMark ? before : kinds[k] == kSpace ? uint8_t(kNeutral) : kinds[k];
    before = type;
    if (type == kNeutral) {
      if (neutrals < 0) neutrals = k;
      continue;
    }
    if (neutrals >= 0) {
      resolve(neutrals, left == type ? type : paragraph);
      neutrals = -1;
    }
    resolve(k, type);
    left = type;
  }
  if (neutrals >= 0) resolve(neutrals, paragraph);
  addResolved(stretch, length, stretchType);

  // With two levels only, the visual order is the logical one in a left-to-right
  // paragraph and its reverse in a right-to-left one.
  if (rtl) std::reverse(runs.begin() + long(first), runs.end());
  return true;
}

}  // namespace text_internal

std::unique_ptr<CTLine> CTLine::create(std::u16string_view text, const CTTextAttributes& attributes,
                                       const std::vector<CTFontRange>& fontRanges) {
  if (!attributes.font || text.size() > size_t(INT32_MAX)) return nullptr;
  std::unique_ptr<CTLine> line(new CTLine());
  line->font_ = attributes.font;
  int32_t length = int32_t(text.size());
  if (length == 0) return line;

  // Text in which nothing can reorder is one left-to-right run: only text that holds
  // right-to-left characters or explicit directions goes through the bidirectional
  // algorithm, and ICU's only where the simple rules do not do.
  thread_local std::vector<text_internal::BidiRun> bidiRuns;
  bidiRuns.clear();
  if (attributes.baseWritingDirection != kCTWritingDirectionRightToLeft && !text_internal::MayReorder(text)) {
    bidiRuns.push_back({0, length, false});
  } else if (!text_internal::SimpleBidiRuns(text, attributes.baseWritingDirection, bidiRuns)) {
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = nullptr;
    std::unique_ptr<UBiDi, BidiCloser> ownBidi;
    if (length <= kThreadBidiLongest) {
      bidi = ThreadBidi();
    } else {
      ownBidi.reset(ubidi_openSized(length, 0, &error));
      bidi = U_SUCCESS(error) ? ownBidi.get() : nullptr;
    }
    if (!bidi) return nullptr;
    UBiDiLevel level = attributes.baseWritingDirection == kCTWritingDirectionLeftToRight   ? 0
                       : attributes.baseWritingDirection == kCTWritingDirectionRightToLeft ? 1
                                                                                           : UBIDI_DEFAULT_LTR;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), length, level, nullptr, &error);
    int32_t runCount = U_SUCCESS(error) ? ubidi_countRuns(bidi, &error) : 0;
    if (U_FAILURE(error)) return nullptr;
    for (int32_t r = 0; r < runCount; r++) {
      int32_t start = 0, runLength = 0;
      bool rtl = ubidi_getVisualRun(bidi, r, &start, &runLength) == UBIDI_RTL;
      bidiRuns.push_back({start, runLength, rtl});
    }
  }

  line->rangeFonts_.reserve(fontRanges.size());
  for (const CTFontRange& r : fontRanges) line->rangeFonts_.push_back(r.font);
  LineFonts fonts(line->font_, fontRanges, line->rangeFonts_);
  hb_feature_t features[4];
  unsigned featureCount = 0;
  const unsigned featureKey = (attributes.kerning ? 0u : 1u) | (attributes.ligatures ? 0u : 2u);
  if (!attributes.kerning) features[featureCount++] = {HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u};
  if (!attributes.ligatures) {
    features[featureCount++] = {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u};
    features[featureCount++] = {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u};
    features[featureCount++] = {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u};
  }

  const char16_t* chars = text.data();
  thread_local std::vector<Item> items;
  items.clear();
  for (const text_internal::BidiRun& bidiRun : bidiRuns) {
    const size_t first = items.size();
    Itemize(chars, bidiRun.start, bidiRun.start + bidiRun.length, bidiRun.rightToLeft, fonts, items);
    // Pieces of a right-to-left run follow each other from right to left.
    if (bidiRun.rightToLeft) std::reverse(items.begin() + long(first), items.end());
  }
  // A run for each piece.
  line->runs_.reserve(items.size());
  for (const Item& item : items) {
    const bool rtl = item.rightToLeft;
    const std::shared_ptr<CTFont>& font = *item.font;
    hb_buffer_t* buffer = ThreadBuffer();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(chars), length, unsigned(item.start),
                        item.end - item.start);
    // The buffer's language stays unset, as clearing left it.
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    props.script = ShapingScript(item.script);
    hb_buffer_set_segment_properties(buffer, &props);
    hb_font_t* hbFont = font->face()->hbFont;
    hb_shape_plan_t* plan = ThreadShapePlans().get(hb_font_get_face(hbFont), props, features, featureCount, featureKey);
    if (!plan || !hb_shape_plan_execute(plan, hbFont, buffer, features, featureCount)) return nullptr;
    if (!hb_buffer_allocation_successful(buffer)) return nullptr;

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    CTRun& run = line->runs_.emplace_back();
    run.font_ = item.font;
    run.range_ = {item.start, item.end - item.start};
    run.status_ = rtl ? kCTRunStatusRightToLeft : kCTRunStatusNoStatus;
    run.allocate(count);
    const double scale = font->size() / font->face()->unitsPerEm;
    // Each glyph's advance is the distance to where the next one is placed (the pen
    // after the run for the last one).
    double pen = 0, width = 0;
    CGPoint here = count ? CGPoint{pos[0].x_offset * scale, pos[0].y_offset * scale} : CGPoint{};
    for (unsigned g = 0; g < count; g++) {
      run.glyphs_[g] = CGGlyph(info[g].codepoint <= 0xFFFF ? info[g].codepoint : 0);
      run.indices_[g] = int64_t(info[g].cluster);
      run.positions_[g] = here;
      pen += pos[g].x_advance;
      CGPoint next = g + 1 < count ? CGPoint{(pen + pos[g + 1].x_offset) * scale, pos[g + 1].y_offset * scale}
                                   : CGPoint{pen * scale, 0};
      run.advances_[g] = {next.x - here.x, next.y - here.y};
      width += run.advances_[g].width;
      here = next;
    }
    run.width_ = width;
  }
  return line;
}

void CTRun::allocate(size_t count) {
  // Widest members first, so that each starts aligned; a new byte array holds objects of
  // these plain types as it is.
  const size_t bytes = count * (sizeof(CGSize) + sizeof(CGPoint) + sizeof(int64_t) + sizeof(CGGlyph));
  block_.reset(count ? new std::byte[bytes] : nullptr);
  count_ = count;
  if (!count) return;
  advances_ = reinterpret_cast<CGSize*>(block_.get());
  positions_ = reinterpret_cast<CGPoint*>(advances_ + count);
  indices_ = reinterpret_cast<int64_t*>(positions_ + count);
  glyphs_ = reinterpret_cast<CGGlyph*>(indices_ + count);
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
