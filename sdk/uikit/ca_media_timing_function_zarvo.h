// CAMediaTimingFunction(Zarvo): a point moved along a timing curve.
#pragma once

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/media_timing_function.h"

// The point start + (target - start), each coordinate scaled by the curve's value at the
// parameter t (0 to 1). The same t is used for x and y: the curve is evaluated, not
// solved for x.
sdk::CGPoint getPoint(const sdk::CAMediaTimingFunction& function, sdk::CGFloat t, sdk::CGPoint start,
                      sdk::CGPoint target);
