/*
 * Implements the base view that takes a layout's attributes, and the cell that stacks backgrounds
 * behind its content and answers edit actions. The selected and highlighted flags decide whether
 * the selected background shows; setters, reuse and the end of a fade pass through one function
 * that derives its state from them. For edit actions the cell looks up its current path in its
 * collection view and asks the delegate before the ordinary view handling.
 */
#include "sdk/uikit/collection_view_cell.h"

#include "sdk/uikit/collection_view.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

constexpr double kDeselectFadeDuration = 0.25;

}  // namespace

// --- Reusable views ---

CollectionReusableView::CollectionReusableView(const CGRect& frame) : View(frame) {}

CollectionReusableView::~CollectionReusableView() = default;

// Sets size and centre instead of a frame, because under a transform the frame is only the
// enclosing box. The bounds origin is kept, and values that already match are not set again.
void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) {
  CGRect b = bounds();
  if (!(b.size == attributes.size()))
    setBounds(CGRectMake(b.origin.x, b.origin.y, attributes.size().width, attributes.size().height));
  if (!(center() == attributes.center())) setCenter(attributes.center());
  if (!(layer()->transform() == attributes.transform3D())) layer()->setTransform(attributes.transform3D());
  if (alpha() != attributes.alpha()) setAlpha(attributes.alpha());
  if (isHidden() != attributes.isHidden()) setHidden(attributes.isHidden());
}

// --- Cells ---

CollectionViewCell::CollectionViewCell(const CGRect& frame) : CollectionReusableView(frame) {
  contentView_ = std::make_shared<View>(bounds());
  contentView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  addSubview(contentView_);
}

CollectionViewCell::~CollectionViewCell() = default;

// Index 0 pushes an existing selected background to 1, so either background may be set first and
// the order stays background, selected background, content. Null only removes the old view.
void CollectionViewCell::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    insertSubviewAtIndex(backgroundView_, 0);
  }
}

void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(view);
  if (!selectedBackgroundView_) return;
  selectedBackgroundView_->setFrame(bounds());
  // Above the background, under the content.
  insertSubviewAtIndex(selectedBackgroundView_, backgroundView_ ? 1 : 0);
  updateLit();
}

void CollectionViewCell::setSelected(bool selected) {
  CheckMainThread("CollectionViewCell::setSelected");
  selected_ = selected;
  updateLit();
}

void CollectionViewCell::setHighlighted(bool highlighted) {
  CheckMainThread("CollectionViewCell::setHighlighted");
  highlighted_ = highlighted;
  updateLit();
}

// Either flag is enough: a selected cell whose highlight ends stays lit. Alpha returns to 1
// because a fade leaves it at 0, which would keep the view invisible the next time it is shown.
void CollectionViewCell::updateLit() {
  if (!selectedBackgroundView_) return;
  bool lit = selected_ || highlighted_;
  if (lit) selectedBackgroundView_->layer()->removeAllAnimations();
  selectedBackgroundView_->setAlpha(1);
  selectedBackgroundView_->setHidden(!lit);
}

// Clears the flag directly, since setSelected would hide the background at once. With a highlight
// still on, or nothing visible to fade, the state is applied immediately.
void CollectionViewCell::fadeSelectionOut() {
  selected_ = false;
  std::shared_ptr<View> background = selectedBackgroundView_;
  if (highlighted_ || !background || background->isHidden()) {
    updateLit();
    return;
  }
  View::animateWithDuration(
      kDeselectFadeDuration, [background] { background->setAlpha(0); },
      [background, self = std::weak_ptr<View>(weak_from_this())](bool finished) {
        // The cell may be gone or have another background by now. Otherwise the flags are read
        // afresh, so a cell selected again during the fade stays lit.
        auto cell = std::static_pointer_cast<CollectionViewCell>(self.lock());
        if (!finished || !cell || cell->selectedBackgroundView_ != background) return;
        cell->updateLit();
      });
}

void CollectionViewCell::prepareForReuse() {
  selected_ = highlighted_ = false;
  updateLit();
}

void CollectionViewCell::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(bounds());
}

bool CollectionViewCell::canBecomeFirstResponder() const { return collection_ && collection_->menuCell() == this; }

bool CollectionViewCell::canPerformAction(const std::string& action, const void* sender) {
  if (collection_) {
    std::shared_ptr<CollectionViewDelegate> d = collection_->delegate();
    std::optional<IndexPath> path = collection_->indexPathForCell(this);
    if (d && path && d->collectionViewCanPerformActionForItemAtIndexPathWithSender(collection_, action, *path, sender))
      return true;
  }
  return CollectionReusableView::canPerformAction(action, sender);
}

bool CollectionViewCell::performAction(const std::string& action, const void* sender) {
  if (collection_) {
    std::shared_ptr<CollectionViewDelegate> d = collection_->delegate();
    std::optional<IndexPath> path = collection_->indexPathForCell(this);
    // Asks again before performing, so an action the delegate declines falls through to the base
    // class.
    if (d && path &&
        d->collectionViewCanPerformActionForItemAtIndexPathWithSender(collection_, action, *path, sender)) {
      d->collectionViewPerformActionForItemAtIndexPathWithSender(collection_, action, *path, sender);
      return true;
    }
  }
  return CollectionReusableView::performAction(action, sender);
}

}  // namespace sdk
