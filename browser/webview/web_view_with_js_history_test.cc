// The web-view browser's mirroring of the web view's back/forward list on the tests' page
// engine: what it reports for each way the list changes, with the tab's history model as
// its navigation delegate, whose timeline must end up equal to the web view's list; moves
// in the list, the view state of points, and the list across suspension.
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/model/content_browser_history.h"
#include "browser/webview/testing/tab_history_host.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/thread.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/web_view.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zarvo_test::WebViewBrowserTest;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }
std::string Page(const std::string& name) { return "http://pages.test/" + name; }

// The tab's history model, writing down what the browser reports to it.
class RecordingHistory : public ContentBrowserHistory {
 public:
  void didAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) override {
    reports.push_back("add " + url.absoluteString() + " " + std::to_string(internalPos));
    ContentBrowserHistory::didAddToHistory(url, title, internalPos);
    // As the tab's content view does at once for its browsing history.
    if (judge) judged.push_back(url.absoluteString() + (judge() ? " allowed" : " refused"));
  }
  void didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) override {
    reports.push_back("move " + point->url().absoluteString() + " " + std::to_string(point->internalIdx()));
    ContentBrowserHistory::didNavigateInHistory(point);
  }
  void didReplace(const sdk::URL& url, const std::string& title) override {
    reports.push_back("replace " + url.absoluteString());
    ContentBrowserHistory::didReplace(url, title);
  }
  void didDeleteEntry(const sdk::URL& url, const std::string& title, uint32_t internalPos) override {
    reports.push_back("delete " + url.absoluteString() + " " + std::to_string(internalPos));
    ContentBrowserHistory::didDeleteEntry(url, title, internalPos);
  }
  void titleChanged(const std::string& title) override {
    reports.push_back("title " + title);
    ContentBrowserHistory::titleChanged(title);
  }
  std::vector<std::string> reports;
  // Asked at each new entry: may it enter the browsing history.
  std::function<bool()> judge;
  std::vector<std::string> judged;
};

// Appends "#seen" to every URL it is asked to report.
class MarkingHandler : public WebViewWithJSHandler {
 public:
  sdk::URL browserUpdateURL(WebViewWithJS*, const sdk::URL& url) override {
    std::string text = url.absoluteString();
    return text.find('#') == std::string::npos ? U(text + "#seen") : url;
  }
};

class WebViewHistoryTest : public WebViewBrowserTest {
 protected:
  void SetUp() override {
    WebViewBrowserTest::SetUp();
    timeline_ = std::make_shared<RecordingHistory>();
    host_ = std::make_shared<zarvo_test::TabHistoryHost>(browser_);
    host_->attach(timeline_, host_);
  }

  // A page the tab loads, to its end.
  void load(const std::string& name) {
    serve(Page(name));
    page_.href = Page(name);
    browser_->loadURL(U(Page(name)), kPageLoadReasonLink);
    settle();
  }
  // The page's script changes its history and reports it over the bridge.
  void push(const std::string& name, const std::string& event = "history-pushState") {
    engine_->pushHistoryEntry(U(Page(name)));
    page_.href = Page(name);
    emit(event);
  }
  std::string webViewList() const { return zarvo_test::BackForwardListText(browser_->webView()->backForwardState()); }
  std::string tabTimeline() const { return zarvo_test::TimelineText(*timeline_->history()); }
  // The tab's timeline shows the web view's list, and so does the browser's own copy.
  void expectMirrored() {
    EXPECT_EQ(tabTimeline(), webViewList());
    ASSERT_NE(browser_->history(), nullptr);
    EXPECT_EQ(browser_->history()->length(), browser_->webView()->backForwardState()["entries"].size());
    EXPECT_EQ(browser_->url(), browser_->history()->present()->url());
  }
  std::vector<std::string> reportsFrom(size_t from) const {
    const std::vector<std::string>& all = timeline_->reports;
    return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
  }
  // The scripts evaluated from `from` on that move in the list.
  std::vector<std::string> moveScripts(size_t from) const {
    std::vector<std::string> out;
    const std::vector<std::string>& scripts = engine_->evaluatedScripts();
    for (size_t i = from; i < scripts.size(); ++i)
      if (scripts[i].find("_ignoreEvt") != std::string::npos || scripts[i].find("history.") != std::string::npos)
        out.push_back(scripts[i]);
    return out;
  }

