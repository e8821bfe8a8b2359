/*
 * Lays icons out in a scrolling row and turns touches on them into taps and removals. An icon
 * judges its own touch from start to end, then calls its didTap() or asks the grid to remove it.
 * The order of icons_ is what places them: changes to it request a layout, and layoutSubviews()
 * derives the frames from each index. The delegate is held weakly and hears of a move or a swipe
 * once icons_ is up to date; clear() tells it nothing.
 */
#include "titlebar/addressfield/icon_grid_stand_in.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/event.h"
#include "toolkit/categories/font_zarvo.h"

// --- IconStandIn ---

IconStandIn::IconStandIn(std::shared_ptr<sdk::Image> image, const std::string& title)
    : container_(std::make_shared<sdk::View>()),
      imageView_(std::make_shared<sdk::ImageView>(std::move(image))),
      titleLabel_(std::make_shared<sdk::Label>()) {
  container_->addSubview(imageView_);
  addSubview(container_);
  titleLabel_->setText(title);
  FontZarvo::loadCustomFonts();
  titleLabel_->setFont(FontZarvo::openSansWithSize(10));
  titleLabel_->setTextAlignment(sdk::TextAlignment::Center);
  addSubview(titleLabel_);
}

void IconStandIn::layoutSubviews() {
  const sdk::CGFloat side = bounds().size.width;
  container_->setFrame(sdk::CGRectMake(0, 0, side, side));
  imageView_->setFrame(container_->bounds());
  // The title hangs below the picture, in the cell's bottom inset.
  titleLabel_->setFrame(sdk::CGRectMake(0, side, side, kTitleHeight));
}

void IconStandIn::touchesBegan(const sdk::TouchSet& touches, sdk::Event*) {
  // Taken in window coordinates, so scrolling the row under the finger does not distort the
  // distance.
  touchStart_ = touches.front()->locationInView(nullptr);
}

void IconStandIn::touchesEnded(const sdk::TouchSet& touches, sdk::Event*) {
  if (!touchStart_) return;
  const sdk::CGPoint end = touches.front()->locationInView(nullptr);
  const sdk::CGFloat dx = end.x - touchStart_->x, dy = end.y - touchStart_->y;
  touchStart_.reset();
  // The icon sits in the scroll view and that in the grid, hence two steps up. Anywhere else grid
  // is null and a swipe does nothing.
  auto* grid = dynamic_cast<IconGridStandIn*>(superview() ? superview()->superview() : nullptr);
  // Upward movement is negative in y. A move of (10, -40) is a swipe; (50, -40) is too sideways
  // for a swipe and too long for a tap; (3, -4) has length 5 and is a tap if it ends inside the
  // icon.
  if (-dy >= kSwipeDistance && std::fabs(dx) < -dy) {
    if (grid) grid->removeIconBySwipe(this);
  } else if (std::hypot(dx, dy) < 10 && pointInside(convertPointFromView(end, nullptr), nullptr)) {
    didTap();
  }
}

void IconStandIn::touchesCancelled(const sdk::TouchSet&, sdk::Event*) { touchStart_.reset(); }

// --- IconGridStandIn ---

IconGridStandIn::IconGridStandIn() : scrollView_(std::make_shared<sdk::ScrollView>()) {
  scrollView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  scrollView_->setAlwaysBounceVertical(false);
  addSubview(scrollView_);
}

void IconGridStandIn::setIconSize(sdk::CGFloat size) {
  iconSize_ = size;
  setNeedsLayout();
}

void IconGridStandIn::setIconInsets(const sdk::EdgeInsets& insets) {
  iconInsets_ = insets;
  setNeedsLayout();
}

void IconGridStandIn::setTitleColor(std::shared_ptr<sdk::Color> color) {
  titleColor_ = std::move(color);
  for (const auto& icon : icons_) icon->titleLabel()->setTextColor(titleColor_);
}

