// ZarvoMenu_iPad: the tablet's form of the menu overlay: a panel 320 points wide at the
// right edge of the browser's content area, as tall as that area, sliding in from the
// right over a blurred picture of the content behind it. A touch anywhere outside the
// panel closes it; a touch on the title bar or the toolbar closes it and then reaches the
// bar as usual, so the bars stay usable while it is open.
//
// Main thread only.
#pragma once

#include <memory>

#include "toolkit/mainmenu/zarvo_menu.h"

namespace zarvo {

inline constexpr double kTabletMenuWidth = 320;
inline constexpr double kTabletMenuToolbarHeight = 45;
inline constexpr double kTabletMenuShadeHeight = 10;
inline constexpr double kTabletMenuButtonFontSize = 18;

class ZarvoMenu_iPad : public ZarvoMenu {
 public:
  static std::shared_ptr<ZarvoMenu_iPad> create();
  explicit ZarvoMenu_iPad(const sdk::CGRect& frame);
  ~ZarvoMenu_iPad() override;

  const char* className() const override { return "ZarvoMenu_iPad"; }

  // The right 320 points of the root view's content area.
  sdk::CGRect frameWhenOpen() const override;
  bool openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style) override;
  // Only while the panel is open or opening; a second close while it slides out does
  // nothing.
  void closeAnimated(bool animated) override;
  // Slides out over kZarvoMenuSlideDuration whatever it is given.
  void closeAnimated(bool animated, double duration);
  void layoutSubviews() override;

  // The area showing the blur, in the menu container's coordinates.
  sdk::CGRect glassFrame() const;
  // A touch beginning outside the panel closes it; true when the touch is to go nowhere
  // else.
  bool interceptTouch(sdk::Touch* touch);

 protected:
  std::shared_ptr<sdk::NavigationBar> newNavBar() override;
  // The browser's frame less its top, left and right content insets.
  sdk::CGRect mainViewCaptureRect() const override;

 private:
  class TouchInterceptor;

  std::shared_ptr<TouchInterceptor> touchInterceptor_;
};

}  // namespace zarvo
