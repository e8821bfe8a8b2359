/*
 * Exercises runtime fonts from creation by id or name, through text measuring and the width cache,
 * up to the collection that owns fonts and writes the font data block. Expected values come from
 * id arithmetic, a direct reading of the laid-out line, ICU character data or the standard
 * library's rounding, rather than from stored pixel widths. Created fonts are owned by a small
 * holder, while fonts taken from a collection are borrowed and live only as long as it does. Tests
 * that look into a font's prepared glyph buffers do so under its lock, because measuring refills
 * those shared buffers. Many checks depend on call order, since they ask whether a layout, metrics
 * object, substitute font or cached width exists yet.
 */
#include "runtime/graphics/text/nvx_font.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font_data_format.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_stream.h"

namespace {

// Owns one reference and drops it when the scope ends, also when a failed ASSERT returns early. A
// null font is allowed, so it can be declared before the create call and can stay empty when
// creation fails. Do not copy a holder: both copies would release the same reference.
struct FontHolder {
  NvxFont* font = nullptr;
  ~FontHolder() { NvxFontObject_release(font); }
};

// Declare it before any pointer obtained from it, since getFont hands out borrowed fonts. The
// constructor uses EXPECT because gtest's ASSERT macros return from the function, which a
// constructor does not permit.
struct Collection {
  NvxFontsCollection* fonts = nullptr;
  Collection() { EXPECT_EQ(NvxFontsCollection_create(&fonts), NVX_OK); }
  ~Collection() { NvxFontsCollection_release(fonts); }
};

// Length and `fits` count UTF-16 units here, unlike NvxFontObject_measure, which counts bytes. A
// negative limit means no limit; 0 is a real limit.
double Measure(NvxCachedCTFont* font, const std::u16string& text, double limit, int32_t* fits = nullptr) {
  return font->stringWidth(text.data(), int32_t(text.size()), limit, fits);
}

TEST(NvxFontTest, FontsById) {
  struct Row {
    int32_t id;
    int status;
    const char* name;
    double size;
  };
  // From id 16 on the name and size follow from 16 + 32 x row + 2 x size + bold. 49 is 16 + 32 +
  // 1: row 1, first size, bold. 16 + 32 x 2 + 31 is row 2, last size (index 15), bold, hence 42
  // points. Rows 39 and 42 are asked for bold ids they do not have. 1392 is 16 + 32 x 43, the
  // first id past the last row although still below NVX_FONT_ID_COUNT.
  const Row rows[] = {
      {0, NVX_OK, "Helvetica", 12},
      {1, NVX_OK, "Helvetica-Bold", 12},
      {2, NVX_OK, "Helvetica", 13},
      {3, NVX_OK, "Helvetica-Bold", 13},
      {4, NVX_OK, "Helvetica", 14},
      {5, NVX_OK, "Helvetica-Bold", 14},
      {6, NVX_NO_MEMORY, nullptr, 0},
      {7, NVX_NO_MEMORY, nullptr, 0},
      {8, NVX_FAILED, nullptr, 0},
      {15, NVX_FAILED, nullptr, 0},
      {16, NVX_OK, "Helvetica", 11},
      {18, NVX_OK, "Helvetica", 12},
      {49, NVX_OK, "TimesNewRomanPS-BoldMT", 11},
      {16 + 32 * 39 + 1, NVX_NO_MEMORY, nullptr, 0},
      {16 + 32 * 42 + 31, NVX_NO_MEMORY, nullptr, 0},
      {16 + 32 * 2 + 31, NVX_OK, "Courier-Bold", 42},
      {1392, NVX_NO_MEMORY, nullptr, 0},
      {-1, NVX_NO_MEMORY, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    FontHolder f;
    EXPECT_EQ(NvxFont_createById(&f.font, row.id), row.status);
    // A failed create must leave the out pointer null, otherwise the holder would release
    // something that is not a font.
    if (row.status != NVX_OK) {
      EXPECT_EQ(f.font, nullptr);
      continue;
    }
    ASSERT_NE(f.font, nullptr);
    EXPECT_EQ(f.font->fontId, row.id);
    EXPECT_EQ(f.font->ctFont->fullName(), row.name);
    EXPECT_EQ(f.font->ctFont->font()->size(), row.size);
  }
}

TEST(NvxFontTest, EveryTableFontHasPositiveMetrics) {
  Collection c;
  int32_t count = 0;
  for (int32_t id = 0; id < NVX_FONT_ID_COUNT; id++) {
    const char* name = nullptr;
    bool defined = NvxFont_nameForId(id, &name, nullptr, nullptr);
    NvxFont* font = NvxFontsCollection_getFont(c.fonts, id);
    // The name lookup and the collection must agree on which ids are fonts; the count at the end
    // then checks both against the table's shape.
    ASSERT_EQ(font != nullptr, defined) << id;
    if (!font) continue;
    count++;
    int32_t ascent = 0, descent = 0, height = 0, lineHeight = 0;
    NvxCoreText_fontMetrics(nullptr, font, &ascent, &descent, &height, &lineHeight);
    EXPECT_GT(ascent, 0) << id;
    EXPECT_GT(descent, 0) << id;
    EXPECT_GE(height, ascent + 1) << id;
    EXPECT_GT(lineHeight, 0) << id;
    // Only nine bits of the info word hold the line height. Comparing them with the unmasked value
    // also proves that no table font exceeds 511 pixels, where the height would be cut off.
    EXPECT_EQ(int32_t(font->info & NVX_FONT_INFO_LINE_HEIGHT), lineHeight) << id;
    EXPECT_GT(NvxCoreText_stringWidth(nullptr, font, "Mm", 2, 0), 0) << id;
  }
  // 6 defaults + 43 rows x 32 ids, less the 16 missing bold ids of two rows.
  EXPECT_EQ(count, 6 + 43 * 32 - 32);
}

TEST(NvxFontTest, StyleBitsOfTheInfoWord) {
  struct Row {
    int32_t id;
    uint32_t style;
  };
  // All ids are even, so regular weight. The mask removes the line height, and the comparison is
  // for equality, so a stray style bit fails as much as a missing one.
  const Row rows[] = {
      {16, 0},                                                        // Helvetica
      {16 + 32 * 1, NVX_FONT_INFO_SERIF},                             // Times New Roman
      {16 + 32 * 2, NVX_FONT_INFO_SERIF | NVX_FONT_INFO_MONOSPACED},  // Courier
      {16 + 32 * 3, NVX_FONT_INFO_ITALIC},                            // Helvetica-Oblique
      {16 + 32 * 13, NVX_FONT_INFO_SERIF | NVX_FONT_INFO_ITALIC},     // Georgia-Italic
  };
  for (const Row& row : rows) {
    FontHolder f;
    ASSERT_EQ(NvxFont_createById(&f.font, row.id), NVX_OK);
    EXPECT_EQ(f.font->info & NVX_FONT_INFO_STYLE, row.style) << row.id;
  }
}

TEST(NvxFontTest, MeasureReportsFittingBytesAndRoundsUp) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 18), NVX_OK);
  int32_t fits = -1, width = -1;
  // A length of -1 measures up to the terminating zero, which is why 11 bytes are reported.
  ASSERT_EQ(NvxFontObject_measure(f.font, "hello world", -1, -1, &fits, &width), NVX_OK);
  EXPECT_EQ(fits, 11);
  int32_t whole = width;
  EXPECT_EQ(whole, NvxCoreText_stringWidth(nullptr, f.font, "hello world", 11, 0));
  int32_t hello = 0;
  NvxFontObject_measure(f.font, "hello", 5, -1, nullptr, &hello);
  // The limit is exactly the width of "hello", so this pins that a limit is inclusive: five bytes
  // fit, and the space after them does not.
  ASSERT_EQ(NvxFontObject_measure(f.font, "hello world", 11, hello, &fits, &width), NVX_OK);
  EXPECT_EQ(fits, 5);
  EXPECT_EQ(width, hello);
  // Two-byte characters are counted back in bytes.
  ASSERT_EQ(NvxFontObject_measure(f.font, "\xd0\x96\xd0\x96\xd0\x96", 6, 1000, &fits, &width), NVX_OK);
  EXPECT_EQ(fits, 6);
  // Scaled width: ceil(width x b / a); empty text 0.
  EXPECT_EQ(NvxCoreText_stringWidthScaled(nullptr, f.font, "hello world", 11, 0, 3, 2),
            int32_t(std::ceil(whole * 2.0 / 3)));
  EXPECT_EQ(NvxCoreText_stringWidthScaled(nullptr, f.font, "", 0, 0, 1, 1), 0);
  // A null font measures 0 instead of failing.
  EXPECT_EQ(NvxCoreText_stringWidth(nullptr, nullptr, "abc", 3, 0), 0);
}

