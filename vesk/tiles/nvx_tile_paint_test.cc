// Tile painting over a fake target that records its draws: which pieces are shown, at
// which alpha, what the page itself must fill, and that no pixel is drawn twice.
#include "vesk/tiles/nvx_tile_paint.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_thread.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/tiles/nvx_tile_cache.h"
#include "vesk/tiles/testing/nvx_tile_test_target.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeTicks() { return g_now; }

struct FakeImage {
  NvxImage head;
};

// The layer's area list: the content height and unscaled top, then the block words.
struct Areas {
  std::vector<uint32_t> words;
  const uint32_t* list() const { return words.data() + 2; }
  uint32_t count() const { return uint32_t(words.size() - 2); }
};

Areas OneBlock(uint32_t height) { return {{height, 0, NVX_TILE_AREA_BREAK}}; }

int gLayer = 0;
void* const kLayer = &gLayer;

struct Fixture {
  NvxGraphicsContext gc;
  _ThreadMutex* mutex = NvxMutex_createRecursive();
  NvxTileCache* cache = nullptr;
  RecordingTarget target;
  std::vector<FakeImage*> images;
  int frontAcquired = 0;
  // Whether the last Frame filled part of the visible page straight from the page.
  bool frontPainted = false;

  explicit Fixture(NvxTileAcquireSurface acquire = nullptr, NvxTileReleaseSurface release = nullptr) {
    NvxGraphicsContext_init(nullptr, &gc, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    gc.width = 320;
    gc.height = 480;
    gc.release = [](NvxGraphicsContext* c) { c->refCount--; };
    gc.prepareImage = [](NvxGraphicsContext*, NvxImage* image, int32_t) { return NvxImage_retain(image); };
    cache = NvxTileCache_create(&gc, mutex, acquire, release, FakeTicks);
    InitTarget(&target, 320, 480);
    g_now = 1000;
  }
  ~Fixture() {
    NvxTileCache_destroy(cache);
    NvxMutex_release(mutex);
    for (FakeImage* image : images) {
      EXPECT_EQ(image->head.refCount, 1);
      delete image;
    }
  }

  // One rendered tile list holding one piece of the single block.
  NvxImage* Tile(uint32_t column, uint32_t row, uint32_t zoom, bool stale = false, uint32_t height = 128) {
    auto* image = new FakeImage;
    image->head = {};
    image->head.width = image->head.height = 128;
    image->head.refCount = 1;
    image->head.release = [](NvxImage* i) { __atomic_sub_fetch(&i->refCount, 1, __ATOMIC_SEQ_CST); };
    image->head.isUsable = [](NvxImage*) { return true; };
    images.push_back(image);
    NvxTileCursor cursor = {};
    EXPECT_TRUE(NvxTileCache_newList(cache, 1, &cursor, &image->head));
    NvxTileEntry& e = cursor.list->entries[0];
    e.layer = kLayer;
    e.breakIndex = 0;
    e.x = column * 128;
    e.offset = row * 128;
    e.height = height;
    e.layoutWidth = 320;
    e.renderedWidth = zoom;
    e.stale = stale;
    EXPECT_TRUE(NvxTileCache_commitList(cache, &cursor));
    NvxTileCursor_end(&cursor);
    return &image->head;
  }

  // Every tile of the grid rows and columns given, at the zoom.
  void Grid(uint32_t columns, uint32_t rows, uint32_t zoom) {
    for (uint32_t r = 0; r < rows; r++) {
      for (uint32_t c = 0; c < columns; c++) Tile(c, r, zoom);
    }
  }

  // One frame: begin, paint the layer (the viewport at the zoom), end.
  bool Frame(const Areas& areas, NvxTileViewport viewport, uint32_t displayZoom, uint32_t tileZoom,
             uint32_t layoutWidth = 320) {
    target.draws.clear();
    NvxTileCache_beginPaint(cache);
    EXPECT_TRUE(NvxMutex_lock(mutex));
    frontPainted = !frontPainted;  // the paint must say, either way
    bool again =
        NvxTileCache_paintLayer(cache, &target.context, kLayer, 0, 0, &viewport, layoutWidth, areas.words[0],
                                areas.words[1], displayZoom, tileZoom, areas.list(), areas.count(), &frontPainted);
    EXPECT_TRUE(MutexFree()) << "the paint gives the mutex back";
    NvxTileCache_endPaint(cache);
    return again;
  }

  bool MutexFree() {
    std::atomic<bool> free{false};
    std::thread([&] {
      if (pthread_mutex_trylock(&mutex->mutex) == 0) {
        free = true;
        pthread_mutex_unlock(&mutex->mutex);
      }
    }).join();
    return free;
  }

  std::vector<Draw> ImageDraws() const {
    std::vector<Draw> out;
    for (const Draw& d : target.draws) {
      if (d.kind != Draw::kFill) out.push_back(d);
    }
    return out;
  }
};

NvxTileViewport Viewport(int32_t x, int32_t y, int32_t w, int32_t h, int32_t zoom) {
  NvxTileViewport v = {};
  v.x = x;
  v.y = y;
  v.width = w;
  v.height = h;
  v.zoomWidth = zoom;
  v.minWidth = 320;
  v.maxWidth = 1280;
  return v;
}

TEST(TilePaintTest, NothingToPaintFillsTheClipWhite) {
  struct Case {
    const char* name;
    uint32_t layoutWidth;
    uint32_t height;
    int32_t clipX;
  } cases[] = {
      {"no layout width", 0, 1024, 0},
      {"no height", 320, 0, 0},
      {"clip right of the layer", 320, 1024, 320},
  };
  for (const Case& c : cases) {
    Fixture f;
    NvxTileCache_setLayerCount(f.cache, 1);
    NvxTileCache_setLayer(f.cache, 0, kLayer);
    f.Grid(3, 4, 320);
    InitTarget(&f.target, 640, 480);
    f.target.context.setClip(&f.target.context, c.clipX, 10, 200, 100);
    Areas areas = OneBlock(c.height);
    EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320, c.layoutWidth)) << c.name;
    ASSERT_EQ(f.target.draws.size(), 1u) << c.name;
    const Draw& d = f.target.draws[0];
    EXPECT_EQ(d.kind, Draw::kFill) << c.name;
    EXPECT_EQ(d.colour, 0xFFFFFFFFu) << c.name;
    EXPECT_EQ(d.left, float(c.clipX)) << c.name;
    EXPECT_EQ(d.top, 10.0f) << c.name;
    EXPECT_EQ(d.right, float(c.clipX + 200)) << c.name;
    EXPECT_EQ(d.bottom, 110.0f) << c.name;
  }
}

