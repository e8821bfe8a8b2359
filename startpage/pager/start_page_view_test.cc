// The start page through a finger and the content host's calls: page changes and their
// notifications, the page buttons, saving and loading a tab's entry, the background's
// parallax layers with skin changes, and rotation.
#include "startpage/pager/start_page_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "startpage/pager/parallax_view.h"
#include "startpage/pager/start_page_buttons_ipad.h"
#include "startpage/pager/start_page_point.h"
#include "startpage/pager/testing/test_start_pages.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/theme.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using sdk::CGPoint;
using testing::ElementsAre;

// The root as the start page reaches it, writing down the title bar's expansions,
// collapses ("collapse" or "collapse still") and the address field's editing.
class FakeRoot : public zarvo::StartPageRoot {
 public:
  // The start page under test holds this root weakly, so the fixture's root_ has to keep it alive.
  // The start page's layout is checked against the values returned here, such as the top inset of
  // 20 on which the tablet's bar is placed.
  sdk::View* dragContainer() const override { return nullptr; }
  sdk::EdgeInsets startPageInsets() const override { return {20, 0, 0, 0}; }
  sdk::CGRect startPageTitleBarFrame() const override { return sdk::CGRectMake(0, 0, 320, 20); }
  void setTitleBarHidden(bool, bool) override {}
  // Clears the collapsed flag as the real bar's state would change, so what the start page asks
  // through isTitleBarCollapsed stays in step with what it has ordered. Expansions have a list of
  // their own: a test that clears calls leaves them untouched.
  void expandTitleBar(bool animated) override {
    expansions.push_back(animated);
    collapsed = false;
  }
  bool isTitleBarCollapsed() const override { return collapsed; }
  // Each request adds an entry without any filtering, so ElementsAre("collapse") after a drag that
  // goes on past the collapse also shows that the start page does not ask a second time.
  void collapseTitleBar(bool animated) override {
    calls.push_back(animated ? "collapse" : "collapse still");
    collapsed = true;
  }
  // Editing goes into the same list as the collapses, which keeps the order between them and lets
  // a test look for an end that follows a beginning.
  void beginAddressEditing() override { calls.push_back("begin editing"); }
  void endAddressEditing() override { calls.push_back("end editing"); }
  void showThemeGallery() override {}
  void openBookmarks() override {}
  void openURL(const sdk::URL&, const std::string&, const std::shared_ptr<sdk::View>&, PageLoadReason) override {}
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite*, const std::shared_ptr<sdk::View>&) override {}

  // One entry per expansion, holding whether it was animated: true for an ordinary one, false
  // while Speed Dial reports that it is expanding.
  std::vector<bool> expansions;
  std::vector<std::string> calls;
  bool collapsed = false;
};

// The Speed Dial page as the pager sees it: a page with content taller than the screen.
class SpeedDialPageDouble : public TestStartPage {
 public:
  explicit SpeedDialPageDouble(const sdk::CGRect& frame)
      : TestStartPage(frame, "IDS_SPEED_DIAL_HEADING", "skin/startpage/speeddial") {}
  // Counts how often a page is told that it became active. Switching to the page with
  // setActivePage in Open does not count here, which is why a single loadPoint later leaves
  // exactly 1.
  void didBecomeActive() override { ++activations; }
  // While this answers true, the start page is expected to collapse and expand the title bar
  // without animation.
  bool isExpanding() const override { return expanding; }
  int activations = 0;
  bool expanding = false;
};

// The news page as the pager sees it: its entries keep its offset from the top of its
// content, below a top inset of 50 points.
class InsetNewsPageDouble : public TestStartPage {
 public:
  explicit InsetNewsPageDouble(const sdk::CGRect& frame)
      : TestStartPage(frame, "IDS_NUVEX_HEADING", "skin/startpage/nuvex") {
    setContentInset({50, 0, 0, 0});
  }
  // The two conversions must stay exact inverses, or an entry would drift by the inset with each
  // save and load. A content offset of -50, the top under the inset, is kept as 0, and 30 is kept
  // as 80; loading 80 gives 30 again.
  sdk::CGPoint entryOffset() const override { return {contentOffset().x, contentOffset().y + 50}; }
  void setEntryOffset(sdk::CGPoint offset) override { setContentOffset({offset.x, offset.y - 50}); }
};

// A notification as the test saw it: "may 2", "changed 1", "stop", with the pager's offset
// at that moment.
struct Posted {
  // The label, followed by the page number when the notification carries one: "changed 2", but
  // plain "stop".
  std::string what;
  // The pager's horizontal offset while the notification was being delivered; 0 if it came before
  // the fixture had its view.
  double offset;
};

