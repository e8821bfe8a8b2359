// The start page's pages and what they reach around them.
//
// StartPage: what one page of the start page (history, Speed Dial, news) offers the pager
// that shows it: its title and pictures for the page buttons, its scroll view, and how far
// its content lies below its top edge.
//
// StartPageHost: the pager as a page reaches it. A page turns the pull-down search on and
// off as it scrolls, asks whether the start page is locked (an item opened from it is being
// shown highlighted), and stops sideways paging while it needs the whole width.
//
// StartPageRoot: the root view and its controller as a page reaches them. The shell
// implements it (app/root) and gives it to the pages it makes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/foundation/url.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "services/shell/page_load_reason.h"

namespace mobile {
class Favorite;
}

namespace zarvo {

class StartPage {
 public:
  virtual ~StartPage() = default;
  virtual std::string title() const = 0;
  virtual std::shared_ptr<sdk::Image> image() const = 0;
  virtual std::shared_ptr<sdk::Image> selectedImage() const = 0;
  virtual sdk::ScrollView* pageScrollView() const = 0;
  // The distance from the page's top edge to its first content.
  virtual sdk::CGFloat topDistanceToContent() const = 0;
  // The scroll position a tab's start-page entry keeps for the page and gives back to it:
  // its scroll view's offset unless the page measures it otherwise.
  virtual sdk::CGPoint entryOffset() const {
    sdk::ScrollView* scrollView = pageScrollView();
    return scrollView ? scrollView->contentOffset() : sdk::CGPoint{};
  }
  virtual void setEntryOffset(sdk::CGPoint offset) {
    if (sdk::ScrollView* scrollView = pageScrollView()) scrollView->setContentOffset(offset);
  }
  // Told when a tab's entry brings the start page back with this page on screen.
  virtual void didBecomeActive() {}
  // A header the tablet's start page shows over its button bar while the page is on
  // screen; none by default.
  virtual std::shared_ptr<sdk::View> headerView() const { return nullptr; }
  // The page is opening a folder in place; the title bar then follows its scrolling
  // without animation.
  virtual bool isExpanding() const { return false; }
};

class StartPageHost {
 public:
  virtual ~StartPageHost() = default;
  // A pull down at the top of a page starts a search in the address field.
  virtual void setPullToSearchEnabled(bool enabled) = 0;
  // An item opened from the start page is shown highlighted until the page is left.
  virtual bool isLocked() const = 0;
  // Sideways paging between the pages.
  virtual void setPagingEnabled(bool enabled) = 0;
  // The index of the page shown (0 the history page).
  virtual int activePage() const { return 0; }
};

class StartPageRoot {
 public:
  virtual ~StartPageRoot() = default;
  // Where dragged icons float, above the whole interface; null before the root view exists.
  virtual sdk::View* dragContainer() const = 0;
  // A start page's content insets under the expanded title bar.
  virtual sdk::EdgeInsets startPageInsets() const = 0;
  // The title bar's frame as the start page shows it, expanded, in portrait, not editing.
  virtual sdk::CGRect startPageTitleBarFrame() const = 0;
  virtual void setTitleBarHidden(bool hidden, bool animated) = 0;
  // The title bar leaves its collapsed state.
  virtual void expandTitleBar(bool /*animated*/) {}
  // The title bar's collapsed state, as scrolling a page down enters it.
  virtual bool isTitleBarCollapsed() const { return false; }
  virtual void collapseTitleBar(bool /*animated*/) {}
  // A pull beyond a page's top focuses the address field; pulling back ends the editing.
  virtual void beginAddressEditing() {}
  virtual void endAddressEditing() {}
  virtual void showThemeGallery() = 0;
  // The menu overlay opens on the bookmark browser (the Speed Dial's bookmarks folder).
  virtual void openBookmarks() = 0;
  // The foreground tab opens the address; the view stays highlighted while the start page
  // is locked.
  virtual void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>& highlightView,
                       PageLoadReason reason) = 0;
  virtual void openURLInNewTab(const sdk::URL& url) = 0;
  // The same, the new tab growing out of `rect` (window coordinates) where the shell shows
  // that.
  virtual void openURLInNewTabFromRect(const sdk::URL& url, const sdk::CGRect& /*rect*/) { openURLInNewTab(url); }
  virtual void copyURL(const sdk::URL& url) = 0;
  // A Speed Dial site or saved page opens in the foreground tab; the item is counted as
  // opened.
  virtual void openFavorite(mobile::Favorite* favorite, const std::shared_ptr<sdk::View>& highlightView) = 0;
  // The tab model as a page reaches it: the foreground tab (a reference to the tab, as
  // the tab notifications carry it; nil when there is none), whether a tab shows the
  // start page now, and the number of open tabs of both kinds.
  virtual sdk::Value foregroundTab() const { return sdk::Value(); }
  virtual bool tabShowsStartPage(const sdk::Value& /*tab*/) const { return false; }
  virtual int64_t numberOfTabs() const { return 0; }
};

}  // namespace zarvo
