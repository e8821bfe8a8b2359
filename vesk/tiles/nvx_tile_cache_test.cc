// The tile cache over a fake graphics context and fake images whose releases are counted:
// geometry, list life (commit by key, eviction, cursors), the end of a paint and the fade.
#include "vesk/tiles/nvx_tile_cache.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

// An image that can report itself unusable. The test keeps one reference on each, so a
// reference count of 1 means the cache has let go of it.
struct FakeImage {
  NvxImage head;
  bool usable = true;
};

FakeImage* AsFake(NvxImage* image) { return reinterpret_cast<FakeImage*>(image); }

void InitFake(FakeImage* fake) {
  fake->head = {};
  fake->head.width = fake->head.height = 256;
  fake->head.refCount = 1;
  fake->head.release = [](NvxImage* image) { __atomic_sub_fetch(&image->refCount, 1, __ATOMIC_SEQ_CST); };
  fake->head.isUsable = [](NvxImage* image) { return AsFake(image)->usable; };
}

struct FakeContext {
  NvxGraphicsContext context;
  bool failPrepare = false;
};

struct Fixture {
  FakeContext gc;
  _ThreadMutex* mutex = NvxMutex_createRecursive();
  NvxTileCache* cache = nullptr;
  std::vector<FakeImage*> images;
  int layerA = 0, layerB = 0;

