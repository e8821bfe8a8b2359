// The "nuvex" protocol through the URL loading system: the view placeholder, the page
// reports reaching the news view's renderer, the early and refused reports, and file
// answers that never leave the news cache folder.
#include "news/view/nuvex_url_protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/testing/recording_article_renderer.h"
#include "news/view/news_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/web_view.h"

namespace {

using sdk_test::RunMainLoopUntil;

// The page that startView's recorder renders and that fromPage names as main document; the two
// must agree for a report to be accepted.
constexpr char kPage[] = "article-abc.html";

// What one load produced: the text of the data events joined in body, and the other events, in
// order, in steps.
struct Answer {
  std::vector<std::string> steps;
  std::string body;
  std::shared_ptr<const sdk::URLResponse> response;
};

// Runs each test against a temporary home folder with its own bundle and news cache folder. User
// defaults, languages, localization and reachability belong to the whole process, so they are set
// before each test and put back after it. No view exists until a test calls startView, which some
// tests rely on.
class NuvexURLProtocolTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home_.empty());
    // A minimal bundle holding one English string table. It is written before the second setup
    // call, which points the process at it.
    const std::string bundle = home_ + "/tmp/Zarvo.app";
    std::filesystem::create_directories(bundle + "/en.lproj");
    sdk::Value table = sdk::Value::emptyDictionary();
    table.set("IDS_INTERNAL_LOCALE", "en");
    ASSERT_TRUE(
        sdk::PropertyList::writeFile(bundle + "/en.lproj/Localizable.strings", table, sdk::PropertyList::Format::kXml));
    ASSERT_TRUE(sdk::AppHome::setup(home_, bundle));
    sdk::UserDefaults::resetStandard();
    sdk::Locale::setPreferredLanguages({"en"});
    NvxLocalization_reset();
    // Ends in a slash, so tests append file names directly; cacheFolder has to cut it off again.
    folder_ = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news/";
    std::filesystem::create_directories(folder_);
    // No route: the view's engine starts no fetch that could outlive the test program.
    sdk::ReachabilityMonitor::setAccessType(0);
  }
  void TearDown() override {
    // The view goes first and the loop is drained next, so that work it left queued runs while
    // this test's settings still hold.
    view_.reset();
    sdk::RunLoop::current().runUntilIdle();
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }

  // A loaded view whose renderer is the recorder, rendering the page file kPage.
  void startView() {
    view_ = NewsView::make();
    ASSERT_TRUE(RunMainLoopUntil([&] { return view_->isLoaded(); }));
    // Set before the renderer is handed over, so the view never has a recorder without its page.
    recorder_->pageFile = folder_ + kPage;
    view_->setRenderer(recorder_);
  }
  // The page file's address as a web view names the document showing its second page.
  // The news cache folder, opened as the news view's host opens it.
  std::shared_ptr<const sdk::OwnFolder> cacheFolder() const {
    // The slash is dropped because the protocol adds its own to the folder's path before
    // comparing; with two, no file path would match.
    return sdk::OwnFolder::openExisting(folder_.substr(0, folder_.size() - 1));
  }
  // The fragment is part of every page address here while the recorder's pageFile has none, so
  // accepted reports also show that the page is matched without regard to it.
  std::string pageURL(const std::string& name = kPage) const { return "file://" + folder_ + name + "#page-2"; }
  // A request from the page file kPage, as the renderer's web view makes it.
  sdk::URLRequest fromPage(const std::string& address) const {
    sdk::URLRequest request(sdk::URL::URLWithString(address));
    request.setMainDocumentURL(sdk::URL::URLWithString(pageURL()));
    return request;
  }

  Answer Load(const std::string& address) { return Load(fromPage(address)); }
  Answer Load(const sdk::URLRequest& request) {
    const std::string address = request.url().absoluteString();
    auto owner = std::make_shared<sdk_test::RecordingURLLoaderDelegate>();
    sdk::URLLoader::Options options;
    // The class is passed with the load itself, so files, placeholders and early reports can be
    // tested with no view around to register it.
    options.protocolClasses = std::vector{NuvexURLProtocol::protocolClass(cacheFolder())};
    sdk::URLLoader::start(request, owner, options);
    // The main loop has to turn while waiting: a report is answered from a block on the main
    // queue, and a plain blocking wait here would keep it from running.
    EXPECT_TRUE(RunMainLoopUntil([&] { return owner->ended(); })) << address;
    Answer answer;
    for (const std::string& event : owner->events()) {
      if (event.starts_with("data "))
        answer.body += event.substr(5);
      else
        answer.steps.push_back(event);
    }
    answer.response = owner->lastResponse();
    return answer;
  }

  std::string home_;
  std::string folder_;
  std::shared_ptr<NewsView> view_;
  std::shared_ptr<RecordingArticleRenderer> recorder_ = std::make_shared<RecordingArticleRenderer>();
};

