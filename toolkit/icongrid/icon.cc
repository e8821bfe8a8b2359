/*
 * Builds an icon as nested views: a container holds the picture and the title, and swipe-to-remove
 * slips a scroller between the icon and that container. Setters store their state, then ask for a
 * layout or animate the change; dragging and scale meet in updateTransform, so neither overwrites
 * the other. Layout, hit testing and the swipe callbacks reach the grid through a weak pointer and
 * do without it when it is gone. The grid owns the list of icons, so an icon leaves by asking the
 * grid to remove it.
 */
#include "toolkit/icongrid/icon.h"

#include <cmath>

#include "sdk/uikit/layer.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/label_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/icongrid/border.h"
#include "toolkit/icongrid/icon_grid.h"

namespace {

constexpr unsigned kFlexibleSize = sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight;

}  // namespace

// --- IconImageView ---

IconImageView::IconImageView(Icon* icon, std::shared_ptr<sdk::Image> image)
    : sdk::ImageView(std::move(image)), icon_(icon) {
  setUserInteractionEnabled(true);
  setContentMode(sdk::ViewContentMode::ScaleToFill);
  border_ = std::make_shared<Border>(bounds(), zarvo::BlackColorWithAlpha(0.2));
  border_->setAutoresizingMask(kFlexibleSize);
  addSubview(border_);
}

// --- Icon ---

Icon::Icon(std::shared_ptr<sdk::Image> image, const std::string& title)
    : imageView_(std::make_shared<IconImageView>(this, std::move(image))),
      titleLabel_(std::make_shared<sdk::Label>()),
      container_(std::make_shared<sdk::View>()) {
  // layoutSubviews sets no frame for the container; this mask makes it follow its parent, be that
  // the icon or the swipe scroller.
  container_->setAutoresizingMask(kFlexibleSize);
  container_->addSubview(imageView_);
  titleLabel_->setBackgroundColor(sdk::Color::clearColor());
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  titleLabel_->setLineBreakMode(sdk::LineBreakMode::TruncatingTail);
  titleLabel_->layer()->setShouldRasterize(true);
  container_->addSubview(titleLabel_);
  addSubview(container_);
  setIsAccessibilityElement(true);
  setAccessibilityIdentifier("icon");
  setTitle(title);
  FontZarvo::loadCustomFonts();
}

Icon::~Icon() = default;

void Icon::setTitle(const std::string& title) {
  titleLabel_->setText(title);
  // The picture is found by the title it shows.
  imageView_->setAccessibilityIdentifier(title);
  // A new text needs a new label width, which is measured in layoutSubviews.
  setNeedsLayout();
}

void Icon::setReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  // The flag takes effect at the next layout, which sizes the swipe area by it.
  setNeedsLayout();
}

void Icon::setTitleHidden(bool hidden) {
  // insertIcon passes the grid's flag for every icon it adds, so an unchanged value must not start
  // an animation.
  if (hidden == titleHidden_) return;
  titleHidden_ = hidden;
  sdk::View::animateWithDuration(kAnimationDuration, [this] { titleLabel_->setAlpha(titleHidden_ ? 0.0 : 1.0); });
}

void Icon::setDragging(bool dragging) {
  if (dragging == dragging_) return;
  dragging_ = dragging;
  sdk::View::animateWithDuration(kAnimationDuration, [this] {
    updateTransform();
    setAlpha(dragging_ ? kDragAlpha : 1.0);
  });
}

void Icon::setScale(sdk::CGFloat scale) {
  if (scale == scale_) return;
  scale_ = scale;
  sdk::View::animateWithDuration(kAnimationDuration, [this] { updateTransform(); });
}

void Icon::updateTransform() {
  // The two factors multiply: an icon at scale 0.5 is drawn at 0.5 x 1.2 = 0.6 while dragged and
  // returns to 0.5 afterwards.
  const sdk::CGFloat s = scale_ * (dragging_ ? kDragScale : 1.0);
  setTransform(sdk::CGAffineTransformMakeScale(s, s));
}

