// The objects through which drawing contexts exchange images with their users, all of the
// runtime's object model (reference-counted: slot 0 release, 1 finalize, 2 retain, 3 query
// interface):
// - the image object wraps an NvxImage (one reference held);
// - the bitmap object wraps a bitmap description made by a decoder;
// - the index iterator and the callback adaptor (plain objects: slot 0 destroys) serve the
//   text layout and the page model.
// Both image classes answer one bitmap interface of numbered slots; callers reach them
// through the typed helpers below or the class table. Statuses are the runtime's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/graphics/canvas/nvx_rect.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"

struct NvxImage;

// Slots of the bitmap interface.
enum NvxBitmapSlot : int {
  NVX_BITMAP_SLOT_QUERY = 3,            // int (object, id, void** out)
  NVX_BITMAP_SLOT_KIND = 4,             // int (object): 3 image object, 1 bitmap object
  NVX_BITMAP_SLOT_PIXEL_TYPE = 5,       // int (object)
  NVX_BITMAP_SLOT_CREATE_BLANK = 6,     // int (object, width, height, void** out)
  NVX_BITMAP_SLOT_SUB = 7,              // image: (object, rect, out); bitmap: (object, rect, copy, out)
  NVX_BITMAP_SLOT_SUB_EX = 8,           // int (object, rect, width, height, insets, flags, void** out)
  NVX_BITMAP_SLOT_SUB_EX2 = 9,          // as 8
  NVX_BITMAP_SLOT_CONVERT = 10,         // int (object, source, keep, type, flags, void** out)
  NVX_BITMAP_SLOT_GET_SIZE = 13,        // void (object, int32_t* width, int32_t* height)
  NVX_BITMAP_SLOT_USED_BYTES = 14,      // int32_t (object)
  NVX_BITMAP_SLOT_DESCRIBE = 17,        // int (object, NvxBitmapDescription* out)
  NVX_BITMAP_SLOT_PREFERRED_TYPE = 18,  // int32_t (object, type)
  NVX_BITMAP_SLOT_CREATE_DRAWING = 22,  // int (object, void** out)
};
constexpr int NVX_IMAGE_OBJECT_SLOTS = 28;
constexpr int NVX_BITMAP_OBJECT_SLOTS = 20;

// Kinds answered by slot 4, and interface ids of slot 3.
constexpr int NVX_BITMAP_KIND_BITMAP = 1;
constexpr int NVX_BITMAP_KIND_IMAGE = 3;
constexpr int NVX_INTERFACE_BITMAP = 1;
constexpr int NVX_INTERFACE_NVX_IMAGE = 2;  // the image object's NvxImage
constexpr int NVX_INTERFACE_IMAGE = 4;
constexpr int NVX_INTERFACE_DESCRIBED = 5;
// The pixel type an image object answers.
constexpr int32_t NVX_IMAGE_OBJECT_TYPE = 27;
// Conversion flag: always make a new bitmap.
constexpr int32_t NVX_CONVERT_COPY = 0x40;
// Sub-image flags: scaling mode 2 (0x10) or 5 (0x20) instead of 1; 0x80 drops the alpha.
constexpr int32_t NVX_SUB_IMAGE_MODE_2 = 0x10;
constexpr int32_t NVX_SUB_IMAGE_MODE_5 = 0x20;
constexpr int32_t NVX_SUB_IMAGE_OPAQUE = 0x80;

struct NvxImageObject {
  int32_t refCount;
  NvxImage* image;
};

struct NvxBitmapObject {
  int32_t refCount;
  NvxBitmapDescription description;  // owner and free are those of the pixels
  bool freesOwner;
};

