// The tab browser: the fix-up of requests, the HTTP login dialog, the offer to save a
// submitted login, and its recognizers (long press, pinch, the phone's one-finger zoom),
// on the tests' page engine.
#include "browser/webview/zarvo_web_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/protocols/common_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_field.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "toolkit/categories/scroll_view_zarvo.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses the text as it stands, so a test can hand the browser an address without a scheme, such
// as "example.com".
sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

constexpr char kPage[] = "http://pages.test/a.html";

// A search that names its query and whether it is private.
sdk::URL TestSearch(const std::string& query, bool incognito) {
  return U("http://search.test/?q=" + query + (incognito ? "&private" : ""));
}

// Writes down every call the browser makes of the login store.
class RecordingLoginStore : public LoginFormStore {
 public:
  // The page address is part of the entry, so a test also proves which page the browser named, not
  // just that it asked.
  bool checkCredentials(sdk::WebView*, const sdk::URL& pageURL) override {
    calls.push_back("check " + pageURL.absoluteString());
    return offer;
  }
  // Leaves no entry in `calls`: the lists the tests compare hold check, save, never and fill
  // entries, while the form's text shows up inside the save or never entry.
  std::string loginForm(sdk::WebView*) override { return form; }
  void storeFormData(const std::string& json, bool savePassword, const sdk::URL& pageURL) override {
    calls.push_back(std::string(savePassword ? "save " : "never ") + json + " " + pageURL.absoluteString());
  }
  void fillForms(sdk::WebView*, const sdk::URL& pageURL) override {
    calls.push_back("fill " + pageURL.absoluteString());
  }

  // Off by default, so that a start of loading opens no save-password dialog in the tests that
  // don't turn it on.
  bool offer = false;
  std::string form = R"({"formId":"login"})";
  std::vector<std::string> calls;
};

class RecordingDelegate : public WebBrowserDelegate {
 public:
  // Claims just the two calls that are written down, so `calls` holds the order of hiding the menu
  // and reporting the press, without entries for other delegate methods.
  bool respondsTo(Method method) const override {
    return method == Method::hideContextMenu || method == Method::longPressedElement;
  }
  void hideContextMenu() override { calls.push_back("hide"); }
  void longPressedElement(const std::shared_ptr<FocusElement>& element) override {
    // The link comes from the element the browser built out of the page's script answers, so this
    // entry also proves that those answers reached the element.
    calls.push_back("pressed " + element->linkURL().absoluteString());
  }
  std::vector<std::string> calls;
};

class ZarvoWebViewTest : public zarvo_test::WebViewBrowserTest {
 protected:
  void SetUp() override {
    // The store comes before the base's set-up because makeBrowser copies this pointer into the
    // browser. A browser made while it is still null would have no store, and would neither offer
    // to save a login nor fill one.
    store_ = std::make_shared<RecordingLoginStore>();
    WebViewBrowserTest::SetUp();
    // With this setting off a normal tab neither asks nor fills, so the login tests depend on it
    // being on. The test that needs it off changes it itself.
    Settings::setBool(true, kSettingsSavePasswords);
  }
  void TearDown() override {
    // Alerts outlive the scene; none is left for the next test.
    while (sdk::AlertView* alert = shownAlert()) alert->dismissWithClickedButtonIndex(-1, false);
    // Runs after the alerts are gone, so their answers are handled while the browser and its store
    // are still there.
    WebViewBrowserTest::TearDown();
  }
  std::shared_ptr<WebViewWithJS> makeBrowser(const sdk::CGRect& frame) override {
    return CommonWebBrowser::create<ZarvoWebView>(frame, false, store_, TestSearch);
  }
  // The cast holds because makeBrowser creates a ZarvoWebView and nothing else; an override that
  // made another browser would have to replace this too.
  ZarvoWebView* tab() { return static_cast<ZarvoWebView*>(browser_.get()); }

  // The tab shows kPage.
  void showPage() {
    // The address is served before it is loaded, and the load is settled before the page is shown
    // in the list. After that the tab has a committed page, which the login dialog's origin check
    // and the save question both work from.
    serve(kPage);
    page_.href = kPage;
    browser_->loadURL(U(kPage), kPageLoadReasonLink);
    settle();
    showInList(kPage);
    // Drops what the page load itself wrote down, so that a test compares only the calls it causes
    // afterwards.
    store_->calls.clear();
  }
  // The URL the fix-up makes of the text, or "refused".
  std::string fixed(ZarvoWebView* browser, const std::string& text) {
    // Calls the filter directly and loads nothing, so many texts can go through one tab without
    // changing its page. An empty result, a refused request, is turned into a word that no case
    // expects as an address.
    std::optional<sdk::URLRequest> result = browser->willLoadRequest(documentRequestWithURL(U(text)));
    return result ? result->url().absoluteString() : "refused";
  }
  // Null when no dialog is up and also when the sheet on top is not an alert view, so the loop in
  // TearDown ends in both cases.
  static sdk::AlertView* shownAlert() { return dynamic_cast<sdk::AlertView*>(sdk_test::alerts().sheet()); }

