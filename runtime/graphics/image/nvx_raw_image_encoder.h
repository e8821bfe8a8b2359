// Image encoders: objects that turn a described bitmap into the bytes of an image file,
// and the encoder of the runtime's raw 'R' bitmaps (page thumbnails). One thread at a time
// per encoder.
#pragma once

#include <cstdint>

struct NvxBitmapDescription;

struct NvxImageEncoder {
  // Encodes the bitmap and keeps the file as the pending result (freeing an earlier one
  // first). A status of nvx_status.h.
  int (*encode)(NvxImageEncoder* encoder, const NvxBitmapDescription* bitmap);
  // Hands the pending file to the caller, who frees it with NvxMemory_free, and forgets
  // it; writes its length when length is not null. Null when nothing is pending.
  uint8_t* (*takeResult)(NvxImageEncoder* encoder, int32_t* length);
  // Frees a pending result and the encoder.
  void (*destroy)(NvxImageEncoder* encoder);
  uint8_t* result;
  int32_t resultLength;
};

// An 'R' encoder. NVX_INVALID_ARGUMENT without out; NVX_NO_MEMORY.
//
// Its encode: NVX_INVALID_ARGUMENT for a null description, or null pixels for a bitmap
// that has any; NVX_FAILED unless the bitmap is 24 bits a pixel of type 24 without alpha
// or 32 bits a pixel of type 24 or 25 with straight alpha or none (one-bit alpha cannot be
// written); NVX_NO_MEMORY when the file cannot be allocated (or would pass 2 GB).
int NvxRawImageEncoder_create(NvxImageEncoder** out);
