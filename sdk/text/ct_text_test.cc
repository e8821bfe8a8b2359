#include <hb.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "sdk/text/ct_font.h"
#include "sdk/text/ct_line.h"
#include "sdk/text/font_face.h"

namespace sdk {
namespace {

// ICU's visual runs of a paragraph (start, length, right to left), its base direction
// given, or found from its first strong character when natural.
std::vector<std::tuple<int32_t, int32_t, bool>> IcuVisualRuns(const std::u16string& text, CTWritingDirection base) {
  UErrorCode error = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  UBiDiLevel level = base == kCTWritingDirectionLeftToRight   ? 0
                     : base == kCTWritingDirectionRightToLeft ? 1
                                                              : UBIDI_DEFAULT_LTR;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), level, nullptr, &error);
  std::vector<std::tuple<int32_t, int32_t, bool>> runs;
  int32_t count = ubidi_countRuns(bidi, &error);
  EXPECT_TRUE(U_SUCCESS(error));
  for (int32_t r = 0; r < count; r++) {
    int32_t start = 0, length = 0;
    bool rtl = ubidi_getVisualRun(bidi, r, &start, &length) == UBIDI_RTL;
    runs.emplace_back(start, length, rtl);
  }
  ubidi_close(bidi);
  return runs;
}

std::u16string U(const char16_t* s) { return s; }

std::unique_ptr<CTLine> Line(const std::u16string& text, const std::shared_ptr<CTFont>& font,
                             CTWritingDirection direction = kCTWritingDirectionNatural) {
  CTTextAttributes attributes;
  attributes.font = font;
  attributes.kerning = false;
  attributes.ligatures = false;
  attributes.baseWritingDirection = direction;
  return CTLine::create(text, attributes);
}

struct Bitmap {
  std::vector<uint8_t> pixels;
  GrayBitmap view;
  Bitmap(int w, int h) : pixels(size_t(w) * h) { view = {pixels.data(), w, h, size_t(w)}; }
  // First and one past the last column with any coverage; {0, 0} when empty.
  std::pair<int, int> inkColumns() const {
    int first = -1, last = -1;
    for (int x = 0; x < view.width; x++)
      for (int y = 0; y < view.height; y++)
        if (pixels[size_t(y) * view.width + x]) {
          if (first < 0) first = x;
          last = x;
          break;
        }
    return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
  }
  uint64_t hash() const {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t p : pixels) h = (h ^ p) * 1099511628211ull;
    return h;
  }
};

TEST(CTFontTest, SystemNamesKeepTheirNamesAndStyle) {
  struct Row {
    const char* name;
    const char* family;
    uint32_t mustHave;
    uint32_t stylisticClass;
  };
  const Row rows[] = {
      {"Helvetica", "Helvetica", 0, kCTFontSansSerifClass},
      {"Helvetica-Bold", "Helvetica", kCTFontBoldTrait, kCTFontSansSerifClass},
      {"Helvetica-BoldOblique", "Helvetica", kCTFontBoldTrait | kCTFontItalicTrait, kCTFontSansSerifClass},
      {"TimesNewRomanPS-ItalicMT", "Times New Roman", kCTFontItalicTrait, kCTFontTransitionalSerifsClass},
      {"Courier", "Courier", kCTFontMonoSpaceTrait, kCTFontSlabSerifsClass},
      {"CourierNewPS-BoldMT", "Courier New", kCTFontMonoSpaceTrait | kCTFontBoldTrait, kCTFontSlabSerifsClass},
      {"STHeitiSC-Light", "Heiti SC", 0, kCTFontSansSerifClass},
      {"NoSuchFont-Bold", "NoSuchFont-Bold", kCTFontBoldTrait, 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto font = CTFont::createWithName(row.name, 14);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->familyName(), row.family);
    EXPECT_EQ(font->postScriptName(), row.name);
    EXPECT_EQ(font->size(), 14);
    EXPECT_EQ(font->symbolicTraits() & row.mustHave, row.mustHave);
    if (row.stylisticClass != 0xFFFFFFFF) {
      EXPECT_EQ(font->symbolicTraits() & kCTFontClassMaskTrait, row.stylisticClass);
    }
    EXPECT_GT(font->ascent(), 0);
    EXPECT_GT(font->descent(), 0);
    EXPECT_GE(font->leading(), 0);
  }
  // An installed face by its own name reports its own family.
  auto dejavu = CTFont::createWithName("DejaVuSans", 10);
  ASSERT_NE(dejavu, nullptr);
  EXPECT_EQ(dejavu->familyName(), "DejaVu Sans");
  EXPECT_EQ(CTFont::createWithName("Helvetica", 0)->size(), 12);
}

