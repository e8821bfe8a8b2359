// The Cairo objects behind contexts and images, for the drawing layers above (layer
// trees, text) that draw what the Core Graphics calls here do not offer: paths, blurs,
// gradients, masks. Include from sources only; a library that uses it links Cairo itself.
//
// Drawing through the cairo_t of a context must stay inside CGContextSaveGState /
// CGContextRestoreGState or cairo_save / cairo_restore pairs, so that the context's own
// state (CTM, clip) stays what its graphics state says.
#pragma once

#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/cg_image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace sdk {

// The context's Cairo context with the CTM in place, so that Cairo's user space is the
// context's user space. Null for a null context, or while the CTM is singular (nothing
// may be drawn then). Owned by the context.
cairo_t* CGContextGetCairo(CGContextRef context);
// Drawing done through Cairo is in the bitmap's memory once this returns.
void CGContextFlush(CGContextRef context);
// How many device pixels one unit of the Cairo context's user space spans (the square
// root of the area factor of its matrix): what blur radii and glyph sizes scale by.
double CairoUserSpaceScale(cairo_t* cairo);

// The image's pixels: ARGB32 (premultiplied) or RGB24 for colour images, A8 of
// coverage for masks and alpha-only images. Owned by the image; never to be drawn into.
cairo_surface_t* CGImageGetCairoSurface(CGImageRef image);
// An image holding a copy of an ARGB32, RGB24 or A8 image surface (A8 gives an
// alpha-only image); null for another format, a finished or empty surface, or when
// memory runs out.
CGImageRef CGImageCreateWithCairoSurface(cairo_surface_t* surface);
// An image that takes over `surface`, an ARGB32, RGB24 or A8 image surface of 1 to 32767
// pixels a side that nothing else draws into (decoders fill a surface of their own and
// hand it over without a copy). Null when memory runs out; the surface is destroyed then.
CGImageRef CGImageAdoptCairoSurface(cairo_surface_t* surface);
// Releases the caller's reference to a bitmap context and answers an image of what it
// holds. When that reference was the last and the context drew into pixels of its own,
// the image takes those pixels over instead of copying them; otherwise (another holder
// still draws, or the pixels are the caller's) the image is a copy. Null for a null
// context or when memory runs out.
CGImageRef CGBitmapContextReleaseIntoImage(CGContextRef context);

}  // namespace sdk
