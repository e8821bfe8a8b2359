/*
 * Keeps a text selection as two anchors, each with a node position, a byte offset and a caret
 * rectangle in page coordinates. A point passes through ViewToPage, HitTest and AnchorAt, and
 * Repaint then gets copies of the old anchors taken before the change. The end may lie before the
 * start in the text, so code that reads the range goes through First and Last. Node 0 marks an
 * unset anchor, and both anchors are set or unset together. Text and highlight rectangles are
 * worked out on request by walking the nodes in the range.
 */
#include "vesk/page/nvx_text_selection.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/page/vark_page.h"
#include "vesk/page/vark_text_node.h"

namespace {

constexpr uint16_t kRectRoom = 10;
constexpr uint16_t kPieceRoom = 10;

// A page point's place in the text: node and byte offset.
struct Hit {
  VarkTextNode node;
  int32_t offset;
};

// Line geometry of a node: n lines share its height evenly, in 16.16 fixed point.
struct LineBox {
  // A node 50 high with 3 lines gives 1092266, so the tops lie at 0, 16 and 33 and rounding does
  // not add up. Bottom is the next line's Top, so lines meet without a gap.
  int64_t height16;
  int32_t Top(const VarkTextNode& n, int32_t line) const { return n.rect.y + int32_t((line * height16) >> 16); }
  int32_t Bottom(const VarkTextNode& n, int32_t line) const { return Top(n, line + 1); }
};

// Divides by the line count, so the node must have at least one line.
LineBox LinesOf(const VarkTextNode& n) { return LineBox{(int64_t(n.rect.height) << 16) / VarkTextNode_lineCount(&n)}; }

bool Ready(const _NvxTextSelection* s) {
  return s->page && VarkPage_getNodeCache(s->page) && VarkPage_getFontProvider(s->page);
}

void* FontOf(const _NvxTextSelection* s, const VarkTextNode& n) { return VarkPage_getFont(s->page, n.fontId); }

// Null offsets mean that y is a page coordinate already. Otherwise y is overwritten even when this
// returns false, so callers pass their own copy.
bool ViewToPage(const _NvxTextSelection* s, const uint32_t* offsets, int32_t count, int32_t* y) {
  if (!offsets) return true;
  *y = VarkPage_viewToDocument(s->page, offsets, count, *y);
  return *y >= 0;
}

bool PageToView(const _NvxTextSelection* s, const uint32_t* offsets, int32_t count, int32_t* y) {
  if (!offsets) return true;
  *y = VarkPage_documentToView(s->page, offsets, count, *y);
  return *y >= 0;
}

// How far the point lies outside an extent (0 inside).
int64_t Outside(int32_t point, int32_t start, int32_t length) {
  if (point < start) return int64_t(start) - point;
  // The extent is half open: with start 0 and length 10, point 9 is inside and point 10 is 1 away.
  // An empty extent contains no point.
  int64_t end = int64_t(start) + length;
  return point >= end ? point - end + 1 : 0;
}

bool Contains(const VarkRect& r, int32_t x, int32_t y) {
  return Outside(x, r.x, r.width) == 0 && Outside(y, r.y, r.height) == 0;
}

// The byte offset at x on a line of a node: the bytes that fit in the distance from the
// node's reading edge, and the next character when the point lies past its middle.
int32_t OffsetOnLine(void* font, const VarkTextNode& n, const VarkTextLine& line, int32_t x) {
  // Right-to-left text is measured from the node's right edge, so the fitting below serves both
  // directions.
  int64_t reach = VarkTextNode_isRightToLeft(&n) ? int64_t(n.rect.x) + n.rect.width - x : int64_t(x) - n.rect.x;
  if (reach <= 0) return line.start;
  int32_t distance = int32_t(std::min<int64_t>(reach, INT32_MAX));
  const char* text = n.text + line.start;
  int32_t width = 0;
  int32_t fit = VarkText_fit(font, text, line.length, distance, &width);
  if (fit < line.length) {
    const char* cursor = text + fit;
    int32_t left = line.length - fit;
    NvxUtf8_nextChar(&cursor, &left);
    // If the decoder does not advance, one byte is taken as the character.
    int32_t size = cursor == text + fit ? 1 : int32_t(cursor - (text + fit));
    int32_t charWidth = VarkText_measure(font, text + fit, size);
    // With one-byte characters 10 wide and distance 26, two fit in 20 and the remaining 6 is past
    // the middle, so the offset becomes 3; at distance 24 it stays 2.
    if (charWidth > 0 && int64_t(distance - width) * 2 >= charWidth) fit += size;
  }
  return line.start + std::min(fit, line.length);
}

// The offset at page point (x, y) within a node.
int32_t OffsetInNode(const _NvxTextSelection* s, const VarkTextNode& n, int32_t x, int32_t y) {
  LineBox box = LinesOf(n);
  VarkTextLines lines;
  VarkTextLines_init(&lines, &n);
  VarkTextLine chosen{0, 0};
  // Stops at the first line whose bottom lies below y. A point above the node gets the first line,
  // one below it the last.
  while (VarkTextLines_next(&lines)) {
    chosen = lines.line;
    if (box.Bottom(n, lines.index) > y) break;
  }
  return OffsetOnLine(FontOf(s, n), n, chosen, x);
}

// The text under or nearest to a page point: a node that contains the point wins, and
// fixes the line band in which later containing nodes may still take over; before one is
// found, the nearest node by dx + 2 dy (the later one on a tie).
int HitTest(const _NvxTextSelection* s, int32_t x, int32_t y, Hit* hit) {
  if (!Ready(s)) return NVX_INVALID_ARGUMENT;
  VarkTextWalk walk;
  VarkTextWalk_begin(&walk, VarkPage_getNodeCache(s->page), 0);
  VarkTextNode n, chosen{};
  bool have = false, inside = false;
  int32_t bandTop = 0, bandBottom = 0;
  int64_t best = 0;
  while (VarkTextWalk_next(&walk, &n)) {
    if (inside && (n.rect.y >= bandBottom || n.rect.y + n.rect.height <= bandTop)) break;
    if (Contains(n.rect, x, y)) {
      if (!inside) {
        inside = true;
        bandTop = n.rect.y;
        bandBottom = n.rect.y + n.rect.height;
      }
      chosen = n;
      have = true;
      continue;
    }
    if (inside) continue;
    // Vertical distance counts double, which favours text on the same line: a node 30 to the side
    // scores 30 and beats one 20 below, which scores 40.
    int64_t distance = Outside(x, n.rect.x, n.rect.width) + 2 * Outside(y, n.rect.y, n.rect.height);
    if (!have || distance <= best) {
      best = distance;
      chosen = n;
      have = true;
    }
  }
  VarkTextWalk_end(&walk);
  if (!have) return NVX_NO_SUCH_ITEM;
  hit->node = chosen;
  // The walk has ended, yet the chosen node's text is still read, so that text must outlive the
  // walk.
  hit->offset = OffsetInNode(s, chosen, x, y);
  return NVX_OK;
}

// The caret rectangle at a byte offset of a node.
VarkRect CaretAt(const _NvxTextSelection* s, const VarkTextNode& n, int32_t offset) {
  VarkTextLine line;
  int32_t index = VarkTextNode_lineAt(&n, offset, &line);
  LineBox box = LinesOf(n);
  // Only the part of the line before the offset is measured: for a line starting at byte 20 and
  // offset 23, bytes 20 to 22.
  int32_t upTo = std::clamp(offset - line.start, 0, line.length);
  int32_t width = VarkText_measure(FontOf(s, n), n.text + line.start, upTo);
  int32_t x = VarkTextNode_isRightToLeft(&n) ? n.rect.x + n.rect.width - width : n.rect.x + width;
  return VarkRect{x, box.Top(n, index), 0, int32_t(box.height16 >> 16)};
}

// The caret is measured once and stored, so it does not follow a layout change; reanchor uses the
// stored one to find the place again.
NvxTextAnchor AnchorAt(const _NvxTextSelection* s, const VarkTextNode& n, int32_t offset) {
  return NvxTextAnchor{n.position, uint16_t(offset), CaretAt(s, n, offset)};
}

// The x where a node's text ends, as for a caret after its last character.
int32_t EndX(const _NvxTextSelection* s, const VarkTextNode& n) { return CaretAt(s, n, n.length).x; }

// An unset anchor is left out, since its zero rectangle would stretch the band to the top of the
// page.
void AddAnchorBand(const NvxTextAnchor& a, int32_t* top, int32_t* bottom) {
  if (!a.node) return;
  *top = std::min(*top, a.caret.y);
  *bottom = std::max(*bottom, a.caret.y + a.caret.height);
}

// Asks the page to repaint the band that the old and new anchors span; the whole
// selection lies inside it.
void Repaint(_NvxTextSelection* s, const NvxTextAnchor& oldStart, const NvxTextAnchor& oldEnd) {
  if (!s->page) return;
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  AddAnchorBand(oldStart, &top, &bottom);
  AddAnchorBand(oldEnd, &top, &bottom);
  AddAnchorBand(s->start, &top, &bottom);
  AddAnchorBand(s->end, &top, &bottom);
  // No anchor was set, so the limits still have their starting values and the whole page is
  // repainted.
  if (top > bottom) {
    VarkPage_repaint(s->page);
    return;
  }
  // Full width, because lines between the anchors may reach further to either side than the
  // carets.
  VarkRect band{0, top, VarkPage_getDocumentWidth(s->page), bottom - top};
  VarkPage_invalidate(s->page, &band);
}

void RepaintAll(_NvxTextSelection* s) { Repaint(s, s->start, s->end); }

bool Before(const NvxTextAnchor& a, const NvxTextAnchor& b) {
  return a.node < b.node || (a.node == b.node && a.offset < b.offset);
}

// Both return references into the selection, so a result must not be held across a change of
// anchors. For equal anchors First is start and Last is end.
const NvxTextAnchor& First(const _NvxTextSelection* s) { return Before(s->end, s->start) ? s->end : s->start; }
const NvxTextAnchor& Last(const _NvxTextSelection* s) { return Before(s->end, s->start) ? s->start : s->end; }

// Failures return before an anchor is touched, so a missed point leaves the old selection in
// place.
int SetAnchor(_NvxTextSelection* s, const uint32_t* offsets, int32_t count, int32_t x, int32_t y, bool start) {
  if (!s) return NVX_INVALID_ARGUMENT;
  if (!ViewToPage(s, offsets, count, &y)) return NVX_NO_SUCH_ITEM;
  Hit hit;
  int status = HitTest(s, x, y, &hit);
  if (status != NVX_OK) return status;
  NvxTextAnchor oldStart = s->start, oldEnd = s->end;
  NvxTextAnchor& mine = start ? s->start : s->end;
  NvxTextAnchor& other = start ? s->end : s->start;
  mine = AnchorAt(s, hit.node, hit.offset);
  // The first anchor placed fills both, which gives an empty selection and keeps the rule that
  // both are set or neither is.
  if (!other.node) other = mine;
  Repaint(s, oldStart, oldEnd);
  return NVX_OK;
}

int GetAnchor(const _NvxTextSelection* s, const NvxTextAnchor& a, const uint32_t* offsets, int32_t count, int32_t* x,
              int32_t* y, int32_t* height) {
  if (!s || !x || !y || !height) return NVX_INVALID_ARGUMENT;
  // Testing start serves for either anchor, because both are set together.
  if (!s->start.node) return NVX_FAILED;
  *x = a.caret.x;
  *y = a.caret.y;
  *height = a.caret.height;
  PageToView(s, offsets, count, y);
  return NVX_OK;
}

// Tabs and punctuation count as part of a word. These bytes never occur inside a multi-byte UTF-8
// character, so a bytewise scan stops only at character edges.
bool IsWordEnd(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// ---- Caret moves ----

// The page text node before (after) a node offset, passing over empty ones.
bool NeighbourNode(const _NvxTextSelection* s, int32_t node, bool after, VarkTextNode* out) {
  VarkTextWalk walk;
  // A search for a later node starts at the node and takes the first match. One for an earlier
  // node starts at the beginning and keeps the last match before the node.
  VarkTextWalk_begin(&walk, VarkPage_getNodeCache(s->page), after ? node : 0);
  VarkTextNode n;
  bool found = false;
  while (VarkTextWalk_next(&walk, &n)) {
    if (after ? n.position <= node : n.position >= node) {
      if (after) continue;
      break;
    }
    if (n.length == 0) continue;
    *out = n;
    found = true;
    if (after) break;
  }
  VarkTextWalk_end(&walk);
  return found;
}

int StepForward(const _NvxTextSelection* s, const VarkTextNode& n, int32_t offset, Hit* to) {
  if (offset < n.length) {
    const char* cursor = n.text + offset;
    int32_t left = n.length - offset;
    NvxUtf8_nextChar(&cursor, &left);
    // If the decoder does not move, one byte is stepped over instead, so the caret cannot get
    // stuck.
    int32_t moved = int32_t(cursor - (n.text + offset));
    *to = Hit{n, offset + (moved > 0 ? moved : 1)};
    return NVX_OK;
  }
  VarkTextNode next;
  // The neighbour is never empty, so the recursive call below finds a character in it and goes
  // only one level deep.
  if (!NeighbourNode(s, n.position, true, &next)) return NVX_NO_SUCH_ITEM;
  *to = Hit{next, 0};
  // Where the next node continues the line without a gap, its start is the same place as
  // this node's end: step past its first character too.
  if (next.rect.x == EndX(s, n)) return StepForward(s, next, 0, to);
  return NVX_OK;
}

int StepBack(const _NvxTextSelection* s, const VarkTextNode& n, int32_t offset, Hit* to) {
  if (offset > 0) {
    const char* cursor = n.text + offset;
    // prevChar is given no lower limit, so its result is clamped to the start of the text.
    NvxUtf8_prevChar(&cursor);
    *to = Hit{n, std::max<int32_t>(0, int32_t(cursor - n.text))};
    if (to->offset == offset) to->offset = offset - 1;
    return NVX_OK;
  }
  VarkTextNode previous;
  if (!NeighbourNode(s, n.position, false, &previous)) return NVX_NO_SUCH_ITEM;
  *to = Hit{previous, previous.length};
  // When the nodes touch, the previous one's end has the same x as this start, so its last
  // character is stepped over too.
  if (EndX(s, previous) == n.rect.x) return StepBack(s, previous, previous.length, to);
  return NVX_OK;
}

// The line above (below) the caret's line, at the caret's x: within the node, else in the
// nearest page text node in document order that has a line above (below); the character
// at x is chosen as a hit would, moving on into later nodes of that line while x lies
// beyond a node.
int StepLine(const _NvxTextSelection* s, const VarkTextNode& n, int32_t offset, bool down, Hit* to) {
  VarkTextLine line;
  int32_t index = VarkTextNode_lineAt(&n, offset, &line);
  LineBox box = LinesOf(n);
  int32_t caretTop = box.Top(n, index), caretBottom = box.Bottom(n, index);
  int32_t x = CaretAt(s, n, offset).x;
  int32_t lines = VarkTextNode_lineCount(&n);

  VarkTextNode target = n;
  int32_t targetLine = index + (down ? 1 : -1);
  if (targetLine < 0 || targetLine >= lines) {
    bool found = false;
    VarkTextWalk walk;
    VarkTextWalk_begin(&walk, VarkPage_getNodeCache(s->page), down ? n.position : 0);
    VarkTextNode c;
    while (VarkTextWalk_next(&walk, &c)) {
      if (down ? c.position <= n.position : c.position >= n.position) {
        if (down) continue;
        break;
      }
      LineBox cb = LinesOf(c);
      int32_t count = VarkTextNode_lineCount(&c);
      if (down) {
        // The first line that starts at or below the caret's bottom wins, so nodes further along
        // the caret's own line are passed over.
        for (int32_t i = 0; i < count; i++) {
          if (cb.Top(c, i) >= caretBottom) {
            target = c;
            targetLine = i;
            found = true;
            break;
          }
        }
        if (found) break;
      } else {
        // The nearest one before the caret: later candidates replace earlier ones.
        for (int32_t i = count - 1; i >= 0; i--) {
          // Lines are tried from last to first, so the candidate's lowest line that ends at or
          // above the caret is taken.
          if (cb.Bottom(c, i) <= caretTop) {
            target = c;
            targetLine = i;
            found = true;
            break;
          }
        }
      }
    }
    VarkTextWalk_end(&walk);
    // moveCaret turns NVX_FAILED into success without a move but passes NVX_NO_SUCH_ITEM on, so
    // only moving down from the last line reports an error.
    if (!found) return down ? NVX_NO_SUCH_ITEM : NVX_FAILED;
  }

  // Later nodes of the target line that x reaches.
  if (x >= target.rect.x + target.rect.width && VarkTextNode_lineCount(&target) == targetLine + 1) {
    // Only the last line of a node can be continued by another node, whose top must equal this y
    // exactly.
    int32_t lineTop = LinesOf(target).Top(target, targetLine);
    VarkTextWalk walk;
    VarkTextWalk_begin(&walk, VarkPage_getNodeCache(s->page), target.position);
    VarkTextNode c;
    while (x >= target.rect.x + target.rect.width && VarkTextWalk_next(&walk, &c)) {
      if (c.position == target.position) continue;
      // With x = 150 and a target that ends at 140, a node starting at 145 is moved on to, but one
      // at 160 ends the search.
      if (c.rect.y != lineTop || c.rect.x > x) break;
      target = c;
      targetLine = 0;
    }
    VarkTextWalk_end(&walk);
  }
  VarkTextLines it;
  VarkTextLines_init(&it, &target);
  // The loop only advances, and stops with it.line on the target line.
  while (VarkTextLines_next(&it) && it.index < targetLine) {
  }
  *to = Hit{target, OffsetOnLine(FontOf(s, target), target, it.line, x)};
  return NVX_OK;
}

// ---- Selected text ----

struct Piece {
  // Points into the node's text without a copy, so a piece is usable only as long as that text is.
  const char* text;
  int32_t length;
  uint8_t lineBreakMode;
  char separator;  // 0 for none
};

// Bytes of a piece as copied: a NUL ends it; '\n' follows the node's line-break mode.
int32_t Translate(const Piece& p, char* out) {
  // A null out only counts, so JoinPieces sizes its buffer by the same rules that fill it. For
  // 'a', newline, 'b', mode 'n' gives 2 bytes and 's' gives 3, with a space.
  int32_t n = 0;
  for (int32_t i = 0; i < p.length && p.text[i]; i++) {
    char c = p.text[i];
    if (c == '\n' && p.lineBreakMode == 'n') continue;
    if (c == '\n' && p.lineBreakMode == 's') c = ' ';
    if (out) out[n] = c;
    n++;
  }
  return n;
}

// What joins a node's text to the text of the node before it.
char Separator(const _NvxTextSelection* s, const VarkTextNode& previous, const VarkTextNode& n, void** spaceFont,
               int32_t* spaceWidth) {
  if (n.separatorMode == 's') return ' ';
  if (n.separatorMode != 0) return 0;
  int64_t rise = int64_t(n.rect.y) - previous.rect.y;
  // After a node at y 100 with height 20, one at y 120 gets a newline, while one at 110 goes on to
  // the gap test.
  if (rise != 0 && (rise < 0 ? -rise : rise) >= previous.rect.height) return '\n';
  void* font = FontOf(s, n);
  // The space width is kept between calls and measured again only when the font changes.
  if (font != *spaceFont) {
    *spaceFont = font;
    *spaceWidth = VarkText_measure(font, " ", 1);
  }
  // A gap at least one space wide becomes a space; closer nodes are joined directly.
  return n.rect.x - EndX(s, previous) >= *spaceWidth ? ' ' : 0;
}

char* JoinPieces(const _NvxVector* pieces, int32_t* length) {
  int64_t total = 0;
  for (uint16_t i = 0; i < NvxVector_count(pieces); i++) {
    auto* p = static_cast<const Piece*>(NvxVector_at(pieces, i));
    total += (p->separator ? 1 : 0) + Translate(*p, nullptr);
  }
  if (total > INT32_MAX - 1) return nullptr;
  // The extra byte holds the closing NUL, which length does not count. The buffer passes to the
  // caller.
  auto* text = static_cast<char*>(NvxMemory_alloc(size_t(total) + 1));
  if (!text) return nullptr;
  int32_t at = 0;
  for (uint16_t i = 0; i < NvxVector_count(pieces); i++) {
    auto* p = static_cast<const Piece*>(NvxVector_at(pieces, i));
    if (p->separator) text[at++] = p->separator;
    at += Translate(*p, text + at);
  }
  text[at] = 0;
  if (length) *length = at;
  return text;
}

}  // namespace

int NvxTextSelection_create(_NvxTextSelection** out, VarkPage* page) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* s = static_cast<_NvxTextSelection*>(NvxMemory_calloc(1, sizeof(_NvxTextSelection)));
  if (!s) return NVX_NO_MEMORY;
  s->refCount = 1;
  // The selection holds its own page reference, given up in release or reanchor.
  if (page) VarkPage_retain(page);
  s->page = page;
  *out = s;
  return NVX_OK;
}

