/*
 * Keeps a tree of views in step with a tree of layers: each view has one layer, whose delegate
 * points back to it. Ownership of subviews lies in owned_, while their order is read from the
 * sublayers, so the two must change together. Insertions pass through one path that calls the will
 * hooks, relinks, then calls the did hooks; removal follows the same order. Resizing, hit testing,
 * coordinate conversion, forced resignation and key observation build on that tree. Hooks and
 * blocks may change the tree or drop owners, hence the snapshots and the temporary strong
 * references.
 */
#include "sdk/uikit/view.h"

#include <algorithm>

#include "sdk/foundation/log.h"
#include "sdk/uikit/gesture_environment.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

// The observed keys of a view.
const std::string kFrameKey = "frame";
const std::string kHiddenKey = "hidden";
const std::string kAlphaKey = "alpha";

// Forced resignations under way (View::isForcingResign).
int gForcedResigns = 0;

// Marks a forced resignation for as long as it is in scope. It counts instead of setting a flag,
// so that when one is nested in another, the end of the inner one does not end the outer.
struct ForcedResign {
  ForcedResign() { gForcedResigns++; }
  ~ForcedResign() { gForcedResigns--; }
  ForcedResign(const ForcedResign&) = delete;
  ForcedResign& operator=(const ForcedResign&) = delete;
};

// The view whose layer this is, when it is a view's.
View* ViewOfLayer(const CALayer* layer) { return dynamic_cast<View*>(layer->delegate()); }

// Shares `delta` among the flexible parts of one axis.
void Distribute(CGFloat delta, bool flexible[3], CGFloat parts[3]) {
  int count = 0;
  CGFloat sum = 0;
  for (int i = 0; i < 3; i++) {
    if (!flexible[i]) continue;
    count++;
    sum += parts[i];
  }
  if (count == 0) return;
  for (int i = 0; i < 3; i++) {
    if (!flexible[i]) continue;
    // Shares go by present size: with delta 100 and flexible parts of 10 and 30, they grow by 25
    // and 75. The sum was taken before any part changed, so the shares add up to delta. When the
    // flexible parts add up to nothing, delta is split evenly, which also avoids dividing by zero.
    parts[i] += sum > 0 ? delta * parts[i] / sum : delta / count;
  }
}

}  // namespace

View::View(const CGRect& frame) : View(frame, CALayer::layer()) {}

View::View(const CGRect& frame, std::shared_ptr<CALayer> layer) : layer_(std::move(layer)) {
  layer_->setDelegate(this);
  layer_->setFrame(frame);
}

// Subviews, recognizers and the layer may have other owners and live on, so every plain pointer
// back to this view is cleared here. Subviews get no move hooks on this path.
View::~View() {
  for (const auto& g : gestureRecognizers_) {
    g->view_ = nullptr;
    GestureEnvironment::shared().recognizerRemoved(g.get());
  }
  for (const auto& sub : owned_) {
    sub->superview_ = nullptr;
    sub->setWindowInSubtree(nullptr);
    sub->layer_->removeFromSuperlayer();
  }
  layer_->setDelegate(nullptr);
}

// --- Geometry ---

void View::setFrame(const CGRect& frame) {
  CheckMainThread("View::setFrame");
  // The old size has to be read before the layer changes, as autoresizing works from the
  // difference.
  CGSize old = bounds().size;
  layer_->setFrame(frame);
  sizeDidChange(old);
  didChangeValueForKey(kFrameKey);
}

void View::setBounds(const CGRect& bounds) {
  CheckMainThread("View::setBounds");
  CGSize old = this->bounds().size;
  layer_->setBounds(bounds);
  sizeDidChange(old);
}

void View::setCenter(CGPoint center) {
  CheckMainThread("View::setCenter");
  layer_->setPosition(center);
}

void View::setTransform(const CGAffineTransform& transform) {
  CheckMainThread("View::setTransform");
  layer_->setAffineTransform(transform);
}

// A change of origin alone moves no subviews. The loop runs over a copy of the list, so a
// subview's setFrame may lead to changes in the tree.
void View::sizeDidChange(CGSize oldSize) {
  if (bounds().size == oldSize || !autoresizesSubviews_) return;
  for (const auto& sub : subviews())
    if (sub->autoresizingMask_ != ViewAutoresizingNone) sub->resizeWithOldSuperviewSize(oldSize);
}

