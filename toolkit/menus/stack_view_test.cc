// The menu stack on virtual time: pushes and pops with the forward page, the bar's items
// and their latch, the rotation lock, the phone's edge swipe under synthetic touches, and
// the stack buttons.
#include "toolkit/menus/stack_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/value.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/menus/stack_button.h"

namespace zarvo {
namespace {

using sdk::CGRectMake;

// A stacked page with a navigation item that records what the stack tells it.
class Page : public sdk::View, public StackItem {
 public:
  // The name becomes the item's title, which BarTitles and StackNames read to spell out the order
  // of the pages.
  explicit Page(const std::string& name) : item(std::make_shared<sdk::NavigationItem>(name)) {}
  bool respondsTo(StackItemMember member) const override {
    return member == StackItemMember::NavItem || member == StackItemMember::WillAppear ||
           member == StackItemMember::WillDisappear;
  }
  std::shared_ptr<sdk::NavigationItem> navItem() const override { return item; }
  void willAppear() override { appeared++; }
  void willDisappear() override { disappeared++; }

  std::shared_ptr<sdk::NavigationItem> item;
  int appeared = 0;
  int disappeared = 0;
};

// A page that says nothing to the stack: no item, no notices.
class QuietPage : public sdk::View, public StackItem {
 public:
  // respondsTo is not overridden here, so a count above 0 would mean the stack called this without
  // asking first.
  void willDisappear() override { told++; }
  int told = 0;
};

// Records each scroll in page widths, so 1 means the second page whatever the width, and gives a
// fixed top offset that shows up in the frames.
class Delegate : public StackDelegate {
 public:
  double topOffsetForItem(sdk::View*) override { return 44; }
  void stackViewDidScroll(double offset, double width) override { scrolls.push_back(offset / width); }
  std::vector<double> scrolls;
};

// Puts the bar and the stack side by side in one window, as the stack doesn't add the bar itself.
// The four pages are made but not pushed; each test pushes what it needs.
class StackViewTest : public ::testing::Test {
 protected:
  StackViewTest() {
    bar_ = std::make_shared<sdk::NavigationBar>(CGRectMake(0, 0, 320, 44));
    stack_ = StackView::initWithFrame(CGRectMake(0, 0, 320, 568), bar_);
    scene_.window()->addSubview(bar_);
    scene_.window()->addSubview(stack_);
    for (const char* name : {"A", "B", "C", "D"}) pages_.push_back(std::make_shared<Page>(name));
  }
  // The destructor body runs before the members are destroyed, so the scene, the bar and the stack
  // still exist while the animations finish.
  ~StackViewTest() override { sdk_test::finishAllAnimations(); }

