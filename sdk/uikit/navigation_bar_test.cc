// Navigation bars, toolbars and bar button items: the top item's title and buttons in
// their places, the back button titled after the item below, a back tap popping through
// the delegate (which may refuse, or change the items while asked), pushes asked and
// told, items laid out with flexible and fixed spaces, and the navigation controller
// keeping its bar in step with its stack.
#include "sdk/uikit/navigation_bar.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/button.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/toolbar.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

// Writes down the delegate calls as strings in the order they come, so a test can compare the
// whole sequence at once. The two flags are the answers given to the bar, and the hooks let a test
// act on the bar from inside a call.
class BarLog : public NavigationBarDelegate {
 public:
  bool navigationBarShouldPushItem(NavigationBar*, NavigationItem* item) override {
    log.push_back("should push " + item->title());
    return allowPush;
  }
  void navigationBarDidPushItem(NavigationBar*, NavigationItem* item) override {
    log.push_back("did push " + item->title());
  }
  // The hook runs after the entry is written and before allowPop is read, so the bar sees items
  // changed by the hook together with the answer.
  bool navigationBarShouldPopItem(NavigationBar* bar, NavigationItem* item) override {
    log.push_back("should pop " + item->title());
    if (onShouldPop) onShouldPop(bar);
    return allowPop;
  }
  // The top title is read at the moment of the call, so "did pop C (top B)" shows that C had
  // already left the bar when the delegate was told. An empty bar gives "none".
  void navigationBarDidPopItem(NavigationBar* bar, NavigationItem* item) override {
    log.push_back("did pop " + item->title() + " (top " + (bar->topItem() ? bar->topItem()->title() : "none") + ")");
    if (onDidPop) onDidPop(bar);
  }

  bool allowPush = true, allowPop = true;
  std::function<void(NavigationBar*)> onShouldPop, onDidPop;
  std::vector<std::string> log;
};

// Makes new items on each call, bottom to top, so the last title is the top item. They must be new
// because an item that stands in one bar is not taken by another.
std::vector<std::shared_ptr<NavigationItem>> Items(std::initializer_list<const char*> titles) {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (const char* t : titles) items.push_back(std::make_shared<NavigationItem>(t));
  return items;
}

std::vector<std::string> Titles(const NavigationBar& bar) {
  std::vector<std::string> titles;
  for (const auto& item : bar.items()) titles.push_back(item->title());
  return titles;
}

// The view's frame in the window.
CGRect OnScreen(const View* view) { return view->convertRectToView(view->bounds(), nullptr); }

