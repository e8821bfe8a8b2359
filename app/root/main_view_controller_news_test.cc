// The root controller as the news feed's host: the root area hands it to the news view,
// and it answers the feed's questions from the start page, the tab and the title bar.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "app/delegate/pushed_content_listener.h"
#include "app/news/news_view_area.h"
#include "app/root/app_content_services.h"
#include "app/root/launch_open.h"
#include "app/root/main_root_area.h"
#include "app/root/main_view.h"
#include "app/root/testing/root_test_shell.h"
#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/webview/web_view_with_js.h"
#include "news/article/news_article_container_view.h"
#include "news/view/news_view.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/window.h"
#include "services/shell/first_startup.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "startpage/pager/start_page_view.h"
#include "startpage/pager/testing/test_start_pages.h"
#include "titlebar/title_bar.h"
#include "toolkit/root/root_view.h"

namespace {

class RootNewsHostTest : public testing::Test {
 protected:
  void SetUp() override {
    services_ = InstallFreshShellInTemporaryHome();
    // No route: the news engine starts no fetch that could outlive the test.
    sdk::ReachabilityMonitor::setAccessType(0);
    // The first-run flow is made anew from this home's settings.
    FirstStartup::resetForTesting();
    scene_.emplace(sdk::LaunchOptions());
    news_ = std::make_shared<NewsViewArea>();
    appServices_ = std::make_shared<AppContentServices>(zarvo::WebViewWithJS::browserFactory(nullptr));
    root_ = std::make_shared<MainRootArea>(nullptr, appServices_, nullptr, news_);
    zarvo::RootView::install(std::make_shared<MainRootView>(root_));
    controller_ = root_->makeRootViewController(sdk::UserInterfaceIdiom::Phone);
    scene_->window()->setRootViewController(controller_);
    sdk_test::runUntilIdle();
    main_ = dynamic_cast<MainViewController*>(controller_.get());
  }
  void TearDown() override {
    sdk_test::finishAllAnimations();
    if (host_) host_->shutdown();
    ResetLaunchOpenForTesting();
    scene_->window()->setRootViewController(nullptr);
    controller_.reset();
    root_.reset();
    appServices_.reset();
    news_.reset();
    scene_.reset();
    zarvo::RootView::install(nullptr);
    sdk::ReachabilityMonitor::useSystemState();
    FirstStartup::resetForTesting();
  }

  std::shared_ptr<zarvo_test::FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
  std::optional<sdk_test::TestScene> scene_;
  std::shared_ptr<NewsViewArea> news_;
  std::shared_ptr<AppContentServices> appServices_;
  std::shared_ptr<MainRootArea> root_;
  std::shared_ptr<sdk::ViewController> controller_;
  MainViewController* main_ = nullptr;
};

TEST_F(RootNewsHostTest, TheNewsViewAsksTheRootController) {
  ASSERT_NE(main_, nullptr);
  ASSERT_NE(news_->view(), nullptr);
  EXPECT_EQ(news_->view()->host().get(), static_cast<NewsViewHost*>(main_));
  // The feed's top inset is the title bar's news layout at full size.
  const sdk::EdgeInsets insets = main_->newsContentInsets();
  EXPECT_GT(insets.top, 0);
  EXPECT_EQ(insets.top, main_->mainView()->insetsForLayout(TitleBar::nuvexOverviewLayout(), false).top);
  // The shell gives the start page its pages with the Speed Dial, which this root has not;
  // the news page is the area's.
  StartPageView& startPage = *main_->startPage();
  const sdk::CGRect bounds = startPage.scrollView()->bounds();
  startPage.setPages(std::make_shared<TestHistoryPage>(bounds),
                     std::make_shared<TestStartPage>(bounds, "IDS_SPEED_DIAL_HEADING", "skin/startpage/speeddial"),
                     news_->page());
  ASSERT_EQ(startPage.page(int(kNewsStartPageIndex)), static_cast<zarvo::StartPage*>(news_->page().get()));
  startPage.setActivePage(int(kNewsStartPageIndex), false);
  EXPECT_EQ(main_->startPageActivePage(), kNewsStartPageIndex);
  main_->showNewsArticleTitleBar();
  EXPECT_EQ(main_->mainView()->titleBar()->layout(), TitleBar::nuvexArticleLayout());
}

// Setting the start page up is no news request: the first run's news step waits for the
// news engine's requests to end (none here, without a route), so the pushed-content check
// alone leaves the flow running and the data-savings counters ignored.
TEST_F(RootNewsHostTest, TheFirstRunWaitsForTheNewsRequestsNotForTheStartPage) {
  ASSERT_NE(main_, nullptr);
  ASSERT_NE(main_->startPage(), nullptr);
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup) & FirstStartup::kNewsRequestsFinished, 0);
  std::shared_ptr<FirstStartup> flow = FirstStartup::instance();
  ASSERT_NE(flow, nullptr);
  std::make_shared<PushedContentListener>()->finished(true);
  EXPECT_EQ(FirstStartup::instance(), flow) << "the flow ended before any news request did";
  EXPECT_TRUE(flow->isCompressionCountersIgnored());
  EXPECT_EQ(Settings::getInteger(kSettingsFirstStartup), FirstStartup::kPushedContentChecked);
}

// --open: the address reaches the foreground tab at the main loop's first turn.
TEST_F(RootNewsHostTest, OpenGivesTheForegroundTabTheAddress) {
  std::string storage[] = {"zarvo", "--open", "zarvo:startpage?news"};
  char* argv[] = {storage[0].data(), storage[1].data(), storage[2].data(), nullptr};
  int argc = 3;
  char** args = argv;
  std::string error;
  ASSERT_TRUE(StripOpenArgument(&argc, &args, &error)) << error;
  // A foreground tab's host, without the tab model.
  host_ = zarvo::ContentBrowserView::create(services_, false, false);
  main_->setBrowser(host_);
  ScheduleLaunchOpen(root_);
  EXPECT_EQ(main_->foregroundPageURL(), "") << "not before the main loop turns";
  sdk_test::runUntilIdle();
  EXPECT_EQ(main_->foregroundPageURL(), "zarvo:startpage?news");
}

// A tile's address opens the article view in the foreground tab: the shell's article view
// is the news view's container, and the tab's entry is its article point of that index.
TEST_F(RootNewsHostTest, ATilesArticleAddressMakesTheTabsEntryTheContainersPoint) {
  const std::shared_ptr<AppContentServices>& services = appServices_;
  ASSERT_NE(news_->view(), nullptr);
  std::shared_ptr<NewsArticleContainerView> container = news_->view()->articleContainer();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(services->newsArticle(), static_cast<zarvo::InternalPageViewer*>(container.get()));
  EXPECT_EQ(services->contentType(container.get()), zarvo::kContentViewNews);
  ASSERT_NE(news_->view(), nullptr);
  EXPECT_EQ(container->delegate().get(), static_cast<NewsArticleContainerViewDelegate*>(news_->view().get()));

  host_ = zarvo::ContentBrowserView::create(services, false, false);
  main_->setBrowser(host_);
  std::shared_ptr<NewsViewHost> shell = news_->view()->host();
  ASSERT_NE(shell, nullptr);
  shell->openURL(sdk::URL::URLWithString("nuvex:/view/3"), kPageLoadReasonLink);
  sdk_test::runUntilIdle();
  auto point = std::dynamic_pointer_cast<NuvexHistoryPoint>(host_->actualPoint());
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->index(), 3u);
  EXPECT_EQ(host_->viewType(), zarvo::kContentViewNews);
  EXPECT_EQ(host_->destinationView(), container);
}

}  // namespace
