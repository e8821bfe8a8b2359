/*
 * Checks a page view against a real page and a real tiles container. The fixture puts a global
 * mutex, the layer table and a container with a stopped worker in place, then creates one view.
 * Most tests load a small page into it, drive it through the typed calls and compare exact numbers
 * in the view's own fields or in the renderer's monitor. With the worker stopped, the monitor
 * keeps what a call left there, so a test can clear its dirty mark by hand and see whether the
 * next call sets it again.
 */
#include "vesk/view/vark_page_view.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "sdk/foundation/run_loop.h"
#include "vesk/page/nvx_text_selection.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/view/nvx_pair_vector.h"
#include "vesk/view/vark_element_atlas.h"

namespace {

using namespace vark_test;

// A page of width 320 in three content blocks of heights 100, 50 and 200 (the middle one
// folded), its document set and walked.
Bytes BlockPage() {
  // The blocks take page rows 0 to 100, 100 to 150 and 150 to 350. The page is therefore 350 rows
  // high unfolded and 300 with the middle block folded; these are the first header words of the
  // offsets arrays in the tests below.
  Header h;
  Writer blocks;
  blocks.u16(0).u8(50).u16(0).u24(0);
  for (auto [height, flags] : std::vector<std::pair<int, int>>{{100, 1}, {50, 0}, {200, 1}})
    blocks.u24(uint32_t(height)).u8(uint32_t(flags)).u16(0);
  return Document({}, Join({HeaderNode(h), M('C', blocks.bytes()), B(0, 10, 100, 20)}));
}

// The runtime with the Vark node classes, the global mutex the render sources take, and a
// real tiles container whose worker is stopped, so that the test reads the renderer's
// state without racing it.
class PageViewTest : public RuntimeTest<> {
 protected:
  // The order matters. The mutex must exist before a render source attaches, the layer table
  // before a view becomes a layer, and the container must be in the globals before the view is
  // created, because creation takes it from there.
  void SetUp() override {
    RuntimeTest<>::SetUp();
    NvxGlobals* g = NvxGlobals_get();
    g->mutex = NvxMutex_create();
    VarkPageView_installLayerOps();
    NvxGraphicsContext_init(nullptr, &gc_, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    // The context is a member of the fixture and not a heap object, so its release only lowers the
    // count and frees nothing.
    gc_.release = [](NvxGraphicsContext* c) { c->refCount--; };
    ASSERT_EQ(NvxTilesContainer_create(
                  &tiles_, &gc_, nullptr, [](void*, NvxGraphicsContext*, int32_t, int32_t) {}, nullptr),
              NVX_OK);
    NvxTilesContainer_stopThread(tiles_);
    tiles_->monitor->quit = 0;
    g->tiles = tiles_;
    ASSERT_EQ(VarkPageView_create(&view_, VARK_VIEW_KIND_PAGE), NVX_OK);
  }
  // Undoes SetUp from the view outwards. The view goes first because its release takes it out of
  // the tiles container, which must still exist then; the mutex goes after everything that may
  // take it. The run loop is drained before the base class takes the runtime down, so that queued
  // tasks still find it.
  void TearDown() override {
    VarkPageView_release(view_);
    NvxGlobals* g = NvxGlobals_get();
    g->tiles = nullptr;
    NvxTilesContainer_destroy(tiles_);
    NvxTileLayerOps_install(nullptr);
    NvxMutex_release(g->mutex);
    g->mutex = nullptr;
    sdk::RunLoop::main().runUntilIdle();
    RuntimeTest<>::TearDown();
  }

  // Gives the view a walked page from the bytes; the view's page listener sees the walk.
  VarkPage* LoadPage(const Bytes& bytes) {
    // The page is borrowed from the view, so tests don't release it. The checks here are EXPECT
    // because ASSERT can't be used in a function that returns a value.
    VarkPage* page = VarkPageView_getPage(view_);
    EXPECT_EQ(VarkPage_setDocument(page, Doc(bytes), -1), NVX_OK);
    EXPECT_EQ(VarkPage_update(page), NVX_OK);
    return page;
  }
  // Sets the visible area as one rectangle at the zoom width.
  void Show(int32_t x, int32_t y, int32_t width, int32_t height, int32_t zoom) {
    VarkRect r{x, y, width, height};
    // Null offsets mean an unfolded page. A failed ASSERT leaves this helper only; the calling
    // test goes on.
    ASSERT_EQ(VarkPageView_setTargetRects(view_, nullptr, &r, 1, zoom), NVX_OK);
  }
  NvxRenderMonitor* Monitor() { return tiles_->monitor; }

  NvxGraphicsContext gc_;
  _NvxTilesContainer* tiles_ = nullptr;
  VarkPageView* view_ = nullptr;
};

// Follows the reference count of a component through the view: 1 from its creation, 2 while the
// view holds it, 1 again once null replaces it. What getComponent hands out is borrowed and adds
// no reference.
TEST_F(PageViewTest, KindsComponentsAndTheirReferences) {
  VarkPageView* other = nullptr;
  EXPECT_EQ(VarkPageView_create(&other, 1), NVX_UNSUPPORTED);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(VarkPageView_create(&other, VARK_VIEW_KIND_PAGE_ALT), NVX_OK);
  EXPECT_NE(VarkPageView_getPage(other), nullptr) << "a view starts with a page of its own";
  EXPECT_EQ(other->zoomWidth, 1);
  EXPECT_EQ(other->limitsLayoutWidth, 1);
  EXPECT_EQ(other->tiles, tiles_);
  VarkPageView_release(other);

  _NvxTextSelection* selection = nullptr;
  ASSERT_EQ(NvxTextSelection_create(&selection, VarkPageView_getPage(view_)), NVX_OK);
  ASSERT_EQ(VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_TEXT_SELECTION, selection), NVX_OK);
  EXPECT_EQ(selection->refCount, 2);
  void* out = nullptr;
  ASSERT_EQ(VarkPageView_getComponent(view_, VARK_VIEW_COMPONENT_TEXT_SELECTION, &out), NVX_OK);
  EXPECT_EQ(out, selection);
  ASSERT_EQ(VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_TEXT_SELECTION, nullptr), NVX_OK);
  EXPECT_EQ(selection->refCount, 1) << "the replaced component is released";
  NvxTextSelection_release(selection);