TEST(CTFontTest, HelveticaAndArialShareMetricCompatibleAdvances) {
  // The page server lays out for the system's fonts: the substitutes must keep their widths.
  auto helvetica = CTFont::createWithName("Helvetica", 20);
  auto arial = CTFont::createWithName("ArialMT", 20);
  const char16_t text[] = u"Hamburgefonts";
  CGGlyph glyphs[13];
  ASSERT_TRUE(helvetica->getGlyphsForCharacters(text, glyphs, 13));
  CGSize advances[13];
  CGFloat total = helvetica->getAdvancesForGlyphs(glyphs, advances, 13);
  EXPECT_NEAR(total, arial->getAdvancesForGlyphs(glyphs, nullptr, 13), 1e-9);
  // Arial's 'H' is 1479/2048 em wide; Liberation Sans keeps that width.
  EXPECT_NEAR(advances[0].width, 20.0 * 1479 / 2048, 1e-9);
  EXPECT_EQ(advances[0].height, 0);
}

TEST(CTFontTest, GlyphCoverageAndBounds) {
  auto font = CTFont::createWithName("Helvetica", 20);
  CGGlyph glyphs[4];
  EXPECT_TRUE(font->getGlyphsForCharacters(u"Agj", glyphs, 3));
  const char16_t mixed[] = {u'A', 0x6F22, u'B'};
  EXPECT_FALSE(font->getGlyphsForCharacters(mixed, glyphs, 3));
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[1], 0);
  EXPECT_NE(glyphs[2], 0);
  // A surrogate pair: the glyph at the lead unit, 0 at the trail.
  auto symbols = CTFont::createWithName("NotoSansSymbols2-Regular", 20);
  const char16_t pair[] = {0xD83E, 0xDC00};  // U+1F800
  EXPECT_TRUE(symbols->getGlyphsForCharacters(pair, glyphs, 2));
  EXPECT_NE(glyphs[0], 0);
  EXPECT_EQ(glyphs[1], 0);

  font->getGlyphsForCharacters(u"g", glyphs, 1);
  CGRect g = font->getBoundingRectsForGlyphs(glyphs, nullptr, 1);
  EXPECT_LT(g.origin.y, 0);  // the descender reaches below the baseline
  EXPECT_GT(g.origin.y + g.size.height, 0);
  EXPECT_GT(g.size.width, 0);
}

