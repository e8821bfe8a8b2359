// The page view's paint passes: what the recording context's drawing makes of the layers
// under the view, pass after pass.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/vm_native_ui_browser_listener.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_paint_context.h"
#include "browser/vark/vark_view.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_bitmap_cache.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "sdk/graphics/testing/pixels.h"
#include "sdk/uikit/scroll_view.h"

namespace {

using namespace vark_test;
using sdk::CGRect;

class VarkViewPaintTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    if (HasFatalFailure()) return;
    browserListener_ = std::make_shared<VMNativeUIBrowserListener>();
    view_ = VarkView::initWithFrame({{0, 0}, {320, 480}}, std::weak_ptr<VarkViewHost>(), browserListener_);
    ASSERT_NE(view_, nullptr);
    scrollView_ = std::make_shared<sdk::ScrollView>(CGRect{{0, 0}, {320, 480}});
    view_->setScrollView(scrollView_);
    Set(kSetSize, {320, 1000});
    view_->updateDocumentSize();
  }
  void TearDown() override {
    if (view_) view_->setScrollView(nullptr);
    view_.reset();
    VarkProgramTest::TearDown();
  }

  // One pass whose drawing the block makes.
  void Pass(const std::function<void(NvxGraphicsContext*)>& draw) {
    VarkPaintContext paint;
    view_->beginLayerPass(&paint);
    draw(&paint.base);
    view_->endLayerPass();
  }
  std::vector<sdk::CALayer*> Shown() {
    std::vector<sdk::CALayer*> layers;
    for (const auto& l : view_->layer()->sublayers()) layers.push_back(l.get());
    return layers;
  }

  std::shared_ptr<VMNativeUIBrowserListener> browserListener_;
  std::shared_ptr<VarkView> view_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
};

void ThreeFills(NvxGraphicsContext* c) {
  c->fillRect(c, 0, 0, 320, 100, 0xFFFF0000);
  c->fillRect(c, 0, 100, 320, 100, 0xFF00FF00);
  c->fillRect(c, 10, 200, 50, 50, 0xFF0000FF);
}

TEST_F(VarkViewPaintTest, AnUnchangedPassReusesEveryLayerUntouchedInItsPlace) {
  Pass(ThreeFills);
  std::vector<sdk::CALayer*> first = Shown();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2]->frame().origin.y, 200);
  // A mark the pass would overwrite if it set the layer's properties again.
  first[1]->setOpacity(0.25f);
  Pass(ThreeFills);
  EXPECT_EQ(Shown(), first);
  EXPECT_EQ(first[1]->opacity(), 0.25f);
}

TEST_F(VarkViewPaintTest, SurplusLayersAreDetachedAndEmptiedAndStayInThePool) {
  NvxGraphicsContext* gc = NvxGraphicsContext_getGlobal();
  ASSERT_NE(gc, nullptr);
  NvxImage* image = gc->createImage(gc, 8, 8, gc->preferredFormat(gc, 0));
  ASSERT_NE(image, nullptr);
  Pass([&](NvxGraphicsContext* c) {
    ThreeFills(c);
    c->drawImageScaled(c, image, 0, 0, 8, 8, 100, 300, 16, 16, 0, 2);
  });
  std::vector<sdk::CALayer*> first = Shown();
  ASSERT_EQ(first.size(), 4u);
  sdk::CALayer* imageLayer = first[3];
  EXPECT_NE(imageLayer->contents(), nullptr);
  Pass([](NvxGraphicsContext* c) { c->fillRect(c, 0, 0, 320, 100, 0xFFFF0000); });
  EXPECT_EQ(Shown(), std::vector<sdk::CALayer*>{first[0]});
  EXPECT_EQ(imageLayer->superlayer(), nullptr);
  EXPECT_EQ(imageLayer->contents(), nullptr);
  EXPECT_EQ(view_->layers().size(), 4u) << "records stay for later passes";
  image->release(image);
}

