// The page view on the real VM and runtime host, over an assembled program whose exports
// record what the view hands them and answer sizes, zoom ranges and conversions from
// statics the tests set.
#include "browser/vark/vark_view.h"

#include <cmath>
#include <string>

#include "bindings/vm_native_ui_browser_listener.h"
#include "browser/vark/scroll_view_zoom_animation.h"
#include "browser/vark/testing/vark_test_program.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace {

using namespace nvx_test;
using namespace vark_test;
using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGSize;

// The program's listener: its zoom event reaches the page view.
class ZoomingListener : public VMNativeUIBrowserListener {
 public:
  void zoomTo(int32_t zoom, int32_t x, int32_t y, bool animated) override {
    auto view = view_.lock();
    if (view && zoom != 0) view->zoomTo(uint32_t(zoom), {double(x), double(y)}, animated);
  }
  void setZoomRange(int32_t min, int32_t max) override {
    auto view = view_.lock();
    if (view && (min != 0 || max != 0)) view->setMinZoom(uint32_t(min), uint32_t(max));
  }
  std::weak_ptr<VarkView> view_;
};

// The browser view as the page view reaches it.
class RecordingHost : public VarkViewHost {
 public:
  bool incognito() const override { return false; }
  void setNeedsLayout() override { layouts++; }
  void willAnimateContent() override { willAnimate++; }
  void didAnimateContent() override { didAnimate++; }
  void browserScrollViewDidScroll(sdk::ScrollView*) override { scrolls++; }
  void longPressedAtPoint(sdk::CGPoint point) override { longPresses.push_back(point); }
  int layouts = 0, willAnimate = 0, didAnimate = 0, scrolls = 0;
  std::vector<sdk::CGPoint> longPresses;
};

class VarkViewTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    if (HasFatalFailure()) return;
    host_ = std::make_shared<RecordingHost>();
    listener_ = std::make_shared<ZoomingListener>();
  }
  void TearDown() override {
    if (view_) {
      view_->setScrollView(nullptr);
      view_->setForeground(false);
      view_.reset();
    }
    scrollView_.reset();
    surface_.reset();
    VarkProgramTest::TearDown();
  }
  void RunQueue() { sdk::RunLoop::main().runUntilIdle(); }

  void SetDocument(int32_t width, int32_t height) { ASSERT_EQ(Call(kSetSize, {width, height}).exception, 0); }
  void SetMeta(int32_t initial, int32_t min, int32_t max) {
    ASSERT_EQ(Call(kSetMeta, {initial, min, max}).exception, 0);
  }

  // A 320 x 480 view at scale 1 under a scroll view of the same frame.
  void MakeView() {
    view_ = VarkView::initWithFrame({{0, 0}, {320, 480}}, host_, listener_);
    ASSERT_NE(view_, nullptr);
    scrollView_ = std::make_shared<sdk::ScrollView>(CGRect{{0, 0}, {320, 480}});
    surface_ = std::make_shared<sdk::View>(CGRect{{0, 0}, {320, 480}});
    scrollView_->addSubview(surface_);
    view_->setScrollSurface(surface_);
    view_->setScrollView(scrollView_);
    listener_->view_ = view_;
    gEchoes.clear();
  }

  // A view at paint width 320 whose frame-stepped zoom to 1280 has begun; the animation.
  std::shared_ptr<ScrollViewZoomAnimation> StartZoom() {
    MakeView();
    if (HasFatalFailure()) return nullptr;
    SetDocument(640, 4000);
    view_->setMinZoom(320, 1280);
    view_->updateDocumentSize();
    view_->zoomTo(320, {0, 0}, false);
    view_->zoomTo(1280, {0, 0}, true);
    return view_->currentAnimation();
  }

  std::shared_ptr<RecordingHost> host_;
  std::shared_ptr<ZoomingListener> listener_;
  std::shared_ptr<VarkView> view_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<sdk::View> surface_;
};

