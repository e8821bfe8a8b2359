// The renderer: draws layer trees into Core Graphics contexts (sdk/graphics), all of
// them every time (no backing stores, no dirty rectangles).
//
// Each visible layer (not hidden, opacity above 0) is drawn in its own coordinates,
// placed by its geometry as it is on screen (its presentation values when it has been in
// a window at a frame, else its model); a layer whose placement has perspective is drawn
// flat into a picture of its own plane, which is then projected pixel by pixel as the eye
// sees it (hit testing un-projects a tap the same way, so a tap hits what is seen). In
// order:
//   the shadow (below everything the layer draws, offset and blurred: three box-blur
//   passes that reach shadowRadius beyond the shape);
//   the background colour, rounded by cornerRadius;
//   the contents (contentsRect, gravity, stretchable middle, tint);
//   a shape layer's fill and stroke, a gradient layer's gradient;
//   the delegate's drawing (a view's drawRect), clipped to the bounds;
//   the sublayers, back to front, clipped to the rounded bounds with masksToBounds (the
//   contents and the shadow are clipped too);
//   the border, inside the bounds, rounded.
// The mask's alpha then cuts the whole, and an opacity below 1 fades the whole as one
// picture (group opacity).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/cg_image.h"

namespace sdk {

class CALayer;
class Window;

class Renderer {
 public:
  // The layer and its subtree in the context's user space, taken as the layer's own
  // coordinates (y down when the context is flipped as a view's drawing is).
  static void renderLayer(CALayer* layer, CGContextRef context);
  // The window and what it holds, placed where it is on the screen, the context's user
  // space taken as the screen's points.
  static void renderWindow(Window* window, CGContextRef context);
  // The application's visible windows, laid out first, back to front, over opaque
  // black, into a new image of the screen at `scale` pixels per point (0: the screen's
  // scale). Clears the windows' redraw marks. Null when no application exists or memory runs out.
  static CGImageRef createScreenImage(CGFloat scale = 0);
  // Only what is drawn after the layer and its subtree (what lies above it on the screen:
  // later siblings, their ancestors' borders, later windows), over transparency, as
  // createScreenImage otherwise. Null also when the layer is null.
  static CGImageRef createScreenImageAbove(const CALayer* layer, CGFloat scale = 0);
  // The screen image at the screen's scale, written to the file as PNG (atomically),
  // turned to stand as the interface stands (a landscape interface gives a landscape
  // picture). Empty on success, else what went wrong, naming the file.
  static std::string writeScreenshot(const std::string& path);
  // How many pictures of the screen (createScreenImage, createScreenImageAbove) have been
  // drawn since the process started: what the screen shows changes only through them.
  static uint64_t screenImagesDrawn();
};

}  // namespace sdk