// Opens a start page in a test scene and records what it posts and what it asks of the root. Open
// leaves Speed Dial on screen with posted and expansions emptied, so a test sees just what it
// causes itself. Tests that need the state before the first layout build the scene and the view on
// their own.
class StartPageViewTest : public testing::Test {
 protected:
  // The phone's button row and the theme model are shared instances that outlive a test, and the
  // localization is reset with them. That is done here and again in TearDown, so neither a
  // previous test nor a following one sees changed labels, positions or themes.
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
      // All three observers are registered under the fixture's address, so the one
      // removeObserver(this) in TearDown takes them all away. The label is copied into the lambda
      // because the lambda outlives the loop that made it.
      Notification::addObserver(
          this,
          [this, what](const sdk::Notification& n) {
            std::string entry = what;
            if (n.object().isNumber()) entry += " " + std::to_string(n.object().integerValue());
            // The view is checked because notifications can arrive while it is being made, before
            // view_ is assigned. The offset is read here, during delivery, since by the end of a
            // drag it would say nothing about the moment of the change.
            posted.push_back({entry, view_ ? view_->scrollView()->contentOffset().x : 0});
          },
          name);
    }
  }
  // Some tests call this at the end of each round of a loop, and the framework calls it once more,
  // so it has to work with no view or scene left. It also removes the observers, which Open does
  // not register again: from the second round on, posted stays empty. The observers go first so
  // that nothing posted while the view is taken down is recorded.
  void TearDown() override {
    Notification::removeObserver(this);
    // The window keeps its own reference to the view, so resetting view_ alone would leave the
    // start page in the scene.
    if (view_) view_->removeFromSuperview();
    view_.reset();
    scene_.reset();
    StartPageButtons_iPhone::resetForTesting();
    ThemeGalleryModel::resetForTesting();
    NvxLocalization_reset();
  }

  // The order matters: the window gives the bounds for the view and its pages, the first layout
  // gives the pager a width, and only then can page 1 mean an offset of 320 on the phone. The
  // lists are emptied last because choosing Speed Dial is itself a page change. The root's calls
  // are not emptied here.
  void Open(sdk::LaunchOptions options = {}) {
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<FakeRoot>();
    const sdk::CGRect bounds = scene_->window()->bounds();
    view_ = StartPageView::make(bounds);
    view_->setRoot(root_);
    speedDial_ = std::make_shared<SpeedDialPageDouble>(bounds);
    // A page set by the test before Open is taken as it is. The page is also kept through
    // TearDown, so a second Open in the same test puts the same object into the new start page.
    if (!newsPage_) newsPage_ = std::make_shared<TestStartPage>(bounds, "IDS_NUVEX_HEADING", "skin/startpage/nuvex");
    view_->setPages(std::make_shared<TestHistoryPage>(bounds), speedDial_, newsPage_);
    // With 3000 points of content the pages can be scrolled well below their top on either screen
    // size. The cast is unchecked, so a page handed in through newsPage_ has to be a scroll view.
    for (const auto& page : view_->pages())
      static_cast<sdk::ScrollView*>(page.get())->setContentSize(sdk::CGSizeMake(bounds.size.width, 3000));
    scene_->window()->addSubview(view_);
    zarvo::layoutNow(*view_);
    view_->setActivePage(StartPageView::kSpeedDialPage);
    sdk_test::runUntilIdle();
    posted.clear();
    root_->expansions.clear();
  }
  // The idiom selects the start page's own bar instead of the shared row; the portrait size of 768
  // by 1024 is what the tablet tests' widths and halves are derived from.
  void OpenTablet() {
    sdk::LaunchOptions options;
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
    Open(options);
  }

  // Leaves out the offsets, for tests that care only about which notifications came and in what
  // order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Posted& p : posted) names.push_back(p.what);
    return names;
  }
  sdk::ScrollView* PageScrollView(int page) const { return view_->page(page)->pageScrollView(); }
  // Divided by the page width this is the fractional position: 480 on the 320-point phone is 1.5,
  // half-way between Speed Dial and the news.
  double PagerX() const { return view_->scrollView()->contentOffset().x; }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeRoot> root_;
  std::shared_ptr<StartPageView> view_;
  std::shared_ptr<SpeedDialPageDouble> speedDial_;
  // The third page; a stand-in of the news page unless the test gives one before Open.
  std::shared_ptr<sdk::View> newsPage_;
  std::vector<Posted> posted;
};

// Open has already emptied the list, so the single stop comes from the repeated setActivePage.
// Callers waiting for the pager to come to rest get their answer even though nothing moved.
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
  // The finger covers 240 points of a page 320 wide, comfortably more than the 160 that make half
  // a page, so the page changes while the finger is still down.
  for (double x = 296; x >= 60; x -= 4) sdk_test::touchMove(0, CGPoint{x, 300});
  EXPECT_EQ(view_->activePage(), 2);
  EXPECT_EQ(view_->accessibilityIdentifier(), "nuvex_view");
  for (double x = 64; x <= 300; x += 4) sdk_test::touchMove(0, CGPoint{x, 300});
  EXPECT_EQ(view_->activePage(), 1);

  // Out: "may 2" once beyond 0.1 of a page (offset 352), "changed 2" past half-way (480);
  // back: "may 1" while more than 0.1 away from page 2, "changed 1" below half-way.
  ASSERT_FALSE(posted.empty());
  // One index walks through the whole list in phases: the notices before the change, the change,
  // the notices until the change back, and the change back. An entry out of place ends a phase
  // early and fails the check that follows it.
  size_t i = 0;
  // The position is the offset over the width, so 352 is a hair beyond 1.1 and counts.
  for (; i < posted.size() && posted[i].what == "may 2"; ++i) EXPECT_GE(posted[i].offset, 352) << i;
  // Besides proving the order, this makes the look back at posted[i - 1] below valid.
  ASSERT_GT(i, 0u) << "may-change comes before the change";
  ASSERT_LT(i, posted.size());
  EXPECT_EQ(posted[i].what, "changed 2");
  EXPECT_GE(posted[i].offset, 480) << "half-way rounds up";
  EXPECT_LT(posted[i - 1].offset, 480);
  // Everything between the two changes must be "may 1", including moves that are still going
  // outwards: at offset 484 the pager is about 0.49 of a page short of page 2, more than 0.1 of
  // the way towards page 1.
  for (++i; i < posted.size() && posted[i].what != "changed 1"; ++i) {
    EXPECT_EQ(posted[i].what, "may 1") << i;
    // 608 is page 2's offset of 640 less a tenth of the width, 32. Closer to page 2 than that, no
    // notice of a neighbour is due.
    EXPECT_LT(posted[i].offset, 608) << i;
  }
  ASSERT_LT(i, posted.size()) << "the way back changes the page back";
  EXPECT_LT(posted[i].offset, 480);
  EXPECT_FLOAT_EQ(StartPageButtons_iPhone::instance()->position(), PagerX() / 320);

  // From here on only the release counts. The pager is already nearer to page 1, so it settles
  // there, and the settling must not bring up page 2 again.
  posted.clear();
  sdk_test::touchUp(0, CGPoint{300, 300});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(PagerX(), 320);
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_THAT(Names(), testing::Contains("stop"));
  EXPECT_THAT(Names(), testing::Not(testing::Contains("changed 2")));
}

// The row's marker follows the finger through the change of page too: it never jumps to
// the new page's place for the move that crosses half-way.
TEST_F(StartPageViewTest, TheRowFollowsTheFingerAcrossTheChangeOfPage) {
  Open();
  sdk_test::touchDown(0, CGPoint{300, 300});
  for (double x = 296; x >= 60; x -= 4) {
    sdk_test::touchMove(0, CGPoint{x, 300});
    // The row is compared with the pager rather than with the finger, so the check does not depend
    // on how far the finger travels before the pager starts to follow. It is an assertion that
    // ends the test, so a jump is reported once, at the finger position where it occurs.
    ASSERT_FLOAT_EQ(StartPageButtons_iPhone::instance()->position(), PagerX() / 320) << "finger at " << x;
  }
  EXPECT_EQ(view_->activePage(), 2);
  sdk_test::touchUp(0, CGPoint{60, 300});
  sdk_test::finishAllAnimations();
}

