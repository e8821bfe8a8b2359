// The request properties and the error pages.
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/request/html_content_generator.h"
#include "net/request/html_template.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/value.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/network/testing/test_http_server.h"

namespace zarvo {
namespace {

sdk::URL url(const std::string& text) { return sdk::URL::URLWithString(text); }

// The tests need only a delegate's identity and lifetime, so both pure callbacks do nothing and
// didShowErrorPage keeps its empty default.
class Delegate : public WebViewRequestDelegate {
 public:
  void didReceiveSecurity(int32_t) override {}
  void didReceiveAuth(const WebViewAuthRequest&) override {}
};

// What the platform calls an immutable request is a const one: no setter takes it, so a
// property can never be set on it and silently lost.
template <typename Request>
concept SettableRequest = requires(Request& request) {
  setWebViewIdentifier(request, 1);
  setRedirectURL(request, sdk::URL());
  setBypassProxy(request, true);
  setWebReqDelegate(request, nullptr);
};
// The four are joined with "or" because !SettableRequest would already hold when a single setter
// refused a const request, while the negation of this concept holds only when all four refuse it.
// Each setter has a requires block of its own, since one block fails as a whole as soon as one
// line in it fails.
template <typename Request>
concept AnySetterTakes = requires(Request& request) {
  setWebViewIdentifier(request, 1);
}
|| requires(Request& request) { setRedirectURL(request, sdk::URL()); }
|| requires(Request& request) { setBypassProxy(request, true); }
|| requires(Request& request) { setWebReqDelegate(request, nullptr); };
static_assert(SettableRequest<sdk::URLRequest>);
// The setters take a non-const reference, which cannot bind to a const request. A setter changed
// to take its request by value or by const reference would stop the build here.
static_assert(!AnySetterTakes<const sdk::URLRequest>);

TEST(RequestPropertiesTest, TheBypassFlagSticksOnAMutableInstanceAndItsCopies) {
  const sdk::URLRequest immutable(url("http://a.test/"));
  // mutableInstance returns a copy by value, so the flag set on it must not show on the request it
  // came from.
  sdk::URLRequest changeable = mutableInstance(immutable);
  setBypassProxy(changeable, true);
  EXPECT_FALSE(bypassProxy(immutable));
  EXPECT_TRUE(bypassProxy(changeable));
  const sdk::URLRequest copy = changeable;
  EXPECT_TRUE(bypassProxy(copy));
}

// No setter has run, so each getter must give its own form of nothing: an empty optional, a null
// URL, false and a null pointer. For the flag this means that absent and false read the same.
TEST(RequestPropertiesTest, AbsentPropertiesReadAsNothing) {
  sdk::URLRequest request(url("http://a.test/"));
  EXPECT_FALSE(webViewIdentifier(request));
  EXPECT_TRUE(redirectURL(request).isNull());
  EXPECT_FALSE(bypassProxy(request));
  EXPECT_EQ(webReqDelegate(request), nullptr);
}

TEST(RequestPropertiesTest, PropertiesTravelWithCopiesAndRewrites) {
  auto delegate = std::make_shared<Delegate>();
  sdk::URLRequest request = mutableInstance(sdk::URLRequest(url("http://a.test/")));
  setWebViewIdentifier(request, 7);
  setRedirectURL(request, url("http://b.test/from"));
  setBypassProxy(request, true);
  setWebReqDelegate(request, delegate);

  // The new address differs from both the first URL and the stored redirect URL, so mixing up the
  // request's own URL with the property would show in the checks below.
  const sdk::URLRequest copy = rewriteURL(request, url("http://c.test/"));
  EXPECT_EQ(copy.url().absoluteString(), "http://c.test/");
  EXPECT_EQ(webViewIdentifier(copy), 7);
  EXPECT_EQ(redirectURL(copy).absoluteString(), "http://b.test/from");
  EXPECT_TRUE(bypassProxy(copy));
  // The pointer the getter returns is a temporary that ends with this statement. That leaves the
  // local one as the sole owner, so the reset below really destroys the delegate.
  EXPECT_EQ(webReqDelegate(copy), delegate);

  // The delegate is held weakly: the request does not keep the browser alive.
  delegate.reset();
  EXPECT_EQ(webReqDelegate(copy), nullptr);

  // Clearing works on the copy alone.
  sdk::URLRequest cleared = copy;
  // The two properties are cleared by different routes: an empty optional removes the identifier,
  // while false is stored as the flag's value. Both must read back as unset.
  setWebViewIdentifier(cleared, std::nullopt);
  setBypassProxy(cleared, false);
  EXPECT_FALSE(webViewIdentifier(cleared));
  EXPECT_FALSE(bypassProxy(cleared));
  EXPECT_EQ(webViewIdentifier(copy), 7);
}

TEST(RequestPropertiesTest, ADocumentRequestIsItsOwnMainDocument) {
  sdk::URLRequest request = documentRequestWithURL(url("https://a.test/page#x"));
  EXPECT_EQ(request.mainDocumentURL(), url("https://a.test/page#x"));
  EXPECT_EQ(request.url(), url("https://a.test/page#x"));
  // documentRequestWithURL sets neither the policy nor the time-out, so these two checks hold it
  // to what the URLRequest constructor leaves.
  EXPECT_EQ(request.cachePolicy(), sdk::kURLRequestUseProtocolCachePolicy);
  EXPECT_EQ(request.timeoutInterval(), sdk::kURLRequestDefaultTimeoutInterval);
}

// The loading system hands a redirect's request to the protocols afresh: the properties
// reach the protocol that loads it.
TEST(RequestPropertiesTest, PropertiesSurviveTheLoadingSystemsRedirect) {
  // The table answers for both hosts: a.test with a redirect and b.test with a page. It also
  // records the requests it was given, which is how the second hop's properties can be read after
  // the load.
  auto table = sdk_test::TestURLProtocolTable::create();
  table->add("http://a.test/", {sdk_test::TestURLStep::Redirect("http://b.test/")});
  table->add("http://b.test/", sdk_test::TestURLPage("b"));
  sdk::URLRequest request(url("http://a.test/"));
  setWebViewIdentifier(request, 3);
  setBypassProxy(request, true);
  auto owner = std::make_shared<sdk_test::RecordingURLLoaderDelegate>();
  sdk::URLLoader::Options options;
  options.protocolClasses = std::vector{table->protocolClass()};
  sdk::URLLoader::start(request, owner, options);
  // The load moves on while the main loop runs, so the test turns the loop until the delegate
  // reports an end. The fatal form leaves the test if that does not come, before the table's
  // records are read.
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return owner->ended(); }));
  auto loads = table->loadsOf("http://b.test/");
  // This must be fatal too, because loads[0] below would read past the end of an empty list.
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(webViewIdentifier(loads[0].request), 3);
  EXPECT_TRUE(bypassProxy(loads[0].request));
}

