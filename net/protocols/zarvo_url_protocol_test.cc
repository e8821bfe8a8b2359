// The internal pages, each answered without a network.
#include "net/protocols/zarvo_url_protocol.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/loading/data_zarvo.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/request/html_content_generator.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/webkit_error_codes.h"
#include "sdk/uikit/device.h"

namespace zarvo {
namespace {

using sdk_test::RunMainLoopUntil;

sdk::URL url(const std::string& text) { return sdk::URL::URLWithString(text); }

// The download page's address for a resource.
std::string DownloadAddress(const std::string& resource) {
  // The query is the encoded resource alone, with no key in front of it.
  return "zarvo://downloadres?" + base64EncodedString(resource);
}

// Gives an empty string for a file that cannot be opened; SetUp's copy_file throws when a page is
// missing, so no test starts without its expected text.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Switches that work, recording what they were asked.
class TestSwitches : public VarkModeSwitches {
 public:
  // Notes the thread before it counts, so a test that waits for the count finds shownOnMain
  // already set.
  void showTestContainer() override {
    shownOnMain = sdk::Thread::isMainThread();
    shown++;
  }
  bool isHttpForced() override { return forced; }
  bool forceHttp(bool value) override {
    forced = value;
    return true;
  }
  int shown = 0;
  bool shownOnMain = false;
  bool forced = false;
};

struct Answer {
  std::vector<std::string> steps;
  std::string body;
  std::shared_ptr<const sdk::URLResponse> response;
};

// Gives each test its own copy of the bundle's pages. A test chooses the answering class through
// switches_ or askRegistered_ before it calls Load, which looks at them anew for each request.
class InternalPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's pages;
    // remove_all clears what an earlier run with the same id left, since copy_file fails on a file
    // that exists.
    bundle_ = std::filesystem::temp_directory_path() / ("zarvo-internal-test-" + std::to_string(getpid()));
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_);
    for (const char* page :
         {"Error.html", "SSLError.html", "DownloadTemplate.html", "zarvo_about.html", "zarvo_about@2x.html"})
      std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / page, bundle_ / page);
    // From here the pages are read from the temporary copy, so a test may delete one. The reset
    // leaves the longest-strings default unset, which its test needs for the first answer.
    sdk::AppHome::setupTemporary(bundle_.string());
    sdk::UserDefaults::resetStandard();
  }
  void TearDown() override {
    // What a test registered goes, also after a failed assertion.
    for (const std::shared_ptr<sdk::URLProtocolClass>& registered : sdk::URLProtocol::registeredClasses())
      if (registered->name() == ZarvoURLProtocol::protocolClass()->name() ||
          registered == StandardURLProtocol::protocolClass())
        sdk::URLProtocol::unregisterClass(registered);
    sdk::Device::reset();
    // Blocks still queued on the main loop run now, while the bundle exists, and not in the next
    // test.
    sdk::RunLoop::main().runUntilIdle();
    std::filesystem::remove_all(bundle_);
  }

  Answer Load(const sdk::URLRequest& request) {
    auto owner = std::make_shared<sdk_test::RecordingURLLoaderDelegate>();
    sdk::URLLoader::Options options;
    if (!askRegistered_) options.protocolClasses = std::vector{ZarvoURLProtocol::protocolClass(switches_)};
    sdk::URLLoader::start(request, owner, options);
    EXPECT_TRUE(RunMainLoopUntil([&] { return owner->ended(); })) << request.url().absoluteString();
    Answer answer;
    // An event "data abc" adds "abc" to the body, the prefix being 5 characters long, and data in
    // several pieces is joined. Other events, such as "response 200", are kept whole and in order.
    for (const std::string& event : owner->events()) {
      if (event.starts_with("data "))
        answer.body += event.substr(5);
      else
        answer.steps.push_back(event);
    }
    answer.response = owner->lastResponse();
    return answer;
  }
  // A page the user asked for.
  Answer LoadDocument(const std::string& address) { return Load(documentRequestWithURL(url(address))); }

  std::filesystem::path bundle_;
  // The switches the loads' class is made with; none at first.
  std::shared_ptr<VarkModeSwitches> switches_;
  // The loads ask the registered classes instead.
  bool askRegistered_ = false;
};