TEST_F(StartPageViewTest, NoPageBelowTheFirst) {
  Open();
  view_->setActivePage(0);
  EXPECT_EQ(view_->activePage(), 0);
  posted.clear();
  // Pulling the first page to the right over-scrolls it.
  sdk_test::touchDown(0, CGPoint{20, 300});
  // Starts above the value expected, so a final 0 shows two things: the row reached the first
  // page's place, and at no step went below it although the pager's offset was negative.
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
  // The release may post stops, but a change or a notice of a neighbour would mean that the
  // over-scroll was taken for a page. An empty list passes as well.
  for (const Posted& p : posted) EXPECT_EQ(p.what, "stop");
}

TEST_F(StartPageViewTest, AChangeExpandsTheTitleBarOnlyForAPageAtItsTop) {
  Open();
  PageScrollView(0)->setContentOffset(CGPoint{0, 100});
  // Exactly 20 points is still within the slack that counts as the top, so this page expands the
  // title bar, while the history page at 100 does not.
  PageScrollView(2)->setContentOffset(CGPoint{0, 20});
  view_->setActivePage(0);
  EXPECT_TRUE(root_->expansions.empty()) << "the history page is scrolled down";
  view_->setActivePage(2);
  EXPECT_THAT(root_->expansions, ElementsAre(true));
  // Jumps without animation post the change at once and no stop, unlike the animated taps in the
  // tests of the buttons.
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
  // Not even a stop is posted: on the phone this tap goes to the title bar and does not reach
  // setActivePage, which would have posted one.
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(PagerX(), 320);
  // Another page: the pager scrolls there.
  view_->buttonTapped(labels[2].get());
  sdk_test::finishAllAnimations();
  EXPECT_EQ(view_->activePage(), 2);
  EXPECT_EQ(PagerX(), 640);
  // The change comes first because it is posted as the animation passes half-way, the stop when
  // the pager comes to rest.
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

  // The tablet hands the tap on to setActivePage even for the page on screen, hence the stop and
  // no expansion, the opposite of the phone.
  view_->buttonTapped(bar->buttons()[1].get());
  EXPECT_THAT(Names(), ElementsAre("stop"));
  EXPECT_TRUE(root_->expansions.empty());

  // A finger on the history button.
  posted.clear();
  // Converting to a null view gives window coordinates, which the simulated touch needs. Unlike
  // the direct call above, this tap has to find the button by hit testing, so it also shows that
  // the button sends its action to the start page.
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
  // The point is made for page 0 while page 1 is on screen, so the check of its page after saving
  // can only pass if the save wrote it.
  point->initWithTitle("", zarvo::urlWithStartPage(0));
  auto startPoint = std::dynamic_pointer_cast<StartPagePoint>(point);
  ASSERT_TRUE(startPoint);
  // The point is given a lock and a highlight beforehand: this shows that saving clears them, not
  // merely that it refrains from copying the start page's own.
  startPoint->setLocked(true);
  startPoint->setHighlightView(highlight);
  view_->savePoint(point, zarvo::kHistorySaveUpdate);
  EXPECT_FALSE(startPoint->isLocked());
  EXPECT_EQ(startPoint->highlightView(), nullptr);
  EXPECT_EQ(startPoint->page(), 1) << "the page on screen";
  EXPECT_EQ(view_->highlightView(), highlight) << "an update keeps the start page's highlight";
  // Only the reason differs from the save above. The start page's lock is not lifted by it, as the
  // isLocked check after the refused point relies on.
  view_->savePoint(point, zarvo::kHistorySaveLeave);
  EXPECT_EQ(view_->highlightView(), nullptr) << "leaving the entry drops it";

  // Another kind of point changes nothing.
  auto web = std::make_shared<zarvo::WebViewHistoryPoint>();
  // Page 2 differs from the page on screen, so a point that was refused but still partly applied
  // would show up in activePage.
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
  // One activation also means that the refused web point told the page nothing.
  EXPECT_EQ(speedDial_->activations, 1) << "the page a point brings back is told";
}

TEST_F(StartPageViewTest, AnEntryKeepsAPagesOffsetAsThePageMeasuresIt) {
  // Has to be set before Open, which otherwise supplies a page without an inset.
  newsPage_ = std::make_shared<InsetNewsPageDouble>(sdk::CGRectMake(0, 0, 320, 568));
  Open();
  auto make = [this] {
    auto point = std::dynamic_pointer_cast<StartPagePoint>(view_->allocHistoryPoint());
    point->initWithTitle("", zarvo::urlWithStartPage(2));
    return point;
  };
  std::shared_ptr<StartPagePoint> first = make();
  ASSERT_TRUE(view_->loadPoint(first));
  EXPECT_EQ(PageScrollView(2)->contentOffset().y, -50) << "a new entry shows the page's top under its inset";
  PageScrollView(2)->setContentOffset(CGPoint{0, 30});
  view_->savePoint(first, zarvo::kHistorySaveDeactivate);
  // 30 in the scroll view plus the inset of 50. Had the raw offset been stored, loading would
  // subtract the inset once too often and end at -20.
  EXPECT_EQ(first->newsOffset().y, 80);

  std::shared_ptr<StartPagePoint> second = make();
  ASSERT_TRUE(view_->loadPoint(second));
  EXPECT_EQ(PageScrollView(2)->contentOffset().y, -50);
  ASSERT_TRUE(view_->loadPoint(first));
  EXPECT_EQ(PageScrollView(2)->contentOffset().y, 30);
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
  // Both the page on screen and a neighbour are scrolled, because an entry carries the offsets of
  // all pages and not just of the active one.
  PageScrollView(1)->setContentOffset(CGPoint{0, 150});
  PageScrollView(0)->setContentOffset(CGPoint{0, 40});
  view_->savePoint(first, zarvo::kHistorySaveDeactivate);

  ASSERT_TRUE(view_->loadPoint(second));
  // Loading has to set every page's offset, zeros included; otherwise the second tab would open at
  // the first one's 150.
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
  // The second entry was made for page 1 and left on page 2. After saving and loading, its URL
  // names the page it was left on.
  EXPECT_EQ(second->url().absoluteString(), "zarvo:startpage?news");
}

