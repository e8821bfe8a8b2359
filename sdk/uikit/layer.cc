/*
 * Keeps a tree of layers with their geometry, looks, running animations and layout marks, and
 * converts points between them. Setters of animatable values go through change(), which stores the
 * new value at once and may start an animation from what was on screen; the animation works on a
 * presentation copy, and the layer's own fields hold the final value. Setters and tree edits mark
 * the root of the tree as changed. Layout requests leave marks up the chain of superlayers, and
 * layoutIfNeeded() follows these down, repeating until they settle or a limit is reached.
 * Superlayers own their sublayers, while the pointers back up are raw and are cleared on removal
 * and destruction.
 */
#include "sdk/uikit/layer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "sdk/foundation/log.h"
#include "sdk/uikit/frame_clock.h"

namespace sdk {
namespace {

// Layout code may ask for layout again, so passes repeat; this bounds them when two layers keep
// marking each other.
constexpr int kMaxLayoutPasses = 10;
constexpr CGFloat kNaN = std::numeric_limits<CGFloat>::quiet_NaN();
// NaN spreads through Project and Unproject, so a point lost at one level of a conversion stays
// lost. It is unequal even to itself: test it with isnan, not with ==.
constexpr CGPoint kNoPoint{kNaN, kNaN};

// (x, y, 0, 1) x m, flattened onto the target plane; kNoPoint behind the eye.
CGPoint Project(const CATransform3D& m, CGPoint p) {
  // Points are row vectors with z = 0, which is why the third row of the matrix takes no part.
  CGFloat x = p.x * m.m11 + p.y * m.m21 + m.m41;
  CGFloat y = p.x * m.m12 + p.y * m.m22 + m.m42;
  CGFloat w = p.x * m.m14 + p.y * m.m24 + m.m44;
  // Without perspective w is exactly 1, and skipping the division keeps these results exact.
  if (w == 1) return {x, y};
  // Written as a negation so that a NaN w ends here too; `w <= 0` would let it through.
  if (!(w > 0)) return kNoPoint;
  return {x / w, y / w};
}

// The point (x, y) of the source plane z = 0 that Project maps onto `target`: the two
// equations X = x'/w' and Y = y'/w' are linear in x and y once multiplied out.
CGPoint Unproject(const CATransform3D& m, CGPoint target) {
  // From X * (x * m14 + y * m24 + m44) = x * m11 + y * m21 + m41, gathered by x and y, and the
  // same for Y. A shift by 10 in x with target x = 15 gives a11 = 1, a12 = 0, b1 = 15 - 10 = 5,
  // and so x = 5.
  CGFloat a11 = m.m11 - target.x * m.m14, a12 = m.m21 - target.x * m.m24, b1 = target.x * m.m44 - m.m41;
  CGFloat a21 = m.m12 - target.y * m.m14, a22 = m.m22 - target.y * m.m24, b2 = target.y * m.m44 - m.m42;
  CGFloat det = a11 * a22 - a12 * a21;
  // The determinant is 0 when the plane collapses to a line or a point, as with a scale of 0 or a
  // quarter turn about the x axis: then no single source point exists.
  if (det == 0 || !std::isfinite(det)) return kNoPoint;
  CGPoint p{(b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det};
  // The equations also have solutions behind the eye, where Project gives no point, so w is
  // checked again for the point found.
  CGFloat w = p.x * m.m14 + p.y * m.m24 + m.m44;
  if (!(w > 0)) return kNoPoint;
  return p;
}

// The layers from `layer` up to its root, `layer` first.
std::vector<const CALayer*> Chain(const CALayer* layer) {
  // A null layer gives an empty chain, which is how Convert treats the shared space above the
  // roots.
  std::vector<const CALayer*> chain;
  for (const CALayer* l = layer; l; l = l->superlayer()) chain.push_back(l);
  return chain;
}

// Maps a point of `from` into `to` (null: the roots' shared space), through their
// nearest common ancestor or, in different trees, through the shared space.
CGPoint Convert(CGPoint point, const CALayer* from, const CALayer* to) {
  if (from == to) return point;
  // Hit testing and touch locations mostly cross one level.
  if (to && to->superlayer() == from) return Unproject(to->transformToSuperlayer(), point);
  // Also the way from a root into the shared space, where both its superlayer and `to` are null.
  if (from && from->superlayer() == to) return Project(from->transformToSuperlayer(), point);
  // For siblings A and B under P in root R the chains are [A, P, R] and [B, P, R]. Dropping the
  // common top leaves [A] and [B], so the point goes up through A and down into B. In different
  // trees nothing is dropped, and the roots' own transforms count.
  std::vector<const CALayer*> fromChain = Chain(from);
  std::vector<const CALayer*> toChain = Chain(to);
  // Drop the common top of both chains: what is left lies below the common ancestor.
  while (!fromChain.empty() && !toChain.empty() && fromChain.back() == toChain.back()) {
    fromChain.pop_back();
    toChain.pop_back();
  }
  for (const CALayer* l : fromChain) point = Project(l->transformToSuperlayer(), point);
  // Chains run from the inside out, and going down has to start at the outermost layer, hence the
  // reverse order.
  for (auto it = toChain.rbegin(); it != toChain.rend(); ++it) point = Unproject((*it)->transformToSuperlayer(), point);
  return point;
}

// Needs at least one point. A single lost point makes the whole box null, since the box of the
// others would be too small.
CGRect BoundingBox(const CGPoint* points, size_t count) {
  CGFloat minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  // Starts at 0, though the first point is already in the extremes, so that it gets the NaN check
  // as well.
  for (size_t i = 0; i < count; i++) {
    if (std::isnan(points[i].x) || std::isnan(points[i].y)) return CGRectNull;
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

// The bounding box of the rectangle's corners, each converted.
CGRect ConvertRect(const CGRect& rect, const CALayer* from, const CALayer* to) {
  if (CGRectIsNull(rect)) return CGRectNull;
  // A negative width or height is turned positive first, so origin really is the upper left
  // corner.
  CGRect r = CGRectStandardize(rect);
  const CGFloat x2 = r.origin.x + r.size.width, y2 = r.origin.y + r.size.height;
  const CGPoint corners[4] = {r.origin, {x2, r.origin.y}, {r.origin.x, y2}, {x2, y2}};
  CGPoint converted[4];
  for (int i = 0; i < 4; i++) converted[i] = Convert(corners[i], from, to);
  return BoundingBox(converted, 4);
}

// The box of the bounds' corners, relative to the anchor, taken through `transform`.
CGRect TransformedBox(CGSize size, CGPoint anchor, const CATransform3D& transform) {
  // Measured from the anchor, so the transform turns and scales about it. A size of 100 x 50 with
  // its anchor in the middle spans -50..50 and -25..25; a quarter turn gives the box (-25, -50,
  // 50, 100).
  CGFloat x1 = -anchor.x * size.width, y1 = -anchor.y * size.height;
  CGFloat x2 = x1 + size.width, y2 = y1 + size.height;
  const CGPoint corners[4] = {{x1, y1}, {x2, y1}, {x1, y2}, {x2, y2}};
  CGPoint projected[4];
  for (int i = 0; i < 4; i++) projected[i] = Project(transform, corners[i]);
  CGRect box = BoundingBox(projected, 4);
  if (!CGRectIsNull(box)) return box;
  // With a corner behind the eye there is no true box. The flat part of the transform then stands
  // in, so that frame() still has a rectangle to give.
  return CGRectApplyAffineTransform(CGRectMake(x1, y1, size.width, size.height),
                                    CATransform3DGetAffineTransform(transform));
}

CATransform3D Translation(CGFloat x, CGFloat y) { return CATransform3DMakeTranslation(x, y, 0); }

// The keys of the animatable values, made once: every setter names one.
const std::string kBoundsKey = "bounds";
const std::string kPositionKey = "position";
const std::string kAnchorPointKey = "anchorPoint";
const std::string kTransformKey = "transform";
const std::string kSublayerTransformKey = "sublayerTransform";
const std::string kOpacityKey = "opacity";

// Layers are added and removed: the frame clock looks again for the layers in windows.
uint64_t gTreeGeneration = 0;

// An unset value, as opposed to a zero: change() fills in the start of a basic animation only when
// from, to and by are all unset.
bool IsEmpty(const CAAnimationValue& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace

// Sublayers and the mask may have other owners and outlive this layer, so their raw pointers back
// to it are cleared.
CALayer::~CALayer() {
  for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
  if (mask_) mask_->maskedLayer_ = nullptr;
  CGImageRelease(contents_);
  // A layer that has no animations and is not watched by the clock leaves without touching the
  // clock at all.
  if (!animations_.empty() || inFrameClock_) {
    FrameClock& clock = FrameClock::shared();
    for (AnimationEntry& entry : animations_) {
      if (entry.animation->stopped_) continue;
      // Marked before it is queued, so that its stop is queued once.
      entry.animation->stopped_ = true;
      clock.queueStop(std::move(entry.animation), false);
    }
    // The clock was given a bare pointer to this layer, which must not stay there after the layer
    // is gone.
    if (inFrameClock_) clock.forgetLayer(this);
  }
}

// The common path of the animatable setters. The delegate is asked for an action while the old
// value still stands, then `apply` stores the new one, then the action runs under the same key.
// With actions disabled, or none offered, the value simply jumps.
template <typename Apply>
void CALayer::change(const std::string& key, Apply apply) {
  std::shared_ptr<CAAnimation> action = CATransaction::disableActions() ? nullptr : actionForKey(key);
  auto* basic = dynamic_cast<CABasicAnimation*>(action.get());
  bool implicit = basic && IsEmpty(basic->fromValue()) && IsEmpty(basic->toValue()) && IsEmpty(basic->byValue());
  CAAnimationValue onScreen;
  // Has to be read before apply(): without running animations it is the stored value, which
  // apply() overwrites. With one running it is the value in mid-flight, so an opacity caught at
  // 0.5 on its way to 1 starts its next animation at 0.5 and does not jump.
  if (implicit) onScreen = presentationValue(key);
  apply();
  treeDidChange();
  if (!action) return;
  // A view's block keeps hold of its animations to give them their end values; others
  // are copied, as every animation added to a layer is.
  std::shared_ptr<CAAnimation> running = action->blocks_.empty() ? action->copy() : std::move(action);
  // The cast relies on the dynamic_cast above having found a basic animation.
  if (implicit) static_cast<CABasicAnimation*>(running.get())->setFromValue(std::move(onScreen));
  addRunningAnimation(std::move(running), key);
}

// The same path for callers outside this file, where the body of the template cannot be seen.
void CALayer::changeAnimatableValue(const std::string& key, const std::function<void()>& apply) {
  change(key, apply);
}

void CALayer::treeDidChange() {
  // The climb goes through superlayers and, at the root of a mask, on to the layer it masks. A
  // change inside a mask thus marks the tree that shows it.
  CALayer* root = this;
  while (root->superlayer_ || root->maskedLayer_) root = root->superlayer_ ? root->superlayer_ : root->maskedLayer_;
  root->treeChanged_ = true;
}

std::shared_ptr<CAAnimation> CALayer::actionForKey(const std::string& key) {
  return delegate_ ? delegate_->actionForLayer(this, key) : nullptr;
}

// --- Geometry ---

void CALayer::setBounds(const CGRect& bounds) {
  // Compared before change() overwrites the old bounds. Moving only the origin, as scrolling does,
  // asks for no layout.
  bool resized = bounds.size != bounds_.size;
  change(kBoundsKey, [&] { bounds_ = bounds; });
  if (resized) setNeedsLayout();
}

void CALayer::setPosition(CGPoint position) {
  change(kPositionKey, [&] { position_ = position; });
}

void CALayer::setAnchorPoint(CGPoint anchorPoint) {
  change(kAnchorPointKey, [&] { anchorPoint_ = anchorPoint; });
}

void CALayer::setTransform(const CATransform3D& transform) {
  change(kTransformKey, [&] { transform_ = transform; });
}

void CALayer::setAffineTransform(const CGAffineTransform& transform) {
  setTransform(CATransform3DMakeAffineTransform(transform));
}

void CALayer::setSublayerTransform(const CATransform3D& transform) {
  change(kSublayerTransformKey, [&] { sublayerTransform_ = transform; });
}

// In the layer's own coordinates, so the origin of the bounds counts: bounds (0, 20, 100, 50) with
// anchor (0.5, 0.5) give (50, 45).
CGPoint CALayer::anchorInBounds() const {
  return {bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
          bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
}

// Worked out on each call from position, anchor, size and transform. Position (50, 40), size 100 x
// 60 and a middle anchor give (0, 10, 100, 60).
CGRect CALayer::frame() const {
  if (CATransform3DIsIdentity(transform_)) {
    // Exact, without a trip through the corners.
    return CGRectMake(position_.x - anchorPoint_.x * bounds_.size.width,
                      position_.y - anchorPoint_.y * bounds_.size.height, bounds_.size.width, bounds_.size.height);
  }
  return CGRectOffset(TransformedBox(bounds_.size, anchorPoint_, transform_), position_.x, position_.y);
}

// Solves frame() backwards for size and position, so both go through their animatable setters and
// may each start an animation. The origin of the bounds is kept, which preserves a scroll offset.
void CALayer::setFrame(const CGRect& frame) {
  CGRect f = CGRectStandardize(frame);
  CGRect bounds = bounds_;
  if (CATransform3DIsIdentity(transform_)) {
    bounds.size = f.size;
    setBounds(bounds);
    setPosition({f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height});
    return;
  }
  CGAffineTransform linear = CATransform3DGetAffineTransform(transform_);
  // The size depends only on the linear part; the translation comes back in through TransformedBox
  // below.
  linear.tx = linear.ty = 0;
  // A transform that flattens the layer, such as a scale of 0, cannot be undone: the size then
  // stays and only the position moves.
  if (linear.a * linear.d - linear.b * linear.c != 0) {
    CGRect back =
        CGRectApplyAffineTransform(CGRectMake(0, 0, f.size.width, f.size.height), CGAffineTransformInvert(linear));
    bounds.size = back.size;
    setBounds(bounds);
  }
  // Uses the size just stored. With a scale of 2, a middle anchor and frame (10, 20, 100, 60), the
  // bounds become 50 x 30, the box starts at (-50, -30) and the position is (60, 50).
  CGRect box = TransformedBox(bounds_.size, anchorPoint_, transform_);
  setPosition({f.origin.x - box.origin.x, f.origin.y - box.origin.y});
}

// --- Tree ---

bool CALayer::canAdopt(const CALayer* layer) const {
  if (!layer) return false;
  // A layer counts as its own descendant here, so adding it to itself is refused too. A cycle
  // would make the climbs to the root endless and the layers own each other.
  if (isDescendantOf(layer)) {
    Log::write("CALayer: a %s cannot become a sublayer inside its own subtree; left where it is",
               layer->delegate_ ? layer->delegate_->className() : layer->className());
    return false;
  }
  return true;
}

// Expects a layer that has passed canAdopt(). Takes it out of its old place first, so a layer has
// one superlayer at a time.
void CALayer::insertAt(std::shared_ptr<CALayer> layer, size_t index) {
  // `layer` keeps itself alive while it leaves its old place.
  if (layer->superlayer_) layer->removeFromSuperlayer();
  // Clamped after the removal, which may have shortened this very list. Adding one of three
  // sublayers again arrives with index 3, finds 2 left and goes to the end.
  index = std::min(index, sublayers_.size());
  layer->superlayer_ = this;
  // `layer` is moved from in the next step, so the plain pointer is what the rest works with.
  CALayer* added = layer.get();
  sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), std::move(layer));
  // Marks set while the layer was detached stopped at its old root. Without passing them on,
  // layout from the new root would skip this branch.
  if (added->needsLayout_ || added->descendantNeedsLayout_) added->markAncestors();
  gTreeGeneration++;
  treeDidChange();
}

void CALayer::addSublayer(std::shared_ptr<CALayer> layer) {
  if (!canAdopt(layer.get())) return;
  insertAt(std::move(layer), sublayers_.size());
}

void CALayer::insertSublayerAtIndex(std::shared_ptr<CALayer> layer, size_t index) {
  if (!canAdopt(layer.get())) return;
  // The index counts the sublayers as they are once the layer has left this one.
  if (layer->superlayer_ == this) layer->removeFromSuperlayer();
  // With [A, B, C], putting A at index 2 first leaves [B, C] and then gives [B, C, A].
  insertAt(std::move(layer), index);
}

void CALayer::insertSublayerNextTo(std::shared_ptr<CALayer> layer, const CALayer* sibling, bool above) {
  if (!canAdopt(layer.get()) || layer.get() == sibling) return;
  // Removed before the sibling is looked up, as the removal shifts the places after it. In [A, B,
  // C], A above B leaves [B, C], finds B at 0 and inserts at 1: [B, A, C]. A sibling that is not
  // here means the top for above and the bottom for below.
  if (layer->superlayer_ == this) layer->removeFromSuperlayer();
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [sibling](const std::shared_ptr<CALayer>& l) { return l.get() == sibling; });
  size_t index =
      it == sublayers_.end() ? (above ? sublayers_.size() : 0) : static_cast<size_t>(it - sublayers_.begin()) + above;
  insertAt(std::move(layer), index);
}

void CALayer::insertSublayerAbove(std::shared_ptr<CALayer> layer, const CALayer* sibling) {
  insertSublayerNextTo(std::move(layer), sibling, true);
}

void CALayer::insertSublayerBelow(std::shared_ptr<CALayer> layer, const CALayer* sibling) {
  insertSublayerNextTo(std::move(layer), sibling, false);
}

void CALayer::removeFromSuperlayer() {
  CALayer* parent = superlayer_;
  if (!parent) return;
  // From the end: layers leave from the top of the stack more often than from the bottom.
  auto it = std::find_if(parent->sublayers_.rbegin(), parent->sublayers_.rend(),
                         [this](const std::shared_ptr<CALayer>& l) { return l.get() == this; });
  // Held until the end of this call: the superlayer may have been the last owner.
  std::shared_ptr<CALayer> self = std::move(*it);
  // A reverse iterator's base() points one element further on, so it is advanced once to erase the
  // element that was found.
  parent->sublayers_.erase(std::next(it).base());
  superlayer_ = nullptr;
  gTreeGeneration++;
  // Told to the old superlayer, because this layer is now the root of its own tree and its own
  // mark would not reach the old one.
  parent->treeDidChange();
}

bool CALayer::isDescendantOf(const CALayer* ancestor) const {
  for (const CALayer* l = this; l; l = l->superlayer_)
    if (l == ancestor) return true;
  return false;
}

// --- Looks ---

void CALayer::setHidden(bool hidden) {
  // Only a real switch between hidden and shown counts as a new generation; the tree is marked as
  // changed either way.
  if (hidden != hidden_) gTreeGeneration++;
  hidden_ = hidden;
  treeDidChange();
}

void CALayer::setOpacity(float opacity) {
  change(kOpacityKey, [&] { opacity_ = opacity; });
}

void CALayer::setMasksToBounds(bool masks) {
  masksToBounds_ = masks;
  treeDidChange();
}

void CALayer::setBackgroundColor(std::shared_ptr<Color> color) {
  backgroundColor_ = std::move(color);
  treeDidChange();
}

void CALayer::setCornerRadius(CGFloat radius) {
  // The comparison is false for NaN as well, so both NaN and negative radii become 0.
  cornerRadius_ = radius > 0 ? radius : 0;
  treeDidChange();
}

void CALayer::setBorderWidth(CGFloat width) {
  borderWidth_ = width > 0 ? width : 0;
  treeDidChange();
}

void CALayer::setBorderColor(std::shared_ptr<Color> color) {
  borderColor_ = std::move(color);
  treeDidChange();
}

void CALayer::setShadowColor(std::shared_ptr<Color> color) {
  shadowColor_ = std::move(color);
  treeDidChange();
}

void CALayer::setShadowOpacity(float opacity) {
  // std::clamp hands a NaN back unchanged, so it is dealt with beforehand.
  shadowOpacity_ = std::isnan(opacity) ? 0 : std::clamp(opacity, 0.0f, 1.0f);
  treeDidChange();
}

void CALayer::setShadowOffset(CGSize offset) {
  shadowOffset_ = offset;
  treeDidChange();
}

void CALayer::setShadowRadius(CGFloat radius) {
  shadowRadius_ = radius > 0 ? radius : 0;
  treeDidChange();
}

void CALayer::setShadowPath(std::shared_ptr<const CGPath> path) {
  shadowPath_ = std::move(path);
  treeDidChange();
}

void CALayer::setContents(CGImageRef image) {
  if (image == contents_) return;
  // The layer holds one reference to its image. The new one is taken before the old one is given
  // back, in case the old image was what kept the new one alive.
  CGImageRetain(image);
  CGImageRelease(contents_);
  contents_ = image;
  treeDidChange();
}

void CALayer::setContentsRect(const CGRect& rect) {
  contentsRect_ = rect;
  treeDidChange();
}

void CALayer::setContentsCenter(const CGRect& rect) {
  contentsCenter_ = rect;
  treeDidChange();
}

void CALayer::setContentsGravity(std::string gravity) {
  contentsGravity_ = std::move(gravity);
  treeDidChange();
}

void CALayer::setContentsScale(CGFloat scale) {
  // Zero, negative, infinite and NaN scales are ignored, and the previous scale stays.
  if (scale > 0 && std::isfinite(scale)) contentsScale_ = scale;
  treeDidChange();
}

void CALayer::setMagnificationFilter(std::string filter) {
  magnificationFilter_ = std::move(filter);
  treeDidChange();
}

void CALayer::setContentsTint(std::shared_ptr<Color> color) {
  contentsTint_ = std::move(color);
  treeDidChange();
}

void CALayer::setMask(std::shared_ptr<CALayer> mask) {
  if (mask == mask_) return;
  // A mask has a single pointer back to the layer it masks, so it can serve one layer only and
  // cannot sit in a tree at the same time.
  if (mask && (mask->superlayer_ || mask->maskedLayer_ || mask.get() == this)) {
    Log::write("CALayer: a layer already in a tree, or the mask of another layer, cannot be a mask");
    return;
  }
  // Done before mask_ is replaced, which may destroy the old mask.
  if (mask_) mask_->maskedLayer_ = nullptr;
  mask_ = std::move(mask);
  if (mask_) mask_->maskedLayer_ = this;
  treeDidChange();
}

void CALayer::drawInContext(CGContextRef context) {
  if (delegate_) delegate_->drawLayerInContext(this, context);
}

void CALayer::setNeedsDisplay() { treeDidChange(); }

// --- Animations ---

void CALayer::addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
  if (!animation) return;
  // A running copy added again (from animationForKey) is a new animation of its own: it
  // counts for no block of the first.
  std::shared_ptr<CAAnimation> running = animation->copy();
  running->blocks_.clear();
  running->blocksInteraction_ = false;
  addRunningAnimation(std::move(running), key);
}

// Takes the object itself without copying it: change() and addAnimation() have already settled
// which object is to run.
void CALayer::addRunningAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key) {
  FrameClock& clock = FrameClock::shared();
  animation->begin_ = animation->beginTime_ > 0 ? animation->beginTime_ : CACurrentMediaTime();
  animation->sequence_ = clock.nextSequence();
  animation->stopped_ = false;
  // A key holds one animation, so a new one pushes out the old. Animations without a key replace
  // nothing and run side by side.
  if (!key.empty()) {
    for (size_t i = 0; i < animations_.size(); i++) {
      if (animations_[i].key != key) continue;
      dropAnimation(i);
      break;
    }
  }
  // Comes before the move on the next line, after which `animation` is empty.
  CATransaction::animationAdded(animation.get());
  animations_.push_back({key, std::move(animation)});
  if (!inFrameClock_) clock.watchLayer(this);
  treeDidChange();
}

// Gives the running animation itself, not a copy.
std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
  if (key.empty()) return nullptr;
  for (const AnimationEntry& entry : animations_)
    if (entry.key == key) return entry.animation;
  return nullptr;
}

// Moves the animation out before erasing its entry, so it lives on until its stop is queued. One
// that is already marked as stopped is just removed and not queued a second time.
void CALayer::dropAnimation(size_t index) {
  std::shared_ptr<CAAnimation> animation = std::move(animations_[index].animation);
  animations_.erase(animations_.begin() + static_cast<ptrdiff_t>(index));
  treeDidChange();
  if (animation->stopped_) return;
  animation->stopped_ = true;
  FrameClock::shared().queueStop(std::move(animation), false);
}

void CALayer::removeAnimationForKey(const std::string& key) {
  if (key.empty()) return;
  for (size_t i = 0; i < animations_.size(); i++) {
    if (animations_[i].key != key) continue;
    dropAnimation(i);
    return;
  }
}

void CALayer::removeAllAnimations() {
  while (!animations_.empty()) dropAnimation(0);
}

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  for (const AnimationEntry& entry : animations_)
    if (!entry.key.empty()) keys.push_back(entry.key);
  return keys;
}

