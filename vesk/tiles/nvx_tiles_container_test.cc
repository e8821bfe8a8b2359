// The tiles container over fake layers (the page views' table installed by the test):
// creation, pause, resume and quit of the worker, the candidate ranges, staleness of
// pieces when content changes, and the coalesced notification to the main thread.
#include "vesk/tiles/nvx_tiles_container.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/host/nvx_host_services.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/tiles/testing/nvx_tile_test_target.h"

namespace {

// The motion, direction and target fields stay zero, so a viewport made here is at rest; a test
// that needs movement sets those fields itself afterwards.
NvxTileViewport VP(int32_t x, int32_t y, int32_t w, int32_t h, int32_t zoom, int32_t minWidth, int32_t maxWidth) {
  NvxTileViewport v = {};
  v.x = x;
  v.y = y;
  v.width = w;
  v.height = h;
  v.zoomWidth = zoom;
  v.minWidth = minWidth;
  v.maxWidth = maxWidth;
  return v;
}

// A page view as the renderer sees it: by default the screen at the layout width.
struct FakeLayer {
  int page = 1;
  bool hasPage = true;
  int32_t width = 320;
  // Only the words from the third on are the area list, which is why tests pass data() + 2 to the
  // container and give the height and top as separate arguments.
  std::vector<uint32_t> words = {4096, 0, 0x80000000u};  // content height, unscaled top, one block
  NvxTileViewport viewport = VP(0, 0, 320, 480, 320, 320, 1280);
  std::atomic<bool> viewportChanged{false};
  // The worker thread counts here while the test thread reads, hence the atomics.
  std::atomic<int> workerSurfacesAcquired{0};
  std::atomic<int> workerSurfacesReleased{0};
  bool giveWorkerSurface = false;
  // A surface of a page with nothing received yet: tiles painted from it are blank.
  VarkRenderSource workerSurface = BlankSource();

  // The lambdas capture nothing, so each converts to the plain function pointer that the source's
  // table holds.
  static VarkRenderSource BlankSource() {
    VarkRenderSource source = {};
    source.pageWidth = 320;
    source.refresh = [](VarkRenderSource*) { return true; };
    source.finish = [](VarkRenderSource*) {};
    source.hasDocument = [](VarkRenderSource*) { return false; };
    return source;
  }
};

FakeLayer* Layer(void* layer) { return static_cast<FakeLayer*>(layer); }

// The initialisers are positional and must follow the member order of NvxTileLayerOps. The table
// outlives each fixture that installs it, and all state is reached through the layer pointer.
const NvxTileLayerOps kFakeLayers = {
    [](void*) {},
    [](void*) {},
    [](void* l) -> void* { return Layer(l)->hasPage ? &Layer(l)->page : nullptr; },
    [](void* l) { return Layer(l)->width; },
    [](void* l, const uint32_t** words, uint32_t* count) {
      *words = Layer(l)->words.data() + 2;
      *count = uint32_t(Layer(l)->words.size() - 2);
      // The caller gets a pointer into the vector itself, past the two size words: three words
      // give a count of 1. The vector must hold at least two words, or the subtraction wraps, and
      // reassigning it ends the pointer's validity.
      return true;
    },
    [](void* l, int32_t) { return Layer(l)->viewportChanged.exchange(false); },
    [](void* l, NvxTileViewport* out) { *out = Layer(l)->viewport; },
    [](void* l) -> void* {
      FakeLayer* f = Layer(l);
      // Counted even when the answer is null, so that a test can tell that the worker planned
      // although it had nothing to paint from.
      f->workerSurfacesAcquired++;
      return f->giveWorkerSurface ? &f->workerSurface : nullptr;
    },
    [](void* surface) {
      // The surface is the layer's workerSurface member.
      auto* f = reinterpret_cast<FakeLayer*>(static_cast<char*>(surface) - offsetof(FakeLayer, workerSurface));
      // Stepping back by the member's offset from the surface's address finds the layer again.
      // This works only while workerSurface is held by value inside FakeLayer and its address is
      // what the acquire function returned.
      f->workerSurfacesReleased++;
    },
    [](void*, int32_t) -> void* { return nullptr; },
    [](void*, int32_t) {},
};

// The owner handed to the container. The counter adds up, while changed and forced hold the
// arguments of the latest call alone.
struct Invalidations {
  int calls = 0;
  int32_t changed = 0, forced = 0;
};

// Reached from the main run loop, not from the worker, so the plain integers need no lock.
void RecordInvalidate(void* owner, NvxGraphicsContext*, int32_t changed, int32_t forced) {
  auto* r = static_cast<Invalidations*>(owner);
  r->calls++;
  r->changed = changed;
  r->forced = forced;
}

// Sets up a container with its real worker over a context the test owns. Tests either leave the
// thread running and wait for its effects, or call TakeOverWorker and drive the monitor one Step
// at a time for a fixed order of events. The layer table has to be in place before creation,
// because the worker starts there.
struct Fixture {
  NvxGraphicsContext gc;
  Invalidations invalidations;
  _NvxTilesContainer* container = nullptr;
  // Static because the context's usedMemory callback is a plain function pointer and cannot
  // capture the fixture.
  static int32_t usedMemory;

