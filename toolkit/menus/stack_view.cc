/*
 * Turns stack changes into scroll offsets and scroll offsets back into the current page. Pushing,
 * popping and swiping set the offset; scrollViewDidScroll then derives page_ from it, picks the
 * view that takes touches and refreshes the bar from stack_ and page_. The stack therefore has to
 * be edited before the offset moves, because an unanimated move runs the callback inside the call.
 * Creation takes two steps, as the delegate links need an already owned object.
 */
#include "toolkit/menus/stack_view.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/device.h"
#include "services/shell/notification.h"
#include "toolkit/categories/timer_zarvo.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

using sdk::CGPoint;
using sdk::CGPointMake;
using sdk::CGRect;
using sdk::View;

namespace {

void TellWillAppear(View* view) {
  if (StackItem* item = StackItemAnswering(view, StackItemMember::WillAppear)) item->willAppear();
}

void TellWillDisappear(View* view) {
  if (StackItem* item = StackItemAnswering(view, StackItemMember::WillDisappear)) item->willDisappear();
}

}  // namespace

std::shared_ptr<StackView> StackView::initWithFrame(const CGRect& frame, std::shared_ptr<sdk::NavigationBar> navBar) {
  // finishInit calls shared_from_this, which works only once a shared_ptr owns the object, so it
  // can't be part of the constructor.
  auto stack = std::make_shared<StackView>(Made(), frame, std::move(navBar));
  stack->finishInit();
  return stack;
}

StackView::StackView(Made, const CGRect& frame, std::shared_ptr<sdk::NavigationBar> navBar)
    : View(frame), navBar_(std::move(navBar)) {
  scrollView_ = std::make_shared<sdk::ScrollView>(bounds());
  scrollView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  // Fingers can't drag the pages; setContentOffset still moves them, and that is how pushes, pops
  // and the edge swipe work.
  scrollView_->setScrollEnabled(false);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  addSubview(scrollView_);
  // The observers capture a bare this, so the destructor has to remove them.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willAnimateRotation(); }, ZARVO_kNotificationWillAnimateRotation);
}

StackView::~StackView() {
  Notification::removeObserver(this);
  if (navBarTimer_) navBarTimer_->invalidate();
}

void StackView::finishInit() {
  auto self = std::static_pointer_cast<StackView>(shared_from_this());
  if (navBar_) navBar_->setDelegate(std::weak_ptr<sdk::NavigationBarDelegate>(self));
  scrollView_->setDelegate(std::weak_ptr<sdk::ScrollViewDelegate>(self));
  if (sdk::Device::current().idiom != sdk::UserInterfaceIdiom::Pad) setupSwipeToGoBackGesture();
}

void StackView::setDelegate(std::weak_ptr<StackDelegate> delegate) {
  delegate_ = std::move(delegate);
  updateNavBarAnimated(false);
}

void StackView::setPage(size_t page) {
  scrollView_->setContentOffset(CGPointMake(pageWidth() * double(page), 0), true);
}

void StackView::setContentInset(const sdk::EdgeInsets& inset) {
  contentInset_ = inset;
  // The qualifier is needed: inside the class the member setContentInset hides the free function
  // of the same name.
  for (const auto& view : stack_) zarvo::setContentInset(*view, inset);
}

CGRect StackView::frameForView(View* view, size_t index) {
  std::shared_ptr<StackDelegate> d = delegate();
  const double top = d ? d->topOffsetForItem(view) : 0;
  const double width = pageWidth();
  return sdk::CGRectMake(width * double(index), top, width, bounds().size.height - top);
}

void StackView::layoutSubviews() {
  scrollView_->setContentSize(sdk::CGSizeMake(pageWidth() * double(stack_.size()), 0));
  for (size_t i = 0; i < stack_.size(); i++) stack_[i]->setFrame(frameForView(stack_[i].get(), i));
}

void StackView::makeVisible(std::shared_ptr<View> view) {
  // The old view is switched off before the new one is switched on, so passing the view already
  // visible leaves it on.
  if (visibleView_) visibleView_->setUserInteractionEnabled(false);
  visibleView_ = std::move(view);
  if (visibleView_) visibleView_->setUserInteractionEnabled(true);
}

std::shared_ptr<View> StackView::pushView(std::shared_ptr<View> view, bool animated) {
  if (!view) return nullptr;
  // Holds the stack alive while the view and the delegate are called, in case one of them drops
  // the last outside reference.
  std::shared_ptr<View> keep = shared_from_this();
  // Drops what lies above the page shown: with A, B, C on page 1, C goes. Passing false for notify
  // keeps B from being told again that it appears.
  if (page_ + 1 < stack_.size()) popView(stack_[page_ + 1].get(), false, false);
  view->setFrame(frameForView(view.get(), stack_.size()));
  zarvo::setContentInset(*view, contentInset_);
  TellWillAppear(view.get());
  stack_.push_back(view);
  scrollView_->addSubview(view);
  scrollView_->setContentSize(sdk::CGSizeMake(pageWidth() * double(stack_.size()), 0));
  // The view is already in stack_ here, so the callback can find it at its new page.
  scrollView_->setContentOffset(CGPointMake(view->frame().origin.x, 0), animated);
  // The first push leaves the offset at 0 and so changes no page; this call is what puts the
  // root's item in the bar.
  updateNavBarAnimated(animated);
  setNeedsLayout();
  makeVisible(view);
  return view;
}

