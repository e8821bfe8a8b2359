// Decoding of the runtime's own compressed image formats 'P', 'C' and 'X' (byte layouts in
// runtime/graphics/image/nvx_image_format.h): the default decodeImage of every graphics
// context. Inflation goes through the platform table's inflate slots; the result is
// prepared by the graphics context when one is given.
//
// The bytes are outside input: nothing is read past the length given, and every size an
// image announces is checked against what inflation produces.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;
struct NvxImage;
struct NvxPlatformOps;

// Statuses of the decodes below (and of a graphics context's decodeImage).
enum NvxImageDecodeStatus : int32_t {
  NVX_DECODE_OK = 0,
  // Not a valid image of the format: too short, an unknown palette entry size, inflation
  // failed or produced fewer bytes than the image needs.
  NVX_DECODE_BAD_DATA = 1,
  // An image or an inflater could not be had, or the graphics context could not prepare
  // the image.
  NVX_DECODE_NO_MEMORY = 4,
};

// 'P', 'C' and 'X' by their first byte; any other bytes (an empty buffer too) go to the
// platform table's decodeImage slot with the same arguments. A non-zero flags asks for a
// 32-bit copy (format 9, or 11 without alpha) reduced to 5-6-5 precision
// (NvxImage_dither). With a status of its own, the result is the context's prepareImage
// (no copy) of the decoded image. A null status is allowed.
NvxImage* NvxGraphicsContext_decodeImage(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length,
                                         int32_t flags, int32_t* status);

// A 'P' image: an indexed bitmap whose palette holds every entry its index width can
// address (entries beyond the file's palette are transparent black); the palette format
// becomes the opaque partner (2, 18, 24) when no pixel can show alpha. With flags, the
// 32-bit copy described above instead. Without a context the image itself is returned.
NvxImage* NvxPaletteImage_decode(NvxPlatformOps* platformOps, NvxGraphicsContext* context, const uint8_t* bytes,
                                 int32_t length, int32_t flags, int32_t* status);

// A compressed pixel block (the pixels of 'C' and 'X'): exactly height rows of width
// pixels of alphaFormat, inflated from the bytes into a plain bitmap, whose format becomes
// opaqueFormat when no pixel uses alpha. want32 and the context as above.
NvxImage* NvxPixelBlock_decode(NvxPlatformOps* platformOps, NvxGraphicsContext* context, const uint8_t* bytes,
                               int32_t length, int32_t width, int32_t height, int32_t alphaFormat, int32_t opaqueFormat,
                               bool want32, int32_t* status);
