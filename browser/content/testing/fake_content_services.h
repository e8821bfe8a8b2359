// Test doubles for the content host: services that make recording browser views of the
// two kinds, start page and news views that record what they are asked, and a delegate
// that records every call.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/content/content_browser_delegate.h"
#include "browser/content/content_host_services.h"
#include "browser/model/testing/test_browser.h"

namespace zarvo_test {

// The web-page browser of the tests; its points are plain history points.
class TestWebBrowser : public TestBrowser {
 public:
  using TestBrowser::TestBrowser;
  const char* className() const override { return "TestWebBrowser"; }
  bool respondsTo(zarvo::WebBrowserBase::Method method) const override;
  void setForeground(bool foreground) override { calls.push_back(foreground ? "foreground" : "background"); }
  void shutdown() override;
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  void setFrame(const sdk::CGRect& frame) override;

  // Run whenever the view's frame is set (a page engine that reports while it is laid
  // out).
  std::function<void()> onSetFrame;
};

// A point of the Vark browser of the tests.
class TestVarkPoint : public zarvo::HistoryPoint {
 public:
  std::string className() const override { return "TestVarkPoint"; }
};

class TestVarkBrowser : public TestWebBrowser {
 public:
  using TestWebBrowser::TestWebBrowser;
  const char* className() const override { return "TestVarkBrowser"; }
  std::shared_ptr<zarvo::HistoryPoint> allocHistoryPoint() override { return std::make_shared<TestVarkPoint>(); }
  bool nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
};

class TestStartPagePoint : public zarvo::HistoryPoint {
 public:
  std::string className() const override { return "TestStartPagePoint"; }
  bool isStartPage() const override { return true; }
};

class TestNewsPoint : public zarvo::HistoryPoint {
 public:
  std::string className() const override { return "TestNewsPoint"; }
  bool isNuvex() const override { return true; }
};

// The start page (news: false) or the news article view; records "load <url>",
// "save <url> <reason>" and "page <n>".
class TestInternalPage : public zarvo::InternalPageViewer {
 public:
  explicit TestInternalPage(bool startPage) : startPage_(startPage), view_(std::make_shared<sdk::View>()) {}
  std::shared_ptr<sdk::View> view() override { return view_; }
  int activePage() const override { return page; }
  void setActivePage(int newPage, bool animated) override;
  bool loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  std::shared_ptr<zarvo::HistoryPoint> allocHistoryPoint() override;
  bool nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  std::shared_ptr<zarvo::HistoryPoint> convertHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;

  std::vector<std::string> calls;
  int page = 1;

 private:
  bool startPage_;
  std::shared_ptr<sdk::View> view_;
};

class FakeContentServices : public zarvo::ContentHostServices {
 public:
  FakeContentServices();

  std::shared_ptr<zarvo::CommonWebBrowser> createBrowser(zarvo::ContentViewType type, const sdk::CGRect& frame,
                                                         bool incognito) override;
  zarvo::ContentViewType contentType(const sdk::View* view) override;
  zarvo::InternalPageViewer* startPage() override { return startPageView.get(); }
  zarvo::InternalPageViewer* newsArticle() override { return newsView.get(); }
  sdk::CGRect browserContainerBounds() override { return containerBounds; }
  void closeForegroundTab() override { ++tabsClosed; }
  void addVisit(const std::string& url, const std::string& title) override;

  // Every browser made, in order (held weakly: the host owns them).
  std::vector<std::weak_ptr<TestWebBrowser>> made;
  std::shared_ptr<TestInternalPage> startPageView;
  std::shared_ptr<TestInternalPage> newsView;
  sdk::CGRect containerBounds{0, 0, 320, 480};
  int tabsClosed = 0;
  // "<url> <title>" of each visit.
  std::vector<std::string> visits;
};

// Records "<method> <arguments>" of every call; answers the optional methods.
class RecordingContentDelegate : public zarvo::ContentBrowserDelegate {
 public:
  bool respondsTo(Method) const override { return true; }
  void browserDidStartLoad(zarvo::ContentBrowserView* host, const sdk::URL& url, bool isResource) override;
  void browserDidStopLoad(zarvo::ContentBrowserView* host, const sdk::URL& url) override;
  void browserDidFinishLoad(zarvo::ContentBrowserView* host, bool success, const std::optional<sdk::Error>& error,
                            bool isResource) override;
  void browserPopup(zarvo::ContentBrowserView* host, const sdk::URL& url, bool onClick, const std::string& jsTarget,
                    sdk::CGRect fromRect) override;
  void browserHistoryChanged(zarvo::ContentBrowserView* host, const std::shared_ptr<zarvo::History>& history) override;
  void browserDidReceiveContent(zarvo::ContentBrowserView* host, const sdk::URL& url) override;
  void browserWillChangeViewTo(zarvo::ContentBrowserView* host, const std::shared_ptr<sdk::View>& view,
                               const std::shared_ptr<sdk::View>& from) override;
  void browserScrollViewDidScroll(zarvo::ContentBrowserView* host, sdk::ScrollView* scrollView,
                                  sdk::CGPoint delta) override;
  void browserRequestToRefresh(zarvo::ContentBrowserView* host, const sdk::URL& url) override;

  std::vector<std::string> calls;
};

}  // namespace zarvo_test