// The skin's picture is rescaled while the launch goes on and placed at the start page's
// first layout; until then the start page tells the screen it is still coming.
TEST_F(StartPageViewTest, TheBackgroundIsPlacedAtTheFirstLayout) {
  // Open is not used here because it lays the view out, and the state before the first layout is
  // half of what is tested.
  scene_ = std::make_unique<sdk_test::TestScene>(sdk::LaunchOptions{});
  view_ = StartPageView::make(scene_->window()->bounds());
  EXPECT_TRUE(view_->isContentPending());
  EXPECT_EQ(view_->background()->image(), nullptr);
  scene_->window()->addSubview(view_);
  zarvo::layoutNow(*view_);
  EXPECT_FALSE(view_->isContentPending());
  const std::shared_ptr<StartPageBackground> background = Skin::current()->startPageBackground();
  ASSERT_NE(background, nullptr);
  ASSERT_NE(view_->background()->image(), nullptr);
  EXPECT_EQ(view_->background()->image(), background->image());
  // On a screen of 320 by 568 the picture is made 568 wide, so that the same centred picture still
  // covers the width when the phone is turned.
  EXPECT_EQ(view_->background()->image()->size().width, 568) << "rescaled to cover the screen's longer side";
  EXPECT_EQ(view_->background()->contentMode(), sdk::ViewContentMode::Center);
}

TEST_F(StartPageViewTest, SkinChangesAddAndRemoveTheParallaxLayers) {
  Open();
  std::shared_ptr<ThemeGalleryModel> model = ThemeGalleryModel::instance();
  const std::shared_ptr<Theme> plain = model->currentTheme();
  ASSERT_FALSE(std::dynamic_pointer_cast<ParallaxStartPageBackground>(Skin::current()->startPageBackground()));
  EXPECT_TRUE(view_->parallaxLayers().empty()) << "the default theme's background is a centred picture";
  EXPECT_EQ(view_->background()->contentMode(), sdk::ViewContentMode::Center);
  EXPECT_NE(view_->background()->image(), nullptr);
  // Moves the pager to 640 before the layers exist; layers that began at 0 would fail the check of
  // their offset below.
  view_->setActivePage(2);

  std::shared_ptr<Theme> parallax;
  // Skins and backgrounds may be absent: a theme without a skin is skipped, and the cast of a null
  // background gives null. With several matching themes the last one is used.
  for (const auto& theme : model->themes())
    if (theme->skin() && std::dynamic_pointer_cast<ParallaxStartPageBackground>(theme->skin()->startPageBackground()))
      parallax = theme;
  ASSERT_TRUE(parallax) << "a built-in theme has a parallax background";
  model->setCurrentTheme(parallax);
  // The test posts the skin change itself, so it does not depend on the model doing so when the
  // theme is set.
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  ASSERT_EQ(view_->parallaxLayers().size(), 3u);
  const auto& subviews = view_->subviews();
  const auto pager = std::find(subviews.begin(), subviews.end(), view_->scrollView());
  // The background and three layers make at least four views under the pager. The test has to stop
  // here if there are fewer, since the loop indexes backwards from the pager.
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
  // 320 is the pager's own offset: each layer is handed the same value and applies its speed
  // itself.
  for (const auto& layer : view_->parallaxLayers()) EXPECT_EQ(layer->offset().x, 320);

  model->setCurrentTheme(plain);
  Notification::postNotification(ZARVO_kNotificationSkinDidChange, sdk::Value());
  EXPECT_TRUE(view_->parallaxLayers().empty());
  for (const auto& subview : view_->subviews()) EXPECT_EQ(dynamic_cast<ParallaxView*>(subview.get()), nullptr);
}

TEST_F(StartPageViewTest, DuringARotationTheFrameKeepsThePagersOffset) {
  Open();
  // A deep offset that is valid at a height of 568 or 320 only up to the content's end, chosen so
  // that the turn has something to correct.
  PageScrollView(1)->setContentOffset(CGPoint{0, 2900});
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(3));
  EXPECT_TRUE(view_->isScrollLocked());
  view_->setFrame(sdk::CGRectMake(0, 0, 568, 320));
  // At the new width an offset of 320 is position 0.56, which outside a rotation would look like a
  // move towards page 0. The lock set by the first notification keeps it from being taken for one,
  // and the empty list at the end confirms it.
  EXPECT_EQ(PagerX(), 320) << "the frame change keeps the offset";
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value(3));
  EXPECT_EQ(PagerX(), 568) << "the page on screen, at the new width";
  // Speed Dial's offset comes back into its range: 3000 - 320 at most.
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 2680);
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(1));
  EXPECT_FALSE(view_->isScrollLocked());
  zarvo::layoutNow(*view_);
  // Page 2 lies at twice the new width of 568. The pages are checked only after an explicit
  // layout, which places them.
  EXPECT_EQ(view_->page(2)->pageScrollView()->frame().origin.x, 1136) << "pages placed at the new width";
  EXPECT_EQ(view_->activePage(), 1);
  EXPECT_TRUE(posted.empty());
}

}  // namespace

// --- Following the page on screen as it scrolls ---

// Moves the watched page from `from` to `to` in 4-point steps; answers the offset at which
// the root first saw a collapse (NaN when none). The page reaches `from` moving the other
// way, so that the travel starts at zero there.
double ScrollCollapsesAt(sdk::ScrollView* page, FakeRoot* root, double from, double to) {
  // The step away from `from` goes against the coming direction, and the step back to it is the
  // reversal, which sets the travel to zero. This needs the page to stand beyond that first offset
  // beforehand. For a start at 0 the page goes to -4, then to 0, and the next step to 4 is the
  // first that counts.
  page->setContentOffset(CGPoint{0, to > from ? from - 4 : from + 4});
  page->setContentOffset(CGPoint{0, from});
  // Offsets outside the content, such as -10, must be taken as given; if they were clamped, the
  // offsets found below would mean something else.
  EXPECT_EQ(page->contentOffset().y, from);
  root->calls.clear();
  const double step = to > from ? 4 : -4;
  for (double y = from + step; step > 0 ? y <= to : y >= to; y += step) {
    page->setContentOffset(CGPoint{0, y});
    // Any recorded call ends the walk, editing included, so callers also check which call it was.
    // The page is left at the offset returned and not at `to`, which later steps of a test have to
    // allow for.
    if (!root->calls.empty()) return y;
  }
  // NaN equals no number, so a comparison with an expected offset fails when nothing collapsed.
  return std::nan("");
}