TEST(NvxCachedCTFontTest, CachePathForWesternTextLinePathForTheRest) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 20), NVX_OK);
  NvxCachedCTFont* font = f.font->ctFont;
  double ascii = Measure(font, u"Plain ASCII text", -1);
  ASSERT_GT(ascii, 0);
  EXPECT_EQ(ascii, std::floor(ascii));
  // This must be checked before any text outside the cached repertoire is measured, because the
  // line made for such text stays on the font and would hide whether the ASCII string needed one.
  EXPECT_EQ(font->line(), nullptr);      // no layout was needed
  EXPECT_EQ(font->cache().count, 217u);  // the whole repertoire came back as one run
  EXPECT_TRUE(font->glyphArrays()->fromOneFont());

  // One Cyrillic letter in place of the last "t" is enough to send the whole string, ASCII part
  // included, through line layout.
  double cyrillic = Measure(font, u"Plain ASCII tex\u0442", -1);
  ASSERT_GT(cyrillic, 0);
  EXPECT_EQ(cyrillic, std::floor(cyrillic));
  EXPECT_NE(font->line(), nullptr);
  // The measured width is the sum of the prepared (whole-pixel) advances.
  font->lock();
  double sum = 0;
  for (uint32_t i = 0; i < font->glyphArrays()->size(); i++) sum += font->glyphArrays()->advances()[i].width;
  font->unlock();
  EXPECT_EQ(sum, cyrillic);
}

