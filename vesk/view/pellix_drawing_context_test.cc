/*
 * Runs the drawing-context host against a real Core Graphics context placed in the global record,
 * with no runtime and so no VM. The fixture owns one reference to that context and checks at the
 * end that it is the only one left, so each test also checks the host's reference counting.
 * Renderer notifications are imitated by calling the container's own callback pointers with its
 * stored owner, which lead back into the host and on to a view that counts them.
 */
#include "vesk/view/pellix_drawing_context.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/cg_context.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/view/vark_element_atlas.h"

namespace {

// A Vark view as the drawing context reaches it.
struct RecordingView : PellixDrawingContextView {
  int layouts = 0;
  int additional = 0;
  void setNeedsLayout() override { layouts++; }
  // Counts requests only; a call with false leaves the number as it is.
  void setNeedsAdditionalLayout(bool needed) override { additional += needed ? 1 : 0; }
};

// Global because the contentChanged hook is a plain function pointer, so the lambda set in SetUp
// cannot capture the fixture.
int g_contentChanges = 0;

// The runtime's global graphics context stands in the global record as the texture
// bridge leaves it; the bundle is the build's, with the drawn elements.png.
class DrawingContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    NvxBootStage_reset();
    global_ = NvxCGContext_create(nullptr);
    ASSERT_NE(global_, nullptr);
    global_->width = 320;
    global_->height = 480;
    g_contentChanges = 0;
    global_->contentChanged = [](NvxGraphicsContext*) { g_contentChanges++; };
    // The host finds its graphics context through this slot, so it has to be filled before a test
    // calls initWithRuntime.
    NvxGlobals_get()->textureBridge = global_;
  }
  void TearDown() override {
    NvxGlobals_get()->textureBridge = nullptr;
    // The test's own drawing context went out of scope before this runs, so a count above 1 means
    // that the host kept a reference.
    EXPECT_EQ(global_->refCount, 1) << "every reference given back";
    global_->release(global_);
    sdk::RunLoop::main().runUntilIdle();
  }

  NvxGraphicsContext* global_ = nullptr;
};

TEST_F(DrawingContextTest, MakesTheContainerAndTheAtlasAndReleasesThemAgain) {
  std::unique_ptr<PellixDrawingContext> dc = PellixDrawingContext::initWithRuntime(nullptr);
  ASSERT_NE(dc, nullptr);
  NvxGlobals* g = NvxGlobals_get();
  EXPECT_EQ(dc->graphicsContext(), global_);
  ASSERT_NE(dc->tilesContainer(), nullptr);
  EXPECT_EQ(dc->tilesContainer(), g->tiles);
  EXPECT_EQ(g->tiles->graphicsContext, global_);
  EXPECT_EQ(g->tiles->owner, dc.get());
  ASSERT_NE(g->elementAtlas, nullptr);
  EXPECT_NE(VarkElementAtlas_getFirstKind(1), nullptr);
  int last = 0, failed = 0;
  NvxBootStage_get(&last, &failed, nullptr);
  // The last stage recorded, not the highest: the atlas step's 9 comes after 260 and 261.
  EXPECT_EQ(last, 9);
  EXPECT_EQ(failed, 0);

  dc.reset();
  EXPECT_EQ(g->tiles, nullptr);
  EXPECT_EQ(g->elementAtlas, nullptr);
}

TEST_F(DrawingContextTest, AFailedStepGivesNothingAndLeavesTheContextsCount) {
  // Without a global context the container cannot be made.
  NvxGlobals_get()->textureBridge = nullptr;
  EXPECT_EQ(PellixDrawingContext::initWithRuntime(nullptr), nullptr);
  int failed = 0, status = 0;
  NvxBootStage_get(nullptr, &failed, &status);
  EXPECT_EQ(failed, 260);
  EXPECT_EQ(status, NVX_INVALID_ARGUMENT);

  // A bundle without the atlas: the container made before it goes again.
  NvxGlobals_get()->textureBridge = global_;
  sdk::AppHome::setupTemporary(::testing::TempDir());
  NvxBootStage_reset();
  EXPECT_EQ(PellixDrawingContext::initWithRuntime(nullptr), nullptr);
  NvxBootStage_get(nullptr, &failed, nullptr);
  // The atlas records the unreadable file as stage 13 before the host records the same status as
  // stage 9, and the first failure is the one reported.
  EXPECT_EQ(failed, 13);
  EXPECT_EQ(NvxGlobals_get()->tiles, nullptr);
  EXPECT_EQ(NvxGlobals_get()->elementAtlas, nullptr);
}

