/*
 * Turns encoded image bytes into a bitmap object for the caller. A request goes to the drawing
 * context first, and if that does not settle it, to a short-lived decoder record whose decode
 * callback was chosen by format. JPEG, PNG and WebP hand a heap block of 32-bit pixels to a
 * bitmap, while raw bitmaps borrow the input bytes; both routes meet in NvxImageDecoder_finish,
 * which fills the record's image field. The built-in route reads success from that field and not
 * from the callback's status, so the image must be retained before the record is destroyed.
 */
#include "runtime/graphics/imaging/nvx_image_decoder.h"

#include <cstring>

#include <webp/decode.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"
#include "runtime/graphics/codec/nvx_jpeg_format.h"
#include "runtime/graphics/codec/nvx_png_decoder.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

// ---- Drawing-context slots ----

void RetainContext(void* context) {
  // The class acts as a table of function pointers, so the slot is cast to its real signature
  // before the call. A null context is skipped, which lets decoders run without one.
  if (context) reinterpret_cast<void (*)(void*)>(NvxObject_class(context)[NVX_CANVAS_SLOT_RETAIN])(context);
}
void ReleaseContext(void* context) {
  if (context) reinterpret_cast<void (*)(void*)>(NvxObject_class(context)[NVX_CANVAS_SLOT_RELEASE])(context);
}
// Unlike retain and release, this and the two helpers below do not test for null; their callers
// check the context first.
int ContextDecode(void* context, int32_t options, const uint8_t* bytes, int32_t length, void** out) {
  using Fn = int (*)(void*, int32_t, const uint8_t*, int32_t, void**);
  return reinterpret_cast<Fn>(NvxObject_class(context)[NVX_CANVAS_SLOT_DECODE_IMAGE])(context, options, bytes, length,
                                                                                      out);
}
int ContextFinish(void* context, int32_t options, void* bitmap, bool keep, void** out) {
  using Fn = int (*)(void*, int32_t, void*, bool, void**);
  return reinterpret_cast<Fn>(NvxObject_class(context)[NVX_CANVAS_SLOT_FINISH_BITMAP])(context, options, bitmap, keep,
                                                                                       out);
}
int32_t ContextPreferredType(void* context) {
  return reinterpret_cast<int32_t (*)(void*)>(NvxObject_class(context)[NVX_CANVAS_SLOT_PREFERRED_TYPE])(context);
}

// ---- The decoder record ----

void ReleaseImage(NvxImageDecoder* d) {
  // Clearing the field after the release keeps a later ReleaseImage, for instance from Destroy,
  // from dropping the same reference twice.
  NvxBitmapInterface_release(d->image);
  d->image = nullptr;
}

void* TakeImage(NvxImageDecoder* d) { return d->image; }

void Destroy(NvxImageDecoder* d) {
  if (!d) return;
  ReleaseImage(d);
  ReleaseContext(d->drawingContext);
  NvxMemory_free(d->pixelBuffer);
  NvxMemory_free(d);
}

int Create(NvxImageDecoder** out, void* context, int32_t options,
           int (*decode)(NvxImageDecoder*, const uint8_t*, int32_t)) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory matters: image and pixelBuffer start as null, so Destroy and the first decode
  // find no stale pointers.
  auto* d = static_cast<NvxImageDecoder*>(NvxMemory_calloc(1, sizeof(NvxImageDecoder)));
  if (!d) return NVX_NO_MEMORY;
  d->decode = decode;
  d->takeImage = TakeImage;
  d->destroy = Destroy;
  // This reference is paired with the ReleaseContext in Destroy, so the context outlives the
  // decoder even if the caller lets go of it.
  RetainContext(context);
  d->drawingContext = context;
  d->options = options;
  *out = d;
  return NVX_OK;
}

void FreeRuntimeBlock(void* block) { NvxMemory_free(block); }

// A description of 32-bit native words in a runtime allocation that the bitmap takes.
NvxBitmapDescription WordsDescription(uint32_t* pixels, uint32_t width, uint32_t height, bool alpha) {
  // Width and height are stored in 16 bits, so a width of 65536 would become 0; the PNG and WebP
  // paths refuse such sizes beforehand. The stride is in bytes: 100 pixels give 400. The block
  // must come from the runtime allocator, because FreeRuntimeBlock returns it there.
  NvxBitmapDescription b = {};
  b.pixels = reinterpret_cast<uint8_t*>(pixels);
  b.type = alpha ? NVX_PIXEL_TYPE_ARGB : NVX_PIXEL_TYPE_XRGB;
  b.alphaKind = alpha ? NVX_ALPHA_STRAIGHT : 0;
  b.bitsPerPixel = 32;
  b.stride = int32_t(width * 4);
  b.width = uint16_t(width);
  b.height = uint16_t(height);
  b.owner = pixels;
  b.freeOwner = FreeRuntimeBlock;
  return b;
}

