// Core Graphics images and the data providers they are made from.
//
// An image is width x height pixels, row 0 first. It is made from the bytes of a data
// provider in one of the pixel layouts below, which are read once, when the image is
// made: the image converts them to the drawing surface's own form (premultiplied 8-bit
// channels; straight alpha is premultiplied there) and keeps no reference to the
// provider, so drawing an image never reads the provider's bytes again.
//
// Pixel layouts (bits per component / bits per pixel, bitmap info = byte order | alpha
// info). A pixel is read as one value of bits-per-pixel bits: 16Little and 32Little read
// its bytes least significant first (only for 16- and 32-bit pixels respectively); the
// default, 16Big and 32Big read them most significant first, whatever the pixel size.
// The value holds three colour channels of bits-per-component bits each, red, green and
// blue from the most significant end, and an alpha (or unused) field of the bits left
// over: in front of the colours for the ...First alpha infos, behind them for the
// ...Last ones and for kCGImageAlphaNone (where those bits are unused). Channels of
// fewer than 8 bits widen by repeating their top bits (a one-bit alpha reads 0 or 255).
// Premultiplied colours above their alpha are limited to it.
//   - colour: 8/32, 8/24, 6/24, 5/16, 4/16 and 2/8 (so 8/24 holds no alpha, 5/16 at
//     most one bit of it);
//   - kCGImageAlphaOnly: 8/8, one alpha sample per pixel, no colour space;
//   - image masks (CGImageMaskCreate): 1, 2, 4 or 8 bits per pixel, one sample each,
//     samples packed most significant bits first.
// Refused (the create functions answer null): other sizes; a colour space other than
// device RGB, or none for a colour image; 16-bit or float components; decode arrays; an
// alpha info that needs alpha bits the pixel does not have; byte orders that do not
// match the pixel size (above); rows wider than bytesPerRow; a provider with fewer
// bytes than bytesPerRow x (height - 1) plus one row; sizes of 0 or above 32767.
//
// Images are immutable and reference-counted atomically: any thread may draw, retain and
// release them. Data providers too. Create functions hand the caller one reference;
// Retain returns its argument; Release of null does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

enum CGImageAlphaInfo : uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaFirst = 1,
  kCGImageAlphaLast = 2,
  kCGImageAlphaPremultipliedFirst = 3,
  kCGImageAlphaPremultipliedLast = 4,
  kCGImageAlphaNoneSkipFirst = 5,
  kCGImageAlphaNoneSkipLast = 6,
  kCGImageAlphaOnly = 7,
};

typedef uint32_t CGBitmapInfo;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x0F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x70;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0x00;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 0x10;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 0x20;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 0x30;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 0x40;

// Accepted and not consulted: colours are not managed.
enum CGColorRenderingIntent : int {
  kCGRenderingIntentDefault = 0,
};

struct CGDataProvider;
typedef CGDataProvider* CGDataProviderRef;
// Called once, when the provider's last reference goes, with what it was made with.
typedef void (*CGDataProviderReleaseDataCallback)(void* info, const void* data, size_t size);

// A provider of `size` bytes at `data`, which the caller keeps valid until the release
// callback (when given) runs. Null for null data, or when memory runs out (the callback
// is then not called: the caller still owns the bytes).
CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);

struct CGImage;
typedef CGImage* CGImageRef;

// An image of the provider's bytes in one of the layouts above; null for a refused
// layout or when memory runs out. The provider is not retained (its bytes are read
// before this returns). Interpolation is decided by the context that draws the image;
// shouldInterpolate is kept and not consulted.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat* decode, bool shouldInterpolate, CGColorRenderingIntent intent);
// An image mask: it has no colour of its own; drawn, it paints the context's fill colour
// where its samples are 0 and nothing where they are at their maximum, in proportion in
// between. Layouts as above; bitsPerPixel must equal bitsPerComponent.
CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, CGDataProviderRef provider, const CGFloat* decode,
                             bool shouldInterpolate);
// The part of the image inside the rectangle (in pixels, y down from row 0), made
// integral and cut to the image; null when nothing is left or for a null image. The part
// is copied: the new image does not keep the old one. It keeps the old one's layout
// description (bytes per row included) and mask state.
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);

// What the image was made with; 0 (kCGImageAlphaNone) for null. An image mask reports
// kCGImageAlphaOnly: it is alpha without colour.
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
size_t CGImageGetBytesPerRow(CGImageRef image);
CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image);

// Whether the two images hold the same pixels in the same layout (size, format, mask
// state): what a picture computed from one would be computed from the other too. True for
// one image given twice; false when either is null.
bool CGImageEqualToImage(CGImageRef a, CGImageRef b);

}  // namespace sdk