void Icon::setSwipeToRemove(bool swipe) {
  if (swipe == swipeToRemove_) return;
  swipeToRemove_ = swipe;
  if (swipe) {
    scrollView_ = std::make_shared<sdk::ScrollView>(bounds());
    scrollView_->setAutoresizingMask(kFlexibleSize);
    scrollView_->setClipsToBounds(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    // shared_from_this needs an icon that is already held by a shared_ptr, so swiping cannot be
    // turned on in the constructor; the grid does it on insertion.
    scrollView_->setDelegate(std::dynamic_pointer_cast<Icon>(shared_from_this()));
    scrollView_->addSubview(container_);
    addSubview(scrollView_);
    setNeedsLayout();
  } else {
    // The container goes back to the icon before the scroller is let go, so the picture and title
    // stay in the view tree.
    addSubview(container_);
    scrollView_->removeFromSuperview();
    scrollView_ = nullptr;
  }
}

void Icon::remove() {
  // Without a grid there is nothing to leave, and the icon stays as it is.
  if (std::shared_ptr<IconGrid> grid = parentGrid()) {
    grid->removeIcon(std::dynamic_pointer_cast<Icon>(shared_from_this()));
  }
}

bool Icon::canDropIcon(Icon* icon) {
  if (!icon || !icon->superview()) return false;
  // The two icons may have different parents, so the centre is converted into this icon's
  // coordinates. For a 60 x 60 icon the inset is 12 on each side, and the centre must fall between
  // 12 and 48 both ways.
  const sdk::CGPoint centre = icon->superview()->convertPointToView(icon->center(), this);
  const sdk::CGRect b = bounds();
  const sdk::CGRect middle = sdk::CGRectInset(b, b.size.width / 5, b.size.height / 5);
  return sdk::CGRectContainsPoint(middle, centre);
}

sdk::View* Icon::hitTest(sdk::CGPoint point, sdk::Event* event) {
  if (std::shared_ptr<IconGrid> grid = parentGrid()) {
    // The dragged icon lies under the finger and would otherwise be the hit itself, hiding the
    // target beneath it.
    if (grid->dropTargetSearch() && grid->dragIcon() == this) return nullptr;
  }
  return sdk::View::hitTest(point, event);
}

void Icon::layoutSubviews() {
  const sdk::CGFloat w = bounds().size.width, h = bounds().size.height;
  if (scrollView_) {
    // The real delegate is asked, not the grid's proxy: a paused grid must not make an
    // icon removable.
    std::shared_ptr<IconGrid> grid = parentGrid();
    std::shared_ptr<IconDelegate> delegate = grid ? grid->delegate() : nullptr;
    Icon* self = this;
    // A 1 x 1 content leaves nothing to scroll. Otherwise an icon 60 high gets a content height of
    // 120, which with paging comes to rest at offset 0 or 60.
    const bool fixed = readOnly_ || (delegate && !delegate->canDeleteIcon(self));
    // One extra page upwards to swipe into.
    scrollView_->setContentSize(fixed ? sdk::CGSizeMake(1, 1) : sdk::CGSizeMake(1, 2 * h));
  }
  imageView_->setFrame(bounds());
  titleLabel_->setFont(titleFont_ ? titleFont_ : FontZarvo::openSansWithSize(std::round(w / 6)));
  zarvo::sizeToFitWidth(*titleLabel_, w * 1.1);
  // The title hangs below the picture, in the grid's row spacing.
  titleLabel_->setCenter(sdk::CGPointMake(w / 2, h + titleLabel_->frame().size.height - 2));
  zarvo::alignToPixels(*titleLabel_);
}

void Icon::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  const sdk::CGFloat h = bounds().size.height;
  if (std::shared_ptr<IconGrid> grid = parentGrid()) grid->moveToDragContainer(this);
  // At offset 15 of a height of 60 the alpha is 0.75. An icon that has no height yet is skipped,
  // as the division needs one.
  if (h > 0) setAlpha(1 - scrollView->contentOffset().y / h);
}

void Icon::scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) {
  std::shared_ptr<View> keep = shared_from_this();  // the grid may let go of the icon
  if (std::shared_ptr<IconGrid> grid = parentGrid()) grid->moveToScrollView(this);
  // Paging settles at 0 or at a full height, so half the height tells the two apart. The alpha is
  // restored after the removal because the icon object may be shown again.
  if (scrollView->contentOffset().y > bounds().size.height / 2) {
    remove();
    setAlpha(1.0);
  }
}
