// The Vark test container on the real VM with the tests' program: the screen and its
// bar, what the address field's return and Go do, the spinner while a page loads, the
// title following the page, and the same screen, browser and page at every showing.
#include "browser/vark/vark_container.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "browser/model/history_point.h"
#include "browser/vark/testing/vark_test_program.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"

namespace {

using namespace vark_test;
using nvx_test::gEchoes;
using zarvo::VARKContainer;
using zarvo::VARKContainerView;

class VarkContainerTest : public VarkProgramTest {
 protected:
  void SetUp() override {
    VarkProgramTest::SetUp();
    if (HasFatalFailure()) return;
    sdk::LaunchOptions options;
    options.screenScale = 1;
    options.screenSize = {320, 480};
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<sdk::ViewController>();
    scene_->window()->setRootViewController(root_);
    sdk_test::runUntilIdle();
  }
  void TearDown() override {
    if (root_ && root_->presentedViewController()) {
      root_->dismissViewControllerAnimated(false, nullptr);
      sdk_test::runUntilIdle();
    }
    VARKContainer::resetShared();
    scene_.reset();
    VarkProgramTest::TearDown();
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<sdk::ViewController> root_;
};

// The container is one for the process; the test lets go of it at its end.
TEST_F(VarkContainerTest, TheScreenLoadsWhatGoSendsAndComesBackWithItsPage) {
  VARKContainer::instance().show();
  sdk_test::runUntilIdle();
  auto navigation = std::dynamic_pointer_cast<sdk::NavigationController>(root_->presentedViewController());
  ASSERT_NE(navigation, nullptr);
  auto controller = VARKContainer::instance().controller();
  ASSERT_EQ(navigation->topViewController(), controller.get());
  EXPECT_EQ(controller->title(), "VARK");
  ASSERT_NE(controller->navigationItem()->rightBarButtonItem(), nullptr);
  EXPECT_EQ(controller->navigationItem()->rightBarButtonItem()->title(), "Done");

  // Below the bar, the field and Go in one row, the browser under them.
  const std::shared_ptr<VARKContainerView>& view = controller->containerView();
  ASSERT_NE(view->browser(), nullptr);
  controller->view()->layoutIfNeeded();
  EXPECT_EQ(view->frame().origin.y, CGRectGetMaxY(navigation->navigationBar()->frame())) << "below the bar";
  EXPECT_EQ(CGRectGetMaxY(view->frame()), controller->view()->bounds().size.height);
  view->layoutIfNeeded();
  const sdk::CGRect field = view->url()->frame(), go = view->go()->frame(), browser = view->browser()->frame();
  const double row = std::max(field.size.height, go.size.height);
  EXPECT_EQ(field, sdk::CGRectMake(0, 0, view->bounds().size.width - go.size.width, row));
  EXPECT_EQ(go.origin, (sdk::CGPoint{field.size.width, (row - go.size.height) / 2}));
  EXPECT_EQ(browser, sdk::CGRectMake(0, row, view->bounds().size.width, view->bounds().size.height - row));
  EXPECT_EQ(view->url()->placeholder(), "Enter URL");
  EXPECT_EQ(view->url()->returnKeyType(), sdk::ReturnKeyType::Go);
  EXPECT_EQ(view->url()->keyboardType(), sdk::KeyboardType::URL);

  // Return ends editing and loads nothing; Go loads the typed address with reason 0.
  gEchoes.clear();
  ASSERT_TRUE(view->url()->becomeFirstResponder());
  view->url()->setText("http://a.test/");
  EXPECT_FALSE(view->url()->delegate()->textFieldShouldReturn(view->url().get()));
  EXPECT_FALSE(view->url()->isFirstResponder());
  EXPECT_TRUE(gEchoes.empty());
  view->go()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  ASSERT_FALSE(gEchoes.empty());
  EXPECT_EQ(gEchoes[0],
            "157: 0 " + std::to_string(VarkView::requestOriginForReason(0)) + " \"http://a.test/\" null object");
  EXPECT_EQ(view->browser()->url().absoluteString(), "http://a.test/");
  // An address that is no URL goes to the browser as none.
  view->url()->setText("http://[");
  view->go()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_TRUE(view->browser()->url().isNull());

  // The spinner sits in the field while the page loads, unless it is edited.
  zarvo::VarkBrowserListener& listener = *view->browser()->browserListener();
  listener.loadingStateChanged(true);
  listener.loadingProgressChanged(1, 4);
  EXPECT_EQ(view->url()->leftView(), view->activity());
  EXPECT_EQ(view->url()->leftViewMode(), sdk::TextFieldViewMode::UnlessEditing);
  EXPECT_TRUE(view->activity()->isAnimating());
  listener.loadingProgressChanged(4, 4);
  EXPECT_EQ(view->url()->leftView(), nullptr);
  EXPECT_FALSE(view->activity()->isAnimating());
  EXPECT_TRUE(view->activity()->isHidden());

  // The page's title becomes the screen's, its address the field's.
  view->didReplace(sdk::URL::URLWithString("http://b.test/"), "Page B");
  EXPECT_EQ(controller->title(), "Page B");
  EXPECT_EQ(view->url()->text(), "http://b.test/");
  auto point = std::make_shared<zarvo::HistoryPoint>();
  point->initWithTitle("Page C", sdk::URL::URLWithString("http://c.test/"));
  view->didNavigateInHistory(point);
  EXPECT_EQ(controller->title(), "Page C");
  EXPECT_EQ(view->url()->text(), "http://c.test/");
  EXPECT_FALSE(view->canGoBack());
  EXPECT_FALSE(view->canGoForward());

  // Done closes the screen; shown again, it is the same screen with the same browser.
  std::shared_ptr<zarvo::VarkBrowserView> before = view->browser();
  std::shared_ptr<sdk::BarButtonItem> done = controller->navigationItem()->rightBarButtonItem();
  done->action()(done.get());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  VARKContainer::instance().show();
  sdk_test::finishAllAnimations();
  navigation = std::dynamic_pointer_cast<sdk::NavigationController>(root_->presentedViewController());
  ASSERT_NE(navigation, nullptr);
  EXPECT_EQ(navigation->topViewController(), controller.get());
  EXPECT_EQ(controller->containerView()->browser(), before);
  EXPECT_EQ(controller->title(), "Page C");
  EXPECT_TRUE(before->isDescendantOfView(scene_->window()));
}

}  // namespace
