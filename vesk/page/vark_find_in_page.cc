/*
 * Searches a page's text for a query without regard to case, steps through the matches and
 * supplies their highlights while text is painted. A search stores the folded query, then walks
 * the text nodes in order; a position in the query is carried over line and node borders, so a
 * match may span several of them. Finished matches go into one vector in document order, which
 * stepping, repainting and painting share together with the index of the current match. A
 * highlighter cuts those matches into one span per line for a single node and must be reset to a
 * node before it yields spans; a painter wraps it as a runtime object.
 */
#include "vesk/page/vark_find_in_page.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/text/nvx_text_layout.h"
#include "vesk/page/vark_page.h"

namespace {

constexpr uint16_t kMatchRoom = 10;

VarkFindMatch* MatchAt(const VarkFindInPage* f, int32_t i) {
  return static_cast<VarkFindMatch*>(NvxVector_at(f->matches, uint32_t(i)));
}

int32_t Count(const VarkFindInPage* f) { return NvxVector_count(f->matches); }

void RepaintMatch(VarkFindInPage* f, int32_t i) {
  // Callers may pass -1 or an index that no longer exists, and no page is held before the first
  // build; both cases do nothing.
  if (f->page && i >= 0 && i < Count(f)) VarkPage_invalidate(f->page, &MatchAt(f, i)->rect);
}

void RepaintAll(VarkFindInPage* f) {
  for (int32_t i = 0; i < Count(f); i++) RepaintMatch(f, i);
}

void SetHighlight(VarkFindInPage* f, bool on) {
  if (f->highlighting == on) return;
  // Set before the listener runs, so a listener that looks at the state sees the new value. Calls
  // that change nothing don't reach the listener.
  f->highlighting = on;
  if (f->listener) f->listener(f->listenerData, on);
}

void Unite(VarkRect* r, bool* have, const VarkRect& piece) {
  // A piece without width is left out, so a match completed by a line break doesn't stretch its
  // rectangle onto the next line.
  if (piece.width <= 0) return;
  if (!*have) {
    *r = piece;
    *have = true;
    return;
  }
  // Both far edges are worked out before x and y move, as they depend on the old ones.
  int32_t right = std::max(r->x + r->width, piece.x + piece.width);
  int32_t bottom = std::max(r->y + r->height, piece.y + piece.height);
  r->x = std::min(r->x, piece.x);
  r->y = std::min(r->y, piece.y);
  r->width = right - r->x;
  r->height = bottom - r->y;
}

// Moves past one character; at least one byte, so that a NUL or a broken byte is passed.
const char* NextChar(const char* t, const char* end) {
  const char* cursor = t;
  int32_t left = int32_t(end - t);
  NvxUtf8_nextChar(&cursor, &left);
  return cursor > t ? cursor : t + 1;
}

// The running state of a build: how much of the query the text matched so far (the
// pattern position), where the match began and the rectangle of its pieces.
struct Builder {
  VarkFindInPage* f;
  const uint16_t* pattern;
  int32_t startNode;
  int32_t startOffset;
  VarkRect rect;
  bool haveRect;
  bool havePrevious;
  int32_t previousLineY;  // y of the last line of the text before
  int32_t spaceFontId;
  int32_t spaceWidth;