void IconGridStandIn::clear() {
  for (const auto& icon : icons_) icon->removeFromSuperview();
  icons_.clear();
  setNeedsLayout();
}

void IconGridStandIn::addIcon(std::shared_ptr<IconStandIn> icon) {
  if (titleColor_) icon->titleLabel()->setTextColor(titleColor_);
  icon->setFrame(sdk::CGRectMake(0, 0, iconSize_, iconSize_));
  scrollView_->addSubview(icon);
  icons_.push_back(std::move(icon));
  setNeedsLayout();
}

sdk::CGRect IconGridStandIn::cellFrame(size_t index) const {
  // With size 55 and insets of 10 left and right a cell is 75 wide, so cell 2 starts at 150 and
  // its icon at 160.
  const sdk::CGFloat width = iconInsets_.left + iconSize_ + iconInsets_.right;
  return sdk::CGRectMake(static_cast<sdk::CGFloat>(index) * width, 0, width, bounds().size.height);
}

void IconGridStandIn::scrollToIcon(IconStandIn* icon, bool animated) {
  auto it = std::find_if(icons_.begin(), icons_.end(), [icon](const auto& each) { return each.get() == icon; });
  if (it == icons_.end()) return;
  // Brings the content size up to date first, so that an icon just added can be scrolled to.
  layoutIfNeeded();
  scrollView_->scrollRectToVisible(cellFrame(static_cast<size_t>(it - icons_.begin())), animated);
}

bool IconGridStandIn::removeIconBySwipe(IconStandIn* icon) {
  if (!swipeToRemove_ || !icon || icon->isReadOnly()) return false;
  auto it = std::find_if(icons_.begin(), icons_.end(), [icon](const auto& each) { return each.get() == icon; });
  if (it == icons_.end()) return false;
  std::shared_ptr<IconStandIn> removed = *it;  // alive while the delegate hears of it
  icons_.erase(it);
  removed->removeFromSuperview();
  setNeedsLayout();
  if (auto delegate = delegate_.lock()) delegate->didRemoveIcon(removed.get());
  return true;
}

bool IconGridStandIn::moveIcon(IconStandIn* icon, unsigned to) {
  auto it = std::find_if(icons_.begin(), icons_.end(), [icon](const auto& each) { return each.get() == icon; });
  if (it == icons_.end() || to >= icons_.size()) return false;
  auto delegate = delegate_.lock();
  if (delegate && !delegate->canDragIcon(icon)) return false;
  const unsigned from = static_cast<unsigned>(it - icons_.begin());
  std::shared_ptr<IconStandIn> moved = *it;
  icons_.erase(it);
  // The position counts in the finished order, as the icon is already out: in [A, B, C, D], moving
  // A to 2 gives [B, C, A, D]. The largest allowed value, size - 1 before the erase, inserts at
  // the end.
  icons_.insert(icons_.begin() + to, moved);
  setNeedsLayout();
  if (delegate) delegate->didMoveIcon(moved.get(), from, to);
  return true;
}

sdk::CGSize IconGridStandIn::sizeThatFits(sdk::CGSize size) const {
  const sdk::CGFloat cell = iconInsets_.left + iconSize_ + iconInsets_.right;
  return sdk::CGSizeMake(cell * static_cast<sdk::CGFloat>(icons_.size()), size.height);
}

void IconGridStandIn::layoutSubviews() {
  scrollView_->setFrame(bounds());
  const sdk::CGFloat height = bounds().size.height;
  for (size_t i = 0; i < icons_.size(); ++i) {
    const sdk::CGRect cell = cellFrame(i);
    icons_[i]->setFrame(sdk::CGRectMake(cell.origin.x + iconInsets_.left, iconInsets_.top, iconSize_, iconSize_));
  }
  // As high as the grid itself, so the row scrolls only sideways.
  scrollView_->setContentSize(sdk::CGSizeMake(sizeThatFits(bounds().size).width, height));
}
