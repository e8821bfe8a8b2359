// Core Graphics drawing contexts (sdk/graphics/cg_context.h): filling shapes other than
// rectangles, stroking rectangles and line segments, and clearing.
//
// Strokes use the stroke colour (opaque black at first) and the line width (1 at first),
// both saved and restored with the graphics state; the line is centred on the path, with
// butt caps and mitred corners, and the width is in user space.
//
// Same thread rules as the context.
#pragma once

#include "sdk/graphics/cg_context.h"

namespace sdk {

// Fills the ellipse inscribed in the rectangle with the fill colour; nothing for an empty
// rectangle.
void CGContextFillEllipseInRect(CGContextRef context, CGRect rect);
void CGContextSetStrokeColorWithColor(CGContextRef context, CGColorRef color);
// A width that is negative or not finite is ignored; 0 strokes nothing.
void CGContextSetLineWidth(CGContextRef context, CGFloat width);
// Strokes the rectangle's outline; nothing for coordinates that are not finite.
void CGContextStrokeRect(CGContextRef context, CGRect rect);
// Strokes a segment between each pair of points (0-1, 2-3...); an odd last point and pairs
// with a coordinate that is not finite are left out.
void CGContextStrokeLineSegments(CGContextRef context, const CGPoint* points, size_t count);
// Makes the rectangle fully transparent, whatever the blend mode and fill colour.
void CGContextClearRect(CGContextRef context, CGRect rect);

}  // namespace sdk