  int32_t Matched() const { return int32_t(pattern - f->foldedQuery); }
  bool Done() const { return Matched() == f->foldedLength; }
  bool NextIsSpace() const { return Matched() < f->foldedLength && *pattern == ' '; }
  void StartAt(int32_t node, int32_t offset) {
    pattern = f->foldedQuery;
    startNode = node;
    startOffset = offset;
    haveRect = false;
  }
};

// The piece of a line that belongs to the match, up to `end`: it begins where the match
// began when that is inside this line, else at the line's start.
VarkRect Piece(const Builder& b, const VarkTextNode& n, void* font, const VarkTextLine& line, int32_t lineY,
               int32_t height, int32_t end) {
  int32_t from = line.start;
  // For a line starting at byte 10, a match begun at 14 and an end of 18, x moves right by the
  // width of bytes 10 to 13 and the piece measures bytes 14 to 17. The cap at end keeps the length
  // from going negative.
  if (b.startNode == n.position && b.startOffset > line.start) from = std::min(b.startOffset, end);
  int32_t x = n.rect.x + VarkText_measure(font, n.text + line.start, from - line.start);
  return VarkRect{x, lineY, VarkText_measure(font, n.text + from, end - from), height};
}

int Finish(Builder* b, const VarkTextNode& n, void* font, const VarkTextLine& line, int32_t lineY, int32_t height,
           int32_t end) {
  Unite(&b->rect, &b->haveRect, Piece(*b, n, font, line, lineY, height, end));
  VarkFindMatch m{b->startNode, uint16_t(b->startOffset), n.position, uint16_t(end), b->rect};
  int status = NvxVector_append(b->f->matches, &m);
  // The next search begins where this match ended, so stored matches don't overlap: "aa" in "aaaa"
  // gives matches at 0 and 2. The match must be filled in first, as this resets the start it is
  // taken from.
  b->StartAt(n.position, end);
  return status;
}

// Runs one node's text through the query, line by line, and leaves a partial match in the builder
// for the next node. A missing font ends the build with an error, since no rectangle could be
// measured.
int MatchNode(Builder* b, VarkPage* page, const VarkTextNode& n, const VarkTextNode* next) {
  void* font = VarkPage_getFont(page, n.fontId);
  if (!font) return NVX_INVALID_ARGUMENT;
  int32_t height = VarkText_fontHeight(font);
  int32_t lineHeight = n.rect.height / VarkTextNode_lineCount(&n);
  const uint16_t* folded = b->f->foldedQuery;
  int32_t queryLength = b->f->foldedLength;

  VarkTextLines lines;
  VarkTextLines_init(&lines, &n);
  VarkTextLine line{0, 0};
  int32_t lineY = n.rect.y;
  while (VarkTextLines_next(&lines)) {
    line = lines.line;
    lineY = n.rect.y + lines.index * lineHeight;
    // A line break inside a match stands for one space of the query.
    bool newLine = lines.index > 0 || !b->havePrevious || n.rect.y != b->previousLineY;
    // For "foo bar" with "foo" ending the line before, the pattern stands on the space and moves
    // on to "b". If that space was already matched in the text, "b" is next and nothing is
    // skipped.
    if (b->Matched() > 0 && newLine && b->NextIsSpace() && queryLength > 1) {
      b->pattern++;
      if (b->Done()) {
        // The query ended in the space the break stood for, so the match ends at this line's first
        // byte and adds an empty piece.
        int status = Finish(b, n, font, line, lineY, height, line.start);
        if (status != NVX_OK) return status;
      }
    }
    // With nothing matched yet, a match found here must start no earlier than this line.
    if (b->Matched() == 0) b->StartAt(n.position, line.start);

    const char* text = n.text;
    const char* t = text + line.start;
    const char* end = t + line.length;
    while (t < end) {
      const uint16_t* before = b->pattern;
      int32_t left = int32_t(end - t);
      // A zero result counts as a match only if the pattern moved too; the call also carries t
      // past the matched text, so t is then the exclusive end of the match.
      if (NvxCaseFold_matchChar(&b->pattern, &t, &left) == 0 && b->pattern != before) {
        if (b->Done()) {
          int status = Finish(b, n, font, line, lineY, height, int32_t(t - text));
          if (status != NVX_OK) return status;
        }
        continue;
      }
      if (before == folded) {
        // The first character of the query failed here, so there is no partial match to go back
        // into.
        t = NextChar(t, end);
      } else if (b->startNode == n.position && b->startOffset >= line.start) {
        // The match began on this line: look again from the character after its start,
        // so that a match overlapping the abandoned one is not missed.
        t = NextChar(text + b->startOffset, end);
      }
      b->StartAt(n.position, int32_t(t - text));
    }
    // The match runs on past this line, so its part up to the line's end joins the rectangle now;
    // the finishing step adds only the last piece.
    if (b->Matched() > 0)
      Unite(&b->rect, &b->haveRect, Piece(*b, n, font, line, lineY, height, line.start + line.length));
  }
  b->havePrevious = true;
  b->previousLineY = lineY;

  // A gap to the next node of this line: one of at least a space's width stands for a
  // space of the query and breaks a match that needs none; a narrower one joins the nodes.
  if (b->Matched() == 0 || !next || next->rect.y != lineY) return NVX_OK;
  int32_t gap = next->rect.x - (n.rect.x + VarkText_measure(font, n.text + line.start, line.length));
  // The width is kept for the last font seen, so a run of nodes in one font measures the space
  // once.
  if (n.fontId != b->spaceFontId) {
    b->spaceFontId = n.fontId;
    b->spaceWidth = VarkText_measure(font, " ", 1);
  }
  // With a space 4 wide, a gap of 3 joins the nodes and one of 4 counts as a space. The test for 0
  // matters when the font's space has no width, where touching nodes would otherwise count as
  // separated.
  if (gap == 0 || gap < b->spaceWidth) return NVX_OK;
  if (!b->NextIsSpace()) {
    b->StartAt(n.position, n.length);
    return NVX_OK;
  }
  b->pattern++;
  return b->Done() ? Finish(b, n, font, line, lineY, height, line.start + line.length) : NVX_OK;
}

// Leaves no matches and no current one: what a failed build leaves.
int Fail(VarkFindInPage* f, int status) {
  NvxVector_clear(f->matches);
  f->current = -1;
  return status;
}

int Build(VarkFindInPage* f, VarkPage* page) {
  VarkNodeCache* cache = page ? VarkPage_getNodeCache(page) : nullptr;
  if (!cache || !VarkPage_getFontProvider(page)) return Fail(f, NVX_INVALID_ARGUMENT);
  if (!f->foldedQuery) return Fail(f, NVX_FAILED);
  if (page != f->page) {
    // The page is held by reference because repainting and highlighting use it long after the
    // build. The new one is retained before the old one is let go.
    VarkPage_retain(page);
    VarkPage_release(f->page);
    f->page = page;
  }
  NvxVector_clear(f->matches);

  // The space font starts at -1, so the first gap in a font with another id measures its space.
  Builder b{f, f->foldedQuery, 0, 0, VarkRect{0, 0, 0, 0}, false, false, 0, -1, 0};
  VarkTextWalk walk;
  VarkTextWalk_begin(&walk, cache, 0);
  VarkTextNode n, next;
  bool have = VarkTextWalk_next(&walk, &n);
  int status = NVX_OK;
  while (have && status == NVX_OK) {
    bool haveNext = VarkTextWalk_next(&walk, &next);
    // The walk stays one node ahead because the gap rule needs the following node. Nodes without
    // text are passed over, and a partial match carries across them.
    if (n.length > 0) status = MatchNode(&b, page, n, haveNext ? &next : nullptr);
    n = next;
    have = haveNext;
  }
  VarkTextWalk_end(&walk);
  if (status != NVX_OK) return Fail(f, status);
  // Matters after a relayout, where the index survives: with current 5 and 3 matches left it
  // becomes 2, with none left -1.
  f->current = std::min(f->current, Count(f) - 1);
  return NVX_OK;
}

// Moves the current match and returns 1, or returns the number of matches without moving. With 3
// matches, going forward from -1 visits 0, 1 and 2, then falls back to -1 with result 0, so the
// step after that starts over at 0. Going back from -1 starts at 2.
int32_t Step(VarkFindInPage* f, int32_t direction) {
  int32_t count = Count(f);
  if (direction == VARK_FIND_COUNT) return count;
  int32_t to = direction == VARK_FIND_NEXT ? f->current + 1 : (f->current < 0 ? count : f->current) - 1;
  if (to < 0 || to >= count) {
    f->current = -1;
    return 0;
  }
  f->current = to;
  return 1;
}

// Compares the folded forms, so "Foo" repeats a search for "foo". Without memory it answers false,
// which leads to a new search rather than a step.
bool SameQuery(const VarkFindInPage* f, const char* query) {
  if (!f->foldedQuery) return false;
  uint16_t* folded = NvxCaseFold_toNewUtf16(query, -1);
  if (!folded) return false;
  int32_t length = 0;
  while (folded[length]) length++;
  bool same = length == f->foldedLength && std::memcmp(folded, f->foldedQuery, size_t(length) * sizeof(uint16_t)) == 0;
  NvxMemory_free(folded);
  return same;
}

void ForgetQuery(VarkFindInPage* f) {
  NvxMemory_free(f->query);
  NvxMemory_free(f->foldedQuery);
  f->query = nullptr;
  f->foldedQuery = nullptr;
  f->foldedLength = 0;
}

// 0; 1 for an empty query (none is stored); 2 without memory.
int StoreQuery(VarkFindInPage* f, const char* query) {
  // Also sets the folded length to 0, from which the loop below counts. A query that is refused
  // thus leaves none behind, not the former one.
  ForgetQuery(f);
  if (!query || !*query) return NVX_FAILED;
  f->query = NvxUtf8_dup(query, -1);
  f->foldedQuery = NvxCaseFold_toNewUtf16(query, -1);
  if (!f->query || !f->foldedQuery) {
    ForgetQuery(f);
    return NVX_NO_MEMORY;
  }
  while (f->foldedQuery[f->foldedLength]) f->foldedLength++;
  if (f->foldedLength == 0) {  // nothing of it decodes
    ForgetQuery(f);
    return NVX_FAILED;
  }
  return NVX_OK;
}

}  // namespace

