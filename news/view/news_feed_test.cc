// The news feed on virtual time over a scripted engine: the paint pass and the visible
// area, the scroll corrections for articles added above (dragging, flinging, rotating),
// pull to refresh and its reminder, the loading and error states, the insets, the
// visibility, and tiles taking touches and opening articles.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/news_article_container_view.h"
#include "news/article/news_article_data_source.h"
#include "news/article/testing/recording_article_list_delegate.h"
#include "news/render/news_layout_program.h"
#include "news/view/news_scroll_view.h"
#include "news/view/news_tile.h"
#include "news/view/news_view.h"
#include "news/view/testing/recording_news_view_host.h"
#include "news/view/testing/scripted_news_feed_engine.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"

namespace {

using news_view_test::RecordingNewsViewHost;
using news_view_test::ScriptedNewsFeedEngine;

constexpr char kTile[] = "color(#ff204060)\nfill(0, 0, width(), height())\n";
// The scripted feed: one column of boxes 600 x 400 pixels (300 x 200 points) at x = 20.
constexpr uint32_t kBoxWidth = 600, kBoxHeight = 400, kBoxX = 20;
constexpr double kTitleBarInset = 64;

bool WaitFor(const std::function<bool()>& condition) {
  return sdk_test::WaitUntil(condition, 20, [] { sdk::RunLoop::current().runUntilIdle(); });
}

void Rendered(void* data, void* image, int) {
  *static_cast<int64_t*>(data) = int64_t(reinterpret_cast<intptr_t>(image));
}

// Keeps the touches that end on it.
class TouchCatcher : public sdk::View {
 public:
  using sdk::View::View;
  void touchesEnded(const sdk::TouchSet& touches, sdk::Event*) override { caught = touches; }
  sdk::TouchSet caught;
};

class NewsFeedTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home_.empty());
    const std::string bundle = home_ + "/tmp/Zarvo.app";
    std::filesystem::create_directories(bundle);
    ASSERT_TRUE(sdk::AppHome::setup(home_, bundle));
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    NvxLocalization_reset();
  }
  void TearDown() override {
    view_.reset();
    scene_.reset();
    sdk::RunLoop::current().runUntilIdle();
    NvxLocalization_reset();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }

  // A phone (or tablet) scene with the view filling its window, over the scripted engine;
  // `load`: the engine has read its cache.
  void start(bool tablet = false, bool load = true) {
    sdk::LaunchOptions options;
    if (tablet) {
      options.idiom = sdk::UserInterfaceIdiom::Pad;
      options.screenSize = {768, 1024};
    }
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    view_ = NewsView::make();
    auto engine = std::make_unique<ScriptedNewsFeedEngine>();
    engine_ = engine.get();
    view_->setFeedEngine(std::move(engine));
    host_ = std::make_shared<RecordingNewsViewHost>();
    host_->insets = {kTitleBarInset, 0, 0, 0};
    host_->foregroundURL = "zarvo:startpage";
    host_->activePage = kNewsStartPageIndex;
    view_->setHost(host_);
    view_->setFrame(scene_->window()->bounds());
    scene_->window()->addSubview(view_);
    if (load) {
      ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
    }
    sdk_test::runUntilIdle();
  }

  // `count` boxes in one column, each with a drawn tile and article i; the engine reports
  // the column's height.
  void layOut(int count) {
    NewsLayoutProgram* program = NewsLayoutProgram_parse(kTile, sizeof(kTile) - 1, nullptr, nullptr);
    ASSERT_NE(program, nullptr);
    for (int i = 0; i < count; i++) {
      int64_t tag = -1;
      view_->platform()->render(view_->platform()->userdata, program, kBoxWidth, kBoxHeight, 0, "id", "title", Rendered,
                                &tag);
      ASSERT_TRUE(WaitFor([&] { return tag != -1; }));
      ASSERT_GT(tag, 0);
      engine_->boxes.push_back(
          {kBoxX,
           uint32_t(i) * kBoxHeight,
           kBoxWidth,
           kBoxHeight,
           tag,
           {"a" + std::to_string(i), i, "https://news.test/" + std::to_string(i), "Title " + std::to_string(i)}});
    }
    NewsLayoutProgram_free(program);
    view_->columnHeightUpdated(uint32_t(count) * kBoxHeight, 0);
    view_->scrollToTop();
  }

  NewsTile* tile(size_t box) const { return view_->tileWithTag(engine_->boxes.at(box).tag); }
  // Where the tile is on the screen.
  sdk::CGPoint onScreen(size_t box) const { return tile(box)->convertPointToView({0, 0}, nullptr); }
  double offsetY() const { return view_->scrollView()->contentOffset().y; }
  void setOffsetY(double y) { view_->scrollView()->setContentOffset({0, y}); }

  std::string home_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<NewsView> view_;
  ScriptedNewsFeedEngine* engine_ = nullptr;
  std::shared_ptr<RecordingNewsViewHost> host_;
};

