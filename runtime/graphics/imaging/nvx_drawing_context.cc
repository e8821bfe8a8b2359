/*
 * Fills in a canvas class whose fills and images end in calls on one NvxGraphicsContext. The
 * exported functions look up a slot in the object's class table, which ClassInit builds from the
 * canvas's own slots with the overrides here laid on top; overrides that extend a canvas operation
 * call the untouched canvas slot first. The canvas keeps the transform, clip and saved values,
 * while the drawing context keeps derived copies: two colours and the clip last handed to the
 * graphics context. Any override that changes the source state has to refresh those copies
 * afterwards, or later drawing uses stale ones. Images pass through ImageOf or ReadDescription,
 * which give one NvxImage form to the drawing, preparing and copying code.
 */
#include "runtime/graphics/imaging/nvx_drawing_context.h"

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/imaging/nvx_image_decoder.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/text/nvx_canvas_text.h"

namespace {

// The cast adjusts nothing, so object must be the address of the NvxDrawingContext itself. That is
// also the address of its canvas, the first member.
NvxDrawingContext* AsDrawing(void* object) { return static_cast<NvxDrawingContext*>(object); }

// Reads the function from the object's own class table, so a derived class's override is found. F
// is not checked against the stored function: it must repeat that function's exact signature.
template <typename F>
F Slot(void* object, NvxCanvasSlot slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

// The canvas's own slots, which the drawing context's overrides extend.
const NvxClassSlot* CanvasSlots() {
  // A second table, apart from the one ClassInit changes. Reading the base function from the
  // object's table would give the override again, and the override would call itself without end.
  static const NvxClassSlot* slots = [] {
    static NvxClassSlot table[NVX_CANVAS_SLOT_COUNT];
    NvxCanvas_fillClass(table);
    return table;
  }();
  return slots;
}
// Calls made through here bypass the overrides in this class; F must match the canvas function's
// signature, as with Slot.
template <typename F>
F Canvas(NvxCanvasSlot slot) {
  return reinterpret_cast<F>(CanvasSlots()[slot]);
}

// Values 0 and 1 are 0xAARRGGBB colours with straight alpha, which is the graphics
// context's own colour form: they are kept as its unsigned colours.
void ConvertColours(NvxDrawingContext* dc) {
  // Only the sign is dropped, not a bit: the stored value -15654349 becomes 0xFF112233.
  dc->textColour = uint32_t(dc->canvas.values[NVX_CANVAS_VALUE_TEXT_COLOUR]);
  dc->fillColour = uint32_t(dc->canvas.values[NVX_CANVAS_VALUE_FILL_COLOUR]);
}

// Applies the canvas transform to user. The status must be checked before device is read.
int ToDevice(NvxDrawingContext* dc, const NvxRect& user, NvxRect* device) {
  return NvxTransform_apply(&dc->canvas.transform, false, &user, device, false);
}

// The graphics context clips in device pixels: the canvas clip in whole pixels, taken to
// device space.
void HandClipOver(NvxDrawingContext* dc) {
  // Reads the canvas's current clip instead of taking one as an argument, so the same call serves
  // after a push, a pop and a restore.
  NvxRect user, device;
  Canvas<int (*)(void*, int32_t*, int32_t*, int32_t*, int32_t*)>(NVX_CANVAS_SLOT_GET_CLIP)(dc, &user.x, &user.y,
                                                                                           &user.width, &user.height);
  // On failure the graphics context keeps the clip it had and the flag stays as it was.
  if (ToDevice(dc, user, &device) != NVX_OK) return;
  NvxGraphicsContext* gc = dc->graphicsContext;
  gc->setClip(gc, device.x, device.y, device.width, device.height);
  // From here on Restore hands the clip over again. Before the first handover it must not, since
  // that would replace the graphics context's own clip.
  dc->clipHandedOver = 1;
}

// ---- images handed in ----

// The NvxImage that an image or bitmap object stands for: an image object's own image
// (one reference held here), or a bitmap object's pixels read in place through records
// that live as long as this.
struct HeldImage {
  // Filled in by ImageOf or ReadDescription; image stays null until one of them succeeds.
  HeldImage() = default;
  // Copying is ruled out because image may point at the bitmap or indexed member of this very
  // object: a copy would point into the original, and a retained image would be released twice.
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  ~HeldImage() {
    // Records inside this object were not retained and simply end with it; the pixels they point
    // at belong to the caller.
    if (retained) NvxImage_release(image);
  }
  NvxImage* image = nullptr;
  // True only for an image obtained by a query in ImageOf.
  bool retained = false;
  NvxBitmap bitmap;
  NvxIndexedBitmap indexed;
};

// Bytes per row whatever the row direction: a stride of -8 gives 8. Widening comes before the
// negation, so the lowest 32-bit stride does not overflow.
int64_t RowBytes(const NvxBitmapDescription& d) { return d.stride < 0 ? -int64_t(d.stride) : d.stride; }

// A described bitmap read in place; indexed ones only when allowed. 1 for a type without
// a pixel format, 3 without pixels, 4 for rows too short for the width.
int ReadDescription(const NvxBitmapDescription& d, bool allowIndexed, HeldImage* held) {
  // Comes before the type checks, so a description with neither pixels nor a usable type reports
  // the missing pixels.
  if (!d.pixels) return NVX_UNSUPPORTED;
  if (d.type == NVX_PIXEL_TYPE_INDEXED && allowIndexed) {
    const int32_t bits = d.bitsPerPixel;
    // Without a palette the indices have no colours, and other index widths are turned away before
    // the record is set up.
    if (!d.palette || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return NVX_INVALID_ARGUMENT;
    // Compared in bits, as a row may end inside a byte: 10 pixels of 1 bit need 10 bits, so a
    // stride of 1 (8 bits) is refused and 2 (16 bits) passes.
    if (RowBytes(d) * 8 < int64_t(d.width) * bits) return NVX_INVALID_ARGUMENT;
    // Palette entries are R, G, B, A bytes.
    NvxImage_initIndexedExternal(&held->indexed, d.pixels, d.palette, d.width, d.height, d.stride, NVX_PIXEL_RGBA,
                                 bits);
    // The init call is not given the number of entries, so it is stored afterwards.
    held->indexed.paletteCount = d.paletteCount;
    held->image = &held->indexed.head;
    return NVX_OK;
  }
  // Indexed descriptions also land here when allowIndexed is false, and are then refused for
  // having no pixel format.
  const int32_t format = NvxBitmapType_format(d.type);
  if (format < 0) return NVX_FAILED;
  // Two RGB pixels take 2 * 3 = 6 bytes, so a stride of 6 passes and 5 does not. Padding at the
  // row end is allowed.
  if (RowBytes(d) < int64_t(d.width) * NvxPixelFormat_bytesPerPixel(format)) return NVX_INVALID_ARGUMENT;
  NvxImage_initBitmapExternal(&held->bitmap, d.pixels, d.width, d.height, d.stride, format);
  held->image = &held->bitmap.head;
  return NVX_OK;
}

// Sets held->image exactly when it returns NVX_OK. A bitmap object must outlive held, because its
// pixels are not copied.
int ImageOf(void* object, HeldImage* held) {
  if (!object) return NVX_INVALID_ARGUMENT;
  if (NvxBitmapInterface_kind(object) == NVX_BITMAP_KIND_IMAGE) {
    void* image = nullptr;
    // The query gives a reference to the caller, which held releases when it goes out of scope.
    int status = NvxBitmapInterface_query(object, NVX_INTERFACE_NVX_IMAGE, &image);
    if (status != NVX_OK) return status;
    if (!image) return NVX_FAILED;
    held->image = static_cast<NvxImage*>(image);
    // Set only once the image is known to be there, so the destructor never releases a null one.
    held->retained = true;
    return NVX_OK;
  }
  NvxBitmapDescription d;
  int status = NvxBitmapInterface_describe(object, &d);
  if (status != NVX_OK) return status;
  return ReadDescription(d, true, held);
}

// Images without alpha replace what they cover.
int32_t CopyFlag(NvxImage* image) { return image->alphaKind(image) == NVX_ALPHA_NONE ? 1 : 0; }

// Draws source, or the whole image when source is null, at a user-space point. Only the position
// is taken from the transformed rectangle: with the scale fixed at 1.0 and no rotation, the part
// keeps its own width and height on the device. A part {1, 1, 2, 1} at (5, 4) under a translation
// of (2, 1) lands at (7, 5), still 2 by 1.
int DrawHeld(NvxDrawingContext* dc, NvxImage* image, const NvxRect* source, int32_t x, int32_t y) {
  const NvxRect part = source ? *source : NvxRect{0, 0, image->width, image->height};
  NvxRect device;
  int status = ToDevice(dc, {x, y, part.width, part.height}, &device);
  if (status != NVX_OK) return status;
  NvxGraphicsContext* gc = dc->graphicsContext;
  gc->drawImagePart(gc, image, part.x, part.y, part.width, part.height, device.x, device.y, CopyFlag(image));
  return NVX_OK;
}

// ---- slots ----

void Finalize(void* object) {
  // Also runs when creation fails in NvxCanvas_init. The reference goes back before the canvas
  // part is torn down, and the pointer is cleared so nothing can use it in between.
  NvxDrawingContext* dc = AsDrawing(object);
  if (dc->graphicsContext) dc->graphicsContext->release(dc->graphicsContext);
  dc->graphicsContext = nullptr;
  NvxCanvas_finalize(object);
}

int Query(void* object, int id, void** out) {
  // Without out there is nowhere to put a reference, so none is taken. Otherwise out is cleared
  // first, and an unknown id leaves it null.
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  switch (id) {
    case NVX_DRAWING_INTERFACE_SELF:
      NvxRefObject_retain(object);
      *out = object;
      return NVX_OK;
    case NVX_DRAWING_INTERFACE_GRAPHICS_CONTEXT: {
      NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
      // The reference belongs to the caller, who gives it back with the graphics context's own
      // release.
      gc->refCount++;
      *out = gc;
      return NVX_OK;
    }
    default: return NVX_UNSUPPORTED;
  }
}

bool Supports(void* object, int32_t feature, int32_t value) {
  switch (feature) {
    case NVX_CANVAS_FEATURE_SCALE:
    case NVX_CANVAS_FEATURE_ROTATION: return false;
    // One bit of the mask is enough: 0x40 and 0x148 pass, while 0x208 shares no bit with 0x147 and
    // fails.
    case NVX_CANVAS_FEATURE_TEXT_FLAGS: return value == 0 || (value & 0x147) != 0;
    case NVX_CANVAS_FEATURE_TINY_IMAGES: return AsDrawing(object)->tinyImages != 0;
    default: return Canvas<bool (*)(void*, int32_t, int32_t)>(NVX_CANVAS_SLOT_SUPPORTS)(object, feature, value);
  }
}

int SetScale(void* object, int32_t numerator, int32_t denominator, bool relative) {
  // Equal terms mean 1.0, so 3/3 goes on to the canvas and 1/2 is refused before the transform is
  // touched.
  if (numerator != denominator) return NVX_UNSUPPORTED;
  return Canvas<int (*)(void*, int32_t, int32_t, bool)>(NVX_CANVAS_SLOT_SET_SCALE)(object, numerator, denominator,
                                                                                   relative);
}

int SetRotation(void* object, int32_t degrees, bool relative) {
  // Only the low 16 bits count: 90 is refused, and so is 360 (0x168), but 0x10000 passes as no
  // rotation. The canvas is then given 0, so the high bits never reach the transform.
  if ((degrees & 0xFFFF) != 0) return NVX_UNSUPPORTED;
  return Canvas<int (*)(void*, int32_t, bool)>(NVX_CANVAS_SLOT_SET_ROTATION)(object, 0, relative);
}

int Restore(void* object) {
  NvxDrawingContext* dc = AsDrawing(object);
  // The canvas puts its saved values back without going through SetValue, so both derived copies,
  // colours and clip, have to be refreshed here.
  int status = Canvas<int (*)(void*)>(NVX_CANVAS_SLOT_RESTORE)(object);
  ConvertColours(dc);
  // The restored clip is the one drawings must keep to.
  if (dc->clipHandedOver) HandClipOver(dc);
  return status;
}

int FillRect(void* object, int32_t x, int32_t y, int32_t width, int32_t height) {
  NvxDrawingContext* dc = AsDrawing(object);
  NvxRect device;
  // The size comes from the transformed rectangle too, unlike in DrawHeld.
  int status = ToDevice(dc, {x, y, width, height}, &device);
  if (status != NVX_OK) return status;
  NvxGraphicsContext* gc = dc->graphicsContext;
  gc->fillRect(gc, device.x, device.y, device.width, device.height, dc->fillColour);
  return NVX_OK;
}

int DrawImage(void* object, void* image, const NvxRect* source, int32_t x, int32_t y) {
  // Keeps the image or its records alive until the drawing call has returned.
  HeldImage held;
  int status = ImageOf(image, &held);
  if (status != NVX_OK) return status;
  return DrawHeld(AsDrawing(object), held.image, source, x, y);
}

int DrawImageTiled(void* object, void* image, const NvxRect* rect, int32_t) {
  NvxDrawingContext* dc = AsDrawing(object);
  if (!rect) return NVX_INVALID_ARGUMENT;
  HeldImage held;
  int status = ImageOf(image, &held);
  if (status != NVX_OK) return status;
  const int32_t tileWidth = held.image->width, tileHeight = held.image->height;
  // One tile fills the rectangle exactly, so the clip need not be pushed and popped.
  if (rect->width == tileWidth && rect->height == tileHeight)
    return DrawHeld(dc, held.image, nullptr, rect->x, rect->y);
  // The scale is always 1.0 here, so the tiles are drawn unscaled and the flags that
  // choose how scaled tiles are smoothed have nothing to choose.
  status = NvxCanvas_clip(object, rect, 1, 0, NVX_CLIP_NARROW);
  if (status != NVX_OK) return status;
  NvxRect clip, area = *rect;
  // The clip as narrowed by rect and by what was there before; tiles beyond it would be drawn for
  // nothing.
  NvxCanvas_getClip(object, &clip.x, &clip.y, &clip.width, &clip.height);
  // The loops start at the area's corner, so it has to lie a whole number of tiles from rect's
  // corner, or the pattern would shift. With 2 x 2 tiles, rect {1, 1, 7, 5} and a clip ending at
  // (6, 4), tiles at x 1, 3, 5 and y 1, 3 cover what shows, and the clip cuts the last column and
  // row.
  NvxRect_intersectAligned(&area, tileWidth, tileHeight, &clip);
  // In 64 bits, so that neither the sum nor the last step past the edge overflows for areas near
  // the 32-bit limit.
  const int64_t right = int64_t(area.x) + area.width, bottom = int64_t(area.y) + area.height;
  for (int64_t y = area.y; status == NVX_OK && y < bottom; y += tileHeight)
    for (int64_t x = area.x; status == NVX_OK && x < right; x += tileWidth)
      status = DrawHeld(dc, held.image, nullptr, int32_t(x), int32_t(y));
  // Reached after a failed tile as well, so the pushed clip does not stay behind; the loop's
  // status is the one returned.
  NvxCanvas_popClip(object);
  return status;
}

int DrawImageScaled(void* object, void* image, const NvxRect* rect) {
  if (!rect) return NVX_INVALID_ARGUMENT;
  HeldImage held;
  int status = ImageOf(image, &held);
  if (status != NVX_OK) return status;
  NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
  // The rectangle goes over as it is, without ToDevice: the canvas translation does not move a
  // scaled image, so callers give device pixels.
  gc->drawImageStretched(gc, held.image, rect->x, rect->y, rect->width, rect->height, CopyFlag(held.image), 1);
  return NVX_OK;
}

int Clip(void* object, const NvxRect* rects, int32_t count, int32_t reserved, int32_t mode) {
  int status = Canvas<int (*)(void*, const NvxRect*, int32_t, int32_t, int32_t)>(NVX_CANVAS_SLOT_CLIP)(
      object, rects, count, reserved, mode);
  // A stack that could not grow may still have taken the rectangles before it.
  if (status == NVX_OK || status == NVX_NO_MEMORY) HandClipOver(AsDrawing(object));
  return status;
}

int PopClip(void* object) {
  int status = Canvas<int (*)(void*)>(NVX_CANVAS_SLOT_POP_CLIP)(object);
  // Hands over whatever the canvas now holds, whatever the status.
  HandClipOver(AsDrawing(object));
  return status;
}

int GetInfo(void* object, NvxCanvasInfo* out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = {AsDrawing(object)->width, AsDrawing(object)->height, 32};
  return NVX_OK;
}

int AnswerOne(void*) { return 1; }

int SetValue(void* object, int32_t index, int32_t value) {
  // The canvas stores the value first; the conversion then reads both colours back from it, which
  // costs little when index was some other value.
  int status = Canvas<int (*)(void*, int32_t, int32_t)>(NVX_CANVAS_SLOT_SET_VALUE)(object, index, value);
  ConvertColours(AsDrawing(object));
  return status;
}

int CreateImage(void* object, int32_t width, int32_t height, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
  // The new image's reference passes to the wrapping object; it is not released here.
  return NvxImageObject_wrap(gc->createImage(gc, width, height, NVX_PIXEL_RGBA), out);
}

// Makes an image with its own pixels, so the described ones may go once the call returns. The
// steps are: read in place, create in the same format, render across, then swap the copy for a
// prepared one unless the flag forbids it.
int CreateImageFromBitmap(void* object, const NvxBitmapDescription* description, int32_t flags, void** out) {
  if (!out || !description) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  HeldImage held;
  int status = ReadDescription(*description, false, &held);
  if (status != NVX_OK) return status;
  NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
  // Reading held.bitmap is right because indexed descriptions are refused above, which leaves the
  // plain record as the one filled in.
  NvxImage* made = gc->createImage(gc, description->width, description->height, held.bitmap.format);
  if (!made) return NVX_NO_MEMORY;
  if (NvxBitmapContext_renderSubImage(made, held.image) != 0) {
    NvxImage_release(made);
    return NVX_UNSUPPORTED;
  }
  if (!(flags & NVX_DECODE_NO_PREPARE)) {
    NvxImage* prepared = gc->prepareImage(gc, made, 0);
    // The prepared image carries a reference of its own, so the plain copy's is given up.
    NvxImage_release(made);
    made = prepared;
  }
  return NvxImageObject_wrap(made, out);
}

int DecodeImage(void* object, int32_t options, const uint8_t* bytes, int32_t length, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  // The built-in status is kept: if the graphics context cannot decode the bytes either, the
  // caller sees this one and not decodeStatus.
  int status = NvxDrawingContext_decodeImageBuiltin(object, options, bytes, length, out);
  if (status == NVX_OK || !bytes || length <= 0) return status;
  // The runtime's own formats and whatever the platform decodes.
  NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
  int32_t decodeStatus = NVX_FAILED;
  NvxImage* image = gc->decodeImage(gc, bytes, length, (options & NVX_DECODE_COPY32) ? 1 : 0, &decodeStatus);
  // Both the image and the status must be good; an image that comes with a failure is released
  // below.
  if (image && decodeStatus == NVX_OK) return NvxImageObject_wrap(image, out);
  NvxImage_release(image);
  return status;
}

// Turns an image or bitmap object into the graphics context's own form. The two unnamed parameters
// have no effect here.
int FinishBitmap(void* object, int32_t, void* bitmap, bool, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  HeldImage held;
  int status = ImageOf(bitmap, &held);
  if (status != NVX_OK) return status;
  NvxGraphicsContext* gc = AsDrawing(object)->graphicsContext;
  // The records in held end with this call, so what is wrapped must not depend on them.
  NvxImage* prepared = gc->prepareImage(gc, held.image, 1);
  // Nothing prepared is no failure of the bitmap: the caller is left without an image.
  if (!prepared) return NVX_OK;
  return NvxImageObject_wrap(prepared, out);
}

int32_t PreferredType(void*) { return NVX_PIXEL_TYPE_ARGB; }

bool BeginPaint(void* object) {
  NvxDrawingContext* dc = AsDrawing(object);
  // Refused while a bracket is open, without reaching the graphics context. There is no depth
  // count: the caller that got true is the one to call EndPaint.
  if (dc->painting) return false;
  dc->painting = 1;
  dc->graphicsContext->beginPaint(dc->graphicsContext);
  return true;
}

void EndPaint(void* object) {
  NvxDrawingContext* dc = AsDrawing(object);
  dc->graphicsContext->endPaint(dc->graphicsContext);
  dc->painting = 0;
}

NvxClassSlot* ClassInit(void*, NvxClassSlot*) {
  // Built once, on the first call, and shared by the objects of this class. Slots not set below
  // keep the canvas's functions.
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[NVX_CANVAS_SLOT_COUNT];
    NvxCanvas_fillClass(slots);
    // The cast discards the signature, so the compiler cannot catch a function put into the wrong
    // slot.
    auto set = [&](NvxCanvasSlot slot, auto function) { slots[slot] = reinterpret_cast<NvxClassSlot>(function); };
    set(NVX_CANVAS_SLOT_FINALIZE, Finalize);
    set(NVX_CANVAS_SLOT_QUERY, Query);
    set(NVX_CANVAS_SLOT_SUPPORTS, Supports);
    set(NVX_CANVAS_SLOT_SET_SCALE, SetScale);
    set(NVX_CANVAS_SLOT_SET_ROTATION, SetRotation);
    set(NVX_CANVAS_SLOT_RESTORE, Restore);
    set(NVX_CANVAS_SLOT_FILL_RECT, FillRect);
    set(NVX_CANVAS_SLOT_DRAW_IMAGE, DrawImage);
    set(NVX_CANVAS_SLOT_DRAW_IMAGE_TILED, DrawImageTiled);
    set(NVX_CANVAS_SLOT_DRAW_IMAGE_SCALED, DrawImageScaled);
    set(NVX_CANVAS_SLOT_CLIP, Clip);
    set(NVX_CANVAS_SLOT_POP_CLIP, PopClip);
    set(NVX_CANVAS_SLOT_GET_INFO, GetInfo);
    set(NVX_CANVAS_SLOT_ANSWER_ONE, AnswerOne);
    set(NVX_CANVAS_SLOT_SET_VALUE, SetValue);
    set(NVX_CANVAS_SLOT_DRAW_TEXT, NvxCanvasText_draw);
    set(NVX_CANVAS_SLOT_MEASURE_TEXT, NvxCanvasText_measure);
    set(NVX_CANVAS_SLOT_FONT_METRICS, NvxCanvasText_fontMetrics);
    set(NVX_CANVAS_SLOT_CREATE_IMAGE, CreateImage);
    set(NVX_CANVAS_SLOT_CREATE_IMAGE_FROM_BITMAP, CreateImageFromBitmap);
    set(NVX_CANVAS_SLOT_DECODE_IMAGE, DecodeImage);
    set(NVX_CANVAS_SLOT_FINISH_BITMAP, FinishBitmap);
    set(NVX_CANVAS_SLOT_PREFERRED_TYPE, PreferredType);
    set(NVX_CANVAS_SLOT_BEGIN_PAINT, BeginPaint);
    set(NVX_CANVAS_SLOT_END_PAINT, EndPaint);
    return slots;
  }();
  return table;
}

// No graphics context of this library makes images of kind 1; a platform backend could.
constexpr int32_t kTinyImageKind = 1;

}  // namespace

int NvxDrawingContext_createForGraphicsContext(NvxDrawingContext** out, NvxGraphicsContext* gc) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!gc) return NVX_INVALID_ARGUMENT;
  // A trial run: prepares a 1 x 1 image and looks at the kind that comes back. The answer is
  // stored for Supports, and both images are dropped.
  NvxImage* probe = NvxImage_createFilled(1, 1, NVX_PIXEL_RGB);
  if (!probe) return NVX_NO_MEMORY;
  NvxImage* prepared = gc->prepareImage(gc, probe, 1);
  const bool tinyImages = prepared && prepared->kind == kTinyImageKind;
  NvxImage_release(prepared);
  NvxImage_release(probe);

  auto* dc =
      static_cast<NvxDrawingContext*>(NvxObject_create(sizeof(NvxDrawingContext), NVX_OBJECT_HEADER_SIZE, ClassInit));
  if (!dc) return NVX_NO_MEMORY;
  // Taken before NvxCanvas_init, so that on its failure the release below, through Finalize, gives
  // back a reference that really was taken.
  gc->refCount++;
  dc->graphicsContext = gc;
  if (NvxCanvas_init(&dc->canvas) != NVX_OK) {
    NvxCanvas_release(dc);
    return NVX_NO_MEMORY;
  }
  // Clamped, not truncated: -1 becomes 0 and 70000 becomes 65535, where a bare cast would give
  // 4464.
  dc->width = uint16_t(gc->width < 0 ? 0 : gc->width > 0xFFFF ? 0xFFFF : gc->width);
  dc->height = uint16_t(gc->height < 0 ? 0 : gc->height > 0xFFFF ? 0xFFFF : gc->height);
  NvxCanvas_setSize(&dc->canvas, dc->width, dc->height);
  dc->tinyImages = tinyImages;
  // Takes over the values the canvas starts with, so fills have a defined colour before the first
  // SetValue.
  ConvertColours(dc);
  *out = dc;
  return NVX_OK;
}