  std::shared_ptr<RecordingLoginStore> store_;
};

// --- The fix-up ---

TEST_F(ZarvoWebViewTest, TheFixUpAddsTheWebSchemeOrSearchesWhatNoApplicationOpens) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"example.com", "http://example.com"},
      {"example.com:8080/path", "http://example.com:8080/path"},  // the host was read as the scheme
      {"word:8080", "http://search.test/?q=word:8080"},           // a scheme no application has
      {"http:", "http://search.test/?q=http:"},                   // nothing after the scheme
      {"zarvo:startpage", "zarvo:startpage"},
      {"zarvo-error:http://a.test/", "zarvo-error:http://a.test/"},
      {"nuvex:/view/1", "nuvex:/view/1"},
      {"zarvo://downloadres?aGk=", "zarvo://downloadres?aGk="},
      // A scheme's letter case gives no other answer: the browser's own in any case.
      {"ZARVO:startpage", "ZARVO:startpage"},
      {"Word:8080", "http://search.test/?q=Word:8080"},
      {"https://secure.test/x?y=1", "https://secure.test/x?y=1"},
      {"file:///tmp/page.webarchive", "http://search.test/?q=file:///tmp/page.webarchive"},  // not the app's file
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(tab(), c.text), c.expected) << c.text;

  // The same text in a private tab must reach the search with the private flag set, which
  // TestSearch makes visible as "&private". This browser is made apart from the fixture's own, so
  // the test shuts it down itself.
  auto incognito = CommonWebBrowser::create<ZarvoWebView>(sdk::CGRectMake(0, 0, 320, 480), true, store_, TestSearch);
  EXPECT_EQ(fixed(incognito.get(), "word:8080"), "http://search.test/?q=word:8080&private");
  incognito->shutdown();
}

TEST_F(ZarvoWebViewTest, AnUnchangedRequestIsReturnedAsItCame) {
  // The method, body and header are there to be lost: a fix-up that built a new request from the
  // URL alone would turn this form post into a plain GET and still return the right address.
  sdk::URLRequest request = documentRequestWithURL(U("http://pages.test/x"));
  request.setHTTPMethod("POST");
  request.setHTTPBody("a=1");
  request.setValue("yes", "X-Marker");
  std::optional<sdk::URLRequest> result = tab()->willLoadRequest(request);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->url().absoluteString(), "http://pages.test/x");
  EXPECT_EQ(result->HTTPMethod(), "POST");
  EXPECT_EQ(result->HTTPBody(), "a=1");
  EXPECT_EQ(result->valueForHTTPHeaderField("X-Marker"), "yes");
  // Nothing to fix: a refusal of the base's filter stays a refusal.
  auto refusing = std::make_shared<zarvo_test::TraceHandler>(trace_, "r ");
  refusing->refuse = true;
  browser_->addHandler(refusing, false);
  EXPECT_EQ(fixed(tab(), "example.com"), "refused");
}

TEST_F(ZarvoWebViewTest, OnlyTheFileTheApplicationOpenedIsLoadedFromTheDisk) {
  const std::string file = "file://" + home_ + "/page.html";
  serve(file);
  browser_->loadURL(U(file), kPageLoadReasonLink);
  settle();
  // The load above made this the remembered file, so the fix-up now returns the address unchanged.
  EXPECT_EQ(fixed(tab(), file), file);
  // A neighbour in the same folder is still searched: the permission is for one address, not for
  // its directory.
  EXPECT_EQ(fixed(tab(), "file://" + home_ + "/other.html"), "http://search.test/?q=file://" + home_ + "/other.html");
  // A later web load forgets the file.
  showPage();
  // Loading kPage replaced the remembered file address with none, so the address accepted a moment
  // ago is searched like any other file.
  EXPECT_EQ(fixed(tab(), file), "http://search.test/?q=" + file);
}

