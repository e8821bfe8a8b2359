// The Vark browser view's page tools on the real VM with the tests' program: the focus
// element the program reports and what the view does with it, saving, the overlay's
// repaint, the layout with the out-of-memory message, and the history pan.
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "browser/model/focus_element.h"
#include "browser/model/testing/test_browser.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"

namespace {

using namespace vark_test;
using nvx_test::Echoes;
using nvx_test::gEchoes;
using zarvo::FocusElement;
using zarvo::VarkBrowserView;

// Puts the view into a window of a test scene, so that layout passes run and touches can reach its
// recognizers, with a program whose page is 320 x 2000.
class VarkBrowserViewToolsTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function. Without this check the rest
    // would go on with a program that may not be there.
    if (HasFatalFailure()) return;
    sdk::LaunchOptions options;
    options.screenScale = 1;  // points are pixels
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    view_ = VarkBrowserView::initWithFrame({{0, 0}, {320, 480}}, false);
    ASSERT_NE(view_, nullptr);
    scene_->window()->addSubview(view_);
    // The program's size must be set before the view is told to read it.
    Set(kSetSize, {320, 2000});
    view_->varkView()->updateDocumentSize();
    // Work still queued from the setup is run off before the echoes are cleared, so each test sees
    // only the calls it causes itself.
    sdk_test::runUntilIdle();
    gEchoes.clear();
  }
  // The page, 320 wide, shown at twice its width from its top left: document units are
  // half the view's.
  void ShowAtTwice() {
    // The zoom limits come before the zoom of 2, so that it falls within them. The 640 and 4000
    // below are the page's 320 and 2000 times that zoom.
    view_->varkView()->setMinZoom(320, 1280);
    view_->varkScrollView()->setZoomScale(2);
    view_->varkView()->setPaintWidth(640);
    view_->varkScrollView()->setContentSize({640, 4000});
    // The offset is set last, so the page is at its top left whatever the steps before did to it.
    view_->varkScrollView()->setContentOffset({0, 0});
  }
  void TearDown() override {
    // SetUp may have stopped before the view was made. Otherwise the view is shut down and
    // released first, while its window and the program still exist.
    if (view_) view_->shutdown();
    view_.reset();
    scene_.reset();
    VarkProgramTest::TearDown();
  }
  zarvo::VarkBrowserListener& listener() { return *view_->browserListener(); }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<VarkBrowserView> view_;
};

TEST_F(VarkBrowserViewToolsTest, TheProgramsContextMenuInformationMakesTheFocusElement) {
  struct Case {
    int32_t kind;
    std::optional<std::string> uri, source;
    int32_t extras;
    int32_t type;  // 0: no element
  } cases[] = {
      {2, "http://a.test/", std::nullopt, 0, zarvo::kFocusElementLink},
      {3, std::nullopt, "http://a.test/i.png", 0, zarvo::kFocusElementImage},
      {4, "http://a.test/", "http://a.test/i.png", 0, zarvo::kFocusElementLinkImage},
      {1, "http://a.test/", std::nullopt, 0, 0},
      {5, "http://a.test/form", "typed", zarvo::kVarkExtrasInput128, zarvo::kFocusElementInput128},
  };
  // The cases share one view, so their order counts: kind 1 comes after a kind that left an
  // element behind, and the null pointer therefore shows that it was cleared.
  for (const Case& c : cases) {
    listener().browserContextMenuInfo(c.kind, c.uri, c.source, c.extras, 10, 20, 30, 40);
    std::shared_ptr<FocusElement> element = view_->focusElement();
    if (c.type == 0) {
      EXPECT_EQ(element, nullptr) << "kind " << c.kind << " clears it";
      continue;
    }
    ASSERT_NE(element, nullptr) << c.kind;
    // The lowest four bits of the type are masked out, so a case compares only the bits above
    // them.
    EXPECT_EQ(element->type() & ~0xF, c.type) << c.kind;
    EXPECT_EQ(element->rect(), sdk::CGRectMake(10, 20, 30, 40)) << c.kind;
  }
}

