// The tablet's tab strip inside Tabs: tab widths, shapes, titles, the fades, adding and
// closing, the tab limit, and taps on tabs and close buttons.
#include "tabs/strip/tab_strip.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "tabs/strip/strip_toggle_button.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/popups/testing/popup_root.h"

namespace {

using Points = std::vector<sdk::CGPoint>;

// Has to match TabStrip::kHeight, since the expected outlines reach down to it.
constexpr double kHeight = 38;
// Tabs keeps 9 points free at the right end while there are no private tabs; with the
// plus button this leaves the scroll view 59 points narrower than Tabs.
constexpr double kRightOfScrollView = 59;

// The idiom matters most: SetUp() installs the strips for Pad, and Tabs would not use them under
// another one.
sdk::LaunchOptions Tablet() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  options.screenSize = sdk::CGSizeMake(768, 1024);
  return options;
}

// Gives the corners in drawing order. Closing a subpath adds no corner and is skipped; a null path
// gives an empty list.
Points PointsOf(const sdk::CGPath* path) {
  Points points;
  if (!path) return points;
  for (const sdk::CGPathElement& element : path->elements())
    if (element.type == sdk::kCGPathElementMoveToPoint || element.type == sdk::kCGPathElementAddLineToPoint)
      points.push_back(element.points[0]);
  return points;
}

// Outlines are compared as text, so a failure prints readable corners. std::to_string keeps six
// decimals, which hides tiny rounding differences.
std::string Describe(const Points& points) {
  std::string text;
  for (const sdk::CGPoint& p : points) text += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return text;
}

// The tab drawn over all others in the scroll view.
const sdk::View* FrontTab(const sdk::View& scroll) {
  const sdk::View* front = nullptr;
  // Subviews are listed from back to front, so the last tab found is the topmost; null means the
  // scroll view holds no tab.
  for (const std::shared_ptr<sdk::View>& view : scroll.subviews())
    if (dynamic_cast<const StripTab*>(view.get())) front = view.get();
  return front;
}

// Each test gets a fresh scene, recording hosts and a Tabs made of strips. The helpers go through
// Tabs as the app does, and add() settles animations, so a test that wants to watch one has to
// start it itself.
class TabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    scene = std::make_unique<sdk_test::TestScene>(Tablet());
    hosts = tabs_testing::InstallRecordingHosts();
    // Installed before makeTabs(), because Tabs makes its containers from the kind in place when
    // the instance is created.
    Tabs::installContainerKind(sdk::UserInterfaceIdiom::Pad, TabStrip::containerKind());
    makeTabs();
  }
  void TearDown() override {
    // Pending completions run while the strips still exist; only then are the test's reference and
    // the shared instance dropped, and the tablet kind is replaced with an empty one.
    sdk_test::finishAllAnimations();
    tabs->removeFromSuperview();
    tabs.reset();
    Tabs::resetInstance();
    Tabs::installContainerKind(sdk::UserInterfaceIdiom::Pad, Tabs::ContainerKind{});
    scene.reset();
  }

  // A new Tabs with empty strips, in the window.
  void makeTabs() {
    // May be called again within a test: the old Tabs leaves the window, and resetting the
    // instance makes the next one start without tabs.
    if (tabs) tabs->removeFromSuperview();
    Tabs::resetInstance();
    tabs = Tabs::instance();
    setScrollWidth(700);
    scene->window()->addSubview(tabs);
  }
  // Sizes Tabs so that the normal strip's scroll view is `width` wide.
  void setScrollWidth(double width) {
    // A width of 700 makes Tabs 759 points wide. The layout is forced so that a test can read the
    // new bounds straight away.
    tabs->setFrame(sdk::CGRectMake(0, 100, width + kRightOfScrollView, kHeight));
    zarvo::layoutNow(*tabs);
  }
  // The casts hold because SetUp() installed a kind whose containers are TabStrips.
  TabStrip& normal() const { return static_cast<TabStrip&>(*tabs->normalTabs()); }
  TabStrip& incognito() const { return static_cast<TabStrip&>(*tabs->privateTabs()); }

  // A foreground tab titled `title`, its add animation finished.
  std::shared_ptr<StripTab> add(TabStrip& strip, const std::string& title = "") {
    // The host carries the strip's kind, and by it the tab ends up in the strip the caller named.
    auto host = std::make_shared<tabs_testing::RecordingContentHost>(strip.isIncognito(), false);
    host->pageTitle = title;
    auto tab = std::dynamic_pointer_cast<StripTab>(tabs->addNewTabWithBrowser(host, false));
    // From here on the tab is opaque, in front of the scroll view's other tabs and has its final
    // outline.
    sdk_test::finishAllAnimations();
    return tab;
  }
  // Titles count up from "0". Each tab is added in the foreground, so the last one holds it
  // afterwards.
  std::vector<std::shared_ptr<StripTab>> addTabs(TabStrip& strip, int n) {
    std::vector<std::shared_ptr<StripTab>> made;
    for (int i = 0; i < n; ++i) made.push_back(add(strip, std::to_string(i)));
    return made;
  }
  // A point of the tab in screen coordinates.
  sdk::CGPoint onScreen(const sdk::View& view, sdk::CGPoint point) const {
    return view.convertPointToView(point, scene->window());
  }

  std::unique_ptr<sdk_test::TestScene> scene;
  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<Tabs> tabs;
};