// Makes a bitmap object over the description (taking the pixels) and finishes it into the
// decoder's image; the temporary reference is released. When the object cannot be made,
// the pixels are freed here.
int FinishDescribed(NvxImageDecoder* d, const NvxBitmapDescription& description, bool keep) {
  NvxBitmapObject* bitmap = nullptr;
  int status = NvxBitmapObject_create(&bitmap, &description, true, nullptr, 0);
  if (status != NVX_OK) {
    // No bitmap exists to own the pixels at this point, so they go back through the description's
    // own callback. Once creation succeeds, they must not be freed here.
    if (description.freeOwner) description.freeOwner(description.owner);
    return status;
  }
  status = NvxImageDecoder_finish(d->drawingContext, d->options, bitmap, keep, &d->image);
  // If finishing returned this same bitmap, it took a reference of its own, so the image survives
  // this release. If it returned a converted one, the temporary bitmap is no longer needed.
  NvxBitmapInterface_release(bitmap);
  // A failed finish must leave no image behind, since NvxDrawingContext_decodeImageBuiltin treats
  // a non-null image as success.
  if (status != NVX_OK) ReleaseImage(d);
  return status;
}

// ---- Raw 'R' bitmaps ----

constexpr int32_t kRawHeaderBytes = 6;

int DecodeRaw(NvxImageDecoder* d, const uint8_t* bytes, int32_t length) {
  if (!bytes || length <= 5 || bytes[0] != 'R') return NVX_FAILED;
  // Both sizes are big-endian 16-bit values: bytes 01 40 give 1 * 256 + 64 = 320.
  const uint32_t width = uint32_t(bytes[1]) << 8 | bytes[2], height = uint32_t(bytes[3]) << 8 | bytes[4];
  const uint8_t flags = bytes[5];
  const bool fourBytes = flags & 2;
  // The product needs 64 bits: 65535 * 65535 * 4 is 17179344900, far beyond a 32-bit integer.
  const int64_t pixelBytes = int64_t(width) * height * (fourBytes ? 4 : 3);
  // The length must match exactly, so both truncated data and trailing bytes are refused. A 2 by 1
  // bitmap takes 6 + 6 = 12 bytes with three-byte pixels and 6 + 8 = 14 with four-byte pixels.
  if (length != kRawHeaderBytes + pixelBytes) return NVX_FAILED;
  ReleaseImage(d);
  // Three-byte pixels are R, G, B and carry no alpha; four-byte pixels are native words,
  // with straight alpha when flag bit 0 says so.
  NvxBitmapDescription b = {};
  b.pixels = const_cast<uint8_t*>(bytes + kRawHeaderBytes);
  // Bit 0 counts only together with bit 1: flags 1 still gives RGB, 2 gives XRGB and 3 gives ARGB.
  const bool alpha = fourBytes && (flags & 1);
  b.type = !fourBytes ? NVX_PIXEL_TYPE_RGB : alpha ? NVX_PIXEL_TYPE_ARGB : NVX_PIXEL_TYPE_XRGB;
  b.alphaKind = alpha ? NVX_ALPHA_STRAIGHT : 0;
  b.bitsPerPixel = fourBytes ? 32 : 24;
  b.stride = int32_t(width * (fourBytes ? 4 : 3));
  b.width = uint16_t(width);
  b.height = uint16_t(height);
  // The bitmap lives in this call's memory and never owns the input: finishing without
  // keep makes the result a converted copy.
  alignas(16) uint8_t memory[256];
  NvxBitmapObject* bitmap = nullptr;
  int status = NvxBitmapObject_create(&bitmap, &b, false, memory, sizeof(memory));
  if (status != NVX_OK) return status;
  status = NvxImageDecoder_finish(d->drawingContext, d->options, bitmap, false, &d->image);
  // The release has to happen before the function returns, because the bitmap object was given
  // stack memory to live in.
  NvxBitmapInterface_release(bitmap);
  if (status != NVX_OK) ReleaseImage(d);
  return status;
}

// ---- JPEG ----

