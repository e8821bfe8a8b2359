// VarkPageView: what the tile renderer knows as a layer. It holds the page model of one
// document engine with the engine's form state, find index and text selection, keeps the
// viewport (visible rectangle, zoom width, motion) and the fold offsets of the page's
// content blocks, and owns four render sources that the renderer and the Vark view paint
// from. Page events become invalidations of the renderer's layer.
//
// The view is a reference-counted object of the runtime's object model. Its class table
// has, after the object model's first four slots (release, finalize, retain,
// unsupported), the slots of VarkPageViewClassSlot. Its record begins with the part that
// holds the page and its components (VarkPageViewBase); the rest is the renderer's side.
// Callers use the typed calls below, which go through the table.
//
// Driven on the main thread. The renderer's worker reads the view only through the worker
// surface and the viewport state, both taken through the tiles container's functions under
// its lock; the render sources take the runtime's global mutex when they attach.
#pragma once

#include <cstdint>

#include "vesk/page/vark_block_map.h"
#include "vesk/tiles/nvx_tile_layer.h"

struct NvxLruCache;
struct NvxPairVector;
struct VarkFindInPage;
struct VarkFormState;
struct VarkPage;
struct VarkRenderSource;
struct _NvxTextSelection;
struct _NvxTilesContainer;

// Class table slots (the render sources read slots 5 and 7 as well).
enum VarkPageViewClassSlot : int32_t {
  VARK_VIEW_SLOT_SET_COMPONENT = 4,          // int (view, type, void* object)
  VARK_VIEW_SLOT_GET_COMPONENT = 5,          // int (view, type, void** out)
  VARK_VIEW_SLOT_SET_PAGE = 6,               // int (view, VarkPage*)
  VARK_VIEW_SLOT_GET_PAGE = 7,               // VarkPage* (view)
  VARK_VIEW_SLOT_SHOW_LAYER = 8,             // void (view)
  VARK_VIEW_SLOT_SET_ZOOM_WIDTH = 9,         // void (view, width)
  VARK_VIEW_SLOT_TRIM_IMAGES = 10,           // void (view, flag)
  VARK_VIEW_SLOT_SET_MOTION = 11,            // void (view, const VarkMotion*)
  VARK_VIEW_SLOT_SET_EXTRA_FLAG = 12,        // void (view, byte)
  VARK_VIEW_SLOT_SET_TARGET_RECTS = 13,      // int (view, offsets, rects, count, zoom width)
  VARK_VIEW_SLOT_GET_TARGET_RECTS = 14,      // const VarkRect* (view, int32_t* count)
  VARK_VIEW_SLOT_SET_FOLD_OFFSETS = 15,      // int (view, offsets, count, force)
  VARK_VIEW_SLOT_GET_FOLD_OFFSETS = 16,      // const uint32_t* (view)
  VARK_VIEW_SLOT_NODE_TOUCHES_TARGETS = 17,  // bool (view, position)
  VARK_VIEW_SLOT_SPARE_1 = 18,               // int (view): 0
  VARK_VIEW_SLOT_SPARE_2 = 19,               // int (view): 3
  VARK_VIEW_SLOT_COUNT = 20,
};

// Component types of setComponent and getComponent (0, 1, 2, 3 and 5 are those of
// VarkPageViewComponent in vark_render_source.h).
enum VarkPageViewComponentType : int32_t {
  VARK_VIEW_COMPONENT_FORM_STATE = 0,
  VARK_VIEW_COMPONENT_FIND_INDEX = 1,
  VARK_VIEW_COMPONENT_TEXT_SELECTION = 2,
  VARK_VIEW_COMPONENT_OVERLAY = 3,
  VARK_VIEW_COMPONENT_OVERLAY_COUNT = 4,  // set only: +1 for a non-null object, -1 for null
  VARK_VIEW_COMPONENT_IMAGE_CACHE = 5,    // get only
  VARK_VIEW_COMPONENT_REMOVE_LAYER = 6,   // set only: leaves the tiles container
};

