#include "sdk/uikit/renderer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/file_util.h"
#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/drawing_memory.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// Layers this transparent draw nothing worth a pass.
constexpr float kInvisibleOpacity = 1.0f / 512;

CATransform3D Translation(CGFloat x, CGFloat y) { return CATransform3DMakeTranslation(x, y, 0); }

CGPoint AnchorInBounds(const CALayer* p) {
  const CGRect& b = p->bounds();
  return {b.origin.x + p->anchorPoint().x * b.size.width, b.origin.y + p->anchorPoint().y * b.size.height};
}

// The layer as it is on screen: its presentation copy when it has one.
const CALayer* OnScreen(const CALayer* layer) {
  const CALayer* p = layer->presentationLayer();
  return p ? p : layer;
}

// The map of a layer's coordinates into its superlayer's, from values on screen.
CATransform3D ToSuperlayer(const CALayer* p, const CALayer* superOnScreen) {
  CGPoint a = AnchorInBounds(p);
  CATransform3D m = CATransform3DConcat(CATransform3DConcat(Translation(-a.x, -a.y), p->transform()),
                                        Translation(p->position().x, p->position().y));
  if (superOnScreen && !CATransform3DIsIdentity(superOnScreen->sublayerTransform())) {
    CGPoint pa = AnchorInBounds(superOnScreen);
    m = CATransform3DConcat(
        CATransform3DConcat(CATransform3DConcat(m, Translation(-pa.x, -pa.y)), superOnScreen->sublayerTransform()),
        Translation(pa.x, pa.y));
  }
  return m;
}

bool Project(const CATransform3D& m, CGPoint p, CGPoint* out) {
  CGFloat x = p.x * m.m11 + p.y * m.m21 + m.m41;
  CGFloat y = p.x * m.m12 + p.y * m.m22 + m.m42;
  CGFloat w = p.x * m.m14 + p.y * m.m24 + m.m44;
  if (!(w > 0)) return false;
  *out = {x / w, y / w};
  return true;
}

void SetColor(cairo_t* cr, const Color& c, double alphaFactor = 1) {
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alphaFactor);
}

void AppendPath(cairo_t* cr, const CGPath& path) {
  for (const CGPathElement& e : path.elements()) {
    const CGPoint* p = e.points;
    switch (e.type) {
      case kCGPathElementMoveToPoint: cairo_move_to(cr, p[0].x, p[0].y); break;
      case kCGPathElementAddLineToPoint: cairo_line_to(cr, p[0].x, p[0].y); break;
      case kCGPathElementAddQuadCurveToPoint: {
        double x0, y0;
        cairo_get_current_point(cr, &x0, &y0);
        cairo_curve_to(cr, x0 + 2.0 / 3 * (p[0].x - x0), y0 + 2.0 / 3 * (p[0].y - y0),
                       p[1].x + 2.0 / 3 * (p[0].x - p[1].x), p[1].y + 2.0 / 3 * (p[0].y - p[1].y), p[1].x, p[1].y);
        break;
      }
      case kCGPathElementAddCurveToPoint: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case kCGPathElementCloseSubpath: cairo_close_path(cr); break;
    }
  }
}

void AppendRoundedRect(cairo_t* cr, const CGRect& rect, CGFloat radius) {
  if (radius <= 0) {
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    return;
  }
  AppendPath(cr, CGPath::pathWithRoundedRect(rect, radius));
}

// Cairo keeps a path's points in 24.8 fixed point: a point more than about 8 million
// device pixels away wraps around, and the shape comes out wrong or empty (a clip to the
// bounds of a long page's content view let nothing through, and the page drew blank). A
// rectangle is cut to the part that can show, the current clip widened by `margin`, so
// that the cut edges (and the rounding of corners within `margin` of them) stay unseen.
CGRect CutToClip(cairo_t* cr, const CGRect& rect, CGFloat margin) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const double left = std::max(rect.origin.x, x1 - margin), top = std::max(rect.origin.y, y1 - margin);
  const double right = std::min(rect.origin.x + rect.size.width, x2 + margin);
  const double bottom = std::min(rect.origin.y + rect.size.height, y2 + margin);
  if (!(right > left) || !(bottom > top)) return CGRectMake(x1, y1, 0, 0);  // nothing of it shows
  return CGRectMake(left, top, right - left, bottom - top);
}

// Three horizontal and three vertical passes of a box of 2h + 1 pixels over an A8
// surface: close to a Gaussian blur reaching 3h pixels.
void BoxBlur(cairo_surface_t* surface, int h) {
  if (h <= 0) return;
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  int longest = std::max(width, height);
  std::vector<uint8_t> line(static_cast<size_t>(longest));
  const int window = 2 * h + 1;
  auto blurLine = [&](uint8_t* first, int count, int step) {
    for (int pass = 0; pass < 3; pass++) {
      for (int i = 0; i < count; i++) line[size_t(i)] = first[size_t(i) * step];
      int sum = 0;
      for (int i = -h; i <= h; i++)
        if (i >= 0 && i < count) sum += line[size_t(i)];
      for (int i = 0; i < count; i++) {
        first[size_t(i) * step] = uint8_t((sum + window / 2) / window);
        int out = i - h, in = i + h + 1;
        if (out >= 0) sum -= line[size_t(out)];
        if (in < count) sum += line[size_t(in)];
      }
    }
  };
  for (int y = 0; y < height; y++) blurLine(data + size_t(y) * stride, width, 1);
  for (int x = 0; x < width; x++) blurLine(data + x, height, stride);
  cairo_surface_mark_dirty(surface);
}

// Paints the layer's shadow from `shape`, a group popped under the layer's user space
// whose alpha is the shape.
void PaintShadow(cairo_t* cr, cairo_pattern_t* shape, const CALayer* layer) {
  cairo_surface_t* group = nullptr;
  if (cairo_pattern_get_surface(shape, &group) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(group) != CAIRO_SURFACE_TYPE_IMAGE)
    return;
  cairo_surface_flush(group);
  double scale = CairoUserSpaceScale(cr);
  int h = int(std::ceil(layer->shadowRadius() * scale / 3));
  int margin = 3 * h + 1;
  int gw = cairo_image_surface_get_width(group), gh = cairo_image_surface_get_height(group);
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, gw + 2 * margin, gh + 2 * margin);
  if (cairo_surface_status(alpha) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(alpha);
    return;
  }
  // A group's surface carries the device offset of its first pixel: device point d is
  // its pixel d + offset.
  double dox = 0, doy = 0;
  cairo_surface_get_device_offset(group, &dox, &doy);
  cairo_t* copy = cairo_create(alpha);
  cairo_set_source_surface(copy, group, margin + dox, margin + doy);
  cairo_paint(copy);
  cairo_destroy(copy);
  BoxBlur(alpha, h);
  double ox = layer->shadowOffset().width, oy = layer->shadowOffset().height;
  cairo_user_to_device_distance(cr, &ox, &oy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  SetColor(cr, *layer->shadowColor(), layer->shadowOpacity());
  cairo_mask_surface(cr, alpha, -dox - margin + ox, -doy - margin + oy);
  cairo_restore(cr);
  cairo_surface_destroy(alpha);
}