std::shared_ptr<View> StackView::popView(View* view, bool animated) {
  View* target = view ? view : topView();
  auto it = std::find_if(stack_.begin(), stack_.end(), [target](const auto& v) { return v.get() == target; });
  if (!target || it == stack_.end()) return nullptr;
  std::shared_ptr<View> keep = *it;
  TellWillDisappear(target);
  // The stack is searched again there, so a willDisappear that removed the view itself leads to
  // null and not to a stale iterator.
  return popView(target, animated, true);
}

std::shared_ptr<View> StackView::popView(View* view, bool animated, bool notify) {
  View* target = view ? view : topView();
  auto it = std::find_if(stack_.begin(), stack_.end(), [target](const auto& v) { return v.get() == target; });
  if (!target || it == stack_.end()) return nullptr;
  std::shared_ptr<View> self = shared_from_this();
  std::shared_ptr<View> popped = *it;
  const size_t index = size_t(it - stack_.begin());
  // Views above the target leave without any notice, last one first.
  while (stack_.size() > index + 1) {
    std::shared_ptr<View> above = stack_.back();
    stack_.pop_back();
    above->removeFromSuperview();
  }
  if (visibleView_) visibleView_->setUserInteractionEnabled(false);
  // The popped view is last by now, so the sizes match exactly when it is the page shown. With A,
  // B, C on page 2, popping C scrolls from 640 to 320 at a width of 320; popping B leaves 2 views
  // against 3 and takes the other branch, which removes B and scrolls to A.
  if (stack_.size() == page_ + 1 && page_ != 0) {
    // The page shown leaves by scrolling back; it stays as the forward page.
    visibleView_ = stack_[page_ - 1];
    scrollView_->setContentOffset(CGPointMake(pageWidth() * double(page_ - 1), 0), animated);
  } else {
    stack_.pop_back();
    popped->removeFromSuperview();
    visibleView_ = stack_.empty() ? nullptr : stack_.back();
    scrollView_->setContentSize(sdk::CGSizeMake(pageWidth() * double(stack_.size()), 0));
    // Back to the new last view when the offset lies at or beyond it; vertically the
    // stack always rests at 0, as in every other movement.
    if (visibleView_ && scrollView_->contentOffset().x >= visibleView_->frame().origin.x)
      scrollView_->setContentOffset(CGPointMake(visibleView_->frame().origin.x, 0), animated);
    // The scroll callback ignores an empty stack, so the bar has to be cleared from here.
    if (stack_.empty()) updateNavBarAnimated(animated);
  }
  if (visibleView_) {
    visibleView_->setUserInteractionEnabled(true);
    if (notify) TellWillAppear(visibleView_.get());
  }
  return popped;
}

void StackView::popToView(View* view) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [view](const auto& v) { return v.get() == view; });
  if (it == stack_.end() || it + 1 == stack_.end()) return;
  popView((it + 1)->get(), true);
}

void StackView::popAllViews() {
  for (const auto& view : stack_) view->removeFromSuperview();
  // Emptying the stack before moving the offset makes the callback return early, so neither the
  // delegate nor makeVisible is called on the way to 0.
  stack_.clear();
  page_ = 0;
  scrollView_->setContentOffset(CGPointMake(0, 0));
  scrollView_->setContentSize(sdk::CGSizeMake(0, 0));
  visibleView_ = nullptr;
  updateNavBarAnimated(false);
}

void StackView::updateNavBarAnimated(bool animated) {
  // Only the need is noted. The items are worked out afresh when the timer fires, so several
  // changes during the wait end in one update to the latest state.
  if (updatingNavBar_) {
    needsNavBarUpdate_ = true;
    return;
  }
  if (!navBar_) return;
  std::vector<std::shared_ptr<sdk::NavigationItem>> items;
  for (size_t i = 0; i <= page_ && i < stack_.size(); i++)
    if (StackItem* item = StackItemAnswering(stack_[i].get(), StackItemMember::NavItem))
      if (std::shared_ptr<sdk::NavigationItem> navItem = item->navItem()) items.push_back(std::move(navItem));
  // Compares the item pointers. An unchanged list starts no wait, so it can't delay a real change
  // that follows.
  if (items == navBar_->items()) return;
  navBar_->setItems(std::move(items), animated);
  needsNavBarUpdate_ = false;
  if (!animated) return;
  updatingNavBar_ = true;
  std::weak_ptr<View> weakSelf = weak_from_this();
  navBarTimer_ = scheduledTimerWithTimeInterval(kNavBarUpdateLatch, [weakSelf, animated] {
    auto self = std::static_pointer_cast<StackView>(weakSelf.lock());
    if (!self) return;
    // Both resets come before the update, which returns at once while updatingNavBar_ is set and
    // may store a new timer in navBarTimer_.
    self->navBarTimer_.reset();
    self->updatingNavBar_ = false;
    if (self->needsNavBarUpdate_) self->updateNavBarAnimated(animated);
  });
}