// A record is found by its image when nothing else about it matches; an image no record
// shows takes the pool's last record.
TEST_F(VarkViewPaintTest, LayersFollowTheirImagesAndNewImagesTakeTheLastRecord) {
  NvxFontsCollection* fonts = nullptr;
  ASSERT_EQ(NvxFontsCollection_create(&fonts), NVX_OK);
  NvxFont* font = NvxFontsCollection_getFont(fonts, 26);
  ASSERT_NE(font, nullptr);
  static const char kFirst[] = "Follows its image", kSecond[] = "A newer image";
  auto run = [&](NvxGraphicsContext* c, const char* text, int32_t y) {
    c->drawText(c, text, int32_t(std::strlen(text)), 0, 10, y, font, 0xFF000000);
  };
  Pass([&](NvxGraphicsContext* c) {
    ThreeFills(c);
    run(c, kFirst, 300);
  });
  std::vector<sdk::CALayer*> first = Shown();
  ASSERT_EQ(first.size(), 4u);
  // The run moved, first of the pass: its layer comes from behind the fills.
  Pass([&](NvxGraphicsContext* c) { run(c, kFirst, 350); });
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], first[3]);
  EXPECT_EQ(Shown()[0]->frame().origin.y, 350);
  // Another text's image: no record shows it, so the last of the pool takes it.
  Pass([&](NvxGraphicsContext* c) { run(c, kSecond, 350); });
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], first[2]);
  NvxFontsCollection_release(fonts);
}