class NavigationBarTest : public ::testing::Test {
 protected:
  // The bar is made with no height and gets it from sizeToFit. The log is built by its member
  // initializer before this body runs, so the delegate set here is not null.
  NavigationBarTest() {
    bar_ = std::make_shared<NavigationBar>(CGRectMake(0, 20, 320, 0));
    bar_->sizeToFit();
    bar_->setDelegate(log_);
    scene_.window()->addSubview(bar_);
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<BarLog> log_ = std::make_shared<BarLog>();
  std::shared_ptr<NavigationBar> bar_;
};

TEST_F(NavigationBarTest, TheTopItemShowsItsTitleBackButtonAndItems) {
  EXPECT_EQ(bar_->frame().size.height, metrics::kBarHeight);
  // "Privacy" comes last, so it is the top item and gives the title, while "Settings" below it
  // names the back button.
  bar_->setItems(Items({"Settings", "Privacy"}), false);
  ASSERT_NE(bar_->backButton(), nullptr);
  EXPECT_EQ(bar_->backButton()->currentTitle(), "Settings") << "titled after the item below";
  ASSERT_NE(bar_->titleLabel(), nullptr);
  EXPECT_EQ(bar_->titleLabel()->text(), "Privacy");
  // 160 is the middle of the 320-point bar; the half point leaves room for rounding of the label's
  // frame.
  EXPECT_NEAR(CGRectGetMidX(OnScreen(bar_->titleLabel())), 160, 0.5) << "centred on the bar";
  EXPECT_EQ(OnScreen(bar_->backButton()).origin.x, kBarEdgeMargin);
  EXPECT_TRUE(log_->log.empty()) << "setting items asks nobody";

  // The item below names the back button by its back item, else "Back" for no title.
  bar_->items()[0]->setBackBarButtonItem(
      std::make_shared<BarButtonItem>("Up", BarButtonItemStyle::Plain, BarButtonItem::Action()));
  // The items were not set again: changing the item below is enough for the bar to retitle the
  // button.
  EXPECT_EQ(bar_->backButton()->currentTitle(), "Up");
  bar_->setItems(Items({"", "Privacy"}), false);
  EXPECT_EQ(bar_->backButton()->currentTitle(), "Back");

  // Left items replace the back button unless they supplement it; right items from the
  // right edge, the first rightmost.
  NavigationItem* top = bar_->topItem();
  auto cancel = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, BarButtonItem::Action());
  auto done = std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, BarButtonItem::Action());
  auto edit = std::make_shared<BarButtonItem>(BarButtonSystemItem::Edit, BarButtonItem::Action());
  top->setLeftBarButtonItem(cancel);
  EXPECT_EQ(bar_->backButton(), nullptr);
  EXPECT_EQ(OnScreen(cancel->view().get()).origin.x, kBarEdgeMargin);
  top->setLeftItemsSupplementBackButton(true);
  ASSERT_NE(bar_->backButton(), nullptr);
  // With both shown, the back button keeps the edge and the left item starts one item spacing
  // after it.
  EXPECT_EQ(OnScreen(cancel->view().get()).origin.x, CGRectGetMaxX(OnScreen(bar_->backButton())) + kBarItemSpacing);
  top->setRightBarButtonItems({done, edit});
  EXPECT_EQ(CGRectGetMaxX(OnScreen(done->view().get())), 320 - kBarEdgeMargin);
  // Right items are laid out leftwards: Done ends at the edge margin, and Edit ends one spacing
  // before Done begins.
  EXPECT_EQ(CGRectGetMaxX(OnScreen(edit->view().get())), OnScreen(done->view().get()).origin.x - kBarItemSpacing);
  // The cast holds because this system item's view is a Button; an item made with a view of its
  // own could not be read this way.
  EXPECT_EQ(static_cast<Button*>(done->view().get())->currentTitle(), "Done");
  // Hiding wins over supplementing: leftItemsSupplementBackButton is still true here, yet the
  // button goes.
  top->setHidesBackButton(true);
  EXPECT_EQ(bar_->backButton(), nullptr);

  // A long title stays between the sides.
  top->setTitle("A title far too long to stand in the middle of the bar between the buttons");
  // With the back button hidden, Cancel is the left neighbour and Edit, the inner of the two right
  // items, is the right one. The title must leave one spacing to both.
  CGRect title = OnScreen(bar_->titleLabel());
  EXPECT_GE(title.origin.x, CGRectGetMaxX(OnScreen(cancel->view().get())) + kBarItemSpacing);
  EXPECT_LE(CGRectGetMaxX(title), OnScreen(edit->view().get()).origin.x - kBarItemSpacing);

  // Title looks.
  bar_->setTitleTextAttributes({Font::systemFontOfSize(12), Color::redColor()});
  EXPECT_EQ(bar_->titleLabel()->font()->pointSize(), 12);
}

TEST_F(NavigationBarTest, ABackTapPopsThroughTheDelegate) {
  bar_->setItems(Items({"A", "B", "C"}), false);
  // Taken once and used for all the taps below, although the button's title changes from "B" to
  // "A" and later to "News". The point must therefore stay inside the button for all of these
  // titles.
  CGPoint back = {CGRectGetMidX(OnScreen(bar_->backButton())), CGRectGetMidY(OnScreen(bar_->backButton()))};

  log_->allowPop = false;
  sdk_test::tap(back);
  EXPECT_THAT(Titles(*bar_), ElementsAre("A", "B", "C")) << "refused";
  log_->allowPop = true;
  sdk_test::tap(back);
  sdk_test::finishAllAnimations();
  EXPECT_THAT(Titles(*bar_), ElementsAre("A", "B"));
  // The first "should pop C" is the refused tap, which has no "did pop" after it; the second is
  // the tap that was allowed.
  EXPECT_THAT(log_->log, ElementsAre("should pop C", "should pop C", "did pop C (top B)"));
  EXPECT_EQ(bar_->titleLabel()->text(), "B");
  EXPECT_EQ(bar_->backButton()->currentTitle(), "A");

  // Back to the first item, which has no back button; popping it by program empties
  // the bar.
  sdk_test::tap(back);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(bar_->backButton(), nullptr);
  // Popping by program returns the item that left, and unlike the back button it can take the last
  // one.
  EXPECT_EQ(bar_->popNavigationItemAnimated(false)->title(), "A");
  EXPECT_EQ(bar_->topItem(), nullptr);

  // A delegate that puts fresh items back when one is popped keeps a back button.
  bar_->setItems(Items({"News", ""}), false);
  log_->log.clear();
  // Popping the untitled item leaves "News", and the hook at once sets two new items from inside
  // the call. The end of the old pop must not take away the back button made for the new ones.
  log_->onDidPop = [](NavigationBar* bar) { bar->setItems(Items({"News", ""}), false); };
  sdk_test::tap(back);
  sdk_test::finishAllAnimations();
  EXPECT_THAT(Titles(*bar_), ElementsAre("News", ""));
  EXPECT_NE(bar_->backButton(), nullptr);
  log_->onDidPop = nullptr;

  // A delegate that changes the items while asked keeps its change: nothing else pops.
  bar_->setItems(Items({"1", "2", "3"}), false);
  log_->log.clear();
  // The hook swaps three items for two, and allowPop is still true. If the bar went on with the
  // pop after that yes, "2" would leave too and only "1" would remain; instead the pop returns
  // null and no "did pop" is logged.
  log_->onShouldPop = [](NavigationBar* bar) { bar->setItems(Items({"1", "2"}), false); };
  EXPECT_EQ(bar_->popNavigationItemAnimated(false), nullptr);
  EXPECT_THAT(Titles(*bar_), ElementsAre("1", "2"));
  EXPECT_THAT(log_->log, ElementsAre("should pop 3"));
}

