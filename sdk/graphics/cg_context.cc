/*
 * Draws rectangles, ellipses, lines and images into a bitmap in memory through Cairo. The CTM,
 * colours, line width, blend mode and interpolation quality live in the context's State and are
 * handed to Cairo when something is drawn, while the clip lives in Cairo alone. Saving and
 * restoring therefore has to move both stacks together. A drawing call turns away unusable input,
 * loads the CTM with ApplyCTM, draws, and flushes, so that the pixels are in memory when it
 * returns.
 */
#include "sdk/graphics/cg_context.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/cg_context_shapes.h"
#include "sdk/graphics/cg_internal.h"

// The 32-bit bitmap layout a context accepts is Cairo's native-endian word.
static_assert(std::endian::native == std::endian::little, "bitmap contexts describe little-endian words");

namespace sdk {

struct CGContext {
  struct State {
    CGAffineTransform ctm;
    CGFloat fill[4] = {0, 0, 0, 1};
    CGFloat stroke[4] = {0, 0, 0, 1};
    CGFloat lineWidth = 1;
    CGBlendMode blendMode = kCGBlendModeNormal;
    CGInterpolationQuality quality = kCGInterpolationDefault;
    // The CTM has become singular: nothing can be drawn and every clip is empty.
    bool singular = false;
  };