  explicit Fixture(int32_t width = 320, int32_t height = 480) {
    NvxGraphicsContext_init(nullptr, &gc.context, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    gc.context.width = width;
    gc.context.height = height;
    gc.context.release = [](NvxGraphicsContext* c) { c->refCount--; };
    gc.context.prepareImage = [](NvxGraphicsContext* c, NvxImage* image, int32_t copy) -> NvxImage* {
      if (copy || reinterpret_cast<FakeContext*>(c)->failPrepare) return nullptr;
      return NvxImage_retain(image);
    };
    cache = NvxTileCache_create(&gc.context, mutex, nullptr, nullptr, FakeTicks);
  }
  ~Fixture() {
    NvxTileCache_destroy(cache);
    EXPECT_EQ(gc.context.refCount, 1);
    NvxMutex_release(mutex);
    for (FakeImage* image : images) {
      // Only the test's own reference is left on every surface.
      EXPECT_EQ(image->head.refCount, 1);
      delete image;
    }
  }

  FakeImage* NewImage() {
    auto* image = new FakeImage;
    InitFake(image);
    images.push_back(image);
    return image;
  }

  // Renders a list of the given pieces and commits it; the list is returned unheld.
  NvxTileList* Commit(const std::vector<NvxTileEntry>& pieces, bool usable = true) {
    NvxTileCursor cursor = {};
    FakeImage* image = NewImage();
    image->usable = usable;
    EXPECT_TRUE(NvxTileCache_newList(cache, uint32_t(pieces.size()), &cursor, &image->head));
    NvxTileList* list = cursor.list;
    for (size_t i = 0; i < pieces.size(); i++) list->entries[i] = pieces[i];
    bool committed = NvxTileCache_commitList(cache, &cursor);
    EXPECT_EQ(committed, usable);
    NvxTileCursor_end(&cursor);
    return committed ? list : nullptr;
  }
};

NvxTileEntry Piece(void* layer, uint32_t breakIndex, uint32_t x, uint32_t offset, uint32_t height,
                   uint32_t rendered = 320, uint32_t layout = 320) {
  NvxTileEntry e = {};
  e.layer = layer;
  e.breakIndex = breakIndex;
  e.x = x;
  e.offset = offset;
  e.height = height;
  e.layoutWidth = layout;
  e.renderedWidth = rendered;
  return e;
}

int ListCount(const NvxTileCache* cache) {
  int n = 0;
  for (NvxTileList* l = cache->lists; l; l = l->next) n++;
  return n;
}

TEST(TileCacheTest, TileSizeAndBudgetFollowTheScreen) {
  struct Case {
    int32_t width, height;
    uint32_t tile, budget;
  } cases[] = {
      {320, 480, 128, 40}, {768, 1024, 256, 40}, {1024, 768, 256, 40}, {480, 320, 128, 40}, {3, 3, 1, 32}, {0, 0, 1, 2},
  };
  for (const Case& c : cases) {
    Fixture f(c.width, c.height);
    ASSERT_NE(f.cache, nullptr);
    EXPECT_EQ(f.cache->tileWidth, c.tile) << c.width << "x" << c.height;
    EXPECT_EQ(f.cache->tileHeight, c.tile);
    EXPECT_EQ(f.cache->maxSurfaces, c.budget) << c.width << "x" << c.height;
    EXPECT_EQ(f.gc.context.refCount, 2);
    EXPECT_EQ(f.cache->fadeAlpha, 1);
    EXPECT_EQ(f.cache->overlayColour, 0x5509A0FFu);
  }
  Fixture f;
  EXPECT_EQ(NvxTileCache_create(nullptr, f.mutex, nullptr, nullptr, FakeTicks), nullptr);
  EXPECT_EQ(NvxTileCache_create(&f.gc.context, nullptr, nullptr, nullptr, FakeTicks), nullptr);
}

TEST(TileCacheTest, ListWithoutSurfaceIsNotMadeOrCommitted) {
  Fixture f;
  NvxTileCursor cursor = {};
  f.gc.failPrepare = true;
  FakeImage* bitmap = f.NewImage();
  EXPECT_FALSE(NvxTileCache_newList(f.cache, 1, &cursor, &bitmap->head));
  EXPECT_EQ(cursor.list, nullptr);
  EXPECT_FALSE(NvxTileCache_commitList(f.cache, &cursor));

  // A surface that is not ready is not linked; ending the cursor frees it.
  f.gc.failPrepare = false;
  EXPECT_EQ(f.Commit({Piece(&f.layerA, 0, 0, 0, 10)}, /*usable=*/false), nullptr);
  EXPECT_EQ(f.cache->lists, nullptr);
  EXPECT_EQ(f.cache->surfacesInUse, 0u);
  EXPECT_EQ(f.images.back()->head.refCount, 1);
}

TEST(TileCacheTest, CommitHandsShownFlagsToTheSameKeyAndFreesEmptiedLists) {
  Fixture f;
  NvxTileEntry shown = Piece(&f.layerA, 3, 128, 20, 40);
  shown.settledPrev = 1;
  shown.incomingNow = 1;
  NvxTileList* old = f.Commit({shown, Piece(&f.layerA, 4, 0, 0, 50)});
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(f.cache->surfacesInUse, 1u);

  // Same key: replaced. Differs only in offset, height, layer or width: kept.
  NvxTileList* fresh = f.Commit({Piece(&f.layerA, 3, 128, 20, 40), Piece(&f.layerA, 4, 0, 1, 50),
                                 Piece(&f.layerB, 4, 0, 0, 50), Piece(&f.layerA, 4, 0, 0, 50, 640)});
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->entries[0].settledPrev, 1);
  EXPECT_EQ(fresh->entries[0].incomingNow, 1);
  EXPECT_EQ(old->entries[0].layer, nullptr);
  EXPECT_EQ(old->live, 1u);
  EXPECT_EQ(f.cache->surfacesInUse, 2u);
  EXPECT_EQ(f.cache->lists, fresh);

  // The old list's last live piece is replaced: its surface goes and the list is freed.
  FakeImage* oldImage = f.images[0];
  f.Commit({Piece(&f.layerA, 4, 0, 0, 50)});
  EXPECT_EQ(oldImage->head.refCount, 1);
  EXPECT_EQ(ListCount(f.cache), 2);
  EXPECT_EQ(f.cache->surfacesInUse, 2u);
}

