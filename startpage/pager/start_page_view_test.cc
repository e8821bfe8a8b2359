// The start page through a finger and the content host's calls: page changes and their
// notifications, the page buttons, saving and loading a tab's entry, the background's
// parallax layers with skin changes, and rotation.
#include "startpage/pager/start_page_view.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "startpage/pager/parallax_view.h"
#include "startpage/pager/start_page_buttons_ipad.h"
#include "startpage/pager/start_page_point.h"
#include "startpage/pager/start_page_stand_ins.h"
#include "themes/skin.h"
#include "themes/theme.h"
#include "themes/theme_gallery_model.h"

namespace {

using sdk::CGPoint;
using testing::ElementsAre;

// The root as the start page reaches it, writing down the title bar's expansions.
class FakeRoot : public zarvo::StartPageRoot {
 public:
  sdk::View* dragContainer() const override { return nullptr; }
  sdk::EdgeInsets startPageInsets() const override { return {20, 0, 0, 0}; }
  sdk::CGRect startPageTitleBarFrame() const override { return sdk::CGRectMake(0, 0, 320, 20); }
  void setTitleBarHidden(bool, bool) override {}
  void expandTitleBar(bool animated) override { expansions.push_back(animated); }
  void showThemeGallery() override {}
  void openURL(const sdk::URL&, const std::string&, const std::shared_ptr<sdk::View>&, PageLoadReason) override {}
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite*, const std::shared_ptr<sdk::View>&) override {}

  std::vector<bool> expansions;
};

// The Speed Dial page as the pager sees it: a page with content taller than the screen.
class SpeedDialPageDouble : public EmptyStartPageStandIn {
 public:
  explicit SpeedDialPageDouble(const sdk::CGRect& frame)
      : EmptyStartPageStandIn(frame, "IDS_SPEED_DIAL_HEADING", "skin/startpage/speeddial") {}
  void didBecomeActive() override { ++activations; }
  int activations = 0;
};

// A notification as the test saw it: "may 2", "changed 1", "stop", with the pager's offset
// at that moment.
struct Posted {
  std::string what;
  double offset;
};

class StartPageViewTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    NvxLocalization_reset();
    StartPageButtons_iPhone::resetForTesting();
    ThemeGalleryModel::resetForTesting();
    const std::pair<const char*, const char*> names[] = {{ZARVO_kNotificationStartPageMayChange, "may"},
                                                         {ZARVO_kNotificationStartPageChanged, "changed"},
                                                         {ZARVO_kNotificationStartPageDidStopPanning, "stop"}};
    for (const auto& [name, label] : names) {
      std::string what = label;
      Notification::addObserver(
          this,
          [this, what](const sdk::Notification& n) {
            std::string entry = what;
            if (n.object().isNumber()) entry += " " + std::to_string(n.object().integerValue());
            posted.push_back({entry, view_ ? view_->scrollView()->contentOffset().x : 0});
          },
          name);
    }
  }
  void TearDown() override {
    Notification::removeObserver(this);
    if (view_) view_->removeFromSuperview();
    view_.reset();
    scene_.reset();
    StartPageButtons_iPhone::resetForTesting();
    ThemeGalleryModel::resetForTesting();
    NvxLocalization_reset();
  }

  void Open(sdk::LaunchOptions options = {}) {
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<FakeRoot>();
    const sdk::CGRect bounds = scene_->window()->bounds();
    view_ = StartPageView::make(bounds);
    view_->setRoot(root_);
    speedDial_ = std::make_shared<SpeedDialPageDouble>(bounds);
    view_->setPages(std::make_shared<HistoryPageStandIn>(bounds), speedDial_, std::make_shared<NewsPageStandIn>(bounds));
    for (const auto& page : view_->pages())
      static_cast<sdk::ScrollView*>(page.get())->setContentSize(sdk::CGSizeMake(bounds.size.width, 3000));
    scene_->window()->addSubview(view_);
    zarvo::layoutNow(*view_);
    view_->setActivePage(StartPageView::kSpeedDialPage);
    sdk_test::runUntilIdle();
    posted.clear();
    root_->expansions.clear();
  }
  void OpenTablet() {
    sdk::LaunchOptions options;
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
    Open(options);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Posted& p : posted) names.push_back(p.what);
    return names;
  }
  sdk::ScrollView* PageScrollView(int page) const { return view_->page(page)->pageScrollView(); }
  double PagerX() const { return view_->scrollView()->contentOffset().x; }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeRoot> root_;
  std::shared_ptr<StartPageView> view_;
  std::shared_ptr<SpeedDialPageDouble> speedDial_;
  std::vector<Posted> posted;
};

