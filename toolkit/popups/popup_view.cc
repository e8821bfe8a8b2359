/*
 * Sizes, places, draws and fades a floating panel. The calls that place it first run sizeToFit,
 * which goes through sizeThatFits to the virtual content size and bounds, then set the position
 * and the arrow, and end in open, which adds the panel to the root's popup container and lays it
 * out. layoutSubviews reads drawnArrow_ and arrowOffset_, so both must be set before that last
 * step. Alpha doubles as the open state: it starts at 0, and the opening calls do nothing while
 * isOpen holds.
 */
#include "toolkit/popups/popup_view.h"

#include <algorithm>

#include "sdk/graphics/cg_path.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

using sdk::CGFloat;
using sdk::CGPath;
using sdk::CGRect;
using sdk::CGSize;
using sdk::EdgeInsets;

namespace {

// A negative inset grows the rectangle: (0, 0, 100, 50) with a top of -10 becomes (0, -10, 100,
// 60), which is how layoutSubviews makes room for the arrow.
CGRect Inset(const CGRect& rect, const EdgeInsets& insets) {
  return sdk::CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                         rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom);
}

CGPath RoundedRect(const CGRect& rect, bool rounded) {
  return rounded ? CGPath::pathWithRoundedRect(rect, kPopupCornerRadius) : CGPath::pathWithRect(rect);
}

}  // namespace

std::shared_ptr<sdk::View> popupContainerView() {
  RootView* root = RootView::instance();
  return root ? root->popupContainer() : nullptr;
}

PopupView::PopupView() : PopupView(std::make_shared<sdk::View>()) {}

PopupView::PopupView(std::shared_ptr<sdk::View> content) : screenInset_(PopupView::defaultScreenInset()) {
  setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin | sdk::ViewAutoresizingFlexibleRightMargin |
                      sdk::ViewAutoresizingFlexibleTopMargin | sdk::ViewAutoresizingFlexibleBottomMargin);
  setAlpha(0);
  glass_ = std::make_shared<CustomGlassView>();
  glassMask_ = sdk::CAShapeLayer::layer();
  glass_->layer()->setMask(glassMask_);
  addSubview(glass_);
  content_ = std::move(content);
  contentMask_ = sdk::CAShapeLayer::layer();
  if (content_) {
    content_->layer()->setMask(contentMask_);
    addSubview(content_);
  }
}

EdgeInsets PopupView::defaultScreenInset() { return sdk::EdgeInsetsMake(10, 10, 10, 10); }

void PopupView::setRoundedCorners(bool rounded) {
  roundedCorners_ = rounded;
  setNeedsLayout();
}

CGSize PopupView::contentSize() const {
  if (!content_) return sdk::CGSizeMake(0, 0);
  return content_->sizeThatFits(content_->bounds().size);
}

CGSize PopupView::sizeThatFits(CGSize) const {
  CGSize size = contentSize();
  const CGSize min = minContentSize();
  size.width = std::max(size.width, min.width);
  size.height = std::max(size.height, min.height);
  // Applied after the minimum, so the maximum wins where the two cross. The content inset is added
  // afterwards and counts against neither bound.
  const CGSize max = maxContentSize();
  if (max.width > 0) size.width = std::min(size.width, max.width);
  if (max.height > 0) size.height = std::min(size.height, max.height);
  size.width += contentInset_.left + contentInset_.right;
  size.height += contentInset_.top + contentInset_.bottom;
  // The screen wins over the lower bound.
  if (auto container = popupContainerView()) {
    const CGSize c = container->bounds().size;
    size.width = std::min(size.width, c.width - screenInset_.left - screenInset_.right);
    size.height = std::min(size.height, c.height - screenInset_.top - screenInset_.bottom);
  }
  return size;
}

void PopupView::layoutSubviews() {
  const CGRect bounds = this->bounds();
  const CGFloat h = bounds.size.height;
  EdgeInsets glassInsets;
  CGPath arrowPath;
  if (drawnArrow_ == kPopupArrowUp) {
    arrowPath.moveToPoint(arrowOffset_, 0);
    arrowPath.addLineToPoint(arrowOffset_ + kPopupArrowHalfWidth, kPopupArrowHeight);
    arrowPath.addLineToPoint(arrowOffset_ - kPopupArrowHalfWidth, kPopupArrowHeight);
    arrowPath.closeSubpath();
    glassInsets.top = -kPopupArrowHeight;
  } else if (drawnArrow_ == kPopupArrowDown) {
    arrowPath.moveToPoint(arrowOffset_, h + kPopupArrowHeight);
    arrowPath.addLineToPoint(arrowOffset_ - kPopupArrowHalfWidth, h);
    arrowPath.addLineToPoint(arrowOffset_ + kPopupArrowHalfWidth, h);
    arrowPath.closeSubpath();
    glassInsets.bottom = -kPopupArrowHeight;
  }
  // Must come before the conversion below, which depends on the glass's origin: with the arrow on
  // top, a 100 × 50 panel lies at (0, 10) in the glass and the arrow fills the 10 points above it.
  glass_->setFrame(Inset(bounds, glassInsets));
  // The glass reaches beyond the popup on the arrow's side: its mask is the panel, in the
  // glass's coordinates, and the arrow in the strip beyond it.
  CGPath glassPath = RoundedRect(convertRectToView(bounds, glass_.get()), roundedCorners_);
  glassPath.addPath(arrowPath);
  glassMask_->setFrame(glass_->bounds());
  glassMask_->setPath(std::make_shared<const CGPath>(std::move(glassPath)));
  if (content_) {
    content_->setFrame(Inset(bounds, contentInset_));
    contentMask_->setFrame(content_->bounds());
    contentMask_->setPath(std::make_shared<const CGPath>(RoundedRect(bounds, roundedCorners_)));
  }
}