// Goes through the canvas call and so reaches the Clip override, which hands the result to the
// graphics context.
int NvxDrawingContext_clipRect(void* context, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode) {
  const NvxRect rect = {x, y, width, height};
  return NvxCanvas_clip(context, &rect, 1, 0, mode);
}

// The function type here and in the wrappers below must match the override placed in the slot by
// ClassInit.
int NvxDrawingContext_query(void* context, int id, void** out) {
  return Slot<int (*)(void*, int, void**)>(context, NVX_CANVAS_SLOT_QUERY)(context, id, out);
}
int NvxDrawingContext_drawImage(void* context, void* image, const NvxRect* source, int32_t x, int32_t y) {
  return Slot<int (*)(void*, void*, const NvxRect*, int32_t, int32_t)>(context, NVX_CANVAS_SLOT_DRAW_IMAGE)(
      context, image, source, x, y);
}
// flags reach the slot, though DrawImageTiled does not read them.
int NvxDrawingContext_drawImageTiled(void* context, void* image, const NvxRect* rect, int32_t flags) {
  return Slot<int (*)(void*, void*, const NvxRect*, int32_t)>(context, NVX_CANVAS_SLOT_DRAW_IMAGE_TILED)(context, image,
                                                                                                         rect, flags);
}
int NvxDrawingContext_drawImageScaled(void* context, void* image, const NvxRect* rect) {
  return Slot<int (*)(void*, void*, const NvxRect*)>(context, NVX_CANVAS_SLOT_DRAW_IMAGE_SCALED)(context, image, rect);
}
int NvxDrawingContext_createImage(void* context, int32_t width, int32_t height, void** out) {
  return Slot<int (*)(void*, int32_t, int32_t, void**)>(context, NVX_CANVAS_SLOT_CREATE_IMAGE)(context, width, height,
                                                                                               out);
}
int NvxDrawingContext_createImageFromBitmap(void* context, const NvxBitmapDescription* description, int32_t flags,
                                            void** out) {
  return Slot<int (*)(void*, const NvxBitmapDescription*, int32_t, void**)>(
      context, NVX_CANVAS_SLOT_CREATE_IMAGE_FROM_BITMAP)(context, description, flags, out);
}
// options and keep are passed on for classes that use them; FinishBitmap ignores both.
int NvxDrawingContext_finishBitmap(void* context, int32_t options, void* bitmap, bool keep, void** out) {
  return Slot<int (*)(void*, int32_t, void*, bool, void**)>(context, NVX_CANVAS_SLOT_FINISH_BITMAP)(context, options,
                                                                                                    bitmap, keep, out);
}
bool NvxDrawingContext_beginPaint(void* context) {
  return Slot<bool (*)(void*)>(context, NVX_CANVAS_SLOT_BEGIN_PAINT)(context);
}
void NvxDrawingContext_endPaint(void* context) { Slot<void (*)(void*)>(context, NVX_CANVAS_SLOT_END_PAINT)(context); }