// The prepared buffers of a line of several runs and fonts hold every run's glyphs, cluster
// indices, heights and whole-pixel advances in order, with or without the glyphs asked for,
// and a limit that the whole line fits in prepares the same.
TEST(NvxCachedCTFontTest, PreparedBuffersHoldEveryRunOfTheLine) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createByName(&f.font, "Verdana", 16), NVX_OK);
  NvxCachedCTFont* font = f.font->ctFont;
  // The advance checks below compare with rounded values, so they hold only for a font that rounds
  // its advances.
  ASSERT_TRUE(font->roundAdvances());
  const std::u16string text =
      u"Mixed \u05e2\u05d1\u05e8\u05d9\u05ea and \u4e2d\u6587 \u0928\u092e\u0938\u094d\u0924\u0947";
  const double full = font->prepareAndMeasure(text.data(), int32_t(text.size()), -1, font->dict(), false);
  ASSERT_GT(full, 0);
  for (double limit : {-1.0, full, full + 100})
    for (bool onlyAdvances : {false, true}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << " onlyAdvances " << onlyAdvances);
      // The lock is taken before preparing and held until the last buffer has been read, so that
      // no other measurement can refill the arrays in between.
      font->lock();
      EXPECT_EQ(font->prepareAndMeasure(text.data(), int32_t(text.size()), limit, font->dict(), onlyAdvances), full);
      NvxCGGlyphAndSizeArrays* gsa = font->glyphArrays();
      ASSERT_NE(font->line(), nullptr);
      // Guards the test itself: with fewer runs the text would no longer show that runs are
      // appended one after another.
      ASSERT_GE(font->line()->glyphRuns().size(), 3u);
      uint32_t n = 0, runIndex = 0;
      double sum = 0;
      for (const sdk::CTRun& run : font->line()->glyphRuns()) {
        // Runs without glyphs get no entry in the run buffer, so `runIndex` must not advance for
        // them.
        if (run.glyphCount() == 0) continue;
        ASSERT_LT(runIndex, gsa->runBufferFill());
        EXPECT_EQ(gsa->runBuffer()[runIndex++], int32_t(run.glyphCount()));
        for (size_t g = 0; g < run.glyphCount(); g++, n++) {
          ASSERT_LT(n, gsa->size());
          // With only advances requested, the glyph ids read as 0 while indices, advances and
          // heights are still filled.
          EXPECT_EQ(gsa->glyphs()[n], onlyAdvances ? 0 : run.glyphs()[g]) << n;
          EXPECT_EQ(gsa->indices()[n], int32_t(run.stringIndices()[g])) << n;
          // The advance is narrowed to float before it is rounded, and the order matters:
          // 7.49999999 becomes 7.5 as a float and rounds to 8, while rounding the double would
          // give 7. The height is narrowed but not rounded.
          EXPECT_EQ(gsa->advances()[n].width, std::round(float(run.advances()[g].width))) << n;
          EXPECT_EQ(gsa->advances()[n].height, float(run.advances()[g].height)) << n;
          sum += gsa->advances()[n].width;
        }
      }
      EXPECT_EQ(n, gsa->size());
      EXPECT_EQ(runIndex, gsa->runBufferFill());
      EXPECT_EQ(sum, full);
      EXPECT_EQ(gsa->fittingUnits(), int32_t(text.size()));
      EXPECT_FALSE(gsa->fromOneFont());
      font->unlock();
    }
}

TEST(NvxCachedCTFontTest, FittingCountsNeverCutAClusterInTwo) {
  struct Case {
    const char* name;
    const char* font;
    std::u16string text;
    std::vector<int32_t> clusterStarts;  // the counts a limit may give
  };
  // The allowed counts are cluster boundaries in UTF-16 units. In the first case "a" takes one
  // unit and each accented "e" two, giving 1, 3, 5 and 7. In the second the first four Devanagari
  // units form a single syllable, so no limit may answer 1, 2 or 3. In the Thai case a vowel sign
  // stays with its consonant, which rules out 2 and 5.
  const Case cases[] = {
      {"combining accent", "Helvetica", u"ae\u0301e\u0301e\u0301", {0, 1, 3, 5, 7}},
      {"Devanagari syllables", "DevanagariSangamMN", u"\u0915\u094d\u0937\u093f\u0928\u092e", {0, 4, 5, 6}},
      {"Thai", "Thonburi", u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", {0, 1, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontHolder f;
    ASSERT_EQ(NvxFont_createByName(&f.font, c.font, 20), NVX_OK);
    double full = Measure(f.font->ctFont, c.text, -1);
    // Walks every whole-pixel limit from 0 to the full width, so limits that end inside a cluster
    // are met wherever the clusters happen to lie.
    for (int32_t limit = 0; limit <= int32_t(full); limit++) {
      int32_t fits = -1;
      double width = Measure(f.font->ctFont, c.text, limit, &fits);
      EXPECT_LE(width, limit);
      EXPECT_NE(std::find(c.clusterStarts.begin(), c.clusterStarts.end(), fits), c.clusterStarts.end())
          << "limit " << limit << " fits " << fits;
    }
  }
}

TEST(NvxCachedCTFontTest, RightToLeftTextFitsByLogicalPrefix) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createByName(&f.font, "ArialHebrew", 20), NVX_OK);
  // The glyphs of the first word stand at the right end of the line, so fitting cannot simply add
  // up glyphs from the left. The limit is the width of the first four letters and the space, and
  // the answer must be those 5 units from the start of the string.
  std::u16string text = u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd";
  int32_t shalom = 0;
  double first = Measure(f.font->ctFont, u"\u05e9\u05dc\u05d5\u05dd ", -1);
  double width = Measure(f.font->ctFont, text, first, &shalom);
  EXPECT_EQ(shalom, 5);  // the first word and its space, in reading order
  EXPECT_EQ(width, first);
}

TEST(NvxCachedCTFontTest, PresentationFormsGetASubstituteFoundOnce) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 18), NVX_OK);
  NvxCachedCTFont* font = f.font->ctFont;
  // The substitute is looked up only when a text needs it, so this must come before the first
  // measurement.
  EXPECT_EQ(font->cache().substituteFont, nullptr);
  std::u16string text = u"a\ufefb\ufe8eb";
  double width = Measure(font, text, -1);
  ASSERT_GT(width, 0);
  auto substitute = font->cache().substituteFont;
  ASSERT_NE(substitute, nullptr);
  EXPECT_NE(substitute->glyphForCharacter(0xFEFB), 0);
  // The second measurement must give the same width and leave the same font object in place; a
  // different pointer would mean the search ran again.
  EXPECT_EQ(Measure(font, text, -1), width);
  EXPECT_EQ(font->cache().substituteFont, substitute);
}