TEST_F(TabStripTest, TabsMakesStripsAndTheStripToggleOnTheTablet) {
  EXPECT_STREQ(tabs->normalTabs()->className(), "TabStrip");
  EXPECT_STREQ(tabs->privateTabs()->className(), "TabStrip");
  EXPECT_EQ(normal().accessibilityIdentifier(), "tab_strip");
  EXPECT_EQ(incognito().accessibilityIdentifier(), "tab_strip_private");
  EXPECT_STREQ(tabs->toggleButton()->className(), "StripToggleButton");
  std::shared_ptr<StripTab> tab = add(normal(), "A");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->superview(), normal().scrollView().get());
}

TEST_F(TabStripTest, EveryTabTakesAShareOfTheRoomWithinItsBounds) {
  // Four tabs divide evenly, 970 / 4 + 20 = 262.5, and need no rounding. Twenty tabs in 700 points
  // would get 670 / 20 + 20 = 53.5 and are raised to 150.
  struct Case {
    double scrollWidth;
    int tabs;
    double width;
  } cases[] = {
      {1000, 0, 350},                    // no tab
      {1000, 1, 350},                    // 990 would be too wide
      {1000, 3, 343.5},                  // 970 / 3 + 20, to the half pixel
      {1000, 4, 262.5}, {700, 20, 150},  // 53.5 would be too narrow
  };
  for (const Case& c : cases) {
    // Each case starts from empty strips, or the tabs of the case before would be counted in.
    makeTabs();
    setScrollWidth(c.scrollWidth);
    // Checks the 59 points assumed by setScrollWidth() before widths are judged by them.
    ASSERT_DOUBLE_EQ(normal().scrollView()->bounds().size.width, c.scrollWidth);
    addTabs(normal(), c.tabs);
    EXPECT_DOUBLE_EQ(normal().tabWidth(), c.width) << c.tabs << " tabs in " << c.scrollWidth;
    const double content = normal().scrollView()->contentSize().width;
    if (c.tabs > 0) {
      // 20 tabs need 130 * 20 + 30 = 2630 points, 4 tabs exactly 1000, and 3 tabs 1000.5 because
      // their width was rounded up.
      EXPECT_DOUBLE_EQ(content, (c.width - 20) * c.tabs + 30);
      std::shared_ptr<Tab> last = normal().tabs().back();
      // With 4 tabs the last starts at 10 + 3 * 242.5 = 737.5.
      EXPECT_DOUBLE_EQ(last->frame().origin.x, 10 + (c.tabs - 1) * (c.width - 20));
      EXPECT_DOUBLE_EQ(last->frame().size.width, c.width + 1) << "neighbours overlap by 21 points";
    }
    // Widths rounded to the half point may leave less than a point to scroll.
    EXPECT_EQ(content > c.scrollWidth + 1, c.tabs == 20) << "only the 20 tabs scroll";
  }
}

