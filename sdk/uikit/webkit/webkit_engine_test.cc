// The web view over WebKit, end to end: one program, real time, one X server (its own
// Xvfb when no display is set) and one WebKit context for every test. Pages live on a
// loopback origin whose listening socket must never see a connection: every request has
// to come through the proxy bridge to the test protocol, which serves them.
#include "sdk/uikit/webkit/webkit_engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"
#include "sdk/uikit/gtk/testing/web_processes.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/webkit/proxy_bridge.h"

namespace sdk {
namespace {

using sdk_test::RunMainLoopUntil;
using sdk_test::TestURLPage;
using sdk_test::TestURLProtocolTable;
using sdk_test::TestURLStep;
using ::testing::ElementsAre;

constexpr char kMark[] = "TestMark";
constexpr char kBridgeToken[] = "/0123456789abcdef0123456789abcdef01234567";

// A listening socket standing for the pages' origin; nothing may ever connect to it.
class Origin {
 public:
  Origin() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 16);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  ~Origin() { close(fd_); }
  const std::string& url() const { return url_; }
  // Connections that arrived (and are taken off the queue).
  int connections() {
    int n = 0;
    for (int fd; (fd = accept(fd_, nullptr, nullptr)) >= 0; n++) close(fd);
    return n;
  }

 private:
  int fd_;
  std::string url_;
};

class Recorder : public WebViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(WebView*, URLRequest& request, WebViewNavigationType type) override {
    std::string url = request.url().absoluteString();
    log.push_back("should " + url + " " + std::to_string(type));
    if (url.find(kBridgeToken) != std::string::npos) {
      bridged.push_back(url);
      return false;
    }
    URLProtocol::setProperty(Value(int64_t(7)), kMark, request);
    return !refuse;
  }
  void webViewDidStartLoad(WebView*) override { log.push_back("start"); }
  void webViewDidFinishLoad(WebView*) override {
    log.push_back("finish");
    ended++;
  }
  void webViewDidFailLoadWithError(WebView*, const Error& error) override {
    log.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
    if (onFail) onFail(error);
    ended++;
  }
  std::function<void(const Error&)> onFail;
  bool refuse = false;  // every navigation is refused
  std::vector<std::string> log;
  std::vector<std::string> bridged;
  int ended = 0;
};

class WebKitEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    Clock::useRealTime();
    // The user's languages, which WebKit takes when it starts.
    Locale::setPreferredLanguages({"nb-NO", "en"});
    std::string error;
    installed_ = WebKitEngine::install({"own-page"}, &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }
  static void TearDownTestSuite() { Locale::reset(); }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    table_ = TestURLProtocolTable::create();
    URLProtocol::registerClass(table_->protocolClass());
    webView_ = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
    recorder_ = std::make_shared<Recorder>();
    webView_->setDelegate(recorder_);
    webView_->layoutIfNeeded();
  }
  void TearDown() override {
    webView_.reset();
    WebKitEngine::resetWebProcessStartForTesting();
    URLProtocol::unregisterClass(table_->protocolClass());
    EXPECT_EQ(origin_.connections(), 0) << "WebKit went past the bridge";
  }

  std::string url(const std::string& path) const { return origin_.url() + path; }

  // Loads the path and waits for its end; the delegate's log of it.
  std::vector<std::string> load(const std::string& path) {
    recorder_->log.clear();
    int ended = recorder_->ended;
    webView_->loadRequest(URLRequest(URL::URLWithString(url(path))));
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended; }, sdk_test::kWebKitWaitSeconds)) << path;
    return recorder_->log;
  }

  // Goes back and waits for the end; the delegate's log of it.
  std::vector<std::string> goBack() {
    recorder_->log.clear();
    int ended = recorder_->ended;
    webView_->goBack();
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended; }, sdk_test::kWebKitWaitSeconds));
    return recorder_->log;
  }

  static bool installed_;
  Origin origin_;
  std::shared_ptr<TestURLProtocolTable> table_;
  std::shared_ptr<WebView> webView_;
  std::shared_ptr<Recorder> recorder_;
};
bool WebKitEngineTest::installed_ = false;

