// What the tab model needs of the two things above it that it cannot include: the per-tab
// content host (the view that shows a tab's page and keeps its navigation history) and
// the root view the foreground page is laid out in. Both are interfaces here; the shell
// implements them and installs them at launch, tests install recording doubles
// (tabs/testing/).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "browser/model/history.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/view.h"

// A tab's content host, as the tab model drives it.
class TabContentHost {
 public:
  virtual ~TabContentHost() = default;

  // The view the containers put into their hierarchy; the same view for the host's life.
  virtual std::shared_ptr<sdk::View> view() const = 0;

  // Loads the URL, the reason passed on unchanged.
  virtual void loadURL(const sdk::URL& url, int reason) = 0;
  // Shows the start page's page (0 history, 1 Speed Dial, 2 news).
  virtual void openStartPage(int page) = 0;
  // Inactive: keeps its present history point. Active: resumes from its in-memory
  // archive when suspended and rebuilds what it shows.
  virtual void setActive(bool active) = 0;
  // Archives its state into memory and drops its views; nothing when already suspended.
  virtual void suspend() = 0;
  // Detaches and shuts its browser down and drops any in-memory archive; the host is done.
  virtual void shutdown() = 0;

  // The private flag it was created with.
  virtual bool isIncognito() const = 0;
  virtual bool isSuspended() const = 0;
  // Its present or actual history point is a start-page point.
  virtual bool isStartPage() const = 0;
  // The URL of its actual history point (null when none) and the page title.
  virtual sdk::URL url() const = 0;
  virtual std::string title() const = 0;
  // What the title bar shows of the page; a host that has no page yet keeps these
  // defaults. The security state: 0 not secure, 1 secure, 2 secure with certificate
  // problems, 3 no security information (shown as 0).
  virtual int securityState() const { return 0; }
  virtual bool isLoading() const { return false; }
  // The load's progress, 0 to 1.
  virtual float progress() const { return 0; }
  // The size of the page's content; a page shorter than the host's view cannot scroll.
  virtual sdk::CGSize contentSize() const { return sdk::CGSizeZero; }
  // The address field's stop and reload buttons; a host without a page has nothing to do.
  virtual void stopLoading() {}
  virtual void reload() {}
  // Back in the page's history; nothing here.
  virtual void goBack() {}
  // Find in page. findInPage searches the page for the text, highlighting at least
  // `minResults` matches when there are that many, and answers their number;
  // findInPageCount answers the number of matches (0 none, -1 more than were counted); next
  // and previous focus the following or preceding match and answer its index from 0
  // (negative when none); clear removes the highlights. The page answers through the
  // completion, in the order asked: on a later turn, or at once when the host has the
  // answer at hand. A host without a page finds nothing and answers at once.
  using FindAnswer = std::function<void(int value)>;
  virtual void findInPage(const std::string& /*query*/, int /*minResults*/, FindAnswer completion) {
    if (completion) completion(0);
  }
  virtual void findInPageCount(FindAnswer completion) {
    if (completion) completion(0);
  }
  virtual void findInPageNext(FindAnswer completion) {
    if (completion) completion(-1);
  }
  virtual void findInPagePrevious(FindAnswer completion) {
    if (completion) completion(-1);
  }
  virtual void findInPageClear() {}

  virtual sdk::CGRect frame() const = 0;
  virtual void setFrame(const sdk::CGRect& frame) = 0;
  // The part of the page under the title bar and beside it.
  virtual void setContentInset(const sdk::EdgeInsets& insets) = 0;
  // The inset last set; none for a host that keeps none.
  virtual sdk::EdgeInsets contentInset() const { return sdk::EdgeInsetsZero; }
  // Whether a status-bar tap scrolls the page to its top.
  virtual void setScrollsToTop(bool /*scrollsToTop*/) {}
  // Whether the host is still bringing back a restored history point.
  virtual bool isRestoring() const { return false; }
  // A picture of `rect` of the page as it is laid out at `frame`, scaled by `scale`, over
  // the colour; null for a host without a page to draw.
  virtual std::shared_ptr<sdk::Image> captureImage(const sdk::CGRect& /*rect*/, const sdk::CGRect& /*frame*/,
                                                   double /*scale*/,
                                                   const std::shared_ptr<sdk::Color>& /*backgroundColor*/) {
    return nullptr;
  }

  // Keyed coding: its settings and navigation history, under its class name.
  virtual std::string className() const = 0;
  virtual void encodeWithCoder(sdk::KeyedArchiver& coder) const = 0;
};

// Makes content hosts: new ones and archived ones.
class TabContentHostFactory {
 public:
  virtual ~TabContentHostFactory() = default;

  // A new host with an empty history, framed to the root view's browser area.
  virtual std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode) = 0;
  // The same, keeping another application's callback URL and name to return to it.
  virtual std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, const sdk::URL& callbackURL,
                                                 const std::string& callbackAppName) = 0;
  // A host that starts from the given history.
  virtual std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode,
                                                 std::shared_ptr<zarvo::History> history) = 0;
  // The host a coder holds; null when the coder holds no sound content host (of another
  // class, or broken).
  virtual std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) = 0;
  // A new history point of the start page its hosts show, of the start page's own class
  // and not yet set up; null when they show none.
  virtual std::shared_ptr<zarvo::HistoryPoint> allocStartPagePoint() { return nullptr; }
};

// The root view as the tab model reads it.
class TabRootView {
 public:
  virtual ~TabRootView() = default;
  virtual sdk::CGRect bounds() const = 0;
  // The content insets of the title-bar layout a page at the URL gets, not minimized.
  virtual sdk::EdgeInsets contentInsetsForURL(const sdk::URL& url) const = 0;

  // What the phone's tab gallery asks of the root view and its controller as it opens
  // and closes; a root view without bars or menu does nothing.
  // Whether the root view is laid out in landscape.
  virtual bool isLandscape() const { return false; }
  // Moves the title bar and the bottom bar out of view, or back.
  virtual void setBarsHidden(bool /*hidden*/) {}
  // The title bar takes the layout a page at the URL gets.
  virtual void setTitleBarLayoutForURL(const sdk::URL& /*url*/) {}
  // The title bar shows the metadata of the host's page.
  virtual void setActiveBrowser(const std::shared_ptr<TabContentHost>& /*browser*/) {}
  // The title bar and the bottom bar take the private look, or the normal one.
  virtual void setBarsIncognito(bool /*incognito*/) {}
  // Whether the bottom bar takes touches.
  virtual void setBottomBarUserInteractionEnabled(bool /*enabled*/) {}
  // The root controller reads its status bar's style again.
  virtual void setNeedsStatusBarAppearanceUpdate() {}
  // Closes the main menu when it is open, animated.
  virtual void closeMainMenu() {}
  // Ends any editing in the title bar (the address field gives the keyboard up).
  virtual void forceEndTitleBarEditing() {}
};

// The installed host factory and root view. Without a factory no tab can be made (the
// tab model logs and makes none); without a root view its bounds and insets are zero.
class TabHosts {
 public:
  TabHosts() = delete;

  static void install(std::shared_ptr<TabContentHostFactory> factory, std::shared_ptr<TabRootView> rootView);
  static TabContentHostFactory* factory();
  static TabRootView* rootView();

  // For keyed decoding: the installed factory's host of the coder (null without one).
  static std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder);
  // The root view's bounds, zero without one.
  static sdk::CGRect rootBounds();
  // The root view's content insets for the host's URL, zero without a root view.
  static sdk::EdgeInsets contentInsetsFor(const TabContentHost& host);
};
