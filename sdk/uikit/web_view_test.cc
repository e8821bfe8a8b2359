#include "sdk/uikit/web_view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/tree.h"

namespace sdk {
namespace {

using sdk_test::FakeWebEngine;
using sdk_test::TestURLPage;
using sdk_test::TestURLProtocolTable;
using sdk_test::TestURLStep;
using sdk_test::waitForWebView;
using ::testing::ElementsAre;

constexpr char kMark[] = "TestMark";

int ViewsOfClass(View* root, const std::string& name) {
  int count = 0;
  for (View* v : sdk_test::findAll<View>(root)) count += name == v->className();
  return count;
}

// Writes down every delegate call.
class RecordingWebViewDelegate : public WebViewDelegate, public ScrollViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(WebView*, URLRequest& request, WebViewNavigationType type) override {
    log.push_back("should " + request.url().absoluteString() + " " + std::to_string(type));
    if (onShouldStart) return onShouldStart(request);
    return true;
  }
  void webViewDidStartLoad(WebView*) override { log.push_back("start"); }
  void webViewDidFinishLoad(WebView* webView) override {
    log.push_back("finish");
    if (onFinish) onFinish(webView);
  }
  void webViewDidFailLoadWithError(WebView*, const Error& error) override {
    log.push_back("fail " + error.domain() + " " + std::to_string(error.code()) + " " +
                  error.failingURL().absoluteString());
  }
  void scrollViewDidScroll(ScrollView* s) override { log.push_back("scroll " + StringFromCGPoint(s->contentOffset())); }

  std::vector<std::string> log;
  std::function<bool(URLRequest&)> onShouldStart;
  std::function<void(WebView*)> onFinish;
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeWebEngine::install();
    table_ = TestURLProtocolTable::create();
    URLProtocol::registerClass(table_->protocolClass());
    webView_ = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
    delegate_ = std::make_shared<RecordingWebViewDelegate>();
    webView_->setDelegate(delegate_);
    scene_.window()->addSubview(webView_);
    engine_ = FakeWebEngine::of(webView_.get());
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    ForgetFirstScreen();
    webView_->removeFromSuperview();
    webView_.reset();
    URLProtocol::unregisterClass(table_->protocolClass());
    FakeWebEngine::remove();
  }