void NvxTextSelection_retain(_NvxTextSelection* selection) { NvxAtomic_increment(&selection->refCount); }

void NvxTextSelection_release(_NvxTextSelection* selection) {
  // The result is taken as the count before the decrement: with two holders the first release gets
  // 2 and returns, the last gets 1 and frees.
  if (!selection || NvxAtomic_decrement(&selection->refCount) > 1) return;
  VarkPage_release(selection->page);
  NvxMemory_free(selection);
}

void NvxTextSelection_setMode(_NvxTextSelection* selection, bool on) {
  if (!selection || bool(selection->selectionMode) == on) return;
  selection->selectionMode = on;
  NvxTextAnchor oldStart = selection->start, oldEnd = selection->end;
  // Turning the mode off drops the selection; turning it on keeps anchors set while it was off.
  if (!on) selection->start = selection->end = NvxTextAnchor{};
  if (oldStart.node) Repaint(selection, oldStart, oldEnd);
}

int NvxTextSelection_setStart(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x,
                              int32_t y) {
  return SetAnchor(selection, offsets, count, x, y, true);
}

int NvxTextSelection_setEnd(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x,
                            int32_t y) {
  return SetAnchor(selection, offsets, count, x, y, false);
}

int NvxTextSelection_selectWord(_NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t x,
                                int32_t y) {
  if (!selection) return NVX_INVALID_ARGUMENT;
  NvxTextAnchor oldStart = selection->start, oldEnd = selection->end;
  Hit hit;
  int status = ViewToPage(selection, offsets, count, &y) ? HitTest(selection, x, y, &hit) : NVX_NO_SUCH_ITEM;
  // Unlike setStart and setEnd, a miss here clears the selection.
  if (status != NVX_OK) {
    selection->start = selection->end = NvxTextAnchor{};
  } else {
    const VarkTextNode& n = hit.node;
    // Grows both ways from the hit, within this node only. In "one two", offset 5 gives 4 to 7;
    // between two spaces the result is empty.
    int32_t begin = hit.offset, end = hit.offset;
    while (begin > 0 && !IsWordEnd(n.text[begin - 1])) begin--;
    while (end < n.length && !IsWordEnd(n.text[end])) end++;
    selection->start = AnchorAt(selection, n, begin);
    selection->end = AnchorAt(selection, n, end);
  }
  Repaint(selection, oldStart, oldEnd);
  return status;
}