TEST_F(StartPageViewTest, ThePageOnScreenAgainPostsOnlyTheStop) {
  Open();
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_EQ(PagerX(), 320);
  EXPECT_EQ(view_->accessibilityIdentifier(), "favorites_view");
  view_->setActivePage(1);
  EXPECT_THAT(Names(), ElementsAre("stop"));
}

TEST_F(StartPageViewTest, ADragTowardsTheNewsMayChangeThenChangesAndBack) {
  Open();
  // The finger moves left 4 points a frame, far enough to pass half-way, then back.
  sdk_test::touchDown(0, CGPoint{300, 300});
  for (double x = 296; x >= 60; x -= 4) sdk_test::touchMove(0, CGPoint{x, 300});
  EXPECT_EQ(view_->activePage(), 2);
  EXPECT_EQ(view_->accessibilityIdentifier(), "nuvex_view");
  for (double x = 64; x <= 300; x += 4) sdk_test::touchMove(0, CGPoint{x, 300});
  EXPECT_EQ(view_->activePage(), 1);

  // Out: "may 2" once beyond 0.1 of a page (offset 352), "changed 2" past half-way (480);
  // back: "may 1" while more than 0.1 away from page 2, "changed 1" below half-way.
  ASSERT_FALSE(posted.empty());
  size_t i = 0;
  // The position is the offset over the width, so 352 is a hair beyond 1.1 and counts.
  for (; i < posted.size() && posted[i].what == "may 2"; ++i) EXPECT_GE(posted[i].offset, 352) << i;
  ASSERT_GT(i, 0u) << "may-change comes before the change";
  ASSERT_LT(i, posted.size());
  EXPECT_EQ(posted[i].what, "changed 2");
  EXPECT_GE(posted[i].offset, 480) << "half-way rounds up";
  EXPECT_LT(posted[i - 1].offset, 480);
  for (++i; i < posted.size() && posted[i].what != "changed 1"; ++i) {
    EXPECT_EQ(posted[i].what, "may 1") << i;
    EXPECT_LT(posted[i].offset, 608) << i;
  }
  ASSERT_LT(i, posted.size()) << "the way back changes the page back";
  EXPECT_LT(posted[i].offset, 480);
  EXPECT_FLOAT_EQ(StartPageButtons_iPhone::instance()->position(), PagerX() / 320);

  posted.clear();
  sdk_test::touchUp(0, CGPoint{300, 300});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(PagerX(), 320);
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_THAT(Names(), testing::Contains("stop"));
  EXPECT_THAT(Names(), testing::Not(testing::Contains("changed 2")));
}

TEST_F(StartPageViewTest, NoPageBelowTheFirst) {
  Open();
  view_->setActivePage(0);
  EXPECT_EQ(view_->activePage(), 0);
  posted.clear();
  // Pulling the first page to the right over-scrolls it.
  sdk_test::touchDown(0, CGPoint{20, 300});
  float lowest = 1;
  for (double x = 30; x <= 300; x += 10) {
    sdk_test::touchMove(0, CGPoint{x, 300});
    lowest = std::min(lowest, StartPageButtons_iPhone::instance()->position());
  }
  EXPECT_LT(PagerX(), 0) << "the pager was over-scrolled";
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(view_->activePage(), 0);
  sdk_test::touchUp(0, CGPoint{300, 300});
  sdk_test::finishAllAnimations();
  for (const Posted& p : posted) EXPECT_EQ(p.what, "stop");
}

TEST_F(StartPageViewTest, AChangeExpandsTheTitleBarOnlyForAPageAtItsTop) {
  Open();
  PageScrollView(0)->setContentOffset(CGPoint{0, 100});
  PageScrollView(2)->setContentOffset(CGPoint{0, 20});
  view_->setActivePage(0);
  EXPECT_TRUE(root_->expansions.empty()) << "the history page is scrolled down";
  view_->setActivePage(2);
  EXPECT_THAT(root_->expansions, ElementsAre(true));
  EXPECT_THAT(Names(), ElementsAre("changed 0", "changed 2"));
  EXPECT_EQ(view_->accessibilityIdentifier(), "nuvex_view");
}