// Splits each axis into leading margin, size and trailing margin, and lets the flexible ones
// absorb the superview's change. For example, a superview going from 200 to 280 wide, with a
// subview at x 40, 120 wide and 40 from the right, width and right margin flexible: the 80 is
// shared 60 and 20, giving a width of 180 and a right margin of 60. The trailing part is not
// stored; it only takes its share.
void View::resizeWithOldSuperviewSize(CGSize oldSuperviewSize) {
  if (!superview_) return;
  CGSize size = superview_->bounds().size;
  CGRect f = frame();
  unsigned m = autoresizingMask_;
  bool horizontal[3] = {(m & ViewAutoresizingFlexibleLeftMargin) != 0, (m & ViewAutoresizingFlexibleWidth) != 0,
                        (m & ViewAutoresizingFlexibleRightMargin) != 0};
  CGFloat x[3] = {f.origin.x, f.size.width, oldSuperviewSize.width - f.origin.x - f.size.width};
  Distribute(size.width - oldSuperviewSize.width, horizontal, x);
  bool vertical[3] = {(m & ViewAutoresizingFlexibleTopMargin) != 0, (m & ViewAutoresizingFlexibleHeight) != 0,
                      (m & ViewAutoresizingFlexibleBottomMargin) != 0};
  CGFloat y[3] = {f.origin.y, f.size.height, oldSuperviewSize.height - f.origin.y - f.size.height};
  Distribute(size.height - oldSuperviewSize.height, vertical, y);
  setFrame(CGRectMake(x[0], y[0], x[1], y[1]));
}

// --- Tree ---

std::vector<std::shared_ptr<View>> View::subviews() const {
  // Order comes from the layers, back to front. Sublayers that belong to no view, or to a view
  // with another superview, are skipped. The result is a new list of strong references, so callers
  // can change the tree while they go through it.
  std::vector<std::shared_ptr<View>> views;
  views.reserve(owned_.size());
  for (const auto& layer : layer_->sublayers()) {
    View* v = ViewOfLayer(layer.get());
    if (v && v->superview_ == this) views.push_back(v->shared_from_this());
  }
  return views;
}

// The shared path of all insertions; placeLayer puts the view's layer in its place among the
// sublayers. A view that is already a subview here is only reordered, with no hooks called.
template <typename PlaceLayer>
void View::adopt(std::shared_ptr<View> view, PlaceLayer placeLayer) {
  CheckMainThread("View::addSubview");
  if (!view) return;
  if (view->superview_ == this) {
    placeLayer();
    return;
  }
  // A view counts as its own descendant, so this also stops a view from being added to itself.
  // Without the check the tree could contain a cycle, and walks up the superviews would not end.
  if (isDescendantOfView(view.get()) || dynamic_cast<Window*>(view.get())) {
    Log::write(
        "View: a %s cannot become a subview of a %s (a window, or the view's own subtree); left "
        "where it is",
        view->className(), className());
    return;
  }
  View* oldSuperview = view->superview_;
  Window* newWindow = window_;
  bool windowChanges = view->window_ != newWindow;
  // The will hooks run while the view still has its old superview and window, so they can still
  // look at both.
  if (oldSuperview) oldSuperview->willRemoveSubview(view.get());
  view->willMoveToSuperview(this);
  if (windowChanges) view->notifyWillMoveToWindow(newWindow);
  if (oldSuperview) oldSuperview->disown(view.get());  // `view` keeps it alive
  placeLayer();
  view->superview_ = this;
  owned_.push_back(view);
  if (windowChanges) {
    // The whole subtree gets the new window before the first did hook runs, so a hook sees the
    // same window on all the views below.
    view->setWindowInSubtree(newWindow);
    view->notifyDidMoveToWindow();
  }
  view->didMoveToSuperview();
  didAddSubview(view.get());
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::addSubview(std::shared_ptr<View> view) {
  if (!view) return;
  // The layer is taken before the view is moved from. The plain pointer stays valid in the lambda
  // because adopt holds the view until it returns.
  CALayer* layer = view->layer_.get();
  adopt(std::move(view), [this, layer] { layer_->addSublayer(layer->shared_from_this()); });
}

void View::insertSubviewAtIndex(std::shared_ptr<View> view, size_t index) {
  if (!view) return;
  CALayer* layer = view->layer_.get();
  const View* moving = view.get();
  adopt(std::move(view), [this, layer, moving, index] {
    // The index counts positions without the moving view. With A, B, C and A moved to index 1, the
    // others are B and C, so A goes below C and the order becomes B, A, C. An index past the end
    // puts the view in front.
    std::vector<std::shared_ptr<View>> others = subviews();
    others.erase(std::remove_if(others.begin(), others.end(),
                                [moving](const std::shared_ptr<View>& v) { return v.get() == moving; }),
                 others.end());
    if (index < others.size()) {
      layer_->insertSublayerBelow(layer->shared_from_this(), others[index]->layer_.get());
    } else {
      layer_->addSublayer(layer->shared_from_this());
    }
  });
}

void View::insertSubviewNextTo(std::shared_ptr<View> view, const View* sibling, bool above) {
  if (!view) return;
  CALayer* layer = view->layer_.get();
  // A sibling that is not a subview here is passed on as null, as its layer is not among this
  // layer's sublayers.
  const CALayer* siblingLayer = sibling && sibling->superview_ == this ? sibling->layer_.get() : nullptr;
  adopt(std::move(view), [this, layer, siblingLayer, above] {
    if (above) {
      layer_->insertSublayerAbove(layer->shared_from_this(), siblingLayer);
    } else {
      layer_->insertSublayerBelow(layer->shared_from_this(), siblingLayer);
    }
  });
}

void View::insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling) {
  insertSubviewNextTo(std::move(view), sibling, true);
}

