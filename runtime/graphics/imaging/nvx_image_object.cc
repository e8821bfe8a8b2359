/*
 * Builds one static function table per class and the objects that dispatch through it. A public
 * helper looks up a numbered slot in the object's class table and jumps to the private function
 * stored there, so a caller can hold an image or a decoder's bitmap without knowing which.
 * Lifetimes are chained by reference counts: an image object holds its pixels' image, and a
 * sub-bitmap holds its parent bitmap, until finalization lets go. The iterator and the callback
 * adaptor use the same tables but only forward to plain functions and own nothing they point at.
 */
#include "runtime/graphics/imaging/nvx_image_object.h"

#include <cstring>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

template <typename Fn>
NvxClassSlot AsSlot(Fn fn) {
  return reinterpret_cast<NvxClassSlot>(fn);
}

// Nothing checks the slot number or the signature: Fn must be the exact type of the function
// stored there, and the slot must lie inside that class's table. The two image classes have tables
// of different lengths, so a slot valid for one can be past the end of the other.
template <typename Fn>
Fn SlotOf(void* object, int slot) {
  return reinterpret_cast<Fn>(NvxObject_class(object)[slot]);
}

// Default for unfilled slots. It takes no arguments, so a caller's out pointer is left as it was,
// not set to null.
int Unsupported() { return NVX_UNSUPPORTED; }
int AnswerZero() { return 0; }
int AnswerOne() { return 1; }
intptr_t ReturnArgument(void*, intptr_t argument) { return argument; }

// Convert, shared by both classes: only the object itself can be given out; every other
// conversion needs a compatible-bitmap operation that neither class has.
int Convert(void* self, void* source, bool keep, int32_t type, int32_t flags, void** out) {
  if (!out || !source) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // What is given out is source, with a new reference; self only supplies the kind to compare.
  // With keep false, or with NVX_CONVERT_COPY set, this test fails even for a matching type, since
  // sharing would break the promise of a separate bitmap. An image object therefore converts only
  // for type 27, the one it reports.
  if (keep && !(flags & NVX_CONVERT_COPY) && NvxBitmapInterface_kind(self) == NvxBitmapInterface_kind(source) &&
      type == NvxBitmapInterface_pixelType(source)) {
    NvxBitmapInterface_retain(source);
    *out = source;
    return NVX_OK;
  }
  return NVX_UNSUPPORTED;
}

// ---- Image object ----

NvxImageObject* AsImage(void* object) { return static_cast<NvxImageObject*>(object); }

// The held image goes first, while the object's fields are still valid, and the base teardown runs
// last.
void ImageFinalize(void* object) {
  NvxImage_release(AsImage(object)->image);
  AsImage(object)->image = nullptr;
  NvxObject_finalize(object);
}

int ImageQuery(void* object, int id, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (id == NVX_INTERFACE_BITMAP || id == NVX_INTERFACE_IMAGE) {
    NvxRefObject_retain(object);
    *out = object;
    return NVX_OK;
  }
  // This id hands out the NvxImage itself, not an object with a class table. The caller must give
  // the reference back with NvxImage_release; the slot-based release would read it as the wrong
  // kind of object.
  if (id == NVX_INTERFACE_NVX_IMAGE) {
    *out = NvxImage_retain(AsImage(object)->image);
    return NVX_OK;
  }
  return NVX_UNSUPPORTED;
}

int ImageKind(void*) { return NVX_BITMAP_KIND_IMAGE; }
int32_t ImagePixelType(void*) { return NVX_IMAGE_OBJECT_TYPE; }

int ImageCreateBlank(void* object, int32_t width, int32_t height, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxImage* image = AsImage(object)->image;
  // Only a plain bitmap has a format field behind the common image head, so the kind must be
  // checked before the cast below.
  if (image->kind != NVX_IMAGE_BITMAP) return NVX_UNSUPPORTED;
  return NvxImageObject_wrap(NvxImage_createFilled(width, height, reinterpret_cast<NvxBitmap*>(image)->format), out);
}

