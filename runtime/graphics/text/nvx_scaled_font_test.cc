/*
 * Tests text measured and drawn at a scale, from the scaled-font record up to the drawing-context
 * functions. The first fixture takes a font from a fonts collection and checks font choice,
 * metrics, ratios and reference counts. The second draws with a recording test font on a test
 * canvas, so a case can tell whether text reached the font (calls_) or became a placeholder
 * (canvas_->placeholders). The third sets a scale and a text-size policy on that canvas before it
 * measures or draws.
 */
#include "runtime/graphics/text/nvx_scaled_font.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/testing/nvx_test_canvas.h"
#include "runtime/graphics/text/nvx_canvas_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"

namespace {

// font_ is borrowed from the collection, which keeps one reference; a refCount of 1 after a
// record's release shows that the record gave back what it took.
class NvxScaledFontTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
    font_ = NvxFontsCollection_getFont(fonts_, 18);  // Helvetica 12
    ASSERT_NE(font_, nullptr);
    lineHeight_ = int32_t(font_->info & NVX_FONT_INFO_LINE_HEIGHT);
    // Keeps the unscaled line above the 5-pixel limit, so tiny text can only come from the ratio
    // or the force flag.
    ASSERT_GT(lineHeight_, 8);
  }
  void TearDown() override { NvxFontsCollection_release(fonts_); }

  // Reference width in the font's own units: length -1 reads to the NUL and limit -1 sets no
  // limit.
  int32_t BaseWidth(const char* text) {
    int32_t width = 0;
    NvxFontObject_measure(font_, text, -1, -1, nullptr, &width);
    return width;
  }

  NvxFontsCollection* fonts_ = nullptr;
  NvxFont* font_ = nullptr;
  int32_t lineHeight_ = 0;
};

// Equal terms give R = 1.0 whatever their size, here 5/5. Tiny text is allowed, but the line is
// taller than 5 pixels, so the base font measures and its width comes back undivided.
TEST_F(NvxScaledFontTest, EqualTermsMeasureWithTheBaseFont) {
  NvxScaledFontRecord record;
  EXPECT_EQ(NvxScaledFont_init(&record, font_, 0, 5, 5, NVX_SCALED_FONT_ALLOW_TINY, fonts_), NVX_OK);
  EXPECT_EQ(record.font, font_);
  int32_t width = 0, fits = 0;
  ASSERT_EQ(NvxScaledFont_measure(&record, "scaled", -1, -1, &fits, &width), NVX_OK);
  EXPECT_EQ(width, BaseWidth("scaled"));
  EXPECT_EQ(fits, 6);
  NvxScaledFont_release(&record);
  EXPECT_EQ(font_->refCount, 1);
}

// With line height L, numerator L and denominator 4 give R = L / 4, and L / R = 4. For L = 14, R
// is 3.5.
TEST_F(NvxScaledFontTest, TinyTextWhenTheScaledLineIsFivePixelsOrLess) {
  // R chosen so that the line comes out 4 pixels high.
  int32_t numerator = lineHeight_, denominator = 4;
  NvxScaledFontRecord tiny;
  NvxScaledFont_init(&tiny, font_, 0, numerator, denominator, NVX_SCALED_FONT_ALLOW_TINY, fonts_);
  ASSERT_NE(tiny.font, font_);
  uint32_t info = NvxFontObject_info(tiny.font);
  EXPECT_EQ(info & NVX_FONT_INFO_LINE_HEIGHT, 4u);
  EXPECT_EQ(info & ~NVX_FONT_INFO_LINE_HEIGHT, font_->info & ~NVX_FONT_INFO_LINE_HEIGHT);
  // Bits 0, 1, 11 and 13 lie outside the mask 0x7FC, so they must be gone from the answer while
  // bits 2-10 remain.
  int32_t flags = 0x2FFF;
  EXPECT_TRUE(NvxFontObject_getProperty(tiny.font, NVX_FONT_PROPERTY_TEXT_FLAGS, &flags));
  EXPECT_EQ(flags, 0x2FFF & 0x7FC);
  // Only the line height can be answered without a metrics object.
  int32_t ascent = -1, lineHeight = -1;
  EXPECT_EQ(NvxScaledFont_metrics(&tiny, nullptr, nullptr, &lineHeight), NVX_OK);
  EXPECT_EQ(lineHeight, 4);
  // Asking for the ascent alone is enough to get the failure status of the metrics query.
  EXPECT_EQ(NvxScaledFont_metrics(&tiny, &ascent, nullptr, nullptr), NVX_UNSUPPORTED);
  NvxScaledFont_release(&tiny);
  EXPECT_EQ(font_->refCount, 1);

  // Without the mode flag the record keeps the base font (no copy has letter spacing).
  NvxScaledFontRecord plain;
  NvxScaledFont_init(&plain, font_, 0, numerator, denominator, 0, fonts_);
  EXPECT_EQ(plain.font, font_);
  NvxScaledFont_release(&plain);
  // Flag 2 forces it at any size.
  NvxScaledFontRecord forced;
  // At 1:2 the line is twice its base height, far above 5 pixels, so nothing but the force flag
  // can pick the tiny-text font.
  NvxScaledFont_init(&forced, font_, 0, 1, 2, NVX_SCALED_FONT_FORCE_TINY, fonts_);
  EXPECT_NE(forced.font, font_);
  NvxScaledFont_release(&forced);
}

