/*
 * Stands in for the browsers, internal pages, services and delegate around a content host, and
 * writes down what the host does to them. Most calls become one line of text, a word followed by
 * the arguments that matter, appended to a list in the order they arrive, so a test can compare
 * both content and sequence. The services make the browser doubles and own the two page doubles,
 * and contentType recognises those same objects later. Public fields and hooks let a test choose
 * answers, such as a failed save or a delayed completion.
 */
#include "browser/content/testing/fake_content_services.h"

#include <fstream>
#include <typeinfo>

namespace zarvo_test {

// Adds setForeground to the methods the base double claims and leaves its other answers as they
// are.
bool TestWebBrowser::respondsTo(zarvo::WebBrowserBase::Method method) const {
  return method == zarvo::WebBrowserBase::Method::setForeground || TestBrowser::respondsTo(method);
}

// Recorded before the base runs, so the entry comes ahead of anything the base's shutdown sets
// off.
void TestWebBrowser::shutdown() {
  calls.push_back("shutdown");
  TestBrowser::shutdown();
}

// Only records; the point is not changed. It must not be null, and the reason appears as a number.
void TestWebBrowser::savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) {
  calls.push_back("save " + point->url().absoluteString() + " " + std::to_string(reason));
}

void TestWebBrowser::setFrame(const sdk::CGRect& frame) {
  TestBrowser::setFrame(frame);
  // The hook runs after the base has taken the frame, so a test that reads the frame inside it
  // sees the new one.
  if (onSetFrame) onSetFrame();
}

// Compares the exact type: a point of a class derived from TestVarkPoint is not native. Null is
// ruled out before the point is dereferenced.
bool TestVarkBrowser::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  return point && typeid(*point) == typeid(TestVarkPoint);
}

// Whether the change was animated is not recorded: page 2 gives "page 2" either way.
void TestInternalPage::setActivePage(int newPage, bool) {
  page = newPage;
  calls.push_back("page " + std::to_string(newPage));
}

// Reports success for whatever point it is given, which must not be null.
bool TestInternalPage::loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  calls.push_back("load " + point->url().absoluteString());
  return true;
}

void TestInternalPage::savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) {
  calls.push_back("save " + point->url().absoluteString() + " " + std::to_string(reason));
}

std::shared_ptr<zarvo::HistoryPoint> TestInternalPage::allocHistoryPoint() {
  if (startPage_) return std::make_shared<TestStartPagePoint>();
  return std::make_shared<TestNewsPoint>();
}

// The flag given at construction decides which test applies, just as it decides which kind of
// point allocHistoryPoint makes.
bool TestInternalPage::nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  return point && (startPage_ ? point->isStartPage() : point->isNuvex());
}

// Hands back the same object, not a copy, so a test can compare pointers.
std::shared_ptr<zarvo::HistoryPoint> TestInternalPage::convertHistoryPoint(
    const std::shared_ptr<zarvo::HistoryPoint>& point) {
  return point;
}

FakeContentServices::FakeContentServices()
    : startPageView(std::make_shared<TestInternalPage>(true)), newsView(std::make_shared<TestInternalPage>(false)) {}

std::shared_ptr<zarvo::CommonWebBrowser> FakeContentServices::createBrowser(zarvo::ContentViewType type,
                                                                            const sdk::CGRect& frame, bool incognito) {
  std::shared_ptr<TestWebBrowser> browser;
  if (type == zarvo::kContentViewWeb)
    browser = zarvo::CommonWebBrowser::create<TestWebBrowser>(frame, incognito);
  else if (type == zarvo::kContentViewVark)
    browser = zarvo::CommonWebBrowser::create<TestVarkBrowser>(frame, incognito);
  // A type that is neither web nor Vark leaves here with null and adds nothing to made.
  if (!browser) return browser;
  browser->isLoading = browsersStartLoading;
  made.push_back(browser);
  return browser;
}

// The Vark test must come first: TestVarkBrowser is also a TestWebBrowser, so in the other order a
// Vark view would be reported as a web view. The page views are matched by identity, not by class.
zarvo::ContentViewType FakeContentServices::contentType(const sdk::View* view) {
  if (dynamic_cast<const TestVarkBrowser*>(view)) return zarvo::kContentViewVark;
  if (dynamic_cast<const TestWebBrowser*>(view)) return zarvo::kContentViewWeb;
  if (view == startPageView->view().get()) return zarvo::kContentViewStartPage;
  if (view == newsView->view().get()) return zarvo::kContentViewNews;
  return zarvo::kContentViewNone;
}

void FakeContentServices::addVisit(const std::string& url, const std::string& title) {
  visits.push_back(url + " " + title);
}

namespace {
// Gives words where std::to_string would give 1 or 0 for a bool.
std::string Flag(bool value) { return value ? "true" : "false"; }
}  // namespace

void RecordingContentDelegate::browserDidStartLoad(zarvo::ContentBrowserView*, const sdk::URL& url, bool isResource) {
  calls.push_back("didStartLoad " + url.absoluteString() + " " + Flag(isResource));
}