TEST_F(InternalPagesTest, EveryAnswerIsA200OfItsTypeAndEndsAtOnce) {
  struct Row {
    const char* address;
    const char* body;  // null: not compared here
    const char* type;
  } rows[] = {
      {"zarvo:startpage?news", "", "text/html"},
      {"zarvo:somethingelse", "zarvo:somethingelse", "text/plain"},
      {"zarvo:about", nullptr, "text/html"},
      {"zarvo:about#top", nullptr, "text/html"},
  };
  for (const Row& row : rows) {
    Answer answer = LoadDocument(row.address);
    // Comparing the whole list also rules out a redirect, a failure or a second response. The
    // "send" step holds the address as asked, fragment included.
    EXPECT_EQ(answer.steps, (std::vector<std::string>{"send " + std::string(row.address), "response 200", "finish"}))
        << row.address;
    // An empty string is a body to compare, as for the start page. Null skips the check for the
    // about page, whose text depends on the screen's scale and has a test of its own.
    if (row.body) {
      EXPECT_EQ(answer.body, row.body) << row.address;
    }
    ASSERT_TRUE(answer.response);
    EXPECT_EQ(answer.response->MIMEType(), row.type) << row.address;
    EXPECT_EQ(answer.response->textEncodingName(), "utf-8") << row.address;
  }
}

TEST_F(InternalPagesTest, TheAboutPageFollowsTheScreensScale) {
  // Of these scales only 2 takes the @2x page; 1 and 3 both get the plain one.
  for (double scale : {1.0, 2.0, 3.0}) {
    sdk::DeviceConfiguration configuration = sdk::Device::current();
    configuration.screenScale = scale;
    sdk::Device::configure(configuration);
    Answer answer = LoadDocument("zarvo:about#top");
    EXPECT_EQ(answer.response->url().absoluteString(), "zarvo:about") << "the fragment is dropped";
    EXPECT_EQ(answer.body, FileText(bundle_ / (scale == 2.0 ? "zarvo_about@2x.html" : "zarvo_about.html"))) << scale;
  }
}

// The error page shows the address that failed, as http, in the words of the failure the
// browser met and of no other; an error page given no failure names no reason at all.
TEST_F(InternalPagesTest, TheErrorPageShowsTheFailedAddressAsHttp) {
  // This request carries no failure code. Only the scheme changes on the way to the response's
  // address: host, path and query stay.
  sdk::URLRequest request(url("zarvo-error://a.test/loop?x=1"));
  EXPECT_TRUE(ZarvoURLProtocol::canInitWithRequest(request));
  Answer answer = Load(request);
  EXPECT_EQ(answer.response->url().absoluteString(), "http://a.test/loop?x=1");
  EXPECT_EQ(answer.response->MIMEType(), "text/html");

  const char* const reasons[] = {"IDS_UNKNOWN_CONNECTION_ERROR", "IDS_HOST_MISSING_ERROR",
                                 "IDS_HTTP_TOO_MANY_REDIRECTS",  "IDS_PAGE_CRASHED_ERROR",
                                 "IDS_ADDRESS_TOO_LONG_ERROR",   "IDS_PAGE_NOT_LOADED_ERROR"};
  const struct {
    std::optional<int64_t> code;
    const char* words;
  } failures[] = {{std::nullopt, "IDS_PAGE_NOT_LOADED_ERROR"},
                  {sdk::kURLErrorCannotConnectToHost, "IDS_UNKNOWN_CONNECTION_ERROR"},
                  // A load given up as stalled.
                  {sdk::kURLErrorTimedOut, "IDS_UNKNOWN_CONNECTION_ERROR"},
                  {sdk::kURLErrorCannotFindHost, "IDS_HOST_MISSING_ERROR"},
                  {sdk::kURLErrorHTTPTooManyRedirects, "IDS_HTTP_TOO_MANY_REDIRECTS"},
                  {sdk::kWebKitErrorWebProcessTerminated, "IDS_PAGE_CRASHED_ERROR"},
                  {sdk::kWebKitErrorAddressTooLong, "IDS_ADDRESS_TOO_LONG_ERROR"}};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.words);
    sdk::URLRequest coded(url("zarvo-error://a.test:9/"));
    if (failure.code) setErrorPageCode(coded, *failure.code);
    Answer page = Load(coded);
    EXPECT_EQ(page.response->url().absoluteString(), "http://a.test:9/");
    // Exactly one of the six keys may be in the page: the comparison wants true for the expected
    // one and false for the other five, so a page that names two reasons fails as well.
    for (const char* reason : reasons)
      EXPECT_EQ(page.body.find(reason) != std::string::npos, std::string(reason) == failure.words) << reason;
  }
}