// Set while a layer seen through a perspective is drawn flat as things move on the screen
// (a gallery's transition): its pictures are then sampled bilinearly. Shrunk with Cairo's
// good filter they went through pixman's generic convolution, pixel by pixel, nearly half of
// each frame of a new tab's transition; a moving, tilting card shows no difference, and the
// frame drawn at rest samples them as before.
bool g_movingProjection = false;

// Whether one pixel of the source, under the current user space, covers more than one
// device pixel along either axis.
bool IsMagnified(cairo_t* cr) {
  double ux = 1, uy = 0, vx = 0, vy = 1;
  cairo_user_to_device_distance(cr, &ux, &uy);
  cairo_user_to_device_distance(cr, &vx, &vy);
  return std::max(std::hypot(ux, uy), std::hypot(vx, vy)) > 1 + 1e-9;
}

void DrawImagePart(cairo_t* cr, cairo_surface_t* surface, const CGRect& source, const CGRect& target, const Color* tint,
                   bool nearestWhenMagnified) {
  if (!(target.size.width > 0) || !(target.size.height > 0) || !(source.size.width > 0) || !(source.size.height > 0))
    return;
  // A piece on whole pixels is sampled from a surface of just those pixels, so that
  // interpolation at its edges repeats its own edge instead of reaching the
  // neighbouring piece (a stretched middle would otherwise fade into the caps).
  // The whole picture is sampled from itself: its edges are the piece's edges already, and
  // Cairo copies a sub-surface it samples with a transform or padding, pixel by pixel, on
  // every paint (a gallery card's full-screen picture, three times the paint itself).
  CGRect piece = source;
  cairo_surface_t* part = nullptr;
  auto whole = [](CGFloat v) { return std::fabs(v - std::round(v)) < 1e-6; };
  const bool all = std::round(source.origin.x) == 0 && std::round(source.origin.y) == 0 &&
                   std::round(source.size.width) == cairo_image_surface_get_width(surface) &&
                   std::round(source.size.height) == cairo_image_surface_get_height(surface);
  if (!all && whole(source.origin.x) && whole(source.origin.y) && whole(source.size.width) &&
      whole(source.size.height)) {
    part = cairo_surface_create_for_rectangle(surface, std::round(source.origin.x), std::round(source.origin.y),
                                              std::round(source.size.width), std::round(source.size.height));
    piece.origin = CGPointZero;
  }
  cairo_save(cr);
  cairo_rectangle(cr, target.origin.x, target.origin.y, target.size.width, target.size.height);
  cairo_clip(cr);
  cairo_translate(cr, target.origin.x, target.origin.y);
  cairo_scale(cr, target.size.width / piece.size.width, target.size.height / piece.size.height);
  cairo_translate(cr, -piece.origin.x, -piece.origin.y);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part ? part : surface);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, nearestWhenMagnified && IsMagnified(cr) ? CAIRO_FILTER_NEAREST
                                    : g_movingProjection                    ? CAIRO_FILTER_BILINEAR
                                                                            : CAIRO_FILTER_GOOD);
  if (tint) {
    SetColor(cr, *tint);
    cairo_mask(cr, pattern);
  } else {
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
  }
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
  if (part) cairo_surface_destroy(part);
}

// Where contents of `size` points sit in the bounds under the gravity. The edge names
// assume y up, so "top" is the bounds' largest y.
CGRect GravityRect(const std::string& gravity, CGSize size, const CGRect& b) {
  CGFloat minX = b.origin.x, minY = b.origin.y;
  CGFloat maxX = minX + b.size.width, maxY = minY + b.size.height;
  CGFloat midX = minX + (b.size.width - size.width) / 2, midY = minY + (b.size.height - size.height) / 2;
  if (gravity == kCAGravityResizeAspect || gravity == kCAGravityResizeAspectFill) {
    if (!(size.width > 0) || !(size.height > 0)) return b;
    CGFloat sx = b.size.width / size.width, sy = b.size.height / size.height;
    CGFloat s = gravity == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    CGSize fit{size.width * s, size.height * s};
    return CGRectMake(minX + (b.size.width - fit.width) / 2, minY + (b.size.height - fit.height) / 2, fit.width,
                      fit.height);
  }
  struct Place {
    const char* name;
    int x, y;  // -1 min, 0 middle, 1 max (in y-down coordinates)
  };
  static constexpr Place kPlaces[] = {
      {kCAGravityCenter, 0, 0},   {kCAGravityTop, 0, 1},          {kCAGravityBottom, 0, -1},
      {kCAGravityLeft, -1, 0},    {kCAGravityRight, 1, 0},        {kCAGravityTopLeft, -1, 1},
      {kCAGravityTopRight, 1, 1}, {kCAGravityBottomLeft, -1, -1}, {kCAGravityBottomRight, 1, -1},
  };
  for (const Place& place : kPlaces) {
    if (gravity != place.name) continue;
    CGFloat x = place.x < 0 ? minX : place.x > 0 ? maxX - size.width : midX;
    CGFloat y = place.y < 0 ? minY : place.y > 0 ? maxY - size.height : midY;
    return CGRectMake(x, y, size.width, size.height);
  }
  return b;
}

// Splits a length into caps and a middle: the caps keep their size, shrunk in
// proportion when the target is shorter than both together.
void Slices(CGFloat sourceStart, CGFloat sourceMiddle, CGFloat sourceLength, CGFloat scale, CGFloat target,
            CGFloat source[4], CGFloat dest[4]) {
  CGFloat capA = sourceStart, capB = sourceLength - sourceStart - sourceMiddle;
  CGFloat a = capA / scale, b = capB / scale;
  if (a + b > target && a + b > 0) {
    CGFloat k = target / (a + b);
    a *= k;
    b *= k;
  }
  source[0] = 0;
  source[1] = capA;
  source[2] = capA + sourceMiddle;
  source[3] = sourceLength;
  dest[0] = 0;
  dest[1] = a;
  dest[2] = target - b;
  dest[3] = target;
}

// The part of the image the layer's contents rect names, in the image's pixels.
CGRect ContentsSource(const CALayer* layer, CGImageRef image) {
  const CGFloat w = CGFloat(CGImageGetWidth(image)), h = CGFloat(CGImageGetHeight(image));
  const CGRect& r = layer->contentsRect();
  return CGRectMake(r.origin.x * w, r.origin.y * h, r.size.width * w, r.size.height * h);
}

// Where that part is drawn in `bounds`: at the contents scale, placed by the gravity.
CGRect ContentsTarget(const CALayer* layer, const CGRect& source, const CGRect& bounds) {
  const CGFloat scale = layer->contentsScale();
  return GravityRect(layer->contentsGravity(), CGSize{source.size.width / scale, source.size.height / scale}, bounds);
}