// A bar of a class of its own, whose items take that class's title looks.
class StyledBar : public NavigationBar {
 public:
  using NavigationBar::NavigationBar;
  // This is the string that the looks in the next test are set for, so the two must stay the same.
  const char* className() const override { return "StyledBar"; }
};

TEST_F(NavigationBarTest, ItemTitlesTakeTheLooksSetForTheirBarsClass) {
  // These looks belong to the class name and not to one bar, so they are set before the bar exists
  // and have to be cleared when the test ends. The calls with true set the looks of disabled
  // items; the null font there is on purpose, to test the fallback to the normal font.
  BarButtonItem::setTitleTextAttributesWhenContainedIn("StyledBar", {Font::systemFontOfSize(11), Color::redColor()});
  BarButtonItem::setTitleTextAttributesWhenContainedIn("StyledBar", {nullptr, Color::grayColor()}, true);
  BarButtonItem::setTitlePositionAdjustmentWhenContainedIn("StyledBar", {4, -2});
  auto styled = std::make_shared<StyledBar>(CGRectMake(0, 100, 320, 44));
  scene_.window()->addSubview(styled);
  // Both items have the same title and style, so a difference between their buttons can come only
  // from the class of the bar they stand in.
  auto plainItem = std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Plain, nullptr);
  auto styledItem = std::make_shared<BarButtonItem>("Edit", BarButtonItemStyle::Plain, nullptr);
  auto plainItems = Items({"A", "B"});
  plainItems[1]->setRightBarButtonItem(plainItem);
  bar_->setItems(plainItems, false);
  auto styledItems = Items({"A", "B"});
  styledItems[1]->setRightBarButtonItem(styledItem);
  styled->setItems(styledItems, false);

  // Returns the item's button, not its title; the checks go on from there to the label, font and
  // colours.
  auto titleOf = [](const std::shared_ptr<BarButtonItem>& item) { return static_cast<Button*>(item->view().get()); };
  EXPECT_EQ(titleOf(styledItem)->titleLabel()->font()->pointSize(), 11);
  EXPECT_TRUE(titleOf(styledItem)->titleColorForState(ControlStateNormal)->isEqual(*Color::redColor()));
  // The back button was not made by the test as an item, yet it takes the class's looks as well.
  EXPECT_EQ(styled->backButton()->titleLabel()->font()->pointSize(), 11);
  EXPECT_TRUE(styled->backButton()->titleColorForState(ControlStateNormal)->isEqual(*Color::redColor()));
  EXPECT_EQ(titleOf(plainItem)->titleLabel()->font()->pointSize(), 17) << "another bar class keeps its own";
  EXPECT_TRUE(titleOf(plainItem)->titleColorForState(ControlStateNormal)->isEqual(*bar_->tintColor()));
  EXPECT_EQ(bar_->backButton()->titleLabel()->font()->pointSize(), 17);

  // Titles move by the class's adjustment; disabled ones take its disabled looks, their
  // font the normal one when the disabled looks give none.
  auto titleCentre = [&](const std::shared_ptr<BarButtonItem>& item) {
    titleOf(item)->layoutIfNeeded();
    CGRect title = titleOf(item)->titleLabel()->frame(), b = titleOf(item)->bounds();
    return CGPointMake(CGRectGetMidX(title) - CGRectGetMidX(b), CGRectGetMidY(title) - CGRectGetMidY(b));
  };
  CGPoint moved = titleCentre(styledItem), kept = titleCentre(plainItem);
  // The adjustment {4, -2} moves the title 4 points right and 2 up, while the plain bar's title
  // stays at the centre.
  EXPECT_NEAR(moved.x, 4, 0.01);
  EXPECT_NEAR(moved.y, -2, 0.01);
  EXPECT_NEAR(kept.x, 0, 0.01);
  EXPECT_NEAR(kept.y, 0, 0.01);
  styledItem->setEnabled(false);
  plainItem->setEnabled(false);
  EXPECT_TRUE(titleOf(styledItem)->titleLabel()->textColor()->isEqual(*Color::grayColor()));
  // The size stays 11 although the disabled looks have no font: the colour and the font fall back
  // separately.
  EXPECT_EQ(titleOf(styledItem)->titleLabel()->font()->pointSize(), 11);
  EXPECT_FALSE(titleOf(plainItem)->titleLabel()->textColor()->isEqual(*Color::grayColor()));
  styledItem->setEnabled(true);
  EXPECT_TRUE(titleOf(styledItem)->titleLabel()->textColor()->isEqual(*Color::redColor()));

  // An item moved to a bar of another class takes that bar's looks.
  styledItems[1]->setRightBarButtonItem(nullptr);
  plainItems[1]->setRightBarButtonItem(styledItem);
  // The looks for "StyledBar" are still set at this point, so the return to 17 points and no
  // offset comes from the move alone.
  EXPECT_EQ(titleOf(styledItem)->titleLabel()->font()->pointSize(), 17);
  EXPECT_NEAR(titleCentre(styledItem).y, 0, 0.01);
  // Empty looks undo the settings for both states and for the position, which would otherwise last
  // into later tests. The checks above are EXPECTs, which carry on after a failure, so this is
  // still reached.
  BarButtonItem::setTitleTextAttributesWhenContainedIn("StyledBar", {});
  BarButtonItem::setTitleTextAttributesWhenContainedIn("StyledBar", {}, true);
  BarButtonItem::setTitlePositionAdjustmentWhenContainedIn("StyledBar", {});
}