TEST(CTLineTest, MeasuredWidthIsWhereTheInkEnds) {
  struct Sample {
    const char* script;
    const char* font;
    std::u16string text;
  };
  const Sample samples[] = {
      {"Latin", "Helvetica", u"Quick brown fox jumps"},
      {"Cyrillic", "Helvetica", u"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451"},
      {"Greek", "TimesNewRomanPSMT", u"\u039e\u03b5\u03c3\u03ba\u03b5\u03c0\u03ac\u03b6\u03c9"},
      {"Hebrew", "ArialHebrew", u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
      {"Arabic", "GeezaPro", u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      {"Devanagari", "DevanagariSangamMN",
       u"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e"},
      {"Thai", "Thonburi", u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e0a\u0e32\u0e27\u0e42\u0e25\u0e01"},
      {"CJK", "STHeitiSC-Light", u"\u4f60\u597d\u4e16\u754c\u3053\u3093\u306b\u3061\u306f"},
      {"CJK through fallback", "Helvetica", u"\u4f60\u597d\u4e16\u754c"},
  };
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.script);
    auto font = CTFont::createWithName(sample.font, 24);
    auto line = Line(sample.text, font);
    ASSERT_NE(line, nullptr);
    CGFloat width = line->typographicBounds(nullptr, nullptr, nullptr);
    ASSERT_GT(width, 10);
    const int left = 20;
    Bitmap bitmap(int(width) + 2 * left, 60);
    line->draw(bitmap.view, {double(left), 40});
    auto [first, end] = bitmap.inkColumns();
    // Ink starts and ends within a side bearing of the measured extent.
    EXPECT_NEAR(first, left, 3);
    EXPECT_NEAR(end, left + width, 3);
  }
}

TEST(CTLineTest, BidiRunsComeInVisualOrder) {
  auto font = CTFont::createWithName("Verdana", 16);  // Latin and Hebrew in one face
  struct Case {
    const char* name;
    std::u16string text;
    CTWritingDirection direction;
    std::vector<std::pair<CFRange, bool>> runs;  // visual order: range, right to left
  };
  const Case cases[] = {
      {"Hebrew inside Latin",
       u"abc \u05d0\u05d1\u05d2 def",
       kCTWritingDirectionNatural,
       {{{0, 4}, false}, {{4, 3}, true}, {{7, 4}, false}}},
      {"Latin inside a right-to-left paragraph",
       u"abc \u05d0",
       kCTWritingDirectionRightToLeft,
       {{{3, 2}, true}, {{0, 3}, false}}},
      {"natural direction from the first strong letter",
       u"\u05d0\u05d1 abc",
       kCTWritingDirectionNatural,
       {{{3, 3}, false}, {{0, 3}, true}}},
      {"right-to-left override turns Latin around",
       u"\u202eabc\u202c",
       kCTWritingDirectionNatural,
       {{{0, 4}, true}, {{4, 1}, false}}},
      {"left-to-right override keeps Hebrew in logical order",
       u"\u202d\u05d0\u05d1\u202c",
       kCTWritingDirectionNatural,
       {{{3, 1}, true}, {{0, 3}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = Line(c.text, font, c.direction);
    ASSERT_NE(line, nullptr);
    std::vector<std::pair<CFRange, bool>> runs;
    for (const CTRun& run : line->glyphRuns()) {
      runs.push_back({run.stringRange(), (run.status() & kCTRunStatusRightToLeft) != 0});
      const int64_t* indices = run.stringIndices();
      for (size_t g = 1; g < run.glyphCount(); g++) {
        if (run.status() & kCTRunStatusRightToLeft) {
          EXPECT_LE(indices[g], indices[g - 1]);
        } else {
          EXPECT_GE(indices[g], indices[g - 1]);
        }
      }
    }
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); i++) {
      EXPECT_EQ(runs[i].first, c.runs[i].first) << "run " << i;
      EXPECT_EQ(runs[i].second, c.runs[i].second) << "run " << i;
    }
  }
}

// Lines of any length, long ones (analysed by an object of their own) between short ones
// (analysed by the thread's), come in the same visual runs.
TEST(CTLineTest, LongAndShortRightToLeftLinesInTurn) {
  auto font = CTFont::createWithName("Verdana", 16);
  const std::u16string piece = u"abc \u05d0\u05d1\u05d2 ";
  for (size_t repeat : {size_t(1), size_t(400), size_t(2), size_t(1000), size_t(3)}) {
    SCOPED_TRACE(repeat);
    std::u16string text;
    for (size_t i = 0; i < repeat; i++) text += piece;
    auto line = Line(text, font);
    ASSERT_NE(line, nullptr);
    // Left-to-right runs ("abc ", then " abc " between the Hebrew letters, then the last
    // space) and right-to-left ones (the Hebrew letters) in turn.
    const size_t n = repeat, size = piece.size();
    ASSERT_EQ(line->glyphRuns().size(), 2 * n + 1);
    for (size_t r = 0; r < line->glyphRuns().size(); r++) {
      const CTRun& run = line->glyphRuns()[r];
      size_t k = r / 2;
      CFRange expected = r % 2    ? CFRange{int64_t(k * size + 4), 3}
                         : k == 0 ? CFRange{0, 4}
                         : k == n ? CFRange{int64_t(n * size - 1), 1}
                                  : CFRange{int64_t(k * size - 1), 5};
      EXPECT_EQ(run.stringRange(), expected) << r;
      EXPECT_EQ((run.status() & kCTRunStatusRightToLeft) != 0, r % 2 == 1) << r;
    }
  }
}

TEST(CTLineTest, CharactersTheFontLacksGetTheFallbackOfTheirBlock) {
  auto font = CTFont::createWithName("Helvetica", 16);
  auto line = Line(u"ab\u4f60\u597dcd", font);
  ASSERT_EQ(line->glyphRuns().size(), 3u);
  const auto& runs = line->glyphRuns();
  EXPECT_EQ(runs[0].font(), font);
  EXPECT_EQ(runs[2].font(), font);
  EXPECT_EQ(runs[1].stringRange(), (CFRange{2, 2}));
  EXPECT_NE(runs[1].font()->familyName(), "Helvetica");
  EXPECT_EQ(runs[1].font()->size(), 16);
  CGGlyph glyph = 0;
  const char16_t han = 0x4f60;
  EXPECT_TRUE(runs[1].font()->getGlyphsForCharacters(&han, &glyph, 1));
  // The same block later in the line draws with the same fallback font object.
  auto again = Line(u"\u4f60a\u4e16", font);
  ASSERT_EQ(again->glyphRuns().size(), 3u);
  EXPECT_EQ(again->glyphRuns()[0].font(), again->glyphRuns()[2].font());
  EXPECT_TRUE(again->glyphRuns()[0].font()->isEqual(*runs[1].font()));
}

TEST(CTLineTest, LinesOfOneFontShareItsFallbackFonts) {
  auto font = CTFont::createWithName("Helvetica", 15);
  auto first = Line(u"a\u4f60", font), second = Line(u"\u597d b \u4e16", font);
  ASSERT_EQ(first->glyphRuns().size(), 2u);
  ASSERT_EQ(second->glyphRuns().size(), 3u);
  EXPECT_EQ(first->glyphRuns()[1].font(), second->glyphRuns()[0].font());
  EXPECT_EQ(second->glyphRuns()[0].font(), second->glyphRuns()[2].font());
  // Another font of the same face and size keeps its own, equal, fallback fonts.
  auto other = CTFont::createWithName("Helvetica", 15);
  auto otherLine = Line(u"\u4f60", other);
  const CTRun& otherRun = otherLine->glyphRuns()[0];
  EXPECT_NE(otherRun.font(), first->glyphRuns()[1].font());
  EXPECT_TRUE(otherRun.font()->isEqual(*first->glyphRuns()[1].font()));
}

// Text in which nothing can reorder skips the bidirectional algorithm: for such text the
// algorithm itself gives one left-to-right run over the whole text.
TEST(CTLineTest, OnlyTextThatCanReorderNeedsTheBidirectionalAlgorithm) {
  struct Row {
    std::u16string text;
    bool mayReorder;
  };
  const Row rows[] = {
      {u"Plain text, 12.5% + (3)", false},
      {u"Lines\nand\u2029paragraphs\tand tabs", false},
      {u"\u041f\u0440\u0438\u0432\u0435\u0442 \u4f60\u597d \u0928\u092e\u0938\u094d\u0924\u0947 \u0e2a\u0e27", false},
      {u"Marks e\u0301 and a left-to-right mark \u200e", false},
      {u"Emoji \U0001F600 and a lone \xD800 surrogate", false},
      {u"\uff11\uff12 fullwidth digits", false},
      {u"\u05e9\u05dc\u05d5\u05dd", true},
      {u"ab \u0645\u0631", true},
      {u"Arabic-Indic digits \u0661\u0662", true},
      {u"An embedding \u202a x \u202c", true},
      {u"An override \u202d x", true},
      {u"An isolate \u2066 x \u2069", true},
      {u"A first-strong isolate \u2068 x", true},
      {u"A right-to-left mark \u200f", true},
      {u"Hebrew presentation \ufb1d", true},
      {u"Cypriot \U00010800", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
    EXPECT_EQ(text_internal::MayReorder(row.text), row.mayReorder);
    if (row.mayReorder) continue;
    for (UBiDiLevel level : {UBiDiLevel(UBIDI_DEFAULT_LTR), UBiDiLevel(0)}) {
      UErrorCode error = U_ZERO_ERROR;
      UBiDi* bidi = ubidi_open();
      ubidi_setPara(bidi, reinterpret_cast<const UChar*>(row.text.data()), int32_t(row.text.size()), level, nullptr,
                    &error);
      ASSERT_TRUE(U_SUCCESS(error));
      EXPECT_EQ(ubidi_countRuns(bidi, &error), 1);
      int32_t start = -1, length = -1;
      EXPECT_EQ(ubidi_getVisualRun(bidi, 0, &start, &length), UBIDI_LTR);
      EXPECT_EQ(start, 0);
      EXPECT_EQ(length, int32_t(row.text.size()));
      ubidi_close(bidi);
    }
  }
}

// Text of letters of both directions, marks and neutrals gets from the simple rules the
// runs ICU's full algorithm gives, in every base direction; text with anything else is
// left to ICU.
TEST(CTLineTest, SimpleBidiRunsAreTheAlgorithmsRuns) {
  // Letters of either direction (a lone surrogate is a left-to-right one), white space,
  // other neutrals and non-spacing marks; then characters the simple rules leave to ICU:
  // numbers, separators, boundary neutrals, explicit directions and paired brackets.
  const std::u16string simple[] = {
      u"a",          u"Z", u"\u0436", u"\u0915", u"\u093f", u"\U0001D400", u"\xD800", u"\u05d0", u"\u0645", u"\u0628",
      u"\U00010800", u" ", u"\u2003", u"\u3000", u"!",      u"\u2014",     u"\"",     u"*",      u",",      u".",
      u":",          u"+", u"-",      u"%",      u"$",      u"<",          u"\u0301", u"\u05b8", u"\u064e", u"\u0941"};
  const std::u16string others[] = {u"1",      u"\u0661", u"\n",     u"\t", u"\u200b", u"\u202b", u"\u2067",
                                   u"\u00ad", u"\u2029", u"\u06f1", u"(",  u")",      u"[",      u"\u300c"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int sample = 0; sample < 20000; sample++) {
    std::u16string text;
    size_t pieces = 1 + next(24);
    bool other = next(4) == 0;
    for (size_t p = 0; p < pieces; p++) text += simple[next(std::size(simple))];
    if (other) text.insert(next(uint32_t(text.size()) + 1), others[next(std::size(others))]);
    for (CTWritingDirection base :
         {kCTWritingDirectionNatural, kCTWritingDirectionLeftToRight, kCTWritingDirectionRightToLeft}) {
      std::vector<text_internal::BidiRun> runs = {{-1, -1, false}};  // what was there stays
      bool done = text_internal::SimpleBidiRuns(text, base, runs);
      ASSERT_EQ(done, !other) << sample;
      ASSERT_EQ(runs[0].start, -1);
      if (!done) {
        ASSERT_EQ(runs.size(), 1u);
        continue;
      }
      std::vector<std::tuple<int32_t, int32_t, bool>> ours;
      for (size_t r = 1; r < runs.size(); r++) ours.emplace_back(runs[r].start, runs[r].length, runs[r].rightToLeft);
      std::string dump;
      for (char16_t u : text) dump += std::to_string(int(u)) + " ";
      ASSERT_EQ(ours, IcuVisualRuns(text, base)) << "sample " << sample << " base " << int(base) << " " << dump;
    }
  }
  // Beyond the longest text it takes, ICU decides.
  std::vector<text_internal::BidiRun> runs;
  EXPECT_FALSE(text_internal::SimpleBidiRuns(std::u16string(size_t(text_internal::kSimpleBidiLongest) + 1, u'\u05d0'),
                                             kCTWritingDirectionNatural, runs));
  EXPECT_TRUE(runs.empty());
}

// The properties lines read per character come from a table below U+1000 and from ICU
// above: for every character of the basic plane they are ICU's.
TEST(CTLineTest, CharacterPropertiesAreIcus) {
  for (char32_t c = 0; c < 0x10000; c++) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c));
    UErrorCode error = U_ZERO_ERROR;
    EXPECT_EQ(text_internal::CharacterScript(c), int32_t(uscript_getScript(UChar32(c), &error)));
    int8_t type = u_charType(UChar32(c));
    EXPECT_EQ(text_internal::JoinsPreviousCluster(c), type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
                                                          type == U_COMBINING_SPACING_MARK || c == 0x200C ||
                                                          c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F));

    UCharDirection direction = u_charDirection(UChar32(c));
    const std::u16string alone(1, char16_t(c));
    bool reorders = direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
                    direction == U_ARABIC_NUMBER ||
                    (direction >= U_LEFT_TO_RIGHT_EMBEDDING && direction <= U_POP_DIRECTIONAL_FORMAT) ||
                    (direction >= U_FIRST_STRONG_ISOLATE && direction <= U_POP_DIRECTIONAL_ISOLATE);
    EXPECT_EQ(text_internal::MayReorder(alone), reorders);
    // Between letters of both directions, the simple rules take the character when it is
    // a letter, a mark or a neutral that does not pair, and then give ICU's runs.
    const std::u16string text = u"ab" + alone + u"\u05d0" + alone + u" c";
    bool simple = direction == U_LEFT_TO_RIGHT || direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC ||
                  direction == U_WHITE_SPACE_NEUTRAL || direction == U_COMMON_NUMBER_SEPARATOR ||
                  direction == U_EUROPEAN_NUMBER_SEPARATOR || direction == U_EUROPEAN_NUMBER_TERMINATOR ||
                  direction == U_DIR_NON_SPACING_MARK ||
                  (direction == U_OTHER_NEUTRAL && u_getBidiPairedBracket(UChar32(c)) == UChar32(c));
    std::vector<text_internal::BidiRun> runs;
    ASSERT_EQ(text_internal::SimpleBidiRuns(text, kCTWritingDirectionNatural, runs), simple);
    if (!simple) continue;
    std::vector<std::tuple<int32_t, int32_t, bool>> ours;
    for (const text_internal::BidiRun& run : runs) ours.emplace_back(run.start, run.length, run.rightToLeft);
    EXPECT_EQ(ours, IcuVisualRuns(text, kCTWritingDirectionNatural));
  }
}