TEST_F(StartPageViewTest, ScrollingDownCollapsesByIdiom) {
  struct Row {
    bool tablet;
    double from;
    double collapsesAt;
  } rows[] = {
      // From the top both collapse once the travel passes 20 (C is then past 15 too).
      {false, 0, 24},
      {true, 0, 24},
      // From a pull of 10 the travel passes 20 at y 14: the phone needs C > 5, the
      // tablet C > 15.
      {false, -10, 14},
      {true, -10, 18},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.tablet ? "tablet" : "phone") << " from " << row.from);
    if (row.tablet)
      OpenTablet();
    else
      Open();
    sdk::ScrollView* page = PageScrollView(1);
    ASSERT_EQ(view_->observedScrollView(), page);
    // From 0 the travel at y 20 is exactly 20, which is not enough; 24 is the first step beyond.
    // From -10 the travel reaches 24 at y 14. That is past the phone's distance of 5 but not the
    // tablet's 15, so the tablet waits for the next step, 18.
    EXPECT_EQ(ScrollCollapsesAt(page, root_.get(), row.from, 100), row.collapsesAt);
    EXPECT_THAT(root_->calls, ElementsAre("collapse"));
    TearDown();
  }
}

TEST_F(StartPageViewTest, MovingUpResetsFirstAndExpandsOnlyNearTheTop) {
  Open();
  sdk::ScrollView* page = PageScrollView(1);
  ScrollCollapsesAt(page, root_.get(), 0, 200);
  ASSERT_TRUE(root_->collapsed);
  // The helper stopped at the collapse at 24, so this is a single large change downwards that adds
  // 276 to the travel.
  page->setContentOffset(CGPoint{0, 300});
  EXPECT_GT(view_->travel(), 20);
  // The first change upwards only ends the travel; the next one counts.
  page->setContentOffset(CGPoint{0, 296});
  EXPECT_EQ(view_->travel(), 0);
  page->setContentOffset(CGPoint{0, 292});
  EXPECT_EQ(view_->travel(), -4);
  // The last step of the loop is at 24, just outside the limit; the next line lands on 20, which
  // is inside it.
  for (double y = 288; y > 20; y -= 4) page->setContentOffset(CGPoint{0, y});
  EXPECT_TRUE(root_->expansions.empty()) << "more than 20 points from the top";
  page->setContentOffset(CGPoint{0, 20});
  EXPECT_THAT(root_->expansions, ElementsAre(true));
  EXPECT_FALSE(root_->collapsed);
}

TEST_F(StartPageViewTest, ABounceAtTheBottomIsNoDistanceFromTheTop) {
  Open();
  sdk::ScrollView* page = PageScrollView(1);
  // Content shorter than the page: every offset above 0 is a bounce.
  page->setContentSize(sdk::CGSizeMake(320, 500));
  page->setContentOffset(CGPoint{0, 60});
  // Set by hand so that the rest does not depend on whether the jump to 60 collapsed the bar.
  root_->collapsed = true;
  page->setContentOffset(CGPoint{0, 64});
  page->setContentOffset(CGPoint{0, 60});  // the reversal
  EXPECT_TRUE(root_->expansions.empty());
  // The content of 500 ends above the page's 568, so the furthest regular offset is 0. All 56
  // points are beyond it and are taken off, leaving a distance of 0 from the top, well within the
  // 20 for an expansion.
  page->setContentOffset(CGPoint{0, 56});
  EXPECT_THAT(root_->expansions, ElementsAre(true)) << "56 down, all of it a bounce";
}

TEST_F(StartPageViewTest, AnExpandingFolderAndARotationChangeTheTracking) {
  Open();
  sdk::ScrollView* page = PageScrollView(1);
  speedDial_->expanding = true;
  ScrollCollapsesAt(page, root_.get(), 0, 100);
  EXPECT_THAT(root_->calls, ElementsAre("collapse still"));
  // The helper left the page at 24, so the first step jumps down to 96 and the one to 92 is the
  // reversal. The bar expands at 20; the single entry shows that the steps from 16 to 0 do not ask
  // again.
  for (double y = 96; y >= 0; y -= 4) page->setContentOffset(CGPoint{0, y});
  EXPECT_THAT(root_->expansions, ElementsAre(false));
  speedDial_->expanding = false;

  // During a rotation changes are ignored and the last offset is kept: afterwards the
  // whole move counts as one change.
  root_->calls.clear();
  // Negative by now, since the steps from 92 to 0 have added up to an upward travel. It must not
  // become a large positive number through the jump made during the rotation.
  const double travel = view_->travel();
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
  page->setContentOffset(CGPoint{0, 200});
  EXPECT_EQ(view_->travel(), travel);
  EXPECT_TRUE(root_->calls.empty());
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
  page->setContentOffset(CGPoint{0, 204});
  EXPECT_EQ(view_->travel(), 0) << "204 down from 0 reverses the upward travel";
}

TEST_F(StartPageViewTest, TheWatchedPageFollowsTheActivePage) {
  Open();
  view_->setActivePage(0);
  EXPECT_EQ(view_->observedScrollView(), PageScrollView(0));
  root_->calls.clear();
  ScrollCollapsesAt(PageScrollView(1), root_.get(), 0, 100);
  EXPECT_TRUE(root_->calls.empty()) << "Speed Dial is no longer watched";
  // The same walk that left Speed Dial without effect collapses the bar at 24 here, so the
  // watching has moved to the history page and not simply stopped.
  EXPECT_EQ(ScrollCollapsesAt(PageScrollView(0), root_.get(), 0, 100), 24);
}

// A finger dragging the page on screen vertically from (160, from) to (160, to) and back to
// (160, back), 2 points a frame, the finger still down at the end.
void DragDown(double from, double to, double back) {
  sdk_test::touchDown(0, CGPoint{160, from});
  // Small steps matter because the thresholds of the pull lie only 5 points apart. The finger is
  // left down, so no bounce mixes into the calls; the caller has to lift it.
  for (double y = from + 2; y <= to; y += 2) sdk_test::touchMove(0, CGPoint{160, y});
  for (double y = to - 2; y >= back; y -= 2) sdk_test::touchMove(0, CGPoint{160, y});
}