  std::shared_ptr<RecordingHistory> timeline_;
  std::shared_ptr<zarvo_test::TabHistoryHost> host_;
};

TEST_F(WebViewHistoryTest, ALoadAddsItsEntryAndTheBrowserFollowsTheList) {
  page_.title = "Page A";
  load("a.html");
  EXPECT_THAT(timeline_->reports, ElementsAre("add " + Page("a.html") + " 0"));
  expectMirrored();
  EXPECT_EQ(browser_->title(), Page("a.html")) << "a new entry keeps what the list says";
  // The list has no title for the page: at the next reading the page's own is taken.
  size_t mark = timeline_->reports.size();
  emit("document-title");
  EXPECT_THAT(reportsFrom(mark), ::testing::Contains("title Page A"));
  EXPECT_EQ(browser_->title(), "Page A");
  EXPECT_EQ(timeline_->history()->present()->title(), "Page A");
  EXPECT_EQ(browser_->currentIndex(), 0u);
}

// The tab hears of a new entry while the browser reports its list: whether the entry may
// enter the browsing history is its own address's business, not the entry before it (the
// page of no address after a page was a visit, a page after it was none).
TEST_F(WebViewHistoryTest, ANewEntryIsJudgedForTheHistoryByItsOwnAddress) {
  timeline_->judge = [this] { return browser_->isAllowedInHistory(); };
  load("a.html");
  table_->add("about:blank", sdk_test::TestURLPage("<html></html>"));
  page_.href = "about:blank";
  browser_->loadURL(U("about:blank"), kPageLoadReasonLink);
  settle();
  load("b.html");
  EXPECT_THAT(timeline_->judged,
              ElementsAre(Page("a.html") + " allowed", "about:blank refused", Page("b.html") + " allowed"));
}

// A document that failed gets its error page from the URL protocol at its own address: that
// entry is no visit (a failed search neither), until a load of the address brings its page.
TEST_F(WebViewHistoryTest, TheErrorPageOfAFailedDocumentIsNoVisitUntilTheAddressLoadsAgain) {
  timeline_->judge = [this] { return browser_->isAllowedInHistory(); };
  load("a.html");
  const std::string gone = Page("gone.html");
  hold(gone, "<html><head><title>The page could not be loaded</title></head></html>");
  page_.href = gone;
  browser_->loadURL(U(gone), kPageLoadReasonLink);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return heldTable_->loadsOf(gone).size() == 1; }))
      << "the request reaches the protocol";
  // The protocol tells the browser from its loading thread, then answers with the page.
  std::shared_ptr<sdk::Thread> protocol =
      sdk::Thread::create("loading", [this, gone] { browser_->didShowErrorPage(U(gone)); });
  ASSERT_TRUE(protocol->start());
  protocol->join();
  release();
  settle();
  ASSERT_EQ(browser_->url(), U(gone));
  EXPECT_FALSE(browser_->isAllowedInHistory());
  EXPECT_THAT(timeline_->judged, ElementsAre(Page("a.html") + " allowed", gone + " refused"));

  // The address loads again and brings its page.
  load("b.html");
  EXPECT_TRUE(browser_->isAllowedInHistory());
  load("gone.html");
  EXPECT_TRUE(browser_->isAllowedInHistory()) << "the address's own page this time";
}

// A page that has not told its address yet (its facts not read again since its document
// began, as on a busy machine) leaves the list's address on its entry: an entry of no
// address would be a visit of "" in the browsing history.
TEST_F(WebViewHistoryTest, AnEntryWhosePageHasNotToldItsAddressKeepsTheListsAddress) {
  timeline_->judge = [this] { return browser_->isAllowedInHistory(); };
  load("a.html");
  serve(Page("b.html"));
  page_.href.clear();
  browser_->loadURL(U(Page("b.html")), kPageLoadReasonLink);
  settle();
  EXPECT_THAT(timeline_->reports, ElementsAre("add " + Page("a.html") + " 0", "add " + Page("b.html") + " 1"));
  EXPECT_THAT(timeline_->judged, ElementsAre(Page("a.html") + " allowed", Page("b.html") + " allowed"));
  expectMirrored();
}

