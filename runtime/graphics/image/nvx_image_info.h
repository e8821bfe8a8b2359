// Image information: which format image bytes are in, and the natural size read from the
// first bytes of any image the runtime reads ('C', 'X', 'R', 'P' aside, JPEG, PNG, WebP).
// The VM program's native image objects are built on NvxImageInfo records.
//
// Everything here reads outside input: no function reads past the length it is given, and
// a size that cannot be read answers false or null, never a partly filled record.
// Thread-safe; the records belong to their creator.
#pragma once

#include <cstdint>

#include "runtime/graphics/image/nvx_image_format.h"

// NvxImageFormatCode of the bytes, by their first byte: 'C', 'P', 'X', 0x89 (PNG), 0xFF
// (JPEG); 'R' is WebP when the bytes begin with "RIFF", else a raw 'R' bitmap. Empty or
// null input and any other first byte give NVX_IMAGE_FORMAT_UNKNOWN.
int32_t NvxImage_sniffFormat(const uint8_t* bytes, int32_t length);

// The natural size of the image the bytes begin with; each output may be null and is
// written only on success. 'C' and 'X' sizes come from their headers, a raw 'R' bitmap's
// from its first five bytes, PNG's from its header chunk (at least 24 bytes; sizes above
// 2^31 - 1 are refused), WebP's from libwebp (lossy, lossless and extended files alike),
// JPEG's from the first frame header of any coding process, walking the marker segments
// before it. 'P' images and anything else answer false.
bool NvxImage_readHeaderSize(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height);

struct NvxImageInfo {
  int32_t width;
  int32_t height;
  char* path;  // owned copy of the file path given, or null when made from bytes or sizes
};

// A record of the sizes, without path; null when memory runs out.
NvxImageInfo* NvxImageInfo_create(int32_t width, int32_t height);
// The sizes read from the bytes; null for null bytes, a length of 0 or less, unreadable
// sizes or no memory.
NvxImageInfo* NvxImageInfo_createFromData(const uint8_t* bytes, int32_t length);
// The sizes read from the first 1024 bytes of the file the VM path names (NvxPath_map);
// the record keeps a copy of the path as given. Null when the path cannot be mapped, the
// file cannot be opened or is not a regular file, a read fails, the sizes cannot be read
// or memory runs out.
NvxImageInfo* NvxImageInfo_createFromFile(const char* path);
// Frees the path copy and the record. Null is allowed.
void NvxImageInfo_destroy(NvxImageInfo* info);