int NvxTextSelection_getStart(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t* x,
                              int32_t* y, int32_t* height) {
  return selection ? GetAnchor(selection, selection->start, offsets, count, x, y, height) : NVX_INVALID_ARGUMENT;
}

int NvxTextSelection_getEnd(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count, int32_t* x,
                            int32_t* y, int32_t* height) {
  return selection ? GetAnchor(selection, selection->end, offsets, count, x, y, height) : NVX_INVALID_ARGUMENT;
}

int NvxTextSelection_moveCaret(_NvxTextSelection* selection, int32_t kind, bool extend) {
  // The range test relies on NVX_CARET_BACK being the lowest kind and NVX_CARET_BACK_2 the
  // highest.
  if (!selection || !selection->end.node || kind < NVX_CARET_BACK || kind > NVX_CARET_BACK_2) return NVX_FAILED;
  if (!Ready(selection)) return NVX_INVALID_ARGUMENT;
  VarkTextNode n;
  // The anchor stores only the node's position, so the node is fetched anew and the offset clamped
  // in case its text is now shorter.
  if (!VarkText_nodeAt(VarkPage_getNodeCache(selection->page), selection->end.node, &n)) return NVX_FAILED;
  int32_t offset = std::min<int32_t>(selection->end.offset, n.length);
  Hit to;
  int status;
  switch (kind) {
    case NVX_CARET_FORWARD:
    case NVX_CARET_FORWARD_2: status = StepForward(selection, n, offset, &to); break;
    case NVX_CARET_BACK:
    case NVX_CARET_BACK_2: status = StepBack(selection, n, offset, &to); break;
    default: status = StepLine(selection, n, offset, kind == NVX_CARET_LINE_DOWN, &to); break;
  }
  // A line up with no line above leaves the caret where it is without failing.
  if (status == NVX_FAILED) return NVX_OK;
  if (status != NVX_OK) return status;
  NvxTextAnchor oldStart = selection->start, oldEnd = selection->end;
  selection->end = AnchorAt(selection, to.node, to.offset);
  // In selection mode a plain move collapses the range onto the caret, while extend leaves the
  // start in place. With the mode off the start stays either way.
  if (selection->selectionMode && !extend) selection->start = selection->end;
  Repaint(selection, oldStart, oldEnd);
  return NVX_OK;
}