TEST_F(VarkViewPaintTest, FillsAreShortenedAtThePageEdgeAndDroppedOutsideTheClip) {
  struct Case {
    int32_t x, y, w, h;
    bool drawn;
    CGRect frame;
  } cases[] = {
      {-10, 5, 30, 20, true, {{0, 5}, {20, 20}}},       // left of the page: shortened, not moved
      {5, -40, 10, 50, true, {{5, 0}, {10, 10}}},       // above it
      {300, 10, 100, 10, true, {{300, 10}, {20, 10}}},  // past its right edge: cut to the page
      {10, 600, 10, 10, false, {}},                     // below the visible area
      {-30, 5, 20, 10, false, {}},                      // wholly left of the page
      {10, 10, 0, 10, false, {}},
  };
  for (const Case& c : cases) {
    Pass([&](NvxGraphicsContext* g) { g->fillRect(g, c.x, c.y, uint32_t(c.w), uint32_t(c.h), 0xFF000000); });
    std::vector<sdk::CALayer*> shown = Shown();
    ASSERT_EQ(shown.size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
    if (c.drawn) {
      EXPECT_TRUE(sdk::CGRectEqualToRect(shown[0]->frame(), c.frame)) << c.x << "," << c.y;
    }
  }
}

TEST_F(VarkViewPaintTest, AnImagesOpacityIsTheContextColoursAlpha) {
  NvxGraphicsContext* gc = NvxGraphicsContext_getGlobal();
  NvxImage* image = gc->createImage(gc, 8, 8, gc->preferredFormat(gc, 0));
  ASSERT_NE(image, nullptr);
  Pass([&](NvxGraphicsContext* c) {
    c->setColor(c, 0x00FFFFFF);
    c->drawImageScaled(c, image, 0, 0, 8, 8, 0, 0, 16, 16, 0, 2);
  });
  EXPECT_TRUE(Shown().empty()) << "alpha 0 draws nothing";
  Pass([&](NvxGraphicsContext* c) {
    c->setColor(c, 0x80FFFFFF);
    c->drawImageScaled(c, image, 0, 0, 8, 8, 0, 0, 16, 16, 0, 2);
  });
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_FLOAT_EQ(Shown()[0]->opacity(), 128.0f / 255.0f);
  image->release(image);
}

TEST_F(VarkViewPaintTest, TextIsRenderedAtThePaintWidthOverTheDocumentWidth) {
  NvxFontsCollection* fonts = nullptr;
  ASSERT_EQ(NvxFontsCollection_create(&fonts), NVX_OK);
  // The 16-pixel regular face of the runtime's collection.
  NvxFont* font = NvxFontsCollection_getFont(fonts, 26);
  ASSERT_NE(font, nullptr);
  // Text no other test draws: the bitmap cache lives for the process.
  static const char kText[] = "Ratio of widths";
  const int32_t length = int32_t(sizeof kText - 1);
  const auto* bytes = reinterpret_cast<const uint8_t*>(kText);
  // The key's colour: the run's over the context's.
  uint32_t colour = 0;
  Pass([&](NvxGraphicsContext* c) { colour = NvxColor_modulate(c->colour, 0xFF000000); });
  auto cached = [&](int32_t num, int32_t den) {
    return NvxBitmapCache_find(VarkView::bitmapCache(), bytes, length, intptr_t(font), 0, 0, num, den,
                               int32_t(colour)) != nullptr;
  };
  struct Drawn {
    size_t bitmapWidth;
    double frameWidth;
  };
  auto draw = [&](uint32_t paintWidth) {
    view_->setPaintWidth(paintWidth);
    Pass([&](NvxGraphicsContext* c) { c->drawText(c, kText, length, 0, 10, 20, font, 0xFF000000); });
    EXPECT_EQ(Shown().size(), 1u);
    sdk::CALayer* layer = Shown().empty() ? nullptr : Shown()[0];
    return layer && layer->contents() ? Drawn{sdk::CGImageGetWidth(layer->contents()), layer->frame().size.width}
                                      : Drawn{0, 0};
  };
  // Painted 960 wide, a page laid out 320 wide keys and renders its text at 1 : 3.
  Drawn wide = draw(960);
  EXPECT_TRUE(cached(1, 3));
  EXPECT_FALSE(cached(1, 1));
  // At the document's width and below it, 1 : 1.
  Drawn same = draw(320);
  EXPECT_TRUE(cached(1, 1));
  Drawn narrow = draw(240);
  EXPECT_EQ(narrow.bitmapWidth, same.bitmapWidth) << "the 1 : 1 bitmap again";
  // The 1 : 3 bitmap has paint resolution: three times the pixels over the same extent of
  // the page (a pixel of rounding per side).
  ASSERT_GT(same.bitmapWidth, 0u);
  EXPECT_NEAR(double(wide.bitmapWidth), 3.0 * double(same.bitmapWidth), 3.0);
  EXPECT_NEAR(wide.frameWidth, same.frameWidth, 1.0);
  NvxFontsCollection_release(fonts);
}

// A run's bitmap is drawn over memory that held other things: only the run may show in it.
TEST_F(VarkViewPaintTest, TextBitmapsStartTransparent) {
  NvxFontsCollection* fonts = nullptr;
  ASSERT_EQ(NvxFontsCollection_create(&fonts), NVX_OK);
  NvxFont* font = NvxFontsCollection_getFont(fonts, 26);
  ASSERT_NE(font, nullptr);
  // Blanks leave no ink: every pixel of their bitmap must be clear. A text no other test
  // draws, in two colours: two bitmaps of one size.
  static const char kBlanks[] = "       ";
  auto draw = [&](uint32_t colour) {
    Pass([&](NvxGraphicsContext* c) { c->drawText(c, kBlanks, int32_t(sizeof kBlanks - 1), 0, 10, 20, font, colour); });
    return Shown().size() == 1 ? Shown()[0]->contents() : nullptr;
  };
  sdk::CGImageRef first = draw(0xFF000000);
  ASSERT_NE(first, nullptr);
  const size_t width = sdk::CGImageGetWidth(first), height = sdk::CGImageGetHeight(first);
  // Freed blocks of about the bitmap's size, full of a colour, for the next one to reuse.
  std::vector<void*> dirty;
  for (size_t size = width * height * 4; size < width * height * 4 + 256; size += 8) {
    for (int i = 0; i < 8; i++) {
      void* block = NvxMemory_alloc(size);
      if (block) std::memset(block, 0xAB, size);
      dirty.push_back(block);
    }
  }
  for (void* block : dirty) NvxMemory_free(block);
  sdk::CGImageRef second = draw(0xFF102030);
  ASSERT_NE(second, nullptr);
  sdk::CGContextRef view = sdk_test::createViewContext(int(sdk::CGImageGetWidth(second)), int(height));
  sdk::CGContextDrawImage(view, {{0, 0}, {double(sdk::CGImageGetWidth(second)), double(height)}}, second);
  for (int y = 0; y < int(height); y++)
    for (int x = 0; x < int(sdk::CGImageGetWidth(second)); x++)
      ASSERT_EQ(sdk_test::pixelAt(view, x, y), 0u) << x << "," << y;
  sdk::CGContextRelease(view);
  NvxFontsCollection_release(fonts);
}

// What a view shows of the image, row by row.
std::vector<uint32_t> PixelsOf(sdk::CGImageRef image) {
  const int width = int(sdk::CGImageGetWidth(image)), height = int(sdk::CGImageGetHeight(image));
  sdk::CGContextRef view = sdk_test::createViewContext(width, height);
  sdk::CGContextDrawImage(view, {{0, 0}, {double(width), double(height)}}, image);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) pixels.push_back(sdk_test::pixelAt(view, x, y));
  sdk::CGContextRelease(view);
  return pixels;
}

