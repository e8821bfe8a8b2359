/*
 * Computes rectangle geometry, composes and applies 2D and 4x4 transforms, and writes and parses
 * rectangle text. Rectangle functions that need the true edges first pass their argument through
 * CGRectStandardize; CGRectOffset, CGRectInset and CGRectApplyAffineTransform answer CGRectNull
 * for a null one before any arithmetic. 4x4 products unpack both operands into arrays, multiply
 * and pack the result. Parsing runs a Reader whose failure flag sticks, so success is judged once,
 * at the end.
 */
#include "sdk/graphics/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace sdk {

// The origin moves by the negative extent before the sign is flipped; the other order would move
// it the wrong way. {10, 20, -4, -6} gives x = 10 - 4 = 6, y = 20 - 6 = 14, size 4 by 6.
CGRect CGRectStandardize(const CGRect& rect) {
  CGRect r = rect;
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

CGFloat CGRectGetMinX(const CGRect& rect) { return CGRectStandardize(rect).origin.x; }
CGFloat CGRectGetMidX(const CGRect& rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMaxX(const CGRect& rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.x + r.size.width;
}
CGFloat CGRectGetMinY(const CGRect& rect) { return CGRectStandardize(rect).origin.y; }
CGFloat CGRectGetMidY(const CGRect& rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetMaxY(const CGRect& rect) {
  CGRect r = CGRectStandardize(rect);
  return r.origin.y + r.size.height;
}
CGFloat CGRectGetWidth(const CGRect& rect) { return std::abs(rect.size.width); }
CGFloat CGRectGetHeight(const CGRect& rect) { return std::abs(rect.size.height); }

// One infinite coordinate of either sign is enough, and the size is not looked at.
bool CGRectIsNull(const CGRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

// The size is compared with zero, not tested for being below it, since a negative size still
// covers an area.
bool CGRectIsEmpty(const CGRect& rect) { return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0; }

bool CGRectEqualToRect(const CGRect& a, const CGRect& b) {
  bool an = CGRectIsNull(a), bn = CGRectIsNull(b);
  // Nulls are settled before the fields are compared: a rectangle with only x infinite still
  // equals CGRectNull.
  if (an || bn) return an && bn;
  return CGRectStandardize(a) == CGRectStandardize(b);
}

bool CGRectContainsPoint(const CGRect& rect, CGPoint point) {
  if (CGRectIsNull(rect)) return false;
  CGRect r = CGRectStandardize(rect);
  // Half-open on both axes, so a rectangle of zero width or height contains no point.
  return point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y &&
         point.y < r.origin.y + r.size.height;
}

CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(rect)) return CGRectNull;
  CGRect r = CGRectStandardize(rect);
  r.origin.x += dx;
  r.origin.y += dy;
  return r;
}

CGRect CGRectInset(const CGRect& rect, CGFloat dx, CGFloat dy) {
  if (CGRectIsNull(rect)) return CGRectNull;
  CGRect r = CGRectStandardize(rect);
  r.origin.x += dx;
  r.origin.y += dy;
  r.size.width -= 2 * dx;
  r.size.height -= 2 * dy;
  // Only a size below zero gives null: a width of 10 inset by 5 leaves 0 and stays a rectangle,
  // while 6 leaves -2.
  if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
  return r;
}

// --- Affine transforms ---

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return {1, 0, 0, 1, tx, ty}; }

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return {sx, 0, 0, sy, 0, 0}; }

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  CGFloat s = std::sin(angle), c = std::cos(angle);
  return {c, s, -s, c, 0, 0};
}

// The third column is (0, 0, 1) in both operands and is left out, which is why t2.tx and t2.ty are
// added unscaled in the last row.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2) {
  // One row of the product to a line: (a b), (c d), (tx ty).
  // clang-format off
  return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
  // clang-format on
}

// The translation of the inverse is the negated (tx, ty) taken through the inverted 2x2 part.
// Scale (2, 3) with translation (10, 20) has det 6, so a = 3 / 6 = 0.5 and tx = -(3 * 10) / 6 =
// -5.
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t) {
  CGFloat det = t.a * t.d - t.b * t.c;
  if (det == 0 || !std::isfinite(det)) return t;
  return {
      t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det, (t.b * t.tx - t.a * t.ty) / det};
}

bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }

CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

