/*
 * Drives a ContentBrowserView, the view that hosts one tab's browser, with fake services, a
 * delegate that records its calls as strings and a test browser that does the same. A test asks
 * the host for something, then plays the browser's part by calling the delegate... methods, and
 * checks what comes out as history points, delegate calls, notifications and visible content. Work
 * that the host defers shows up after sdk_test::runUntilIdle(), so where that call stands is part
 * of what a test proves. The Vark mode, notification observers, toasts, pasteboard and compose
 * settings are shared by the whole process, so fixtures and tests put them back or count from a
 * starting value. The derived fixtures add a temporary home, touch gestures on a scroll view,
 * routing rules or the bookkeeping for saved pages.
 */
#include "browser/content/content_browser_view.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "browser/model/focus_element.h"
#include "runtime/routing/testing/traffic_routing_test_fixture.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/message_compose.h"
#include "sdk/uikit/pasteboard.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"
#include "services/shell/first_startup.h"
#include "services/shell/notification.h"
#include "toolkit/popups/toast.h"

namespace {

using namespace zarvo;
using testing::ElementsAre;
using zarvo_test::FakeContentServices;
using zarvo_test::RecordingContentDelegate;
using zarvo_test::TestWebBrowser;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

sdk::LaunchOptions OtherAppOptions() {
  sdk::LaunchOptions options;
  options.canOpenURLSchemes = {"other-app"};
  return options;
}

// Every test gets new services and a new delegate, but all hosts of one test share them. They
// therefore share one startPageView too: its page and its recorded calls are seen by each host,
// which is why tests clear the calls or set the page before they check a second host.
class ContentBrowserViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // The mode belongs to a shared manager that outlives the test, so it is set here and again in
    // TearDown. Without that, a test that turns it on would change which browser later tests get.
    BrowserManager::shared()->setVarkMode(false);
    services_ = std::make_shared<FakeContentServices>();
    delegate_ = std::make_shared<RecordingContentDelegate>();
  }
  // Hosts are shut down and released first, then the loop runs what they had queued. At that point
  // services_, delegate_ and the scene still exist, so a late callback finds its targets alive.
  void TearDown() override {
    for (auto& host : hosts_) host->shutdown();
    hosts_.clear();
    sdk_test::runUntilIdle();
    BrowserManager::shared()->setVarkMode(false);
  }

  // The delegate is attached after creation, so it sees nothing of what happens inside create().
  // The host goes into the window and into hosts_; the second is what makes TearDown shut it down,
  // so a test that creates a host by hand has to add it there itself.
  std::shared_ptr<ContentBrowserView> Host(bool incognito = false, bool varkMode = false) {
    auto host = ContentBrowserView::create(services_, incognito, varkMode);
    host->setDelegate(delegate_);
    scene_.window()->addSubview(host);
    hosts_.push_back(host);
    return host;
  }
  // Null both for a host that has no browser yet and for a browser of another class, so tests
  // check the result where a browser may be absent.
  std::shared_ptr<TestWebBrowser> Browser(const ContentBrowserView& host) {
    return std::dynamic_pointer_cast<TestWebBrowser>(host.browser());
  }
  // The browser reports a page it loaded as a new entry of its own list.
  static void Commit(TestWebBrowser& browser, const std::string& url, const std::string& title, uint32_t index) {
    // The order is that of a successful load: start, new entry, address, finish. currentURL is set
    // before the finish is reported, so code that handles the finish and asks the browser for its
    // address gets the new page. The index is the entry's place in the browser's own list, which
    // starts at 0 and is what internalIdx() gives back later.
    browser.delegateDidStartLoading(U(url), kPageLoadReasonLink);
    browser.delegateDidAddToHistory(U(url), title, index);
    browser.currentURL = U(url);
    browser.delegateDidFinishLoading(true, std::nullopt);
  }

  // Declared first and so destroyed last: the window outlives the hosts that were added to it.
  sdk_test::TestScene scene_{OtherAppOptions()};
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<RecordingContentDelegate> delegate_;
  std::vector<std::shared_ptr<ContentBrowserView>> hosts_;
};

// The mode matters just for the empty URL and for http and https addresses. The start page, news,
// files and the zarvo: pages get the same kind of view in both modes. A .webarchive counts as a
// web page when it is a file among the saved pages; on an https address the extension changes
// nothing, and the mode decides.
TEST_F(ContentBrowserViewTest, TheURLChoosesTheKindOfView) {
  struct Case {
    const char* url;
    ContentViewType normal;
    ContentViewType vesk;
  } cases[] = {
      {"", kContentViewWeb, kContentViewVark},
      {"zarvo:startpage?favorites", kContentViewStartPage, kContentViewStartPage},
      {"nuvex://feed/view/3", kContentViewNews, kContentViewNews},
      {"file:///home/u/Documents/savedpages/A1.webarchive", kContentViewWeb, kContentViewWeb},
      {"file:///home/u/page.html", kContentViewVark, kContentViewVark},
      {"file:///home/u/page", kContentViewVark, kContentViewVark},
      {"zarvo:about", kContentViewWeb, kContentViewWeb},
      {"zarvo-error:http://a.example/", kContentViewWeb, kContentViewWeb},
      {"http://a.example/", kContentViewWeb, kContentViewVark},
      {"https://a.example/x.webarchive", kContentViewWeb, kContentViewVark},
  };
  // The mode is given to each host as an argument while the shared manager stays at false, so the
  // two hosts can differ within one test.
  auto normal = Host(false, false);
  auto vesk = Host(false, true);
  for (const Case& c : cases) {
    // An empty text stands for a default-constructed URL and is not sent through the parser.
    sdk::URL url = *c.url ? U(c.url) : sdk::URL();
    EXPECT_EQ(normal->urlType(url), c.normal) << c.url;
    EXPECT_EQ(vesk->urlType(url), c.vesk) << c.url;
  }
}

TEST_F(ContentBrowserViewTest, ANewHostHasNoBrowserUntilItsFirstLoad) {
  std::vector<const void*> created;
  // The observer has to be in place before Host() runs, since the notification is posted while the
  // host is being set up. It carries the host as its object, not a browser: browser() is still
  // null just below.
  Notification::addObserver(
      this, [&created](const sdk::Notification& n) { created.push_back(n.object().objectIdentity()); },
      ZARVO_kNotificationBrowserCreated);
  auto host = Host();
  Notification::removeObserver(this);
  EXPECT_THAT(created, ElementsAre(host.get()));
  EXPECT_EQ(host->browser(), nullptr);
  EXPECT_EQ(host->frame(), services_->containerBounds);

  host->loadURL(U("a.example/page"), kPageLoadReasonTyped);
  auto browser = Browser(*host);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(host->currentBrowserType(), kContentViewWeb);
  // The funnel normalizes the URL and passes the reason on.
  EXPECT_THAT(browser->calls, ElementsAre("load http://a.example/page 10"));
  EXPECT_EQ(host->lastURL(), U("http://a.example/page"));
  // The browser reports its navigation to the host's history object, which is how the delegate...
  // calls made by Commit end up as history points.
  EXPECT_EQ(browser->navDelegate(), host->contentBrowserHistory());
}

TEST_F(ContentBrowserViewTest, ASwitchOfBrowserStopsAndDetachesTheOldOne) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  Commit(*web, "http://a.example/", "A", 0);
  // Cleared after the commit, so that the didStopLoad found below can come only from the change of
  // browser.
  delegate_->calls.clear();

  // Changing the shared mode replaces nothing by itself. The mode is looked at when a load needs a
  // browser, so the page on screen survives the change.
  BrowserManager::shared()->setVarkMode(true);
  EXPECT_EQ(host->browser(), web) << "the page stays until the next load needs another browser";
  host->loadURL(U("http://b.example/"), kPageLoadReasonTyped);
  auto vark = Browser(*host);
  ASSERT_NE(vark, web);
  EXPECT_EQ(host->currentBrowserType(), kContentViewVark);
  EXPECT_THAT(web->calls, testing::Contains("stop"));
  EXPECT_THAT(web->calls, testing::Contains("shutdown"));
  // With no navigation delegate left, whatever the old browser still reports goes nowhere. This
  // matters because the test, like any other holder of the pointer, keeps that browser alive after
  // the switch.
  EXPECT_EQ(web->navDelegate(), nullptr);
  EXPECT_THAT(vark->calls, ElementsAre("load http://b.example/ 10"));
  EXPECT_THAT(delegate_->calls, testing::Contains("didStopLoad http://a.example/"));
  // A late report of the old browser no longer reaches the tab.
  web->delegateDidStartLoading(U("http://late.example/"), kPageLoadReasonLink);
  // Still the first page, although b.example was asked for: the new browser has reported neither a
  // start nor an entry, and the late start from the old one was not taken.
  EXPECT_EQ(host->url(), U("http://a.example/"));
}