// Covers the three kinds and their near misses: ".htm" is not the report suffix, and "/viewer/1"
// lacks the slash that must follow "/view". The offsets are 6 for "/view/", 20 for the report
// marker at the start of a path, and 22 when "/x" stands before it.
TEST_F(NuvexURLProtocolTest, RequestsAreToldApartByTheirPath) {
  struct Row {
    const char* address;
    int resource;
    unsigned offset;
  } rows[] = {
      {"nuvex:/view/12", NuvexRequest::kView, 6},
      {"nuvex:/x/article-did-render-abc.html?q", NuvexRequest::kReport, 22},
      {"nuvex:/article-did-render-abc.html", NuvexRequest::kReport, 20},
      {"nuvex:/x/page.html", NuvexRequest::kFile, 0},
      {"nuvex:/x/article-did-render-abc.htm", NuvexRequest::kFile, 0},
      {"nuvex:/viewer/1", NuvexRequest::kFile, 0},
  };
  for (const Row& row : rows) {
    NuvexRequest request = NuvexURLProtocol::identifyRequest(sdk::URL::URLWithString(row.address));
    EXPECT_EQ(request.resource, row.resource) << row.address;
    EXPECT_EQ(request.offset, row.offset) << row.address;
  }
  EXPECT_TRUE(NuvexURLProtocol::canInitWithRequest(sdk::URLRequest(sdk::URL::URLWithString("nuvex:/view/1"))));
  EXPECT_FALSE(NuvexURLProtocol::canInitWithRequest(sdk::URLRequest(sdk::URL::URLWithString("NUVEX:/view/1"))));
  // The path alone would pass as a view request; only the scheme keeps it out.
  EXPECT_FALSE(NuvexURLProtocol::canInitWithRequest(sdk::URLRequest(sdk::URL::URLWithString("http://a/view/1"))));
}

TEST_F(NuvexURLProtocolTest, AViewRequestIsAnEmpty200) {
  Answer answer = Load("nuvex:/view/3");
  // No data step is expected here, since Load moves data events into the body.
  EXPECT_EQ(answer.steps, (std::vector<std::string>{"send nuvex:/view/3", "response 200", "finish"}));
  EXPECT_EQ(answer.body, "");
}

// One accepted report is followed by refused ones through the same view. The recorder keeps its
// list across the loads, so a count that stays at 1 proves that none of the later ones came
// through.
TEST_F(NuvexURLProtocolTest, AReportReachesTheRendererWithItsIdAndQuery) {
  startView();
  Answer answer = Load("nuvex:/x/article-did-render-abc.html?total=3&page=2");
  EXPECT_EQ(answer.body, "");
  ASSERT_TRUE(answer.response);
  EXPECT_EQ(answer.response->MIMEType(), "text/plain");
  ASSERT_EQ(recorder_->reports.size(), 1u);
  EXPECT_EQ(recorder_->reports[0].id, "abc");
  EXPECT_EQ(recorder_->reports[0].page, 2u);
  EXPECT_EQ(recorder_->reports[0].total, 3u);

  // Refused by the view: nothing reaches the renderer and the answer names the path.
  answer = Load("nuvex:/x/article-did-render-abc.html?total=101&page=2");
  // The text is built from the path without the query, so "?total=101&page=2" does not show up in
  // it.
  EXPECT_EQ(answer.body, "Unknown error: /x/article-did-render-abc.html");
  EXPECT_EQ(recorder_->reports.size(), 1u);

  // A report from a page no renderer has loaded, or from no page at all, reaches nothing.
  sdk::URLRequest other(sdk::URL::URLWithString("nuvex:/x/article-did-render-abc.html?total=3&page=2"));
  // The http address ends in the same file name as the rendered page, which shows that the name
  // alone does not make a match. The empty string stands for a request with no main document.
  for (const std::string& document :
       {pageURL("article-other.html"), std::string("http://news.test/article-abc.html"), std::string()}) {
    other.setMainDocumentURL(sdk::URL::URLWithString(document));
    answer = Load(other);
    EXPECT_EQ(answer.body, "Unknown error: /x/article-did-render-abc.html") << document;
  }
  EXPECT_EQ(recorder_->reports.size(), 1u);
}

