// The Vark browser view's history on the real VM: opening the tab's points (by a move in
// the program's history or by URL), restoring a whole history into the program, saving
// and converting points, and a point's page bytes on their way through a file.
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>

#include "browser/model/history.h"
#include "browser/model/testing/test_browser.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_history_point.h"
#include "sdk/uikit/testing/scene.h"

namespace {

using namespace vark_test;
using nvx_test::Echoes;
using nvx_test::gEchoes;
using zarvo::HistoryPoint;
using zarvo::VarkBrowserView;
using zarvo::VarkHistoryPoint;
using Method = zarvo::WebBrowserNavigationDelegate::Method;

// The move's echo notes whether the file the test watches exists while the program moves.
std::string gWatchedFile;
// Lets the usual dispatch record the call first, then adds the file's state to the last echo if it
// is a move (184) or a reload (187). With no watched file the echoes stay as they are.
bool EchoWatchingFile(dovra_callback_t* callbacks, dovra_native_id_t id) {
  bool handled = nvx_test::EchoDispatch(callbacks, id);
  if (!gWatchedFile.empty() && !gEchoes.empty() &&
      (gEchoes.back().starts_with("184:") || gEchoes.back().starts_with("187:")))
    gEchoes.back() += std::filesystem::exists(gWatchedFile) ? " (file there)" : " (no file)";
  return handled;
}

// A point of another browser that derives from the Vark point.
class OtherVarkPoint : public VarkHistoryPoint {};

// The start page's point.
class StartPoint : public HistoryPoint {
 public:
  // Not a Vark point, so loadPoint reaches it through the isInternal branch.
  bool isStartPage() const override { return true; }
};

// Builds a point that is not external unless asked, unlike a freshly made VarkHistoryPoint, so
// that loadPoint tries a move with the given index.
std::shared_ptr<VarkHistoryPoint> Vark(const char* title, const char* url, uint32_t index, bool external = false) {
  auto point = std::make_shared<VarkHistoryPoint>();
  point->initWithTitle(title, sdk::URL::URLWithString(url));
  point->setInternalIdx(index);
  point->setExternal(external);
  return point;
}

// The second argument is a place in the list, not a point's internal index. A place past the end
// skips setPresent.
std::shared_ptr<zarvo::History> HistoryOf(const std::vector<std::shared_ptr<HistoryPoint>>& points, size_t present) {
  auto history = std::make_shared<zarvo::History>();
  for (const auto& point : points) history->add(point);
  if (present < points.size()) history->setPresent(points[present]);
  return history;
}

class VarkBrowserViewHistoryTest : public VarkProgramTest {
 protected:
  Dispatch dispatcher() const override { return EchoWatchingFile; }
  void SetUp() override {
    VarkProgramTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before a view is created.
    if (HasFatalFailure()) return;
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    navigation_ = std::make_shared<zarvo_test::RecordingNavigationDelegate>(std::set<Method>{
        Method::didStartLoading, Method::didFinishLoading, Method::didNavigateInHistory, Method::didAddToHistory});
    view_->setNavDelegate(navigation_);
    // Drops the calls made while the view was created, so each test compares only its own.
    gEchoes.clear();
  }
  void TearDown() override {
    gWatchedFile.clear();
    // The view is shut down before the base class ends the program. It may be null if SetUp
    // failed.
    if (view_) view_->shutdown();
    view_.reset();
    VarkProgramTest::TearDown();
  }

