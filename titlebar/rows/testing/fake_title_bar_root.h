// A root view and controller for tests of the title bar: answers what a test sets and
// records each request. A test passes it to the bars and views it makes.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/url/url_zarvo.h"
#include "titlebar/rows/header_bar.h"
#include "titlebar/rows/title_bar_root.h"

namespace titlebar_test {

class FakeTitleBarRoot : public TitleBarRoot {
 public:
  std::shared_ptr<HeaderBar> titleBar() const override { return bar; }
  bool isLandscape() const override { return landscape; }
  bool isPhoneRootView() const override { return phoneRootView; }
  bool barsHidden() const override { return hiddenBars; }
  void setBottomBarHidden(bool hidden) override { bottomBarHidden.push_back(hidden); }

  bool isPageDragging() const override { return dragging; }
  bool isPageDecelerating() const override { return decelerating; }
  void stopPageScrolling() override { stops++; }
  sdk::CGPoint pageContentOffset() const override { return offset; }
  sdk::EdgeInsets pageContentInset() const override { return inset; }
  void setPageContentOffset(sdk::CGPoint to, bool animated) override {
    offset = to;
    scrolls.push_back(animated);
  }
  sdk::URL pageURL() const override { return url; }
  void scrollStartPageToTop() override { startPageScrolls++; }

  void updateInsets() override { insetUpdates++; }
  void setNeedsStatusBarAppearanceUpdate() override { statusBarUpdates++; }
  void omnibarSearch(const std::string& text) override { searches.push_back(text); }
  void omnibarOpenURL(const sdk::URL& url) override {
    opens.push_back(url.absoluteString());
    openBodies.push_back(zarvo::postData(url).value_or("-"));
  }

  sdk::CGRect rootBounds() const override { return bounds; }
  void openOverlay(std::shared_ptr<sdk::View> view, bool animated) override {
    overlay = view;
    overlayOpens.push_back(animated);
  }
  void closeOverlayAnimated(bool animated) override {
    overlay = nullptr;
    overlayCloses.push_back(animated);
  }
  sdk::EdgeInsets insetsForSuggestions() const override { return suggestionInsets; }
  std::shared_ptr<TabContentHost> foregroundHost() const override { return foreground; }
  void presentQRReader() override { qrReaders++; }
  std::shared_ptr<NewsFeed> newsFeed() const override { return feed; }
  void showModalViewController(std::shared_ptr<sdk::ViewController> controller) override {
    modals.push_back(std::move(controller));
  }

  // What the root answers.
  std::shared_ptr<HeaderBar> bar;
  bool landscape = false;
  bool phoneRootView = true;
  bool hiddenBars = false;
  bool dragging = false;
  bool decelerating = false;
  sdk::CGPoint offset{};
  sdk::EdgeInsets inset{};
  sdk::URL url;
  sdk::CGRect bounds{};
  sdk::EdgeInsets suggestionInsets{};
  std::shared_ptr<TabContentHost> foreground;
  std::shared_ptr<NewsFeed> feed;

  // What it was asked to do.
  std::vector<bool> bottomBarHidden;
  int stops = 0;
  // Every controller presented modally.
  std::vector<std::shared_ptr<sdk::ViewController>> modals;
  std::vector<bool> scrolls;
  int startPageScrolls = 0;
  int insetUpdates = 0;
  int statusBarUpdates = 0;
  std::vector<std::string> searches;
  std::vector<std::string> opens;
  std::vector<std::string> openBodies;  // each open's POST body, "-" for none
  std::shared_ptr<sdk::View> overlay;   // the view of the open overlay
  std::vector<bool> overlayOpens, overlayCloses;
  int qrReaders = 0;
};

// A plain bar made with the root, holding one plain row across it: a test puts in the row
// the views that ask the root of the bar their row lies in, and the bar in its window.
struct RowInBar {
  std::shared_ptr<HeaderBar> bar;
  std::shared_ptr<HeaderView> row;
};
inline RowInBar MakeRowInBar(const std::shared_ptr<TitleBarRoot>& root, const sdk::CGRect& frame) {
  RowInBar made{std::make_shared<HeaderBar>(frame, root),
                std::make_shared<HeaderView>(sdk::CGRectMake(0, 0, frame.size.width, frame.size.height))};
  made.bar->addSubview(made.row);
  return made;
}

}  // namespace titlebar_test