TEST(NvxCachedCTFontTest, WidthsMeasuredAgainComeFromTheWidthCache) {
  FontHolder f, fresh;
  ASSERT_EQ(NvxFont_createByName(&f.font, "Verdana", 16), NVX_OK);
  ASSERT_EQ(NvxFont_createByName(&fresh.font, "Verdana", 16), NVX_OK);
  NvxCachedCTFont* font = f.font->ctFont;
  const std::u16string texts[] = {u"\u041f\u0440\u0438\u0432\u0435\u0442", u"\u4f60\u597d\u4e16\u754c", u"Plain words",
                                  u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5"};
  // Each string under each limit, measured twice in different orders, gives what a font
  // measuring it for the first time gives: the limit is part of what is kept.
  for (int round = 0; round < 2; round++) {
    for (double limit : {-1.0, 0.0, 25.0, 1000.0}) {
      for (size_t k = 0; k < 4; k++) {
        // The second round goes through the strings backwards, so a result cannot be right merely
        // because the same string was measured just before.
        const std::u16string& text = texts[round ? 3 - k : k];
        // The two counts start with different values, so the comparison fails if neither call
        // writes its result.
        int32_t fits = -1, freshFits = -2;
        double width = Measure(font, text, limit, &fits);
        double expected = Measure(fresh.font->ctFont, text, limit, &freshFits);
        EXPECT_EQ(width, expected) << round << " " << limit << " " << k;
        EXPECT_EQ(fits, freshFits) << round << " " << limit << " " << k;
      }
    }
  }
  // A width found again is not prepared again: the buffers keep the string prepared last.
  auto preparedCount = [font] {
    font->lock();
    uint32_t n = font->glyphArrays()->size();
    font->unlock();
    return n;
  };
  // The buffers show which string was prepared last. This one has 9 units and `texts[1]` has 4, so
  // an unchanged glyph count afterwards means the width of `texts[1]` came from the cache.
  Measure(font, u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644", -1);  // new: prepared
  uint32_t prepared = preparedCount();
  Measure(font, texts[1], -1);
  EXPECT_EQ(preparedCount(), prepared);
  // Strings beyond the longest kept are prepared every time.
  std::u16string longLine(size_t(kNvxWidthCacheLongest) + 1, u'\u0436');
  Measure(font, longLine, -1);
  Measure(font, texts[1], -1);
  Measure(font, longLine, -1);
  EXPECT_EQ(preparedCount(), longLine.size());
  // What is not measured again ages out after two generations of other strings.
  const std::u16string first = u"\u0434\u0430";
  Measure(font, first, -1);
  for (size_t i = 0; i < 2 * kNvxWidthCacheGeneration; i++) {
    std::string digits = std::to_string(i);
    Measure(font, u"w" + std::u16string(digits.begin(), digits.end()), -1);
  }
  // The last filler is "w" plus the digits of the highest index, longer than the two units of
  // `first`. A count of 2 can therefore only mean that `first` was prepared anew.
  Measure(font, first, -1);
  EXPECT_EQ(preparedCount(), first.size());
}

// The width cache on its own: keys by text and limit, the two generations' bounds and
// eviction, and strings found in the old generation copied back.
TEST(NvxWidthCacheTest, KeysGenerationsAndBounds) {
  NvxWidthCache cache;
  // Keeping takes two steps: `find` fills in the miss record, and `keep` needs that record for the
  // same text and limit. Returns false when the entry was already there, so the callers also check
  // that a key is new.
  auto keep = [&cache](const std::u16string& text, double limit, double width) {
    NvxWidthCache::Miss miss;
    if (cache.find(text, limit, &miss)) return false;
    cache.keep(text, limit, miss, {width, int32_t(text.size())});
    return true;
  };
  auto found = [&cache](const std::u16string& text, double limit) -> const NvxWidthCache::Kept* {
    NvxWidthCache::Miss miss;
    return cache.find(text, limit, &miss);
  };
  auto name = [](const char* prefix, size_t i) {
    std::string s = prefix + std::to_string(i);
    return std::u16string(s.begin(), s.end());
  };
  // Text, its length and the limit are all part of the key; the empty string is one too.
  const struct {
    std::u16string text;
    double limit;
  } keys[] = {{u"", -1}, {u"ab", -1}, {u"ab", 0}, {u"abc", -1}, {u"a", -1}, {u"\u05e9", 25}};
  // Each key gets its index as width, so an entry answering for another one, such as "ab" without
  // a limit for "ab" with limit 0, shows up as a wrong number.
  for (size_t i = 0; i < std::size(keys); i++) EXPECT_TRUE(keep(keys[i].text, keys[i].limit, double(i))) << i;
  for (size_t i = 0; i < std::size(keys); i++) {
    const NvxWidthCache::Kept* kept = found(keys[i].text, keys[i].limit);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->width, double(i)) << i;
    EXPECT_EQ(kept->fits, int32_t(keys[i].text.size())) << i;
  }
  // Strings longer than the longest kept are never kept.
  std::u16string longText(size_t(kNvxWidthCacheLongest) + 1, u'x');
  // True only says that the lookup missed. The cache silently drops a string of this length, as
  // the next lookup shows.
  EXPECT_TRUE(keep(longText, -1, 1));
  EXPECT_EQ(found(longText, -1), nullptr);
  // Without its first character the string has exactly the longest length kept, so the bound is
  // inclusive.
  EXPECT_TRUE(keep(longText.substr(1), -1, 2));
  EXPECT_NE(found(longText.substr(1), -1), nullptr);
  cache.clear();
  EXPECT_EQ(cache.currentSize() + cache.oldSize(), 0u);
  EXPECT_EQ(found(u"ab", -1), nullptr);

  // A full generation: every entry answers with its own width (probes past collisions).
  for (size_t i = 0; i < kNvxWidthCacheGeneration; i++) ASSERT_TRUE(keep(name("a", i), -1, double(i)));
  EXPECT_EQ(cache.currentSize(), kNvxWidthCacheGeneration);
  for (size_t i = 0; i < kNvxWidthCacheGeneration; i++) {
    const NvxWidthCache::Kept* kept = found(name("a", i), -1);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->width, double(i)) << i;
  }
  // One more turns the generations: the full one becomes the old one.
  EXPECT_TRUE(keep(u"b", -1, 1000));
  EXPECT_EQ(cache.currentSize(), 1u);
  EXPECT_EQ(cache.oldSize(), kNvxWidthCacheGeneration);
  // Finding every old entry copies it back; no generation ever grows past its bound, and
  // each entry answers right after it was found.
  for (size_t i = 0; i < kNvxWidthCacheGeneration; i++) {
    const NvxWidthCache::Kept* kept = found(name("a", i), -1);
    ASSERT_NE(kept, nullptr) << i;
    EXPECT_EQ(kept->width, double(i)) << i;
    ASSERT_LE(cache.currentSize(), kNvxWidthCacheGeneration) << i;
    ASSERT_LE(cache.oldSize(), kNvxWidthCacheGeneration) << i;
    // The lookup above may have turned the generations while copying the entry back. Looking again
    // proves that the copy survived the turn.
    ASSERT_NE(found(name("a", i), -1), nullptr) << i;
  }
  // "a0".."a254" were copied into the generation holding "b"; "a255" turned it and went on
  // alone: "b" is now in the old generation, and comes back when found.
  ASSERT_NE(found(u"b", -1), nullptr);
  EXPECT_EQ(found(u"b", -1)->width, 1000);
  // What is not found again goes after two turns of other strings.
  for (size_t i = 0; i < 2 * kNvxWidthCacheGeneration; i++) ASSERT_TRUE(keep(name("c", i), -1, 0));
  EXPECT_EQ(found(u"b", -1), nullptr);
  EXPECT_EQ(found(name("a", 7), -1), nullptr);
  // The last 256 strings lie across both generations, "c256" to "c509" in the old one and the
  // final two in the current one, and all of them must still answer.
  for (size_t i = kNvxWidthCacheGeneration; i < 2 * kNvxWidthCacheGeneration; i++)
    ASSERT_NE(found(name("c", i), -1), nullptr) << i;
}