  void load(const std::string& url) {
    webView_->loadRequest(URLRequest(URL::URLWithString(url)));
    ASSERT_TRUE(waitForWebView(webView_.get()));
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<TestURLProtocolTable> table_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<RecordingWebViewDelegate> delegate_;
  FakeWebEngine* engine_ = nullptr;
};

TEST_F(WebViewTest, DelegateCallsInOrder) {
  table_->add("http://a.test/", TestURLPage("<p>a</p>"));
  table_->add("http://a.test/moved", {TestURLStep::Redirect("http://a.test/")});
  table_->add("http://a.test/gone", {TestURLStep::Fail(kURLErrorCannotFindHost)});
  table_->add("http://a.test/slow", {TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  table_->add("http://a.test/file.zip", TestURLPage("PK", 200, {{"Content-Type", "application/zip"}}));
  table_->add("http://a.test/doc.pdf", TestURLPage("%PDF", 200, {{"Content-Type", "application/pdf"}}));
  table_->add("http://a.test/to-js", {TestURLStep::Redirect("javascript:alert(1)")});

  struct Case {
    std::string url;
    bool stop;  // the load is stopped once it has started
    std::vector<std::string> log;
  } cases[] = {
      {"http://a.test/", false, {"should http://a.test/ 5", "start", "finish"}},
      {"http://a.test/moved", false, {"should http://a.test/moved 5", "start", "should http://a.test/ 5", "finish"}},
      {"http://a.test/gone",
       false,
       {"should http://a.test/gone 5", "start", "fail NSURLErrorDomain -1003 http://a.test/gone"}},
      {"http://a.test/slow",
       true,
       {"should http://a.test/slow 5", "start", "fail NSURLErrorDomain -999 http://a.test/slow"}},
      {"http://a.test/file.zip",
       false,
       {"should http://a.test/file.zip 5", "start", "fail WebKitErrorDomain 102 http://a.test/file.zip"}},
      {"http://a.test/doc.pdf", false, {"should http://a.test/doc.pdf 5", "start", "finish"}},
      // The redirect's target is never offered to the page.
      {"http://a.test/to-js",
       false,
       {"should http://a.test/to-js 5", "start", "fail NSURLErrorDomain -1002 javascript:alert(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    delegate_->log.clear();
    webView_->loadRequest(URLRequest(URL::URLWithString(c.url)));
    EXPECT_TRUE(delegate_->log.empty()) << "delegate called inside loadRequest";
    EXPECT_TRUE(WebView::anyLoading()) << "loading from the moment it is asked";
    if (c.stop) {
      ASSERT_TRUE(sdk_test::RunMainLoopUntil(
          [&] { return engine_->response() && engine_->response()->url().absoluteString() == c.url; }));
      webView_->stopLoading();
      EXPECT_EQ(delegate_->log.size(), 2u) << "delegate called inside stopLoading";
      EXPECT_TRUE(WebView::anyLoading()) << "until the cancel is delivered";
    }
    // Between the engine's start and end the load is the engine's; the asked load never
    // reads as ended before one of them is delivered.
    ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] {
      EXPECT_TRUE(WebView::anyLoading() || delegate_->log.size() == c.log.size()) << delegate_->log.size();
      return !engine_->busy() && !WebView::anyLoading();
    }));
    EXPECT_EQ(delegate_->log, c.log);
    EXPECT_FALSE(webView_->isLoading());
  }
  // Only the PDF document holds the PDF view.
  load("http://a.test/");
  EXPECT_EQ(ViewsOfClass(webView_.get(), "UIWebPDFView"), 0);
  load("http://a.test/doc.pdf");
  EXPECT_EQ(ViewsOfClass(webView_.get(), "UIWebPDFView"), 1);
}

TEST_F(WebViewTest, ANewLoadCancelsTheRunningOne) {
  table_->add("http://a.test/slow", {TestURLStep::Response(200)});
  table_->add("http://a.test/", TestURLPage("a"));
  webView_->loadRequest(URLRequest(URL::URLWithString("http://a.test/slow")));
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return webView_->isLoading(); }));
  load("http://a.test/");
  EXPECT_THAT(delegate_->log, ElementsAre("should http://a.test/slow 5", "start", "should http://a.test/ 5",
                                          "fail NSURLErrorDomain -999 http://a.test/slow", "start", "finish"));
  EXPECT_EQ(webView_->request().url().absoluteString(), "http://a.test/");
}

// What keeps a web view loading is named with its address, as a launch's screenshot that
// gave up waiting reports it; a view that is not loading is not named.
TEST_F(WebViewTest, BusyViewsSayWhatTheyWaitFor) {
  table_->add("http://a.test/stalled", {TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  table_->add("http://a.test/", TestURLPage("a"));
  auto idle = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  EXPECT_TRUE(WebView::busyDescriptions().empty());
  webView_->loadRequest(URLRequest(URL::URLWithString("http://a.test/stalled")));
  EXPECT_THAT(WebView::busyDescriptions(),
              ElementsAre(::testing::AllOf(::testing::HasSubstr("in a window"),
                                           ::testing::HasSubstr("a load asked and not yet started or ended"),
                                           ::testing::HasSubstr("(http://a.test/stalled)"))));
  // Started and never answered further: the engine's own load holds it.
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return engine_->response() && delegate_->log.size() == 2; }));
  EXPECT_THAT(WebView::busyDescriptions(),
              ElementsAre(::testing::AllOf(::testing::HasSubstr("waits for the engine's load"),
                                           ::testing::Not(::testing::HasSubstr("a load asked")),
                                           ::testing::HasSubstr("(http://a.test/stalled)"))));
  load("http://a.test/");
  EXPECT_TRUE(WebView::busyDescriptions().empty());
}

