// Test doubles of the browser protocols: a browser view over no page engine whose load
// state, URL and answers a test sets, and delegates that record the calls they get and
// answer only the methods a test names.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "browser/model/common_web_browser.h"
#include "browser/model/special_link_dispatcher.h"
#include "sdk/uikit/scroll_view.h"

namespace zarvo_test {

// A browser view that records the engine calls it gets ("load <url> <reason>", "stop",
// "reload", "eval <script>") and answers what the test set.
class TestBrowser : public zarvo::CommonWebBrowser {
 public:
  explicit TestBrowser(const sdk::CGRect& frame = sdk::CGRectZero, bool incognito = false);

  const char* className() const override { return "TestBrowser"; }

  void loadURL(const sdk::URL& url, zarvo::PageLoadReason reason) override;
  // Answers on a later turn of the main loop, as a page does.
  void stringToEval(const std::string& script, zarvo::PageTextAnswer completion) override;
  void reload() override { calls.push_back("reload"); }
  void stop() override { calls.push_back("stop"); }
  bool internalURL(const sdk::URL& url) override { return !url.isNull() && url == internalPage; }
  sdk::URL url() override { return currentURL; }
  sdk::ScrollView* scrollView() override { return scroll.get(); }
  std::shared_ptr<zarvo::SpecialLinkDispatcher> specialLinkDispatcher() override { return dispatcher; }
  bool loading() override { return isLoading; }
  void alertViewClickedButtonAtIndex(sdk::AlertView* alertView, int64_t index) override;

  std::vector<std::string> calls;
  sdk::URL currentURL;
  sdk::URL internalPage;
  bool isLoading = false;
  // What stringToEval answers for every script.
  std::string evalAnswer;
  std::shared_ptr<sdk::ScrollView> scroll;
  std::shared_ptr<zarvo::SpecialLinkDispatcher> dispatcher;
};

// A link handler that takes the URLs of the given schemes and sends them outside the
// browser when `external`; records "open <url>".
class TestLinkHandler : public zarvo::SpecialLinkHandler {
 public:
  TestLinkHandler(std::set<std::string> schemes, bool external) : schemes_(std::move(schemes)), external_(external) {}
  bool canOpenURL(const sdk::URL& url) override;
  bool openURL(const sdk::URL& url) override;
  bool isExternal() override { return external_; }

  std::vector<std::string> opened;

 private:
  std::set<std::string> schemes_;
  bool external_;
};

// Records every call of the methods it answers, as "<method> <arguments>".
class RecordingNavigationDelegate : public zarvo::WebBrowserNavigationDelegate {
 public:
  using Method = zarvo::WebBrowserNavigationDelegate::Method;
  explicit RecordingNavigationDelegate(std::set<Method> answered) : answered_(std::move(answered)) {}
  bool respondsTo(Method method) const override { return answered_.count(method) != 0; }

  void didStartLoading(const sdk::URL& url, zarvo::PageLoadReason reason) override;
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override;
  void didReceiveContent() override { calls.push_back("didReceiveContent"); }
  void didNavigateInHistory(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  void titleChanged(const std::string& title) override { calls.push_back("titleChanged " + title); }
  std::optional<sdk::URLRequest> browserWillLoadRequest(zarvo::WebBrowserBase* browser,
                                                        const sdk::URLRequest& request) override;

  std::vector<std::string> calls;
  // browserWillLoadRequest refuses every request.
  bool refuse = false;

 private:
  std::set<Method> answered_;
};

class RecordingBrowserDelegate : public zarvo::WebBrowserDelegate {
 public:
  using Method = zarvo::WebBrowserDelegate::Method;
  explicit RecordingBrowserDelegate(std::set<Method> answered) : answered_(std::move(answered)) {}
  bool respondsTo(Method method) const override { return answered_.count(method) != 0; }

  void popup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect fromRect) override;
  void securityChanged(int32_t state) override { calls.push_back("securityChanged " + std::to_string(state)); }
  // "longPressedElement <the element's type>".
  void longPressedElement(const std::shared_ptr<zarvo::FocusElement>& element) override;
  void showContextMenu() override { calls.push_back("showContextMenu"); }
  void hideContextMenu() override { calls.push_back("hideContextMenu"); }
  void requestToSuspendBrowser(zarvo::WebBrowserBase* browser) override;
  void requestToResumeBrowser(zarvo::WebBrowserBase* browser) override;

  std::vector<std::string> calls;
  // requestToSuspendBrowser suspends the browser, as a tab's content host does.
  bool suspendWhenAsked = false;

 private:
  std::set<Method> answered_;
};

}  // namespace zarvo_test
