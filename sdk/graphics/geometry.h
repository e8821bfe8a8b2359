// Core Graphics and Core Animation geometry: points, sizes, rectangles, edge insets, 2D
// affine transforms, 4x4 layer transforms, and the text forms of points, sizes and
// rectangles ("{x, y}", "{w, h}", "{{x, y}, {w, h}}").
//
// CGFloat is double; where a rule computes in single precision, that computation is done
// in float by the caller. Transforms follow the platform's row-vector convention: a point
// is a row (x, y, 1) or (x, y, z, 1) multiplied on the left, so Concat(a, b) applies a
// first, then b, and the translation sits in the last row (tx, ty / m41, m42, m43).
//
// Plain values and pure functions: safe on any thread.
#pragma once

#include <limits>
#include <string>
#include <string_view>

namespace sdk {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

struct CGSize {
  CGFloat width = 0;
  CGFloat height = 0;
  bool operator==(const CGSize&) const = default;
};

// A rectangle may have a negative size; the functions below read it standardized (the
// origin at the minimum corner), as the platform does. The null rectangle (CGRectNull,
// infinite origin) is "no rectangle": the intersection of disjoint rectangles.
struct CGRect {
  CGPoint origin;
  CGSize size;
  bool operator==(const CGRect&) const = default;
};

inline constexpr CGPoint CGPointZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGRect CGRectZero{};
inline constexpr CGRect CGRectNull{{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                                   {0, 0}};

inline constexpr CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline constexpr CGSize CGSizeMake(CGFloat width, CGFloat height) { return {width, height}; }
inline constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  return {{x, y}, {width, height}};
}

CGRect CGRectStandardize(const CGRect& rect);
CGFloat CGRectGetMinX(const CGRect& rect);
CGFloat CGRectGetMidX(const CGRect& rect);
CGFloat CGRectGetMaxX(const CGRect& rect);
CGFloat CGRectGetMinY(const CGRect& rect);
CGFloat CGRectGetMidY(const CGRect& rect);
CGFloat CGRectGetMaxY(const CGRect& rect);
CGFloat CGRectGetWidth(const CGRect& rect);   // never negative
CGFloat CGRectGetHeight(const CGRect& rect);  // never negative
bool CGRectIsNull(const CGRect& rect);
// Null, or without width or without height.
bool CGRectIsEmpty(const CGRect& rect);
// Same rectangle once both are standardized; two null rectangles are equal.
bool CGRectEqualToRect(const CGRect& a, const CGRect& b);
// The minimum edges are inside, the maximum edges outside.
bool CGRectContainsPoint(const CGRect& rect, CGPoint point);
CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy);
// Each side moves in by dx (left and right) or dy (top and bottom); negative values move
// them out. Null when the rectangle is null or nothing would be left (negative size).
CGRect CGRectInset(const CGRect& rect, CGFloat dx, CGFloat dy);

// Insets of the four edges of a rectangle, in the platform's order.
struct EdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

inline constexpr EdgeInsets EdgeInsetsZero{};
inline constexpr EdgeInsets EdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return {top, left, bottom, right};
}

// x' = a x + c y + tx, y' = b x + d y + ty.
struct CGAffineTransform {
  CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  bool operator==(const CGAffineTransform&) const = default;
};

inline constexpr CGAffineTransform CGAffineTransformIdentity{};
inline constexpr CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                                         CGFloat ty) {
  return {a, b, c, d, tx, ty};
}
CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
// Positive angles (radians) turn clockwise on a screen whose y axis points down.
CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
// t1 first, then t2.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2);
// A transform that cannot be inverted is returned unchanged.
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t);
bool CGAffineTransformIsIdentity(const CGAffineTransform& t);
CGPoint CGPointApplyAffineTransform(CGPoint point, const CGAffineTransform& t);
// The bounding box of the transformed corners; CGRectNull stays null.
CGRect CGRectApplyAffineTransform(const CGRect& rect, const CGAffineTransform& t);

// A 4x4 transform of layers. A point (x, y, z, 1) becomes (x, y, z, 1) x M; the fourth
// column carries perspective (m34 = -1/eye distance), and the result is divided by its
// fourth coordinate.
struct CATransform3D {
  CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
  CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
  CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
  CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
  bool operator==(const CATransform3D&) const = default;
};

inline constexpr CATransform3D CATransform3DIdentity{};
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
// Turns by `angle` radians about the axis (x, y, z); a zero axis gives the identity.
// About (0, 0, 1) it equals CGAffineTransformMakeRotation(angle).
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
// a first, then b.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
// The scale first, then t.
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz);
bool CATransform3DIsIdentity(const CATransform3D& t);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t);
// The 2D part (m11, m12, m21, m22, m41, m42), whatever the other entries hold.
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);

// Text forms. Numbers are written in their shortest form that reads back to the same
// value ("{{0, 20}, {320, 548}}", "{0.5, 0}"). CGRectFromString accepts exactly the
// rectangle's form with any spaces around the numbers and braces; anything else (missing
// or extra parts, a number that is not finite) reads as CGRectZero, as the platform's
// reader answers for text it cannot read.
std::string StringFromCGPoint(CGPoint point);
std::string StringFromCGSize(CGSize size);
std::string StringFromCGRect(const CGRect& rect);
CGRect CGRectFromString(std::string_view text);

}  // namespace sdk