TEST_F(ZarvoWebViewTest, WithoutASearchEngineTheAddressStaysAsItWas) {
  auto plain = CommonWebBrowser::create<ZarvoWebView>(sdk::CGRectMake(0, 0, 320, 480), false, store_, nullptr);
  EXPECT_EQ(fixed(plain.get(), "word:8080"), "word:8080");
  plain->shutdown();
}

// A hidden browser (the news articles' renderer's) loads its blank page as it is, never a
// search for it: with the launch's factories and a search engine set, it sends no request.
TEST_F(ZarvoWebViewTest, AHiddenBrowserOfTheLaunchMakesNoRequest) {
  // Each web address is answered with a 404 page, so a request sent by mistake would land in the
  // table's list of loads, where the check below finds it.
  for (const char* scheme : {"http://", "https://"}) table_->addPrefix(scheme, sdk_test::TestURLPage("", 404));
  BrowserManager::setWebViewBrowserFactory(WebViewWithJS::browserFactory(TestSearch));
  BrowserManager::setHiddenBrowserFactory(WebViewWithJS::hiddenBrowserFactory());
  std::shared_ptr<CommonWebBrowser> hidden = BrowserManager::shared()->newHiddenBrowser();
  ASSERT_NE(hidden, nullptr);
  EXPECT_EQ(dynamic_cast<ZarvoWebView*>(hidden.get()), nullptr) << "not a tab's browser";
  hidden->loadURL(sdk::URL::URLWithString(kHelperBrowserURL), kPageLoadReasonLink);
  settle();
  std::vector<std::string> requested;
  for (const sdk_test::TestURLProtocolTable::Load& load : table_->loads())
    requested.push_back(load.request.url().absoluteString());
  EXPECT_THAT(requested, IsEmpty());
  hidden->shutdown();
  // The factories are set through static functions and would otherwise outlive this test, so both
  // are put back to none.
  BrowserManager::setHiddenBrowserFactory(nullptr);
  BrowserManager::setWebViewBrowserFactory(nullptr);
}

// --- HTTP logins ---

class ZarvoWebViewAuthTest : public ZarvoWebViewTest {
 protected:
  // Builds the same host, port 80, realm and method on each call, so a test can make the space
  // again and look up what was stored under the first one.
  static sdk::URLProtectionSpace Space(const std::string& host) {
    return sdk::URLProtectionSpace(host, 80, std::string("http"), std::string("Members"),
                                   sdk::kURLAuthenticationMethodHTTPBasic);
  }
  void SetUp() override {
    ZarvoWebViewTest::SetUp();
    // The process's cache keeps the credentials; the pages themselves load uncached.
    std::shared_ptr<sdk::URLCache> shared = sdk::URLCache::sharedURLCache();
    cache_ = ZarvoURLCache::instantiate(1 << 20, 0, "cache", 1 << 20, 0, std::nullopt,
                                        BrowserManager::shared()->browsingModes());
    // Puts the earlier shared cache back after instantiate, so that page loads go on using it. The
    // new cache stays reachable through sharedZarvoURLCache, as the next line checks, and that is
    // where the dialog's answers are looked up.
    sdk::URLCache::setSharedURLCache(shared);
    ASSERT_EQ(sharedZarvoURLCache(), cache_);
  }
  void TearDown() override {
    cache_->clear();
    ZarvoWebViewTest::TearDown();
  }
  std::optional<StoredCredential> Stored(const sdk::URLProtectionSpace& space) {
    // Three outcomes matter to the tests: no value when nothing was answered, a declined entry
    // after a cancel, and an entry with a credential after a login.
    return cache_->findCredentialsForProtectionSpace(space);
  }

  std::shared_ptr<ZarvoURLCache> cache_;
};