TEST_F(NewsFeedTest, PaintShowsTheTilesOfTheVisibleBoxesWhereTheEngineSays) {
  start();
  layOut(10);
  EXPECT_EQ(view_->rowHeight(), 10 * kBoxHeight / 2.0);
  EXPECT_FALSE(view_->activity()->isAnimating());
  setOffsetY(500);
  // Visible: 500 to 1068 points, boxes 2 (400-600) to 5 (1000-1200).
  for (size_t i = 0; i < 10; i++) EXPECT_EQ(tile(i)->isHidden(), i < 2 || i > 5) << i;
  EXPECT_EQ(engine_->paints.back(), std::make_pair(1000u, 1136u));
  EXPECT_EQ(engine_->openPaints, 0);
  EXPECT_EQ(tile(3)->frame().origin, (sdk::CGPoint{10, 600}));
  EXPECT_EQ(tile(3)->frame().size, (sdk::CGSize{300, 200}));
  // Shown tiles fade in over a quarter second.
  EXPECT_LT(tile(3)->layer()->presentationLayer()->opacity(), 1);
  sdk_test::advance(0.25);
  EXPECT_EQ(tile(3)->alpha(), 1);
  EXPECT_EQ(tile(3)->layer()->presentationLayer()->opacity(), 1);
  // The engine heard the same offset: top 1000 px, the phone's 5-point margins.
  const NewsFeedArea& area = engine_->areas.back();
  EXPECT_EQ(area.top, 1000u);
  EXPECT_EQ(area.width, 640u);
  EXPECT_EQ(area.height, 1136u);
  EXPECT_EQ(area.margin, 10u);
  EXPECT_EQ(area.topInset, 10u);
}

TEST_F(NewsFeedTest, APullDeeperThanTheViewGivesNoHeightNotAWrappedOne) {
  start();
  layOut(3);
  setOffsetY(-1000);
  EXPECT_EQ(engine_->areas.back().top, 0u);
  EXPECT_EQ(engine_->areas.back().height, 0u);
  EXPECT_EQ(engine_->paints.back(), std::make_pair(0u, 0u));
  for (size_t i = 0; i < 3; i++) EXPECT_TRUE(tile(i)->isHidden());
}

TEST_F(NewsFeedTest, ArticlesAddedAboveWhileDraggingKeepTheTilesStill) {
  start();
  layOut(10);
  setOffsetY(300);
  sdk_test::touchDown(0, {160, 400});
  sdk_test::touchMove(0, {160, 370});
  sdk_test::touchMove(0, {160, 340});
  ASSERT_TRUE(view_->scrollView()->isDragging());
  const double before = offsetY();
  const sdk::CGPoint still = onScreen(3);
  // Two boxes come in above.
  engine_->shiftDown(2 * kBoxHeight);
  view_->columnHeightUpdated(12 * kBoxHeight, 2 * kBoxHeight);
  EXPECT_EQ(offsetY(), before + kBoxHeight);
  EXPECT_EQ(onScreen(3), still);
  EXPECT_EQ(view_->scrollOffset(), 0);
  // The drag goes on from the corrected offset.
  sdk_test::touchMove(0, {160, 330});
  EXPECT_EQ(offsetY(), before + kBoxHeight + 10);
  sdk_test::touchUp(0, {160, 330});
}