// Shared body of the two sub-image slots. Null insets stand for four zeros, and a null result from
// the image's own subImage reaches the caller as NVX_NO_MEMORY through the wrap, whatever the
// reason for it was.
int SubImage(void* object, const NvxRect* r, int32_t width, int32_t height, const int32_t* insets, int32_t mode,
             bool keepAlpha, void** out) {
  if (!out || !r) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxImage* image = AsImage(object)->image;
  const int32_t none[4] = {0, 0, 0, 0};
  if (!insets) insets = none;
  return NvxImageObject_wrap(image->subImage(image, r->x, r->y, r->width, r->height, width, height, insets[0],
                                             insets[1], insets[2], insets[3], mode, keepAlpha),
                             out);
}

int ImageSub(void* object, const NvxRect* r, void** out) {
  // The rectangle's own size is the target size, so nothing is scaled. The null tests only keep
  // the argument list from reading through a null rectangle; SubImage then rejects it.
  return SubImage(object, r, r ? r->width : 0, r ? r->height : 0, nullptr, 1, false, out);
}

int ImageSubEx(void* object, const NvxRect* r, int32_t width, int32_t height, const int32_t* insets, int32_t flags,
               void** out) {
  // Mode 2 wins when both mode bits are set. For example, flags 0xA0 give mode 5 without alpha,
  // 0x30 gives mode 2 with alpha, and 0 gives mode 1 with alpha.
  const int32_t mode = flags & NVX_SUB_IMAGE_MODE_2 ? 2 : flags & NVX_SUB_IMAGE_MODE_5 ? 5 : 1;
  return SubImage(object, r, width, height, insets, mode, !(flags & NVX_SUB_IMAGE_OPAQUE), out);
}

void ImageGetSize(void* object, int32_t* width, int32_t* height) {
  if (width) *width = AsImage(object)->image->width;
  if (height) *height = AsImage(object)->image->height;
}

int32_t ImageUsedBytes(void* object) {
  NvxImage* image = AsImage(object)->image;
  return image->usedBytes(image);
}

// Fills a borrowed view of the image's pixels: no reference is taken, so the description is valid
// only while the image lives.
int ImageDescribe(void* object, NvxBitmapDescription* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  NvxImage* image = AsImage(object)->image;
  if (image->kind != NVX_IMAGE_BITMAP) return NVX_UNSUPPORTED;
  auto* bitmap = reinterpret_cast<NvxBitmap*>(image);
  // Premultiplied formats get a different status (failed) from images that have no description at
  // all (unsupported), so this test comes before the type lookup.
  if (NvxPixelFormat_isPremultiplied(bitmap->format)) return NVX_FAILED;
  const int32_t type = NvxBitmapType_forFormat(bitmap->format);
  // The description stores width and height in 16 bits; a side of 65536 would be cut to 0, so
  // larger images are refused.
  if (type < 0 || image->width > 0xFFFF || image->height > 0xFFFF) return NVX_UNSUPPORTED;
  // Clearing everything leaves the owner and its free function null, which marks the pixels as not
  // the receiver's to free.
  memset(out, 0, sizeof(*out));
  out->pixels = bitmap->pixels;
  out->type = type;
  out->alphaKind = image->alphaKind(image);
  out->bitsPerPixel = uint8_t(NvxBitmapType_bitsPerPixel(type));
  out->stride = bitmap->stride;
  out->width = uint16_t(image->width);
  out->height = uint16_t(image->height);
  return NVX_OK;
}

// A drawing context that paints into the image: over a bitmap context with the platform
// table that the global graphics context draws text with (the runtime's own table before
// that context exists).
int ImageCreateDrawing(void* object, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxImage* image = AsImage(object)->image;
  if (image->kind != NVX_IMAGE_BITMAP) return NVX_UNSUPPORTED;
  NvxGraphicsContext* global = NvxGraphicsContext_getGlobal();
  NvxPlatformOps* ops = global ? global->platformOps : NvxGlobals_get()->platformOps;
  if (!ops) return NVX_FAILED;
  NvxGraphicsContext* bitmapContext = NvxBitmapContext_createForImage(ops, image);
  if (!bitmapContext) return NVX_NO_MEMORY;
  NvxDrawingContext* drawing = nullptr;
  int status = NvxDrawingContext_createForGraphicsContext(&drawing, bitmapContext);
  // The creation reference is dropped whether or not the drawing context was made. After a
  // success, the bitmap context lives on through the drawing context alone; after a failure, this
  // frees it and out receives null.
  bitmapContext->release(bitmapContext);
  *out = drawing;
  return status;
}

int32_t PreferredType(void*, int32_t type) { return type; }
void DoNothing(void*) {}