TEST_F(ZarvoWebViewAuthTest, ALoginGivesACredentialForTheRealmAndLoadsTheTabsDocumentAgain) {
  showPage();
  const sdk::URLProtectionSpace space = Space("pages.test");
  // A picture of the page asks for the login.
  tab()->didReceiveAuth({U("http://pages.test/members/photo.png"), space});
  sdk::AlertView* alert = shownAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->tag(), kAuthenticationAlertTag);
  EXPECT_EQ(alert->alertViewStyle(), sdk::AlertViewStyle::LoginAndPasswordInput);
  EXPECT_EQ(alert->message(), "pages.test");
  alert->textFieldAtIndex(0)->setText("alice");
  alert->textFieldAtIndex(1)->setText("s3cret");
  // Counted after showPage, which has loaded the page already, so the test looks at the difference
  // the answer makes and not at a total.
  size_t before = table_->loadsOf(kPage).size();
  // Button 1 is the login and button 0 the cancel. The answer stores the credential first and then
  // loads the document, so the reload can find it.
  ASSERT_TRUE(sdk_test::alerts().tapButton(1));
  settle();

  std::optional<StoredCredential> stored = Stored(space);
  ASSERT_TRUE(stored);
  ASSERT_FALSE(stored->isDeclined());
  EXPECT_EQ(stored->credential->user(), "alice");
  EXPECT_EQ(stored->credential->password(), "s3cret");
  EXPECT_EQ(stored->credential->persistence(), sdk::kURLCredentialPersistenceNone);
  EXPECT_EQ(table_->loadsOf(kPage).size(), before + 1) << "the tab's document, not the picture";
  EXPECT_THAT(table_->loadsOf("http://pages.test/members/photo.png"), IsEmpty());
}

TEST_F(ZarvoWebViewAuthTest, ACancelStoresARefusalAndStillLoadsTheDocument) {
  showPage();
  const sdk::URLProtectionSpace space = Space("pages.test");
  tab()->didReceiveAuth({U(kPage), space});
  ASSERT_NE(shownAlert(), nullptr);
  size_t before = table_->loadsOf(kPage).size();
  ASSERT_TRUE(sdk_test::alerts().tapButton(0));
  settle();
  // A cancel leaves an entry that says "declined", which is different from having no entry: code
  // that only tests whether a value is present would take it for a login.
  std::optional<StoredCredential> stored = Stored(space);
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->isDeclined());
  EXPECT_EQ(table_->loadsOf(kPage).size(), before + 1);
}

TEST_F(ZarvoWebViewAuthTest, AnotherSitesResourceGetsNoDialog) {
  showPage();
  tab()->didReceiveAuth({U("http://tracker.test/pixel.gif"), Space("tracker.test")});
  EXPECT_EQ(shownAlert(), nullptr);
  // Not even a refusal is stored, unlike after a cancel, so the other site's realm stays
  // undecided.
  EXPECT_FALSE(Stored(Space("tracker.test")));
  // Another port is another site too.
  tab()->didReceiveAuth({U("http://pages.test:8080/x"), Space("pages.test")});
  // The protection space here has the page's host and port 80, and only the requested address
  // differs, with port 8080. The refusal therefore rests on the origin of the request, not on the
  // space alone.
  EXPECT_EQ(shownAlert(), nullptr);
}

// --- Saving logins ---

TEST_F(ZarvoWebViewTest, TheSavePasswordAnswersReachTheStoreAndTheFormsAreFilledAfterEach) {
  // The buttons are 0 for never, 1 for save and 2 for not now. The last one stores nothing, yet
  // the page's forms are still filled after it.
  struct Case {
    int64_t button;
    const char* stored;  // nullptr: nothing
  } cases[] = {
      {0, "never {\"formId\":\"login\"} http://pages.test/a.html"},
      {1, "save {\"formId\":\"login\"} http://pages.test/a.html"},
      {2, nullptr},
  };
  showPage();
  store_->offer = true;
  for (const Case& c : cases) {
    store_->calls.clear();
    // The address starting to load is next.html, but the expected entries name a.html: the login
    // belongs to the page that is still committed when the new load starts.
    tab()->browserDidStartLoading(tab(), U("http://pages.test/next.html"));
    sdk::AlertView* alert = shownAlert();
    ASSERT_NE(alert, nullptr) << c.button;
    EXPECT_EQ(alert->tag(), kSavePasswordAlertTag);
    EXPECT_EQ(tab()->pendingCredentials(), store_->form);
    // While the question is open no other is asked.
    tab()->browserDidStartLoading(tab(), U("http://pages.test/next.html"));
    EXPECT_EQ(shownAlert(), alert);
    ASSERT_TRUE(sdk_test::alerts().tapButton(c.button));
    settle();
    // One "check" entry for two starts of loading: while a question is open the second start
    // returns before it asks the store, so the captured login cannot be overwritten.
    std::vector<std::string> expected = {"check http://pages.test/a.html"};
    if (c.stored) expected.push_back(c.stored);
    expected.push_back("fill http://pages.test/a.html");
    EXPECT_EQ(store_->calls, expected) << c.button;
    // The captured login must be dropped with each answer, or the next round of this loop would
    // find a question still open.
    EXPECT_TRUE(tab()->pendingCredentials().empty());
  }
}