// Writes the fields directly, since the setters would ask for actions and animate the copy.
// Sublayers, contents and colours are left out.
void CALayer::copyAnimatableValuesTo(CALayer* out) const {
  out->bounds_ = bounds_;
  out->position_ = position_;
  out->anchorPoint_ = anchorPoint_;
  out->transform_ = transform_;
  out->sublayerTransform_ = sublayerTransform_;
  out->hidden_ = hidden_;
  out->opacity_ = opacity_;
  out->masksToBounds_ = masksToBounds_;
}

// Starts afresh from the stored values each time, then applies the animations in the order they
// were added, so a later one works on what the earlier ones left. An animation with no progress at
// `now` changes nothing.
void CALayer::computePresentation(CALayer* out, double now) const {
  copyAnimatableValuesTo(out);
  for (const AnimationEntry& entry : animations_) {
    if (std::optional<double> progress = entry.animation->progressAt(now)) entry.animation->applyTo(out, *progress);
  }
}

// Null unless the layer is shown in a window. The copy belongs to this layer and is refilled by
// each call, so values needed later have to be saved.
const CALayer* CALayer::presentationLayer() const {
  if (!shownInWindow_) return nullptr;
  if (!presentation_) presentation_ = makePresentationCopy();
  computePresentation(presentation_.get(), CACurrentMediaTime());
  return presentation_.get();
}