// The slots both classes fill, each with its own functions; every other slot answers 3.
struct BitmapClass {
  void (*finalize)(void*);
  int (*query)(void*, int, void**);
  int (*kind)(void*);
  int32_t (*pixelType)(void*);
  void (*getSize)(void*, int32_t*, int32_t*);
  int32_t (*usedBytes)(void*);
  int (*describe)(void*, NvxBitmapDescription*);
};

// The order of the passes matters: defaults first, then the reference-counted base, then the
// class's own functions. The base writes slots 1 and 3 as well, so setting finalize and query any
// earlier would lose them.
void FillBitmapClass(NvxClassSlot* slots, size_t count, const BitmapClass& c) {
  for (size_t i = 0; i < count; ++i) slots[i] = AsSlot(Unsupported);
  slots[0] = nullptr;  // the reference-counted base fills slots 0-3
  NvxRefObject_classInit(nullptr, slots);
  slots[1] = AsSlot(c.finalize);
  slots[NVX_BITMAP_SLOT_QUERY] = AsSlot(c.query);
  slots[NVX_BITMAP_SLOT_KIND] = AsSlot(c.kind);
  slots[NVX_BITMAP_SLOT_PIXEL_TYPE] = AsSlot(c.pixelType);
  slots[NVX_BITMAP_SLOT_CONVERT] = AsSlot(Convert);
  slots[NVX_BITMAP_SLOT_GET_SIZE] = AsSlot(c.getSize);
  slots[NVX_BITMAP_SLOT_USED_BYTES] = AsSlot(c.usedBytes);
  slots[NVX_BITMAP_SLOT_DESCRIBE] = AsSlot(c.describe);
  slots[NVX_BITMAP_SLOT_PREFERRED_TYPE] = AsSlot(PreferredType);
}

NvxClassSlot* ImageClassInit(void*, NvxClassSlot*) {
  // The table is built once, on first use, and shared by all objects of the class; C++ guarantees
  // that concurrent first calls wait for the one initialization.
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_IMAGE_OBJECT_SLOTS];
    FillBitmapClass(
        slots, NVX_IMAGE_OBJECT_SLOTS,
        {ImageFinalize, ImageQuery, ImageKind, ImagePixelType, ImageGetSize, ImageUsedBytes, ImageDescribe});
    slots[NVX_BITMAP_SLOT_CREATE_BLANK] = AsSlot(ImageCreateBlank);
    slots[NVX_BITMAP_SLOT_SUB] = AsSlot(ImageSub);
    slots[NVX_BITMAP_SLOT_SUB_EX] = AsSlot(ImageSubEx);
    slots[NVX_BITMAP_SLOT_SUB_EX2] = AsSlot(ImageSubEx);
    slots[NVX_BITMAP_SLOT_CREATE_DRAWING] = AsSlot(ImageCreateDrawing);
    slots[19] = AsSlot(ReturnArgument);
    slots[20] = AsSlot(DoNothing);
    slots[23] = slots[24] = AsSlot(AnswerZero);
    slots[27] = AsSlot(AnswerOne);
    return slots;
  }();
  return table;
}

// ---- Bitmap object ----

NvxBitmapObject* AsBitmap(void* object) { return static_cast<NvxBitmapObject*>(object); }

void BitmapFinalize(void* object) {
  NvxBitmapObject* b = AsBitmap(object);
  // Freeing needs both the ownership flag and a free function; a description without one is simply
  // let go. For a sub-bitmap the owner is the parent object and the function is ReleaseParent, so
  // this line is also what drops the parent.
  if (b->freesOwner && b->description.freeOwner) b->description.freeOwner(b->description.owner);
  b->description.owner = nullptr;
  b->freesOwner = false;
  NvxObject_finalize(object);
}

int BitmapQuery(void* object, int id, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (id != NVX_INTERFACE_BITMAP && id != NVX_INTERFACE_DESCRIBED) return NVX_UNSUPPORTED;
  NvxRefObject_retain(object);
  *out = object;
  return NVX_OK;
}

int BitmapKind(void*) { return NVX_BITMAP_KIND_BITMAP; }
int32_t BitmapPixelType(void* object) { return AsBitmap(object)->description.type; }

void ReleaseParent(void* parent) { NvxRefObject_release(parent); }