// Two news views, each rendering a page of its own: a page's report reaches the view whose
// renderer shows that page, whichever of them was made last.
TEST_F(NuvexURLProtocolTest, AReportReachesTheViewRenderingItsPage) {
  // Both views are loaded before the first report, so each is a candidate and only the main
  // document decides between them.
  startView();
  auto otherRecorder = std::make_shared<RecordingArticleRenderer>();
  otherRecorder->pageFile = folder_ + "article-def.html";
  std::shared_ptr<NewsView> other = NewsView::make();
  ASSERT_TRUE(RunMainLoopUntil([&] { return other->isLoaded(); }));
  other->setRenderer(otherRecorder);

  Answer answer = Load("nuvex:/x/article-did-render-abc.html?total=3&page=2");
  EXPECT_EQ(answer.body, "");
  ASSERT_EQ(recorder_->reports.size(), 1u);
  EXPECT_EQ(recorder_->reports[0].id, "abc");
  EXPECT_TRUE(otherRecorder->reports.empty());

  // Built by hand because fromPage would name the first view's page as the main document.
  sdk::URLRequest fromOther(sdk::URL::URLWithString("nuvex:/x/article-did-render-def.html?total=4&page=1"));
  fromOther.setMainDocumentURL(sdk::URL::URLWithString(pageURL("article-def.html")));
  answer = Load(fromOther);
  EXPECT_EQ(answer.body, "");
  ASSERT_EQ(otherRecorder->reports.size(), 1u);
  EXPECT_EQ(otherRecorder->reports[0].id, "def");
  EXPECT_EQ(otherRecorder->reports[0].total, 4u);
  EXPECT_EQ(recorder_->reports.size(), 1u);

  // The view that rendered the page goes: its page's report reaches no other view.
  view_.reset();
  answer = Load("nuvex:/x/article-did-render-abc.html?total=3&page=2");
  // Not "Too early": the other view is still alive and loaded, it just does not render this page.
  EXPECT_EQ(answer.body, "Unknown error: /x/article-did-render-abc.html");
  EXPECT_EQ(otherRecorder->reports.size(), 1u);
}

// The render queue hands a page's answer to the view that made it: that view's renderer
// takes it, not the one of a view made since.
TEST_F(NuvexURLProtocolTest, AViewsOwnRendererTakesTheReportsItIsHanded) {
  startView();
  auto otherRecorder = std::make_shared<RecordingArticleRenderer>();
  std::shared_ptr<NewsView> other = NewsView::make();
  ASSERT_TRUE(RunMainLoopUntil([&] { return other->isLoaded(); }));
  other->setRenderer(otherRecorder);
  // Called on the view directly, past the protocol and its search for the page's view; the second
  // recorder is therefore given no page file.
  EXPECT_TRUE(view_->didReportArticlePage("abc", "total=3&page=2"));
  ASSERT_EQ(recorder_->reports.size(), 1u);
  EXPECT_EQ(recorder_->reports[0].id, "abc");
  EXPECT_TRUE(otherRecorder->reports.empty());
  // Refused for its query: the same id with total=2 is accepted just below. The return value tells
  // the caller which it was.
  EXPECT_FALSE(other->didReportArticlePage("def", "total=0&page=2"));
  EXPECT_TRUE(otherRecorder->reports.empty());
  EXPECT_TRUE(other->didReportArticlePage("def", "total=2&page=2"));
  ASSERT_EQ(otherRecorder->reports.size(), 1u);
  EXPECT_EQ(recorder_->reports.size(), 1u);
}

TEST_F(NuvexURLProtocolTest, AReportBeforeTheCacheIsReadIsTooEarly) {
  // startView is not called, so there is no loaded view to find, although the request does name a
  // page.
  Answer answer = Load("nuvex:/x/article-did-render-abc.html?total=3&page=2");
  EXPECT_EQ(answer.body, "Too early");
  // Even the early answer ends as a normal load, not as an error.
  EXPECT_EQ(answer.steps.back(), "finish");
  EXPECT_TRUE(recorder_->reports.empty());
}

// A client that counts what it is told.
class CountingClient : public sdk::URLProtocolClient {
 public:
  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&, const sdk::URLRequest&,
                                         const std::shared_ptr<const sdk::URLResponse>&) override {
    calls++;
  }
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                        const std::shared_ptr<const sdk::CachedURLResponse>&) override {
    calls++;
  }
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                     const std::shared_ptr<const sdk::URLResponse>&,
                                     sdk::URLCacheStoragePolicy) override {
    calls++;
  }
  // The protocol hands its body to URLProtocolDidLoadOwnedData, which has no override here; the 3
  // calls expected below need it to end in exactly one counted call.
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string&) override { calls++; }
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) override { calls++; }
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&, const sdk::Error&) override { calls++; }
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    calls++;
  }
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&,
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    calls++;
  }
  int calls = 0;
};