TEST(TilePaintTest, APaintSaysWhetherVisiblePageWasLeftToTheQuickPaint) {
  struct Case {
    const char* name;
    uint32_t rows;  // of three tiles each, from the top
    uint32_t height;
    int32_t targetHeight;  // the viewport is 480 rows
    bool frontPainted;
  } cases[] = {
      {"every visible tile", 4, 1024, 480, false},
      {"no tile yet", 0, 1024, 480, true},
      {"the top half", 2, 1024, 480, true},
      // Only the viewport's tiles are rendered: a target a row taller waits for no more.
      {"every tile, a target reaching past the viewport", 4, 1024, 481, false},
      // The area below a page shorter than the target is not page.
      {"a short page all in tiles", 2, 200, 480, false},
      {"a short page without tiles", 0, 200, 480, true},
      {"an empty page", 0, 0, 480, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    NvxTileCache_setLayerCount(f.cache, 1);
    NvxTileCache_setLayer(f.cache, 0, kLayer);
    InitTarget(&f.target, 320, c.targetHeight);
    f.Grid(3, c.rows, 320);
    f.Frame(OneBlock(c.height), Viewport(0, 0, 320, 480, 320), 320, 320);
    EXPECT_EQ(f.frontPainted, c.frontPainted) << c.name;
  }
}

TEST(TilePaintTest, AJustResetSlotShowsTheViewportsPiecesAtOnceDrawingEachPixelOnce) {
  Fixture f;
  NvxTileCache_setLayerCount(f.cache, 1);
  NvxTileCache_setLayer(f.cache, 0, kLayer);
  f.Grid(3, 4, 320);
  // An older stale copy of the first tile lies under the fresh one.
  NvxTileCache_commitFade(f.cache);
  Areas areas = OneBlock(1024);
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
  std::vector<Draw> draws = f.ImageDraws();
  bool overlap = false;
  EXPECT_EQ(Coverage(draws, &overlap), 320.0 * 480.0);
  EXPECT_FALSE(overlap);
  for (const Draw& d : draws) {
    EXPECT_EQ(d.kind, Draw::kPart) << "pieces at the display zoom are copied 1:1";
    EXPECT_EQ(d.contextColour, 0xFFFFFFFFu) << "no fade";
    // Source rows and columns match the destination within the tile.
    EXPECT_EQ(d.sourceRight - d.sourceLeft, d.right - d.left);
    EXPECT_EQ(float(int32_t(d.left) % 128), d.sourceLeft);
    EXPECT_EQ(float(int32_t(d.top) % 128), d.sourceTop);
  }
  for (const Draw& d : f.target.draws) EXPECT_NE(d.kind, Draw::kFill) << "the tiles cover everything";
  EXPECT_EQ(f.cache->layers[0].settled.zoomWidth, 320u);
  EXPECT_EQ(f.cache->layers[0].incoming.zoomWidth, 0u);
  EXPECT_FALSE(f.cache->fadeRunning);
  EXPECT_FALSE(f.cache->layers[0].reset);
}

TEST(TilePaintTest, OverlappingPiecesAreDrawnOnlyWhereTheNewerLeavesRoom) {
  Fixture f;
  NvxTileCache_setLayerCount(f.cache, 1);
  NvxTileCache_setLayer(f.cache, 0, kLayer);
  // An older piece of column 0 that begins 64 rows lower than the newer one above it.
  NvxImage* older = f.Tile(0, 0, 320, false, 192);
  f.cache->lists->entries[0].offset = 64;
  NvxImage* newer = f.Tile(0, 0, 320);
  f.target.context.setClip(&f.target.context, 0, 0, 128, 256);
  Areas areas = OneBlock(1024);
  // With two slots the viewport's valid pieces are shown as they are.
  NvxTileCache_setLayerCount(f.cache, 2);
  f.Frame(areas, Viewport(0, 0, 128, 256, 320), 320, 320);
  std::vector<Draw> draws = f.ImageDraws();
  bool overlap = false;
  EXPECT_EQ(Coverage(draws, &overlap), 128.0 * 256.0);
  EXPECT_FALSE(overlap);
  double fromOlder = 0, fromNewer = 0;
  for (const Draw& d : draws) {
    double a = double(d.right - d.left) * double(d.bottom - d.top);
    (d.image == older ? fromOlder : fromNewer) += a;
    if (d.image == older) {
      EXPECT_EQ(d.sourceTop, d.top - 64) << "rows of the older piece start at its offset";
    }
  }
  EXPECT_EQ(fromNewer, 128.0 * 128.0);
  EXPECT_EQ(fromOlder, 128.0 * 128.0);
  EXPECT_NE(newer, older);
}

TEST(TilePaintTest, UncoveredPartsComeFromThePageOrWhiteWithoutAFrontSurface) {
  Fixture f;
  NvxTileCache_setLayerCount(f.cache, 1);
  NvxTileCache_setLayer(f.cache, 0, kLayer);
  f.Grid(3, 2, 320);  // rows 0-1 of a viewport four rows high
  Areas areas = OneBlock(1024);
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
  EXPECT_TRUE(f.frontPainted);
  // Not all of the viewport is there: nothing settles yet and the page fills it all.
  ASSERT_EQ(f.target.draws.size(), 1u);
  EXPECT_EQ(f.target.draws[0].kind, Draw::kFill);
  EXPECT_EQ(f.target.draws[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(f.target.draws[0].right, 320.0f);
  EXPECT_EQ(f.target.draws[0].bottom, 480.0f);

  // The rest arrives: the pieces fade in over the page and settle. Then the page scrolls
  // down by 100 rows over content no tile holds yet: the settled set keeps its pieces,
  // and only the strip below them is filled.
  for (uint32_t c = 0; c < 3; c++) f.Tile(c, 2, 320), f.Tile(c, 3, 320);
  EXPECT_TRUE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
  EXPECT_TRUE(f.frontPainted) << "the page shows through the fading pieces";
  g_now += 200;
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
  EXPECT_FALSE(f.frontPainted) << "settled";
  EXPECT_EQ(f.cache->layers[0].settled.zoomWidth, 320u);
  // The layer is drawn 100 rows higher in the target.
  f.target.draws.clear();
  NvxTileCache_beginPaint(f.cache);
  NvxMutex_lock(f.mutex);
  NvxTileViewport v = Viewport(0, 100, 320, 480, 320);
  bool strip = false;
  NvxTileCache_paintLayer(f.cache, &f.target.context, kLayer, 0, -100, &v, 320, 1024, 0, 320, 320, areas.list(),
                          areas.count(), &strip);
  NvxTileCache_endPaint(f.cache);
  EXPECT_TRUE(strip);
  std::vector<Draw> fills;
  for (const Draw& d : f.target.draws) {
    if (d.kind == Draw::kFill) fills.push_back(d);
  }
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].top, 380.0f) << "below the settled rows (480 in the layer)";
  EXPECT_EQ(fills[0].bottom, 480.0f);
  EXPECT_EQ(fills[0].left, 0.0f);
  EXPECT_EQ(fills[0].right, 320.0f);
  bool overlap = false;
  EXPECT_EQ(Coverage(f.ImageDraws(), &overlap), 320.0 * 380.0);
  EXPECT_FALSE(overlap);
}

TEST(TilePaintTest, NewZoomCrossFadesOverTheOldUntilTheFadeCommits) {
  Fixture f;
  NvxTileCache_setLayerCount(f.cache, 1);
  NvxTileCache_setLayer(f.cache, 0, kLayer);
  f.Grid(3, 4, 320);
  Areas areas = OneBlock(1024);
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));

  // Zoomed in twice: the viewport is the top-left quarter, and the tiles at zoom 640
  // that cover it (3 columns, 4 rows) arrive.
  f.Grid(3, 4, 640);
  NvxTileViewport zoomed = Viewport(0, 0, 320, 480, 640);
  g_now = 5000;
  EXPECT_TRUE(f.Frame(areas, zoomed, 640, 640)) << "the new pieces fade in";
  for (const Draw& d : f.ImageDraws()) {
    if (d.kind == Draw::kPart) {
      EXPECT_EQ(d.contextColour, 0x01FFFFFFu) << "no fade ran when the frame began";
    }
  }
  EXPECT_TRUE(f.cache->fadeRunning);
  EXPECT_EQ(f.cache->fadeStart, 5000u);

  struct Step {
    uint32_t elapsed;
    uint32_t alpha;
  } steps[] = {{0, 0}, {100, 156}, {163, 254}};
  for (const Step& s : steps) {
    g_now = 5000 + s.elapsed;
    EXPECT_TRUE(f.Frame(areas, zoomed, 640, 640)) << s.elapsed;
    bool sawOld = false, sawNew = false;
    for (const Draw& d : f.ImageDraws()) {
      if (d.kind == Draw::kScaled) {
        sawOld = true;
        EXPECT_EQ(d.contextColour, 0xFFFFFFFFu) << "settled pieces are opaque";
        EXPECT_EQ(d.sourceRight - d.sourceLeft, (d.right - d.left) / 2) << "old pieces are scaled up twice";
      } else {
        sawNew = true;
        EXPECT_EQ(d.contextColour, (s.alpha << 24) | 0xFFFFFFu) << s.elapsed;
      }
    }
    EXPECT_TRUE(sawOld) << s.elapsed;
    EXPECT_TRUE(sawNew) << s.elapsed;
  }

  g_now = 5000 + 164;
  EXPECT_FALSE(f.Frame(areas, zoomed, 640, 640)) << "the fade is committed";
  EXPECT_FALSE(f.frontPainted);
  EXPECT_FALSE(f.cache->fadeRunning);
  EXPECT_EQ(f.cache->layers[0].settled.zoomWidth, 640u);
  std::vector<Draw> draws = f.ImageDraws();
  bool overlap = false;
  EXPECT_EQ(Coverage(draws, &overlap), 320.0 * 480.0);
  EXPECT_FALSE(overlap);
  for (const Draw& d : draws) {
    EXPECT_EQ(d.kind, Draw::kPart);
    EXPECT_EQ(d.contextColour, 0xFFFFFFFFu);
  }
}

