// Core Graphics images made from a bitmap's bytes where they lie, for callers that would
// otherwise copy them first: over bytes already in the drawing surface's own form, and
// from rows stored in the opposite order.
#pragma once

#include <cstddef>

#include "sdk/graphics/cg_image.h"

namespace sdk {

// As CGImageCreate, except that bytes already in the drawing surface's own form (8/32,
// kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst on a little-endian machine,
// bytesPerRow a multiple of 4, no colour above its alpha) are not copied: the image is
// made over them and holds a reference to the provider, whose bytes must then stay as they
// are while the image lives. Bytes in any other form are copied as CGImageCreate does.
// `premultiplied`: the caller knows that no colour is above its alpha (the bytes come from
// drawing that keeps them so), which spares reading them all to find out.
CGImageRef CGImageCreateSharingBytes(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                     size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                     CGDataProviderRef provider, bool premultiplied = false);

// As CGImageCreate, with the provider's rows taken in the opposite order: its first row is
// the image's last. The same layouts, and the same refusals, as CGImageCreate.
CGImageRef CGImageCreateLastRowFirst(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                     size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                     CGDataProviderRef provider);

}  // namespace sdk
