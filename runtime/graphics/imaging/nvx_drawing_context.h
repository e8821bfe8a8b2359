// NvxDrawingContext: the canvas (nvx_canvas.h) that draws into a graphics context
// (NvxGraphicsContext). The paint natives, the page renderer, the thumbnails and the
// text layout draw through it: fills take the fill colour (value 1) and the canvas
// transform, images come as image objects or bitmap objects (nvx_image_object.h) and go
// to the graphics context's image drawing, text goes through the scaled fonts
// (nvx_canvas_text.h), and images are made, decoded and finished into the graphics
// context's own form.
//
// It takes no rotation and no scale other than 1.0: the graphics context draws in whole
// device pixels. Translation, the clip stack and the save stack are the canvas's; every
// clip change is handed to the graphics context, which keeps its own clip until the
// first one.
//
// Slots beyond the canvas's (the rest as in NvxCanvasSlot):
//   3  query(id, void** out): 7 the object itself, 9 the graphics context (one more
//      reference for the caller); else 3
//   4  supports: rotation and scale false; text flags when the value is 0 or has one of
//      the bits 0x147; tiny images as found at creation; else the canvas's answer
//   15 fillRect, 16 drawImage, 17 drawImageTiled, 18 drawImageScaled
//   23 getInfo: the graphics context's size and 32 bits per pixel
//   27-29 text, 30 answers 3
//   31 createImage(width, height, void** out): an image object of format 3
//   32 createImageFromBitmap(const NvxBitmapDescription*, flags, void** out): flags
//      NVX_DECODE_NO_PREPARE (nvx_image_decoder.h) keeps the copy unprepared
//   33 decodeImage(options, bytes, length, void** out)
//   34 finishBitmap(options, bitmap object, keep, void** out)
//   35 preferredType: 25
//   36, 37 beginPaint, endPaint: the graphics context's paint brackets
//
// One thread at a time, as every canvas. Statuses are the runtime's.
#pragma once

#include <cstdint>

#include "runtime/graphics/canvas/nvx_canvas.h"

struct NvxBitmapDescription;
struct NvxGraphicsContext;

// Query ids.
constexpr int NVX_DRAWING_INTERFACE_SELF = 7;
constexpr int NVX_DRAWING_INTERFACE_GRAPHICS_CONTEXT = 9;

struct NvxDrawingContext {
  NvxCanvas canvas;
  NvxGraphicsContext* graphicsContext;  // one reference held
  uint8_t painting;                     // between the graphics context's paint brackets
  uint32_t textColour, fillColour;      // values 0 and 1 as the graphics context takes colours
  uint16_t width, height;               // of the graphics context at creation
  uint8_t tinyImages;                   // prepareImage makes a 1 x 1 image of kind 1
  uint8_t clipHandedOver;               // the graphics context's clip follows the canvas
};

// A drawing context over the graphics context, which gets one more reference. 0; 4
// without out or graphics context; 2 without memory.
int NvxDrawingContext_createForGraphicsContext(NvxDrawingContext** out, NvxGraphicsContext* graphicsContext);
// The canvas clip (NvxCanvasSlot 19) with one rectangle in the mode (NVX_CLIP_SET,
// NVX_CLIP_NARROW).
int NvxDrawingContext_clipRect(void* context, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);

// Calls through the class table of a drawing context (any canvas class that fills the
// slot answers through its own function).
int NvxDrawingContext_query(void* context, int id, void** out);
int NvxDrawingContext_drawImage(void* context, void* image, const NvxRect* source, int32_t x, int32_t y);
int NvxDrawingContext_drawImageTiled(void* context, void* image, const NvxRect* rect, int32_t flags);
int NvxDrawingContext_drawImageScaled(void* context, void* image, const NvxRect* rect);
int NvxDrawingContext_createImage(void* context, int32_t width, int32_t height, void** out);
int NvxDrawingContext_createImageFromBitmap(void* context, const NvxBitmapDescription* description, int32_t flags,
                                            void** out);
int NvxDrawingContext_finishBitmap(void* context, int32_t options, void* bitmap, bool keep, void** out);
bool NvxDrawingContext_beginPaint(void* context);
void NvxDrawingContext_endPaint(void* context);