TEST_F(StartPageViewTest, APullBeyondTheTopStartsASearchOnThePhoneOnly) {
  struct Row {
    const char* name;
    bool tablet;
    int page;
    // The vertical offset at which the page stands before the finger comes down.
    double startY;
    bool enabled;
    // The editing calls expected from the first beginning on, with repeats counted once.
    std::vector<std::string> calls;
  } rows[] = {
      {"phone Speed Dial at its top", false, 1, 0, true, {"begin editing", "end editing"}},
      {"phone history at its top", false, 0, 0, true, {"begin editing", "end editing"}},
      {"the search not enabled", false, 1, 0, false, {}},
      {"the news page", false, 2, 0, true, {}},
      {"the tablet", true, 1, 0, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.tablet)
      OpenTablet();
    else
      Open();
    view_->setActivePage(row.page);
    sdk::ScrollView* page = PageScrollView(row.page);
    page->setContentOffset(CGPoint{0, row.startY});
    root_->calls.clear();
    // As the pages do when a drag begins at their top.
    view_->setPullToSearchEnabled(row.enabled);
    DragDown(200, 400, 200);
    // Pulls under 20 points end the editing whether it began or not: what counts is a
    // beginning and an end after it.
    std::vector<std::string> editing;
    // Without a beginning the search gives the end of the list and the loop does nothing. A record
    // of end, end, begin, begin, end is reduced to begin, end: what lies before the first
    // beginning is dropped, and a call equal to the last one kept is skipped.
    auto begin = std::find(root_->calls.begin(), root_->calls.end(), "begin editing");
    for (auto it = begin; it != root_->calls.end(); ++it)
      if (it->find("editing") != std::string::npos && (editing.empty() || editing.back() != *it))
        editing.push_back(*it);
    EXPECT_EQ(editing, row.calls);
    if (row.calls.empty()) {
      // The reduced list is empty whenever no search began, so this looks at the full record too:
      // where the pull is not in force, the start page must not end an editing it has nothing to
      // do with.
      EXPECT_THAT(root_->calls, testing::Not(testing::Contains("end editing")));
    }
    sdk_test::touchUp(0, CGPoint{160, 200});
    sdk_test::finishAllAnimations();
    TearDown();
  }
}

TEST_F(StartPageViewTest, ThePullBetweenTwentyAndTwentyFiveChangesNothing) {
  Open();
  sdk::ScrollView* page = PageScrollView(1);
  view_->setPullToSearchEnabled(true);
  sdk_test::touchDown(0, CGPoint{160, 200});
  std::vector<std::pair<double, std::string>> seen;
  for (double y = 202; y <= 400; y += 2) {
    const size_t before = root_->calls.size();
    sdk_test::touchMove(0, CGPoint{160, y});
    // The page has no inset, so its pull is the offset with the sign turned. Comparing the list's
    // length before and after ties a call to the very move that caused it, and the name is checked
    // because small pulls record ends as well.
    if (root_->calls.size() > before && root_->calls.back() == "begin editing")
      seen.push_back({-page->contentOffset().y, root_->calls.back()});
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().second, "begin editing");
  EXPECT_GT(seen.front().first, 25);
  for (double y = 398; y >= 200; y -= 2) {
    const size_t before = root_->calls.size();
    sdk_test::touchMove(0, CGPoint{160, y});
    if (root_->calls.size() > before && root_->calls.back() == "end editing") {
      // The end comes at a smaller pull than the beginning. With a single limit, a finger
      // trembling around 25 would start and end the search over and over.
      EXPECT_LT(-page->contentOffset().y, 20);
      break;
    }
  }
  // Also covers the loop running out without an end: the last call would then still be the
  // beginning.
  EXPECT_EQ(root_->calls.back(), "end editing");
  sdk_test::touchUp(0, CGPoint{160, 200});
}

TEST_F(StartPageViewTest, ADragUpTheLongSpeedDialCollapsesTheTitleBar) {
  Open();
  sdk_test::touchDown(0, CGPoint{160, 400});
  // The finger moves up by 100 points, so the content moves down: enough for both the travel of 20
  // and the phone's distance from the top.
  for (double y = 396; y >= 300; y -= 4) sdk_test::touchMove(0, CGPoint{160, y});
  EXPECT_THAT(root_->calls, ElementsAre("collapse"));
  EXPECT_GT(PageScrollView(1)->contentOffset().y, 20);
  sdk_test::touchUp(0, CGPoint{160, 300});
  sdk_test::finishAllAnimations();
}

TEST_F(StartPageViewTest, TheTabletsStripCoversThePagesScrolledUnderTheBar) {
  OpenTablet();
  const sdk::ImageView& strip = *view_->pageCutView();
  const double pagerTop = view_->scrollView()->frame().origin.y;
  // At rest on Speed Dial at its top: no strip.
  view_->updatePageCutShadows(false);
  EXPECT_EQ(strip.alpha(), 0);
  // Scrolled below its content: the whole width, faded in.
  PageScrollView(1)->setContentOffset(CGPoint{0, 100});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(strip.alpha(), 1);
  EXPECT_EQ(strip.frame().origin.x, 0);
  EXPECT_EQ(strip.frame().origin.y, pagerTop);
  EXPECT_EQ(strip.frame().size.width, 768);
  // Half-way between the scrolled history page and Speed Dial at its top: the left half.
  PageScrollView(1)->setContentOffset(CGPoint{0, 0});
  PageScrollView(0)->setContentOffset(CGPoint{0, 100});
  // At half a page of 768 the history page fills the screen from 0 to 384 and Speed Dial the rest,
  // so the strip's place shows which page it belongs to.
  view_->scrollView()->setContentOffset(CGPoint{384, 0});
  view_->updatePageCutShadows(false);
  EXPECT_EQ(strip.alpha(), 1);
  EXPECT_EQ(strip.frame().origin.x, 0);
  EXPECT_EQ(strip.frame().size.width, 384);
  // Half-way with only Speed Dial scrolled: the right half.
  PageScrollView(0)->setContentOffset(CGPoint{0, 0});
  PageScrollView(1)->setContentOffset(CGPoint{0, 100});
  view_->updatePageCutShadows(false);
  EXPECT_EQ(strip.frame().origin.x, 384);
  EXPECT_EQ(strip.frame().size.width, 384);
}

TEST_F(StartPageViewTest, ScrollToTopTakesTheActivePageToItsTop) {
  Open();
  PageScrollView(1)->setContentInset(sdk::EdgeInsets{64, 0, 0, 0});
  PageScrollView(1)->setContentOffset(CGPoint{0, 500});
  view_->scrollToTop();
  sdk_test::finishAllAnimations();
  // With a top inset of 64 the page's top is at -64; stopping at 0 would leave the first 64 points
  // of content under the bars.
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, -64);
}

// --- Lock, highlight, captures and the mask ---

