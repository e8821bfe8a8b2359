// NvxTileCache: the page content the tile worker has rendered ahead of time, as tile
// surfaces, from which the main thread paints a page view's visible area.
//
// Each rendered surface is a tile list: a column tileWidth wide holding one or more pieces
// (entries) stacked from its top. A piece is keyed by (layer, break index, offset below that
// break, column x, layout width, rendered width) instead of by its absolute page position,
// so that pieces survive when content above them changes height: only the pieces of the
// areas that changed become stale.
//
// Area lists: a layer's area list is an array of 32-bit words. A word with bit 31 set is a
// break, a vertical position (bits 0-23, layout units) where a piece may begin; bit 30
// tells two kinds of runs apart. Committing a fade needs the pieces' rectangles, hence the
// break positions, but the area lists belong to the renderer's layer records and may be
// replaced between paints. So each layer slot keeps its own copy of the area list (and
// unscaled top) that the last paint of that layer used, set through
// NvxTileCache_setLayerAreas; its buffer only grows, so a paint allocates nothing once the
// list has reached its size. A slot without a copy releases no stale piece on a fade
// commit: such pieces are dropped at the end of the next paint that does not draw them.
//
// The cache has no lock of its own: every function runs under the tiles container's
// recursive mutex, which the cache holds a reference to. A list held by a traversal cursor
// (iterators > 0) is never freed, so the worker may keep one while it paints unlocked.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;
struct NvxImage;
struct NvxRegion;
struct _ThreadMutex;

// A word of an area list with this bit set is a break.
constexpr uint32_t NVX_TILE_AREA_BREAK = 0x80000000u;
// Tells the two kinds of runs apart; a piece never spans a change of it.
constexpr uint32_t NVX_TILE_AREA_KIND = 0x40000000u;
// The vertical position of a break, layout units.
constexpr uint32_t NVX_TILE_AREA_POSITION = 0x00FFFFFFu;

// A set of tiles of one layer, kept by break positions so that it follows content moves.
// zoomWidth 0 means no set.
struct NvxTileSetDescriptor {
  uint32_t layoutWidth;
  uint32_t zoomWidth;
  uint32_t firstBreak, firstOffset;
  uint32_t lastBreak, lastOffset;
  int32_t left, right;
};

// One layer slot of the cache.
struct NvxTileLayer {
  void* layer;                    // identity only; null for a free slot
  NvxTileSetDescriptor viewport;  // the viewport of the last paint
  NvxTileSetDescriptor incoming;  // fading in
  NvxTileSetDescriptor settled;   // shown fully opaque
  uint8_t painted;                // painted since the last begin of a paint
  uint8_t reset;                  // the slot received a new layer
  // The area list and unscaled top of the last paint (see the file comment).
  uint32_t* areaWords;
  uint32_t areaCount, areaCapacity;
  uint32_t unscaledTop;
};

struct NvxTileEntry {
  void* layer;  // null for a released entry
  uint32_t breakIndex;
  uint32_t x;       // left edge at the rendered zoom, a multiple of tileWidth
  uint32_t offset;  // below the break, pixels at the rendered zoom
  uint32_t height;
  uint32_t layoutWidth;
  uint32_t renderedWidth;  // the layout width for a piece of the unscaled top
  uint8_t unscaled;        // lies in the unscaled top: valid at every zoom
  uint8_t stale;           // content under it changed; shown until replaced
  uint8_t settledPrev, settledNow, incomingPrev, incomingNow;
};

struct NvxTileList {
  NvxTileList** link;  // the pointer that points at this list; null when unlinked
  NvxTileList* next;
  uint32_t iterators;     // traversals holding this list
  NvxImage* surface;      // owned
  uint32_t count;         // entries
  uint32_t live;          // entries still in use
  NvxTileEntry* entries;  // stacked in the surface from its top
};

// which 0 is the layer's front surface (painted where no tile covers), 1 its back surface
// (painted above the tiles, null while the layer has none). Surfaces are the page view's
// own objects, opaque to the cache.
typedef void* (*NvxTileAcquireSurface)(void* layer, int32_t which);
typedef void (*NvxTileReleaseSurface)(void* layer, int32_t which);
typedef uint32_t (*NvxTileTickCount)(void);

struct NvxTileCache {
  uint32_t surfacesInUse;  // linked lists holding a surface
  uint32_t maxSurfaces;
  NvxGraphicsContext* graphicsContext;  // counted reference
  _ThreadMutex* mutex;                  // counted reference
  uint8_t paintActive;
  NvxTileList* lists;  // newest first
  uint32_t tileWidth, tileHeight;
  uint32_t layerCount, layerCapacity;
  NvxTileLayer* layers;
  NvxRegion* regions[3];  // work regions, reused by every paint
  uint8_t fadeEnabled;
  uint8_t fadeRunning;
  int32_t fadeAlpha;  // 1 when no fade runs
  uint32_t fadeStart;
  NvxTileAcquireSurface acquireSurface;
  NvxTileReleaseSurface releaseSurface;
  NvxTileTickCount tickCount;
  uint32_t overlayColour;
};

// A traversal over the chain of lists. Start from a zeroed cursor.
struct NvxTileCursor {
  NvxTileCache* cache;
  NvxTileList* list;
};

// The cache for the context's size: tiles of the smallest power of two at least
// min(width, height) / 3, and a budget of (2 * columns + 2) * (rows + 1) surfaces where
// columns and rows are the context's size in tiles, rounded up. Takes references to the
// context and the mutex. Without a tick counter the runtime's millisecond clock is used.
// Null without a context or mutex, or when memory runs out (nothing is kept).
NvxTileCache* NvxTileCache_create(NvxGraphicsContext* graphicsContext, _ThreadMutex* mutex,
                                  NvxTileAcquireSurface acquireSurface, NvxTileReleaseSurface releaseSurface,
                                  NvxTileTickCount tickCount);
