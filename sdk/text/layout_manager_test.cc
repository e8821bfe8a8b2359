#include "sdk/text/layout_manager.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/text/ct_font_descriptor.h"
#include "sdk/text/ct_font_manager.h"
#include "sdk/text/hyphenation.h"

namespace sdk {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(CTFontDescriptorTest, NamesFamiliesAndTraitsChooseFixedFaces) {
  struct Case {
    const char* name;
    uint32_t traits;
    const char* postScriptName;  // the font made from the request
    const char* file;            // part of the file that draws it
  } cases[] = {
      // The system's names are served by their metric-compatible faces under their own names.
      {"Helvetica", 0, "Helvetica", "LiberationSans-Regular"},
      {"helvetica", kCTFontBoldTrait, "Helvetica-Bold", "LiberationSans-Bold"},
      {"Georgia", kCTFontItalicTrait, "Georgia-Italic", "DejaVuSerif-Italic"},
      // An installed family by its family name, the condensed face when asked for.
      {"DejaVu Sans", 0, "DejaVuSans", "DejaVuSans.ttf"},
      {"DejaVu Sans", kCTFontCondensedTrait, "DejaVuSansCondensed", "DejaVuSansCondensed.ttf"},
      {"DejaVu Sans", kCTFontCondensedTrait | kCTFontBoldTrait, "DejaVuSansCondensed-Bold", "Condensed-Bold"},
      // A PostScript name with traits it lacks moves to its family's face of those traits.
      {"LiberationSerif", kCTFontBoldTrait, "LiberationSerif-Bold", "LiberationSerif-Bold"},
      // Nothing of that name: the system's Helvetica.
      {"No Such Family", 0, "Helvetica", "LiberationSans-Regular"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTFontDescriptor request;
    request.name = c.name;
    request.symbolicTraits = c.traits;
    std::shared_ptr<CTFont> font = CTFontCreateWithFontDescriptor(request, 15);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->postScriptName(), c.postScriptName);
    EXPECT_TRUE(Contains(CTFontCopyURL(*font), c.file)) << CTFontCopyURL(*font);
    EXPECT_EQ(font->size(), 15);
  }
}

TEST(CTFontDescriptorTest, MatchingHoldsTheNameAndEveryTraitAsked) {
  CTFontDescriptor request;
  request.name = "Helvetica";
  std::vector<CTFontDescriptor> helvetica = CTFontDescriptorCreateMatchingFontDescriptors(request);
  ASSERT_EQ(helvetica.size(), 4u);  // regular, bold, oblique, bold oblique
  EXPECT_EQ(helvetica[0].postScriptName, "Helvetica");
  EXPECT_EQ(helvetica[0].symbolicTraits & ~uint32_t(kCTFontClassMaskTrait), 0u);
  EXPECT_EQ(helvetica[0].symbolicTraits & kCTFontClassMaskTrait, kCTFontSansSerifClass);
  EXPECT_GT(helvetica[1].weight, helvetica[0].weight);

  request = {};
  request.symbolicTraits = kCTFontMonoSpaceTrait | kCTFontBoldTrait;
  std::vector<CTFontDescriptor> mono = CTFontDescriptorCreateMatchingFontDescriptors(request);
  ASSERT_FALSE(mono.empty());
  for (const CTFontDescriptor& d : mono) {
    EXPECT_TRUE(d.symbolicTraits & kCTFontMonoSpaceTrait) << d.postScriptName;
    EXPECT_TRUE(d.symbolicTraits & kCTFontBoldTrait) << d.postScriptName;
  }

  // A class narrows to the faces of that class: modern serifs are the system's Didot.
  request = {};
  request.symbolicTraits = kCTFontModernSerifsClass;
  std::vector<CTFontDescriptor> modern = CTFontDescriptorCreateMatchingFontDescriptors(request);
  ASSERT_FALSE(modern.empty());
  for (const CTFontDescriptor& d : modern) EXPECT_EQ(d.familyName, "Didot");

  EXPECT_LT(CTFontWeightTraitOfFontconfigWeight(50), 0);
  EXPECT_EQ(CTFontWeightTraitOfFontconfigWeight(80), 0);
  EXPECT_NEAR(CTFontWeightTraitOfFontconfigWeight(200), 0.4, 1e-9);
}

TEST(HyphenatorTest, InstalledPatternsBreakWordsAndOtherLocalesHaveNone) {
  const Hyphenator* english = Hyphenator::forLocale("en-US");
  ASSERT_TRUE(english) << "hyphen-en-us is not installed";
  EXPECT_EQ(english, Hyphenator::forLocale("en_US"));
  std::vector<size_t> points = english->hyphenationPoints(u"Hyphenation");
  ASSERT_FALSE(points.empty());
  for (size_t p : points) {
    EXPECT_GE(p, 2u);   // the patterns' limits at either end
    EXPECT_LE(p, 8u);
  }
  EXPECT_TRUE(english->hyphenationPoints(u"a").empty());
  EXPECT_TRUE(english->hyphenationPoints(u"emoji\U0001F600word").empty());
  EXPECT_EQ(Hyphenator::forLocale("zz_ZZ"), nullptr);
  // A locale never reaches a path outside the pattern folder.
  EXPECT_EQ(Hyphenator::forLocale("../../etc/passwd"), nullptr);
  EXPECT_EQ(Hyphenator::forLocale(""), nullptr);
}

class LayoutManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<CTFont> font_ = CTFont::createWithName("DejaVuSans", 16);
  AttributedText Text(const std::u16string& text, ParagraphStyle style = {}) {
    return {text, {{0, int64_t(text.size()), font_, std::make_shared<ParagraphStyle>(style)}}};
  }
  static constexpr CGFloat kUnlimited = 1e9;
};