TEST(TileCacheTest, PieceFollowsItsBreakWhenContentIsInsertedAbove) {
  Fixture f;
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 1));
  ASSERT_TRUE(NvxTileCache_setLayer(f.cache, 0, &f.layerA));
  NvxTileEntry piece = Piece(&f.layerA, 2, 128, 30, 60, 640, 320);
  NvxTileList* list = f.Commit({piece});
  ASSERT_NE(list, nullptr);

  uint32_t before[] = {NVX_TILE_AREA_BREAK | 0, 7, NVX_TILE_AREA_BREAK | 100};
  NvxTileRect r;
  EXPECT_FALSE(NvxTileCache_entryRect(f.cache, &piece, before, 2, 0, &r));  // index outside
  before[2] = 100;
  EXPECT_FALSE(NvxTileCache_entryRect(f.cache, &piece, before, 3, 0, &r));  // not a break
  before[2] = NVX_TILE_AREA_BREAK | 100;
  ASSERT_TRUE(NvxTileCache_entryRect(f.cache, &piece, before, 3, 0, &r));
  EXPECT_EQ(r.left, 128);
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.top, 230);  // 100 doubled, then 30 below
  EXPECT_EQ(r.bottom, 290);

  // 50 layout units inserted above the break: the same key now lies lower, and a newly
  // rendered piece for the changed area above does not displace it.
  uint32_t after[] = {NVX_TILE_AREA_BREAK | 0, 7, NVX_TILE_AREA_BREAK | 150};
  ASSERT_TRUE(NvxTileCache_entryRect(f.cache, &piece, after, 3, 0, &r));
  EXPECT_EQ(r.top, 330);
  f.Commit({Piece(&f.layerA, 0, 128, 0, 300, 640, 320)});
  EXPECT_EQ(list->entries[0].layer, &f.layerA);
  EXPECT_EQ(list->live, 1u);
}

TEST(TileCacheTest, CursorHeldListsAreFreedOnlyWhenLetGo) {
  Fixture f;
  NvxTileList* older = f.Commit({Piece(&f.layerA, 0, 0, 0, 10)});
  NvxTileList* newer = f.Commit({Piece(&f.layerA, 1, 0, 0, 10)});
  FakeImage* olderImage = f.images[0];

  NvxTileCursor walk = {};
  EXPECT_EQ(NvxTileCursor_first(&walk, f.cache), newer);
  EXPECT_EQ(newer->iterators, 1u);
  EXPECT_EQ(NvxTileCursor_next(&walk), older);
  EXPECT_EQ(newer->iterators, 0u);
  EXPECT_EQ(older->iterators, 1u);

  // Eviction of the held list: its surface goes at once, the record stays while held.
  NvxTileCache_releaseListSurface(&walk);
  EXPECT_EQ(olderImage->head.refCount, 1);
  EXPECT_EQ(f.cache->surfacesInUse, 1u);
  EXPECT_EQ(older->live, 0u);
  // A commit passing the empty held list leaves it alone.
  f.Commit({Piece(&f.layerA, 2, 0, 0, 10)});
  EXPECT_EQ(ListCount(f.cache), 3);
  EXPECT_EQ(NvxTileCursor_next(&walk), nullptr);  // freed here (ASan checks the rest)
  EXPECT_EQ(ListCount(f.cache), 2);

  // Clear keeps held lists, without surfaces, until their cursor ends; it also forgets the
  // shown sets and stops a fade.
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 1));
  NvxTileCache_setLayer(f.cache, 0, &f.layerA);
  f.cache->layers[0].settled = {320, 320, 0, 0, 1, 0, 0, 128};
  f.cache->layers[0].incoming = {320, 640, 0, 0, 1, 0, 0, 128};
  f.cache->fadeRunning = 1;
  f.cache->fadeAlpha = 90;
  NvxTileCursor hold = {};
  NvxTileCursor_first(&hold, f.cache);
  NvxTileCache_clear(f.cache);
  EXPECT_EQ(f.cache->layers[0].settled.zoomWidth, 0u);
  EXPECT_EQ(f.cache->layers[0].incoming.zoomWidth, 0u);
  EXPECT_EQ(f.cache->layers[0].layer, &f.layerA);
  EXPECT_EQ(f.cache->fadeRunning, 0);
  EXPECT_EQ(f.cache->fadeAlpha, 1);
  EXPECT_EQ(f.cache->surfacesInUse, 0u);
  EXPECT_EQ(ListCount(f.cache), 1);
  EXPECT_EQ(hold.list->count, 0u);
  NvxTileCursor_end(&hold);
  EXPECT_EQ(f.cache->lists, nullptr);
}