TEST_F(NewsFeedTest, ArticlesAddedAboveWhileFlingingAreOwedUntilTheFlingEnds) {
  start();
  layOut(20);
  setOffsetY(300);
  sdk_test::drag({{160, 500}, {160, 440}, {160, 380}, {160, 320}}, 3 / 60.0);
  ASSERT_TRUE(view_->scrollView()->isDecelerating());
  sdk_test::advance(1 / 60.0);
  engine_->shiftDown(kBoxHeight);
  const double before = offsetY();
  const sdk::CGPoint still = onScreen(6);
  view_->columnHeightUpdated(21 * kBoxHeight, kBoxHeight);
  // Owed, not applied: the fling goes on, the tiles are painted where they stand.
  EXPECT_EQ(offsetY(), before);
  EXPECT_EQ(view_->scrollOffset(), kBoxHeight / 2.0);
  EXPECT_EQ(onScreen(6).y, still.y);
  double last = offsetY();
  for (int i = 0; i < 600 && view_->scrollView()->isDecelerating(); i++) {
    last = offsetY();
    sdk_test::advance(1 / 60.0);
  }
  ASSERT_FALSE(view_->scrollView()->isDecelerating());
  EXPECT_EQ(view_->scrollOffset(), 0);
  EXPECT_NEAR(offsetY(), last + kBoxHeight / 2.0, 1.0);
}

TEST_F(NewsFeedTest, ARotationAppliesWhatIsOwedAndKeepsTheRowHeightUntilTheFeedIsTallAgain) {
  start();
  layOut(20);  // 4000 points
  setOffsetY(300);
  sdk_test::drag({{160, 500}, {160, 440}, {160, 380}, {160, 320}}, 3 / 60.0);
  ASSERT_TRUE(view_->scrollView()->isDecelerating());
  engine_->shiftDown(kBoxHeight);
  view_->columnHeightUpdated(21 * kBoxHeight, kBoxHeight);
  const double owedFrom = offsetY();
  view_->willRotate();
  EXPECT_EQ(view_->scrollOffset(), 0);
  const double rotatedAt = offsetY();
  EXPECT_EQ(rotatedAt, owedFrom + kBoxHeight / 2.0);
  // The zone is the old visible bottom, kept through a second rotation.
  const double zone = view_->rotateSafeZone();
  EXPECT_EQ(zone, int(rotatedAt + 568));
  sdk_test::finishAllAnimations();
  const double offset = offsetY();
  view_->willRotate();
  EXPECT_EQ(view_->rotateSafeZone(), zone);
  // The new layout is shorter than the old visible bottom: the row keeps its height, the
  // position survives, the spinner stays off (even before any article is laid out).
  view_->columnHeightUpdated(uint32_t(2 * zone) - 200, 0);
  EXPECT_EQ(view_->rowHeight(), 21 * kBoxHeight / 2.0);
  EXPECT_EQ(offsetY(), offset);
  view_->columnHeightUpdated(0, 0);
  EXPECT_FALSE(view_->activity()->isAnimating());
  EXPECT_EQ(view_->rowHeight(), 21 * kBoxHeight / 2.0);
  // Tall again: the zone goes and the row follows the feed.
  view_->columnHeightUpdated(uint32_t(2 * zone) + 200, 0);
  EXPECT_EQ(view_->rotateSafeZone(), 0);
  EXPECT_EQ(view_->rowHeight(), zone + 100);
}