void DrawContents(cairo_t* cr, const CALayer* layer, const CGRect& bounds) {
  CGImageRef image = layer->contents();
  cairo_surface_t* surface = CGImageGetCairoSurface(image);
  if (!surface) return;
  CGRect source = ContentsSource(layer, image);
  CGRect target = ContentsTarget(layer, source, bounds);
  const Color* tint = layer->contentsTint().get();
  const bool nearest = layer->magnificationFilter() == kCAFilterNearest;
  const CGRect& center = layer->contentsCenter();
  bool stretchesAll = center.origin.x <= 0 && center.origin.y <= 0 && center.size.width >= 1 && center.size.height >= 1;
  if (stretchesAll) {
    DrawImagePart(cr, surface, source, target, tint, nearest);
    return;
  }
  // Nine pieces: the corners keep their size, the edges stretch along one axis and the
  // middle along both. A middle of no width stretches the one pixel column there.
  CGFloat middleW = std::max<CGFloat>(center.size.width * source.size.width, 0);
  CGFloat middleH = std::max<CGFloat>(center.size.height * source.size.height, 0);
  CGFloat startX = std::clamp<CGFloat>(center.origin.x * source.size.width, 0, source.size.width);
  CGFloat startY = std::clamp<CGFloat>(center.origin.y * source.size.height, 0, source.size.height);
  if (middleW < 1) {
    startX = std::min(startX, source.size.width - 1);
    middleW = 1;
  }
  if (middleH < 1) {
    startY = std::min(startY, source.size.height - 1);
    middleH = 1;
  }
  middleW = std::min(middleW, source.size.width - startX);
  middleH = std::min(middleH, source.size.height - startY);
  const CGFloat scale = layer->contentsScale();
  CGFloat sx[4], dx[4], sy[4], dy[4];
  Slices(startX, middleW, source.size.width, scale, target.size.width, sx, dx);
  Slices(startY, middleH, source.size.height, scale, target.size.height, sy, dy);
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++) {
      CGRect s = CGRectMake(source.origin.x + sx[i], source.origin.y + sy[j], sx[i + 1] - sx[i], sy[j + 1] - sy[j]);
      CGRect d = CGRectMake(target.origin.x + dx[i], target.origin.y + dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
      DrawImagePart(cr, surface, s, d, tint, nearest);
    }
  }
}

// Strokes the part [start, end] of the path's length: the path is flattened into lines
// and the lines inside the part are stroked.
void StrokePart(cairo_t* cr, double start, double end) {
  cairo_path_t* flat = cairo_copy_path_flat(cr);
  cairo_new_path(cr);
  double total = 0;
  double lastX = 0, lastY = 0, firstX = 0, firstY = 0;
  auto walk = [&](auto visit) {
    lastX = lastY = firstX = firstY = 0;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
      const cairo_path_data_t* d = &flat->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          lastX = firstX = d[1].point.x;
          lastY = firstY = d[1].point.y;
          visit(lastX, lastY, lastX, lastY, true);
          break;
        case CAIRO_PATH_LINE_TO:
          visit(lastX, lastY, d[1].point.x, d[1].point.y, false);
          lastX = d[1].point.x;
          lastY = d[1].point.y;
          break;
        case CAIRO_PATH_CLOSE_PATH:
          visit(lastX, lastY, firstX, firstY, false);
          lastX = firstX;
          lastY = firstY;
          break;
        default: break;
      }
    }
  };
  walk([&](double x0, double y0, double x1, double y1, bool) { total += std::hypot(x1 - x0, y1 - y0); });
  double from = start * total, to = end * total, at = 0;
  bool drawing = false;
  walk([&](double x0, double y0, double x1, double y1, bool move) {
    if (move) {
      drawing = false;
      return;
    }
    double length = std::hypot(x1 - x0, y1 - y0);
    double a = std::max(from, at), b = std::min(to, at + length);
    if (length > 0 && a < b) {
      double ta = (a - at) / length, tb = (b - at) / length;
      double ax = x0 + (x1 - x0) * ta, ay = y0 + (y1 - y0) * ta;
      if (!drawing || a > at) cairo_move_to(cr, ax, ay);
      cairo_line_to(cr, x0 + (x1 - x0) * tb, y0 + (y1 - y0) * tb);
      drawing = b >= at + length;
    } else {
      drawing = false;
    }
    at += length;
  });
  cairo_path_destroy(flat);
  cairo_stroke(cr);
}