void View::insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling) {
  insertSubviewNextTo(std::move(view), sibling, false);
}

void View::bringSubviewToFront(const View* view) {
  CheckMainThread("View::bringSubviewToFront");
  // Only the layer moves; owned_ keeps its order, which nothing displayed depends on.
  if (view && view->superview_ == this) layer_->addSublayer(view->layer_);
}

void View::sendSubviewToBack(const View* view) {
  CheckMainThread("View::sendSubviewToBack");
  if (view && view->superview_ == this) layer_->insertSublayerAtIndex(view->layer_, 0);
}

// Drops the owning reference only. Callers deal with superview_ and the layer themselves, and must
// hold the view if they use it afterwards.
void View::disown(const View* view) {
  auto it =
      std::find_if(owned_.begin(), owned_.end(), [view](const std::shared_ptr<View>& v) { return v.get() == view; });
  if (it != owned_.end()) owned_.erase(it);
}

void View::removeFromSuperview() {
  CheckMainThread("View::removeFromSuperview");
  View* parent = superview_;
  if (!parent) return;
  std::shared_ptr<View> self = shared_from_this();  // the superview may hold the last reference
  Window* oldWindow = window_;
  // As with insertion, the will hooks see the old superview and window, and the did hooks run
  // after both are cleared.
  parent->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (oldWindow) notifyWillMoveToWindow(nullptr);
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
  parent->disown(this);
  if (oldWindow) {
    setWindowInSubtree(nullptr);
    notifyDidMoveToWindow();
  }
  didMoveToSuperview();
}

