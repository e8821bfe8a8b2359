// Core Graphics drawing contexts, over Cairo image surfaces.
//
// Coordinates. A bitmap context's user space starts as the platform's: the origin at the
// bottom-left corner of the bitmap, y up, one unit per pixel, so user y = height is the
// first row in memory. The current transform (CTM) changes user space relative to that;
// a view's drawing gets the flipped form (translate by the height, scale y by -1), in
// which y runs down from the top-left corner. An image drawn into a rectangle puts its
// row 0 at the rectangle's far edge in user space (maximum y): upright in the unflipped
// space, upside down in the flipped one, so bitmaps meant for views keep their rows
// bottom-up.
//
// Graphics state, saved and restored together: the CTM, the clip, the fill colour
// (opaque black at first), the blend mode (normal) and the interpolation quality
// (default).
//
// Blend modes: normal composites over what is there (source over); copy replaces what is
// there inside the drawn shape, in proportion to its coverage (an edge pixel half covered
// gets half of each), with the colour and alpha drawn.
//
// Threads: a context is used by one thread at a time; its count is atomic, so it may be
// released on another thread. Create functions hand the caller one reference; Retain
// returns its argument; Release of null does nothing; every other call with a null
// context does nothing and answers zero.
#pragma once

#include <cstddef>

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

struct CGContext;
typedef CGContext* CGContextRef;

enum CGBlendMode : int {
  kCGBlendModeNormal = 0,
  kCGBlendModeCopy = 1,
};

// Image sampling when an image is drawn at another size: none and low take the nearest
// pixel, default and medium interpolate linearly (averaging when reducing), high uses
// the best filter the drawing library has.
enum CGInterpolationQuality : int {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationMedium = 3,
  kCGInterpolationHigh = 4,
};

// A context drawing into a bitmap of width x height pixels. Layouts: 8 bits per
// component in the device RGB space, 32 bits per pixel, 32Little with premultiplied
// alpha first (native 0xAARRGGBB words) or with the first byte skipped (opaque); or an
// alpha-only bitmap (no colour space, kCGImageAlphaOnly, 8 bits per pixel). With data,
// the context draws into the caller's memory, which must stay valid while it lives and
// have bytesPerRow a multiple of 4 and at least one row; without data the context owns
// a zeroed bitmap (bytesPerRow 0 lets it choose). Null for other layouts, sizes of 0 or
// above 32767, or when memory runs out.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);

// The bitmap's memory, row 0 (the top of the unflipped space) first. Drawing is finished
// in it when each drawing call returns.
void* CGBitmapContextGetData(CGContextRef context);
size_t CGBitmapContextGetWidth(CGContextRef context);
size_t CGBitmapContextGetHeight(CGContextRef context);
size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);
// A copy of the bitmap as it is now, an image in the context's layout (row 0 first);
// null for a null context or when memory runs out.
CGImageRef CGBitmapContextCreateImage(CGContextRef context);

void CGContextSaveGState(CGContextRef context);
// A restore without a save does nothing.
void CGContextRestoreGState(CGContextRef context);

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
// A scale of 0 leaves no user space: nothing is drawn and clips are empty until the
// state is restored.
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
// Puts `transform` before the CTM (user space is transformed first). A singular result
// draws nothing until the state is restored, as a scale of 0 does.
void CGContextConcatCTM(CGContextRef context, const CGAffineTransform& transform);
// User space to the unflipped bitmap space (y up, origin at the bottom-left corner).
CGAffineTransform CGContextGetCTM(CGContextRef context);

// Narrows the clip to the rectangle (in user space).
void CGContextClipToRect(CGContextRef context, CGRect rect);
// The bounding box of the clip in user space; CGRectZero when nothing can be drawn.
CGRect CGContextGetClipBoundingBox(CGContextRef context);

// The colour is copied; the context does not keep it. A null colour does nothing.
void CGContextSetFillColorWithColor(CGContextRef context, CGColorRef color);
// Modes other than these two draw as normal.
void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode);
void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality);

// Fills the rectangle with the fill colour.
void CGContextFillRect(CGContextRef context, CGRect rect);
// Draws the whole image stretched into the rectangle, row 0 at its far (maximum y) edge.
// An image mask or an alpha-only image paints the fill colour through its coverage.
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);
// Fills the clip with copies of the image, each drawn as CGContextDrawImage draws it
// into a rectangle of the given size, one of them exactly at the given rectangle.
void CGContextDrawTiledImage(CGContextRef context, CGRect rect, CGImageRef image);

}  // namespace sdk