TEST_F(ZarvoWebViewTest, APrivateTabOrTheSettingOffNeverAsksNorFills) {
  showPage();
  store_->offer = true;
  // The normal tab is tried with the setting off, and the private one further down with it on, so
  // each reason for silence is tested alone. As `offer` is true, a dialog would appear if either
  // check were gone.
  Settings::setBool(false, kSettingsSavePasswords);
  tab()->browserDidStartLoading(tab(), U(kPage));
  tab()->browserStateChanged(tab(), WebViewWithJSStateHasDOM, U(kPage));
  EXPECT_EQ(shownAlert(), nullptr);
  Settings::setBool(true, kSettingsSavePasswords);
  auto incognito = CommonWebBrowser::create<ZarvoWebView>(sdk::CGRectMake(0, 0, 320, 480), true, store_, TestSearch);
  incognito->browserDidStartLoading(incognito.get(), U(kPage));
  incognito->browserStateChanged(incognito.get(), WebViewWithJSStateHasDOM, U(kPage));
  EXPECT_EQ(shownAlert(), nullptr);
  // The list is empty down to the "check" entries: the browser decides before it lets the store
  // look at the page.
  EXPECT_THAT(store_->calls, IsEmpty());
  incognito->shutdown();
  // A normal tab fills when its document is complete.
  tab()->browserStateChanged(tab(), WebViewWithJSStateHasDOM, U(kPage));
  EXPECT_THAT(store_->calls, ElementsAre("fill http://pages.test/a.html"));
}

// The launch's tab browsers keep their logins with Clavo, all of them in the same store,
// and search with what the launch gives the factory; a browser made without a store
// neither asks nor fills.
TEST_F(ZarvoWebViewTest, TheLaunchsTabsKeepLoginsWithClavoAndABrowserWithoutAStoreNeitherAsksNorFills) {
  std::vector<std::string> searched;
  BrowserManager::WebViewBrowserFactory factory =
      WebViewWithJS::browserFactory([&searched](const std::string& query, bool incognito) {
        // Writes down the private flag next to the query, so the list shows that one search
        // function serves both tabs and each passes its own flag.
        searched.push_back(query + (incognito ? " private" : ""));
        return U("http://engine.test/?q=" + query);
      });
  std::shared_ptr<CommonWebBrowser> normal = factory(sdk::CGRectMake(0, 0, 320, 480), false);
  std::shared_ptr<CommonWebBrowser> incognito = factory(sdk::CGRectMake(0, 0, 320, 480), true);
  auto* normalTab = dynamic_cast<ZarvoWebView*>(normal.get());
  auto* incognitoTab = dynamic_cast<ZarvoWebView*>(incognito.get());
  ASSERT_NE(normalTab, nullptr);
  ASSERT_NE(incognitoTab, nullptr);
  EXPECT_NE(dynamic_cast<ClavoLoginFormStore*>(normalTab->loginFormStore().get()), nullptr);
  // Compares the pointers, so two separate stores of the same class would fail here.
  EXPECT_EQ(incognitoTab->loginFormStore(), normalTab->loginFormStore());
  EXPECT_EQ(fixed(normalTab, "word:8080"), "http://engine.test/?q=word:8080");
  EXPECT_EQ(fixed(incognitoTab, "http:"), "http://engine.test/?q=http:");
  EXPECT_EQ(searched, (std::vector<std::string>{"word:8080", "http: private"}));
  normal->shutdown();
  incognito->shutdown();

  // Both collaborators are null, so the next two calls would crash if the browser used the store
  // without testing for it.
  auto bare = CommonWebBrowser::create<ZarvoWebView>(sdk::CGRectMake(0, 0, 320, 480), false, nullptr, nullptr);
  bare->browserDidStartLoading(bare.get(), U(kPage));
  bare->browserStateChanged(bare.get(), WebViewWithJSStateHasDOM, U(kPage));
  EXPECT_EQ(shownAlert(), nullptr);
  EXPECT_TRUE(bare->pendingCredentials().empty());
  bare->shutdown();
}

// --- Recognizers ---