// Prepared advances are rounded without the library's std::round: both must agree to the
// bit on halves, values just below them, signed zeros, large and odd values.
TEST(NvxCachedCTFontTest, AdvancesRoundAsTheLibraryRounds) {
  // The values are chosen to break shortcuts. 0.49999999999999994 plus 0.5 rounds up to 1.0, so
  // floor(v + 0.5) would give 1 instead of 0. 4503599627370495.5 is the last double with a half,
  // just below 2^52. For the odd 4503599627370497 adding 0.5 is a tie that goes to the even
  // neighbour, one too high.
  const double doubles[] = {0.5,   -0.5,   1.5,      2.5,      -2.5,      0.49999999999999994,  -0.49999999999999994,
                            -0.0,  0.0,    -0.3,     7.25,     -7.75,     4503599627370495.5,   4503599627370497.0,
                            1e300, -1e300, 2.5e-310, HUGE_VAL, -HUGE_VAL, 9.2233720368547758e18};
  // Compares bytes because == treats 0.0 and -0.0 as equal, and -0.3 must round to -0.0.
  auto same = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (double v : doubles) {
    EXPECT_TRUE(same(NvxRoundHalfAway(v), std::round(v))) << v;
    float f = float(v);
    EXPECT_TRUE(same(NvxRoundHalfAway(f), std::round(f))) << f;
  }
  // The same traps for float: the largest value below 0.5, the last halves below 2^23, odd whole
  // numbers above and below 2^24, and the smallest subnormal.
  const float floats[] = {0.49999997f, 8388607.5f, -8388607.5f, 8388609.0f, 16777215.0f, 1.5e-45f};
  for (float f : floats) EXPECT_TRUE(same(NvxRoundHalfAway(f), std::round(f))) << f;
  // NaN is checked apart from the byte comparison, since only being NaN is required, not a
  // particular bit pattern.
  EXPECT_TRUE(std::isnan(NvxRoundHalfAway(std::nan(""))));
  // Every quarter and its neighbours over the advances a line holds.
  for (int quarter = -4000; quarter <= 4000; quarter++) {
    double v = quarter / 4.0;
    for (double w : {std::nextafter(v, -1e9), v, std::nextafter(v, 1e9)}) {
      ASSERT_TRUE(same(NvxRoundHalfAway(w), std::round(w))) << w;
      // Narrowing usually folds the neighbouring doubles back into one float, so the float's own
      // neighbours are taken again here.
      float f = float(w);
      for (float g : {std::nextafter(f, -1e9f), f, std::nextafter(f, 1e9f)})
        ASSERT_TRUE(same(NvxRoundHalfAway(g), std::round(g))) << g;
    }
  }
}

TEST(NvxCachedCTFontTest, MetricsFollowTheScale) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 18), NVX_OK);
  float ascent = 0, descent = 0, height = 0;
  f.font->ctFont->metricsDescentHeight(&ascent, &descent, &height);
  for (double scale : {1.0, 2.0, 0.5}) {
    int32_t a = 0, d = 0, h = 0, l = 0;
    f.font->ctFont->metricsAscentDescentHeightLineHeight(scale, &a, &d, &h, &l);
    // Ascent is rounded to nearest and height rounded up, and descent is what remains, so ascent
    // plus descent always equals height. At scale 1 an ascent of 9.2 and a height of 12.1 would
    // give 9, 13 and a descent of 4.
    EXPECT_EQ(a, std::lround(scale * ascent));
    EXPECT_EQ(h, int32_t(std::ceil(scale * height)));
    EXPECT_EQ(d, h - a);
    EXPECT_GE(l, h - 1);
  }
  int32_t a1 = 0, a2 = 0;
  NvxCoreText_fontMetrics(nullptr, f.font, &a1, nullptr, nullptr, nullptr);
  // The last two arguments are divisor and multiplier, so 1, 2 doubles the metrics.
  NvxCoreText_fontMetricsScaled(nullptr, f.font, &a2, nullptr, nullptr, nullptr, 1, 2);
  EXPECT_EQ(a2, std::lround(2 * ascent));
  EXPECT_EQ(a1, std::lround(ascent));
  auto ui = NvxFont_getUIFont(f.font, 2);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->pointSize(), 24);
  EXPECT_EQ(ui->fontName(), "Helvetica");
}