// The shape's looks from the model; its path and the stroked part as they are on screen.
void DrawShape(cairo_t* cr, const CAShapeLayer* shape, const CAShapeLayer* onScreen) {
  if (!onScreen->path()) return;
  const CGFloat start = onScreen->strokeStart(), end = onScreen->strokeEnd();
  cairo_save(cr);
  cairo_new_path(cr);
  AppendPath(cr, *onScreen->path());
  if (shape->fillColor()) {
    cairo_set_fill_rule(cr,
                        shape->fillRule() == kCAFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    SetColor(cr, *shape->fillColor());
    cairo_fill_preserve(cr);
  }
  if (shape->strokeColor() && shape->lineWidth() > 0 && start < end) {
    SetColor(cr, *shape->strokeColor());
    cairo_set_line_width(cr, shape->lineWidth());
    if (start <= 0 && end >= 1)
      cairo_stroke(cr);
    else
      StrokePart(cr, start, end);
  }
  cairo_new_path(cr);
  cairo_restore(cr);
}

void DrawGradient(cairo_t* cr, const CAGradientLayer* gradient, const CGRect& b) {
  const auto& colors = gradient->colors();
  if (colors.empty()) return;
  CGPoint s = gradient->startPoint(), e = gradient->endPoint();
  cairo_pattern_t* pattern =
      cairo_pattern_create_linear(b.origin.x + s.x * b.size.width, b.origin.y + s.y * b.size.height,
                                  b.origin.x + e.x * b.size.width, b.origin.y + e.y * b.size.height);
  const auto& locations = gradient->locations();
  bool given = locations.size() == colors.size();
  for (size_t i = 0; i < colors.size(); i++) {
    if (!colors[i]) continue;
    double at = given ? locations[i] : colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
    const Color& c = *colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, at, c.red(), c.green(), c.blue(), c.alpha());
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr);
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

void DrawLayer(CALayer* layer, const CALayer* onScreen, CGContextRef context);

// While a picture of what lies above a layer is drawn: nothing is painted until that
// layer's subtree has been passed (groups, clips and masks of its ancestors still apply
// to what follows).
struct AboveGate {
  const CALayer* layer = nullptr;
  bool open = true;
};
AboveGate* g_gate = nullptr;

bool Painting() { return !g_gate || g_gate->open; }

bool HasPerspective(const CATransform3D& m) { return m.m14 != 0 || m.m24 != 0 || m.m44 != 1; }

// The smallest box, along the axes, that holds the points added.
struct Box {
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  void add(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

// What the layer itself may draw beyond its bounds (its drawing is clipped to them): its
// contents placed by a gravity larger than the bounds, and a shape's path with room for its
// stroke (Cairo's mitred joins reach up to five line widths out).
void AddOverflow(const CALayer* layer, const CALayer* p, Box* box) {
  const CGRect& b = p->bounds();
  if (CGImageRef image = layer->contents()) {
    const CGRect placed = ContentsTarget(layer, ContentsSource(layer, image), b);
    box->add(placed.origin.x, placed.origin.y);
    box->add(CGRectGetMaxX(placed), CGRectGetMaxY(placed));
  }
  const auto* shape = dynamic_cast<const CAShapeLayer*>(layer);
  if (!shape) return;
  const auto* onScreen = dynamic_cast<const CAShapeLayer*>(p);
  const std::shared_ptr<const CGPath>& path = (onScreen ? onScreen : shape)->path();
  if (!path || path->isEmpty()) return;
  const CGRect r = path->boundingBox();
  const CGFloat reach = shape->strokeColor() ? 5 * std::max<CGFloat>(shape->lineWidth(), 0) + 1 : 1;
  box->add(r.origin.x - reach, r.origin.y - reach);
  box->add(CGRectGetMaxX(r) + reach, CGRectGetMaxY(r) + reach);
}

// The rectangle, in the layer's coordinates, that the layer and its subtree draw into:
// its bounds and what it draws beyond them, the boxes of its visible sublayers' pictures
// (unless it clips them) and room for its shadow.
CGRect DrawnExtent(const CALayer* layer, const CALayer* p) {
  const CGRect& b = p->bounds();
  Box box;
  box.add(b.origin.x, b.origin.y);
  box.add(CGRectGetMaxX(b), CGRectGetMaxY(b));
  if (!p->masksToBounds()) AddOverflow(layer, p, &box);
  if (!p->masksToBounds()) {
    for (const auto& sub : layer->sublayers()) {
      const CALayer* q = OnScreen(sub.get());
      if (q->isHidden() || q->opacity() < kInvisibleOpacity) continue;
      CGRect inner = DrawnExtent(sub.get(), q);
      CATransform3D m = ToSuperlayer(q, p);
      CGFloat x2 = CGRectGetMaxX(inner), y2 = CGRectGetMaxY(inner);
      const CGPoint corners[4] = {inner.origin, {x2, inner.origin.y}, {inner.origin.x, y2}, {x2, y2}};
      for (const CGPoint& corner : corners) {
        CGPoint seen;
        if (Project(m, corner, &seen)) box.add(seen.x, seen.y);
      }
    }
  }
  CGRect extent = CGRectMake(box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY);
  if (layer->shadowOpacity() > 0) {
    // The shadow of a path of its own is that path's, wherever it lies.
    CGRect cast = extent;
    if (const auto& path = layer->shadowPath(); path && !path->isEmpty()) cast = path->boundingBox();
    CGFloat reach = 3 * layer->shadowRadius() +
                    std::max(std::fabs(layer->shadowOffset().width), std::fabs(layer->shadowOffset().height));
    cast = CGRectInset(cast, -reach, -reach);
    box.add(cast.origin.x, cast.origin.y);
    box.add(CGRectGetMaxX(cast), CGRectGetMaxY(cast));
    extent = CGRectMake(box.minX, box.minY, box.maxX - box.minX, box.maxY - box.minY);
  }
  return extent;
}

// Blends two premultiplied pixels channel by channel, b weighing w/256 (w from 0 to 256),
// rounded: two channels at a time in the halves of one word, so that a pixel costs a few
// multiplications and no conversion to floating point.
[[gnu::always_inline]] inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
  return rb | ag;
}

// The premultiplied pixel of the picture at (x, y) (pixel centres at half-integers),
// blended from its four neighbours, the edge pixels continuing outward; beyond the edge it
// fades out over one pixel, which smooths the outline of what is drawn. Weights are kept
// to 1/256: a pixel wholly inside a flat area keeps its colour exactly.
inline uint32_t Sample(const uint8_t* data, int width, int height, int stride, double x, double y) {
  const double cx = std::min(x, width - x) + 0.5, cy = std::min(y, height - y) + 0.5;
  if (!(cx > 0) || !(cy > 0)) return 0;
  const double coverage = std::min(cx, 1.0) * std::min(cy, 1.0);
  x = std::clamp(x, 0.5, width - 0.5) - 0.5;
  y = std::clamp(y, 0.5, height - 0.5) - 0.5;
  const int x0 = std::min(int(x), width - 1), y0 = std::min(int(y), height - 1);
  const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
  const uint32_t wx = uint32_t((x - x0) * 256 + 0.5), wy = uint32_t((y - y0) * 256 + 0.5);
  const uint32_t* top = reinterpret_cast<const uint32_t*>(data + size_t(y0) * size_t(stride));
  const uint32_t* bottom = reinterpret_cast<const uint32_t*>(data + size_t(y1) * size_t(stride));
  const uint32_t blended = Lerp(Lerp(top[x0], top[x1], wx), Lerp(bottom[x0], bottom[x1], wx), wy);
  return coverage >= 1 ? blended : Lerp(0, blended, uint32_t(coverage * 256 + 0.5));
}

// The two pixel buffers of one projection (the flat picture, zeroed, and the target, as it
// was), kept for the next frame's. A projection may hold projected layers in its subtree:
// each depth of nesting has its own pair. A buffer far larger than asked shrinks.
class ProjectionScratch {
 public:
  ProjectionScratch() : depth_(g_depth++) {
    if (Pool().size() <= depth_) Pool().resize(depth_ + 1);
  }
  ~ProjectionScratch() { g_depth--; }
  ProjectionScratch(const ProjectionScratch&) = delete;
  ProjectionScratch& operator=(const ProjectionScratch&) = delete;

  // Null when memory runs out.
  uint8_t* flat(size_t bytes) {
    uint8_t* data = Fit(Pool()[depth_].flat, bytes);
    if (data) std::memset(data, 0, bytes);
    return data;
  }
  uint8_t* target(size_t bytes) { return Fit(Pool()[depth_].target, bytes); }

 private:
  struct Buffers {
    std::vector<uint32_t> flat, target;
  };
  static std::vector<Buffers>& Pool() {
    static auto* pool = new std::vector<Buffers>;
    return *pool;
  }
  static uint8_t* Fit(std::vector<uint32_t>& buffer, size_t bytes) {
    const size_t words = (bytes + 3) / 4;
    try {
      if (buffer.size() < words || buffer.size() > 4 * words + 4096) std::vector<uint32_t>(words).swap(buffer);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return reinterpret_cast<uint8_t*>(buffer.data());
  }

  static inline size_t g_depth = 0;
  size_t depth_;
};

// Where a projected layer is drawn: the extent of its drawing on its own plane, the flat
// picture of that extent (its size in pixels and pixels per point along each axis), and
// the box of target pixels, in device space, that may show it.
struct ProjectionPlan {
  CGRect extent;
  int flatWidth = 0, flatHeight = 0;
  double kx = 0, ky = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The plan of the layer's projection through `m` under the context's matrix `ctm`; false
// when nothing of it would be seen (nothing drawn, a corner behind the eye, a box outside
// the clip).
bool PlanProjection(CALayer* layer, const CALayer* p, const CATransform3D& m, cairo_t* cr, const cairo_matrix_t& ctm,
                    ProjectionPlan* plan) {
  const CGRect extent = DrawnExtent(layer, p);
  if (!(extent.size.width > 0) || !(extent.size.height > 0)) return false;
  // Where the extent's corners are seen, in device pixels.
  const CGFloat ex2 = CGRectGetMaxX(extent), ey2 = CGRectGetMaxY(extent);
  const CGPoint corners[4] = {extent.origin, {ex2, extent.origin.y}, {ex2, ey2}, {extent.origin.x, ey2}};
  CGPoint device[4];
  for (int i = 0; i < 4; i++) {
    CGPoint seen;
    if (!Project(m, corners[i], &seen)) return false;
    device[i] = {ctm.xx * seen.x + ctm.xy * seen.y + ctm.x0, ctm.yx * seen.x + ctm.yy * seen.y + ctm.y0};
  }
  // The flat picture has as many pixels per point as the projection stretches a point
  // the most, which it does at a corner (nearest the eye); it fits the extent exactly.
  double density = 0;
  for (const CGPoint& corner : corners) {
    CGPoint at, right, down;
    const double step = 1e-3 * std::max(extent.size.width, extent.size.height);
    if (!Project(m, corner, &at) || !Project(m, {corner.x + step, corner.y}, &right) ||
        !Project(m, {corner.x, corner.y + step}, &down))
      return false;
    auto stretch = [&ctm, step](CGPoint a, CGPoint b) {
      const double dx = b.x - a.x, dy = b.y - a.y;
      return std::hypot(ctm.xx * dx + ctm.xy * dy, ctm.yx * dx + ctm.yy * dy) / step;
    };
    density = std::max({density, stretch(at, right), stretch(at, down)});
  }
  constexpr double kMaxSide = 4096;
  density = std::min({density, kMaxSide / extent.size.width, kMaxSide / extent.size.height});
  plan->extent = extent;
  plan->flatWidth = int(std::ceil(extent.size.width * density));
  plan->flatHeight = int(std::ceil(extent.size.height * density));
  if (plan->flatWidth <= 0 || plan->flatHeight <= 0) return false;
  plan->kx = plan->flatWidth / extent.size.width;
  plan->ky = plan->flatHeight / extent.size.height;
  // The target pixels: the box of the seen corners within the clip.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  Box seen, clip;
  for (const CGPoint& d : device) seen.add(d.x, d.y);
  for (double x : {cx1, cx2})
    for (double y : {cy1, cy2}) {
      double dx = x, dy = y;
      cairo_user_to_device(cr, &dx, &dy);
      clip.add(dx, dy);
    }
  plan->x0 = int(std::floor(std::max(seen.minX, clip.minX)));
  plan->x1 = int(std::ceil(std::min(seen.maxX, clip.maxX)));
  plan->y0 = int(std::floor(std::max(seen.minY, clip.minY)));
  plan->y1 = int(std::ceil(std::min(seen.maxY, clip.maxY)));
  return plan->x1 > plan->x0 && plan->y1 > plan->y0;
}

// The pixels of a flat picture that hold anything (alpha or colour), [x0, x1) x [y0, y1):
// a card seen through a perspective is mostly clear around its scaled-down picture, and
// only the target pixels that can show the ink need un-projecting.
struct InkBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

InkBox FindInk(const uint8_t* pixels, int width, int height, int stride) {
  InkBox ink{width, height, 0, 0};
  for (int y = 0; y < height; y++) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(stride));
    int first = 0;
    while (first < width && row[first] == 0) first++;
    if (first == width) continue;
    int last = width - 1;
    while (row[last] == 0) last--;
    ink.x0 = std::min(ink.x0, first);
    ink.x1 = std::max(ink.x1, last + 1);
    if (ink.y1 == 0) ink.y0 = y;
    ink.y1 = y + 1;
  }
  return ink;
}

// Runs `rows` over the rows [0, count) of a picture `width` pixels wide: the later half on
// the drawing's helper thread while the calling thread does the earlier half, when there
// are enough pixels to be worth handing over (un-projecting a full-screen card is most of a
// transition's frame); all on the calling thread when the helper cannot be had. Returns
// once every row is done. `rows` must only write rows of its own range.
void SplitRows(int count, int width, const std::function<void(int from, int to)>& rows) {
  constexpr long kSplitPixels = 8192;
  static const std::shared_ptr<DispatchQueue>* helper = [] {
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("renderer.rows");
    // Kept for the whole process, as the drawing is.
    return queue ? new std::shared_ptr<DispatchQueue>(std::move(queue)) : nullptr;
  }();
  if (!helper || count < 2 || long(count) * width < kSplitPixels) {
    rows(0, count);
    return;
  }
  const int half = count / 2;
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  (*helper)->async([&] {
    rows(half, count);
    // Told under the lock: the caller cannot return, and take the lock and the condition
    // with it, before this is over.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    changed.notify_one();
  });
  rows(0, half);
  std::unique_lock<std::mutex> wait(lock);
  changed.wait(wait, [&done] { return done; });
}

// Fills the plan's box of target pixels (`out`, rows `outStride` bytes apart) with what the
// projection shows of the flat picture (`pixels`, rows `stride` bytes apart): every pixel
// is un-projected onto the layer's plane and blended from the picture's four nearest
// pixels; a pixel that shows nothing of it is cleared, and so is one whose point lies
// beyond the reach of the ink (whose four neighbours are all clear). False, nothing
// written, when the projection or the context's matrix cannot be inverted.
bool Unproject(const CATransform3D& m, const cairo_matrix_t& ctm, const ProjectionPlan& plan, const InkBox& ink,
               const uint8_t* pixels, int stride, uint8_t* out, int outStride) {
  // Device to the superlayer's user space (the inverse of the CTM), then onto the
  // layer's plane through the inverse of the projection's plane-to-plane map.
  const double det = ctm.xx * ctm.yy - ctm.xy * ctm.yx;
  const double h[3][3] = {{m.m11, m.m12, m.m14}, {m.m21, m.m22, m.m24}, {m.m41, m.m42, m.m44}};
  double inv[3][3];
  const double hdet = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) -
                      h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
                      h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  if (det == 0 || hdet == 0 || !std::isfinite(hdet)) return false;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (h[r1][c1] * h[r2][c2] - h[r1][c2] * h[r2][c1]) / hdet;
    }
  const CGRect& extent = plan.extent;
  const double kx = plan.kx, ky = plan.ky;
  const int flatWidth = plan.flatWidth, flatHeight = plan.flatHeight;
  const int x0 = plan.x0, y0 = plan.y0, x1 = plan.x1, y1 = plan.y1;
  // Along a row of the target every step is the same step of the homogeneous point on
  // the layer's plane: its coordinates in the flat picture's pixels (X, Y), its weight
  // (W) and which side of the eye it lies (V) are linear in the column, so a pixel
  // costs one division.
  struct Linear {
    double at0, step;
    double at(int i) const { return at0 + step * i; }
  };
  auto plane = [&](double ux, double uy) {
    const double px = ux * inv[0][0] + uy * inv[1][0] + inv[2][0];
    const double py = ux * inv[0][1] + uy * inv[1][1] + inv[2][1];
    const double pw = ux * inv[0][2] + uy * inv[1][2] + inv[2][2];
    struct {
      double x, y, w, v;
    } h{(px - extent.origin.x * pw) * kx, (py - extent.origin.y * pw) * ky, pw, px * m.m14 + py * m.m24 + pw * m.m44};
    return h;
  };
  const double width = flatWidth, height = flatHeight;
  // Where a point can show anything: within half a pixel of the picture (beyond it nothing
  // is seen), and short of a whole pixel beyond the ink (farther out every neighbour a
  // point is blended from is clear).
  const double left = std::max(-0.5, ink.x0 - 1.0), right = std::min(width + 0.5, ink.x1 + 1.0);
  const double top = std::max(-0.5, ink.y0 - 1.0), bottom = std::min(height + 0.5, ink.y1 + 1.0);
  auto rows = [&](int firstRow, int endRow) {
    for (int j = firstRow; j < endRow; j++) {
      uint32_t* row = reinterpret_cast<uint32_t*>(out + size_t(j) * size_t(outStride));
      const double dx = x0 + 0.5 - ctm.x0, dy = y0 + j + 0.5 - ctm.y0;
      const double ux = (ctm.yy * dx - ctm.xy * dy) / det, uy = (ctm.xx * dy - ctm.yx * dx) / det;
      const auto first = plane(ux, uy), next = plane(ux + ctm.yy / det, uy - ctm.yx / det);
      const Linear X{first.x, next.x - first.x}, Y{first.y, next.y - first.y};
      const Linear W{first.w, next.w - first.w}, V{first.v, next.v - first.v};
      // The columns where the point can be seen, when the whole row lies in front of the
      // eye's plane: each condition (W > 0, V > 0, X and Y within half a pixel of the
      // picture) is linear in the column, and holds on one side of where it changes sign.
      // Kept a column wider on each side: every column is still tested below.
      const int n = x1 - x0;
      int from = 0, to = n;
      if (W.at0 > 0 && W.at(n - 1) > 0) {
        auto keep = [&from, &to](double a, double b) {  // the columns where a + b·i > 0
          if (b == 0) {
            if (!(a > 0)) to = from;
            return;
          }
          const double root = std::clamp(-a / b, -1e9, 1e9);
          if (b > 0)
            from = std::max(from, int(std::floor(root)) - 1);
          else
            to = std::min(to, int(std::ceil(root)) + 2);
        };
        keep(V.at0, V.step);
        keep(X.at0 - left * W.at0, X.step - left * W.step);
        keep(right * W.at0 - X.at0, right * W.step - X.step);
        keep(Y.at0 - top * W.at0, Y.step - top * W.step);
        keep(bottom * W.at0 - Y.at0, bottom * W.step - Y.step);
        from = std::clamp(from, 0, n);
        to = std::clamp(to, from, n);
      }
      std::fill(row, row + from, 0u);
      std::fill(row + to, row + n, 0u);
      for (int i = from; i < to; i++) {
        row[i] = 0;
        const double w = W.at(i), v = V.at(i);
        // Only points in front of the eye are seen.
        if (!(w > 0 ? v > 0 : w < 0 && v < 0)) continue;
        const double r = 1 / w;
        const double fx = X.at(i) * r, fy = Y.at(i) * r;
        // Beyond half a pixel outside the picture nothing of it is seen (NaN neither), nor a
        // pixel beyond the ink.
        if (!(fx > left && fx < right && fy > top && fy < bottom)) continue;
        const double sx = fx - 0.5, sy = fy - 0.5;
        if (sx >= 0 && sy >= 0 && sx <= width - 1 && sy <= height - 1) {
          // Wholly inside (most of a card): the four neighbours in 1/256 of a pixel.
          const int px = int(sx * 256 + 0.5), py = int(sy * 256 + 0.5);
          const int ix = px >> 8, iy = py >> 8;
          const int ix1 = std::min(ix + 1, flatWidth - 1), iy1 = std::min(iy + 1, flatHeight - 1);
          const uint32_t* top = reinterpret_cast<const uint32_t*>(pixels + size_t(iy) * size_t(stride));
          const uint32_t* bottom = reinterpret_cast<const uint32_t*>(pixels + size_t(iy1) * size_t(stride));
          const uint32_t wx = uint32_t(px & 255), wy = uint32_t(py & 255);
          row[i] = Lerp(Lerp(top[ix], top[ix1], wx), Lerp(bottom[ix], bottom[ix1], wx), wy);
        } else {
          row[i] = Sample(pixels, flatWidth, flatHeight, stride, fx, fy);
        }
      }
    }
  };
  SplitRows(y1 - y0, x1 - x0, rows);
  return true;
}