TEST(TileCacheTest, EndOfPaintDropsStalePiecesThatWereNotDrawn) {
  Fixture f;
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 2));
  NvxTileCache_setLayer(f.cache, 0, &f.layerA);
  NvxTileCache_setLayer(f.cache, 1, &f.layerB);
  NvxTileEntry drawnStale = Piece(&f.layerA, 0, 0, 0, 10);
  drawnStale.stale = 1;
  drawnStale.settledNow = 1;
  NvxTileEntry hiddenStale = Piece(&f.layerA, 1, 0, 0, 10);
  hiddenStale.stale = 1;
  hiddenStale.settledPrev = 1;
  NvxTileEntry hiddenValid = Piece(&f.layerA, 2, 0, 0, 10);
  hiddenValid.incomingPrev = 1;
  NvxTileEntry otherLayerStale = Piece(&f.layerB, 0, 0, 0, 10);
  otherLayerStale.stale = 1;
  NvxTileList* list = f.Commit({drawnStale, hiddenStale, hiddenValid, otherLayerStale});

  // Nothing painted since the begin: the end changes nothing.
  NvxTileCache_beginPaint(f.cache);
  NvxTileCache_endPaint(f.cache);
  EXPECT_EQ(list->live, 4u);
  EXPECT_EQ(list->entries[0].settledNow, 1);

  NvxTileCache_beginPaint(f.cache);
  f.cache->paintActive = 1;
  f.cache->layers[0].painted = 1;
  NvxTileCache_endPaint(f.cache);
  EXPECT_EQ(list->entries[0].layer, &f.layerA);
  EXPECT_EQ(list->entries[0].settledPrev, 1);
  EXPECT_EQ(list->entries[0].settledNow, 0);
  EXPECT_EQ(list->entries[1].layer, nullptr);
  EXPECT_EQ(list->entries[2].layer, &f.layerA);
  EXPECT_EQ(list->entries[2].incomingPrev, 0);
  EXPECT_EQ(list->entries[3].layer, &f.layerB);  // its layer was not painted
  EXPECT_EQ(list->live, 3u);

  // A layer the cache no longer knows is swept as painted.
  NvxTileCache_setLayerCount(f.cache, 1);
  NvxTileCache_beginPaint(f.cache);
  f.cache->paintActive = 1;
  NvxTileCache_endPaint(f.cache);
  EXPECT_EQ(list->entries[3].layer, nullptr);
}

TEST(TileCacheTest, FadeAlphaRisesAndCommitsAfter163Milliseconds) {
  Fixture f;
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 1));
  NvxTileCache_setLayer(f.cache, 0, &f.layerA);
  struct Case {
    uint32_t elapsed;
    int32_t alpha;
    bool running;
  } cases[] = {{0, 0, true}, {100, 156, true}, {163, 254, true}, {164, 1, false}, {100000, 1, false}};
  for (const Case& c : cases) {
    g_now = 5000;
    f.cache->fadeRunning = 1;
    f.cache->fadeStart = g_now - c.elapsed;
    f.cache->layers[0].incoming = {320, 640, 1, 0, 2, 0, 0, 256};
    NvxTileCache_beginPaint(f.cache);
    EXPECT_EQ(f.cache->fadeAlpha, c.alpha) << c.elapsed;
    EXPECT_EQ(f.cache->fadeRunning != 0, c.running) << c.elapsed;
    EXPECT_EQ(f.cache->layers[0].incoming.zoomWidth == 0, !c.running) << c.elapsed;
  }
  // The tick counter wrapping during a fade does not end it early.
  f.cache->fadeRunning = 1;
  f.cache->fadeStart = 0xFFFFFFF0u;
  g_now = 0x10;
  f.cache->layers[0].incoming.zoomWidth = 640;
  NvxTileCache_beginPaint(f.cache);
  EXPECT_EQ(f.cache->fadeAlpha, (32 * 400) >> 8);
}