// Makes a smaller view by moving the pixel pointer and keeping the parent's stride; no pixels are
// copied, in spite of the copy argument. A sub-bitmap of a sub-bitmap holds the inner one, which
// in turn holds the outermost.
int BitmapSub(void* object, const NvxRect* r, bool copy, void** out) {
  if (!out || !r) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!copy) return NVX_UNSUPPORTED;
  const NvxBitmapDescription& d = AsBitmap(object)->description;
  // Only the starting corner must lie inside; the size may reach past the edge and is cut below.
  // Zero width or height passes and gives an empty view.
  if (r->x < 0 || r->y < 0 || r->x >= d.width || r->y >= d.height || r->width < 0 || r->height < 0) {
    return NVX_FAILED;
  }
  NvxBitmapDescription sub = d;
  // With a stride of 40 and 32 bits per pixel, a rectangle at (6, 2) starts 2 * 40 + 6 * 32 / 8 =
  // 104 bytes in. If the bitmap is 10 wide and the rectangle asks for 8, the width becomes 10 - 6
  // = 4.
  sub.pixels = d.pixels + int64_t(r->y) * d.stride + int64_t(r->x) * d.bitsPerPixel / 8;
  sub.width = uint16_t(r->width < d.width - r->x ? r->width : d.width - r->x);
  sub.height = uint16_t(r->height < d.height - r->y ? r->height : d.height - r->y);
  sub.owner = object;
  sub.freeOwner = ReleaseParent;
  NvxBitmapObject* made = nullptr;
  int status = NvxBitmapObject_create(&made, &sub, true, nullptr, 0);
  if (status != NVX_OK) return status;
  // The parent is retained only once the sub-bitmap exists, so a failed creation leaves its count
  // unchanged. This reference is the one ReleaseParent gives back.
  NvxRefObject_retain(object);
  *out = made;
  return NVX_OK;
}

void BitmapGetSize(void* object, int32_t* width, int32_t* height) {
  if (width) *width = AsBitmap(object)->description.width;
  if (height) *height = AsBitmap(object)->description.height;
}

int32_t BitmapByteSize(void* object) {
  const NvxBitmapDescription& d = AsBitmap(object)->description;
  // Counts tightly packed pixels, without the stride's padding, rounded up to whole bytes: 5 x 3
  // at 1 bit is 15 bits, so 2 bytes. The product is taken in 64 bits because two 16-bit sides
  // times the depth can exceed 32.
  return int32_t((int64_t(d.width) * d.height * d.bitsPerPixel + 7) / 8);
}

int BitmapDescribe(void* object, NvxBitmapDescription* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = AsBitmap(object)->description;
  return NVX_OK;
}

NvxClassSlot* BitmapClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_BITMAP_OBJECT_SLOTS];
    FillBitmapClass(
        slots, NVX_BITMAP_OBJECT_SLOTS,
        {BitmapFinalize, BitmapQuery, BitmapKind, BitmapPixelType, BitmapGetSize, BitmapByteSize, BitmapDescribe});
    slots[NVX_BITMAP_SLOT_SUB] = AsSlot(BitmapSub);
    slots[19] = AsSlot(AnswerZero);
    return slots;
  }();
  return table;
}

// ---- Iterator and callback adaptor ----

bool IteratorCurrent(void* object, void* out) { return NvxIterator_current(static_cast<NvxIterator*>(object), out); }
bool IteratorNext(void* object) { return NvxIterator_next(static_cast<NvxIterator*>(object)); }
bool IteratorPrevious(void* object) { return NvxIterator_previous(static_cast<NvxIterator*>(object)); }

NvxClassSlot* IteratorClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    // The base initializer supplies the first two slots, and the three assignments below complete
    // the table of five.
    static NvxClassSlot slots[5];
    NvxObject_classInit(nullptr, slots);
    slots[2] = AsSlot(IteratorCurrent);
    slots[3] = AsSlot(IteratorNext);
    slots[4] = AsSlot(IteratorPrevious);
    return slots;
  }();
  return table;
}

void* CallbackCall(void* object, void* argument) {
  return NvxCallbackObject_call(static_cast<NvxCallbackObject*>(object), argument);
}
int CallbackQuery(void* object, int id, void** out) {
  return NvxCallbackObject_query(static_cast<NvxCallbackObject*>(object), id, out);
}

NvxClassSlot* CallbackClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[4];
    NvxObject_classInit(nullptr, slots);
    slots[2] = AsSlot(CallbackCall);
    slots[3] = AsSlot(CallbackQuery);
    return slots;
  }();
  return table;
}

}  // namespace

