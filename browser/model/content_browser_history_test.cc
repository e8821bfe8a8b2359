/*
 * Drives ContentBrowserHistory through loads, commits, failures, moves, replacements and
 * deletions, and checks the timeline, the pending point and the calls that reach the host. A fake
 * host makes the points and writes events, loads and saves to one text log, so a test can compare
 * both the calls and their order with a single vector. The timeline is filled directly through
 * History::add and read back as one string, in which the present point stands in brackets. Tests
 * that depend on the browser's own point class build a local ContentBrowserHistory with a fake
 * viewer and share the fixture's host.
 */
#include "browser/model/content_browser_history.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Points of the two browsers and of the start page, as the content host makes them.
class WebPoint : public HistoryPoint {};
// Derives from WebPoint but has a dynamic class of its own, so a viewer that compares classes
// exactly doesn't count it among the web browser's own points.
class StartPoint : public WebPoint {
 public:
  bool isStartPage() const override { return true; }
};
class NewsPoint : public WebPoint {
 public:
  bool isNuvex() const override { return true; }
};
// Adds nothing to HistoryPoint: its class alone tells it from a WebPoint with the same index,
// which is what the tests with mixed lists depend on.
class VarkPoint : public HistoryPoint {};

// The content host: makes points of the present mode's browser (start-page points for
// the start page), shows points at once or not, and records what it hears.
class FakeHost : public ContentBrowserHistoryDelegate {
 public:
  bool varkMode = false;
  // Handed back through the loaded flag of historyLoadPoint. With true, a requested move has
  // already changed the present point when requestedToMove returns.
  bool showAtOnce = false;
  // Calls in order of arrival. Tests clear it after their setup, since setup steps such as
  // willLoadURL may log too.
  std::vector<std::string> log;

  std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase*, const sdk::URLRequest& request) override {
    return request;
  }
  // The type is logged as its number, so a failed load reads "event 1 error" and a successful one
  // "event 1".
  void historyNotification(HistoryNotificationType type, const std::optional<sdk::Error>& error) override {
    log.push_back("event " + std::to_string(type) + (error ? " error" : ""));
  }
  std::shared_ptr<HistoryPoint> historyLoadPoint(const std::shared_ptr<HistoryPoint>& point, bool* loaded) override {
    log.push_back("load " + point->title());
    *loaded = showAtOnce;
    return point;
  }
  void historySavePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) override {
    log.push_back("save " + point->title() + " " + std::to_string(reason));
  }
  // Sets the title and URL but no index; the index an entry shows in a dump comes from the
  // history's side.
  std::shared_ptr<HistoryPoint> historyCreatePoint(const sdk::URL& url, const std::string& title) override {
    std::shared_ptr<HistoryPoint> point;
    // The URL is tested before the mode, so a start page or an article gets its own point class
    // whatever varkMode says.
    if (isStartPage(url)) {
      point = std::make_shared<StartPoint>();
    } else if (isNuvex(url)) {
      point = std::make_shared<NewsPoint>();
    } else if (varkMode) {
      point = std::make_shared<VarkPoint>();
    } else {
      point = std::make_shared<WebPoint>();
    }
    point->initWithTitle(title, url);
    return point;
  }
};

// A browser view whose own points are of one class.
template <typename Native>
class FakeViewer : public HistoryPointViewer {
 public:
  bool loadPoint(const std::shared_ptr<HistoryPoint>&) override { return false; }
  void savePoint(const std::shared_ptr<HistoryPoint>&, HistorySaveReason) override {}
  std::shared_ptr<HistoryPoint> allocHistoryPoint() override { return std::make_shared<Native>(); }
  // An exact class match, unlike dynamic_cast: FakeViewer<WebPoint> rejects a StartPoint although
  // it derives from WebPoint. The null test must come first because the point is dereferenced.
  bool nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override {
    return point && typeid(*point) == typeid(Native);
  }
  // Returns the same object, so a point of another class seen in a test was not produced by this
  // conversion.
  std::shared_ptr<HistoryPoint> convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override {
    return point;
  }
};