// The built-in loader makes each redirect's request itself; the owner and the next hop see
// the properties the browser put on the first request.
TEST(RequestPropertiesTest, PropertiesSurviveTheBuiltInLoadersRedirects) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  sdk::RegisterHTTPURLProtocol();
  auto delegate = std::make_shared<Delegate>();
  // The number in the path counts down with each hop: /redirect/2 leads to /redirect/1 and that to
  // /redirect/0, where the chain ends.
  sdk::URLRequest request = documentRequestWithURL(url(server.http("/redirect/2")));
  setWebViewIdentifier(request, 42);
  setBypassProxy(request, true);
  setWebReqDelegate(request, delegate);

  auto owner = std::make_shared<sdk_test::RecordingURLLoaderDelegate>();
  // The callback fills the list and the test body reads it; both take this mutex, so the test does
  // not depend on which thread the callback runs on.
  std::mutex mutex;
  std::vector<sdk::URLRequest> sent;
  owner->onWillSend = [&](const sdk::URLRequest& next, const std::shared_ptr<const sdk::URLResponse>&) {
    std::lock_guard<std::mutex> lock(mutex);
    sent.push_back(next);
    // Handing the request back unchanged lets the load go on with it. The properties seen on later
    // hops are therefore those the loader carried over, not ones put back here.
    return std::optional<sdk::URLRequest>(next);
  };
  std::shared_ptr<sdk::URLLoader> loader = sdk::URLLoader::start(request, owner);
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return owner->ended(); }, 20));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(sent.size(), 3u);  // the first request and two redirects
  EXPECT_EQ(sent.back().url().absoluteString(), server.http("/redirect/0"));
  // All three requests are checked, not just the last, so a property lost on one hop is reported
  // with the URL of that hop.
  for (const sdk::URLRequest& next : sent) {
    EXPECT_EQ(webViewIdentifier(next), 42) << next.url().absoluteString();
    EXPECT_TRUE(bypassProxy(next)) << next.url().absoluteString();
    EXPECT_EQ(webReqDelegate(next), delegate) << next.url().absoluteString();
  }
}