// A load nothing on screen waits for (a list entry behind a page drawn natively) holds no
// screenshot: neither its time loading nor its end counts, until something asked behind it
// awaits it, or the view is asked for another load; it still loads and reports.
TEST_F(WebViewTest, AnUnseenLoadHoldsNothingUntilItIsAwaited) {
  table_->add("http://a.test/entry", {TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  table_->add("http://a.test/", TestURLPage("a"));
  webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/entry")));
  EXPECT_TRUE(webView_->isLoadUnseen());
  EXPECT_FALSE(WebView::anyLoading());
  EXPECT_TRUE(WebView::busyDescriptions().empty());
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return engine_->response() && delegate_->log.size() == 2; }));
  EXPECT_THAT(delegate_->log, ElementsAre("should http://a.test/entry 5", "start"));
  EXPECT_FALSE(WebView::anyLoading()) << "the engine's load of it holds nothing either";
  webView_->loadIsAwaited();
  EXPECT_TRUE(WebView::anyLoading()) << "awaited, it counts";

  // Ended unseen, the end is no load's end for the screen.
  delegate_->log.clear();
  webView_->stopLoading();
  ASSERT_TRUE(waitForWebView(webView_.get()));
  const double beforeUnseen = WebView::lastLoadEnded();
  sdk_test::advance(0.1);  // an end told now would stand later
  webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/")));
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !delegate_->log.empty() && delegate_->log.back() == "finish"; }));
  EXPECT_EQ(WebView::lastLoadEnded(), beforeUnseen);

  // Any other load of the view counts again.
  sdk_test::advance(0.1);
  webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/entry")));
  webView_->loadRequest(URLRequest(URL::URLWithString("http://a.test/")));
  EXPECT_FALSE(webView_->isLoadUnseen());
  EXPECT_TRUE(WebView::anyLoading());
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !WebView::anyLoading(); }));
  EXPECT_GT(WebView::lastLoadEnded(), beforeUnseen);
}

// While the launch's first screen is awaited, an unseen load waits for it (starting a
// page engine's processes would slow that screen): the view is loading it meanwhile and
// the engine has been asked nothing. What else is asked of the view first decides what
// becomes of it.
TEST_F(WebViewTest, AnUnseenLoadWaitsForTheFirstScreen) {
  table_->add("http://a.test/entry", TestURLPage("entry"));
  table_->add("http://a.test/", TestURLPage("a"));
  const std::vector<std::string> entryLoad = {"should http://a.test/entry 5", "start", "finish"};
  const std::vector<std::string> otherLoad = {"should http://a.test/ 5", "start", "finish"};
  std::shared_ptr<WebView> other;
  struct Case {
    const char* name;
    std::function<void(WebView&)> then;  // asked of the view while the load is held
    std::vector<std::string> beforeScreen;
    std::vector<std::string> afterScreen;
    bool unseen;  // whether the screen's waits still leave the view out at the end
  } cases[] = {
      {"nothing", [](WebView&) {}, {}, entryLoad, true},
      {"another load", [](WebView& v) { v.loadRequest(URLRequest(URL::URLWithString("http://a.test/"))); }, otherLoad,
       otherLoad, false},
      {"a stop", [](WebView& v) { v.stopLoading(); }, {}, {}, true},
      // The held load is the page the view reports: a reload sends it, not the page before.
      {"a reload", [](WebView& v) { v.reload(); }, entryLoad, entryLoad, false},
      {"something awaits it", [](WebView& v) { v.loadIsAwaited(); }, entryLoad, entryLoad, false},
      // The script is for the page asked before it: the load goes first.
      {"a script", [](WebView& v) { v.evaluateJavaScript("1"); }, entryLoad, entryLoad, true},
      // A load something waits for starts the engine's processes anyway: held loads go first.
      {"another view's load",
       [&other](WebView&) {
         other = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
         other->loadRequest(URLRequest(URL::URLWithString("http://a.test/")));
       },
       entryLoad, entryLoad, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetFirstScreen();
    load("http://a.test/");
    delegate_->log.clear();
    ExpectFirstScreen();
    webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/entry")));
    EXPECT_TRUE(webView_->isLoading());
    EXPECT_EQ(webView_->request().url().absoluteString(), "http://a.test/entry");
    EXPECT_FALSE(WebView::anyLoading());
    c.then(*webView_);
    ASSERT_TRUE(waitForWebView(webView_.get()));
    EXPECT_EQ(delegate_->log, c.beforeScreen);
    FirstScreenDrawn();
    ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !IsFirstScreenAwaited(); }));
    ASSERT_TRUE(waitForWebView(webView_.get()));
    EXPECT_EQ(delegate_->log, c.afterScreen);
    EXPECT_FALSE(webView_->isLoading());
    EXPECT_EQ(webView_->isLoadUnseen(), c.unseen);
    if (other) {
      ASSERT_TRUE(waitForWebView(other.get()));
    }
  }
}