// R is 2.0 and no copy is usable, so the base font measures and its width is halved with integer
// division: 51 would give 25.
TEST_F(NvxScaledFontTest, BaseFontWidthsAreDividedByTheRatio) {
  NvxScaledFontRecord record;
  NvxScaledFont_init(&record, font_, 0, 2, 1, 0, fonts_);
  ASSERT_EQ(record.font, font_);
  int32_t width = 0;
  ASSERT_EQ(NvxScaledFont_measure(&record, "half width", -1, -1, nullptr, &width), NVX_OK);
  EXPECT_EQ(width, BaseWidth("half width") / 2);
  int32_t ascent = 0, descent = 0, lineHeight = 0;
  ASSERT_EQ(NvxScaledFont_metrics(&record, &ascent, &descent, &lineHeight), NVX_OK);
  EXPECT_GT(ascent, 0);
  // Unlike the width, the base font's line height is not divided by R.
  EXPECT_EQ(lineHeight, lineHeight_);
  NvxScaledFont_release(&record);
}

TEST_F(NvxScaledFontTest, ChoosingWithoutWrappingGivesTheScaledCopy) {
  void* copy = nullptr;
  // No storage is offered, so the copy is an allocation that the test has to release.
  ASSERT_EQ(NvxScaledFont_choose(&copy, font_, 3, 2, 0, nullptr, 0, fonts_, false), NVX_OK);
  ASSERT_NE(copy, nullptr);
  int32_t width = 0;
  NvxFontObject_measure(copy, "copy", -1, -1, nullptr, &width);
  // Widths can round at the new size, hence the tolerance of 2 around 3/2 of the base width.
  EXPECT_NEAR(width, BaseWidth("copy") * 3 / 2, 2);
  NvxFontObject_release(copy);
  // copy still holds the released pointer here, so the null check below shows that a failed choice
  // clears the output.
  EXPECT_EQ(NvxScaledFont_choose(&copy, font_, 3, 2, 0, nullptr, 0, fonts_, true), NVX_SCALED_FONT_NO_COPY);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(NvxScaledFont_ratio(7, 7), 0x10000);
  // R of 3:1 is 0x30000, and 12 / 3 = 4: only the ratio is fixed point, the value and the result
  // are plain integers.
  EXPECT_EQ(NvxScaledFont_divide(12, NvxScaledFont_ratio(3, 1)), 4);
}

class NvxScaledFontDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(canvas_ = NvxTestCanvas_create(100, 100), nullptr);
    ASSERT_NE(font_ = NvxTestFont_create(12, &calls_), nullptr);
  }
  void TearDown() override {
    NvxFontObject_release(font_);
    NvxCanvas_release(canvas_);
  }
  // Uses one record per draw and releases it whatever the status. kColour goes in as the value
  // argument, which a placeholder sees as its text colour.
  int Draw(int32_t flags, int32_t numerator, int32_t denominator, int32_t mode, const char* text, NvxRect box) {
    NvxScaledFontRecord record;
    NvxScaledFont_init(&record, font_, flags, numerator, denominator, mode, nullptr);
    int status = NvxScaledFont_draw(&record, canvas_, &paint_, text, -1, &box, kColour, nullptr);
    NvxScaledFont_release(&record);
    return status;
  }

  static constexpr int32_t kColour = int32_t(0xFF102030);
  NvxTestCanvas* canvas_ = nullptr;
  NvxTestFont* font_ = nullptr;
  std::vector<NvxTestDrawCall> calls_;
  // Only its address matters; tests compare it with the paint pointer that reaches a placeholder.
  int paint_ = 0;
};