TEST_F(WebViewHistoryTest, ScriptChangesOfTheList) {
  load("a.html");
  size_t mark = timeline_->reports.size();
  push("a.html#1");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("add " + Page("a.html#1") + " 1")) << "a push";
  expectMirrored();

  mark = timeline_->reports.size();
  engine_->replaceHistoryEntry(U(Page("a.html?q")));
  page_.href = Page("a.html?q");
  emit("history-replaceState");
  // The event's own report (the entry as it was known), then the list's new URL.
  EXPECT_THAT(reportsFrom(mark), ElementsAre("replace " + Page("a.html#1"), "replace " + Page("a.html?q")));
  expectMirrored();

  // Two entries pushed between two reports are both added.
  engine_->pushHistoryEntry(U(Page("a.html#2")));
  mark = timeline_->reports.size();
  push("a.html#3");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("add " + Page("a.html#2") + " 2", "add " + Page("a.html#3") + " 3"));
  expectMirrored();

  // Back two by script: one move to the entry that was there, its URL through the
  // handlers.
  browser_->addHandler(std::make_shared<MarkingHandler>(), true);
  engine_->moveInHistory(-2);
  page_.href = Page("a.html?q");
  mark = timeline_->reports.size();
  emit("evt-popstate");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("move " + Page("a.html?q#seen") + " 1"));
  EXPECT_EQ(timeline_->history()->position(), 1u);
  EXPECT_EQ(timeline_->history()->length(), 4u) << "the entries ahead stay";
}

TEST_F(WebViewHistoryTest, BackThreeAndALinkIsAMoveAndAnAddition) {
  load("a.html");
  push("b.html");
  push("c.html");
  push("d.html");
  ASSERT_EQ(webViewList(), Page("a.html") + " " + Page("b.html") + " " + Page("c.html") + " [" + Page("d.html") + "]");
  // The page goes back three without a report, then a link is followed.
  engine_->moveInHistory(-3);
  page_.href = Page("a.html");
  size_t mark = timeline_->reports.size();
  serve(Page("e.html"));
  page_.href = Page("e.html");
  engine_->clickLink(U(Page("e.html")));
  settle();
  std::vector<std::string> reports = reportsFrom(mark);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[0], "move " + Page("a.html") + " 0");
  EXPECT_EQ(reports[1], "add " + Page("e.html") + " 1");
  EXPECT_EQ(webViewList(), Page("a.html") + " [" + Page("e.html") + "]");
  expectMirrored();
}

TEST_F(WebViewHistoryTest, AFullListDropsItsOldestEntryBeforeTheAddition) {
  load("a.html");
  for (int i = 1; i < 100; ++i) engine_->pushHistoryEntry(U(Page("a.html#" + std::to_string(i))));
  page_.href = Page("a.html#99");
  emit("history-pushState");
  ASSERT_EQ(browser_->history()->length(), 100u);
  expectMirrored();

  size_t mark = timeline_->reports.size();
  push("a.html#100");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("delete " + Page("a.html") + " 0", "add " + Page("a.html#100") + " 99"));
  ASSERT_EQ(timeline_->history()->length(), 100u);
  EXPECT_EQ(timeline_->history()->timeline().front()->url(), U(Page("a.html#1")));
  EXPECT_EQ(timeline_->history()->timeline().front()->internalIdx(), 0u) << "renumbered";
  expectMirrored();
}

TEST_F(WebViewHistoryTest, AShorterListSharingOnlyItsOneEntryIsAReplacementOfIt) {
  load("a.html");
  push("b.html");
  size_t mark = timeline_->reports.size();
  sdk::Value one = browser_->webView()->backForwardState();
  sdk::Value entries = sdk::Value::emptyArray();
  entries.append(one["entries"][0]);
  one.set("entries", entries);
  one.set("current", sdk::Value(int64_t(0)));
  browser_->webView()->setBackForwardState(one);
  page_.href = Page("a.html");
  emit("evt-popstate");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("replace " + Page("a.html")));
  EXPECT_EQ(browser_->history()->length(), 1u);
  settle();

  // Lists that share no first entry: nothing to report, the new one is taken.
  serve(Page("z.html"));
  mark = timeline_->reports.size();
  one.set("entries",
          sdk::Value(sdk::Value::Array{sdk::Value(sdk::Value::Dictionary{{"", sdk::Value(Page("z.html"))}})}));
  push("c.html");
  browser_->webView()->setBackForwardState(one);
  page_.href = Page("z.html");
  emit("evt-popstate");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("add " + Page("c.html") + " 1"));
  EXPECT_EQ(browser_->history()->length(), 1u);
  EXPECT_EQ(browser_->url(), U(Page("z.html")));
}