// A launch that ends before its first screen drops the release of the loads it held: a
// view that holds one in a later launch still has it sent once that launch's screen is drawn.
TEST_F(WebViewTest, AnUnseenLoadHeldAfterALaunchThatEndedEarlyIsStillSent) {
  table_->add("http://a.test/entry", TestURLPage("entry"));
  table_->add("http://a.test/", TestURLPage("a"));
  load("http://a.test/");
  ExpectFirstScreen();
  webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/entry")));
  ForgetFirstScreen();
  delegate_->log.clear();
  ExpectFirstScreen();
  webView_->loadUnseenRequest(URLRequest(URL::URLWithString("http://a.test/entry")));
  EXPECT_TRUE(delegate_->log.empty());
  FirstScreenDrawn();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !IsFirstScreenAwaited(); }));
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_EQ(delegate_->log, (std::vector<std::string>{"should http://a.test/entry 5", "start", "finish"}));
  EXPECT_FALSE(webView_->isLoading());
}

TEST_F(WebViewTest, RefusedNavigationsLoadNothing) {
  table_->add("http://a.test/", TestURLPage("a"));
  table_->add("http://a.test/moved", {TestURLStep::Redirect("http://b.test/")});
  delegate_->onShouldStart = [](URLRequest& r) { return r.url().host() != "b.test"; };
  load("http://b.test/");
  EXPECT_THAT(delegate_->log, ElementsAre("should http://b.test/ 5"));
  EXPECT_FALSE(WebView::anyLoading()) << "a refused load is no load";
  delegate_->log.clear();
  load("http://a.test/moved");
  EXPECT_THAT(delegate_->log, ElementsAre("should http://a.test/moved 5", "start", "should http://b.test/ 5",
                                          "fail WebKitErrorDomain 102 http://b.test/"));
  EXPECT_TRUE(table_->loadsOf("http://b.test/").empty());
}

TEST_F(WebViewTest, PropertiesSetInShouldStartReachTheProtocolAndTheRedirect) {
  table_->add("http://a.test/moved", {TestURLStep::Redirect("/final")});
  table_->add("http://a.test/final", TestURLPage("done"));
  std::vector<Value> seen;
  delegate_->onShouldStart = [&](URLRequest& r) {
    seen.push_back(URLProtocol::propertyForKey(kMark, r));
    if (seen.size() == 1) URLProtocol::setProperty(Value(int64_t(7)), kMark, r);
    return true;
  };
  load("http://a.test/moved");
  // The redirected request comes to should-start with the property the protocol copied.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].isNull());
  EXPECT_EQ(seen[1].integerValue(), 7);
  ASSERT_EQ(table_->loadsOf("http://a.test/moved").size(), 1u);
  EXPECT_EQ(URLProtocol::propertyForKey(kMark, table_->loadsOf("http://a.test/moved")[0].request).integerValue(), 7);
  ASSERT_EQ(table_->loadsOf("http://a.test/final").size(), 1u);
  const URLRequest final = table_->loadsOf("http://a.test/final")[0].request;
  EXPECT_EQ(URLProtocol::propertyForKey(kMark, final).integerValue(), 7);
  EXPECT_EQ(final.mainDocumentURL().absoluteString(), "http://a.test/final");
  EXPECT_EQ(engine_->receivedBytes(), "done");
}

