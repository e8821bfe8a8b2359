// Painters and canvases: objects of the runtime's object model through which the paint
// natives, the page renderer, the thumbnails and the text layout draw.
//
// NvxPainter holds properties and values attached by key. NvxCanvas adds a canvas state:
// a save stack, a clip stack and a transform made of a rotation by a multiple of 90
// degrees, a 16.16 scale and a translation kept in 1/256 pixel. The drawing context over
// a graphics context (NvxDrawingContext) extends the canvas and fills the drawing slots.
//
// Every class here has the 44 slots of NvxCanvasSlot; a slot a class does not offer
// answers 3 (unsupported). Objects are reference-counted (atomically) and used by one
// thread at a time. Statuses: 0 ok, 1 failed or out of range, 2 no memory, 3 unsupported,
// 4 bad argument.
//
// A canvas's clip rectangles are kept in fixed form (pixels times 256): the user clip in
// user space and the device clip in device space. The clip stack holds device clips: a
// setting clip pushes the new clip itself, a narrowing clip pushes the clip it narrows,
// so that popClip after a narrowing clip brings the previous clip back while after a
// setting clip it keeps that clip.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_list.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/canvas/nvx_rect.h"

enum NvxCanvasSlot : int32_t {
  NVX_CANVAS_SLOT_RELEASE = 0,
  NVX_CANVAS_SLOT_FINALIZE = 1,
  NVX_CANVAS_SLOT_RETAIN = 2,
  NVX_CANVAS_SLOT_QUERY = 3,                   // (object, id, void** out) status
  NVX_CANVAS_SLOT_SUPPORTS = 4,                // (object, feature, value) bool
  NVX_CANVAS_SLOT_GET_PROPERTY = 5,            // (object, id, void* out) status
  NVX_CANVAS_SLOT_SET_PROPERTY = 6,            // (object, id, intptr_t value) status
  NVX_CANVAS_SLOT_SET_SCALE = 7,               // (object, numerator, denominator, relative) status
  NVX_CANVAS_SLOT_GET_SCALE = 8,               // (object, int32* numerator, int32* denominator) status
  NVX_CANVAS_SLOT_SET_ROTATION = 9,            // (object, degrees, relative) status
  NVX_CANVAS_SLOT_GET_ROTATION = 10,           // (object) degrees
  NVX_CANVAS_SLOT_TRANSLATE = 11,              // (object, dx, dy, relative) status
  NVX_CANVAS_SLOT_GET_TRANSLATION = 12,        // (object, int32* x, int32* y) status
  NVX_CANVAS_SLOT_SAVE = 13,                   // (object) status
  NVX_CANVAS_SLOT_RESTORE = 14,                // (object) status
  NVX_CANVAS_SLOT_FILL_RECT = 15,              // (object, x, y, width, height) status
  NVX_CANVAS_SLOT_DRAW_IMAGE = 16,             // (object, image, const NvxRect* source or null, x, y) status
  NVX_CANVAS_SLOT_DRAW_IMAGE_TILED = 17,       // (object, image, const NvxRect*, flags) status
  NVX_CANVAS_SLOT_DRAW_IMAGE_SCALED = 18,      // (object, image, const NvxRect*) status
  NVX_CANVAS_SLOT_CLIP = 19,                   // (object, const NvxRect*, count, reserved, mode) status
  NVX_CANVAS_SLOT_POP_CLIP = 20,               // (object) status
  NVX_CANVAS_SLOT_GET_CLIP = 21,               // (object, int32* x, y, width, height) status
  NVX_CANVAS_SLOT_INTERSECTS_CLIP = 22,        // (object, const NvxRect*) bool
  NVX_CANVAS_SLOT_GET_INFO = 23,               // (object, NvxCanvasInfo*) status
  NVX_CANVAS_SLOT_ANSWER_ONE = 24,             // (object) 1
  NVX_CANVAS_SLOT_SET_VALUE = 25,              // (object, index, value) status
  NVX_CANVAS_SLOT_GET_VALUE = 26,              // (object, index) value
  NVX_CANVAS_SLOT_DRAW_TEXT = 27,              // NvxCanvasDrawText
  NVX_CANVAS_SLOT_MEASURE_TEXT = 28,           // NvxCanvasMeasureText
  NVX_CANVAS_SLOT_FONT_METRICS = 29,           // (object, font, int32* ascent, descent, lineHeight) status
  NVX_CANVAS_SLOT_DRAW_TEXT_PLACEHOLDER = 30,  // NvxCanvasDrawTextPlaceholder
  NVX_CANVAS_SLOT_CREATE_IMAGE = 31,           // (object, width, height, void** out) status
  NVX_CANVAS_SLOT_CREATE_IMAGE_FROM_BITMAP = 32,
  NVX_CANVAS_SLOT_DECODE_IMAGE = 33,
  NVX_CANVAS_SLOT_FINISH_BITMAP = 34,
  NVX_CANVAS_SLOT_PREFERRED_TYPE = 35,  // (object) type
  NVX_CANVAS_SLOT_BEGIN_PAINT = 36,     // (object) bool
  NVX_CANVAS_SLOT_END_PAINT = 37,       // (object)
  NVX_CANVAS_SLOT_TO_DEVICE = 38,       // (object, const NvxRect* in, NvxRect* out) status
  NVX_CANVAS_SLOT_TO_USER = 39,         // (object, const NvxRect* in, NvxRect* out) status
  NVX_CANVAS_SLOT_ATTACH = 40,          // (object, key, value, NvxAttachedFree) status
  NVX_CANVAS_SLOT_ATTACHED = 41,        // (object, key) value or null
  NVX_CANVAS_SLOT_DETACH = 42,          // (object, key) status
  NVX_CANVAS_SLOT_CLEAR_ATTACHED = 43,  // (object)
  NVX_CANVAS_SLOT_COUNT = 44,
};

