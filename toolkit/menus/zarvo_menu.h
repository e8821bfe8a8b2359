// ZarvoMenu: the one overlay in which every menu page is shown. While open it lies in the
// root view directly below the popup container (popups stay above it), holds the pages in
// a StackView and shows the navigation bar of the page on top.
//
// This is the overlay's least form: the stack, its bar and the page placement. The frozen
// and blurred picture of the browser, the toolbar of stack buttons, the phone's sheet and
// the tablet's side panel with their animations are still to come; opening and closing
// are immediate.
//
// The overlay is open exactly while it has a superview. Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "themes/main_menu_style.h"
#include "toolkit/menus/stack_item.h"
#include "toolkit/menus/stack_view.h"

namespace zarvo {

inline constexpr double kZarvoMenuNavBarHeight = 44;

class ZarvoMenu : public sdk::View, public StackDelegate {
 public:
  // The overlay, made on the first call and kept for the process.
  static const std::shared_ptr<ZarvoMenu>& instance();
  // Drops the overlay (closed first), so that the next instance() makes a new one (tests).
  static void resetForTesting();

  struct Made {};
  explicit ZarvoMenu(Made);

  const char* className() const override { return "ZarvoMenu"; }

  StackView* stackView() const { return stackView_.get(); }
  sdk::NavigationBar* navBar() const { return navBar_.get(); }
  const std::shared_ptr<MainMenuStyle>& style() const { return style_; }
  bool isOpen() const { return superview() != nullptr; }

  // Puts the overlay over the installed root view's bounds, below its popup container,
  // and pushes the page. False without a root view (nothing changes then).
  bool openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style);
  // Opens with the main menu page and the current skin's menu style.
  void openMainMenu();
  void close() { closeAnimated(true); }
  // Leaves the root view and empties the stack.
  virtual void closeAnimated(bool animated);
  // The page shown refreshes its rows, when it answers that.
  void update();

  // A page limited by its maxHeight sits at the bottom; the bar's height is left above
  // every page that shows the bar.
  double menuHeightForItem(StackItem* item) const;
  double topOffsetForItem(sdk::View* view) override;
  void stackViewDidScroll(double /*offset*/, double /*pageWidth*/) override {}

  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::NavigationBar> navBar_;
  std::shared_ptr<StackView> stackView_;
  std::shared_ptr<MainMenuStyle> style_;
};

}  // namespace zarvo