TEST_F(WebViewTest, PageLoadsCarryTheMainDocumentURL) {
  table_->add("http://a.test/", TestURLPage("<img src=i.png>"));
  table_->add("http://cdn.test/i.png", TestURLPage("PNG", 200, {{"Content-Type", "image/png"}}));
  table_->add("http://ads.test/frame", TestURLPage("<p>ad</p>"));
  load("http://a.test/");
  auto image = engine_->loadResource(URL::URLWithString("http://cdn.test/i.png"));
  delegate_->log.clear();
  engine_->loadFrame(URL::URLWithString("http://ads.test/frame"));
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_TRUE(image->done);
  EXPECT_EQ(image->body, "PNG");
  EXPECT_EQ(table_->loadsOf("http://cdn.test/i.png").at(0).request.mainDocumentURL().absoluteString(),
            "http://a.test/");
  EXPECT_EQ(table_->loadsOf("http://ads.test/frame").at(0).request.mainDocumentURL().absoluteString(),
            "http://a.test/");
  EXPECT_EQ(table_->loadsOf("http://a.test/").at(0).request.mainDocumentURL().absoluteString(), "http://a.test/");
  // A frame is asked and reported, and stays out of the history and the document.
  EXPECT_THAT(delegate_->log, ElementsAre("should http://ads.test/frame 5", "start", "finish"));
  EXPECT_EQ(engine_->receivedBytes(), "<img src=i.png>");
  EXPECT_FALSE(webView_->canGoBack());
}

TEST_F(WebViewTest, BridgeRequestsAreOfferedToShouldStart) {
  table_->add("http://a.test/p/", TestURLPage("<p>a</p>"));
  load("http://a.test/p/");
  engine_->setBridgePath("/0123456789abcdef0123456789abcdef01234567");
  delegate_->log.clear();
  delegate_->onShouldStart = [](URLRequest&) { return false; };
  engine_->emitBridge("evt-click", {"a,b", "http://x.test/?q=1&r=ü"});
  engine_->emitBridge("evt-load");
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_THAT(delegate_->log,
              ElementsAre("should http://a.test/0123456789abcdef0123456789abcdef01234567?action=evt-click&args=a%2Cb,"
                          "http%3A%2F%2Fx.test%2F%3Fq%3D1%26r%3D%C3%BC 5",
                          "should http://a.test/0123456789abcdef0123456789abcdef01234567?action=evt-load 5"));
  EXPECT_EQ(table_->loads().size(), 1u);
}

TEST_F(WebViewTest, ScriptsAnswerLaterInOrder) {
  engine_->setScriptHandler([](const std::string& script) -> std::optional<std::string> {
    if (script == "document.title") return "Title";
    if (script == "1+1") return "2";
    return std::nullopt;
  });
  std::vector<std::string> answers;
  for (const char* script : {"document.title", "1+1", "undefined", "throw 1"})
    webView_->evaluateJavaScript(script, [&answers, script](const std::string& answer) {
      answers.push_back(std::string(script) + "=" + answer);
    });
  webView_->evaluateJavaScript("window.x = 1");  // no completion: runs all the same
  EXPECT_TRUE(answers.empty()) << "answered inside the call";
  RunLoop::main().runUntilIdle();
  EXPECT_THAT(answers, ElementsAre("document.title=Title", "1+1=2", "undefined=", "throw 1="));
  EXPECT_THAT(engine_->evaluatedScripts(),
              ElementsAre("document.title", "1+1", "undefined", "throw 1", "window.x = 1"));

  // A view gone before the page answers gets no answer.
  bool called = false;
  auto gone = std::make_shared<WebView>(CGRectMake(0, 0, 10, 10));
  gone->evaluateJavaScript("1+1", [&called](const std::string&) { called = true; });
  gone.reset();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(called);
  // With no engine at all the answer is "", still later.
  FakeWebEngine::remove();
  auto bare = std::make_shared<WebView>(CGRectMake(0, 0, 10, 10));
  std::optional<std::string> bareAnswer;
  bare->evaluateJavaScript("1+1", [&bareAnswer](const std::string& answer) { bareAnswer = answer; });
  EXPECT_FALSE(bareAnswer);
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(bareAnswer, "");
}