TEST_F(ContentBrowserViewTest, ARequestForAnotherKindOfBrowserComesBackThroughTheFunnel) {
  auto host = Host();
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  // Both the tab and this address are web pages in the current mode, so the request is handed back
  // and the browser may go on with it.
  sdk::URLRequest same(U("http://a.example/next"));
  EXPECT_TRUE(web->willLoadRequest(same).has_value()) << "a request of the browser's own kind passes";

  // Changes the mode of this host alone. From here an http address needs a Vark browser while a
  // web browser is still in place.
  host->setVarkMode(true);
  sdk::URLRequest other(U("http://b.example/"));
  // An empty result refuses the request. The host does not swap inside this call, because the swap
  // shuts down the very browser that is waiting for the answer; it queues a load of its own for
  // the next turn.
  EXPECT_FALSE(web->willLoadRequest(other).has_value());
  EXPECT_EQ(host->browser(), web) << "nothing changes before the next turn";
  sdk_test::runUntilIdle();
  auto vark = Browser(*host);
  ASSERT_NE(vark, web);
  EXPECT_EQ(host->currentBrowserType(), kContentViewVark);
  // The queued load arrives with reason 1, as a link, and is the new browser's first and only
  // call.
  EXPECT_THAT(vark->calls, ElementsAre("load http://b.example/ 1"));
}

TEST_F(ContentBrowserViewTest, LocalFilesOpenOnlyAsSavedPagesTheFunnelStarted) {
  auto host = Host();
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  // Outside the saved pages nothing opens, whatever its extension.
  host->loadURL(U("file:///etc/passwd.webarchive"), kPageLoadReasonLink);
  // The refused address never became a call: the list still holds just the first load.
  EXPECT_THAT(web->calls, ElementsAre("load http://a.example/ 1"));
  // A page cannot lead the tab to a file, nor embed one.
  EXPECT_FALSE(web->willLoadRequest(sdk::URLRequest(U("file:///etc/passwd"))).has_value());
  sdk::URLRequest embedded(U("file:///home/u/secret.png"));
  // A main document that differs from the request's own address marks the request as part of the
  // page a.example, not as a navigation of the tab.
  embedded.setMainDocumentURL(U("http://a.example/"));
  EXPECT_FALSE(web->willLoadRequest(embedded).has_value());
  // A refusal can lead to a load on the next turn, as in the test of another kind of browser. The
  // loop runs here to show that no such load was queued for either file.
  sdk_test::runUntilIdle();
  EXPECT_EQ(host->browser(), web);
  EXPECT_EQ(web->calls.size(), 1u);
}

// A host in a home of its own, whose Documents hold the saved pages' folder.
class ContentBrowserSavedPagesTest : public ContentBrowserViewTest {
 protected:
  void SetUp() override {
    ContentBrowserViewTest::SetUp();
    // The saved pages' folder lies below the home, so the temporary home must be set before a test
    // asks savePageDirectoryPath() or loads one of its files.
    sdk::AppHome::setupTemporary();
  }
};

TEST_F(ContentBrowserSavedPagesTest, SavedPagesOpenFromTheirFolderEvenBeforeTheirFileIsThere) {
  auto host = Host();
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  // Asked from the host class and not written out, so the addresses below lie in the folder that
  // the host itself compares with.
  const std::string folder = ContentBrowserView::savePageDirectoryPath();
  ASSERT_FALSE(folder.empty());
  // Out of the folder by "..", and the folder itself: nothing opens.
  host->loadURL(U("file://" + folder + "/../secret.webarchive"), kPageLoadReasonLink);
  host->loadURL(U("file://" + folder + "/"), kPageLoadReasonLink);
  // A page of the folder opens whether or not its file is there yet.
  host->loadURL(U("file://" + folder + "/new.webarchive"), kPageLoadReasonLink);
  sdk_test::runUntilIdle();
  // Three file addresses were asked for and one arrived. The exact list also shows that the two
  // refused ones left no trace between the first load and the accepted one.
  EXPECT_THAT(web->calls, ElementsAre("load http://a.example/ 1", "load file://" + folder + "/new.webarchive 1"));
}

TEST_F(ContentBrowserViewTest, ReloadStopAndTheStartPage) {
  auto host = Host();
  host->setActive(true);
  // No present point yet: the last URL is loaded again as a link.
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  // Nothing has been committed, so there is no present point to reload. The host stops the browser
  // and repeats its last URL with reason 1, not 2.
  host->reload();
  EXPECT_THAT(web->calls, ElementsAre("load http://a.example/ 1", "stop", "load http://a.example/ 1"));

  Commit(*web, "http://a.example/", "A", 0);
  web->calls.clear();
  host->reload();
  // Now a point is present, and the same call uses the reload reason, 2.
  EXPECT_THAT(web->calls, ElementsAre("stop", "load http://a.example/ 2"));

  // The start page: shown by the shared view, the first-run flow left running.
  FirstStartup::resetForTesting();
  // The start-up object has to exist before the start page opens; otherwise the next check could
  // not tell a flow left running from one that was ended.
  ASSERT_NE(FirstStartup::instance(), nullptr);
  // The argument picks the page of the start page: 0 gives ?history, 1 gives ?favorites and 2
  // gives ?news.
  host->openStartPage(2);
  EXPECT_TRUE(FirstStartup::instance() && FirstStartup::instance()->isCompressionCountersIgnored());
  EXPECT_THAT(services_->startPageView->calls, testing::Contains("load zarvo:startpage?news"));
  // The host already counts as showing the start page, before its browser has reported the
  // placeholder's entry.
  EXPECT_EQ(host->viewType(), kContentViewStartPage);
  // The browser behind it loads the placeholder, whose entry makes the point present.
  Commit(*web, "zarvo:startpage?news", "", 1);
  ASSERT_TRUE(host->present() && host->present()->isStartPage());
  EXPECT_EQ(host->visibleContent(), services_->startPageView->view());

  // On the start page reload does nothing; stop shows the start page again.
  web->calls.clear();
  services_->startPageView->calls.clear();
  host->reload();
  EXPECT_TRUE(web->calls.empty());
  // The browser behind the start page is stopped as well, and the shared view is told to load the
  // address of the present point again.
  host->stop();
  EXPECT_THAT(web->calls, ElementsAre("stop"));
  EXPECT_THAT(services_->startPageView->calls, ElementsAre("load zarvo:startpage?news"));

  // Another page of the start page only changes the present point's URL.
  services_->startPageView->page = 2;
  // The present point is already a start page, so no commit is needed here: its URL is rewritten
  // and the shared view moves from page 2 to page 0.
  host->openStartPage(0);
  EXPECT_EQ(host->present()->url(), U("zarvo:startpage?history"));
  EXPECT_EQ(services_->startPageView->page, 0);
  // While the Speed Dial page is shown, the start page cannot be opened.
  services_->startPageView->page = 1;
  // Page 1 is the Speed Dial. While it is in front, openStartPage(2) is turned down and the point
  // keeps its ?history address.
  EXPECT_FALSE(host->canOpenStartPage());
  host->openStartPage(2);
  EXPECT_EQ(host->present()->url(), U("zarvo:startpage?history"));
}

// The start page is drawn at once: the document its browser loads behind it (out of the
// window) keeps no picture of the host's waiting, so a launch's first screen does not wait
// for the web engine's process.
TEST_F(ContentBrowserViewTest, TheHostsContentIsNotPendingWhileItsBrowserLoadsBehindTheStartPage) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  host->openStartPage(2);
  // Index 0, since a.example was asked for but never committed, so the placeholder is the first
  // entry in the browser's list.
  Commit(*web, "zarvo:startpage?news", "", 0);
  ASSERT_EQ(host->visibleContent(), services_->startPageView->view());
  // The precondition of the table below: the browser is not in the window, so the user sees
  // nothing of its loading.
  ASSERT_EQ(web->window(), nullptr);
  struct Row {
    bool loading;
    bool pending;
  } rows[] = {{true, false}, {false, false}};
  // Both rows expect false. The first is the one that matters: a browser that is loading out of
  // sight must not make the host's content count as pending.
  for (const Row& row : rows) {
    web->isLoading = row.loading;
    EXPECT_EQ(host->isContentPending(), row.pending) << row.loading;
  }
}