template <typename T>
std::shared_ptr<HistoryPoint> Make(const std::string& title, uint32_t index) {
  auto point = std::make_shared<T>();
  point->initWithTitle(title, isStartPage(U(title)) ? U(title) : U("http://" + title + ".example/"));
  point->setInternalIdx(index);
  return point;
}

// The timeline by title with the internal index, the present point in brackets.
std::string Dump(const History& history) {
  std::string out;
  for (const auto& point : history.timeline()) {
    if (!out.empty()) out += " ";
    std::string text = point->ptitle();
    // An entry without an index prints as "-", so it can't be mistaken for index 0:
    // "zarvo:startpage:-" against "w1:0".
    text += point->internalIdx() == kHistoryIndexNone ? ":-" : ":" + std::to_string(point->internalIdx());
    // Compares pointers, not contents, so of two entries with equal titles and indexes just the
    // present one gets brackets.
    out += point == history.present() ? "[" + text + "]" : text;
  }
  return out;
}

class ContentBrowserHistoryTest : public testing::Test {
 protected:
  void SetUp() override { history_.setDelegate(host_); }

  std::string dump() const { return Dump(*history_.history()); }
  // Bypasses ContentBrowserHistory, so the host logs nothing. The added point becomes the present
  // one, which is why several tests call setPresent afterwards.
  void add(const std::shared_ptr<HistoryPoint>& point) { history_.history()->add(point); }

  // Declared before history_ and so destroyed after it: the fixture's reference keeps the host
  // alive until history_ is gone.
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  ContentBrowserHistory history_;
};

TEST_F(ContentBrowserHistoryTest, LoadsBeforeACommitShareOnePendingPointUnlessTheirKindDiffers) {
  add(Make<WebPoint>("home", 0));
  history_.didStartLoading(U("http://a.example/"), 1);
  std::shared_ptr<HistoryPoint> pending = history_.nextPoint();
  ASSERT_TRUE(pending);
  history_.didStartLoading(U("http://b.example/"), 1);
  EXPECT_EQ(history_.nextPoint(), pending) << "updated in place";
  EXPECT_EQ(history_.actualPoint()->url().absoluteString(), "http://b.example/");
  // Two loads, yet "home" is saved once: the second load changes the pending point and does not
  // leave the present one again.
  EXPECT_EQ(host_->log, (std::vector<std::string>{"save home 0", "event 0", "event 3", "event 0"}));

  history_.didStartLoading(U("zarvo:startpage"), 0);
  EXPECT_NE(history_.nextPoint(), pending) << "a start-page URL needs a point of its own kind";
  EXPECT_TRUE(history_.nextPoint()->isStartPage());
  EXPECT_EQ(dump(), "[home:0]") << "nothing is committed yet";

  // The commit's own URL, title and index make the entry. The pending start-page point is not what
  // lands in the timeline, and it is cleared.
  history_.didAddToHistory(U("http://b.example/"), "B", 1);
  EXPECT_EQ(dump(), "home:0 [B:1]");
  EXPECT_EQ(history_.nextPoint(), nullptr);
}

TEST_F(ContentBrowserHistoryTest, AFailedLoadFallsBackToThePresentPoint) {
  add(Make<WebPoint>("home", 0));
  history_.willLoadURL(U("http://gone.example/"), "Gone");
  EXPECT_EQ(history_.actualPoint()->title(), "Gone");
  // Drops what willLoadURL logged, so the comparison below covers the failure alone.
  host_->log.clear();
  history_.didFinishLoading(false, std::nullopt);
  EXPECT_EQ(history_.nextPoint(), nullptr);
  EXPECT_EQ(history_.actualPoint()->title(), "home");
  EXPECT_EQ(host_->log, (std::vector<std::string>{"event 3", "save home 0", "event 1 error"}))
      << "the failure carries an error even when the browser gave none";

  host_->log.clear();
  // Nothing is pending any more, yet a success still saves the present point and sends event 1,
  // this time without an error and without the event 3 that came with the failure.
  history_.didFinishLoading(true, std::nullopt);
  EXPECT_EQ(host_->log, (std::vector<std::string>{"save home 0", "event 1"}));
}