CAAnimationValue CALayer::presentationValue(const std::string& keyPath) const {
  if (animations_.empty()) return valueForKeyPath(keyPath);
  // A copy of its own, so that reading a value does not change the one presentationLayer() has
  // handed out. It also works for a layer outside a window.
  std::unique_ptr<CALayer> onScreen = makePresentationCopy();
  computePresentation(onScreen.get(), CACurrentMediaTime());
  return onScreen->valueForKeyPath(keyPath);
}

CAAnimationValue CALayer::valueForKeyPath(const std::string& keyPath) const {
  if (keyPath == kPositionKey) return position_;
  if (keyPath == "position.x") return position_.x;
  if (keyPath == "position.y") return position_.y;
  if (keyPath == kBoundsKey) return bounds_;
  if (keyPath == "bounds.origin") return bounds_.origin;
  if (keyPath == "bounds.size") return bounds_.size;
  if (keyPath == kAnchorPointKey) return anchorPoint_;
  if (keyPath == kTransformKey) return transform_;
  if (keyPath == kSublayerTransformKey) return sublayerTransform_;
  if (keyPath == kOpacityKey) return double(opacity_);
  // An unknown path gives the empty value, the same that IsEmpty() recognises.
  return {};
}

void CALayer::setValueForKeyPath(const std::string& keyPath, const CAAnimationValue& value) {
  // Picks the alternative that matches the field's type; a value of another type leaves the field
  // as it is.
  auto set = [&value](auto* field) {
    using T = std::remove_pointer_t<decltype(field)>;
    if (const T* v = std::get_if<T>(&value)) *field = *v;
  };
  if (keyPath == kPositionKey) {
    set(&position_);
  } else if (keyPath == "position.x") {
    set(&position_.x);
  } else if (keyPath == "position.y") {
    set(&position_.y);
  } else if (keyPath == kBoundsKey) {
    set(&bounds_);
  } else if (keyPath == "bounds.origin") {
    set(&bounds_.origin);
  } else if (keyPath == "bounds.size") {
    set(&bounds_.size);
  } else if (keyPath == kAnchorPointKey) {
    set(&anchorPoint_);
  } else if (keyPath == kTransformKey) {
    set(&transform_);
  } else if (keyPath == kSublayerTransformKey) {
    set(&sublayerTransform_);
  } else if (keyPath == kOpacityKey) {
    // Handled apart from the others because the field is a float while the value carries a double,
    // as valueForKeyPath() returns it.
    if (const double* v = std::get_if<double>(&value)) opacity_ = static_cast<float>(*v);
  }
}