// Kinds of VarkPageView_create.
enum VarkPageViewKind : int32_t {
  VARK_VIEW_KIND_PAGE = 0,
  VARK_VIEW_KIND_PAGE_ALT = 3,
};

// What setMotion takes: the three motion bytes and, for the view's own class, the target
// rectangles of a running zoom or scroll and the zoom width they lead to.
struct VarkMotion {
  uint8_t visibleFirst, tracking, zooming;
  const VarkRect* targets;
  int32_t targetCount;
  int32_t targetZoomWidth;
};

// Flags of an image state that any zoom or new target makes stale.
inline constexpr uint32_t VARK_IMAGE_STATE_STALE_BITS = 0x1 | 0x4;

struct VarkPageViewBase {
  int32_t refCount;              // atomic, the object model's
  VarkPage* page;                // retained
  VarkFormState* formState;      // component 0, retained
  _NvxTextSelection* selection;  // component 2, retained
  VarkFindInPage* findIndex;     // component 1, retained
  void* overlay;                 // component 3
  NvxLruCache* imageCache;       // component 5, the runtime's global cache
  VarkRect* targetRects;         // page rectangles
  int32_t targetCount, targetRoom;
  NvxPairVector* imageStates;
  uint8_t visibleFirst, tracking, zooming;
  uint8_t extraFlag;
  // The fold offsets copy: foldWords holds the two header words and then the block words;
  // foldOffsets points at the first block word.
  uint32_t* foldWords;
  uint32_t* foldOffsets;
  int32_t foldCount;  // blocks
  int32_t foldRoom;   // block words foldWords has room for
};

struct VarkPageView {
  VarkPageViewBase base;
  int32_t lowerWidthLimit, upperWidthLimit;
  int32_t limitsLayoutWidth;  // the layout width the limits belong to; 1 follows the zoom
  int32_t zoomWidth;          // the width in pixels at which the page is shown
  int32_t targetZoomWidth;
  VarkRect targetBox;
  int32_t scrollX, scrollY, visibleWidth, visibleHeight;
  VarkRect dirty;  // changed page area not yet handed to the renderer
  _NvxTilesContainer* tiles;
  NvxTileViewport viewport;  // the copy last given to the renderer
  int32_t lastDx, lastDy;
  VarkRenderSource* workerSource;
  VarkRenderSource* frontSource;
  VarkRenderSource* paintSource;
  VarkRenderSource* backSource;
  int32_t backUses, paintUses;
  int32_t overlayCount;
};

// ---- Creation ----

// A view of kind 0 or 3 (other kinds: 3) with a page of its own, width limits following
// the zoom, zoom width 1, the runtime's tiles container (none when the runtime has none)
// and four render sources. 0; 4 without out; 2 without memory (nothing left).
int VarkPageView_create(VarkPageView** out, int32_t kind);
void VarkPageView_retain(VarkPageView* view);
// The last release removes the page listener, destroys the render sources and releases
// the page, components, arrays and image states. Null is allowed.
void VarkPageView_release(VarkPageView* view);

// ---- The class table's behaviour, called through the view's class ----