// Features of the supports slot.
enum NvxCanvasFeature : int32_t {
  NVX_CANVAS_FEATURE_SCALE = 0,
  NVX_CANVAS_FEATURE_ROTATION = 1,  // value: the angle asked for
  NVX_CANVAS_FEATURE_TEXT_FLAGS = 2,
  NVX_CANVAS_FEATURE_ATTACHED = 3,
  NVX_CANVAS_FEATURE_TINY_IMAGES = 5,
};

// Painter properties.
enum NvxPainterProperty : int32_t {
  NVX_PAINTER_PROPERTY_FLAG0 = 0,
  NVX_PAINTER_PROPERTY_PAIR = 2,    // value: const int32_t[2]
  NVX_PAINTER_PROPERTY_OBJECT = 4,  // value: an object, retained
  NVX_PAINTER_PROPERTY_FLAG5 = 5,
};

// Clip modes.
enum : int32_t {
  NVX_CLIP_SET = 0,
  NVX_CLIP_NARROW = 1,
};

// Context values: 0 the text colour, 1 the fill colour, 2 free.
constexpr int32_t NVX_CANVAS_VALUE_COUNT = 3;
enum : int32_t {
  NVX_CANVAS_VALUE_TEXT_COLOUR = 0,
  NVX_CANVAS_VALUE_FILL_COLOUR = 1,
};

struct NvxCanvasInfo {
  int32_t width, height, bitsPerPixel;
};

typedef int (*NvxCanvasDrawText)(void* object, void* paint, void* font, int32_t flags, const char* text, int32_t length,
                                 const NvxRect* box, void* highlights);
typedef int (*NvxCanvasMeasureText)(void* object, void* paint, void* font, int32_t flags, const char* text,
                                    int32_t length, int32_t widthLimit, int32_t* fittingBytes, int32_t* width);
// A stand-in for text too small to read: the first bytes of the text as a number, the
// low byte of the font's information word, the box the text would take, and the paint.
typedef int (*NvxCanvasDrawTextPlaceholder)(void* object, uint32_t textBytes, int32_t fontInfo, const NvxRect* box,
                                            void* paint);