  std::shared_ptr<VarkBrowserView> view_;
  std::shared_ptr<zarvo_test::RecordingNavigationDelegate> navigation_;
};

// Each case: what the program answers to "can it move" (185), the steps, and what the
// program and the tab's delegate heard.
TEST_F(VarkBrowserViewHistoryTest, OpeningPoints) {
  struct Case {
    const char* name;
    int32_t canMove;
    // Runs on a view made fresh for the case, and may clear gEchoes midway to leave its own
    // preparation out of the comparison.
    std::function<void(VarkBrowserView&)> steps;
    Echoes echoes;
    std::vector<std::string> delegate;
  } cases[] = {
      {"an external point loads by its URL as a link, without asking the program to move",
       1,
       [](VarkBrowserView& v) {
         auto point = VarkBrowserView::createHistoryPointFromURL(sdk::URL::URLWithString("http://ext.example/"));
         EXPECT_TRUE(point->external());
         // The result is false even though the URL is loaded: loadPoint returns false on every
         // path. The external flag is gone afterwards.
         EXPECT_FALSE(v.loadPoint(point));
         EXPECT_FALSE(point->external());
       },
       {"157: 0 99 \"http://ext.example/\" null object"},
       {}},
      {"a point in no program history loads by its URL",
       1,
       [](VarkBrowserView& v) { v.loadPoint(Vark("N", "http://none.example/", zarvo::kHistoryIndexNone)); },
       {"157: 0 99 \"http://none.example/\" null object"},
       {}},
      {"a point the program cannot move to loads by its URL",
       0,
       [](VarkBrowserView& v) { v.loadPoint(Vark("C", "http://cannot.example/", 2)); },
       {"157: 0 99 \"http://cannot.example/\" null object"},
       {}},
      {"a move: by the distance from the entry on screen",
       1,
       [](VarkBrowserView& v) {
         // The delta is the point's index less the one on screen: 1 - 3 = -2.
         v.setCurrentHistoryIndex(3);
         v.loadPoint(Vark("B", "http://back.example/", 1));
       },
       {"184: -2 object"},
       {}},
      {"a move to the entry on screen shows it again as a finished load",
       1,
       [](VarkBrowserView& v) {
         // The same index on both sides gives delta 0. No restore is pending, so there is no
         // reload and the view itself makes the three delegate calls.
         v.setCurrentHistoryIndex(2);
         v.loadPoint(Vark("Here", "http://here.example/", 2));
       },
       {"184: 0 object"},
       {"didStartLoading http://here.example/ 2", "didNavigateInHistory Here", "didFinishLoading true"}},
      {"a web page's plain point is not this browser's: nothing",
       1,
       [](VarkBrowserView& v) {
         // Neither a Vark point nor an internal one, so both branches of loadPoint are passed
         // over, although the program would agree to move.
         auto web = std::make_shared<HistoryPoint>();
         web->initWithTitle("W", sdk::URL::URLWithString("http://web.example/"));
         web->setInternalIdx(0);
         EXPECT_FALSE(v.loadPoint(web));
       },
       {},
       {}},
      {"the start page's point moves the program",
       1,
       [](VarkBrowserView& v) {
         // The delta is 0 - 1 = -1. The point is not a Vark one, so no page file is prepared for
         // it.
         v.setCurrentHistoryIndex(1);
         auto start = std::make_shared<StartPoint>();
         start->initWithTitle("S", sdk::URL::URLWithString("zarvo:startpage"));
         start->setInternalIdx(0);
         v.loadPoint(start);
       },
       {"184: -1 object"},
       {}},
      {"a restored history: titles and URLs in order, the present place, nothing moved yet",
       1,
       [](VarkBrowserView& v) {
         auto start = std::make_shared<StartPoint>();
         start->initWithTitle("S", sdk::URL::URLWithString("zarvo:startpage"));
         // The old indexes 7 and 9 do not matter, since entries are sent by place. The start page
         // goes out under the wrapped host, and the point with an empty title sends its URL as the
         // title.
         v.setNavigationHistory(
             HistoryOf({Vark("A", "http://a.example/", 7, true), start, Vark("", "http://c.example/", 9, true)}, 1));
         EXPECT_EQ(v.initHistoryIndex(), 1);
         EXPECT_EQ(v.currentHistoryIndex(), -1);
         EXPECT_TRUE(v.restoring());
       },
       {"156: 1 [\"A\",\"http://a.example/\",\"S\",\"zarvo://empty?emFydm86c3RhcnRwYWdl\",\"http://c.example/\","
        "\"http://c.example/\"] null object"},
       {}},
      {"the first showing of a restored entry reloads it",
       1,
       [](VarkBrowserView& v) {
         // Both points start with index 0. The restore renumbers them, which the check for index 1
         // on the second one shows.
         auto a = Vark("A", "http://a.example/", 0, true);
         auto b = Vark("B", "http://b.example/", 0, true);
         b->setScrollPosition({0, 300});
         b->setZoom(640);
         v.setNavigationHistory(HistoryOf({a, b}, 1));
         EXPECT_EQ(b->internalIdx(), 1u);
         EXPECT_FALSE(b->external());
         // Removes the echo of the restored list (156), so only the move and the reload are
         // compared.
         gEchoes.clear();
         // The restored index and the point's index are both 1, so the delta is 0 and the reload
         // branch is taken. That branch calls no delegate method; the two expected calls come from
         // the navigation reported below.
         v.loadPoint(b);
         EXPECT_EQ(v.initHistoryIndex(), -1);
         // Then the program reports the move: the page opens where it was left.
         v.browserListener()->navigated(0, 1, "http://b.example/", "", "", "B");
         // The zoom saved in the point becomes the paint width of the new page, and the saved
         // position its scroll position.
         EXPECT_EQ(v.varkView()->newPagePaintWidth(), 640u);
         EXPECT_EQ(v.varkView()->newPageScrollPosition().y, 300);
       },
       {"184: 0 object", "187: object"},
       {"didNavigateInHistory B", "didFinishLoading true"}},
      {"an empty history sends nothing and leaves both indexes",
       1,
       [](VarkBrowserView& v) {
         // With no present entry the restored index stays -1, and the list is not sent even though
         // a view exists.
         v.setNavigationHistory(std::make_shared<zarvo::History>());
         EXPECT_EQ(v.initHistoryIndex(), -1);
         EXPECT_EQ(v.currentHistoryIndex(), -1);
       },
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new view because the indexes and the pending scroll position and zoom live
    // in it. The delegate is shared, so its calls are cleared below.
    view_->shutdown();
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    view_->setNavDelegate(navigation_);
    // Sets the program's answer to the question whether it can move: 1 lets moveByDelta go on, 0
    // sends loadPoint to the URL.
    Set(kSetHistory, {c.canMove, 0});
    gEchoes.clear();
    navigation_->calls.clear();
    c.steps(*view_);
    EXPECT_EQ(gEchoes, c.echoes);
    EXPECT_EQ(navigation_->calls, c.delegate);
  }
}

// A restored entry's page bytes reach the program through a file that exists only while
// the program moves to it.
TEST_F(VarkBrowserViewHistoryTest, PageBytesTravelThroughAFileDuringTheMove) {
  Set(kSetHistory, {1, 0});
  auto a = Vark("A", "http://a.example/", 0, true);
  auto b = Vark("B", "http://b.example/", 0, true);
  // Having page bytes is what makes the restore give this entry a local file URL in place of its
  // web address.
  b->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{'v', 'a', 'r', 'k'}));
  view_->setNavigationHistory(HistoryOf({a, b}, 1));
  ASSERT_FALSE(b->localVark().isNull());
  gWatchedFile = *b->localVark().path();
  ASSERT_EQ(gEchoes.size(), 1u);
  // The second entry is the last pair in the list, so its title and file URL stand right before
  // the closing bracket.
  EXPECT_THAT(gEchoes[0], ::testing::HasSubstr("\"B\",\"" + b->localVark().absoluteString() + "\"]"));
  EXPECT_FALSE(std::filesystem::exists(gWatchedFile)) << "written only for the move";
  gEchoes.clear();
  // Writes the file, moves by 0, reloads, then cleans up. Both echoes must see the file, and
  // afterwards the file, its URL and the bytes are gone.
  view_->loadPoint(b);
  EXPECT_EQ(gEchoes, (Echoes{"184: 0 object (file there)", "187: object (file there)"}));
  EXPECT_FALSE(std::filesystem::exists(gWatchedFile));
  EXPECT_TRUE(b->localVark().isNull());
  EXPECT_EQ(b->varkData(), nullptr);
}