  std::atomic<int32_t> refCount{1};
  cairo_surface_t* surface = nullptr;
  cairo_t* cairo = nullptr;
  // Set only when the context allocated the pixels itself, and null when the caller passed them
  // in. It decides who frees them and whether an image may take them over; `data` points at the
  // pixels in both cases.
  uint8_t* ownedData = nullptr;
  uint8_t* data = nullptr;
  size_t width = 0, height = 0, bytesPerRow = 0;
  CGBitmapInfo bitmapInfo = 0;
  State state;
  // One entry for each CGContextSaveGState not yet restored, matched by one cairo_save.
  std::vector<State> saved;
};

namespace {

bool IsFinite(const CGRect& r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

// Puts the CTM (user space to the unflipped bitmap space, y up) into Cairo, whose device
// space runs y down from the first row in memory. False when nothing can be drawn.
bool ApplyCTM(CGContext* context) {
  if (context->state.singular) return false;
  const CGAffineTransform& t = context->state.ctm;
  cairo_matrix_t m;
  // The b and d terms change sign and ty is taken from the height, which turns y up into y down.
  // With a height of 100 and an identity CTM, the user point (10, 20) lands on device point (10,
  // 80).
  cairo_matrix_init(&m, t.a, -t.b, t.c, -t.d, t.tx, CGFloat(context->height) - t.ty);
  cairo_set_matrix(context->cairo, &m);
  return true;
}

void ConcatCTM(CGContext* context, const CGAffineTransform& t) {
  // Once singular, further transforms are ignored; only restoring an earlier state brings drawing
  // back.
  if (!context || context->state.singular) return;
  // The new transform comes first, so it acts in the current user space: under a scale of 2, a
  // translation by 5 moves drawing by 10 pixels.
  CGAffineTransform ctm = CGAffineTransformConcat(t, context->state.ctm);
  // A zero determinant means the plane is flattened, as after a scale of 0 by 1, and the matrix
  // has no inverse.
  double determinant = ctm.a * ctm.d - ctm.b * ctm.c;
  if (!std::isfinite(determinant) || determinant == 0 || !std::isfinite(ctm.tx) || !std::isfinite(ctm.ty)) {
    // Cairo refuses a singular matrix for good; the context instead draws nothing until
    // the state that made it is restored.
    context->state.singular = true;
    // The CTM keeps its last usable value, which CGContextGetCTM goes on answering.
    return;
  }
  context->state.ctm = ctm;
}

cairo_filter_t FilterFor(CGInterpolationQuality quality) {
  switch (quality) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_FAST;
    case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_GOOD;
  }
}

// Copy replaces the destination, its alpha included; otherwise the source is laid over what is
// there.
void SetOperator(CGContext* context) {
  cairo_set_operator(context->cairo,
                     context->state.blendMode == kCGBlendModeCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
}

void SetFillSource(CGContext* context) {
  const CGFloat* f = context->state.fill;
  cairo_set_source_rgba(context->cairo, f[0], f[1], f[2], f[3]);
}

// Draws the image with row 0 at the far edge of `rect`: once into it, or repeated over
// the clip with one copy exactly there.
void PaintImage(CGContext* context, CGRect rect, CGImageRef image, bool tiled) {
  if (!context || !image) return;
  CGRect r = CGRectStandardize(rect);
  // ApplyCTM stands last in the test so that Cairo's matrix is touched only when there is
  // something to draw. An empty rectangle has to stop here, as it would give a scale of 0 below.
  if (!IsFinite(r) || r.size.width == 0 || r.size.height == 0 || !ApplyCTM(context)) return;
  cairo_t* cr = context->cairo;
  cairo_save(cr);
  SetOperator(context);
  // Image space: one unit per pixel, y down from row 0.
  cairo_translate(cr, r.origin.x, r.origin.y + r.size.height);
  // The negative y scale makes rows run downwards from the top edge of the rectangle. For an image
  // 50 pixels high in a rectangle at y 10 with height 100, row 0 starts at y 110, each row spans 2
  // units, and the last one ends at y 10.
  cairo_scale(cr, r.size.width / double(image->width), -r.size.height / double(image->height));
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface);
  cairo_pattern_set_filter(pattern, FilterFor(context->state.quality));
  // Padding keeps the edges of a stretched image from fading into transparency.
  cairo_pattern_set_extend(pattern, tiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  // Painting fills the whole clip, and a padded pattern would smear its edge pixels across it, so
  // a single image is first clipped to its own bounds.
  if (!tiled) {
    cairo_rectangle(cr, 0, 0, double(image->width), double(image->height));
    cairo_clip(cr);
  }
  // An alpha-only image has no colour of its own: it acts as a stencil through which the fill
  // colour is painted.
  if (cairo_image_surface_get_format(image->surface) == CAIRO_FORMAT_A8) {
    SetFillSource(context);
    cairo_mask(cr, pattern);
  } else {
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
  }
  cairo_pattern_destroy(pattern);
  // Takes back the image's matrix, clip and source in one step, leaving the context's clip as it
  // was.
  cairo_restore(cr);
  cairo_surface_flush(context->surface);
}

}  // namespace

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo bitmapInfo) {
  // The sizes are limited before they are narrowed to int for Cairo further down.
  if (width < 1 || height < 1 || width > kCGMaxDimension || height > kCGMaxDimension || bitsPerComponent != 8)
    return nullptr;
  cairo_format_t format;
  // Only these exact pairs of layout and colour space are accepted: the colour layouts need a
  // space, and the alpha-only layout must come without one.
  if (space && bitmapInfo == (kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little))
    format = CAIRO_FORMAT_ARGB32;
  else if (space && bitmapInfo == (kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little))
    format = CAIRO_FORMAT_RGB24;
  else if (!space && bitmapInfo == kCGImageAlphaOnly)
    format = CAIRO_FORMAT_A8;
  else
    return nullptr;
  // Cairo pads rows to whole 4-byte words, so an alpha-only bitmap 5 pixels wide needs 8 bytes a
  // row.
  size_t minimum = size_t(cairo_format_stride_for_width(format, int(width)));
  // A row length of 0 asks for the minimum, but only when the context allocates the pixels. With
  // the caller's own memory it stays 0 and fails the next test.
  if (bytesPerRow == 0 && !data) bytesPerRow = minimum;
  if (bytesPerRow < minimum || bytesPerRow % 4 != 0 || bytesPerRow > size_t(INT32_MAX)) return nullptr;

  auto* context = new (std::nothrow) CGContext;
  if (!context) return nullptr;
  if (!data) {
    // Zeroed memory makes a new bitmap start out clear.
    context->ownedData = static_cast<uint8_t*>(std::calloc(height, bytesPerRow));
    if (!context->ownedData) {
      delete context;
      return nullptr;
    }
    data = context->ownedData;
  }
  context->surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data), format, int(width),
                                                         int(height), int(bytesPerRow));
  context->cairo = cairo_create(context->surface);
  // A surface that failed passes its error on to the Cairo context made for it, so this one check
  // covers both calls.
  if (cairo_status(context->cairo) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(context->cairo);
    cairo_surface_destroy(context->surface);
    std::free(context->ownedData);
    delete context;
    return nullptr;
  }
  context->data = static_cast<uint8_t*>(data);
  context->width = width;
  context->height = height;
  context->bytesPerRow = bytesPerRow;
  context->bitmapInfo = bitmapInfo;
  return context;
}

CGContextRef CGContextRetain(CGContextRef context) {
  if (context) context->refCount.fetch_add(1, std::memory_order_relaxed);
  return context;
}