void StackView::willRotate() { scrollLock_ = true; }

void StackView::willAnimateRotation() {
  // Unlocked first, so the callback handles the new offset; that offset lies exactly on page_, so
  // the page stays.
  scrollLock_ = false;
  scrollView_->setContentOffset(CGPointMake(pageWidth() * double(page_), 0));
}

void StackView::scrollViewDidScroll(sdk::ScrollView* scrollView) {
  if (scrollLock_ || stack_.empty()) return;
  const double width = pageWidth();
  const double offset = scrollView->contentOffset().x;
  const double b = width > 0 ? offset / width : 0;
  size_t page;
  bool animated = true;
  // At a width of 320, offset 430 is 1.34 and gives page 1, while 480 is 1.5 and rounds up to 2.
  // Offset 20 is 0.06 and already gives page 1, so going back from page 1 changes the page only on
  // arrival at 0.
  if (b > 1) {
    page = size_t(std::lround(b));
  } else if (b > 0) {
    page = 1;
    animated = page_ != 0;
  } else {
    page = 0;
  }
  std::shared_ptr<View> keep = shared_from_this();
  // The delegate hears of the movement before page_ changes, and also when it doesn't change.
  if (std::shared_ptr<StackDelegate> d = delegate()) d->stackViewDidScroll(offset, width);
  if (page == page_) return;
  page_ = page;
  if (page_ < stack_.size() && stack_[page_] != visibleView_) makeVisible(stack_[page_]);
  updateNavBarAnimated(animated);
}

bool StackView::navigationBarShouldPopItem(sdk::NavigationBar* /*bar*/, sdk::NavigationItem* /*item*/) {
  if (page_ != 0 && page_ - 1 < stack_.size()) popToView(stack_[page_ - 1].get());
  return true;
}

// --- The edge swipe ---

void StackView::setupSwipeToGoBackGesture() {
  swipe_ = std::make_shared<sdk::ScreenEdgePanGestureRecognizer>();
  swipe_->setEdges(sdk::RectEdgeLeft);
  swipe_->setMaximumNumberOfTouches(1);
  std::weak_ptr<View> weakSelf = weak_from_this();
  swipe_->addTarget(this, [weakSelf](sdk::GestureRecognizer* recognizer) {
    // The recognizer belongs to the stack, so a strong capture would form a cycle.
    if (auto self = std::static_pointer_cast<StackView>(weakSelf.lock())) self->handleSwipe(recognizer);
  });
  swipe_->setDelegate(std::static_pointer_cast<StackView>(shared_from_this()));
  scrollView_->addGestureRecognizer(swipe_);
  // The scroll view's own pan has to wait until the edge swipe has failed.
  scrollView_->panGestureRecognizer()->requireGestureRecognizerToFail(swipe_);
}

bool StackView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* /*recognizer*/, sdk::Touch* /*touch*/) {
  return page_ != 0;
}

void StackView::handleSwipe(sdk::GestureRecognizer* recognizer) {
  using State = sdk::GestureRecognizerState;
  // Measured in the stack, which stays still; the scroll view's coordinates shift with the offset
  // this gesture sets.
  const CGPoint point = recognizer->locationInView(this);
  switch (recognizer->state()) {
    case State::Began:
      // Kept apart from page_, which can change under the finger during the drag.
      gesturePage_ = page_;
      updateSwipeLocation(point);
      break;
    case State::Changed: updateSwipeLocation(point); break;
    case State::Ended:
      // The position decides, not the speed.
      if (point.x > sdk::CGRectGetMidX(bounds())) {
        finishSwipe();
      } else {
        cancelSwipe();
      }
      break;
    case State::Cancelled: cancelSwipe(); break;
    default: break;
  }
}

void StackView::updateSwipeLocation(CGPoint point) {
  // From page 2 at a width of 320, a finger at 210 gives 640 - 210 = 430.
  scrollView_->setContentOffset(CGPointMake(pageWidth() * double(gesturePage_) - point.x, 0));
}

void StackView::finishSwipe() {
  // gesturePage_ is unsigned, so subtracting 1 from 0 below would wrap round.
  if (gesturePage_ == 0) {
    cancelSwipe();
    return;
  }
  // The view leaving is the one the swipe began on: past the middle, the page below is
  // already the visible view.
  if (gesturePage_ < stack_.size()) TellWillDisappear(stack_[gesturePage_].get());
  scrollView_->setContentOffset(CGPointMake(pageWidth() * double(gesturePage_ - 1), 0), true);
}

void StackView::cancelSwipe() {
  // If the drag had already changed page_, the callback changes it back on the way.
  scrollView_->setContentOffset(CGPointMake(pageWidth() * double(gesturePage_), 0), true);
}

}  // namespace zarvo