TEST(HTMLTemplateTest, PlaceholdersAreFilledWithEscapedText) {
  struct Row {
    const char* templateText;
    const char* expected;
  } rows[] = {
      {"<b>{{t}}</b>", "<b>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;</b>"},
      {"{{t}}{{t}}",
       "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;&lt;script&gt;alert(&quot;x&quot;)"
       "&lt;/script&gt; &amp; &#39;"},
      {"{{other}} {{ t}} {{", "{{other}} {{ t}} {{"},  // unknown names and open braces stay
      {"%@ %s %1$@", "%@ %s %1$@"},                    // no format directives are read
      {"{{{t}}", "{{{t}}"},                            // the name is "{t"
      {"", ""},
  };
  // Each row is filled from a map that knows only "t". Its value holds all five special
  // characters, and each is escaped once: "<" becomes "&lt;" and not "&amp;lt;". Names are matched
  // exactly, so "{{ t}}" with its space is an unknown name and stays as written.
  for (const Row& row : rows)
    EXPECT_EQ(fillHTMLTemplate(row.templateText, {{"t", "<script>alert(\"x\")</script> & '"}}), row.expected)
        << row.templateText;
}

// A bundle of the build's templates and a strings table of our own.
class ErrorPageTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    bundle_ = std::filesystem::temp_directory_path() / ("zarvo-request-test-" + std::to_string(getpid()));
    // A folder left by an earlier run has to go first, since copy_file throws when its target
    // exists. This also lets a test call SetUp again to get undamaged templates.
    std::filesystem::remove_all(bundle_);
    std::filesystem::create_directories(bundle_);
    for (const char* page : {"Error.html", "SSLError.html"})
      std::filesystem::copy_file(std::filesystem::path(ZARVO_BUNDLE_DIR) / page, bundle_ / page);
    sdk::Value::Dictionary strings;
    // Each key's text contains the key itself, so a test can tell from the finished page which key
    // was looked up.
    for (const char* key : {"IDS_INVALID_CERTIFICATE", "IDS_INVALID_CERTIFICATE_CONTINUE_BUTTON", "IDS_CANCEL_BUTTON",
                            "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST", "IDS_PAGE_NOT_FOUND_ERROR",
                            "IDS_SERVER_FAILED_ERROR", "IDS_HOST_MISSING_ERROR", "IDS_NO_CONNECTION_ERROR",
                            "IDS_HTTP_TOO_MANY_REDIRECTS", "IDS_UNKNOWN_CONNECTION_ERROR", "IDS_PAGE_CRASHED_ERROR",
                            "IDS_PAGE_OUT_OF_MEMORY_ERROR", "IDS_PAGE_TIMED_OUT_ERROR"})
      strings[key] = sdk::Value(std::string("text of ") + key);
    // The title alone carries markup, which lets the tests see whether a localized text is escaped
    // on its way into a page.
    strings["IDS_LABEL_BROWSING_ERROR"] = sdk::Value("Error <script>alert(1)</script>");
    ASSERT_TRUE(sdk::PropertyList::writeFile((bundle_ / "Localizable.strings").string(), sdk::Value(strings),
                                             sdk::PropertyList::Format::kXml));
    // The home is pointed at the bundle only after the templates and the strings file are in
    // place, so nothing can be looked up in a half-filled folder.
    sdk::AppHome::setupTemporary(bundle_.string());
  }
  void TearDown() override { std::filesystem::remove_all(bundle_); }

  std::filesystem::path bundle_;
};