void RecordingContentDelegate::browserDidStopLoad(zarvo::ContentBrowserView*, const sdk::URL& url) {
  calls.push_back("didStopLoad " + url.absoluteString());
}

void RecordingContentDelegate::browserDidFinishLoad(zarvo::ContentBrowserView*, bool success,
                                                    const std::optional<sdk::Error>& error, bool isResource) {
  // The error adds only the word "error", not its content: a failed page load with an error reads
  // "didFinishLoad false error false", and a good one "didFinishLoad true false".
  calls.push_back("didFinishLoad " + Flag(success) + (error ? " error " : " ") + Flag(isResource));
}

void RecordingContentDelegate::browserDidFinishLoadTheme(zarvo::ContentBrowserView*, const sdk::URL& file) {
  calls.push_back("didFinishLoadTheme " + file.absoluteString());
}

void TestWebBrowser::addUnknownResourceHandler(const std::shared_ptr<zarvo::UnknownResourceHandler>& handler,
                                               bool withStrongReference) {
  // The handler is assigned the same way whatever the flag says; the flag is only noted beside it.
  unknownResourceHandler = handler;
  unknownResourceHandlerHeldStrongly = withStrongReference;
}

void RecordingContentDelegate::browserDidFinishPrint(zarvo::ContentBrowserView*, bool completed,
                                                     const std::optional<sdk::Error>& error) {
  // The last word is the error's code, or "none" without an error, as in "didFinishPrint true
  // none".
  calls.push_back("didFinishPrint " + Flag(completed) + " " + (error ? std::to_string(error->code()) : "none"));
}

void RecordingContentDelegate::browserPopup(zarvo::ContentBrowserView*, const sdk::URL& url, bool, const std::string&,
                                            sdk::CGRect) {
  calls.push_back("popup " + url.absoluteString());
}

void RecordingContentDelegate::browserHistoryChanged(zarvo::ContentBrowserView*,
                                                     const std::shared_ptr<zarvo::History>& history) {
  // Only the length is kept, so later changes to the history do not alter the entry. The history
  // must not be null.
  calls.push_back("historyChanged " + std::to_string(history->length()));
}

void RecordingContentDelegate::browserDidReceiveContent(zarvo::ContentBrowserView*, const sdk::URL& url) {
  calls.push_back("didReceiveContent " + url.absoluteString());
}

void RecordingContentDelegate::browserWillChangeViewTo(zarvo::ContentBrowserView*,
                                                       const std::shared_ptr<sdk::View>& view,
                                                       const std::shared_ptr<sdk::View>&) {
  calls.push_back(std::string("willChangeViewTo ") + (view ? view->className() : "null"));
}

void RecordingContentDelegate::browserScrollViewDidScroll(zarvo::ContentBrowserView*, sdk::ScrollView*,
                                                          sdk::CGPoint delta) {
  // The cast drops fractions toward zero: a delta of 1.9 and -0.5 is recorded as "scrolled 1,0".
  calls.push_back("scrolled " + std::to_string(int(delta.x)) + "," + std::to_string(int(delta.y)));
}

void RecordingContentDelegate::browserRequestToRefresh(zarvo::ContentBrowserView*, const sdk::URL& url) {
  calls.push_back("requestToRefresh " + url.absoluteString());
}

void RecordingContentDelegate::browserSelectedSearch(zarvo::ContentBrowserView*, const std::string& text) {
  calls.push_back("selectedSearch " + text);
}

// One switch answers for the whole export interface, whichever method is asked about.
bool TestWebBrowser::respondsToExport(zarvo::WebBrowserExport::Method) const { return exports; }

void TestWebBrowser::saveDocument(const std::string& path, const std::string& title, const sdk::URL& url,
                                  SaveCompletion completion) {
  calls.push_back("save " + path + " " + title + " " + url.absoluteString());
  // With a hook the completion is handed over, and the test decides when it runs and with what
  // result. No file is written then.
  if (onSave) {
    onSave(path, std::move(completion));
    return;
  }
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // completion, called at once, can read it.
  std::ofstream(path) << "page";
  completion(path, std::nullopt);
}

void TestWebBrowser::print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> completion) {
  calls.push_back("print");
  // Without a hook the completion is dropped, and the print never reports an end.
  if (onPrint) onPrint(std::move(completion));
}

void TestWebBrowser::findInPage(const std::string& text, int32_t minResults, zarvo::PageNumberAnswer completion) {
  calls.push_back("find " + text + " " + std::to_string(minResults));
  // The count is the one the test set; minResults is recorded but does not limit it.
  later(std::move(completion), findCount);
}

bool FakeContentServices::addSavedPage(const std::string& name, const std::string& url, const std::string& path) {
  // Recorded even when the answer is false, so a test can see a refused attempt.
  savedPages.push_back(name + " " + url + " " + path);
  return acceptSavedPages;
}

// Receives what the menu's prompt collected: the name typed, then the form's URL and query
// templates.
void FakeContentServices::addSearchEngine(const std::string& name, const std::string& urlTemplate,
                                          const std::string& queryTemplate) {
  searchEngines.push_back(name + " " + urlTemplate + " " + queryTemplate);
}

}  // namespace zarvo_test