TEST(OneFingerZoomTest, TravelAgainstTheDistanceOfItsSide) {
  // The two sides differ so that a mix-up shows. For 50 then -150, the first move gives 50/100 =
  // 0.5; the second spends 50 on returning to 0 and the other 100 on the lower side, 100/200,
  // which ends at -0.5.
  const double up = 100, down = 200;
  struct Case {
    const char* what;
    std::vector<double> moves;
    double zoom;
  } cases[] = {
      {"the full up distance", {100}, 1},
      {"beyond it", {100, 50}, 1},
      {"half the down distance", {-100}, -0.5},
      {"up, then down across the start: each side by its own distance", {50, -150}, -0.5},
      {"down, then up across the start", {-100, 150}, 0.5},
      {"back to the start exactly", {50, -50}, 0},
  };
  for (const Case& c : cases) {
    double zoom = 0, yChange = 0;
    // yChange is carried from move to move because it tells travel which side of the start the
    // finger is on, and so which distance to divide by.
    for (double d : c.moves) OneFingerZoom::travel(&zoom, &yChange, d, up, down);
    EXPECT_DOUBLE_EQ(zoom, c.zoom) << c.what;
  }
  // A finger that starts at the very top: any travel up zooms all the way, never NaN.
  double zoom = 0, yChange = 0;
  // An upper distance of 0 would mean a division by zero; the result must be exactly 1, and a NaN
  // would fail this comparison as well.
  OneFingerZoom::travel(&zoom, &yChange, 10, 0, down);
  EXPECT_EQ(zoom, 1);

  // The scale runs in two parts that meet at 1, so a position of 0 keeps the page's size even
  // though 1 is not the middle between 0.5 and 4.
  EXPECT_DOUBLE_EQ(OneFingerZoom::scale(1, 0.5, 4), 4);
  EXPECT_DOUBLE_EQ(OneFingerZoom::scale(-1, 0.5, 4), 0.5);
  EXPECT_DOUBLE_EQ(OneFingerZoom::scale(0, 0.5, 4), 1);
  // At scale 1 nothing moves; at 2 the tapped point keeps its place, pulled outwards.
  sdk::CGRect start = sdk::CGRectMake(0, 0, 320, 480);
  sdk::CGRect same = OneFingerZoom::targetRect(start, {100, 100}, 1, 0);
  EXPECT_TRUE(sdk::CGRectEqualToRect(same, start));
  // At scale 2 the rectangle is 160 by 240. Keeping the point 100 in place puts the origin at 100
  // - 100/2 = 50, while a centred rectangle would start at 80 and 120. An eighth of the gap is
  // added, which gives 46.25 and 41.25.
  sdk::CGRect zoomed = OneFingerZoom::targetRect(start, {100, 100}, 2, 0.5);
  EXPECT_DOUBLE_EQ(zoomed.size.width, 160);
  EXPECT_DOUBLE_EQ(zoomed.origin.x, 50 + (50 - 80) * 0.125);
  EXPECT_DOUBLE_EQ(zoomed.origin.y, 50 + (50 - 120) * 0.125);
}

class ZarvoWebViewGestureTest : public ZarvoWebViewTest {
 protected:
  void SetUp() override {
    ZarvoWebViewTest::SetUp();
    showPage();
    // The range must not be empty, since the one-finger zoom refuses a page that cannot zoom. With
    // these limits the positions -1, 0 and 1 stand for the scales 0.5, 1 and 3.
    scroll()->setMinimumZoomScale(0.5);
    scroll()->setMaximumZoomScale(3);
  }
  sdk::ScrollView* scroll() { return browser_->scrollView(); }
  // A step of the one-finger zoom with the finger at a point of the web view (whose
  // scroll view shows its content from the top left at scale 1).
  void zoomStep(sdk::GestureRecognizerState state, sdk::CGPoint point) {
    // tapToZoom wants the same finger in both coordinate systems; once the content is zoomed or
    // scrolled the two differ, so the point is converted anew at each step.
    sdk::CGPoint inScroll = browser_->webView()->convertPointToView(point, scroll());
    tab()->tapToZoom(state, point, inScroll);
  }
  // A null target view converts to the window's coordinates, which the simulated touches are given
  // in.
  sdk::CGPoint onScreen(sdk::CGPoint point) { return browser_->webView()->convertPointToView(point, nullptr); }
};