TEST_F(NavigationBarTest, PushesAreAskedAndToldAndAnItemStandsInOneBar) {
  auto first = std::make_shared<NavigationItem>("First");
  bar_->pushNavigationItem(first, false);
  log_->allowPush = false;
  // The refused item leaves one "should push" entry and no "did push".
  bar_->pushNavigationItem(std::make_shared<NavigationItem>("Refused"), false);
  log_->allowPush = true;
  auto second = std::make_shared<NavigationItem>("Second");
  bar_->pushNavigationItem(second, true);
  // No animation has been finished yet, so "did push Second" shows that the delegate is told when
  // the push starts, not when its fade ends.
  EXPECT_THAT(log_->log, ElementsAre("should push First", "did push First", "should push Refused", "should push Second",
                                     "did push Second"));
  EXPECT_THAT(Titles(*bar_), ElementsAre("First", "Second"));
  bar_->pushNavigationItem(first, false);
  EXPECT_THAT(Titles(*bar_), ElementsAre("First", "Second")) << "already in the bar";
  auto other = std::make_shared<NavigationBar>();
  // The second item still stands in bar_, so the other bar leaves it out and stays empty.
  other->setItems({second}, false);
  EXPECT_TRUE(other->items().empty()) << "in another bar";

  // The animated push fades the new contents in over the old ones, which go at the end.
  size_t during = bar_->subviews().size();
  sdk_test::finishAllAnimations();
  EXPECT_EQ(bar_->subviews().size(), during - 1);
  EXPECT_EQ(bar_->titleLabel()->text(), "Second");
}

