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
// Animation: the changes of frame, bounds, center, transform and alpha made inside the
// body of animateWithDuration become animations of the view's layer (a CABasicAnimation
// per layer value, from the value before the change to the value the body left), with
// the block's delay, duration and curve (ease in and out unless the options say
// otherwise). The model values change at once; the layer's presentation moves
// (sdk/uikit/layer.h). The body runs at once, inside the call. A new animation of a
// value replaces the one running, whose block then finishes false; a value changed twice
// in one body gets one animation, to its last value. Begin-from-current-state starts from
// the value on screen instead of the old model value. A body nested in another's takes
// the outer block's timing, unless its options override the inherited duration (the
// inner block's own delay and duration) or curve. While a view animates, touches pass it by unless the options
// allow user interaction; the layout-subviews option lays the windows out inside the
// body, so that the layout animates too. The completion runs once, on the main loop
// after the body returned: when every animation of the block stopped, with finished
// false when one was removed before its end; with nothing animated (or a duration of 0),
// at the next turn with true.
//
// Ownership: a view owns its subviews and its layer (shared_ptr); the superview, window
// and controller pointers are back-pointers, cleared by their owners. Views are made with
// std::make_shared. Main thread only: mutators check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/responder.h"

namespace sdk {

class GestureRecognizer;
class ViewController;
class Window;

// How a view shows its content when its bounds differ from the content's size (the
// platform's numbers).
enum class ViewContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

// The layer gravity that shows content as the mode says (the gravities name their edges
// with y up, so the top of a view is the layer's "bottom").
const char* ContentsGravityForContentMode(ViewContentMode mode);

enum ViewAutoresizing : unsigned {
  ViewAutoresizingNone = 0,
  ViewAutoresizingFlexibleLeftMargin = 1 << 0,
  ViewAutoresizingFlexibleWidth = 1 << 1,
  ViewAutoresizingFlexibleRightMargin = 1 << 2,
  ViewAutoresizingFlexibleTopMargin = 1 << 3,
  ViewAutoresizingFlexibleHeight = 1 << 4,
  ViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

// Kinds of accessibility element, combined as bits.
enum AccessibilityTrait : uint64_t {
  AccessibilityTraitNone = 0,
  AccessibilityTraitButton = 1 << 0,
};

// What an accessibility container answers for an element that is not one of its own
// (the platform's not-found value).
inline constexpr int64_t kAccessibilityNotFound = INT64_MAX;

// Options of the animation blocks, with the platform's numbers. The keyframe blocks take
// the first three.
enum ViewAnimationOptions : unsigned {
  ViewAnimationOptionLayoutSubviews = 1 << 0,
  ViewAnimationOptionAllowUserInteraction = 1 << 1,
  ViewAnimationOptionBeginFromCurrentState = 1 << 2,
  ViewAnimationOptionOverrideInheritedDuration = 1 << 5,
  ViewAnimationOptionOverrideInheritedCurve = 1 << 6,
  ViewAnimationOptionAllowAnimatedContent = 1 << 8,
  ViewAnimationOptionCurveEaseInOut = 0 << 16,
  ViewAnimationOptionCurveEaseIn = 1 << 16,
  ViewAnimationOptionCurveEaseOut = 2 << 16,
  ViewAnimationOptionCurveLinear = 3 << 16,
  ViewAnimationOptionTransitionFlipFromRight = 2 << 20,
  ViewAnimationOptionTransitionCrossDissolve = 5 << 20,
};

enum ViewKeyframeAnimationOptions : unsigned {
  ViewKeyframeAnimationOptionLayoutSubviews = ViewAnimationOptionLayoutSubviews,
  ViewKeyframeAnimationOptionAllowUserInteraction = ViewAnimationOptionAllowUserInteraction,
  ViewKeyframeAnimationOptionBeginFromCurrentState = ViewAnimationOptionBeginFromCurrentState,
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
  // The layer's opacity (single precision, as the layer keeps it). Subclasses may keep
  // an alpha of their own that they show differently: the shown one is the layer's.
  virtual CGFloat alpha() const { return layer_->opacity(); }
  virtual void setAlpha(CGFloat alpha);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips);
  // The layer's background colour; null: none.
  const std::shared_ptr<Color>& backgroundColor() const { return layer_->backgroundColor(); }
  virtual void setBackgroundColor(std::shared_ptr<Color> color);
  ViewContentMode contentMode() const { return contentMode_; }
  // Sets the layer's contents gravity too.
  virtual void setContentMode(ViewContentMode mode);
  // The colour template images and controls take: the view's own, else its
  // superview's, else the platform's blue.
  std::shared_ptr<Color> tintColor() const;
  // Tells the view and its subtree.
  void setTintColor(std::shared_ptr<Color> color);
  // The tint colour the view shows has changed (its own or an ancestor's).
  virtual void tintColorDidChange() {}
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled);
  // A view that handles touches exclusively: while a finger is down on it (or on one of
  // its subviews) no other finger of its window goes down anywhere, and it takes no
  // finger that goes down while another is down in its window. Such a finger is ignored
  // until it lifts. No by default.
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }

  // --- Layout ---

  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask);
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes);
  void setNeedsLayout();
  void layoutIfNeeded();
  // The view's own layout of its subviews; empty here.
  virtual void layoutSubviews() {}
  // Whether what the view shows is still on its way (a page being loaded or not painted
  // yet): a launch screenshot waits until no view of a window says so. No, here.
  virtual bool isContentPending() { return false; }
  // The size the view would like within `size`; here its present bounds size.
  virtual CGSize sizeThatFits(CGSize size) const;
  // Gives the view the size sizeThatFits answers for its bounds size, keeping the frame's
  // origin.
  void sizeToFit();

  // --- Editing ---

  // Makes the window's first responder resign when it is this view or lies in its
  // subtree. Forced, it gives its place up even when it would refuse (a text field's
  // delegate is not asked). True when no first responder is left in the subtree.
  bool endEditing(bool force);

  // --- Animation blocks ---

  static void animateWithDuration(double duration, const std::function<void()>& animations);
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion);
  static void animateWithDuration(double duration, double delay, unsigned options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool finished)> completion);
  // The body adds keyframes; changes made in it directly span the whole duration. Each
  // property moves straight from the value one keyframe left to the next, and holds its
  // value between keyframes.
  static void animateKeyframesWithDuration(double duration, double delay, unsigned options,
                                           const std::function<void()>& animations,
                                           std::function<void(bool finished)> completion);
  // Inside a keyframe body: the changes of `animations` happen from `start` for
  // `duration`, both fractions of the whole. Elsewhere the changes happen at once.
  static void addKeyframeWithRelativeStartTime(double start, double duration, const std::function<void()>& animations);
  // A transition of the view from one look to another: only its timing is kept, as a
  // CATransition under kCATransition on the view's layer. The changes of the body happen
  // at once, unless the allow-animated-content option animates them like a block's.
  static void transitionWithView(View* view, double duration, unsigned options, const std::function<void()>& animations,
                                 std::function<void(bool finished)> completion);
  // Runs `actions` at once with nothing animated: the changes it makes, those of the
  // animation blocks it runs included, happen at once (their completions still run at
  // the next turn).
  static void performWithoutAnimation(const std::function<void()>& actions);
  // Inside the body of an animating block: the duration a block nested there would take
  // (views that lay themselves out animate with it); 0 elsewhere, and inside
  // performWithoutAnimation.
  static double inheritedAnimationDuration();

  // --- Drawing ---

  // The view's own drawing, in its bounds coordinates (y down), into the current
  // context (sdk/uikit/graphics_context.h); `rect` is the part to draw (the bounds: every
  // frame is drawn whole). Nothing here.
  virtual void drawRect(const CGRect& rect);
  // The view's look changed: its window redraws at the next frame.
  void setNeedsDisplay() { layer_->setNeedsDisplay(); }
  // Draws the view and its subviews into the current context, scaled into the
  // rectangle (the view's bounds size fills it); a hidden view draws too. After screen
  // updates, pending layout of the view's subtree is done first. False when there is no
  // current context or the view has no area.
  bool drawViewHierarchyInRect(const CGRect& rect, bool afterScreenUpdates);
  // A new view showing a picture of this one as it is now (an image view of its size,
  // at the screen's scale); null when it has no area.
  std::shared_ptr<View> snapshotViewAfterScreenUpdates(bool afterUpdates);
  // A new view of the rectangle's size showing that part of this view (in its bounds
  // coordinates) as it is now; stretched between the caps when it is resized. Null when
  // the rectangle has no area.
  std::shared_ptr<View> resizableSnapshotViewFromRect(const CGRect& rect, bool afterUpdates,
                                                      const EdgeInsets& capInsets);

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
  // (alpha below 0.01), is being animated by a block that does not allow user
  // interaction, or the point is not inside; subviews are asked last-added first.
  virtual View* hitTest(CGPoint point, Event* event);
  virtual bool pointInside(CGPoint point, Event* event);

  // --- Gesture recognizers (sdk/uikit/gesture_recognizer.h) ---

  // A recognizer on another view moves here; adding one again does nothing.
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  // A gesture it follows ends without a word to its targets. Nothing for another view's.
  void removeGestureRecognizer(GestureRecognizer* recognizer);
  // A copy, in the order they were added.
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const { return gestureRecognizers_; }
  // Whether a recognizer of this view or of an ancestor may begin (or recognize) with a
  // touch on this view or a subview; asked before its delegate. Yes here.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer* /*recognizer*/) { return true; }

  // A number the owner tells its views apart by; 0 unless set.
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }

  // --- Accessibility ---

  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) { accessibilityIdentifier_ = std::move(identifier); }
  virtual std::string accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  // The element's present value, spoken after its label ("on", "50%").
  const std::string& accessibilityValue() const { return accessibilityValue_; }
  void setAccessibilityValue(std::string value) { accessibilityValue_ = std::move(value); }
  // What acting on the element does, spoken after its label and value.
  const std::string& accessibilityHint() const { return accessibilityHint_; }
  void setAccessibilityHint(std::string hint) { accessibilityHint_ = std::move(hint); }
  // What kind of element it is: AccessibilityTrait bits.
  uint64_t accessibilityTraits() const { return accessibilityTraits_; }
  void setAccessibilityTraits(uint64_t traits) { accessibilityTraits_ = traits; }
  // Whether assistive technology reads this view as one element rather than looking at
  // its subviews; no by default.
  bool isAccessibilityElement() const { return isAccessibilityElement_; }
  void setIsAccessibilityElement(bool element) { isAccessibilityElement_ = element; }
  // An accessibility container presents elements of its own choosing, in its order,
  // instead of its subviews: assistive technology reads them and never the container.
  // A view that is no container answers 0, null and kAccessibilityNotFound.
  virtual int64_t accessibilityElementCount() const { return 0; }
  // Null past the elements.
  virtual View* accessibilityElementAtIndex(int64_t /*index*/) const { return nullptr; }
  virtual int64_t indexOfAccessibilityElement(const View* /*element*/) const { return kAccessibilityNotFound; }

  // --- Key-value observation ---
  // `block` runs after every call of the key's setter, in the call: "frame" (setFrame
  // only, autoresizing included; not bounds or center), "hidden" and "alpha"; scroll
  // views add "contentOffset" (sdk/uikit/scroll_view.h). One block per observer and key:
  // adding again replaces it. The observer is a tag the caller removes it by.

  void addObserver(const void* observer, const std::string& keyPath, std::function<void()> block);
  // Nothing when the observer does not observe the key.
  void removeObserver(const void* observer, const std::string& keyPath);

  // --- Responder ---

  Responder* nextResponder() const override;

 protected:
  // For views of another layer class.
  View(const CGRect& frame, std::shared_ptr<CALayer> layer);
  Window* responderWindow() const override { return window_; }
  // Whether the view has a tint colour of its own (else tintColor() is inherited).
  bool hasOwnTintColor() const { return tintColor_ != nullptr; }
  // True while a first responder is being made to resign whatever it answers (a forced
  // endEditing, a first responder leaving its window): resignFirstResponder overrides
  // must not refuse then.
  static bool isForcingResign();
  // Runs the blocks observing the key, in the order they were added; one removed by an
  // earlier block does not run.
  void didChangeValueForKey(const std::string& key);

 private:
  friend class GestureEnvironment;
  friend class ViewController;
  friend class Window;

  void layoutSublayersOfLayer(CALayer* layer) override;
  void drawLayerInContext(CALayer* layer, CGContextRef context) override;
  // Inside an animating block body, the animation of a change of the key.
  std::shared_ptr<CAAnimation> actionForLayer(CALayer* layer, const std::string& key) override;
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
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  unsigned autoresizingMask_ = ViewAutoresizingNone;
  ViewContentMode contentMode_ = ViewContentMode::ScaleToFill;
  std::shared_ptr<Color> tintColor_;
  bool autoresizesSubviews_ = true;
  bool userInteractionEnabled_ = true;
  bool exclusiveTouch_ = false;
  int64_t tag_ = 0;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  std::string accessibilityValue_;
  std::string accessibilityHint_;
  uint64_t accessibilityTraits_ = 0;
  bool isAccessibilityElement_ = false;
  struct KeyObserver {
    const void* observer;
    std::string keyPath;
    std::function<void()> block;
  };
  std::vector<KeyObserver> keyObservers_;
};

}  // namespace sdk