// Runs point at the fonts the line keeps: a line outlives the attributes and font ranges
// it was made from, and the fonts of its runs (fallbacks included) with it.
TEST(CTLineTest, RunsKeepTheirFontsAfterTheCallerLetsGo) {
  const std::u16string text = u"Plain words \u4f60\u597d \u05e9\u05dc\u05d5\u05dd";
  std::unique_ptr<CTLine> line;
  std::unique_ptr<CTLine> again;  // the same text made while the caller still holds everything
  {
    CTTextAttributes attributes{CTFont::createWithName("Verdana", 18), false, false, kCTWritingDirectionNatural};
    std::vector<CTFontRange> ranges = {{6, 5, CTFont::createWithName("Verdana", 24)},
                                       {12, 1, CTFont::createWithName("Verdana", 30)}};
    line = CTLine::create(text, attributes, ranges);
    again = CTLine::create(text, attributes, ranges);
  }
  ASSERT_NE(line, nullptr);
  ASSERT_NE(again, nullptr);
  struct Expected {
    CFRange range;
    CGFloat size;
    bool baseFace;
  };
  // The base font, the first range, the base font, the second range's fallback for its
  // ideograph, the base font's for the next one, then the base font (the Hebrew word too).
  const Expected expected[] = {{{0, 6}, 18, true},   {{6, 5}, 24, true},  {{11, 1}, 18, true}, {{12, 1}, 30, false},
                               {{13, 1}, 18, false}, {{14, 1}, 18, true}, {{15, 4}, 18, true}};
  const auto& runs = line->glyphRuns();
  ASSERT_EQ(runs.size(), std::size(expected));
  for (size_t r = 0; r < runs.size(); r++) {
    SCOPED_TRACE(r);
    EXPECT_EQ(runs[r].stringRange(), expected[r].range);
    EXPECT_EQ(runs[r].font()->size(), expected[r].size);
    EXPECT_EQ(runs[r].font()->face() == runs[0].font()->face(), expected[r].baseFace);
    EXPECT_TRUE(runs[r].font()->isEqual(*again->glyphRuns()[r].font()));
    EXPECT_EQ(runs[r].width(), again->glyphRuns()[r].width());
  }
  again.reset();
  Bitmap bitmap(400, 40);
  line->draw(bitmap.view, {2, 30});
  EXPECT_NE(bitmap.inkColumns().second, 0);
}

