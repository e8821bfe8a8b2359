// The surface bridge: the plain functions through which tile programs reach a Surface. Each
// takes the reference to the run's surface first; a null reference or surface does nothing
// and answers 0. The language gives rectangles by their corners (x1, y1, x2, y2); the bridge
// turns them into an origin and a size. Text is NUL-terminated UTF-8; a null text is empty.
#pragma once

#include <stdint.h>

class Surface;

// Points at the variable that holds the run's surface.
typedef Surface* const* NewsSurfaceRef;

void NewsSurface_push(NewsSurfaceRef surface);
void NewsSurface_pop(NewsSurfaceRef surface);
void NewsSurface_setColor(NewsSurfaceRef surface, uint32_t argb);
void NewsSurface_setFont(NewsSurfaceRef surface, const char* family, float size, unsigned weight, unsigned options);
void NewsSurface_setLineheight(NewsSurfaceRef surface, float height);
float NewsSurface_fontsize(NewsSurfaceRef surface);
float NewsSurface_dpi(NewsSurfaceRef surface);
void NewsSurface_fill(NewsSurfaceRef surface, float x1, float y1, float x2, float y2);
void NewsSurface_line(NewsSurfaceRef surface, float x1, float y1, float x2, float y2, float thickness);
float NewsSurface_drawText(NewsSurfaceRef surface, const char* text, int alignment, float x1, float y, float x2);
float NewsSurface_drawTextFit(NewsSurfaceRef surface, const char* text, int alignment, float x1, float y1, float x2,
                              float y2);
float NewsSurface_measureText(NewsSurfaceRef surface, const char* text, int alignment, float width);
float NewsSurface_measureTextFit(NewsSurfaceRef surface, const char* text, int alignment, float width, float height);
// source: null or empty for none.
float NewsSurface_drawImage(NewsSurfaceRef surface, const char* source, float x1, float y, float x2, float imageWidth,
                            float imageHeight);