// Narrows the plan's box of target pixels to those that can show the ink: the box of where
// the ink's pixels, and the one around them a point is blended from, are seen. False when
// none of them is.
bool NarrowToInk(const CATransform3D& m, const cairo_matrix_t& ctm, const InkBox& ink, ProjectionPlan* plan) {
  Box seen;
  for (int x : {ink.x0 - 1, ink.x1 + 1})
    for (int y : {ink.y0 - 1, ink.y1 + 1}) {
      CGPoint at;
      // The margin may reach behind the eye where the picture's edge does not: the plan's
      // box stands.
      if (!Project(m, {plan->extent.origin.x + x / plan->kx, plan->extent.origin.y + y / plan->ky}, &at)) return true;
      seen.add(ctm.xx * at.x + ctm.xy * at.y + ctm.x0, ctm.yx * at.x + ctm.yy * at.y + ctm.y0);
    }
  // A pixel shows a point only when its centre falls within the box; one more each side
  // for the rounding.
  plan->x0 = std::max(plan->x0, int(std::floor(seen.minX)) - 1);
  plan->y0 = std::max(plan->y0, int(std::floor(seen.minY)) - 1);
  plan->x1 = std::min(plan->x1, int(std::ceil(seen.maxX)) + 1);
  plan->y1 = std::min(plan->y1, int(std::ceil(seen.maxY)) + 1);
  return plan->x1 > plan->x0 && plan->y1 > plan->y0;
}

