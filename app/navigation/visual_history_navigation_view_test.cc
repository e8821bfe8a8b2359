#include "app/navigation/visual_history_navigation_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/navigation/testing/navigation_fixture.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "titlebar/rows/testing/fake_title_bar_root.h"
#include "titlebar/title_bar.h"
#include "titlebar/title_bar_layout.h"

namespace {

using namespace zarvo;
using navigation_testing::HostTab;
using navigation_testing::NavigationFixture;
using View = VisualHistoryNavigationView;

constexpr uint32_t kPreviousColour = 0xFF4080C0;

class CountingDelegate : public VisualHistoryNavigationDelegate {
 public:
  void visualNavigationWillBegin() override { ++began; }
  int began = 0;
};

class VisualHistoryNavigationViewTest : public testing::Test {
 protected:
  // A foreground tab of `count` entries with the one at `present` shown, the swipe view
  // over it and the edge recognizers on its host.
  void Open(int count, int present, std::vector<std::string> urls = {}) {
    tab_ = fixture_.AddTab("a", count, present, true);
    for (size_t i = 0; i < urls.size() && i < tab_.points.size(); ++i)
      if (!urls[i].empty()) tab_.points[i]->setUrl(sdk::URL::URLWithString(urls[i]));
    sdk::Window* window = fixture_.scene.window();
    tab_.host->setFrame(window->bounds());
    tab_.host->setActive(true);
    window->addSubview(tab_.host);
    view_ = View::initWithFrame(window->bounds(), root_);
    window->addSubview(view_);
    view_->setDelegate(delegate_);
    view_->setBrowser(tab_.host);
    edges_ = view_->addGestureRecognizersToView(tab_.host.get(), {});
    view_->updateGestureRecognizers(edges_);
  }
  double Width() const { return view_->bounds().size.width; }
  // A drag from the edge by `distance`, released there.
  void Swipe(sdk::RectEdge edge, double distance) {
    const double x = edge == sdk::RectEdgeLeft ? 2 : Width() - 2;
    sdk_test::edgePan(edge, sdk::CGPointMake(x, 240), distance, 0.25);
  }
  // The host's page for the entry has loaded.
  void Loaded(const std::shared_ptr<HistoryPoint>& point) {
    tab_.host->history()->setPresent(point);
    Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(tab_.host));
  }
  bool Idle() const {
    const unsigned idle = View::kFinishSettled | View::kFinishReady;
    return view_->isHidden() && !tab_.host->isHidden() && (view_->finish() & idle) == idle;
  }

  NavigationFixture fixture_;
  // The root the view is made with; none unless a test sets one before Open.
  std::shared_ptr<titlebar_test::FakeTitleBarRoot> root_;
  HostTab tab_;
  std::shared_ptr<View> view_;
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> edges_;
  std::shared_ptr<CountingDelegate> delegate_ = std::make_shared<CountingDelegate>();
};