TEST_F(WebViewHistoryTest, MovingInTheList) {
  for (const char* name : {"a.html", "b.html", "c.html", "d.html"}) serve(Page(name));
  load("a.html");
  push("b.html");
  push("c.html");
  push("d.html");

  struct Case {
    const char* name;
    int64_t step;
    std::vector<std::string> scripts;
    int64_t current;  // the web view's index after the move
  };
  const Case cases[] = {
      {"back", -1, {"document._ignoreEvt = 1"}, 2},
      {"forward", 1, {"document._ignoreEvt = 1"}, 3},
      {"three back by the page's own history",
       -3,
       {"document._ignoreEvt = 1", "history.__proto__.go.call(history, -3)"},
       3},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    size_t scripts = engine_->evaluatedScripts().size();
    EXPECT_FALSE(browser_->go(row.step, U(Page("x.html"))));
    EXPECT_EQ(browser_->loadingURL(), U(Page("x.html")));
    EXPECT_EQ(browser_->loadReason(), WebBrowserLoadReasonHistoryGo);
    EXPECT_EQ(moveScripts(scripts), row.scripts);
    settle();
    EXPECT_EQ(browser_->webView()->backForwardState()["current"].integerValue(), row.current);
    expectMirrored();
  }

  // A step of 0 stops the browser instead: the caller learns it from the answer.
  size_t scripts = engine_->evaluatedScripts().size();
  EXPECT_TRUE(browser_->go(0, U(Page("d.html"))));
  EXPECT_THAT(moveScripts(scripts), IsEmpty());
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateCancelled);
  EXPECT_THAT(trace_, ::testing::Contains("stopped"));

  // goTo clamps the index into the list and steps from the present entry.
  emit("evt-popstate");
  ASSERT_EQ(browser_->currentIndex(), 3u);
  EXPECT_TRUE(browser_->goTo(3, U(Page("d.html")))) << "the present index";
  EXPECT_TRUE(browser_->goTo(250, U(Page("d.html")))) << "past the end is the last entry, the present one";
  scripts = engine_->evaluatedScripts().size();
  EXPECT_FALSE(browser_->goTo(1, U(Page("b.html"))));
  EXPECT_EQ(moveScripts(scripts),
            (std::vector<std::string>{"document._ignoreEvt = 1", "history.__proto__.go.call(history, -2)"}));
}

TEST_F(WebViewHistoryTest, ShowingPoints) {
  load("a.html");
  push("b.html");
  serve(Page("n.html"));

  // Without an index: a load of its URL, 20 s, from the page shown, no view state.
  auto unindexed = std::make_shared<WebViewHistoryPoint>();
  unindexed->initWithURL(U(Page("n.html")));
  unindexed->setCanUseContentPosition(true);
  EXPECT_FALSE(browser_->loadPoint(unindexed));
  EXPECT_FALSE(browser_->canRestoreViewPort());
  EXPECT_EQ(browser_->loadingPoint(), nullptr);
  settle();
  std::vector<sdk_test::TestURLProtocolTable::Load> loads = table_->loadsOf(Page("n.html"));
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].request.timeoutInterval(), 20);
  EXPECT_EQ(loads[0].request.valueForHTTPHeaderField("Referer"), std::optional<std::string>(Page("b.html")));
  EXPECT_EQ(loads[0].request.mainDocumentURL(), U(Page("n.html")));

  // With an index: a move in the list; a web point's view state is to be put back.
  ASSERT_EQ(browser_->currentIndex(), 2u);
  auto indexed = std::make_shared<WebViewHistoryPoint>();
  indexed->initWithURL(U(Page("a.html")));
  indexed->setInternalIdx(0);
  size_t scripts = engine_->evaluatedScripts().size();
  EXPECT_FALSE(browser_->loadPoint(indexed));
  EXPECT_EQ(moveScripts(scripts),
            (std::vector<std::string>{"document._ignoreEvt = 1", "history.__proto__.go.call(history, -2)"}));
  EXPECT_EQ(browser_->loadingPoint(), indexed);
  EXPECT_TRUE(browser_->canRestoreViewPort());
  EXPECT_FALSE(browser_->restoredViewPort());
  EXPECT_TRUE(table_->loadsOf(Page("a.html")).size() == 1u) << "moved, not loaded";

  // A plain point with an index moves too, but carries no view state.
  auto plain = std::make_shared<HistoryPoint>();
  plain->initWithURL(U(Page("n.html")));
  plain->setInternalIdx(2);
  EXPECT_TRUE(browser_->loadPoint(plain)) << "the present entry: the browser stops";
  EXPECT_EQ(browser_->loadingPoint(), nullptr);
}

