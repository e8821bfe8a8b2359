// MainView: the root view of the root view controller. It stacks what every screen
// shares, back to front: the content container (MainViewContentContainer) with the
// browser container (the foreground tab's content host fills it), the overlay container
// while an overlay is open, the title bar and, on the phone, the bottom bar; the popup
// container; the theme gallery while it is open. It follows the keyboard and the
// orientation and computes the insets that keep a page clear of the bars and the
// keyboard; it hosts the clipboard-URL popup and lets the theme gallery preview a theme on
// a start page. MainView_iPhone and MainView_iPad (main_view_iphone.h, main_view_ipad.h)
// are the device variants; create() makes the one of the device, the base class is never
// used alone.
//
// Main thread only.
#pragma once

#include <memory>

#include "browser/content/content_browser_view.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "tabs/tab.h"
#include "titlebar/rows/bottom_bar.h"
#include "titlebar/title_bar.h"
#include "toolkit/popups/popup_container.h"
#include "toolkit/popups/url_popup.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themegallery/theme_gallery_view.h"

class MainViewController;

// The content container: the browser container and the bars. It previews a theme by
// bringing a start page to the front in a tab of its own.
class MainViewContentContainer : public sdk::View, public ThemeGalleryViewPreview {
 public:
  explicit MainViewContentContainer(const sdk::CGRect& frame) : sdk::View(frame) {}
  const char* className() const override { return "MainViewContentContainer"; }

  // The gallery scales the container itself.
  sdk::View* themePreviewView() override { return this; }

  // Nothing when the foreground tab shows its start page already; else, with the tab
  // model's animations off, a new tab (private for a private foreground tab) comes to the
  // front and the old foreground tab is remembered.
  void beginThemePreview() override;
  // Closes the preview tab and brings the remembered tab back; nothing without one.
  void endThemePreview() override;

  const std::shared_ptr<Tab>& themePreviewTab() const { return themePreviewTab_; }

 private:
  std::shared_ptr<Tab> themePreviewTab_;
  std::shared_ptr<Tab> oldForegroundTab_;
};

class MainView : public sdk::View, public ThemeGalleryViewDelegate, public zarvo::URLPopupDelegate {
 public:
  // How long an overlay fades in or out, and the title bar moves out of view or back.
  static constexpr double kOverlayFadeDuration = 0.2;
  static constexpr double kTitleBarHideDuration = 0.2;
  // The clipboard-URL popup's height, on the bottom edge.
  static constexpr double kURLPopupHeight = 60;

  // The phone's root view on the phone, the tablet's elsewhere; the view and its title bar
  // ask the root (the controller that owns the view, held weakly). The theme gallery it
  // makes pictures `speedDial`'s grid on a tablet.
  static std::shared_ptr<MainView> create(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
                                          std::shared_ptr<ThemeGallerySpeedDial> speedDial);

  ~MainView() override;

  const char* className() const override { return "MainView"; }

  const std::shared_ptr<MainViewContentContainer>& container() const { return container_; }
  const std::shared_ptr<sdk::View>& browserContainer() const { return browserContainer_; }
  const std::shared_ptr<TitleBar>& titleBar() const { return titleBar_; }
  const std::shared_ptr<zarvo::PopupContainer>& popupContainer() const { return popupContainer_; }
  // The open overlay's container; null while none is open.
  const std::shared_ptr<sdk::View>& overlayContainer() const { return overlayContainer_; }
  // The theme gallery the view made at its making, kept between openings; a gallery set
  // here replaces it (the view becomes its delegate).
  const std::shared_ptr<ThemeGalleryView>& themeGalleryView() const { return themeGalleryView_; }
  void setThemeGalleryView(std::shared_ptr<ThemeGalleryView> gallery);
  // Made at the first offer and kept for the next ones; null before.
  const std::shared_ptr<zarvo::URLPopup>& urlPopup() const { return urlPopup_; }
  // The phone's bottom bar; null on the tablet.
  virtual MainToolbar* toolbar() const { return nullptr; }
  virtual bool isPhone() const { return false; }