int VarkFindInPage_create(VarkFindInPage** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* f = static_cast<VarkFindInPage*>(NvxMemory_calloc(1, sizeof(VarkFindInPage)));
  if (!f) return NVX_NO_MEMORY;
  f->refCount = 1;
  // The zeroed memory would otherwise name match 0 as current.
  f->current = -1;
  int status = NvxVector_create(&f->matches, sizeof(VarkFindMatch), nullptr, kMatchRoom);
  if (status != NVX_OK) {
    NvxMemory_free(f);
    return status;
  }
  *out = f;
  return NVX_OK;
}

void VarkFindInPage_retain(VarkFindInPage* find) { NvxAtomic_increment(&find->refCount); }

void VarkFindInPage_release(VarkFindInPage* find) {
  // The decrement's result is read as the count before the call: 2 means another holder remains, 1
  // means this was the last.
  if (!find || NvxAtomic_decrement(&find->refCount) > 1) return;
  NvxVector_destroy(find->matches);
  ForgetQuery(find);
  VarkPage_release(find->page);
  NvxMemory_free(find);
}

void VarkFindInPage_setHighlightListener(VarkFindInPage* find, VarkFindHighlightListener listener, void* userData) {
  find->listener = listener;
  find->listenerData = userData;
}

int VarkFindInPage_findText(VarkFindInPage* find, VarkPage* page, const char* query, int32_t direction,
                            int32_t* result) {
  if (!find || !result) return NVX_INVALID_ARGUMENT;
  *result = 0;
  // A null query means a step through the present matches. The same query is searched again when
  // it had no matches, because the step is taken only if there are some.
  if (!query || (Count(find) > 0 && SameQuery(find, query))) {
    int32_t before = find->current;
    *result = Step(find, direction);
    SetHighlight(find, *result != 0);
    // The former current match has to lose its colour. If there was none, as after a reset, the
    // highlight may just have come on, so every match is repainted.
    if (before >= 0) {
      RepaintMatch(find, before);
    } else {
      RepaintAll(find);
    }
    if (direction != VARK_FIND_COUNT && *result) RepaintMatch(find, find->current);
    return NVX_OK;
  }

  find->current = -1;
  // Must come before the clearing and before the build takes another page, as the old rectangles
  // and the old page say what to repaint.
  RepaintAll(find);
  NvxVector_clear(find->matches);
  int status = StoreQuery(find, query);
  // The query is stored first, so an empty one is reported as such even without a page.
  if (status == NVX_OK) status = page ? Build(find, page) : NVX_INVALID_ARGUMENT;
  if (status != NVX_OK) {
    SetHighlight(find, false);
    return status;
  }
  *result = Step(find, direction);
  // Asking only for the count also turns the highlight on when there are matches, though none is
  // current then.
  SetHighlight(find, *result != 0);
  RepaintAll(find);
  return NVX_OK;
}