// Draws a layer placed by a perspective exactly as the eye sees it: the layer and its
// subtree are drawn flat into a picture of the layer's plane, and every pixel of the
// target takes the point of that picture the projection shows there (un-projected as hit
// testing un-projects a tap), blended from the picture's four nearest pixels. A layer
// whose drawing reaches behind the eye is not drawn.
void DrawProjected(CALayer* layer, const CALayer* p, const CATransform3D& m, CGContextRef context) {
  cairo_t* cr = CGContextGetCairo(context);
  if (!cr) return;
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  ProjectionPlan plan;
  if (!PlanProjection(layer, p, m, cr, ctm, &plan)) return;

  // The pictures live in buffers kept from frame to frame: fresh ones of this size were
  // faulted in page by page every frame, which cost more than drawing into them.
  ProjectionScratch scratch;
  const size_t flatStride = size_t(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, plan.flatWidth));
  uint8_t* flatPixels = scratch.flat(flatStride * size_t(plan.flatHeight));
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef flat = flatPixels ? CGBitmapContextCreate(flatPixels, size_t(plan.flatWidth), size_t(plan.flatHeight),
                                                         8, flatStride, space,
                                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little)
                                 : nullptr;
  CGColorSpaceRelease(space);
  if (!flat) return;
  // Row 0 of the picture is the extent's top edge.
  CGContextTranslateCTM(flat, 0, CGFloat(plan.flatHeight));
  CGContextScaleCTM(flat, plan.kx, -plan.ky);
  CGContextTranslateCTM(flat, -plan.extent.origin.x, -plan.extent.origin.y);
  const bool outerMoving = g_movingProjection;
  g_movingProjection = !FrameClock::shared().isAtRest();
  DrawLayer(layer, p, flat);
  g_movingProjection = outerMoving;
  CGContextFlush(flat);
  const uint8_t* pixels = static_cast<const uint8_t*>(CGBitmapContextGetData(flat));
  const int stride = int(CGBitmapContextGetBytesPerRow(flat));
  const InkBox ink = pixels ? FindInk(pixels, plan.flatWidth, plan.flatHeight, stride) : InkBox{};
  if (ink.empty() || !NarrowToInk(m, ctm, ink, &plan)) {
    CGContextRelease(flat);
    return;
  }

  // Every pixel of the target is written by Unproject: its buffer needs no clearing.
  const int targetWidth = plan.x1 - plan.x0, targetHeight = plan.y1 - plan.y0;
  const int targetStride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, targetWidth);
  uint8_t* targetPixels = scratch.target(size_t(targetStride) * size_t(targetHeight));
  cairo_surface_t* target =
      targetPixels
          ? cairo_image_surface_create_for_data(targetPixels, CAIRO_FORMAT_ARGB32, targetWidth, targetHeight, targetStride)
          : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
  if (pixels && targetPixels && cairo_surface_status(target) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(target);
    if (Unproject(m, ctm, plan, ink, pixels, stride, cairo_image_surface_get_data(target),
                  cairo_image_surface_get_stride(target))) {
      cairo_surface_mark_dirty(target);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_set_source_surface(cr, target, plan.x0, plan.y0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
  }
  cairo_surface_destroy(target);
  CGContextRelease(flat);
}

// Draws a sublayer (or a mask) placed in the current user space, its superlayer's.
void DrawPlaced(CALayer* layer, const CALayer* superOnScreen, CGContextRef context) {
  const CALayer* p = OnScreen(layer);
  if (p->isHidden() || p->opacity() < kInvisibleOpacity) return;
  const CATransform3D m = ToSuperlayer(p, superOnScreen);
  if (HasPerspective(m)) {
    DrawProjected(layer, p, m, context);
    return;
  }
  CGContextSaveGState(context);
  CGContextConcatCTM(context, CATransform3DGetAffineTransform(m));
  DrawLayer(layer, p, context);
  CGContextRestoreGState(context);
}

// Fills the current path with the pattern colour's image repeated from the bounds' origin,
// one image pixel per 1/scale point.
void FillWithPattern(cairo_t* cr, const Color& color, const CGRect& bounds) {
  const Image& image = *color.patternImage();
  cairo_surface_t* surface = CGImageGetCairoSurface(image.CGImage());
  if (!surface || !(image.scale() > 0)) {
    cairo_new_path(cr);
    return;
  }
  cairo_save(cr);
  cairo_clip(cr);
  cairo_translate(cr, bounds.origin.x, bounds.origin.y);
  cairo_scale(cr, 1 / image.scale(), 1 / image.scale());
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_set_source(cr, pattern);
  cairo_paint_with_alpha(cr, color.alpha());
  cairo_pattern_destroy(pattern);
  cairo_restore(cr);
}

// Everything the layer draws but its shadow, mask and opacity.
void DrawBody(CALayer* layer, const CALayer* p, CGContextRef context) {
  cairo_t* cr = CGContextGetCairo(context);
  if (!cr) return;
  const CGRect& b = p->bounds();
  CGFloat radius = std::min({layer->cornerRadius(), b.size.width / 2, b.size.height / 2});
  radius = std::max<CGFloat>(radius, 0);
  CGFloat borderWidth = std::min({layer->borderWidth(), b.size.width / 2, b.size.height / 2});
  // The bounds as paths take them: the rounding and the border stay whole where they show.
  const CGFloat margin = radius + std::max<CGFloat>(borderWidth, 0) + 1;
  CGContextSaveGState(context);
  cr = CGContextGetCairo(context);
  if (p->masksToBounds()) {
    AppendRoundedRect(cr, CutToClip(cr, b, margin), radius);
    cairo_clip(cr);
  }
  bool painting = Painting();
  if (const auto& background = layer->backgroundColor(); painting && background && background->alpha() > 0) {
    AppendRoundedRect(cr, CutToClip(cr, b, margin), radius);
    if (background->patternImage()) {
      FillWithPattern(cr, *background, b);
    } else {
      SetColor(cr, *background);
      cairo_fill(cr);
    }
  }
  if (painting) {
    DrawContents(cr, layer, b);
    if (auto* shape = dynamic_cast<const CAShapeLayer*>(layer)) {
      auto* onScreen = dynamic_cast<const CAShapeLayer*>(p);
      DrawShape(cr, shape, onScreen ? onScreen : shape);
    }
    if (auto* gradient = dynamic_cast<const CAGradientLayer*>(layer)) DrawGradient(cr, gradient, b);

    CGContextSaveGState(context);
    CGContextClipToRect(context, CutToClip(cr, b, margin));
    layer->drawInContext(context);
    CGContextRestoreGState(context);
  }

  for (const auto& sub : layer->sublayers()) DrawPlaced(sub.get(), p, context);
  CGContextRestoreGState(context);

  CGFloat width = borderWidth;
  if (Painting() && width > 0 && layer->borderColor() && (cr = CGContextGetCairo(context))) {
    cairo_save(cr);
    cairo_new_path(cr);
    AppendRoundedRect(cr, CutToClip(cr, b, margin), radius);
    AppendRoundedRect(cr,
                      CutToClip(cr,
                                CGRectMake(b.origin.x + width, b.origin.y + width, b.size.width - 2 * width,
                                           b.size.height - 2 * width),
                                margin),
                      std::max<CGFloat>(radius - width, 0));
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    SetColor(cr, *layer->borderColor());
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// Narrows the clip to the device pixels that hold the rectangle (in user space), whole
// pixels, so that the clip stays a plain region.
void ClipToPixelsOf(cairo_t* cr, const CGRect& rect) {
  if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
      !std::isfinite(rect.size.height))
    return;
  Box device;
  for (double x : {rect.origin.x, CGRectGetMaxX(rect)})
    for (double y : {rect.origin.y, CGRectGetMaxY(rect)}) {
      double dx = x, dy = y;
      cairo_user_to_device(cr, &dx, &dy);
      device.add(dx, dy);
    }
  // Within Cairo's fixed-point range; the clip takes the rest away anyway.
  constexpr double kFar = 1 << 22;
  const double x0 = std::floor(std::clamp(device.minX, -kFar, kFar));
  const double y0 = std::floor(std::clamp(device.minY, -kFar, kFar));
  const double x1 = std::ceil(std::clamp(device.maxX, -kFar, kFar));
  const double y1 = std::ceil(std::clamp(device.maxY, -kFar, kFar));
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x0, y0, std::max(x1 - x0, 0.0), std::max(y1 - y0, 0.0));
  cairo_clip(cr);
  cairo_set_matrix(cr, &matrix);
}

void DrawLayer(CALayer* layer, const CALayer* p, CGContextRef context) {
  cairo_t* cr = CGContextGetCairo(context);
  if (!cr) return;
  bool fade = p->opacity() < 1;
  bool masked = layer->mask() != nullptr;
  bool shadow = Painting() && layer->shadowOpacity() > 0 && layer->shadowColor() && layer->shadowColor()->alpha() > 0;
  // A group is as large as the clip: left to the clip, every faded, masked or shadowed layer
  // (a dimmed toolbar button, a fading bar) cleared, filled and blended a picture of the
  // whole screen in every frame.
  const bool grouped = fade || masked || shadow;
  if (grouped) {
    cairo_save(cr);
    ClipToPixelsOf(cr, DrawnExtent(layer, p));
  }
  if (fade) cairo_push_group(cr);
  if (masked) cairo_push_group(cr);
  if (shadow) {
    cairo_save(cr);
    if (p->masksToBounds()) {
      const CGRect& b = p->bounds();
      AppendRoundedRect(cr, b, std::min({layer->cornerRadius(), b.size.width / 2, b.size.height / 2}));
      cairo_clip(cr);
    }
    if (const auto& path = layer->shadowPath()) {
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      AppendPath(cr, *path);
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
      cairo_fill(cr);
      cairo_pattern_t* shape = cairo_pop_group(cr);
      PaintShadow(cr, shape, layer);
      cairo_pattern_destroy(shape);
      DrawBody(layer, p, context);
    } else {
      cairo_push_group(cr);
      DrawBody(layer, p, context);
      cr = CGContextGetCairo(context);
      cairo_pattern_t* body = cairo_pop_group(cr);
      PaintShadow(cr, body, layer);
      cairo_set_source(cr, body);
      cairo_paint(cr);
      cairo_pattern_destroy(body);
    }
    cr = CGContextGetCairo(context);
    cairo_restore(cr);
  } else {
    DrawBody(layer, p, context);
  }
  cr = CGContextGetCairo(context);
  if (masked) {
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_push_group(cr);
    DrawPlaced(layer->mask().get(), nullptr, context);
    cr = CGContextGetCairo(context);
    cairo_pattern_t* mask = cairo_pop_group(cr);
    cairo_set_source(cr, content);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_pattern_destroy(content);
  }
  if (fade) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, p->opacity());
  }
  if (grouped) cairo_restore(cr);
  if (g_gate && layer == g_gate->layer) g_gate->open = true;
}

}  // namespace

