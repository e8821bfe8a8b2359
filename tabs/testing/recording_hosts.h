// Recording doubles of what the tab model calls above itself: content hosts that note
// every call in order, their factory, the root view, and a recorder of the tab
// notifications. InstallRecordingHosts puts a fresh factory and root view in place and
// drops the process-wide Tabs, so that each test starts from an empty model.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "tabs/content_host.h"
#include "tabs/tab.h"

namespace tabs_testing {

// Calls are noted as short lines: "setActive 1", "suspend", "shutdown", "openStartPage 1",
// "loadURL http://a/ 10", "setFrame 0,0 320x480", "setContentInset 64,0,0,0".
class RecordingContentHost : public TabContentHost {
 public:
  static constexpr char kClassName[] = "RecordingContentHost";

  RecordingContentHost(bool incognito, bool varkMode);

  std::shared_ptr<sdk::View> view() const override { return view_; }
  void loadURL(const sdk::URL& url, int reason) override;
  void openStartPage(int page) override;
  void setActive(bool active) override;
  void suspend() override;
  void shutdown() override;
  bool isIncognito() const override { return incognito; }
  bool isSuspended() const override { return suspended; }
  bool isStartPage() const override { return startPage; }
  sdk::URL url() const override { return currentURL; }
  std::string title() const override { return pageTitle; }
  sdk::CGRect frame() const override { return hostFrame; }
  void setFrame(const sdk::CGRect& frame) override;
  void setContentInset(const sdk::EdgeInsets& insets) override;
  sdk::EdgeInsets contentInset() const override { return pageInset; }
  // Noted as "setScrollsToTop 1".
  void setScrollsToTop(bool scrollsToTop) override;
  bool isRestoring() const override { return restoring; }
  bool isLoading() const override { return loading; }
  float progress() const override { return loadProgress; }
  // Noted as "captureImage 0,64 320x504 in 0,0 320x568 scale 0.5"; a picture of the
  // rectangle's scaled size filled with `captureColor`, none while `captureColor` is null.
  std::shared_ptr<sdk::Image> captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame, double scale,
                                           const std::shared_ptr<sdk::Color>& backgroundColor) override;
  std::string className() const override { return kClassName; }
  // Noted as "findInPage <query> <minResults>", "findInPageCount", "findInPageNext",
  // "findInPagePrevious", "findInPageClear"; they answer the fields below as they are when
  // the answer is given: at once, or at answerHeldFinds while holdFindAnswers is set.
  void findInPage(const std::string& query, int minResults, FindAnswer completion) override;
  void findInPageCount(FindAnswer completion) override;
  void findInPageNext(FindAnswer completion) override;
  void findInPagePrevious(FindAnswer completion) override;
  void findInPageClear() override;
  // Gives the held answers, oldest first.
  void answerHeldFinds();
  // "url", "title", "incognito", "startPage".
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;

  // The calls that match the prefix ("" for all), in order.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;

  std::vector<std::string> calls;
  bool incognito;
  bool varkMode;
  bool suspended = false;
  bool shutDown = false;
  bool startPage = false;
  sdk::URL currentURL;
  std::string pageTitle;
  sdk::CGRect hostFrame = sdk::CGRectZero;
  sdk::EdgeInsets pageInset = sdk::EdgeInsetsZero;
  bool restoring = false;
  bool loading = false;
  float loadProgress = 0;
  std::shared_ptr<sdk::Color> captureColor = sdk::Color::whiteColor();
  sdk::URL callbackURL;
  std::string callbackAppName;
  std::shared_ptr<zarvo::History> history;
  // What the find calls answer: the count, and the index next and previous focus.
  int findCount = 0;
  int findIndex = -1;
  bool holdFindAnswers = false;

 private:
  void answerFind(FindAnswer completion, const int* value);
  std::vector<std::function<void()>> heldFinds_;
  std::shared_ptr<sdk::View> view_;
};