// Keeps the matches and the query, so the same query can be stepped through again without a new
// build.
void VarkFindInPage_reset(VarkFindInPage* find) {
  if (!find) return;
  find->current = -1;
  SetHighlight(find, false);
  RepaintAll(find);
}

// Drops the matches after repainting where they were. The query stays, but with no matches the
// next search for it builds anew, and the highlight state isn't changed here.
void VarkFindInPage_clear(VarkFindInPage* find) {
  if (!find) return;
  find->current = -1;
  RepaintAll(find);
  NvxVector_clear(find->matches);
}

// Searches again with the stored query, because a new layout moves the nodes and with them the
// rectangles. A search that had no matches is not repeated. The current index is kept as far as
// the new number of matches allows.
int VarkFindInPage_relayout(VarkFindInPage* find, VarkPage* page) {
  if (!find || !page) return NVX_INVALID_ARGUMENT;
  if (Count(find) == 0) return NVX_OK;
  int status = Build(find, page);
  if (find->highlighting) RepaintAll(find);
  return status;
}

int32_t VarkFindInPage_getMatchCount(const VarkFindInPage* find) { return find ? Count(find) : 0; }

int32_t VarkFindInPage_getMatchIndex(const VarkFindInPage* find) { return find ? find->current : -1; }

int VarkFindInPage_getMatch(const VarkFindInPage* find, int32_t index, VarkFindMatch* out) {
  if (!find || !out) return NVX_INVALID_ARGUMENT;
  if (index < 0 || index >= Count(find)) return NVX_FAILED;
  *out = *MatchAt(find, index);
  return NVX_OK;
}

