// VarkRenderSource: what the content painter reads of a laid-out page. The painter knows
// nothing of the page model: it reads node bytes and asks for blocks, anchors, fonts,
// images, form values, selected text and find highlights through this record of function
// pointers, each called with the source first (the image lookup takes the painter's
// graphics context before it).
//
// A source is attached to a page view before a paint and detached after it. Attaching and
// detaching run on the main thread under the runtime's global mutex; the painter reads the
// source on the tile thread. Everything a paint reads (page, block map, font set, form
// state, find highlighter, text selection) is retained by the source, so a paint that
// began keeps it even when the main thread moves on.
#pragma once

#include <cstdint>

#include "vesk/page/vark_block_map.h"

struct NvxGraphicsContext;
struct NvxImage;
struct NvxLruCache;
struct VarkDocument;
struct VarkFindHighlighter;
struct VarkFormState;
struct VarkPage;
struct _NvxTextSelection;

// The page view as a source reads it: an object of the runtime's object model whose class
// table has, after the object model's first four slots, setComponent, getComponent,
// setPage and getPage.
enum VarkPageViewSlot : int32_t {
  VARK_PAGE_VIEW_SLOT_GET_COMPONENT = 5,  // (view, type, void** out) status
  VARK_PAGE_VIEW_SLOT_GET_PAGE = 7,       // (view) VarkPage*
};

enum VarkPageViewComponent : int32_t {
  VARK_COMPONENT_FORM_STATE = 0,
  VARK_COMPONENT_FIND_INDEX = 1,
  VARK_COMPONENT_TEXT_SELECTION = 2,
  VARK_COMPONENT_OVERLAY = 3,
  VARK_COMPONENT_IMAGE_CACHE = 5,
};

// The character the painter draws for each character of a password field.
inline constexpr int32_t VARK_MASK_CHARACTER = '*';

// Bit of the image lookup's flags: a decode that runs out of memory is tried twice more
// instead of once.
inline constexpr int32_t VARK_IMAGE_RETRY_TWICE = 0x10;

// A find highlight piece as the painter takes it.
struct VarkRenderSpan {
  uint16_t kind;  // 1 for a piece of the current match, 0 for other matches
  uint16_t start;
  uint16_t length;
  uint8_t last;   // the last piece of its match
  VarkRect rect;  // relative to the node
};

// What a find-highlight begin hands out (free it with the source's release): the node's
// stored box values, read as unsigned.
struct VarkRenderNodeBox {
  uint32_t x, y, width, height;
};

struct VarkRenderSource {
  int32_t version;
  int32_t pageWidth;
  int32_t anchorGap;
  // Non-zero while the find index is attached: the painter then draws the highlights
  // it is handed as find hits, in the find colours, not as links.
  int32_t findHighlighting;
  int32_t maskCharacter;
  int32_t contentStart;   // the position after the header node; 0 while it is not there
  int32_t nodesReceived;  // bytes of the nodes section in the buffer

  const uint8_t* (*getBytes)(VarkRenderSource* source, int32_t position);
  bool (*hasDocument)(VarkRenderSource* source);
  const uint8_t* (*getData)(VarkRenderSource* source, int32_t dataOffset, int32_t* length);
  const uint8_t* (*getNodeBytes)(VarkRenderSource* source, int32_t nodeOffset);
  bool (*getBlock)(VarkRenderSource* source, int32_t index, int32_t* start, int32_t* height, int32_t* anchorStart,
                   int32_t* blockWord);
  void (*setBlockWord)(VarkRenderSource* source, int32_t index, int32_t value);
  bool (*getAnchor)(VarkRenderSource* source, int32_t wordIndex, uint32_t* words);
  void* (*getFont)(VarkRenderSource* source, int32_t number);
  NvxImage* (*getImage)(NvxGraphicsContext* context, VarkRenderSource* source, int32_t position, uint32_t key,
                        int32_t boundWidth, int32_t boundHeight, int32_t wantedWidth, int32_t wantedHeight,
                        int32_t flags, int32_t* viaWantedSize);
  // Optional text-node callbacks of the painter's own; cleared when attaching.
  int (*textQuery)(VarkRenderSource* source, int32_t position, int32_t* first, int32_t* second);
  int (*textDraw)(VarkRenderSource* source, void* painter, int32_t position, int32_t first, int32_t second);
  // The selected bytes [start, end) of a text node's text (start == end when nothing is
  // selected in it) and the byte offset of the caret when the caret is shown in this
  // node (-1 otherwise); false when the node has neither. Null while no selection is
  // attached.
  bool (*selectionQuery)(VarkRenderSource* source, int32_t position, int32_t textLength, int32_t* start, int32_t* end,
                         int32_t* caret);
  VarkRenderNodeBox* (*findHighlightBegin)(VarkRenderSource* source, int32_t position);
  bool (*findHighlightNext)(VarkRenderSource* source, VarkRenderSpan* span);
  void (*release)(void* pointer);
  // Present only while a form state is attached.
  const char* (*formValue)(VarkRenderSource* source, int32_t position, const char* name, int32_t nameLength,
                           int32_t which, int32_t* length);
  void (*formNothing)(VarkRenderSource* source);
  bool (*formToggle)(VarkRenderSource* source, int32_t position, const char* name, int32_t nameLength);
  void* (*getFontSet)(VarkRenderSource* source);
  // Draw a form control of the first kind (checkbox) or the second (radio button) into
  // the painter's context in the rectangle. Set by whoever holds the picture of the
  // controls; null (nothing drawn) when there is none.
  void (*drawFirstKind)(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height, bool checked);
  void (*drawSecondKind)(NvxGraphicsContext* painter, int32_t x, int32_t y, int32_t width, int32_t height,
                         bool checked);
  bool (*refresh)(VarkRenderSource* source);
  void (*finish)(VarkRenderSource* source);

  VarkDocument* document;  // the page's, not retained separately
  VarkPage* page;          // retained
  void* fontSet;           // retained by the provider for the source; released through the page's font class
  VarkFormState* formState;
  bool formHeld;  // a value read through formValue is in use: the form state is locked
  _NvxTextSelection* selection;
  VarkFindHighlighter* highlighter;
  VarkBlockMap* blocks;  // the published map
  int32_t* blockWords;
  int32_t blockWordCount;
  NvxLruCache* imageCache;
  void* owner;  // the page view that made the source; attaching leaves it alone
};

// A source with every field zero. 0; 4; 2.
int VarkRenderSource_create(VarkRenderSource** out);
// Detaches and frees the source. Null is allowed.
void VarkRenderSource_destroy(VarkRenderSource* source);
// Attaches the source to a page view's current page and components. 0; 1 when the
// runtime's global mutex cannot be taken; 4 without a page view; 2 without memory for the
// block words or the highlighter (the source stays detached).
int VarkRenderSource_attach(VarkRenderSource* source, void* pageView);
// Drops the page, form state, block map, find highlighter and text selection, under the
// runtime's global mutex.
void VarkRenderSource_detach(VarkRenderSource* source);
VarkPage* VarkRenderSource_getPage(const VarkRenderSource* source);
