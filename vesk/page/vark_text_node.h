// The page's text as find in page and text selection read it: a text node's rectangle,
// text and font, the lines its text is laid out in, measuring with the node's font, and
// a walk over the text nodes of a page in document order through the page's node cache.
//
// Only text nodes whose text kind is not 's' count as page text; every other node is
// passed over. Texts point into the document, whose buffer neither moves nor shrinks
// while it arrives, so a VarkTextNode stays valid as long as the page holds its
// document. One thread at a time per walk.
#pragma once

#include <cstdint>

#include "runtime/graphics/text/nvx_text_run.h"
#include "vesk/page/vark_block_map.h"

struct VarkNode;
struct VarkNodeCache;

struct VarkTextNode {
  int32_t position;  // node offset
  VarkRect rect;     // page coordinates; x and y within +-2^30
  const char* text;  // UTF-8, not terminated
  int32_t length;    // bytes
  uint16_t fontId;
  uint8_t lineBreakMode;  // what a '\n' of the text becomes in copied text; 0 without one
  uint8_t separatorMode;  // what joins the text to the text before it; 0 without one
};

// A line of a node's text: bytes [start, start + length) of the text. Line ends and the
// one character the line breaker drops at a line start lie between lines.
struct VarkTextLine {
  int32_t start;
  int32_t length;
};

// Fills *out from a node; false for a node that is not page text (or whose text is not in
// the buffer).
bool VarkTextNode_read(const VarkNode* node, VarkTextNode* out);
// Whether the text begins with a right-to-left character: such a node is measured from its
// right edge.
bool VarkTextNode_isRightToLeft(const VarkTextNode* node);

// The lines of a node's text, one by one; an empty text is one empty line.
struct VarkTextLines {
  NvxTextRun run;
  const char* text;
  int32_t index;  // of the current line, -1 before the first
  VarkTextLine line;
};
void VarkTextLines_init(VarkTextLines* lines, const VarkTextNode* node);
bool VarkTextLines_next(VarkTextLines* lines);
// Lines of the node's text (at least 1).
int32_t VarkTextNode_lineCount(const VarkTextNode* node);
// The last line that starts at or before the byte offset, and its index.
int32_t VarkTextNode_lineAt(const VarkTextNode* node, int32_t offset, VarkTextLine* line);

// Width of bytes of text in a font (a font object of the font slots); 0 without a font or
// when it cannot measure.
int32_t VarkText_measure(void* font, const char* text, int32_t length);
// How many whole bytes of the text fit within `available` pixels, with their width.
int32_t VarkText_fit(void* font, const char* text, int32_t length, int32_t available, int32_t* width);
// The line height of a font: the low 9 bits of its info word.
int32_t VarkText_fontHeight(void* font);

// A walk over the page text nodes from a node offset, inside a use bracket of the cache.
struct VarkTextWalk {
  VarkNodeCache* cache;
  VarkNode* node;  // the cache's node handed out last
  int32_t position;
  int32_t hint;
  int status;  // why the walk ended: 529 at the end of the nodes, else the cache's status
};
void VarkTextWalk_begin(VarkTextWalk* walk, VarkNodeCache* cache, int32_t position);
// The next page text node at or after the walk's position; false at the end or when a
// node cannot be had.
bool VarkTextWalk_next(VarkTextWalk* walk, VarkTextNode* out);
void VarkTextWalk_end(VarkTextWalk* walk);
// The page text node at a node offset; false when there is none there.
bool VarkText_nodeAt(VarkNodeCache* cache, int32_t position, VarkTextNode* out);