TEST_F(VisualHistoryNavigationViewTest, HalfTheWidthDecidesTheDirectionAndTheOutcome) {
  struct Case {
    const char* name;
    double began;
    double ended;
    int64_t direction;
    bool navigates;
  } cases[] = {
      {"begun at half the width: forward", 160, 100, View::kDirectionForward, true},
      {"begun just left of it: back", 159.5, 200, View::kDirectionBack, true},
      {"back released at half the width completes", 30, 160, View::kDirectionBack, true},
      {"back released left of it cancels", 30, 159.5, View::kDirectionBack, false},
      {"forward released at half the width cancels", 300, 160, View::kDirectionForward, false},
      {"forward released left of it completes", 300, 159.5, View::kDirectionForward, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(3, 1);
    ASSERT_EQ(Width(), 320);
    // The finger goes down at an edge and jumps to `began`, where the pan begins; it is
    // lifted at `ended`.
    const double edge = c.began < 40 || c.began == 160 || c.began == 159.5 ? 2 : 318;
    sdk_test::touchDown(0, sdk::CGPointMake(edge, 240));
    sdk_test::touchMove(0, sdk::CGPointMake(c.began, 240));
    EXPECT_EQ(view_->direction(), c.direction);
    EXPECT_FALSE(view_->isHidden());
    EXPECT_TRUE(tab_.host->isHidden());
    sdk_test::touchMove(0, sdk::CGPointMake(c.ended, 240));
    sdk_test::touchUp(0, sdk::CGPointMake(c.ended, 240));
    const auto target = c.direction == View::kDirectionForward ? tab_.points[2] : tab_.points[0];
    EXPECT_EQ(view_->currentlyLoading(), c.navigates ? target : nullptr);
    EXPECT_EQ(tab_.host->actualPoint(), c.navigates ? target : tab_.points[1]);
    sdk_test::advance(View::kSettleDuration + 0.02);
    // A cancelled swipe with nothing pending uncovers the page once settled.
    EXPECT_EQ(Idle(), !c.navigates);
    view_->removeFromSuperview();
    tab_.host->removeFromSuperview();
  }
}

TEST_F(VisualHistoryNavigationViewTest, ABackSwipeShowsThePreviousPictureTurnsGreyAndUncoversAfterTheLoad) {
  Open(2, 1);
  auto previous = NavigationFixture::GivePicture(tab_.points[0], kPreviousColour);
  view_->cache()->updatePoint(tab_.points[0]);
  Swipe(sdk::RectEdgeLeft, 220);
  EXPECT_EQ(delegate_->began, 1);
  // The present page's picture was taken, slid off to the right, over the previous one.
  EXPECT_EQ(view_->foreground(), tab_.points[1]->historySnapshot());
  EXPECT_EQ(view_->background(), previous);
  EXPECT_THAT(view_->cache()->highPoints(), testing::Contains(tab_.points[1]));
  ASSERT_EQ(view_->currentlyLoading(), tab_.points[0]);
  EXPECT_EQ(view_->finish(), 0u);

  sdk_test::advance(View::kSettleDuration + 0.02);
  EXPECT_EQ(view_->finish(), View::kFinishSettled);
  EXPECT_TRUE(view_->foreground()->isHidden());
  EXPECT_EQ(view_->background()->center().x, Width() / 2);
  EXPECT_EQ(view_->ownGestureRecognizers().size(), 2u);
  EXPECT_FALSE(view_->bw());

  sdk_test::advance(View::kGreyDelay);
  ASSERT_TRUE(view_->bw());
  EXPECT_TRUE(previous->isHidden());
  // 0.75 of the colour's luminance, in every channel.
  const double luma = (0.2126 * 0x40 + 0.7152 * 0x80 + 0.0722 * 0xC0) * 0.75;
  const uint32_t grey = navigation_testing::PixelOf(*view_->bw()->image(), 3, 3);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(double((grey >> shift) & 0xFF), luma, 1.0);

  Loaded(tab_.points[0]);
  sdk_test::advance(View::kUncoverDelay - 0.05);
  EXPECT_FALSE(Idle());
  sdk_test::advance(0.1);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(view_->bw());
  EXPECT_FALSE(view_->currentlyLoading());
  EXPECT_TRUE(view_->ownGestureRecognizers().empty());
  EXPECT_FALSE(previous->superview());
}

TEST_F(VisualHistoryNavigationViewTest, ThePictureTurnsGreyOnlyWhenThePageIsNotReadyASecondAfterSettling) {
  struct Case {
    double loadedAfter;  // seconds after the release
    bool grey;
  } cases[] = {{0.1, false}, {0.9, false}, {1.1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loadedAfter);
    Open(2, 1);
    NavigationFixture::GivePicture(tab_.points[0], kPreviousColour);
    Swipe(sdk::RectEdgeLeft, 220);
    ASSERT_EQ(view_->currentlyLoading(), tab_.points[0]);
    sdk_test::advance(c.loadedAfter);
    Loaded(tab_.points[0]);
    // A load seen before the settle ended starts no grey timer at all.
    if (c.loadedAfter < View::kSettleDuration) {
      sdk_test::advance(View::kSettleDuration - c.loadedAfter + 0.01);
      EXPECT_FALSE(view_->waitingForGrey());
    }
    bool wasGrey = false;
    for (int tick = 0; tick < 120 && !Idle(); ++tick) {
      sdk_test::advance(1.0 / 60);
      wasGrey = wasGrey || view_->bw();
    }
    EXPECT_TRUE(Idle());
    EXPECT_EQ(wasGrey, c.grey);
    view_->removeFromSuperview();
    tab_.host->removeFromSuperview();
  }
}

TEST_F(VisualHistoryNavigationViewTest, AnEntryWithoutAPictureSlidesTheGreyStandIn) {
  Open(2, 0);
  tab_.host->setFrame(sdk::CGRectMake(0, 20, 320, 460));
  Swipe(sdk::RectEdgeRight, 220);
  ASSERT_EQ(view_->direction(), View::kDirectionForward);
  EXPECT_EQ(view_->foreground(), view_->fallback());
  EXPECT_FALSE(view_->fallback()->isHidden());
  EXPECT_TRUE(sdk::CGRectEqualToRect(view_->fallback()->bounds(), sdk::CGRectMake(0, 0, 320, 460)));
  EXPECT_EQ(view_->fallback()->frame().origin.y, 20);
  ASSERT_TRUE(view_->fallback()->backgroundColor());
  EXPECT_TRUE(view_->fallback()->backgroundColor()->isEqual(*sdk::Color::lightGrayColor()));
  // The stand-in never turns grey; the page is uncovered once loaded.
  sdk_test::advance(View::kSettleDuration + View::kGreyDelay + 0.1);
  EXPECT_FALSE(view_->bw());
  Loaded(tab_.points[1]);
  sdk_test::advance(View::kUncoverDelay + 0.05);
  EXPECT_TRUE(Idle());
  EXPECT_TRUE(view_->fallback()->isHidden());
  EXPECT_EQ(view_->fallback()->superview(), view_.get());
}

TEST_F(VisualHistoryNavigationViewTest, TheStartPageIsUncoveredAtOnceAndTheOldPagesLoadIsIgnored) {
  Open(2, 1, {"zarvo:startpage"});
  Swipe(sdk::RectEdgeLeft, 220);
  ASSERT_EQ(view_->currentlyLoading(), tab_.points[0]);
  sdk_test::advance(View::kSettleDuration + 0.02);
  // The page that was present when the swipe was released finishes its load: ignored.
  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(tab_.host));
  EXPECT_EQ(view_->finish(), View::kFinishSettled);
  EXPECT_EQ(view_->currentlyLoading(), tab_.points[0]);
  // Another tab's load is no concern of this swipe either.
  HostTab other = fixture_.AddTab("b", 1, 0, false);
  Notification::postNotification(ZARVO_kNotificationPageDidLoad, sdk::Value::withObject(other.host));
  EXPECT_EQ(view_->finish(), View::kFinishSettled);
  Loaded(tab_.points[0]);
  EXPECT_TRUE(Idle());
}

