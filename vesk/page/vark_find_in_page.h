// VarkFindInPage: find in page over a laid-out page. A query is matched without regard to
// letter case (full Unicode case folding, any script) against the page text, line by line
// as the text nodes are laid out, and the matches are kept as node ranges with their
// rectangles. The program steps through them; the painter highlights them node by node
// through a VarkFindHighlighter and its VarkFindHighlightPainter.
//
// A query may run across lines and nodes: a line break, or a gap of at least a space's
// width between two nodes of one line, matches one space of the query; two nodes closer
// than that join as if written together.
//
// One index per document engine, living as long as it, used on the main thread. The
// highlighter retains the index (and the index its page), so a paint that began keeps
// what it reads; the painter reads the matches on the tile thread.
#pragma once

#include <cstdint>

#include "vesk/page/vark_block_map.h"
#include "vesk/page/vark_text_node.h"

struct VarkPage;
struct _NvxVector;

// A match, copied out whole. Character offsets are byte offsets into the nodes' UTF-8
// texts; the end is exclusive.
struct VarkFindMatch {
  int32_t startNode;
  uint16_t startOffset;
  int32_t endNode;
  uint16_t endOffset;
  VarkRect rect;  // the whole match in page coordinates
};

// Told when highlighting switches (the page view's overlay follows it).
typedef void (*VarkFindHighlightListener)(void* userData, bool on);

struct VarkFindInPage {
  int32_t refCount;       // the highlighter may release the last reference on the tile thread
  _NvxVector* matches;    // VarkFindMatch, in document order
  char* query;            // as given, NUL-terminated; null when none
  uint16_t* foldedQuery;  // case-folded UTF-16, 0-terminated
  int32_t foldedLength;
  int32_t current;  // -1 for none
  VarkPage* page;   // retained
  bool highlighting;
  VarkFindHighlightListener listener;
  void* listenerData;
};

enum VarkFindDirection : int32_t {
  VARK_FIND_COUNT = 0,
  VARK_FIND_NEXT = 1,
  VARK_FIND_PREVIOUS = 2,  // any other value steps back too
};

// 0; 4; 2 without memory.
int VarkFindInPage_create(VarkFindInPage** out);
void VarkFindInPage_retain(VarkFindInPage* find);
// Null is allowed.
void VarkFindInPage_release(VarkFindInPage* find);
void VarkFindInPage_setHighlightListener(VarkFindInPage* find, VarkFindHighlightListener listener, void* userData);

// Finds a query (null: the stored one) over the page. *result is, for VARK_FIND_COUNT,
// the number of matches, else 1 when the step found a match and 0 when it ran past the
// end (no current match then; the next forward step starts at the first match again).
// The same query in another letter case keeps the index and only steps. Highlighting is
// on exactly when *result is not 0. 0; 1 for an empty query (*result 0, no index); 2
// without memory; 4 without page, node cache or fonts, or for a font missing while
// building (no matches then).
int VarkFindInPage_findText(VarkFindInPage* find, VarkPage* page, const char* query, int32_t direction,
                            int32_t* result);
// No current match, highlighting off, every match repainted; the matches stay.
void VarkFindInPage_reset(VarkFindInPage* find);
// No current match; every match repainted and dropped.
void VarkFindInPage_clear(VarkFindInPage* find);
// After a new layout of the page: an index holding matches is built again with the
// stored query (repainted while highlighting); the current match stays when it is still
// within the count, else becomes the last match.
int VarkFindInPage_relayout(VarkFindInPage* find, VarkPage* page);

int32_t VarkFindInPage_getMatchCount(const VarkFindInPage* find);
// -1 when there is no current match.
int32_t VarkFindInPage_getMatchIndex(const VarkFindInPage* find);
// 0; 1 outside the matches.
int VarkFindInPage_getMatch(const VarkFindInPage* find, int32_t index, VarkFindMatch* out);
// The current match's rectangle with y in view coordinates (through the fold state; a
// null array is a view without folds); all zero but the converted y without a current
// match. 0; 4.
int VarkFindInPage_getMatchRect(const VarkFindInPage* find, const uint32_t* offsets, int32_t count, VarkRect* out);

// ---- Painting ----

// One piece of a match inside a node, on one line.
struct VarkFindSpan {
  uint16_t start;   // byte offset into the node's text
  uint16_t length;  // bytes
  bool current;     // a piece of the current match
  bool last;        // the last piece of its match
  VarkRect rect;    // page coordinates, or relative to the node
};

// Walks the pieces of the matches inside one text node at a time.
struct VarkFindHighlighter {
  int32_t refCount;
  VarkFindInPage* find;  // retained
  int32_t node;          // node offset being painted
  bool relative;         // rectangles relative to the node
  int32_t nextMatch;     // index of the next match to consider
  VarkTextNode text;     // the node; length 0 when it yields nothing
  void* font;
  int32_t fontHeight;
  int32_t lineHeight;
  VarkTextLines lines;
  bool inMatch;  // a match's part is being handed out
  int32_t matchIndex;
  int32_t partStart;  // the match's part inside this node
  int32_t partEnd;
  bool partIsMatchEnd;  // the match ends inside this node
  VarkFindMatch match;  // copy of the match being walked
};

// 0; 4; 2.
int VarkFindHighlighter_create(VarkFindHighlighter** out, VarkFindInPage* find);
void VarkFindHighlighter_retain(VarkFindHighlighter* highlighter);
void VarkFindHighlighter_release(VarkFindHighlighter* highlighter);
// Prepares the walk over a node (by node offset). A node that is not page text yields
// nothing.
void VarkFindHighlighter_reset(VarkFindHighlighter* highlighter, int32_t node, bool relative);
// The next piece; false when none is left.
bool VarkFindHighlighter_next(VarkFindHighlighter* highlighter, VarkFindSpan* span);

// The highlight colours behind a node's text of colour `textColour`: on dark text light
// colours, on light text dark ones.
int32_t VarkFindHighlight_colour(uint32_t textColour, bool current);
// A highlight iterator of the graphics library (nvx_text_layout.h) over the highlighter's
// pieces in the node it was reset for, coloured for the node's text colour; it retains the
// highlighter. Destroy it with its slot 0 (NvxObject_destroy). Null without memory.
void* VarkFindHighlightPainter_create(VarkFindHighlighter* highlighter, uint32_t textColour);