uint64_t CALayer::treeGeneration() { return gTreeGeneration; }

bool CALayer::isBlockingInteraction(double now) const {
  for (const AnimationEntry& entry : animations_)
    if (entry.animation->blocksInteraction_ && !entry.animation->hasEnded(now)) return true;
  return false;
}

// --- Layout ---

void CALayer::markAncestors() {
  // Stops at the first superlayer already marked, relying on the rule that everything above a
  // marked layer is marked as well.
  for (CALayer* p = superlayer_; p && !p->descendantNeedsLayout_; p = p->superlayer_) p->descendantNeedsLayout_ = true;
}

void CALayer::setNeedsLayout() {
  needsLayout_ = true;
  markAncestors();
}

void CALayer::layoutSublayers() {
  if (delegate_) delegate_->layoutSublayersOfLayer(this);
}

void CALayer::layoutIfNeeded() {
  // Starts higher up while the direct superlayer needs layout itself, since its layout may resize
  // this layer. With A and B marked in A > B > C, a call on C begins at A.
  CALayer* top = this;
  while (top->superlayer_ && top->superlayer_->needsLayout_) top = top->superlayer_;
  top->layoutPasses();
}

void CALayer::layoutPasses() {
  std::shared_ptr<CALayer> keep = weak_from_this().lock();  // layout may drop the last owner
  for (int pass = 0; pass < kMaxLayoutPasses; pass++) {
    if (!needsLayout_ && !descendantNeedsLayout_) return;
    layoutSubtree();
  }
  if (!needsLayout_ && !descendantNeedsLayout_) return;
  const CALayer* culprit = firstMarked();
  // Marks can lead nowhere, for example when the marked sublayer has since been removed; the layer
  // that started the passes is named then.
  if (!culprit) culprit = this;
  Log::write("Layout did not settle after %d passes: a %s keeps asking for layout; its marks are dropped",
             kMaxLayoutPasses, culprit->delegate_ ? culprit->delegate_->className() : culprit->className());
  // Dropped so that the next call does not run through the same passes again.
  clearMarks();
}

