// The video player on the tests' page engine: the page it writes (one escaped embed, only
// for web addresses), its file (one per player, gone after Close or a failed load), the
// presentation once the page has loaded, and the Close button's corner.
#include "browser/vark/vark_video_player.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/webview/web_view_with_js.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/web_view.h"
#include "services/shell/utility.h"

namespace {

using zarvo::VARKVideoController;

// The player's page loads and never ends by itself: the tests end each load when they
// mean to. (The loading system has no loader of files, so the load would otherwise fail
// on the loading thread, early or late, depending on the machine.)
class HeldFileLoad : public sdk::URLProtocol {
 public:
  using sdk::URLProtocol::URLProtocol;
  static bool canInitWithRequest(const sdk::URLRequest& request) { return request.url().scheme() == "file"; }
  void startLoading() override {}
  void stopLoading() override {}
};

class VideoPlayerTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::URLProtocol::registerClass(sdk::URLProtocolClassOf<HeldFileLoad>());
    sdk_test::FakeWebEngine::install();
    zarvo::BrowserManager::setWebViewBrowserFactory(zarvo::WebViewWithJS::browserFactory(nullptr));
    sdk::LaunchOptions options;
    options.screenScale = 1;
    options.screenSize = {320, 480};
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<sdk::ViewController>();
    scene_->window()->setRootViewController(root_);
    sdk_test::runUntilIdle();
  }
  void TearDown() override {
    if (root_->presentedViewController()) root_->dismissViewControllerAnimated(false, nullptr);
    sdk_test::runUntilIdle();
    scene_.reset();
    zarvo::BrowserManager::setWebViewBrowserFactory(nullptr);
    sdk_test::FakeWebEngine::remove();
    sdk::URLProtocol::unregisterClass(sdk::URLProtocolClassOf<HeldFileLoad>());
    TempHomeTest::TearDown();
  }

  // The pages in the downloads folder.
  static size_t Pages() {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(Utility::tmpDownloadsDir(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      n++;
    return n;
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk::ViewController> root_;
};

TEST_F(VideoPlayerTest, ThePageEmbedsOnlyWebAddressesEscaped) {
  EXPECT_EQ(VARKVideoController::pageForVideo(sdk::URL::URLWithString("http://m.video.test/watch?v=1&t=2")),
            "<html><body style=\"margin:0\"><embed id=\"yt\" width=\"100%\" height=\"100%\" "
            "type=\"application/x-shockwave-flash\" allowfullscreen=\"true\" allowscriptaccess=\"always\" "
            "src=\"http://m.video.test/watch?v=1&amp;t=2\"></embed></body></html>");
  // Quotes cannot leave the attribute.
  std::string page = VARKVideoController::pageForVideo(sdk::URL::URLWithString("https://v.test/a'b"));
  EXPECT_NE(page.find("src=\"https://v.test/a&#39;b\""), std::string::npos) << page;
  for (const char* other : {"javascript:alert(1)", "file:///etc/passwd", "ftp://v.test/a", "data:text/html,x"})
    EXPECT_EQ(VARKVideoController::pageForVideo(sdk::URL::URLWithString(other)), "") << other;
}

TEST_F(VideoPlayerTest, ALoadedPageShowsFullScreenAndCloseTakesItAway) {
  std::shared_ptr<VARKVideoController> player = VARKVideoController::create();
  std::weak_ptr<VARKVideoController> weak = player;
  ASSERT_NE(player->webView(), nullptr);
  player->setYouTubeURL(sdk::URL::URLWithString("http://m.video.test/watch?v=1"));
  const std::string file = player->filename();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::filesystem::path(file).parent_path(), Utility::tmpDownloadsDir());
  std::string written;
  ASSERT_TRUE(sdk::FileData::read(file, &written));
  EXPECT_EQ(written, VARKVideoController::pageForVideo(sdk::URL::URLWithString("http://m.video.test/watch?v=1")));
  // The web view was asked for the page's file, without the page script.
  auto* web = dynamic_cast<zarvo::WebViewWithJS*>(player->webView().get());
  ASSERT_NE(web, nullptr);
  sdk_test::runUntilIdle();
  EXPECT_EQ(sdk_test::FakeWebEngine::of(web->webView().get())->request().url(), sdk::URL::fileURLWithPath(file));
  EXPECT_TRUE(web->disableJavaScriptInjection());

  // The caller keeps nothing: the player keeps itself until the load ends.
  player.reset();
  ASSERT_FALSE(weak.expired());
  weak.lock()->didFinishLoading(true, std::nullopt);
  sdk_test::finishAllAnimations();
  ASSERT_EQ(root_->presentedViewController(), weak.lock());
  EXPECT_FALSE(weak.lock()->isKeptWhileLoading());
  EXPECT_TRUE(weak.lock()->prefersStatusBarHidden());

  // Close: the player goes, its browser shut down and its page removed.
  std::shared_ptr<zarvo::CommonWebBrowser> browser = weak.lock()->webView();
  weak.lock()->closeButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(browser->superview(), nullptr);
  EXPECT_TRUE(weak.expired());
}

TEST_F(VideoPlayerTest, AFailedLoadShowsNothingAndLeavesNoFile) {
  std::weak_ptr<VARKVideoController> weak;
  std::string file;
  {
    std::shared_ptr<VARKVideoController> player = VARKVideoController::create();
    weak = player;
    player->setYouTubeURL(sdk::URL::URLWithString("https://m.video.test/watch?v=2"));
    file = player->filename();
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  // Without an error nothing changes; with one the player is given up.
  weak.lock()->didFinishLoading(false, std::nullopt);
  EXPECT_TRUE(weak.lock()->isKeptWhileLoading());
  weak.lock()->didFinishLoading(false, sdk::Error(sdk::kURLErrorDomain, sdk::kURLErrorCannotConnectToHost));
  sdk_test::runUntilIdle();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(VideoPlayerTest, TwoPlayersOfTheSameMomentKeepTheirOwnPages) {
  std::shared_ptr<VARKVideoController> first = VARKVideoController::create(), second = VARKVideoController::create();
  first->setYouTubeURL(sdk::URL::URLWithString("http://m.video.test/watch?v=1"));
  second->setYouTubeURL(sdk::URL::URLWithString("http://m.video.test/watch?v=2"));
  EXPECT_NE(first->filename(), second->filename());
  EXPECT_EQ(Pages(), 2u);
  // A second video of the same player replaces its page.
  std::string old = first->filename();
  first->setYouTubeURL(sdk::URL::URLWithString("http://m.video.test/watch?v=3"));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(Pages(), 2u);
  // An address that may not be embedded writes and loads nothing.
  first->setYouTubeURL(sdk::URL::URLWithString("javascript:alert(1)"));
  EXPECT_TRUE(first->filename().empty());
  EXPECT_EQ(Pages(), 1u);
  // The second's load ends in an error, as a page that cannot be shown: it goes, and its
  // page with it; the first goes with its owner.
  second->didFinishLoading(false, sdk::Error(sdk::kURLErrorDomain, sdk::kURLErrorCannotConnectToHost));
  first.reset();
  second.reset();
  sdk_test::runUntilIdle();
  EXPECT_EQ(Pages(), 0u);
}

TEST_F(VideoPlayerTest, TheCloseButtonKeepsItsCornerWhenTheViewTurns) {
  std::shared_ptr<VARKVideoController> player = VARKVideoController::create();
  const std::shared_ptr<sdk::View>& view = player->view();
  for (sdk::CGSize size : {sdk::CGSize{320, 480}, sdk::CGSize{480, 320}}) {
    view->setFrame({{0, 0}, size});
    view->layoutIfNeeded();
    sdk::CGRect button = player->closeButton()->frame();
    EXPECT_EQ(button.origin, (sdk::CGPoint{size.width - 11 - button.size.width, 11}));
    EXPECT_EQ(view->subviews().back(), player->closeButton()) << "in front";
    ASSERT_NE(player->webView(), nullptr);
    EXPECT_EQ(player->webView()->frame().size, size) << "the page fills the view";
  }
}

}  // namespace