// The newline makes two calls, the second one 12-pixel line further down. Each character colours
// 80 pixels, so the two make 160.
TEST_F(NvxScaledFontDrawTest, EqualTermsLayTheTextOutWithTheBaseFont) {
  ASSERT_EQ(Draw(0x100, 4, 4, NVX_SCALED_FONT_ALLOW_TINY, "a\nb", {0, 0, 100, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].text, "b");
  EXPECT_EQ(calls_[1].box.y, 12);
  EXPECT_TRUE(canvas_->placeholders->empty());
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {0, 0, 100, 100}, uint32_t(kColour)), 2 * 8 * 10);
}

TEST_F(NvxScaledFontDrawTest, TextTooSmallToReadBecomesAPlaceholder) {
  // 3:1 makes the 12-pixel line 4 pixels high.
  NvxCanvas_setValue(canvas_, NVX_CANVAS_VALUE_TEXT_COLOUR, 77);
  ASSERT_EQ(Draw(0, 3, 1, NVX_SCALED_FONT_ALLOW_TINY, "Hello", {5, 6, 100, 20}), NVX_OK);
  EXPECT_TRUE(calls_.empty());
  ASSERT_EQ(canvas_->placeholders->size(), 1u);
  const NvxTestPlaceholder& p = canvas_->placeholders->front();
  EXPECT_EQ(p.textBytes, 0x48656C6Cu);  // "Hell"
  // Taken from the base font, so it is the unscaled height 12 and not the 4 of the tiny-text font.
  EXPECT_EQ(p.fontInfo, 12);
  EXPECT_EQ(p.box.x, 5);
  EXPECT_EQ(p.box.y, 6);
  EXPECT_EQ(p.box.width, 16);  // 50 pixels of base text at 1/3
  EXPECT_EQ(p.box.height, 20);
  EXPECT_EQ(p.paint, &paint_);
  EXPECT_EQ(p.textColour, kColour);
  EXPECT_EQ(p.clip.x, 5);
  // The clip is the whole box; only the placeholder's own box is narrowed to the text.
  EXPECT_EQ(p.clip.width, 100);
  // The context comes back as it was.
  EXPECT_EQ(NvxCanvas_getValue(canvas_, NVX_CANVAS_VALUE_TEXT_COLOUR), 77);
  NvxRect clip;
  NvxCanvas_getClip(canvas_, &clip.x, &clip.y, &clip.width, &clip.height);
  // A left edge far below zero means that the clip at x = 5 is no longer in force.
  EXPECT_LT(clip.x, -1000);

  canvas_->placeholders->clear();
  ASSERT_EQ(Draw(0, 3, 1, NVX_SCALED_FONT_ALLOW_TINY, "Hi", {0, 0, 0, 20}), NVX_OK);  // nothing to cover
  EXPECT_TRUE(canvas_->placeholders->empty());
}

// The line would again be 4 pixels high, but mode 0 does not allow tiny text. Without flags the
// font gets a plain drawing call, not a layout call.
TEST_F(NvxScaledFontDrawTest, WithoutTinyTextTheBaseFontDraws) {
  ASSERT_EQ(Draw(0, 3, 1, 0, "Hello", {0, 0, 100, 20}), NVX_OK);
  EXPECT_TRUE(canvas_->placeholders->empty());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_FALSE(calls_[0].layout);
  EXPECT_EQ(calls_[0].text, "Hello");
}

// A text-size policy: answers slot 12 and counts the questions.
struct Policy {
  int32_t refCount;
  // 1 keeps real text; the tests use 0 as an answer that forces placeholders.
  int32_t answer;
  int32_t asked;
};

// Ignores the question's arguments, so asked counts only how often the policy was consulted.
int32_t Ask(void* object, int32_t, int32_t) {
  auto* policy = static_cast<Policy*>(object);
  policy->asked++;
  return policy->answer;
}

// The table is built once, on first use, and shared by all policies. Slot 12 is the highest one
// needed, hence 13 entries.
NvxClassSlot* PolicyClass(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[13];
    // Defaults go in first; filling them after the assignments below would overwrite the test's
    // own slots.
    NvxClass_fillDefaults(slots, 13);
    slots[0] = reinterpret_cast<NvxClassSlot>(NvxRefObject_release);
    slots[1] = reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize);
    slots[2] = reinterpret_cast<NvxClassSlot>(NvxRefObject_retain);
    slots[12] = reinterpret_cast<NvxClassSlot>(Ask);
    return slots;
  }();
  return table;
}