TEST_F(ContentBrowserHistoryTest, MovingStopsAtTheEnds) {
  add(Make<WebPoint>("a", 0));
  add(Make<WebPoint>("b", 1));
  // Adding "b" made it present, so the test steps back to "a" to stand at the first entry.
  history_.history()->setPresent(history_.history()->timeline()[0]);
  host_->log.clear();
  history_.requestedToMove(-1);
  EXPECT_TRUE(host_->log.empty()) << "nothing before the first point";
  EXPECT_FALSE(history_.canGoBack());
  EXPECT_TRUE(history_.canGoForward());

  host_->showAtOnce = true;
  history_.requestedToMove(1);
  // The order matters: the point being left is saved, with reason 3, before the host is asked to
  // load the target.
  EXPECT_EQ(host_->log, (std::vector<std::string>{"save a 3", "load b", "event 2"}));
  EXPECT_EQ(dump(), "a:0 [b:1]");
  host_->log.clear();
  // "b" is the last entry, so the request ends before the save: a move that can't happen leaves no
  // trace in the log.
  history_.requestedToMove(1);
  EXPECT_TRUE(host_->log.empty());
}

TEST_F(ContentBrowserHistoryTest, ABrowserMoveMatchesOnlyItsOwnEntries) {
  // Vark entries from before a change of browsing mode carry indexes of the Vark
  // browser's list; the web browser's list starts again at 0.
  add(Make<VarkPoint>("v0", 0));
  add(Make<VarkPoint>("v1", 1));
  add(Make<WebPoint>("w0", 0));
  add(Make<WebPoint>("w1", 1));

  auto web = std::make_shared<WebPoint>();
  web->initWithTitle("w0 again", U("http://w0.example/again"));
  web->setInternalIdx(0);
  // Index 0 belongs to both v0 and w0; the class of the reported point picks w0. The entry takes
  // over the new title, and w1 stays as the forward part.
  history_.didNavigateInHistory(web);
  EXPECT_EQ(dump(), "v0:0 v1:1 [w0 again:0] w1:1") << "the web entry is reused, never the Vark one";

  auto vark = std::make_shared<VarkPoint>();
  vark->initWithTitle("v1 again", U("http://v1.example/"));
  vark->setInternalIdx(1);
  // The same rule the other way round: index 1 fits v1 and w1, and a Vark point selects v1. Both
  // web entries stay ahead of it.
  history_.didNavigateInHistory(vark);
  EXPECT_EQ(dump(), "v0:0 [v1 again:1] w0 again:0 w1:1");

  // A move to an index no entry of the browser's class has becomes a new entry.
  auto unknown = std::make_shared<WebPoint>();
  unknown->initWithTitle("w5", U("http://w5.example/"));
  unknown->setInternalIdx(5);
  // The present entry is v1 at position 1, so adding a new one first drops the two web entries
  // after it: four entries become three.
  history_.didNavigateInHistory(unknown);
  EXPECT_EQ(dump(), "v0:0 v1 again:1 [w5:5]");
}

TEST_F(ContentBrowserHistoryTest, ABrowserMoveToAnInternalPageBehindItFindsThatPagesEntry) {
  // The web view keeps entries of its own for the start page and the news article it
  // stood behind and reports a move to one with a point of its own class.
  struct Case {
    const char* url;
    std::shared_ptr<HistoryPoint> entry;
  };
  const Case cases[] = {{"zarvo:startpage?news", Make<StartPoint>("zarvo:startpage?news", 0)},
                        {"nuvex:/view/3", Make<NewsPoint>("nuvex:/view/3", 0)}};
  for (const Case& c : cases) {
    auto timeline = std::make_shared<History>();
    timeline->add(c.entry);
    timeline->add(Make<WebPoint>("a", 1));
    timeline->add(Make<WebPoint>("b", 2));
    // Stands on "a", with the internal page behind it and "b" ahead, so the test can see both the
    // step back and the kept forward part.
    timeline->setPresent(timeline->timeline()[1]);
    ContentBrowserHistory history(timeline);
    history.setDelegate(host_);
    // Tells the history that WebPoint is the browser's own class. The internal entry at index 0 is
    // not of that class, so the class rule alone would not find it.
    history.setViewer(std::make_shared<FakeViewer<WebPoint>>());

    auto back = std::make_shared<WebPoint>();
    back->initWithTitle("", U(c.url));
    back->setInternalIdx(0);
    history.didNavigateInHistory(back);
    ASSERT_EQ(timeline->length(), 3u) << c.url;
    EXPECT_EQ(timeline->position(), 0u) << c.url << ": the tab moves back, the forward part kept";
    std::shared_ptr<HistoryPoint> present = timeline->present();
    EXPECT_NE(present, back) << c.url << ": the browser's own point is no entry of an internal page";
    EXPECT_EQ(typeid(*present), typeid(*c.entry)) << c.url;
    EXPECT_EQ(present->url().absoluteString(), c.url);
    EXPECT_EQ(present->internalIdx(), 0u) << c.url;
    EXPECT_EQ(history.nextPoint(), nullptr) << c.url;

    // A web page at that index is none of them: it gets an entry of its own.
    auto web = std::make_shared<WebPoint>();
    web->initWithTitle("w", U("http://w.example/"));
    web->setInternalIdx(0);
    // Position 0 is present and holds the internal page at index 0. The http page doesn't match
    // it, so it is added after it and "a" and "b" are dropped, which leaves two entries.
    history.didNavigateInHistory(web);
    EXPECT_EQ(timeline->length(), 2u) << c.url;
    EXPECT_EQ(timeline->present()->title(), "w") << c.url;
  }
}