void NvxTextSelection_showCaret(_NvxTextSelection* selection, bool on) {
  if (!selection) return;
  selection->caretShown = on;
  if (selection->selectionMode && selection->end.node) RepaintAll(selection);
}

int NvxTextSelection_getCaretRect(const _NvxTextSelection* selection, VarkRect* out) {
  if (!selection || !out) return NVX_INVALID_ARGUMENT;
  if (!selection->end.node) return NVX_FAILED;
  // The stored caret has no width, so it is widened to 3 around its x: 50 gives 49 to 51, while 0
  // starts at 0. The result is in page coordinates.
  const VarkRect& c = selection->end.caret;
  *out = VarkRect{std::max(0, c.x - 1), c.y, 3, c.height};
  return NVX_OK;
}

void NvxTextSelection_clear(_NvxTextSelection* selection) {
  if (!selection) return;
  NvxTextAnchor oldStart = selection->start, oldEnd = selection->end;
  selection->start = selection->end;
  uint8_t mode = selection->selectionMode;
  // getRects returns no rectangles while the mode is 0, so drawing done during Repaint sees no
  // highlight. The mode is put back afterwards.
  selection->selectionMode = 0;
  Repaint(selection, oldStart, oldEnd);
  selection->selectionMode = mode;
}

int NvxTextSelection_reanchor(_NvxTextSelection* selection, VarkPage* page) {
  if (!selection || !page) return NVX_INVALID_ARGUMENT;
  // Retaining first keeps the page alive when the one passed in is the one already held.
  VarkPage_retain(page);
  VarkPage_release(selection->page);
  selection->page = page;
  if (!selection->start.node) return NVX_OK;
  bool hadText = NvxTextSelection_hasText(selection);
  NvxTextAnchor oldStart = selection->start, oldEnd = selection->end;
  // With both unset, setStart fills the end as well, so a selection without text is restored as a
  // plain caret by that call alone.
  selection->start = selection->end = NvxTextAnchor{};
  // The carets are in page coordinates already: hit them without a view's folds.
  const VarkRect& a = oldStart.caret;
  // Aims at the caret's middle, so y 100 with height 20 probes 110 and can still hit the line
  // after a small shift.
  int status = NvxTextSelection_setStart(selection, nullptr, 0, a.x, a.y + a.height / 2);
  if (status == NVX_OK && hadText) {
    const VarkRect& b = oldEnd.caret;
    status = NvxTextSelection_setEnd(selection, nullptr, 0, b.x, b.y + b.height / 2);
  }
  return status;
}