  int overlay = 0;
  // The overlay is kept as a bare pointer value and is not retained, so the address of a local
  // integer serves as one.
  EXPECT_EQ(VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_OVERLAY, &overlay), NVX_OK);
  EXPECT_EQ(VarkPageView_getComponent(view_, VARK_VIEW_COMPONENT_OVERLAY, &out), NVX_OK);
  EXPECT_EQ(out, &overlay);
  EXPECT_EQ(VarkPageView_getComponent(view_, VARK_VIEW_COMPONENT_IMAGE_CACHE, &out), NVX_OK);
  // The null out is refused although the type is valid. Type 7 in the next lines is the first
  // value past the known component types.
  EXPECT_EQ(VarkPageView_getComponent(view_, VARK_VIEW_COMPONENT_FORM_STATE, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VarkPageView_getComponent(view_, 7, &out), NVX_UNSUPPORTED);
  EXPECT_EQ(VarkPageView_setComponent(view_, 7, nullptr), NVX_UNSUPPORTED);
}

TEST_F(PageViewTest, SurfacesRetainTheViewAndAttachToItsPage) {
  VarkPage* page = LoadPage(BlockPage());
  ASSERT_EQ(view_->base.refCount, 1);

  // Each surface counts as one reference to the view, here 1 to 2 and back. Releasing detaches the
  // source from the page but does not destroy it, as the view owns it until its own end; that is
  // why worker->page can still be read afterwards.
  VarkRenderSource* worker = VarkPageView_acquireWorkerSurface(view_);
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->page, page);
  EXPECT_EQ(worker->pageWidth, 320);
  EXPECT_EQ(worker->drawFirstKind, VarkElementAtlas_drawFirstKind);
  EXPECT_EQ(view_->base.refCount, 2);
  VarkPageView_releaseWorkerSurface(worker);
  EXPECT_EQ(worker->page, nullptr);
  EXPECT_EQ(view_->base.refCount, 1);

  VarkRenderSource* front = VarkPageView_getFrontSurface(view_);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->page, page);
  VarkPageView_releaseFrontSurface(view_);
  EXPECT_EQ(front->page, nullptr);

  // The back surface exists only while an overlay is registered.
  EXPECT_EQ(VarkPageView_acquireBackSurface(view_), nullptr);
  int overlay = 0;
  // For this type the object only tells the direction: non-null raises the overlay count, null
  // lowers it. The count goes from 0 to 1 here and back to 0 below, after which acquiring gives
  // null again.
  VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_OVERLAY_COUNT, &overlay);
  VarkRenderSource* back = VarkPageView_acquireBackSurface(view_);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(VarkPageView_acquireBackSurface(view_), back);
  // One reference from the fixture and one for each of the two acquires. The source itself is
  // shared, so its page stays attached until the second release.
  EXPECT_EQ(view_->base.refCount, 3);
  VarkPageView_releaseBackSurface(view_);
  EXPECT_EQ(back->page, page) << "attached until its last use ends";
  VarkPageView_releaseBackSurface(view_);
  EXPECT_EQ(back->page, nullptr);
  VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_OVERLAY_COUNT, nullptr);
  EXPECT_EQ(VarkPageView_acquireBackSurface(view_), nullptr);

  VarkRenderSource* paint = VarkPageView_acquirePaintSurface(view_);
  ASSERT_NE(paint, nullptr);
  VarkPageView_acquirePaintSurface(view_);
  VarkPageView_releasePaintSurface(view_);
  EXPECT_EQ(paint->page, page);
  VarkPageView_releasePaintSurface(view_);
  EXPECT_EQ(paint->page, nullptr);
  VarkPageView_releasePaintSurface(view_);  // one release too many changes nothing
  EXPECT_EQ(view_->base.refCount, 1);
}