class RecordingHostFactory : public TabContentHostFactory {
 public:
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode) override;
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode, const sdk::URL& callbackURL,
                                         const std::string& callbackAppName) override;
  std::shared_ptr<TabContentHost> create(bool incognito, bool varkMode,
                                         std::shared_ptr<zarvo::History> history) override;
  // Hosts of kClassName only; a wrong class or a missing "url" gives none.
  std::shared_ptr<TabContentHost> initWithCoder(const sdk::KeyedUnarchiver& coder) override;
  // A point of `startPage`; none without one.
  std::shared_ptr<zarvo::HistoryPoint> allocStartPagePoint() override;

  // Every host made or decoded, in order.
  std::vector<std::shared_ptr<RecordingContentHost>> made;
  // The start page the hosts show, whose points allocStartPagePoint gives; none: null.
  std::shared_ptr<zarvo::HistoryPointViewer> startPage;
};

// The gallery's calls are noted as lines: "setBarsHidden 1", "setTitleBarLayoutForURL
// http://a/", "setActiveBrowser <page title>", "setBarsIncognito 0",
// "setBottomBarUserInteractionEnabled 0", "setNeedsStatusBarAppearanceUpdate",
// "closeMainMenu"; the state they leave is kept in the fields below.
class RecordingRootView : public TabRootView {
 public:
  sdk::CGRect bounds() const override { return rootBounds; }
  // `insets`, and notes the URL asked for.
  sdk::EdgeInsets contentInsetsForURL(const sdk::URL& url) const override;
  bool isLandscape() const override { return landscape; }
  void setBarsHidden(bool hidden) override;
  void setTitleBarLayoutForURL(const sdk::URL& url) override;
  void setActiveBrowser(const std::shared_ptr<TabContentHost>& browser) override;
  void setBarsIncognito(bool incognito) override;
  void setBottomBarUserInteractionEnabled(bool enabled) override;
  void setNeedsStatusBarAppearanceUpdate() override;
  void closeMainMenu() override;
  // Noted as "forceEndTitleBarEditing".
  void forceEndTitleBarEditing() override { calls.push_back("forceEndTitleBarEditing"); }

  // The calls that match the prefix ("" for all), in order.
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;

  sdk::CGRect rootBounds = sdk::CGRectMake(0, 0, 320, 568);
  sdk::EdgeInsets insets = sdk::EdgeInsetsMake(64, 0, 44, 0);
  mutable std::vector<sdk::URL> asked;
  bool landscape = false;
  bool barsHidden = false;
  bool barsIncognito = false;
  bool bottomBarTakesTouches = true;
  std::shared_ptr<TabContentHost> activeBrowser;
  std::vector<std::string> calls;
};

struct RecordingHosts {
  std::shared_ptr<RecordingHostFactory> factory;
  std::shared_ptr<RecordingRootView> rootView;
};
// Installs new doubles and drops the process-wide Tabs.
RecordingHosts InstallRecordingHosts();

// The host of a tab made by the doubles.
RecordingContentHost& HostOf(const Tab& tab);

// Records the five tab notifications as lines, in order: "closed A", "restored A",
// "will new=B old=A", "did B", "count 3" (tabs named by the labels the test gave them;
// "-" for none).
class TabNotificationRecorder {
 public:
  TabNotificationRecorder();
  ~TabNotificationRecorder();
  TabNotificationRecorder(const TabNotificationRecorder&) = delete;
  TabNotificationRecorder& operator=(const TabNotificationRecorder&) = delete;

  void name(const std::shared_ptr<Tab>& tab, std::string label) { labels_.push_back({tab.get(), std::move(label)}); }
  // The lines since the last take, and forgets them.
  std::vector<std::string> take();

 private:
  std::string labelOf(const sdk::Value& value) const;
  void record(const sdk::Notification& notification);

  std::vector<std::pair<const Tab*, std::string>> labels_;
  std::vector<std::string> lines_;
};

}  // namespace tabs_testing