// A bar that records the layouts it is given.
class RecordingBar : public HeaderBar {
 public:
  void setLayout(TitleBarLayout* layout, bool animated) override { layouts.push_back({layout, animated}); }
  std::vector<std::pair<TitleBarLayout*, bool>> layouts;
};

TEST_F(VisualHistoryNavigationViewTest, ALandingSwipeGivesTheRootsTitleBarTheLayoutOfThePageItLoads) {
  root_ = std::make_shared<titlebar_test::FakeTitleBarRoot>();
  auto bar = std::make_shared<RecordingBar>();
  root_->bar = bar;
  Open(3, 1, {"zarvo:startpage", "http://b.test/", "http://c.test/"});
  Swipe(sdk::RectEdgeLeft, 220);
  ASSERT_EQ(view_->currentlyLoading(), tab_.points[0]);
  Loaded(tab_.points[0]);
  sdk_test::advance(View::kSettleDuration + View::kUncoverDelay + 0.1);
  ASSERT_TRUE(Idle());
  Swipe(sdk::RectEdgeRight, 220);
  ASSERT_EQ(view_->currentlyLoading(), tab_.points[1]);
  ASSERT_EQ(bar->layouts.size(), 2u);
  EXPECT_EQ(bar->layouts[0].first, TitleBar::startPageLayout());
  EXPECT_EQ(bar->layouts[1].first, TitleBar::webPageLayout());
  EXPECT_TRUE(bar->layouts[0].second && bar->layouts[1].second) << "animated";
  ResetTitleBarLayoutsForTesting();
}

TEST_F(VisualHistoryNavigationViewTest, ANewSwipeWhileWaitingStartsFromThePictureOnScreen) {
  Open(3, 2);
  auto middle = NavigationFixture::GivePicture(tab_.points[1], kPreviousColour);
  auto first = NavigationFixture::GivePicture(tab_.points[0], 0xFF808080);
  Swipe(sdk::RectEdgeLeft, 220);
  sdk_test::advance(View::kSettleDuration + View::kGreyDelay + 0.05);
  ASSERT_TRUE(view_->bw());
  auto grey = view_->bw();
  ASSERT_EQ(view_->ownGestureRecognizers().size(), 2u);
  // The page behind is still hidden: the second drag lands on the swipe view's own
  // recognizers, and goes back from the entry being loaded.
  Swipe(sdk::RectEdgeLeft, 220);
  EXPECT_EQ(delegate_->began, 2);
  EXPECT_EQ(view_->foreground(), grey);
  EXPECT_EQ(view_->background(), first);
  EXPECT_FALSE(middle->superview());
  EXPECT_EQ(view_->currentlyLoading(), tab_.points[0]);
  EXPECT_EQ(tab_.host->actualPoint(), tab_.points[0]);
  sdk_test::advance(View::kSettleDuration + View::kGreyDelay + 0.05);
  // The grey picture stays recorded: the slow second page does not turn grey again.
  EXPECT_EQ(view_->bw(), grey);
  EXPECT_FALSE(first->isHidden());
  // The entry the first swipe aimed at is passed over: its load is ignored.
  Loaded(tab_.points[1]);
  EXPECT_EQ(view_->finish(), View::kFinishSettled);
  Loaded(tab_.points[0]);
  sdk_test::advance(View::kUncoverDelay + 0.05);
  EXPECT_TRUE(Idle());
  EXPECT_FALSE(grey->superview());
}

