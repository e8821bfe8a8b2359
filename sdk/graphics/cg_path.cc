/*
 * Builds a path as a flat list of elements, from single moves, lines and curves up to rectangles,
 * rounded rectangles, ellipses and arcs. The shape methods append nothing themselves: they go
 * through the move, line, curve and close calls, which keep the open-figure state in step with the
 * list. A figure therefore begins with a move, whether the caller asked for it or not. Bounding
 * boxes and equality are computed from the stored elements on each call.
 */
#include "sdk/graphics/cg_path.h"

#include <algorithm>
#include <cmath>

namespace sdk {
namespace {

// Control-point distance of a cubic quarter circle of radius 1.
constexpr CGFloat kKappa = 0.5522847498307936;

}  // namespace

// For a curve the point passed in is its first control point, so a curve with no open figure
// starts on that control.
void CGPath::ensureStart(CGFloat x, CGFloat y) {
  if (!open_) moveToPoint(x, y);
}

void CGPath::moveToPoint(CGFloat x, CGFloat y) {
  elements_.push_back({kCGPathElementMoveToPoint, {{x, y}}});
  start_ = current_ = {x, y};
  open_ = true;
}

void CGPath::addLineToPoint(CGFloat x, CGFloat y) {
  ensureStart(x, y);
  elements_.push_back({kCGPathElementAddLineToPoint, {{x, y}}});
  current_ = {x, y};
}

void CGPath::addQuadCurveToPoint(CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
  ensureStart(cx, cy);
  elements_.push_back({kCGPathElementAddQuadCurveToPoint, {{cx, cy}, {x, y}}});
  current_ = {x, y};
}

void CGPath::addCurveToPoint(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
  ensureStart(c1x, c1y);
  elements_.push_back({kCGPathElementAddCurveToPoint, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
  current_ = {x, y};
}

void CGPath::closeSubpath() {
  if (!open_) return;
  elements_.push_back({kCGPathElementCloseSubpath, {}});
  current_ = start_;
  // With the flag cleared, a second close adds nothing and the next line or curve begins with a
  // move of its own.
  open_ = false;
}

// Starts with a move even when a figure is open, so the rectangle never joins onto it, and leaves
// no figure open.
void CGPath::addRect(const CGRect& rect) {
  CGRect r = CGRectStandardize(rect);
  moveToPoint(r.origin.x, r.origin.y);
  addLineToPoint(r.origin.x + r.size.width, r.origin.y);
  addLineToPoint(r.origin.x + r.size.width, r.origin.y + r.size.height);
  addLineToPoint(r.origin.x, r.origin.y + r.size.height);
  closeSubpath();
}

// Radii of half each side shrink the straight edges to zero length, but their line elements are
// still added.
void CGPath::addEllipseInRect(const CGRect& rect) { addRoundedRect(rect, rect.size.width / 2, rect.size.height / 2); }

void CGPath::addRoundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight) {
  CGRect r = CGRectStandardize(rect);
  CGFloat rx = std::clamp<CGFloat>(cornerWidth, 0, r.size.width / 2);
  CGFloat ry = std::clamp<CGFloat>(cornerHeight, 0, r.size.height / 2);
  if (!(rx > 0) || !(ry > 0)) {
    addRect(r);
    return;
  }
  CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
  CGFloat kx = rx * kKappa, ky = ry * kKappa;
  // Each corner's controls lie on the tangents, kx or ky from its ends. For a 40 x 10 rectangle at
  // 0,0 with radii 5, the first corner runs from (35, 0) to (40, 5) with controls near (37.76, 0)
  // and (40, 2.24).
  moveToPoint(x0 + rx, y0);
  addLineToPoint(x1 - rx, y0);
  addCurveToPoint(x1 - rx + kx, y0, x1, y0 + ry - ky, x1, y0 + ry);
  addLineToPoint(x1, y1 - ry);
  addCurveToPoint(x1, y1 - ry + ky, x1 - rx + kx, y1, x1 - rx, y1);
  addLineToPoint(x0 + rx, y1);
  addCurveToPoint(x0 + rx - kx, y1, x0, y1 - ry + ky, x0, y1 - ry);
  addLineToPoint(x0, y0 + ry);
  addCurveToPoint(x0, y0 + ry - ky, x0 + rx - kx, y0, x0 + rx, y0);
  closeSubpath();
}

void CGPath::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
  if (!std::isfinite(radius) || !std::isfinite(startAngle) || !std::isfinite(endAngle)) return;
  radius = std::fabs(radius);
  CGFloat sweep = endAngle - startAngle;
  const CGFloat full = 2 * M_PI;
  if (clockwise) {
    // A sweep against the asked direction becomes its complement: 0 to pi/2 clockwise gives pi/2 -
    // 2 pi = -3 pi/2, drawn in three pieces.
    if (sweep > 0) sweep = std::fmod(sweep, full) - full;
    if (sweep < -full) sweep = -full;
  } else {
    if (sweep < 0) sweep = std::fmod(sweep, full) + full;
    if (sweep > full) sweep = full;
  }
  CGFloat sx = x + radius * std::cos(startAngle), sy = y + radius * std::sin(startAngle);
  // The start must be set before the curves, or the first one would begin the figure at its
  // control point.
  if (open_)
    addLineToPoint(sx, sy);
  else
    moveToPoint(sx, sy);
  // The small subtraction keeps rounding just above a whole number of quarters from adding a
  // piece. At least one piece avoids dividing by zero when the sweep is 0.
  int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
  CGFloat step = sweep / pieces;
  // A cubic per piece of at most a quarter turn: controls along the tangents at
  // 4/3 tan(step/4) of the radius.
  CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
  CGFloat a = startAngle;
  for (int i = 0; i < pieces; i++) {
    CGFloat b = a + step;
    CGFloat ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // A clockwise step is negative and so is k, which turns the tangents round; one formula serves
    // both directions.
    addCurveToPoint(x + radius * (ca - k * sa), y + radius * (sa + k * ca), x + radius * (cb + k * sb),
                    y + radius * (sb - k * cb), x + radius * cb, y + radius * sb);
    a = b;
  }
}

// Replaying elements through the drawing calls carries the open state over: if the last appended
// figure is open, later lines continue it.
void CGPath::addPath(const CGPath& path, const CGAffineTransform& t) {
  for (const CGPathElement& e : path.elements_) {
    CGPoint p[3];
    for (int i = 0; i < 3; i++) p[i] = CGPointApplyAffineTransform(e.points[i], t);
    switch (e.type) {
      case kCGPathElementMoveToPoint: moveToPoint(p[0].x, p[0].y); break;
      case kCGPathElementAddLineToPoint: addLineToPoint(p[0].x, p[0].y); break;
      case kCGPathElementAddQuadCurveToPoint: addQuadCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y); break;
      case kCGPathElementAddCurveToPoint: addCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
      case kCGPathElementCloseSubpath: closeSubpath(); break;
    }
  }
}

