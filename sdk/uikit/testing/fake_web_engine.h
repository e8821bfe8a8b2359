// The page engine of the tests: it loads every document, frame and resource through the
// URL loading system's entry (so the registered URL protocols, a table-driven test
// protocol among them, serve it), reports to the web view as a real engine does, and
// lets the test play what the page would do: follow a link, start a frame or a resource,
// send a bridge request, change its title or history, scroll, answer scripts.
//
// What it shows: a document of any "text/", "image/" or "video/" type, XHTML, XML, JSON,
// script or PDF; anything else is refused as the engine would refuse to show it. The
// bytes of the document shown are kept (receivedBytes), so the test can read what a
// protocol put into them.
//
// Loads run on the loading thread and reach the engine through the main run loop (common
// modes): waitForWebView runs the loop until they are done. Scripts run and answer on a
// later turn, as in a real page, so code that still expects an answer at once reads
// nothing; an answer awaited inside a web view's delegate call fails the test. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/url_loader.h"
#include "sdk/uikit/web_view.h"

namespace sdk_test {

class FakeWebEngine : public sdk::WebEngine {
 public:
  // A resource the page loaded (an image, a script, an XHR): what came back.
  struct Resource {
    sdk::URLRequest request;  // as the page asked for it
    std::shared_ptr<const sdk::URLResponse> response;
    std::string body;
    sdk::Error error;
    bool done = false;
  };

  // Every web view made from now on gets a FakeWebEngine; remove() goes back to none.
  static void install();
  static void remove();
  // The fake engine of a web view; null when it has another or none.
  static FakeWebEngine* of(sdk::WebView* view);

  explicit FakeWebEngine(sdk::WebView* view);
  ~FakeWebEngine() override;

  // --- What the page does ---
  // A navigation the page starts (a link, a form, a script's location change).
  void clickLink(const sdk::URL& url, sdk::WebViewNavigationType type = sdk::WebViewNavigationTypeLinkClicked);
  // A frame of the page loads the URL: asked and reported like a document, kept out of
  // the history.
  void loadFrame(const sdk::URL& url);
  // The page loads a resource; the result fills in as it arrives.
  std::shared_ptr<const Resource> loadResource(const sdk::URL& url);
  // The page script's bridge request: a frame navigation to "<path>?action=<action>" with
  // "&args=" and the arguments, each percent-encoded as UTF-8, joined by commas, resolved
  // against the document's URL. The path comes from setBridgePath.
  void emitBridge(const std::string& action, const std::vector<std::string>& args = {});
  void setBridgePath(std::string path) { bridgePath_ = std::move(path); }
  // The document's title (also the current history entry's).
  void setTitle(const std::string& title);
  // Whether the document is a PDF: the scroll view then holds a "UIWebPDFView".
  void setShowsPDF(bool shows);
  // The page's script changes its history without loading (a push past the capacity drops
  // the oldest entry, as a load does).
  void pushHistoryEntry(const sdk::URL& url, const std::string& title = "");
  void replaceHistoryEntry(const sdk::URL& url, const std::string& title = "");
  // The page's script moves `steps` entries within its own document's entries: the
  // current entry changes and nothing loads (nothing past either end).
  void moveInHistory(int steps);
  // The page scrolled (a position in points of the zoomed page), or its size or zoom
  // changed.
  void reportScroll(sdk::CGPoint pageOffset, sdk::CGSize pageSize, double zoomScale = 1);
  // How the page answers scripts: null (no answer) reads as "".
  void setScriptHandler(std::function<std::optional<std::string>(const std::string& script)> handler) {
    scriptHandler_ = std::move(handler);
  }
  // The page's web process dies: what was loading stops without another word, the
  // document is gone, and the view's load fails with kWebKitErrorWebProcessTerminated, or
  // kWebKitErrorWebProcessOverMemoryLimit for a process ended for its memory (on a later
  // turn, as every report). The history stays: a reload loads the page again.
  void terminateWebProcess(bool overMemoryLimit = false);
  // Times terminateWebProcess ran.
  int terminations() const { return terminations_; }
  // The picture the page shows (snapshots, captures); none by default.
  void setPicture(std::shared_ptr<sdk::Image> picture) { picture_ = std::move(picture); }