  Page& page(size_t i) { return *pages_[i]; }
  void Push(size_t i, bool animated) { stack_->pushView(pages_[i], animated); }
  // The titles of the bar's items, bottom to top.
  std::string BarTitles() const {
    std::string titles;
    for (const auto& item : bar_->items()) titles += item->title();
    return titles;
  }
  std::string StackNames() const {
    std::string names;
    // The cast holds only while every stacked view is a Page, so a test that pushes a QuietPage
    // can't call this.
    for (const auto& view : stack_->stack()) names += static_cast<Page*>(view.get())->item->title();
    return names;
  }
  // Whether the bar is fading its contents in (an animated change of its items).
  bool BarFading() const {
    sdk::Label* title = bar_->titleLabel();
    return title && title->superview() && title->superview()->layer()->animationForKey("opacity");
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<sdk::NavigationBar> bar_;
  std::shared_ptr<StackView> stack_;
  std::vector<std::shared_ptr<Page>> pages_;
};

// Follows C through an animated pop: it stays in the stack above the page shown, and D's push then
// removes it and takes its index.
TEST_F(StackViewTest, AnAnimatedPopKeepsThePageUntilTheNextPush) {
  Push(0, false);
  Push(1, false);
  Push(2, false);
  EXPECT_EQ(stack_->page(), 2u);
  EXPECT_EQ(BarTitles(), "ABC");
  EXPECT_EQ(page(2).appeared, 1);
  EXPECT_EQ(stack_->visibleView(), &page(2));
  EXPECT_FALSE(page(1).isUserInteractionEnabled());

  EXPECT_EQ(stack_->popView(&page(2), true).get(), &page(2));
  EXPECT_EQ(page(2).disappeared, 1);
  EXPECT_EQ(page(1).appeared, 2) << "the page below is told it shows again";
  // One second outlasts the scroll and the latch. C's push changed the bar with animation, so the
  // change to AB has to wait for the 0.5 seconds to end.
  sdk_test::advance(1);
  EXPECT_EQ(StackNames(), "ABC") << "C stays as the forward page";
  EXPECT_EQ(stack_->topView(), &page(2));
  EXPECT_EQ(stack_->page(), 1u);
  EXPECT_EQ(stack_->visibleView(), &page(1));
  EXPECT_TRUE(page(1).isUserInteractionEnabled());
  EXPECT_FALSE(page(2).isUserInteractionEnabled());
  EXPECT_EQ(BarTitles(), "AB");

  Push(3, false);
  EXPECT_EQ(StackNames(), "ABD");
  EXPECT_EQ(page(2).superview(), nullptr);
  EXPECT_EQ(page(2).disappeared, 1) << "the forward page goes without a word";
  EXPECT_EQ(page(1).appeared, 2);
  EXPECT_EQ(stack_->page(), 2u);
  // D has C's old index 2, so x is 2 * 320; the top is 0 because no delegate is set.
  EXPECT_EQ(page(3).frame(), CGRectMake(640, 0, 320, 568));
}

TEST_F(StackViewTest, PopsOfViewsOutsideTheStackOrOfTheLastOneDoNothing) {
  Push(0, false);
  Push(1, false);
  auto stranger = std::make_shared<Page>("X");
  EXPECT_EQ(stack_->popView(stranger.get(), false, true), nullptr);
  // This overload is the one that sends willDisappear, so the check on the count below depends on
  // it looking the view up first.
  EXPECT_EQ(stack_->popView(stranger.get(), false), nullptr);
  EXPECT_EQ(stranger->disappeared, 0) << "only a view in the stack is told";
  // B is last, so there is no view above it to pop.
  stack_->popToView(&page(1));
  stack_->popToView(stranger.get());
  EXPECT_EQ(StackNames(), "AB");
  EXPECT_EQ(stack_->page(), 1u);

  // No view given: the top view, which is the one told.
  EXPECT_EQ(stack_->popView(nullptr, false).get(), &page(1));
  EXPECT_EQ(page(1).disappeared, 1);
  EXPECT_EQ(stack_->page(), 0u);
}

TEST_F(StackViewTest, PoppingTheRootEmptiesTheStackAndTheBar) {
  Push(0, false);
  EXPECT_EQ(BarTitles(), "A");
  // The root can't scroll away to a lower page, so it is removed at once, and the bar is cleared
  // directly because no latch is running.
  stack_->popView(&page(0), false, true);
  EXPECT_TRUE(stack_->stack().empty());
  EXPECT_EQ(stack_->visibleView(), nullptr);
  EXPECT_EQ(BarTitles(), "");
}

TEST_F(StackViewTest, PopAllViewsTellsNoView) {
  Push(0, false);
  Push(1, false);
  Push(2, false);
  stack_->popAllViews();
  EXPECT_TRUE(stack_->stack().empty());
  EXPECT_EQ(stack_->page(), 0u);
  EXPECT_EQ(stack_->scrollView()->contentSize(), sdk::CGSizeMake(0, 0));
  EXPECT_EQ(stack_->scrollView()->contentOffset(), sdk::CGPointMake(0, 0));
  // Reaching page 2 changed the bar with animation: the empty bar follows at the latch's
  // end.
  sdk_test::advance(kNavBarUpdateLatch);
  EXPECT_EQ(BarTitles(), "");
  // D was never pushed, so it passes in any case; A, B and C are the ones that matter.
  for (const auto& p : pages_) {
    EXPECT_EQ(p->disappeared, 0);
    EXPECT_EQ(p->superview(), nullptr);
  }
}

TEST_F(StackViewTest, TheFirstStepFromTheRootChangesTheBarWithoutAnimation) {
  Push(0, false);
  Push(1, true);
  // The push does refresh the bar, but page_ is still 0 then, so the items come out unchanged.
  EXPECT_EQ(BarTitles(), "A") << "the bar waits for the scroll";
  // The scroll is short of its middle here, yet the page is already 1, as any offset above 0
  // leaves the root page.
  sdk_test::advance(0.1);
  EXPECT_EQ(stack_->page(), 1u);
  EXPECT_EQ(BarTitles(), "AB");
  EXPECT_FALSE(BarFading());
  // Lets the first scroll come to rest, so the next one starts from page 1.
  sdk_test::advance(1);

  // From page 1 on the offset is rounded, so the page and the bar change when the offset passes
  // 480, halfway between 320 and 640.
  Push(2, true);
  sdk_test::advance(0.25);  // past the middle of the scroll
  EXPECT_EQ(stack_->page(), 2u);
  EXPECT_EQ(BarTitles(), "ABC");
  EXPECT_TRUE(BarFading());
}

TEST_F(StackViewTest, ChangesWithinTheLatchWaitForItsEnd) {
  Push(0, false);
  Push(1, false);
  Push(2, true);
  // Late enough for the page to have changed and the latch to have started, but too early for the
  // latch to have ended.
  sdk_test::advance(0.3);
  ASSERT_EQ(BarTitles(), "ABC");
  // Back at once: the page changes, the bar keeps its items for now.
  stack_->popView(&page(2), false);
  EXPECT_EQ(stack_->page(), 1u);
  EXPECT_EQ(BarTitles(), "ABC");
  // A full latch counted from here outlasts what is left of the one already running, so the noted
  // change is applied.
  sdk_test::advance(kNavBarUpdateLatch);
  EXPECT_EQ(BarTitles(), "AB");
}

TEST_F(StackViewTest, TheBarsBackItemPopsThePageShown) {
  Push(0, false);
  Push(1, false);
  sdk_test::advance(1);
  ASSERT_NE(bar_->backButton(), nullptr);
  // The bar asks its delegate, the stack, which pops the view above A with notice; hence the
  // single willDisappear for B.
  bar_->backButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(page(1).disappeared, 1);
  sdk_test::advance(1);
  EXPECT_EQ(stack_->page(), 0u);
  EXPECT_EQ(BarTitles(), "A");
}

TEST_F(StackViewTest, QuietViewsAreStackedButNotAsked) {
  auto quiet = std::make_shared<QuietPage>();
  Push(0, false);
  stack_->pushView(quiet, false);
  EXPECT_EQ(stack_->page(), 1u);
  // The quiet page is current but offers no item, so the bar still shows the root's alone.
  EXPECT_EQ(BarTitles(), "A");
  stack_->popView(quiet.get(), false);
  EXPECT_EQ(quiet->told, 0);
}

TEST_F(StackViewTest, TheDelegatePlacesViewsAndHearsScrolling) {
  // The stack keeps its delegate weakly, so this reference has to last until the end of the test.
  auto delegate = std::make_shared<Delegate>();
  stack_->setDelegate(delegate);
  Push(0, false);
  Push(1, false);
  layoutNow(*stack_);
  EXPECT_EQ(page(1).frame(), CGRectMake(320, 44, 320, 568 - 44));
  ASSERT_FALSE(delegate->scrolls.empty());
  // The last movement ended at 320 of a width of 320, which is recorded as 1.
  EXPECT_EQ(delegate->scrolls.back(), 1);

  const sdk::EdgeInsets inset{10, 0, 20, 0};
  stack_->setContentInset(inset);
  EXPECT_EQ(stack_->contentInset().bottom, 20);
}

TEST_F(StackViewTest, ScrollingIsIgnoredBetweenTheRotationNotifications) {
  Push(0, false);
  Push(1, false);
  Push(2, false);
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
  // Without the lock this offset would make the root the current page.
  stack_->scrollView()->setContentOffset(sdk::CGPointMake(0, 0));
  EXPECT_EQ(stack_->page(), 2u);
  // The frames are laid out for the new width while the lock still holds; the second notification
  // then moves the offset to 2 * 568 = 1136, where page 2 now begins.
  stack_->setFrame(CGRectMake(0, 0, 568, 320));
  layoutNow(*stack_);
  Notification::postNotification(ZARVO_kNotificationWillAnimateRotation, sdk::Value());
  EXPECT_EQ(stack_->scrollView()->contentOffset().x, 2 * 568);
  EXPECT_EQ(stack_->page(), 2u);
  EXPECT_EQ(page(2).frame(), CGRectMake(2 * 568, 0, 568, 320));
}

// --- The edge swipe ---

TEST_F(StackViewTest, NoSwipeOnTheRootPage) {
  Push(0, false);
  // The finger travels well past the middle at 160, so a short drag can't be the reason that
  // nothing moves. The stack refuses the touch on page 0.
  sdk_test::edgePan(sdk::RectEdgeLeft, sdk::CGPointMake(5, 300), 250, 0.3);
  sdk_test::advance(1);
  EXPECT_EQ(stack_->scrollView()->contentOffset().x, 0);
  EXPECT_EQ(page(0).disappeared, 0);
}

TEST_F(StackViewTest, SwipesFromPageTwoDecideByWhereTheFingerLifts) {
  struct Case {
    const char* name;
    double fraction;
    size_t page;
    int cToldDisappear;
  };
  // On a width of 320 the finger travels 128 or 192 points, on either side of the middle at 160.
  const Case cases[] = {{"40 %: back to page 2", 0.4, 2, 0}, {"60 %: on to page 1", 0.6, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stack_->popAllViews();
    // The pages are shared by both cases, so their counts have to start from 0 again.
    for (auto& p : pages_) p->disappeared = p->appeared = 0;
    Push(0, false);
    Push(1, false);
    Push(2, false);
    // Ends the latch started by C's push, so the swipe begins with the bar at rest.
    sdk_test::advance(1);
    sdk_test::edgePan(sdk::RectEdgeLeft, sdk::CGPointMake(5, 300), 320 * c.fraction, 0.3);
    sdk_test::advance(1);
    EXPECT_EQ(stack_->page(), c.page);
    EXPECT_EQ(stack_->scrollView()->contentOffset().x, 320.0 * double(c.page));
    EXPECT_EQ(page(2).disappeared, c.cToldDisappear);
    EXPECT_EQ(page(1).disappeared, 0) << "never the page below";
    EXPECT_EQ(page(1).appeared, 1) << "the page below is not told it appears";
    // A completed swipe leaves C in the stack as the forward page, just as an animated pop does.
    EXPECT_EQ(StackNames(), "ABC");
  }
}

TEST_F(StackViewTest, PastTheMiddleThePageBelowIsAlreadyCurrent) {
  Push(0, false);
  Push(1, false);
  Push(2, false);
  sdk_test::advance(1);
  sdk_test::touchDown(0, sdk::CGPointMake(5, 300));
  // The finger stays down. At 150 the offset is 490, or 1.53 pages, still page 2; at 180 it is
  // 460, or 1.44, which is page 1.
  for (double x = 30; x <= 210; x += 30) sdk_test::touchMove(0, sdk::CGPointMake(x, 300));
  EXPECT_EQ(stack_->scrollView()->contentOffset().x, 640 - 210);
  EXPECT_EQ(stack_->page(), 1u);
  EXPECT_EQ(stack_->visibleView(), &page(1));
  sdk_test::advance(kNavBarUpdateLatch);
  EXPECT_EQ(BarTitles(), "AB");
  // The page is already 1 by now, so C can be told only because the stack remembers the page the
  // swipe began on.
  sdk_test::touchUp(0, sdk::CGPointMake(210, 300));
  EXPECT_EQ(page(2).disappeared, 1) << "the page leaving is told, on release";
  EXPECT_EQ(page(1).disappeared, 0);
}

TEST(StackViewTabletTest, TheTabletHasNoEdgeSwipe) {
  sdk::Device::configure(sdk_test::TabletDevice());
  auto stack = StackView::initWithFrame(CGRectMake(0, 0, 768, 1024), std::make_shared<sdk::NavigationBar>());
  // The idiom is read while the stack is being made, so the device can be reset before the check.
  sdk::Device::reset();
  EXPECT_EQ(stack->swipeRecognizer(), nullptr);
  // The counterpart on the default device shows that the idiom makes the difference.
  auto phone = StackView::initWithFrame(CGRectMake(0, 0, 320, 568), std::make_shared<sdk::NavigationBar>());
  EXPECT_NE(phone->swipeRecognizer(), nullptr);
}

// --- Stack buttons ---

// A responder that performs one action.
class Target : public sdk::View {
 public:
  // Answers one action, so a button with another action finds nobody to perform it.
  bool canPerformAction(const std::string& action, const void*) override { return action == "done:"; }
  bool performAction(const std::string& action, const void*) override {
    performed.push_back(action);
    return true;
  }
  std::vector<std::string> performed;
};

TEST(StackButtonTest, ATapRunsTheBlockElseALiveTargetThatAnswers) {
  auto target = std::make_shared<Target>();
  int blockRuns = 0;
  auto both = StackButton::stackButtonWithTitle("Both", nullptr, target, "done:");
  // The button now has a block and a target that would answer, which is what makes the order of
  // preference visible.
  both->setOnTapBlock([&] { blockRuns++; });
  both->didTap();
  EXPECT_EQ(blockRuns, 1);
  EXPECT_TRUE(target->performed.empty()) << "the block wins";

  auto unknown = StackButton::stackButtonWithTitle("Unknown", nullptr, target, "other:");
  unknown->didTap();
  EXPECT_TRUE(target->performed.empty()) << "the target does not answer the action";

  auto styled = StackButton::stackButtonWithTitle("Done", nullptr, target, "done:", true);
  EXPECT_TRUE(styled->usesStyle());
  styled->didTap();
  EXPECT_EQ(target->performed, std::vector<std::string>{"done:"});

  // Drops the last reference; the button then reports a null target, so it can't have been keeping
  // it alive.
  target.reset();
  styled->didTap();  // the target is gone: nothing happens
  EXPECT_EQ(styled->target(), nullptr);
}

TEST(StackButtonTest, FontsServeBothOrientationsUntilSetApart) {
  auto font = sdk::Font::systemFontOfSize(15);
  auto bigger = sdk::Font::systemFontOfSize(17);
  StackButton button("Close", font);
  EXPECT_FALSE(button.usesStyle());
  EXPECT_EQ(button.portraitFont(), font);
  EXPECT_EQ(button.landscapeFont(), font);
  // Setting one orientation has to leave the other at the font given to the constructor.
  button.setLandscapeFont(bigger);
  EXPECT_EQ(button.portraitFont(), font);
  EXPECT_EQ(button.landscapeFont(), bigger);
}

}  // namespace
}  // namespace zarvo