void CALayer::layoutSubtree() {
  if (needsLayout_) {
    // Cleared before the call, so that a request made during layout survives and is met in the
    // next pass.
    needsLayout_ = false;
    layoutSublayers();
  }
  if (!descendantNeedsLayout_) return;
  descendantNeedsLayout_ = false;
  // The layout of one sublayer may move a sibling elsewhere, so the superlayer is checked again
  // before going down.
  for (const std::shared_ptr<CALayer>& sub : sublayers())
    if (sub->superlayer_ == this && (sub->needsLayout_ || sub->descendantNeedsLayout_)) sub->layoutSubtree();
}

const CALayer* CALayer::firstMarked() const {
  if (needsLayout_) return this;
  if (!descendantNeedsLayout_) return nullptr;
  for (const auto& sub : sublayers_)
    if (const CALayer* found = sub->firstMarked()) return found;
  return nullptr;
}

void CALayer::clearMarks() {
  needsLayout_ = false;
  // An unmarked branch has no marks below it, so it is not walked.
  if (!descendantNeedsLayout_) return;
  descendantNeedsLayout_ = false;
  for (const auto& sub : sublayers_) sub->clearMarks();
}

// --- Coordinates ---

CATransform3D CALayer::transformToSuperlayer() const {
  CGPoint a = anchorInBounds();
  // The left factor applies first: the anchor moves to the origin, the transform acts there, and
  // the result moves to the position. Without a transform the two shifts merge: anchor point (50,
  // 45) and position (50, 25) give (0, -20), which shows content scrolled by 20.
  CATransform3D m = CATransform3DIsIdentity(transform_)
                        ? Translation(position_.x - a.x, position_.y - a.y)
                        : CATransform3DConcat(CATransform3DConcat(Translation(-a.x, -a.y), transform_),
                                              Translation(position_.x, position_.y));
  // The superlayer's sublayer transform acts about the superlayer's own anchor, so the point is
  // moved there and back around it.
  if (superlayer_ && !CATransform3DIsIdentity(superlayer_->sublayerTransform_)) {
    CGPoint pa = superlayer_->anchorInBounds();
    m = CATransform3DConcat(
        CATransform3DConcat(CATransform3DConcat(m, Translation(-pa.x, -pa.y)), superlayer_->sublayerTransform_),
        Translation(pa.x, pa.y));
  }
  return m;
}

CGPoint CALayer::convertPointToLayer(CGPoint point, const CALayer* layer) const { return Convert(point, this, layer); }

CGPoint CALayer::convertPointFromLayer(CGPoint point, const CALayer* layer) const {
  return Convert(point, layer, this);
}

// Gives the upright box around the converted corners. Under a turn of 45 degrees that box is
// larger than the shape, so going there and back does not return the same rectangle.
CGRect CALayer::convertRectToLayer(const CGRect& rect, const CALayer* layer) const {
  return ConvertRect(rect, this, layer);
}

CGRect CALayer::convertRectFromLayer(const CGRect& rect, const CALayer* layer) const {
  return ConvertRect(rect, layer, this);
}

}  // namespace sdk