typedef void (*NvxAttachedFree)(void* value);

// A rotation of 0, 90, 180 or 270 degrees, a 16.16 scale, a translation in 1/256 pixel.
// A rectangle maps to device space by being rotated about the origin, its edges scaled,
// then translated.
struct NvxTransform {
  uint16_t rotation;
  int32_t scale;
  int32_t translateX, translateY;
};

// Forward (user to device) or inverse. The translation is taken in whole pixels
// (rounded) unless the rectangle is fixed. 0; 1 for a zero scale; 3 for a rotation that
// is not a multiple of 90.
int NvxTransform_apply(const NvxTransform* transform, bool inverse, const NvxRect* in, NvxRect* out, bool fixed);

struct NvxPainter {
  int32_t refCount;  // atomic
  uint8_t flag0;
  NvxSList* attached;
  void* propertyObject;  // retained
  int32_t pair[2];
  uint8_t flag5;
};

// What save keeps and restore brings back.
struct NvxCanvasSavedState {
  int32_t values[NVX_CANVAS_VALUE_COUNT];
  uint16_t saveDepth;
  NvxTransform transform;
  NvxRect deviceClipPixels;
  NvxFixedRect deviceClip;
};

struct NvxCanvas {
  NvxPainter painter;
  uint8_t painting;
  int32_t width, height;  // device size, -1 until set
  NvxVector* clipStack;   // NvxFixedRect in device space
  NvxVector* saveStack;   // NvxCanvasSavedState
  int32_t values[NVX_CANVAS_VALUE_COUNT];
  uint16_t saveDepth;  // clip-stack depth at the last save
  NvxTransform transform;
  NvxRect deviceClipPixels;  // refreshed while the scale is 1.0
  NvxFixedRect userClip;
  NvxFixedRect deviceClip;
  NvxFixedRect bounds;  // the device rectangle in user space
};

// Fills a class table (NVX_CANVAS_SLOT_COUNT slots) with the canvas's slots; the drawing
// slots answer 3. Subclasses fill it and then replace slots.
void NvxCanvas_fillClass(NvxClassSlot* table);
// Initialises a zeroed canvas object of a class filled by NvxCanvas_fillClass: one
// reference, an empty attached list, no rotation, scale 1.0, no translation, size -1 and
// the unbounded clip set. 0, or 2 when memory runs out (NvxCanvas_finalize then frees
// what was made).
int NvxCanvas_init(NvxCanvas* canvas);
// The canvas's finalizer: frees the stacks and the attached values, releases the
// property object. Subclass finalizers end with it.
void NvxCanvas_finalize(void* canvas);
// Sets the device size and recomputes the bounds.
void NvxCanvas_setSize(NvxCanvas* canvas, int32_t width, int32_t height);

// Saves the canvas and switches it to scale 1.0 for drawing text in device pixels: the
// box is taken to device space and back into the unscaled user space. When the scale
// cannot be set the canvas is restored at once and the failure returned; otherwise the
// caller restores the canvas after drawing.
int NvxCanvas_beginUnscaled(void* canvas, NvxRect* box);

// Calls through a canvas's class table (any class of this family).
void NvxCanvas_release(void* object);
int NvxCanvas_save(void* object);
int NvxCanvas_restore(void* object);
int NvxCanvas_fillRect(void* object, int32_t x, int32_t y, int32_t width, int32_t height);
int NvxCanvas_clip(void* object, const NvxRect* rects, int32_t count, int32_t reserved, int32_t mode);
int NvxCanvas_popClip(void* object);
int NvxCanvas_getClip(void* object, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
int NvxCanvas_setValue(void* object, int32_t index, int32_t value);
int32_t NvxCanvas_getValue(void* object, int32_t index);
int NvxCanvas_drawTextPlaceholder(void* object, uint32_t textBytes, int32_t fontInfo, const NvxRect* box, void* paint);
int NvxCanvas_toDevice(void* object, const NvxRect* in, NvxRect* out);
int NvxCanvas_toUser(void* object, const NvxRect* in, NvxRect* out);