TEST_F(WebViewTest, PageFactsAreThePagesAsOfEachDelegateCall) {
  table_->add("http://a.test/", TestURLPage("<p>a</p>"));
  std::string title = "before";
  engine_->setScriptHandler([&title](const std::string& script) -> std::optional<std::string> {
    if (script == "document.title") return title;
    return std::nullopt;
  });
  webView_->setPageFactScripts({"document.title", "undefined"});
  std::vector<std::string> seen;
  int evaluations = engine_->evaluations();
  delegate_->onShouldStart = [&](URLRequest&) {
    seen.push_back("should " + webView_->pageFact("document.title"));
    return true;
  };
  delegate_->onFinish = [&](WebView* view) { seen.push_back("finish " + view->pageFact("document.title")); };
  webView_->loadRequest(URLRequest(URL::URLWithString("http://a.test/")));
  ASSERT_TRUE(waitForWebView(webView_.get()));
  title = "after";
  engine_->emitBridge("evt-load");
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_THAT(seen, ElementsAre("should before", "finish before", "should after"));
  // All the facts are read in one evaluation of the page before each delegate call.
  std::vector<std::string> calls;
  for (const std::string& call : delegate_->log)
    if (call.rfind("scroll", 0) != 0) calls.push_back(call);
  EXPECT_EQ(engine_->evaluations() - evaluations, int(calls.size())) << ::testing::PrintToString(calls);
  // Read at once, from what was kept: the page is not asked.
  size_t asked = engine_->evaluatedScripts().size();
  title = "unseen";
  EXPECT_EQ(webView_->pageFact("document.title"), "after");
  EXPECT_EQ(webView_->pageFact("undefined"), "");
  EXPECT_EQ(webView_->pageFact("not a fact"), "");
  EXPECT_EQ(engine_->evaluatedScripts().size(), asked);
}

// Bridge requests the page makes one after the other while it is busy: each delegate call
// waits for the page once, not once per call queued before it, and still sees what the
// calls before it sent the page.
TEST_F(WebViewTest, CallsQueuedBehindOthersHaveTheirFactsReadAtOnce) {
  table_->add("http://a.test/", TestURLPage("<p>a</p>"));
  load("http://a.test/");
  std::string title = "one";
  std::vector<std::string> order;
  engine_->setScriptHandler([&](const std::string& script) -> std::optional<std::string> {
    if (script == "document.title") order.push_back("read " + title);
    if (script == "document.title = 'two'") title = "two";
    return script == "document.title" ? std::optional<std::string>(title) : std::nullopt;
  });
  webView_->setPageFactScripts({"document.title"});
  auto action = [](const URLRequest& request) {
    std::string url = request.url().absoluteString();
    return url.substr(url.find("action=") + 7);
  };
  delegate_->onShouldStart = [&](URLRequest& request) {
    order.push_back("should " + action(request) + " " + webView_->pageFact("document.title"));
    return false;
  };
  for (const char* bridge : {"a", "b", "c"}) engine_->emitBridge(bridge);
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_THAT(order, ElementsAre("read one", "read one", "read one", "should a one", "should b one", "should c one"));

  // The first call changes the page: the facts read for the others before that are read
  // again, each in its turn.
  order.clear();
  delegate_->onShouldStart = [&](URLRequest& request) {
    order.push_back("should " + action(request) + " " + webView_->pageFact("document.title"));
    if (action(request) == "a") webView_->evaluateJavaScript("document.title = 'two'");
    return false;
  };
  for (const char* bridge : {"a", "b", "c"}) engine_->emitBridge(bridge);
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_THAT(order, ElementsAre("read one", "read one", "read one", "should a one", "read two", "should b two",
                                 "read two", "should c two"));
}