TEST_F(TabStripTest, TheCornersBesideTheForegroundTabArePulledIn) {
  setScrollWidth(1000);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 4);
  normal().setForegroundTab(made[2]);
  // The bounds are a point wider than the shared width: 263.5 for 4 tabs in 1000 points. A
  // pulled-in bottom corner is then at 243.5, while the top one is at 253.5.
  const double w = made[0]->bounds().size.width;
  const double h = kHeight;
  // Corners run from the top left down, along the bottom and up to the top right. Tabs 0 and 1
  // lose the right bottom corner, tab 3 the left one, and tab 2 in front keeps both.
  const Points expected[] = {
      {{10, 0}, {0, h}, {w - 20, h}, {w - 10, 0}},  // left of the foreground tab
      {{10, 0}, {0, h}, {w - 20, h}, {w - 10, 0}},
      {{10, 0}, {0, h}, {w, h}, {w - 10, 0}},  // the whole trapezoid
      {{10, 0}, {20, h}, {w, h}, {w - 10, 0}},
  };
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(Describe(PointsOf(made[i]->shapeLayer().path().get())), Describe(expected[i])) << "tab " << i;
    EXPECT_EQ(made[i]->layer()->animationForKey(StripTab::kPathAnimationKey), nullptr)
        << "a new foreground tab reshapes at once";
  }
  EXPECT_EQ(made[2]->shapeLayer().fillColor(), nullptr);
  // Compares pointers, so inactiveNormalColor() has to hand out the same colour object each time.
  EXPECT_EQ(made[0]->shapeLayer().fillColor(), StripTab::inactiveNormalColor());
  EXPECT_DOUBLE_EQ(made[2]->closeButton()->alpha(), 1.0);
  EXPECT_DOUBLE_EQ(made[0]->closeButton()->alpha(), 0.5);
  EXPECT_EQ(made[2]->titleLabel()->font()->fontName(), "OpenSans-Semibold");
  EXPECT_EQ(made[0]->titleLabel()->font()->fontName(), "OpenSans");
}

TEST_F(TabStripTest, ANewFrameReshapesTheTabWhenItsAnimationEnds) {
  setScrollWidth(1000);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 2);
  // Two tabs would get 505 points each and are held to 350, so this outline is 351 wide.
  const Points before = PointsOf(made[0]->shapeLayer().path().get());
  // A third tab makes the others narrower.
  add(normal(), "2");
  // add() finished every animation: start another change and watch it.
  setScrollWidth(600);
  StripTab& tab = *made[0];
  // The tab already had a path, so its new frame starts an animation instead of setting the
  // outline at once.
  ASSERT_NE(tab.layer()->animationForKey(StripTab::kPathAnimationKey), nullptr);
  // Read before any time passes; the layer still has the outline for the old width.
  const Points during = PointsOf(tab.shapeLayer().path().get());
  // A little more than the 0.2 s, so that the animation's end, which sets the path, has been
  // handled.
  sdk_test::advance(StripTab::kShapeDuration + 0.05);
  const double w = tab.bounds().size.width;
  // 570 / 3 + 20 is 210, plus the extra point 211.
  EXPECT_DOUBLE_EQ(w, (600 - 30) / 3.0 + 20 + 1);
  EXPECT_NE(Describe(during), Describe(PointsOf(tab.shapeLayer().path().get()))) << "the path changes at the end";
  // The tab added last is in front, to the right of this one, so the right bottom corner is at 191
  // and the top one at 201.
  EXPECT_EQ(Describe(PointsOf(tab.shapeLayer().path().get())),
            Describe({{10, 0}, {0, kHeight}, {w - 20, kHeight}, {w - 10, 0}}));
  EXPECT_EQ(tab.layer()->animationForKey(StripTab::kPathAnimationKey), nullptr) << "the finished animation goes";
  EXPECT_NE(Describe(before), Describe(PointsOf(tab.shapeLayer().path().get())));
}