TEST_F(InternalPagesTest, TheDownloadPageNamesItsResourceEscaped) {
  // The resource's query has an ampersand and quotes, which the link must carry as HTML entities,
  // while the heading takes just the last part of the path, without the query.
  std::string page = DownloadAddress("http://a.test/files/report.pdf?a=1&b='2'");
  Answer answer = LoadDocument(page);
  EXPECT_NE(answer.body.find("<a href=\"http://a.test/files/report.pdf?a=1&amp;b=&#39;2&#39;\">"), std::string::npos)
      << answer.body;
  EXPECT_NE(answer.body.find("<h1>report.pdf</h1>"), std::string::npos);

  // The same address now comes back empty, so the template is read at each load and not kept from
  // the first. The answer is still a 200 and not a failed load.
  std::filesystem::remove(bundle_ / "DownloadTemplate.html");
  Answer missing = LoadDocument(page);
  EXPECT_EQ(missing.steps.at(1), "response 200");
  EXPECT_EQ(missing.body, "");
}

// Being a download page and naming a resource are decided apart. The address before the query
// settles the first, so a query with a character outside base64, one whose bytes are not UTF-8
// text, or none at all still counts as a download page but gives no resource.
TEST_F(InternalPagesTest, DownloadAddressesNeedTheExactHostAndAReadableQuery) {
  struct Row {
    std::string address;
    bool isDownload;  // shown in a web view as a download page
    bool hasPage;     // answered with the page of a resource
  } rows[] = {
      {DownloadAddress("http://a.test/f"), true, true},
      {"zarvo://downloadresX?" + base64EncodedString("http://a.test/f"), false, false},
      {"zarvo://downloadres?not*base64", true, false},
      {DownloadAddress("\xff\xfe"), true, false},
      {"zarvo://downloadres", true, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ZarvoURLProtocol::shouldHandleURL(url(row.address)), row.isDownload) << row.address;
    Answer answer = LoadDocument(row.address);
    EXPECT_EQ(answer.body.find("<h1>f</h1>") != std::string::npos, row.hasPage) << row.address;
  }
}