TEST_F(WebViewTest, WaitingForThePageInsideADelegateCallFailsTheTest) {
  table_->add("http://a.test/", TestURLPage("<p>a</p>"));
  // Running the loop to wait for the page there fails.
  delegate_->onFinish = [](WebView* view) {
    view->evaluateJavaScript("1+1");
    RunLoop::main().runUntilIdle();
  };
  EXPECT_NONFATAL_FAILURE(load("http://a.test/"), "the main loop ran inside a web view delegate call");
}

TEST_F(WebViewTest, BackForwardStateRoundTrip) {
  for (const char* page : {"http://a.test/1", "http://a.test/2", "http://a.test/3"})
    table_->add(page, TestURLPage(page));
  load("http://a.test/1");
  engine_->setTitle("One");
  load("http://a.test/2");
  load("http://a.test/3");
  webView_->goBack();
  ASSERT_TRUE(waitForWebView(webView_.get()));
  EXPECT_TRUE(webView_->canGoBack());
  EXPECT_TRUE(webView_->canGoForward());
  Value state = webView_->backForwardState();
  EXPECT_EQ(state["current"].integerValue(), 1);
  EXPECT_EQ(state["capacity"].integerValue(), kWebViewBackForwardCapacity);
  ASSERT_EQ(state["entries"].size(), 3u);
  EXPECT_EQ(state["entries"][0][""].string(), "http://a.test/1");
  EXPECT_EQ(state["entries"][0]["title"].string(), "One");
  EXPECT_EQ(state["entries"][2][""].string(), "http://a.test/3");

  // A new view given the state loads only the current entry, and the others when reached.
  auto other = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto otherDelegate = std::make_shared<RecordingWebViewDelegate>();
  other->setDelegate(otherDelegate);
  size_t loadsBefore = table_->loads().size();
  other->setBackForwardState(state);
  ASSERT_TRUE(waitForWebView(other.get()));
  EXPECT_THAT(otherDelegate->log, ElementsAre("should http://a.test/2 2", "start", "finish"));
  EXPECT_EQ(table_->loads().size(), loadsBefore + 1);
  EXPECT_EQ(other->backForwardState(), state);
  other->goForward();
  ASSERT_TRUE(waitForWebView(other.get()));
  EXPECT_EQ(other->request().url().absoluteString(), "http://a.test/3");
  EXPECT_FALSE(other->canGoForward());

  // A new load drops the entries ahead; a script's push adds one without loading.
  load("http://a.test/1");
  state = webView_->backForwardState();
  ASSERT_EQ(state["entries"].size(), 3u);
  EXPECT_EQ(state["entries"][2][""].string(), "http://a.test/1");
  engine_->pushHistoryEntry(URL::URLWithString("http://a.test/1#x"), "X");
  EXPECT_EQ(webView_->backForwardState()["current"].integerValue(), 3);
  // A state that is not a list changes nothing.
  other->setBackForwardState(Value("junk"));
  EXPECT_FALSE(other->isLoading());
}