TEST_F(WebViewHistoryTest, SavingPoints) {
  page_.formState = "[{\"q\":\"typed\"}]";
  load("a.html");
  push("b.html");
  sdk::ScrollView* scroll = browser_->scrollView();
  ASSERT_NE(scroll, nullptr);
  scroll->setMinimumZoomScale(0.5);
  scroll->setMaximumZoomScale(4);
  scroll->setContentSize(sdk::CGSizeMake(2000, 4000));
  scroll->setZoomScale(1.5);
  scroll->setContentOffset(sdk::CGPointMake(0, 300));

  auto withState = std::make_shared<WebViewHistoryPoint>();
  browser_->savePoint(withState, kHistorySaveLeave);
  EXPECT_EQ(withState->inputsState(), page_.formState);
  EXPECT_EQ(withState->contentOffset().y, scroll->contentOffset().y);
  EXPECT_DOUBLE_EQ(withState->contentZoom(), 3);
  EXPECT_TRUE(withState->canUseContentPosition());
  EXPECT_EQ(withState->internalIdx(), 1u);

  auto without = std::make_shared<WebViewHistoryPoint>();
  without->setInternalIdx(0);
  browser_->savePoint(without, kHistorySaveUpdate);
  EXPECT_EQ(without->inputsState(), "");
  EXPECT_FALSE(without->canUseContentPosition());
  EXPECT_EQ(without->internalIdx(), 0u) << "an index it has is kept";

  auto plain = std::make_shared<HistoryPoint>();
  browser_->savePoint(plain, kHistorySaveSuspend);
  EXPECT_EQ(plain->internalIdx(), kHistoryIndexNone) << "another class is left alone";

  browser_->setRestoring(true);
  auto whileRestoring = std::make_shared<WebViewHistoryPoint>();
  browser_->savePoint(whileRestoring, kHistorySaveLeave);
  EXPECT_FALSE(whileRestoring->canUseContentPosition());
  EXPECT_EQ(whileRestoring->internalIdx(), kHistoryIndexNone);
}

TEST_F(WebViewHistoryTest, SuspensionKeepsTheListForANewWebView) {
  load("a.html");
  serve(Page("b.html"));
  page_.href = Page("b.html");
  engine_->clickLink(U(Page("b.html")));
  settle();
  push("b.html#x");
  engine_->moveInHistory(-1);
  page_.href = Page("b.html");
  emit("evt-popstate");
  std::string before = webViewList();
  ASSERT_EQ(before, Page("a.html") + " [" + Page("b.html") + "] " + Page("b.html#x"));
  expectMirrored();
  std::shared_ptr<sdk::WebView> old = browser_->webView();

  browser_->saveStateAndSuspend(true);
  EXPECT_EQ(browser_->webView(), nullptr);
  EXPECT_TRUE(browser_->suspended());

  size_t mark = timeline_->reports.size();
  browser_->restoreStateWithHistory(timeline_->history());
  ASSERT_NE(browser_->webView(), nullptr);
  EXPECT_NE(browser_->webView(), old);
  engine_ = sdk_test::FakeWebEngine::of(browser_->webView().get());
  ASSERT_NE(engine_, nullptr);
  EXPECT_EQ(webViewList(), before);
  EXPECT_THAT(reportsFrom(mark), IsEmpty()) << "restoring reports nothing";
  EXPECT_EQ(browser_->url(), U(Page("b.html")));
  expectMirrored();
}