  Fixture() {
    NvxTileLayerOps_install(&kFakeLayers);
    NvxGraphicsContext_init(nullptr, &gc, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    gc.width = 320;
    gc.height = 480;
    // The context is a member of the fixture, so giving back a reference must only count down and
    // never free it. The destructor reads that count.
    gc.release = [](NvxGraphicsContext* c) { c->refCount--; };
    gc.usedMemory = [](NvxGraphicsContext*) { return usedMemory; };
    // The value is shared by all fixtures; without the reset, a test that set it to 5 would keep
    // the next one from rendering.
    usedMemory = 0;
    EXPECT_EQ(NvxTilesContainer_create(&container, &gc, &invalidations, RecordInvalidate, nullptr), 0);
  }
  ~Fixture() {
    // The container goes first, so that no worker is left when the layer table is removed. Null is
    // fine here, for a test that has destroyed the container already.
    NvxTilesContainer_destroy(container);
    EXPECT_EQ(gc.refCount, 1) << "every reference to the context is given back";
    NvxTileLayerOps_install(nullptr);
    // Queued main-loop work is run off while the fixture's members still exist, and does not spill
    // into the next test.
    sdk::RunLoop::main().runUntilIdle();
  }

  NvxRenderMonitor* monitor() { return container->monitor; }

  // Stops the worker thread so that the test steps the monitor itself, then makes the
  // layer the container's.
  void TakeOverWorker(FakeLayer* layer) {
    NvxTilesContainer_stopThread(container);
    // Stopping the thread leaves quit set, and a step that sees it returns 0 without planning. The
    // layer is set only afterwards, when no worker can start on it.
    monitor()->quit = 0;
    NvxTilesContainer_setLayer(container, layer);
  }

  int Step() {
    // The step expects the mutex held, as the worker thread would hold it, and lets go of it by
    // itself while it paints a tile.
    EXPECT_TRUE(NvxMutex_lock(container->mutex));
    int result = NvxRenderMonitor_step(monitor());
    NvxMutex_unlock(container->mutex);
    return result;
  }
};
int32_t Fixture::usedMemory = 0;

// The worker runs on a thread of its own.
bool WaitFor(const std::function<bool()>& condition) { return sdk_test::WaitUntil(condition, 2); }

TEST(TilesContainerTest, CreationChecksItsArguments) {
  NvxGraphicsContext gc;
  NvxGraphicsContext_init(nullptr, &gc, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
  gc.width = 320;
  gc.height = 480;
  gc.release = [](NvxGraphicsContext* c) { c->refCount--; };
  // Starts as a non-null address that is no container, so the checks after the successful creation
  // hold only if creation replaced it.
  _NvxTilesContainer* container = reinterpret_cast<_NvxTilesContainer*>(&gc);
  // Each of these three calls lacks one required argument: out, the context, then invalidate.
  // Owner and layer callback are null throughout, and the creation that succeeds below shows that
  // both may be.
  EXPECT_EQ(NvxTilesContainer_create(nullptr, &gc, nullptr, RecordInvalidate, nullptr), 4);
  EXPECT_EQ(NvxTilesContainer_create(&container, nullptr, nullptr, RecordInvalidate, nullptr), 4);
  EXPECT_EQ(NvxTilesContainer_create(&container, &gc, nullptr, nullptr, nullptr), 4);
  EXPECT_EQ(gc.refCount, 1) << "nothing kept";
  ASSERT_EQ(NvxTilesContainer_create(&container, &gc, nullptr, RecordInvalidate, nullptr), 0);
  EXPECT_TRUE(container->running);
  EXPECT_EQ(container->cache->tileWidth, 128u);
  EXPECT_EQ(container->monitor->activeIndex, -1);
  NvxTilesContainer_destroy(container);
  // Back to the test's own reference: those of the container and its monitor are returned.
  EXPECT_EQ(gc.refCount, 1);
}

TEST(TilesContainerTest, PausedWorkerRendersNothingUntilResumedAndQuitsWhilePaused) {
  Fixture f;
  FakeLayer layer;
  // Paused before the layer is set, or the running worker could ask for a surface before the test
  // looks at the counter.
  NvxTilesContainer_pause(f.container);
  NvxTilesContainer_setLayer(f.container, &layer);
  // Read before the wake. Read after it, the count might already include the worker's step, and
  // the wait for a higher one could run out.
  const uint32_t steps = f.monitor()->steps.load();
  // A null layer wakes the worker unconditionally; with this layer given, its unchanged viewport
  // would leave the worker asleep.
  NvxTilesContainer_wake(f.container, nullptr);
  ASSERT_TRUE(WaitFor([&] { return f.monitor()->steps.load() > steps; })) << "the worker took the wake";
  EXPECT_EQ(layer.workerSurfacesAcquired, 0) << "a paused worker does not plan";
  NvxTilesContainer_resume(f.container);
  EXPECT_TRUE(WaitFor([&] { return layer.workerSurfacesAcquired > 0; })) << "resumed, it asks for the surface";
  NvxTilesContainer_pause(f.container);
  // Quitting wakes a paused, waiting worker: destroy returns.
  NvxTilesContainer_stopThread(f.container);
  EXPECT_FALSE(f.container->running);
  EXPECT_EQ(f.container->worker, nullptr);
}

TEST(TilesContainerTest, HostServicesPauseAndResumeTheContainer) {
  Fixture f;
  // Creation has installed the services already; the explicit call shows that the function works
  // by itself and may be repeated.
  NvxTilesContainer_installHostServices();
  const NvxGraphicsServices* services = NvxGraphicsServices_get();
  services->pauseTiles(f.container);
  EXPECT_TRUE(f.monitor()->paused);
  services->resumeTiles(f.container);
  EXPECT_FALSE(f.monitor()->paused);
  // The table belongs to the whole process. Later tests get the container's services back because
  // each creation installs them.
  NvxGraphicsServices_install(nullptr);
  NvxGraphicsServices_get()->pauseTiles(f.container);
  EXPECT_FALSE(f.monitor()->paused) << "the stand-in is back";
}

// Column comes before row in both corners, and both corners are inclusive. A first value above the
// last means the range is walked backwards: R(4, 19, 6, 16) goes from row 19 up to row 16.
NvxTileRange R(int32_t c0, int32_t r0, int32_t c1, int32_t r1) { return {c0, r0, c1, r1}; }

// With 128-pixel tiles the target at x 512, y 2200, 320 by 480, covers columns 512 / 128 = 4 to
// 831 / 128 = 6 and rows 2200 / 128 = 17 to 2679 / 128 = 20, the first range expected of the
// moving case. There 1 + 4 + 1 + 11 = 17 ranges compete for 16 places, so the last one kept is the
// columns to the right, 9 to 10; at rest the list still ends with columns 1 to 0.
TEST(TilesContainerTest, CandidateRangesKeepTheMostImportantWhenMoreAreAskedForThanFit) {
  struct Case {
    const char* name;
    int32_t dx, dy;
    int32_t targetZoom;
    uint32_t count;
    NvxTileRange first, last;
  } cases[] = {
      // Target range, four path tiles, the union and the eleven fixed ranges: seventeen
      // asked for, the leftward columns left out.
      {"moving toward a target", 10, 40, 1280, 16, R(4, 17, 6, 20), R(9, 16, 10, 19)},
      // Only the eleven fixed ranges, the visible one walked from the bottom first.
      {"still", 0, 0, 0, 11, R(4, 19, 6, 16), R(1, 16, 0, 19)},
  };
  for (const Case& c : cases) {
    Fixture f;
    FakeLayer layer;
    layer.words = {10000, 0, 0x80000000u};
    layer.viewport = VP(512, 2048, 320, 480, 1280, 320, 1280);
    layer.viewport.dx = c.dx;
    layer.viewport.dy = c.dy;
    layer.viewport.direction = c.dy > 0 ? uint32_t(NVX_TILE_MOVING_DOWN) : 0u;
    layer.viewport.targetZoomWidth = c.targetZoom;
    layer.viewport.targetX = 512;
    layer.viewport.targetY = 2200;
    layer.viewport.targetWidth = 320;
    layer.viewport.targetHeight = 480;
    f.TakeOverWorker(&layer);
    EXPECT_EQ(f.Step(), 2) << c.name << ": no worker surface, nothing rendered";
    NvxRenderMonitor* m = f.monitor();
    EXPECT_EQ(m->zoom, 1280u) << c.name;
    // 1280 pixels of zoom width / 128 per tile = 10.
    EXPECT_EQ(m->maxColumn, 10u) << c.name;
    EXPECT_EQ(m->visible.firstColumn, 4) << c.name;
    // The last visible pixel row is 2048 + 480 - 1 = 2527, and 2527 / 128 = 19.
    EXPECT_EQ(m->visible.lastRow, 19) << c.name;
    ASSERT_EQ(m->rangeCount, c.count) << c.name;
    auto same = [](const NvxTileRange& a, const NvxTileRange& b) {
      return a.firstColumn == b.firstColumn && a.firstRow == b.firstRow && a.lastColumn == b.lastColumn &&
             a.lastRow == b.lastRow;
    };
    EXPECT_TRUE(same(m->ranges[0], c.first)) << c.name;
    EXPECT_TRUE(same(m->ranges[c.count - 1], c.last)) << c.name;
    if (c.dy) {
      // The path tiles ahead of the motion, one tile apart, outside the visible range.
      for (int32_t k = 0; k < 4; k++) EXPECT_TRUE(same(m->ranges[1 + k], R(6, 21 + k, 6, 21 + k))) << k;
    }
    EXPECT_GE(layer.workerSurfacesAcquired, 1) << c.name;
  }
}

TEST(TilesContainerTest, ViewportOnlyRendersTheVisibleRangeAndClearingItWakesTheWorker) {
  Fixture f;
  FakeLayer layer;
  f.TakeOverWorker(&layer);
  NvxTilesContainer_setRenderViewportOnly(f.container, 1);
  f.Step();
  ASSERT_EQ(f.monitor()->rangeCount, 1u);
  // The last visible pixels are row 479 and column 319: 479 / 128 = 3 and 319 / 128 = 2.
  EXPECT_EQ(f.monitor()->ranges[0].lastRow, 3);
  EXPECT_EQ(f.monitor()->ranges[0].lastColumn, 2);
  // No thread is there to wake, so what shows is that clearing the flag also has the ranges
  // rebuilt; otherwise the next step would keep the single one.
  NvxTilesContainer_setRenderViewportOnly(f.container, 0);
  f.Step();
  EXPECT_GT(f.monitor()->rangeCount, 1u);
}

// A piece of the layer's single block at the column and row.
void AddPiece(_NvxTilesContainer* c, void* layer, uint32_t column, uint32_t row, bool shown) {
  NvxImage* bitmap = NvxImage_createFilled(128, 128, NVX_PIXEL_BGRA_PRE);
  NvxTileCursor cursor = {};
  ASSERT_TRUE(NvxTileCache_newList(c->cache, 1, &cursor, bitmap));
  // Gives up the reference from creation; from here on the bitmap lives through the list.
  NvxImage_release(bitmap);
  NvxTileEntry& e = cursor.list->entries[0];
  e.layer = layer;
  e.x = column * 128;
  e.offset = row * 128;
  e.height = 128;
  // Rendered at exactly the layout width, so layout units and tile pixels are the same in the
  // tests that use these pieces.
  e.layoutWidth = e.renderedWidth = 320;
  // This is what counts as shown: on invalidation such a piece turns stale and stays, while one
  // without it is dropped.
  e.settledPrev = shown;
  ASSERT_TRUE(NvxTileCache_commitList(c->cache, &cursor));
  NvxTileCursor_end(&cursor);
}

struct PieceState {
  uint32_t x, offset;
  bool stale;
};

// Takes no lock, so it is for tests that have taken over the worker. The order is that of the
// cache's lists, so callers search the result or treat its pieces alike.
std::vector<PieceState> Pieces(const NvxTileCache* cache) {
  std::vector<PieceState> out;
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      // An entry without a layer is empty and holds no piece.
      if (list->entries[i].layer)
        out.push_back({list->entries[i].x, list->entries[i].offset, list->entries[i].stale != 0});
    }
  }
  return out;
}

TEST(TilesContainerTest, ChangedContentMakesShownPiecesStaleAndDropsTheOthers) {
  Fixture f;
  FakeLayer layer;
  f.TakeOverWorker(&layer);
  // Column 0 shown, column 1 not, column 2 shown; all in row 0.
  AddPiece(f.container, &layer, 0, 0, true);
  AddPiece(f.container, &layer, 1, 0, false);
  AddPiece(f.container, &layer, 2, 0, true);

  // Layout units 130..200 touch column 1 only (at zoom 320 = layout width).
  NvxTilesContainer_invalidateLayerArea(f.container, &layer, 130, 200, 0, 0, 0, 0);
  std::vector<PieceState> pieces = Pieces(f.container->cache);
  ASSERT_EQ(pieces.size(), 2u) << "the unshown piece of column 1 is dropped";
  // Columns 0 and 2 cover units 0 to 127 and 256 to 383, both clear of 130 to 200.
  for (const PieceState& p : pieces) EXPECT_FALSE(p.stale);
  EXPECT_TRUE(f.monitor()->layersDirty);

  // Breaks outside the range touch nothing.
  NvxTilesContainer_invalidateLayerArea(f.container, &layer, 0, 320, 1, 0, 5, 0);
  // Units 0 to 320 reach all the columns, so it is the break range 1 to 5 alone that spares the
  // pieces: the layer has just break 0.
  EXPECT_EQ(Pieces(f.container->cache).size(), 2u);

  // A whole new area list with invalidate: the shown pieces go stale.
  layer.words = {2048, 0, 0x80000000u, 0x80000400u};
  EXPECT_EQ(NvxTilesContainer_updateLayer(f.container, &layer, layer.words.data() + 2, 2, 1, 320, 2048, 0), 0);
  pieces = Pieces(f.container->cache);
  ASSERT_EQ(pieces.size(), 2u);
  for (const PieceState& p : pieces) EXPECT_TRUE(p.stale);
  EXPECT_EQ(f.monitor()->layers[0].areas->count, 2u);
  EXPECT_EQ(f.monitor()->totalHeight, 2048u);

  // The layer goes: so do all its pieces.
  NvxTilesContainer_removeLayer(f.container, &layer);
  // Unlike an invalidation, removal does not keep shown pieces as stale ones, since nothing is
  // left to repaint them from.
  EXPECT_TRUE(Pieces(f.container->cache).empty());
  EXPECT_EQ(f.monitor()->layerCount, 0u);
  EXPECT_EQ(f.container->cache->layerCount, 0u);
}

TEST(TilesContainerTest, ASnapshotKeepsItsAreaListWhileTheMainThreadReplacesIt) {
  Fixture f;
  FakeLayer layer;
  f.TakeOverWorker(&layer);
  NvxRenderMonitor* m = f.monitor();
  NvxRenderAreaList* before = m->layers[0].areas;
  // As the worker does while it paints without the lock.
  before->borrowed = 1;
  uint32_t words[] = {0x80000000u, 0x80000100u, 0x80000200u};
  NvxTilesContainer_updateLayer(f.container, &layer, words, 3, 0, 320, 768, 0);
  EXPECT_NE(m->layers[0].areas, before) << "a borrowed list is never overwritten";
  // The old list still has its single word, so a worker reading it without the lock would see
  // nothing change.
  EXPECT_EQ(before->count, 1u);
  EXPECT_TRUE(before->orphaned);
  EXPECT_EQ(m->layers[0].areas->count, 3u);
  // Not borrowed: updated in place.
  NvxRenderAreaList* now = m->layers[0].areas;
  NvxTilesContainer_updateLayer(f.container, &layer, words, 2, 0, 320, 512, 0);
  EXPECT_EQ(m->layers[0].areas, now);
  // No step took this snapshot, so no worker will free the orphaned list and the test has to. The
  // words go first because their pointer is in the list.
  NvxMemory_free(before->words);
  NvxMemory_free(before);
}

TEST(TilesContainerTest, NotificationsAreCoalescedIntoOneMainThreadCall) {
  Fixture f;
  FakeLayer layer;
  f.TakeOverWorker(&layer);
  // The screen holds as many textures as it may: each step tells the main thread.
  Fixture::usedMemory = 5;
  for (int i = 0; i < 3; i++) EXPECT_EQ(f.Step(), 2);
  // The flag is what merges the notices: the first step queues the call, and the other two find it
  // set and queue nothing more.
  EXPECT_TRUE(f.container->notifyPosted);
  EXPECT_EQ(f.invalidations.calls, 0) << "the call runs on a later turn of the main loop";
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(f.invalidations.calls, 1);
  EXPECT_EQ(f.invalidations.changed, 0);
  EXPECT_EQ(f.invalidations.forced, 0);
  // Cleared on delivery, or no later notification could be queued.
  EXPECT_FALSE(f.container->notifyPosted);
  EXPECT_EQ(layer.workerSurfacesAcquired, 0) << "nothing was planned";
}

TEST(TilesContainerTest, ANotificationQueuedWhenTheContainerGoesFindsNothing) {
  auto* f = new Fixture;
  FakeLayer layer;
  f->TakeOverWorker(&layer);
  Fixture::usedMemory = 5;
  f->Step();
  // This points into the fixture, which therefore has to stay until the run loop has turned; it is
  // deleted last.
  Invalidations* seen = &f->invalidations;
  int calls = seen->calls;
  NvxTilesContainer_destroy(f->container);
  // Keeps the fixture's destructor from destroying the container a second time.
  f->container = nullptr;
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(seen->calls, calls);
  delete f;
}

TEST(TilesContainerTest, TheWorkerRendersTheVisibleTilesWhileTheMainThreadPaintsThem) {
  Fixture f;
  FakeLayer layer;
  layer.words = {1024, 0, 0x80000000u};
  layer.giveWorkerSurface = true;
  NvxTilesContainer_setLayer(f.container, &layer);
  RecordingTarget target;
  InitTarget(&target, 320, 480);
  bool settled = false;
  // Worker timing varies, so frames are painted until one is complete. The sleeps alone allow 5000
  // * 2 ms = 10 s before the test gives up.
  for (int frame = 0; frame < 5000 && !settled; frame++) {
    target.draws.clear();
    NvxTilesContainer_beginPaint(f.container);
    NvxTilesContainer_paint(f.container, &target.context, &layer, layer.words.data() + 2, 1, 0, 0, 320, 320);
    NvxTilesContainer_endPaint(f.container);
    // The worker's notifications are delivered here, as they would be between two frames of an
    // application.
    sdk::RunLoop::main().runUntilIdle();
    std::vector<Draw> draws = ImageDraws(target.draws);
    bool overlap = false;
    // A frame counts as settled when it consists of image draws alone, nothing painted straight
    // from the page, and these cover all 320 * 480 = 153600 pixels once, each at full opacity.
    settled = draws.size() == target.draws.size() && Coverage(draws, &overlap) == 320.0 * 480.0 && !overlap &&
              std::all_of(draws.begin(), draws.end(), [](const Draw& d) { return d.contextColour == 0xFFFFFFFFu; });
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(settled) << "the visible tiles are rendered and shown fully opaque";
  EXPECT_GE(f.invalidations.calls, 1);
  // Each rendered tile holds one piece of the block at its place.
  NvxTilesContainer_pause(f.container);
  ASSERT_TRUE(NvxMutex_lock(f.container->mutex));
  int visible = 0;
  for (NvxTileList* list = f.container->cache->lists; list; list = list->next) {
    ASSERT_EQ(list->count, 1u);
    const NvxTileEntry& e = list->entries[0];
    if (!e.layer) continue;
    EXPECT_EQ(e.x % 128, 0u);
    EXPECT_EQ(e.offset % 128, 0u);
    // The content height of 1024 is exactly 8 rows of 128, so no tile is cut short at the end of
    // the page.
    EXPECT_EQ(e.height, 128u);
    EXPECT_EQ(e.renderedWidth, 320u);
    // The worker also renders ahead of the screen, so only pieces that begin inside it count:
    // columns at 0, 128 and 256 times rows at 0, 128, 256 and 384 make 12.
    if (e.x < 320 && e.offset < 480) visible++;
  }
  EXPECT_EQ(visible, 12);
  NvxMutex_unlock(f.container->mutex);
  EXPECT_GE(layer.workerSurfacesAcquired, 1);
}

TEST(TilesContainerTest, AForcedAreaIsRenderedAloneAndReportedDone) {
  Fixture f;
  FakeLayer layer;
  layer.words = {1024, 0, 0x80000000u};
  layer.giveWorkerSurface = true;
  // One tile's worth of the page, third row, without the layer being shown.
  NvxTileViewport area = VP(0, 256, 128, 128, 320, 320, 1280);
  // The layer is never given to setLayer, so the worker has no viewport of its own to fill and
  // this job is all its work. The area starts at 256 / 128 = row 2 and is one tile in size.
  NvxTilesContainer_setActiveLayer(f.container, &layer, layer.words.data() + 2, 1, 320, 1024, 0, &area);
  EXPECT_TRUE(WaitFor([&] {
    // The notice arrives only through the main run loop, which is this thread's, so the wait
    // itself has to turn it.
    sdk::RunLoop::main().runUntilIdle();
    return f.invalidations.forced == 1;
  }));
  EXPECT_EQ(f.invalidations.changed, 1);
  ASSERT_TRUE(NvxMutex_lock(f.container->mutex));
  EXPECT_EQ(f.monitor()->activeLayer, nullptr) << "the job is over";
  int pieces = 0;
  for (NvxTileList* list = f.container->cache->lists; list; list = list->next) {
    for (uint32_t i = 0; i < list->count; i++) {
      const NvxTileEntry& e = list->entries[i];
      if (!e.layer) continue;
      pieces++;
      EXPECT_EQ(e.x, 0u);
      EXPECT_EQ(e.offset, 256u);
      EXPECT_EQ(e.height, 128u);
    }
  }
  EXPECT_EQ(pieces, 1) << "only the forced area";
  NvxMutex_unlock(f.container->mutex);
}

TEST(TilesContainerTest, AFullBudgetEvictsTheOldestOnlyForTheFirstRange) {
  Fixture f;
  FakeLayer layer;
  layer.giveWorkerSurface = true;
  f.TakeOverWorker(&layer);
  NvxTileCache* cache = f.container->cache;
  // The row numbers and step counts below are worked out from a budget of 40, so a different one
  // stops the test here.
  ASSERT_EQ(cache->maxSurfaces, 40u);
  // The budget is spent on shown pieces far below the screen, the oldest at row 20.
  for (uint32_t row = 20; row < 60; row++) AddPiece(f.container, &layer, 0, row, true);
  ASSERT_EQ(cache->surfacesInUse, 40u);
  auto hasPiece = [&](uint32_t x, uint32_t offset) {
    for (const PieceState& p : Pieces(cache)) {
      if (p.x == x && p.offset == offset) return true;
    }
    return false;
  };
  // The visible range is the first: each of its twelve tiles takes the oldest surface.
  for (int i = 0; i < 12; i++) EXPECT_EQ(f.Step(), 1) << i;
  EXPECT_EQ(cache->surfacesInUse, 40u);
  for (uint32_t row = 0; row < 4; row++) {
    for (uint32_t column = 0; column < 3; column++) EXPECT_TRUE(hasPiece(column * 128, row * 128)) << row;
  }
  // Twelve evictions from the oldest on take rows 20 to 31, which leaves row 32 as the first
  // survivor.
  for (uint32_t row = 20; row < 32; row++) EXPECT_FALSE(hasPiece(0, row * 128)) << row;
  EXPECT_TRUE(hasPiece(0, 32 * 128));
  // Everything shown: the next ranges may not take a shown surface.
  for (NvxTileList* list = cache->lists; list; list = list->next) {
    // Also marks the twelve new tiles, which have not been painted to the screen; left unshown,
    // they could be given up for the next ranges.
    for (uint32_t i = 0; i < list->count; i++) list->entries[i].settledPrev = 1;
  }
  EXPECT_EQ(f.Step(), 2);
  EXPECT_FALSE(hasPiece(0, 4 * 128)) << "the row below the screen waits for room";
  EXPECT_EQ(cache->surfacesInUse, 40u);
}

// The layer whose page changes while the worker paints it, in the next test.
struct Interrupt {
  _NvxTilesContainer* container;
  FakeLayer* layer;
  // Lets only the first paint be interrupted; an update during every paint would have each tile
  // discarded in turn.
  int paints = 0;
};
// A global because refresh is a plain function pointer that receives nothing but the source.
Interrupt* gInterrupt = nullptr;

TEST(TilesContainerTest, AnUpdateWhileATileIsPaintedDiscardsThatTile) {
  Fixture f;
  FakeLayer layer;
  layer.giveWorkerSurface = true;
  Interrupt interrupt = {f.container, &layer};
  gInterrupt = &interrupt;
  // Reading the page for the paint is where the main thread's update lands.
  layer.workerSurface.refresh = [](VarkRenderSource*) {
    // This runs inside the step, on the same thread, at the point where the worker has let go of
    // the mutex. The update can therefore take the lock and cancel the tile as a real main thread
    // would.
    if (gInterrupt->paints++ == 0) {
      std::vector<uint32_t>& w = gInterrupt->layer->words;
      EXPECT_EQ(
          NvxTilesContainer_updateLayer(gInterrupt->container, gInterrupt->layer, w.data() + 2, 1, 1, 320, w[0], 0), 0);
    }
    return true;
  };
  f.TakeOverWorker(&layer);
  // The step asks to be run again at once even though its tile was dropped, since that tile is
  // still wanted.
  EXPECT_EQ(f.Step(), 1);
  EXPECT_EQ(interrupt.paints, 1);
  EXPECT_TRUE(Pieces(f.container->cache).empty()) << "the tile painted over the old content is dropped";
  // The step that drops the tile also clears the request; left set, it would discard the next tile
  // too.
  EXPECT_FALSE(f.monitor()->cancel);
  // The next step paints it again, and keeps it.
  EXPECT_EQ(f.Step(), 1);
  EXPECT_EQ(Pieces(f.container->cache).size(), 1u);
  // The pointer is to a local of this test and must not outlast it.
  gInterrupt = nullptr;
}

}  // namespace
