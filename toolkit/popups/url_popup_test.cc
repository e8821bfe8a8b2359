// The clipboard-URL popup: its layout, the Open button, the touches it takes while its
// cancel area is registered, and the page its glass blurs.
#include "toolkit/popups/url_popup.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo {
namespace {

using sdk::CGRectMake;

class RecordingView : public sdk::View {
 public:
  using sdk::View::View;
  void touchesBegan(const sdk::TouchSet&, sdk::Event*) override { began++; }
  int began = 0;
};

// Records the requests and, as the root view does, takes the cancel area away on a
// dismissal.
class RecordingDelegate : public URLPopupDelegate {
 public:
  void urlPopupOpenURL(URLPopup*, const sdk::URL& url) override { opened.push_back(url.absoluteString()); }
  void urlPopupClose(URLPopup* popup) override {
    closes++;
    popup->removeCancelArea();
  }
  std::vector<std::string> opened;
  int closes = 0;
};

// The key window with a 320 × 480 root: a title bar on top, a toolbar at the bottom, a
// page between them and the popup, 60 high, above the toolbar.
class URLPopupTest : public ::testing::Test {
 protected:
  URLPopupTest() {
    window_ = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
    EventWindow::setInstance(window_);
    window_->makeKeyAndVisible();
    root_ = std::make_unique<zarvo_test::ScopedFakeRoot>(CGRectMake(0, 0, 320, 480));
    window_->addSubview((*root_).view());
    // No popup is open over the page: the empty popup container lets touches through.
    (*root_)->popupContainer()->setUserInteractionEnabled(false);
    const std::shared_ptr<sdk::View>& content = (*root_)->container();
    content->addSubview(page_);
    content->addSubview(titleBar_);
    content->addSubview(toolbar_);
    (*root_)->setTitleBar(titleBar_);
    (*root_)->setToolbar(toolbar_);
    (*root_)->setBrowser(page_);
    popup_ = std::make_shared<URLPopup>(CGRectMake(0, 376, 320, 60));
    popup_->setDelegate(delegate_);
    content->addSubview(popup_);
    popup_->setUrl(sdk::URL::URLWithString("http://clip.example/a?b"));
    sdk_test::runUntilIdle();
  }
  ~URLPopupTest() override {
    popup_->removeCancelArea();
    sdk_test::finishAllAnimations();
    root_.reset();
    window_->setHidden(true);
    EventWindow::setInstance(nullptr);
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedFakeRoot> root_;
  std::shared_ptr<RecordingView> page_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<RecordingView> titleBar_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 64));
  std::shared_ptr<RecordingView> toolbar_ = std::make_shared<RecordingView>(CGRectMake(0, 436, 320, 44));
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<URLPopup> popup_;
};

TEST_F(URLPopupTest, TheDescriptionOverTheAddressBesideTheOpenButton) {
  EXPECT_EQ(popup_->urlLabel()->text(), "http://clip.example/a?b");
  EXPECT_EQ(popup_->descriptionLabel()->text(), "Open URL from clipboard?");
  EXPECT_EQ(popup_->openUrlButton()->titleForState(sdk::ControlStateNormal), "Open");
  EXPECT_EQ(popup_->subviews().front(), popup_->glassView()) << "the glass first";
  EXPECT_EQ(popup_->glassView()->updateRate(), 1.0);
  const sdk::CGRect button = popup_->openUrlButton()->frame();
  EXPECT_EQ(sdk::CGRectGetMaxX(button), 310);
  EXPECT_EQ(sdk::CGRectGetMidY(button), 30);
  EXPECT_EQ(popup_->descriptionLabel()->frame(), CGRectMake(0, 0, 300 - button.size.width, 24));
  EXPECT_EQ(popup_->urlLabel()->frame(), CGRectMake(0, 24, 300 - button.size.width, 36));
}

TEST_F(URLPopupTest, OpenHandsTheAddressOverAndATapElsewhereInTheBarDoesNothing) {
  popup_->addCancelArea();
  const sdk::CGRect button = popup_->openUrlButton()->frame();
  sdk_test::tap({20, 376 + 40});
  EXPECT_TRUE(delegate_->opened.empty());
  EXPECT_EQ(delegate_->closes, 0);
  sdk_test::tap({sdk::CGRectGetMidX(button), 376 + sdk::CGRectGetMidY(button)});
  EXPECT_EQ(delegate_->opened, std::vector<std::string>{"http://clip.example/a?b"});
  EXPECT_EQ(delegate_->closes, 0) << "the owner dismisses it after opening";
}

// While registered: a touch on a bar dismisses the popup and reaches the bar, one on the
// page only dismisses it; touches that move, and every touch once it is unregistered,
// pass untouched.
TEST_F(URLPopupTest, OutsideTouchesDismissItAndOnlyTheBarsGetThemToo) {
  struct Case {
    const char* name;
    sdk::CGPoint at;
    RecordingView* view;
    int reaches;  // the view's began count after the tap
  } cases[] = {{"title bar", {100, 30}, titleBar_.get(), 1},
               {"toolbar", {100, 450}, toolbar_.get(), 1},
               {"page", {100, 200}, page_.get(), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->closes = 0;
    c.view->began = 0;
    popup_->addCancelArea();
    sdk_test::tap(c.at);
    EXPECT_EQ(delegate_->closes, 1);
    EXPECT_EQ(c.view->began, c.reaches);
    EXPECT_FALSE(popup_->isCancelAreaAdded());
    sdk_test::tap(c.at);
    EXPECT_EQ(delegate_->closes, 1) << "unregistered: nothing examined";
    EXPECT_EQ(c.view->began, c.reaches + 1);
  }
  // A finger that went down in the bar and moves out is its own.
  delegate_->closes = 0;
  popup_->addCancelArea();
  sdk_test::drag({{20, 400}, {20, 200}, {20, 100}}, 0.3);
  EXPECT_EQ(delegate_->closes, 0);
  EXPECT_TRUE(popup_->isCancelAreaAdded());
}

// Each offer points the glass at the browser of its moment and the dismissal lets it go:
// a closed tab's page is neither blurred nor kept alive.
TEST_F(URLPopupTest, TheGlassBlursTheBrowserOfEachOfferAndLetsItGo) {
  auto first = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 480));
  std::weak_ptr<sdk::View> firstGone = first;
  (*root_)->setBrowser(first);
  popup_->addCancelArea();
  EXPECT_EQ(popup_->glassView()->backgroundView(), first);
  popup_->removeCancelArea();
  EXPECT_EQ(popup_->glassView()->backgroundView(), nullptr);
  auto second = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 480));
  (*root_)->setBrowser(second);
  first.reset();
  EXPECT_TRUE(firstGone.expired()) << "the popup holds no closed tab's page";
  popup_->addCancelArea();
  EXPECT_EQ(popup_->glassView()->backgroundView(), second);
}

TEST_F(URLPopupTest, WithItsDelegateGoneItHearsTouchesButTellsNobody) {
  popup_->addCancelArea();
  delegate_.reset();
  sdk_test::tap({100, 200});
  EXPECT_TRUE(popup_->isCancelAreaAdded()) << "it stays until its owner removes it";
  EXPECT_EQ(page_->began, 0);
}

}  // namespace
}  // namespace zarvo