TEST_F(ContentBrowserHistoryTest, AMoveToAnEntryOfAnotherSchemeReplacesIt) {
  add(Make<WebPoint>("a", 0));
  add(Make<WebPoint>("b", 1));
  auto moved = std::make_shared<WebPoint>();
  moved->initWithTitle("file", U("file:///tmp/a.html"));
  moved->setInternalIdx(0);
  // Taken before the move, because the slot holds a different object afterwards.
  std::shared_ptr<HistoryPoint> old = history_.history()->timeline()[0];
  history_.didNavigateInHistory(moved);
  // The index matches "a", but http became file. The replacement keeps slot 0 and index 0, and "b"
  // survives, as this is not a new entry.
  EXPECT_EQ(dump(), "[file:0] b:1");
  EXPECT_NE(history_.history()->timeline()[0], old) << "a new point takes the entry's place";
  EXPECT_NE(history_.history()->timeline()[0], moved) << "made by the host, not the browser's own point";
}

TEST_F(ContentBrowserHistoryTest, DeletedEntriesRenumberTheEntriesOfTheBrowsersListOnly) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<HistoryPoint>> points;
    // An index in the browser's own list, which may differ from the position in the timeline.
    uint32_t deleted;
    const char* after;
  };
  std::vector<Case> cases;
  cases.push_back({"start-page entries keep none",
                   {Make<WebPoint>("w0", 0), Make<StartPoint>("zarvo:startpage", kHistoryIndexNone),
                    Make<WebPoint>("w1", 1), Make<WebPoint>("w2", 2)},
                   0,
                   "zarvo:startpage:- w1:0 [w2:1]"});
  // Deleting 3 drops w3, which stands at timeline position 2, while position 3 holds w4. Then w4
  // goes from 4 to 3 and the start pages keep "-".
  cases.push_back(
      {"indexes are list positions, not timeline positions",
       {Make<StartPoint>("zarvo:startpage", kHistoryIndexNone), Make<StartPoint>("zarvo:startpage", kHistoryIndexNone),
        Make<WebPoint>("w3", 3), Make<WebPoint>("w4", 4)},
       3,
       "zarvo:startpage:- zarvo:startpage:- [w4:3]"});
  // The web view behind the start page and the news articles keeps an entry for each of
  // them: their points carry its index.
  cases.push_back({"the start page's entry is the one dropped",
                   {Make<StartPoint>("zarvo:startpage", 0), Make<WebPoint>("w1", 1), Make<WebPoint>("w2", 2)},
                   0,
                   "w1:0 [w2:1]"});
  // With index 0 gone, each later index drops by one whatever the point's class: 1, 2, 3, 4 become
  // 0, 1, 2, 3.
  cases.push_back({"internal entries after the dropped one move down with the browser's own",
                   {Make<WebPoint>("w0", 0), Make<StartPoint>("zarvo:startpage", 1), Make<WebPoint>("w2", 2),
                    Make<NewsPoint>("article", 3), Make<WebPoint>("w4", 4)},
                   0,
                   "zarvo:startpage:0 w2:1 article:2 [w4:3]"});
  // v0 also has index 0 but is a Vark point, so w0 is the one dropped. v1 keeps 1 while w1 moves
  // from 1 to 0.
  cases.push_back(
      {"another browser's entries keep their indexes",
       {Make<VarkPoint>("v0", 0), Make<VarkPoint>("v1", 1), Make<WebPoint>("w0", 0), Make<WebPoint>("w1", 1)},
       0,
       "v0:0 v1:1 [w1:0]"});
  for (const Case& c : cases) {
    auto timeline = std::make_shared<History>();
    for (const auto& point : c.points) timeline->add(point);
    ContentBrowserHistory history(timeline);
    history.setDelegate(host_);
    auto viewer = std::make_shared<FakeViewer<WebPoint>>();
    history.setViewer(viewer);
    // The host is shared by all the cases, so the log still holds the previous case's event.
    host_->log.clear();
    // The URL and title fit none of the entries, so the index alone has to find the one to drop.
    history.didDeleteEntry(U("http://gone.example/"), "gone", c.deleted);
    EXPECT_EQ(Dump(*timeline), c.after) << c.name;
    EXPECT_EQ(host_->log, (std::vector<std::string>{"event 2"})) << c.name;
  }
}

