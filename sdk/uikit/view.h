// Views: the rectangles of the interface, in a tree. A view owns a layer
// (sdk/uikit/layer.h) and its geometry, order and looks are the layer's: frame, bounds,
// center and transform read and write the layer, and the order of the subviews is the
// order of their layers among the layer's sublayers (standalone sublayers interleave).
//
// Geometry: `center` is the layer's position and the transform turns the view about it
// (or about another anchor point set on the layer). `frame` is the bounding box of the
// transformed bounds in the superview; setting it under a transform sets the bounds size
// back through the transform and moves the view, as CALayer::setFrame says. The frame,
// bounds and center setters are virtual and every internal path (autoresizing, root-view
// placement) goes through them.
//
// Tree changes call the hooks in the platform's order. Adding V to S, V coming from P:
// P->willRemoveSubview(V), V->willMoveToSuperview(S), V->willMoveToWindow(W) down V's
// subtree (when the window changes), the move, V->didMoveToWindow() down the subtree,
// V->didMoveToSuperview(), S->didAddSubview(V). Removing V from S:
// S->willRemoveSubview(V), V->willMoveToSuperview(null), V->willMoveToWindow(null) down
// the subtree, the removal, didMoveToWindow() down the subtree, V->didMoveToSuperview().
// A view controller's root view entering or leaving a window makes the controller appear
// or disappear (sdk/uikit/view_controller.h).
//
// Layout: setNeedsLayout() marks the view; the application lays marked views out once
// per run-loop turn (parents first), and layoutIfNeeded() does it at once. A change of
// bounds size marks the view; addSubview marks both views. When a view's size changes,
// its subviews resize at once by their autoresizing masks: the change of each axis is
// shared among the flexible parts (left margin, width, right margin; top margin, height,
// bottom margin) in proportion to their sizes, or equally when those sizes add up to
// zero or less.
//
// Ownership: a view owns its subviews and its layer (shared_ptr); the superview, window
// and controller pointers are back-pointers, cleared by their owners. Views are made with
// std::make_shared. Main thread only: mutators check.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class ViewController;
class Window;

enum ViewAutoresizing : unsigned {
  ViewAutoresizingNone = 0,
  ViewAutoresizingFlexibleLeftMargin = 1 << 0,
  ViewAutoresizingFlexibleWidth = 1 << 1,
  ViewAutoresizingFlexibleRightMargin = 1 << 2,
  ViewAutoresizingFlexibleTopMargin = 1 << 3,
  ViewAutoresizingFlexibleHeight = 1 << 4,
  ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

class View : public Responder, public CALayerDelegate, public std::enable_shared_from_this<View> {
 public:
  explicit View(const CGRect& frame = CGRectZero);
  ~View() override;

  // The platform's class name ("UIView"); the system finds views by exact class name.
  const char* className() const override { return "UIView"; }

  const std::shared_ptr<CALayer>& layer() const { return layer_; }

  // --- Geometry ---

  CGRect frame() const { return layer_->frame(); }
  virtual void setFrame(const CGRect& frame);
  CGRect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const CGRect& bounds);
  CGPoint center() const { return layer_->position(); }
  virtual void setCenter(CGPoint center);
  CGAffineTransform transform() const { return layer_->affineTransform(); }
  // Changes the frame, not the bounds or the center.
  void setTransform(const CGAffineTransform& transform);

  // --- Tree ---

  View* superview() const { return superview_; }
  // A copy, back to front.
  std::vector<std::shared_ptr<View>> subviews() const;
  Window* window() const { return window_; }
  // On top of the subviews. A view of another superview moves here; adding a view into
  // its own subtree, or a window, is refused with a logged error; adding a subview again
  // only brings it to the front.
  void addSubview(std::shared_ptr<View> view);
  // At the index among the subviews (on top when past the last one).
  void insertSubviewAtIndex(std::shared_ptr<View> view, size_t index);
  // Directly above or below the sibling; a sibling that is not a subview puts the view
  // on top (above) or at the back (below).
  void insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling);
  // Reorder a subview; nothing for a view that is not one. No hooks run.
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  // Itself included.
  bool isDescendantOfView(const View* view) const;

  // --- Hooks (empty here) ---

  virtual void willMoveToSuperview(View* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* /*subview*/) {}
  virtual void willRemoveSubview(View* /*subview*/) {}

  // --- Looks and touches ---

  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden);
  // The layer's opacity (single precision, as the layer keeps it).
  CGFloat alpha() const { return layer_->opacity(); }
  void setAlpha(CGFloat alpha);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled);

  // --- Layout ---

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask);
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes);
  void setNeedsLayout();
  void layoutIfNeeded();
  // The view's own layout of its subviews; empty here.
  virtual void layoutSubviews() {}
  // The size the view would like within `size`; here its present bounds size.
  virtual CGSize sizeThatFits(CGSize size) const;
  // Gives the view the size sizeThatFits answers for its bounds size, keeping the frame's
  // origin.
  void sizeToFit();

  // --- Coordinates ---
  // `view` null: the view's window (the root of its tree when it is in none). Views in
  // different windows convert through the screen.

  CGPoint convertPointToView(CGPoint point, const View* view) const;
  CGPoint convertPointFromView(CGPoint point, const View* view) const;
  CGRect convertRectToView(const CGRect& rect, const View* view) const;
  CGRect convertRectFromView(const CGRect& rect, const View* view) const;

  // --- Hit testing ---

  // The deepest descendant (or this view) containing the point, given in this view's
  // coordinates: null when the view is hidden, takes no touches, is nearly transparent
  // (alpha below 0.01) or the point is not inside; subviews are asked last-added first.
  virtual View* hitTest(CGPoint point, Event* event);
  virtual bool pointInside(CGPoint point, Event* event);

  // --- Accessibility ---

  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
  virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  // --- Responder ---

  Responder* nextResponder() const override;

 protected:
  // For views of another layer class.
  View(const CGRect& frame, std::shared_ptr<CALayer> layer);
  Window* responderWindow() const override { return window_; }

 private:
  friend class ViewController;
  friend class Window;

  void layoutSublayersOfLayer(CALayer* layer) override;
  // The common path of the add and insert calls: hooks around `placeLayer`, which puts
  // the view's layer into place among this view's sublayers.
  template <typename PlaceLayer>
  void adopt(std::shared_ptr<View> view, PlaceLayer placeLayer);
  void insertSubviewNextTo(std::shared_ptr<View> view, const View* sibling, bool above);
  void disown(const View* view);
  void notifyWillMoveToWindow(Window* window);
  void notifyDidMoveToWindow();
  void setWindowInSubtree(Window* window);
  void sizeDidChange(CGSize oldSize);
  void resizeWithOldSuperviewSize(CGSize oldSuperviewSize);
  const CALayer* conversionLayer(const View* view) const;

  std::shared_ptr<CALayer> layer_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  ViewController* viewController_ = nullptr;  // the controller whose root view this is
  std::vector<std::shared_ptr<View>> owned_;  // the subviews, in no order: the layers order them
  unsigned autoresizingMask_ = ViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool userInteractionEnabled_ = true;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
};

}  // namespace sdk
