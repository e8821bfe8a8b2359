/*
 * Forwards plain function calls to the virtual methods of a Surface, turning float coordinates
 * into geometry types and heights back into float. Each function first resolves its reference
 * through SurfaceOf and tests the result before making its one call. Nothing is stored between
 * calls, so a change to the variable behind the reference takes effect from the next call.
 */
#include "news/render/news_surface_bridge.h"

#include <string_view>

#include "news/render/news_surface.h"

namespace {

// Two levels can be null. A null reference is caught here, while a null pointer behind it is
// simply returned, so callers must test the result.
Surface* SurfaceOf(NewsSurfaceRef surface) { return surface ? *surface : nullptr; }

// A string_view may not be built from a null pointer, because that constructor reads up to the
// terminator. The view borrows the caller's characters, so a surface that keeps the text after the
// call must copy it.
std::string_view TextOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The corners are not sorted: (10, 20) and (4, 70) give origin (10, 20) and size -6 x 50, so a
// surface can receive a negative width or height.
sdk::CGRect RectFromCorners(float x1, float y1, float x2, float y2) {
  return sdk::CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

}  // namespace

void NewsSurface_push(NewsSurfaceRef surface) {
  if (Surface* s = SurfaceOf(surface)) s->push();
}

void NewsSurface_pop(NewsSurfaceRef surface) {
  if (Surface* s = SurfaceOf(surface)) s->pop();
}

void NewsSurface_setColor(NewsSurfaceRef surface, uint32_t argb) {
  if (Surface* s = SurfaceOf(surface)) s->setColor(argb);
}

void NewsSurface_setFont(NewsSurfaceRef surface, const char* family, float size, unsigned weight, unsigned options) {
  if (Surface* s = SurfaceOf(surface)) s->setFont(TextOf(family), size, weight, options);
}

void NewsSurface_setLineheight(NewsSurfaceRef surface, float height) {
  if (Surface* s = SurfaceOf(surface)) s->setLineheight(height);
}

float NewsSurface_fontsize(NewsSurfaceRef surface) {
  Surface* s = SurfaceOf(surface);
  return s ? s->fontsize() : 0;
}

float NewsSurface_dpi(NewsSurfaceRef surface) {
  Surface* s = SurfaceOf(surface);
  return s ? s->dpi() : 0;
}

void NewsSurface_fill(NewsSurfaceRef surface, float x1, float y1, float x2, float y2) {
  if (Surface* s = SurfaceOf(surface)) s->fillRect(RectFromCorners(x1, y1, x2, y2));
}

void NewsSurface_line(NewsSurfaceRef surface, float x1, float y1, float x2, float y2, float thickness) {
  if (Surface* s = SurfaceOf(surface)) s->drawLineFrom(sdk::CGPointMake(x1, y1), sdk::CGPointMake(x2, y2), thickness);
}

float NewsSurface_drawText(NewsSurfaceRef surface, const char* text, int alignment, float x1, float y, float x2) {
  Surface* s = SurfaceOf(surface);
  // The wrapping width is the distance between the two x values: 5 and 25 give 20.
  return s ? float(s->drawText(TextOf(text), alignment, sdk::CGPointMake(x1, y), x2 - x1)) : 0;
}

float NewsSurface_drawTextFit(NewsSurfaceRef surface, const char* text, int alignment, float x1, float y1, float x2,
                              float y2) {
  Surface* s = SurfaceOf(surface);
  return s ? float(s->drawTextFit(TextOf(text), alignment, RectFromCorners(x1, y1, x2, y2))) : 0;
}

float NewsSurface_measureText(NewsSurfaceRef surface, const char* text, int alignment, float width) {
  Surface* s = SurfaceOf(surface);
  return s ? float(s->measureText(TextOf(text), alignment, width)) : 0;
}

float NewsSurface_measureTextFit(NewsSurfaceRef surface, const char* text, int alignment, float width, float height) {
  Surface* s = SurfaceOf(surface);
  return s ? float(s->measureTextFit(TextOf(text), alignment, sdk::CGSizeMake(width, height))) : 0;
}

float NewsSurface_drawImage(NewsSurfaceRef surface, const char* source, float x1, float y, float x2, float imageWidth,
                            float imageHeight) {
  Surface* s = SurfaceOf(surface);
  // x2 - x1 is the width to draw at, while the image size supplies the proportions. From 10 to 210
  // with a 100 x 50 image, the base rule answers 200 * 50 / 100 = 100.
  return s ? float(s->drawImage(TextOf(source), sdk::CGPointMake(x1, y), x2 - x1,
                                sdk::CGSizeMake(imageWidth, imageHeight)))
           : 0;
}
