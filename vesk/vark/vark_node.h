// VarkNode: one node of a Vark document (vark_format.h) read at a position: a frame
// node, a record, the header node or a content node. A node is a short-lived view onto
// the document's bytes; it neither owns nor retains its document and must not outlive it.
// Its memory comes from the allocator its reader was given (a node cache passes its
// arena), and a node object may be reused for a later node of the same or a smaller kind.
//
// Every kind has a class table, made once when the runtime starts and shared by all
// nodes of the kind. The runtime does not know this layer: the program that boots the
// runtime registers VarkNode_globalsModule before NvxGlobals_init (NvxRuntime_init).
// Slots: finalize, getLength, getClassId, isPositionFree; the kinds that carry a box part
// ('B', 'F', 'I', 'T') add getRect, resolve and makeRelative. Before the runtime has
// started no node can be made (status 3).
//
// Field readers check every byte they read: 11 (or 0/null) for bytes not yet in the
// buffer, 1 for a field that would lie past the end of its own node.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_document.h"

enum VarkNodeKind : uint8_t {
  VARK_NODE_HEADER,
  VARK_NODE_BOX,
  VARK_NODE_FIELD,
  VARK_NODE_IMAGE,
  VARK_NODE_LIST,
  VARK_NODE_META,
  VARK_NODE_N,
  VARK_NODE_DATA,
  VARK_NODE_TEXT,
  VARK_NODE_RECORD,
  VARK_NODE_PROGRESS,
  VARK_NODE_DOCUMENT_LENGTH,
  VARK_NODE_RECORDS_LENGTH,
  VARK_NODE_NODES_LENGTH,
  VARK_NODE_KIND_COUNT,
};
static_assert(VARK_NODE_KIND_COUNT == NVX_VARK_NODE_CLASS_COUNT);

// Absolute page position of the last box-part node read.
struct VarkPositionState {
  int32_t x;
  int32_t y;
};

// A text inside the document: pointer into its bytes, not terminated.
struct VarkText {
  const uint8_t* bytes;
  uint16_t length;
};

struct VarkNode {
  NvxClassSlot* classTable;
  // Where the node's memory came from (null: the runtime allocator). The record must
  // outlive the nodes made with it.
  const NvxAllocator* allocator;
  VarkDocument* document;
  int32_t position;
  uint32_t allocatedSize;
  int32_t length;  // bytes, measured when the node was read
  uint8_t kind;    // VarkNodeKind
};

// 'B', 'F', 'I', 'T'.
struct VarkBoxNode {
  VarkNode node;
  int32_t x;  // absolute page pixels once resolved
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t blockIndex;  // content block, -1 until the page model sets it
  uint8_t resolved;
};

struct VarkHeaderNode {
  VarkNode node;
  // Positions of the second, third and fourth texts relative to the node.
  int32_t secondText;
  int32_t urlBase;
  int32_t pageURL;
  int32_t width;
  int32_t height;
  uint8_t version;
};

// Fills NvxGlobals::nodeClasses at start-up and frees the tables at shutdown.
extern const NvxGlobalsModule VarkNode_globalsModule;

// Reads the node at `position` into *node. With reuse set and a node passed in that is
// large enough, that node is finalized and its memory reused; otherwise the node passed
// in is freed and the memory comes from `allocator` (null: the runtime allocator), whose
// record the node keeps. The frame positions, version, stamp and data base offset that
// the node reveals are recorded in the document. 0; 11 when the node or its fixed part is
// not yet in the buffer; 1 for an invalid node (unknown tag, unsupported header, a node
// that crosses the end of its section); 2 without memory; 3 before the runtime has
// started. On failure without reuse the node passed in is freed and *node cleared; with
// reuse it is left as it was.
int VarkNode_create(VarkDocument* document, int32_t position, VarkNode** node, bool reuse,
                    const NvxAllocator* allocator);
// Finalizes the node and gives its memory back to its allocator. Null is allowed.
void VarkNode_free(VarkNode* node);

// The kinds with a box part.
inline bool VarkNode_kindHasBox(uint8_t kind) {
  return kind == VARK_NODE_BOX || kind == VARK_NODE_FIELD || kind == VARK_NODE_IMAGE || kind == VARK_NODE_TEXT;
}

// The class slots.
void VarkNode_finalize(VarkNode* node);
int32_t VarkNode_getLength(const VarkNode* node);
int VarkNode_getClassId(const VarkNode* node);
bool VarkNode_isPositionFree(const VarkNode* node);
// The resolved rectangle once resolved, else the stored values; 3 for a position-free node.
// Inline: painting and hit tests ask for it for every node they pass.
inline int VarkNode_getRect(const VarkNode* node, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  if (!VarkNode_kindHasBox(node->kind)) return NVX_UNSUPPORTED;
  auto* box = reinterpret_cast<const VarkBoxNode*>(node);
  if (x) *x = box->x;
  if (y) *y = box->y;
  if (width) *width = box->width;
  if (height) *height = box->height;
  return NVX_OK;
}
// Adds the stored x and y to the state (or takes them as they are when absolute is set);
// the result becomes the node's position and the new state. Nothing for a position-free
// node.
void VarkNode_resolve(VarkNode* node, VarkPositionState* state, bool absolute);
// Rewrites the stored x and y in the document as differences from the state and sets the
// state to the stored (absolute) values. 5, writing nothing, when a difference does not
// fit its field; 3 for a position-free node.
int VarkNode_makeRelative(VarkNode* node, VarkPositionState* state);

