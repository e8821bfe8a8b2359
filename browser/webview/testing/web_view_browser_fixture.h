// A web-view browser over the tests' page engine, with everything it reports written into
// one trace: the navigation delegate's calls, the handlers' calls and the progress values.
// Pages come from a table-driven URL protocol; a load can be held (its steps wait until
// release()), so that a test can play the page script's events while the document is
// still loading. The page answers the browser's scripts from `page`.
//
// Main thread only; one fixture at a time (it sets up the application's home).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/scene.h"

namespace zarvo_test {

// Writes every call it gets into the trace.
class TraceNavigationDelegate : public zarvo::WebBrowserNavigationDelegate {
 public:
  explicit TraceNavigationDelegate(std::vector<std::string>& trace) : trace_(trace) {}
  bool respondsTo(Method) const override { return true; }
  void didStartLoading(const sdk::URL& url, zarvo::PageLoadReason reason) override;
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override;
  void didStartLoadingResource() override { trace_.push_back("resource start"); }
  void didFinishLoadingResource(const std::optional<sdk::Error>& error) override;
  void didReceiveContent() override { trace_.push_back("content"); }
  void willNavigateInHistory() override { trace_.push_back("will navigate"); }
  void didReplace(const sdk::URL& url, const std::string& title) override;
  void titleChanged(const std::string& title) override { trace_.push_back("title " + title); }
  void requestedToMove(int32_t step) override { trace_.push_back("move " + std::to_string(step)); }

 private:
  std::vector<std::string>& trace_;
};

class TraceHandler : public zarvo::WebViewWithJSHandler {
 public:
  TraceHandler(std::vector<std::string>& trace, std::string name) : trace_(trace), name_(std::move(name)) {}
  void browserStateChanged(zarvo::WebViewWithJS* browser, int32_t state, const sdk::URL& url) override;
  void browserDidStartLoading(zarvo::WebViewWithJS* browser, const sdk::URL& url) override;
  void browserDidFailLoading(zarvo::WebViewWithJS* browser, const sdk::Error& error) override;
  void browserDidStop(zarvo::WebViewWithJS* browser, const sdk::URL& url) override;
  std::optional<sdk::URLRequest> browserWillLoadRequest(zarvo::WebViewWithJS* browser,
                                                        const sdk::URLRequest& request) override;

  // browserWillLoadRequest refuses every request.
  bool refuse = false;
  // Write the state calls ("state N") too.
  bool traceStates = true;

 private:
  std::vector<std::string>& trace_;
  std::string name_;
};

class TraceProgress : public zarvo::WebBrowserProgressDelegate {
 public:
  void progressChanged(float progress) override { values.push_back(progress); }
  std::vector<float> values;
};

// What the page shown answers.
struct FakePage {
  std::string href;
  // The page's address is that of the document the engine shows or loads, whatever `href`
  // says: for a test whose documents follow one another without it stepping in.
  bool hrefOfDocument = false;
  std::string title;
  bool html = true;
  bool injected = true;  // the page script runs in it
  std::string secure = "false";
  std::string formState;
  // Replies to other scripts, by the script's exact text.
  std::map<std::string, std::string> replies;
};

class WebViewBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The browser under test; a plain web-view browser unless a fixture wants its subclass.
  virtual std::shared_ptr<zarvo::WebViewWithJS> makeBrowser(const sdk::CGRect& frame);
  void TearDown() override;

  // Steps of the held table wait until release().
  void hold(const std::string& url, const std::string& body = "<html><body>page</body></html>");
  void serve(const std::string& url, const std::string& body = "<html><body>page</body></html>");
  void release();
  // Runs the main loop until the engine has nothing under way that can go on.
  void settle();
  // A bridge event as the page script sends it (through the navigation decision).
  void emit(const std::string& action, const std::vector<std::string>& args = {});
  // The web view reads the page (page_) again, as it does at each of the page's events:
  // what the browser's page queries answer from then on.
  void readPage();
  // The web view's list gets an entry for the page shown, and the browser reads it: what
  // the browser knows as its URL and title from then on.
  void showInList(const std::string& url, const std::string& title = "");
  // The trace from `from` on.
  std::vector<std::string> traceFrom(size_t from) const;
  // What a page query answers through its completion, asked by `ask` with it. The answer
  // must not come inside the call, nor may the call run the main loop (a block queued
  // before it must still be waiting); it must come once the loop has run. A default value,
  // and a failure, otherwise.
  template <typename Value>
  Value answerOf(const std::function<void(std::function<void(const Value&)>)>& ask) {
    std::vector<Value> answers;
    auto turned = std::make_shared<bool>(false);
    sdk::RunLoop::main().perform([turned] { *turned = true; }, {sdk::kCommonRunLoopModes});
    ask([&answers](const Value& value) { answers.push_back(value); });
    EXPECT_FALSE(*turned) << "the main loop ran inside the call";
    EXPECT_TRUE(answers.empty()) << "answered inside the call";
    settle();
    EXPECT_EQ(answers.size(), 1u) << "one answer, once the loop ran";
    return answers.size() == 1 ? answers[0] : Value();
  }

  std::vector<std::string> trace_;
  FakePage page_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk_test::TestURLProtocolTable> table_;
  std::shared_ptr<sdk_test::TestURLProtocolTable> heldTable_;
  std::shared_ptr<sdk::Thread> gate_;
  std::shared_ptr<zarvo::WebViewWithJS> browser_;
  std::shared_ptr<TraceNavigationDelegate> nav_;
  std::shared_ptr<TraceHandler> handler_;
  std::shared_ptr<TraceProgress> progress_;
  sdk_test::FakeWebEngine* engine_ = nullptr;
  std::string home_;
};

}  // namespace zarvo_test