  // --- What the test reads ---
  // The body of the document shown, as it arrived.
  const std::string& receivedBytes() const { return received_; }
  std::shared_ptr<const sdk::URLResponse> response() const { return response_; }
  // Scripts handed to the page, in the order asked (their answers come later).
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  // Evaluations the page made: one for each evaluate, one for each evaluateAll.
  int evaluations() const { return evaluations_; }
  // Where the scroll view last scrolled the page, and the zoom and frame it gave it.
  sdk::CGPoint pageScrolledTo() const { return scrolledTo_; }
  double pageZoom() const { return zoom_; }
  sdk::CGRect pageFrame() const { return pageFrame_; }
  // Times the page was laid out in a new frame.
  int layouts() const { return layouts_; }
  // Whether some load (document, frame, resource) is under way.
  bool busy() const;

  // --- sdk::WebEngine ---
  void loadRequest(const sdk::URLRequest& request) override;
  void reload() override;
  void stopLoading() override;
  void goBackForward(int steps) override;
  bool canGoBackForward(int steps) const override;
  bool isLoading() const override;
  sdk::URLRequest request() const override { return request_; }
  // Answers on a later turn of the main loop (common modes), as a page does.
  void evaluate(const std::string& script, std::function<void(const std::string&)> answer) override;
  // One evaluation: every script is answered by the handler, on one later turn.
  void evaluateAll(const std::vector<std::string>& scripts,
                   std::function<void(const std::vector<std::string>&)> answers) override;
  sdk::Value backForwardState() const override;
  void setBackForwardState(const sdk::Value& state) override;
  void layOutPage(const sdk::CGRect& frame) override;
  void scrollPageTo(sdk::CGPoint pageOffset) override;
  void setPageZoom(double scale) override;
  std::shared_ptr<sdk::Image> snapshot() override { return picture_; }

 private:
  class Navigation;
  class ResourceLoad;
  struct Entry {
    sdk::URL url;
    std::string title;
  };

  // Asks should-start (on the next turn), then loads. A main-frame load takes history
  // entry `entry` when it is not -1.
  void navigate(const sdk::URLRequest& request, sdk::WebViewNavigationType type, bool mainFrame, int entry);
  void begin(sdk::URLRequest request, sdk::WebViewNavigationType type, bool mainFrame, int entry);
  void start(const sdk::URLRequest& request, bool mainFrame, int entry);
  std::string answer(const std::string& script);
  // The main document's load ends; its error, when it failed.
  void mainEnded(Navigation* navigation, const std::optional<sdk::Error>& error);
  void commit(Navigation* navigation, const std::shared_ptr<const sdk::URLResponse>& response);
  void cancelMain();

  std::vector<Entry> entries_;
  int current_ = -1;
  sdk::URLRequest request_;  // of the document shown or loading
  std::shared_ptr<Navigation> main_;
  std::vector<std::shared_ptr<Navigation>> frames_;
  std::vector<std::shared_ptr<ResourceLoad>> resources_;
  int pending_ = 0;         // navigations whose should-start has not been answered yet
  int pendingScripts_ = 0;  // evaluations not answered yet
  int evaluations_ = 0;
  std::string received_;
  std::shared_ptr<const sdk::URLResponse> response_;
  std::vector<std::string> scripts_;
  std::function<std::optional<std::string>(const std::string&)> scriptHandler_;
  std::shared_ptr<sdk::Image> picture_;
  std::shared_ptr<sdk::View> pdfView_;
  std::string bridgePath_;
  sdk::CGPoint scrolledTo_;
  double zoom_ = 1;
  sdk::CGRect pageFrame_ = sdk::CGRectZero;
  int layouts_ = 0;
  int terminations_ = 0;
  std::shared_ptr<bool> alive_;
};

// Runs the main loop (any clock) until the web view's fake engine has nothing under way
// and the loop is idle; false after `seconds` of real time.
bool waitForWebView(sdk::WebView* view, double seconds = 10);

// How long a test waits for WebKit to load a page or answer a script: past the engine's own
// wait for a load it asked and the second asking after it (36 s), so that on a machine
// loaded several times over the engine comes to its own end of the load before the test
// gives up. Only a failing test waits so long.
constexpr double kWebKitWaitSeconds = 60;

// The page's answer to the script, for a test at the top of the main loop (any engine):
// the view is asked, and the loop runs in its default mode, in real time, until the
// answer comes; "" when none came within `seconds`.
std::string evaluateAndWait(sdk::WebView* view, const std::string& script, double seconds = 10);

}  // namespace sdk_test