TEST_F(ZarvoWebViewGestureTest, ThePhonesOneFingerZoomSitsOnTheScrollViewAndTheTabletHasNone) {
  ASSERT_NE(tab()->tapToZoomGestureRecognizer(), nullptr);
  // No waiting time together with one required tap makes this "tap, then press": the drag can
  // start the moment the second touch lands.
  EXPECT_EQ(tab()->tapToZoomGestureRecognizer()->minimumPressDuration(), 0);
  EXPECT_EQ(tab()->tapToZoomGestureRecognizer()->numberOfTapsRequired(), 1);
  EXPECT_FALSE(tab()->tapToZoomGestureRecognizer()->cancelsTouchesInView());
  EXPECT_EQ(tab()->tapToZoomGestureRecognizer()->view(), scroll());
  EXPECT_EQ(tab()->longPressRecognizer()->view(), scroll());
  EXPECT_EQ(tab()->pinchGestureRecognizer()->view(), scroll());

  // The tablet is in force only while the browser is made, which shows that the choice of
  // recognizers falls at creation and not when a touch arrives.
  sdk::Device::configure(sdk_test::TabletDevice());
  auto tablet = CommonWebBrowser::create<ZarvoWebView>(sdk::CGRectMake(0, 0, 768, 1024), false, store_, TestSearch);
  sdk::Device::reset();
  EXPECT_EQ(tablet->tapToZoomGestureRecognizer(), nullptr);
  EXPECT_EQ(tablet->longPressRecognizer()->view(), tablet->scrollView());
  // Looks through the scroll view's own list too, since a null getter alone would not show that no
  // zero-delay press was attached.
  for (const auto& recognizer : tablet->scrollView()->gestureRecognizers()) {
    auto* press = dynamic_cast<sdk::LongPressGestureRecognizer*>(recognizer.get());
    EXPECT_FALSE(press && press->minimumPressDuration() == 0);
  }
  tablet->shutdown();
}

TEST_F(ZarvoWebViewGestureTest, AReleaseWithoutMovementSetsNoScale) {
  double scale = scroll()->zoomScale();
  zoomStep(sdk::GestureRecognizerState::Began, {160, 200});
  EXPECT_TRUE(ScrollViewZarvo::isForcedZooming(scroll()));
  zoomStep(sdk::GestureRecognizerState::Ended, {160, 200});
  // The release can start an animation, so the scale and the forced-zoom mark are read only once
  // that has run out.
  sdk_test::finishAllAnimations();
  EXPECT_EQ(scroll()->zoomScale(), scale);
  EXPECT_FALSE(ScrollViewZarvo::isForcedZooming(scroll()));
}

TEST_F(ZarvoWebViewGestureTest, DraggingUpTheFullDistanceReachesTheMaximumScale) {
  // The finger goes down 200 points below the top of the visible content.
  zoomStep(sdk::GestureRecognizerState::Began, {160, 200});
  // The finger is 200 points below the top, so moving up 100 gives the position 100/200 = 0.5 and
  // the scale 1 + 0.5 * (3 - 1) = 2.
  zoomStep(sdk::GestureRecognizerState::Changed, {160, 100});
  EXPECT_NEAR(scroll()->zoomScale(), 2, 1e-9) << "half way up: half way to the maximum";
  zoomStep(sdk::GestureRecognizerState::Changed, {160, 0});
  EXPECT_NEAR(scroll()->zoomScale(), 3, 1e-9);
  zoomStep(sdk::GestureRecognizerState::Changed, {160, -50});
  EXPECT_NEAR(scroll()->zoomScale(), 3, 1e-9) << "no further";
  zoomStep(sdk::GestureRecognizerState::Ended, {160, -50});
  sdk_test::finishAllAnimations();
  // The tolerance is wider than in the checks above because the release moves the scale slightly
  // before it comes to rest.
  EXPECT_NEAR(scroll()->zoomScale(), 3, 0.002) << "after the nudge";
  EXPECT_FALSE(ScrollViewZarvo::isForcedZooming(scroll()));
}

TEST_F(ZarvoWebViewGestureTest, ATapThenADragUpZoomsThePageIn) {
  const sdk::CGPoint start = onScreen({160, 300});
  sdk_test::tap(start);
  // The second touch starts where the tap was, and this time the recognizer itself is driven by
  // touches instead of by direct calls of tapToZoom.
  sdk_test::touchDown(0, start);
  bool forced = false;
  for (int i = 1; i <= 20; i++) {
    sdk_test::touchMove(0, sdk::CGPointMake(start.x, start.y - 10 * i));
    // Collected over the whole drag, because the mark is set only while the gesture runs and is
    // gone again after the release.
    forced = forced || ScrollViewZarvo::isForcedZooming(scroll());
  }
  EXPECT_TRUE(forced);
  // The drag covers 20 * 10 = 200 of the 300 points to the top, about 2.3 in scale if all of it
  // counts. The lower bound leaves room for travel used up before the gesture begins.
  EXPECT_GT(scroll()->zoomScale(), 1.5);
  sdk_test::touchUp(0, sdk::CGPointMake(start.x, start.y - 200));
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(ScrollViewZarvo::isForcedZooming(scroll()));
}