TEST(CTLineTest, ClustersMapGlyphsBackToWholeCharacters) {
  struct Case {
    const char* name;
    const char* font;
    std::u16string text;
    bool ligatures;
    size_t glyphs;  // expected glyph count; 0: only check the cluster starts
  };
  const Case cases[] = {
      {"combining accent stays with its letter", "Helvetica", u"e\u0301x", false, 0},
      {"Devanagari conjunct", "DevanagariSangamMN", u"\u0915\u094d\u0937\u093f", false, 0},
      {"ligature on", "NotoSans-Regular", u"ffi", true, 1},
      {"ligature off", "NotoSans-Regular", u"ffi", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTTextAttributes attributes;
    attributes.font = CTFont::createWithName(c.font, 20);
    attributes.ligatures = c.ligatures;
    auto line = CTLine::create(c.text, attributes);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->glyphRuns().size(), 1u);
    const CTRun& run = line->glyphRuns()[0];
    if (c.glyphs) {
      EXPECT_EQ(run.glyphCount(), c.glyphs);
    }
    for (size_t g = 0; g < run.glyphCount(); g++) {
      int64_t index = run.stringIndices()[g];
      ASSERT_GE(index, 0);
      ASSERT_LT(index, int64_t(c.text.size()));
      // A cluster never starts on a mark or a virama.
      char16_t unit = c.text[size_t(index)];
      EXPECT_TRUE(unit != 0x0301 && unit != 0x094D && unit != 0x093F) << "glyph " << g;
    }
  }
}