TEST_F(NewsFeedTest, APullRefreshesTheEngineOnceItHasReadItsCache) {
  start(false, false);
  if (!view_->isLoaded()) {
    view_->refreshControl()->beginRefreshing();
    view_->refresh();
    EXPECT_FALSE(view_->refreshControl()->isRefreshing());
    EXPECT_TRUE(engine_->refreshes.empty());
  }
  ASSERT_TRUE(WaitFor([&] { return view_->isLoaded(); }));
  layOut(5);
  // A real pull: the refresh control asks for a refresh, not a reload.
  sdk_test::drag({{160, 100}, {160, 160}, {160, 220}, {160, 280}, {160, 340}}, 0.5);
  EXPECT_TRUE(view_->refreshControl()->isRefreshing());
  ASSERT_EQ(engine_->refreshes, std::vector<bool>{false});
  EXPECT_TRUE(view_->isContentPending());
  view_->articlesUpdateFinished();
  EXPECT_FALSE(view_->refreshControl()->isRefreshing());
  // The settings' reload: the whole list again, from the top, the spinner on.
  setOffsetY(500);
  view_->reloadArticles();
  EXPECT_EQ(engine_->refreshes, (std::vector<bool>{false, true}));
  EXPECT_EQ(offsetY(), -kTitleBarInset);
  EXPECT_TRUE(view_->activity()->isAnimating());
}

TEST_F(NewsFeedTest, TheReminderAdds30PointsUntil0Point7SecondsAfterAnUpdate) {
  start();
  layOut(5);
  EXPECT_EQ(view_->feedTable()->contentInset().top, kTitleBarInset);
  // Not due yet: a timer asks again when it is.
  engine_->reminderDelay = 5;
  view_->articleCountUpdated(0, 5);
  EXPECT_FALSE(view_->isPullReminderShown());
  engine_->reminderDelay = 0;
  sdk_test::advance(4.9);
  EXPECT_FALSE(view_->isPullReminderShown());
  const double before = offsetY();
  sdk_test::advance(0.2);
  ASSERT_TRUE(view_->isPullReminderShown());
  EXPECT_EQ(view_->pullReminder()->superview(), view_.get());
  EXPECT_EQ(view_->feedTable()->contentInset().top, kTitleBarInset + 30);
  EXPECT_EQ(offsetY(), before - 30);  // the content stays where it was
  sdk_test::advance(0.3);
  EXPECT_EQ(view_->pullReminder()->alpha(), 1);
  EXPECT_EQ(view_->pullReminder()->center().y, kTitleBarInset + 15);
  // Due again while shown: nothing changes.
  view_->articleCountUpdated(1, 6);
  EXPECT_EQ(view_->feedTable()->contentInset().top, kTitleBarInset + 30);

  view_->articlesUpdateFinished();
  sdk_test::advance(0.65);
  EXPECT_TRUE(view_->isPullReminderShown());
  sdk_test::advance(0.1);
  EXPECT_FALSE(view_->isPullReminderShown());
  EXPECT_EQ(view_->feedTable()->contentInset().top, kTitleBarInset);
  // Due once more: it comes back.
  view_->articleCountUpdated(1, 7);
  sdk_test::advance(0.3);
  EXPECT_TRUE(view_->isPullReminderShown());
  EXPECT_EQ(view_->pullReminder()->alpha(), 1);
}

TEST_F(NewsFeedTest, TheEnginesArticleEventsReachTheArticleList) {
  start();
  layOut(5);
  engine_->boxes[4].article.index = -1;  // an article that left the layout
  ASSERT_NE(view_->articlesDataSource(), nullptr);
  auto list = std::make_shared<RecordingArticleListDelegate>(view_->articlesDataSource().get());
  view_->articlesDataSource()->setDelegate(list);
  view_->articleCountUpdated(0, 5);
  sdk_test::advance(0.5);
  view_->articleCountUpdated(2, 7);
  view_->articleFullContentAvailable("a3");
  view_->articleImageAvailable("a1", false);
  view_->articleImageAvailable("a2", true);
  view_->articleImageAvailable("a4", false);
  view_->articleFullContentAvailable("unknown");
  EXPECT_EQ(list->calls, (std::vector<std::string>{"add 0-4 -> 5", "add 0-1 -> 7", "update 3", "update 1"}));
}