// Type 0 form state, 1 find index, 2 text selection (the new one retained, the old one
// released), 3 overlay value; 4 overlay count; 6 leaves the tiles container. 0; 3 for
// other types.
int VarkPageView_setComponent(VarkPageView* view, int32_t type, void* object);
// Types 0, 1, 2, 3 and 5 (borrowed). 0; 4 for a null out; 3 for other types.
int VarkPageView_getComponent(VarkPageView* view, int32_t type, void** out);
// Makes the page the view's (retained), dropping the image states; the renderer's dirty
// area is cleared and the container woken. Nothing for the current page. 0; 4 for null.
int VarkPageView_setPage(VarkPageView* view, VarkPage* page);
VarkPage* VarkPageView_getPage(VarkPageView* view);
// Makes the view the tiles container's only layer.
void VarkPageView_showLayer(VarkPageView* view);
// Shows the page at the width in pixels, keeping the centre of the visible area.
void VarkPageView_setZoomWidth(VarkPageView* view, int32_t width);
// Moves the cached images of the page's image nodes outside the target rectangles (all of
// them with the flag set) to the eviction end of the image cache.
void VarkPageView_trimImages(VarkPageView* view, int flag);
void VarkPageView_setMotion(VarkPageView* view, const VarkMotion* motion);
void VarkPageView_setExtraFlag(VarkPageView* view, uint8_t flag);
// Rectangles given at the zoom width over a fold state (a whole offsets array, header
// words first, covering the page's blocks; null for none): they become the target
// rectangles in page units of the unfolded page, their union the visible area, and the
// zoom width is set (a zoom width of 0 drops them all). 0; 4 for a null rectangle list
// with a count; 2 without memory (the rectangles are left as they were).
int VarkPageView_setTargetRects(VarkPageView* view, const uint32_t* offsets, const VarkRect* rects, int32_t count,
                                int32_t zoomWidth);
const VarkRect* VarkPageView_getTargetRects(VarkPageView* view, int32_t* count);
// Keeps a copy of an offsets array (pointer at its first block word, count block words)
// unless it equals the kept copy and force is clear; the renderer's layer is updated with
// it. 0; 4 for null offsets with a count; 2 without memory.
int VarkPageView_setFoldOffsets(VarkPageView* view, const uint32_t* offsets, int32_t count, int force);
// The copy's first block word (the two header words lie before it); null before any.
const uint32_t* VarkPageView_getFoldOffsets(VarkPageView* view);
int32_t VarkPageView_getFoldCount(const VarkPageView* view);
bool VarkPageView_nodeTouchesTargets(VarkPageView* view, int32_t position);

// ---- Viewport ----

void VarkPageView_setZoomLimits(VarkPageView* view, int32_t lowerWidthLimit, int32_t upperWidthLimit,
                                int32_t layoutWidth);
// Builds the viewport state from the visible area, zoom and motion; true when it differs
// from the stored one, which it then replaces. With measureMotion the motion since the
// stored state is measured (only while tracking and not zooming).
bool VarkPageView_updateViewport(VarkPageView* view, int measureMotion);
void VarkPageView_getViewportState(VarkPageView* view, NvxTileViewport* out);
// Asks the renderer to render one area now, clipped to x, y >= 0, at the width `value`
// (offsets as for setTargetRects). Nothing without a tiles container or offsets.
void VarkPageView_renderArea(VarkPageView* view, const uint32_t* offsets, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t value);

// ---- Surfaces ----
// Acquiring retains the view and attaches the render source to its page (the back and
// paint sources only at their first use); null when the source cannot be attached.
// Releasing detaches it (at the last use for the counted ones) and releases the view.
// Each acquire that gave a surface is matched by one release.

VarkRenderSource* VarkPageView_acquireWorkerSurface(VarkPageView* view);
// The surface knows its view. Null is allowed.
void VarkPageView_releaseWorkerSurface(VarkRenderSource* surface);
VarkRenderSource* VarkPageView_getFrontSurface(VarkPageView* view);
void VarkPageView_releaseFrontSurface(VarkPageView* view);
// Null while no overlay is registered (overlay count 0).
VarkRenderSource* VarkPageView_acquireBackSurface(VarkPageView* view);
void VarkPageView_releaseBackSurface(VarkPageView* view);
VarkRenderSource* VarkPageView_acquirePaintSurface(VarkPageView* view);
void VarkPageView_releasePaintSurface(VarkPageView* view);

// Installs the page views as the tile renderer's layers (nvx_tile_layer.h): the
// renderer reaches every view through this table. Called once at start-up, before the
// first view becomes a layer; installing again changes nothing.
void VarkPageView_installLayerOps(void);

// ---- The base class's own behaviour (the view's class falls back on it) ----

void VarkPageViewBase_setExtraFlag(VarkPageViewBase* view, uint8_t flag);