TEST_F(WebKitEngineTest, EveryRequestOfAPageGoesThroughTheLoadingSystem) {
  const std::string page =
      "<html><head><title>t</title></head><body style='background:#c00'>"
      "<img src='/img.svg' onload='done()'><iframe src='/frame.html' onload='done()'></iframe><script>"
      "var left = 4; function done() { if (--left == 0) document.title = 'done'; }"
      "fetch('/fetch.txt').then(r => r.text()).then(done);"
      "var x = new XMLHttpRequest(); x.onload = done; x.open('GET', '/xhr.txt'); x.send();"
      "</script></body></html>";
  table_->add(url("/"), TestURLPage(page, 200, {{"Content-Type", "text/html"}}));
  table_->add(url("/moved"), {TestURLStep::Redirect("/")});
  table_->add(url("/img.svg"), TestURLPage("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", 200,
                                           {{"Content-Type", "image/svg+xml"}}));
  table_->add(url("/frame.html"), TestURLPage("<p>frame</p>", 200, {{"Content-Type", "text/html"}}));
  table_->add(url("/fetch.txt"), TestURLPage("fetched", 200, {{"Content-Type", "text/plain"}}));
  table_->add(url("/xhr.txt"), TestURLPage("xhr", 200, {{"Content-Type", "text/plain"}}));

  std::vector<std::string> log = load("/moved");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "should " + url("/moved") + " 5");
  EXPECT_EQ(log.back(), "finish");
  EXPECT_NE(std::find(log.begin(), log.end(), "should " + url("/") + " 5"), log.end()) << ::testing::PrintToString(log);
  EXPECT_TRUE(RunMainLoopUntil([&] { return sdk_test::evaluateAndWait(webView_.get(), "document.title") == "done"; },
                               sdk_test::kWebKitWaitSeconds));

  // Documents carry what should-start put on them (the redirect's target by the protocol's
  // copy); the other requests name their main document.
  for (const char* document : {"/moved", "/", "/frame.html"}) {
    auto loads = table_->loadsOf(url(document));
    ASSERT_FALSE(loads.empty()) << document;
    EXPECT_EQ(URLProtocol::propertyForKey(kMark, loads[0].request).integerValue(), 7)
        << document << ", the first of " << loads.size() << " loads";
  }
  for (const char* resource : {"/img.svg", "/fetch.txt", "/xhr.txt"}) {
    auto loads = table_->loadsOf(url(resource));
    ASSERT_EQ(loads.size(), 1u) << resource;
    EXPECT_EQ(loads[0].request.mainDocumentURL().absoluteString(), url("/")) << resource;
    EXPECT_FALSE(loads[0].request.valueForHTTPHeaderField(ProxyBridge::kPageField)) << resource;
  }

  // A bridge request is offered to should-start and, refused, goes nowhere.
  webView_->evaluateJavaScript(std::string("location.href = '") + kBridgeToken + "?action=evt-load'");
  ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder_->bridged.empty(); }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(recorder_->bridged[0], url(kBridgeToken) + "?action=evt-load");
  for (const auto& load : table_->loads())
    EXPECT_EQ(load.request.url().absoluteString().find(kBridgeToken), std::string::npos);

  // Evaluation answers come later, in the order asked.
  struct {
    const char* script;
    const char* answer;
  } scripts[] = {{"1 + 1", "2"}, {"'a' + 'b'", "ab"}, {"null", ""}, {"undefined", ""}, {"throw new Error('x')", ""}};
  std::vector<std::string> answers, expected;
  for (auto& s : scripts) {
    webView_->evaluateJavaScript(s.script, [&answers, s](const std::string& answer) {
      answers.push_back(std::string(s.script) + "=" + answer);
    });
    expected.push_back(std::string(s.script) + "=" + s.answer);
  }
  EXPECT_TRUE(answers.empty()) << "answered inside the call";
  ASSERT_TRUE(RunMainLoopUntil([&] { return answers.size() == expected.size(); }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(answers, expected);

  // The page's picture: the last one made, read at once; a new one is made once asked,
  // and the content view is drawn again with it. The body is red, not blank.
  ASSERT_TRUE(RunMainLoopUntil(
      [&] {
        std::shared_ptr<Image> picture = webView_->snapshot();
        return picture && sdk_test::pixelAt(picture.get(), 300, 400) == 0xFFCC0000u;
      },
      20));
}

TEST_F(WebKitEngineTest, DelegateCallsReadPageFactsAndNeverWait) {
  table_->add(url("/a"), TestURLPage("<title>A</title>", 200, {{"Content-Type", "text/html"}}));
  table_->add(url("/b"), TestURLPage("<title>B</title>", 200, {{"Content-Type", "text/html"}}));
  webView_->setPageFactScripts({"document.title", "document.location.pathname"});
  struct Reader : Recorder {
    void webViewDidFinishLoad(WebView* webView) override {
      Recorder::webViewDidFinishLoad(webView);
      facts.push_back(webView->pageFact("document.location.pathname") + " " + webView->pageFact("document.title"));
      // A script asked here answers on a later turn: the call neither waits for the answer
      // (none has come when it returns) nor runs the loop (a block queued before it is
      // still waiting after it).
      auto turned = std::make_shared<bool>(false);
      RunLoop::main().perform([turned] { *turned = true; }, {kCommonRunLoopModes});
      const size_t answered = laterAnswers.size();
      webView->evaluateJavaScript("1 + 1", [this](const std::string& answer) { laterAnswers.push_back(answer); });
      answeredInside = answeredInside || laterAnswers.size() != answered;
      nested = nested || *turned;
    }
    std::vector<std::string> facts, laterAnswers;
    bool answeredInside = false;
    bool nested = false;
  };
  auto reader = std::make_shared<Reader>();
  recorder_ = reader;
  webView_->setDelegate(reader);
  load("/a");
  load("/b");
  EXPECT_THAT(reader->facts, ElementsAre("/a A", "/b B"));
  EXPECT_TRUE(RunMainLoopUntil([&] { return reader->laterAnswers.size() == 2; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_THAT(reader->laterAnswers, ElementsAre("2", "2"));
  EXPECT_FALSE(reader->nested) << "the main loop ran inside the call";
  EXPECT_FALSE(reader->answeredInside) << "the call waited for the script's answer";

  // Read in one evaluation, each fact answers as it would alone: "" for null, undefined and
  // its own exception, which leaves the others be; text of any other value.
  std::vector<std::string> facts = {"document.title",
                                    "null",
                                    "undefined",
                                    "nothing.here()",
                                    "[1, 'a,b']",
                                    "({})",
                                    "1 / 4",
                                    "'\u00e9\\n' + \"'\"",
                                    "document.title + document.location.pathname"};
  webView_->setPageFactScripts(facts);
  bool read = false;
  webView_->updatePageFacts([&read] { read = true; });
  ASSERT_TRUE(RunMainLoopUntil([&] { return read; }, sdk_test::kWebKitWaitSeconds));
  for (const std::string& fact : facts)
    EXPECT_EQ(webView_->pageFact(fact), sdk_test::evaluateAndWait(webView_.get(), fact)) << fact;
  EXPECT_EQ(webView_->pageFact("nothing.here()"), "");
  EXPECT_EQ(webView_->pageFact("[1, 'a,b']"), "1,a,b");
  EXPECT_EQ(webView_->pageFact("document.title + document.location.pathname"), "B/b");
}

TEST_F(WebKitEngineTest, FailuresAndUnshowableDocuments) {
  table_->add(url("/gone"), {TestURLStep::Fail(kURLErrorCannotFindHost)});
  table_->add(url("/file.zip"), TestURLPage("PK", 200, {{"Content-Type", "application/zip"}}));
  EXPECT_THAT(load("/gone"), ElementsAre("should " + url("/gone") + " 5", "start", "fail NSURLErrorDomain -1003"));
  EXPECT_THAT(load("/file.zip"),
              ElementsAre("should " + url("/file.zip") + " 5", "start", "fail WebKitErrorDomain 102"));
}

// An address longer than the bridge loads fails as too long (not as a bad address, which
// it is not), with a description that names its length, never as an empty page that
// finished; the page's next load is unharmed.
TEST_F(WebKitEngineTest, AnAddressTooLongToLoadFailsNamingItsLength) {
  std::string path = "/long?q=" + std::string(70 * 1024, 'a');
  std::string address = url(path);
  table_->add(address, TestURLPage("<p>never</p>", 200, {{"Content-Type", "text/html"}}));
  std::optional<Error> failure;
  recorder_->onFail = [&](const Error& error) { failure = error; };
  // The address itself would bury the log of a failure.
  std::vector<std::string> log = load(path);
  for (std::string& line : log)
    if (size_t at = line.find(address); at != std::string::npos) line.replace(at, address.size(), "<long>");
  EXPECT_THAT(
      log, ElementsAre("should <long> 5", "start",
                       "fail " + std::string(kWebKitErrorDomain) + " " + std::to_string(kWebKitErrorAddressTooLong)));
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->localizedDescription().find(std::to_string(address.size()) + " bytes"), std::string::npos)
      << failure->localizedDescription();
  EXPECT_TRUE(failure->failingURL().absoluteString() == address) << "the failure names the address";
  EXPECT_TRUE(table_->loadsOf(address).empty()) << "the address was not loaded";

  table_->add(url("/short"), TestURLPage("<title>S</title>", 200, {{"Content-Type", "text/html"}}));
  EXPECT_THAT(load("/short"), ElementsAre("should " + url("/short") + " 5", "start", "finish"));
}

// WebKit refuses some ports by itself (9, the discard port), showing an empty document
// without a word. An http address there fails as a connection that could not be made, the
// document still the one asked for; an address of our own schemes, which makes no
// connection, is shown whatever its port.
TEST_F(WebKitEngineTest, PortsWebKitRefusesByItself) {
  auto loadAddress = [&](const std::string& address) {
    recorder_->log.clear();
    int ended = recorder_->ended;
    webView_->loadRequest(URLRequest(URL::URLWithString(address)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended && !webView_->isLoading(); },
                                 sdk_test::kWebKitWaitSeconds));
    // Nothing more follows (the end of the empty document WebKit showed instead).
    RunMainLoopUntil([] { return false; }, 0.3);
    return recorder_->log;
  };
  table_->add(url("/gone"), {TestURLStep::Fail(kURLErrorCannotFindHost)});
  table_->add(url("/first"), TestURLPage("<title>F</title>first", 200, {{"Content-Type", "text/html"}}));
  load("/first");
  const std::string refused = "http://127.0.0.1:9/";
  EXPECT_THAT(loadAddress(refused), ElementsAre("should " + refused + " 5", "start", "fail NSURLErrorDomain -1004"));
  EXPECT_EQ(webView_->request().url().absoluteString(), refused);
  EXPECT_TRUE(table_->loadsOf(refused).empty());

  // A page of the embedder's own scheme goes through the URL loading system too.
  const std::string errorPage = "own-page://127.0.0.1:9/";
  table_->add(errorPage, TestURLPage("<title>E</title>failed", 200, {{"Content-Type", "text/html"}}));
  EXPECT_THAT(loadAddress(errorPage), ElementsAre("should " + errorPage + " 5", "start", "finish"));
  EXPECT_EQ(webView_->request().url().absoluteString(), errorPage);
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "document.title + ' ' + document.body.textContent"), "E failed");
  auto loads = table_->loadsOf(errorPage);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(URLProtocol::propertyForKey(kMark, loads[0].request).integerValue(), 7) << "not the request allowed";
  // The empty documents WebKit showed in their place are no pages of the list: back goes to
  // the page before them.
  Value state = webView_->backForwardState();
  ASSERT_EQ(state["entries"].size(), 2u) << state["entries"].size();
  EXPECT_EQ(state["entries"][0][""].string(), url("/first"));
  EXPECT_EQ(state["entries"][1][""].string(), errorPage);
  EXPECT_EQ(state["current"].integerValue(), 1);
  ASSERT_TRUE(webView_->canGoBack());
  EXPECT_EQ(goBack().front(), "should " + url("/first") + " 2");
  EXPECT_FALSE(webView_->canGoBack());
  EXPECT_TRUE(webView_->canGoForward());

  // Stopped while it is being read: the load ends as cancelled, and the next one is told.
  table_->add(errorPage, {TestURLStep::Response(200, {{"Content-Type", "text/html"}})});
  recorder_->log.clear();
  webView_->loadRequest(URLRequest(URL::URLWithString(errorPage)));
  ASSERT_TRUE(RunMainLoopUntil([&] { return table_->loadsOf(errorPage).size() == 2; }, sdk_test::kWebKitWaitSeconds));
  RunMainLoopUntil([] { return false; }, 0.3);
  webView_->stopLoading();
  ASSERT_TRUE(RunMainLoopUntil(
      [&] { return !webView_->isLoading() && recorder_->ended > 0 && recorder_->log.back().rfind("fail", 0) == 0; },
      20));
  EXPECT_THAT(recorder_->log, ElementsAre("should " + errorPage + " 5", "start", "fail NSURLErrorDomain -999"));
  // Its read ends with it, instead of waiting on a server that sends nothing more.
  EXPECT_TRUE(RunMainLoopUntil([&] { return table_->loadsOf(errorPage)[1].stops == 1; }, sdk_test::kWebKitWaitSeconds))
      << "the stopped document is still being read";
  EXPECT_THAT(load("/gone"), ElementsAre("should " + url("/gone") + " 5", "start", "fail NSURLErrorDomain -1003"));

  // A list given back (a restored tab) whose current entry WebKit refuses keeps its entries.
  auto restored = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto restoredRecorder = std::make_shared<Recorder>();
  restored->setDelegate(restoredRecorder);
  Value given = Value::emptyDictionary();
  Value givenEntries = Value::emptyArray();
  for (const std::string& address : {url("/first"), refused}) {
    Value entry = Value::emptyDictionary();
    entry.set("", Value(address));
    givenEntries.append(std::move(entry));
  }
  given.set("current", Value(int64_t(1)));
  given.set("entries", std::move(givenEntries));
  restored->setBackForwardState(given);
  ASSERT_TRUE(RunMainLoopUntil([&] { return restoredRecorder->ended > 0 && !restored->isLoading(); },
                               sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(restoredRecorder->log.back(), "fail NSURLErrorDomain -1004");
  Value kept = restored->backForwardState();
  ASSERT_EQ(kept["entries"].size(), 2u);
  EXPECT_EQ(kept["entries"][1][""].string(), refused);
  EXPECT_EQ(kept["current"].integerValue(), 1);
  EXPECT_TRUE(restored->canGoBack());
}

TEST_F(WebKitEngineTest, BackForwardState) {
  for (const char* path : {"/1", "/2"})
    table_->add(url(path),
                TestURLPage(std::string("<title>") + path + "</title>", 200, {{"Content-Type", "text/html"}}));
  load("/1");
  load("/2");
  ASSERT_TRUE(webView_->canGoBack());
  EXPECT_EQ(goBack().front(), "should " + url("/1") + " 2");
  Value state = webView_->backForwardState();
  EXPECT_EQ(state["current"].integerValue(), 0);
  ASSERT_EQ(state["entries"].size(), 2u);
  EXPECT_EQ(state["entries"][1][""].string(), url("/2"));

  auto other = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto otherRecorder = std::make_shared<Recorder>();
  other->setDelegate(otherRecorder);
  other->setBackForwardState(state);
  ASSERT_TRUE(RunMainLoopUntil([&] { return otherRecorder->ended > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(otherRecorder->log.front(), "should " + url("/1") + " 2");
  EXPECT_EQ(other->backForwardState()["entries"].size(), 2u);
  EXPECT_TRUE(other->canGoForward());
}

TEST_F(WebKitEngineTest, HTTPSIsCheckedByTheLoadingSystem) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
  auto loadURL = [&](const std::string& address) {
    recorder_->log.clear();
    int ended = recorder_->ended;
    webView_->loadRequest(URLRequest(URL::URLWithString(address)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended; }, sdk_test::kWebKitWaitSeconds)) << address;
    return recorder_->log;
  };
  std::vector<std::string> log = loadURL(server.https("/hello", "right.test"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "finish");
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "document.body.textContent"), "hello");
  // A leaf for another name: WebKit would take anything from the bridge, the loading system
  // does not, and the page fails with its error.
  log = loadURL(server.https("/hello", "wrong.test"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("fail NSURLErrorDomain -120", 0), 0u) << log.back();
  SecTrust::setAdditionalSystemAnchorsForTesting({});
}

TEST_F(WebKitEngineTest, TheBridgeServesOnlyItsOwnEngine) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(WebKitEngine::bridgePort());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET " + url("/") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  char buffer[512];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  close(fd);
  ASSERT_GT(n, 12);
  EXPECT_EQ(std::string(buffer, 12), "HTTP/1.1 407");
  EXPECT_TRUE(table_->loads().empty());
}

int WebProcesses() { return static_cast<int>(sdk_test::webProcesses().size()); }

// Every web view shares one web process: a hidden helper view or a second tab starts no
// process of its own.
TEST_F(WebKitEngineTest, WebViewsShareOneWebProcess) {
  table_->add(url("/"), TestURLPage("<p>page</p>", 200, {{"Content-Type", "text/html"}}));
  ASSERT_EQ(load("/").back(), "finish");
  const int before = WebProcesses();
  ASSERT_GE(before, 1);
  std::vector<std::shared_ptr<WebView>> others;
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (int n = 0; n < 2; ++n) {
    others.push_back(std::make_shared<WebView>(CGRectMake(0, 0, 320, 480)));
    recorders.push_back(std::make_shared<Recorder>());
    others.back()->setDelegate(recorders.back());
    others.back()->layoutIfNeeded();
    others.back()->loadRequest(URLRequest(URL::URLWithString(url("/"))));
  }
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorders[0]->ended > 0 && recorders[1]->ended > 0; },
                               sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(recorders[0]->log.back(), "finish");
  EXPECT_EQ(recorders[1]->log.back(), "finish");
  EXPECT_EQ(WebProcesses(), before);
  // The first view gone, a new one still joins the process the others use.
  webView_.reset();
  others.push_back(std::make_shared<WebView>(CGRectMake(0, 0, 320, 480)));
  recorders.push_back(std::make_shared<Recorder>());
  others.back()->setDelegate(recorders.back());
  others.back()->layoutIfNeeded();
  others.back()->loadRequest(URLRequest(URL::URLWithString(url("/"))));
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorders[2]->ended > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(recorders[2]->log.back(), "finish");
  EXPECT_EQ(WebProcesses(), before);
}

// The shared web process killed under three pages: each view's load fails as terminated
// (pages that had finished as well as one still loading), a view made afterwards starts a
// new process instead of joining the dead one, and a reload brings every page back, in
// that same new process.
TEST_F(WebKitEngineTest, AKilledWebProcessEndsEveryPageAndAReloadBringsItBack) {
  table_->add(url("/a"), TestURLPage("<title>a</title><p>a</p>", 200, {{"Content-Type", "text/html"}}));
  table_->add(url("/b"), TestURLPage("<title>b</title><p>b</p>", 200, {{"Content-Type", "text/html"}}));
  // The third page's body never ends: it is still loading when the process dies.
  table_->add(url("/slow"), {TestURLStep::Response(200, {{"Content-Type", "text/html"}}),
                             TestURLStep::Data("<title>slow</title><p>slow")});
  table_->add(url("/c"), TestURLPage("<title>c</title><p>c</p>", 200, {{"Content-Type", "text/html"}}));
  ASSERT_EQ(load("/a").back(), "finish");
  struct Other {
    std::shared_ptr<WebView> view;
    std::shared_ptr<Recorder> recorder;
  };
  auto makeView = [] {
    Other other{std::make_shared<WebView>(CGRectMake(0, 0, 320, 480)), std::make_shared<Recorder>()};
    other.view->setDelegate(other.recorder);
    other.view->layoutIfNeeded();
    return other;
  };
  std::vector<Other> others{makeView(), makeView()};
  others[0].view->loadRequest(URLRequest(URL::URLWithString(url("/b"))));
  ASSERT_TRUE(RunMainLoopUntil([&] { return others[0].recorder->ended > 0; }, sdk_test::kWebKitWaitSeconds));
  ASSERT_EQ(others[0].recorder->log.back(), "finish");
  others[1].view->loadRequest(URLRequest(URL::URLWithString(url("/slow"))));
  ASSERT_TRUE(RunMainLoopUntil(
      [&] {
        const std::vector<std::string>& log = others[1].recorder->log;
        return others[1].view->isLoading() && std::find(log.begin(), log.end(), "start") != log.end();
      },
      20));

  // The pages' process (and any of an earlier test still on its way out).
  const std::set<pid_t> dead = sdk_test::webProcesses();
  ASSERT_GE(dead.size(), 1u);
  recorder_->log.clear();
  for (Other& other : others) other.recorder->log.clear();
  const std::string terminated =
      std::string("fail ") + kWebKitErrorDomain + " " + std::to_string(kWebKitErrorWebProcessTerminated);
  std::vector<URL> failing(3);
  recorder_->onFail = [&](const Error& e) { failing[0] = e.failingURL(); };
  others[0].recorder->onFail = [&](const Error& e) { failing[1] = e.failingURL(); };
  others[1].recorder->onFail = [&](const Error& e) { failing[2] = e.failingURL(); };
  for (pid_t id : dead) ASSERT_EQ(kill(id, SIGKILL), 0);
  ASSERT_TRUE(RunMainLoopUntil(
      [&] { return !recorder_->log.empty() && !others[0].recorder->log.empty() && !others[1].recorder->log.empty(); },
      20));
  EXPECT_THAT(recorder_->log, ElementsAre(terminated));
  EXPECT_THAT(others[0].recorder->log, ElementsAre(terminated));
  EXPECT_THAT(others[1].recorder->log, ElementsAre(terminated));
  EXPECT_EQ(failing[0].absoluteString(), url("/a"));
  EXPECT_EQ(failing[1].absoluteString(), url("/b"));
  EXPECT_EQ(failing[2].absoluteString(), url("/slow"));
  EXPECT_FALSE(others[1].view->isLoading()) << "the load under way ended with its process";

  // A new view gets a live process, not the dead one.
  Other fresh = makeView();
  fresh.view->loadRequest(URLRequest(URL::URLWithString(url("/c"))));
  ASSERT_TRUE(RunMainLoopUntil([&] { return fresh.recorder->ended > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(fresh.recorder->log.back(), "finish");
  for (pid_t id : sdk_test::webProcesses()) EXPECT_EQ(dead.count(id), 0u) << "a dead process in use";
  EXPECT_EQ(sdk_test::evaluateAndWait(fresh.view.get(), "document.title"), "c");

  // Each page comes back with a reload.
  std::vector<std::pair<WebView*, Recorder*>> pages{{webView_.get(), recorder_.get()},
                                                    {others[0].view.get(), others[0].recorder.get()},
                                                    {others[1].view.get(), others[1].recorder.get()}};
  table_->add(url("/slow"), TestURLPage("<title>slow</title><p>slow</p>", 200, {{"Content-Type", "text/html"}}));
  for (auto& [view, recorder] : pages) {
    int ended = recorder->ended;
    view->reload();
    ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended > ended; }, sdk_test::kWebKitWaitSeconds))
        << ::testing::PrintToString(recorder->log);
    EXPECT_EQ(recorder->log.back(), "finish");
  }
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "document.title"), "a");
  EXPECT_EQ(sdk_test::evaluateAndWait(others[0].view.get(), "document.title"), "b");
  EXPECT_EQ(sdk_test::evaluateAndWait(others[1].view.get(), "document.title"), "slow");
  // The pages that came back and the new one share one new process again.
  const std::set<pid_t> after = sdk_test::webProcesses();
  EXPECT_EQ(after.size(), 1u);
  for (pid_t id : after) EXPECT_EQ(dead.count(id), 0u);
}

