// ZarvoMenu: the one overlay in which every menu page is shown. While open it lies in the
// root view directly below the popup container (popups stay above it), over a frozen
// picture of the browser: sharp where the browser is meant to be seen, blurred under the
// skin's glass tint behind the menu. The pages sit in a StackView with a navigation bar
// above them and a toolbar of at most two buttons (the pages' stack buttons) below them;
// as the user pages between stacked pages, the bar and the toolbar fade and slide with the
// page position.
//
// This base owns the views, the stack, the toolbar, the pictures and their refreshing, and
// the paging arithmetic; instance() makes the phone's form (ZarvoMenu_iPhone: a sheet
// rising from the bottom, closed by a tap above it) or the tablet's (ZarvoMenu_iPad: a
// panel at the right edge, closed by a touch anywhere outside it, the title bar and the
// toolbar staying usable). While open, the Escape key closes it, unless a popup that takes
// touches floats above it: that one leaves first.
//
// The overlay is open exactly while it has a superview: from a successful open to the end
// of its close animation. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/view.h"
#include "toolkit/glass/static_blur_view.h"
#include "toolkit/mainmenu/zarvo_menu_button.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_item.h"
#include "toolkit/menus/stack_view.h"
#include "toolkit/themes/main_menu_style.h"

namespace zarvo {

// The height of the navigation bar's own strip (the phone's bar adds the status bar).
inline constexpr double kZarvoMenuNavBarHeight = 44;
// How long the menu slides in or out.
inline constexpr double kZarvoMenuSlideDuration = 0.3;
// The sharp picture is refreshed at most this often while a page loads.
inline constexpr double kZarvoMenuSnapshotInterval = 1.0;
// A refresh that found the content moving tries again after this long.
inline constexpr double kZarvoMenuBlurRetryDelay = 0.5;

// Colours shared by the overlay's forms.
std::shared_ptr<sdk::Color> ZarvoMenuPrivateBarColor();  // 0x000610
std::shared_ptr<sdk::Color> ZarvoMenuLightBarColor();    // 0xF1F2F5

class ZarvoMenu : public sdk::View, public StackDelegate {
 public:
  // The overlay, made on the first call and kept for the process: the tablet's form on a
  // tablet, else the phone's.
  static const std::shared_ptr<ZarvoMenu>& instance();
  // Drops the overlay (removed at once first), so that the next instance() makes a new one
  // (tests).
  static void resetForTesting();

  ~ZarvoMenu() override;

  const char* className() const override { return "ZarvoMenu"; }

  StackView* stackView() const { return stackView_.get(); }
  sdk::NavigationBar* navBar() const { return navBar_.get(); }
  sdk::View* navBarContainer() const { return navBarContainer_.get(); }
  sdk::View* menuContainer() const { return menuContainer_.get(); }
  StaticBlurView* menuBlurView() const { return menuBlurView_.get(); }
  sdk::ImageView* viewContentSnapshot() const { return viewContentSnapshot_.get(); }
  ZarvoMenuButton* firstButton() const { return firstButton_.get(); }
  ZarvoMenuButton* secondButton() const { return secondButton_.get(); }
  MenuShadeView* toolbarTopShade() const { return toolbarTopShade_.get(); }
  const std::shared_ptr<MainMenuStyle>& style() const { return style_; }
  bool isOpen() const { return superview() != nullptr; }

  // The page position: its fractional part, and the stack items at or left and at or right
  // of it (null for a page that does not adopt StackItem).
  double transition() const { return transition_; }
  StackItem* leftItem() const;
  StackItem* rightItem() const;
  int numberOfButtons() const { return numberOfButtons_; }
  // Where the phone's swipe began, in the menu container's coordinates.
  sdk::CGPoint gestureStartPoint() const { return gestureStartPoint_; }
  void setGestureStartPoint(sdk::CGPoint point) { gestureStartPoint_ = point; }

  // Puts the overlay over the root view, below its popup container, over a picture of the
  // browser, and shows the page. False when refused: no root view, or a request already
  // waiting for the keyboard to hide; or deferred: with the keyboard up, editing ends and
  // the request runs again once the keyboard has hidden. Subclasses push the page and
  // animate the menu in when it returns true.
  virtual bool openWithView(std::shared_ptr<sdk::View> view, std::shared_ptr<MainMenuStyle> style);
  // Opens with the shell's main menu page and the current skin's menu style (nothing,
  // logged, without one); the phone's sheet is swiped closed and its toolbar inset in
  // landscape only on that page.
  void openMainMenu(std::shared_ptr<sdk::View> page);
  // The page the last openMainMenu was given, while it lives; null before.
  std::shared_ptr<sdk::View> mainMenuPage() const { return mainMenuPage_.lock(); }
  // Opens with the shell's bookmarks page in the current skin's menu style, the stack's
  // scroll view identified as "bookmarks_view"; false (logged) without a page or when the
  // open is refused.
  bool openBookmarks(std::shared_ptr<sdk::View> page);
  void close() { closeAnimated(true); }
  // Captures and blurs the main view as an open does, so that an open finding it as it was
  // takes that blur instead of making it on the tap; nothing while open.
  void prepareBackdrop();
  // Runs prepareBackdrop on the overlay (made then, when a root view is installed) once the
  // screen is next still: the first open of the process finds its overlay and backdrop
  // made.
  static void prepareBackdropWhenIdle();
  // The base stops listening to what an open listens to; the forms animate the menu out and
  // at the end leave the root view and clearViewsAndItemsOnClose.
  virtual void closeAnimated(bool animated);
  // Empties the stack, drops the pictures, forgets the items.
  virtual void clearViewsAndItemsOnClose();
  // The page at or left of the position refreshes its rows, when it answers that.
  void update();
  // The toolbar shows the stack buttons of the page shown.
  void updateButtons();