int NvxImageObject_create(NvxImageObject** out, NvxImage* image) {
  if (!out || !image) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* object =
      static_cast<NvxImageObject*>(NvxObject_create(sizeof(NvxImageObject), NVX_OBJECT_HEADER_SIZE, ImageClassInit));
  if (!object) return NVX_NO_MEMORY;
  NvxRefObject_init(object);
  object->image = NvxImage_retain(image);
  *out = object;
  return NVX_OK;
}

// Creation adds a reference and the release below drops the caller's, so an image arriving with
// one reference ends with one, held by the object. If creation fails, the same release frees it.
// Unlike the creators, this requires a non-null out. A null image counts as a failed allocation,
// which lets callers pass an image maker's result straight in.
int NvxImageObject_wrap(NvxImage* image, void** out) {
  *out = nullptr;
  if (!image) return NVX_NO_MEMORY;
  NvxImageObject* wrapped = nullptr;
  int status = NvxImageObject_create(&wrapped, image);
  NvxImage_release(image);
  *out = wrapped;
  return status;
}

int NvxBitmapObject_create(NvxBitmapObject** out, const NvxBitmapDescription* description, bool takesPixels,
                           void* memory, size_t memorySize) {
  if (!out || !description) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // A memorySize of 0 makes the object ignore memory even when it is not null.
  auto* object = static_cast<NvxBitmapObject*>(NvxObject_createWith(
      sizeof(NvxBitmapObject), NVX_OBJECT_HEADER_SIZE, memorySize ? memory : nullptr, memorySize, BitmapClassInit));
  if (!object) return NVX_NO_MEMORY;
  NvxRefObject_init(object);
  // The copy is shallow: pixels and owner are the same pointers as in the caller's description. If
  // creation failed above, ownership has not moved and the caller must still free the pixels.
  object->description = *description;
  object->freesOwner = takesPixels;
  *out = object;
  return NVX_OK;
}

void NvxBitmapInterface_retain(void* object) { SlotOf<void (*)(void*)>(object, 2)(object); }
// Null is accepted here only; the other helpers read the class table at once and need a live
// object.
void NvxBitmapInterface_release(void* object) {
  if (object) SlotOf<void (*)(void*)>(object, 0)(object);
}
int NvxBitmapInterface_query(void* object, int id, void** out) {
  return SlotOf<int (*)(void*, int, void**)>(object, NVX_BITMAP_SLOT_QUERY)(object, id, out);
}
int NvxBitmapInterface_kind(void* object) { return SlotOf<int (*)(void*)>(object, NVX_BITMAP_SLOT_KIND)(object); }
int32_t NvxBitmapInterface_pixelType(void* object) {
  return SlotOf<int32_t (*)(void*)>(object, NVX_BITMAP_SLOT_PIXEL_TYPE)(object);
}
int NvxBitmapInterface_convert(void* object, void* source, bool keep, int32_t type, int32_t flags, void** out) {
  return SlotOf<int (*)(void*, void*, bool, int32_t, int32_t, void**)>(object, NVX_BITMAP_SLOT_CONVERT)(
      object, source, keep, type, flags, out);
}
void NvxBitmapInterface_getSize(void* object, int32_t* width, int32_t* height) {
  SlotOf<void (*)(void*, int32_t*, int32_t*)>(object, NVX_BITMAP_SLOT_GET_SIZE)(object, width, height);
}
int32_t NvxBitmapInterface_usedBytes(void* object) {
  return SlotOf<int32_t (*)(void*)>(object, NVX_BITMAP_SLOT_USED_BYTES)(object);
}
int NvxBitmapInterface_describe(void* object, NvxBitmapDescription* out) {
  return SlotOf<int (*)(void*, NvxBitmapDescription*)>(object, NVX_BITMAP_SLOT_DESCRIBE)(object, out);
}
int32_t NvxBitmapInterface_preferredType(void* object, int32_t type) {
  return SlotOf<int32_t (*)(void*, int32_t)>(object, NVX_BITMAP_SLOT_PREFERRED_TYPE)(object, type);
}
// For image objects only. Bitmap objects keep a function with an extra copy argument in this same
// slot, so calling this on one would pass out where copy is expected; NvxBitmapObject_subBitmap is
// the counterpart for them.
int NvxImageObject_subImage(void* object, const NvxRect* rect, void** out) {
  return SlotOf<int (*)(void*, const NvxRect*, void**)>(object, NVX_BITMAP_SLOT_SUB)(object, rect, out);
}
int NvxImageObject_subImageEx(void* object, const NvxRect* rect, int32_t width, int32_t height, const int32_t* insets,
                              int32_t flags, void** out) {
  return SlotOf<int (*)(void*, const NvxRect*, int32_t, int32_t, const int32_t*, int32_t, void**)>(
      object, NVX_BITMAP_SLOT_SUB_EX)(object, rect, width, height, insets, flags, out);
}
int NvxImageObject_createBlank(void* object, int32_t width, int32_t height, void** out) {
  return SlotOf<int (*)(void*, int32_t, int32_t, void**)>(object, NVX_BITMAP_SLOT_CREATE_BLANK)(object, width, height,
                                                                                                out);
}
// For image objects only: this slot is number 22, while a bitmap object's table has just 20
// entries, so the lookup would run past its end.
int NvxImageObject_createDrawingContext(void* object, void** out) {
  return SlotOf<int (*)(void*, void**)>(object, NVX_BITMAP_SLOT_CREATE_DRAWING)(object, out);
}
int NvxBitmapObject_subBitmap(void* object, const NvxRect* rect, bool copy, void** out) {
  return SlotOf<int (*)(void*, const NvxRect*, bool, void**)>(object, NVX_BITMAP_SLOT_SUB)(object, rect, copy, out);
}