TEST_F(WebViewHistoryTest, ANavigationHistoryGivenIsTheWebViewsList) {
  auto history = std::make_shared<History>();
  for (const char* name : {"a.html", "b.html", "c.html"}) {
    auto point = std::make_shared<WebViewHistoryPoint>();
    point->initWithTitle(name, U(Page(name)));
    history->add(point);
    serve(Page(name));
  }
  history->setPresent(history->timeline()[1]);
  browser_->setNavigationHistory(history);
  EXPECT_TRUE(browser_->restoring());
  EXPECT_EQ(webViewList(), Page("a.html") + " [" + Page("b.html") + "] " + Page("c.html"));
  EXPECT_EQ(browser_->history(), history);
  EXPECT_EQ(browser_->url(), U(Page("b.html")));
  EXPECT_EQ(browser_->title(), "b.html");
  EXPECT_THAT(timeline_->reports, IsEmpty());
}

// A new tab shows the start page at once, drawn natively, while the web view behind it
// loads an empty document for the start page's entry. The next page the tab opens (a
// site, or a news article, drawn natively too) comes after that entry whether or not the
// empty document was in the list when it was asked for, and Back returns to it.
struct StartPageRace {
  const char* name;
  std::string next;
  bool startPageIn;  // the empty document was in the list before the next load was asked
};

void PrintTo(const StartPageRace& race, std::ostream* out) { *out << race.name; }

class NewTabTest : public WebViewHistoryTest {
 protected:
  const std::string startPage = "zarvo:startpage?favorites";

  void SetUp() override {
    WebViewHistoryTest::SetUp();
    page_.hrefOfDocument = true;
  }
  // Loads the URL into the tab as its content host does: an internal page through a
  // pending point the browser is given, any other page through the browser.
  void open(const sdk::URL& url) {
    if (isInternal(url)) {
      timeline_->willLoadURL(url, std::string());
      timeline_->loadPoint(timeline_->actualPoint());
    } else {
      browser_->loadURL(url, kPageLoadReasonLink);
    }
  }
  // A new tab whose start page's empty document is on its way, held.
  void openHeldStartPage() {
    hold(startPage, "");
    open(U(startPage));
    settle();
    ASSERT_EQ(webViewList(), "") << "the empty document is held";
  }
};

class StartPageEntryTest : public NewTabTest, public ::testing::WithParamInterface<StartPageRace> {};

TEST_P(StartPageEntryTest, TheStartPagesEntryComesFirstAndBackReturnsToIt) {
  const StartPageRace& race = GetParam();
  serve(race.next);
  openHeldStartPage();
  if (race.startPageIn) {
    release();
    ASSERT_EQ(webViewList(), "[" + startPage + "]");
  }
  open(U(race.next));
  if (!race.startPageIn) release();
  settle();

  EXPECT_EQ(webViewList(), startPage + " [" + race.next + "]");
  EXPECT_EQ(tabTimeline(), webViewList()) << "one start-page entry, before the page opened";
  EXPECT_EQ(timeline_->history()->present()->internalIdx(), 1u);

  timeline_->requestedToMove(-1);
  settle();
  EXPECT_EQ(tabTimeline(), "[" + startPage + "] " + race.next) << "Back returns to the start page";
  EXPECT_EQ(webViewList(), tabTimeline());
}

INSTANTIATE_TEST_SUITE_P(
    NewTab, StartPageEntryTest,
    ::testing::Values(StartPageRace{"SiteAfterTheStartPageIsIn", Page("site.html"), true},
                      StartPageRace{"SiteBeforeTheStartPageIsIn", Page("site.html"), false},
                      StartPageRace{"ArticleAfterTheStartPageIsIn", "nuvex://feed/view/1", true},
                      StartPageRace{"ArticleBeforeTheStartPageIsIn", "nuvex://feed/view/1", false}),
    [](const ::testing::TestParamInfo<StartPageRace>& info) { return std::string(info.param.name); });

// The start page is on screen at once: its document, on its way for the list alone, holds
// no screenshot, until a page asked behind it waits for it.
TEST_F(NewTabTest, TheStartPagesDocumentHoldsTheScreenOnlyForAPageBehindIt) {
  serve(Page("site.html"));
  openHeldStartPage();
  EXPECT_TRUE(browser_->loading());
  EXPECT_FALSE(sdk::WebView::anyLoading()) << "nothing on screen waits for the empty document";
  open(U(Page("site.html")));
  EXPECT_TRUE(sdk::WebView::anyLoading()) << "the page asked waits for it, and the screen with it";
  release();
  settle();
  EXPECT_EQ(webViewList(), startPage + " [" + Page("site.html") + "]");
  EXPECT_FALSE(sdk::WebView::anyLoading());
}

