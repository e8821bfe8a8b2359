// A canvas for tests that paints into memory: fills take the fill colour (value 1)
// through the canvas transform and are cut to the device clip, so tests can probe what
// was covered. Text placeholders are recorded, not drawn. Header-only, for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"

struct NvxTestPlaceholder {
  uint32_t textBytes;
  int32_t fontInfo;
  NvxRect box;
  void* paint;
  int32_t textColour;  // value 0 while the request was made
  NvxRect clip;        // the clip in force
};

struct NvxTestCanvas {
  NvxCanvas canvas;
  int32_t deviceWidth, deviceHeight;
  std::vector<uint32_t>* pixels;  // row-major, top row first, 0 where nothing was drawn
  std::vector<NvxTestPlaceholder>* placeholders;
  int32_t fills;
};

namespace nvx_test_canvas {

inline int FillRect(void* object, int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* c = static_cast<NvxTestCanvas*>(object);
  c->fills++;
  NvxRect user = {x, y, width, height}, device;
  int status = NvxCanvas_toDevice(object, &user, &device);
  if (status != NVX_OK) return status;
  const NvxFixedRect& clip = c->canvas.deviceClip;
  int64_t left = std::max<int64_t>({device.x, clip.x >> 8, 0});
  int64_t top = std::max<int64_t>({device.y, clip.y >> 8, 0});
  int64_t right = std::min<int64_t>({int64_t(device.x) + device.width, (clip.x + clip.width) >> 8, c->deviceWidth});
  int64_t bottom = std::min<int64_t>({int64_t(device.y) + device.height, (clip.y + clip.height) >> 8, c->deviceHeight});
  uint32_t colour = uint32_t(c->canvas.values[NVX_CANVAS_VALUE_FILL_COLOUR]);
  for (int64_t row = top; row < bottom; row++)
    for (int64_t col = left; col < right; col++) (*c->pixels)[size_t(row * c->deviceWidth + col)] = colour;
  return NVX_OK;
}

inline int Placeholder(void* object, uint32_t textBytes, int32_t fontInfo, const NvxRect* box, void* paint) {
  auto* c = static_cast<NvxTestCanvas*>(object);
  NvxTestPlaceholder p{textBytes, fontInfo, *box, paint, c->canvas.values[NVX_CANVAS_VALUE_TEXT_COLOUR], {}};
  NvxCanvas_getClip(object, &p.clip.x, &p.clip.y, &p.clip.width, &p.clip.height);
  c->placeholders->push_back(p);
  return NVX_OK;
}

inline void Finalize(void* object) {
  auto* c = static_cast<NvxTestCanvas*>(object);
  delete c->pixels;
  delete c->placeholders;
  NvxCanvas_finalize(object);
}

inline NvxClassSlot* ClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_CANVAS_SLOT_COUNT];
    NvxCanvas_fillClass(slots);
    slots[NVX_CANVAS_SLOT_FINALIZE] = reinterpret_cast<NvxClassSlot>(Finalize);
    slots[NVX_CANVAS_SLOT_FILL_RECT] = reinterpret_cast<NvxClassSlot>(FillRect);
    slots[NVX_CANVAS_SLOT_DRAW_TEXT_PLACEHOLDER] = reinterpret_cast<NvxClassSlot>(Placeholder);
    return slots;
  }();
  return table;
}

}  // namespace nvx_test_canvas

// A canvas of width x height device pixels, or null. Release it with NvxCanvas_release.
inline NvxTestCanvas* NvxTestCanvas_create(int32_t width, int32_t height) {
  auto* c = static_cast<NvxTestCanvas*>(
      NvxObject_create(sizeof(NvxTestCanvas), NVX_OBJECT_HEADER_SIZE, nvx_test_canvas::ClassInit));
  if (!c) return nullptr;
  c->pixels = new std::vector<uint32_t>(size_t(width) * size_t(height), 0);
  c->placeholders = new std::vector<NvxTestPlaceholder>();
  c->deviceWidth = width;
  c->deviceHeight = height;
  if (NvxCanvas_init(&c->canvas) != NVX_OK) {
    NvxCanvas_release(c);
    return nullptr;
  }
  NvxCanvas_setSize(&c->canvas, width, height);
  return c;
}

inline uint32_t NvxTestCanvas_pixel(const NvxTestCanvas* c, int32_t x, int32_t y) {
  return (*c->pixels)[size_t(y) * size_t(c->deviceWidth) + size_t(x)];
}

// How many pixels of the rectangle (cut to the canvas) hold the colour.
inline int32_t NvxTestCanvas_count(const NvxTestCanvas* c, NvxRect r, uint32_t colour) {
  int32_t n = 0;
  for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, c->deviceHeight); y++)
    for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, c->deviceWidth); x++)
      n += NvxTestCanvas_pixel(c, x, y) == colour;
  return n;
}
