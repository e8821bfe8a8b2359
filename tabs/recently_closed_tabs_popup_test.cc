// The recently closed tabs popup: its rows in each style, its looks, the placeholder and
// the choice handed back to the caller.
#include "tabs/recently_closed_tabs_popup.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/uikit/color.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/popups/testing/popup_root.h"

namespace {

using sdk::CGRectMake;
using tabs_testing::RecordingContentHost;

// A missing colour matches nothing, not even another missing one, so a label whose colour was
// never set fails the check instead of passing by accident.
bool SameColor(const std::shared_ptr<sdk::Color>& a, const std::shared_ptr<sdk::Color>& b) {
  return a && b && a->isEqual(*b);
}

// Gives each test a key event window with a phone-sized root view for popups, an empty closed
// list, and the states that were put into it.
class RecentlyClosedTabsPopupTest : public ::testing::Test {
 protected:
  RecentlyClosedTabsPopupTest() {
    window_ = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
    // The window becomes the shared instance before the popup root is made and before a test opens
    // a popup; the destructor takes the instance away again.
    EventWindow::setInstance(window_);
    window_->makeKeyAndVisible();
    root_ = std::make_unique<zarvo_test::ScopedPopupRoot>(CGRectMake(0, 0, 320, 568));
    window_->addSubview((*root_).view());
  }
  ~RecentlyClosedTabsPopupTest() override {
    // Animations still running are finished while the root view and the window exist, since a test
    // may end with a popup open or closing.
    sdk_test::finishAllAnimations();
    root_.reset();
    window_->setHidden(true);
    EventWindow::setInstance(nullptr);
  }

  // Closes `count` web tabs titled "page 0", "page 1"... into the list, oldest first.
  void closeTabs(int count) {
    for (int i = 0; i < count; ++i) {
      auto host = std::make_shared<RecordingContentHost>(false, false);
      // Loading an address makes the tab a web page. A start page would be shut down by addState
      // and would never reach the list.
      host->loadURL(sdk::URL::URLWithString("http://example.com/" + std::to_string(i)), 10);
      host->pageTitle = "page " + std::to_string(i);
      // The test keeps its own pointer to each state, so states_[i] is the tab titled "page i"
      // whatever the list later drops.
      states_.push_back(std::make_shared<TabState>(std::make_shared<Tab>(sdk::CGRectZero, host), i, true));
      list_.addState(states_.back());
    }
  }

  // Reads the titles in item order, the top row first.
  static std::vector<std::string> titles(const RecentlyClosedTabsPopup& popup) {
    std::vector<std::string> out;
    for (const auto& item : popup.items()) out.push_back(item->title());
    return out;
  }