TEST_F(VarkViewTest, CreationMakesTheBrowserAndSizesItsViewport) {
  gEchoes.clear();
  view_ = VarkView::initWithFrame({{0, 0}, {320, 480}}, host_, listener_);
  ASSERT_NE(view_, nullptr);
  EXPECT_NE(view_->dovraBrowser(), 0);
  EXPECT_EQ(view_->paintWidth(), 320u);
  EXPECT_EQ(gEchoes, (Echoes{"164: 320 480 480 object"}));
  bool ran = false;
  EXPECT_TRUE(view_->withDovraBrowser([&](dovra_ref_t* browser) { ran = *browser == view_->dovraBrowser(); }));
  EXPECT_TRUE(ran);
  // The program holds no document: the block does not run.
  ran = false;
  EXPECT_FALSE(view_->withDocument([&](NvxDocumentLite*) { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_FALSE(view_->hasDocument());
}

TEST_F(VarkViewTest, DocumentSizeBelowOneReadsAsZero) {
  MakeView();
  struct Case {
    int32_t w, h;
    CGSize want;
  } cases[] = {{640, 2000, {640, 2000}}, {0, 10, {0, 10}}, {-5, 7, {0, 7}}, {320, -1, {320, 0}}};
  for (const Case& c : cases) {
    SetDocument(c.w, c.h);
    CGSize size = view_->dovraDocumentSize();
    EXPECT_EQ(size.width, c.want.width) << c.w;
    EXPECT_EQ(size.height, c.want.height) << c.h;
  }
}

TEST_F(VarkViewTest, SizeUpdatesOfOneTurnCoalesce) {
  MakeView();
  SetDocument(640, 2000);
  view_->setNeedsUpdateDocumentSize();
  view_->setNeedsUpdateDocumentSize();
  EXPECT_EQ(view_->documentSize().width, 0) << "nothing before the turn ends";
  SetDocument(320, 1000);
  RunQueue();
  EXPECT_EQ(view_->documentSize().width, 320) << "one update, with the size of the end of the turn";
  // A later request is served again.
  SetDocument(480, 900);
  view_->setNeedsUpdateDocumentSize();
  RunQueue();
  EXPECT_EQ(view_->documentSize().width, 480);
}

// Visible area reports: x, y, width, height, paint width, 0, tracking, decelerating,
// zooming, the target's rectangle and paint width, the browser.
TEST_F(VarkViewTest, VisibleAreaIsClampedToThePageAndReportedAtTheClampedPaintWidth) {
  MakeView();
  SetDocument(320, 1000);
  view_->setMinZoom(320, 960);
  view_->updateDocumentSize();
  ASSERT_EQ(scrollView_->minimumZoomScale(), 1.0);
  ASSERT_EQ(scrollView_->zoomScale(), 1.0);

  // Scrolled past the bottom: y stops at the page height less the view's.
  scrollView_->setContentOffset({0, 700});
  gEchoes.clear();
  view_->setDovraVisibleArea();
  EXPECT_EQ(gEchoes, (Echoes{"163: 0 520 320 480 320 0 0 0 0 0 0 320 480 0 object"}));

  // Mid-pinch beyond the largest zoom: the scroll view's momentary zoom is past 2 while
  // the report stays at the clamped paint width 960, in its pixels.
  view_->setMinZoom(320, 640);
  sdk_test::TestScene scene;
  scene.window()->addSubview(scrollView_);
  scrollView_->setContentOffset({0, 0});
  sdk_test::touchDown(0, {100, 200});
  sdk_test::touchDown(1, {220, 200});
  for (int step = 1; step <= 10; step++) {
    sdk_test::touchMove(0, {100.0 - 8 * step, 200});
    sdk_test::touchMove(1, {220.0 + 8 * step, 200});
  }
  ASSERT_TRUE(scrollView_->isZooming());
  double z = scrollView_->zoomScale();
  ASSERT_GT(z, 2.0);
  CGPoint o = scrollView_->contentOffset();
  gEchoes.clear();
  view_->setDovraVisibleArea();
  double k = 640 / (320 * z);
  int32_t x = int32_t(std::floor(k * o.x)), y = int32_t(std::floor(k * o.y));
  int32_t w = int32_t(std::ceil(k * 320 + x)) - x, h = int32_t(std::ceil(y + k * 480)) - y;
  ASSERT_EQ(gEchoes.size(), 1u);
  EXPECT_EQ(gEchoes[0], "163: " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                            std::to_string(h) + " 640 0 0 0 1 0 0 " + std::to_string(int32_t(std::ceil(k * 320))) +
                            " " + std::to_string(int32_t(std::ceil(k * 480))) + " 0 object");
  sdk_test::touchUp(0, {20, 200});
  sdk_test::touchUp(1, {300, 200});
}

TEST_F(VarkViewTest, NothingIsReportedWithoutADocumentWidth) {
  MakeView();
  SetDocument(0, 1000);
  gEchoes.clear();
  view_->setDovraVisibleArea();
  EXPECT_TRUE(gEchoes.empty());
}

TEST_F(VarkViewTest, ConversionsGoThroughTheProgram) {
  MakeView();
  SetDocument(320, 1000);
  view_->updateDocumentSize();
  view_->setPaintWidth(640);
  CGPoint scaled = view_->scaledLocationFromDocument({100, 50});
  EXPECT_EQ(scaled.x, 200);
  EXPECT_EQ(scaled.y, 100);
  CGPoint document = view_->documentLocationFromScaled({200, 100});
  EXPECT_EQ(document.x, 100);
  EXPECT_EQ(document.y, 50);
  scrollView_->setContentSize({640, 2000});
  scrollView_->setContentOffset({20, 30});
  CGRect r = view_->viewRectFromDocument({{100, 50}, {10, 20}});
  EXPECT_EQ(r.origin.x, 180);
  EXPECT_EQ(r.origin.y, 70);
  EXPECT_EQ(r.size.width, 20);
  EXPECT_EQ(r.size.height, 40);
}

TEST_F(VarkViewTest, OriginsOfPageLoadReasons) {
  const int32_t want[] = {0, 'c', 'r', 0, 'h', 0, 'f', 'f', 'd', 'h', 'e', 'x', 'b', 0, 0};
  for (int32_t reason = 0; reason < int32_t(std::size(want)); reason++)
    EXPECT_EQ(VarkView::requestOriginForReason(reason), want[reason]) << reason;
  EXPECT_EQ(VarkView::requestOriginForReason(-1), 0);
}

TEST_F(VarkViewTest, OpeningPages) {
  MakeView();
  SetDocument(0, 0);
  view_->openURLReason(sdk::URL::URLWithString("http://a.example/"), 10);
  view_->openURLReason(sdk::URL::URLWithString("http://b.example/"), 3);
  // A reload reloads whatever URL is given.
  view_->openURLReason(sdk::URL::URLWithString("http://c.example/"), 2);
  view_->openURLReason(sdk::URL(), 1);
  // openURL(url, typed, ref, origin, browser); ints are recorded first.
  EXPECT_EQ(gEchoes, (Echoes{"157: 1 101 \"http://a.example/\" null object",
                             "157: 0 0 \"http://b.example/\" null object", "187: object"}));
}

TEST_F(VarkViewTest, TapsReachTheProgramInPixelsOfThePage) {
  MakeView();
  scrollView_->setContentSize({320, 2000});
  scrollView_->setContentOffset({0, 100});
  view_->tap({10.7, 20});
  view_->doubleTap({5, 6});
  EXPECT_EQ(gEchoes, (Echoes{"177: 10 120 object", "178: 10 120 object", "181: object", "177: 5 106 object",
                             "182: object", "179: 5 106 object", "180: 5 106 object"}));
}

// Zoom limits: the program's range, raised by the page's meta viewport, never below the
// viewport's width.
TEST_F(VarkViewTest, ZoomLimitsFollowTheMetaViewport) {
  MakeView();
  SetDocument(640, 2000);
  struct Case {
    int32_t metaMin, metaMax;
    uint32_t wantMin, wantMax;
  } cases[] = {
      {0, 0, 200, 1280},       // no meta viewport: the program's range
      {100, 0, 320, 1280},     // a minimum below the viewport width is raised to it
      {480, 2000, 480, 2000},  // within: taken as they are
  };
  for (const Case& c : cases) {
    SetMeta(0, c.metaMin, c.metaMax);
    view_->setMinZoom(200, 1280);
    view_->updateDocumentSize();
    EXPECT_EQ(view_->minZoom(), c.wantMin) << c.metaMin;
    EXPECT_EQ(view_->maxZoom(), c.wantMax) << c.metaMax;
    EXPECT_DOUBLE_EQ(scrollView_->minimumZoomScale(), c.wantMin / 640.0);
    EXPECT_DOUBLE_EQ(scrollView_->maximumZoomScale(), c.wantMax / 640.0);
  }
}

TEST_F(VarkViewTest, ViewportChangeAtMinimumZoomKeepsThePageAtTheNewMinimum) {
  MakeView();
  SetDocument(640, 4000);
  view_->setMinZoom(320, 1280);
  view_->updateDocumentSize();
  view_->zoomTo(320, {0, 0}, false);
  ASSERT_EQ(view_->paintWidth(), 320u);
  scrollView_->setContentOffset({0, 300});
  // The program answers the wider viewport with the range 480 to 1280, as it may. The old
  // paint width 320 was the minimum: the page goes to the new minimum and the offset
  // scales by 480 / 320.
  ASSERT_EQ(Call(kRangeOnResize, {480, 1280}).exception, 0);
  scrollView_->setFrame({{0, 0}, {480, 320}});
  view_->setFrame({{0, 0}, {480, 320}});
  view_->updateViewportSize({480, 320});
  EXPECT_EQ(view_->minZoom(), 480u);
  EXPECT_EQ(view_->paintWidth(), 480u);
  EXPECT_DOUBLE_EQ(scrollView_->zoomScale(), 480 / 640.0);
  EXPECT_DOUBLE_EQ(scrollView_->contentOffset().y, 450);

  // At any other zoom the paint width and the pixel offset stay.
  view_->zoomTo(960, {0, 900}, false);
  ASSERT_EQ(view_->paintWidth(), 960u);
  view_->updateViewportSize({480, 320});
  EXPECT_EQ(view_->paintWidth(), 960u);
  EXPECT_DOUBLE_EQ(scrollView_->contentOffset().y, 900);
}

TEST_F(VarkViewTest, ScrollTargetsAreClippedToThePageAtTheirZoom) {
  MakeView();
  SetDocument(640, 2000);
  view_->setMinZoom(320, 1280);
  view_->updateDocumentSize();
  struct Case {
    CGPoint target;
    uint32_t zoom;
    CGPoint want;
  } cases[] = {
      {{50, 60}, 640, {50, 60}},
      {{500, 5000}, 640, {320, 2000 - 480}},  // page 640 x 2000 points at 640
      {{-10, -10}, 640, {0, 0}},
      // 2560 is beyond the maximum 1280: the target scales by 1280 / 2560 first.
      {{400, 1000}, 2560, {200, 500}},
  };
  for (const Case& c : cases) {
    CGPoint got = view_->clipScrollTarget(c.target, {320, 480}, c.zoom);
    EXPECT_EQ(got.x, c.want.x) << c.target.x << "," << c.target.y << " at " << c.zoom;
    EXPECT_EQ(got.y, c.want.y) << c.target.x << "," << c.target.y << " at " << c.zoom;
  }
}

TEST_F(VarkViewTest, AZoomRequestDuringAViewportUpdateIsIgnored) {
  MakeView();
  SetDocument(640, 2000);
  view_->setMinZoom(320, 1280);
  view_->updateDocumentSize();
  view_->zoomTo(640, {0, 0}, false);
  ASSERT_EQ(view_->paintWidth(), 640u);
  // The update itself ends at the paint width it began with, so the dropped request shows
  // only as zoom steps that did not happen: an update with the request lays the page out
  // as often as one without.
  int before = host_->layouts;
  view_->updateViewportSize({320, 480});
  int plain = host_->layouts - before;
  ASSERT_EQ(Call(kZoomOnResize, {1280}).exception, 0);
  before = host_->layouts;
  view_->updateViewportSize({320, 480});
  EXPECT_EQ(host_->layouts - before, plain);
  EXPECT_EQ(view_->paintWidth(), 640u);
  // Outside an update the same event zooms.
  ASSERT_EQ(Call(kZoomOnResize, {0}).exception, 0);
  listener_->zoomTo(1280, 0, 0, false);
  EXPECT_EQ(view_->paintWidth(), 1280u);
}

TEST_F(VarkViewTest, TheFrameSteppedZoomMovesEachEdgeByOneNthOfItsWay) {
  sdk::Application app(nullptr);
  MakeView();
  SetDocument(640, 4000);
  view_->setMinZoom(320, 1280);
  view_->updateDocumentSize();
  view_->zoomTo(320, {0, 0}, false);
  ASSERT_EQ(view_->paintWidth(), 320u);
  view_->zoomTo(1280, {0, 0}, true);
  std::shared_ptr<ScrollViewZoomAnimation> animation = view_->currentAnimation();
  ASSERT_NE(animation, nullptr);
  EXPECT_TRUE(view_->zooming());
  EXPECT_EQ(view_->targetPaintWidth(), 1280u);
  EXPECT_TRUE(app.isIgnoringInteractionEvents());
  EXPECT_EQ(host_->willAnimate, 1);

  // 0.2 s pass: 0.1 s are left, n = ceil(0.1 / 0.015) = 7. The view spans document units
  // 0 to 640; the target spans 0 to 160 (320 pixels at 2 pixels a unit): the right edge
  // moves by (160 - 640) / 7.
  sdk::Clock::advance(0.2);
  animation->nextFrame();
  double right = 640 + (160.0 - 640) / 7;
  EXPECT_NEAR(scrollView_->zoomScale(), 320.0 / right, 1e-9);

  // The last frame sets the exact target.
  sdk::Clock::advance(0.1);
  animation->nextFrame();
  EXPECT_TRUE(animation->finished());
  EXPECT_DOUBLE_EQ(scrollView_->zoomScale(), 2.0);
  EXPECT_EQ(view_->paintWidth(), 1280u);
  EXPECT_EQ(view_->targetPaintWidth(), 0u);
  EXPECT_FALSE(view_->zooming());
  EXPECT_EQ(view_->currentAnimation(), nullptr);
  EXPECT_FALSE(app.isIgnoringInteractionEvents());
  EXPECT_EQ(host_->didAnimate, 1);
}

TEST_F(VarkViewTest, CancellingKeepsTheTargetPaintWidthWithoutJumping) {
  sdk::Application app(nullptr);
  std::shared_ptr<ScrollViewZoomAnimation> animation = StartZoom();
  ASSERT_NE(animation, nullptr);
  bool jumped = true;
  int completions = 0;
  view_->animateTo({0, 100}, 0.3, [&](bool jump) {
    jumped = jump;
    completions++;
  });
  EXPECT_TRUE(animation->finished());
  EXPECT_EQ(view_->paintWidth(), 1280u) << "the cancelled animation's target";
  EXPECT_DOUBLE_EQ(scrollView_->zoomScale(), 0.5) << "no jump to its zoom";
  EXPECT_EQ(host_->didAnimate, 0);
  // The offset animation runs to its end along the curve.
  ASSERT_NE(view_->currentAnimation(), nullptr);
  sdk::RunLoop::main().advance(0.5);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(jumped);
  EXPECT_DOUBLE_EQ(scrollView_->contentOffset().y, 100);
  EXPECT_FALSE(app.isIgnoringInteractionEvents());
}

TEST_F(VarkViewTest, LeavingItsScrollViewEndsTheRunningAnimationAndLetsTheViewGo) {
  // A browser that is shut down leaves its scroll view: an animation of it must not keep
  // touches ignored, nor the view (and the runtime it holds) alive until its time is up.
  sdk::Application app(nullptr);
  std::shared_ptr<ScrollViewZoomAnimation> animation = StartZoom();
  ASSERT_NE(animation, nullptr);
  view_->setScrollView(nullptr);
  EXPECT_TRUE(animation->finished());
  EXPECT_EQ(view_->currentAnimation(), nullptr);
  EXPECT_FALSE(app.isIgnoringInteractionEvents());
  EXPECT_EQ(view_->paintWidth(), 1280u) << "the cancelled animation's target";
  EXPECT_EQ(host_->didAnimate, 0) << "no jump";

  std::weak_ptr<VarkView> weak = view_;
  view_->setForeground(false);
  view_.reset();
  RunQueue();
  EXPECT_TRUE(weak.expired());
  std::weak_ptr<PellixRuntime> runtime = runtime_;
  PellixRuntime::shutdown();
  runtime_.reset();
  RunQueue();
  EXPECT_TRUE(runtime.expired()) << "nothing keeps the runtime past its shutdown";
}

TEST_F(VarkViewTest, ARestoredEntryOpensWhereItWasLeft) {
  MakeView();
  SetDocument(640, 4000);
  view_->setMinZoom(320, 1280);
  view_->setNewPageScrollPosition({10, 200}, 960);
  CGPoint saved;
  uint32_t zoom = 0;
  view_->saveCurrentScrollPosition(&saved, &zoom);
  EXPECT_EQ(zoom, 960u) << "the pending values, not the current ones";
  EXPECT_EQ(saved.y, 200);
  view_->newPage();
  RunQueue();
  EXPECT_DOUBLE_EQ(scrollView_->zoomScale(), 1.5);
  EXPECT_EQ(scrollView_->contentOffset().x, 10);
  EXPECT_EQ(scrollView_->contentOffset().y, 200);
  EXPECT_EQ(view_->newPagePaintWidth(), 0u);
  view_->saveCurrentScrollPosition(&saved, &zoom);
  EXPECT_EQ(zoom, 960u);
}

}  // namespace
