/*
 * Turns the calls a browser, link handler or delegate receives into lines of text, kept in call
 * order for a test to compare. The recorders do not consult their own respondsTo: a sender that
 * skips that question is still recorded. Script answers arrive through the main run loop, so a
 * test has to run the loop before it can see them.
 */
#include "browser/model/testing/test_browser.h"

#include "browser/model/focus_element.h"
#include "sdk/foundation/run_loop.h"

namespace zarvo_test {

TestBrowser::TestBrowser(const sdk::CGRect& frame, bool incognito) : zarvo::CommonWebBrowser(frame, incognito) {}

void TestBrowser::loadURL(const sdk::URL& url, zarvo::PageLoadReason reason) {
  calls.push_back("load " + url.absoluteString() + " " + std::to_string(reason));
  // The URL changes at once, but isLoading does not: the test sets the load state itself.
  currentURL = url;
}

void TestBrowser::stringToEval(const std::string& script, zarvo::PageTextAnswer completion) {
  calls.push_back("eval " + script);
  if (!completion) return;
  // The answer is copied now, so a later change of evalAnswer affects only later scripts, and the
  // block does not need the browser to be alive.
  sdk::RunLoop::main().perform([completion, answer = evalAnswer] { completion(answer); }, {sdk::kCommonRunLoopModes});
}

void TestBrowser::alertViewClickedButtonAtIndex(sdk::AlertView*, int64_t index) {
  calls.push_back("alert clicked " + std::to_string(index));
}

bool TestLinkHandler::canOpenURL(const sdk::URL& url) {
  std::optional<std::string> scheme = url.scheme();
  // A URL without a scheme is refused.
  return scheme && schemes_.count(*scheme) != 0;
}

bool TestLinkHandler::openURL(const sdk::URL& url) {
  if (!canOpenURL(url)) return false;
  // Refused URLs leave no entry.
  opened.push_back(url.absoluteString());
  return true;
}

void RecordingNavigationDelegate::didStartLoading(const sdk::URL& url, zarvo::PageLoadReason reason) {
  calls.push_back("didStartLoading " + url.absoluteString() + " " + std::to_string(reason));
}

void RecordingNavigationDelegate::didFinishLoading(bool success, const std::optional<sdk::Error>& error) {
  // Tells only that an error came, not which: a failed load with one gives "didFinishLoading false
  // error".
  calls.push_back(std::string("didFinishLoading ") + (success ? "true" : "false") + (error ? " error" : ""));
}

void RecordingNavigationDelegate::didNavigateInHistory(const std::shared_ptr<zarvo::HistoryPoint>& point) {
  calls.push_back("didNavigateInHistory " + (point ? point->title() : std::string("null")));
}

std::optional<sdk::URLRequest> RecordingNavigationDelegate::browserWillLoadRequest(zarvo::WebBrowserBase*,
                                                                                   const sdk::URLRequest& request) {
  // Recorded before the refusal, so refused requests appear in the list too.
  calls.push_back("willLoadRequest " + request.url().absoluteString());
  if (refuse) return std::nullopt;
  return request;
}

void RecordingBrowserDelegate::popup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect) {
  // The rectangle is left out; an empty target leaves a trailing space.
  calls.push_back("popup " + url.absoluteString() + (onClick ? " click " : " script ") + jsTarget);
}

void RecordingBrowserDelegate::longPressedElement(const std::shared_ptr<zarvo::FocusElement>& element) {
  // A null element is recorded as type 0.
  calls.push_back("longPressedElement " + std::to_string(element ? element->type() : 0));
}

void RecordingBrowserDelegate::requestToSuspendBrowser(zarvo::WebBrowserBase* browser) {
  // Recorded first, so calls made during the suspension come after this entry.
  calls.push_back("suspend " + std::to_string(browser->uniqueId()));
  if (suspendWhenAsked) browser->saveStateAndSuspend(true);
}

void RecordingBrowserDelegate::requestToResumeBrowser(zarvo::WebBrowserBase* browser) {
  calls.push_back("resume " + std::to_string(browser->uniqueId()));
}

}  // namespace zarvo_test