TEST_F(ContentBrowserViewTest, ANewTabsSpeedDialCannotBeOpenedAgainBeforeItsPointIsPresent) {
  // Before any load there is nothing shown: the start page can be opened.
  auto host = Host();
  EXPECT_TRUE(host->canOpenStartPage());
  // A new tab's Speed Dial shows at once, while the browser behind it still loads the
  // placeholder: the toolbar's Speed Dial button must not light up for that time.
  host->openStartPage(1);
  // The page of the shared view is set by hand to say that the Speed Dial is what is on screen.
  services_->startPageView->page = 1;
  // The time in question: the start page is shown, but the browser has not reported its entry, so
  // present() is null and cannot be what the host relies on for its answer.
  ASSERT_EQ(host->present(), nullptr);
  EXPECT_FALSE(host->canOpenStartPage());
  // The entry arrives and becomes the present point. The answer must stay the same across that
  // change, or the button would flicker.
  Commit(*Browser(*host), "zarvo:startpage?favorites", "", 0);
  ASSERT_TRUE(host->present() && host->present()->isStartPage());
  EXPECT_FALSE(host->canOpenStartPage());

  // A page of the start page asked in that time still loads.
  auto third = Host();
  // The shared view still says page 1, yet the second request is taken. That differs from a tab
  // whose start page is already present, where the same request is turned down.
  third->openStartPage(1);
  third->openStartPage(2);
  // Nothing is present yet, so the check uses actualPoint(), which already gives the address asked
  // for last.
  EXPECT_EQ(third->actualPoint()->url(), U("zarvo:startpage?news"));

  // A new tab on its history page can go to the Speed Dial at once.
  auto other = Host();
  other->openStartPage(0);
  services_->startPageView->page = 0;
  // As with the Speed Dial above, there is no present point yet; what differs is the page shown, 0
  // in place of 1.
  ASSERT_EQ(other->present(), nullptr);
  EXPECT_TRUE(other->canOpenStartPage());
}

TEST_F(ContentBrowserViewTest, BackOnATabOfAnotherApplicationReturnsToItAndClosesTheTab) {
  // Created by hand because Host() has no way to pass the callback address and the application's
  // name. It is put into hosts_ for the shutdown but not into the window.
  auto host = ContentBrowserView::create(services_, false, false, U("other-app://done"), "Other");
  hosts_.push_back(host);
  host->setDelegate(delegate_);
  host->loadURL(U("http://a.example/"), kPageLoadReasonHandedOver);
  auto web = Browser(*host);
  Commit(*web, "http://a.example/", "A", 0);
  // A second entry, so that there is an earlier page to return to and the step back can be seen
  // among the browser's calls.
  Commit(*web, "http://a.example/2", "A2", 1);
  EXPECT_EQ(host->callbackAppName(), "Other");
  EXPECT_TRUE(host->canGoBack());
  web->calls.clear();

  // One call does three things here: it opens the callback address, asks the services to close the
  // tab, and moves the history back from the second page to the first.
  host->goBack();
  EXPECT_THAT(scene_.app()->openedURLs(), ElementsAre("other-app://done"));
  EXPECT_EQ(services_->tabsClosed, 1);
  // And it still steps back.
  EXPECT_THAT(web->calls, testing::Contains("load http://a.example/ 1"));
}

TEST_F(ContentBrowserViewTest, ASuspendedWebPageResumesInItsWebViewAfterASwitchToVesk) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  Commit(*web, "http://a.example/", "A", 0);
  EXPECT_EQ(host->visibleContent(), web);

  // Suspending takes the content out of the view tree and keeps the tab's state as an archive in
  // suspendData().
  host->suspend();
  EXPECT_TRUE(host->isSuspended());
  EXPECT_TRUE(host->subviews().empty());
  std::string archive = host->suspendData();
  EXPECT_FALSE(archive.empty());
  // A second archive would be made from a host that no longer has its content, so the first one
  // must be kept as it is.
  host->suspend();
  EXPECT_EQ(host->suspendData(), archive) << "a second suspension changes nothing";

  BrowserManager::shared()->setVarkMode(true);
  // The host is already active, so it is made inactive first. Becoming active again is what brings
  // the page back and empties suspendData().
  host->setActive(false);
  host->setActive(true);
  EXPECT_TRUE(host->suspendData().empty());
  EXPECT_FALSE(host->isSuspended());
  // The same browser object returns although the shared mode now asks for Vark. A new browser
  // would lose the page; the mode waits for the next load.
  EXPECT_EQ(host->browser(), web);
  EXPECT_EQ(host->visibleContent(), web);
  EXPECT_EQ(host->history()->length(), 1u);
  EXPECT_EQ(host->url(), U("http://a.example/"));

  // An ordinary load does follow the mode. The new browser's list holds this load alone, so
  // nothing of the suspended page was replayed into it.
  host->loadURL(U("http://b.example/"), kPageLoadReasonTyped);
  EXPECT_EQ(host->currentBrowserType(), kContentViewVark);
  EXPECT_THAT(Browser(*host)->calls, ElementsAre("load http://b.example/ 10"));
}

TEST_F(ContentBrowserViewTest, ResumingWithoutAnArchiveDoesNothing) {
  auto host = Host();
  host->setActive(true);
  // No URL has been loaded: becoming active is enough to create the browser.
  auto browser = Browser(*host);
  ASSERT_NE(browser, nullptr) << "an active host has a browser of its kind";
  // A copy, since the calls are compared as a whole afterwards: resuming without an archive must
  // not add a load or a stop.
  std::vector<std::string> before = browser->calls;
  host->resume();
  host->resumeIfNeeded();
  EXPECT_EQ(host->browser(), browser);
  EXPECT_EQ(browser->calls, before);
  EXPECT_TRUE(host->history()->isEmpty());
}

// A host as the tab model archives it, under its class name.
struct Archived {
  // Borrowed, not owned: the host has to stay alive while the archiver runs.
  ContentBrowserView* host;
  // Passing on the host's own class name makes the archive's root look like a host and not like
  // this wrapper, and that is what the decoding side is given to recognise.
  std::string className() const { return host->className(); }
  void encodeWithCoder(sdk::KeyedArchiver& coder) const { host->encodeWithCoder(coder); }
};

// Decodes an archive's root host with the services the test sets here.
struct ServedHost {
  // The unarchiver calls initWithCoder with nothing but the coder, so the services reach it
  // through this static. It must be set before decoding and cleared afterwards, or it would keep a
  // test's services alive beyond that test.
  static inline std::shared_ptr<ContentHostServices> services;
  static std::shared_ptr<ContentBrowserView> initWithCoder(const sdk::KeyedUnarchiver& coder) {
    return ContentBrowserView::initWithCoder(services, coder);
  }
};

TEST_F(ContentBrowserViewTest, AnArchivedHostComesBackWithItsHistory) {
  // Private, so that the flag is seen to survive the archive; an ordinary host could not show it,
  // as false is also the default.
  auto host = Host(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  Commit(*Browser(*host), "http://a.example/", "A", 0);
  std::string data;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(Archived{host.get()}, &data));

  ServedHost::services = services_;
  auto back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<ServedHost>(data);
  ASSERT_NE(back, nullptr);
  // A decoded host is a live one and needs the same shutdown in TearDown as those made by Host().
  hosts_.push_back(back);
  EXPECT_TRUE(back->isIncognito());
  EXPECT_EQ(back->services(), services_);
  ASSERT_EQ(back->history()->length(), 1u);
  EXPECT_EQ(back->history()->present()->url(), U("http://a.example/"));

  // An archive that is valid but has the history at its root, not a host. Decoding it as a host
  // must give null and not a half-filled object.
  std::string other;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(*host->history(), &other));
  EXPECT_EQ(sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<ServedHost>(other), nullptr);
  // Drops the static's hold on this test's services.
  ServedHost::services = nullptr;
}

TEST_F(ContentBrowserViewTest, HistoryEventsReachTheDelegateInOrder) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  // Drops what loadURL itself caused, so the list below covers the browser's reports alone.
  delegate_->calls.clear();
  std::vector<std::string> posted;
  // The name is captured by value because the loop variable changes, while posted is shared by
  // both observers. Both are registered under this, so the single removeObserver call below ends
  // them together.
  for (const char* name : {ZARVO_kNotificationPageView, ZARVO_kNotificationBrowserMetadataChanged})
    Notification::addObserver(
        this, [&posted, name](const sdk::Notification&) { posted.push_back(name); }, name);

  web->delegateDidStartLoading(U("http://a.example/"), kPageLoadReasonLink);
  web->delegateDidReceiveContent();
  web->delegateDidAddToHistory(U("http://a.example/"), "A", 0);
  web->currentURL = U("http://a.example/");
  web->delegateDidFinishLoading(true, std::nullopt);
  web->delegateDidStartLoading(U("http://a.example/gone"), kPageLoadReasonLink);
  web->delegateDidFinishLoading(false, sdk::Error("NSURLErrorDomain", -1009));
  // The order is the contract here. The flag after a started address is false for a page and true
  // for a downloaded resource, as the theme test shows. After the failed load the refresh names
  // a.example again, because the page that failed never became an entry.
  EXPECT_THAT(delegate_->calls,
              ElementsAre("didStartLoad http://a.example/ false", "didReceiveContent http://a.example/",
                          "historyChanged 1", "requestToRefresh http://a.example/", "didFinishLoad true false",
                          "didStartLoad http://a.example/gone false", "requestToRefresh http://a.example/",
                          "didFinishLoad false error false"));
  // Read before the loop runs: the page view is posted at once, and once only, as the failed load
  // adds none. The metadata change is still waiting.
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationPageView));
  sdk_test::runUntilIdle();
  // A lower bound, because how many metadata changes are posted is not fixed here.
  EXPECT_GE(posted.size(), 2u) << "metadata changes are posted on the next turn";
  Notification::removeObserver(this);
  // Visited: the page, each time the history reports it.
  EXPECT_THAT(services_->visits, testing::Each("http://a.example/ A"));
  // Each() also holds for an empty list, so this line is what proves that a visit was recorded at
  // all.
  EXPECT_FALSE(services_->visits.empty());
}