bool NvxTextSelection_hasText(const _NvxTextSelection* selection) {
  // Compares places, not bytes: anchors in two different nodes count as text even if no characters
  // lie between them.
  return selection && selection->start.node && selection->end.node &&
         (selection->start.node != selection->end.node || selection->start.offset != selection->end.offset);
}

char* NvxTextSelection_getText(const _NvxTextSelection* selection, int32_t* length) {
  if (length) *length = 0;
  // Null stands for nothing selected, a page that is not ready and a failed allocation alike;
  // length is then 0.
  if (!NvxTextSelection_hasText(selection) || !Ready(selection)) return nullptr;
  const NvxTextAnchor& first = First(selection);
  const NvxTextAnchor& last = Last(selection);
  VarkNodeCache* cache = VarkPage_getNodeCache(selection->page);

  uint8_t inlinePieces[kPieceRoom * sizeof(Piece)];
  _NvxVector pieces;
  if (NvxVector_init(&pieces, sizeof(Piece), nullptr, inlinePieces, sizeof(inlinePieces), kPieceRoom) != NVX_OK) {
    return nullptr;
  }
  VarkTextWalk walk;
  VarkTextWalk_begin(&walk, cache, first.node);
  VarkTextNode n, previous{};
  void* spaceFont = nullptr;
  int32_t spaceWidth = 0;
  bool failed = false;
  while (!failed && VarkTextWalk_next(&walk, &n) && n.position <= last.node) {
    int32_t from = n.position == first.node ? std::min<int32_t>(first.offset, n.length) : 0;
    int32_t to = n.position == last.node ? std::min<int32_t>(last.offset, n.length) : n.length;
    bool edge = n.position == first.node || n.position == last.node;
    // Empty nodes inside the range are skipped, so separators are worked out between the nodes
    // kept. The first and last are kept even when empty.
    if (!edge && n.length == 0) continue;
    Piece p{n.text + from, std::max(0, to - from), n.lineBreakMode, 0};
    if (NvxVector_count(&pieces) > 0) p.separator = Separator(selection, previous, n, &spaceFont, &spaceWidth);
    failed = NvxVector_append(&pieces, &p) != NVX_OK;
    previous = n;
  }
  VarkTextWalk_end(&walk);
  // Joining must come before the vector is released, as the pieces live in it.
  char* text = failed ? nullptr : JoinPieces(&pieces, length);
  NvxVector_deinit(&pieces);
  return text;
}