TEST(CTLineTest, KerningOffUsesPlainAdvances) {
  auto font = CTFont::createWithName("Helvetica", 40);
  CTTextAttributes plain{font, false, false, kCTWritingDirectionNatural};
  CTTextAttributes kerned{font, true, true, kCTWritingDirectionNatural};
  auto off = CTLine::create(u"AVATAR", plain);
  auto on = CTLine::create(u"AVATAR", kerned);
  CGGlyph glyphs[6];
  font->getGlyphsForCharacters(u"AVATAR", glyphs, 6);
  EXPECT_NEAR(off->typographicBounds(nullptr, nullptr, nullptr), font->getAdvancesForGlyphs(glyphs, nullptr, 6), 1e-6);
  EXPECT_LT(on->typographicBounds(nullptr, nullptr, nullptr), off->typographicBounds(nullptr, nullptr, nullptr));
}

TEST(CTLineTest, EmptyTextAndMissingFont) {
  auto font = CTFont::createWithName("Helvetica", 12);
  auto empty = Line(u"", font);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->glyphCount(), 0u);
  CGFloat ascent = 0;
  EXPECT_EQ(empty->typographicBounds(&ascent, nullptr, nullptr), 0);
  EXPECT_EQ(ascent, font->ascent());
  EXPECT_EQ(CTLine::create(u"abc", CTTextAttributes{}), nullptr);
}

