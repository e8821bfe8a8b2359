// ZarvoMenu_iPhone: the phone's form of the menu overlay. It covers the whole root view.
// The first page is a sheet at the bottom of the screen as high as the page's maxHeight
// (the full height without one), over the page's glass; above the sheet the frozen picture
// of the browser stays visible, and a tap there closes the menu. A pushed page grows the
// sheet to the full screen while it slides in from the right. The main menu's sheet can
// be swiped down to close it; a tap in the status bar's strip scrolls the page shown to
// its top. The bar above pushed pages takes the private-mode colour while the foreground
// tab is private. While open the main toolbar's buttons take no taps (the sheet's own
// toolbar lies over them).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/button.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "toolkit/mainmenu/zarvo_menu.h"

namespace zarvo {

// The toolbar's height and its shade's in portrait and in landscape, and the side inset
// of the main menu's toolbar in landscape.
inline constexpr double kPhoneMenuToolbarHeight = 45;
inline constexpr double kPhoneMenuToolbarHeightLandscape = 35;
inline constexpr double kPhoneMenuShadeHeight = 10;
inline constexpr double kPhoneMenuShadeHeightLandscape = 8;
inline constexpr double kPhoneMenuSideInsetLandscape = 8;
// The alpha of the (transparent) tap target above the sheet while open.
inline constexpr double kPhoneMenuCancelAreaAlpha = 0.3;
// A swipe that ends moving down closes the sheet when it has dragged it further than this
// share of its height, or when this many seconds at the release speed would cover it.
inline constexpr double kPhoneMenuSwipeCloseShare = 0.25;
inline constexpr double kPhoneMenuSwipeCloseTime = 0.3;
// A swiped sheet leaves at the release speed, within these bounds (seconds).
inline constexpr double kPhoneMenuSwipeExitMin = 0.1;
inline constexpr double kPhoneMenuSwipeExitMax = 0.3;

class ZarvoMenu_iPhone : public ZarvoMenu, public sdk::GestureRecognizerDelegate {
 public:
  static std::shared_ptr<ZarvoMenu_iPhone> create();
  explicit ZarvoMenu_iPhone(const sdk::CGRect& frame);
  ~ZarvoMenu_iPhone() override;

  const char* className() const override { return "ZarvoMenu_iPhone"; }

  // The root view's bounds.
  sdk::CGRect frameWhenOpen() const override;
  bool openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) override;
  void closeAnimated(bool animated) override { closeAnimated(animated, kZarvoMenuSlideDuration); }
  // Animated: the sheet slides down out of sight; not animated: the overlay fades out.
  // Either way it leaves the root view when that ends.
  void closeAnimated(bool animated, double duration);
  void clearViewsAndItemsOnClose() override;
  bool updateBlurImages() override;
  void layoutSubviews() override;
  // A touch in the status bar's strip scrolls the page on top of the stack to its top and
  // reaches nothing else.
  sdk::View* hitTest(sdk::CGPoint point, sdk::Event* event) override;

  // The swipe works on the main menu's sheet only, while it is the page shown.
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  // The bar's background: the private-mode colour while the foreground tab is private.
  void updateIncognito();

  // The sheet's blurred area in the root view's coordinates, at rest or moved down out of
  // sight.
  sdk::CGRect blurAreaForClosed(bool closed) const;
  sdk::Button* cancelArea() const { return cancelArea_.get(); }
  StaticBlurView* menuBlurViewFullScreen() const { return menuBlurViewFullScreen_.get(); }
  const sdk::CGRect& glassFrame() const { return glassFrame_; }

 protected:
  std::shared_ptr<sdk::NavigationBar> newNavBar() override;
  void applyMenuStyle(const std::shared_ptr<MainMenuStyle>& style) override;

 private:
  bool landscape() const;
  void setUpPhone();
  // Swipe to close: the sheet follows the finger down (never above its rest), and at the
  // end leaves or goes back.
  void handleSwipe(sdk::PanGestureRecognizer* recognizer);
  void updateSwipeLocation(sdk::CGPoint location);
  void finishSwipeWithVelocity(sdk::CGPoint velocity);
  void cancelSwipe();

  std::shared_ptr<MenuShadeView> leftShade_;
  std::shared_ptr<MenuShadeView> rightShade_;
  std::shared_ptr<sdk::Button> cancelArea_;
  std::shared_ptr<StaticBlurView> menuBlurViewFullScreen_;
  sdk::CGRect glassFrame_ = sdk::CGRectZero;
};

}  // namespace zarvo