TEST_F(NewsFeedTest, LoadingErrorAndEmptyStates) {
  start();
  EXPECT_TRUE(view_->activity()->isAnimating());
  EXPECT_TRUE(view_->isContentPending());  // no height yet
  view_->timeout();
  EXPECT_FALSE(view_->errorLabel()->isHidden());
  EXPECT_FALSE(view_->activity()->isAnimating());
  EXPECT_FALSE(view_->isContentPending());
  // In the middle of the visible part.
  sdk_test::runUntilIdle();
  EXPECT_EQ(view_->errorLabel()->center(), (sdk::CGPoint{160, 284 + offsetY()}));
  view_->categoryIsEmpty(nullptr);
  EXPECT_TRUE(view_->errorLabel()->isHidden());
  EXPECT_FALSE(view_->activity()->isAnimating());
  EXPECT_FALSE(view_->isContentPending());
  view_->timeout();
  // Laid out again with nothing new (the width changed): the failure stays, since no
  // answer is coming to stop a spinner.
  view_->columnHeightUpdated(0, 0);
  EXPECT_FALSE(view_->errorLabel()->isHidden());
  EXPECT_FALSE(view_->activity()->isAnimating());
  EXPECT_FALSE(view_->isContentPending());
  // Articles take it away.
  layOut(2);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(view_->errorLabel()->isHidden());
  EXPECT_TRUE(view_->isContentPending());  // the tiles fade in
  sdk_test::advance(0.3);
  EXPECT_FALSE(view_->isContentPending());
  // A feed emptied again spins until its height comes; nothing waits on one not seen.
  view_->columnHeightUpdated(0, 0);
  EXPECT_TRUE(view_->activity()->isAnimating());
  EXPECT_TRUE(view_->isContentPending());
  host_->activePage = 0;
  view_->updateVisible();
  EXPECT_FALSE(view_->isContentPending());
}

TEST_F(NewsFeedTest, TheTopInsetIsTheTitleBarsOnThePhoneAndTenPointsOnTheTablet) {
  struct Case {
    bool tablet;
    double top;
    uint32_t engineTopInset;
  } cases[] = {{false, kTitleBarInset, 10}, {true, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tablet ? "tablet" : "phone");
    start(c.tablet);
    EXPECT_EQ(view_->contentInset().top, c.top);
    EXPECT_EQ(view_->feedTable()->contentInset().top, c.top);
    layOut(1);
    setOffsetY(20);
    EXPECT_EQ(engine_->areas.back().topInset, c.engineTopInset);
    EXPECT_EQ(view_->contentOffset().y, 20 + c.top);
    view_->setContentOffset({0, 0});
    EXPECT_EQ(offsetY(), -c.top);
    view_.reset();
    scene_.reset();
  }
}

// The shell may make the view before its title bar gives the insets: a feed resting at its
// top moves under the new inset, one scrolled into keeps its place.
TEST_F(NewsFeedTest, AFeedRestingAtItsTopFollowsANewInset) {
  start();
  layOut(5);
  ASSERT_EQ(offsetY(), -kTitleBarInset);
  struct Case {
    double from;  // the offset before the inset changes
    double top;   // the new inset
    double to;    // the offset after
  } cases[] = {
      {-kTitleBarInset, 100, -100},  // at rest at the top
      {-100, 0, 0},
      {0, kTitleBarInset, -kTitleBarInset},  // at the top of an inset of 0
      {-kTitleBarInset - 40, 20, -20},       // pulled down past the top
      {200, 40, 200},                        // scrolled into the feed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> inset " << c.top);
    setOffsetY(c.from);
    host_->insets = {c.top, 0, 0, 0};
    view_->updateContentInset();
    EXPECT_EQ(view_->feedTable()->contentInset().top, c.top);
    EXPECT_EQ(offsetY(), c.to);
  }
}

TEST_F(NewsFeedTest, TheFeedIsVisibleOnANewsViewOrOnTheStartPagesNewsPage) {
  start();
  struct Case {
    const char* url;
    int64_t page;
    bool visible;
  } cases[] = {
      {"nuvex:/view/3", -1, true},       {"zarvo:startpage", 2, true},
      {"zarvo:startpage?news", 2, true}, {"zarvo:startpage", 1, false},
      {"zarvo:startpage", 0, false},     {"https://news.test/", 2, false},
      {"nuvex:/click/a/b", 2, false},    {"", 2, false},
  };
  for (const Case& c : cases) {
    host_->foregroundURL = c.url;
    host_->activePage = c.page;
    sdk::NotificationCenter::defaultCenter().post(ZARVO_kNotificationStartPageChanged);
    ASSERT_FALSE(engine_->visibility.empty());
    EXPECT_EQ(engine_->visibility.back(), c.visible) << c.url << " " << c.page;
    EXPECT_EQ(view_->isFeedVisible(), c.visible);
  }
  // Each of the three notifications asks again.
  const size_t asked = engine_->visibility.size();
  for (const char* name : {ZARVO_kNotificationForegroundTabDidChange, ZARVO_kNotificationPageDidLoad})
    sdk::NotificationCenter::defaultCenter().post(name);
  EXPECT_EQ(engine_->visibility.size(), asked + 2);
}