TEST_F(ContentBrowserViewTest, PrivateTabsErrorPagesAndNewsAddNoVisits) {
  struct Case {
    bool incognito;
    const char* url;
    bool visited;
  } cases[] = {
      {false, "http://a.example/", true},
      {true, "http://a.example/", false},
      {false, "zarvo-error:http://a.example/", false},
  };
  // The visits are cleared and a new host is made for each row, so every result stands for one
  // load only. The first and second rows differ in the private flag alone; the third is an
  // ordinary tab whose address is an error page.
  for (const Case& c : cases) {
    services_->visits.clear();
    auto host = Host(c.incognito);
    host->loadURL(U(c.url), kPageLoadReasonLink);
    Commit(*Browser(*host), c.url, "T", 0);
    EXPECT_EQ(!services_->visits.empty(), c.visited) << c.url << (c.incognito ? " private" : "");
  }
  services_->visits.clear();
  auto host = Host();
  auto news = std::make_shared<zarvo_test::TestNewsPoint>();
  news->initWithTitle("N", U("nuvex://feed/view/1"));
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  // The news point is handed to visitedPage() directly, so the result depends on the kind of point
  // and not on how a browser would have reported it.
  host->visitedPage(news);
  EXPECT_TRUE(services_->visits.empty());
}

TEST_F(ContentBrowserViewTest, AnInternalPageTakesTheHostsInsetsAndIsLaidOutWithThem) {
  // The bars lie over the tab before the start page shows.
  auto host = Host();
  host->setActive(true);
  // Set before the start page opens: the inset has to be kept by the host and given to a view that
  // is shown later.
  host->setContentInset({60, 0, 44, 0});
  host->openStartPage(1);
  auto web = Browser(*host);
  Commit(*web, "zarvo:startpage?favorites", "", 0);
  ASSERT_EQ(host->visibleContent(), services_->startPageView->view());
  zarvo_test::InsetKeepingView& page = services_->startPageView->pageView();
  EXPECT_EQ(page.inset, (sdk::EdgeInsets{60, 0, 44, 0})) << "shown under the bars";
  // Having the inset and being laid out with it are separate steps, so both are checked: inset is
  // what was given, laidOutInset what the last layout used.
  page.layoutIfNeeded();
  EXPECT_EQ(page.laidOutInset, (sdk::EdgeInsets{60, 0, 44, 0}));

  // The bars change while it shows: it is laid out again with the new inset.
  host->setContentInset({20, 0, 0, 0});
  EXPECT_EQ(page.inset, (sdk::EdgeInsets{20, 0, 0, 0}));
  page.layoutIfNeeded();
  EXPECT_EQ(page.laidOutInset, (sdk::EdgeInsets{20, 0, 0, 0}));

  // The host's own layout gives the same inset again: nothing to lay out.
  int layouts = page.layouts;
  host->setNeedsLayout();
  host->layoutIfNeeded();
  page.layoutIfNeeded();
  EXPECT_EQ(page.layouts, layouts);
}

TEST_F(ContentBrowserViewTest, AFailedLoadOnAStartPageTabShowsTheStartPageAgain) {
  auto host = Host();
  host->setActive(true);
  host->openStartPage(1);
  auto web = Browser(*host);
  Commit(*web, "zarvo:startpage?favorites", "", 0);
  // Opening the start page has already recorded the same load, so the list is cleared for the
  // failure to show its own.
  services_->startPageView->calls.clear();
  // The load is started from the browser's side with nothing committed after it, so the start page
  // is still the present point when the failure arrives.
  web->delegateDidStartLoading(U("http://down.example/"), kPageLoadReasonTyped);
  web->delegateDidFinishLoading(false, sdk::Error("NSURLErrorDomain", -1004));
  EXPECT_THAT(services_->startPageView->calls, testing::Contains("load zarvo:startpage?favorites"));
}

// The load tried again after a failure on a start-page tab: the start page stays in front
// until content comes, and the tab's address is the load's from its start, told to whoever
// shows it (the title bar's address field) as a change of the tab's metadata.
TEST_F(ContentBrowserViewTest, ALoadTriedAgainBehindTheStartPageIsTheTabsAddressFromItsStart) {
  auto host = Host();
  host->setActive(true);
  host->openStartPage(1);
  auto web = Browser(*host);
  Commit(*web, "zarvo:startpage?favorites", "", 0);
  web->delegateDidStartLoading(U("http://down.example/"), kPageLoadReasonTyped);
  web->delegateDidFinishLoading(false, sdk::Error("NSURLErrorDomain", -1004));
  // Delivers the metadata changes of the first attempt before the observer below exists, so they
  // cannot be mistaken for those of the second.
  sdk_test::runUntilIdle();
  // After the failure the tab's address is the start page's again. From this state the second
  // attempt has to change it.
  ASSERT_EQ(host->url().absoluteString(), "zarvo:startpage?favorites");

  std::vector<std::string> told;  // the tab's address at each metadata change
  Notification::addObserver(
      this,
      [&told, &host](const sdk::Notification& n) {
        // Takes this host's changes only, and reads the address at the moment of the change, as a
        // listener would. An address that was updated after the notification would not be found in
        // the list.
        if (n.object().object<ContentBrowserView>() == host) told.push_back(host->url().absoluteString());
      },
      ZARVO_kNotificationBrowserMetadataChanged);
  web->delegateDidStartLoading(U("http://down.example/"), kPageLoadReasonLink);
  sdk_test::runUntilIdle();
  Notification::removeObserver(this);
  // The load has started but no content was received, so the start page is not replaced yet even
  // though url() already gives the new address.
  EXPECT_TRUE(host->isStartPage()) << "the start page stays in front";
  EXPECT_EQ(host->url().absoluteString(), "http://down.example/");
  EXPECT_THAT(told, testing::Contains("http://down.example/"));
}

// A new tab's page asked before its browser has reported the start page's entry: the web
// view lets the page wait until the start page's document is in its list, so the browser
// reports the start page's entry first and the page's after it. The tab keeps both, and
// Back shows the start page again.
TEST_F(ContentBrowserViewTest, APageAskedBeforeANewTabsStartPageEntryGoesBackToTheStartPage) {
  // A web page and a news page, which are shown by different kinds of view, must both keep the
  // start page behind them.
  for (const char* page : {"http://site.example/", "nuvex:/view/1"}) {
    SCOPED_TRACE(page);
    auto host = Host();
    host->setActive(true);
    host->openStartPage(1);
    auto web = Browser(*host);
    ASSERT_NE(web, nullptr);
    // The case depends on this: the next load is asked for while the start page has no entry yet.
    ASSERT_EQ(host->present(), nullptr);
    host->loadURL(U(page), kPageLoadReasonSpeedDial);
    // The reports come in the order of the browser's list, the start page at 0 and the page at 1,
    // although the page was asked for before the first of them.
    Commit(*web, "zarvo:startpage?favorites", "", 0);
    Commit(*web, page, "", 1);
    ASSERT_EQ(host->history()->length(), 2u);
    EXPECT_TRUE(host->history()->timeline()[0]->isStartPage());
    ASSERT_EQ(host->present()->url(), U(page));
    // The point has to remember its place in the browser's list, because Back is reported later as
    // a move to an entry of that list.
    EXPECT_EQ(host->present()->internalIdx(), 1u);
    ASSERT_TRUE(host->canGoBack());

    services_->startPageView->calls.clear();
    host->goBack();
    EXPECT_THAT(services_->startPageView->calls, testing::Contains("load zarvo:startpage?favorites"));
    // The browser moves back to the start page's entry of its list.
    auto moved = std::make_shared<HistoryPoint>();
    // The browser describes the entry it moved to with a new point object. The history has to
    // recognise its own first entry in it; adding it instead would make the length 3.
    moved->initWithTitle("", U("zarvo:startpage?favorites"));
    moved->setInternalIdx(0);
    web->delegateDidNavigateInHistory(moved);
    ASSERT_NE(host->present(), nullptr);
    EXPECT_TRUE(host->present()->isStartPage());
    EXPECT_EQ(host->history()->length(), 2u) << "the start page's own entry, no copy";
    EXPECT_EQ(host->visibleContent(), services_->startPageView->view());
  }
}

