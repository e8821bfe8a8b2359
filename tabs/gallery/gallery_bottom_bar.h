// GalleryBottomBar: the bar at the bottom of the phone's open tab gallery: the tabs menu
// on the left, a new tab in the middle and done (leave the gallery) on the right. A long
// press on the new-tab button of the normal gallery lists the recently closed tabs; the
// private gallery's bar has no long press. Once the normal and private tabs together
// reach the tab limit, the new-tab button gives way to the limit button, a disabled
// look-alike that asks the user to close tabs; its title is dropped when, centred on the
// new-tab button, it would reach the done button, and comes back only when the done button
// moves.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "toolkit/buttons/three_button_bottom_bar.h"

class TabGallery;

class GalleryBottomBar : public zarvo::ThreeButtonBottomBar {
 public:
  // The bar of the gallery; the gallery owns the bar, which holds it weakly.
  static std::shared_ptr<GalleryBottomBar> initWithGallery(const std::shared_ptr<TabGallery>& gallery);
  GalleryBottomBar();
  ~GalleryBottomBar() override;

  const char* className() const override { return "GalleryBottomBar"; }

  const std::shared_ptr<sdk::Button>& addButton() const { return centerButton(); }
  const std::shared_ptr<sdk::Button>& doneButton() const { return rightButton(); }
  const std::shared_ptr<sdk::Button>& menuButton() const { return leftButton(); }
  const std::shared_ptr<sdk::Button>& ninjaButton() const { return ninjaButton_; }
  const std::shared_ptr<sdk::LongPressGestureRecognizer>& longPressRecognizer() const { return longPress_; }

  void updateIcons() override;
  void layoutSubviews() override;
  // Swaps the new-tab and the limit buttons when the count crosses the limit; a
  // notification whose object is no number is ignored.
  void tabCountChanged(const sdk::Notification& notification);
  void willRotate() override;
  // The button the count of Tabs calls for fades in, then the menu and done buttons.
  void didRotate() override;
  // Opens the tabs menu in the menu overlay.
  void toggleMenu();
  // Once, when the press is recognized: the recently closed tabs in the phone's popup,
  // pointing at the new-tab button; a chosen tab is restored and shown.
  void showRecentlyClosedTabsPopup(sdk::GestureRecognizer* recognizer);

 private:
  void build(const std::shared_ptr<TabGallery>& gallery);

  std::weak_ptr<TabGallery> gallery_;
  std::shared_ptr<sdk::Button> ninjaButton_;
  // The done button's x when the limit button's title was last set.
  double ninjaMaxX_ = 0;
  std::shared_ptr<sdk::LongPressGestureRecognizer> longPress_;
};
