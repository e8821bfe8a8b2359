/*
 * Drives the bridge through a test scene's main queue and frames and checks what becomes of
 * prepared images. The fixture installs the bridge, but the texture view's creation is only queued
 * then, so the tests that need the view call runUntilIdle first; after that advance steps frames,
 * which is when layers come and go. The last test goes through the globals modules instead,
 * without a scene.
 */
#include "runtime/graphics/texture/nvx_texture_layer.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/platform/nvx_platform_ops_install.h"
#include "sdk/uikit/display_link.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/view_controller.h"

namespace {

using sdk_test::advance;
using sdk_test::runUntilIdle;

constexpr double kFrame = 1.0 / 60;

// An application with a key window and a root view controller, and the bridge installed
// over it.
class TextureLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<sdk_test::TestScene>();
    root_ = std::make_shared<sdk::ViewController>();
    scene_->window()->setRootViewController(root_);
    ASSERT_EQ(NvxTextureLayer_install(&context_, nullptr), NVX_OK);
    ASSERT_NE(context_, nullptr);
  }
  // context_ has to be live here, so a test that uninstalls it itself has to install again. The
  // scene goes last, after the view has left it.
  void TearDown() override {
    NvxTextureLayer_uninstall(context_);
    root_.reset();
    scene_.reset();
  }

  // A new bitmap made ready for the screen: a Core Graphics image with one reference.
  NvxImage* Prepare(int width = 8, int height = 6) {
    NvxImage* bitmap = NvxImage_createFilled(width, height, NVX_PIXEL_BGRA);
    NvxImage* prepared = context_->prepareImage(context_, bitmap, 0);
    // The prepared image is a separate object: it outlives this reference to the bitmap, and the
    // caller must release it.
    NvxImage_release(bitmap);
    EXPECT_NE(prepared, nullptr);
    EXPECT_NE(prepared, bitmap);
    return prepared;
  }
  int32_t Pending() { return context_->usedMemory(context_); }
  size_t Layers() { return NvxTextureLayer_getView()->layer()->sublayers().size(); }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk::ViewController> root_;
  NvxGraphicsContext* context_ = nullptr;
};

TEST_F(TextureLayerTest, TheContextIsTheScreensSizeAndImagesBeforeTheViewStayUnregistered) {
  uint16_t width = 0, height = 0;
  NvxScreen_getPixelSize(&width, &height);
  EXPECT_EQ(context_->kind, NVX_CONTEXT_CG);
  EXPECT_EQ(context_->width, width);
  EXPECT_EQ(context_->height, height);

  // The view is made on the main queue: until then nothing is registered and the image
  // keeps its own release.
  EXPECT_EQ(NvxTextureLayer_getView(), nullptr);
  NvxImage* early = Prepare();
  // Made straight from the Core Graphics image, not through the context, so its release is the
  // ordinary one to compare with.
  NvxImage* plain = NvxImage_createFromCGImage(sdk::CGImageRetain(NvxImage_getCGImage(early)));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(early->release, plain->release);
  NvxImage_release(plain);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 0);
  EXPECT_EQ(Pending(), 0);

  runUntilIdle();
  std::shared_ptr<TextureView> view = NvxTextureLayer_getView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->superview(), root_->view().get());
  // The view exists by now, but early was never listed, so this runs its own release.
  NvxImage_release(early);
}

TEST_F(TextureLayerTest, ARegisteredImageGetsALayerAtTheNextFrameAndThePendingCountClears) {
  runUntilIdle();
  std::shared_ptr<TextureView> view = NvxTextureLayer_getView();
  ASSERT_NE(view, nullptr);
  NvxImage* a = Prepare(8, 6);
  NvxImage* b = Prepare(4, 4);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 2);
  EXPECT_EQ(Pending(), 2);
  EXPECT_TRUE(view->syncAgain());
  EXPECT_FALSE(view->displayLink()->paused());

  // One frame does it all: drew clears the flag and marks the view, and the layout that follows
  // attaches both layers and zeroes the count.
  advance(kFrame);
  EXPECT_EQ(Pending(), 0);
  ASSERT_EQ(Layers(), 2u);
  // The layout walks the list from the front, so the first sublayer belongs to a.
  std::shared_ptr<sdk::CALayer> layer = view->layer()->sublayers()[0];
  // 1 - 8 = -7 and 1 - 6 = -5: the layer ends at (1, 1), so only its last pixel lies over the
  // view's first.
  EXPECT_EQ(layer->frame().origin.x, -7);
  EXPECT_EQ(layer->frame().origin.y, -5);
  EXPECT_EQ(layer->frame().size.width, 8);
  EXPECT_EQ(layer->frame().size.height, 6);
  EXPECT_NEAR(layer->opacity(), 0.0039, 1e-6);
  EXPECT_EQ(layer->contents(), NvxImage_getCGImage(a));

  // Quiet frames pause the link again.
  advance(3 * kFrame);
  EXPECT_TRUE(view->displayLink()->paused());
  NvxImage_release(a);
  NvxImage_release(b);
}