TEST_F(StartPageViewTest, ThePhonesRowNamesThePagesAndTapsByIdiom) {
  Open();
  const auto& labels = StartPageButtons_iPhone::instance()->buttons();
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0]->accessibilityLabel(), NvxLocalization_getString("IDS_HISTORY_HEADING", -1));
  EXPECT_TRUE(labels[1]->isSelected()) << "Speed Dial is on screen";
  EXPECT_EQ(labels[2]->tag(), 2);

  // The page on screen: the title bar expands and nothing scrolls.
  view_->buttonTapped(labels[1].get());
  EXPECT_THAT(root_->expansions, ElementsAre(true));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(PagerX(), 320);
  // Another page: the pager scrolls there.
  view_->buttonTapped(labels[2].get());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(view_->activePage(), 2);
  EXPECT_EQ(PagerX(), 640);
  EXPECT_THAT(Names(), ElementsAre("changed 2", "stop"));
}

TEST_F(StartPageViewTest, TheTabletsBarScrollsEvenToThePageOnScreen) {
  OpenTablet();
  auto* bar = dynamic_cast<StartPageButtons_iPad*>(view_->buttons().get());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->buttons().size(), 3u);
  EXPECT_EQ(bar->superview(), view_.get());
  EXPECT_EQ(bar->frame().origin.y, 20) << "under the title bar's inset";
  EXPECT_EQ(view_->scrollView()->frame().origin.y, 95) << "the pager under the bar";
  EXPECT_TRUE(bar->buttons()[1]->isSelected());

  view_->buttonTapped(bar->buttons()[1].get());
  EXPECT_THAT(Names(), ElementsAre("stop"));
  EXPECT_TRUE(root_->expansions.empty());

  // A finger on the history button.
  posted.clear();
  const sdk::CGRect button = bar->buttons()[0]->convertRectToView(bar->buttons()[0]->bounds(), nullptr);
  sdk_test::tap(CGPoint{button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(view_->activePage(), 0);
  EXPECT_TRUE(bar->buttons()[0]->isSelected());
  EXPECT_FALSE(bar->buttons()[1]->isSelected());
  EXPECT_THAT(Names(), ElementsAre("changed 0", "stop"));
}

TEST_F(StartPageViewTest, SavingNeverKeepsALockAndLoadingAnotherKindIsRefused) {
  Open();
  auto highlight = std::make_shared<sdk::View>();
  view_->setHighlightView(highlight);
  view_->setLocked(true);
  EXPECT_FALSE(view_->lockout()->isHidden());
  EXPECT_FALSE(view_->isUserInteractionEnabled());

  std::shared_ptr<zarvo::HistoryPoint> point = view_->allocHistoryPoint();
  point->initWithTitle("", zarvo::urlWithStartPage(0));
  auto startPoint = std::dynamic_pointer_cast<StartPagePoint>(point);
  ASSERT_TRUE(startPoint);
  startPoint->setLocked(true);
  startPoint->setHighlightView(highlight);
  view_->savePoint(point, zarvo::kHistorySaveUpdate);
  EXPECT_FALSE(startPoint->isLocked());
  EXPECT_EQ(startPoint->highlightView(), nullptr);
  EXPECT_EQ(startPoint->page(), 1) << "the page on screen";
  EXPECT_EQ(view_->highlightView(), highlight) << "an update keeps the start page's highlight";
  view_->savePoint(point, zarvo::kHistorySaveLeave);
  EXPECT_EQ(view_->highlightView(), nullptr) << "leaving the entry drops it";

  // Another kind of point changes nothing.
  auto web = std::make_shared<zarvo::WebViewHistoryPoint>();
  web->initWithTitle("", zarvo::urlWithStartPage(2));
  EXPECT_FALSE(view_->nativeHistoryPoint(web));
  EXPECT_FALSE(view_->loadPoint(web));
  EXPECT_TRUE(view_->isLocked());
  EXPECT_EQ(view_->activePage(), 1);
  // Converted, it is a start-page point of the same URL.
  auto converted = std::dynamic_pointer_cast<StartPagePoint>(view_->convertHistoryPoint(web));
  ASSERT_TRUE(converted);
  EXPECT_TRUE(view_->nativeHistoryPoint(converted));
  EXPECT_EQ(converted->page(), 2);

  // The saved point unlocks the start page.
  EXPECT_TRUE(view_->loadPoint(point));
  EXPECT_FALSE(view_->isLocked());
  EXPECT_TRUE(view_->lockout()->isHidden());
  EXPECT_TRUE(view_->isUserInteractionEnabled());
  EXPECT_EQ(view_->highlightView(), nullptr);
  EXPECT_EQ(speedDial_->activations, 1) << "the page a point brings back is told";
}

TEST_F(StartPageViewTest, TwoTabsKeepTheirOwnPagesAndOffsets) {
  Open();
  // Each tab's content host makes its entry's point and later loads and saves it.
  auto make = [this](int page) {
    auto point = std::dynamic_pointer_cast<StartPagePoint>(view_->allocHistoryPoint());
    point->initWithTitle("", zarvo::urlWithStartPage(page));
    return point;
  };
  std::shared_ptr<StartPagePoint> first = make(1);
  std::shared_ptr<StartPagePoint> second = make(1);

  ASSERT_TRUE(view_->loadPoint(first));
  PageScrollView(1)->setContentOffset(CGPoint{0, 150});
  PageScrollView(0)->setContentOffset(CGPoint{0, 40});
  view_->savePoint(first, zarvo::kHistorySaveDeactivate);

  ASSERT_TRUE(view_->loadPoint(second));
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 0) << "a new entry starts at the top";
  view_->setActivePage(2);
  PageScrollView(2)->setContentOffset(CGPoint{0, 70});
  view_->savePoint(second, zarvo::kHistorySaveDeactivate);

  ASSERT_TRUE(view_->loadPoint(first));
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_EQ(PagerX(), 320);
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 150);
  EXPECT_EQ(PageScrollView(0)->contentOffset().y, 40);
  EXPECT_EQ(first->title(), NvxLocalization_getString("IDS_SPEED_DIAL_HEADING", -1));

  ASSERT_TRUE(view_->loadPoint(second));
  EXPECT_EQ(view_->activePage(), 2);
  EXPECT_EQ(PagerX(), 640);
  EXPECT_EQ(PageScrollView(2)->contentOffset().y, 70);
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 0);
  EXPECT_EQ(second->url().absoluteString(), "zarvo:startpage?news");
}