// A restored view shows its present entry when it enters a window, by a reload: the
// entry's page bytes are in their file for that reload and only for it.
TEST_F(VarkBrowserViewHistoryTest, PageBytesTravelThroughAFileWhenARestoredViewEntersAWindow) {
  Set(kSetHistory, {1, 0});
  auto a = Vark("A", "http://a.example/", 0, true);
  auto b = Vark("B", "http://b.example/", 0, true);
  b->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{'v', 'a', 'r', 'k'}));
  // The present entry has a local file, so the view keeps it as the restored present for use when
  // it enters a window.
  view_->setNavigationHistory(HistoryOf({a, b}, 1));
  gWatchedFile = *b->localVark().path();
  gEchoes.clear();
  sdk_test::TestScene scene;
  // Entering the window is what triggers the showing. No loadPoint call is made, so a reload is
  // expected without a move before it.
  scene.window()->addSubview(view_);
  EXPECT_EQ(gEchoes, (Echoes{"187: object (file there)"}));
  EXPECT_FALSE(std::filesystem::exists(gWatchedFile));
  EXPECT_EQ(b->varkData(), nullptr);
  // Entering a window again reloads the entry without a file to write.
  view_->removeFromSuperview();
  gEchoes.clear();
  scene.window()->addSubview(view_);
  EXPECT_EQ(gEchoes, (Echoes{"187: object (no file)"}));
  // Takes the view out before the local scene ends, since the view itself lives on until TearDown.
  view_->removeFromSuperview();
}