bool PopupView::isOpen() const { return window() != nullptr && !isHidden() && alpha() > 0; }

void PopupView::open() {
  if (isOpen()) return;
  auto container = popupContainerView();
  if (!container) return;
  glass_->update();
  setAlpha(0);
  setHidden(false);
  container->addSubview(shared_from_this());
  layoutNow(*this);
  fadeIn(*this, kPopupFadeDuration);
}

void PopupView::openCentered() {
  // The installed root answers for the view it stands for; it need not be that view.
  RootView* root = RootView::instance();
  openCenteredInView(root ? root->view() : nullptr);
}

void PopupView::openCenteredInView(const sdk::View* view) {
  if (isOpen()) return;
  auto container = popupContainerView();
  if (!container) return;
  sizeToFit();
  // A popup that last opened beside a target would otherwise keep its arrow.
  arrow_ = drawnArrow_ = kPopupArrowNone;
  // A view's centre is given in its superview's coordinates, hence the conversion from there.
  // Without a view the popup is not moved.
  if (view) setCenter(container->convertPointFromView(view->center(), view->superview()));
  alignToPixels(*this);
  open();
}

void PopupView::openPointingAtView(const sdk::View* view, int arrow, int alignment) {
  openPointingAtRect(view ? view->bounds() : sdk::CGRectZero, view, arrow, alignment);
}

void PopupView::openPointingAtRect(const CGRect& rect, const sdk::View* view, int arrow, int alignment) {
  if (isOpen()) return;
  auto container = popupContainerView();
  if (!container) return;
  sizeToFit();
  const CGRect r = view ? container->convertRectFromView(rect, view) : sdk::CGRectZero;
  const CGSize c = container->bounds().size;
  const EdgeInsets& s = screenInset_;
  const CGSize size = frame().size;

  CGFloat x = r.origin.x + (r.size.width - size.width) * 0.5;
  if (alignment == kPopupAlignLeft) x = r.origin.x - kPopupSideOverhang;
  if (alignment == kPopupAlignRight) x = sdk::CGRectGetMaxX(r) - size.width + kPopupSideOverhang;
  // sizeThatFits has already kept the width within the screen insets, so both limits can hold at
  // once.
  x = std::max(x, s.left);
  x = std::min(x, c.width - s.right - size.width);

  const CGFloat above = r.origin.y - s.top;
  const CGFloat below = c.height - sdk::CGRectGetMaxY(r) - s.bottom;
  // The minimum decides whether a side fits, not the preferred size: a popup may be shortened to
  // the room on its side.
  const CGFloat needed = minContentSize().height + contentInset_.top + contentInset_.bottom;
  const bool fitsAbove = above - kPopupArrowHeight >= needed;
  const bool fitsBelow = below - kPopupArrowHeight >= needed;
  bool goesBelow;
  if (fitsAbove && fitsBelow) {
    // With room on both sides an arrow on the top edge means hanging below the target; any other
    // value, none included, goes above.
    goesBelow = arrow == kPopupArrowUp;
  } else if (fitsAbove != fitsBelow) {
    goesBelow = fitsBelow;
  } else {
    // The larger side wins, and equal room goes below.
    goesBelow = !(above > below);
  }

  CGFloat height, y;
  if (goesBelow) {
    height = std::min(size.height, below - kPopupArrowHeight);
    y = sdk::CGRectGetMaxY(r) + kPopupArrowHeight;
  } else {
    height = std::min(size.height, above - kPopupArrowHeight);
    // Uses the height after cutting, so the gap to the target stays 10: for a target at y 260, 250
    // points above cut a height of 300 to 240 and give y 10.
    y = r.origin.y - height - kPopupArrowHeight;
  }
  setFrame(sdk::CGRectMake(x, y, size.width, height));
  alignToPixels(*this);

  arrow_ = arrow;
  drawnArrow_ = arrow == kPopupArrowUp || arrow == kPopupArrowDown ? (goesBelow ? kPopupArrowUp : kPopupArrowDown)
                                                                   : kPopupArrowNone;
  // In a container 320 wide with insets of 10 the tip keeps between 30 and 290, and is then made
  // relative to the popup: a target centred at 305 and a popup at x 210 give 290 - 210 = 80.
  CGFloat tip = std::max(sdk::CGRectGetMidX(r), s.left + kPopupSideOverhang);
  tip = std::min(tip, c.width - s.right - kPopupSideOverhang);
  arrowOffset_ = tip - x;
  open();
}

// A second call during the fade finds alpha already at 0 and takes the popup out at once.
void PopupView::close() {
  if (!isHidden() && alpha() > 0) {
    fadeOutAndRemove(*this, kPopupFadeDuration);
  } else {
    removeFromSuperview();
  }
}

}  // namespace zarvo