int DecodeJpeg(NvxImageDecoder* d, const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 0) return NVX_FAILED;
  NvxJpegDecoder* jpeg = nullptr;
  int status = NvxJpegDecoder_create(&jpeg);
  if (status != NVX_OK) return status;
  const int32_t result = NvxJpegDecoder_decode(jpeg, bytes, 0, size_t(length), false);
  if (result != 0) {
    NvxJpegDecoder_destroy(jpeg);
    // Only an out-of-memory result keeps its meaning; every other decoder error is reported as bad
    // data.
    return result == NVX_JPEG_NO_MEMORY ? NVX_NO_MEMORY : NVX_FAILED;
  }
  // The size and the pixels are fetched before the decoder is destroyed; from then on the pixel
  // block belongs to this function until FinishDescribed takes it.
  const int32_t width = NvxJpegDecoder_width(jpeg), height = NvxJpegDecoder_height(jpeg);
  uint32_t* pixels = NvxJpegDecoder_takePixels(jpeg, true);
  NvxJpegDecoder_destroy(jpeg);
  if (!pixels) return NVX_FAILED;
  ReleaseImage(d);
  // With a context, keep is true and the bitmap itself may become the image. Without one, keep is
  // false and the built-in finish goes through a conversion, even when the type stays the same.
  return FinishDescribed(d, WordsDescription(pixels, uint32_t(width), uint32_t(height), true),
                         d->drawingContext != nullptr);
}

// ---- PNG ----

int DecodePng(NvxImageDecoder* d, const uint8_t* bytes, int32_t length) {
  NvxPngInput input = {nullptr, bytes, length};
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  int status = NvxPngDecoder_decode(&input, &output);
  NvxPngDecoder_free(&input.state);
  // A picture that decoded well can still be too large for the 16-bit size fields of the
  // description, and is then reported as unsupported.
  if (status == 0 && (output.width > 0xFFFF || output.height > 0xFFFF)) status = NVX_UNSUPPORTED;
  if (status != 0 || !output.pixels) {
    NvxPngOutput_reset(&output);
    // A decoder status of 0 without pixels also ends here and becomes NVX_FAILED.
    return status == 2 ? NVX_NO_MEMORY : status == NVX_UNSUPPORTED ? NVX_UNSUPPORTED : NVX_FAILED;
  }
  ReleaseImage(d);
  uint32_t* pixels = output.pixels;
  // The pixels are detached before the output is reset, so the reset cannot touch the block that
  // the bitmap is about to own.
  output.pixels = nullptr;
  // The description is built before the reset because it still reads the size and alphaKind from
  // the output. Only alphaKind 1 gives ARGB; other values give XRGB.
  const NvxBitmapDescription b =
      WordsDescription(pixels, uint32_t(output.width), uint32_t(output.height), output.alphaKind == 1);
  NvxPngOutput_reset(&output);
  return FinishDescribed(d, b, d->drawingContext != nullptr);
}

// ---- WebP ----

int WebpStatus(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OK: return NVX_OK;
    case VP8_STATUS_OUT_OF_MEMORY: return NVX_NO_MEMORY;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return NVX_UNSUPPORTED;
    default: return NVX_FAILED;
  }
}

int DecodeWebp(NvxImageDecoder* d, const uint8_t* bytes, int32_t length) {
  // Drops a buffer left from an earlier call on the same record before any early return.
  NvxMemory_free(d->pixelBuffer);
  d->pixelBuffer = nullptr;
  if (!bytes || length <= 0) return NVX_FAILED;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return NVX_FAILED;
  // This reads only the header information, which is enough to check the size and allocate the
  // output before the real decode.
  int status = WebpStatus(WebPGetFeatures(bytes, size_t(length), &config.input));
  if (status != NVX_OK) return status;
  const int32_t width = config.input.width, height = config.input.height;
  const int64_t size = int64_t(width) * height * 4;
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return NVX_FAILED;
  if (size > NVX_IMAGE_MAX_BYTES) return NVX_NO_MEMORY;
  d->pixelBuffer = static_cast<uint8_t*>(NvxMemory_alloc(size_t(size)));
  if (!d->pixelBuffer) return NVX_NO_MEMORY;
  // BGRA bytes are the memory form of native 0xAARRGGBB words.
  config.output.colorspace = MODE_BGRA;
  // With external memory libwebp writes straight into pixelBuffer and does not own it, so
  // WebPFreeDecBuffer leaves the buffer alone and the code below must free it or hand it over.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = d->pixelBuffer;
  config.output.u.RGBA.stride = width * 4;
  config.output.u.RGBA.size = size_t(size);
  status = WebpStatus(WebPDecode(bytes, size_t(length), &config));
  WebPFreeDecBuffer(&config.output);
  if (status != NVX_OK) {
    NvxMemory_free(d->pixelBuffer);
    d->pixelBuffer = nullptr;
    return status;
  }
  ReleaseImage(d);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(d->pixelBuffer);
  d->pixelBuffer = nullptr;  // the bitmap takes it
  // Transparency in WebP images is not kept.
  return FinishDescribed(d, WordsDescription(pixels, uint32_t(width), uint32_t(height), false),
                         d->drawingContext != nullptr);
}

}  // namespace