// ---- Header node ----
int32_t VarkHeaderNode_getWidth(const VarkNode* node);
int32_t VarkHeaderNode_getHeight(const VarkNode* node);
uint16_t VarkHeaderNode_getMaxAge(const VarkNode* node);
// The flags byte; 0 for versions without one.
int VarkHeaderNode_getFlags(const VarkNode* node, uint8_t* flags);
VarkText VarkHeaderNode_getTitle(const VarkNode* node);
VarkText VarkHeaderNode_getSecondText(const VarkNode* node);
VarkText VarkHeaderNode_getURLBase(const VarkNode* node);
VarkText VarkHeaderNode_getPageURL(const VarkNode* node);
// Stamp and data base offset; 0 below version 12.
int VarkHeaderNode_getStamp(const VarkNode* node, uint16_t* stamp);
int VarkHeaderNode_getDataBaseOffset(const VarkNode* node, int32_t* offset);
// Sets the saved-copy flag in the buffer; 1 for a version without a flags byte.
int VarkHeaderNode_markSaved(VarkNode* node);

// ---- 'F' form field ----
uint8_t VarkFNode_getInputType(const VarkNode* node);
uint8_t VarkFNode_getFlags(const VarkNode* node);
VarkText VarkFNode_getName(const VarkNode* node);
VarkText VarkFNode_getValue(const VarkNode* node);
// The values of the value text one by one: start with *cursor 0. 0 with the next value;
// 531 after the last one (the end of the text or an empty value).
int VarkFNode_nextValue(const VarkNode* node, int32_t* cursor, VarkText* value);
// Node offset of the option list (selection lists).
int VarkFNode_getOptionList(const VarkNode* node, int32_t* nodeOffset);
int VarkFNode_getOptionCount(const VarkNode* node, int32_t* count);
// The options one by one: start with *cursor 0; two texts each. 11 when the option is not
// in the buffer.
int VarkFNode_nextOption(const VarkNode* node, int32_t* cursor, VarkText* first, VarkText* second);
// 1 below version 16.
int VarkFNode_getFontId(const VarkNode* node, uint16_t* fontId);

// ---- 'I' image ----
// 0 with the value; 531 when the node has no such attribute (always below version 14).
int VarkINode_getAttribute(const VarkNode* node, uint8_t key, VarkText* value);
// The first four bytes of attribute 'c' as a u32; 0 when absent or shorter.
uint32_t VarkINode_getCacheKey(const VarkNode* node);
// Image data offset plus the document's data base offset (a node offset).
int32_t VarkINode_getDataOffset(const VarkNode* node);
// The image data text; 11 until all of it is in the buffer.
int VarkINode_getData(const VarkNode* node, VarkText* data);
bool VarkINode_hasData(const VarkNode* node);

// ---- 'L' element list ----
int32_t VarkLNode_getFirst(const VarkNode* node);
int32_t VarkLNode_getLast(const VarkNode* node);
// True once the last element record is entirely in the buffer.
bool VarkLNode_isReady(const VarkNode* node);

// ---- 'M' metadata ----
// The subtype letter, 0 for an unrecognized one (the node is then ignored).
uint8_t VarkMNode_getSubtype(const VarkNode* node);
int32_t VarkMNode_getDataLength(const VarkNode* node);
// The data bytes (a thumbnail's may pass 64 KiB); null when not in the buffer.
const uint8_t* VarkMNode_getData(const VarkNode* node, int32_t* length);
struct VarkBlocksHeader {
  uint16_t anchorCount;
  uint8_t anchorGap;
  int32_t scrollX;
  int32_t scrollY;
};
struct VarkBlock {
  int32_t height;
  uint8_t flags;
  uint16_t anchorCount;
};
int VarkMNode_getBlocksHeader(const VarkNode* node, VarkBlocksHeader* header);
int32_t VarkMNode_getBlockCount(const VarkNode* node);
int VarkMNode_getBlock(const VarkNode* node, int32_t index, VarkBlock* block);
struct VarkArea {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
int32_t VarkMNode_getAreaCount(const VarkNode* node);
int VarkMNode_getArea(const VarkNode* node, int32_t index, VarkArea* area);
struct VarkViewport {
  uint16_t values[3];
  uint8_t last;
};
int VarkMNode_getViewport(const VarkNode* node, VarkViewport* viewport);
// Text `index` (0-6) of an 'S' subtype node.
int VarkMNode_getSText(const VarkNode* node, int index, VarkText* text);
// The s32 of a 'u' subtype node.
int VarkMNode_getMarkValue(const VarkNode* node, int32_t* value);
// The context id of a 'P' subtype node.
int VarkMNode_getPrivateTabIndex(const VarkNode* node, uint8_t* index);

// ---- 'T' text ----
int VarkTNode_getFontId(const VarkNode* node, uint16_t* fontId);
int VarkTNode_getString(const VarkNode* node, VarkText* text);
// Attribute count and the position (relative to the node) of the first attribute; 0
// attributes below version 16.
uint8_t VarkTNode_getAttributeCount(const VarkNode* node);
int32_t VarkTNode_getAttributesOffset(const VarkNode* node);
// The first value byte of attribute `key` ('t', 'i', 'e'); 0 when missing.
uint8_t VarkTNode_getAttributeByte(const VarkNode* node, uint8_t key);
