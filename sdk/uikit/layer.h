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
// Ownership: a layer owns its sublayers; the superlayer pointer and the delegate pointer
// are back-pointers, cleared by their owners. A view's layer is placed only through the
// view's own methods (addSubview and the like), which keep the two trees in step.
//
// Main thread only, like the views.
#pragma once

#include <memory>
#include <vector>

#include "sdk/graphics/geometry.h"

namespace sdk {

class CALayer;

// The object a layer works for (a view): it lays the layer's sublayers out.
class CALayerDelegate {
 public:
  // The layer's turn in a layout pass.
  virtual void layoutSublayersOfLayer(CALayer* layer) = 0;
  // The class name used when a diagnostic names the layer.
  virtual const char* className() const = 0;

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
  void setHidden(bool hidden) { hidden_ = hidden; }
  float opacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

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

 private:
  // Where the anchor point lies in the layer's own coordinates.
  CGPoint anchorInBounds() const;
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
  CALayer* superlayer_ = nullptr;
  CALayerDelegate* delegate_ = nullptr;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
};

}  // namespace sdk