TEST(TileCacheTest, CommittedFadeJoinsSetsAndReleasesCoveredStalePieces) {
  Fixture f;
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 1));
  NvxTileCache_setLayer(f.cache, 0, &f.layerA);
  NvxTileLayer& slot = f.cache->layers[0];
  slot.settled = {320, 640, 2, 10, 5, 0, 128, 256};
  slot.incoming = {320, 640, 1, 40, 5, 30, 0, 128};
  uint32_t areas[] = {NVX_TILE_AREA_BREAK | 0, NVX_TILE_AREA_BREAK | 100, NVX_TILE_AREA_BREAK | 200};
  ASSERT_TRUE(NvxTileCache_setLayerAreas(f.cache, 0, areas, 3, 0));

  NvxTileEntry incoming = Piece(&f.layerA, 1, 0, 0, 128, 640);  // 200-328 at 640
  incoming.incomingPrev = 1;
  NvxTileEntry covered = Piece(&f.layerA, 1, 0, 20, 60, 640);  // inside it
  covered.stale = 1;
  covered.settledPrev = 1;
  NvxTileEntry overhanging = Piece(&f.layerA, 2, 0, 0, 200, 640);  // 400-600: not covered
  overhanging.stale = 1;
  NvxTileEntry otherZoom = Piece(&f.layerA, 1, 0, 0, 60, 320);  // 100-160 at 320
  otherZoom.stale = 1;
  NvxTileEntry validShown = Piece(&f.layerA, 2, 128, 0, 100, 640);  // 400-500 in the next column
  validShown.settledPrev = 1;
  NvxTileEntry underValid = Piece(&f.layerA, 2, 128, 10, 50, 640);
  underValid.stale = 1;
  NvxTileEntry staleShown = Piece(&f.layerA, 1, 128, 0, 100, 640);  // shown but stale: covers nothing
  staleShown.stale = 1;
  staleShown.settledPrev = 1;
  NvxTileEntry underStale = Piece(&f.layerA, 1, 128, 10, 20, 640);
  underStale.stale = 1;
  NvxTileList* list =
      f.Commit({incoming, covered, overhanging, otherZoom, validShown, underValid, staleShown, underStale});
  f.cache->fadeRunning = 1;

  NvxTileCache_commitFade(f.cache);
  EXPECT_EQ(slot.incoming.zoomWidth, 0u);
  EXPECT_EQ(slot.settled.left, 0);
  EXPECT_EQ(slot.settled.right, 256);
  EXPECT_EQ(slot.settled.firstBreak, 1u);
  EXPECT_EQ(slot.settled.firstOffset, 40u);
  EXPECT_EQ(slot.settled.lastBreak, 5u);
  EXPECT_EQ(slot.settled.lastOffset, 30u);
  EXPECT_EQ(list->entries[0].settledPrev, 1);
  EXPECT_EQ(list->entries[0].incomingPrev, 0);
  EXPECT_EQ(list->entries[1].layer, nullptr);
  EXPECT_EQ(list->entries[2].layer, &f.layerA);
  EXPECT_EQ(list->entries[3].layer, &f.layerA);
  EXPECT_EQ(list->entries[4].layer, &f.layerA);
  EXPECT_EQ(list->entries[5].layer, nullptr);
  EXPECT_EQ(list->entries[6].layer, &f.layerA);
  EXPECT_EQ(list->entries[7].layer, &f.layerA);
  EXPECT_EQ(f.cache->fadeRunning, 0);

  // Another zoom replaces the settled set.
  slot.incoming = {320, 960, 0, 0, 1, 0, 0, 128};
  NvxTileCache_commitFade(f.cache);
  EXPECT_EQ(slot.settled.zoomWidth, 960u);
  EXPECT_EQ(slot.settled.right, 128);
}

TEST(TileCacheTest, LayerSlots) {
  Fixture f;
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 2));
  EXPECT_FALSE(NvxTileCache_setLayer(f.cache, 2, &f.layerA));
  ASSERT_TRUE(NvxTileCache_setLayer(f.cache, 1, &f.layerA));
  NvxTileLayer* slot = &f.cache->layers[1];
  EXPECT_EQ(slot->reset, 1);
  EXPECT_EQ(NvxTileCache_findLayer(f.cache, &f.layerA), 1);
  EXPECT_EQ(NvxTileCache_findLayer(f.cache, &f.layerB), -1);

  // Setting the same layer again keeps the slot's state.
  slot->reset = 0;
  slot->settled = {320, 320, 0, 0, 1, 0, 0, 128};
  NvxTileCache_setLayer(f.cache, 1, &f.layerA);
  EXPECT_EQ(slot->reset, 0);
  EXPECT_EQ(slot->settled.zoomWidth, 320u);

  // Another layer commits the fade of the slot's incoming set and starts afresh.
  slot->incoming = {320, 640, 0, 0, 1, 0, 0, 128};
  f.cache->fadeRunning = 1;
  NvxTileCache_setLayer(f.cache, 1, &f.layerB);
  EXPECT_EQ(f.cache->fadeRunning, 0);
  EXPECT_EQ(slot->incoming.zoomWidth, 0u);
  EXPECT_EQ(slot->settled.zoomWidth, 0u);
  EXPECT_EQ(slot->reset, 1);
  EXPECT_EQ(slot->layer, &f.layerB);

  // Shrinking empties the slots past the count; growing again gives empty ones.
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 1));
  ASSERT_TRUE(NvxTileCache_setLayerCount(f.cache, 3));
  EXPECT_EQ(f.cache->layers[1].layer, nullptr);
  EXPECT_EQ(f.cache->layers[2].layer, nullptr);
}