TEST(TilePaintTest, ALayerWithoutSlotShowsValidPiecesOrWhatWasShownBefore) {
  Fixture f;
  f.Grid(3, 4, 320);
  Areas areas = OneBlock(1024);
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
  bool overlap = false;
  EXPECT_EQ(Coverage(f.ImageDraws(), &overlap), 320.0 * 480.0);
  EXPECT_FALSE(overlap);
  // Asked for zoom 640 that no tile has: the pieces shown before are drawn scaled.
  f.target.context.setClip(&f.target.context, 0, 0, 320, 480);
  EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 640), 640, 640));
  std::vector<Draw> draws = f.ImageDraws();
  ASSERT_FALSE(draws.empty());
  for (const Draw& d : draws) EXPECT_EQ(d.kind, Draw::kScaled);
  EXPECT_EQ(Coverage(draws, &overlap), 320.0 * 480.0);
  EXPECT_FALSE(overlap);
}

// The page view's surfaces in the next test: pages with nothing received yet.
struct SurfaceLog {
  int acquired[2] = {0, 0};
  int released[2] = {0, 0};
  bool giveBack = true;
  bool mutexFreeAtBack = false;
  Fixture* fixture = nullptr;
  VarkRenderSource blank = {};
};
SurfaceLog* gSurfaces = nullptr;