// A run's bitmap holds the run put over clear pixels, in opaque and translucent colours.
TEST_F(VarkViewPaintTest, ARunsBitmapIsTheRunPutOverClearPixels) {
  NvxFontsCollection* fonts = nullptr;
  ASSERT_EQ(NvxFontsCollection_create(&fonts), NVX_OK);
  NvxFont* font = NvxFontsCollection_getFont(fonts, 26);
  ASSERT_NE(font, nullptr);
  NvxGraphicsContext* gc = NvxGraphicsContext_getGlobal();
  ASSERT_NE(gc, nullptr);
  static const char kText[] = "Over clear pixels";
  const int32_t length = int32_t(sizeof kText - 1);
  for (uint32_t colour : {0xFF202020u, 0x80C03060u}) {
    SCOPED_TRACE(testing::Message() << std::hex << colour);
    Pass([&](NvxGraphicsContext* c) { c->drawText(c, kText, length, 0, 10, 20, font, colour); });
    ASSERT_EQ(Shown().size(), 1u);
    sdk::CGImageRef run = Shown()[0]->contents();
    ASSERT_NE(run, nullptr);
    const int32_t width = int32_t(sdk::CGImageGetWidth(run)), height = int32_t(sdk::CGImageGetHeight(run));
    // The same run drawn as it is asked to be, over a bitmap cleared here.
    NvxImage* bitmap = NvxImage_create(width, height, -width * 4, NVX_PIXEL_BGRA_PRE);
    ASSERT_NE(bitmap, nullptr);
    auto* b = reinterpret_cast<NvxBitmap*>(bitmap);
    std::memset(b->pixels + int64_t(height - 1) * b->stride, 0, size_t(b->byteSize));
    NvxBitmapContext drawing;
    NvxBitmapContext_init(gc->platformOps, &drawing, bitmap, NVX_PIXEL_BGRA_PRE);
    drawing.base.setColor(&drawing.base, colour);
    gc->platformOps->drawTextScaled(&drawing.base, kText, length, 0, 0, 0, 1, 1, font, 0);
    NvxBitmapContext_finish(&drawing);
    sdk::CGImageRef expected = NvxCG_createImage(gc, bitmap, 0, 0, width, height, false, nullptr);
    ASSERT_NE(expected, nullptr);
    std::vector<uint32_t> pixels = PixelsOf(expected);
    EXPECT_EQ(PixelsOf(run), pixels);
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), 0u), std::ptrdiff_t(pixels.size())) << "the run shows";
    sdk::CGImageRelease(expected);
    NvxImage_release(bitmap);
  }
  NvxFontsCollection_release(fonts);
}

TEST_F(VarkViewPaintTest, LinkCandidatesTakeThePlaceOfTheFocusedLink) {
  auto ints = [](const VarkAreaList& list) { return std::vector<int32_t>(list.area, list.area + list.size); };
  Set(kSetFocusedLink, {10, 20, 30, 40});
  view_->repaintOverlay();
  EXPECT_EQ(ints(view_->focusAreas()), (std::vector<int32_t>{1, 10, 20, 30, 40}));
  EXPECT_EQ(view_->linkCandidateAreas().size, 0u);
  // With a candidate the focused link is not highlighted, even though the page has one.
  Set(kSetCandidate, {50, 60, 70, 80});
  view_->repaintOverlay();
  EXPECT_EQ(ints(view_->linkCandidateAreas()), (std::vector<int32_t>{1, 50, 60, 70, 80}));
  EXPECT_EQ(view_->focusAreas().size, 0u);
  EXPECT_EQ(view_->focusAreas().area, nullptr);
  // Once the candidates are gone the focused link is highlighted again.
  Set(kSetCandidate, {0, 0, 0, 0});
  view_->repaintOverlay();
  EXPECT_EQ(view_->linkCandidateAreas().size, 0u);
  EXPECT_EQ(ints(view_->focusAreas()), (std::vector<int32_t>{1, 10, 20, 30, 40}));
}

TEST_F(VarkViewPaintTest, AFocusRectangleIsHighlightedUntilItHasNoWidth) {
  view_->setFocusRect({{10.5, 20.5}, {30.2, 10}});
  ASSERT_EQ(view_->focusAreas().size, 5u);
  EXPECT_EQ(std::vector<int32_t>(view_->focusAreas().area, view_->focusAreas().area + 5),
            (std::vector<int32_t>{1, 10, 20, 31, 10}));
  view_->setFocusRect({{10, 20}, {0, 10}});
  EXPECT_EQ(view_->focusAreas().size, 0u);
  EXPECT_EQ(view_->focusAreas().area, nullptr);
}

}  // namespace