void CGContextRelease(CGContextRef context) {
  if (!context || context->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  cairo_destroy(context->cairo);
  // Finishing cuts the surface off from the pixels, so that they can be freed below even if
  // something else still holds a reference to the surface.
  cairo_surface_finish(context->surface);
  cairo_surface_destroy(context->surface);
  std::free(context->ownedData);
  delete context;
}

CGImageRef CGBitmapContextReleaseIntoImage(CGContextRef context) {
  if (!context) return nullptr;
  // Cairo tells user data apart by the address of its key, so the key must be static; its contents
  // do not matter.
  static cairo_user_data_key_t pixelsKey;
  // The surface frees the pixels once they are its own: the image keeps them past the context.
  if (context->refCount.load(std::memory_order_acquire) != 1 || !context->ownedData ||
      cairo_surface_set_user_data(context->surface, &pixelsKey, context->ownedData,
                                  [](void* pixels) { std::free(pixels); }) != CAIRO_STATUS_SUCCESS) {
    // Here the context cannot give its pixels away, so the image gets a copy, made before the
    // caller's reference is dropped.
    CGImageRef image = CGBitmapContextCreateImage(context);
    CGContextRelease(context);
    return image;
  }
  // From here on the surface frees the pixels when it is destroyed, so the context must no longer
  // count them as its own.
  context->ownedData = nullptr;
  cairo_destroy(context->cairo);
  cairo_surface_t* surface = context->surface;
  cairo_surface_flush(surface);
  // The context is deleted directly because CGContextRelease would finish and destroy the surface.
  // The context's reference to it passes to the image instead; if no image can be made, the
  // adopting function destroys the surface, and the pixels go with it.
  delete context;
  return CGImageAdoptCairoSurface(surface);
}

void* CGBitmapContextGetData(CGContextRef context) { return context ? context->data : nullptr; }
size_t CGBitmapContextGetWidth(CGContextRef context) { return context ? context->width : 0; }
size_t CGBitmapContextGetHeight(CGContextRef context) { return context ? context->height : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef context) { return context ? context->bytesPerRow : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context) { return context ? context->bitmapInfo : 0; }

void CGContextSaveGState(CGContextRef context) {
  if (!context) return;
  context->saved.push_back(context->state);
  cairo_save(context->cairo);
}

void CGContextRestoreGState(CGContextRef context) {
  // A restore without a matching save is ignored. Passing it on would put the Cairo context into
  // an error state that it never leaves.
  if (!context || context->saved.empty()) return;
  // The singular flag is part of the state, so this also ends a spell in which nothing could be
  // drawn.
  context->state = context->saved.back();
  context->saved.pop_back();
  cairo_restore(context->cairo);
}

void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty) {
  ConcatCTM(context, CGAffineTransformMakeTranslation(tx, ty));
}

void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy) {
  ConcatCTM(context, CGAffineTransformMakeScale(sx, sy));
}

void CGContextConcatCTM(CGContextRef context, const CGAffineTransform& transform) { ConcatCTM(context, transform); }

CGAffineTransform CGContextGetCTM(CGContextRef context) {
  return context ? context->state.ctm : CGAffineTransformIdentity;
}

cairo_t* CGContextGetCairo(CGContextRef context) {
  if (!context || !ApplyCTM(context)) return nullptr;
  return context->cairo;
}

void CGContextFlush(CGContextRef context) {
  if (context) cairo_surface_flush(context->surface);
}

CGImageRef CGBitmapContextCreateImage(CGContextRef context) {
  if (!context) return nullptr;
  cairo_surface_flush(context->surface);
  return CGImageCreateWithCairoSurface(context->surface);
}

void CGContextClipToRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  cairo_t* cr = context->cairo;
  CGRect r = CGRectStandardize(rect);
  if (!IsFinite(r) || !ApplyCTM(context)) {
    // A rectangle that is not finite, or a singular CTM, clips everything away. The identity
    // matrix is loaded because ApplyCTM may not have set one, and the empty rectangle then leaves
    // no area.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
  } else {
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  }
  // Cairo intersects the path with the present clip, so a clip can only shrink until an earlier
  // state is restored.
  cairo_clip(cr);
}

CGRect CGContextGetClipBoundingBox(CGContextRef context) {
  if (!context || !ApplyCTM(context)) return CGRectZero;
  double x1, y1, x2, y2;
  // Cairo answers in user space, which is why the CTM had to be loaded first. Under a rotation the
  // box can be larger than the clip itself.
  cairo_clip_extents(context->cairo, &x1, &y1, &x2, &y2);
  if (x2 <= x1 || y2 <= y1) return CGRectZero;
  return CGRectMake(x1, y1, x2 - x1, y2 - y1);
}

