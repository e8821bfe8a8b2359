// VarkPage: the laid-out page of one document engine. It takes the engine's current
// document while it arrives, walks the newly arrived nodes once each, keeps the page-level
// nodes (header, element list, content blocks, meta viewport), builds the page's indexes
// (content blocks, links and text areas) and tells its listeners what changed. Painting,
// find, selection and forms reach nodes through the page's node cache and ask the page
// for sizes, blocks and coordinate conversions.
//
// Used on the main thread. The tile renderer thread reads the published block map, which
// is swapped only under the page's lock and is reference-counted, so a reader keeps the
// map it took even after a newer one is published.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/core/nvx_list.h"
#include "vesk/page/vark_area_index.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/vark/vark_node.h"

struct VarkNodeCache;
struct _ThreadMutex;

// The engine's fonts as the page's readers need them: find, selection and the painter
// look fonts up by id through it. Called from the main thread and the tile thread.
struct VarkFontProviderClass {
  // The font object of an id (measured through the font slots), borrowed: the provider
  // keeps it while it lives. Null when the id is no font.
  void* (*getFont)(void* provider, int32_t fontId);
  // The font set for a render setting, retained for the caller (given back through
  // releaseFontSet); null for none.
  void* (*getFontSet)(void* provider, uint16_t renderSetting);
  void (*releaseFontSet)(void* provider, void* fontSet);
  void (*release)(void* provider);
};

// Page events, dispatched as (user data, event, data).
enum VarkPageEvent : int32_t {
  VARK_PAGE_DOCUMENT_SET = 0,
  VARK_PAGE_AREA_CHANGED = 1,  // data: VarkRect* in page coordinates, null for the whole page
  VARK_PAGE_REPAINT = 2,
  VARK_PAGE_HEADER_READ = 3,
  VARK_PAGE_ELEMENTS_INDEXED = 4,  // or found not ready
  VARK_PAGE_THUMBNAIL_READ = 5,
  VARK_PAGE_VIEWPORT_READ = 6,
  VARK_PAGE_BLOCKS_CHANGED = 7,  // data: VarkBlocksChange*
  VARK_PAGE_BLOCKS_READ = 8,
  VARK_PAGE_WALK_ENDED = 9,
  VARK_PAGE_COMPLETE = 10,
};

// The data of VARK_PAGE_BLOCKS_CHANGED. The offsets array (view offsets calculated with
// the node's fold state) belongs to the page and lives only during the dispatch: a
// listener that keeps the fold state copies it.
struct VarkBlocksChange {
  uint32_t* offsets;
  int32_t count;  // blocks
  int32_t totalHeight;
};

enum VarkPageState : uint8_t {
  VARK_PAGE_EMPTY = 0,
  VARK_PAGE_ARRIVING = 2,
  VARK_PAGE_LOCAL = 3,
  VARK_PAGE_COMPLETE_STATE = 4,
  VARK_PAGE_COMPLETE_LOCAL = 5,
};

struct VarkPage {
  int32_t refCount;
  VarkDocument* document;
  NvxListenerList* listeners;
  // VarkPageState. The tile worker asks whether the page is complete while it paints, as
  // the main thread's load marks it so.
  std::atomic<uint8_t> state;
  VarkNode* header;
  VarkNode* elementList;
  VarkNode* contentBlocks;
  VarkNode* sNode;
  VarkNode* metaViewport;
  int32_t readPosition;
  int32_t thumbnailPosition;
  VarkPositionState anchorState;
  void* fontProvider;
  const VarkFontProviderClass* fontProviderClass;
  VarkNodeCache* cache;
  int32_t* pendingImages;
  int32_t pendingCount;
  int32_t pendingRoom;
  VarkAreaIndex* areas;
  VarkBlockMap* workingBlocks;
  VarkBlockMap* publishedBlocks;
  _ThreadMutex* lock;
  int32_t markValue;
  uint8_t privateTabIndex;
  uint16_t renderSetting;
  bool memoryListener;
  bool walking;  // a walk publishes its changes once, at its end
  // The decoded pictures of the document by node position (VarkPage_admitImage), and the
  // bytes they were admitted with. Under `lock`.
  NvxVector* imageShares;
  uint64_t imageBytes;
};

// Decoded picture bytes one page may hold. Pictures past it are drawn as their
// placeholder: a page of small files that decode to huge pictures cannot exhaust memory.
inline constexpr uint64_t VARK_PAGE_IMAGE_BUDGET = uint64_t(48) << 20;

struct VarkPageInfo {
  int32_t flags;
  int32_t width;
  int32_t height;
  char* title;
  char* urlBase;
  char* pageURL;
  const uint8_t* secondText;  // into the document
  uint16_t secondTextLength;
  uint16_t stamp;
  uint16_t maxAge;
};

// What VarkPage_getInfo fills.
enum VarkPageInfoSelection : uint32_t {
  VARK_INFO_SIZE = 1,
  VARK_INFO_FLAGS = 2,
  VARK_INFO_TITLE = 4,
  VARK_INFO_SECOND_TEXT = 8,
  VARK_INFO_STAMP = 16,
  VARK_INFO_URL_BASE = 32,
  VARK_INFO_PAGE_URL = 64,
  VARK_INFO_MAX_AGE = 128,
};

// An empty page: state 0, mark value -1, a default block map, an empty area index; its
// memory listener frees the node cache's nodes under pressure. 0; 4; 2.
int VarkPage_create(VarkPage** out);