TEST_F(NewsFeedTest, DataSavingFollowsTheBrowsingMode) {
  start();
  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  ASSERT_FALSE(engine_->dataHungry.empty());
  EXPECT_TRUE(engine_->dataHungry.back());
  Settings::setInteger(CompressionModeKesto, kSettingsCompressionMode);
  EXPECT_FALSE(engine_->dataHungry.back());
}

// --- Tiles ---

TEST_F(NewsFeedTest, ATapOnATileOpensItsArticleViewOnce) {
  start();
  layOut(4);
  sdk_test::finishAllAnimations();
  int previews = 0;
  sdk::NotificationCenter::defaultCenter().addObserver(this, ZARVO_kNotificationNuvexWillShowPreview, nullptr,
                                                       [&](const sdk::Notification&) { previews++; });
  // Box 1 is at 200-400 points, under the 64-point title bar inset.
  sdk_test::tap({100, kTitleBarInset + 250});
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  ASSERT_EQ(host_->opened.size(), 1u);
  EXPECT_EQ(host_->opened[0].first, "nuvex:/view/1");
  EXPECT_EQ(host_->opened[0].second, kPageLoadReasonLink);
  EXPECT_EQ(host_->titleBarSwitches, 1);
  EXPECT_EQ(engine_->previews, std::vector<std::string>{"a1"});
  EXPECT_TRUE(engine_->fulls.empty());
  EXPECT_EQ(previews, 1);
  EXPECT_FALSE(tile(1)->isHighlighted());
  EXPECT_EQ(engine_->points.back(), std::make_pair(200u, 500u));
}

// A tile opens its article in the view whose feed holds it, even when another news view
// was made after it.
TEST_F(NewsFeedTest, ATapReachesTheTilesOwnViewNotTheOneMadeLast) {
  start();
  layOut(4);
  sdk_test::finishAllAnimations();
  std::shared_ptr<NewsView> other = NewsView::make();
  auto otherEngine = std::make_unique<ScriptedNewsFeedEngine>();
  ScriptedNewsFeedEngine* otherScript = otherEngine.get();
  other->setFeedEngine(std::move(otherEngine));
  auto otherHost = std::make_shared<RecordingNewsViewHost>();
  other->setHost(otherHost);
  ASSERT_TRUE(WaitFor([&] { return other->isLoaded(); }));
  EXPECT_EQ(tile(1)->news(), view_);

  sdk_test::tap({100, kTitleBarInset + 250});
  ASSERT_EQ(host_->opened.size(), 1u);
  EXPECT_EQ(host_->opened[0].first, "nuvex:/view/1");
  EXPECT_EQ(engine_->previews, std::vector<std::string>{"a1"});
  EXPECT_TRUE(otherHost->opened.empty());
  EXPECT_TRUE(otherScript->previews.empty());
  EXPECT_TRUE(otherScript->points.empty());
}