// Every character lies in exactly one line, in order, and no line is wider than its room.
void ExpectTiled(const LayoutManager& layout, CGFloat width) {
  int64_t next = 0;
  for (const LineFragment& line : layout.lineFragments()) {
    EXPECT_EQ(line.characterRange.location, next);
    next += line.characterRange.length;
    EXPECT_LE(line.usedRect.size.width, width + 1e-6);
  }
  EXPECT_EQ(next, layout.laidOutCharacters());
}

TEST_F(LayoutManagerTest, WordsWrapAtTheWidthAndLinesStackDown) {
  const std::u16string text = u"The quick brown fox jumps over the lazy dog and keeps running far away";
  LayoutManager layout(Text(text), {{120, kUnlimited}});
  ASSERT_GT(layout.lineFragments().size(), 3u);
  ExpectTiled(layout, 120);
  EXPECT_EQ(layout.laidOutCharacters(), int64_t(text.size()));
  CGFloat y = 0;
  for (const LineFragment& line : layout.lineFragments()) {
    EXPECT_DOUBLE_EQ(line.rect.origin.y, y);
    y += line.rect.size.height;
    EXPECT_GT(line.baseline, line.rect.origin.y);
    EXPECT_LT(line.baseline, line.rect.origin.y + line.rect.size.height);
    // Lines break between words: no line starts with white space.
    EXPECT_NE(text[line.characterRange.location], u' ');
  }
  EXPECT_DOUBLE_EQ(layout.usedRectForContainer(0).size.height, y);
  // A word wider than the line breaks between characters, at least one a line.
  LayoutManager narrow(Text(u"Unbreakable"), {{1, kUnlimited}});
  EXPECT_EQ(narrow.lineFragments().size(), 11u);
  ExpectTiled(narrow, 1e9);
}

