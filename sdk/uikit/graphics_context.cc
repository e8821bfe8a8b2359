/*
 * Keeps one process-wide stack of drawing contexts, whose top entry is the current one. Each entry
 * owns one reference to its context, which leaving the stack gives up. Entries also remember
 * whether they began as image contexts, so the image calls leave a merely pushed context alone.
 */
#include "sdk/uikit/graphics_context.h"

#include <cmath>
#include <vector>

#include "sdk/foundation/log.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/screen.h"

namespace sdk {
namespace {

struct Entry {
  CGContextRef context;
  bool image;
  CGFloat scale;
};

std::vector<Entry>& Stack() {
  static std::vector<Entry> stack;
  return stack;
}

}  // namespace

CGContextRef GraphicsGetCurrentContext() { return Stack().empty() ? nullptr : Stack().back().context; }

void GraphicsPushContext(CGContextRef context) {
  if (context) Stack().push_back({CGContextRetain(context), false, 1});
}

void GraphicsPopContext() {
  if (Stack().empty()) return;
  CGContextRelease(Stack().back().context);
  Stack().pop_back();
}

void GraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
  // Negated so that NaN, like zero or a negative scale, also selects the screen's scale.
  if (!(scale > 0)) scale = Screen::mainScreen()->scale();
  // Rounding up keeps a partly covered pixel: 10.5 points at scale 1.5 make 15.75, so 16 pixels.
  double width = std::ceil(size.width * scale), height = std::ceil(size.height * scale);
  // NaN fails these negated tests too, and the limits hold before the casts to size_t below.
  if (!(width >= 1) || !(height >= 1) || width > 32767 || height > 32767) {
    Log::write("GraphicsBeginImageContextWithOptions: no image context of %gx%g points at scale %g", size.width,
               size.height, scale);
    return;
  }
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(
      nullptr, size_t(width), size_t(height), 8, 0, space,
      (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  if (!context) {
    Log::write("GraphicsBeginImageContextWithOptions: out of memory for %gx%g pixels", width, height);
    return;
  }
  // Moves the origin to the top edge, then turns y downwards: with height 200 and scale 2, y = 10
  // lands at 200 - 20 = 180.
  CGContextTranslateCTM(context, 0, height);
  CGContextScaleCTM(context, scale, -scale);
  // The reference from creation passes to the stack, so nothing is retained here.
  Stack().push_back({context, true, scale});
}

std::shared_ptr<Image> GraphicsGetImageFromCurrentImageContext() {
  if (Stack().empty() || !Stack().back().image) return nullptr;
  CGImageRef cg = CGBitmapContextCreateImage(Stack().back().context);
  std::shared_ptr<Image> image = Image::imageWithCGImage(cg, Stack().back().scale);
  CGImageRelease(cg);
  return image;
}

std::shared_ptr<Image> GraphicsEndImageContextWithImage() {
  if (Stack().empty() || !Stack().back().image) return nullptr;
  // Copied because pop_back destroys the entry; its reference goes to the call below, not to
  // CGContextRelease.
  const Entry top = Stack().back();
  Stack().pop_back();
  CGImageRef cg = CGBitmapContextReleaseIntoImage(top.context);
  std::shared_ptr<Image> image = Image::imageWithCGImage(cg, top.scale);
  CGImageRelease(cg);
  return image;
}

void GraphicsEndImageContext() {
  if (Stack().empty() || !Stack().back().image) return;
  GraphicsPopContext();
}

}  // namespace sdk