// Coverage of a few strings, drawn with pinned files and fixed options, fingerprinted.
// A changed fingerprint means text looks different: check the picture before updating.
TEST(GlyphDrawingTest, GoldenCoverageBitmaps) {
  struct Golden {
    const char* font;
    std::u16string text;
    double size;
    uint64_t hash;
  };
  const Golden goldens[] = {
      {"Helvetica", u"Zarvo 0123", 13, 0xadcef64fb55bf81bull},
      {"TimesNewRomanPS-BoldMT", u"Quay & Bay", 17.5, 0x635afd591397176full},
      {"GeezaPro", u"\u0645\u0631\u062d\u0628\u0627", 20, 0x810ec0732906a7acull},
      {"STHeitiSC-Light", u"\u4f60\u597d", 16, 0x97042faaf58da91cull},
  };
  auto render = [](const Golden& g) {
    auto line = Line(g.text, CTFont::createWithName(g.font, g.size));
    Bitmap bitmap(160, 40);
    line->draw(bitmap.view, {4.25, 28});
    return bitmap;
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.font);
    Bitmap first = render(g);
    EXPECT_NE(first.inkColumns().second, 0);
    uint64_t fromThread = 0;
    std::thread([&] { fromThread = render(g).hash(); }).join();
    EXPECT_EQ(first.hash(), fromThread);
    EXPECT_EQ(first.hash(), g.hash) << std::hex << "0x" << first.hash();
  }
}

TEST(GlyphDrawingTest, DrawingIsClippedToTheBitmap) {
  auto font = CTFont::createWithName("Helvetica", 30);
  CGGlyph w = font->glyphForCharacter(U'W');
  const CGGlyph glyphs[] = {w, w, w};
  Bitmap bitmap(10, 10);
  const CGPoint outside[] = {{-40, 5}, {5, 60}};
  font->drawGlyphs(glyphs, outside, 2, bitmap.view);
  EXPECT_EQ(bitmap.inkColumns().second, 0);
  const CGPoint corner[] = {{-3, 25}};
  font->drawGlyphs(glyphs, corner, 1, bitmap.view);
  EXPECT_NE(bitmap.inkColumns().second, 0);  // the glyph reaches in at the corner
}