TEST_F(NewTabTest, WhileTheStartPageIsOnItsWayOnlyTheLastPageAskedWaits) {
  serve(Page("a.html"));
  serve(Page("b.html"));
  openHeldStartPage();
  open(U(Page("a.html")));
  open(U(Page("b.html")));
  EXPECT_TRUE(browser_->heldRequest().has_value());
  release();
  EXPECT_EQ(webViewList(), startPage + " [" + Page("b.html") + "]");
  EXPECT_TRUE(table_->loadsOf(Page("a.html")).empty()) << "replaced while it waited";
  EXPECT_EQ(tabTimeline(), webViewList());
}

TEST_F(NewTabTest, AStopWhileThePageWaitsForTheStartPageDropsThePage) {
  serve(Page("a.html"));
  openHeldStartPage();
  open(U(Page("a.html")));
  browser_->stop();
  EXPECT_FALSE(browser_->heldRequest().has_value());
  release();
  EXPECT_TRUE(table_->loadsOf(Page("a.html")).empty());
  EXPECT_FALSE(browser_->loading());
}

// The web view keeps entries for the start page, like for any page: when its full list
// drops its oldest entry, the tab's start-page points go or move down with the others.
class FullListTest : public NewTabTest {
 protected:
  // Pages of one document pushed until the list is full; the last one is present.
  void fill() {
    int64_t length = int64_t(browser_->webView()->backForwardState()["entries"].size());
    for (int64_t i = length; i < sdk::kWebViewBackForwardCapacity; ++i)
      engine_->pushHistoryEntry(U(Page("b.html#" + std::to_string(i))));
    page_.href = Page("b.html#" + std::to_string(sdk::kWebViewBackForwardCapacity - 1));
    emit("history-pushState");
    ASSERT_EQ(browser_->history()->length(), size_t(sdk::kWebViewBackForwardCapacity));
    ASSERT_EQ(tabTimeline(), webViewList());
  }
  // Every point of the tab names its own entry of the web view's list.
  void expectIndexed() {
    std::string wrong;
    const History::Points& points = timeline_->history()->timeline();
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i]->internalIdx() != uint32_t(i))
        wrong += points[i]->url().absoluteString() + " at " + std::to_string(i) + " names " +
                 std::to_string(points[i]->internalIdx()) + "\n";
    EXPECT_EQ(wrong, "");
  }
};

TEST_F(FullListTest, TheStartPagesEntryDroppedLeavesTheTab) {
  serve(startPage, "");
  serve(Page("b.html"));
  open(U(startPage));
  settle();
  ASSERT_EQ(tabTimeline(), "[" + startPage + "]");
  ASSERT_TRUE(timeline_->history()->present()->isStartPage());
  load("b.html");
  ASSERT_NO_FATAL_FAILURE(fill());

  size_t mark = timeline_->reports.size();
  push("b.html#100");
  EXPECT_THAT(reportsFrom(mark), ElementsAre("delete " + startPage + " 0", "add " + Page("b.html#100") + " 99"));
  EXPECT_EQ(tabTimeline(), webViewList()) << "the start page's entry left with the web view's";
  EXPECT_FALSE(timeline_->history()->timeline().front()->isStartPage());
  expectIndexed();
}

TEST_F(FullListTest, AStartPageEntryAfterTheDroppedOneMovesDownAndBackStillReachesIt) {
  serve(startPage, "");
  load("a.html");
  open(U(startPage));
  settle();
  ASSERT_EQ(tabTimeline(), Page("a.html") + " [" + startPage + "]");
  load("b.html");
  ASSERT_NO_FATAL_FAILURE(fill());

  push("b.html#100");
  ASSERT_EQ(tabTimeline(), webViewList());
  std::shared_ptr<HistoryPoint> start = timeline_->history()->timeline().front();
  ASSERT_TRUE(start->isStartPage());
  expectIndexed();

  // Back to the start page's entry, from the last one: the web view steps over the whole list.
  size_t scripts = engine_->evaluatedScripts().size();
  timeline_->requestedToMove(-99);
  EXPECT_EQ(moveScripts(scripts),
            (std::vector<std::string>{"document._ignoreEvt = 1", "history.__proto__.go.call(history, -99)"}));
}

}  // namespace
}  // namespace zarvo
