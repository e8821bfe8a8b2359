// Lines of UTF-8 text: the line-break rule over the character classes, the line-end
// characters, and the text-run iterator that yields the lines of a text one by one,
// breaking at line ends and, with a measuring callback, wrapping at a width.
//
// An iterator lives on its caller's stack for one layout pass: it points into the
// caller's text and allocates nothing. No state is shared: any thread.
#pragma once

#include <cstdint>

// Text flags: one integer carried by every text-drawing request, shared with the fonts.
enum NvxTextFlag : int32_t {
  NVX_TEXT_SPREAD = 0x004,              // spread the lines evenly over the box height
  NVX_TEXT_CENTER = 0x008,              // centre each line horizontally
  NVX_TEXT_RIGHT = 0x010,               // align each line to the right
  NVX_TEXT_VCENTER = 0x020,             // centre the block of lines vertically
  NVX_TEXT_BOTTOM = 0x040,              // align the block of lines to the bottom
  NVX_TEXT_WRAP = 0x080,                // wrap lines at the box width
  NVX_TEXT_LINE_ENDS = 0x100,           // line-end characters end lines
  NVX_TEXT_HIGHLIGHTS = 0x200,          // draw highlighted ranges behind the text
  NVX_TEXT_RIGHT_ANCHORED = 0x400,      // anchor the text at the right edge of the box
  NVX_TEXT_ONE_GROUP_TO_FONT = 0x1000,  // the font may take over only one group of flags
  NVX_TEXT_HANDED_ON = 0x2000,          // set by the drawer on flags it hands on
};

// How many whole bytes of `text` (byteCount of them) fit into `available` pixels and
// their width; 0 on success. A font's measure slot has exactly this form.
typedef int (*NvxTextMeasure)(void* context, const char* text, int32_t byteCount, int32_t available,
                              int32_t* fittingBytes, int32_t* fittingWidth);

enum : uint32_t {
  NVX_TEXT_RUN_LINE_ENDS = 1,  // line-end characters end lines
  NVX_TEXT_RUN_WRAP = 2,       // wrap with the measuring callback
};

struct NvxTextRun {
  const char* lineStart;  // the current line
  uint32_t lineLength;    // its bytes
  int32_t lineWidth;      // what the callback reported for this line's fitting, -1 when not measured
  uint32_t remaining;     // bytes from lineStart to the end of the text
  uint32_t mode;          // NVX_TEXT_RUN_*
  uint8_t state;          // 1: no line produced yet
  uint32_t boxWidth;
  int32_t indent;  // taken off the first line's width; cleared once used
  void* measureContext;
  NvxTextMeasure measure;
};

// Whether a line may break between a character of class `before` and one of class
// `after`: neither forbids it (8 after, 4 before) and they are not both ordinary.
bool NvxCharClass_canBreak(uint8_t before, uint8_t after);
// U+000A, U+000C, U+0085, U+2028 and U+2029. U+000D is not one: the iterator drops it
// beside a line end instead.
bool NvxText_isLineEnd(uint16_t character);

// An iterator that splits at line ends only. byteLength -1: up to the NUL.
void NvxTextRun_init(NvxTextRun* run, const char* text, int32_t byteLength, int32_t firstLine, bool lineEnds);
// The general form. When firstLine n is not 0 the iterator is advanced to its n-th line
// (fewer when the text ends first); 0 leaves it before the first line. Wrapping needs a
// callback; without one lines break at line ends only.
void NvxTextRun_initFull(NvxTextRun* run, const char* text, int32_t byteLength, int32_t indent, int32_t firstLine,
                         bool lineEnds, uint32_t boxWidth, bool wrap, void* measureContext, NvxTextMeasure measure);
// Moves to the next line: true with its start and length in the record; false at the end
// of the text, or when the callback fails or fits nothing.
//
// A line ends at a line end (dropped: it begins the next line and is skipped there, with
// a CR before it), or where the text no longer fits: at the fitting point when a space or
// a line end is there (a space there begins the next line and is dropped before that
// line is measured), else after the last break opportunity before it (a space there
// stays at the end of the line), else at the fitting point itself; a line that starts
// with an indent breaks nowhere inside its first word and moves it whole to the next
// line. Only one character is dropped at the start of a line.
bool NvxTextRun_next(NvxTextRun* run);
