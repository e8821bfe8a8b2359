// The current drawing context of the interface (UIGraphics...): a stack of contexts, the
// top one being where drawRect and the drawing helpers of images and text draw; and
// image contexts, bitmaps to draw an image into.
//
// A view's drawRect runs with the renderer's context pushed, its user space the view's
// bounds coordinates (y down). An image context is flipped the same way: user space in
// points, y down from its top-left corner, `scale` pixels per point.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

class Image;

// The top of the stack; null when empty.
CGContextRef GraphicsGetCurrentContext();
// The stack keeps a reference while the context is on it. Null is not pushed.
void GraphicsPushContext(CGContextRef context);
// Nothing when the stack is empty.
void GraphicsPopContext();

// Pushes a new transparent (or opaque black) bitmap context of size x scale pixels
// (scale 0: the screen's). A size with no pixel pushes nothing (with a logged error), as
// does one beyond the contexts' limit.
void GraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// An image of what the current image context holds, at its scale; null when the current
// context is not an image context.
std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext();
// Pops the current image context; nothing when the top is not one.
void GraphicsEndImageContext();
// Pops the current image context and answers the image of what it held, at its scale:
// the image takes the bitmap over instead of copying it when nothing else holds the
// context. Null, and nothing popped, when the top is not an image context.
std::shared_ptr<Image> GraphicsEndImageContextWithImage();

}  // namespace sdk