TEST_F(PageViewTest, ZoomKeepsTheCentreOfTheVisibleArea) {
  LoadPage(BlockPage());
  Show(100, 100, 200, 200, 320);
  ASSERT_EQ(view_->zoomWidth, 320);
  // Setting the width the view already has must leave the scroll position alone.
  VarkPageView_setZoomWidth(view_, 320);
  EXPECT_EQ(view_->scrollX, 100);
  EXPECT_EQ(view_->scrollY, 100);

  // Centre (200, 200) on the page at 320; at 640 the same place is (400, 400), so the
  // 200 x 200 area starts at (300, 300).
  VarkPageView_setZoomWidth(view_, 640);
  EXPECT_EQ(view_->zoomWidth, 640);
  EXPECT_EQ(view_->scrollX, 300);
  EXPECT_EQ(view_->scrollY, 300);
  EXPECT_EQ(view_->visibleWidth, 200);
  EXPECT_EQ(view_->visibleHeight, 200);

  // Zooming out near the origin does not scroll past it.
  Show(0, 0, 320, 480, 640);
  // The centre (160, 240) at 640 becomes (80, 120) at 320. An area of 320 x 480 around it would
  // start at (-80, -120), which is cut to the origin.
  VarkPageView_setZoomWidth(view_, 320);
  EXPECT_EQ(view_->scrollX, 0);
  EXPECT_EQ(view_->scrollY, 0);
}

TEST_F(PageViewTest, RowsAboveTheUnscaledTopKeepTheirSizeWhenZooming) {
  LoadPage(BlockPage());
  // Offsets with an unscaled top of 100: the 100 rows above it are not scaled.
  uint32_t offsets[] = {350, 100, VARK_BLOCK_SHOWN};
  // The pointer passed is that of the first block word; the view reads the two header words, 350
  // rows and an unscaled top of 100, from just before it. If the top rows were scaled too, page
  // row 325 would land at 650 and not at 550.
  ASSERT_EQ(VarkPageView_setFoldOffsets(view_, offsets + 2, 1, 0), NVX_OK);
  Show(0, 300, 320, 100, 320);
  VarkPageView_setZoomWidth(view_, 640);
  // y0 = 300 on the page; half as many page rows are shown, so the start moves down by a
  // quarter of the 100 rows: 325, which is 100 + 225 * 2 at the new width.
  EXPECT_EQ(view_->scrollY, 550);
}