TEST(NvxFontMetricsTest, AdvancesFallbackWidthsAndNextCharacter) {
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 18), NVX_OK);
  NvxFontMetrics* metrics = nullptr;
  // Each query returns a reference the caller must release, even though both return the same
  // object. Releasing `again` leaves the first reference valid for the rest of the test.
  ASSERT_EQ(NvxFontObject_query(f.font, NVX_FONT_INTERFACE_METRICS, reinterpret_cast<void**>(&metrics)), NVX_OK);
  NvxFontMetrics* again = nullptr;
  ASSERT_EQ(NvxFontObject_query(f.font, NVX_FONT_INTERFACE_METRICS, reinterpret_cast<void**>(&again)), NVX_OK);
  EXPECT_EQ(metrics, again);  // made once
  NvxRefObject_release(again);

  const uint16_t characters[] = {u'm', u'i', 0x4E00, 0x0378, 0x0000};
  int16_t advances[5];
  ASSERT_EQ(NvxFontMetrics_advances(metrics, characters, advances, 5), NVX_OK);
  EXPECT_GT(advances[0], advances[1]);
  EXPECT_GT(advances[2], 0);  // from the fallback font
  EXPECT_EQ(advances[3], 0);  // unassigned: no font draws it
  EXPECT_EQ(advances[4], 0);
  // The flag belongs to the one metrics object the font hands out. Turning it off shows that the
  // positive width for 0x4E00 came from a fallback font, as Helvetica itself then reports 0.
  metrics->allowFallbackWidths = 0;
  ASSERT_EQ(NvxFontMetrics_advances(metrics, characters, advances, 5), NVX_OK);
  EXPECT_EQ(advances[2], 0);
  std::vector<uint16_t> many(40, u'm');
  std::vector<int16_t> manyAdvances(40);
  ASSERT_EQ(NvxFontMetrics_advances(metrics, many.data(), manyAdvances.data(), 40), NVX_OK);
  EXPECT_EQ(manyAdvances[39], manyAdvances[0]);

  // The search begins after the given character, so starting at 0x1F finds the space at 0x20.
  int32_t c = 0x1F;
  EXPECT_TRUE(NvxFontMetrics_nextCharacter(metrics, &c));
  EXPECT_EQ(c, 0x20);
  c = -1;
  EXPECT_FALSE(NvxFontMetrics_nextCharacter(metrics, &c));
  EXPECT_GT(NvxFontMetrics_ascent(metrics), 0);
  EXPECT_GT(NvxFontMetrics_lineHeight(metrics), NvxFontMetrics_ascent(metrics));
  NvxRefObject_release(metrics);
}

TEST(NvxCoreTextTest, NoGlyphRangesAreUnicode520Gaps) {
  EXPECT_EQ(kNvxNoGlyphRanges[0].first, 0x0000);
  EXPECT_EQ(kNvxNoGlyphRanges[0].last, 0x001F);
  EXPECT_EQ(kNvxNoGlyphRanges[1].first, 0x007F);
  EXPECT_EQ(kNvxNoGlyphRanges[2].first, 0x0378);
  EXPECT_EQ(kNvxNoGlyphRanges[3].first, 0x037F);
  EXPECT_EQ(kNvxNoGlyphRanges[3].last, 0x0383);
  for (uint32_t c = 0; c < 0x10000; c++) {
    UVersionInfo age;
    u_charAge(UChar32(c), age);
    // ICU may know newer Unicode versions than 5.2, so its "assigned" is narrowed by the age, held
    // as major and minor version. U+037F, assigned in 7.0, must still count as having no glyph,
    // which is why a range starts there.
    bool assigned52 = u_charType(UChar32(c)) != U_UNASSIGNED && (age[0] < 5 || (age[0] == 5 && age[1] <= 2));
    // Controls, surrogates and private-use characters are listed explicitly because ICU gives them
    // categories of their own, so the unassigned test alone would not catch them.
    bool expected = c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xF8FF) ||
                    (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE || !assigned52;
    ASSERT_EQ(NvxCoreText_isNoGlyph(uint16_t(c)), expected) << std::hex << c;
  }
}