TEST_F(WebViewTest, ScrollReportsAndInsets) {
  auto scrollDelegate = delegate_;
  webView_->scrollView()->setDelegate(scrollDelegate);
  int pinned = 0;
  webView_->scrollView()->addObserver(this, "contentOffsetPinned", [&] { pinned++; });
  webView_->scrollView()->setContentInset({64, 0, 44, 0});
  webView_->layoutIfNeeded();
  EXPECT_EQ(StringFromCGRect(engine_->pageFrame()), "{{0, 64}, {320, 372}}");
  int layouts = engine_->layouts();

  // The page reports a scroll: the offset is the page's less the top inset, did-scroll fires.
  engine_->reportScroll({0, 100}, {320, 2000});
  EXPECT_THAT(delegate_->log, ElementsAre("scroll {0, 36}"));
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(StringFromCGSize(webView_->scrollView()->contentSize()), "{320, 2000}");
  EXPECT_EQ(webView_->scrollView()->subviews().at(0), webView_->contentView());
  EXPECT_EQ(std::string(webView_->contentView()->className()), "UIWebBrowserView");
  // The same size again moves nothing and pins nothing; a reported scroll is not echoed.
  engine_->reportScroll({0, 100}, {320, 2000});
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(StringFromCGPoint(engine_->pageScrolledTo()), "{0, 0}");

  // An offset set on the scroll view scrolls the page.
  webView_->scrollView()->setContentOffset({0, 500});
  EXPECT_EQ(StringFromCGPoint(engine_->pageScrolledTo()), "{0, 564}");

  // Insets through the base class's setter: no new layout of the page.
  webView_->scrollView()->ScrollView::setContentInset({0, 0, 0, 0});
  EXPECT_EQ(engine_->layouts(), layouts);
  // A new frame lays the page out again, with the insets of now.
  webView_->setFrame(CGRectMake(0, 0, 320, 400));
  webView_->layoutIfNeeded();
  EXPECT_EQ(engine_->layouts(), layouts + 1);
  EXPECT_EQ(StringFromCGRect(engine_->pageFrame()), "{{0, 0}, {320, 400}}");

  // Zoom goes both ways.
  engine_->reportScroll({0, 0}, {640, 4000}, 2);
  EXPECT_DOUBLE_EQ(webView_->scrollView()->zoomScale(), 2);
  EXPECT_EQ(StringFromCGSize(webView_->contentView()->frame().size), "{640, 4000}");
  webView_->scrollView()->setMaximumZoomScale(4);
  webView_->scrollView()->setZoomScale(3);
  EXPECT_DOUBLE_EQ(engine_->pageZoom(), 3);
  webView_->scrollView()->removeObserver(this, "contentOffsetPinned");
}

TEST_F(WebViewTest, SnapshotsDrawThePage) {
  EXPECT_EQ(webView_->snapshot(), nullptr);
  // The page's picture: red above, blue below.
  GraphicsBeginImageContextWithOptions({320, 480}, true, 1);
  CGContextRef context = GraphicsGetCurrentContext();
  auto fill = [&](const Color& color, CGRect rect) {
    CGColorRef cg = color.createCGColor();
    CGContextSetFillColorWithColor(context, cg);
    CGColorRelease(cg);
    CGContextFillRect(context, rect);
  };
  fill(Color(1, 0, 0, 1), CGRectMake(0, 0, 320, 240));
  fill(Color(0, 0, 1, 1), CGRectMake(0, 240, 320, 240));
  engine_->setPicture(GraphicsGetImageFromCurrentImageContext());
  GraphicsEndImageContext();
  ASSERT_NE(webView_->snapshot(), nullptr);

  // Captured under a top inset, scrolled: the picture is the visible part, below the inset.
  webView_->scrollView()->setContentInset({40, 0, 0, 0});
  engine_->reportScroll({0, 300}, {320, 3000});
  std::shared_ptr<Image> capture = sdk_test::renderImage(webView_.get());
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(sdk_test::pixelAt(capture.get(), 10, 20), 0u);
  EXPECT_EQ(sdk_test::pixelAt(capture.get(), 10, 50), 0xFFFF0000u);
  EXPECT_EQ(sdk_test::pixelAt(capture.get(), 10, 300), 0xFF0000FFu);
}

}  // namespace
}  // namespace sdk
