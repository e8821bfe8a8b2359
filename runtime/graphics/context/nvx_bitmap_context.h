// NvxBitmapContext: the graphics context that renders into a plain bitmap (NvxImage of
// kind 0) with the blitters: fills, converting and compositing copies, palette expansion
// and scaled drawing, all within the clip. Its size and clip follow its target: setting a
// target sets the clip to the whole image; without a target everything is 0 and nothing
// is drawn.
//
// It replaces these defaults of nvx_graphics_context.h:
// - release: at zero also releases the target;
// - prepareImage: an indexed image is drawn into a new bitmap of the format that
//   NvxPixelFormat_choose (nvx_row.h) picks from its palette; any other plain bitmap is
//   converted (NvxImage_copyConverted) when copy is set or the chooser picks another format
//   for its pixels, else returned with one more reference; sub-images and grid images are
//   returned with one more reference; Core Graphics images cannot be drawn here (null);
// - acceptsImage: plain bitmaps, sub-images and grid images;
// - fillRect: the blended fill of the clipped rectangle in NvxColor_modulate(context
//   colour, colour);
// - drawImagePart: sub-images and grid images go to NvxGraphicsContext_drawImageScaled at
//   the same size in mode 6; plain and indexed bitmaps are blitted, with the copy flag and
//   the context colour, after cutting the source rectangle to the image and the
//   destination to the clip;
// - drawImageScaled: sub-images, grid images, mode 0 and mode 6 go to
//   NvxGraphicsContext_drawImageScaled; otherwise the scaler draws the clipped destination
//   (a source rectangle reaching outside the image is cut to it, and the destination in
//   proportion).
#pragma once

#include <cstdint>

#include "runtime/graphics/context/nvx_graphics_context.h"

struct NvxBitmapContext {
  NvxGraphicsContext base;
  NvxImage* target;  // a counted reference to a plain bitmap, or null
};

// Makes caller memory (a record on the stack or inside another object) a bitmap context of
// the format over the target (which may be null). Its release never frees the record;
// NvxBitmapContext_finish drops the target when the caller is done.
void NvxBitmapContext_init(NvxPlatformOps* platformOps, NvxBitmapContext* context, NvxImage* target, int32_t format);
// A bitmap context of the format without target; null when memory runs out.
NvxGraphicsContext* NvxBitmapContext_create(NvxPlatformOps* platformOps, int32_t format);
// A bitmap context of the image's format targeting it; null for an image that is not a
// plain bitmap or when memory runs out.
NvxGraphicsContext* NvxBitmapContext_createForImage(NvxPlatformOps* platformOps, NvxImage* image);
// Releases the previous target, takes a reference to the new one and its size, and sets
// the clip to the whole image. Null clears the target (size and clip 0). An image that is
// not a plain bitmap is refused: the context is left without target and the result is
// false.
bool NvxBitmapContext_setTarget(NvxGraphicsContext* context, NvxImage* image);
// Releases the target of a context made by NvxBitmapContext_init.
void NvxBitmapContext_finish(NvxBitmapContext* context);

// Draws an image into a plain bitmap at 0,0 with copy 1 through a temporary bitmap
// context: the renderer of bitmap sub-images (NvxImage_setSubImageRenderer). 0 on success.
int NvxBitmapContext_renderSubImage(NvxImage* target, NvxImage* image);
