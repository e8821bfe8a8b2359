/*
 * Turns a media time into a progress, and a progress into a property value written over a layer's
 * presentation. progressAt measures from begin_, applies fill mode and timing function, and yields
 * a fraction or nothing. applyTo takes such a fraction, settles the two ends of the move from the
 * given values and the value under the animation, blends them and writes the result by key path.
 * Blending goes by the kind the variant holds, and kinds that differ give the empty value instead
 * of a conversion.
 */
#include "sdk/uikit/animation.h"

#include <cmath>
#include <numbers>

#include "sdk/foundation/clock.h"
#include "sdk/uikit/layer.h"

namespace sdk {
namespace {

// What a run of zero duration stands for.
constexpr double kDefaultDuration = 0.25;
// Times reached along different paths (a begin plus a duration, frame ticks added up)
// differ in their last bits: an animation this close to its end has ended.
constexpr double kTimeSlack = 1e-6;

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

CGPoint Lerp(CGPoint a, CGPoint b, double t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; }

CGSize Lerp(CGSize a, CGSize b, double t) { return {Lerp(a.width, b.width, t), Lerp(a.height, b.height, t)}; }

// The comparison is exact: a move or scale in z, or a perspective entry, makes Lerp fall back to
// blending entry by entry.
bool Is2D(const CATransform3D& m) {
  return m.m13 == 0 && m.m14 == 0 && m.m23 == 0 && m.m24 == 0 && m.m31 == 0 && m.m32 == 0 && m.m33 == 1 && m.m34 == 0 &&
         m.m43 == 0 && m.m44 == 1;
}

// A 2D transform as a scale, a shear, a turn and a move: the rows (a, b) and (c, d) are
// sx * u0 and sy * u1 + skew * sy * u0, with u0 = (cos angle, sin angle) and u1 the
// quarter turn of u0.
struct Parts2D {
  double sx, sy, skew, angle, tx, ty;
};

// Takes the length of the first row as sx, removes the first row's share from the second, and
// takes the length of what is left as sy. The quarter turn with rows (0, 1) and (-1, 0) gives sx =
// 1, skew = 0, sy = 1 and angle = atan2(1, 0), which is pi / 2.
Parts2D Decompose(const CATransform3D& m) {
  double a = m.m11, b = m.m12, c = m.m21, d = m.m22;
  Parts2D p{};
  p.tx = m.m41;
  p.ty = m.m42;
  p.sx = std::hypot(a, b);
  // A zero first row is left as it is; dividing it by its length would make the angle NaN.
  if (p.sx != 0) {
    a /= p.sx;
    b /= p.sx;
  }
  // The dot product of the second row with the unit first row. It must be taken off the second row
  // before sy is measured, and it stays scaled by sy until the division below.
  p.skew = a * c + b * d;
  c -= a * p.skew;
  d -= b * p.skew;
  p.sy = std::hypot(c, d);
  if (p.sy != 0) {
    c /= p.sy;
    d /= p.sy;
    p.skew /= p.sy;
  }
  // A mirror image: the first row turns round, so that u1 is again the quarter turn of u0.
  if (a * d - b * c < 0) {
    p.sx = -p.sx;
    a = -a;
    b = -b;
  }
  p.angle = std::atan2(b, a);
  return p;
}

CATransform3D Recompose(const Parts2D& p) {
  double cs = std::cos(p.angle), sn = std::sin(p.angle);
  CATransform3D m;
  m.m11 = p.sx * cs;
  m.m12 = p.sx * sn;
  m.m21 = p.sy * (-sn + p.skew * cs);
  m.m22 = p.sy * (cs + p.skew * sn);
  m.m41 = p.tx;
  m.m42 = p.ty;
  return m;
}

CATransform3D Lerp(const CATransform3D& a, const CATransform3D& b, double t) {
  if (Is2D(a) && Is2D(b)) {
    Parts2D pa = Decompose(a), pb = Decompose(b);
    // The shorter way round.
    double turn = pb.angle - pa.angle;
    // atan2 gives angles from -pi to pi, so one full turn is enough to correct the difference.
    // From 170 to -170 degrees the difference is -340, the target becomes 190, and the layer turns
    // by 20 degrees instead of 340.
    if (turn > std::numbers::pi) pb.angle -= 2 * std::numbers::pi;
    if (turn < -std::numbers::pi) pb.angle += 2 * std::numbers::pi;
    return Recompose({Lerp(pa.sx, pb.sx, t), Lerp(pa.sy, pb.sy, t), Lerp(pa.skew, pb.skew, t),
                      Lerp(pa.angle, pb.angle, t), Lerp(pa.tx, pb.tx, t), Lerp(pa.ty, pb.ty, t)});
  }
  // Walks the entries as one array starting at m11, which relies on CATransform3D being sixteen
  // doubles in a row.
  const double* pa = &a.m11;
  const double* pb = &b.m11;
  CATransform3D m;
  double* pm = &m.m11;
  for (int i = 0; i < 16; i++) pm[i] = Lerp(pa[i], pb[i], t);
  return m;
}

// a + sign * b, for numbers, points, sizes and rectangles.
CAAnimationValue Offset(const CAAnimationValue& a, const CAAnimationValue& b, double sign) {
  if (a.index() != b.index()) return {};
  if (auto* x = std::get_if<double>(&a)) return *x + sign * std::get<double>(b);
  if (auto* p = std::get_if<CGPoint>(&a)) {
    CGPoint q = std::get<CGPoint>(b);
    return CGPoint{p->x + sign * q.x, p->y + sign * q.y};
  }
  if (auto* s = std::get_if<CGSize>(&a)) {
    CGSize q = std::get<CGSize>(b);
    return CGSize{s->width + sign * q.width, s->height + sign * q.height};
  }
  if (auto* r = std::get_if<CGRect>(&a)) {
    CGRect q = std::get<CGRect>(b);
    return CGRectMake(r->origin.x + sign * q.origin.x, r->origin.y + sign * q.origin.y,
                      r->size.width + sign * q.size.width, r->size.height + sign * q.size.height);
  }
  // Transforms and paths have no sum. The empty result differs in kind from the other end of the
  // move, so interpolate gives the empty value too.
  return {};
}

bool IsEmpty(const CAAnimationValue& v) { return std::holds_alternative<std::monostate>(v); }

using PathRef = std::shared_ptr<const CGPath>;

int PointCount(CGPathElementType type) {
  switch (type) {
    case kCGPathElementMoveToPoint:
    case kCGPathElementAddLineToPoint: return 1;
    case kCGPathElementAddQuadCurveToPoint: return 2;
    case kCGPathElementAddCurveToPoint: return 3;
    case kCGPathElementCloseSubpath: return 0;
  }
  return 0;
}

// Compares element types only, not coordinates. LerpPath indexes b by a's length and reads b's
// points by a's types, so this must hold before it is called.
bool SameMake(const CGPath& a, const CGPath& b) {
  const auto& ea = a.elements();
  const auto& eb = b.elements();
  if (ea.size() != eb.size()) return false;
  for (size_t i = 0; i < ea.size(); i++)
    if (ea[i].type != eb[i].type) return false;
  return true;
}

// Each point of the path a fraction t of the way from a's to b's; the paths are of the
// same make.
PathRef LerpPath(const CGPath& a, const CGPath& b, double t) {
  auto path = std::make_shared<CGPath>();
  for (size_t i = 0; i < a.elements().size(); i++) {
    const CGPathElement& ea = a.elements()[i];
    const CGPathElement& eb = b.elements()[i];
    CGPoint p[3];
    for (int k = 0; k < PointCount(ea.type); k++) p[k] = Lerp(ea.points[k], eb.points[k], t);
    switch (ea.type) {
      case kCGPathElementMoveToPoint: path->moveToPoint(p[0].x, p[0].y); break;
      case kCGPathElementAddLineToPoint: path->addLineToPoint(p[0].x, p[0].y); break;
      case kCGPathElementAddQuadCurveToPoint: path->addQuadCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y); break;
      case kCGPathElementAddCurveToPoint:
        path->addCurveToPoint(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        break;
      case kCGPathElementCloseSubpath: path->closeSubpath(); break;
    }
  }
  return path;
}

PathRef InterpolatePaths(const PathRef& a, const PathRef& b, double t) {
  // A missing path counts as a different make: b is the value at every t, 0 included.
  if (!a || !b || !SameMake(*a, *b)) return b;
  if (t == 0) return a;
  if (t == 1) return b;
  return LerpPath(*a, *b, t);
}

}  // namespace

double CACurrentMediaTime() { return Clock::monotonic(); }

// --- CAAnimation ---

CAAnimation::~CAAnimation() = default;

// A negative duration gets the default as well, so progressAt divides by a positive run length.
double CAAnimation::runDuration() const { return duration_ > 0 ? duration_ : kDefaultDuration; }

// A count of zero or less means one run. Counts may be fractional, and an infinite one makes the
// product infinite.
double CAAnimation::activeDuration() const {
  double runs = repeatCount_ > 0 ? double(repeatCount_) : 1;
  return runDuration() * runs;
}

// Uses the same limit as progressAt, so both agree on the moment of the end. An infinite active
// duration is not reached at a finite time.
bool CAAnimation::hasEnded(double now) const { return now - begin_ >= activeDuration() - kTimeSlack; }

std::optional<double> CAAnimation::progressAt(double now) const {
  double local = now - begin_;
  double run = runDuration();
  double fraction;
  if (local < 0) {
    if (fillMode_ != kCAFillModeBackwards && fillMode_ != kCAFillModeBoth) return std::nullopt;
    fraction = 0;
  } else if (local >= activeDuration() - kTimeSlack) {
    if (fillMode_ != kCAFillModeForwards && fillMode_ != kCAFillModeBoth) return std::nullopt;
    // Where the last run stopped: the end of a whole run, or part of the way through.
    double rest = std::fmod(activeDuration(), run);
    // With runs of 1 s, 2.5 of them leave a rest of 0.5 and the value holds at half way; two of
    // them leave 0, which has to mean the end of a run (1) and not its start.
    fraction = rest > 0 ? rest / run : 1;
  } else {
    // Wraps into the present run: 2.5 s into runs of 2 s leaves 0.5 s, a fraction of 0.25.
    fraction = std::fmod(local, run) / run;
  }
  return timingFunction_ ? timingFunction_->evaluate(fraction) : fraction;
}

// --- CAPropertyAnimation ---

CAAnimationValue CAPropertyAnimation::valueOfLayer(const CALayer& layer, const std::string& keyPath) {
  return layer.valueForKeyPath(keyPath);
}

void CAPropertyAnimation::setValueOfLayer(CALayer* layer, const std::string& keyPath, const CAAnimationValue& value) {
  layer->setValueForKeyPath(keyPath, value);
}

CAAnimationValue CAPropertyAnimation::interpolate(const CAAnimationValue& a, const CAAnimationValue& b, double t) {
  // std::get throws on the wrong alternative; with equal indexes the reads of b below cannot.
  if (a.index() != b.index()) return {};
  if (auto* x = std::get_if<double>(&a)) return Lerp(*x, std::get<double>(b), t);
  if (auto* p = std::get_if<CGPoint>(&a)) return Lerp(*p, std::get<CGPoint>(b), t);
  if (auto* s = std::get_if<CGSize>(&a)) return Lerp(*s, std::get<CGSize>(b), t);
  if (auto* r = std::get_if<CGRect>(&a)) {
    CGRect q = std::get<CGRect>(b);
    return CGRect{Lerp(r->origin, q.origin, t), Lerp(r->size, q.size, t)};
  }
  if (auto* m = std::get_if<CATransform3D>(&a)) return Lerp(*m, std::get<CATransform3D>(b), t);
  if (auto* path = std::get_if<PathRef>(&a)) return InterpolatePaths(*path, std::get<PathRef>(b), t);
  return {};
}

// --- CABasicAnimation ---

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
  // The constructor is protected, which std::make_shared could not reach.
  std::shared_ptr<CABasicAnimation> animation(new CABasicAnimation);
  animation->setKeyPath(std::move(keyPath));
  return animation;
}