bool Contains(const std::string& page, const std::string& text) { return page.find(text) != std::string::npos; }

// The rows sit on both sides of each range's edge. From -1200 to -1206 a code gets the certificate
// page, while -1199 and -1207 do not; 400 and 599 are server failures, while 399 and 600 are
// unknown errors. 401, 403 and 404 lie inside the server range but have messages of their own, so
// they must be matched before it.
TEST_F(ErrorPageTest, EachCodeGetsItsPageAndMessage) {
  struct Row {
    int32_t code;
    const char* templateName;
    const char* message;
  } rows[] = {
      {-1200, "SSLError", "IDS_INVALID_CERTIFICATE"},
      {-1202, "SSLError", "IDS_INVALID_CERTIFICATE"},
      {-1206, "SSLError", "IDS_INVALID_CERTIFICATE"},
      {-1199, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {-1207, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {401, "Error", "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
      {403, "Error", "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
      {-1012, "Error", "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
      {-1013, "Error", "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
      {404, "Error", "IDS_PAGE_NOT_FOUND_ERROR"},
      {400, "Error", "IDS_SERVER_FAILED_ERROR"},
      {405, "Error", "IDS_SERVER_FAILED_ERROR"},
      {599, "Error", "IDS_SERVER_FAILED_ERROR"},
      {600, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {399, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {-1000, "Error", "IDS_HOST_MISSING_ERROR"},
      {-1003, "Error", "IDS_HOST_MISSING_ERROR"},
      {-1006, "Error", "IDS_HOST_MISSING_ERROR"},
      {-1005, "Error", "IDS_NO_CONNECTION_ERROR"},
      {-1009, "Error", "IDS_NO_CONNECTION_ERROR"},
      {-1007, "Error", "IDS_HTTP_TOO_MANY_REDIRECTS"},
      {300, "Error", "IDS_PAGE_CRASHED_ERROR"},        // a page whose web process died
      {302, "Error", "IDS_PAGE_OUT_OF_MEMORY_ERROR"},  // ... ended for the memory it took
      // A server that did not answer in time shares the words of a refused connection; a
      // load the page engine never sent out in time has words of its own.
      {-1001, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {-1004, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {303, "Error", "IDS_PAGE_TIMED_OUT_ERROR"},
      {0, "Error", "IDS_UNKNOWN_CONNECTION_ERROR"},
  };
  for (const Row& row : rows) {
    std::string page = HTMLContentGenerator::composeErrorPageForCode(row.code);
    EXPECT_NE(page.find(std::string("text of ") + row.message), std::string::npos) << row.code;
    // The comparison goes through std::string because two char pointers would be compared by
    // address. The page does not name its template, so the buttons and the accept-certificate mark
    // stand for it below.
    bool certificatePage = std::string(row.templateName) == "SSLError";
    // Comparing the two truth values checks both directions: a certificate page must have the
    // button and any other page in the table must not.
    EXPECT_EQ(page.find("text of IDS_INVALID_CERTIFICATE_CONTINUE_BUTTON") != std::string::npos, certificatePage)
        << row.code;
    EXPECT_EQ(page.find("text of IDS_CANCEL_BUTTON") != std::string::npos, certificatePage) << row.code;
    EXPECT_EQ(page.find("accept-certificate") != std::string::npos, certificatePage) << row.code;
  }
}

TEST_F(ErrorPageTest, TheTitleIsEscaped) {
  std::string page = HTMLContentGenerator::composeErrorPageForCode(404);
  // This looks through the whole page, so it also requires that the template itself has no plain
  // script tag.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("<title>Error &lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos);
}

TEST_F(ErrorPageTest, AMissingOrDamagedTemplateGivesAPlainPageOfTheSameTexts) {
  std::filesystem::remove(bundle_ / "Error.html");
  std::string missing = HTMLContentGenerator::composeErrorPageForCode(404);
  EXPECT_NE(missing.find("text of IDS_PAGE_NOT_FOUND_ERROR"), std::string::npos);
  EXPECT_NE(missing.find("Error &lt;script&gt;"), std::string::npos);

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // page is composed. The bytes 0xff and 0xfe occur nowhere in valid UTF-8, which makes the whole
  // template unusable although its placeholder is intact.
  std::ofstream(bundle_ / "Error.html") << "<p>{{message}}\xff\xfe</p>";
  std::string damaged = HTMLContentGenerator::composeErrorPageForCode(-1009);
  EXPECT_NE(damaged.find("text of IDS_NO_CONNECTION_ERROR"), std::string::npos);
  // The damaged template must be dropped as a whole; filling it anyway would carry its stray bytes
  // into the page.
  EXPECT_EQ(damaged.find("\xff"), std::string::npos);
}

// Fault fixed: without its template the certificate page still offers both buttons, so the
// user is not left without a way past the certificate.
TEST_F(ErrorPageTest, AnUnusableCertificateTemplateStillGivesBothButtons) {
  struct Row {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*spoil)(const std::filesystem::path&);
  } rows[] = {
      {"missing", [](const std::filesystem::path& file) { std::filesystem::remove(file); }},
      {"a folder",
       [](const std::filesystem::path& file) {
         // The path then exists but names a folder, so a check for existence alone would not catch
         // this case.
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
       }},
      {"too large",
       [](const std::filesystem::path& file) {
         // One byte over the limit: 256 * 1024 + 1 = 262145. Spaces are valid UTF-8, so size is
         // the only ground for refusing the file.
         std::ofstream(file, std::ios::trunc) << std::string(kMaxHTMLTemplateSize + 1, ' ');
       }},
      {"not UTF-8", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::trunc) << "\xc3("; }},
  };
  for (const Row& row : rows) {
    // Each row needs a fresh bundle, as the row before has spoiled its template. The fixture has
    // already run SetUp once; clearing the folder first makes the repeat harmless.
    SetUp();
    row.spoil(bundle_ / "SSLError.html");
    std::string page = HTMLContentGenerator::composeErrorPageForCode(-1202);
    // The closing "<" matters: the continue button's text begins with these same words, and
    // without it the button alone would satisfy the check.
    EXPECT_TRUE(Contains(page, "text of IDS_INVALID_CERTIFICATE<")) << row.what;
    EXPECT_TRUE(Contains(page, ">text of IDS_INVALID_CERTIFICATE_CONTINUE_BUTTON</button>")) << row.what;
    EXPECT_TRUE(Contains(page, ">text of IDS_CANCEL_BUTTON</button>")) << row.what;
    EXPECT_TRUE(Contains(page, "accept-certificate")) << row.what;
    EXPECT_TRUE(Contains(page, "<title>Error &lt;script&gt;")) << row.what;
    // Error.html is untouched here, so this shows that the buttons belong to the certificate page
    // and do not spread to other errors.
    std::string generic = HTMLContentGenerator::composeErrorPageForCode(404);
    EXPECT_FALSE(Contains(generic, "<button")) << row.what;
    // The fixture runs TearDown once more after the test, which is fine because remove_all accepts
    // a path that no longer exists.
    TearDown();
  }
}

// The loading thread composes pages while the interface looks texts up on the main thread.
TEST_F(ErrorPageTest, PagesAreComposedOnSeveralThreadsAtOnce) {
  // The list gets its full size before any thread starts. Each thread writes through a reference
  // to its own element, which growing the list would leave dangling.
  std::vector<std::string> pages(4);
  std::vector<std::thread> threads;
  for (std::string& page : pages)
    threads.emplace_back([&page] {
      for (int i = 0; i < 20; i++) {
        // Resetting on each pass makes resets collide with lookups on the other threads and on the
        // main one, 80 times over the four threads.
        NvxLocalization_reset();
        page = HTMLContentGenerator::composeErrorPageForCode(-1005);
      }
    });
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(NvxLocalization_getString("IDS_CANCEL_BUTTON", -1), "text of IDS_CANCEL_BUTTON");
  // The pages may be read only after the joins, which order the threads' last writes before the
  // checks below.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& page : pages) EXPECT_TRUE(Contains(page, "text of IDS_NO_CONNECTION_ERROR"));
}

}  // namespace
}  // namespace zarvo