// A face answers code points from slots, far fewer than the code points that share them:
// in any order, and from threads at once, each gets its own glyph as the face's character
// map gives it (0 where the face has none).
TEST(CTFontTest, GlyphsOfCodePointsSharingSlots) {
  auto font = CTFont::createWithName("Verdana", 16);
  text_internal::FontFace* face = font->face();
  std::vector<char32_t> points = {U'A', 0x10FFFF};
  for (char32_t c = 0; c < 0x3000; c += 5) points.push_back(c);
  auto mapped = [face](char32_t c) {
    hb_codepoint_t glyph = 0;
    return hb_font_get_nominal_glyph(face->hbFont, c, &glyph) ? uint32_t(glyph) : 0u;
  };
  std::vector<uint32_t> expected;
  for (char32_t c : points) expected.push_back(mapped(c));
  EXPECT_NE(expected[0], 0u);  // 'A'
  EXPECT_EQ(expected[1], 0u);
  auto check = [&](bool backwards, int* wrong) {
    for (int round = 0; round < 40; round++)
      for (size_t k = 0; k < points.size(); k++) {
        size_t i = backwards ? points.size() - 1 - k : k;
        *wrong += face->glyphFor(points[i]) != expected[i];
      }
  };
  int wrongA = 0, wrongB = 0, wrongC = 0;
  std::thread a(check, false, &wrongA), b(check, true, &wrongB);
  check(false, &wrongC);
  a.join();
  b.join();
  EXPECT_EQ(wrongA + wrongB + wrongC, 0);
}

// Each piece of a line is shaped as HarfBuzz shapes it alone, whatever was shaped on the
// thread before: pieces of one face in other scripts, directions and feature settings, in
// turn and again.
TEST(CTLineTest, PiecesAreShapedAsHarfBuzzShapesThemAlone) {
  struct Case {
    std::u16string text;
    bool kerning, ligatures;
  };
  const Case cases[] = {
      {u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", false, false},
      {u"\u05e9\u05dc\u05d5\u05dd office \u05e2\u05d5\u05dc\u05dd", true, true},
      {u"\u0928\u092e\u0938\u094d\u0924\u0947 AVATAR", false, false},
      {u"\u0645\u0631\u062d\u0628\u0627 office AVATAR", true, true},
      {u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \u4f60\u597d", false, true},
  };
  auto font = CTFont::createWithName("Verdana", 18);
  hb_buffer_t* buffer = hb_buffer_create();
  for (int pass = 0; pass < 2; pass++) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " case " << (&c - cases));
      CTTextAttributes attributes{font, c.kerning, c.ligatures, kCTWritingDirectionNatural};
      auto line = CTLine::create(c.text, attributes);
      ASSERT_NE(line, nullptr);
      std::vector<hb_feature_t> features;
      if (!c.kerning) features.push_back({HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u});
      if (!c.ligatures)
        for (hb_tag_t tag : {HB_TAG('l', 'i', 'g', 'a'), HB_TAG('c', 'l', 'i', 'g'), HB_TAG('d', 'l', 'i', 'g')})
          features.push_back({tag, 0, 0, ~0u});
      for (const CTRun& run : line->glyphRuns()) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(c.text.data()), int(c.text.size()),
                            unsigned(run.stringRange().location), int(run.stringRange().length));
        hb_buffer_set_direction(buffer, run.status() & kCTRunStatusRightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        const auto* face = run.font()->face();
        hb_shape(face->hbFont, buffer, features.data(), unsigned(features.size()));
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        ASSERT_EQ(run.glyphCount(), count);
        const double scale = run.font()->size() / face->unitsPerEm;
        double pen = 0;
        for (unsigned g = 0; g < count; g++) {
          EXPECT_EQ(run.glyphs()[g], CGGlyph(info[g].codepoint)) << "glyph " << g;
          EXPECT_DOUBLE_EQ(run.positions()[g].x, (pen + pos[g].x_offset) * scale) << "glyph " << g;
          EXPECT_DOUBLE_EQ(run.positions()[g].y, pos[g].y_offset * scale) << "glyph " << g;
          pen += pos[g].x_advance;
        }
      }
    }
  }
  hb_buffer_destroy(buffer);
}

TEST(CTLineTest, LinesFromTwoThreadsAtOnce) {
  auto font = CTFont::createWithName("Helvetica", 14);
  auto work = [&](const std::u16string& text, uint64_t* out) {
    uint64_t h = 0;
    for (int i = 0; i < 50; i++) {
      auto line = Line(text, font);
      Bitmap bitmap(300, 30);
      line->draw(bitmap.view, {2, 20});
      h = bitmap.hash();
    }
    *out = h;
  };
  uint64_t a = 0, b = 0, c = 0;
  std::thread t1(work, U(u"Main thread \u05d0\u05d1 \u4f60"), &a);
  std::thread t2(work, U(u"Tile thread \u0645\u0631 \u0e2a\u0e27"), &b);
  t1.join();
  t2.join();
  work(U(u"Main thread \u05d0\u05d1 \u4f60"), &c);
  EXPECT_EQ(a, c);
  EXPECT_NE(b, 0u);
}

}  // namespace
}  // namespace sdk