TEST_F(TabStripTest, ALongTitleFadesBeforeTheCloseButtonAndAShortOneIsCentred) {
  setScrollWidth(1000);
  std::shared_ptr<StripTab> shortTitle = add(normal(), "Go");
  std::shared_ptr<StripTab> longTitle =
      add(normal(), "A page title far too long to fit into a tab of the strip beside its close button");
  // The label and the close button get their frames in the tab's layout, so it is forced before
  // they are read.
  for (const auto& tab : {shortTitle, longTitle}) zarvo::layoutNow(*tab);

  const sdk::CGRect box = shortTitle->bounds();
  const sdk::CGRect label = shortTitle->titleLabel()->frame();
  EXPECT_GT(label.size.width, 0);
  // Centred on the whole tab, not on the room left of the close button.
  EXPECT_DOUBLE_EQ(sdk::CGRectGetMidX(label), box.size.width / 2);
  EXPECT_EQ(shortTitle->titleLabel()->layer()->mask(), nullptr);

  const sdk::CGRect closeFrame = longTitle->closeButton()->frame();
  EXPECT_DOUBLE_EQ(closeFrame.origin.x, longTitle->bounds().size.width - 50);
  const sdk::CGRect longLabel = longTitle->titleLabel()->frame();
  EXPECT_DOUBLE_EQ(longLabel.origin.x, 20);
  EXPECT_DOUBLE_EQ(longLabel.size.width, longTitle->bounds().size.width - 40);
  const sdk::LabelLayout laid = longTitle->titleLabel()->layoutInRect(longTitle->titleLabel()->bounds());
  ASSERT_EQ(laid.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(laid.lines[0].x, 0) << "the title's beginning shows";
  auto fade = std::dynamic_pointer_cast<sdk::CAGradientLayer>(longTitle->titleLabel()->layer()->mask());
  ASSERT_NE(fade, nullptr) << "no ellipsis: the title fades";
  // For a tab 351 wide the close button starts at 301, so room is 271 and the label is 311 wide.
  // The fade runs from 261 to 281 within the label, which is 281 to 301 in the tab: it ends right
  // at the button.
  const double room = closeFrame.origin.x - 30;
  ASSERT_EQ(fade->locations().size(), 2u);
  EXPECT_DOUBLE_EQ(fade->locations()[0], (room - 10) / longLabel.size.width);
  EXPECT_DOUBLE_EQ(fade->locations()[1], (room + 10) / longLabel.size.width);
  ASSERT_EQ(fade->colors().size(), 2u);
  // Only a mask's opacity counts: under black the title shows in full, under the clear colour it
  // is gone.
  EXPECT_TRUE(fade->colors()[0]->isEqual(*sdk::Color::blackColor()));
  EXPECT_TRUE(fade->colors()[1]->isEqual(*sdk::Color::clearColor()));
  // Both points are at half height, so the title fades from left to right.
  EXPECT_EQ(fade->startPoint(), sdk::CGPointMake(0, 0.5));
  EXPECT_EQ(fade->endPoint(), sdk::CGPointMake(1, 0.5));
}

TEST_F(TabStripTest, TheFadesMeetTheOuterTabsAndFollowScrolling) {
  setScrollWidth(700);
  const double W = normal().bounds().size.width;
  EXPECT_EQ(normal().gradient1()->frame(), normal().bounds()) << "without tabs the fades cover the strip";
  addTabs(normal(), 2);
  const double w = normal().tabWidth();
  // The fade's right edge is at 20, where the first tab's slanted side begins at the top: the tab
  // starts at 10 and its side is 10 wide.
  EXPECT_EQ(normal().gradient1()->frame(), sdk::CGRectMake(10 - W + 10, 0, W, kHeight));
  // Two tabs are 350 wide, so the last ends at 10 + 330 + 351 = 691 and the fade starts at 681,
  // still short of the limit at the plus button.
  EXPECT_EQ(normal().gradient2()->frame(), sdk::CGRectMake(10 + (w - 20) + w + 1 - 10, 0, W, kHeight));
  auto mask = std::dynamic_pointer_cast<sdk::CAShapeLayer>(normal().gradient1()->layer()->mask());
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(Describe(PointsOf(mask->path().get())), Describe({{0, 0}, {W, 0}, {W - 10, kHeight}, {0, kHeight}}));
  mask = std::dynamic_pointer_cast<sdk::CAShapeLayer>(normal().gradient2()->layer()->mask());
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(Describe(PointsOf(mask->path().get())), Describe({{0, 0}, {W, 0}, {W, kHeight}, {10, kHeight}}));

  // Many tabs: the right fade stops at the plus button, the left one moves with the tabs.
  addTabs(normal(), 10);
  // Twelve tabs need 130 * 12 + 30 = 1590 points. Even scrolled to the end, the last tab's extra
  // point goes past 700, so the limit decides and the fade starts at 690.
  const double limit = 700;
  EXPECT_DOUBLE_EQ(normal().gradient2()->frame().origin.x, limit - 10);
  normal().scrollView()->setContentOffset(sdk::CGPointMake(100, 0));
  sdk_test::runUntilIdle();
  // The first tab has moved from 10 to -90, and the left fade follows by the same 100 points.
  EXPECT_DOUBLE_EQ(normal().gradient1()->frame().origin.x, 10 - 100 - W + 10);
}

TEST_F(TabStripTest, ClosingTheLastTabRefillsOnlyTheNormalStrip) {
  std::shared_ptr<StripTab> only = add(normal(), "A");
  tabs->closeTab(only);
  sdk_test::finishAllAnimations();
  ASSERT_EQ(normal().tabs().size(), 1u);
  EXPECT_NE(normal().tabs()[0], only) << "a new tab takes the last one's place";
  EXPECT_EQ(only->superview(), nullptr);
  EXPECT_EQ(normal().tabs()[0]->superview(), normal().scrollView().get());

  std::shared_ptr<StripTab> privateTab = add(incognito(), "P");
  // Adding the private tab in front made its strip clear the foreground of the normal one.
  EXPECT_EQ(normal().foregroundTab(), nullptr) << "only one strip has a foreground tab";
  tabs->closeTab(privateTab);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(incognito().tabs().empty());
  EXPECT_EQ(privateTab->superview(), nullptr);
  EXPECT_FALSE(normal().isHidden()) << "the normal strip comes back";
}

TEST_F(TabStripTest, ThePlusButtonAddsUntilNinetyNineTabsInAll) {
  TabStrip& strip = normal();
  ASSERT_TRUE(strip.plusButton()->isEnabled());
  sdk_test::tap(onScreen(*strip.plusButton(), zarvo::boundsCenter(*strip.plusButton())));
  sdk_test::finishAllAnimations();
  ASSERT_EQ(strip.tabs().size(), 1u);
  EXPECT_EQ(strip.foregroundTab(), strip.tabs()[0]);
  // The recorded calls show that plusButtonTapped() ran once; tabs added through the host do not
  // pass through it.
  EXPECT_EQ(hosts.rootView->callsStartingWith("forceEndTitleBarEditing").size(), 1u)
      << "a new tab ends the title bar's editing";

  // 1 + 96 + 1 makes 98, one below the limit. The count covers both strips, so each button reacts
  // to tabs added in the other.
  addTabs(strip, 96);
  addTabs(incognito(), 1);
  ASSERT_EQ(tabs->tabs().size(), 98u);
  EXPECT_TRUE(strip.plusButton()->isEnabled());
  EXPECT_TRUE(incognito().plusButton()->isEnabled());
  std::shared_ptr<StripTab> last = add(incognito(), "99");
  EXPECT_FALSE(strip.plusButton()->isEnabled()) << "99 tabs in both strips together";
  EXPECT_FALSE(incognito().plusButton()->isEnabled());
  tabs->closeTab(last);
  sdk_test::finishAllAnimations();
  // Closing brings the count back to 98, and the same notification enables both buttons again.
  EXPECT_TRUE(strip.plusButton()->isEnabled());
  EXPECT_TRUE(incognito().plusButton()->isEnabled());
}

TEST_F(TabStripTest, ATapInAnOverlapPicksTheTabDrawnOnTop) {
  setScrollWidth(1000);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 4);
  const double w = made[1]->bounds().size.width;
  // Between tabs 1 and 2, right of tab 1's close button and above both bottoms.
  const sdk::CGPoint overlap = onScreen(*made[1], sdk::CGPointMake(w - 5, kHeight / 2));
  ASSERT_TRUE(made[2]->pointInside(made[2]->convertPointFromView(overlap, scene->window()), nullptr));
  // From foreground 0 the search visits 0, then 1, and stops there. From 3 it finds nothing at 3
  // or to its right, then turns left and meets 2 before 1.
  struct Case {
    size_t foreground;
    size_t picked;
  } cases[] = {
      {0, 1},  // right of the foreground tab the left neighbour lies on top
      {3, 2},  // left of it the right neighbour does
      {1, 1},  // the foreground tab lies over both its neighbours
      {2, 2},
  };
  for (const Case& c : cases) {
    normal().setForegroundTab(made[c.foreground]);
    sdk_test::tap(overlap);
    sdk_test::runUntilIdle();
    EXPECT_EQ(normal().foregroundTab(), made[c.picked]) << "foreground " << c.foreground;
  }
}