TEST_F(PageViewTest, TheViewportIsClampedAndMeasuresMotionOnlyWhileTracking) {
  LoadPage(BlockPage());
  // The fields are written directly to give updateViewport an area that hangs over the origin.
  // Cutting 10 columns and 5 rows leaves 90 x 45 of the 100 x 50 area.
  view_->scrollX = -10;
  view_->scrollY = -5;
  view_->visibleWidth = 100;
  view_->visibleHeight = 50;
  view_->zoomWidth = 640;
  EXPECT_TRUE(VarkPageView_updateViewport(view_, 1));
  NvxTileViewport v;
  VarkPageView_getViewportState(view_, &v);
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);
  EXPECT_EQ(v.width, 90);
  EXPECT_EQ(v.height, 45);
  EXPECT_EQ(v.minWidth, 640) << "limits of layout width 1 follow the zoom";
  EXPECT_EQ(v.maxWidth, 640);
  // Motion was asked for, but the view is not tracking, so none is measured.
  EXPECT_EQ(v.dx, 0);
  EXPECT_FALSE(VarkPageView_updateViewport(view_, 1)) << "nothing changed";

  struct Limits {
    int32_t layoutWidth, lower, upper, wantLower, wantUpper;
  };
  // Limits are converted from their layout width to the page's width of 320. Given for 320 they
  // stay as they are; given for 160 they double, 150 to 300 and 600 to 1200.
  for (const Limits& l : {Limits{320, 300, 1200, 300, 1200}, Limits{160, 150, 600, 300, 1200}}) {
    VarkPageView_setZoomLimits(view_, l.lower, l.upper, l.layoutWidth);
    VarkPageView_updateViewport(view_, 0);
    VarkPageView_getViewportState(view_, &v);
    EXPECT_EQ(v.minWidth, l.wantLower) << l.layoutWidth;
    EXPECT_EQ(v.maxWidth, l.wantUpper) << l.layoutWidth;
  }

  // The fields in order are visibleFirst, tracking and zooming. With tracking on, the motion is
  // the step from the stored origin (0, 0) to (30, 20).
  VarkMotion tracking{0, 1, 0, nullptr, 0, 0};
  VarkPageView_setMotion(view_, &tracking);
  view_->scrollX = 30;
  view_->scrollY = 20;
  EXPECT_TRUE(VarkPageView_updateViewport(view_, 1));
  VarkPageView_getViewportState(view_, &v);
  EXPECT_EQ(v.dx, 30);
  EXPECT_EQ(v.dy, 20);
  EXPECT_EQ(v.direction, NVX_TILE_MOVING_RIGHT | NVX_TILE_MOVING_DOWN);
  // Without measuring, the kept motion is reported again.
  view_->scrollX = 10;
  VarkPageView_updateViewport(view_, 0);
  VarkPageView_getViewportState(view_, &v);
  EXPECT_EQ(v.dx, 30);
  // The call without measuring still stored x = 10, so the step to 0 is -10 and not -30 from the
  // last measured place.
  view_->scrollX = 0;
  VarkPageView_updateViewport(view_, 1);
  VarkPageView_getViewportState(view_, &v);
  EXPECT_EQ(v.dx, -10) << "measured from the state stored last";
  EXPECT_EQ(v.direction & (NVX_TILE_MOVING_LEFT | NVX_TILE_MOVING_RIGHT), NVX_TILE_MOVING_LEFT);

  // Tracking stays on here as well, which shows that zooming takes precedence over it.
  VarkMotion zooming{0, 1, 1, nullptr, 0, 0};
  VarkPageView_setMotion(view_, &zooming);
  view_->scrollX = 90;
  VarkPageView_updateViewport(view_, 1);
  VarkPageView_getViewportState(view_, &v);
  EXPECT_EQ(v.dx, 0) << "no motion is measured while zooming";
  EXPECT_EQ(v.zooming, 1);
}