int NvxIterator_create(NvxIterator** out, void* data, int32_t count, NvxIteratorGetter getter,
                       NvxIteratorCallback callback) {
  if (!out || !getter) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* it =
      static_cast<NvxIterator*>(NvxObject_create(sizeof(NvxIterator), NVX_OBJECT_HEADER_SIZE, IteratorClassInit));
  if (!it) return NVX_NO_MEMORY;
  // The index is not assigned here; its start at 0 relies on the new object's fields being zeroed.
  // The data stays the caller's and must outlive the iterator.
  it->data = data;
  it->count = count;
  it->getter = getter;
  it->callback = callback;
  *out = it;
  return NVX_OK;
}

// A new iterator already stands on the first element, so read before advancing. When there is no
// element, out is left untouched; with a callback, out is passed on even if null.
bool NvxIterator_current(NvxIterator* it, void* out) {
  if (it->index < 0 || it->index >= it->count) return false;
  void* element = it->getter(it->data, it->index);
  if (it->callback) {
    it->callback(element, out);
  } else if (out) {
    *static_cast<void**>(out) = element;
  }
  return true;
}

// The index stops at count, one past the end. With count 3, calls from 0 give 1 (true), 2 (true),
// 3 (false) and then stay at 3, from where one step back reaches the last element again.
bool NvxIterator_next(NvxIterator* it) {
  if (it->index < it->count) ++it->index;
  return it->index < it->count;
}

// The mirror case stops at -1, before the first element, and one advance from there returns to
// index 0 if the data is not empty.
bool NvxIterator_previous(NvxIterator* it) {
  if (it->index >= 0) --it->index;
  return it->index >= 0;
}

int NvxCallbackObject_create(NvxCallbackObject** out, void* wrapped, NvxCallbackFunction function, void* data) {
  if (!out || !function) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* c = static_cast<NvxCallbackObject*>(
      NvxObject_create(sizeof(NvxCallbackObject), NVX_OBJECT_HEADER_SIZE, CallbackClassInit));
  if (!c) return NVX_NO_MEMORY;
  c->data = data;
  // No reference is taken, so the wrapped object must stay alive for as long as this one may be
  // queried or called.
  c->wrapped = wrapped;
  c->function = function;
  *out = c;
  return NVX_OK;
}

void* NvxCallbackObject_call(NvxCallbackObject* c, void* argument) {
  return c->function(c->data, c->wrapped, argument);
}

int NvxCallbackObject_query(NvxCallbackObject* c, int id, void** out) {
  // Without a wrapped object, out is not cleared. Otherwise any reference handed out comes from
  // the wrapped object, not from this adaptor.
  if (!c->wrapped) return NVX_UNSUPPORTED;
  return SlotOf<int (*)(void*, int, void**)>(c->wrapped, 3)(c->wrapped, id, out);
}