TEST_F(ContentBrowserViewTest, OnlyAZipNamedThemeIsAThemePackage) {
  struct Case {
    const char* mime;
    const char* name;
    bool theme;
  } cases[] = {
      {"application/zip", "Night.theme", true},      {"application/octet-stream", "Night.theme", false},
      {"application/zip", "Night.zip", false},       {"application/zip", "theme", false},
      {"application/zip", "Night.theme.zip", false},
  };
  auto host = Host();
  for (const Case& c : cases)
    EXPECT_EQ(host->canHandleUnknownResource(U("http://a.example/t"), c.mime, c.name), c.theme)
        << c.mime << " " << c.name;
}

TEST_F(ContentBrowserViewTest, TheHostTakesThemePackagesItsBrowserDownloads) {
  auto host = Host();
  host->loadURL(U("http://a.example/"), kPageLoadReasonTyped);
  auto browser = Browser(*host);
  ASSERT_TRUE(browser);
  Commit(*browser, "http://a.example/", "A", 0);
  // The host owns its browser, so a strong reference back to the host would keep both alive
  // forever.
  EXPECT_FALSE(browser->unknownResourceHandlerHeldStrongly);
  std::shared_ptr<UnknownResourceHandler> handler = browser->unknownResourceHandler.lock();
  ASSERT_EQ(handler.get(), static_cast<UnknownResourceHandler*>(host.get())) << "held weakly, the host itself";

  // Both rounds use the same host, so the second also shows that the first left no download state
  // behind.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "downloaded");
    delegate_->calls.clear();
    handler->didStartLoadUnknownResource(U("http://a.example/Night.theme"), "application/zip");
    handler->didChangeProgressForResource(U("http://a.example/Night.theme"), "application/zip", 0.5f);
    // The reports were queued, not handled on the spot, so the host does not yet count as loading
    // a resource.
    EXPECT_FALSE(host->isLoadingResource()) << "on the next turn of the main queue";
    sdk_test::runUntilIdle();
    EXPECT_FLOAT_EQ(host->progress(), 0.5f);
    // A successful download reports the local file it was stored in, a failed one the address it
    // was asked from together with the error.
    handler->didFinishLoadUnknownResource(
        fails ? U("http://a.example/Night.theme") : U("file:///tmp/tmp_downloads/Night.theme"), "application/zip",
        fails ? std::optional<sdk::Error>(sdk::Error::URLError(sdk::kURLErrorTimedOut, U("http://a.example/")))
              : std::nullopt);
    // The end is queued like the start: the host stays in the loading state until the loop runs
    // again.
    EXPECT_TRUE(host->isLoadingResource());
    sdk_test::runUntilIdle();
    EXPECT_FALSE(host->isLoadingResource());
    std::vector<std::string> expected = {"didStartLoad http://a.example/Night.theme true"};
    if (fails) {
      expected.push_back("didFinishLoad false error true");
    } else {
      expected.push_back("didFinishLoad true true");
      expected.push_back("didFinishLoadTheme file:///tmp/tmp_downloads/Night.theme");
    }
    // Compares without regard to order and lets other calls, such as refresh requests, stand in
    // between.
    EXPECT_THAT(delegate_->calls, testing::IsSupersetOf(expected));
    EXPECT_EQ(host->url(), U("http://a.example/")) << "the pending point is dropped";
  }
}

TEST_F(ContentBrowserViewTest, BrowserEventsDuringLayoutAreDropped) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  Commit(*web, "http://a.example/", "A", 0);
  ASSERT_EQ(host->visibleContent(), web);
  // The hook runs while the host sets the browser's frame, that is, in the middle of
  // layoutSubviews(). A browser can raise events at such a time, and passing them on would let a
  // delegate change the tab during its own layout.
  web->onSetFrame = [&web] { web->delegatePopup(U("http://popup.example/"), false, "w", sdk::CGRectZero); };
  delegate_->calls.clear();
  host->layoutSubviews();
  EXPECT_TRUE(delegate_->calls.empty());
  // The hook holds a reference to the local variable web and the hosts are still laid out and shut
  // down after this body, so it has to be removed before the variable goes away.
  web->onSetFrame = nullptr;
  // The same event outside a layout does reach the delegate, which shows that the layout was the
  // reason it was dropped.
  web->delegatePopup(U("http://popup.example/"), true, "w", sdk::CGRectZero);
  EXPECT_THAT(delegate_->calls, ElementsAre("popup http://popup.example/"));
}

TEST_F(ContentBrowserViewTest, ScrollingReportsTheChangeSinceTheLastEvent) {
  auto host = Host();
  host->setActive(true);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = Browser(*host);
  Commit(*web, "http://a.example/", "A", 0);
  // Not connected to the browser: the host takes the offset from whichever scroll view is passed
  // in.
  auto scroll = std::make_shared<sdk::ScrollView>(sdk::CGRect{0, 0, 100, 100});
  delegate_->calls.clear();
  scroll->setContentOffset({0, 30});
  host->browserScrollViewDidScroll(scroll.get());
  // From (0, 30) to (5, 20) the change is 5 across and -10 down. The first event is measured from
  // (0, 0).
  scroll->setContentOffset({5, 20});
  host->browserScrollViewDidScroll(scroll.get());
  EXPECT_THAT(delegate_->calls, ElementsAre("scrolled 0,30", "scrolled 5,-10"));
}

// ---- Pull-to-refresh ----

class PullToRefreshTest : public ContentBrowserViewTest {
 protected:
  // A zoomable page in a scroll view that fills the browser, 5000 points tall.
  class Zoomable : public sdk::ScrollViewDelegate {
   public:
    sdk::View* viewForZoomingInScrollView(sdk::ScrollView*) override { return page.get(); }
    std::shared_ptr<sdk::View> page;
  };
  // To be called before the commit, since the refresh control is put into a scroll view at a
  // load's end. The page is kept in the fixture's single zoomable_, so a second call replaces the
  // zooming page for an earlier scroll view as well.
  std::shared_ptr<sdk::ScrollView> GiveScrollView(TestWebBrowser& browser) {
    browser.scroll = std::make_shared<sdk::ScrollView>(browser.bounds());
    browser.scroll->setContentSize({browser.bounds().size.width, 5000});
    zoomable_->page = std::make_shared<sdk::View>(sdk::CGRect{{0, 0}, {browser.bounds().size.width, 5000}});
    browser.scroll->addSubview(zoomable_->page);
    // A maximum above 1 and a delegate that names a view to zoom are both needed for a pinch to
    // start zooming.
    browser.scroll->setMaximumZoomScale(4);
    browser.scroll->setDelegate(zoomable_);
    browser.addSubview(browser.scroll);
    return browser.scroll;
  }
  // A host active on a web page whose browser has a scroll view; the load's end gave it
  // its refresh control.
  std::shared_ptr<ContentBrowserView> HostOnAPage(bool varkMode = false) {
    auto host = Host(false, varkMode);
    host->setActive(true);
    host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
    web_ = Browser(*host);
    GiveScrollView(*web_);
    Commit(*web_, "http://a.example/", "A", 0);
    return host;
  }
  // A finger pulls the page down 80 points past the pan's start and holds.
  void PullDown(sdk::ScrollView& scroll) {
    finger_ = scroll.convertPointToView({100, 100}, nullptr);
    sdk_test::touchDown(0, finger_);
    for (double pulled : {20.0, 100.0, 180.0}) {
      // The starting point is converted again for every step because the page moves while it is
      // pulled. The last position stays in finger_, so that a test can lift the finger exactly
      // where it was held.
      finger_.y = scroll.convertPointToView({100, 100}, nullptr).y + pulled;
      sdk_test::touchMove(0, finger_);
    }
  }
  // Two fingers begin a pinch and hold.
  void PinchBegins(sdk::ScrollView& scroll) {
    // The fingers start 80 points apart and end 160 apart, which doubles the distance and stays
    // below the maximum scale of 4.
    sdk::CGPoint centre = scroll.convertPointToView({100, 200}, nullptr);
    sdk_test::touchDown(0, {centre.x - 40, centre.y});
    sdk_test::touchDown(1, {centre.x + 40, centre.y});
    for (double half : {50.0, 60.0, 80.0}) {
      sdk_test::touchMove(0, {centre.x - half, centre.y});
      sdk_test::touchMove(1, {centre.x + half, centre.y});
    }
    // Keeps the centre, not a finger's position: PinchEnds() works out both fingers from it.
    pinchEnd_ = centre;
  }
  void PinchEnds() {
    // The 80 has to match the last step of PinchBegins(), so that lifting the fingers adds no
    // further movement.
    sdk_test::touchUp(0, {pinchEnd_.x - 80, pinchEnd_.y});
    sdk_test::touchUp(1, {pinchEnd_.x + 80, pinchEnd_.y});
  }

