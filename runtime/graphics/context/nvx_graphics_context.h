// NvxGraphicsContext: the graphics library's drawing target. A record of state (kind,
// clip, size, pixel format, colour, platform table) followed by an inline table of 27
// operations through which every drawing of the runtime goes. A context kind is made by
// NvxGraphicsContext_init, which installs the library defaults, and then replacing some
// operations; a kind that needs more state puts this record first in its own (the bitmap
// context of nvx_bitmap_context.h, the Core Graphics context, the scaling context).
//
// Coordinates are pixels. The clip rectangle bounds every drawing; a width or height of 0
// or less means nothing can be drawn. Clips only shrink through clipTo; callers save and
// restore them with getState and setState.
//
// Image drawing: copy 1 replaces the destination pixels with the converted source, copy 0
// composites the source over them (a source without alpha is copied anyway). Scaling mode
// (NvxScalingMode of nvx_blit.h): 0 repeats the source instead of resampling, 1 and 3
// nearest neighbour, 2, 4 and 5 bilinear, 6 an unscaled part. Fills and text are tinted
// by the context colour; image drawing hands it to the blitters.
//
// A context is used by one thread at a time; its reference count is a plain integer.
#pragma once

#include <cstdint>

struct NvxFont;
struct NvxImage;
struct NvxPlatformOps;

enum NvxGraphicsContextKind : int32_t {
  NVX_CONTEXT_BITMAP = 0,  // draws into an NvxImage (also the contexts of the image formats)
  NVX_CONTEXT_CG = 2,      // draws through Core Graphics
};

// What getState saves and setState restores.
struct NvxGraphicsState {
  int32_t clipX, clipY, clipWidth, clipHeight;
  uint32_t colour;
};

struct NvxGraphicsContext {
  int32_t kind;  // NvxGraphicsContextKind; a scaling context takes its inner context's
  int32_t clipX, clipY, clipWidth, clipHeight;
  int32_t refCount;
  int32_t format;  // NvxPixelFormat
  int32_t width, height;
  uint32_t colour;  // 0xAARRGGBB, straight alpha; 0xFFFFFFFF after creation
  NvxPlatformOps* platformOps;

  // ---- the operation table; each takes the context first ----