int NvxTextSelection_getRects(const _NvxTextSelection* selection, const uint32_t* offsets, int32_t count,
                              _NvxVector** rects, bool reuse) {
  if (!selection || !rects) return NVX_INVALID_ARGUMENT;
  // With reuse the caller's vector is emptied and refilled. Otherwise a new one is created for the
  // caller, and it is there even when nothing is selected.
  if (reuse) {
    if (!*rects) return NVX_FAILED;
    NvxVector_clear(*rects);
  } else {
    *rects = nullptr;
    int status = NvxVector_create(rects, sizeof(VarkRect), nullptr, kRectRoom);
    if (status != NVX_OK) return status;
  }
  if (!selection->selectionMode || !selection->start.node || !Ready(selection)) return NVX_OK;
  const NvxTextAnchor& first = First(selection);
  const NvxTextAnchor& last = Last(selection);
  VarkTextWalk walk;
  VarkTextWalk_begin(&walk, VarkPage_getNodeCache(selection->page), first.node);
  VarkTextNode n;
  int status = NVX_OK;
  while (status == NVX_OK && VarkTextWalk_next(&walk, &n) && n.position <= last.node) {
    int32_t from = n.position == first.node ? first.offset : 0;
    int32_t to = n.position == last.node ? last.offset : n.length;
    void* font = FontOf(selection, n);
    // Lines are spaced by the font height here, not by the even share that LineBox gives the
    // carets.
    int32_t height = VarkText_fontHeight(font);
    bool rtl = VarkTextNode_isRightToLeft(&n);
    VarkTextLines lines;
    VarkTextLines_init(&lines, &n);
    while (status == NVX_OK && VarkTextLines_next(&lines)) {
      const VarkTextLine& l = lines.line;
      // The selected part of this line: line bytes 10 to 17 and a selection from 12 to 40 give a =
      // 12 and b = 18.
      int32_t a = std::max(from, l.start), b = std::min(to, l.start + l.length);
      if (a >= b) continue;
      int32_t before = VarkText_measure(font, n.text + l.start, a - l.start);
      int32_t width = VarkText_measure(font, n.text + a, b - a);
      if (width == 0) continue;
      // In a node at x 0 and 200 wide, with 30 before the selection and 50 selected, the rectangle
      // starts at 30, or at 120 for right-to-left text.
      VarkRect r{rtl ? n.rect.x + n.rect.width - before - width : n.rect.x + before, n.rect.y + lines.index * height,
                 width, height};
      // A line without a place in the view gets no rectangle, and the loop goes on with the next.
      if (!PageToView(selection, offsets, count, &r.y)) continue;
      status = NvxVector_append(*rects, &r);
    }
  }
  VarkTextWalk_end(&walk);
  return status;
}