// Bytes that cannot be written: the entry loads by its URL, never from a missing file.
TEST_F(VarkBrowserViewHistoryTest, PageBytesThatCannotBeWrittenLoadTheURL) {
  // The program would agree to the move, so the load by URL can only come from the failed write.
  Set(kSetHistory, {1, 0});
  auto b = Vark("B", "http://b.example/", 1);
  b->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1}));
  // The folder does not exist, so the file cannot be created and prepareForLoading reports
  // failure.
  b->setLocalVark(sdk::URL::fileURLWithPath(sdk::AppHome::tmp() + "/no-such-folder/page"));
  view_->setCurrentHistoryIndex(0);
  // The delta is 1 - 0 = 1, but moveByDelta gives up before asking the program, so no 184 is
  // echoed. The local URL is cleared even on this path.
  view_->loadPoint(b);
  EXPECT_EQ(gEchoes, (Echoes{"157: 0 99 \"http://b.example/\" null object"}));
  EXPECT_TRUE(b->localVark().isNull());

  // The same when a restored view shows the entry as it enters a window.
  auto c = Vark("C", "http://c.example/", 0, true);
  c->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1}));
  view_->setNavigationHistory(HistoryOf({c}, 0));
  // Set after the restore, which gives the entry a local URL of its own and remembers it as the
  // restored present. Set earlier, the bad path might not be the one in use.
  c->setLocalVark(sdk::URL::fileURLWithPath(sdk::AppHome::tmp() + "/no-such-folder/page"));
  gEchoes.clear();
  sdk_test::TestScene scene;
  scene.window()->addSubview(view_);
  // The web address is loaded in place of the reload, so there is no 187 here.
  EXPECT_EQ(gEchoes, (Echoes{"157: 0 99 \"http://c.example/\" null object"}));
  view_->removeFromSuperview();
}

TEST_F(VarkBrowserViewHistoryTest, SavingAndConvertingPoints) {
  // Before the first navigation the point keeps its index; its bytes go, it becomes known.
  auto point = Vark("P", "http://p.example/", 5, true);
  point->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(VarkHistoryPoint::Bytes{1}));
  // The new view has current index -1, so savePoint leaves the 5 alone but still drops the bytes
  // and the external flag.
  view_->savePoint(point, zarvo::kHistorySaveLeave);
  EXPECT_EQ(point->internalIdx(), 5u);
  EXPECT_EQ(point->varkData(), nullptr);
  EXPECT_FALSE(point->external());
  // Once an entry is on screen, saving writes its index into the point, so 5 becomes 2.
  view_->setCurrentHistoryIndex(2);
  view_->savePoint(point, zarvo::kHistorySaveUpdate);
  EXPECT_EQ(point->internalIdx(), 2u);

  // An exact Vark point comes back as the same object, not as a copy.
  EXPECT_EQ(view_->convertHistoryPoint(point), point);
  EXPECT_TRUE(view_->nativeHistoryPoint(point));
  // Passes a dynamic_cast to VarkHistoryPoint but not the exact type check, so it must be
  // converted into a new point.
  auto other = std::make_shared<OtherVarkPoint>();
  other->initWithTitle("O", sdk::URL::URLWithString("http://o.example/"));
  other->setInternalIdx(4);
  EXPECT_FALSE(view_->nativeHistoryPoint(other));
  auto converted = view_->convertHistoryPoint(other);
  ASSERT_NE(converted, other);
  auto vark = std::dynamic_pointer_cast<VarkHistoryPoint>(converted);
  ASSERT_NE(vark, nullptr);
  EXPECT_TRUE(view_->nativeHistoryPoint(vark));
  // A new Vark point would be external. Conversion clears the flag, and with the index 4 carried
  // over the point can be opened by a move.
  EXPECT_FALSE(vark->external());
  EXPECT_EQ(vark->internalIdx(), 4u);
  EXPECT_EQ(vark->url().absoluteString(), "http://o.example/");
}

// A navigation to a known entry hands the tab a Vark point of the program's index.
TEST_F(VarkBrowserViewHistoryTest, ANavigationToAKnownEntryGivesAVarkPoint) {
  std::shared_ptr<HistoryPoint> seen;
  // Keeps the point itself, where the recording delegate notes only a line of text, so that its
  // type and index can be checked.
  struct Keeper : zarvo_test::RecordingNavigationDelegate {
    using RecordingNavigationDelegate::RecordingNavigationDelegate;
    std::shared_ptr<HistoryPoint>* seen = nullptr;
    void didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) override { *seen = point; }
  };
  auto keeper = std::make_shared<Keeper>(std::set<Method>{Method::didNavigateInHistory});
  keeper->seen = &seen;
  view_->setNavDelegate(keeper);
  // Plays the program's report of a navigation to entry 2 titled K. The view has no point for it
  // yet and has to make one of its own kind.
  view_->browserListener()->navigated(0, 2, "http://k.example/", "", "", "K");
  auto vark = std::dynamic_pointer_cast<VarkHistoryPoint>(seen);
  ASSERT_NE(vark, nullptr);
  EXPECT_EQ(vark->internalIdx(), 2u);
  EXPECT_EQ(vark->title(), "K");
}

}  // namespace
