// The drawing members of views: looks kept on the layer, drawRect, captures.
#include <cmath>

#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/view.h"

namespace sdk {

// Puts a view's looks on its layer and draws views into graphics contexts. The background and the
// contents gravity are handed to layer_, while the tint stays in the view and is looked up through
// its superviews. drawLayerInContext makes the layer's context current around drawRect. The
// snapshot methods open an image context, which drawViewHierarchyInRect then finds as the current
// one, and return an image view that holds the picture.
const char* ContentsGravityForContentMode(ViewContentMode mode) {
  switch (mode) {
    case ViewContentMode::ScaleAspectFit: return kCAGravityResizeAspect;
    case ViewContentMode::ScaleAspectFill: return kCAGravityResizeAspectFill;
    case ViewContentMode::Center: return kCAGravityCenter;
    // Top and bottom are swapped here and in the corner modes: Core Animation names its gravities
    // for a y axis pointing up, while view coordinates grow downwards.
    case ViewContentMode::Top: return kCAGravityBottom;
    case ViewContentMode::Bottom: return kCAGravityTop;
    case ViewContentMode::Left: return kCAGravityLeft;
    case ViewContentMode::Right: return kCAGravityRight;
    case ViewContentMode::TopLeft: return kCAGravityBottomLeft;
    case ViewContentMode::TopRight: return kCAGravityBottomRight;
    case ViewContentMode::BottomLeft: return kCAGravityTopLeft;
    case ViewContentMode::BottomRight: return kCAGravityTopRight;
    case ViewContentMode::ScaleToFill:
    case ViewContentMode::Redraw: break;
  }
  return kCAGravityResize;
}

void View::setBackgroundColor(std::shared_ptr<Color> color) {
  CheckMainThread("View::setBackgroundColor");
  layer_->setBackgroundColor(std::move(color));
}

void View::setContentMode(ViewContentMode mode) {
  contentMode_ = mode;
  layer_->setContentsGravity(ContentsGravityForContentMode(mode));
}

std::shared_ptr<Color> View::tintColor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->tintColor_) return v->tintColor_;
  static const std::shared_ptr<Color> kDefaultTint = Color::colorWithRedGreenBlueAlpha(0, 122.0 / 255, 1, 1);
  return kDefaultTint;
}

void View::setTintColor(std::shared_ptr<Color> color) {
  // Stored before the walk, so a tintColorDidChange that asks for tintColor() gets the new one.
  // Null clears the view's own tint and it inherits again.
  tintColor_ = std::move(color);
  std::vector<View*> pending{this};
  while (!pending.empty()) {
    View* v = pending.back();
    pending.pop_back();
    v->tintColorDidChange();
    // A subview with a tint of its own keeps it, and so does its subtree.
    for (const auto& sub : v->subviews())
      if (!sub->tintColor_) pending.push_back(sub.get());
  }
  setNeedsDisplay();
}

void View::drawRect(const CGRect&) {}

void View::drawLayerInContext(CALayer*, CGContextRef context) {
  GraphicsPushContext(context);
  drawRect(bounds());
  GraphicsPopContext();
}

bool View::drawViewHierarchyInRect(const CGRect& rect, bool afterScreenUpdates) {
  CGContextRef context = GraphicsGetCurrentContext();
  // Layout comes before bounds() is read, as it may change the size the scale is worked out from.
  if (afterScreenUpdates) layoutIfNeeded();
  CGRect b = bounds();
  if (!context || !(b.size.width > 0) || !(b.size.height > 0)) return false;
  CGContextSaveGState(context);
  // Points pass through these steps last to first. With bounds {0, 100, 50, 50} and rect {10, 10,
  // 100, 100}, the corner (0, 100) goes to (0, 0), is scaled by 2 and lands on (10, 10).
  CGContextTranslateCTM(context, rect.origin.x, rect.origin.y);
  CGContextScaleCTM(context, rect.size.width / b.size.width, rect.size.height / b.size.height);
  CGContextTranslateCTM(context, -b.origin.x, -b.origin.y);
  // A hidden view is drawn all the same: the capture is of the view itself.
  bool hidden = layer_->isHidden();
  if (hidden) layer_->hidden_ = false;
  Renderer::renderLayer(layer_.get(), context);
  if (hidden) layer_->hidden_ = true;
  CGContextRestoreGState(context);
  return true;
}

namespace {

// The part of the view at the screen's scale; null when the part has no area.
std::shared_ptr<Image> SnapshotImage(View* view, const CGRect& rect, bool afterUpdates) {
  if (!(rect.size.width > 0) || !(rect.size.height > 0)) return nullptr;
  CGContextRef outer = GraphicsGetCurrentContext();
  GraphicsBeginImageContextWithOptions(rect.size, false, 0);
  CGContextRef context = GraphicsGetCurrentContext();
  // If the outer context is still current, no new one was opened and the drawing would land in the
  // caller's.
  if (!context || context == outer) return nullptr;
  CGContextTranslateCTM(context, -rect.origin.x, -rect.origin.y);
  // Given its own bounds, the view is drawn unscaled in its own coordinates; the shift above
  // brings the corner of rect to (0, 0).
  view->drawViewHierarchyInRect(view->bounds(), afterUpdates);
  std::shared_ptr<Image> image = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  return image;
}

}  // namespace

std::shared_ptr<View> View::snapshotViewAfterScreenUpdates(bool afterUpdates) {
  std::shared_ptr<Image> image = SnapshotImage(this, bounds(), afterUpdates);
  if (!image) return nullptr;
  auto view = std::make_shared<ImageView>(image);
  // The frame, not the bounds, so that the snapshot covers the view when put into the same
  // superview.
  view->setFrame(frame());
  return view;
}

std::shared_ptr<View> View::resizableSnapshotViewFromRect(const CGRect& rect, bool afterUpdates,
                                                          const EdgeInsets& capInsets) {
  std::shared_ptr<Image> image = SnapshotImage(this, rect, afterUpdates);
  if (!image) return nullptr;
  auto view = std::make_shared<ImageView>(image->resizableImageWithCapInsets(capInsets));
  view->setFrame(CGRect{{0, 0}, rect.size});
  return view;
}

}  // namespace sdk