  // The frame while open, in the root view's coordinates.
  virtual sdk::CGRect frameWhenOpen() const { return sdk::CGRectZero; }
  // The height of a page: the overlay's, or less when the page's maxHeight limits it.
  double menuHeightForItem(StackItem* item) const;
  // 0 hidden ... 1 shown, and 0 shown ... 1 hidden, from the two items and the transition.
  double navBarTransition() const;
  double toolbarTransition() const;

  // StackDelegate: short pages sit at the bottom, below their bar when they show one.
  double topOffsetForItem(sdk::View* view) override;
  void stackViewDidScroll(double offset, double pageWidth) override;

  // Refreshes the sharp picture and the blurred one when the root view's content is at
  // rest; else tries again in kZarvoMenuBlurRetryDelay, once: refreshes asked while a
  // retry waits join it. True when refreshed now.
  virtual bool updateBlurImages();

 protected:
  struct Made {};
  explicit ZarvoMenu(const sdk::CGRect& frame);
  // Builds the views; the forms call it once constructed (it calls newNavBar).
  void setUp();
  virtual std::shared_ptr<sdk::NavigationBar> newNavBar() = 0;

  virtual void applyMenuStyle(const std::shared_ptr<MainMenuStyle>& style);
  // What of the root view's content container is captured: the browser's frame.
  virtual sdk::CGRect mainViewCaptureRect() const;
  std::shared_ptr<sdk::Image> captureMainView() const;
  void replaceBrowserContentWithImage(const std::shared_ptr<sdk::Image>& image);
  std::optional<std::vector<std::shared_ptr<StackButton>>> stackButtonsFromIndex(size_t index) const;
  void updateButtonsWithIndex(size_t index);
  // Places the toolbar's shade and buttons: y is the toolbar's top, `transition` how far
  // it has slid away (at 1, buttons the page does not have are hidden).
  void layoutToolbar(double inset, double y, double height, double shadeHeight, double transition);
  // Whether the page at or left of the position is the main menu page.
  bool mainMenuIsLeft() const;
  // The installed root view's own view; null without one.
  static sdk::View* rootView();
  // Whether a popup that takes touches floats above the menu.
  static bool popupIsOpen();
  // Escape: closes the overlay when no popup floats above it. True when closed.
  bool closeOnEscape();
  // Counts the successful opens: the end of a slide-out started before the latest open
  // leaves the overlay where it is.
  uint64_t opens() const { return opens_; }

  std::shared_ptr<sdk::View> menuContainer_;
  std::shared_ptr<sdk::NavigationBar> navBar_;
  std::shared_ptr<sdk::View> navBarContainer_;
  std::shared_ptr<StaticBlurView> menuBlurView_;
  std::shared_ptr<sdk::ImageView> viewContentSnapshot_;
  std::shared_ptr<ZarvoMenuButton> firstButton_;
  std::shared_ptr<ZarvoMenuButton> secondButton_;
  std::shared_ptr<MenuShadeView> toolbarTopShade_;
  std::shared_ptr<StackView> stackView_;

 private:
  class KeyInterceptor;

  void registerOpenNotifications();
  void browserDidUpdate();

  std::shared_ptr<MainMenuStyle> style_;
  std::shared_ptr<sdk::Timer> browserSnapshotUpdateTimer_;
  std::function<void()> openCallback_;
  std::weak_ptr<sdk::View> mainMenuPage_;
  std::weak_ptr<sdk::View> leftPage_;
  std::weak_ptr<sdk::View> rightPage_;
  double transition_ = 0;
  uint64_t opens_ = 0;
  // A 0.5 s retry of updateBlurImages is scheduled.
  bool blurRetryPending_ = false;
  int numberOfButtons_ = 0;
  sdk::CGPoint gestureStartPoint_ = sdk::CGPointZero;
  // Takes the Escape key from the key window while the overlay is open.
  std::shared_ptr<KeyInterceptor> keyInterceptor_;
};

}  // namespace zarvo