  std::shared_ptr<Zoomable> zoomable_ = std::make_shared<Zoomable>();
  std::shared_ptr<TestWebBrowser> web_;
  sdk::CGPoint finger_{0, 0}, pinchEnd_{0, 0};
};

TEST_F(PullToRefreshTest, TheEndOfAFirstLoadPutsAControlAtTheBackOfTheScrollView) {
  struct Case {
    bool varkMode;
    bool scrollView;
    std::shared_ptr<sdk::Color> tint;  // null: no control
  } cases[] = {
      {false, true, sdk::Color::blackColor()},
      {true, true, sdk::Color::whiteColor()},
      {true, false, nullptr},
  };
  for (const Case& c : cases) {
    auto host = Host(false, c.varkMode);
    host->setActive(true);
    host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
    auto browser = Browser(*host);
    ASSERT_NE(browser, nullptr);
    // Before the commit, because the end of the load is the moment at which the host looks for a
    // scroll view.
    if (c.scrollView) GiveScrollView(*browser);
    Commit(*browser, "http://a.example/", "A", 0);
    SCOPED_TRACE(std::string(browser->className()) + (c.scrollView ? " with" : " without") + " a scroll view");
    // A browser without a scroll view has nowhere to put the control, and the checks below would
    // use a null pointer.
    if (!c.tint) {
      EXPECT_EQ(host->refreshControl(), nullptr);
      continue;
    }
    ASSERT_NE(host->refreshControl(), nullptr);
    // As the lowest subview it lies behind the page, which covers it until the page is pulled
    // down.
    EXPECT_EQ(browser->scroll->subviews().front(), host->refreshControl()) << "the lowest subview";
    EXPECT_TRUE(host->refreshControl()->tintColor()->isEqual(*c.tint));
    EXPECT_FALSE(host->isPullToRefreshActive());
    // Another load's end keeps the same control.
    auto control = host->refreshControl();
    // The control is compared by pointer: a second one would be a new object, even with the same
    // look.
    Commit(*browser, "http://a.example/b", "B", 1);
    EXPECT_EQ(host->refreshControl(), control);
  }
}

TEST_F(PullToRefreshTest, APullReloadsAndTheLoadsEndBringsThePageBackUp) {
  auto host = HostOnAPage();
  host->setContentInset({40, 0, 0, 0});
  std::shared_ptr<sdk::ScrollView> scroll = web_->scroll;
  // With a top inset of 40 the page rests at an offset of -40, so this puts it at its top before
  // the pull.
  scroll->setContentOffset({0, -40});
  web_->calls.clear();
  PullDown(*scroll);
  // The refresh begins as soon as the pull is long enough, with the finger still down. It goes
  // through the host's reload, hence the stop and reason 2.
  EXPECT_TRUE(host->isPullToRefreshActive());
  EXPECT_THAT(web_->calls, ElementsAre("stop", "load http://a.example/ 2"));

  // The reload starts while the finger still holds the page: the spinning control stays.
  web_->delegateDidStartLoading(U("http://a.example/"), kPageLoadReasonReload);
  // A load that belongs to the pull leaves the control in place. An ordinary load takes it out, as
  // the next test shows.
  EXPECT_EQ(host->refreshControl()->superview(), scroll.get());
  // It ends: refreshing stops, and on the next turn the page goes back to its top under
  // the host's inset, though the finger has not let go.
  web_->delegateDidFinishLoading(true, std::nullopt);
  EXPECT_FALSE(host->isPullToRefreshActive());
  // The refresh is over, but the page is still pulled beyond its top: moving it back is left to
  // the next turn and takes a moment, for which the clock is advanced below.
  EXPECT_LT(scroll->contentOffset().y, -40);
  sdk_test::advance(1);
  EXPECT_EQ(scroll->contentOffset().y, -40);
  EXPECT_EQ(scroll->contentOffset().x, 0);
  sdk_test::touchUp(0, finger_);

  // A refresh that ends with the page scrolled into its content leaves it there.
  PullDown(*scroll);
  ASSERT_TRUE(host->isPullToRefreshActive());
  sdk_test::touchUp(0, finger_);
  sdk_test::advance(1);
  // The user has read on during the refresh. Only a page that is still pulled beyond its top is
  // moved back, so 300 has to stay 300.
  scroll->setContentOffset({0, 300});
  web_->delegateDidFinishLoading(true, std::nullopt);
  sdk_test::advance(1);
  EXPECT_EQ(scroll->contentOffset().y, 300);
}

TEST_F(PullToRefreshTest, AnOrdinaryLoadAndAZoomTakeTheControlAwayScrollingBringsItBack) {
  auto host = HostOnAPage();
  std::shared_ptr<sdk::ScrollView> scroll = web_->scroll;
  ASSERT_NE(host->refreshControl(), nullptr);

  // A load that no pull started takes the control out of the page until it scrolls.
  web_->delegateDidStartLoading(U("http://a.example/b"), kPageLoadReasonLink);
  // The host keeps the control object and just removes it from the scroll view, so
  // refreshControl() stays non-null while its superview is null.
  EXPECT_EQ(host->refreshControl()->superview(), nullptr);
  host->browserScrollViewDidScroll(scroll.get());
  EXPECT_EQ(host->refreshControl()->superview(), scroll.get());

  PinchBegins(*scroll);
  ASSERT_TRUE(scroll->isZooming());
  // The host is told of the scrolling by hand. The same call that puts the control back in
  // ordinary scrolling takes it out when the scroll view is zooming.
  host->browserScrollViewDidScroll(scroll.get());
  EXPECT_EQ(host->refreshControl()->superview(), nullptr);
  PinchEnds();
  ASSERT_FALSE(scroll->isZooming());
  host->browserScrollViewDidScroll(scroll.get());
  ASSERT_NE(host->refreshControl(), nullptr);
  EXPECT_EQ(host->refreshControl()->superview(), scroll.get());
  // It must return to the back of the scroll view; added on top, it would cover the page.
  EXPECT_EQ(scroll->subviews().front(), host->refreshControl());

  // A control that is refreshing stays through a zoom and a load's start.
  host->refreshControl()->beginRefreshing();
  auto refreshing = host->refreshControl();
  PinchBegins(*scroll);
  host->browserScrollViewDidScroll(scroll.get());
  EXPECT_EQ(host->refreshControl(), refreshing);
  EXPECT_EQ(refreshing->superview(), scroll.get());
  PinchEnds();
  web_->delegateDidStartLoading(U("http://a.example/c"), kPageLoadReasonLink);
  EXPECT_EQ(refreshing->superview(), scroll.get());
  EXPECT_TRUE(host->isPullToRefreshActive());
}

// Pages that a data pass sends to the page server are Vark pages in every mode.
class ContentBrowserViewRoutingTest : public traffic_routing_testing::RoutingTest {
 protected:
  void SetUp() override {
    // The base class prepares the routing state first; the rules below are installed on top of it.
    RoutingTest::SetUp();
    // One rule, for the host carrier.example. The two other hosts that the test loads do not match
    // it.
    std::string page = traffic_routing_testing::VeskBlob({}, {{"http", "carrier.example", 0, "*", 4}});
    ASSERT_EQ(TrafficRouting_installVeskRules(traffic_routing_testing::Bytes(page), int32_t(page.size())), NVX_OK);
    TrafficRouting_setTessupActive(true);
    BrowserManager::shared()->setVarkMode(false);
    services_ = std::make_shared<FakeContentServices>();
  }
  void TearDown() override {
    // The switch is global, so it is turned off while the base class's routing state still exists.
    TrafficRouting_setTessupActive(false);
    RoutingTest::TearDown();
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<FakeContentServices> services_;
};

TEST_F(ContentBrowserViewRoutingTest, ADataPassPageGoesToAVarkBrowserAndTheNextPageBack) {
  // This fixture does not build on ContentBrowserViewTest, so it has neither a list of hosts nor
  // their shutdown; the test shuts its host down itself at the end.
  auto host = ContentBrowserView::create(services_, false, false);
  // The shared mode and the host's own are both off, so it is the rule alone that makes this page
  // a Vark page.
  EXPECT_EQ(host->urlType(U("http://carrier.example/")), kContentViewVark);
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto web = std::dynamic_pointer_cast<TestWebBrowser>(host->browser());
  host->loadURL(U("http://carrier.example/"), kPageLoadReasonLink);
  EXPECT_EQ(host->currentBrowserType(), kContentViewVark);
  EXPECT_THAT(web->calls, testing::Contains("stop"));
  host->loadURL(U("http://b.example/"), kPageLoadReasonLink);
  EXPECT_EQ(host->currentBrowserType(), kContentViewWeb);
  // Going back creates another web browser and does not bring the first one back. The comparison
  // is reliable because web still holds the first, so its address cannot have been used again.
  EXPECT_NE(host->browser(), web);
  host->shutdown();
}

// The page commands, against a browser that offers them and one that does not.
class ContentBrowserCommandsTest : public ContentBrowserViewTest {
 protected:
  void SetUp() override {
    ContentBrowserViewTest::SetUp();
    // The path is kept because the recorded entries of saved pages contain it.
    home_ = sdk::AppHome::setupTemporary();
    // The list of toasts belongs to the whole process and may hold some from earlier tests, so
    // this test's own are those from this index on.
    toastsBefore_ = Toast::liveToasts().size();
    Notification::addObserver(
        this, [this](const sdk::Notification&) { saved_++; }, ZARVO_kNotificationPageSaved);
  }
  void TearDown() override {
    // The observer captures this fixture, so it goes before anything else is taken down.
    Notification::removeObserver(this);
    ContentBrowserViewTest::TearDown();
  }
  // A host showing the page.
  std::shared_ptr<ContentBrowserView> HostOf(const std::string& url, const std::string& title) {
    auto host = Host();
    host->setActive(true);
    host->loadURL(U(url), kPageLoadReasonLink);
    // The title and address reach the history point through this commit, and the page commands
    // take them from there.
    Commit(*Browser(*host), url, title, 0);
    return host;
  }
  // The toasts opened by this test (time stands still: none has closed).
  std::vector<std::string> ToastTexts() const {
    std::vector<std::string> texts;
    const auto& toasts = Toast::liveToasts();
    for (size_t i = toastsBefore_; i < toasts.size(); i++) texts.push_back(toasts[i]->label()->text());
    return texts;
  }