int VarkFindInPage_getMatchRect(const VarkFindInPage* find, const uint32_t* offsets, int32_t count, VarkRect* out) {
  if (!find || !out) return NVX_INVALID_ARGUMENT;
  *out = find->current >= 0 ? MatchAt(find, find->current)->rect : VarkRect{0, 0, 0, 0};
  if (offsets && find->page) out->y = VarkPage_documentToView(find->page, offsets, count, out->y);
  return NVX_OK;
}

// ---- Painting ----

int VarkFindHighlighter_create(VarkFindHighlighter** out, VarkFindInPage* find) {
  if (!out || !find) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* h = static_cast<VarkFindHighlighter*>(NvxMemory_calloc(1, sizeof(VarkFindHighlighter)));
  if (!h) return NVX_NO_MEMORY;
  h->refCount = 1;
  // The highlighter keeps the search alive for as long as it exists. Its zeroed text has length 0,
  // so it yields no spans until it is reset to a node.
  VarkFindInPage_retain(find);
  h->find = find;
  *out = h;
  return NVX_OK;
}

void VarkFindHighlighter_retain(VarkFindHighlighter* highlighter) { NvxAtomic_increment(&highlighter->refCount); }

void VarkFindHighlighter_release(VarkFindHighlighter* highlighter) {
  if (!highlighter || NvxAtomic_decrement(&highlighter->refCount) > 1) return;
  VarkFindInPage_release(highlighter->find);
  NvxMemory_free(highlighter);
}

// Points the highlighter at one text node. With relative set, spans are placed from the node's own
// corner rather than the page's. A position without a text node leaves an empty text, for which no
// spans come.
void VarkFindHighlighter_reset(VarkFindHighlighter* h, int32_t node, bool relative) {
  h->node = node;
  h->relative = relative;
  h->inMatch = false;
  h->text = VarkTextNode{};
  VarkFindInPage* f = h->find;
  if (!f->page || !VarkText_nodeAt(VarkPage_getNodeCache(f->page), node, &h->text)) h->text = VarkTextNode{};
  h->font = VarkPage_getFont(f->page, h->text.fontId);
  h->fontHeight = h->font ? VarkText_fontHeight(h->font) : 0;
  // An empty text skips the division and takes 0.
  h->lineHeight = h->text.length > 0 ? h->text.rect.height / VarkTextNode_lineCount(&h->text) : 0;
  // The first match that ends in this node or after it.
  int32_t low = 0, high = Count(f);
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    // Works because the build appends matches in document order. With end nodes 10, 20, 20 and 40
    // and node 20, the search ends at index 1, the first of the two.
    if (MatchAt(f, mid)->endNode < node) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  h->nextMatch = low;
}

