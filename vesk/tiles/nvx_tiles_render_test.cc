// The whole way of a page through the tile renderer: the worker paints tiles of a real
// laid-out page on its thread while the main thread paints frames from them, until the
// screen shows exactly what painting the page directly shows.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/run_loop.h"
#include "vesk/paint/testing/nvx_content_test_page.h"
#include "vesk/tiles/nvx_tiles_container.h"

namespace {

using namespace paint_test;

class TilesRenderTest : public PaintTest {
 public:
  void Invalidated() { invalidations_++; }

 protected:
  void SetUp() override {
    PaintTest::SetUp();
    current_ = this;
    NvxTileLayerOps_install(&kOps);
    ASSERT_EQ(VarkRenderSource_create(&worker_), NVX_OK);
  }
  void TearDown() override {
    NvxTilesContainer_destroy(container_);
    sdk::RunLoop::main().runUntilIdle();
    NvxTileLayerOps_install(nullptr);
    VarkRenderSource_destroy(worker_);
    current_ = nullptr;
    PaintTest::TearDown();
  }

  // Paints frames until the screen equals `want` (or about ten seconds pass); the
  // viewport is the whole screen at the zoom.
  bool PaintUntil(const std::vector<uint32_t>& want, int32_t zoom) {
    for (int frame = 0; frame < 5000; frame++) {
      PaintFrame(zoom);
      if (PageRows() == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // The screen's rows that show the page: below it the tiles paint nothing.
  std::vector<uint32_t> PageRows() {
    std::vector<uint32_t> all = Snapshot();
    all.resize(size_t(kWidth) * std::min<size_t>(kHeight, areas_[0]));
    return all;
  }

  void PaintFrame(int32_t zoom) {
    NvxTilesContainer_beginPaint(container_);
    NvxTilesContainer_paint(container_, context_, view_, areas_.data() + VARK_BLOCK_OFFSETS_HEADER,
                            uint32_t(areas_.size()) - VARK_BLOCK_OFFSETS_HEADER, 0, 0, zoom, zoom);
    NvxTilesContainer_endPaint(container_);
    sdk::RunLoop::main().runUntilIdle();
  }

  static TilesRenderTest* current_;
  static const NvxTileLayerOps kOps;

  VarkRenderSource* worker_ = nullptr;
  _NvxTilesContainer* container_ = nullptr;
  NvxTileViewport viewport_ = {};
  int invalidations_ = 0;
  int workerAcquired_ = 0;
};

TilesRenderTest* TilesRenderTest::current_ = nullptr;

// The fake view as a layer: the worker paints from a source of its own, the main thread
// from the painter's.
const NvxTileLayerOps TilesRenderTest::kOps = {
    [](void*) {},
    [](void*) {},
    [](void*) -> void* { return current_->page_; },
    [](void*) { return current_->source_->pageWidth; },
    [](void*, const uint32_t** words, uint32_t* count) {
      *words = current_->areas_.data() + VARK_BLOCK_OFFSETS_HEADER;
      *count = uint32_t(current_->areas_.size()) - VARK_BLOCK_OFFSETS_HEADER;
      return true;
    },
    [](void*, int32_t) { return false; },
    [](void*, NvxTileViewport* out) { *out = current_->viewport_; },
    [](void*) -> void* {
      current_->workerAcquired_++;
      return current_->worker_;
    },
    [](void*) {},
    [](void*, int32_t which) -> void* { return which == NVX_TILE_FRONT_SURFACE ? current_->source_ : nullptr; },
    [](void*, int32_t) {},
};

void CountInvalidation(void* owner, NvxGraphicsContext*, int32_t, int32_t) {
  static_cast<TilesRenderTest*>(owner)->Invalidated();
}

TEST_F(TilesRenderTest, TilesPaintedOnTheWorkerShowThePageExactlyAsADirectPaint) {
  LoadNodes({Box(10, 10, 300, 50, 0xFF3366CC), Text(20, 80, 200, 20, "tiles and pages", kBlack),
             Box(0, 140, 320, 30, 0xFFCC3333), Text(100, 200, 150, 40, "second line\nthird", 0xFF006600, 2),
             Box(5, 300, 250, 90, 0xFF00AA00)});
  ASSERT_TRUE(Paint());
  ASSERT_GT(areas_[0], 300u);
  std::vector<uint32_t> direct = PageRows();
  ASSERT_EQ(VarkRenderSource_attach(worker_, view_), NVX_OK);

  Fill(kPrefill);
  viewport_.width = kWidth;
  viewport_.height = kHeight;
  viewport_.zoomWidth = kWidth;
  viewport_.minWidth = kWidth;
  viewport_.maxWidth = 4 * kWidth;
  ASSERT_EQ(NvxTilesContainer_create(&container_, context_, this, CountInvalidation, nullptr), NVX_OK);
  NvxTilesContainer_setLayer(container_, view_);
  EXPECT_TRUE(PaintUntil(direct, kWidth)) << "the settled tiles show the page";
  EXPECT_GE(invalidations_, 1) << "the worker told the main thread when the visible tiles were there";
  EXPECT_GE(workerAcquired_, 1);
  // Tiles alone cover the screen now (the page's own quick fill would leave the text
  // out): one frame paints the same.
  Fill(kPrefill);
  PaintFrame(kWidth);
  EXPECT_TRUE(PageRows() == direct);
}

TEST_F(TilesRenderTest, AtTwiceTheLayoutWidthTheTilesShowThePageAsItsScaledPaint) {
  LoadNodes({Box(10, 10, 300, 50, 0xFF3366CC), Text(20, 80, 200, 20, "zoomed in", kBlack),
             Box(40, 120, 100, 60, 0xFFCC3333), Box(0, 300, 320, 90, 0xFF00AA00)});
  ASSERT_TRUE(Paint(0, 0, 2 * kWidth));
  std::vector<uint32_t> direct = PageRows();
  ASSERT_EQ(VarkRenderSource_attach(worker_, view_), NVX_OK);

  Fill(kPrefill);
  viewport_.width = kWidth;
  viewport_.height = kHeight;
  viewport_.zoomWidth = 2 * kWidth;
  viewport_.minWidth = kWidth;
  viewport_.maxWidth = 4 * kWidth;
  ASSERT_EQ(NvxTilesContainer_create(&container_, context_, this, CountInvalidation, nullptr), NVX_OK);
  NvxTilesContainer_setLayer(container_, view_);
  EXPECT_TRUE(PaintUntil(direct, 2 * kWidth));
  ASSERT_TRUE(NvxMutex_lock(container_->mutex));
  for (NvxTileList* list = container_->cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      if (list->entries[i].layer) {
        EXPECT_EQ(list->entries[i].renderedWidth, uint32_t(2 * kWidth));
      }
    }
  }
  NvxMutex_unlock(container_->mutex);
}

}  // namespace