void* AcquireBlank(void* layer, int32_t which) {
  EXPECT_EQ(layer, kLayer);
  gSurfaces->acquired[which]++;
  if (which == NVX_TILE_BACK_SURFACE) {
    gSurfaces->mutexFreeAtBack = gSurfaces->fixture->MutexFree();
    if (!gSurfaces->giveBack) return nullptr;
  }
  return &gSurfaces->blank;
}

void ReleaseBlank(void*, int32_t which) { gSurfaces->released[which]++; }

TEST(TilePaintTest, ThePageFillsUncoveredPartsAndItsHighlightsArePaintedWithoutTheLock) {
  for (bool giveBack : {true, false}) {
    SurfaceLog log;
    log.giveBack = giveBack;
    log.blank.pageWidth = 320;
    log.blank.refresh = [](VarkRenderSource*) { return true; };
    log.blank.finish = [](VarkRenderSource*) {};
    log.blank.hasDocument = [](VarkRenderSource*) { return false; };
    gSurfaces = &log;
    Fixture f(AcquireBlank, ReleaseBlank);
    log.fixture = &f;
    NvxTileCache_setLayerCount(f.cache, 1);
    NvxTileCache_setLayer(f.cache, 0, kLayer);
    Areas areas = OneBlock(1024);
    f.target.context.setClip(&f.target.context, 0, 0, 300, 200);
    EXPECT_FALSE(f.Frame(areas, Viewport(0, 0, 320, 480, 320), 320, 320));
    EXPECT_EQ(log.acquired[NVX_TILE_FRONT_SURFACE], 1);
    EXPECT_EQ(log.released[NVX_TILE_FRONT_SURFACE], 1);
    EXPECT_EQ(log.acquired[NVX_TILE_BACK_SURFACE], 1);
    EXPECT_EQ(log.released[NVX_TILE_BACK_SURFACE], giveBack ? 1 : 0) << "only a surface given is given back";
    EXPECT_TRUE(log.mutexFreeAtBack) << "the worker may run while the highlights are painted";
    // The page painter clears what it paints: the whole clip, once, in white.
    int whiteFills = 0;
    for (const Draw& d : f.target.draws) {
      if (d.kind == Draw::kFill && d.colour == 0xFFFFFFFFu) {
        whiteFills++;
        EXPECT_EQ(d.right, 300.0f);
        EXPECT_EQ(d.bottom, 200.0f);
      }
    }
    EXPECT_EQ(whiteFills, 1);
    EXPECT_TRUE(f.ImageDraws().empty());
    gSurfaces = nullptr;
  }
}

}  // namespace