std::shared_ptr<CAAnimation> CABasicAnimation::copy() const {
  return std::shared_ptr<CABasicAnimation>(new CABasicAnimation(*this));
}

// Reads the value under the animation on each call, so the order in which a layer applies its
// animations matters: a later one builds on what an earlier one wrote.
void CABasicAnimation::applyTo(CALayer* layer, double progress) const {
  CAAnimationValue under = valueOfLayer(*layer, keyPath());
  if (IsEmpty(under)) return;
  CAAnimationValue from, to;
  bool hasFrom = !IsEmpty(fromValue_), hasTo = !IsEmpty(toValue_), hasBy = !IsEmpty(byValue_);
  // The pairs are tried before the single values, and from with to comes first: when all three are
  // given, byValue is ignored.
  if (hasFrom && hasTo) {
    from = fromValue_;
    to = toValue_;
  } else if (hasFrom && hasBy) {
    from = fromValue_;
    to = Offset(fromValue_, byValue_, 1);
  } else if (hasBy && hasTo) {
    // With toValue 30 and byValue 6 the move starts at 24.
    from = Offset(toValue_, byValue_, -1);
    to = toValue_;
  } else if (hasFrom) {
    from = fromValue_;
    to = under;
  } else if (hasTo) {
    from = under;
    to = toValue_;
  } else if (hasBy) {
    from = under;
    to = Offset(under, byValue_, 1);
  } else {
    return;
  }
  setValueOfLayer(layer, keyPath(), interpolate(from, to, progress));
}

// --- CATransition ---

std::shared_ptr<CATransition> CATransition::animation() { return std::shared_ptr<CATransition>(new CATransition); }

std::shared_ptr<CAAnimation> CATransition::copy() const {
  return std::shared_ptr<CATransition>(new CATransition(*this));
}

}  // namespace sdk