TEST(ToolbarTest, ItemsShareTheRowWithFlexibleAndFixedSpaces) {
  sdk_test::TestScene scene;
  auto toolbar = std::make_shared<Toolbar>(CGRectMake(0, 0, 320, 0));
  toolbar->sizeToFit();
  EXPECT_EQ(toolbar->frame().size, (CGSize{320, metrics::kBarHeight}));
  scene.window()->addSubview(toolbar);
  std::vector<std::string> taps;
  auto action = [&](BarButtonItem* item) { taps.push_back(item->title()); };
  // Makes a new item on each call, because the centred layout below needs two different flexible
  // spaces in one toolbar.
  auto flexible = [] {
    return std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, BarButtonItem::Action());
  };
  auto fixed = std::make_shared<BarButtonItem>(BarButtonSystemItem::FixedSpace, BarButtonItem::Action());
  fixed->setWidth(30);
  auto back = std::make_shared<BarButtonItem>("Back", BarButtonItemStyle::Plain, action);
  // An item built around a plain 50 by 20 view; the toolbar places it without making a button.
  auto custom = std::make_shared<BarButtonItem>(std::make_shared<View>(CGRectMake(0, 0, 50, 20)));
  auto done = std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, action);

  toolbar->setItems({back, fixed, custom, flexible(), done});
  toolbar->layoutIfNeeded();
  // Widths come from the titles, so they are measured rather than written as numbers. doneWidth is
  // kept to compare with the longer title at the end.
  CGFloat backWidth = back->view()->bounds().size.width, doneWidth = done->view()->bounds().size.width;
  EXPECT_EQ(back->view()->frame().origin.x, kBarEdgeMargin);
  // A fixed space counts as an item of its own, so its 30 points have the usual spacing on both
  // sides.
  EXPECT_EQ(custom->view()->frame().origin.x, kBarEdgeMargin + backWidth + kBarItemSpacing + 30 + kBarItemSpacing);
  EXPECT_EQ(CGRectGetMaxX(done->view()->frame()), 320 - kBarEdgeMargin) << "the flexible space takes the rest";
  EXPECT_EQ(CGRectGetMidY(custom->view()->frame()), metrics::kBarHeight / 2);

  // Two flexible spaces centre what is between them.
  toolbar->setItems({flexible(), done, flexible()});
  toolbar->layoutIfNeeded();
  EXPECT_NEAR(CGRectGetMidX(done->view()->frame()), 160, 0.5);
  EXPECT_EQ(back->view()->superview(), nullptr) << "items no longer set leave the bar";

  // A tap runs the item's action; a disabled item takes none; a new title lays out again.
  sdk_test::tap({160, metrics::kBarHeight / 2});
  done->setEnabled(false);
  sdk_test::tap({160, metrics::kBarHeight / 2});
  // One entry for two taps: the second came while the item was disabled.
  EXPECT_THAT(taps, ElementsAre("Done"));
  done->setTitle("Finished editing");
  toolbar->layoutIfNeeded();
  EXPECT_GT(done->view()->bounds().size.width, doneWidth);
  EXPECT_NEAR(CGRectGetMidX(done->view()->frame()), 160, 0.5);
}

TEST(NavigationControllerBarTest, TheBarFollowsTheStackAndABackTapPopsTheController) {
  sdk_test::TestScene scene;
  auto root = std::make_shared<ViewController>();
  root->setTitle("Root");
  // The root is pushed by the constructor, before there is a view, so its item is in the bar by
  // the time the view loads.
  auto nav = std::make_shared<NavigationController>(root);
  scene.window()->setRootViewController(nav);
  nav->view()->layoutIfNeeded();
  NavigationBar* bar = nav->navigationBar();
  EXPECT_EQ(bar->superview(), nav->view().get());
  EXPECT_EQ(bar->frame(), CGRectMake(0, metrics::kStatusBarHeight, 320, metrics::kBarHeight)) << "under the status bar";
  EXPECT_THAT(Titles(*bar), ElementsAre("Root"));

  auto detail = std::make_shared<ViewController>();
  // The title is set on the navigation item this time, not on the controller; the bar reads the
  // item, so both ways work.
  detail->navigationItem()->setTitle("Detail");
  nav->pushViewController(detail, true);
  sdk_test::finishAllAnimations();
  EXPECT_THAT(Titles(*bar), ElementsAre("Root", "Detail"));
  // The last subview is the one drawn on top.
  EXPECT_EQ(nav->view()->subviews().back().get(), bar) << "the bar stays above the pushed view";
  EXPECT_EQ(bar->backButton()->currentTitle(), "Root");

  // This replaces "Detail", which was set on the item directly, and the bar shows it without a new
  // push.
  detail->setTitle("Renamed");
  EXPECT_EQ(bar->titleLabel()->text(), "Renamed") << "a controller's title is its item's";

  // The tap goes from the bar to its delegate, which pops the controller; that in turn sets the
  // bar's items from the shortened stack.
  sdk_test::tap({CGRectGetMidX(OnScreen(bar->backButton())), CGRectGetMidY(OnScreen(bar->backButton()))});
  sdk_test::finishAllAnimations();
  EXPECT_EQ(nav->topViewController(), root.get());
  EXPECT_THAT(Titles(*bar), ElementsAre("Root"));
  // The parent is cleared when the move has ended, so this holds only after the animations are
  // finished.
  EXPECT_EQ(detail->parentViewController(), nullptr);

  nav->setNavigationBarHidden(true, false);
  EXPECT_TRUE(bar->isHidden());
}

}  // namespace
}  // namespace sdk