TEST_F(TabStripTest, ATapOnACloseButtonClosesWithoutPickingATab) {
  setScrollWidth(1000);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 3);
  normal().setForegroundTab(made[2]);
  StripTab& first = *made[0];
  // Places the close button, whose position the touch below is worked out from.
  zarvo::layoutNow(first);
  // The close button's right end lies under the next tab, which is drawn over it.
  const sdk::CGPoint close = onScreen(*first.closeButton(), sdk::CGPointMake(35, kHeight / 2));
  ASSERT_TRUE(made[1]->pointInside(made[1]->convertPointFromView(close, scene->window()), nullptr));
  EXPECT_EQ(scene->window()->hitTest(close, nullptr), first.closeButton().get())
      << "the close button wins over the tabs above it";
  sdk_test::tap(close);
  sdk_test::finishAllAnimations();
  // The tap recognizer refuses touches on buttons, so the foreground tab is still the one chosen
  // above.
  EXPECT_EQ(normal().foregroundTab(), made[2]);
  ASSERT_EQ(normal().tabs().size(), 2u);
  EXPECT_EQ(normal().tabs()[0], made[1]);

  normal().setHidden(true);
  EXPECT_EQ(normal().hitTest(sdk::CGPointMake(100, 10), nullptr), nullptr) << "a hidden strip takes no touch";
}

