// Image decoder objects: one small object per decode turns image bytes into an image
// object of the bitmap interface (nvx_image_object.h). The dispatcher picks the decoder
// by the bytes' first bytes: raw 'R' bitmaps, JPEG and PNG (the runtime's own decoders),
// WebP (libwebp). A decoder fills a bitmap description, makes a bitmap object over it and
// has it finished: by the drawing context when there is one (its finishBitmap slot turns
// it into the context's own image), else kept or converted as it is.
//
// Drawing contexts are objects of the object model reached through their class slots
// (NvxCanvasSlot): release, retain, decodeImage, finishBitmap and preferredType.
//
// Statuses are the runtime's: 0 success, 1 bad data, 2 out of memory (or no image), 3
// unsupported format or feature, 4 bad argument.
#pragma once

#include <cstdint>

struct NvxBitmapDescription;

// Options.
constexpr int32_t NVX_DECODE_PREFERRED_TYPE = 0x100;  // convert to the context's preferred type
constexpr int32_t NVX_DECODE_COPY32 = 0x40;           // passed to conversions
constexpr int32_t NVX_DECODE_NO_PREPARE = 0x400;      // leave described bitmaps unprepared

struct NvxImageDecoder {
  int (*decode)(NvxImageDecoder* decoder, const uint8_t* bytes, int32_t length);
  // The decoded image object; the decoder keeps its reference (the caller retains it).
  void* (*takeImage)(NvxImageDecoder* decoder);
  // Releases the image object, the drawing context and any buffer, and frees the record.
  void (*destroy)(NvxImageDecoder* decoder);
  void* drawingContext;  // a counted reference, or null
  int32_t options;
  void* image;           // the decoded image object, or null
  uint8_t* pixelBuffer;  // WebP's output until a bitmap takes it
};

// The decoder for the bytes' format: 3 for formats without a decoder here (the runtime's
// 'C', 'X', 'P' images, unknown bytes, no bytes); else the create function's status.
int NvxImageDecoder_createFor(NvxImageDecoder** out, const uint8_t* bytes, int32_t length, void* drawingContext,
                              int32_t options);
// 0; 4 for a null out; 2 without memory. The drawing context gets one more reference.
int NvxRawImageDecoder_create(NvxImageDecoder** out, void* drawingContext, int32_t options);
int NvxJpegImageDecoder_create(NvxImageDecoder** out, void* drawingContext, int32_t options);
int NvxPngImageDecoder_create(NvxImageDecoder** out, void* drawingContext, int32_t options);
int NvxWebpImageDecoder_create(NvxImageDecoder** out, void* drawingContext, int32_t options);

// Decodes with the built-in decoders: the decoder's creation status when it cannot be
// made; 2 when no image comes out; else 0 and a new reference to the image object in
// *out. The decoder is destroyed in every case.
int NvxDrawingContext_decodeImageBuiltin(void* drawingContext, int32_t options, const uint8_t* bytes, int32_t length,
                                         void** out);
// The drawing context's own decodeImage first (a result of 0 or 2 is final), then the
// built-in decoders.
int NvxDrawingContext_decodeImage(void* drawingContext, int32_t options, const uint8_t* bytes, int32_t length,
                                  void** out);
// Finishes a bitmap object into an image object: the drawing context's finishBitmap first
// (0 or 2 final); then the target type (the bitmap's own, or with
// NVX_DECODE_PREFERRED_TYPE the context's preferred type, without a context 25 for types
// with alpha and 24 for the others); with keep and the bitmap's own type the bitmap itself
// (one more reference); else its conversion, and with keep the bitmap itself when the
// conversion fails for another reason than memory. 4 for a null bitmap.
int NvxImageDecoder_finish(void* drawingContext, int32_t options, void* bitmap, bool keep, void** out);
