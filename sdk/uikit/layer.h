// Core Animation layers: the model of everything the interface shows. A layer holds its
// geometry (bounds, position, anchor point, a 3D transform and the transform it applies to
// its sublayers), its place in the layer tree, a few looks, and the layout state of its
// subtree. Every view owns one layer and its geometry, order and looks live there; views
// are views onto their layers (sdk/uikit/view.h).
//
// Geometry: a layer's own coordinates are those of its bounds. Its anchor point (unit
// coordinates of the bounds, (0.5, 0.5) by default) sits at `position` in the
// superlayer's coordinates, and the transform turns the layer about that point. The
// superlayer's sublayer transform then applies about the superlayer's own anchor point
// (this is where perspective, m34, comes from). Each layer flattens its sublayers into its
// plane, so a point of a layer maps to its superlayer by one projective step, and a point
// of the superlayer maps back by un-projecting it onto the layer's plane z = 0 (what the
// eye sees there). A point that no point of the layer's plane shows (a layer seen edge-on,
// or a point behind the eye) has no image: it converts to (NaN, NaN), which no rectangle
// contains.
//
// Animation: the values set on a layer are its model, and change at once. The
// animations added to a layer (sdk/uikit/animation.h) move its presentation values, what
// is on screen, over time; presentationLayer() gives them. Changing an animatable value
// asks actionForKey for an animation of the change: a view answers with one inside its
// animation blocks (sdk/uikit/view.h); a layer of no view animates no change unless a
// subclass answers.
//
// Ownership: a layer owns its sublayers and its animations; the superlayer pointer and
// the delegate pointer are back-pointers, cleared by their owners. A view's layer is
// placed only through the view's own methods (addSubview and the like), which keep the
// two trees in step.
//
// Main thread only, like the views.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/cg_path.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/color.h"

namespace sdk {

class CALayer;

// How a layer's contents sit in its bounds.
inline constexpr char kCAGravityCenter[] = "center";
// The edge names assume y grows upwards, as the platform's do: in a view's coordinates,
// y down, "top" is the bottom edge on screen and "bottom" the top edge.
inline constexpr char kCAGravityTop[] = "top";
inline constexpr char kCAGravityBottom[] = "bottom";
inline constexpr char kCAGravityLeft[] = "left";
inline constexpr char kCAGravityRight[] = "right";
inline constexpr char kCAGravityTopLeft[] = "topLeft";
inline constexpr char kCAGravityTopRight[] = "topRight";
inline constexpr char kCAGravityBottomLeft[] = "bottomLeft";
inline constexpr char kCAGravityBottomRight[] = "bottomRight";
inline constexpr char kCAGravityResize[] = "resize";
inline constexpr char kCAGravityResizeAspect[] = "resizeAspect";
inline constexpr char kCAGravityResizeAspectFill[] = "resizeAspectFill";

// How contents drawn larger than their pixels are sampled.
inline constexpr char kCAFilterLinear[] = "linear";    // blended between neighbouring pixels
inline constexpr char kCAFilterNearest[] = "nearest";  // each pixel a hard-edged block

// The object a layer works for (a view): it lays the layer's sublayers out.
class CALayerDelegate {
 public:
  // The layer's turn in a layout pass.
  virtual void layoutSublayersOfLayer(CALayer* layer) = 0;
  // The class name used when a diagnostic names the layer.
  virtual const char* className() const = 0;
  // The animation of a change of the key about to happen, or none.
  virtual std::shared_ptr<CAAnimation> actionForLayer(CALayer* /*layer*/, const std::string& /*key*/) {
    return nullptr;
  }
  // Draws the layer's own content (a view's drawRect) into the context, whose user space
  // is the layer's bounds coordinates, y down. Nothing by default.
  virtual void drawLayerInContext(CALayer* /*layer*/, CGContextRef /*context*/) {}

 protected:
  ~CALayerDelegate() = default;
};

class CALayer : public std::enable_shared_from_this<CALayer> {
 public:
  static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

  CALayer() = default;
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;
  virtual ~CALayer();

  virtual const char* className() const { return "CALayer"; }

  // --- Geometry ---

