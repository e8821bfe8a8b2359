// A graphics context for tests that records what is drawn into it instead of drawing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

// A draw as the target saw it: the destination, the source (for images) and the context
// colour at the time.
struct Draw {
  enum Kind { kFill, kPart, kScaled } kind;
  NvxImage* image;
  float left, top, right, bottom;  // destination
  float sourceLeft, sourceTop, sourceRight, sourceBottom;
  uint32_t colour;  // fill colour, or the context colour for images
  uint32_t contextColour;
};

struct RecordingTarget {
  NvxGraphicsContext context;
  std::vector<Draw> draws;
};

inline RecordingTarget* Recorder(NvxGraphicsContext* c) { return reinterpret_cast<RecordingTarget*>(c); }

inline void InitTarget(RecordingTarget* t, int32_t width, int32_t height) {
  NvxGraphicsContext_init(nullptr, &t->context, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
  t->context.width = width;
  t->context.height = height;
  t->context.setClip(&t->context, 0, 0, width, height);
  t->context.release = [](NvxGraphicsContext*) {};
  t->context.fillRect = [](NvxGraphicsContext* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    int32_t cx = x, cy = y, cw = w, ch = h;
    if (!NvxGraphicsContext_clipRect(c, &cx, &cy, &cw, &ch)) return;
    Recorder(c)->draws.push_back(
        {Draw::kFill, nullptr, float(cx), float(cy), float(cx + cw), float(cy + ch), 0, 0, 0, 0, colour, c->colour});
  };
  t->context.drawImagePart = [](NvxGraphicsContext* c, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                int32_t x, int32_t y, int32_t) {
    Recorder(c)->draws.push_back({Draw::kPart, image, float(x), float(y), float(x + sw), float(y + sh), float(sx),
                                  float(sy), float(sx + sw), float(sy + sh), 0, c->colour});
  };
  t->context.drawImageScaledF = [](NvxGraphicsContext* c, NvxImage* image, float sl, float st, float sr, float sb,
                                   float l, float tp, float r, float b, int32_t, int32_t) {
    Recorder(c)->draws.push_back({Draw::kScaled, image, l, tp, r, b, sl, st, sr, sb, 0, c->colour});
  };
}

// Area drawn, and whether any two draws overlap.
inline double Coverage(const std::vector<Draw>& draws, bool* overlap) {
  double area = 0;
  *overlap = false;
  for (size_t i = 0; i < draws.size(); i++) {
    const Draw& a = draws[i];
    area += double(a.right - a.left) * double(a.bottom - a.top);
    for (size_t j = i + 1; j < draws.size(); j++) {
      const Draw& b = draws[j];
      if (std::max(a.left, b.left) < std::min(a.right, b.right) &&
          std::max(a.top, b.top) < std::min(a.bottom, b.bottom)) {
        *overlap = true;
      }
    }
  }
  return area;
}

// The draws of images only.
inline std::vector<Draw> ImageDraws(const std::vector<Draw>& draws) {
  std::vector<Draw> out;
  for (const Draw& d : draws) {
    if (d.kind != Draw::kFill) out.push_back(d);
  }
  return out;
}