CGRect CGRectApplyAffineTransform(const CGRect& rect, const CGAffineTransform& t) {
  if (CGRectIsNull(rect)) return CGRectNull;
  CGRect r = CGRectStandardize(rect);
  CGFloat x1 = r.origin.x, y1 = r.origin.y, x2 = x1 + r.size.width, y2 = y1 + r.size.height;
  // A rotation or skew can make any corner the extreme one, so all four are taken. A quarter turn
  // sends those of {0, 0, 10, 20} to about (0, 0), (0, 10), (-20, 0) and (-20, 10): a 20 by 10
  // box.
  CGPoint corners[4] = {CGPointApplyAffineTransform({x1, y1}, t), CGPointApplyAffineTransform({x2, y1}, t),
                        CGPointApplyAffineTransform({x1, y2}, t), CGPointApplyAffineTransform({x2, y2}, t)};
  CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const CGPoint& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// --- 3D transforms ---

namespace {

using Matrix = CGFloat[4][4];

void ToRows(const CATransform3D& t, Matrix m) {
  const CGFloat v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                         t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
  // Index 12, m41, lands in m[3][0]. FromRows relies on this same order, so the two must change
  // together.
  for (int i = 0; i < 16; i++) m[i / 4][i % 4] = v[i];
}

CATransform3D FromRows(const Matrix m) {
  return {m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3],
          m[2][0], m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]};
}

}  // namespace

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
  CATransform3D t;
  t.m41 = tx;
  t.m42 = ty;
  t.m43 = tz;
  return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
  CATransform3D t;
  t.m11 = sx;
  t.m22 = sy;
  t.m33 = sz;
  return t;
}

CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
  // The formulas below hold only for a unit axis: (3, 4, 0) has length 5 and becomes (0.6, 0.8,
  // 0). A length that overflows or is NaN is treated like zero.
  CGFloat length = std::sqrt(x * x + y * y + z * z);
  if (length == 0 || !std::isfinite(length)) return CATransform3DIdentity;
  x /= length;
  y /= length;
  z /= length;
  CGFloat s = std::sin(angle), c = std::cos(angle), k = 1 - c;
  // The transpose of the usual column-vector rotation, for row vectors.
  CATransform3D t;
  t.m11 = c + x * x * k;
  t.m12 = y * x * k + z * s;
  t.m13 = z * x * k - y * s;
  t.m21 = x * y * k - z * s;
  t.m22 = c + y * y * k;
  t.m23 = z * y * k + x * s;
  t.m31 = x * z * k + y * s;
  t.m32 = y * z * k - x * s;
  t.m33 = c + z * z * k;
  return t;
}

CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
  Matrix ma, mb, mr;
  ToRows(a, ma);
  ToRows(b, mb);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      mr[i][j] = ma[i][0] * mb[0][j] + ma[i][1] * mb[1][j] + ma[i][2] * mb[2][j] + ma[i][3] * mb[3][j];
  return FromRows(mr);
}

CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
  // With the scale on the left, the translation row of t stays unscaled.
  return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}

bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }

CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& a) {
  CATransform3D t;
  t.m11 = a.a;
  t.m12 = a.b;
  t.m21 = a.c;
  t.m22 = a.d;
  t.m41 = a.tx;
  t.m42 = a.ty;
  return t;
}

CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
  return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}

// --- Text forms ---

namespace {

void AppendNumber(std::string* out, CGFloat value) {
  // The shortest form of a double takes at most 24 characters. to_chars writes no terminator, so
  // its end pointer bounds the append. An infinity comes out as "inf", which Reader::number
  // refuses.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) {
    out->append("0");
    return;
  }
  out->append(buffer, end);
}

std::string Pair(CGFloat first, CGFloat second) {
  std::string s = "{";
  AppendNumber(&s, first);
  s += ", ";
  AppendNumber(&s, second);
  s += "}";
  return s;
}

// A cursor over the text; every read skips the spaces before it. Any failure leaves
// `ok` false and the remaining reads fail too.
struct Reader {
  std::string_view text;
  size_t at = 0;
  bool ok = true;

  void skipSpaces() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) at++;
  }
  void expect(char c) {
    skipSpaces();
    if (ok && at < text.size() && text[at] == c) {
      at++;
    } else {
      ok = false;
    }
  }
  CGFloat number() {
    skipSpaces();
    if (!ok) return 0;
    CGFloat value = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // from_chars reports 1e400 as out of range but accepts "inf" and "nan", so finiteness needs
    // its own test.
    if (ec != std::errc() || !std::isfinite(value)) {
      ok = false;
      return 0;
    }
    at = end - text.data();
    return value;
  }
  // After a failure the numbers not yet read come back as 0, so the pair means something only
  // while `ok` holds.
  std::pair<CGFloat, CGFloat> pair() {
    expect('{');
    CGFloat first = number();
    expect(',');
    CGFloat second = number();
    expect('}');
    return {first, second};
  }
  // Trailing spaces may follow, but a stray character after the last brace makes the whole text
  // fail.
  bool finished() {
    skipSpaces();
    return ok && at == text.size();
  }
};

}  // namespace

std::string StringFromCGPoint(CGPoint point) { return Pair(point.x, point.y); }

std::string StringFromCGSize(CGSize size) { return Pair(size.width, size.height); }

std::string StringFromCGRect(const CGRect& rect) {
  return "{" + StringFromCGPoint(rect.origin) + ", " + StringFromCGSize(rect.size) + "}";
}

// Sizes are kept as written, negative ones included. A text of zeros also gives CGRectZero, so
// that result alone does not prove a failure.
CGRect CGRectFromString(std::string_view text) {
  Reader r{text};
  r.expect('{');
  auto [x, y] = r.pair();
  r.expect(',');
  auto [w, h] = r.pair();
  r.expect('}');
  return r.finished() ? CGRectMake(x, y, w, h) : CGRectZero;
}

}  // namespace sdk