TEST_F(TabStripTest, ANewTabBeyondTheRightEdgeScrollsTheStripToItsEndWhileFadingIn) {
  setScrollWidth(700);
  addTabs(normal(), 8);
  // Adding the tabs left the strip scrolled to its end; back at the start, the next tab is out of
  // sight.
  normal().scrollView()->setContentOffset(sdk::CGPointZero);
  auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
  // Not through add(), which would finish the fade this test looks at.
  auto tab = std::dynamic_pointer_cast<StripTab>(tabs->addNewTabWithBrowser(host, false));
  ASSERT_NE(tab, nullptr);
  const sdk::ScrollView& scroll = *normal().scrollView();
  // Nine tabs need 130 * 9 + 30 = 1200 points, so the end is at 500.
  const double end = scroll.contentSize().width - scroll.bounds().size.width;
  EXPECT_GT(end, 0);
  EXPECT_DOUBLE_EQ(scroll.contentOffset().x, end) << "scrolled at once";
  sdk_test::advance(0.1);
  // The tab's own alpha is already 1 once the animation has started; the value on its way is read
  // from the presentation layer.
  const sdk::CALayer* onScreenLayer = tab->layer()->presentationLayer();
  ASSERT_NE(onScreenLayer, nullptr);
  EXPECT_GT(onScreenLayer->opacity(), 0);
  EXPECT_LT(onScreenLayer->opacity(), 1) << "still fading in";
  EXPECT_NE(FrontTab(scroll), tab.get()) << "behind its neighbours while it fades in";
  sdk_test::finishAllAnimations();
  EXPECT_DOUBLE_EQ(tab->alpha(), 1);
  EXPECT_EQ(FrontTab(scroll), tab.get());
  EXPECT_DOUBLE_EQ(scroll.contentOffset().x, end);
}

TEST_F(TabStripTest, TurningTheInterfaceBringsTheForegroundTabIntoView) {
  setScrollWidth(700);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 12);
  normal().setForegroundTab(made[0]);
  // Tab 0 ends at 161, so at an offset of 500 it is wholly out of view.
  normal().scrollView()->setContentOffset(sdk::CGPointMake(500, 0));
  ASSERT_GT(normal().scrollView()->bounds().origin.x, sdk::CGRectGetMaxX(made[0]->frame())) << "out of view";
  // willAnimateRotation() does not look at the value sent along; the notification alone makes the
  // strip scroll.
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value(int64_t(3)));
  const sdk::CGRect visible = normal().scrollView()->bounds();
  EXPECT_LE(visible.origin.x, made[0]->frame().origin.x);
  EXPECT_GE(sdk::CGRectGetMaxX(visible), sdk::CGRectGetMaxX(made[0]->frame()));
}