// Yields the next span and keeps its place between calls: the inner loop goes through the lines
// for one match, the outer one moves to the next match. Adding or clearing matches in between
// calls for a new reset.
bool VarkFindHighlighter_next(VarkFindHighlighter* h, VarkFindSpan* span) {
  if (!h || !span) return false;
  const VarkTextNode& n = h->text;
  for (;;) {
    if (!h->inMatch) {
      if (n.length == 0 || h->nextMatch >= Count(h->find)) return false;
      h->match = *MatchAt(h->find, h->nextMatch);
      // Later matches start no earlier than this one, so the node has no more of them.
      if (h->match.startNode > h->node) return false;
      h->matchIndex = h->nextMatch++;
      // A match that began in an earlier node covers this one from byte 0, and one that goes on
      // into a later node covers it to its end.
      h->partStart = h->match.startNode == h->node ? h->match.startOffset : 0;
      h->partIsMatchEnd = h->match.endNode == h->node;
      h->partEnd = h->partIsMatchEnd ? std::min<int32_t>(h->match.endOffset, n.length) : n.length;
      // The lines are walked from the first again for every match, since two matches may share a
      // line.
      VarkTextLines_init(&h->lines, &n);
      h->inMatch = true;
    }
    while (VarkTextLines_next(&h->lines)) {
      const VarkTextLine& line = h->lines.line;
      int32_t a = std::max(h->partStart, line.start);
      int32_t b = std::min(h->partEnd, line.start + line.length);
      // For a part from 14 to 25 and a line of 10 bytes from 10, a is 14 and b is 20, a span of 6
      // bytes. A match that ends at byte 0 of this node has no such line and yields nothing here.
      if (a >= b) continue;
      int32_t x = h->relative ? 0 : n.rect.x;
      int32_t y = (h->relative ? 0 : n.rect.y) + h->lines.index * h->lineHeight;
      if (a > line.start) x += VarkText_measure(h->font, n.text + line.start, a - line.start);
      *span = VarkFindSpan{uint16_t(a), uint16_t(b - a), h->matchIndex == h->find->current,
                           h->partIsMatchEnd && b == h->partEnd,
                           VarkRect{x, y, VarkText_measure(h->font, n.text + a, b - a), h->fontHeight}};
      return true;
    }
    h->inMatch = false;
  }
}

int32_t VarkFindHighlight_colour(uint32_t textColour, bool current) {
  // The mask drops the top byte, so the text's alpha plays no part. 0xC0C0C0 itself still counts
  // as dark.
  bool dark = (textColour & 0xFFFFFF) <= 0xC0C0C0;
  if (current) return int32_t(dark ? 0xFF00EE66u : 0xFF007F7Fu);
  return int32_t(dark ? 0xFFFFEE66u : 0xFF001199u);
}

namespace {

// The span holds a value only while hasSpan is true.
struct FindPainter {
  VarkFindHighlighter* highlighter;
  bool hasSpan;
  uint32_t textColour;
  VarkFindSpan span;
};

void PainterFinalize(void* object) {
  // The reference is dropped before the base finalizer runs, while the painter's own fields can
  // still be read.
  VarkFindHighlighter_release(static_cast<FindPainter*>(object)->highlighter);
  NvxObject_finalize(object);
}

bool PainterCurrent(void* object, NvxTextHighlight* out) {
  auto* p = static_cast<FindPainter*>(object);
  if (!p->hasSpan) return false;
  *out = NvxTextHighlight{p->span.start, p->span.length, VarkFindHighlight_colour(p->textColour, p->span.current)};
  return true;
}

bool PainterNext(void* object) {
  auto* p = static_cast<FindPainter*>(object);
  // Once the spans have run out the highlighter isn't asked again, so a finished painter stays
  // finished even if the highlighter is reset to another node.
  p->hasSpan = p->hasSpan && VarkFindHighlighter_next(p->highlighter, &p->span);
  return p->hasSpan;
}

NvxClassSlot* PainterClass(void*, NvxClassSlot*) {
  // One table serves all painters. The order is part of the contract: destroy, finalize, then
  // reading the current highlight, then moving to the next.
  static NvxClassSlot slots[4] = {
      reinterpret_cast<NvxClassSlot>(NvxObject_destroy), reinterpret_cast<NvxClassSlot>(PainterFinalize),
      reinterpret_cast<NvxClassSlot>(PainterCurrent), reinterpret_cast<NvxClassSlot>(PainterNext)};
  return slots;
}

}  // namespace

void* VarkFindHighlightPainter_create(VarkFindHighlighter* highlighter, uint32_t textColour) {
  if (!highlighter) return nullptr;
  auto* p = static_cast<FindPainter*>(NvxObject_create(sizeof(FindPainter), NVX_OBJECT_HEADER_SIZE, PainterClass));
  if (!p) return nullptr;
  VarkFindHighlighter_retain(highlighter);
  p->highlighter = highlighter;
  p->textColour = textColour;
  // The first span is fetched at once, so the highlighter must already be reset to the node being
  // painted. The painter uses up the highlighter's spans, so two painters on one highlighter would
  // share them out between them.
  p->hasSpan = VarkFindHighlighter_next(highlighter, &p->span);
  return p;
}