TEST_F(PageViewTest, TargetRectanglesGiveABoxAndPageUnits) {
  LoadPage(BlockPage());
  const VarkRect targets[] = {{10, 20, 30, 40}, {-5, 100, 10, 10}, {200, 5, 50, 300}};
  VarkMotion motion{1, 0, 0, targets, 3, 640};
  VarkPageView_setMotion(view_, &motion);
  // The right edges are 40, 5 and 250 and the bottom edges 60, 110 and 305. From the corner (0, 5)
  // that gives a box of 250 x 300.
  EXPECT_EQ(view_->targetZoomWidth, 640);
  // Left and top cut at 0; the box reaches the furthest right and bottom edges.
  EXPECT_EQ(view_->targetBox.x, 0);
  EXPECT_EQ(view_->targetBox.y, 5);
  EXPECT_EQ(view_->targetBox.width, 250);
  EXPECT_EQ(view_->targetBox.height, 300);
  VarkMotion none{0, 0, 0, targets, 3, 0};
  VarkPageView_setMotion(view_, &none);
  EXPECT_EQ(view_->targetBox.width, 0) << "no box without a target zoom width";

  // Given at zoom 640 for a page 320 wide: halved into page units; the empty one goes.
  const VarkRect given[] = {{100, 40, 60, 20}, {0, 0, 10, 0}};
  ASSERT_EQ(VarkPageView_setTargetRects(view_, nullptr, given, 2, 640), NVX_OK);
  int32_t count = 0;
  const VarkRect* page = VarkPageView_getTargetRects(view_, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(page[0].x, 50);
  EXPECT_EQ(page[0].y, 20);
  EXPECT_EQ(page[0].width, 30);
  EXPECT_EQ(page[0].height, 10);
  // The target rectangles are in page units, while the visible area stays in pixels at the zoom
  // width: x is 50 in the one and 100 in the other.
  EXPECT_EQ(view_->zoomWidth, 640);
  EXPECT_EQ(view_->scrollX, 100);
  EXPECT_EQ(view_->visibleWidth, 60);

  // Through the folded block: a view rectangle from 90 to 110 is two page rectangles.
  uint32_t offsets[] = {300, 0, VARK_BLOCK_SHOWN, 100, VARK_BLOCK_SHOWN | 100};
  // The first block is shown at view row 0, and the folded one and the last both start at view row
  // 100. View rows 90 to 100 are thus page rows 90 to 100, and view rows 100 to 110 fall in the
  // last block, page rows 150 to 160, past the 50 folded rows.
  const VarkRect across[] = {{0, 90, 320, 20}};
  ASSERT_EQ(VarkPageView_setTargetRects(view_, offsets, across, 1, 320), NVX_OK);
  page = VarkPageView_getTargetRects(view_, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(page[0].y, 90);
  EXPECT_EQ(page[0].height, 10);
  EXPECT_EQ(page[1].y, 150);
  EXPECT_EQ(page[1].height, 10);

  ASSERT_EQ(VarkPageView_setTargetRects(view_, nullptr, given, 2, 0), NVX_OK);
  VarkPageView_getTargetRects(view_, &count);
  EXPECT_EQ(count, 0) << "a zoom width of 0 drops every rectangle";
  EXPECT_EQ(VarkPageView_setTargetRects(view_, nullptr, nullptr, 2, 320), NVX_INVALID_ARGUMENT);
}

TEST_F(PageViewTest, ZoomingMakesImageStatesStale) {
  NvxVector* states = &view_->base.imageStates->items;
  // The second value holds the flags. Zooming clears the stale bits 0x1 and 0x4, so 0x7 becomes
  // 0x2; a motion without zoom or targets leaves them alone.
  NvxPair pair{40, 0x7};
  ASSERT_EQ(NvxVector_append(states, &pair), NVX_OK);
  VarkMotion still{0, 0, 0, nullptr, 0, 0};
  VarkPageView_setMotion(view_, &still);
  EXPECT_EQ(static_cast<NvxPair*>(NvxVector_at(states, 0))->second, 0x7u);
  VarkMotion zooming{0, 0, 1, nullptr, 0, 0};
  VarkPageView_setMotion(view_, &zooming);
  EXPECT_EQ(static_cast<NvxPair*>(NvxVector_at(states, 0))->second, 0x2u);
  // A new page starts without image states.
  VarkPage* page = nullptr;
  ASSERT_EQ(VarkPage_create(&page), NVX_OK);
  // The view empties its list of states and keeps the list object, so the pointer taken at the
  // start can still be read. It also retains the new page, and the release below gives up just the
  // test's own reference.
  ASSERT_EQ(VarkPageView_setPage(view_, page), NVX_OK);
  EXPECT_EQ(NvxVector_count(states), 0);
  EXPECT_EQ(VarkPageView_getPage(view_), page);
  VarkPage_release(page);
}

TEST_F(PageViewTest, TheLayerFollowsTheViewInTheRenderer) {
  LoadPage(BlockPage());
  uint32_t offsets[] = {300, 0, VARK_BLOCK_SHOWN, 100, VARK_BLOCK_SHOWN | 100};
  // The fold offsets are set before the view becomes a layer, so showLayer has to hand over the
  // folded height of 300 and the three block words.
  ASSERT_EQ(VarkPageView_setFoldOffsets(view_, offsets + 2, 3, 0), NVX_OK);
  VarkPageView_showLayer(view_);
  ASSERT_EQ(Monitor()->layerCount, 1u);
  EXPECT_EQ(Monitor()->layers[0].layer, view_);
  EXPECT_EQ(Monitor()->layers[0].layoutWidth, 320u);
  EXPECT_EQ(Monitor()->layers[0].contentHeight, 300u);
  ASSERT_EQ(Monitor()->layers[0].areas->count, 3u);

  // An equal array changes nothing; a new fold state reaches the renderer.
  Monitor()->layersDirty = 0;
  // The dirty mark was cleared by hand, so it shows the effect of this call alone.
  ASSERT_EQ(VarkPageView_setFoldOffsets(view_, offsets + 2, 3, 0), NVX_OK);
  EXPECT_EQ(Monitor()->layersDirty, 0);
  uint32_t unfolded[] = {350, 0, VARK_BLOCK_SHOWN, VARK_BLOCK_SHOWN | 100, VARK_BLOCK_SHOWN | 150};
  ASSERT_EQ(VarkPageView_setFoldOffsets(view_, unfolded + 2, 3, 0), NVX_OK);
  EXPECT_EQ(Monitor()->layersDirty, 1);
  EXPECT_EQ(Monitor()->layers[0].contentHeight, 350u);
  EXPECT_EQ(Monitor()->layers[0].areas->words[1], VARK_BLOCK_SHOWN | 100);
  // The view keeps the header words in its copy as well, at index -2 and -1 from the pointer it
  // returns.
  EXPECT_EQ(VarkPageView_getFoldOffsets(view_)[-2], 350u);

  // Forced, an equal array is taken again.
  Monitor()->layersDirty = 0;
  ASSERT_EQ(VarkPageView_setFoldOffsets(view_, unfolded + 2, 3, 1), NVX_OK);
  EXPECT_EQ(Monitor()->layersDirty, 1);

  ASSERT_EQ(VarkPageView_setComponent(view_, VARK_VIEW_COMPONENT_REMOVE_LAYER, nullptr), NVX_OK);
  EXPECT_EQ(Monitor()->layerCount, 0u);
}

TEST_F(PageViewTest, AreaChangesBeforeThePageCompletesAreHandedOnAtTheWalksEnd) {
  VarkPage* page = LoadPage(BlockPage());
  VarkPageView_showLayer(view_);
  // Loading has completed the walk, so the page is put back into the arriving state to make the
  // view collect changes.
  VarkPage_setState(page, VARK_PAGE_ARRIVING);
  Monitor()->layersDirty = 0;

  VarkRect first{10, 20, 30, 10}, second{200, 150, 20, 40};
  VarkPage_invalidate(page, &first);
  VarkPage_invalidate(page, &second);
  EXPECT_EQ(Monitor()->layersDirty, 0) << "nothing reaches the renderer before the walk ends";
  // The dirty area is the box around both rectangles: columns 10 to 220 and rows 20 to 190, hence
  // 210 x 170.
  EXPECT_EQ(view_->dirty.x, 10);
  EXPECT_EQ(view_->dirty.y, 20);
  EXPECT_EQ(view_->dirty.width, 210);
  EXPECT_EQ(view_->dirty.height, 170);

  // Sent by hand in place of a real walk. A dirty width of 0 afterwards means that no area is
  // waiting.
  NvxListenerList_dispatch(page->listeners, VARK_PAGE_WALK_ENDED, nullptr);
  EXPECT_EQ(view_->dirty.width, 0);
  EXPECT_EQ(Monitor()->layersDirty, 1) << "one invalidation of the layer";

  // Once the page is complete a change goes at once.
  VarkPage_markComplete(page);
  Monitor()->layersDirty = 0;
  VarkPage_invalidate(page, &first);
  EXPECT_EQ(view_->dirty.width, 0);
  EXPECT_EQ(Monitor()->layersDirty, 1);
}

// A page with two image nodes, one at the top (cache key 1) and one 500 rows further
// down (cache key 2).
struct ImagePage {
  Bytes bytes;
  int32_t top, bottom;  // node positions
};

ImagePage TwoImagePage() {
  Bytes header = HeaderNode(Header{});
  // The length 4 is needed because the key starts with zero bytes; without it the string would end
  // at the first one and be empty.
  Bytes first = I(16, 0, 0, 0, {{'c', std::string("\0\0\0\1", 4)}});
  Bytes second = I(16, 0, 500, 0, {{'c', std::string("\0\0\0\2", 4)}});
  Bytes document = Document({}, Join({header, first, second}));
  // The two image nodes end the document.
  auto top = int32_t(document.size() - first.size() - second.size());
  // Positions are byte offsets into the document, counted back from its end, so they stay right
  // whatever the length of what comes before the nodes.
  return {document, top, top + int32_t(first.size())};
}

// A 10 x 10 image to cache.
NvxImage* Picture() { return NvxImage_createFilled(10, 10, NVX_PIXEL_BGRA); }

TEST_F(PageViewTest, ImagesOutsideTheTargetsAreTheFirstToBeEvicted) {
  ImagePage p = TwoImagePage();
  LoadPage(p.bytes);
  // Room for the two pictures of 400 bytes each.
  NvxLruCache* cache = nullptr;
  // The test's own cache replaces the view's, so its size and order of use are known. It is full
  // with both pictures, and making room for 400 bytes has to evict exactly one.
  ASSERT_EQ(NvxLruCache_create(&cache, 16, 800, 0), NVX_OK);
  view_->base.imageCache = cache;
  for (uint32_t key : {1u, 2u})
    ASSERT_EQ(NvxLruCache_put(cache, key, 0, reinterpret_cast<NvxLruObject*>(Picture())), NVX_OK);
  // The top picture was used last: without the trim it would outlive the other.
  ASSERT_EQ(NvxLruCache_get(cache, 1, 10, 10, nullptr), 1);

  Show(0, 0, 320, 100, 320);
  EXPECT_TRUE(VarkPageView_nodeTouchesTargets(view_, p.top));
  EXPECT_FALSE(VarkPageView_nodeTouchesTargets(view_, p.bottom));
  EXPECT_FALSE(VarkPageView_nodeTouchesTargets(view_, 0)) << "the header has no place on the page";

  // Rows 450 to 550 include the second picture at row 500 and leave out the first. The trim moves
  // key 1 to the eviction end even though it was used last.
  Show(0, 450, 320, 100, 320);
  VarkPageView_trimImages(view_, 0);
  ASSERT_EQ(NvxLruCache_makeRoom(cache, 400, 1), NVX_OK);
  EXPECT_EQ(NvxLruCache_get(cache, 1, 10, 10, nullptr), 0) << "outside the targets: evicted first";
  EXPECT_EQ(NvxLruCache_get(cache, 2, 10, 10, nullptr), 1);

  // With the flag every picture of the page goes to the eviction end.
  VarkPageView_trimImages(view_, 1);
  ASSERT_EQ(NvxLruCache_makeRoom(cache, 800, 1), NVX_OK);
  EXPECT_EQ(NvxLruCache_get(cache, 2, 10, 10, nullptr), 0);
  // The view only borrows the cache. The pointer is cleared before the cache is released, so that
  // the view's own release finds no freed cache.
  view_->base.imageCache = nullptr;
  NvxLruCache_release(cache);
}

TEST_F(PageViewTest, RenderingAnAreaNowHandsTheRendererAOneOffJob) {
  LoadPage(BlockPage());
  uint32_t offsets[] = {300, 0, VARK_BLOCK_SHOWN, 100, VARK_BLOCK_SHOWN | 100};
  // The view is not a layer yet; the job goes into the monitor's active fields and not into its
  // list of layers. Cutting x = -10 to 0 takes 10 from the width of 100.
  VarkPageView_renderArea(view_, offsets, -10, 20, 100, 50, 640);
  EXPECT_EQ(Monitor()->activeLayer, view_);
  EXPECT_EQ(Monitor()->activeLayoutWidth, 320u);
  EXPECT_EQ(Monitor()->activeContentHeight, 300u);
  const NvxTileViewport& job = Monitor()->activeViewport;
  EXPECT_EQ(job.x, 0);
  EXPECT_EQ(job.y, 20);
  EXPECT_EQ(job.width, 90);
  EXPECT_EQ(job.height, 50);
  EXPECT_EQ(job.zoomWidth, 640);

  // A view that goes leaves the renderer.
  VarkPageView_showLayer(view_);
  ASSERT_EQ(Monitor()->layerCount, 1u);
  // This is the last reference, so the view must disappear both from the list of layers and from
  // the active job. Clearing view_ then makes the release in TearDown do nothing.
  VarkPageView_release(view_);
  view_ = nullptr;
  EXPECT_EQ(Monitor()->layerCount, 0u);
  EXPECT_EQ(Monitor()->activeLayer, nullptr);
}

}  // namespace