void Renderer::renderLayer(CALayer* layer, CGContextRef context) {
  if (!layer || !context) return;
  const CALayer* p = OnScreen(layer);
  if (p->isHidden() || p->opacity() < kInvisibleOpacity) return;
  CGContextSaveGState(context);
  DrawLayer(layer, p, context);
  CGContextRestoreGState(context);
  CGContextFlush(context);
}

void Renderer::renderWindow(Window* window, CGContextRef context) {
  if (!window || !context) return;
  DrawPlaced(window->layer().get(), nullptr, context);
  CGContextFlush(context);
}

namespace {

// The application's windows drawn into a new image of the screen; `above` set: only what
// lies above that layer, over transparency.
uint64_t g_screenImages = 0;

CGImageRef ScreenImage(CGFloat scale, const CALayer* above) {
  Application* app = Application::shared();
  if (!app) return nullptr;
  g_screenImages++;
  NoteScreenDrawn();
  if (!(scale > 0)) scale = Screen::mainScreen()->scale();
  CGRect screen = Screen::mainScreen()->bounds();
  size_t width = size_t(std::lround(screen.size.width * scale));
  size_t height = size_t(std::lround(screen.size.height * scale));
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(
      nullptr, width, height, 8, 0, space,
      (above ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst) | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  if (!context) return nullptr;
  // A screen shows black where no window draws; the bitmap starts at zero.
  CGContextTranslateCTM(context, 0, CGFloat(height));
  CGContextScaleCTM(context, scale, -scale);
  // What is drawn is laid out, as the screen shows it after the frame's layout.
  for (Window* window : app->windows()) window->layoutIfNeeded();
  // A draw of a view may run the main loop (a page's picture is awaited), and a nested
  // picture of the screen with it.
  AboveGate gate{above, above == nullptr};
  AboveGate* outer = g_gate;
  g_gate = above ? &gate : nullptr;
  // Nor does a nested picture take the sampling of the projection it interrupted.
  const bool outerMoving = g_movingProjection;
  g_movingProjection = false;
  for (Window* window : app->windows()) {
    Renderer::renderWindow(window, context);
    window->clearNeedsRedraw();
  }
  g_gate = outer;
  g_movingProjection = outerMoving;
  // The picture takes the bitmap it was drawn into: a copy cleared, faulted in and filled a
  // second screen's worth of memory in every frame the window painted, the first one too.
  return CGBitmapContextReleaseIntoImage(context);
}

}  // namespace

CGImageRef Renderer::createScreenImage(CGFloat scale) { return ScreenImage(scale, nullptr); }

uint64_t Renderer::screenImagesDrawn() { return g_screenImages; }

CGImageRef Renderer::createScreenImageAbove(const CALayer* layer, CGFloat scale) {
  return layer ? ScreenImage(scale, layer) : nullptr;
}

namespace {

// The screen's picture turned to stand as the interface stands, as the person holding the
// device sees it (the screen itself stays portrait and the interface turns within it).
// Takes the image; null when memory runs out.
CGImageRef UprightScreenImage(CGImageRef screen) {
  Application* app = Application::shared();
  InterfaceOrientation orientation = app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
  if (orientation == InterfaceOrientation::Portrait) return screen;
  CGFloat w = CGFloat(CGImageGetWidth(screen)), h = CGFloat(CGImageGetHeight(screen));
  bool landscape = orientation != InterfaceOrientation::PortraitUpsideDown;
  size_t width = size_t(landscape ? h : w), height = size_t(landscape ? w : h);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space,
                                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
  CGColorSpaceRelease(space);
  if (!context) {
    CGImageRelease(screen);
    return nullptr;
  }
  // In the context's own coordinates (y up, in pixels): the interface's top edge, which a
  // quarter turn puts on a side of the screen (the left one for a left turn), goes back
  // to the top.
  switch (orientation) {
    case InterfaceOrientation::LandscapeLeft:
      CGContextConcatCTM(context, CGAffineTransformMake(0, -1, 1, 0, 0, w));
      break;
    case InterfaceOrientation::LandscapeRight:
      CGContextConcatCTM(context, CGAffineTransformMake(0, 1, -1, 0, h, 0));
      break;
    default: CGContextConcatCTM(context, CGAffineTransformMake(-1, 0, 0, -1, w, h)); break;
  }
  CGContextDrawImage(context, CGRectMake(0, 0, w, h), screen);
  CGImageRelease(screen);
  CGImageRef upright = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  return upright;
}

}  // namespace

std::string Renderer::writeScreenshot(const std::string& path) {
  CGImageRef screen = createScreenImage();
  if (screen) screen = UprightScreenImage(screen);
  if (!screen) return path + ": no screen to draw (no application, or out of memory)";
  std::shared_ptr<Image> image = Image::imageWithCGImage(screen);
  CGImageRelease(screen);
  // A screenshot is read once, by a person or a test, and never kept as the user's data:
  // zlib's fastest level encodes it in a third of the default's time (a screen of the
  // phone in about 20 ms instead of 60) for a file a third larger, the pixels the same.
  PNGOptions options;
  options.compressionLevel = 1;
  std::string png = ImagePNGRepresentation(image.get(), options);
  if (png.empty()) return path + ": the picture could not be encoded as PNG";
  if (!FileData::writeAtomically(path, png.data(), png.size()))
    return path + ": cannot be written (" + std::strerror(errno) + ")";
  return "";
}

void CALayer::renderInContext(CGContextRef context) { Renderer::renderLayer(this, context); }

}  // namespace sdk