class NvxCanvasTextTest : public NvxScaledFontDrawTest {
 protected:
  // Call this before the text call under test. policy_ is a borrowed pointer, valid only while the
  // canvas holds its reference.
  void SetPolicy(int32_t answer) {
    auto* policy = static_cast<Policy*>(NvxObject_create(sizeof(Policy), NVX_OBJECT_HEADER_SIZE, PolicyClass));
    NvxRefObject_init(policy);
    policy->answer = answer;
    auto set =
        reinterpret_cast<int (*)(void*, int32_t, intptr_t)>(NvxObject_class(canvas_)[NVX_CANVAS_SLOT_SET_PROPERTY]);
    set(canvas_, NVX_PAINTER_PROPERTY_OBJECT, reinterpret_cast<intptr_t>(policy));
    NvxRefObject_release(policy);  // the canvas holds it
    policy_ = policy;
  }
  // The class slot is untyped, so the cast has to match the setter's signature, including the
  // final bool.
  void SetScale(int32_t numerator, int32_t denominator) {
    auto set =
        reinterpret_cast<int (*)(void*, int32_t, int32_t, bool)>(NvxObject_class(canvas_)[NVX_CANVAS_SLOT_SET_SCALE]);
    ASSERT_EQ(set(canvas_, numerator, denominator, false), NVX_OK);
  }
  Policy* policy_ = nullptr;
};

TEST_F(NvxCanvasTextTest, AtScaleOneTheTextIsLaidOutInTheTextColour) {
  NvxCanvas_setValue(canvas_, NVX_CANVAS_VALUE_TEXT_COLOUR, kColour);
  NvxRect box{0, 0, 100, -1};
  ASSERT_EQ(NvxCanvasText_draw(canvas_, nullptr, font_, 0x100, "a\nb", -1, &box, nullptr), NVX_OK);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {0, 0, 100, 100}, uint32_t(kColour)), 2 * 8 * 10);
  int32_t fits = 0, width = 0;
  // Each character is 10 wide, so a limit of 25 lets two through: 20 fits, 30 does not.
  ASSERT_EQ(NvxCanvasText_measure(canvas_, nullptr, font_, 0, "abcd", -1, 25, &fits, &width), NVX_OK);
  EXPECT_EQ(fits, 2);
  EXPECT_EQ(width, 20);
  int32_t lineHeight = 0;
  ASSERT_EQ(NvxCanvasText_fontMetrics(canvas_, font_, nullptr, nullptr, &lineHeight), NVX_OK);
  EXPECT_EQ(lineHeight, 12);
  int32_t ascent = 0;  // the test font has no metrics object: only its line height is known
  EXPECT_NE(NvxCanvasText_fontMetrics(canvas_, font_, &ascent, nullptr, nullptr), NVX_OK);
}

TEST_F(NvxCanvasTextTest, AtAnotherScaleThePolicyIsAskedOnceAndWidthsComeBackInUserUnits) {
  SetPolicy(1);
  SetScale(2, 1);
  int32_t fits = 0, width = 0;
  ASSERT_EQ(NvxCanvasText_measure(canvas_, nullptr, font_, 0x80, "abc", -1, -1, &fits, &width), NVX_OK);
  EXPECT_EQ(width, 30);  // the base font's width over the ratio, times the scale
  // The same font, flags and scale repeat the earlier question, so the remembered answer serves
  // and asked stays at 1.
  ASSERT_EQ(NvxCanvasText_measure(canvas_, nullptr, font_, 0x80, "abc", -1, -1, &fits, &width), NVX_OK);
  EXPECT_EQ(policy_->asked, 1);
  ASSERT_EQ(NvxCanvasText_measure(canvas_, nullptr, font_, 0x100, "abc", -1, -1, &fits, &width), NVX_OK);
  EXPECT_EQ(policy_->asked, 2);  // other flags are another question
  NvxRect box{0, 0, 100, 20};
  ASSERT_EQ(NvxCanvasText_draw(canvas_, nullptr, font_, 0, "abc", -1, &box, nullptr), NVX_OK);
  EXPECT_TRUE(canvas_->placeholders->empty());
  EXPECT_EQ(calls_.size(), 1u);
}

// At 2:1 the 12-pixel line is still 6 pixels high, above the tiny-text limit of 5, so the
// placeholder comes from the policy's answer alone.
TEST_F(NvxCanvasTextTest, APolicyAnswerOtherThanOneForcesPlaceholders) {
  SetPolicy(0);
  SetScale(2, 1);
  NvxRect box{0, 0, 100, 20};
  ASSERT_EQ(NvxCanvasText_draw(canvas_, &paint_, font_, 0, "abc", -1, &box, nullptr), NVX_OK);
  EXPECT_TRUE(calls_.empty());
  ASSERT_EQ(canvas_->placeholders->size(), 1u);
  EXPECT_EQ(canvas_->placeholders->front().paint, &paint_);
  EXPECT_EQ(policy_->asked, 1);
}

}  // namespace