TEST_F(ZarvoWebViewGestureTest, APageThatCannotZoomIsLeftAlone) {
  scroll()->setMaximumZoomScale(scroll()->minimumZoomScale());
  EXPECT_FALSE(tab()->gestureRecognizerShouldBegin(tab()->tapToZoomGestureRecognizer().get()));
  // Skips the delegate's question and steps the zoom directly: the step has to check the zoom
  // range itself as well.
  zoomStep(sdk::GestureRecognizerState::Began, {160, 200});
  EXPECT_FALSE(ScrollViewZarvo::isForcedZooming(scroll()));
}

TEST_F(ZarvoWebViewGestureTest, ALongPressBeginsOnlyOnAnElementAndReportsIt) {
  auto owner = std::make_shared<RecordingDelegate>();
  browser_->setDelegate(owner);
  // Nothing under the finger: the press does not begin (the page's own may go on).
  sdk_test::longPress(onScreen({100, 100}), 1);
  EXPECT_EQ(tab()->longClickedElement(), nullptr);
  // "hide" arrives although the press does not begin, so the context menu is hidden before or
  // while that decision is made, not as part of reporting an element.
  EXPECT_THAT(owner->calls, ElementsAre("hide"));

  owner->calls.clear();
  // Answers the type question with the link's number as text and the link question with an
  // address; other scripts get no answer. The handler stays in place for the second press further
  // down.
  engine_->setScriptHandler([](const std::string& script) -> std::optional<std::string> {
    if (script.starts_with("__zarvo.ElementQuery.find(") && script.ends_with(".getType()"))
      return std::to_string(kFocusElementLink);
    if (script.ends_with(".getLink()")) return "http://pages.test/b.html";
    return std::nullopt;
  });
  sdk_test::longPress(onScreen({100, 100}), 1);
  EXPECT_NE(tab()->longClickedElement(), nullptr);
  EXPECT_THAT(owner->calls, ElementsAre("hide", "pressed http://pages.test/b.html"));

  // The page is asked when the finger goes down, and answers later, long before the press
  // begins: nothing waits for it then.
  owner->calls.clear();
  // The count before the touch is also the index of the first script evaluated after it, which is
  // how the check below picks out the element query.
  size_t asked = engine_->evaluatedScripts().size();
  sdk_test::touchDown(0, onScreen({100, 100}));
  ASSERT_GT(engine_->evaluatedScripts().size(), asked);
  EXPECT_TRUE(engine_->evaluatedScripts()[asked].starts_with("__zarvo.ElementQuery.find("));
  EXPECT_THAT(owner->calls, ElementsAre()) << "no press yet";
  sdk_test::advance(1);
  sdk_test::touchUp(0, onScreen({100, 100}));
  EXPECT_THAT(owner->calls, ElementsAre("hide", "pressed http://pages.test/b.html"));
}

TEST_F(ZarvoWebViewGestureTest, APinchIsAnnouncedAtItsStartAndItsEnd) {
  std::vector<std::string> posted;
  for (const char* name : {ZARVO_kNotificationPinchGestureDidStart, kNotificationPinchGestureDidFinish})
    Notification::addObserver(
        &posted, [&posted, name](const sdk::Notification&) { posted.push_back(name); }, name);
  // The fingers spread in many small steps, but the list must hold one start and one finish, so
  // the changes in between announce nothing.
  sdk_test::pinch(onScreen({160, 240}), 60, 160, 0.3);
  sdk_test::finishAllAnimations();
  // The observers write into a local list, so they have to be gone before the test returns. The
  // list's address is the key that removes both at once.
  Notification::removeObserver(&posted);
  EXPECT_THAT(posted, ElementsAre("ZARVO_kNotificationPinchGestureDidStart", "kNotificationPinchGestureDidFinish"));
}

TEST_F(ZarvoWebViewTest, PreparingToSaveTheSessionStopsTheProgress) {
  // Keeps the page's answer back, so the tab is still loading when the notification comes;
  // otherwise the load could finish by itself and the last check would prove nothing.
  hold(kPage);
  browser_->loadURL(U(kPage), kPageLoadReasonLink);
  settle();
  ASSERT_TRUE(browser_->loading());
  Notification::postNotification(ZARVO_kNotificationPrepareToSaveSession, sdk::Value());
  EXPECT_FALSE(browser_->loading());
  // Lets the held answer go only after the check, so that the end of the load cannot be what
  // stopped the progress.
  release();
}

}  // namespace
}  // namespace zarvo