// Whether the picture of the image node at the position may take `bytes` decoded: its
// share of the page's budget becomes `bytes` when the page's pictures then fit the
// budget; otherwise the picture is refused for good (and gives back what it held). A
// refused picture stays refused; a new document starts with the whole budget. Any thread.
bool VarkPage_admitImage(VarkPage* page, int32_t position, uint64_t bytes);
void VarkPage_retain(VarkPage* page);
// Null is allowed.
void VarkPage_release(VarkPage* page);
int VarkPage_addListener(VarkPage* page, NvxListenerCallback callback, void* userData);
int VarkPage_removeListener(VarkPage* page, NvxListenerCallback callback, void* userData);
VarkDocument* VarkPage_getDocument(const VarkPage* page);

// Installs a document (the previous page's mark value is given by an engine that replaced
// its page; -1 for none). 0; 0 when it is already the current one; 4 for null (the page
// is left as it was); 2 without memory.
int VarkPage_setDocument(VarkPage* page, VarkDocument* document, int32_t previousMarkValue);
// Walks what has arrived since the last walk. 0 (also when the walk stopped at a node not
// yet complete, where the next walk resumes); 4 without a document; an index's or the
// node cache's failure otherwise.
int VarkPage_update(VarkPage* page);
bool VarkPage_isComplete(const VarkPage* page);
void VarkPage_markComplete(VarkPage* page);
void VarkPage_setState(VarkPage* page, uint8_t state);

// 0; 4 for a null output; 1 without a header; 2 when a copy cannot be made (nothing left
// allocated).
int VarkPage_getInfo(const VarkPage* page, VarkPageInfo* info, uint32_t selection);
int VarkPageInfo_getFirstFlag(const VarkPageInfo* info);
int VarkPageInfo_getSecurityLevel(const VarkPageInfo* info);
int VarkPageInfo_getDataPassFlag(const VarkPageInfo* info);
void VarkPageInfo_free(VarkPageInfo* info);

int32_t VarkPage_getDocumentWidth(const VarkPage* page);
int32_t VarkPage_getDocumentHeight(const VarkPage* page);
// The total view height from the offsets array when given, else the header height.
int32_t VarkPage_getContentHeight(const VarkPage* page, const uint32_t* offsets);
// The initial scroll point of the content-blocks node; (0, 0) without one. 4 for null.
int VarkPage_getMagicPosition(const VarkPage* page, int32_t* x, int32_t* y);
// 1 without a meta-viewport node.
int VarkPage_getMetaViewport(const VarkPage* page, VarkViewport* out);
// 1 while the mark value is negative.
int VarkPage_getMarkValue(const VarkPage* page, int32_t* out);
int32_t VarkPage_getThumbnailPosition(const VarkPage* page);
const VarkNode* VarkPage_getHeaderNode(const VarkPage* page);
const VarkNode* VarkPage_getElementListNode(const VarkPage* page);
VarkNodeCache* VarkPage_getNodeCache(const VarkPage* page);
VarkAreaIndex* VarkPage_getAreaIndex(const VarkPage* page);
uint8_t VarkPage_getPrivateTabIndex(const VarkPage* page);
// The engine's font lookup: the page calls the class's release on the provider it gives
// up (retaining is the setter's part). A null provider leaves the page without fonts.
void VarkPage_setFontProvider(VarkPage* page, void* provider, const VarkFontProviderClass* providerClass);
void* VarkPage_getFontProvider(const VarkPage* page);
// The provider's font of an id (borrowed); null without a provider or for no font.
void* VarkPage_getFont(const VarkPage* page, int32_t fontId);
// The provider's font set for the page's render setting, retained; null without one.
void* VarkPage_getFontSet(const VarkPage* page);
// Gives a font set of VarkPage_getFontSet back. Null is allowed.
void VarkPage_releaseFontSet(const VarkPage* page, void* fontSet);
void VarkPage_setRenderSetting(VarkPage* page, uint16_t setting);
uint16_t VarkPage_getRenderSetting(const VarkPage* page);

// The published block map, retained (release it with VarkBlockMap_release).
VarkBlockMap* VarkPage_getBlockMap(VarkPage* page);
// Rebuilds the blocks from a content-blocks node, or from the lowest node bottom without
// one, and raises VARK_PAGE_BLOCKS_CHANGED.
int VarkPage_rebuildBlocks(VarkPage* page, const VarkNode* node);
int32_t VarkPage_getBlockCount(const VarkPage* page);
int VarkPage_getBlocks(const VarkPage* page, int32_t first, int32_t count, VarkBlockInfo* out);
void VarkPage_calculateOffsets(const VarkPage* page, uint32_t* offsets, int32_t count);
int32_t VarkPage_documentToView(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y);
int32_t VarkPage_viewToDocument(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y);
// 1 when the block containing y is folded or lies past the offsets' count; 0 when it is
// shown or no block contains y.
int VarkPage_isFolded(const VarkPage* page, const uint32_t* offsets, int32_t count, int32_t y);
// Maps a page rectangle's vertical extent into view coordinates. 0 without offsets or
// rectangle or for a rectangle of width 0; 1 otherwise (an empty result is cleared).
int VarkPage_mapRange(const VarkPage* page, const uint32_t* offsets, int32_t count, VarkRect* rect);
void VarkPage_invalidate(VarkPage* page, const VarkRect* rect);
void VarkPage_repaint(VarkPage* page);
// The next element of the element list (after `after`, or from the first when -1) one of
// whose rectangles has its top in one of the given blocks. 0 with *element; 531 when none;
// 1 when an element is not in the buffer; 4 without an element list.
int VarkPage_findUnfoldFocusLink(VarkPage* page, const int32_t* blocks, int32_t blockCount, int32_t after,
                                 int32_t* element);