// The process that a dead page's reload, or a new load asked of its view, starts dies
// before that load has started (here the delegate refuses the navigation, so WebKit never
// starts it): that death is told too, as the end of the load, and the next reload brings the
// page back.
TEST_F(WebKitEngineTest, ADeathBeforeADeadPagesReloadStartedIsToldToo) {
  table_->add(url("/a"), TestURLPage("<title>a</title><p>a</p>", 200, {{"Content-Type", "text/html"}}));
  auto* engine = static_cast<WebKitEngine*>(webView_->engine());
  const std::string terminated =
      std::string("fail ") + kWebKitErrorDomain + " " + std::to_string(kWebKitErrorWebProcessTerminated);
  struct Way {
    const char* name;
    std::function<void()> ask;
  };
  const Way ways[] = {
      {"a reload", [&] { webView_->reload(); }},
      {"a new load", [&] { webView_->loadRequest(URLRequest(URL::URLWithString(url("/b")))); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    recorder_->refuse = false;
    ASSERT_EQ(load("/a").back(), "finish");
    const pid_t first = engine->webProcessForTesting();
    ASSERT_NE(first, 0) << "the page never told its process";
    recorder_->log.clear();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder_->log.empty(); }, 20));
    ASSERT_THAT(recorder_->log, ElementsAre(terminated));

    recorder_->log.clear();
    recorder_->refuse = true;
    way.ask();
    // The page is up in the process the load started (WebKit is through starting it).
    ASSERT_TRUE(RunMainLoopUntil([&] { return engine->webProcessForTesting() != 0; }, sdk_test::kWebKitWaitSeconds))
        << "the load started no process";
    const pid_t second = engine->webProcessForTesting();
    ASSERT_NE(second, first);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder_->log.empty(); }, sdk_test::kWebKitWaitSeconds));
    ASSERT_EQ(recorder_->log.back().rfind("should ", 0), 0u) << "the load was asked of the delegate";
    ASSERT_EQ(kill(second, SIGKILL), 0);
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->log.back() == terminated; }, 20))
        << "the death of the load's process was not told: " << ::testing::PrintToString(recorder_->log);
    EXPECT_FALSE(webView_->isLoading());

    recorder_->log.clear();
    recorder_->refuse = false;
    webView_->reload();
    ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder_->log.empty() && recorder_->log.back() == "finish"; },
                                 sdk_test::kWebKitWaitSeconds))
        << ::testing::PrintToString(recorder_->log);
    EXPECT_EQ(std::count(recorder_->log.begin(), recorder_->log.end(), "start"), 1);
    EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "document.title"), "a");
  }
}