// Drives the protocol object without the loader, which gives the test control over the moment
// between queueing the report and running it.
TEST_F(NuvexURLProtocolTest, AStoppedReportIsNeverAnswered) {
  startView();
  // The stopped round has to come first. The recorder is shared by both rounds, so its count goes
  // from 0 to 1; in the other order the stopped round would already find 1.
  for (bool stopped : {true, false}) {
    auto client = std::make_shared<CountingClient>();
    auto protocol = std::make_shared<NuvexURLProtocol>(fromPage("nuvex:/x/article-did-render-abc.html?total=3&page=2"),
                                                       nullptr, client, cacheFolder());
    // Only queues the work, since the main loop does not turn before runUntilIdle; the stop below
    // therefore always comes in time.
    protocol->startLoading();
    if (stopped) protocol->stopLoading();
    sdk::RunLoop::current().runUntilIdle();
    // Three calls make a full answer: response, data and finish.
    EXPECT_EQ(client->calls, stopped ? 0 : 3) << stopped;
    EXPECT_EQ(recorder_->reports.size(), stopped ? 0u : 1u) << stopped;
  }
}

// Puts a plain file in the folder beside things that must not be served: a link leading out, a
// file one level down and a named pipe. Each refused row still has to finish, with an empty body.
TEST_F(NuvexURLProtocolTest, FilesComeOnlyFromTheNewsCacheFolder) {
  std::ofstream(folder_ + "article-abc.html") << "<p>page</p>";
  const std::string outside = home_ + "/secret.txt";
  std::ofstream(outside) << "secret";
  ASSERT_EQ(symlink(outside.c_str(), (folder_ + "link.html").c_str()), 0);
  std::filesystem::create_directories(folder_ + "sub");
  std::ofstream(folder_ + "sub/inner.html") << "inner";
  // A plain blocking open of a pipe with no writer would wait for one, so this row also checks
  // that the load comes to an end.
  ASSERT_EQ(mkfifo((folder_ + "fifo.html").c_str(), 0600), 0);
  // The escaped rows check that the path is decoded before it is judged: "%2D" is "-", so that row
  // finds the page, and "%2E%2E" is "..", so that one is refused. The last row is the folder
  // itself, which names no entry.
  struct Row {
    std::string address;
    const char* body;
  } rows[] = {
      {"nuvex:" + folder_ + "article-abc.html", "<p>page</p>"},
      {"nuvex:" + folder_ + "article%2Dabc.html", "<p>page</p>"},
      {"nuvex:/etc/passwd", ""},
      {"nuvex:" + outside, ""},
      {"nuvex:" + folder_ + "link.html", ""},
      {"nuvex:" + folder_ + "../../secret.txt", ""},
      {"nuvex:" + folder_ + "%2E%2E/%2E%2E/secret.txt", ""},
      {"nuvex:" + folder_ + "sub/inner.html", ""},
      {"nuvex:" + folder_ + "fifo.html", ""},
      {"nuvex:" + folder_ + "missing.html", ""},
      {"nuvex:" + folder_, ""},
  };
  for (const Row& row : rows) {
    Answer answer = Load(row.address);
    EXPECT_EQ(answer.body, row.body) << row.address;
    EXPECT_EQ(answer.steps.back(), "finish") << row.address;
  }
}

TEST_F(NuvexURLProtocolTest, TheViewRegistersTheProtocolWhileItLives) {
  // Counts by name, as every call of protocolClass makes a new object and pointers could not be
  // compared with a known one.
  auto registered = [] {
    std::vector<std::shared_ptr<sdk::URLProtocolClass>> classes = sdk::URLProtocol::registeredClasses();
    return std::count_if(classes.begin(), classes.end(),
                         [](const auto& protocolClass) { return protocolClass->name() == "NuvexURLProtocol"; });
  };
  // Also shows that views of earlier tests in the same process left no registration behind.
  EXPECT_EQ(registered(), 0);
  startView();
  EXPECT_EQ(registered(), 1);
  // Web views show the cache folder's pages, and no other file.
  EXPECT_EQ(sdk::WebView::fileFolders(), std::vector<std::string>{folder_});
  view_.reset();
  // Releasing the last reference is enough; no separate call takes the class out.
  EXPECT_EQ(registered(), 0);
  EXPECT_TRUE(sdk::WebView::fileFolders().empty());
}

}  // namespace