TEST_F(VarkBrowserViewToolsTest, FocusElementRectangleFillingAndHighlight) {
  // Copies the list's integers for comparison. One highlighted area reads as five of them: a
  // leading 1, then x, y, width and height.
  auto ints = [](const VarkAreaList& list) { return std::vector<int32_t>(list.area, list.area + list.size); };
  // Without an element (and without a selection): nothing, and a fill goes to the point of
  // the view's origin.
  EXPECT_EQ(view_->focusElementRectangle(), sdk::CGRectZero);
  view_->fillFocusElementWithValue("typed");
  EXPECT_EQ(gEchoes, (Echoes{"205: 0 0 \"typed\" object"}));
  gEchoes.clear();

  // This gives the element the rectangle {10, 20, 30, 40}, from which the numbers in the rest of
  // the test follow.
  listener().browserContextMenuInfo(5, "http://a.test/form", "", 0, 10, 20, 30, 40);
  ShowAtTwice();
  // Twice the page's units in the view's coordinates.
  EXPECT_EQ(view_->focusElementRectangle(), sdk::CGRectMake(20, 40, 60, 80));
  view_->fillFocusElementWithValue("new");
  // The element's point (10, 20) read as a point at the paint width: half of it.
  EXPECT_EQ(gEchoes, (Echoes{"205: 5 10 \"new\" object"}));
  // The page reports its elements itself: a point finds none, answered at once.
  int answers = 0;
  view_->focusElementForPoint({10, 20}, [&answers](const std::shared_ptr<zarvo::FocusElement>& element) {
    answers++;
    EXPECT_EQ(element, nullptr);
  });
  // The count shows that the callback ran before focusElementForPoint returned, and just once.
  EXPECT_EQ(answers, 1);

  view_->highlightFocusElement();
  EXPECT_EQ(ints(view_->varkView()->focusAreas()), (std::vector<int32_t>{1, 10, 20, 30, 40}));
  // Clearing the echoes here lets the check after the reset see only what the reset itself sent to
  // the program.
  gEchoes.clear();
  view_->resetFocusElement();
  EXPECT_EQ(view_->focusElement(), nullptr);
  EXPECT_EQ(view_->varkView()->focusAreas().size, 0u);
  EXPECT_TRUE(gEchoes.empty()) << "no selection to cancel";
  view_->highlightFocusElement();
  EXPECT_EQ(view_->varkView()->focusAreas().size, 0u) << "no element, no highlight";
}

TEST_F(VarkBrowserViewToolsTest, TheOverlayRepaintHighlightsTheProgramsFocusedLink) {
  // The link has to be in the program before the repaint, because the repaint is what brings it
  // into the view's focus areas.
  Set(kSetFocusedLink, {1, 2, 3, 4});
  listener().repaintOverlay();
  const VarkAreaList& areas = view_->varkView()->focusAreas();
  // The leading 1 comes from the area list and not from the link, whose own rectangle is {1, 2, 3,
  // 4}.
  EXPECT_EQ(std::vector<int32_t>(areas.area, areas.area + areas.size), (std::vector<int32_t>{1, 1, 2, 3, 4}));
}