  std::string home_;
  size_t toastsBefore_ = 0;
  int saved_ = 0;
};

TEST_F(ContentBrowserCommandsTest, SavesGoToNewFilesOfTheSavedPagesFolderAndIntoTheList) {
  auto host = HostOf("http://a.example/page", "A page");
  // Saved twice without any change to the page: the second save must not overwrite the first,
  // hence the generated file names.
  host->saveCurrentDocument();
  host->saveCurrentDocument();
  ASSERT_EQ(services_->savedPages.size(), 2u);
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(ContentBrowserView::savePageDirectoryPath())) {
    std::string name = entry.path().filename().string();
    // The name consists of 36 hexadecimal digits and dashes plus the extension, so neither the
    // title nor the address of the page gets into the file system.
    EXPECT_THAT(name, testing::MatchesRegex("[0-9A-Fa-f-]{36}\\.webarchive"));
    files.insert(entry.path().string());
  }
  EXPECT_EQ(files.size(), 2u) << "two saves, two files";
  for (const std::string& entry : services_->savedPages) {
    EXPECT_THAT(entry, testing::StartsWith("A page http://a.example/page " + home_));
    // An entry reads title, address and path with spaces between them, so the path is what follows
    // the last space. It has to be one of the files just found on disk.
    EXPECT_EQ(files.count(entry.substr(entry.rfind(' ') + 1)), 1u);
  }
  EXPECT_EQ(saved_, 2);
  EXPECT_THAT(ToastTexts(), ElementsAre("IDS_SAVED_PAGE_FOR_OFFLINE_READING", "IDS_SAVED_PAGE_FOR_OFFLINE_READING"));
}

TEST_F(ContentBrowserCommandsTest, APageWithoutTitleIsNamedByItsHostAndFailuresShowTheErrorToast) {
  auto host = HostOf("http://untitled.example/x", "");
  host->saveCurrentDocument();
  ASSERT_EQ(services_->savedPages.size(), 1u);
  EXPECT_THAT(services_->savedPages[0], testing::StartsWith("untitled.example http://untitled.example/x "));

  // The browser's error, and a list that does not take the page: the error toast, no
  // notification.
  auto browser = Browser(*host);
  // The save reaches the browser and fails there, so the error comes back through the completion.
  browser->onSave = [](const std::string& path, TestWebBrowser::SaveCompletion completion) {
    completion(path, sdk::Error("test", 1));
  };
  host->saveCurrentDocument();
  // Without the hook the browser saves normally again, so that the next failure comes from the
  // list alone.
  browser->onSave = nullptr;
  services_->acceptSavedPages = false;
  host->saveCurrentDocument();
  // Three saves, one notification: the one from the successful save at the start.
  EXPECT_EQ(saved_, 1);
  EXPECT_THAT(ToastTexts(),
              ElementsAre("IDS_SAVED_PAGE_FOR_OFFLINE_READING", "IDS_SAVED_PAGE_FOR_OFFLINE_READING_ERROR",
                          "IDS_SAVED_PAGE_FOR_OFFLINE_READING_ERROR"));

  // The extension is the saving browser's: one that names none saves nothing.
  browser->saveExtension = "";
  // Without an extension there is no file name to save under, so the host gives up before it calls
  // the browser, yet it still shows the error toast.
  size_t calls = browser->calls.size();
  host->saveCurrentDocument();
  EXPECT_EQ(browser->calls.size(), calls);
  EXPECT_EQ(ToastTexts().back(), "IDS_SAVED_PAGE_FOR_OFFLINE_READING_ERROR");
  browser->saveExtension = "vark";
  EXPECT_THAT(host->suggestedSavePagePath(), testing::EndsWith(".vark"));
}

TEST_F(ContentBrowserCommandsTest, PrintAndExportPassThroughOnlyToABrowserThatOffersThem) {
  auto host = HostOf("http://a.example/", "A");
  auto browser = Browser(*host);
  std::function<void(bool, const std::optional<sdk::Error>&)> finish;
  // The completion is kept and called by the test, so that the result can be seen to reach the
  // delegate when printing ends and not when it begins.
  browser->onPrint = [&finish](auto completion) { finish = std::move(completion); };
  browser->printer = std::make_shared<int>(1);
  host->print();
  ASSERT_TRUE(finish);
  delegate_->calls.clear();
  finish(false, sdk::Error("UIPrintErrorDomain", 1));
  EXPECT_THAT(delegate_->calls, ElementsAre("didFinishPrint false 1"));
  EXPECT_EQ(host->printingObject(), browser->printer);
  host->exportToPDF();
  EXPECT_EQ(browser->calls.back(), "exportToPDF");

  // A browser that does not offer these commands is not called at all, and that holds for saving
  // as well as for printing and export.
  browser->exports = false;
  browser->calls.clear();
  host->print();
  host->exportToPDF();
  host->saveCurrentDocument();
  EXPECT_TRUE(browser->calls.empty());
  EXPECT_EQ(host->printingObject(), nullptr);
}

// What a query of the host answered, read once the page has: the host hands the query on
// and the answer comes on a later turn, never inside the call.
template <typename Value>
struct Answered {
  std::vector<Value> values;
  std::function<void(const Value&)> completion() {
    // The closure points back at this object, so it must stay where it is, neither moved nor
    // destroyed, until the answer has come.
    return [this](const Value& value) { values.push_back(value); };
  }
  // The one answer, after the loop ran; a default value (and a failure) when none came or
  // more than one.
  Value after() {
    // Proves that the answer is deferred. Callers may thus rely on their own call having returned
    // before the completion runs.
    EXPECT_TRUE(values.empty()) << "answered inside the call";
    sdk_test::runUntilIdle();
    EXPECT_EQ(values.size(), 1u);
    return values.size() == 1 ? values[0] : Value();
  }
};

TEST_F(ContentBrowserCommandsTest, FindElementAndSelectionGoToTheBrowser) {
  auto host = Host();
  // Starts at a value other than 0, so that the 0 below can be told from a completion that never
  // ran.
  int32_t none = 5;
  host->findInPage("x", 50, [&](int32_t count) { none = count; });
  EXPECT_EQ(none, 0) << "no browser: zero, at once";
  EXPECT_EQ(host->focusElementRectangle(), sdk::CGRectZero);
  EXPECT_EQ(host->contentOffset(), (sdk::CGPoint{0, 0}));
  host->loadURL(U("http://a.example/"), kPageLoadReasonLink);
  auto browser = Browser(*host);
  browser->findCount = 7;
  browser->evalAnswer = "[]";
  Answered<int32_t> found, next, previous;
  // The apostrophe has to reach the browser unchanged: the record below reads find it's 50, with
  // nothing escaped on the way.
  host->findInPage("it's", 50, found.completion());
  EXPECT_EQ(found.after(), 7);
  host->findInPageNext(next.completion());
  EXPECT_EQ(next.after(), 1);
  host->findInPagePrevious(previous.completion());
  EXPECT_EQ(previous.after(), -1);
  host->findInPageClear();
  host->fillFocusElementWithValue("v");
  EXPECT_EQ(host->focusElementRectangle(), (sdk::CGRect{{1, 2}, {3, 4}}));
  Answered<bool> selecting;
  host->isSelectingText(selecting.completion());
  EXPECT_TRUE(selecting.after());
  Answered<std::string> selected, icons;
  host->selectedText(selected.completion());
  EXPECT_EQ(selected.after(), "selected");
  host->getStringifiedIconsList(icons.completion());
  EXPECT_EQ(icons.after(), "[]");
  EXPECT_THAT(browser->calls, testing::IsSupersetOf({"find it's 50", "findInPageClear", "fill v",
                                                     "eval JSON.stringify(__zarvo.getSiteIcons())"}));
}

