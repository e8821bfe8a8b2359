// VarkBlockMap: the vertical content blocks of a page, which the user may fold (hide) and
// unfold, with the conversions between page coordinates (as the document lays the page
// out) and view coordinates (folded blocks removed), and per block a few anchors: places
// in the node stream where a painter can start reading the block's nodes with a known
// position state instead of replaying the page from its start.
//
// The fold state belongs to whoever holds a block offsets array:
//   word 0      total view height (sum of the heights of the shown blocks)
//   word 1      unscaled top of the page (0 as calculated here)
//   word 2 + i  block i: bit 31 shown, bit 30 the second fold bit, low 24 bits its view y
//
// Maps are reference-counted under a lock shared with their copies, so that the tile
// renderer thread can keep the map it took while the main thread publishes a newer copy.
// A map is changed only on the main thread, on a private copy; a copy shares its block
// list until one of them changes the list, which then gets a list of its own.
#pragma once

#include <cstdint>

struct VarkDocument;
struct VarkNode;
struct VarkPositionState;
struct _ThreadMutex;

inline constexpr uint32_t VARK_BLOCK_SHOWN = 0x80000000u;
inline constexpr uint32_t VARK_BLOCK_FOLD2 = 0x40000000u;
inline constexpr uint32_t VARK_BLOCK_VIEW_MASK = 0x00FFFFFFu;
// Words before the first block's word in an offsets array.
inline constexpr int32_t VARK_BLOCK_OFFSETS_HEADER = 2;

// Flags of a block as the content-blocks node gives them.
inline constexpr uint8_t VARK_BLOCK_FLAG_SHOWN = 1;
inline constexpr uint8_t VARK_BLOCK_FLAG_FOLD2 = 2;

// Words of one anchor slot: first node position, end of the last node added, and the x
// and y of the position state before the first node.
inline constexpr int32_t VARK_ANCHOR_WORDS = 4;

struct VarkRect {
  int32_t x, y, width, height;
};

struct VarkBlockInfo {
  int32_t start;  // page y of the top
  int32_t height;
  uint16_t anchorEnd;    // anchor-table index just past the block's slots
  uint8_t flags;         // VARK_BLOCK_FLAG_*
  int32_t rendererWord;  // kept by the renderer bridge, carried along
};

struct VarkBlockList {
  VarkBlockInfo* blocks;
  int32_t count;
  uint8_t refCount;  // taken under the lock of the maps that share the list
};

struct VarkBlockMap {
  int32_t refCount;
  VarkBlockList* list;
  uint32_t* anchors;
  int32_t anchorWords;
  uint16_t anchorGap;
  int32_t bottom;  // lowest node bottom added so far
  _ThreadMutex* lock;
  VarkDocument* document;  // kept alive only
};

// A default map: one block (start 0, height 65535, flags shown and second bit) with room
// for one anchor slot. 0; 4 without out; 2 without memory.
int VarkBlockMap_create(VarkBlockMap** out, VarkDocument* document);
void VarkBlockMap_retain(VarkBlockMap* map);
// Null is allowed.
void VarkBlockMap_release(VarkBlockMap* map);
// A new map with its own anchor table, sharing the block list and the lock. 0; 4; 2.
int VarkBlockMap_copy(VarkBlockMap* map, VarkBlockMap** out);
// Back to the default map. 0; 2 without memory (the map is left as it was).
int VarkBlockMap_reset(VarkBlockMap* map);

// Builds the blocks from a content-blocks node, or without one reports the current
// blocks with the first block's height set to the lowest node bottom added. *offsets
// (when asked for) gets a new array of count + 2 words owned by the caller (free it with
// NvxMemory_free): zero header words and each block's flags in the top bits; its view
// offsets are left to VarkBlockMap_calculateOffsets. *count is the number of blocks,
// *totalHeight the sum of all block heights. 0; 4 for a node that is no content-blocks
// node; 11 when the node's data is not all in the buffer; 2 without memory (the map is
// left as it was).
int VarkBlockMap_build(VarkBlockMap* map, const VarkNode* node, uint32_t** offsets, int32_t* count,
                       int32_t* totalHeight);
// Anchors a node (its byte range and the position state before it) in every block its
// rectangle runs through, and lowers the bottom to the node's bottom when it lies below.
void VarkBlockMap_addAnchor(VarkBlockMap* map, int32_t nodeStart, int32_t nodeEnd, const VarkPositionState* state,
                            const VarkRect* rect);

// The block that contains page y (the last one whose start is not below it; of blocks
// with an equal start the first); y past the last block belongs to the last block. -1
// for an empty list or a y above the first block.
int32_t VarkBlockList_findBlock(const VarkBlockList* list, int32_t y);
// Copies count blocks from first; 4 when the range leaves the list.
int VarkBlockList_getBlocks(const VarkBlockList* list, int32_t first, int32_t count, VarkBlockInfo* out);
int32_t VarkBlockList_getCount(const VarkBlockList* list);
// Anchor-table index of block index's first slot.
int32_t VarkBlockList_getAnchorStart(const VarkBlockList* list, int32_t index);

// Fills the view offsets of `count` block words (cut to the list) and the header words.
void VarkBlockMap_calculateOffsets(const VarkBlockList* list, uint32_t* offsets, int32_t count);
// -1 when no block fits (y above the page, or a block past the offsets' count).
int32_t VarkBlockMap_documentToView(const VarkBlockList* list, const uint32_t* offsets, int32_t count, int32_t y);
// -1 when no shown block is at or after the view y.
int32_t VarkBlockMap_viewToDocument(const VarkBlockList* list, const uint32_t* offsets, int32_t count, int32_t y);
// Converts view rectangles into page rectangles in place: a rectangle that a folded block
// interrupts is cut and continues as a new rectangle at the next shown block's start;
// empty rectangles and those in no shown block are dropped. *rects (NvxMemory) grows by
// two entries at a time, *room being its capacity. 0; 4; 2 without memory.
int VarkBlockMap_viewRectsToPage(const VarkBlockList* list, const uint32_t* offsets, int32_t offsetCount,
                                 VarkRect** rects, int32_t* count, int32_t* room);