// The start page shows the difference from canInitWithRequest: the protocol answers it, yet it is
// not among the addresses for a web view. An unknown address of the scheme is refused too.
TEST_F(InternalPagesTest, ShouldHandleURL) {
  struct Row {
    std::string address;
    bool handled;
  } rows[] = {
      {"zarvo:about", true},
      {"zarvo:vark", true},
      {"zarvo:varkhttp", true},
      {"zarvo:longest-strings", true},
      {DownloadAddress("http://a.test/f"), true},
      {"zarvo-error://a.test/", true},
      {"zarvo:startpage?news", false},
      {"zarvo:other", false},
      {"http://a.test/", false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ZarvoURLProtocol::shouldHandleURL(url(row.address)), row.handled) << row.address;
}

TEST_F(InternalPagesTest, TheForcedHttpSwitchTogglesAndReportsTheNewState) {
  Answer standIn = LoadDocument("zarvo:varkhttp");
  EXPECT_EQ(standIn.body, "Cannot toggle forced HTTP mode due to an error.");

  auto switches = std::make_shared<TestSwitches>();
  switches_ = switches;
  // Forcing HTTP turns the socket off, hence the opposite words: forced goes from false to true
  // and the page says DISABLED, then back to false and it says ENABLED.
  EXPECT_EQ(LoadDocument("zarvo:varkhttp").body, "Socket connection will now be DISABLED when using VARK mode.");
  EXPECT_TRUE(switches->forced);
  EXPECT_EQ(LoadDocument("zarvo:varkhttp").body, "Socket connection will now be ENABLED when using VARK mode.");
  EXPECT_FALSE(switches->forced);

  // A page's own request, or a redirect, switches nothing.
  sdk::URLRequest fromPage(url("zarvo:varkhttp"));
  // With another address as its main document, this request is for a part of a page and not for
  // the top-level document.
  fromPage.setMainDocumentURL(url("http://evil.test/"));
  // This one is a document request, so the redirect mark alone has to stop the switch.
  sdk::URLRequest redirected = documentRequestWithURL(url("zarvo:varkhttp"));
  setRedirectURL(redirected, url("http://evil.test/"));
  // After the two toggles above forced is false, so a toggle that slipped through would show as
  // true.
  for (const sdk::URLRequest& request : {fromPage, redirected}) {
    EXPECT_EQ(Load(request).body, "zarvo:varkhttp");
    EXPECT_FALSE(switches->forced);
  }
}

TEST_F(InternalPagesTest, TheTestContainerIsShownOnTheMainThread) {
  auto switches = std::make_shared<TestSwitches>();
  switches_ = switches;
  Answer answer = LoadDocument("zarvo:vark");
  EXPECT_EQ(answer.body, "");
  // The end of the load does not tell that the container was shown, so the loop runs until the
  // call has come; shownOnMain means nothing before that, hence ASSERT.
  ASSERT_TRUE(RunMainLoopUntil([&] { return switches->shown == 1; }));
  EXPECT_TRUE(switches->shownOnMain);
}

// The application registers a class made with the Vark views' switches. Registering
// again, with other switches, leaves one internal-pages class, the newest, and every
// other loader where it was.
TEST_F(InternalPagesTest, TheRegisteredClassCarriesItsSwitchesAndIsRegisteredOnce) {
  // Stands for the other loaders. A class registered later comes earlier in the list, so this one
  // is expected in second place, behind the internal pages.
  const std::shared_ptr<sdk::URLProtocolClass> direct = StandardURLProtocol::protocolClass();
  sdk::URLProtocol::registerClass(direct);
  auto first = std::make_shared<TestSwitches>();
  auto second = std::make_shared<TestSwitches>();
  ZarvoURLProtocol::registerInApplication(first);
  ZarvoURLProtocol::registerInApplication(second);

  std::vector<std::shared_ptr<sdk::URLProtocolClass>> classes = sdk::URLProtocol::registeredClasses();
  ASSERT_GE(classes.size(), 2u);
  // Classes made with different switches are different objects of one name: the name finds them,
  // the pointer tells them apart.
  EXPECT_EQ(classes[0]->name(), ZarvoURLProtocol::protocolClass()->name());
  EXPECT_NE(classes[0], ZarvoURLProtocol::protocolClass()) << "the class without switches is not the one registered";
  EXPECT_EQ(classes[1], direct);
  EXPECT_EQ(
      std::count_if(classes.begin(), classes.end(), [&](const auto& c) { return c->name() == classes[0]->name(); }), 1);

  // switches_ is null in this test, so the DISABLED text can come only from the registered class,
  // and the two flags tell whose switches it carries.
  askRegistered_ = true;
  EXPECT_EQ(LoadDocument("zarvo:varkhttp").body, "Socket connection will now be DISABLED when using VARK mode.");
  EXPECT_TRUE(second->forced);
  EXPECT_FALSE(first->forced);
}

TEST_F(InternalPagesTest, TheLongestStringsSwitchFlipsTheDefault) {
  auto defaults = sdk::UserDefaults::standard();
  EXPECT_EQ(LoadDocument("zarvo:longest-strings").body, "Longest strings mode will be enabled after restart.");
  EXPECT_TRUE(defaults->boolForKey("longest-strings"));
  EXPECT_EQ(LoadDocument("zarvo:longest-strings").body, "Longest strings mode will be disabled after restart.");
  EXPECT_FALSE(defaults->boolForKey("longest-strings"));

  sdk::URLRequest fromPage(url("zarvo:longest-strings"));
  fromPage.setMainDocumentURL(url("http://evil.test/"));
  // The default is false after the two flips, and a request from inside a page must leave it so.
  EXPECT_EQ(Load(fromPage).body, "zarvo:longest-strings");
  EXPECT_FALSE(defaults->boolForKey("longest-strings"));
}

}  // namespace
}  // namespace zarvo