// True for the view itself too, which endEditing relies on when the view is its own first
// responder. A null argument gives false.
bool View::isDescendantOfView(const View* view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

void View::notifyWillMoveToWindow(Window* window) {
  std::shared_ptr<View> self = weak_from_this().lock();  // hooks may drop the last owner
  if (!window && window_) {
    // A first responder that leaves its window gives its place up.
    if (isFirstResponder()) {
      // The responder may refuse even so, and the window then forgets it regardless. window_ is
      // still the old window here, because the subtree's windows are reset only after this walk.
      ForcedResign forced;
      resignFirstResponder();
      window_->forgetFirstResponder(this);
    }
  }
  if (viewController_) viewController_->viewWillMoveToWindow(window);
  willMoveToWindow(window);
  for (const auto& sub : subviews()) sub->notifyWillMoveToWindow(window);
}

void View::notifyDidMoveToWindow() {
  // A lock of the weak pointer gives null instead of throwing when no shared_ptr owns the view.
  std::shared_ptr<View> self = weak_from_this().lock();
  didMoveToWindow();
  if (viewController_) viewController_->viewDidMoveToWindow();
  for (const auto& sub : subviews()) sub->notifyDidMoveToWindow();
}

// Calls no hooks, so nothing outside can run while the subtree is half updated.
void View::setWindowInSubtree(Window* window) {
  window_ = window;
  for (const auto& sub : owned_) sub->setWindowInSubtree(window);
}

// --- Looks and touches ---

void View::setHidden(bool hidden) {
  CheckMainThread("View::setHidden");
  layer_->setHidden(hidden);
  // Observers are told after the layer has changed, so a block that reads the view gets the new
  // value. They are told on every call, even when the value is the same.
  didChangeValueForKey(kHiddenKey);
}

void View::setAlpha(CGFloat alpha) {
  CheckMainThread("View::setAlpha");
  layer_->setOpacity(static_cast<float>(alpha));
  didChangeValueForKey(kAlphaKey);
}

void View::setClipsToBounds(bool clips) {
  CheckMainThread("View::setClipsToBounds");
  layer_->setMasksToBounds(clips);
}

void View::setUserInteractionEnabled(bool enabled) {
  CheckMainThread("View::setUserInteractionEnabled");
  userInteractionEnabled_ = enabled;
}

// --- Layout ---

void View::setAutoresizingMask(unsigned mask) {
  CheckMainThread("View::setAutoresizingMask");
  autoresizingMask_ = mask;
}

void View::setAutoresizesSubviews(bool autoresizes) {
  CheckMainThread("View::setAutoresizesSubviews");
  autoresizesSubviews_ = autoresizes;
}

void View::setNeedsLayout() {
  CheckMainThread("View::setNeedsLayout");
  layer_->setNeedsLayout();
}

void View::layoutIfNeeded() {
  CheckMainThread("View::layoutIfNeeded");
  layer_->layoutIfNeeded();
}

void View::layoutSublayersOfLayer(CALayer*) {
  std::shared_ptr<View> self = weak_from_this().lock();  // layout may drop the last owner
  // The controller may go away inside its own calls; keep it for the bracket.
  ViewController* controller = viewController_;
  if (controller) controller->viewWillLayoutSubviews();
  layoutSubviews();
  // Only pointers are compared, so a controller that was detached or replaced during the layout is
  // not touched again.
  if (controller && controller == viewController_) controller->viewDidLayoutSubviews();
}

CGSize View::sizeThatFits(CGSize) const { return bounds().size; }

void View::sizeToFit() {
  // The origin stays and only the size changes. Going through setFrame lets subviews autoresize
  // and tells the frame's observers; with the default sizeThatFits the size stays as it is.
  CGRect f = frame();
  f.size = sizeThatFits(bounds().size);
  setFrame(f);
}

// --- Editing ---

bool View::isForcingResign() { return gForcedResigns > 0; }

// Returns true when nothing in this subtree is first responder, including when the view has no
// window. Unforced, the responder's own answer is returned; forced, its answer is ignored and the
// window forgets it.
bool View::endEditing(bool force) {
  CheckMainThread("View::endEditing");
  Window* window = window_;
  Responder* first = window ? window->firstResponder() : nullptr;
  View* view = dynamic_cast<View*>(first);
  if (!view || !view->isDescendantOfView(this)) return true;
  if (!force) return first->resignFirstResponder();
  ForcedResign forced;
  first->resignFirstResponder();
  window->forgetFirstResponder(first);
  return true;
}

// --- Coordinates ---

const CALayer* View::conversionLayer(const View* view) const {
  // Null stands for the window or, outside one, for the topmost superview, so conversions also
  // work in a detached tree.
  if (view) return view->layer_.get();
  if (window_) return window_->layer_.get();
  const View* root = this;
  while (root->superview_) root = root->superview_;
  return root->layer_.get();
}

CGPoint View::convertPointToView(CGPoint point, const View* view) const {
  return layer_->convertPointToLayer(point, conversionLayer(view));
}

CGPoint View::convertPointFromView(CGPoint point, const View* view) const {
  return layer_->convertPointFromLayer(point, conversionLayer(view));
}

CGRect View::convertRectToView(const CGRect& rect, const View* view) const {
  return layer_->convertRectToLayer(rect, conversionLayer(view));
}

CGRect View::convertRectFromView(const CGRect& rect, const View* view) const {
  return layer_->convertRectFromLayer(rect, conversionLayer(view));
}

// --- Hit testing ---

View* View::hitTest(CGPoint point, Event* event) {
  // A view that is hidden, nearly transparent or closed to touches hides its whole subtree from
  // them, since the subviews are not asked. The same holds for a point outside it.
  if (!userInteractionEnabled_ || isHidden() || layer_->opacity() < 0.01) return nullptr;
  if (layer_->isBlockingInteraction(CACurrentMediaTime())) return nullptr;
  if (!pointInside(point, event)) return nullptr;
  std::vector<std::shared_ptr<View>> subs = subviews();
  // Goes from front to back, so where subviews overlap the frontmost one that accepts the point
  // wins. With no transform or bounds offset, (50, 80) here becomes (40, 20) in a subview whose
  // frame starts at (10, 60).
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    CGPoint local = (*it)->convertPointFromView(point, this);
    if (View* hit = (*it)->hitTest(local, event)) return hit;
  }
  return this;
}

