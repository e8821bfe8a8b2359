// The main thread's paint of one frame from a full tile cache on a 768 x 1024 screen
// (goal: under 8 ms), beside one copy of a whole-screen image through the same bitmap
// context: the least any paint of the screen costs. Counters: ms per frame, the copy's
// ms, and `ratio`, the frame over the copy. Two cases: the tiles at the zoom shown (1:1
// copies) and shown at 1.5 times their zoom (scaled) while a zoom settles.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "vesk/tiles/nvx_tile_cache.h"
#include "vesk/tiles/nvx_tile_paint.h"

namespace {

constexpr int32_t kWidth = 768, kHeight = 1024;
int gLayer;

struct Screen {
  NvxImage* screen = NvxImage_createFilled(kWidth, kHeight, NVX_PIXEL_BGRA_PRE);
  NvxImage* whole = NvxImage_createFilled(kWidth, kHeight, NVX_PIXEL_BGRA_PRE);
  NvxGraphicsContext* target = NvxBitmapContext_createForImage(nullptr, screen);
  // The renderer's context: it keeps the worker's tiles as they are, in the screen's
  // format.
  NvxGraphicsContext renderer = Renderer();
  _ThreadMutex* mutex = NvxMutex_createRecursive();
  NvxTileCache* cache = NvxTileCache_create(&renderer, mutex, nullptr, nullptr, nullptr);

  static NvxGraphicsContext Renderer() {
    NvxGraphicsContext c;
    NvxGraphicsContext_init(nullptr, &c, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    c.width = kWidth;
    c.height = kHeight;
    c.release = [](NvxGraphicsContext* context) { context->refCount--; };
    return c;
  }
  // The page: one block as high as three screens; the area list after its two header
  // words.
  uint32_t words[3] = {3 * kHeight, 0, NVX_TILE_AREA_BREAK};

  // Every tile of the page at the zoom.
  explicit Screen(uint32_t zoom) {
    NvxTileCache_setLayerCount(cache, 1);
    NvxTileCache_setLayer(cache, 0, &gLayer);
    uint32_t tile = cache->tileWidth;
    uint32_t height = NvxTileCache_mapY(words[0], zoom, kWidth, 0);
    for (uint32_t y = 0; y < height; y += tile) {
      for (uint32_t x = 0; x < zoom; x += tile) {
        NvxImage* bitmap = NvxImage_createFilled(int32_t(tile), int32_t(tile), NVX_PIXEL_BGRA_PRE);
        NvxTileCursor cursor = {};
        NvxTileCache_newList(cache, 1, &cursor, bitmap);
        NvxImage_release(bitmap);
        NvxTileEntry& e = cursor.list->entries[0];
        e.layer = &gLayer;
        e.x = x;
        e.offset = y;
        e.height = tile;
        e.layoutWidth = kWidth;
        e.renderedWidth = zoom;
        NvxTileCache_commitList(cache, &cursor);
        NvxTileCursor_end(&cursor);
      }
    }
  }
  ~Screen() {
    NvxTileCache_destroy(cache);
    NvxMutex_release(mutex);
    target->release(target);
    NvxImage_release(whole);
    NvxImage_release(screen);
  }

  void Frame(uint32_t displayZoom, uint32_t tileZoom) {
    NvxTileViewport viewport = {};
    viewport.y = kHeight / 2;
    viewport.width = kWidth;
    viewport.height = kHeight;
    viewport.zoomWidth = int32_t(displayZoom);
    NvxTileCache_beginPaint(cache);
    NvxMutex_lock(mutex);
    NvxTileCache_paintLayer(cache, target, &gLayer, 0, -kHeight / 2, &viewport, kWidth, words[0], 0, displayZoom,
                            tileZoom, words + 2, 1);
    NvxTileCache_endPaint(cache);
  }
};

void Run(benchmark::State& state, uint32_t displayZoom, uint32_t tileZoom) {
  Screen s(tileZoom);
  s.Frame(displayZoom, tileZoom);  // the first paint settles the tiles
  auto copy = [&] { s.target->drawImagePart(s.target, s.whole, 0, 0, kWidth, kHeight, 0, 0, 1); };
  auto frame = [&] { s.Frame(displayZoom, tileZoom); };
  const double copySeconds = SecondsPerRun(0.3, copy);
  const double frameSeconds = SecondsPerRun(0.3, frame);
  for (auto _ : state) frame();
  state.counters["ms_per_frame"] = frameSeconds * 1e3;
  state.counters["copy_ms"] = copySeconds * 1e3;
  state.counters["ratio"] = frameSeconds / copySeconds;
}

void BM_FullCacheFrame(benchmark::State& state) { Run(state, kWidth, kWidth); }
void BM_FullCacheFrameScaled(benchmark::State& state) { Run(state, kWidth * 3 / 2, kWidth); }

BENCHMARK(BM_FullCacheFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCacheFrameScaled)->Unit(benchmark::kMillisecond);

}  // namespace