TEST_F(TextureLayerTest, OnlyTheReleaseThatEndsTheImageClearsItsTexture) {
  runUntilIdle();
  NvxImage* image = Prepare();
  advance(kFrame);
  ASSERT_EQ(Layers(), 1u);

  NvxImage_retain(image);
  NvxImage_release(image);  // count 2 -> 1: the texture stays
  advance(2 * kFrame);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 1);
  EXPECT_EQ(Layers(), 1u);

  NvxImage_release(image);  // the last one
  // The frames above let the link pause, so finding it running shows that the release restarted
  // it.
  EXPECT_FALSE(NvxTextureLayer_getView()->displayLink()->paused());
  advance(kFrame);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 0);
  EXPECT_EQ(Layers(), 0u);
}

TEST_F(TextureLayerTest, ImagesAliveAtUninstallGetTheirOwnReleaseBack) {
  runUntilIdle();
  NvxImage* image = Prepare();
  NvxTextureLayer_uninstall(context_);
  EXPECT_EQ(NvxTextureLayer_getView(), nullptr);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 0);
  NvxImage_release(image);  // its own release, which frees it (checked by the sanitizers)
  // Gives TearDown a live context again.
  ASSERT_EQ(NvxTextureLayer_install(&context_, nullptr), NVX_OK);
}

TEST_F(TextureLayerTest, WithoutARootViewControllerNoViewIsMadeAndNothingIsCounted) {
  scene_->window()->setRootViewController(nullptr);
  NvxTextureLayer_uninstall(context_);
  ASSERT_EQ(NvxTextureLayer_install(&context_, nullptr), NVX_OK);
  // Two view creations are queued: the one from SetUp is out of date by its generation, and the
  // new one finds no root view controller.
  runUntilIdle();
  EXPECT_EQ(NvxTextureLayer_getView(), nullptr);
  NvxImage* image = Prepare();
  EXPECT_EQ(Pending(), 0);
  NvxImage_release(image);
}

TEST_F(TextureLayerTest, AWorkerPreparesAndReleasesImagesWhileTheViewIsLaidOut) {
  runUntilIdle();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 200; i++) {
      NvxImage* bitmap = NvxImage_createFilled(4, 4, NVX_PIXEL_BGRA);
      NvxImage* prepared = context_->prepareImage(context_, bitmap, 0);
      NvxImage_release(bitmap);
      context_->usedMemory(context_);
      // Released at once, so a layout on the main thread may find the entry before or after its
      // image is gone and takes either branch.
      NvxImage_release(prepared);
    }
    done = true;
  });
  while (!done) advance(kFrame);
  worker.join();
  // Every texture was released: the next layout removes them all.
  advance(2 * kFrame);
  EXPECT_EQ(NvxTextureLayer_textureCount(), 0);
  EXPECT_EQ(Layers(), 0u);
  // Only a layout zeroes the count; the worker's releases did not lower it.
  EXPECT_EQ(Pending(), 0);
}

TEST(TextureLayerModuleTest, TheGlobalContextLivesFromInitToShutdown) {
  ASSERT_EQ(NvxGlobals_registerModule(&NvxPlatformOps_globalsModule), NVX_OK);
  ASSERT_EQ(NvxGlobals_registerModule(&NvxTextureLayer_globalsModule), NVX_OK);
  // Registering alone creates nothing; the context appears at init.
  EXPECT_EQ(NvxGraphicsContext_getGlobal(), nullptr);
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  NvxGraphicsContext* global = NvxGraphicsContext_getGlobal();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->kind, NVX_CONTEXT_CG);
  EXPECT_EQ(global->platformOps, NvxGlobals_get()->platformOps);
  // The main queue is not run in this test; the view creation queued at init is out of date once
  // shutdown has uninstalled.
  NvxGlobals_shutdown();
  EXPECT_EQ(NvxGraphicsContext_getGlobal(), nullptr);
  NvxGlobals_unregisterModule(&NvxTextureLayer_globalsModule);
  NvxGlobals_unregisterModule(&NvxPlatformOps_globalsModule);
}

}  // namespace