TEST_F(NewsFeedTest, APagesLinkOpensOnlyAWebPageWithTheArticleViewLocked) {
  start();
  layOut(3);
  engine_->boxes[2].article.url = "javascript:alert(1)";
  std::shared_ptr<NewsArticleContainerView> container = view_->articleContainer();
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->delegate().get(), static_cast<NewsArticleContainerViewDelegate*>(view_.get()));
  ASSERT_FALSE(container->isLocked());

  struct Row {
    uint32_t index;
    bool opens;
  } rows[] = {{2, false}, {7, false}, {1, true}};  // not a web page; no such article; a web page
  for (const Row& row : rows) {
    const size_t opened = host_->opened.size();
    const size_t fulls = engine_->fulls.size();
    container->showFullArticle(row.index);
    EXPECT_EQ(host_->opened.size(), opened + (row.opens ? 1 : 0)) << row.index;
    EXPECT_EQ(engine_->fulls.size(), fulls + (row.opens ? 1 : 0)) << row.index;
    EXPECT_EQ(container->isLocked(), row.opens) << row.index;
  }
  ASSERT_FALSE(host_->opened.empty());
  EXPECT_EQ(host_->opened.back().first, "https://news.test/1");
  EXPECT_EQ(host_->opened.back().second, kPageLoadReasonLink);
  EXPECT_EQ(engine_->fulls.back(), "a1");
  container->setLocked(false);
}

// Each news view has an article view of its own: a second view made keeps its renderer,
// list and feed there and leaves the first view's alone, a page's link locks only the
// article view of the feed it came from, and the second view's going takes nothing of the
// first's.
TEST_F(NewsFeedTest, ASecondNewsViewKeepsItsOwnArticleRenderer) {
  start();
  layOut(3);
  const std::shared_ptr<NewsArticleContainerView> first = view_->articleContainer();
  ASSERT_NE(first, nullptr);
  std::shared_ptr<NewsView> other = NewsView::make();
  other->setFeedEngine(std::make_unique<ScriptedNewsFeedEngine>());
  auto otherHost = std::make_shared<RecordingNewsViewHost>();
  other->setHost(otherHost);
  ASSERT_TRUE(WaitFor([&] { return other->isLoaded(); }));
  const std::shared_ptr<NewsArticleContainerView> second = other->articleContainer();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ASSERT_NE(view_->renderer(), other->renderer());
  EXPECT_EQ(first->renderer(), view_->renderer());
  EXPECT_EQ(first->dataSource(), view_->articlesDataSource());
  EXPECT_EQ(first->delegate().get(), static_cast<NewsArticleContainerViewDelegate*>(view_.get()));
  EXPECT_EQ(second->renderer(), other->renderer());
  EXPECT_EQ(second->delegate().get(), static_cast<NewsArticleContainerViewDelegate*>(other.get()));

  first->showFullArticle(1);
  ASSERT_EQ(host_->opened.size(), 1u);
  EXPECT_EQ(host_->opened[0].first, "https://news.test/1");
  EXPECT_TRUE(otherHost->opened.empty());
  EXPECT_TRUE(first->isLocked());
  EXPECT_FALSE(second->isLocked());
  first->setLocked(false);

  other.reset();
  EXPECT_EQ(second->renderer(), nullptr) << "what the gone view gave its article view goes with it";
  EXPECT_EQ(first->renderer(), view_->renderer());
  EXPECT_EQ(first->dataSource(), view_->articlesDataSource());
}

TEST_F(NewsFeedTest, AnotherCurrentArticleIsMarkedShownAndAnnounced) {
  start();
  layOut(3);
  std::vector<int64_t> announced;
  sdk::NotificationCenter::defaultCenter().addObserver(
      this, ZARVO_kNotificationNuvexArticleChanged, nullptr,
      [&](const sdk::Notification& note) { announced.push_back(note.object().integerValue()); });
  view_->didChangeCurrentArticleIndex(2);
  view_->didChangeCurrentArticleIndex(9);  // gone from the layout: announced, nothing marked
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(engine_->shown, std::vector<std::string>{"a2"});
  EXPECT_EQ(announced, (std::vector<int64_t>{2, 9}));
  EXPECT_EQ(view_->articleTitleAtIndex(9), std::nullopt);
  EXPECT_EQ(view_->articleTitleAtIndex(2), "Title 2");
}