// Wraps an image with one more reference. 0; 4 for a null out or image; 2 without memory.
int NvxImageObject_create(NvxImageObject** out, NvxImage* image);
// Wraps a new image whose reference passes to the object (released when no object can be
// made): 0; 2 for a null image or without memory.
int NvxImageObject_wrap(NvxImage* image, void** out);
// A bitmap object over a copy of the description. With takesPixels it frees the owner
// block through the description's free function when it goes; without, never. With
// memorySize > 0 the object is made in the caller's memory when it fits (the memory must
// outlive it). 0; 4 for a null out or description; 2 without memory.
int NvxBitmapObject_create(NvxBitmapObject** out, const NvxBitmapDescription* description, bool takesPixels,
                           void* memory, size_t memorySize);

// Typed calls through the class table of either kind.
void NvxBitmapInterface_retain(void* object);
void NvxBitmapInterface_release(void* object);
int NvxBitmapInterface_query(void* object, int id, void** out);
int NvxBitmapInterface_kind(void* object);
int32_t NvxBitmapInterface_pixelType(void* object);
int NvxBitmapInterface_convert(void* object, void* source, bool keep, int32_t type, int32_t flags, void** out);
void NvxBitmapInterface_getSize(void* object, int32_t* width, int32_t* height);
int32_t NvxBitmapInterface_usedBytes(void* object);
int NvxBitmapInterface_describe(void* object, NvxBitmapDescription* out);
int32_t NvxBitmapInterface_preferredType(void* object, int32_t type);
// Image objects: a sub-image of the rectangle at its own size; with a size, insets
// (left, top, right, bottom; null for none) and flags.
int NvxImageObject_subImage(void* object, const NvxRect* rect, void** out);
int NvxImageObject_subImageEx(void* object, const NvxRect* rect, int32_t width, int32_t height, const int32_t* insets,
                              int32_t flags, void** out);
int NvxImageObject_createBlank(void* object, int32_t width, int32_t height, void** out);
// A drawing context (nvx_drawing_context.h) painting into a plain bitmap's pixels; 3 for
// other images, 1 before the runtime has a platform table.
int NvxImageObject_createDrawingContext(void* object, void** out);
// Bitmap objects: a bitmap sharing the pixels of the rectangle (cut to the bitmap) and
// holding the parent; copy must be set (else 3); a rectangle starting outside gives 1.
int NvxBitmapObject_subBitmap(void* object, const NvxRect* rect, bool copy, void** out);

// ---- Index iterator and callback adaptor ----

// The element at an index of the data.
typedef void* (*NvxIteratorGetter)(void* data, int32_t index);
// Receives the current element and the caller's out argument.
typedef void (*NvxIteratorCallback)(void* element, void* out);

struct NvxIterator {
  void* data;
  int32_t index;  // starts at 0
  int32_t count;
  NvxIteratorCallback callback;
  NvxIteratorGetter getter;
};

// 0; 4 for a null out or getter; 2 without memory. Slot 0 destroys it.
int NvxIterator_create(NvxIterator** out, void* data, int32_t count, NvxIteratorGetter getter,
                       NvxIteratorCallback callback);
// Slot 2: while the index is below the count, the getter's element goes to the callback
// with out (without a callback, into *out); whether there was one. The index stays.
bool NvxIterator_current(NvxIterator* iterator, void* out);
// Slot 3: advances while below the count; whether it is still below.
bool NvxIterator_next(NvxIterator* iterator);
// Slot 4: goes back while at least 0; whether it is still at least 0.
bool NvxIterator_previous(NvxIterator* iterator);

typedef void* (*NvxCallbackFunction)(void* data, void* wrapped, void* argument);

struct NvxCallbackObject {
  void* data;
  void* wrapped;  // an object of the object model, not owned
  NvxCallbackFunction function;
};

// 0; 4 for a null out or function; 2 without memory. Slot 0 destroys it.
int NvxCallbackObject_create(NvxCallbackObject** out, void* wrapped, NvxCallbackFunction function, void* data);
// Slot 2: the function with (data, wrapped object, argument).
void* NvxCallbackObject_call(NvxCallbackObject* callback, void* argument);
// Slot 3: the wrapped object's slot 3 with the same arguments (3 without one).
int NvxCallbackObject_query(NvxCallbackObject* callback, int id, void** out);
