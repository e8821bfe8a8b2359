// _NvxTextSelection: text selection and the text caret over a laid-out page. A selection
// is a pair of anchors, each a character position inside a page text node with the caret
// rectangle at that position; the end anchor is the caret. The anchors are not ordered:
// the start may lie after the end. Where an order is needed, the anchor with the lower
// node offset, or within one node the lower character offset, is the first.
//
// The views place anchors from touch points, select words, move the caret by character
// and by line, and ask for the selected text and the rectangles to draw; the painter asks
// the predicates below for each text node it draws. Points and rectangles the views give
// or get are in view coordinates: a view's fold state (its block offsets array and block
// count, vark_block_map.h) converts them; a null array is a view without folds, where
// view and page coordinates agree.
//
// Created with the document engine over its page and living as long as it; the engine
// re-anchors it after every new layout. Used on the main thread; the painter reads the
// anchors on the tile thread through a source that retains the selection.
#pragma once

#include <cstdint>

#include "vesk/page/vark_block_map.h"

struct VarkPage;
struct _NvxVector;

struct NvxTextAnchor {
  int32_t node;     // node offset of a page text node; 0 when the anchor is not set
  uint16_t offset;  // byte offset into the node's UTF-8 text, on a character boundary
  VarkRect caret;   // page coordinates; width 0
};

struct _NvxTextSelection {
  int32_t refCount;  // render sources on the tile thread hold references too
  NvxTextAnchor start;
  NvxTextAnchor end;
  uint8_t caretShown;
  uint8_t selectionMode;
  VarkPage* page;  // retained
};

// Caret moves.
enum NvxCaretMove : int32_t {
  NVX_CARET_BACK = 1,
  NVX_CARET_FORWARD = 2,
  NVX_CARET_LINE_UP = 3,
  NVX_CARET_LINE_DOWN = 4,
  NVX_CARET_FORWARD_2 = 5,
  NVX_CARET_BACK_2 = 6,
};

// A selection over the page (retained), mode off, no anchors. 0; 4; 2 without memory.
int NvxTextSelection_create(_NvxTextSelection** out, VarkPage* page);
void NvxTextSelection_retain(_NvxTextSelection* selection);
// Null is allowed.
void NvxTextSelection_release(_NvxTextSelection* selection);

// Sets the selection mode. Nothing more when it is unchanged; otherwise the selection is
// repainted when a start anchor exists, and switching the mode off forgets both anchors.
void NvxTextSelection_setMode(_NvxTextSelection* selection, bool on);
// Places the start (end) anchor at the text under or nearest to a view point; an anchor
// not set yet on the other side becomes a copy. 0; 531 over no text node (the anchors
// stay as they were); 4 without the page's node cache or fonts.
int NvxTextSelection_setStart(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x,
                              int32_t y);
int NvxTextSelection_setEnd(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x, int32_t y);
// Selects the word around the text position of a view point, within its node: words end
// only at ' ', '\n' and '\r'. A miss clears both anchors (531).
int NvxTextSelection_selectWord(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x,
                                int32_t y);
// The start (end) anchor's caret x and y in view coordinates, and its height. 0; 1 when no
// start anchor is set.
int NvxTextSelection_getStart(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t* x,
                              int32_t* y, int32_t* height);
int NvxTextSelection_getEnd(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t* x,
                            int32_t* y, int32_t* height);
// Moves the caret (NvxCaretMove); with the mode on and extend 0 the selection collapses to
// the caret. 0; 1 without a caret or for an unknown kind; 531 past the first text node or
// down past the last one (the caret stays); 4 without node cache or fonts.
int NvxTextSelection_moveCaret(_NvxTextSelection* selection, int32_t kind, bool extend);
// Stores the caret-shown flag; repaints when the mode is on and a caret exists.
void NvxTextSelection_showCaret(_NvxTextSelection* selection, bool on);
// The caret rectangle widened for drawing (page coordinates): x - 1 (at least 0), width
// 3. 1 without a caret.
int NvxTextSelection_getCaretRect(const _NvxTextSelection* selection, VarkRect* out);
// An empty selection at the caret: the start becomes a copy of the end. Repainted with
// the mode reading off while the repaint runs.
void NvxTextSelection_clear(_NvxTextSelection* selection);
// Re-anchors after a new layout: the page replaces the old one; set anchors are placed
// again at the middle of their previous carets, the end only when there was text.
int NvxTextSelection_reanchor(_NvxTextSelection* selection, VarkPage* page);

// Both anchors set and apart.
bool NvxTextSelection_hasText(const _NvxTextSelection* selection);
// The selected text, NUL-terminated, owned by the caller (NvxMemory_free), with its
// length; null without text or memory.
char* NvxTextSelection_getText(const _NvxTextSelection* selection, int32_t* length);
// Fills a vector of VarkRect (view coordinates) covering the selection, one per selected
// piece of a line. With reuse the given *rects is emptied (1 when there is none);
// otherwise *rects gets a new vector (room for 10) that the caller destroys. Nothing is
// added unless the mode is on and a start anchor is set. 0; 2 without memory.
int NvxTextSelection_getRects(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count,
                              _NvxVector** rects, bool reuse);

// What the painter asks for each text node.
bool NvxTextSelection_isCaretShown(const _NvxTextSelection* selection);
bool NvxTextSelection_isFirstNode(const _NvxTextSelection* selection, int32_t node);
bool NvxTextSelection_isLastNode(const _NvxTextSelection* selection, int32_t node);
// Strictly between the first and the last anchor's nodes.
bool NvxTextSelection_isInnerNode(const _NvxTextSelection* selection, int32_t node);
int32_t NvxTextSelection_getFirstOffset(const _NvxTextSelection* selection);
int32_t NvxTextSelection_getLastOffset(const _NvxTextSelection* selection);
bool NvxTextSelection_isEndAnchor(const _NvxTextSelection* selection, int32_t node, int32_t offset);
// The gap from x to the next page text node after `node` when that node starts at line y;
// 0 otherwise. Lets the painter carry a selection over the space between two nodes.
int32_t NvxTextSelection_gapToNext(const _NvxTextSelection* selection, int32_t node, int32_t x, int32_t y);
