// What the title bar, its rows and the bottom bar ask of the root view and the root view
// controller above them: the foreground page's scrolling, the bars' visibility, the page
// insets, the status bar, the typed text to open. The shell's root view controller
// implements it and hands itself to the root view it makes, whose title bar holds it
// weakly (HeaderBar::root()) and hands it to the rows of each layout it takes and each row
// it takes in (HeaderView::root()); a row's views ask their row's root (RootOfRowHolding),
// the suggestion list and the swipe view the root they were given. Tests pass a fake
// (titlebar/rows/testing/fake_title_bar_root.h). Without a root every question answers the platform's zero (not
// dragging, portrait, not the phone's root view) and every request does nothing.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "tabs/content_host.h"

class HeaderBar;
class NewsFeed;

class TitleBarRoot {
 public:
  virtual ~TitleBarRoot() = default;

  // --- The root view ---

  // The one title bar the root view holds, as its rows see it: its header bar. Null
  // before the root view made one.
  virtual std::shared_ptr<HeaderBar> titleBar() const = 0;
  // The root view's stored orientation flag.
  virtual bool isLandscape() const = 0;
  // Whether the root view is the phone's, the one with a bottom bar.
  virtual bool isPhoneRootView() const = 0;
  // The phone's root view has hidden the title bar and the bottom bar together.
  virtual bool barsHidden() const = 0;
  virtual void setBottomBarHidden(bool hidden) = 0;

  // --- The foreground page ---

  virtual bool isPageDragging() const = 0;
  virtual bool isPageDecelerating() const = 0;
  // Stops a scroll in progress at the present offset.
  virtual void stopPageScrolling() = 0;
  virtual sdk::CGPoint pageContentOffset() const = 0;
  virtual sdk::EdgeInsets pageContentInset() const = 0;
  virtual void setPageContentOffset(sdk::CGPoint offset, bool animated) = 0;
  // The URL of the foreground page; null when there is none.
  virtual sdk::URL pageURL() const = 0;
  // The start page scrolls its active page to the top.
  virtual void scrollStartPageToTop() = 0;

  // --- The root view controller ---

  // Recomputes the foreground page's content insets from the title bar's state.
  virtual void updateInsets() = 0;
  // The status bar shows exactly while the title bar's isStatusBarVisible.
  virtual void setNeedsStatusBarAppearanceUpdate() = 0;
  // Typed text to open as a URL or search for, untrimmed; a URL to open, with what it
  // carries (the body of a POST).
  virtual void omnibarSearch(const std::string& text) = 0;
  virtual void omnibarOpenURL(const sdk::URL& url) = 0;

  // --- The suggestion list: the root view's overlay ---
  // A root without these answers none and shows nothing.

  // The root view's bounds.
  virtual sdk::CGRect rootBounds() const { return sdk::CGRectZero; }
  // Closes any overlay and shows the view in a new full-size overlay above the browser,
  // faded in when animated.
  virtual void openOverlay(std::shared_ptr<sdk::View> /*view*/, bool /*animated*/) {}
  // Removes the overlay, faded out when animated.
  virtual void closeOverlayAnimated(bool /*animated*/) {}
  // Top: the title bar's height; bottom: the keyboard's.
  virtual sdk::EdgeInsets insetsForSuggestions() const { return {}; }
  // The foreground tab's content host.
  virtual std::shared_ptr<TabContentHost> foregroundHost() const { return nullptr; }

  // --- The address field's keyboard accessory ---

  // Ends the title bar's editing and presents the camera's code reader; what it reads
  // opens in the foreground tab as text typed into the address field would, except that
  // only web addresses ever load.
  virtual void presentQRReader() {}

  // --- The news rows ---

  // The news view and its engine (titlebar/rows/news_headers.h); none while the shell has
  // no news area.
  virtual std::shared_ptr<NewsFeed> newsFeed() const { return nullptr; }
  // Presents the controller modally over the root view controller.
  virtual void showModalViewController(std::shared_ptr<sdk::ViewController> /*controller*/) {}
};