int NvxRawImageDecoder_create(NvxImageDecoder** out, void* context, int32_t options) {
  return Create(out, context, options, DecodeRaw);
}
int NvxJpegImageDecoder_create(NvxImageDecoder** out, void* context, int32_t options) {
  return Create(out, context, options, DecodeJpeg);
}
int NvxPngImageDecoder_create(NvxImageDecoder** out, void* context, int32_t options) {
  return Create(out, context, options, DecodePng);
}
int NvxWebpImageDecoder_create(NvxImageDecoder** out, void* context, int32_t options) {
  return Create(out, context, options, DecodeWebp);
}

int NvxImageDecoder_createFor(NvxImageDecoder** out, const uint8_t* bytes, int32_t length, void* context,
                              int32_t options) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  switch (NvxImage_sniffFormat(bytes, length)) {
    case NVX_IMAGE_FORMAT_R: return NvxRawImageDecoder_create(out, context, options);
    case NVX_IMAGE_FORMAT_JPEG: return NvxJpegImageDecoder_create(out, context, options);
    case NVX_IMAGE_FORMAT_PNG: return NvxPngImageDecoder_create(out, context, options);
    case NVX_IMAGE_FORMAT_WEBP: return NvxWebpImageDecoder_create(out, context, options);
    default: return NVX_UNSUPPORTED;
  }
}

int NvxDrawingContext_decodeImageBuiltin(void* context, int32_t options, const uint8_t* bytes, int32_t length,
                                         void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  NvxImageDecoder* decoder = nullptr;
  int status = NvxImageDecoder_createFor(&decoder, bytes, length, context, options);
  if (status != NVX_OK) return status;
  // The returned status is dropped. A corrupt file therefore leaves no image and comes out of this
  // function as NVX_NO_MEMORY, not as NVX_FAILED.
  decoder->decode(decoder, bytes, length);
  void* image = decoder->takeImage(decoder);
  status = NVX_NO_MEMORY;
  if (image) {
    // The caller's reference is taken first, because destroying the decoder releases the one it
    // holds.
    NvxBitmapInterface_retain(image);
    *out = image;
    status = NVX_OK;
  }
  decoder->destroy(decoder);
  return status;
}

int NvxDrawingContext_decodeImage(void* context, int32_t options, const uint8_t* bytes, int32_t length, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (context) {
    int status = ContextDecode(context, options, bytes, length, out);
    // Other statuses mean the context did not settle the request, so the built-in decoders get
    // their turn with a cleared result.
    if (status == NVX_OK || status == NVX_NO_MEMORY) return status;
    *out = nullptr;
  }
  return NvxDrawingContext_decodeImageBuiltin(context, options, bytes, length, out);
}

int NvxImageDecoder_finish(void* context, int32_t options, void* bitmap, bool keep, void** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!bitmap) return NVX_INVALID_ARGUMENT;
  if (context) {
    int status = ContextFinish(context, options, bitmap, keep, out);
    if (status == NVX_OK || status == NVX_NO_MEMORY) return status;
    *out = nullptr;
  }
  const int32_t type = NvxBitmapInterface_pixelType(bitmap);
  int32_t target = type;
  if (options & NVX_DECODE_PREFERRED_TYPE) {
    if (context) {
      target = ContextPreferredType(context);
    } else {
      // For example, ARGB4444 widens to ARGB, while XRGB becomes RGB because it has no alpha to
      // preserve.
      const bool alpha = type == NVX_PIXEL_TYPE_8_ALPHA || type == NVX_PIXEL_TYPE_ARGB4444 ||
                         type == NVX_PIXEL_TYPE_24_ALPHA || type == NVX_PIXEL_TYPE_ARGB6666 ||
                         type == NVX_PIXEL_TYPE_ARGB;
      target = alpha ? NVX_PIXEL_TYPE_ARGB : NVX_PIXEL_TYPE_RGB;
    }
  }
  // Sharing the bitmap needs keep as well as a matching type. Raw bitmaps pass false because their
  // pixels are the caller's input, so even an equal type goes on to the conversion.
  if (keep && target == type) {
    NvxBitmapInterface_retain(bitmap);
    *out = bitmap;
    return NVX_OK;
  }
  int status = NvxBitmapInterface_convert(bitmap, bitmap, keep, target, options & NVX_DECODE_COPY32, out);
  // With keep, an image in its original type is preferred to none, so callers cannot assume the
  // target type was reached. Running out of memory is still reported as a failure.
  if (status != NVX_OK && status != NVX_NO_MEMORY && keep) {
    NvxBitmapInterface_retain(bitmap);
    *out = bitmap;
    return NVX_OK;
  }
  return status;
}
