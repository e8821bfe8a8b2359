// Core Graphics geometry types. CGFloat is double; where a rule computes in single
// precision, that computation is done in float by the caller.
#pragma once

namespace sdk {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0;
  CGFloat y = 0;
  bool operator==(const CGPoint&) const = default;
};

}  // namespace sdk