TEST(TileCacheTest, VisibleTileRange) {
  Fixture f;  // 128-pixel tiles
  struct Case {
    int32_t x, y, w, h;
    uint32_t viewportZoom, zoom, layoutWidth, contentHeight, unscaledTop;
    NvxTileRange want;
  } cases[] = {
      {0, 0, 320, 480, 320, 320, 320, 2000, 0, {0, 0, 2, 3}},
      {-50, -50, 100, 100, 320, 320, 320, 2000, 0, {0, 0, 0, 0}},     // above and left of the page
      {200, 1900, 320, 480, 320, 320, 320, 2000, 0, {1, 14, 2, 15}},  // cut at the page's edges
      {0, 0, 320, 480, 320, 640, 320, 2000, 0, {0, 0, 4, 7}},         // viewport doubled
      {0, 100, 320, 100, 320, 640, 320, 2000, 100, {0, 0, 4, 2}},     // scaled below the unscaled top
      {0, 0, 320, 480, 320, 320, 0, 2000, 0, {0, 0, 0, 0}},           // no layout width
  };
  for (const Case& c : cases) {
    NvxTileRange r = NvxTileCache_visibleRange(f.cache, c.x, c.y, c.w, c.h, c.viewportZoom, c.zoom, c.layoutWidth,
                                               c.contentHeight, c.unscaledTop);
    EXPECT_EQ(r.firstColumn, c.want.firstColumn) << c.x << "," << c.y;
    EXPECT_EQ(r.firstRow, c.want.firstRow) << c.x << "," << c.y;
    EXPECT_EQ(r.lastColumn, c.want.lastColumn) << c.x << "," << c.y;
    EXPECT_EQ(r.lastRow, c.want.lastRow) << c.x << "," << c.y;
  }
}

TEST(TileCacheTest, RectangleMappingBetweenZooms) {
  struct Case {
    NvxTileRect in;
    uint32_t zoom0, layout0, zoom1, layout1, height, top;
    NvxTileRect want;
  } cases[] = {
      {{10, 10, 101, 101}, 320, 320, 640, 320, 1000, 0, {20, 20, 202, 202}},
      {{10, 10, 101, 101}, 640, 320, 320, 320, 1000, 0, {5, 5, 51, 51}},      // floor and ceiling
      {{0, 50, 100, 150}, 320, 320, 640, 320, 1000, 100, {0, 50, 200, 200}},  // unscaled top kept
      {{0, 0, 400, 3000}, 320, 320, 320, 320, 1000, 0, {0, 0, 320, 1000}},    // clamped to the page
      {{10, 10, 100, 100}, 320, 320, 640, 640, 1000, 0, {10, 10, 100, 100}},  // same factor
      {{10, 10, 100, 100}, 0, 320, 640, 320, 1000, 0, {0, 0, 0, 0}},          // a zero width
      {{10, 10, 100, 100}, 320, 320, 640, 0, 1000, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    NvxTileRect r = NvxTileCache_mapRect(c.in, c.zoom0, c.layout0, c.zoom1, c.layout1, c.height, c.top);
    EXPECT_EQ(r.left, c.want.left) << c.zoom0 << "->" << c.zoom1;
    EXPECT_EQ(r.top, c.want.top) << c.zoom0 << "->" << c.zoom1;
    EXPECT_EQ(r.right, c.want.right) << c.zoom0 << "->" << c.zoom1;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.zoom0 << "->" << c.zoom1;
  }
  EXPECT_EQ(NvxTileCache_mapY(50, 640, 320, 100), 50u);
  EXPECT_EQ(NvxTileCache_mapY(150, 640, 320, 100), 200u);
  EXPECT_EQ(NvxTileCache_mapY(100000, 100000, 1000, 0), 10000000u);  // the product needs 64 bits
}

}  // namespace