TEST_F(StartPageViewTest, LockingDimsLightsTheHighlightAndBlocksTouches) {
  Open();
  // The item's frame is in the page's coordinates. The snapshot below is expected at the same
  // numbers in the start page's, because Speed Dial is on screen and the phone's pager begins at
  // the view's top.
  auto item = std::make_shared<sdk::View>(sdk::CGRectMake(40, 200, 80, 80));
  item->setBackgroundColor(sdk::Color::redColor());
  PageScrollView(1)->addSubview(item);
  view_->setHighlightView(item);
  // A copy of the pointer, so that the snapshot can still be asked for its superview after the
  // start page has dropped it.
  std::shared_ptr<sdk::View> snapshot = view_->highlightCapture();
  ASSERT_NE(snapshot, nullptr);
  EXPECT_TRUE(snapshot->isHidden()) << "hidden until locked";
  // The snapshot has to be the topmost subview: under the lockout it would be dimmed along with
  // everything else.
  EXPECT_EQ(view_->subviews().back(), snapshot);
  EXPECT_EQ(snapshot->frame(), sdk::CGRectMake(40, 200, 80, 80));

  view_->setLocked(true);
  EXPECT_FALSE(view_->lockout()->isHidden());
  EXPECT_FLOAT_EQ(view_->lockout()->backgroundColor()->alpha(), 0.2f);
  EXPECT_FALSE(snapshot->isHidden());
  EXPECT_FALSE(view_->isUserInteractionEnabled());
  // A finger on the page moves nothing.
  sdk_test::touchDown(0, CGPoint{160, 400});
  for (double y = 396; y >= 300; y -= 4) sdk_test::touchMove(0, CGPoint{160, y});
  sdk_test::touchUp(0, CGPoint{160, 300});
  EXPECT_EQ(PageScrollView(1)->contentOffset().y, 0);
  // Twice changes nothing.
  view_->setLocked(true);
  EXPECT_EQ(view_->highlightCapture(), snapshot);
  EXPECT_FALSE(snapshot->isHidden());

  view_->setLocked(false);
  EXPECT_TRUE(view_->lockout()->isHidden());
  EXPECT_TRUE(snapshot->isHidden());
  EXPECT_TRUE(view_->isUserInteractionEnabled());
  view_->setHighlightView(nullptr);
  EXPECT_EQ(view_->highlightCapture(), nullptr);
  EXPECT_EQ(snapshot->superview(), nullptr);
}

TEST_F(StartPageViewTest, OnTheTabletTheHighlightIsCutBelowThePagersTop) {
  OpenTablet();
  const double pagerTop = view_->scrollView()->frame().origin.y;
  // An icon half under the bar: its top 20 points above the pager's.
  auto item = std::make_shared<sdk::View>(sdk::CGRectMake(100, -20, 80, 60));
  PageScrollView(1)->addSubview(item);
  view_->setHighlightView(item);
  // A reference to the start page's own member, so the checks after the second placing look at
  // whatever capture is current then.
  const std::shared_ptr<sdk::View>& container = view_->highlightCapture();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->frame(), sdk::CGRectMake(100, pagerTop + 1, 80, 39));
  EXPECT_EQ(container->bounds().origin.y, 21) << "the snapshot stays exactly over the icon";
  EXPECT_TRUE(container->clipsToBounds());
  // Wholly below the pager's top: uncut.
  item->setFrame(sdk::CGRectMake(100, 40, 80, 60));
  // The item's new frame is applied through this call. All of it now lies under the line, so the
  // container gets the full 60 points and its bounds go back to 0.
  view_->updateHighlightCaptureFrame();
  EXPECT_EQ(container->frame(), sdk::CGRectMake(100, pagerTop + 40, 80, 60));
  EXPECT_EQ(container->bounds().origin.y, 0);
}

TEST_F(StartPageViewTest, AfterARotationTheHighlightIsDroppedOrFadesBack) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hidden" : "shown");
    Open();
    auto item = std::make_shared<sdk::View>(sdk::CGRectMake(40, 200, 80, 80));
    PageScrollView(1)->addSubview(item);
    view_->setHighlightView(item);
    view_->setLocked(true);
    Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
    ASSERT_NE(view_->highlightCapture(), nullptr);
    EXPECT_EQ(view_->highlightCapture()->alpha(), 0);
    // Stands for the page laying its items out anew in the turn: the snapshot has to come back at
    // the new place and not at the one it was taken from.
    item->setFrame(sdk::CGRectMake(60, 120, 80, 80));
    item->setHidden(hide);
    Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value());
    if (hide) {
      EXPECT_EQ(view_->highlightView(), nullptr);
      EXPECT_EQ(view_->highlightCapture(), nullptr);
    } else {
      // Part of the way through the fade only the presentation layer shows the value in between;
      // the view's own alpha is already at its final value while an animation runs.
      sdk_test::advance(0.1);
      EXPECT_GT(view_->highlightCapture()->layer()->presentationLayer()->opacity(), 0);
      EXPECT_LT(view_->highlightCapture()->layer()->presentationLayer()->opacity(), 1);
      sdk_test::finishAllAnimations();
      EXPECT_EQ(view_->highlightCapture()->alpha(), 1);
      EXPECT_EQ(view_->highlightCapture()->frame(), sdk::CGRectMake(60, 120, 80, 80));
    }
    TearDown();
  }
}

TEST_F(StartPageViewTest, CapturesLeaveOutTheBarsAndKeepACentredBackground) {
  Open();
  view_->setContentInset(sdk::EdgeInsets{64, 0, 44, 0});
  // The height is 568 less the insets of 64 and 44, which leaves 460.
  EXPECT_EQ(zarvo::captureRect(*view_), sdk::CGRectMake(0, 64, 320, 460));

  sdk::ImageView& background = *view_->background();
  background.setContentMode(sdk::ViewContentMode::Center);
  const sdk::CGRect screenFrame = view_->frame();
  const sdk::CGRect backgroundFrame = background.frame();
  std::vector<double> centres;
  // The other height exists only while the capture is being made, so the background is observed in
  // flight. Changes at the ordinary height, such as the frame being put back, are left out.
  background.addObserver(this, "frame", [&] {
    if (view_->frame().size.height != screenFrame.size.height) centres.push_back(background.center().y);
  });
  // At its own frame nothing moves.
  zarvo::captureImage(*view_, zarvo::captureRect(*view_), screenFrame, 1, nullptr);
  EXPECT_TRUE(centres.empty());
  EXPECT_EQ(background.frame(), backgroundFrame);
  // 100 points taller: the picture keeps its distance from the top.
  sdk::CGRect taller = screenFrame;
  taller.size.height += 100;
  EXPECT_NE(zarvo::captureImage(*view_, zarvo::captureRect(*view_), taller, 1, nullptr), nullptr);
  ASSERT_FALSE(centres.empty());
  // The view is 100 points taller during the capture, so centring the picture again would have
  // moved it 50 points down. The last recorded centre counts, since earlier ones may be steps on
  // the way.
  EXPECT_EQ(centres.back(), backgroundFrame.origin.y + backgroundFrame.size.height / 2);
  EXPECT_EQ(background.frame(), backgroundFrame);
  EXPECT_EQ(view_->frame(), screenFrame);
  // The observer refers to local variables and must go before they do.
  background.removeObserver(this, "frame");
}