TEST_F(TabStripTest, ALongPressOnThePlusButtonBringsAClosedTabBackAtTheEnd) {
  EXPECT_EQ(incognito().longPressRecognizer(), nullptr) << "the private strip keeps no closed tabs";
  // Popups open over a root view; the tabs go into its content.
  zarvo_test::ScopedPopupRoot popupRoot(scene->window()->bounds());
  scene->window()->addSubview(popupRoot.view());
  // Moves Tabs from the window into the popup root's content; the layout and the plus button's
  // position are taken after that.
  popupRoot.view()->container()->addSubview(tabs);
  setScrollWidth(600);
  std::vector<std::shared_ptr<StripTab>> made = addTabs(normal(), 3);
  tabs->closeTab(made[0]);
  sdk_test::finishAllAnimations();
  ASSERT_EQ(normal().recentlyClosed()->tabStates().size(), 1u);

  const sdk::CGPoint plus = onScreen(*normal().plusButton(), zarvo::boundsCenter(*normal().plusButton()));
  sdk_test::longPress(plus, 1.0);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(normal().tabs().size(), 2u) << "a long press adds no tab";
  std::shared_ptr<RecentlyClosedTabsPopup> popup = normal().recentlyClosedTabsPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isOpen());
  EXPECT_EQ(popup->arrow(), zarvo::kPopupArrowUp);
  // One call, from the long press handler; a tap handled as well would have made a second one.
  EXPECT_EQ(hosts.rootView->callsStartingWith("forceEndTitleBarEditing").size(), 1u);

  // The popup opens again after the interface turned.
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(3)));
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value(int64_t(3)));
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(int64_t(1)));
  sdk_test::finishAllAnimations();
  // Fetched again, because didRotate() builds a new popup and the strip then points to that one.
  popup = normal().recentlyClosedTabsPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isOpen());

  ASSERT_EQ(popup->items().size(), 1u);
  const sdk::View& row = *popup->items()[0];
  sdk_test::tap(onScreen(row, zarvo::boundsCenter(row)));
  // Checked without waiting: the tab is back in the store and in front at once, and only its fade
  // takes time.
  ASSERT_EQ(normal().tabs().size(), 3u);
  // The very tab object that was closed comes back, not a new one made in its likeness.
  EXPECT_EQ(normal().tabs().back(), made[0]) << "restored at the end";
  EXPECT_EQ(normal().foregroundTab(), made[0]);
  EXPECT_EQ(made[0]->superview(), normal().scrollView().get());
  // A quarter of the 0.2 s fade, so the opacity shown is still below 1.
  sdk_test::advance(0.05);
  ASSERT_NE(made[0]->layer()->presentationLayer(), nullptr);
  EXPECT_LT(made[0]->layer()->presentationLayer()->opacity(), 1) << "it fades in";
  sdk_test::finishAllAnimations();
  EXPECT_DOUBLE_EQ(made[0]->alpha(), 1);
  EXPECT_FALSE(popup->isOpen());
  // Restoring uses the entry up, so the same tab is not offered again.
  EXPECT_TRUE(normal().recentlyClosed()->tabStates().empty());

  // Without an open popup a turn opens none.
  popup.reset();
  // The test's own reference was dropped just above; while it lasted, the strip's weak pointer
  // would still find a popup and reopen the list.
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(3)));
  Notification::postNotification(ZARVO_kNotificationDidRotate, sdk::Value(int64_t(1)));
  sdk_test::finishAllAnimations();
  EXPECT_EQ(normal().recentlyClosedTabsPopup(), nullptr);
  // The popup root ends with this test, so Tabs leaves its content first.
  tabs->removeFromSuperview();
}

TEST(StripToggleButtonTest, IsAtLeastAsLargeAsItsPicture) {
  // This test runs without the fixture and sets up the home directory itself, so that the pictures
  // can be found by name.
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  StripToggleButton button;
  std::shared_ptr<sdk::Image> picture = button.imageForState(sdk::ControlStateNormal);
  ASSERT_NE(picture, nullptr);
  // Guards against both states sharing one picture, which would make the switch look the same
  // either way.
  ASSERT_NE(button.imageForState(sdk::ControlStateSelected), picture);
  const sdk::CGSize image = picture->size();
  EXPECT_EQ(button.sizeThatFits(sdk::CGSizeMake(1, 1)),
            sdk::CGSizeMake(std::max(1.0, image.width), std::max(1.0, image.height)));
  EXPECT_EQ(button.sizeThatFits(sdk::CGSizeMake(500, 500)), sdk::CGSizeMake(500, 500));
  // Negative sides count as smaller than the picture, so its size is the result.
  EXPECT_EQ(button.sizeThatFits(sdk::CGSizeMake(-5, -5)), sdk::CGSizeMake(image.width, image.height));
}

}  // namespace
