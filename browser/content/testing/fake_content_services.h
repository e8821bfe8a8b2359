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
#include "browser/model/unknown_resource_handler.h"
#include "sdk/foundation/run_loop.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo_test {

// The web-page browser of the tests; its points are plain history points. Its page
// commands record "<method> <arguments>" and answer what the test set; a save completes
// at once through `onSave` (by default it writes "page" into the file).
class TestWebBrowser : public TestBrowser, public zarvo::WebBrowserExtensions {
 public:
  using TestBrowser::TestBrowser;
  using SaveCompletion = std::function<void(const std::string& path, const std::optional<sdk::Error>& error)>;
  bool respondsToExport(zarvo::WebBrowserExport::Method method) const override;
  std::string savePageExtension() const override { return saveExtension; }
  void saveDocument(const std::string& path, const std::string& title, const sdk::URL& url,
                    SaveCompletion completion) override;
  void print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> completion) override;
  std::shared_ptr<void> printingObject() override { return printer; }
  void exportToPDF() override { calls.push_back("exportToPDF"); }
  // The page queries answer on a later turn of the main loop, as a page does.
  void findInPage(const std::string& text, int32_t minResults, zarvo::PageNumberAnswer completion) override;
  void findInPageCount(zarvo::PageNumberAnswer completion) override { later(std::move(completion), findCount); }
  void findInPageNext(zarvo::PageNumberAnswer completion) override { later(std::move(completion), 1); }
  void findInPagePrevious(zarvo::PageNumberAnswer completion) override { later(std::move(completion), -1); }
  void findInPageClear() override { calls.push_back("findInPageClear"); }
  void selectedText(zarvo::PageTextAnswer completion) override { later(std::move(completion), selection); }
  void isSelectingText(zarvo::PageFlagAnswer completion) override {
    later(std::move(completion), !selection.empty());
  }
  void cancelTextSelection() override { calls.push_back("cancelTextSelection"); }
  void fillFocusElementWithValue(const std::string& value) override { calls.push_back("fill " + value); }
  void focusElementForPoint(sdk::CGPoint, zarvo::FocusElementAnswer completion) override {
    later(std::move(completion), std::shared_ptr<zarvo::FocusElement>());
  }
  // Lets the element go, as the page browsers do.
  void resetFocusElement() override {
    calls.push_back("resetFocusElement");
    setFocusElement(nullptr);
  }
  void highlightFocusElement() override { calls.push_back("highlightFocusElement"); }
  sdk::CGRect focusElementRectangle() override { return elementRect; }
  // Keeps the handler weakly, and whether it was to be held strongly.
  void addUnknownResourceHandler(const std::shared_ptr<zarvo::UnknownResourceHandler>& handler,
                                 bool withStrongReference) override;
  std::weak_ptr<zarvo::UnknownResourceHandler> unknownResourceHandler;
  bool unknownResourceHandlerHeldStrongly = false;
  // Whether the export methods are offered at all.
  bool exports = true;
  std::string saveExtension = "webarchive";
  std::function<void(const std::string& path, SaveCompletion completion)> onSave;
  std::function<void(std::function<void(bool, const std::optional<sdk::Error>&)>)> onPrint;
  std::shared_ptr<void> printer;
  int32_t findCount = 0;
  // The page's selected words.
  std::string selection = "selected";
  // Where the focus element is, in the browser's coordinates.
  sdk::CGRect elementRect{{1, 2}, {3, 4}};
  const char* className() const override { return "TestWebBrowser"; }
  bool respondsTo(zarvo::WebBrowserBase::Method method) const override;
  void setForeground(bool foreground) override { calls.push_back(foreground ? "foreground" : "background"); }
  void shutdown() override;
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  void setFrame(const sdk::CGRect& frame) override;

  // Run whenever the view's frame is set (a page engine that reports while it is laid
  // out).
  std::function<void()> onSetFrame;

 private:
  template <typename Completion, typename Value>
  static void later(Completion completion, Value value) {
    if (!completion) return;
    sdk::RunLoop::main().perform([completion = std::move(completion), value = std::move(value)] { completion(value); },
                                 {sdk::kCommonRunLoopModes});
  }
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

// An internal page's view: it keeps the inset its container gives it through the hooks
// until its next layout, as the shared pages do, and counts those layouts.
class InsetKeepingView : public sdk::View, public zarvo::ViewHooks {
 public:
  sdk::EdgeInsets contentInset() const override { return inset; }
  void setContentInset(const sdk::EdgeInsets& given) override { inset = given; }
  void layoutSubviews() override {
    sdk::View::layoutSubviews();
    ++layouts;
    laidOutInset = inset;
  }

  sdk::EdgeInsets inset;
  sdk::EdgeInsets laidOutInset;  // the inset at the last layout
  int layouts = 0;
};

// The start page (news: false) or the news article view; records "load <url>",
// "save <url> <reason>" and "page <n>".
class TestInternalPage : public zarvo::InternalPageViewer {
 public:
  explicit TestInternalPage(bool startPage) : startPage_(startPage), view_(std::make_shared<InsetKeepingView>()) {}
  std::shared_ptr<sdk::View> view() override { return view_; }
  InsetKeepingView& pageView() { return *view_; }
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
  std::shared_ptr<InsetKeepingView> view_;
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
  // Records "<name> <url> <path>"; answers acceptSavedPages.
  bool addSavedPage(const std::string& name, const std::string& url, const std::string& path) override;
  // Records "<name> <url template> <query template>".
  void addSearchEngine(const std::string& name, const std::string& urlTemplate,
                       const std::string& queryTemplate) override;

  // Every browser made, in order (held weakly: the host owns them).
  std::vector<std::weak_ptr<TestWebBrowser>> made;
  // Whether a browser made from now on reports a load in progress until the test says
  // otherwise (a new tab whose start page has not finished loading).
  bool browsersStartLoading = false;
  std::shared_ptr<TestInternalPage> startPageView;
  std::shared_ptr<TestInternalPage> newsView;
  sdk::CGRect containerBounds{0, 0, 320, 480};
  int tabsClosed = 0;
  // "<url> <title>" of each visit.
  std::vector<std::string> visits;
  std::vector<std::string> savedPages;
  std::vector<std::string> searchEngines;
  bool acceptSavedPages = true;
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
  // "selectedSearch <text>".
  void browserSelectedSearch(zarvo::ContentBrowserView* host, const std::string& text) override;
  // "didFinishPrint <completed> <error code, or none>".
  void browserDidFinishPrint(zarvo::ContentBrowserView* host, bool completed,
                             const std::optional<sdk::Error>& error) override;
  // "didFinishLoadTheme <file URL>".
  void browserDidFinishLoadTheme(zarvo::ContentBrowserView* host, const sdk::URL& file) override;

  std::vector<std::string> calls;
};

}  // namespace zarvo_test