CGRect CGPath::boundingBox() const {
  bool any = false;
  CGFloat minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const CGPathElement& e : elements_) {
    // Unused point slots are skipped, since their zeros would pull the box towards the origin.
    int n = e.type == kCGPathElementCloseSubpath          ? 0
            : e.type == kCGPathElementAddQuadCurveToPoint ? 2
            : e.type == kCGPathElementAddCurveToPoint     ? 3
                                                          : 1;
    for (int i = 0; i < n; i++) {
      const CGPoint& p = e.points[i];
      if (!any) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        any = true;
      }
      minX = std::min(minX, p.x);
      maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y);
      maxY = std::max(maxY, p.y);
    }
  }
  return any ? CGRectMake(minX, minY, maxX - minX, maxY - minY) : CGRectNull;
}

// Compares element by element, so the same outline drawn from another starting point is unequal.
// Unused slots can be compared because the drawing calls leave them value-initialised.
bool CGPath::operator==(const CGPath& other) const {
  if (elements_.size() != other.elements_.size()) return false;
  for (size_t i = 0; i < elements_.size(); i++) {
    const CGPathElement &a = elements_[i], &b = other.elements_[i];
    if (a.type != b.type) return false;
    for (int j = 0; j < 3; j++)
      if (!(a.points[j] == b.points[j])) return false;
  }
  return true;
}

CGPath CGPath::pathWithRect(const CGRect& rect) {
  CGPath path;
  path.addRect(rect);
  return path;
}

CGPath CGPath::pathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius) {
  CGPath path;
  CGRect r = CGRectStandardize(rect);
  // One common limit keeps corners circular: radius 50 in a 40 x 10 rectangle becomes 5, where
  // limiting each axis separately would give 20 and 5.
  CGFloat radius = std::min({cornerRadius, r.size.width / 2, r.size.height / 2});
  path.addRoundedRect(r, radius, radius);
  return path;
}

CGPath CGPath::pathWithEllipseInRect(const CGRect& rect) {
  CGPath path;
  path.addEllipseInRect(rect);
  return path;
}

}  // namespace sdk