TEST_F(NewsFeedTest, ATouchDuringADragNeitherHighlightsNorOpens) {
  start();
  layOut(6);
  sdk_test::finishAllAnimations();
  sdk_test::touchDown(0, {300, 500});
  sdk_test::touchMove(0, {300, 470});
  sdk_test::touchMove(0, {300, 440});
  ASSERT_TRUE(view_->scrollView()->isDragging());
  const sdk::CGPoint on = onScreen(1);
  sdk_test::touchDown(1, {on.x + 20, on.y + 20});
  EXPECT_FALSE(tile(1)->isHighlighted());
  // Even a touch that reaches the tile itself (the drag's recognizer holds the second
  // finger back from the views) is left alone while the feed is dragged.
  tile(1)->touchesBegan({}, nullptr);
  EXPECT_FALSE(tile(1)->isHighlighted());
  sdk_test::touchUp(1, {on.x + 20, on.y + 20});
  sdk_test::touchUp(0, {300, 440});
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(host_->opened.empty());
  EXPECT_TRUE(engine_->points.empty());
}

TEST_F(NewsFeedTest, AFadingTileTakesNoTouch) {
  start();
  layOut(2);
  ASSERT_FALSE(tile(0)->layer()->animationKeys().empty());
  const sdk::CGPoint on = onScreen(0);
  // The touch goes past the tile to what lies below it in the feed.
  EXPECT_NE(
      view_->feedTable()->hitTest(view_->feedTable()->convertPointFromView({on.x + 5, on.y + 5}, nullptr), nullptr),
      tile(0));
  sdk_test::tap({on.x + 5, on.y + 5});
  EXPECT_TRUE(host_->opened.empty());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(
      view_->feedTable()->hitTest(view_->feedTable()->convertPointFromView({on.x + 5, on.y + 5}, nullptr), nullptr),
      tile(0));
}

TEST_F(NewsFeedTest, NoArticleOpensAtANegativePointOrWithoutAnIndex) {
  start();
  layOut(3);
  sdk_test::finishAllAnimations();
  // A touch whose point in the feed is above its top (the feed pulled since).
  auto catcher = std::make_shared<TouchCatcher>(scene_->window()->bounds());
  scene_->window()->addSubview(catcher);
  sdk_test::tap({100, 100});
  catcher->removeFromSuperview();
  ASSERT_EQ(catcher->caught.size(), 1u);
  setOffsetY(-300);
  ASSERT_LT(catcher->caught[0]->locationInView(view_->feedTable()).y, 0);
  view_->showSelection(tile(0), catcher->caught[0].get());
  // The touch holds the catcher (its view) and the window: let both go with the test.
  catcher->caught.clear();
  EXPECT_TRUE(engine_->points.empty());
  EXPECT_TRUE(host_->opened.empty());
  // An article the layout gives no index.
  setOffsetY(-kTitleBarInset);
  engine_->boxes[0].article.index = -1;
  sdk_test::tap({100, kTitleBarInset + 50});
  EXPECT_EQ(engine_->points.size(), 1u);
  EXPECT_TRUE(host_->opened.empty());
  EXPECT_TRUE(engine_->previews.empty());
}

TEST_F(NewsFeedTest, TheTabletOpensOnlyWebArticlesAndRecordsTheirViews) {
  start(true);
  layOut(3);
  sdk_test::finishAllAnimations();
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {{"https://news.test/0", true},
               {"http://news.test/0", true},
               {"javascript:alert(1)", false},
               {"file:///etc/passwd", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    host_->opened.clear();
    engine_->previews.clear();
    engine_->fulls.clear();
    engine_->boxes[0].article.url = c.url;
    sdk_test::tap({100, 10 + 50});
    if (c.opens) {
      ASSERT_EQ(host_->opened.size(), 1u);
      EXPECT_EQ(host_->opened[0].first, c.url);
      EXPECT_EQ(host_->opened[0].second, kPageLoadReasonLink);
      EXPECT_EQ(engine_->previews, std::vector<std::string>{"a0"});
      EXPECT_EQ(engine_->fulls, std::vector<std::string>{"a0"});
    } else {
      EXPECT_TRUE(host_->opened.empty());
      EXPECT_TRUE(engine_->previews.empty());
      EXPECT_TRUE(engine_->fulls.empty());
    }
    EXPECT_EQ(host_->titleBarSwitches, 0);
  }
}

}  // namespace