bool NvxTextSelection_isCaretShown(const _NvxTextSelection* selection) { return selection && selection->caretShown; }

bool NvxTextSelection_isFirstNode(const _NvxTextSelection* selection, int32_t node) {
  // Without the start test, an unset selection would match node 0.
  return selection && selection->start.node && First(selection).node == node;
}

bool NvxTextSelection_isLastNode(const _NvxTextSelection* selection, int32_t node) {
  return selection && selection->start.node && Last(selection).node == node;
}

bool NvxTextSelection_isInnerNode(const _NvxTextSelection* selection, int32_t node) {
  // Strict on both sides, so the nodes that hold the anchors are left out and a selection within
  // one node has no inner node.
  return selection && selection->start.node && First(selection).node < node && node < Last(selection).node;
}

int32_t NvxTextSelection_getFirstOffset(const _NvxTextSelection* selection) {
  return selection ? First(selection).offset : 0;
}

int32_t NvxTextSelection_getLastOffset(const _NvxTextSelection* selection) {
  return selection ? Last(selection).offset : 0;
}

bool NvxTextSelection_isEndAnchor(const _NvxTextSelection* selection, int32_t node, int32_t offset) {
  // Asks about the end anchor itself, the one moveCaret moves, even when it lies before the start.
  return selection && selection->end.node && selection->end.node == node && selection->end.offset == offset;
}

int32_t NvxTextSelection_gapToNext(const _NvxTextSelection* selection, int32_t node, int32_t x, int32_t y) {
  if (!selection || !selection->page || !VarkPage_getNodeCache(selection->page)) return 0;
  VarkTextWalk walk;
  VarkTextWalk_begin(&walk, VarkPage_getNodeCache(selection->page), node);
  VarkTextNode n;
  int32_t gap = 0;
  while (VarkTextWalk_next(&walk, &n)) {
    // The first node after the given one decides, even if it is empty.
    if (n.position <= node) continue;
    // Only an equal top counts as the same line. With x = 120 and the next node at 128 the gap is
    // 8; an overlap gives 0.
    if (n.rect.y == y) gap = int32_t(std::clamp<int64_t>(int64_t(n.rect.x) - x, 0, INT32_MAX));
    break;
  }
  VarkTextWalk_end(&walk);
  return gap;
}