  const std::shared_ptr<zarvo::ContentBrowserView>& browser() const { return browser_; }
  // The base class only keeps it; the device variants place it.
  virtual void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser);

  bool isLandscape() const { return landscape_; }
  // When it changes: the title bar (and the phone's bottom bar) follow.
  virtual void setLandscape(bool landscape);
  // The object of the will-rotate notification: the orientation turned to.
  void willRotate(const sdk::Notification& notification);

  // The keyboard over the view: 0 when none.
  double keyboardHeight() const { return keyboardHeight_; }
  bool isKeyboardVisible() const { return keyboardHeight_ > 0; }

  // The phone's bars are hidden together (the tab gallery); never on the tablet.
  virtual bool barsHidden() const { return false; }
  virtual void setBottomBarHidden(bool) {}

  bool isTitleBarHidden() const { return titleBarHidden_; }
  void setTitleBarHidden(bool hidden) { setTitleBarHidden(hidden, false); }
  // Not animated: the title bar's hidden state. Animated: the bar moves just above the
  // view or back to the top (its hidden state untouched).
  void setTitleBarHidden(bool hidden, bool animated);

  // The browser container's frame less the page's content insets.
  sdk::CGRect contentFrame() const;
  // A page's content insets under the title bar in that layout and state: its height at
  // the present orientation, not editing, on top; the keyboard at the bottom (the phone
  // keeps at least its bottom bar there).
  virtual sdk::EdgeInsets insetsForLayout(TitleBarLayout* layout, bool minimized) const;
  // The suggestion list's insets: the title bar on top, the keyboard at the bottom.
  sdk::EdgeInsets insetsForSuggestions() const;
  // The page's bounds less the insets of the title bar's present layout and state.
  sdk::CGRect browserVisibleRect() const;

  // Closes the open overlay first (with the same animation), then shows the view in a
  // new overlay container just above the browser container.
  void openOverlay(std::shared_ptr<sdk::View> view, bool animated);
  void closeOverlay(bool animated);

  // Offers to open a URL found on the clipboard, unless it is null, the one offered last,
  // the foreground page's, or the keyboard is up: the popup fades in as the overlay, its
  // cancel area registered.
  void showPopupForURL(const sdk::URL& url);
  // The start page loads it in place; any other page has it open in a new foreground tab.
  // Then the popup is dismissed.
  void urlPopupOpenURL(zarvo::URLPopup* popup, const sdk::URL& url) override;
  // The overlay fades out and the cancel area goes.
  void urlPopupClose(zarvo::URLPopup* popup) override;

  // The swipe navigation's view goes into the browser container (the phone puts it
  // elsewhere).
  virtual void addVisualHistory(std::shared_ptr<sdk::View> view);
  // The page scrolled by `delta` since the last report; the phone minimizes and
  // restores its title bar.
  virtual void browserDidScroll(sdk::ScrollView*, sdk::CGPoint) {}

  // Adds the gallery over everything and opens it.
  void showThemeGallery();
  // Removes the gallery and keeps it for the next opening.
  void themeGalleryViewDidClose(ThemeGalleryView* gallery) override;

  void layoutSubviews() override;

 protected:
  MainView(const sdk::CGRect& frame, std::weak_ptr<TitleBarRoot> root,
           std::shared_ptr<ThemeGallerySpeedDial> speedDial);
  // Keeps the content host and makes it fill the browser container, the old one leaving
  // it; nothing when it is the current one. What both device variants do with it.
  void placeBrowserInContainer(std::shared_ptr<zarvo::ContentBrowserView> browser);
  // What the phone's bottom bar takes of the view's bottom edge; 0 on the tablet.
  virtual double bottomBarHeight() const { return 0; }
  // The keyboard's size in the interface from a keyboard notification's end frame.
  static double KeyboardHeightFrom(const sdk::Notification& notification);
  void keyboardWillShow(const sdk::Notification& notification);
  void keyboardDidShow(const sdk::Notification& notification);
  void keyboardWillHide(const sdk::Notification& notification);
  void keyboardDidHide(const sdk::Notification& notification);
  // The page's insets follow the keyboard: the root this view was made for recomputes them.
  void updateRootInsets();

  std::weak_ptr<TitleBarRoot> root_;
  std::shared_ptr<sdk::View> overlayContainer_;
  sdk::URL previouslyDetectedUrl_;
  std::shared_ptr<zarvo::URLPopup> urlPopup_;
  bool titleBarHidden_ = false;
  bool landscape_ = false;
  std::shared_ptr<sdk::View> browserContainer_;
  std::shared_ptr<TitleBar> titleBar_;
  std::shared_ptr<zarvo::ContentBrowserView> browser_;
  double keyboardHeight_ = 0;
  std::shared_ptr<MainViewContentContainer> container_;
  std::shared_ptr<ThemeGalleryView> themeGalleryView_;
  std::shared_ptr<zarvo::PopupContainer> popupContainer_;
};

// Where the root views installed at launch (MainRootView, the tab model's) find the root
// controller: the root area that makes it once the application has finished launching
// (main_root_area.h), or a test's controller.
class RootControllerSource {
 public:
  virtual ~RootControllerSource() = default;
  // Null before a controller is made.
  virtual MainViewController* rootController() const = 0;
};

// The controller of a source held weakly, and its main view: null while the source has
// none, or once it is gone.
MainViewController* RootControllerOf(const std::weak_ptr<const RootControllerSource>& source);
MainView* MainViewOf(const std::weak_ptr<const RootControllerSource>& source);

// The root view as the toolkit reaches it (popups, toasts, the glass), installed at
// launch: the root view of the source's controller at the time of asking (nothing before
// the source has one, or once the source is gone; held weakly).
class MainRootView : public zarvo::RootView {
 public:
  explicit MainRootView(std::weak_ptr<const RootControllerSource> source) : source_(std::move(source)) {}

  std::shared_ptr<sdk::View> container() const override;
  std::shared_ptr<sdk::View> popupContainer() const override;
  std::shared_ptr<sdk::View> browser() const override;
  bool isLandscape() const override;
  sdk::CGRect contentFrame() const override;
  sdk::View* titleBar() const override;
  sdk::View* toolbar() const override;
  void setToolbarDisabled(bool disabled) override;
  sdk::View* view() const override;
  bool isKeyboardVisible() const override;
  void stopBrowserScrolling() override;
  bool isForegroundTabPrivate() const override;

 private:
  // The source's controller and its root view; null before either exists.
  MainViewController* controller() const;
  MainView* mainView() const;

  std::weak_ptr<const RootControllerSource> source_;
};
