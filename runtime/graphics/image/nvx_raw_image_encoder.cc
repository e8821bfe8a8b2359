/*
 * Writes a bitmap as a six-byte header followed by its rows without padding.
 * NvxRawImageEncoder_create connects the three functions to a zeroed encoder. Encode drops the
 * earlier result before any check, so a refused bitmap leaves nothing pending, while TakeResult
 * clears the fields it hands out, so that neither a later Encode nor Destroy frees the caller's
 * bytes.
 */
#include "runtime/graphics/image/nvx_raw_image_encoder.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/image/nvx_image_format.h"

namespace {

void DropResult(NvxImageEncoder* encoder) {
  NvxMemory_free(encoder->result);
  encoder->result = nullptr;
  encoder->resultLength = 0;
}

int Encode(NvxImageEncoder* encoder, const NvxBitmapDescription* bitmap) {
  DropResult(encoder);
  if (!bitmap) return NVX_INVALID_ARGUMENT;
  const int32_t bits = bitmap->bitsPerPixel;
  if ((bits != 24 && bits != 32) || bitmap->alphaKind == 1 ||
      (bitmap->type != NVX_PIXEL_TYPE_RGB && bitmap->type != NVX_PIXEL_TYPE_ARGB) ||
      (bits == 24 && bitmap->alphaKind == 2))
    return NVX_FAILED;
  const int32_t width = bitmap->width, height = bitmap->height;
  // 64 bits are needed: 65535 x 65535 pixels of four bytes come to about 17 billion.
  const int64_t rowBytes = int64_t(width) * (bits / 8);
  if (!bitmap->pixels && rowBytes * height > 0) return NVX_INVALID_ARGUMENT;
  const int64_t length = NVX_IMAGE_R_HEADER + rowBytes * height;
  // Checked before allocating, because resultLength is an int32_t.
  if (length > INT32_MAX) return NVX_NO_MEMORY;
  auto* file = static_cast<uint8_t*>(NvxMemory_alloc(size_t(length)));
  if (!file) return NVX_NO_MEMORY;
  file[0] = NVX_IMAGE_TAG_R;
  // High byte first: a width of 300 is stored as 1, 44.
  file[1] = uint8_t(width >> 8);
  file[2] = uint8_t(width);
  file[3] = uint8_t(height >> 8);
  file[4] = uint8_t(height);
  file[5] = uint8_t((bitmap->alphaKind == 2 ? NVX_RAW_FLAG_ALPHA : 0) | (bits == 32 ? NVX_RAW_FLAG_FOUR_BYTES : 0));
  // Source rows are found by stride, which may be negative for bottom-up bitmaps; the file's rows
  // are rowBytes apart.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(file + NVX_IMAGE_R_HEADER + y * rowBytes, bitmap->pixels + int64_t(y) * bitmap->stride,
                size_t(rowBytes));
  encoder->result = file;
  encoder->resultLength = int32_t(length);
  return NVX_OK;
}

uint8_t* TakeResult(NvxImageEncoder* encoder, int32_t* length) {
  uint8_t* result = encoder->result;
  if (length) *length = encoder->resultLength;
  encoder->result = nullptr;
  encoder->resultLength = 0;
  return result;
}

void Destroy(NvxImageEncoder* encoder) {
  if (!encoder) return;
  DropResult(encoder);
  NvxMemory_free(encoder);
}

}  // namespace

int NvxRawImageEncoder_create(NvxImageEncoder** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* encoder = static_cast<NvxImageEncoder*>(NvxMemory_calloc(1, sizeof(NvxImageEncoder)));
  if (!encoder) return NVX_NO_MEMORY;
  encoder->encode = Encode;
  encoder->takeResult = TakeResult;
  encoder->destroy = Destroy;
  *out = encoder;
  return NVX_OK;
}
