/*
 * Encodes a described bitmap as a PNG file in memory through libpng. Encode checks the layout,
 * builds the row pointers and calls Write, whose output Append gathers in a growing buffer. On
 * success the buffer moves to the encoder, where it stays until it is taken, replaced by the next
 * encoding or destroyed. Errors inside libpng jump back to Write, which turns them into a status.
 */
#include "runtime/graphics/platform/nvx_png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"

namespace {

// Where libpng's writer puts the file, and how its errors come back.
struct WriteTarget {
  jmp_buf jump;
  uint8_t* data;
  size_t length, capacity;
  // Set before raising an error, so that Write can tell a lack of memory from other failures after
  // the jump.
  bool noMemory;
};

// libpng requires that its error handler not return, so control jumps to the setjmp in Write.
[[noreturn]] void ErrorExit(png_structp png, png_const_charp) {
  longjmp(static_cast<WriteTarget*>(png_get_error_ptr(png))->jump, 1);
}
void Warning(png_structp, png_const_charp) {}

void Append(png_structp png, png_bytep bytes, png_size_t n) {
  auto* t = static_cast<WriteTarget*>(png_get_io_ptr(png));
  // The encoder keeps the length as int32_t, so the file may not outgrow that. Subtracting instead
  // of adding keeps the test itself from overflowing.
  if (n > size_t(INT32_MAX) - t->length) {
    t->noMemory = true;
    png_error(png, "too large");
  }
  if (t->length + n > t->capacity) {
    // Doubling keeps reallocations few: with 4000 bytes held and 5000 arriving, 4096 grows to 8192
    // and then 16384.
    size_t capacity = t->capacity ? t->capacity : 4096;
    while (capacity < t->length + n) capacity *= 2;
    // The result is held apart, so if growing fails the old block is still in the target for
    // Encode to free.
    auto* grown = static_cast<uint8_t*>(NvxMemory_realloc(t->data, capacity));
    if (!grown) {
      t->noMemory = true;
      png_error(png, "out of memory");
    }
    t->data = grown;
    t->capacity = capacity;
  }
  memcpy(t->data + t->length, bytes, n);
  t->length += n;
}
// An empty function rather than null, for which libpng would use its own flush and treat the
// target as a FILE.
void Flush(png_structp) {}

bool IsLittleEndian() {
  const uint32_t word = 1;
  uint8_t first;
  memcpy(&first, &word, 1);
  return first == 1;
}

bool Acceptable(const NvxBitmapDescription* b) {
  if (b->type != NVX_PIXEL_TYPE_RGB && b->type != NVX_PIXEL_TYPE_ARGB && b->type != NVX_PIXEL_TYPE_XRGB) return false;
  const bool layout = (b->alphaKind == 0 && (b->bitsPerPixel == 24 || b->bitsPerPixel == 32)) ||
                      (b->alphaKind == 2 && b->bitsPerPixel == 32);
  // The product is taken in 64 bits; a negative stride fails too, since the row size is positive.
  return layout && b->pixels && b->width > 0 && b->height > 0 &&
         int64_t(b->stride) >= int64_t(b->width) * (b->bitsPerPixel / 8);
}

// libpng's writer over the rows; the rows' pointers are made by the caller, since nothing
// may be allocated between setjmp and the last longjmp that frees it afterwards.
int Write(const NvxBitmapDescription* b, png_bytep* rows, WriteTarget* target) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, target, ErrorExit, Warning);
  if (!png) return NVX_NO_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return NVX_NO_MEMORY;
  }
  // An error in any libpng call below resumes here with a nonzero value; png and info are not
  // changed after this point, so both can still be destroyed.
  if (setjmp(target->jump)) {
    png_destroy_write_struct(&png, &info);
    return target->noMemory ? NVX_NO_MEMORY : NVX_FAILED;
  }
  png_set_write_fn(png, target, Append, Flush);
  const bool alpha = b->alphaKind == 2;
  png_set_IHDR(png, info, b->width, b->height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // These follow png_write_info because they alter only how rows are read, not the header. On
  // little-endian machines 0x80FF0000 lies in memory as 00 00 FF 80 and is written as FF 00 00 80;
  // for opaque words the filler call drops the fourth byte.
  if (b->bitsPerPixel == 32) {
    // Native words: B, G, R, A in memory on little-endian machines, A, R, G, B on others.
    if (IsLittleEndian()) {
      png_set_bgr(png);
      if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    } else if (alpha) {
      png_set_swap_alpha(png);
    } else {
      png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return NVX_OK;
}

void FreeData(NvxPngEncoder* e) {
  NvxMemory_free(e->data);
  e->data = nullptr;
  e->length = 0;
}

int Encode(NvxPngEncoder* e, const NvxBitmapDescription* b) {
  if (!e) return NVX_INVALID_ARGUMENT;
  // Comes before the checks, so even a refused bitmap discards the earlier file.
  FreeData(e);
  if (!b) return NVX_INVALID_ARGUMENT;
  if (!Acceptable(b)) return NVX_FAILED;
  auto* rows = static_cast<png_bytep*>(NvxMemory_alloc(sizeof(png_bytep) * b->height));
  if (!rows) return NVX_NO_MEMORY;
  for (uint32_t y = 0; y < b->height; ++y) rows[y] = b->pixels + size_t(y) * size_t(b->stride);
  WriteTarget target = {};
  int status = Write(b, rows, &target);
  NvxMemory_free(rows);
  if (status != NVX_OK) {
    // A failed write may leave part of a file in the target, which the encoder never receives.
    NvxMemory_free(target.data);
    return status;
  }
  e->data = target.data;
  // Fits, because Append stops at INT32_MAX.
  e->length = int32_t(target.length);
  return NVX_OK;
}

// Hands the file to the caller, who frees it with NvxMemory_free; a second take gives null and 0
// until something is encoded again.
uint8_t* Take(NvxPngEncoder* e, int32_t* length) {
  uint8_t* data = e ? e->data : nullptr;
  if (length) *length = e ? e->length : 0;
  if (e) {
    e->data = nullptr;
    e->length = 0;
  }
  return data;
}

void Destroy(NvxPngEncoder* e) {
  if (!e) return;
  FreeData(e);
  NvxMemory_free(e);
}

}  // namespace

int NvxPngEncoder_create(NvxPngEncoder** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  // Zeroed memory gives the encoder a null data pointer and a zero length before its first
  // encoding.
  auto* e = static_cast<NvxPngEncoder*>(NvxMemory_calloc(1, sizeof(NvxPngEncoder)));
  if (!e) return NVX_NO_MEMORY;
  e->encode = Encode;
  e->take = Take;
  e->destroy = Destroy;
  *out = e;
  return NVX_OK;
}
