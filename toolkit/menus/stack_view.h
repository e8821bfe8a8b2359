// StackView: the navigation stack of the menu overlay. It holds the pages the user opened,
// root first, side by side in a horizontally scrolled view that only the stack moves,
// shows one page at a time, slides between them, keeps a navigation bar (not its
// subview: the owner lays it out) in step with them and, on the phone, goes back with a
// swipe from the left edge.
//
// Geometry: with W x H the stack's size, the view at index i has the frame
// (W * i, t, W, H - t), t the delegate's topOffsetForItem (0 without a delegate); the
// scroll view's content is W wide per view and its offset normally (W * page, 0).
//
// Pages change only in the scroll callback (and popAllViews): the page is the rounded
// offset beyond the first page, 1 as soon as the offset leaves the root page and 0 only
// when it reaches it. An animated pop of the page shown (or a swipe) leaves the popped
// view in the stack as a forward page until the next push removes it; topView is then
// that forward view, not the one shown.
//
// The bar's items are the navigation items of the views on pages 0 to page. After an
// animated change of the items further changes wait kNavBarUpdateLatch seconds, then the
// last one asked for is applied. The first step away from the root page changes the bar
// without animation. Between the will-rotate and will-animate-rotation notifications
// scroll callbacks are ignored, and the offset is then set for the new width.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/menus/stack_item.h"

namespace zarvo {

inline constexpr double kNavBarUpdateLatch = 0.5;

class StackView : public sdk::View,
                  public sdk::ScrollViewDelegate,
                  public sdk::NavigationBarDelegate,
                  public sdk::GestureRecognizerDelegate {
 public:
  // The stack becomes the bar's delegate and observes the rotation notifications; on
  // every idiom but the tablet's it installs the edge swipe.
  static std::shared_ptr<StackView> initWithFrame(const sdk::CGRect& frame, std::shared_ptr<sdk::NavigationBar> navBar);

  struct Made {};
  StackView(Made, const sdk::CGRect& frame, std::shared_ptr<sdk::NavigationBar> navBar);
  ~StackView() override;

  const char* className() const override { return "StackView"; }

  std::shared_ptr<StackDelegate> delegate() const { return delegate_.lock(); }
  // Then the bar is brought up to date, without animation.
  void setDelegate(std::weak_ptr<StackDelegate> delegate);

  const std::vector<std::shared_ptr<sdk::View>>& stack() const { return stack_; }
  sdk::View* rootView() const { return stack_.empty() ? nullptr : stack_.front().get(); }
  sdk::View* topView() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  // The view that takes touches; every other stacked view has user interaction off.
  sdk::View* visibleView() const { return visibleView_.get(); }
  const std::shared_ptr<sdk::NavigationBar>& navBar() const { return navBar_; }
  sdk::ScrollView* scrollView() const { return scrollView_.get(); }
  // The edge swipe's recognizer; null on the tablet.
  sdk::ScreenEdgePanGestureRecognizer* swipeRecognizer() const { return swipe_.get(); }

  size_t page() const { return page_; }
  // Scrolls there, animated; the page itself changes through the scroll callback.
  void setPage(size_t page);

  const sdk::EdgeInsets& contentInset() const { return contentInset_; }
  // Given to every stacked view.
  void setContentInset(const sdk::EdgeInsets& inset);

  // Any view is pushed (a forward page goes first); it is told willAppear when it answers
  // it, scrolled to and made the visible view.
  std::shared_ptr<sdk::View> pushView(std::shared_ptr<sdk::View> view, bool animated);
  // Null: the top view. The view is told willDisappear (when it is in the stack and
  // answers it), then popped with notification. Null when it is not in the stack.
  std::shared_ptr<sdk::View> popView(sdk::View* view, bool animated);
  // Removes the views above the view. The view on the page shown, off the root page,
  // stays as a forward page while the stack scrolls to the page below; otherwise it goes.
  // With notify, the new visible view is told willAppear. Null when the view is not in
  // the stack.
  std::shared_ptr<sdk::View> popView(sdk::View* view, bool animated, bool notify);
  std::shared_ptr<sdk::View> popTopView() { return popView(nullptr, true); }
  // Pops, animated, the view just above the given one; nothing for the last view or one
  // not in the stack.
  void popToView(sdk::View* view);
  // Empties the stack at once; no view is told.
  void popAllViews();

  sdk::CGRect frameForView(sdk::View* view, size_t index);
  void updateNavBarAnimated(bool animated);

  void layoutSubviews() override;

  // --- Scroll view, bar and swipe ---
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  // The bar pops its own item while the stack pops the view of the page shown.
  bool navigationBarShouldPopItem(sdk::NavigationBar* bar, sdk::NavigationItem* item) override;
  // No swipe on the root page.
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;

 private:
  void finishInit();
  void willRotate();
  void willAnimateRotation();
  void setupSwipeToGoBackGesture();
  void handleSwipe(sdk::GestureRecognizer* recognizer);
  void updateSwipeLocation(sdk::CGPoint point);
  void finishSwipe();
  void cancelSwipe();
  void makeVisible(std::shared_ptr<sdk::View> view);
  double pageWidth() const { return bounds().size.width; }

  std::shared_ptr<sdk::NavigationBar> navBar_;
  std::vector<std::shared_ptr<sdk::View>> stack_;
  bool scrollLock_ = false;
  bool updatingNavBar_ = false;
  bool needsNavBarUpdate_ = false;
  size_t gesturePage_ = 0;
  std::weak_ptr<StackDelegate> delegate_;
  std::shared_ptr<sdk::View> visibleView_;
  size_t page_ = 0;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  sdk::EdgeInsets contentInset_;
  std::shared_ptr<sdk::ScreenEdgePanGestureRecognizer> swipe_;
  std::shared_ptr<sdk::Timer> navBarTimer_;
};

}  // namespace zarvo