TEST_F(VarkBrowserViewToolsTest, SavingNamesTheProgramsFileInTheRequestedFolder) {
  struct Result {
    int calls = 0;
    std::string path;
    std::optional<sdk::Error> error;
  };
  // The argument tells the program whether to write a file: 1 for a save that works, 0 for one
  // that doesn't. The result can be returned by value because the completion has already run when
  // saveDocument returns.
  auto save = [&](int32_t saves) {
    Set(kSetSaves, {saves});
    Result r;
    view_->saveDocument("/home/u/Documents/savedpages/ABC.vark", "title", sdk::URL::URLWithString("http://a.test/"),
                        [&](const std::string& path, const std::optional<sdk::Error>& error) {
                          r.calls++;
                          r.path = path;
                          r.error = error;
                        });
    return r;
  };
  Result saved = save(1);
  EXPECT_EQ(saved.calls, 1);
  // "ABC.vark" is gone: the folder is the requested one, and "file7" is the name the program gave.
  EXPECT_EQ(saved.path, "/home/u/Documents/savedpages/file7");
  EXPECT_FALSE(saved.error);
  // A program that wrote no file: an error, never a made-up path.
  Result failed = save(0);
  EXPECT_EQ(failed.calls, 1);
  EXPECT_EQ(failed.path, "");
  EXPECT_TRUE(failed.error);
  EXPECT_TRUE(view_->respondsToExport(zarvo::WebBrowserExport::Method::saveDocument));
  EXPECT_FALSE(view_->respondsToExport(zarvo::WebBrowserExport::Method::print));
  EXPECT_FALSE(view_->savePageExtension().empty());
}

TEST_F(VarkBrowserViewToolsTest, TheOutOfMemoryMessageShowsOnlyWhileADocumentIsGone) {
  // No document ever: no message.
  view_->setNeedsLayout();
  // This runs the layout at once. The label is created only when it is first needed, so a null
  // pointer shows that this layout never asked for it.
  view_->layoutIfNeeded();
  EXPECT_EQ(view_->documentClearedMessage(), nullptr);
  // The message itself: centred in the visible part of the scroll view.
  view_->varkScrollView()->setContentInset({40, 0, 20, 0});
  // The method is called directly, since the page here has had no document that could be lost.
  view_->layoutDocumentClearedMessage();
  std::shared_ptr<sdk::Label> label = view_->documentClearedMessage();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->superview(), view_->varkScrollView().get());
  EXPECT_EQ(label->numberOfLines(), 0);
  EXPECT_FALSE(label->text().empty());
  sdk::CGRect frame = label->frame();
  EXPECT_EQ(frame.origin.x, std::round((320 - frame.size.width) * 0.5));
  // The label's size depends on its font and text, so it is read back instead of being written
  // into the test. A label 60 high would be at (480 - 20 - 40 - 60) * 0.5 = 180.
  EXPECT_EQ(frame.origin.y, std::round((480 - 20 - 40 - frame.size.height) * 0.5));
  // A layout while the page never had a document takes it away again.
  view_->setNeedsLayout();
  view_->layoutIfNeeded();
  EXPECT_EQ(label->superview(), nullptr);
  view_->layoutDocumentClearedMessage();
  // The same pointer as before shows that the label taken off by the layout was put back, not
  // built anew.
  EXPECT_EQ(view_->documentClearedMessage(), label) << "made once";
}

TEST_F(VarkBrowserViewToolsTest, ContentInsetAndCapture) {
  view_->setContentInset({10, 0, 30, 0});
  // One call has to reach both the content and its scroll indicators.
  EXPECT_EQ(view_->varkScrollView()->contentInset(), (sdk::EdgeInsets{10, 0, 30, 0}));
  EXPECT_EQ(view_->varkScrollView()->scrollIndicatorInsets(), (sdk::EdgeInsets{10, 0, 30, 0}));
  EXPECT_EQ(zarvo::contentInset(*view_), (sdk::EdgeInsets{10, 0, 30, 0}));
  EXPECT_EQ(zarvo::captureView(*view_), view_->varkView().get());
  EXPECT_EQ(view_->viewsForVisualNavigation(), (std::vector<sdk::View*>{view_->varkView().get()}));
}

// Answers whether the tab can move back and forward.
class History : public zarvo::WebBrowserNavigationDelegate {
 public:
  bool canGoBack() override { return back; }
  bool canGoForward() override { return forward; }
  // The view asks for these when a pan is about to begin, so a case can change them between two
  // drags without a new delegate.
  bool back = false, forward = false;
};