TEST_F(DrawingContextTest, ResizingTakesWholePixelsAndReportsAChange) {
  std::unique_ptr<PellixDrawingContext> dc = PellixDrawingContext::initWithRuntime(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(dc->resizeContext(sdk::CGSizeMake(320, 480)));
  // Cut to 320 by 480, the size already set, so no change is reported and nothing is written.
  EXPECT_FALSE(dc->resizeContext(sdk::CGSizeMake(320.7, 480.2)));
  EXPECT_TRUE(dc->resizeContext(sdk::CGSizeMake(768.5, 1024)));
  EXPECT_EQ(global_->width, 768);
  EXPECT_EQ(global_->height, 1024);
}

TEST_F(DrawingContextTest, TheRenderersNotificationsReachTheActiveView) {
  std::unique_ptr<PellixDrawingContext> dc = PellixDrawingContext::initWithRuntime(nullptr);
  ASSERT_NE(dc, nullptr);
  auto view = std::make_shared<RecordingView>();
  auto other = std::make_shared<RecordingView>();
  dc->makeViewActive(view);
  // The view given is not the active one, so the call must leave the active view in place.
  dc->makeViewInactive(other);
  EXPECT_EQ(dc->activeView(), view) << "another view leaves the active one";

  _NvxTilesContainer* tiles = dc->tilesContainer();
  // With changed set, the view is asked to lay out and the context's content hook stays untouched.
  tiles->invalidate(tiles->owner, global_, 1, 0);
  EXPECT_EQ(view->layouts, 1);
  EXPECT_EQ(g_contentChanges, 0);
  // With changed at zero it is the other way round: the content hook runs once and the view's
  // count stays at 1.
  tiles->invalidate(tiles->owner, global_, 0, 1);
  EXPECT_EQ(view->layouts, 1);
  EXPECT_EQ(g_contentChanges, 1);
  tiles->layerCallback(tiles->owner, nullptr, 0, 0, 320, 480);
  EXPECT_EQ(view->additional, 1);

  dc->makeViewInactive(view);
  EXPECT_EQ(dc->activeView(), nullptr);
  // The container still calls the host, but there is no active view to pass the notifications to,
  // so both counts stay at 1.
  tiles->invalidate(tiles->owner, global_, 1, 0);
  tiles->layerCallback(tiles->owner, nullptr, 0, 0, 320, 480);
  EXPECT_EQ(view->layouts, 1);
  EXPECT_EQ(view->additional, 1);

  // The context does not keep its active view alive; one that went away is no longer
  // told anything.
  dc->makeViewActive(other);
  // This was the last strong reference, so the host's weak one expires without a makeViewInactive
  // call. No counter is left to read afterwards; the two calls below only have to return normally.
  other.reset();
  EXPECT_EQ(dc->activeView(), nullptr);
  tiles->invalidate(tiles->owner, global_, 1, 0);
  tiles->layerCallback(tiles->owner, nullptr, 0, 0, 320, 480);
}

TEST_F(DrawingContextTest, APushedContextLendsItsClipUntilItIsPopped) {
  std::unique_ptr<PellixDrawingContext> dc = PellixDrawingContext::initWithRuntime(nullptr);
  ASSERT_NE(dc, nullptr);
  sdk::CGContextRef cg =
      sdk::CGBitmapContextCreate(nullptr, 64, 32, 8, 0, NvxCG_colorSpace(),
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  ASSERT_NE(cg, nullptr);
  dc->pushGraphicsContext(cg);
  // The Core Graphics context is reached by viewing the global context as the larger struct that
  // NvxCGContext_create made.
  auto* attached = reinterpret_cast<NvxCGContext*>(global_);
  EXPECT_EQ(attached->cgContext, cg);
  // Nothing has clipped the new bitmap, so its clip box is the full 64 by 32.
  EXPECT_EQ(global_->clipWidth, 64);
  EXPECT_EQ(global_->clipHeight, 32);
  dc->popGraphicsContext();
  EXPECT_EQ(attached->cgContext, nullptr);
  sdk::CGContextRelease(cg);
}

}  // namespace