// The web process started before any page loads is the one the pages then load in: no
// view starts another, and starting it again starts nothing. The blank view that started it
// goes once a page's view is made, or, started after this page's view was made, once that
// page loads.
TEST_F(WebKitEngineTest, TheWebProcessStartedEarlyIsThePagesOwn) {
  const size_t views = WebKitEngine::viewCountForTesting();
  WebKitEngine::startWebProcess();
  ASSERT_TRUE(RunMainLoopUntil([] { return WebProcesses() >= 1; }, sdk_test::kWebKitWaitSeconds))
      << "no web process before a page loads";
  EXPECT_EQ(WebKitEngine::viewCountForTesting(), views + 1) << "the starting view";
  // An earlier test's process may still be on its way out: only a new id is a fault.
  const std::set<pid_t> started = sdk_test::webProcesses();
  WebKitEngine::startWebProcess();
  EXPECT_EQ(WebKitEngine::viewCountForTesting(), views + 1) << "started again";
  table_->add(url("/"), TestURLPage("<p>page</p>", 200, {{"Content-Type", "text/html"}}));
  ASSERT_EQ(load("/").back(), "finish");
  EXPECT_EQ(WebKitEngine::viewCountForTesting(), views) << "the starting view outlived the page's load";
  auto other = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto recorder = std::make_shared<Recorder>();
  other->setDelegate(recorder);
  other->layoutIfNeeded();
  other->loadRequest(URLRequest(URL::URLWithString(url("/"))));
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->ended > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(recorder->log.back(), "finish");
  EXPECT_EQ(WebKitEngine::viewCountForTesting(), views + 1) << "the pages' views alone";
  for (pid_t id : sdk_test::webProcesses()) EXPECT_TRUE(started.count(id)) << "web process " << id << " started later";
}