// The host answers long presses, and its menu's Copy item the edit menu's Copy: a text
// selection copies the browser's selected words, a form field its value; other elements,
// and an element without a value, copy nothing.
TEST_F(ContentBrowserCommandsTest, CopyTakesTheSelectedWordsOrTheFieldsValue) {
  auto host = HostOf("http://a.example/", "A");
  auto browser = Browser(*host);
  EXPECT_TRUE(host->respondsTo(WebBrowserDelegate::Method::longPressedElement));
  EXPECT_TRUE(host->respondsTo(WebBrowserDelegate::Method::showContextMenu));
  EXPECT_TRUE(host->respondsTo(WebBrowserDelegate::Method::hideContextMenu));
  const sdk::CGRect rect = {{1, 2}, {3, 4}};
  struct Case {
    const char* name;
    std::shared_ptr<FocusElement> element;
    const char* copied;  // null: Copy cannot be performed
  };
  // A selection copies the words read from the browser and a field copies its typed value. An
  // empty field, a link and no element at all make Copy unavailable, and the pasteboard keeps what
  // it had.
  const Case cases[] = {
      {"selection", FocusElement::initFromVark(0, std::nullopt, std::nullopt, 0, rect, {1, 2}), "selected"},
      {"field", FocusElement::initFromVark(kVarkElementInput, std::nullopt, "typed", 0, rect, {1, 2}), "typed"},
      {"empty field", FocusElement::initFromVark(kVarkElementInput, std::nullopt, "", 0, rect, {1, 2}), nullptr},
      {"link", FocusElement::initFromVark(kVarkElementLink, "http://b.example/", std::nullopt, 0, rect, {1, 2}),
       nullptr},
      {"none", nullptr, nullptr},
  };
  // The selection's menu reads the selected words when it shows; Copy takes them then.
  host->showContextMenu();
  // The selected words are a query whose answer comes on a later turn, so the loop has to run
  // before Copy can have them.
  sdk_test::runUntilIdle();
  host->hideContextMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser->setFocusElement(c.element);
    // A known text, so that a Copy that did nothing can be told from one that cleared the
    // pasteboard.
    sdk::Pasteboard::general().setString("kept");
    EXPECT_EQ(host->canPerformAction("copy:", nullptr), c.copied != nullptr);
    sdk::Responder* target = host->targetForAction("copy:", nullptr);
    EXPECT_EQ(target != nullptr, c.copied != nullptr);
    if (target) {
      // The host does not copy by itself: the action goes to the menu's item at index 4.
      EXPECT_EQ(target, static_cast<sdk::Responder*>(host->popupMenu()->items()[4].get()));
      EXPECT_TRUE(target->performAction("copy:", nullptr));
    }
    EXPECT_EQ(sdk::Pasteboard::general().string(), c.copied ? c.copied : "kept");
  }
  browser->setFocusElement(cases[0].element);
  EXPECT_FALSE(host->canPerformAction("paste:", nullptr)) << "nothing to paste into a selection";
  EXPECT_FALSE(host->popupMenu()->contextMenuVisible());
  // The menu is already hidden here, and hiding it again must change nothing.
  host->hideContextMenu();
  EXPECT_FALSE(host->popupMenu()->contextMenuVisible());
}

TEST_F(ContentBrowserCommandsTest, TheCaptureRectangleLeavesOutTheBandsBeyondThePage) {
  auto host = HostOf("http://a.example/", "A");
  host->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  auto browser = Browser(*host);
  browser->scroll = std::make_shared<sdk::ScrollView>(sdk::CGRectMake(0, 0, 320, 480));
  browser->scroll->setContentSize({320, 2000});
  browser->scroll->setContentOffset({0, -40});
  EXPECT_EQ(host->captureRect(), sdk::CGRectMake(0, 40, 320, 440)) << "pulled 40 points down";
  // The view would reach to 1600 + 480 = 2080, but the page ends at 2000. The 80 points beyond it
  // are taken off the bottom: 480 - 80 = 400.
  browser->scroll->setContentOffset({0, 1600});
  EXPECT_EQ(host->captureRect(), sdk::CGRectMake(0, 0, 320, 400)) << "80 points beyond the end";
  // 500 + 480 = 980 lies within the page's 2000 points, so nothing is cut off.
  browser->scroll->setContentOffset({0, 500});
  EXPECT_EQ(host->captureRect(), sdk::CGRectMake(0, 0, 320, 480));
}

TEST_F(ContentBrowserCommandsTest, ACaptureWhileLayoutIsPendingDoesNotLayTheContentOut) {
  auto host = HostOf("http://a.example/", "A");
  host->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  // Finishes the layout and the queued work of the setup, so that the count below starts from a
  // quiet host.
  sdk_test::runUntilIdle();
  auto browser = Browser(*host);
  // The count outlives the test's body: the fixture's tear-down lays the browser out.
  auto frames = std::make_shared<int>(0);
  browser->onSetFrame = [frames] { ++*frames; };
  // Makes a layout due, which drawing the view would normally carry out first. The capture has to
  // hold it back so that the picture shows the content as it is on screen.
  host->setNeedsLayout();
  std::shared_ptr<sdk::Image> image =
      host->captureImage(sdk::CGRectMake(0, 0, 320, 480), browser->frame(), 1, sdk::Color::whiteColor(), false);
  EXPECT_NE(image, nullptr);
  EXPECT_EQ(*frames, 0) << "the content kept its layout during the capture";
  // The block must end with the capture, or the layout that is still due would never reach the
  // content.
  EXPECT_FALSE(host->blockLayout());

  // A snapshot of the present point.
  host->updateHistorySnapshot();
  ASSERT_NE(host->present()->historySnapshot(), nullptr);
  EXPECT_NE(host->present()->historySnapshot()->image(), nullptr);
}

TEST_F(ContentBrowserCommandsTest, MailAndTweetShareTheAddressAndTheTitleCutTo117Characters) {
  auto root = std::make_shared<sdk::ViewController>();
  // The compose screens are presented by the window's root controller, so there has to be one, and
  // it is where the test looks for them.
  scene_.window()->setRootViewController(root);
  auto host = HostOf("http://a.example/page", "Title");
  host->mail();
  host->tweet();
  EXPECT_EQ(root->presentedViewController(), nullptr) << "no mail account, no service: nothing";

  // Both settings are global and are turned off again at the end of the test.
  sdk::MailComposeViewController::setCanSendMail(true);
  sdk::TweetComposeViewController::setAvailable(true);
  host->mail();
  auto mail = std::dynamic_pointer_cast<sdk::MailComposeViewController>(root->presentedViewController());
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->subject(), "Title");
  EXPECT_EQ(mail->messageBody(), "http://a.example/page");
  EXPECT_FALSE(mail->isHTML());
  // Takes the mail screen down completely before the next one is presented on the same controller.
  root->dismissViewControllerAnimated(false, nullptr);
  sdk_test::finishAllAnimations();

  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit of 117 counts UTF-16 units, and the emoji takes two. After 115 letters it fits
  // exactly, 115 + 2 = 117. After 116 it would reach 118, so it is dropped whole and 116 letters
  // remain, one below the limit.
  const struct {
    std::string title;
    std::string text;
  } cases[] = {
      {std::string(117, 'a'), std::string(117, 'a')},
      {std::string(118, 'b'), std::string(117, 'b')},
      {std::string(116, 'c') + emoji, std::string(116, 'c')},  // never half a character
      {std::string(115, 'd') + emoji, std::string(115, 'd') + emoji},
  };
  for (const auto& c : cases) {
    // A new host for each title: the text comes from the page's committed title, and the host in
    // front is the one that presents the tweet.
    auto page = HostOf("http://t.example/", c.title);
    page->tweet();
    auto tweet = std::dynamic_pointer_cast<sdk::TweetComposeViewController>(root->presentedViewController());
    ASSERT_NE(tweet, nullptr);
    EXPECT_EQ(tweet->initialText(), c.text);
    ASSERT_EQ(tweet->urls().size(), 1u);
    // The address travels as an attached URL and not in the text, so it takes nothing from the 117
    // units.
    EXPECT_EQ(tweet->urls()[0].absoluteString(), "http://t.example/");
    root->dismissViewControllerAnimated(false, nullptr);
    sdk_test::finishAllAnimations();
  }
  sdk::MailComposeViewController::setCanSendMail(false);
  sdk::TweetComposeViewController::setAvailable(false);
}

}  // namespace