  // Declared first, the scene is made before the window and the popup root and destroyed after
  // them.
  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> root_;
  RecentlyClosedTabs list_;
  std::vector<std::shared_ptr<TabState>> states_;
};

TEST_F(RecentlyClosedTabsPopupTest, TheTwoStylesLookAsTheirDevicesWant) {
  closeTabs(3);
  struct Case {
    const char* name;
    std::shared_ptr<RecentlyClosedTabsPopupStyle> style;
    unsigned maxRows;
    bool rounded, dark;
    sdk::EdgeInsets screenInset;
    std::shared_ptr<sdk::Color> text;
  };
  // The expected looks are spelled out here instead of being read from the styles, so a changed
  // constructor argument in either style shows up as a failure.
  const Case cases[] = {
      {"phone", std::make_shared<RecentlyClosedTabsPopupStyle_iPhone>(), 5, false, true, sdk::EdgeInsetsZero,
       sdk::Color::whiteColor()},
      {"tablet", std::make_shared<RecentlyClosedTabsPopupStyle_iPad>(), 10, true, false,
       zarvo::PopupView::defaultScreenInset(), sdk::Color::blackColor()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null action is enough here, because no row is chosen.
    auto popup = RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(list_, nullptr, *c.style);
    // Both shipped styles put the most recently closed tab first.
    EXPECT_EQ(titles(*popup), (std::vector<std::string>{"page 2", "page 1", "page 0"}));
    EXPECT_EQ(popup->maxVisibleItems(), c.maxRows);
    EXPECT_EQ(popup->minVisibleItems(), 1u);
    EXPECT_EQ(popup->roundedCorners(), c.rounded);
    EXPECT_EQ(popup->screenInset(), c.screenInset);
    EXPECT_EQ(popup->glass()->isDark(), c.dark);
    // The expected text is the key itself: the test counts on the lookup giving back a key for
    // which it has no text.
    EXPECT_EQ(popup->title(), "IDS_RECENTLY_CLOSED_TABS_TITLE");
    EXPECT_TRUE(SameColor(popup->titleLabel()->textColor(), c.text));
    for (const auto& item : popup->items()) EXPECT_TRUE(SameColor(item->textColor(), c.text));
    EXPECT_EQ(bool(popup->dimmingView()), c.dark);
    if (c.dark) {
      // The dimming layer lies right above the glass and follows the popup's size.
      const auto& subviews = popup->subviews();
      // Stops the test when there are fewer than two subviews, as the next lines index both.
      ASSERT_GE(subviews.size(), 2u);
      EXPECT_EQ(subviews[0], popup->glass());
      EXPECT_EQ(subviews[1], popup->dimmingView());
      EXPECT_TRUE(SameColor(popup->dimmingView()->backgroundColor(), sdk::Color::colorWithWhiteAlpha(0, 0.5)));
      for (const auto& item : popup->items()) EXPECT_TRUE(SameColor(item->separatorColor(), sdk::Color::blackColor()));
      // The dimming view got its frame when the popup was built. Opening can change the popup's
      // size, so the comparison afterwards shows that the flexible width and height carried the
      // layer along.
      popup->openPointingAtView(window_.get(), zarvo::kPopupArrowNone, zarvo::kPopupAlignCenter);
      EXPECT_TRUE(sdk::CGRectEqualToRect(popup->dimmingView()->frame(), popup->bounds()));
      popup->close();
    }
  }
}

TEST_F(RecentlyClosedTabsPopupTest, ThePhoneShowsFiveRowsAtATimeTheTabletTen) {
  // Ten is also the list's limit, so no state is pushed out and both styles get the full ten rows.
  closeTabs(10);
  for (auto [style, rows] : {std::pair<std::shared_ptr<RecentlyClosedTabsPopupStyle>, int>{
                                 std::make_shared<RecentlyClosedTabsPopupStyle_iPhone>(), 5},
                             {std::make_shared<RecentlyClosedTabsPopupStyle_iPad>(), 10}}) {
    auto popup = RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(list_, nullptr, *style);
    popup->openCentered();
    sdk_test::advance(0.5);
    // The style limits the rows in sight, not the rows made: the phone's popup holds ten items as
    // well, and the rest are reached by scrolling. At 44 points a row the visible part is about
    // 220 points for five rows and 440 for ten.
    EXPECT_EQ(popup->items().size(), 10u);
    // The rows' window less the title's one-point separator.
    EXPECT_NEAR(popup->scrollView()->bounds().size.height, 44 * rows, 1) << rows;
    EXPECT_GT(popup->scrollView()->contentSize().height, popup->scrollView()->bounds().size.height) << rows;
    popup->close();
    // The closing popup finishes before the next style's popup opens in the same root view.
    sdk_test::finishAllAnimations();
  }
}

TEST_F(RecentlyClosedTabsPopupTest, AnEmptyListShowsThePlaceholder) {
  closeTabs(2);
  list_.clear();  // as after the history was cleared
  auto popup =
      RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(list_, nullptr, RecentlyClosedTabsPopupStyle_iPhone());
  EXPECT_TRUE(popup->items().empty());
  // Stops the test when there is no placeholder, since the lines below dereference it.
  ASSERT_TRUE(popup->placeholderView());
  EXPECT_EQ(popup->placeholderView()->titleLabel()->text(), "IDS_RECENTLY_CLOSED_TABS_PLACEHOLDER_TITLE");
  EXPECT_EQ(popup->placeholderView()->subtitleLabel()->text(), "IDS_RECENTLY_CLOSED_TABS_PLACEHOLDER_SUBTITLE");
  popup->openCentered();
  EXPECT_TRUE(popup->isOpen()) << "an empty list still opens on its placeholder";
  EXPECT_FALSE(popup->placeholderView()->isHidden());
  // The minimum 330 points, within the phone's 320-point screen that the style leaves no
  // inset on.
  EXPECT_EQ(popup->bounds().size.width, 320);
  // The minimum height of 264 points fits into the 568-point root view, so unlike the width it is
  // not cut down.
  EXPECT_GE(popup->bounds().size.height, RecentlyClosedTabsPopup::kMinContentHeight);
}

TEST_F(RecentlyClosedTabsPopupTest, ATappedRowHandsItsStateBackAndARestoredStateIsGoneFromTheNextPopup) {
  closeTabs(3);
  std::vector<std::shared_ptr<TabState>> chosen;
  // Does a caller's part: it takes the state out of the list while the row's callback is still
  // running. The popup built its rows earlier and does not walk the list then, and the row's own
  // pointer keeps the state alive.
  auto restore = [&](const std::shared_ptr<TabState>& state) {
    chosen.push_back(state);
    list_.wasRestored(state);
  };
  auto popup =
      RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(list_, restore, RecentlyClosedTabsPopupStyle_iPhone());
  popup->openCentered();
  sdk_test::advance(0.5);
  // The rows run "page 2", "page 1", "page 0", so index 1 is the middle one and matches
  // states_[1].
  const auto& row = popup->items()[1];  // "page 1"
  // With a null target view the rectangle is converted to window coordinates, which the tap needs.
  const sdk::CGRect frame = row->convertRectToView(row->bounds(), nullptr);
  sdk_test::tap({sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], states_[1]);
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(popup->isOpen());
  // The shown popup kept its rows; the next one is built from the list as it is now.
  EXPECT_EQ(popup->items().size(), 3u);
  // The tablet style also puts the newest on top, so only the restored "page 1" is missing from
  // the expected titles.
  auto next = RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(list_, restore, RecentlyClosedTabsPopupStyle_iPad());
  EXPECT_EQ(titles(*next), (std::vector<std::string>{"page 2", "page 0"}));
}

}  // namespace
