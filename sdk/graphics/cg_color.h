// Core Graphics colour spaces and colours.
//
// One colour space model exists: device RGB, read as sRGB. A colour holds four
// components in it (red, green, blue, alpha, each 0-1, straight alpha).
//
// Colour spaces and colours are immutable and reference-counted atomically: any thread
// may use, retain and release them. Create functions hand the caller one reference;
// Retain returns its argument; Release of null does nothing.
#pragma once

#include "sdk/graphics/geometry.h"

namespace sdk {

struct CGColorSpace;
typedef CGColorSpace* CGColorSpaceRef;
struct CGColor;
typedef CGColor* CGColorRef;

// Null only when memory runs out.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);

// A colour of red, green, blue and alpha; each component is limited to 0-1 (NaN reads
// as 0). Null for a null space or components.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color);
// The four components (red, green, blue, alpha), owned by the colour; null for null.
const CGFloat* CGColorGetComponents(CGColorRef color);
// Same components, or both null.
bool CGColorEqualToColor(CGColorRef a, CGColorRef b);

}  // namespace sdk