TEST_F(StartPageViewTest, TheMaskHidesThePagesAboveTheLine) {
  Open();
  view_->maskHeight(64);
  auto* mask = dynamic_cast<sdk::CAShapeLayer*>(view_->scrollView()->layer()->mask().get());
  ASSERT_NE(mask, nullptr);
  ASSERT_NE(mask->path(), nullptr);
  // In the pager's coordinates, which are scrolled to Speed Dial.
  EXPECT_EQ(mask->path()->boundingBox(), sdk::CGRectMake(320, 64, 320, 504));
  // The strip fades in after maskHeight, so its alpha is final only once the animations are over;
  // unmask is checked without waiting.
  sdk_test::finishAllAnimations();
  EXPECT_EQ(view_->pageCutView()->frame().origin.y, 64);
  EXPECT_EQ(view_->pageCutView()->alpha(), 1);
  view_->unmask();
  EXPECT_EQ(view_->scrollView()->layer()->mask(), nullptr);
  EXPECT_EQ(view_->pageCutView()->alpha(), 0) << "at once";
}

// A tab's entry loaded before the start page has its size (a restored tab at launch) still
// names the page that comes on screen: with no width the pager's offset is 0 for every
// page, and was taken for the first.
TEST_F(StartPageViewTest, AnEntryLoadedBeforeTheFirstLayoutShowsItsPage) {
  scene_ = std::make_unique<sdk_test::TestScene>(sdk::LaunchOptions{});
  root_ = std::make_shared<FakeRoot>();
  const sdk::CGRect bounds = scene_->window()->bounds();
  for (int page : {StartPageView::kSpeedDialPage, StartPageView::kNewsPage, StartPageView::kHistoryPage}) {
    // The zero frame stands for a start page without a size. Open cannot be used, since it gives
    // the view the window's bounds from the beginning.
    view_ = StartPageView::make(sdk::CGRectZero);
    view_->setRoot(root_);
    view_->setPages(std::make_shared<TestHistoryPage>(bounds), std::make_shared<SpeedDialPageDouble>(bounds),
                    std::make_shared<TestStartPage>(bounds, "IDS_NUVEX_HEADING", "skin/startpage/nuvex"));
    auto point = std::dynamic_pointer_cast<StartPagePoint>(view_->allocHistoryPoint());
    point->initWithTitle("", zarvo::urlWithStartPage(page));
    ASSERT_TRUE(view_->loadPoint(point));
    EXPECT_EQ(view_->activePage(), page);
    // The page chosen has to be turned into an offset now that there is a width: 320 for Speed
    // Dial, 640 for the news. For the history page the offset is 0 either way, so the first two
    // rows carry the proof.
    view_->setFrame(bounds);
    scene_->window()->addSubview(view_);
    zarvo::layoutNow(*view_);
    sdk_test::runUntilIdle();
    EXPECT_EQ(view_->activePage(), page);
    EXPECT_EQ(PagerX(), bounds.size.width * page);
    view_->savePoint(point, zarvo::kHistorySaveDeactivate);
    EXPECT_EQ(point->page(), page) << "saved again as it came";
    // The scene is shared by all rounds, so the view must leave the window before the next one is
    // made.
    view_->removeFromSuperview();
  }
}

// A scroll of the pager that ends before the first layout (no width yet) says nothing of
// the page on screen, whatever the offset: the page chosen stays, with its place in the row
// and no notice of a change, and the first layout shows it.
TEST_F(StartPageViewTest, AScrollBeforeTheFirstLayoutKeepsThePageChosen) {
  scene_ = std::make_unique<sdk_test::TestScene>(sdk::LaunchOptions{});
  root_ = std::make_shared<FakeRoot>();
  const sdk::CGRect bounds = scene_->window()->bounds();
  const struct {
    int page;
    // The offset is chosen to disagree with the page: 0 would suggest the first page, and 320 is
    // Speed Dial's offset at the phone's width, set while the history page is chosen.
    double offset;
  } rows[] = {{StartPageView::kSpeedDialPage, 0}, {StartPageView::kNewsPage, 0}, {StartPageView::kHistoryPage, 320}};
  for (const auto& row : rows) {
    SCOPED_TRACE("page " + std::to_string(row.page) + ", offset " + std::to_string(row.offset));
    view_ = StartPageView::make(sdk::CGRectZero);
    view_->setRoot(root_);
    view_->setPages(std::make_shared<TestHistoryPage>(bounds), std::make_shared<SpeedDialPageDouble>(bounds),
                    std::make_shared<TestStartPage>(bounds, "IDS_NUVEX_HEADING", "skin/startpage/nuvex"));
    auto point = std::dynamic_pointer_cast<StartPagePoint>(view_->allocHistoryPoint());
    point->initWithTitle("", zarvo::urlWithStartPage(row.page));
    ASSERT_TRUE(view_->loadPoint(point));
    ASSERT_EQ(view_->activePage(), row.page);
    // Loading the point may itself post a change; only what the scroll causes is of interest.
    posted.clear();

    view_->scrollView()->setContentOffset(sdk::CGPointMake(row.offset, 0));
    // The delegate is called directly because the offset was set without an animation, which would
    // not end by itself.
    view_->scrollViewDidEndScrollingAnimation(view_->scrollView().get());
    EXPECT_EQ(view_->activePage(), row.page);
    if (view_->buttons()) {
      EXPECT_EQ(view_->buttons()->position(), float(row.page));
    }
    // Accepts any number of stops, none included, but nothing that names a page.
    EXPECT_THAT(Names(), testing::Each(testing::Eq("stop"))) << "no page may change or changed";

    view_->setFrame(bounds);
    scene_->window()->addSubview(view_);
    zarvo::layoutNow(*view_);
    sdk_test::runUntilIdle();
    EXPECT_EQ(view_->activePage(), row.page);
    EXPECT_EQ(PagerX(), bounds.size.width * row.page);
    view_->removeFromSuperview();
  }
}