TEST(NvxCoreTextTest, UncoveredTableIsBuiltOnceFromTwoThreads) {
  // Whichever thread comes second must also get NVX_OK. The results are plain ints, each written
  // by one thread and read only after the joins.
  int a = -1, b = -1;
  std::thread t1([&] { a = NvxCoreText_buildUncoveredTable(); });
  std::thread t2([&] { b = NvxCoreText_buildUncoveredTable(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, NVX_OK);
  EXPECT_EQ(b, NVX_OK);
  EXPECT_FALSE(NvxCoreText_isUncovered(u'A'));
  EXPECT_FALSE(NvxCoreText_isUncovered(0x4E00));
  EXPECT_FALSE(NvxCoreText_isUncovered(0x0378));  // a no-glyph character is not listed twice
  EXPECT_FALSE(NvxCoreText_isUncovered(0x0905));  // skipped block
  FontHolder f;
  ASSERT_EQ(NvxFont_createById(&f.font, 18), NVX_OK);
  // Whatever no font covers measures 0 as a fallback.
  for (uint32_t c = 0x20; c < 0x10000; c++) {
    // The first uncovered character is enough, so the loop stops there.
    if (NvxCoreText_isUncovered(uint16_t(c))) {
      EXPECT_EQ(NvxCoreText_fallbackWidth(f.font->ctFont, uint16_t(c)), 0);
      break;
    }
  }
}

TEST(NvxFontsCollectionTest, FontsAreMadeOnceAndKept) {
  Collection c;
  NvxFont* first = NvxFontsCollection_getFont(c.fonts, 18);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(NvxFontsCollection_getFont(c.fonts, 18), first);
  // getFont adds no reference for the caller, so its result must not be released.
  EXPECT_EQ(first->refCount, 1);  // only the collection holds it
  EXPECT_EQ(NvxFontsCollection_getFont(c.fonts, 6), nullptr);
  EXPECT_EQ(NvxFontsCollection_idOf(c.fonts, first), 18);
  EXPECT_EQ(NvxFontsCollection_idOf(c.fonts, nullptr), -1);
  EXPECT_EQ(NvxFontsCollection_currentId(c.fonts), -1);
  EXPECT_EQ(NvxFontsCollection_setCurrent(c.fonts, 18), first);
  EXPECT_EQ(NvxFontsCollection_currentId(c.fonts), 18);
  EXPECT_EQ(first->refCount, 2);
  // Choosing an id that is not a font does not keep the previous choice: the current font is
  // dropped, and its count returns to 1.
  EXPECT_EQ(NvxFontsCollection_setCurrent(c.fonts, 7), nullptr);
  EXPECT_EQ(first->refCount, 1);

  // A font added with an id already held replaces it.
  FontHolder other;
  ASSERT_EQ(NvxFont_createByName(&other.font, "Verdana", 12), NVX_OK);
  // addFont files a font under the id it carries, and a font made by name carries 0. The
  // collection holds the only reference to `first`, so `first` is not used again after the
  // replacement.
  other.font->fontId = 18;
  EXPECT_EQ(NvxFontsCollection_addFont(c.fonts, other.font), NVX_OK);
  EXPECT_EQ(NvxFontsCollection_getFont(c.fonts, 18), other.font);
  EXPECT_EQ(NvxFontsCollection_addFont(c.fonts, nullptr), NVX_INVALID_ARGUMENT);

  // The factor is numerator over denominator: 12 points x 3 / 2 gives 18. The copy belongs to the
  // caller, and a zero denominator gives null.
  void* scaled = NvxFontsCollection_createScaled(c.fonts, other.font, 3, 2);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(static_cast<NvxFont*>(scaled)->ctFont->font()->size(), 18);
  NvxFontObject_release(scaled);
  EXPECT_EQ(NvxFontsCollection_createScaled(c.fonts, other.font, 3, 0), nullptr);
}

TEST(NvxFontsCollectionTest, IdForRequest) {
  Collection c;
  struct Row {
    uint8_t size;
    int32_t rounding;
    uint32_t style;
    int32_t id;
  };
  // The results all lie in row 0, where the id is 16 + 2 x size index + bold. Style 0x200 selects
  // the odd, bold id. Size 10 is not in the table: without rounding the answer is -1, and rounding
  // either way gives 16, since 11 is the smallest size. Rounding 50 up ends at the largest, 42,
  // which is 16 + 2 x 15 = 46.
  const Row rows[] = {
      {12, 0, 0, 18}, {12, 0, 0x200, 19}, {10, 0, 0, -1}, {10, 1, 0, 16}, {10, -1, 0, 16},
      {50, 0, 0, -1}, {50, 1, 0, 46},     {42, 0, 0, 46}, {21, 0, 0, 36}, {11, 0, 0, 16},
  };
  for (const Row& row : rows) {
    NvxFontRequest request{row.size, row.rounding, row.style};
    EXPECT_EQ(NvxFontsCollection_idForRequest(c.fonts, &request), row.id) << int(row.size);
  }
}

TEST(NvxFontsCollectionTest, FontDataHoldsOneRecordPerFont) {
  Collection c;
  NvxStream* stream = nullptr;
  ASSERT_EQ(NvxStream_createMemory(&stream, 1024, 1024), NVX_OK);
  ASSERT_EQ(NvxFontsCollection_writeFontData(c.fonts, stream), NVX_OK);
  int32_t length = 0;
  const uint8_t* data = NvxMemoryStream_data(stream, &length);
  const int32_t fonts = 6 + 43 * 32 - 32;
  // 1350 fonts at 60 bytes each make 81000 bytes; the exact match shows that ids without a font
  // write nothing.
  ASSERT_EQ(length, fonts * NVX_FONT_DATA_RECORD_SIZE);
  auto u16 = [&](int32_t at) { return uint16_t(data[at] << 8 | data[at + 1]); };
  // The high half is widened as unsigned before the shift, so a value with its top bit set is not
  // shifted into the sign of an int.
  auto i32 = [&](int32_t at) { return int32_t(uint32_t(u16(at)) << 16 | u16(at + 2)); };
  // Records come in id order; the first is id 0 (Helvetica 12).
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(NVX_FONT_DATA_RECORD_SIZE), 1);
  // The seventh record already carries id 16, because ids 6 to 15 are not fonts.
  EXPECT_EQ(u16(6 * NVX_FONT_DATA_RECORD_SIZE), 16);
  NvxFont* helvetica = NvxFontsCollection_getFont(c.fonts, 0);
  EXPECT_EQ(u16(2), helvetica->info & 0xFFFF);
  int32_t ascent = 0, descent = 0;
  NvxCoreText_fontMetrics(nullptr, helvetica, &ascent, &descent, nullptr, nullptr);
  EXPECT_EQ(i32(4), ascent);
  EXPECT_EQ(i32(8), ascent + descent);
  int32_t space = 0, m = 0;
  NvxFontObject_measure(helvetica, " ", 1, -1, nullptr, &space);
  NvxFontObject_measure(helvetica, "m", 1, -1, nullptr, &m);
  // The advances start at byte 12, after id, info, ascent and height. The space is the first
  // sample and "m" the second, hence 12 and 16.
  EXPECT_EQ(i32(12), space);
  EXPECT_EQ(i32(16), m);
  // Helvetica lacks some samples, such as 0x4E00, so widths above 0 for all twelve show that
  // fallback widths reach the font data.
  for (int32_t k = 0; k < NVX_FONT_DATA_SAMPLE_COUNT; k++) EXPECT_GT(i32(12 + 4 * k), 0) << k;
  stream->destroy(stream, 1);
}

TEST(NvxFontsCollectionTest, RunsOfFamilyAndStyle) {
  Collection c;
  NvxFontRunIterator* iterator = nullptr;
  ASSERT_EQ(NvxFontRunIterator_create(c.fonts, &iterator), NVX_OK);
  struct Expected {
    int32_t length;
    const char* name;
  };
  // The runs cover ids 0-4, 5, 6-14, 15, 16-47 and 48-79 in turn. Stretches of ids without fonts
  // form runs too, with a null name and style 0.
  const Expected expected[] = {{5, "Helvetica"}, {1, "Helvetica"},  {9, nullptr},
                               {1, nullptr},     {32, "Helvetica"}, {32, "Times New Roman"}};
  for (const Expected& e : expected) {
    NvxFontRun run{};
    ASSERT_TRUE(NvxFontRunIterator_next(iterator, &run));
    EXPECT_EQ(run.length, e.length);
    if (e.name) {
      ASSERT_NE(run.name, nullptr);
      EXPECT_STREQ(run.name, e.name);
    } else {
      EXPECT_EQ(run.name, nullptr);
      EXPECT_EQ(run.style, 0u);
    }
    // `next` reads the run at the current position and `advance` moves past it, so each step needs
    // both calls.
    ASSERT_TRUE(NvxFontRunIterator_advance(iterator));
  }
  int32_t total = 5 + 1 + 9 + 1 + 32 + 32;
  NvxFontRun run{};
  // Adds the remaining runs to the 80 ids already seen. Each run holds at least one id, and
  // together they must cover the whole id range, ids without fonts included.
  while (NvxFontRunIterator_next(iterator, &run)) {
    ASSERT_GE(run.length, 1);
    total += run.length;
    if (!NvxFontRunIterator_advance(iterator)) break;
  }
  EXPECT_EQ(total, NVX_FONT_ID_COUNT);
  NvxFontRunIterator_release(iterator);
}

TEST(NvxFontRefTest, SettingTheSameFontKeepsItsMetrics) {
  Collection c;
  NvxFont* font = NvxFontsCollection_getFont(c.fonts, 18);
  NvxFontRef ref;
  NvxFontRef_init(&ref);
  EXPECT_EQ(NvxFontRef_getInfo(&ref), nullptr);
  EXPECT_EQ(NvxFontRef_set(&ref, nullptr, 18), NVX_INVALID_ARGUMENT);
  ASSERT_EQ(NvxFontRef_set(&ref, font, 18), NVX_OK);
  NvxFontMetrics* metrics = NvxFontRef_getInfo(&ref);
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(NvxFontRef_set(&ref, font, 18), NVX_OK);
  // The same pointer shows that setting the font already held does not discard the metrics object.
  EXPECT_EQ(NvxFontRef_getInfo(&ref), metrics);
  EXPECT_STREQ(NvxFontRef_getFamilyName(&ref), "Helvetica");
  EXPECT_EQ(ref.info, int32_t(font->info));
  NvxFont* other = NvxFontsCollection_getFont(c.fonts, 19);
  ASSERT_EQ(NvxFontRef_set(&ref, other, 19), NVX_OK);
  // The field is read directly, as getInfo would supply metrics for the new font and hide that the
  // old ones were dropped.
  EXPECT_EQ(ref.metrics, nullptr);
  EXPECT_EQ(NvxFontRef_getFont(&ref), other);
  NvxFontRef_reset(&ref);
  EXPECT_EQ(ref.fontId, -1);
  EXPECT_EQ(ref.font, nullptr);
}

TEST(NvxFontTest, MainAndTileThreadsMeasureAtOnce) {
  Collection c;
  NvxFont* font = NvxFontsCollection_getFont(c.fonts, 20);
  const char* texts[] = {"The quick brown fox", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 world",
                         "\xe4\xbd\xa0\xe5\xa5\xbd abc"};
  int32_t expected[3];
  // The expected widths are measured before the threads start, so they cannot be affected by the
  // race under test.
  for (int i = 0; i < 3; i++) NvxFontObject_measure(font, texts[i], -1, -1, nullptr, &expected[i]);
  auto work = [&](int offset, bool* ok) {
    *ok = true;
    for (int n = 0; n < 200; n++) {
      // The offset makes the two threads measure different strings at the same step, one plain
      // ASCII and the others mixed, so they compete for the font's shared buffers.
      int i = (n + offset) % 3;
      int32_t width = 0;
      NvxFontObject_measure(font, texts[i], -1, -1, nullptr, &width);
      // Steps through the even ids 20 to 34. Apart from 20 these have not been made yet, so both
      // threads may ask the collection to create the same font at once.
      NvxFont* same = NvxFontsCollection_getFont(c.fonts, 20 + (n % 8) * 2);
      if (width != expected[i] || !same) *ok = false;
    }
  };
  // Each thread writes only its own flag, and the main thread reads them after the joins, so they
  // need no lock.
  bool a = false, b = false;
  std::thread t1(work, 0, &a), t2(work, 1, &b);
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

}  // namespace
