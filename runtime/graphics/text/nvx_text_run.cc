#include "runtime/graphics/text/nvx_text_run.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/nvx_char_class.h"

namespace {

// The character at p (at most `available` bytes) and its byte length, at least 1 so that
// a NUL or a broken byte inside the text never stalls a scan.
uint32_t CharAt(const char* p, uint32_t available, uint16_t* character) {
  const char* cursor = p;
  int32_t count = int32_t(std::min<uint32_t>(available, 0x7FFFFFFF));
  *character = NvxUtf8_nextChar(&cursor, &count);
  return std::max<uint32_t>(uint32_t(cursor - p), 1);
}

bool IsContinuationByte(char byte) { return (uint8_t(byte) & 0xC0) == 0x80; }

// The most bytes the callback is offered: never more than 1.5 box widths, and never a
// cut character (a character longer than the whole allowance is offered whole).
uint32_t MeasureLimit(const NvxTextRun* run) {
  uint32_t limit = std::min<uint32_t>(run->remaining, uint32_t((uint64_t(run->boxWidth) * 3) / 2));
  if (limit >= run->remaining) return run->remaining;
  uint32_t cut = limit;
  while (cut > 0 && IsContinuationByte(run->lineStart[cut])) cut--;
  if (cut > 0) return cut;
  uint16_t c;
  return std::min(CharAt(run->lineStart, run->remaining, &c), run->remaining);
}

// Moves *position back over the character before it, never before `start`: a byte that
// does not end a whole sequence beginning at or after `start` counts as one character
// (invalid), so that text opening with stray continuation bytes is never read before.
uint16_t PrevChar(const char* start, const char** position) {
  const char* end = *position;
  const char* lead = end - 1;
  while (lead > start && end - lead < 3 && IsContinuationByte(*lead)) lead--;
  const char* cursor = lead;
  int32_t count = int32_t(end - lead);
  uint16_t c = NvxUtf8_nextChar(&cursor, &count);
  if (cursor != end) {
    *position = end - 1;
    return NVX_UTF8_INVALID;
  }
  *position = lead;
  return c;
}

// The fitting byte count moved back to the last break opportunity before it, or kept
// when there is none (0 for an indented line).
uint32_t BreakBefore(const NvxTextRun* run, uint32_t fit) {
  const char* start = run->lineStart;
  const char* position = start + fit;
  uint16_t c;
  CharAt(position, run->remaining - fit, &c);
  uint8_t afterClass = NvxCharClass_get(c);
  while (position > start) {
    const char* after = position;
    uint16_t before = PrevChar(start, &position);
    uint8_t beforeClass = NvxCharClass_get(before);
    if (NvxCharClass_canBreak(beforeClass, afterClass)) return uint32_t(after - start);
    afterClass = beforeClass;
  }
  return run->indent != 0 ? 0 : fit;
}

}  // namespace

bool NvxCharClass_canBreak(uint8_t before, uint8_t after) {
  return !(before & 8) && !(after & 4) && (before != 0 || after != 0);
}

bool NvxText_isLineEnd(uint16_t character) {
  return character == 0x000A || character == 0x000C || character == 0x0085 || character == 0x2028 ||
         character == 0x2029;
}

void NvxTextRun_init(NvxTextRun* run, const char* text, int32_t byteLength, int32_t firstLine, bool lineEnds) {
  NvxTextRun_initFull(run, text, byteLength, 0, firstLine, lineEnds, 0, false, nullptr, nullptr);
}

void NvxTextRun_initFull(NvxTextRun* run, const char* text, int32_t byteLength, int32_t indent, int32_t firstLine,
                         bool lineEnds, uint32_t boxWidth, bool wrap, void* measureContext, NvxTextMeasure measure) {
  if (!text) byteLength = 0;
  if (byteLength < 0) byteLength = int32_t(std::strlen(text));
  run->lineStart = text;
  run->lineLength = 0;
  run->lineWidth = -1;
  run->remaining = uint32_t(byteLength);
  run->mode = (lineEnds ? uint32_t(NVX_TEXT_RUN_LINE_ENDS) : 0u) | (wrap ? uint32_t(NVX_TEXT_RUN_WRAP) : 0u);
  run->state = 1;
  run->boxWidth = boxWidth;
  run->indent = indent;
  run->measureContext = measureContext;
  run->measure = measure;
  for (int32_t i = 0; i < firstLine && NvxTextRun_next(run); i++) {
  }
}

bool NvxTextRun_next(NvxTextRun* run) {
  bool lineEnds = run->mode & NVX_TEXT_RUN_LINE_ENDS;
  bool first = run->state == 1;
  run->lineStart += run->lineLength;
  run->remaining -= run->lineLength;
  run->lineLength = 0;
  run->lineWidth = -1;
  if (!first && lineEnds && run->remaining > 0 && *run->lineStart == '\r') {
    run->lineStart++;
    run->remaining--;
  }
  // A line that begins at the space where the previous one was cut drops it before it is
  // measured, so that it wraps on what follows the space, not on the space itself.
  bool dropped = false;
  if (!first && run->remaining > 0 && *run->lineStart == ' ') {
    run->lineStart++;
    run->remaining--;
    dropped = true;
  }
  if (run->remaining == 0) return false;

  uint32_t fit = run->remaining;
  if ((run->mode & NVX_TEXT_RUN_WRAP) && run->measure) {
    int32_t fitting = 0, width = 0;
    int status = run->measure(run->measureContext, run->lineStart, int32_t(MeasureLimit(run)),
                              int32_t(run->boxWidth) - run->indent, &fitting, &width);
    if (status != 0 || fitting <= 0) return false;
    run->lineWidth = width;
    fit = std::min(uint32_t(fitting), run->remaining);
    if (fit < run->remaining && run->lineStart[fit] != ' ') {
      uint16_t c;
      CharAt(run->lineStart + fit, run->remaining - fit, &c);
      if (!lineEnds || !NvxText_isLineEnd(c)) fit = BreakBefore(run, fit);
    }
    run->indent = 0;
  }

  uint32_t length = fit;
  if (lineEnds) {
    uint32_t offset = 0;
    uint16_t c;
    if (!first && fit > 0) offset = CharAt(run->lineStart, fit, &c);
    while (offset < fit) {
      uint32_t size = CharAt(run->lineStart + offset, fit - offset, &c);
      if (NvxText_isLineEnd(c)) {
        length = offset;
        break;
      }
      offset += size;
    }
  }

  if (!first && !dropped && length > 0) {
    uint16_t c;
    uint32_t size = CharAt(run->lineStart, length, &c);
    if (c == ' ' || (lineEnds && NvxText_isLineEnd(c))) {
      run->lineStart += size;
      run->remaining -= size;
      length -= size;
    }
  }
  if (lineEnds && length > 0 && run->lineStart[length - 1] == '\r') length--;

  run->state = 0;
  run->lineLength = length;
  return true;
}
