// Core Graphics drawing contexts (sdk/graphics/cg_context.h): filling shapes other than
// rectangles, and clearing.
//
// Same thread rules as the context.
#pragma once

#include "sdk/graphics/cg_context.h"

namespace sdk {

// Fills the ellipse inscribed in the rectangle with the fill colour; nothing for an empty
// rectangle.
void CGContextFillEllipseInRect(CGContextRef context, CGRect rect);
// Makes the rectangle fully transparent, whatever the blend mode and fill colour.
void CGContextClearRect(CGContextRef context, CGRect rect);

}  // namespace sdk
