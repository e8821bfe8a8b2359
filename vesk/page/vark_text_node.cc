/*
 * Turns the text nodes of a document into plain text records and answers questions about their
 * lines and widths. VarkTextNode_read decides what counts as page text, and both the walk and the
 * single lookup go through it. The line functions share one iterator, which is initialised first
 * and then advanced until it returns false. Nodes are taken from the cache only between a use call
 * with true and one with false.
 */
#include "vesk/page/vark_text_node.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_layout.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_node_cache.h"

namespace {

// The text kind of texts that are no page text (they are not found or selected).
constexpr uint8_t kSkippedTextKind = 's';

// Positions of hostile documents wrap anywhere in the int range; kept within this bound,
// a position plus any width, height or measured width of one node stays an int.
constexpr int32_t kPositionBound = 1 << 30;

int32_t Bounded(int32_t v) { return std::clamp(v, -kPositionBound, kPositionBound); }

// Width of the bytes that fit within `available` pixels (negative: all of them).
int32_t MeasureFit(void* font, const char* text, int32_t length, int32_t available, int32_t* fitting) {
  int32_t width = 0, fit = 0;
  if (!font || length <= 0 || NvxFontObject_measure(font, text, length, available, &fit, &width) != NVX_OK) {
    // Both results are reset, so a failed measurement reports 0 bytes in 0 pixels whatever the
    // call left in them.
    fit = width = 0;
  }
  if (fitting) *fitting = fit;
  return width;
}

}  // namespace

// *out is written only after every check has passed, so it keeps its former contents when the
// result is false.
bool VarkTextNode_read(const VarkNode* node, VarkTextNode* out) {
  if (!node || node->kind != VARK_NODE_TEXT) return false;
  if (VarkTNode_getAttributeByte(node, 't') == kSkippedTextKind) return false;
  VarkText text{nullptr, 0};
  uint16_t fontId = 0;
  if (VarkTNode_getString(node, &text) != NVX_OK || VarkTNode_getFontId(node, &fontId) != NVX_OK) return false;
  VarkRect r{0, 0, 0, 0};
  if (VarkNode_getRect(node, &r.x, &r.y, &r.width, &r.height) != NVX_OK) return false;
  // An x of 2000000000 becomes 1073741824 here, so callers can add a width without overflow.
  r.x = Bounded(r.x);
  r.y = Bounded(r.y);
  *out = VarkTextNode{node->position,
                      r,
                      reinterpret_cast<const char*>(text.bytes),
                      text.bytes ? text.length : 0,
                      fontId,
                      VarkTNode_getAttributeByte(node, 'i'),
                      VarkTNode_getAttributeByte(node, 'e')};
  return true;
}

bool VarkTextNode_isRightToLeft(const VarkTextNode* node) {
  // The script test reads a whole character: give it a terminated copy of the first one.
  char first[4] = {0, 0, 0, 0};
  // Copying at most three bytes keeps first[3] zero as the terminator; a shorter text is followed
  // by more zeros.
  std::memcpy(first, node->text, size_t(node->length < 3 ? node->length : 3));
  return node->length > 0 && NvxText_isRtlCodePoint(first);
}

void VarkTextLines_init(VarkTextLines* lines, const VarkTextNode* node) {
  NvxTextRun_init(&lines->run, node->text ? node->text : "", node->length, 0, true);
  lines->text = node->text;
  lines->index = -1;
  lines->line = VarkTextLine{0, 0};
}

bool VarkTextLines_next(VarkTextLines* lines) {
  if (NvxTextRun_next(&lines->run)) {
    lines->index++;
    lines->line = VarkTextLine{int32_t(lines->run.lineStart - lines->text), int32_t(lines->run.lineLength)};
    return true;
  }
  if (lines->index >= 0) return false;
  lines->index = 0;  // an empty text is one empty line
  lines->line = VarkTextLine{0, 0};
  return true;
}

int32_t VarkTextNode_lineCount(const VarkTextNode* node) {
  VarkTextLines lines;
  VarkTextLines_init(&lines, node);
  while (VarkTextLines_next(&lines)) {
  }
  return lines.index + 1;
}

int32_t VarkTextNode_lineAt(const VarkTextNode* node, int32_t offset, VarkTextLine* line) {
  VarkTextLines lines;
  VarkTextLines_init(&lines, node);
  int32_t index = 0;
  *line = VarkTextLine{0, 0};
  while (VarkTextLines_next(&lines)) {
    if (lines.index > 0 && lines.line.start > offset) break;
    index = lines.index;
    *line = lines.line;
  }
  return index;
}

int32_t VarkText_measure(void* font, const char* text, int32_t length) {
  return MeasureFit(font, text, length, -1, nullptr);
}

int32_t VarkText_fit(void* font, const char* text, int32_t length, int32_t available, int32_t* width) {
  int32_t fit = 0;
  // A negative room must not reach MeasureFit, which would take it as no limit and report the
  // whole text as fitting.
  int32_t w = available < 0 ? 0 : MeasureFit(font, text, length, available, &fit);
  if (width) *width = w;
  return fit;
}

int32_t VarkText_fontHeight(void* font) { return int32_t(NvxFontObject_info(font) & NVX_FONT_INFO_LINE_HEIGHT); }

// Opens the cache's use bracket, so each begin needs a VarkTextWalk_end, also when the walk is
// left early.
void VarkTextWalk_begin(VarkTextWalk* walk, VarkNodeCache* cache, int32_t position) {
  *walk = VarkTextWalk{cache, nullptr, position, -1, NVX_OK};
  VarkNodeCache_use(cache, true);
}

bool VarkTextWalk_next(VarkTextWalk* walk, VarkTextNode* out) {
  // A failed status stays set, so further calls return false without asking the cache again.
  while (walk->status == NVX_OK) {
    walk->status = VarkNodeCache_getNode(walk->cache, walk->position, &walk->hint, &walk->node);
    if (walk->status != NVX_OK) return false;
    // The position moves past the node before it is read, so the walk advances over nodes that are
    // no page text too.
    walk->position += VarkNode_getLength(walk->node);
    if (VarkTextNode_read(walk->node, out)) return true;
  }
  return false;
}

void VarkTextWalk_end(VarkTextWalk* walk) {
  if (!walk->cache) return;
  VarkNodeCache_use(walk->cache, false);
  // Clearing the cache pointer makes a second end do nothing, which keeps the use calls balanced.
  walk->cache = nullptr;
  walk->node = nullptr;
}

bool VarkText_nodeAt(VarkNodeCache* cache, int32_t position, VarkTextNode* out) {
  if (!cache) return false;
  VarkNodeCache_use(cache, true);
  VarkNode* node = nullptr;
  // The node is read before the bracket closes, and only if the cache delivered it.
  bool found = VarkNodeCache_get(cache, position, &node) == NVX_OK && VarkTextNode_read(node, out);
  VarkNodeCache_use(cache, false);
  return found;
}
