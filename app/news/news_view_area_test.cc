// The shell's news area: the news view made once at start, the application's coming and
// going handed to it.
#include "app/news/news_view_area.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/news/news_start_page_view.h"
#include "app/news/title_bar_news_feed.h"
#include "net/raw/raw_requests.h"
#include "news/view/news_settings.h"
#include "news/view/news_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/web_view.h"

namespace {

class NewsViewAreaTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR).empty());
    sdk::UserDefaults::resetStandard();
    // No route: the engine starts no fetch that could still run when the test program ends.
    sdk::ReachabilityMonitor::setAccessType(0);
    NvxLocalization_reset();
  }
  void TearDown() override {
    zarvo::RawRequests::setUserAgentSource(nullptr);
    sdk::WebView::setEngineFactory(nullptr);
    sdk::RunLoop::current().runUntilIdle();
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::useSystemState();
  }
  static bool loaded(const NewsView& view) {
    return sdk_test::WaitUntil([&view] { return view.isLoaded(); }, 20, [] { sdk::RunLoop::current().runUntilIdle(); });
  }
};

TEST_F(NewsViewAreaTest, StartMakesTheNewsViewOnceAndComingAndGoingReachIt) {
  NewsViewArea area;
  area.enterBackground();  // nothing to tell yet, nothing made
  EXPECT_EQ(area.view(), nullptr);
  EXPECT_TRUE(NewsView::liveViews().empty());

  area.start();
  ASSERT_NE(area.view(), nullptr);
  EXPECT_EQ(NewsView::liveViews(), std::vector<NewsView*>{area.view().get()});
  ASSERT_NE(area.view()->newsflow(), nullptr);
  ASSERT_TRUE(loaded(*area.view()));
  std::shared_ptr<NewsView> first = area.view();
  area.start();
  EXPECT_EQ(area.view(), first);

  area.enterBackground();
  EXPECT_TRUE(first->isInBackground());
  area.enterForeground();
  EXPECT_FALSE(first->isInBackground());

  // The termination's save reaches the engine: with no feedback pending, a feedback
  // entry left behind is gone when the save returns.
  const std::string feedback = first->cacheRoot() + "feedback";
  std::ofstream(feedback) << "{}";
  ASSERT_TRUE(std::filesystem::exists(feedback));
  area.saveState();
  EXPECT_FALSE(std::filesystem::exists(feedback));
}

TEST_F(NewsViewAreaTest, EachAreasComingAndGoingReachOnlyItsOwnView) {
  NewsViewArea first, second;
  first.start();
  second.start();
  ASSERT_NE(first.view(), second.view());
  ASSERT_TRUE(loaded(*first.view()));
  ASSERT_TRUE(loaded(*second.view()));
  first.enterBackground();
  EXPECT_TRUE(first.view()->isInBackground());
  EXPECT_FALSE(second.view()->isInBackground());
  second.enterBackground();
  first.enterForeground();
  EXPECT_FALSE(first.view()->isInBackground());
  EXPECT_TRUE(second.view()->isInBackground());
}

TEST_F(NewsViewAreaTest, TheViewIsTheStartPagesNewsPage) {
  NewsViewArea area;
  EXPECT_EQ(area.page(), nullptr);
  area.start();
  const std::shared_ptr<NewsStartPageView>& page = area.page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(std::static_pointer_cast<NewsView>(page), area.view());
  zarvo::StartPage& asPage = *page;
  EXPECT_EQ(asPage.title(), NvxLocalization_getString("IDS_NUVEX_HEADING", -1));
  EXPECT_NE(asPage.title(), "IDS_NUVEX_HEADING") << "the bundle's text";
  std::shared_ptr<sdk::Image> image = asPage.image(), selected = asPage.selectedImage();
  ASSERT_NE(image, nullptr);
  ASSERT_NE(selected, nullptr);
  EXPECT_NE(image, selected);
  EXPECT_EQ(asPage.pageScrollView(), page->scrollView()) << "the feed's table scrolls the page";
  EXPECT_EQ(asPage.topDistanceToContent(), 3.0);
  EXPECT_EQ(asPage.headerView(), nullptr);
}

TEST_F(NewsViewAreaTest, StartHandsTheViewOverAsTheTitleBarsNewsFeed) {
  std::vector<std::shared_ptr<NewsFeed>> installed;
  {
    NewsViewArea area;
    area.start({}, [&](std::shared_ptr<NewsFeed> feed) { installed.push_back(std::move(feed)); });
    ASSERT_EQ(installed.size(), 1u);
    ASSERT_NE(installed[0], nullptr);
    EXPECT_TRUE(installed[0]->hasEngine());
    // No category list yet: nothing to pick, no current category, no label.
    EXPECT_TRUE(installed[0]->categories().empty());
    EXPECT_EQ(installed[0]->currentCategoryCode(), std::nullopt);
    EXPECT_NE(dynamic_cast<NewsSettingsController*>(installed[0]->newSettingsController().get()), nullptr);
    area.start({}, [&](std::shared_ptr<NewsFeed> feed) { installed.push_back(std::move(feed)); });
    EXPECT_EQ(installed.size(), 1u);
  }
  // The root controller may outlive the view: the feed then has no engine.
  EXPECT_FALSE(installed[0]->hasEngine());
  EXPECT_EQ(installed[0]->newSettingsController(), nullptr);
  installed[0]->showCategory("top");
}

// The program's raw requests send the agent the news view copied from the browser: none
// before the view has it, the view's once it has, none again once the view is gone.
TEST_F(NewsViewAreaTest, RawRequestsSendTheNewsViewsAgent) {
  // An engine that makes no views, known by its identity alone.
  sdk::WebView::setEngineFactory([](sdk::WebView*) { return std::unique_ptr<sdk::WebEngine>(); },
                                 {"Engine/7 (Mobile) Test", "fr-FR"});
  auto owner = std::make_shared<NewsViewArea>();
  zarvo::RawRequests::setUserAgentSource(NewsViewArea::userAgentSource(owner));
  NewsViewArea& area = *owner;
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "");
  area.start();
  ASSERT_NE(area.view(), nullptr);
  EXPECT_EQ(area.view()->userAgent(), "") << "the view asks the browser once its cache is read";
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "");

  ASSERT_TRUE(loaded(*area.view()));
  sdk_test::WaitUntil([&area] { return !area.view()->userAgent().empty(); }, 20,
                      [] { sdk::RunLoop::current().runUntilIdle(); });
  ASSERT_EQ(area.view()->userAgent(), "Engine/7 (Mobile) Test");
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "Engine/7 (Mobile) Test");

  owner.reset();
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "");
}

}  // namespace