  // The setters of animatable values (all but the tree and the flags) ask actionForKey
  // first, under the key of the value ("bounds", "position", "anchorPoint", "transform",
  // "sublayerTransform", "opacity").

  const CGRect& bounds() const { return bounds_; }
  // A change of size marks the layer for layout.
  void setBounds(const CGRect& bounds);
  CGPoint position() const { return position_; }
  void setPosition(CGPoint position);
  // Moving the anchor keeps the position, so the layer moves around it.
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint anchorPoint);
  const CATransform3D& transform() const { return transform_; }
  void setTransform(const CATransform3D& transform);
  CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(transform_); }
  void setAffineTransform(const CGAffineTransform& transform);
  const CATransform3D& sublayerTransform() const { return sublayerTransform_; }
  void setSublayerTransform(const CATransform3D& transform);

  // The bounding box, in the superlayer's coordinates, of the transformed bounds placed by
  // the position and the anchor point (before the superlayer's sublayer transform). With
  // perspective the corners are projected; when a corner falls behind the eye, the
  // transform's 2D part alone gives the box.
  CGRect frame() const;
  // Sets the bounds size and the position so that frame() begins at the rectangle's
  // origin. Under a transform the size is the rectangle's size taken back through the
  // transform's 2D part (a view scaled by 2 given a frame 100 wide gets bounds 50 wide);
  // when that part cannot be inverted the size stays and only the position moves.
  void setFrame(const CGRect& frame);

  // --- Tree ---

  CALayer* superlayer() const { return superlayer_; }
  // A copy, back to front: callers may change the tree while they walk it.
  std::vector<std::shared_ptr<CALayer>> sublayers() const { return sublayers_; }
  // Adds on top. A layer that has a superlayer leaves it first; adding a layer into its
  // own subtree (or itself) is refused with a logged error.
  void addSublayer(std::shared_ptr<CALayer> layer);
  // At the index among the sublayers (the end when past it).
  void insertSublayerAtIndex(std::shared_ptr<CALayer> layer, size_t index);
  // Directly above or below the sibling; a sibling that is not a sublayer puts the layer
  // on top (above) or at the back (below).
  void insertSublayerAbove(std::shared_ptr<CALayer> layer, const CALayer* sibling);
  void insertSublayerBelow(std::shared_ptr<CALayer> layer, const CALayer* sibling);
  void removeFromSuperlayer();
  bool isDescendantOf(const CALayer* ancestor) const;  // itself included

  CALayerDelegate* delegate() const { return delegate_; }
  void setDelegate(CALayerDelegate* delegate) { delegate_ = delegate; }

  // --- Looks ---

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);

  // The looks below are drawn by the renderer (sdk/uikit/renderer.h) as the model has
  // them; they do not animate.

  // Null: none (the default).
  const std::shared_ptr<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::shared_ptr<Color> color);
  // Rounds the background and the border; with masksToBounds, also the clip of the
  // sublayers and the contents. Negative reads as 0.
  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius);
  // Drawn inside the bounds, above the sublayers and the contents.
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width);
  // Opaque black by default.
  const std::shared_ptr<Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::shared_ptr<Color> color);

  // The shadow: the shape of the layer (shadowPath, else its rounded bounds when it has
  // a background or a border, else what the layer and its sublayers draw) blurred by
  // shadowRadius, offset and drawn below the layer in shadowColor at shadowOpacity (0,
  // no shadow, by default). Offset (0, -3) and radius 3 by default, as the platform has
  // them.
  const std::shared_ptr<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::shared_ptr<Color> color);
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize offset);
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat radius);
  // Null: none.
  const std::shared_ptr<const CGPath>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::shared_ptr<const CGPath> path);

  // An image shown over the background: the part `contentsRect` (unit coordinates of
  // the image) placed by the gravity; `contentsCenter` (unit coordinates) is the part
  // that stretches when the image is resized, the rest (the caps) keeping their size.
  // Retained; null by default.
  CGImageRef contents() const { return contents_; }
  void setContents(CGImageRef image);
  const CGRect& contentsRect() const { return contentsRect_; }
  void setContentsRect(const CGRect& rect);
  const CGRect& contentsCenter() const { return contentsCenter_; }
  void setContentsCenter(const CGRect& rect);
  // kCAGravity... ("resize" by default); an unknown name draws as "resize".
  const std::string& contentsGravity() const { return contentsGravity_; }
  void setContentsGravity(std::string gravity);
  // Pixels of the contents per point (1 by default): the gravities that keep the size
  // show an image width / scale points wide.
  CGFloat contentsScale() const { return contentsScale_; }
  void setContentsScale(CGFloat scale);
  // kCAFilter...: how the contents are sampled where they are drawn larger than their
  // pixels ("linear" by default; an unknown name samples as "linear"). Contents drawn at
  // their size or smaller are always blended.
  const std::string& magnificationFilter() const { return magnificationFilter_; }
  void setMagnificationFilter(std::string filter);
  // Draws the contents' alpha in this colour instead of their colours (a template
  // image's tint); null: the contents' own colours.
  const std::shared_ptr<Color>& contentsTint() const { return contentsTint_; }
  void setContentsTint(std::shared_ptr<Color> color);

  // A layer whose alpha cuts out what this layer and its subtree draw, in this layer's
  // coordinates. It belongs to no tree; a layer already in one is refused with a logged
  // error.
  const std::shared_ptr<CALayer>& mask() const { return mask_; }
  void setMask(std::shared_ptr<CALayer> mask);

  // Stored, not drawn: the renderer always draws the whole tree.
  bool shouldRasterize() const { return shouldRasterize_; }
  void setShouldRasterize(bool rasterize) { shouldRasterize_ = rasterize; }
  CGFloat rasterizationScale() const { return rasterizationScale_; }
  void setRasterizationScale(CGFloat scale) { rasterizationScale_ = scale; }

  // The layer's own content: the delegate's drawing. Subclasses may draw themselves.
  virtual void drawInContext(CGContextRef context);
  // The layer's content has changed: the window redraws at the next frame.
  void setNeedsDisplay();
  // Draws the layer and its subtree into the context, in the layer's coordinates (its
  // bounds' origin at the context's user-space origin), as the renderer draws a window.
  void renderInContext(CGContextRef context);

  // --- Animations ---

  // Adds a copy of the animation under the key (an empty key gives it a key of its own);
  // an animation already under the key is removed first. Nothing for null.
  void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
  // The running copy under the key; null when none.
  std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  // In the order the animations were added; empty keys are not listed.
  std::vector<std::string> animationKeys() const;
  // The layer as it is on screen: the model's geometry and looks with the running
  // animations applied at the present media time. Null until the layer has been in a
  // visible window at a frame. The object is the layer's own, refreshed by every call; it
  // has no tree (no superlayer, no sublayers).
  const CALayer* presentationLayer() const;
  // The animation of a change of the key about to happen: the delegate's answer, else
  // none. It is added under the key once the value has changed; one that gives no from,
  // to or by value moves from the value on screen before the change to the new one.
  virtual std::shared_ptr<CAAnimation> actionForKey(const std::string& key);

  // --- Layout ---

  // Marks the layer: the next layout pass over its tree lays its sublayers out.
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out now: from the topmost marked ancestor of an unbroken marked chain above this
  // layer, every marked layer of that subtree, parents before children. Passes repeat
  // while layout marks more; after 10 passes the remaining marks are dropped with a
  // logged error naming a layer that kept marking itself.
  void layoutIfNeeded();
  // One layer's layout: asks the delegate. Subclasses may lay out themselves.
  virtual void layoutSublayers();

  // --- Coordinates ---
  // `layer` null: the space shared by the roots of all layer trees (the screen, for
  // windows). Layers of different trees convert through that space.

  CGPoint convertPointToLayer(CGPoint point, const CALayer* layer) const;
  CGPoint convertPointFromLayer(CGPoint point, const CALayer* layer) const;
  // The bounding box of the converted corners; CGRectNull when a corner has no image.
  CGRect convertRectToLayer(const CGRect& rect, const CALayer* layer) const;
  CGRect convertRectFromLayer(const CGRect& rect, const CALayer* layer) const;

  // The map from this layer's coordinates into its superlayer's (into the root space for
  // a root): anchor, transform, position and the superlayer's sublayer transform, before
  // the division that flattens the result.
  CATransform3D transformToSuperlayer() const;

 protected:
  // A change of an animatable value of a subclass: the action for the key is asked
  // before `apply` changes the value and added after it, as for the layer's own values.
  void changeAnimatableValue(const std::string& key, const std::function<void()>& apply);
  // The animatable values at a key path (monostate for a key path the layer does not
  // animate), and a value written without asking for an action (the presentation copy's
  // way); subclasses with values of their own add their key paths.
  virtual CAAnimationValue valueForKeyPath(const std::string& keyPath) const;
  virtual void setValueForKeyPath(const std::string& keyPath, const CAAnimationValue& value);
  // A new layer of the class that can hold every animatable value, for the presentation
  // copy, and the model's animatable values written into it.
  virtual std::unique_ptr<CALayer> makePresentationCopy() const { return std::make_unique<CALayer>(); }
  virtual void copyAnimatableValuesTo(CALayer* out) const;

 private:
  friend class CAPropertyAnimation;
  friend class FrameClock;
  friend class View;

  struct AnimationEntry {
    std::string key;
    std::shared_ptr<CAAnimation> animation;
  };

  // Where the anchor point lies in the layer's own coordinates.
  CGPoint anchorInBounds() const;
  // Every animatable value's change: the action asked before it, the tree marked as
  // changed and the action added after it.
  template <typename Apply>
  void change(const std::string& key, Apply apply);
  // The tree this layer is in has something new to draw.
  void treeDidChange();
  // Adds a running animation as it is (no copy), replacing the one under the key.
  void addRunningAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key);
  // Takes the animation at `index` off the layer; one that has not stopped stops, not
  // finished.
  void dropAnimation(size_t index);
  // Writes the model's values into `out` and applies the animations at `now`.
  void computePresentation(CALayer* out, double now) const;
  // The value on screen at the key path now.
  CAAnimationValue presentationValue(const std::string& keyPath) const;
  // Whether an animation that keeps touches off the view is running.
  bool isBlockingInteraction(double now) const;
  // Counts the changes of every layer tree: layers added, removed, hidden or shown.
  static uint64_t treeGeneration();
  void insertAt(std::shared_ptr<CALayer> layer, size_t index);
  void insertSublayerNextTo(std::shared_ptr<CALayer> layer, const CALayer* sibling, bool above);
  bool canAdopt(const CALayer* layer) const;
  void markAncestors();
  void layoutPasses();
  void layoutSubtree();
  const CALayer* firstMarked() const;
  void clearMarks();

  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  CATransform3D transform_;
  CATransform3D sublayerTransform_;
  bool hidden_ = false;
  float opacity_ = 1;
  bool masksToBounds_ = false;
  bool needsLayout_ = false;
  bool descendantNeedsLayout_ = false;  // some layer below is marked
  bool treeChanged_ = false;            // on a root: something in the tree changed since the last frame
  bool shownInWindow_ = false;          // the layer has been in a visible window at a frame
  bool inFrameClock_ = false;           // the frame clock looks at its animations
  std::shared_ptr<Color> backgroundColor_;
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  std::shared_ptr<Color> borderColor_ = Color::blackColor();
  std::shared_ptr<Color> shadowColor_ = Color::blackColor();
  float shadowOpacity_ = 0;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
  std::shared_ptr<const CGPath> shadowPath_;
  CGImageRef contents_ = nullptr;
  CGRect contentsRect_{{0, 0}, {1, 1}};
  CGRect contentsCenter_{{0, 0}, {1, 1}};
  std::string contentsGravity_ = "resize";
  CGFloat contentsScale_ = 1;
  std::shared_ptr<Color> contentsTint_;
  std::string magnificationFilter_ = kCAFilterLinear;
  std::shared_ptr<CALayer> mask_;
  CALayer* maskedLayer_ = nullptr;  // the layer this one is the mask of
  bool shouldRasterize_ = false;
  CGFloat rasterizationScale_ = 1;
  CALayer* superlayer_ = nullptr;
  CALayerDelegate* delegate_ = nullptr;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  std::vector<AnimationEntry> animations_;  // in the order they were added
  mutable std::unique_ptr<CALayer> presentation_;
};

}  // namespace sdk
