// Core Graphics paths: figures of lines and cubic and quadratic curves, used for shape
// layers, shadow paths and clipping. A path is a value (copying copies its elements);
// the platform's mutable and immutable paths are both this one type.
//
// Any thread may read a path that no thread changes.
#pragma once

#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

enum CGPathElementType : int {
  kCGPathElementMoveToPoint = 0,
  kCGPathElementAddLineToPoint = 1,
  kCGPathElementAddQuadCurveToPoint = 2,
  kCGPathElementAddCurveToPoint = 3,
  kCGPathElementCloseSubpath = 4,
};

// Points used: move and line 1, quadratic 2 (control, end), cubic 3 (two controls, end),
// close 0.
struct CGPathElement {
  CGPathElementType type;
  CGPoint points[3];
};

class CGPath {
 public:
  CGPath() = default;

  // Each drawing call without a current point (at the start, or after a close) begins
  // its figure at the point it would draw from, as a move there.
  void moveToPoint(CGFloat x, CGFloat y);
  void addLineToPoint(CGFloat x, CGFloat y);
  void addQuadCurveToPoint(CGFloat cx, CGFloat cy, CGFloat x, CGFloat y);
  void addCurveToPoint(CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y);
  // Closes the figure back to its first point; nothing on an empty figure.
  void closeSubpath();
  // A closed rectangle, starting at its origin.
  void addRect(const CGRect& rect);
  // A closed ellipse inside the rectangle (four cubic quarters).
  void addEllipseInRect(const CGRect& rect);
  // A closed rectangle with elliptical corners of the two radii, each limited to half
  // its side.
  void addRoundedRect(const CGRect& rect, CGFloat cornerWidth, CGFloat cornerHeight);
  // An arc of the circle from `startAngle` to `endAngle` (radians, 0 along +x, growing
  // towards +y), the short way unless the sweep says otherwise: `clockwise` in a y-up
  // space is decreasing angle. A line joins the current point to the arc's start.
  void addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
  // Appends another path's figures, each point taken through `transform`.
  void addPath(const CGPath& path, const CGAffineTransform& transform = CGAffineTransformIdentity);

  bool isEmpty() const { return elements_.empty(); }
  const std::vector<CGPathElement>& elements() const { return elements_; }
  // The box of every point, control points included; CGRectNull when empty.
  CGRect boundingBox() const;
  bool operator==(const CGPath& other) const;

  static CGPath pathWithRect(const CGRect& rect);
  // Circular corners: the radius is limited to half the shorter side.
  static CGPath pathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius);
  static CGPath pathWithEllipseInRect(const CGRect& rect);

 private:
  void ensureStart(CGFloat x, CGFloat y);

  std::vector<CGPathElement> elements_;
  CGPoint start_{};    // first point of the open figure
  CGPoint current_{};  // last point drawn
  bool open_ = false;  // a figure has a current point
};

}  // namespace sdk