  // 1. Drops a reference; at zero frees the record (and what the kind owns).
  void (*release)(NvxGraphicsContext* context);
  // 2. The pixel format for an image of the alpha kind (0-3) that is to be made.
  int32_t (*preferredFormat)(NvxGraphicsContext* context, int32_t alphaKind);
  // 3. A new image of the size and format, or null.
  NvxImage* (*createImage)(NvxGraphicsContext* context, int32_t width, int32_t height, int32_t format);
  // 4. Decodes image bytes into an image ready to draw, or null with a status in *status
  //    (codes of nvx_status.h). A non-zero flags asks the runtime's formats for a dithered
  //    32-bit copy.
  NvxImage* (*decodeImage)(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length, int32_t flags,
                           int32_t* status);
  // 5. The image in the form this context draws fastest (a new reference), or null. With
  //    copy set the result never shares pixels with the image.
  NvxImage* (*prepareImage)(NvxGraphicsContext* context, NvxImage* image, int32_t copy);
  // 6. Whether the context can draw the image as it is.
  bool (*acceptsImage)(NvxGraphicsContext* context, NvxImage* image);
  // 7-10. Paint brackets and notifications.
  void (*beginPaint)(NvxGraphicsContext* context);
  void (*endPaint)(NvxGraphicsContext* context);
  void (*reservedHook)(NvxGraphicsContext* context);
  void (*contentChanged)(NvxGraphicsContext* context);
  // 11. Bytes of memory the context holds.
  int32_t (*usedMemory)(NvxGraphicsContext* context);
  // 12, 13. Save and restore the clip and colour.
  void (*getState)(NvxGraphicsContext* context, NvxGraphicsState* state);
  void (*setState)(NvxGraphicsContext* context, const NvxGraphicsState* state);
  // 14. Sets the clip to the rectangle cut to the context.
  void (*setClip)(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
  // 15. Narrows the clip to its intersection with the rectangle.
  void (*clipTo)(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
  // 16, 17. Sets the colour, or tints it (NvxColor_modulate of the current and the given).
  void (*setColor)(NvxGraphicsContext* context, uint32_t colour);
  void (*modulateColor)(NvxGraphicsContext* context, uint32_t colour);
  // 18. Fills the rectangle with the colour tinted by the context colour.
  void (*fillRect)(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
  // 19. The whole image at (x, y).
  void (*drawImage)(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t copy);
  // 20. The whole image into the rectangle.
  void (*drawImageStretched)(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t copy, int32_t mode);
  // 21. The source rectangle, unscaled, at (x, y).
  void (*drawImagePart)(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                        int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t copy);
  // 22. The source rectangle into the destination rectangle.
  void (*drawImageScaled)(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                          int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                          int32_t height, int32_t copy, int32_t mode);
  // 23. The same with the rectangles given by their edges in floats.
  void (*drawImageScaledF)(NvxGraphicsContext* context, NvxImage* image, float sourceLeft, float sourceTop,
                           float sourceRight, float sourceBottom, float left, float top, float right, float bottom,
                           int32_t copy, int32_t mode);
  // 24. The image as a nine-patch into the rectangle: the corners within the insets
  //     unscaled, the edges and the centre stretched; a non-zero centre colour fills the
  //     centre instead.
  void (*drawImageNinePatch)(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t insetLeft, int32_t insetTop, int32_t insetRight,
                             int32_t insetBottom, uint32_t centreColour, int32_t copy, int32_t mode);
  // 25-27. Text, with the arguments of the platform table's text slots (nvx_platform_ops.h).
  void (*drawText)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored, int32_t x,
                   int32_t y, NvxFont* font, uint32_t colour);
  void (*drawTextDirected)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t flags,
                           int32_t ignored, int32_t x, int32_t y, NvxFont* font, uint32_t colour);
  void (*drawTextScaled)(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored, int32_t x,
                         int32_t y, int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour);
};

// Fills a record with the kind, format and platform table, one reference, colour
// 0xFFFFFFFF, an empty clip and size, and the default operations:
// - release frees the record (NvxMemory_free) at zero;
// - preferredFormat: alpha kind 0 the context's format (12 for 31); 1 the context's format
//   when it has alpha, else 10; 2 and 3 give 14 for formats 27-30, 13 for 13, 25 and 26,
//   else 10; any other kind 10;
// - createImage: a plain bitmap of stride width * bytes per pixel;
// - decodeImage: NvxGraphicsContext_decodeImage (nvx_image_decode.h);
// - prepareImage: with copy a converted copy of a plain bitmap in its own format (null for
//   other kinds), else the image with one more reference;
// - acceptsImage: NvxGraphicsContext_acceptsImage;
// - the paint brackets and notifications do nothing; usedMemory is 0;
// - getState/setState, setClip, clipTo, setColor, modulateColor as described above;
// - fillRect does nothing (every kind sets its own);
// - drawImage and drawImagePart go to drawImagePart and drawImageScaled (mode 6) of the
//   same sizes, drawImageStretched to drawImageScaled; drawImageScaled, drawImageScaledF
//   and drawImageNinePatch are the functions below;
// - the text operations tint the colour by their colour argument and call the platform
//   table's matching slot with the context as owner and colour 0, then restore the colour;
//   a null text draws nothing.
// It also installs the bitmap contexts' renderer of bitmap sub-images
// (NvxImage_setSubImageRenderer), so that every thread that can draw can make them.
void NvxGraphicsContext_init(NvxPlatformOps* platformOps, NvxGraphicsContext* context, int32_t kind, int32_t format);

// The runtime's global graphics context: the Core Graphics context that the texture-layer
// install makes at start-up and keeps in the global record's texture-bridge slot (no
// reference is added). Null until that install has run.
NvxGraphicsContext* NvxGraphicsContext_getGlobal(void);

// Intersects the rectangle with the clip in place; false when nothing is left.
bool NvxGraphicsContext_clipRect(const NvxGraphicsContext* context, int32_t* x, int32_t* y, int32_t* width,
                                 int32_t* height);
// The same for float edges; true when left < right and top < bottom afterwards.
bool NvxGraphicsContext_clipRectF(const NvxGraphicsContext* context, float* left, float* top, float* right,
                                  float* bottom);

// For a source span first..last drawn over x0..x1, the source span that remains when the
// destination is cut to the clip span (clipStart, clipLength): with slope
// s = (last - first) / (x1 - x0) (0 when x1 equals x0), first + s * (max(x0, clipStart) - x0)
// and last - s * (x1 - min(x1, clipStart + clipLength)).
void NvxTexCoords_clip(float* outFirst, float* outLast, float first, float last, float x0, float x1, float clipStart,
                       float clipLength);

// Default operations that other kinds and callers use by name.

// True for sub-images and grid images.
bool NvxGraphicsContext_acceptsImage(NvxGraphicsContext* context, NvxImage* image);

// The library's scaled drawing. Nothing happens for an empty source or destination. The
// clip is narrowed to the destination for the drawing and restored after it. Grid images
// draw each cell the source rectangle touches, scaled in proportion; sub-images draw
// their source as a nine-patch placed so that the sub-image's rectangle lands on the
// destination (the clip hides the rest); every other image, and any image in mode 0 at a
// different size, is repeated in tiles of the source size from the destination's origin,
// each tile by drawImagePart.
void NvxGraphicsContext_drawImageScaled(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                                        int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                                        int32_t height, int32_t copy, int32_t mode);

// drawImageScaled with each edge converted to an integer toward zero (a NaN to 0, edges
// beyond the int32 range to its ends) and the sizes taken as differences of the edges.
void NvxGraphicsContext_drawImageScaledF(NvxGraphicsContext* context, NvxImage* image, float sourceLeft,
                                         float sourceTop, float sourceRight, float sourceBottom, float left, float top,
                                         float right, float bottom, int32_t copy, int32_t mode);

// The library's nine-patch drawing, with W x H the image's size. A sub-image whose own
// insets are the ones given is already a nine-patch: drawn whole by drawImageScaled.
// Otherwise the corner widths are cl = min(W - right, width - right) and
// cr = min(W - left, width - cl); the four corners are drawn unscaled (drawImagePart), the
// four edges and the centre stretched (drawImageScaled), or the centre filled when the
// centre colour is not 0.
void NvxGraphicsContext_drawImageNinePatch(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y,
                                           int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop,
                                           int32_t insetRight, int32_t insetBottom, uint32_t centreColour, int32_t copy,
                                           int32_t mode);