TEST_F(ContentBrowserHistoryTest, AnEquivalentReplacementKeepsTheOriginalURL) {
  add(Make<WebPoint>("a", 0));
  auto present = Make<WebPoint>("b", 1);
  // Differs from the replacement below by a doubled slash only, which counts as equivalent.
  present->setUrl(U("http://b.example//page"));
  present->setOriginalUrl(U("http://typed.example/"));
  add(present);

  sdk::URL replacement = U("http://b.example/page");
  history_.didReplace(replacement, "B");
  EXPECT_EQ(dump(), "a:0 [B:1]") << "the new point takes the present one's place and index";
  EXPECT_NE(history_.history()->present(), present);
  EXPECT_EQ(history_.history()->present()->originalUrl().absoluteString(), "http://typed.example/");

  // The present point carries the typed URL from the first replacement, so a null here shows that
  // it was dropped and not merely never set.
  history_.didReplace(U("http://elsewhere.example/"), "C");
  EXPECT_TRUE(history_.history()->present()->originalUrl().isNull()) << "a URL that is not equivalent carries none";
}

TEST_F(ContentBrowserHistoryTest, NewEntriesDropTheForwardPartAndTitlesFollowTheBrowser) {
  add(Make<WebPoint>("a", 0));
  add(Make<WebPoint>("b", 1));
  add(Make<WebPoint>("c", 2));
  history_.history()->setPresent(history_.history()->timeline()[0]);
  // The new entry takes index 1, which "b" had; that causes no clash because "b" and "c" leave the
  // timeline first.
  history_.didAddToHistory(U("http://d.example/"), "d", 1);
  EXPECT_EQ(dump(), "a:0 [d:1]");

  host_->log.clear();
  history_.titleChanged("d");
  EXPECT_TRUE(host_->log.empty()) << "the same title changes nothing";
  history_.titleChanged("");
  EXPECT_EQ(history_.actualPoint()->ptitle(), "") << "an empty title is stored too";
  EXPECT_EQ(host_->log, (std::vector<std::string>{"event 3"}));
}

TEST_F(ContentBrowserHistoryTest, ReloadingMakesThePresentPointPending) {
  add(Make<WebPoint>("a", 0));
  history_.willReload();
  // The pending point is the present object itself, not a copy, so a reload adds no entry.
  // Resetting it afterwards clears the pending point.
  EXPECT_EQ(history_.nextPoint(), history_.history()->present());
  history_.resetNextPoint();
  EXPECT_EQ(history_.nextPoint(), nullptr);
  EXPECT_EQ(history_.indexFromInternalPos(0), 0u);
  // An index that no entry carries gives kHistoryIndexNone, so callers must test for it before
  // using the result as a position.
  EXPECT_EQ(history_.indexFromInternalPos(7), kHistoryIndexNone);
}

}  // namespace
}  // namespace zarvo
