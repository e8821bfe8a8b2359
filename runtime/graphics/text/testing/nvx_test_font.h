// A font and a highlight iterator for tests of text drawing. Header-only, for tests.
//
// Every character of the test font is 10 pixels wide. Its draw inks each character but a
// space as an 8 x (line height - 2) cell inside its 10-pixel slot, in the given text
// colour, through the context's fill, and records the call. Its own layout is the
// generic drawer unless `ownLayout` records the call instead.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_layout.h"

struct NvxTestDrawCall {
  bool layout;  // the font's own drawLayout, else its one-line draw
  std::string text;
  NvxRect box;
  int32_t flags;
};

struct NvxTestFont {
  int32_t refCount;
  int32_t taken;  // the layout flags it claims to handle
  int32_t lineHeight;
  bool ownLayout;
  int drawStatus;
  std::vector<NvxTestDrawCall>* calls;
};

namespace nvx_test_font {

// The next character; a NUL or a broken byte counts as one character of one byte.
inline uint16_t NextChar(const char** cursor, int32_t* left) {
  const char* before = *cursor;
  uint16_t c = NvxUtf8_nextChar(cursor, left);
  if (*cursor == before) {
    ++*cursor;
    --*left;
  }
  return c;
}

inline bool Property(void* object, int32_t property, void* value) {
  if (property != NVX_FONT_PROPERTY_TEXT_FLAGS) return false;
  *static_cast<int32_t*>(value) &= static_cast<NvxTestFont*>(object)->taken;
  return true;
}

inline uint32_t Info(void* object) { return uint32_t(static_cast<NvxTestFont*>(object)->lineHeight); }

inline int Measure(void*, const char* text, int32_t length, int32_t limit, int32_t* fitting, int32_t* width) {
  if (length < 0) length = int32_t(std::strlen(text));
  const char* cursor = text;
  int32_t left = length, used = 0;
  while (left > 0 && (limit < 0 || used + 10 <= limit)) {
    NextChar(&cursor, &left);
    used += 10;
  }
  if (fitting) *fitting = int32_t(cursor - text);
  if (width) *width = used;
  return NVX_OK;
}

inline int Draw(void* object, void* context, void*, const char* text, int32_t length, const NvxRect* box,
                int32_t value) {
  auto* font = static_cast<NvxTestFont*>(object);
  if (length < 0) length = int32_t(std::strlen(text));
  font->calls->push_back({false, std::string(text, size_t(length)), *box, 0});
  if (font->drawStatus != NVX_OK) return font->drawStatus;
  int32_t saved = NvxCanvas_getValue(context, NVX_CANVAS_VALUE_FILL_COLOUR);
  NvxCanvas_setValue(context, NVX_CANVAS_VALUE_FILL_COLOUR, value);
  const char* cursor = text;
  int32_t left = length;
  for (int32_t x = box->x; left > 0; x += 10)
    if (NextChar(&cursor, &left) != ' ') NvxCanvas_fillRect(context, x + 1, box->y + 1, 8, font->lineHeight - 2);
  NvxCanvas_setValue(context, NVX_CANVAS_VALUE_FILL_COLOUR, saved);
  return NVX_OK;
}

inline int DrawLayout(void* object, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                      const NvxRect* box, int32_t value, void* highlights) {
  auto* font = static_cast<NvxTestFont*>(object);
  if (!font->ownLayout) return NvxText_drawInBox(object, flags, context, paint, text, length, box, value, highlights);
  if (length < 0) length = int32_t(std::strlen(text));
  font->calls->push_back({true, std::string(text, size_t(length)), *box, flags});
  return NVX_OK;
}

inline NvxClassSlot* FontClass(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_FONT_SLOT_COUNT];
    NvxFontObject_fillBaseClass(slots);
    slots[NVX_FONT_SLOT_GET_PROPERTY] = reinterpret_cast<NvxClassSlot>(Property);
    slots[NVX_FONT_SLOT_INFO] = reinterpret_cast<NvxClassSlot>(Info);
    slots[NVX_FONT_SLOT_MEASURE] = reinterpret_cast<NvxClassSlot>(Measure);
    slots[NVX_FONT_SLOT_DRAW] = reinterpret_cast<NvxClassSlot>(Draw);
    slots[NVX_FONT_SLOT_DRAW_LAYOUT] = reinterpret_cast<NvxClassSlot>(DrawLayout);
    return slots;
  }();
  return table;
}

struct Ranges {
  const std::vector<NvxTextHighlight>* ranges;
  size_t index;
};

inline bool RangesCurrent(void* object, NvxTextHighlight* out) {
  auto* r = static_cast<Ranges*>(object);
  if (r->index >= r->ranges->size()) return false;
  *out = (*r->ranges)[r->index];
  return true;
}
inline bool RangesNext(void* object) {
  auto* r = static_cast<Ranges*>(object);
  if (r->index < r->ranges->size()) r->index++;
  return r->index < r->ranges->size();
}
inline NvxClassSlot* RangesClass(void*, NvxClassSlot*) {
  static NvxClassSlot slots[4] = {
      reinterpret_cast<NvxClassSlot>(NvxObject_destroy), reinterpret_cast<NvxClassSlot>(NvxObject_defaultFinalize),
      reinterpret_cast<NvxClassSlot>(RangesCurrent), reinterpret_cast<NvxClassSlot>(RangesNext)};
  return slots;
}

}  // namespace nvx_test_font

// A test font of the given line height recording its calls into `calls`; one reference
// (NvxFontObject_release).
inline NvxTestFont* NvxTestFont_create(int32_t lineHeight, std::vector<NvxTestDrawCall>* calls) {
  auto* font = static_cast<NvxTestFont*>(
      NvxObject_create(sizeof(NvxTestFont), NVX_OBJECT_HEADER_SIZE, nvx_test_font::FontClass));
  if (!font) return nullptr;
  NvxRefObject_init(font);
  font->lineHeight = lineHeight;
  font->calls = calls;
  return font;
}

// A highlight iterator over the ranges, in order (the vector must outlive it); destroy
// it with NvxObject_destroy.
inline void* NvxTestRanges_create(const std::vector<NvxTextHighlight>* ranges) {
  auto* r = static_cast<nvx_test_font::Ranges*>(
      NvxObject_create(sizeof(nvx_test_font::Ranges), NVX_OBJECT_HEADER_SIZE, nvx_test_font::RangesClass));
  if (r) r->ranges = ranges;
  return r;
}