TEST_F(StartPageViewTest, SkinChangesAddAndRemoveTheParallaxLayers) {
  Open();
  std::shared_ptr<ThemeGalleryModel> model = ThemeGalleryModel::instance();
  const std::shared_ptr<Theme> plain = model->currentTheme();
  ASSERT_FALSE(std::dynamic_pointer_cast<ParallaxStartPageBackground>(Skin::current()->startPageBackground()));
  EXPECT_TRUE(view_->parallaxLayers().empty()) << "the default theme's background is a centred picture";
  EXPECT_EQ(view_->background()->contentMode(), sdk::ViewContentMode::Center);
  EXPECT_NE(view_->background()->image(), nullptr);
  view_->setActivePage(2);

  std::shared_ptr<Theme> parallax;
  for (const auto& theme : model->themes())
    if (theme->skin() && std::dynamic_pointer_cast<ParallaxStartPageBackground>(theme->skin()->startPageBackground()))
      parallax = theme;
  ASSERT_TRUE(parallax) << "a built-in theme has a parallax background";
  model->setCurrentTheme(parallax);
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  ASSERT_EQ(view_->parallaxLayers().size(), 3u);
  const auto& subviews = view_->subviews();
  const auto pager = std::find(subviews.begin(), subviews.end(), view_->scrollView());
  ASSERT_GE(pager - subviews.begin(), 4);
  EXPECT_EQ(subviews[0], view_->background());
  for (int i = 0; i < 3; ++i) {
    const auto& layer = view_->parallaxLayers()[i];
    EXPECT_EQ(pager[-3 + i], layer) << "layer " << i << " lies just below the pager";
    EXPECT_FLOAT_EQ(layer->speed(), StartPageView::kParallaxSpeeds[i]);
    EXPECT_EQ(layer->offset().x, 640) << "new layers start at the pager's offset";
  }
  // The layers follow the pager.
  view_->setActivePage(1);
  for (const auto& layer : view_->parallaxLayers()) EXPECT_EQ(layer->offset().x, 320);

  model->setCurrentTheme(plain);
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_TRUE(view_->parallaxLayers().empty());
  for (const auto& subview : view_->subviews()) EXPECT_EQ(dynamic_cast<ParallaxView*>(subview.get()), nullptr);
}

TEST_F(StartPageViewTest, DuringARotationTheFrameKeepsThePagersOffset) {
  Open();
  PageScrollView(1)->setContentOffset(CGPoint{0, 2900});
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(3));
  EXPECT_TRUE(view_->isScrollLocked());
  view_->setFrame(sdk::CGRectMake(0, 0, 568, 320));
  EXPECT_EQ(PagerX(), 320) << "the frame change keeps the offset";
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value(3));
  EXPECT_EQ(PagerX(), 568) << "the page on screen, at the new width";
  // Speed Dial's offset comes back into its range: 3000 - 320 at most.
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 2680);
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(1));
  EXPECT_FALSE(view_->isScrollLocked());
  zarvo::layoutNow(*view_);
  EXPECT_EQ(view_->page(2)->pageScrollView()->frame().origin.x, 1136) << "pages placed at the new width";
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_TRUE(posted.empty());
}

}  // namespace