void CGContextSetFillColorWithColor(CGContextRef context, CGColorRef color) {
  if (!context || !color) return;
  // The components are copied, so the caller may release the colour straight afterwards.
  for (int i = 0; i < 4; i++) context->state.fill[i] = color->components[i];
}

void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode) {
  // Modes other than copy are stored as normal.
  if (context) context->state.blendMode = mode == kCGBlendModeCopy ? kCGBlendModeCopy : kCGBlendModeNormal;
}

void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality) {
  if (context) context->state.quality = quality;
}

void CGContextFillRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  CGRect r = CGRectStandardize(rect);
  if (!IsFinite(r) || !ApplyCTM(context)) return;
  cairo_t* cr = context->cairo;
  SetOperator(context);
  SetFillSource(context);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
  cairo_surface_flush(context->surface);
}

void CGContextFillEllipseInRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  CGRect r = CGRectStandardize(rect);
  // Empty sizes are refused before the scale below, because a scale of 0 would put Cairo into a
  // lasting error state.
  if (!IsFinite(r) || r.size.width <= 0 || r.size.height <= 0 || !ApplyCTM(context)) return;
  cairo_t* cr = context->cairo;
  SetOperator(context);
  SetFillSource(context);
  cairo_save(cr);
  // The ellipse is a unit circle, moved and stretched. A rectangle at (10, 20) of 40 by 20 gives
  // the centre (30, 30) and radii of 20 and 10.
  cairo_translate(cr, r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
  cairo_scale(cr, r.size.width / 2, r.size.height / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // Undoes the stretching but keeps the path, which is not part of what cairo_save stores. The
  // operator and source were set before the save, so they hold for the fill.
  cairo_restore(cr);
  cairo_fill(cr);
  cairo_surface_flush(context->surface);
}

void CGContextSetStrokeColorWithColor(CGContextRef context, CGColorRef color) {
  if (!context || !color) return;
  for (int i = 0; i < 4; i++) context->state.stroke[i] = color->components[i];
}

void CGContextSetLineWidth(CGContextRef context, CGFloat width) {
  // A negative or non-finite width leaves the earlier one in place. Zero is stored, and the stroke
  // calls then draw nothing.
  if (context && std::isfinite(width) && width >= 0) context->state.lineWidth = width;
}

namespace {

// Strokes the path Cairo holds with the stroke colour and line width (butt caps, mitred
// joins), the width measured in user space.
void StrokeCurrentPath(CGContext* context) {
  cairo_t* cr = context->cairo;
  const CGFloat* s = context->state.stroke;
  SetOperator(context);
  cairo_set_source_rgba(cr, s[0], s[1], s[2], s[3]);
  // The pen is scaled by the matrix in force when the stroke is made, so callers must have run
  // ApplyCTM: a width of 1 under a scale of 2 covers 2 pixels.
  cairo_set_line_width(cr, context->state.lineWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_stroke(cr);
  cairo_surface_flush(context->surface);
}

}  // namespace

void CGContextStrokeRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  CGRect r = CGRectStandardize(rect);
  if (!IsFinite(r) || context->state.lineWidth <= 0 || !ApplyCTM(context)) return;
  cairo_rectangle(context->cairo, r.origin.x, r.origin.y, r.size.width, r.size.height);
  StrokeCurrentPath(context);
}

void CGContextStrokeLineSegments(CGContextRef context, const CGPoint* points, size_t count) {
  if (!context || !points || count < 2 || context->state.lineWidth <= 0 || !ApplyCTM(context)) return;
  // Points are taken in pairs, each a separate segment. With 5 points, 0-1 and 2-3 are drawn and
  // the last one is left out.
  for (size_t i = 0; i + 1 < count; i += 2) {
    const CGPoint a = points[i], b = points[i + 1];
    // A bad point drops its own segment only.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    cairo_move_to(context->cairo, a.x, a.y);
    cairo_line_to(context->cairo, b.x, b.y);
  }
  // All segments are stroked as one path, so a translucent colour does not darken where they
  // cross.
  StrokeCurrentPath(context);
}

void CGContextClearRect(CGContextRef context, CGRect rect) {
  if (!context) return;
  CGRect r = CGRectStandardize(rect);
  if (!IsFinite(r) || !ApplyCTM(context)) return;
  cairo_t* cr = context->cairo;
  cairo_save(cr);
  // Clearing ignores the blend mode and fill colour but still respects the clip. The save and
  // restore around it give the earlier operator back.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_flush(context->surface);
}

void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image) {
  PaintImage(context, rect, image, false);
}

void CGContextDrawTiledImage(CGContextRef context, CGRect rect, CGImageRef image) {
  PaintImage(context, rect, image, true);
}

}  // namespace sdk