// Pages are asked for in the user's languages, never in the machine's locale (which may be
// none at all, "C"): the origin sees them in the request. What the engine says of itself
// without a page is what the origin and the page see.
TEST_F(WebKitEngineTest, PagesAreAskedForInTheUsersLanguagesWithTheEnginesAgent) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  int ended = recorder_->ended;
  webView_->loadRequest(URLRequest(URL::URLWithString(server.http("/echo?type=text/plain"))));
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(recorder_->log.back(), "finish");
  std::string echo = sdk_test::evaluateAndWait(webView_.get(), "document.body.textContent");
  EXPECT_NE(echo.find("[\"Accept-Language\", \"nb-NO,en;q=0.90\"]"), std::string::npos) << echo;

  const WebView::EngineIdentity identity = WebView::engineIdentity();
  ASSERT_FALSE(identity.userAgent.empty());
  EXPECT_EQ(identity.userAgent, WebViewUserAgent());
  EXPECT_NE(echo.find("[\"User-Agent\", \"" + identity.userAgent + "\"]"), std::string::npos) << echo;
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "navigator.userAgent"), identity.userAgent);
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(), "navigator.language"), identity.language);
}

// A 1x1 PNG.
constexpr unsigned char kDot[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                  0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(WebKitEngineTest, FilePagesLoadOnlyFromTheFileFolderAndReadOnlyItsFiles) {
  const std::string root = std::filesystem::temp_directory_path() / ("webkit-files-" + std::to_string(getpid()));
  const std::string folder = root + "/pages";
  const std::string outside = root + "/outside";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(outside);
  auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const std::string dot(reinterpret_cast<const char*>(kDot), sizeof kDot);
  write(folder + "/in.png", dot);
  write(outside + "/out.png", dot);
  write(outside + "/page.html", "<html><body>outside</body></html>");
  ASSERT_EQ(symlink((outside + "/out.png").c_str(), (folder + "/link.png").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/page.html").c_str(), (folder + "/link.html").c_str()), 0);
  write(folder + "/page.html", "<html><body><img src='in.png'><img src='file://" + outside +
                                   "/out.png'><img src='link.png'>"
                                   "<img src='../outside/out.png'></body></html>");
  WebView::addFileFolder(folder);

  auto loadFile = [&](const std::string& path) {
    recorder_->log.clear();
    int ended = recorder_->ended;
    webView_->loadRequest(URLRequest(URL::fileURLWithPath(path)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return recorder_->ended > ended; }, sdk_test::kWebKitWaitSeconds)) << path;
    return recorder_->log.empty() ? std::string() : recorder_->log.back();
  };
  EXPECT_EQ(loadFile(folder + "/page.html"), "finish");
  // Only the picture of the folder itself was read.
  EXPECT_EQ(sdk_test::evaluateAndWait(webView_.get(),
                                      "Array.from(document.images).map(function(i){return i.naturalWidth}).join()"),
            "1,0,0,0");
  for (const std::string& refused : {outside + "/page.html", folder + "/link.html", folder + "/../outside/page.html",
                                     std::string("/etc/passwd"), folder + "/missing.html", folder})
    EXPECT_EQ(loadFile(refused), "fail WebKitErrorDomain 102") << refused;
  WebView::removeFileFolder(folder);
  EXPECT_EQ(loadFile(folder + "/page.html"), "fail WebKitErrorDomain 102");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace sdk
