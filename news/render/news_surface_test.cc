/*
 * Checks the base surface's answers, the bridge's conversions and the recording surface that
 * stands in for a real one. Small subclasses make the arguments visible: one encodes them in the
 * height it returns, the other stores them for comparison. The bridge tests pass the address of a
 * local Surface pointer, just as a run would hold its surface.
 */
#include "news/render/news_surface.h"

#include <math.h>

#include <gtest/gtest.h>

#include "news/render/news_surface_bridge.h"
#include "news/render/testing/recording_surface.h"

namespace {

// A surface that only measures: every text is 10 high per 10 bytes of width asked for.
class MeasuringOnly : public Surface {
 public:
  MeasuringOnly() : Surface(96) {}
  sdk::CGFloat measureText(std::string_view text, int alignment, sdk::CGFloat width) override {
    // Each argument has its own share of the sum, so a lost or swapped one changes the result:
    // "abc", alignment 2 and width 50 give 3 + 200 + 5 = 208.
    return double(text.size()) + alignment * 100 + width / 10;
  }
  sdk::CGFloat measureTextFit(std::string_view text, int alignment, sdk::CGSize size) override {
    // The height is scaled by 1000 to stand clear of the other terms: 20 adds 20000.
    return double(text.size()) + alignment * 100 + size.width / 10 + size.height * 1000;
  }
};

TEST(SurfaceTest, BaseAnswers) {
  Surface surface(144);
  EXPECT_EQ(144, surface.dpi());
  EXPECT_EQ(0, surface.fontsize());
  EXPECT_EQ(nullptr, surface.bitmap(sdk::CGSizeMake(10, 10)));
  EXPECT_EQ(nullptr, surface.newImage());
  EXPECT_EQ(0, surface.measureText("abc", 0, 100));
  EXPECT_EQ(0, surface.measureTextFit("abc", 0, sdk::CGSizeMake(100, 100)));
  EXPECT_EQ(0, surface.drawText("abc", 0, sdk::CGPointMake(1, 2), 100));
}

TEST(SurfaceTest, DrawingTextAnswersTheMeasuredHeight) {
  MeasuringOnly surface;
  // The point (7, 8) must leave no trace in the answer, since only text, alignment and width are
  // passed on to measuring.
  EXPECT_EQ(3 + 200 + 5, surface.drawText("abc", 2, sdk::CGPointMake(7, 8), 50));
  EXPECT_EQ(3 + 100 + 5 + 20000, surface.drawTextFit("abc", 1, sdk::CGRectMake(7, 8, 50, 20)));
}

TEST(SurfaceTest, ImageHeights) {
  struct Row {
    // Width asked for, declared image width and height, then the expected answer. The rows cover
    // scaling up, equal widths, scaling down, and sides that are zero, negative or NaN.
    double width, imageWidth, imageHeight, height;
  } rows[] = {
      {200, 100, 50, 100}, {100, 100, 50, 50}, {50, 100, 50, 25}, {200, 0, 50, 0},
      {200, 100, 0, 0},    {200, -1, 50, 0},   {200, NAN, 50, 0}, {200, 100, NAN, 0},
  };
  Surface surface(72);
  for (const Row& row : rows) {
    EXPECT_EQ(row.height, surface.drawImage("a.png", sdk::CGPointMake(0, 0), row.width,
                                            sdk::CGSizeMake(row.imageWidth, row.imageHeight)))
        << row.width << " " << row.imageWidth << "x" << row.imageHeight;
  }
}

// What the bridge hands a surface: rectangles from corners, widths from x1 and x2.
class Capturing : public Surface {
 public:
  Capturing() : Surface(72) {}
  void fillRect(sdk::CGRect rect) override { rect_ = rect; }
  sdk::CGFloat drawTextFit(std::string_view text, int, sdk::CGRect inRect) override {
    rect_ = inRect;
    text_ = text;
    // The text methods answer different constants (7, 8 and 9), so a bridge function that called
    // the wrong one would be noticed.
    return 7;
  }
  sdk::CGFloat drawText(std::string_view text, int, sdk::CGPoint atPoint, sdk::CGFloat width) override {
    // Point and width are packed into one rectangle so that a single comparison checks both; the
    // height stays 0 because this call has none.
    rect_ = sdk::CGRectMake(atPoint.x, atPoint.y, width, 0);
    text_ = text;
    return 8;
  }
  sdk::CGFloat measureTextFit(std::string_view, int, sdk::CGSize size) override {
    rect_ = sdk::CGRectMake(0, 0, size.width, size.height);
    return 9;
  }
  sdk::CGFloat drawImage(std::string_view source, sdk::CGPoint atPoint, sdk::CGFloat width,
                         sdk::CGSize imageSize) override {
    rect_ = sdk::CGRectMake(atPoint.x, atPoint.y, width, imageSize.height);
    text_ = source;
    // Uses the base rule for the answer, so the bridge test also sees a real height come back.
    return Surface::drawImage(source, atPoint, width, imageSize);
  }
  sdk::CGRect rect_;
  // Starts non-empty, so an empty value can only have come from a call.
  std::string text_ = "untouched";
};

TEST(NewsSurfaceBridgeTest, CornersBecomeOriginAndSize) {
  Capturing surface;
  Surface* held = &surface;
  NewsSurface_fill(&held, 10, 20, 4, 70);
  // The width is 4 - 10 = -6: reversed corners reach the surface unchanged in order.
  EXPECT_EQ(sdk::CGRectMake(10, 20, -6, 50), surface.rect_);
  EXPECT_EQ(7, NewsSurface_drawTextFit(&held, "a", 0, 1, 2, 11, 32));
  EXPECT_EQ(sdk::CGRectMake(1, 2, 10, 30), surface.rect_);
  // The null text must arrive as an empty view, replacing the "a" left by the call before.
  EXPECT_EQ(8, NewsSurface_drawText(&held, nullptr, 0, 5, 6, 25));
  EXPECT_EQ(sdk::CGRectMake(5, 6, 20, 0), surface.rect_);
  EXPECT_EQ("", surface.text_);
  EXPECT_EQ(9, NewsSurface_measureTextFit(&held, "a", 0, 30, 40));
  EXPECT_EQ(sdk::CGRectMake(0, 0, 30, 40), surface.rect_);
  EXPECT_EQ(100, NewsSurface_drawImage(&held, "pic", 10, 5, 210, 100, 50));
  EXPECT_EQ(sdk::CGRectMake(10, 5, 200, 50), surface.rect_);
  EXPECT_EQ("pic", surface.text_);
  EXPECT_EQ(72, NewsSurface_dpi(&held));
}

TEST(NewsSurfaceBridgeTest, NoSurfaceAnswersZero) {
  Surface* none = nullptr;
  // The first reference is null itself; the second is valid but leads to a null surface.
  for (NewsSurfaceRef ref : {static_cast<NewsSurfaceRef>(nullptr), static_cast<NewsSurfaceRef>(&none)}) {
    NewsSurface_push(ref);
    NewsSurface_fill(ref, 1, 2, 3, 4);
    EXPECT_EQ(0, NewsSurface_fontsize(ref));
    EXPECT_EQ(0, NewsSurface_dpi(ref));
    EXPECT_EQ(0, NewsSurface_drawText(ref, "a", 0, 1, 2, 3));
    EXPECT_EQ(0, NewsSurface_drawImage(ref, "a", 1, 2, 3, 4, 5));
  }
}

// The engine's host asks its measuring surface for a drawing surface per tile; the recording
// surface answers another recording surface, and logs the steps of making a tile.
TEST(RecordingSurfaceTest, MakesRecordingBitmapsAndLogsTheirLife) {
  RecordingSurface measuring(144);
  std::shared_ptr<Surface> tile = measuring.bitmap(sdk::CGSizeMake(320, 90.5));
  // bitmap answers a base pointer, so the cast is needed to reach the log, and it also proves the
  // new surface's type.
  auto* recording = dynamic_cast<RecordingSurface*>(tile.get());
  ASSERT_TRUE(recording);
  EXPECT_EQ(144, recording->dpi());
  recording->createContext();
  recording->pop();  // nothing saved: still logged, nothing restored
  EXPECT_EQ(nullptr, recording->newImage());
  // Each surface keeps its own log: the maker records only the bitmap call, the tile only what was
  // called on it.
  EXPECT_EQ(std::vector<std::string>({"bitmap {320, 90.5}"}), measuring.log());
  EXPECT_EQ(std::vector<std::string>({"createContext", "pop", "newImage"}), recording->log());
}

TEST(RecordingSurfaceTest, FixedTextRule) {
  RecordingSurface surface;
  EXPECT_EQ(0, surface.measureText("abc", 0, 100));  // no font: no height
  surface.setFont("serif", 10, 400, 0);
  struct Row {
    const char* text;
    double width, height;
  } rows[] = {
      {"", 100, 0},        {"abcd", 20, 10},      {"abcde", 20, 20},
      {"ab\ncd", 100, 20}, {"ab\n\ncd", 100, 30}, {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 20, 10},
      {"abc", 0, 10},      {"abc", 2, 30},
  };
  // The heights fit characters half the font size wide, here 5: four fill a width of 20 and a
  // fifth wraps. The accented row has four characters in eight bytes, so characters are counted,
  // not bytes. Width 0 does not wrap, while width 2 still places one character on each line.
  for (const Row& row : rows) EXPECT_EQ(row.height, surface.measureText(row.text, 0, row.width)) << row.text;
  surface.push();
  surface.setLineheight(12);
  // Twelve characters at four to a line make three lines. At line height 12 they need 36, more
  // than the 30 allowed, so two lines remain: 24.
  EXPECT_EQ(24, surface.measureTextFit("abcdefghijkl", 0, sdk::CGSizeMake(20, 30)));
  surface.pop();
  // The pop brings back the line height of 10, and three lines fill the 30 exactly.
  EXPECT_EQ(30, surface.measureTextFit("abcdefghijkl", 0, sdk::CGSizeMake(20, 30)));
  EXPECT_EQ(0, surface.measureTextFit("abc", 0, sdk::CGSizeMake(20, NAN)));
}

}  // namespace