TEST_F(VarkBrowserViewToolsTest, TheHistoryPanBeginsOnlyWhereTheTabCanMove) {
  auto history = std::make_shared<History>();
  // Without a navigation delegate the view refuses every history pan, and the cases that should
  // begin would fail.
  view_->setNavDelegate(history);
  auto pan = std::make_shared<sdk::PanGestureRecognizer>();
  int began = 0;
  // A drag can pass through several states; counting Began alone tells whether the view let the
  // pan start.
  pan->addTarget(this, [&](sdk::GestureRecognizer* g) {
    if (g->state() == sdk::GestureRecognizerState::Began) began++;
  });
  view_->setVisualHistoryNavigationGesture(pan);
  EXPECT_EQ(pan->view(), view_.get());
  // The page is 640 x 4000 points; the view 320 wide.
  ShowAtTwice();
  sdk::ScrollView* scroll = view_->varkScrollView().get();
  // The forward cases rest on this width: 640 less the view's 320 puts the right end at offset
  // 320, so 319 is one point short.
  ASSERT_EQ(scroll->contentSize().width, 640);
  struct Case {
    const char* name;
    bool back, forward;
    double offsetX;
    sdk::CGPoint to;  // the finger's end, from (160, 240)
    bool begins;
  } cases[] = {
      {"back at the left edge", true, false, 0, {260, 250}, true},
      {"back, not at the left edge", true, false, 1, {260, 250}, false},
      {"back without history", false, true, 0, {260, 250}, false},
      {"forward at the right end", false, true, 320, {60, 250}, true},
      {"forward short of the right end", false, true, 319, {60, 250}, false},
      {"forward without history", true, false, 320, {60, 250}, false},
      {"as steep as it is wide", true, true, 0, {260, 340}, false},
      {"vertical", true, true, 0, {170, 400}, false},
  };
  for (const Case& c : cases) {
    history->back = c.back;
    history->forward = c.forward;
    // The offset is set anew for each case, since the drag before may have scrolled the page.
    scroll->setContentOffset({c.offsetX, 0});
    began = 0;
    // Ending at (260, 250) moves 100 across and 10 down, which is horizontal. Ending at (260, 340)
    // moves 100 both ways, and the tie is refused even with history on both sides.
    sdk_test::drag({{160, 240}, c.to}, 0.2);
    EXPECT_EQ(began > 0, c.begins) << c.name;
  }
  // Replaced by none: it leaves the view.
  view_->setVisualHistoryNavigationGesture(nullptr);
  // The view and the delegate are checked apart, because removing the recognizer and clearing its
  // delegate are two steps.
  EXPECT_EQ(pan->view(), nullptr);
  EXPECT_EQ(pan->delegate(), nullptr);
}

TEST_F(VarkBrowserViewToolsTest, TheHistoryPanGivesWayOnlyToThePagesPinch) {
  auto pan = std::make_shared<sdk::PanGestureRecognizer>();
  view_->setVisualHistoryNavigationGesture(pan);
  // The maximum is raised above the minimum so that the page can zoom at all, before the pinch is
  // fetched. With no pinch the view would answer true for the pair that must be refused.
  view_->varkScrollView()->setMaximumZoomScale(view_->varkScrollView()->minimumZoomScale() * 4);
  sdk::GestureRecognizer* pinch = view_->varkScrollView()->pinchGestureRecognizer().get();
  ASSERT_NE(pinch, nullptr);
  sdk::PanGestureRecognizer other;
  // The three pairs change one side at a time: the pan with the pinch is refused, while the pan
  // with another recognizer, or another recognizer with the pinch, is allowed.
  EXPECT_FALSE(view_->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(pan.get(), pinch));
  EXPECT_TRUE(view_->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(pan.get(), &other));
  EXPECT_TRUE(view_->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(&other, pinch));
  EXPECT_TRUE(view_->gestureRecognizerShouldBegin(&other)) << "only its own pan is judged";
}

}  // namespace