TEST_F(LayoutManagerTest, AlignmentIndentAndLineHeightPlaceTheLines) {
  const std::u16string text = u"Short line here\nAnd another one";
  auto first = [&](ParagraphStyle style, CGFloat width = 300) {
    return LayoutManager(Text(text, style), {{width, kUnlimited}}).lineFragments();
  };
  std::vector<LineFragment> natural = first({});
  ASSERT_EQ(natural.size(), 2u);
  EXPECT_EQ(natural[0].usedRect.origin.x, 0);
  const CGFloat width = natural[0].usedRect.size.width;
  ParagraphStyle style;
  style.alignment = NSTextAlignmentRight;
  EXPECT_NEAR(first(style)[0].usedRect.origin.x, 300 - width, 1e-6);
  style.alignment = NSTextAlignmentCenter;
  EXPECT_NEAR(first(style)[0].usedRect.origin.x, (300 - width) / 2, 1e-6);
  style = {};
  style.firstLineHeadIndent = 16;
  std::vector<LineFragment> indented = first(style);
  // Each paragraph's first line starts after the indent.
  EXPECT_EQ(indented[0].usedRect.origin.x, 16);
  EXPECT_EQ(indented[1].usedRect.origin.x, 16);
  style = {};
  style.lineHeightMultiple = 2;
  EXPECT_NEAR(first(style)[0].rect.size.height, 2 * natural[0].rect.size.height, 1e-9);
  // A right-to-left paragraph aligns naturally to the right, opposite to the left.
  LayoutManager hebrew(Text(u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"), {{300, kUnlimited}});
  ASSERT_EQ(hebrew.lineFragments().size(), 1u);
  const CGRect used = hebrew.lineFragments()[0].usedRect;
  EXPECT_NEAR(used.origin.x + used.size.width, 300, 1e-6);
  style = {};
  style.alignment = NSTextAlignmentLeft;
  EXPECT_EQ(LayoutManager(Text(u"\u05E9\u05DC\u05D5\u05DD", style), {{300, kUnlimited}}).lineFragments()[0].usedRect.origin.x,
            0);
  // An empty paragraph between two is a line of its own; an empty text, or a break at the
  // end, adds none.
  EXPECT_EQ(LayoutManager(Text(u"a\n\nb"), {{300, kUnlimited}}).lineFragments().size(), 3u);
  EXPECT_EQ(LayoutManager(Text(u"a\n"), {{300, kUnlimited}}).lineFragments().size(), 1u);
  EXPECT_TRUE(LayoutManager(Text(u""), {{300, kUnlimited}}).lineFragments().empty());
}

TEST_F(LayoutManagerTest, ContainersFillInOrderAndTheRestIsNotLaidOut) {
  const std::u16string text = u"one two three four five six seven eight nine ten eleven twelve";
  LayoutManager single(Text(text), {{80, kUnlimited}});
  const CGFloat line = single.lineFragments()[0].rect.size.height;
  LayoutManager two(Text(text), {{80, line * 2.5}, {200, line}});
  ExpectTiled(two, 200);
  const CFRange a = two.characterRangeForContainer(0), b = two.characterRangeForContainer(1);
  EXPECT_EQ(a.location, 0);
  EXPECT_EQ(b.location, a.location + a.length);
  EXPECT_EQ(two.usedRectForContainer(0).size.height, 2 * line);  // the third line did not fit
  EXPECT_EQ(two.usedRectForContainer(1).size.height, line);
  EXPECT_LT(two.laidOutCharacters(), int64_t(text.size()));
  EXPECT_EQ(two.laidOutCharacters(), b.location + b.length);
  EXPECT_EQ(two.glyphRangeForContainer(1).location,
            two.glyphRangeForContainer(0).location + two.glyphRangeForContainer(0).length);
  // A container of no height, or of a size that is not a number, takes nothing.
  EXPECT_EQ(LayoutManager(Text(text), {{80, 0}}).laidOutCharacters(), 0);
  EXPECT_EQ(LayoutManager(Text(text), {{NAN, 100}}).laidOutCharacters(), 0);
  // A text without a font lays nothing out.
  EXPECT_TRUE(LayoutManager(AttributedText{text, {}}, {{80, kUnlimited}}).lineFragments().empty());
}

TEST_F(LayoutManagerTest, ShortLinesHyphenateTheNextWordUnlessVetoed) {
  ParagraphStyle style;
  style.hyphenationFactor = 0.7f;
  const std::u16string text = u"an incomprehensibilities characteristically";
  const CGFloat width = 130;
  LayoutManager hyphenated(Text(text, style), {{width, kUnlimited}});
  bool any = false;
  for (const LineFragment& line : hyphenated.lineFragments()) {
    EXPECT_LE(line.usedRect.size.width, width + 1e-6);
    if (!line.hyphenated) continue;
    any = true;
    // The break is inside a word, and the hyphen is drawn: one glyph more than characters.
    const int64_t end = line.characterRange.location + line.characterRange.length;
    EXPECT_NE(text[end - 1], u' ');
    EXPECT_NE(text[end], u' ');
  }
  EXPECT_TRUE(any);
  ExpectTiled(hyphenated, width);
  LayoutManager vetoed(Text(text, style), {{width, kUnlimited}}, [](int64_t) { return false; });
  for (const LineFragment& line : vetoed.lineFragments()) EXPECT_FALSE(line.hyphenated);
  LayoutManager plain(Text(text), {{width, kUnlimited}});
  for (const LineFragment& line : plain.lineFragments()) EXPECT_FALSE(line.hyphenated);
}

TEST_F(LayoutManagerTest, DrawnLinesPutInkInsideTheirUsedRectangles) {
  LayoutManager layout(Text(u"Ink here"), {{200, kUnlimited}});
  std::vector<uint8_t> pixels(220 * 40);
  GrayBitmap bitmap{pixels.data(), 220, 40, 220};
  layout.drawContainer(0, bitmap, {10, 5});
  const CGRect used = layout.usedRectForContainer(0);
  int inside = 0, outside = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 220; x++) {
      if (!pixels[size_t(y) * 220 + x]) continue;
      const bool in = x >= 10 + used.origin.x - 1 && x <= 10 + used.origin.x + used.size.width + 1 && y >= 5 &&
                      y <= 5 + used.size.height;
      (in ? inside : outside)++;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace sdk