TEST_F(VisualHistoryNavigationViewTest, TheEdgesReactOnlyWhereTheTabCanMove) {
  struct Case {
    int count, present;
    unsigned back, forward;
  } cases[] = {
      {1, 0, sdk::RectEdgeNone, sdk::RectEdgeNone},
      {2, 0, sdk::RectEdgeNone, sdk::RectEdgeRight},
      {2, 1, sdk::RectEdgeLeft, sdk::RectEdgeNone},
      {3, 1, sdk::RectEdgeLeft, sdk::RectEdgeRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, present " << c.present);
    Open(c.count, c.present);
    ASSERT_EQ(edges_.size(), 2u);
    EXPECT_EQ(static_cast<sdk::ScreenEdgePanGestureRecognizer*>(edges_[0].get())->edges(), c.back);
    EXPECT_EQ(static_cast<sdk::ScreenEdgePanGestureRecognizer*>(edges_[1].get())->edges(), c.forward);
    Swipe(sdk::RectEdgeLeft, 220);
    Swipe(sdk::RectEdgeRight, 220);
    EXPECT_EQ(delegate_->began > 0, c.back != sdk::RectEdgeNone || c.forward != sdk::RectEdgeNone);
    delegate_->began = 0;
    sdk_test::advance(View::kSettleDuration + 0.05);
    view_->removeFromSuperview();
    tab_.host->removeFromSuperview();
  }
}

TEST_F(VisualHistoryNavigationViewTest, AnotherHostWhileWaitingEndsTheWaitAtOnce) {
  Open(2, 1);
  Swipe(sdk::RectEdgeLeft, 220);
  sdk_test::advance(View::kSettleDuration + 0.02);
  ASSERT_FALSE(view_->isHidden());
  HostTab other = fixture_.AddTab("b", 1, 0, false);
  view_->setBrowser(other.host);
  EXPECT_TRUE(view_->isHidden());
  EXPECT_FALSE(view_->currentlyLoading());
  EXPECT_EQ(view_->browser(), other.host);
}

// The host keeps the view it is given; the view only follows the host, so a host that
// nothing else holds any more (its tab closed) is freed, and the view is left without one.
TEST_F(VisualHistoryNavigationViewTest, AHostThatHoldsTheViewIsFreedWhenItsOwnersLetGo) {
  view_ = View::initWithFrame(fixture_.scene.window()->bounds(), {});
  auto host = ContentBrowserView::create(fixture_.services, false, false, std::make_shared<History>());
  host->setVisualHistoryNavigation(view_);
  view_->setBrowser(host);
  ASSERT_EQ(view_->browser(), host);
  std::weak_ptr<ContentBrowserView> weak = host;
  host.reset();
  EXPECT_TRUE(weak.expired()) << "the view and the host keep each other alive";
  EXPECT_EQ(view_->browser(), nullptr);
  EXPECT_FALSE(view_->historyBefore());
}

TEST_F(VisualHistoryNavigationViewTest, AHeavyMemoryWarningMovesThePicturesToFiles) {
  Open(2, 1);
  NavigationFixture::GivePicture(tab_.points[0], kPreviousColour);
  view_->cache()->updatePoint(tab_.points[0]);
  Notification::postNotification(ZARVO_kNotificationDidReceiveHeavyMemoryWarning, sdk::Value());
  NavigationFixture::Settle(*view_->cache());
  EXPECT_THAT(view_->cache()->lowPoints(), testing::ElementsAre(tab_.points[0]));
  // A swipe still shows the picture, now read from its file.
  Swipe(sdk::RectEdgeLeft, 40);
  EXPECT_EQ(view_->background(), tab_.points[0]->historySnapshot());
  EXPECT_STREQ(view_->background()->className(), "UITemporaryImageView");
  sdk_test::advance(View::kSettleDuration + 0.05);
  EXPECT_TRUE(Idle());
}

}  // namespace