bool View::pointInside(CGPoint point, Event*) { return CGRectContainsPoint(bounds(), point); }

// --- Gesture recognizers ---

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
  CheckMainThread("View::addGestureRecognizer");
  if (!recognizer || recognizer->view_ == this) return;
  // A recognizer has one view at a time, so it leaves the old one first; the parameter keeps it
  // alive in between.
  if (View* old = recognizer->view_) old->removeGestureRecognizer(recognizer.get());
  recognizer->view_ = this;
  gestureRecognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer) {
  CheckMainThread("View::removeGestureRecognizer");
  if (!recognizer || recognizer->view_ != this) return;
  // Kept until it has let go of its gesture: this may run inside its own action.
  std::shared_ptr<GestureRecognizer> keep = recognizer->shared_from_this();
  std::erase(gestureRecognizers_, keep);
  recognizer->view_ = nullptr;
  GestureEnvironment::shared().recognizerRemoved(recognizer);
}

// --- Key-value observation ---

void View::addObserver(const void* observer, const std::string& keyPath, std::function<void()> block) {
  CheckMainThread("View::addObserver");
  // There is one block for each pair of observer and key, and adding again replaces it. The
  // observer pointer serves as an identity and is not dereferenced.
  for (KeyObserver& o : keyObservers_) {
    if (o.observer != observer || o.keyPath != keyPath) continue;
    o.block = std::move(block);
    return;
  }
  keyObservers_.push_back({observer, keyPath, std::move(block)});
}

void View::removeObserver(const void* observer, const std::string& keyPath) {
  CheckMainThread("View::removeObserver");
  std::erase_if(keyObservers_, [&](const KeyObserver& o) { return o.observer == observer && o.keyPath == keyPath; });
}

void View::didChangeValueForKey(const std::string& key) {
  if (keyObservers_.empty()) return;
  // Collects who to tell first, then looks each one up again before its call, because blocks may
  // add or remove observers. If A's block removes B, B is skipped; an observer added meanwhile
  // waits for the next change.
  std::vector<const void*> observers;
  for (const KeyObserver& o : keyObservers_)
    if (o.keyPath == key) observers.push_back(o.observer);
  if (observers.empty()) return;
  // A block may let go of the view: it stays until the last block has run.
  std::shared_ptr<View> keep = weak_from_this().lock();
  for (const void* observer : observers) {
    auto it = std::find_if(keyObservers_.begin(), keyObservers_.end(),
                           [&](const KeyObserver& o) { return o.observer == observer && o.keyPath == key; });
    if (it == keyObservers_.end()) continue;
    // Calling a copy matters because a change to keyObservers_ would destroy or move the function
    // while it runs.
    std::function<void()> block = it->block;  // the block may remove itself
    if (block) block();
  }
}

// --- Responder ---

Responder* View::nextResponder() const {
  // The controller comes between its view and the superview in the chain, so it gets its turn
  // before the views above.
  if (viewController_) return viewController_;
  return superview_;
}

}  // namespace sdk