// Clears, then releases the context, the regions, the slots and the mutex. Null is allowed.
void NvxTileCache_destroy(NvxTileCache* cache);
// Releases every surface (the lists' entry counts become 0), frees the lists no cursor
// holds, forgets every slot's incoming and settled sets and stops a fade.
void NvxTileCache_clear(NvxTileCache* cache);

// Empties the slots from n on and grows the table to n zeroed slots. False when memory
// runs out; then every slot is emptied and the count stays.
bool NvxTileCache_setLayerCount(NvxTileCache* cache, uint32_t n);
// Puts the layer in the slot: nothing when it is already there; else a fade in progress is
// committed first when the slot has an incoming set, and the slot starts afresh (no
// viewport, no settled set, reset flag set). False for a slot beyond the count.
bool NvxTileCache_setLayer(NvxTileCache* cache, uint32_t index, void* layer);
// The slot of the layer, or -1.
int32_t NvxTileCache_findLayer(const NvxTileCache* cache, const void* layer);
// Keeps a copy of the area list and unscaled top that a paint of the slot's layer uses.
// False when memory runs out (the slot then keeps no list).
bool NvxTileCache_setLayerAreas(NvxTileCache* cache, uint32_t index, const uint32_t* words, uint32_t count,
                                uint32_t unscaledTop);

// Frame a paint on the main thread. beginPaint clears the painted flags and works out the
// fade's alpha ((elapsed ms * 400) >> 8), committing the fade once that reaches 255.
// endPaint, when something was painted, moves every shown flag of the painted layers' (and
// unknown layers') pieces from now to previous, and drops stale pieces that were not drawn.
void NvxTileCache_beginPaint(NvxTileCache* cache);
void NvxTileCache_endPaint(NvxTileCache* cache);
// Makes every incoming set settled: joins the descriptors, releases stale pieces that the
// valid shown ones of the same rendered zoom cover, and marks incoming pieces settled.
// Stops the fade.
void NvxTileCache_commitFade(NvxTileCache* cache);

// A new unlinked list of `entries` zeroed entries (all counted live) whose surface is the
// context's prepareImage of the tile bitmap (no copy). The cursor lets go of what it held
// and holds the new list. False, with the cursor empty, when no surface or no memory.
bool NvxTileCache_newList(NvxTileCache* cache, uint32_t entries, NvxTileCursor* cursor, NvxImage* tileBitmap);
// Links the cursor's unlinked list at the head: older live entries with the same key hand
// their shown flags to the new entry and are released. Nothing happens (false) when the
// list's surface is not usable.
bool NvxTileCache_commitList(NvxTileCache* cache, NvxTileCursor* cursor);
// Releases the entry; the list's surface goes with its last live entry.
void NvxTileCache_releaseEntry(NvxTileCache* cache, NvxTileList* list, uint32_t index);
// Releases the surface of the cursor's list and with it all its entries (eviction).
void NvxTileCache_releaseListSurface(NvxTileCursor* cursor);

// Cursor moves: first takes the head, next the following list, end lets go. A list let go
// by its last cursor is freed when it is unlinked or has no live entry. Each answers the
// list now held (null at the end of the chain).
NvxTileList* NvxTileCursor_first(NvxTileCursor* cursor, NvxTileCache* cache);
NvxTileList* NvxTileCursor_next(NvxTileCursor* cursor);
void NvxTileCursor_end(NvxTileCursor* cursor);

// ---- geometry ----

// Rectangle by its edges, right and bottom exclusive.
struct NvxTileRect {
  int32_t left, top, right, bottom;
};

// A tile range, inclusive.
struct NvxTileRange {
  int32_t firstColumn, firstRow, lastColumn, lastRow;
};

// A layout position taken to zoom width `zoom` for a layer of layout width `layoutWidth`:
// unchanged at or above the unscaled top, else scaled from it. Unchanged for a zero layout
// width.
uint32_t NvxTileCache_mapY(uint32_t y, uint32_t zoom, uint32_t layoutWidth, uint32_t unscaledTop);

// The tiles covered by the viewport (x, y, width, height, given at zoom width
// viewportZoom) at zoom width `zoom`, for a layer of that layout width, content height
// (layout units) and unscaled top. Empty (all zero) without a layout width or viewport
// zoom.
NvxTileRange NvxTileCache_visibleRange(const NvxTileCache* cache, int32_t x, int32_t y, int32_t width, int32_t height,
                                       uint32_t viewportZoom, uint32_t zoom, uint32_t layoutWidth,
                                       uint32_t contentHeight, uint32_t unscaledTop);

// The rectangle given at zoom0 for layout width layoutWidth0 taken to zoom1 for
// layoutWidth1: edges scaled by zoom1 * layoutWidth0 / (layoutWidth1 * zoom0), left and
// top floored, right and bottom ceiled, vertical edges at or above the unscaled top kept
// and those below scaled from it; clamped to zoom1 and to the content height (layout units
// of layoutWidth1) at zoom1. Empty when any width is zero.
NvxTileRect NvxTileCache_mapRect(NvxTileRect rect, uint32_t zoom0, uint32_t layoutWidth0, uint32_t zoom1,
                                 uint32_t layoutWidth1, uint32_t contentHeight, uint32_t unscaledTop);

// The entry's rectangle in its layer at its rendered zoom, from the area list. False when
// the break index is outside the list or its word is not a break.
bool NvxTileCache_entryRect(const NvxTileCache* cache, const NvxTileEntry* entry, const uint32_t* areaWords,
                            uint32_t areaCount, uint32_t unscaledTop, NvxTileRect* out);
