// Popups: their size and place beside a target, their masks, opening and closing, and
// how the popup container and the cancel view close them on touches and on rotation.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/value.h"
#include "sdk/graphics/cg_path.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/key_commands.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "toolkit/popups/popup_container.h"
#include "toolkit/popups/popup_list_view.h"
#include "toolkit/popups/popup_view.h"
#include "toolkit/popups/testing/popup_root.h"
#include "toolkit/popups/toast.h"

namespace zarvo {
namespace {

using sdk::CGPath;
using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGRectMake;
using sdk::CGSize;
using sdk::CGSizeMake;
using sdk::View;

// Content that would like a given size.
class SizedView : public View {
 public:
  // The answer ignores the proposed size, so the content's present bounds, which contentSize
  // passes in, cannot influence a test's expected numbers.
  explicit SizedView(CGSize wanted) : wanted_(wanted) {}
  CGSize sizeThatFits(CGSize) const override { return wanted_; }

 private:
  CGSize wanted_;
};

// A view that records the touches that begin on it.
class RecordingView : public View {
 public:
  using View::View;
  void touchesBegan(const sdk::TouchSet&, sdk::Event*) override { began++; }
  // Counts touchesBegan calls, so one tap that reaches the view adds one. Tests use it to tell a
  // delivered touch from a swallowed one.
  int began = 0;
};

std::shared_ptr<PopupView> MakePopup(CGSize content) {
  return std::make_shared<PopupView>(std::make_shared<SizedView>(content));
}

// The application's key window holding a 320 × 480 root view whose popup container
// listens to the window; a "page" view fills the root's content container.
class PopupTest : public ::testing::Test {
 protected:
  // The event window is installed and made key before the root is built and put into it. The root
  // has its own fixed frame, so the expected positions depend on 320 × 480 and not on the size of
  // the test screen.
  PopupTest() {
    window_ = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
    EventWindow::setInstance(window_);
    window_->makeKeyAndVisible();
    root_ = std::make_unique<zarvo_test::ScopedPopupRoot>(CGRectMake(0, 0, 320, 480));
    window_->addSubview((*root_).view());
    page_ = std::make_shared<RecordingView>(CGRectMake(0, 0, 320, 480));
    (*root_)->container()->addSubview(page_);
  }
  // Order matters: running animations finish first, so that fading popups leave their container
  // while the root still exists. The root goes next, and the window stops being the shared
  // instance last, so the next test starts without either.
  ~PopupTest() override {
    sdk_test::finishAllAnimations();
    root_.reset();
    window_->setHidden(true);
    EventWindow::setInstance(nullptr);
  }

  // Reads through root_, so it must not be called once a test has reset the root, as the one
  // without a root view does.
  PopupContainer& container() { return *(*root_)->popups(); }

  // Declared first so that it is built before the window and the views and destroyed after them.
  sdk_test::TestScene scene_;
  std::shared_ptr<EventWindow> window_;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> root_;
  std::shared_ptr<RecordingView> page_;
};

// Runs sizeThatFits alone, without opening anything; the container still matters, since 320 × 480
// less insets of 10 leaves at most 300 × 460. The cases fix the order of the steps: minimum,
// maximum, content inset, screen. In the last one 295 plus an inset of 20 makes 315, which the
// screen cuts to 300.
TEST_F(PopupTest, PreferredSizeKeepsWithinBoundsAndTheContainer) {
  struct Case {
    const char* name;
    CGSize content, min, max;
    // In the order top, left, bottom, right: {5, 6, 7, 8} adds 6 + 8 to the width and 5 + 7 to the
    // height, so 100 × 50 becomes 114 × 62.
    sdk::EdgeInsets contentInset;
    CGSize expected;
  };
  const Case cases[] = {
      {"as the content", {120, 60}, {0, 0}, {0, 0}, {}, {120, 60}},
      {"widened and heightened to the minimum", {50, 20}, {100, 80}, {0, 0}, {}, {100, 80}},
      {"cut to the maximum; 0 leaves the height free", {200, 300}, {0, 0}, {150, 0}, {}, {150, 300}},
      {"content inset added", {100, 50}, {0, 0}, {0, 0}, {5, 6, 7, 8}, {114, 62}},
      {"a wide content within 320 less the insets", {1000, 50}, {0, 0}, {0, 0}, {}, {300, 50}},
      {"the screen wins over the minimum", {10, 10}, {400, 1000}, {0, 0}, {}, {300, 460}},
      {"inset added before the screen limit", {295, 10}, {0, 0}, {0, 0}, {0, 10, 0, 10}, {300, 10}},
  };
  for (const Case& c : cases) {
    auto popup = MakePopup(c.content);
    popup->setMinContentSize(c.min);
    popup->setMaxContentSize(c.max);
    popup->setContentInset(c.contentInset);
    // The 5 × 5 proposal is far from every expected size, so a result that followed it would show.
    CGSize size = popup->sizeThatFits(CGSizeMake(5, 5));
    EXPECT_EQ(size.width, c.expected.width) << c.name;
    EXPECT_EQ(size.height, c.expected.height) << c.name;
  }
}

// Each case opens a popup beside a target in the root's content container and checks frame, arrow
// edge and tip. For a target at (100, 200, 40, 30) and content of 100 × 50, x is 100 + (40 - 100)
// / 2 = 70, and above it y is 200 - 50 - 10 = 140. The gap of 10 stays even when no arrow is
// drawn.
TEST_F(PopupTest, PlacementBesideTheTarget) {
  struct Case {
    const char* name;
    CGRect target;
    int arrow, alignment;
    // Most cases leave the minimum at 0, so a side fits as soon as the arrow's 10 points do. Only
    // a minimum of 300 makes both sides too small and brings in the comparison of the two.
    CGSize content, min;
    CGRect frame;
    int drawnArrow;
    double arrowOffset;
  };
  const Case cases[] = {
      // Tip at the target's centre (15) raised to S.left + 20.
      {"left aligned near the left edge", {0, 100, 30, 30}, 2, 1, {100, 50}, {0, 0}, {10, 140, 100, 50}, 2, 20},
      {"right aligned near the right edge", {290, 100, 30, 30}, 2, 2, {100, 50}, {0, 0}, {210, 140, 100, 50}, 2, 80},
      {"centred, room both sides, arrow down goes above",
       {100, 200, 40, 30},
       3,
       0,
       {100, 50},
       {0, 0},
       {70, 140, 100, 50},
       3,
       50},
      {"a bottom target with arrow down opens above",
       {100, 440, 40, 30},
       3,
       0,
       {100, 50},
       {0, 0},
       {70, 380, 100, 50},
       3,
       50},
      // Sound behaviour: the arrow is drawn on the edge facing the target.
      {"arrow up without room below opens above",
       {100, 440, 40, 30},
       2,
       0,
       {100, 50},
       {0, 0},
       {70, 380, 100, 50},
       3,
       50},
      {"arrow down without room above opens below",
       {100, 5, 40, 30},
       3,
       0,
       {100, 50},
       {0, 0},
       {70, 45, 100, 50},
       2,
       50},
      // above 190, below 230: the larger side, cut to 220.
      {"neither side fits: below, cut", {100, 200, 40, 40}, 2, 0, {100, 300}, {0, 300}, {70, 250, 100, 220}, 2, 50},
      // above 250, below 190: above, cut to 240.
      {"neither side fits: above, cut", {100, 260, 40, 20}, 2, 0, {100, 300}, {0, 300}, {70, 10, 100, 240}, 3, 50},
      {"no arrow", {100, 200, 40, 30}, 0, 0, {100, 50}, {0, 0}, {70, 140, 100, 50}, 0, 50},
  };
  for (const Case& c : cases) {
    auto target = std::make_shared<View>(c.target);
    (*root_)->container()->addSubview(target);
    auto popup = MakePopup(c.content);
    popup->setMinContentSize(c.min);
    popup->openPointingAtView(target.get(), c.arrow, c.alignment);
    EXPECT_TRUE(sdk::CGRectEqualToRect(popup->frame(), c.frame))
        << c.name << ": " << popup->frame().origin.x << "," << popup->frame().origin.y << " "
        << popup->frame().size.width << "x" << popup->frame().size.height;
    // The caller's arrow is kept as given, while the drawn one may change edge. Checking both
    // catches a change that overwrites the request.
    EXPECT_EQ(popup->arrow(), c.arrow) << c.name;
    EXPECT_EQ(popup->drawnArrow(), c.drawnArrow) << c.name;
    EXPECT_EQ(popup->arrowOffset(), c.arrowOffset) << c.name;
    EXPECT_EQ(popup->superview(), &container()) << c.name;
    // A hidden popup closes without a fade, so the container is free of it before the next case
    // opens its own.
    popup->setHidden(true);
    popup->close();
    target->removeFromSuperview();
  }
}

// The holder stands at (50, 100), so the inner rectangle (10, 20, 40, 30) lies at (60, 120) in the
// container. The popup's x is then 60 - 30 = 30 and its y 150 + 10 = 160.
TEST_F(PopupTest, TheTargetIsConvertedFromItsViewAndAMissingViewIsTheZeroRectangle) {
  auto holder = std::make_shared<View>(CGRectMake(50, 100, 200, 200));
  (*root_)->container()->addSubview(holder);
  auto popup = MakePopup({100, 50});
  popup->openPointingAtRect(CGRectMake(10, 20, 40, 30), holder.get(), 2, 0);
  EXPECT_TRUE(sdk::CGRectEqualToRect(popup->frame(), CGRectMake(30, 160, 100, 50)));
  popup->setHidden(true);
  popup->close();

  auto lost = MakePopup({100, 50});
  lost->openPointingAtRect(CGRectMake(10, 20, 40, 30), nullptr, 2, 0);
  // The zero rectangle: no room above, so below it, at the left inset.
  EXPECT_TRUE(sdk::CGRectEqualToRect(lost->frame(), CGRectMake(10, 10, 100, 50)));
  // The zero rectangle's centre is raised to 10 + 20 = 30, and the popup stands at x 10, which
  // leaves 20.
  EXPECT_EQ(lost->arrowOffset(), 20);
}

// Walks one popup through its life against the fade of 0.4 seconds, then checks the path without a
// fade. The open state changes at the start of a fade, the place in the container only at its end.
TEST_F(PopupTest, OpensFadingInOnceAndClosesFadingOutOrAtOnceWhenHidden) {
  auto popup = MakePopup({100, 50});
  EXPECT_FALSE(popup->isOpen());
  popup->openCentered();
  ASSERT_TRUE(popup->isOpen());
  EXPECT_EQ(popup->superview(), &container());
  EXPECT_EQ(popup->center().x, 160);
  EXPECT_EQ(popup->center().y, 240);
  EXPECT_EQ(popup->drawnArrow(), kPopupArrowNone);
  sdk_test::advance(0.2);
  // The presentation layer holds the value on screen during the animation, while the popup's own
  // alpha already has its final value. The wide limits avoid tying the test to a timing curve.
  const double shown = popup->layer()->presentationLayer()->opacity();
  EXPECT_GT(shown, 0.1);
  EXPECT_LT(shown, 0.9);
  sdk_test::advance(0.3);
  EXPECT_EQ(popup->layer()->presentationLayer()->opacity(), 1);

  // Open: opening again moves nothing.
  auto other = std::make_shared<View>(CGRectMake(0, 400, 50, 50));
  (*root_)->container()->addSubview(other);
  // Both calls would move the popup to the target at the lower left if they placed it before
  // asking whether it is open.
  popup->openPointingAtView(other.get(), 2, 0);
  popup->openCenteredInView(other.get());
  EXPECT_EQ(popup->center().x, 160);
  EXPECT_EQ(popup->center().y, 240);

  popup->close();
  EXPECT_FALSE(popup->isOpen());
  // At 0.3 seconds the fade still runs and the popup keeps its place in the container; at 0.45 it
  // has left, and the container, now empty, hides itself.
  sdk_test::advance(0.3);
  EXPECT_EQ(popup->superview(), &container());
  sdk_test::advance(0.15);
  EXPECT_EQ(popup->superview(), nullptr);
  EXPECT_TRUE(container().isHidden());

  auto hidden = MakePopup({100, 50});
  hidden->openCentered();
  // Hiding makes close skip the fade, so the superview is gone without advancing the clock.
  hidden->setHidden(true);
  hidden->close();
  EXPECT_EQ(hidden->superview(), nullptr);
}

// Works only for a view whose mask is a shape layer with a path. Popups set that path in
// layoutSubviews, so the popup must have been laid out first. The box is in the masked view's own
// coordinates.
CGRect MaskBox(const View& view) {
  auto mask = std::static_pointer_cast<sdk::CAShapeLayer>(view.layer()->mask());
  return mask->path()->boundingBox();
}

// The popup's bounds stay 100 × 50 whichever edge has the arrow; only the glass grows by 10. With
// the arrow on top its origin moves to y -10, with the arrow below it stays at 0, and in both
// cases the mask fills the whole 60 points in the glass's coordinates.
TEST_F(PopupTest, TheGlassReachesOverTheArrowAndBothMasksFollowTheCorners) {
  auto target = std::make_shared<View>(CGRectMake(100, 100, 40, 30));
  (*root_)->container()->addSubview(target);
  auto up = MakePopup({100, 50});
  up->openPointingAtView(target.get(), 2, 0);
  EXPECT_TRUE(sdk::CGRectEqualToRect(up->glass()->frame(), CGRectMake(0, -10, 100, 60)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(MaskBox(*up->glass()), CGRectMake(0, 0, 100, 60)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(up->content()->frame(), CGRectMake(0, 0, 100, 50)));

  auto down = MakePopup({100, 50});
  down->openPointingAtRect(CGRectMake(100, 400, 40, 30), (*root_)->container().get(), 3, 0);
  EXPECT_TRUE(sdk::CGRectEqualToRect(down->glass()->frame(), CGRectMake(0, 0, 100, 60)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(MaskBox(*down->glass()), CGRectMake(0, 0, 100, 60)));

  auto square = MakePopup({100, 50});
  // Insets of 5 make the popup 110 × 60 around content of 100 × 50, so the expected mask sizes
  // differ from the content's frame.
  square->setContentInset({5, 5, 5, 5});
  square->setRoundedCorners(false);
  square->openCentered();
  auto glassMask = std::static_pointer_cast<sdk::CAShapeLayer>(square->glass()->layer()->mask());
  // Path equality also shows that the empty arrow path appended for a centred popup adds nothing.
  EXPECT_EQ(*glassMask->path(), CGPath::pathWithRect(CGRectMake(0, 0, 110, 60)));
  auto contentMask = std::static_pointer_cast<sdk::CAShapeLayer>(square->content()->layer()->mask());
  EXPECT_EQ(*contentMask->path(), CGPath::pathWithRect(CGRectMake(0, 0, 110, 60)));
  EXPECT_TRUE(sdk::CGRectEqualToRect(square->content()->frame(), CGRectMake(5, 5, 100, 50)));

  // The setter only asks for layout, so the masks change at layoutIfNeeded. Layout replaces the
  // path of the same mask layer, which is why the pointer taken earlier still sees the new shape.
  square->setRoundedCorners(true);
  square->layoutIfNeeded();
  EXPECT_EQ(*glassMask->path(), CGPath::pathWithRoundedRect(CGRectMake(0, 0, 110, 60), 10));
}

// A popup whose content records touches, opened centred: (110, 215)-(210, 265).
std::shared_ptr<PopupView> OpenTouchable(std::shared_ptr<RecordingView>* content) {
  *content = std::make_shared<RecordingView>();
  auto popup = std::make_shared<PopupView>(*content);
  // The recording view has no size of its own to ask for, so the minimum gives the popup its 100 ×
  // 50. Centred on (160, 240) that is the rectangle named above.
  popup->setMinContentSize({100, 50});
  popup->openCentered();
  // Longer than the fade of 0.4 seconds, so callers start with a fully shown popup.
  sdk_test::advance(0.5);
  return popup;
}

// A popup that takes no touches, as a toast.
std::shared_ptr<PopupView> OpenUntouchable(CGPoint center) {
  auto popup = MakePopup({60, 20});
  // Set before opening, so the popup already refuses touches when it enters the container.
  popup->setUserInteractionEnabled(false);
  popup->openCentered();
  // Moved after opening, because openCentered sets the centre itself.
  popup->setCenter(center);
  return popup;
}

// Follows the container through a whole cycle: it shows and takes touches with the popup, swallows
// the tap that closes it, and hides again once the fade is over. The last tap, at the same point
// as the first, proves that the page can be reached again.
TEST_F(PopupTest, ATapOutsideTheOnlyPopupClosesItAndReachesNothingBelow) {
  EXPECT_TRUE(container().isHidden());
  EXPECT_FALSE(container().isUserInteractionEnabled());
  std::shared_ptr<RecordingView> content;
  auto popup = OpenTouchable(&content);
  EXPECT_FALSE(container().isHidden());
  EXPECT_TRUE(container().isUserInteractionEnabled());
  EXPECT_EQ(container().popup(), popup);

  sdk_test::tap({20, 20});
  EXPECT_EQ(page_->began, 0);
  // Not open as soon as the tap is handled, though the popup stays in the container until its fade
  // ends.
  EXPECT_FALSE(popup->isOpen());
  sdk_test::advance(0.45);
  EXPECT_EQ(popup->superview(), nullptr);
  EXPECT_TRUE(container().isHidden());
  EXPECT_FALSE(container().isUserInteractionEnabled());

  sdk_test::tap({20, 20});
  EXPECT_EQ(page_->began, 1);
}

// The counterpart of the tap outside: the point (160, 240) is the middle of the popup, so its
// content receives the touch and the page below stays untouched.
TEST_F(PopupTest, ATapInsideIsDeliveredAndClosesNothing) {
  std::shared_ptr<RecordingView> content;
  auto popup = OpenTouchable(&content);
  sdk_test::tap({160, 240});
  EXPECT_EQ(content->began, 1);
  EXPECT_TRUE(popup->isOpen());
  EXPECT_EQ(page_->began, 0);
}

TEST_F(PopupTest, APopupThatLetsTheCancellingTouchThroughClosesAndTheTouchGoesOn) {
  std::shared_ptr<RecordingView> content;
  auto popup = OpenTouchable(&content);
  popup->setHidesCancelingTouch(false);
  sdk_test::tap({20, 20});
  EXPECT_FALSE(popup->isOpen());
  // The container still covers the page while the popup fades: the touch ends there.
  EXPECT_EQ(page_->began, 0);
}

// The lower popup is moved up to (110, 35)-(210, 85), so a tap at (160, 240) misses it and lands
// in the upper one. Because the lower one does not hide the touch, the same tap both closes it and
// reaches the upper content.
TEST_F(PopupTest, ATouchInsideTheUpperPopupClosesALowerOneItMisses) {
  std::shared_ptr<RecordingView> lowerContent, upperContent;
  auto lower = OpenTouchable(&lowerContent);
  lower->setCenter({160, 60});
  lower->setHidesCancelingTouch(false);
  auto upper = OpenTouchable(&upperContent);
  sdk_test::tap({160, 240});
  EXPECT_FALSE(lower->isOpen());
  EXPECT_TRUE(upper->isOpen());
  EXPECT_EQ(upperContent->began, 1);

  // At most one popup closes a touch: the topmost one it misses.
  auto top = OpenTouchable(&lowerContent);
  top->setCenter({160, 60});
  // This point misses both popups, yet only the topmost closes; the other would need a second tap.
  sdk_test::tap({20, 400});
  EXPECT_FALSE(top->isOpen());
  EXPECT_TRUE(upper->isOpen());
}

// Escape closes the topmost open popup that takes touches, one a press; a toast stays.
TEST_F(PopupTest, EscapeClosesTheTopmostTouchablePopupOneAPress) {
  std::shared_ptr<RecordingView> content;
  auto lower = OpenTouchable(&content);
  auto upper = OpenTouchable(&content);
  // Opened last, so it lies above both touchable popups. Escape has to look past it rather than
  // take whatever is on top.
  auto toast = OpenUntouchable({160, 400});
  sdk::Application* app = sdk::Application::shared();
  EXPECT_TRUE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape));
  EXPECT_FALSE(upper->isOpen());
  EXPECT_TRUE(lower->isOpen());
  // Pressed while the upper popup is still fading: it no longer counts as open, so the press goes
  // to the lower one instead of being spent on it.
  EXPECT_TRUE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape));
  EXPECT_FALSE(lower->isOpen());
  sdk_test::advance(0.5);
  EXPECT_FALSE(sdk::HandleKeyCommand(app, sdk::kKeyInputEscape)) << "only the toast is left";
  EXPECT_TRUE(toast->isOpen());
}

// The second tap lands on the popup itself and still reaches the page, so both taps count. The
// container is visible here but takes no touches, since none of its popups does.
TEST_F(PopupTest, UntouchablePopupsLetTouchesThroughAndStayOpen) {
  auto toast = OpenUntouchable({160, 400});
  EXPECT_FALSE(container().isHidden());
  EXPECT_FALSE(container().isUserInteractionEnabled());
  sdk_test::tap({20, 20});
  sdk_test::tap({160, 400});
  EXPECT_EQ(page_->began, 2);
  EXPECT_TRUE(toast->isOpen());
}

// Closing the untouchable popup must not switch off touches for the container while the list still
// needs them. The tap afterwards shows it in effect: the list closes and the page gets nothing.
TEST_F(PopupTest, AToastClosingLeavesAListPopupTouchable) {
  std::shared_ptr<RecordingView> content;
  auto list = OpenTouchable(&content);
  auto toast = OpenUntouchable({160, 400});
  toast->close();
  sdk_test::advance(0.5);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_TRUE(container().isUserInteractionEnabled());
  sdk_test::tap({20, 20});
  EXPECT_EQ(page_->began, 0);
  EXPECT_FALSE(list->isOpen());
}

// No time is advanced between the notification and the checks, so a popup that merely began to
// fade would still have its superview and fail. The container stays visible for the one popup that
// opted out.
TEST_F(PopupTest, RotationRemovesPopupsAtOnceExceptThoseThatStay) {
  std::shared_ptr<RecordingView> content;
  auto list = OpenTouchable(&content);
  auto toast = OpenUntouchable({160, 400});
  auto stays = MakePopup({80, 40});
  stays->setClosesOnRotation(false);
  stays->openCentered();
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(3)));
  EXPECT_EQ(list->superview(), nullptr);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_EQ(stays->superview(), &container());
  EXPECT_FALSE(container().isHidden());
}

// Without a root there is no popup container, so the opening call returns before the popup is
// added anywhere.
TEST_F(PopupTest, NoRootViewNoOpening) {
  root_.reset();
  auto popup = MakePopup({100, 50});
  popup->openCentered();
  EXPECT_FALSE(popup->isOpen());
  EXPECT_EQ(popup->superview(), nullptr);
}

// A cancel view over the page with a child at (100, 100)-(200, 200).
class CancelViewTest : public PopupTest {
 protected:
  // The child is made first because the cancel view is built around it. The cancel view is added
  // after the page and covers it, so it is asked about a touch before the page is.
  CancelViewTest() {
    child_ = std::make_shared<RecordingView>(CGRectMake(100, 100, 100, 100));
    cancel_ = std::make_shared<CancelView>(CGRectMake(0, 0, 320, 480), child_, [this] { runs_++; });
    (*root_)->container()->addSubview(cancel_);
  }
  std::shared_ptr<RecordingView> child_;
  std::shared_ptr<CancelView> cancel_;
  int runs_ = 0;
};

// Taps on the child pass through and run nothing. The first tap outside runs the action; the
// second is still swallowed but runs nothing, and reset arms the action again. The page never sees
// a touch in this mode.
TEST_F(CancelViewTest, HidingTheTouchRunsTheActionOnceUntilReset) {
  ASSERT_TRUE(cancel_->hidesCancelingTouch());
  sdk_test::tap({150, 150});
  EXPECT_EQ(child_->began, 1);
  EXPECT_EQ(runs_, 0);
  sdk_test::tap({20, 20});
  sdk_test::tap({20, 300});
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(page_->began, 0);
  cancel_->reset();
  sdk_test::tap({20, 20});
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(page_->began, 0);
}

// The same steps with the touch let through: the taps outside reach the page, including the one
// that runs nothing, so delivery does not depend on whether the action is armed.
TEST_F(CancelViewTest, PassingTheTouchOnRunsTheActionOnceAndTheViewsBelowGetIt) {
  cancel_->setHidesCancelingTouch(false);
  sdk_test::tap({150, 150});
  EXPECT_EQ(child_->began, 1);
  EXPECT_EQ(runs_, 0);
  sdk_test::tap({20, 20});
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(page_->began, 1);
  // Hit tests asked again for further touches run nothing until reset.
  sdk_test::tap({20, 300});
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(page_->began, 2);
  cancel_->reset();
  sdk_test::tap({20, 300});
  EXPECT_EQ(runs_, 2);
}

// The toast adds 40 to the label's width and 20 to its height. The label may be at most 290 wide,
// the shorter side of 320 less 30. The half point allowed for the centre leaves room for pixel
// alignment.
TEST_F(PopupTest, AOneLineToastIsTheTextPlusItsInsetCentredAndUntouchable) {
  auto toast = Toast::toast("Saved");
  const CGSize text = toast->label()->frame().size;
  EXPECT_GT(text.width, 10);
  EXPECT_LE(text.width, 290);
  EXPECT_EQ(toast->frame().size.width, text.width + 40);
  EXPECT_EQ(toast->frame().size.height, text.height + 20);
  EXPECT_NEAR(toast->center().x, 160, 0.5);
  EXPECT_NEAR(toast->center().y, 240, 0.5);
  EXPECT_FALSE(toast->isUserInteractionEnabled());
  EXPECT_EQ(toast->glass()->updateRate(), 0.1);
  // Lets the toast run out. The list of live toasts is shared by all of them, so one left over
  // could disturb a later test that counts or searches the list.
  sdk_test::advance(3);
}

// The shell's root is no view itself: it answers for the view it manages, as the
// application's does.
class RootOfAView : public zarvo::RootView {
 public:
  // Shares ownership of the managed view, so the raw pointer that view() returns stays valid as
  // long as this root does.
  explicit RootOfAView(std::shared_ptr<zarvo_test::PopupRootView> view) : view_(std::move(view)) {}
  std::shared_ptr<sdk::View> container() const override { return view_->container(); }
  std::shared_ptr<sdk::View> popupContainer() const override { return view_->popupContainer(); }
  std::shared_ptr<sdk::View> browser() const override { return nullptr; }
  bool isLandscape() const override { return false; }
  sdk::View* view() const override { return view_.get(); }

 private:
  std::shared_ptr<zarvo_test::PopupRootView> view_;
};

TEST_F(PopupTest, AToastIsCentredOnARootThatIsNoViewItself) {
  // Replaces the installed root but keeps the same containers and view, so the expected centre is
  // still (160, 240) although the root object itself has no place in the view tree.
  zarvo::RootView::install(std::make_shared<RootOfAView>(root_->view()));
  auto toast = Toast::toast("Added to Speed Dial");
  EXPECT_NEAR(toast->center().x, 160, 0.5);
  EXPECT_NEAR(toast->center().y, 240, 0.5);
  sdk_test::advance(3);
  // Puts the fixture's own root back, so that the teardown finds the root it installed.
  zarvo::RootView::install(root_->view());
}

TEST_F(PopupTest, ALongToastWrapsAtTheShorterScreenSideLessThirty) {
  std::string text;
  for (int i = 0; i < 40; i++) text += "word ";
  auto toast = Toast::toast(text);
  EXPECT_LE(toast->label()->frame().size.width, 290);
  // Taller than two lines means that the 40 words took at least three, so the text wrapped more
  // than once and was not cut to a single line.
  EXPECT_GT(toast->label()->frame().size.height, 2 * toast->label()->font()->lineHeight());
  EXPECT_LE(toast->frame().size.width, 300);
  sdk_test::advance(3);
}

// A text one line of which is wider than the toast's room but narrower than the screen
// less thirty: it wraps onto a second line inside the toast instead of being cut short.
TEST_F(PopupTest, ATextWiderThanTheToastWrapsInsideIt) {
  // The widest label a toast in the 320-point root has room for: the root less the screen
  // insets, less the toast's own insets.
  const sdk::EdgeInsets s = PopupView::defaultScreenInset();
  // 320 - 10 - 10 - 40 = 260. The text must be wider than this but narrower than 290, the width at
  // which a toast's label wraps by itself.
  const sdk::CGFloat room = 320 - s.left - s.right - 40;
  std::string text = "Could not connect";
  // Measures with a size so large that nothing wraps, which gives the text's natural width.
  auto oneLine = [](const std::string& t) {
    sdk::Label label;
    label.setText(t);
    return label.sizeThatFits(CGSizeMake(10000, 10000)).width;
  };
  while (oneLine(text) <= room + 2) text += ".";
  // The loop above stops just past 262. If the font made one step jump beyond 290, the test would
  // no longer cover the gap it is about, so it stops here.
  ASSERT_LT(oneLine(text), 290) << "no text between the toast's room and the wrapping width";
  auto toast = Toast::toast(text);
  toast->layoutIfNeeded();
  const CGRect label = toast->label()->frame();
  EXPECT_LE(label.size.width, toast->bounds().size.width - 40);
  // Asks how tall the text would be at the width the label really has. A larger answer than the
  // label's height means lines are missing; the half point covers rounding.
  const CGSize needed = toast->label()->sizeThatFits(CGSizeMake(label.size.width, 10000));
  EXPECT_LE(needed.height, label.size.height + 0.5) << "the text is cut: " << text;
  sdk_test::advance(3);
}

// A toast's lines break between words: at the line-break opportunities of its text, where
// a word wider than a line is cut with "…" and the next line goes on after that word.
TEST_F(PopupTest, AToastBreaksItsLinesBetweenWords) {
  // The cases differ in whether some stretch without a break point is wider than a line. Only then
  // may a line end in an ellipsis, which is what the flag states.
  const struct {
    const char* name;
    std::string text;
    bool cut;  // a word is too wide for a line
  } kCases[] = {
      {"words", "Local files are not opened here, only saved pages, and nothing else is.", false},
      {"a long unbreakable address",
       "mailto:someone.with.a.long.name@example.com.which.goes.on names no host, so the address is not opened.", true},
      {"an address with a break point",
       "http://example.com/some/long-path/that/goes/on/and-on/for-a-while names no host, so it is not opened.", false},
      {"an address just wider than a line", "mailto:someone@example.com names no host, so the address is not opened.",
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto toast = Toast::toast(c.text);
    toast->layoutIfNeeded();
    const sdk::Label& label = *toast->label();
    const sdk::LabelLayout layout = label.layoutInRect(label.bounds());
    ASSERT_GE(layout.lines.size(), 2u);
    // Converted because the tokenizer's ranges, and the positions compared below, count UTF-16
    // units.
    EXPECT_FALSE(layout.truncated) << "all of it shows";
    // Where the text may break.
    const std::u16string text = base::UTF8ToUTF16(c.text);
    // Holds the positions where a line may start: 0 and the end of every line-break token, so the
    // end of the text is among them.
    std::set<size_t> breaks = {0};
    auto tokens = sdk::CFStringTokenizer::create(text, sdk::kCFStringTokenizerUnitLineBreak);
    ASSERT_TRUE(tokens);
    while (tokens->advanceToNextToken() != sdk::kCFStringTokenizerTokenNone)
      breaks.insert(size_t(tokens->currentTokenRange().location + tokens->currentTokenRange().length));
    // The position in the text up to which the lines read so far account for it. It moves on line
    // by line and has to reach the end.
    size_t at = 0;
    bool cut = false;
    for (const sdk::LabelLine& line : layout.lines) {
      SCOPED_TRACE(line.text);
      EXPECT_LE(line.width, label.bounds().size.width + 0.5);
      while (at < text.size() && text[at] == u' ') at++;
      EXPECT_TRUE(breaks.count(at)) << "a line starts inside a word";
      std::u16string shown = base::UTF8ToUTF16(line.text);
      while (!shown.empty() && shown.back() == u' ') shown.pop_back();
      // The ellipsis is not part of the text, so it is taken off before the comparison and
      // remembered for the jump to the next word.
      const bool ellipsis = !shown.empty() && shown.back() == u'\u2026';
      if (ellipsis) shown.pop_back();
      ASSERT_EQ(text.compare(at, shown.size(), shown), 0) << "the line is the text's next part";
      at += shown.size();
      if (ellipsis) {
        cut = true;
        // upper_bound gives the first break beyond the part shown. With breaks at 0, 9 and 12 and
        // a line cut after 4 characters, the next line has to start at 9.
        at = *breaks.upper_bound(at);  // the rest of the word is left out
      }
    }
    EXPECT_EQ(at, text.size()) << "the whole text shows";
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(toast->text(), c.text);
    sdk_test::advance(3);
  }
}

// A toast asked for while the launch awaits its first screen (before the window shows
// anything) stays its whole time from that screen on.
TEST_F(PopupTest, AToastAskedForBeforeTheFirstScreenStaysItsTimeFromIt) {
  // Clears the waiting state in its destructor, so it is undone even when an assertion leaves the
  // test early.
  struct Launch {
    Launch() { sdk::ExpectFirstScreen(); }
    ~Launch() { sdk::ForgetFirstScreen(); }
  } launch;
  // Held weakly, so the test does not keep the toast alive and can see it go.
  std::weak_ptr<Toast> toast = Toast::toast("Local files are not opened here, only saved pages.");
  // Long enough for the toast to have closed if its time ran from the request.
  sdk_test::advance(kToastDuration + 0.5);
  ASSERT_TRUE(toast.lock());
  EXPECT_TRUE(toast.lock()->isOpen()) << "unseen, its time has not begun";
  sdk::FirstScreenDrawn();
  sdk_test::advance(kToastDuration - 0.1);
  ASSERT_TRUE(toast.lock());
  EXPECT_TRUE(toast.lock()->isOpen());
  // The previous step ended 0.1 before the toast's time was up, so this reaches 0.1 past the end
  // of its fade.
  sdk_test::advance(0.2 + kPopupFadeDuration);
  EXPECT_TRUE(!toast.lock() || !toast.lock()->superview()) << "gone at its time from the first screen";
  sdk_test::advance(1);
}

// Looks a toast up by identity, so two toasts with the same text would not be mixed up.
bool Listed(const Toast* toast) {
  for (const auto& listed : Toast::liveToasts())
    if (listed.get() == toast) return true;
  return false;
}

// The 2.4 seconds are two seconds shown and 0.4 of fading, so both toasts are open at 1.95 and
// gone at 2.45. The second is on top, being the last subview, and does not replace the first.
TEST_F(PopupTest, TwoToastsOpenTogetherAndEachGoesTwoPointFourSecondsAfterItsOpening) {
  std::weak_ptr<Toast> first = Toast::toast("First");
  std::weak_ptr<Toast> second = Toast::toast("Second");
  ASSERT_TRUE(first.lock() && second.lock());
  EXPECT_TRUE(first.lock()->isOpen());
  EXPECT_TRUE(second.lock()->isOpen());
  EXPECT_EQ(container().subviews().back(), second.lock());
  EXPECT_EQ(Toast::liveToasts().size(), 2u);

  sdk_test::advance(1.95);
  EXPECT_TRUE(first.lock()->isOpen());
  EXPECT_TRUE(second.lock()->isOpen());
  sdk_test::advance(0.5);  // 2.45
  // The strong references live only as long as this loop. Kept any longer, they would make the
  // check for freed toasts below fail.
  for (const auto& toast : {first.lock(), second.lock()}) {
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->superview(), nullptr);
    EXPECT_FALSE(Listed(toast.get()));
  }
  EXPECT_TRUE(container().isHidden());
  sdk_test::advance(0.5);
  EXPECT_TRUE(first.expired()) << "freed once the reopening step has run";
  EXPECT_TRUE(second.expired());
}

TEST_F(PopupTest, AToastFadingOutWhenAnotherLeavesIsShownAgainWithANewTimer) {
  auto first = Toast::toast("First");
  sdk_test::advance(0.5);
  auto second = Toast::toast("Second");
  // The first leaves at 2.4; the second, fading out since 2.5, is still listed at 2.8 and
  // is opened again there.
  sdk_test::advance(2.25);  // 2.75
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_FALSE(second->isOpen());
  sdk_test::advance(0.1);  // 2.85
  EXPECT_TRUE(second->isOpen());
  EXPECT_NEAR(second->center().y, 240, 0.5);
  // Shown again at 2.8, the toast has two new seconds until 4.8 and has faded out by 5.2. It is
  // therefore open at 4.75 and gone at 5.25.
  sdk_test::advance(1.9);  // 4.75
  EXPECT_TRUE(second->isOpen());
  sdk_test::advance(0.5);  // 5.25
  EXPECT_EQ(second->superview(), nullptr);
  EXPECT_TRUE(Toast::liveToasts().empty());
  sdk_test::advance(0.5);
}

TEST_F(PopupTest, AToastClosesOnTimeWhileAFingerDragsAScrollView) {
  auto scroll = std::make_shared<sdk::ScrollView>(CGRectMake(0, 0, 320, 480));
  scroll->setContentSize({320, 5000});
  (*root_)->container()->addSubview(scroll);
  auto toast = Toast::toast("Scrolling");
  sdk_test::touchDown(0, {160, 450});
  bool tracking = true;
  // Moves the finger 2 points a frame, 300 in all, from y 450 to the 150 where it is lifted. The
  // 2.5 seconds outlast the toast's 2.4.
  for (int move = 1; move <= 150; move++) {  // 2.5 s of frames
    sdk_test::touchMove(0, {160, 450 - 2.0 * move});
    // While a finger drags, the run loop stays in its tracking mode, where a timer added for the
    // default mode alone does not fire. The flag makes sure that every frame of the test was spent
    // in that mode.
    tracking = tracking && std::string(scene_.app()->runLoopMode()) == sdk::kTrackingRunLoopMode;
  }
  EXPECT_TRUE(tracking);
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_FALSE(Listed(toast.get()));
  sdk_test::touchUp(0, {160, 150});
  sdk_test::advance(0.5);
}

// The list must be empty straight after the notification, without waiting for a fade or for the
// toast's timer.
TEST_F(PopupTest, RotationTakesToastsOffTheList) {
  Toast::toast("Turning");
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value(int64_t(3)));
  EXPECT_TRUE(Toast::liveToasts().empty());
  sdk_test::advance(0.5);
}

// --- Lists ---

using sdk::CGFloat;

// A blank image; only its size matters. A scale of 1 makes the pixels equal the points on any
// screen.
std::shared_ptr<sdk::Image> SquareImage(CGFloat side) {
  sdk::GraphicsBeginImageContextWithOptions(CGSizeMake(side, side), false, 1);
  auto image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

// Each row's action keeps the plain pointer to the log, so the log must outlive the list. Without
// one the rows do nothing when tapped, and closing is left to the list.
std::shared_ptr<PopupListView> MakeList(int rows, std::vector<std::string>* log = nullptr) {
  auto list = std::make_shared<PopupListView>();
  for (int i = 0; i < rows; i++) {
    std::string name = "Row " + std::to_string(i);
    list->addItem(std::make_shared<PopupListItem>(name, nullptr, [log, name] {
      if (log) log->push_back(name);
    }));
  }
  return list;
}

// The root is made 568 high so that ten rows fit. Five rows of 44 give the minimum of 220; with a
// maximum of ten rows the bound is 440 + 26 = 466, the title space counting even without a title.
// Thirteen rows would take 572 and are cut to 568 - 20 = 548.
TEST_F(PopupTest, AListIsBetweenItsMinimumAndMaximumRowsHigh) {
  (*root_).view()->setFrame(CGRectMake(0, 0, 320, 568));
  struct Case {
    int rows;
    unsigned min, max;
    CGFloat height;
    bool scrolls;
  };
  const Case cases[] = {
      {3, 5, 0, 220, false},
      {3, 0, 0, 132, false},
      {12, 0, 10, 466, true},  // ten rows and 26 points of the eleventh
      {13, 0, 0, 548, true},   // the container (568) less the insets
  };
  for (const Case& c : cases) {
    auto list = MakeList(c.rows);
    list->setMinVisibleItems(c.min);
    list->setMaxVisibleItems(c.max);
    list->openCentered();
    EXPECT_EQ(list->frame().size.height, c.height) << c.rows << " rows, " << c.min << "-" << c.max;
    // The scrolled content keeps the height of its own rows, whatever the list's bounds made of
    // the visible part.
    EXPECT_EQ(list->scrollView()->contentSize().height, 44 * c.rows);
    EXPECT_EQ(list->scrollView()->contentSize().height > list->scrollView()->bounds().size.height, c.scrolls);
    list->setHidden(true);
    list->close();
  }
}

TEST_F(PopupTest, AListThatScrollsFlashesItsIndicatorsOnceItHasFadedIn) {
  (*root_).view()->setFrame(CGRectMake(0, 0, 320, 568));
  for (int rows : {12, 3}) {
    auto list = MakeList(rows);
    list->setMaxVisibleItems(10);
    list->openCentered();
    // Looks 0.05 before and 0.05 after the delay. Only the list of 12 rows is taller than its
    // room, so the one with 3 must still show no indicator.
    sdk_test::advance(kPopupListIndicatorFlashDelay - 0.05);
    EXPECT_FALSE(list->scrollView()->verticalScrollIndicator()) << rows << " rows";
    sdk_test::advance(0.1);
    EXPECT_EQ(bool(list->scrollView()->verticalScrollIndicator()), rows == 12) << rows << " rows";
    list->close();
    sdk_test::finishAllAnimations();
  }
}

TEST_F(PopupTest, RowHeightsCountInWholeRowUnits) {
  auto list = MakeList(3);
  const CGFloat heights[] = {30, 30, 40};
  for (int i = 0; i < 3; i++) list->items()[i]->setFrame(CGRectMake(0, 0, 100, heights[i]));
  // The rows add up to 100 points, and 88 is two units of 44. The units are counted over the sum:
  // counting row by row would give three or none.
  EXPECT_EQ(list->contentSize().height, 88);
}

TEST_F(PopupTest, ARowPlacesItsImageTitleAndSubtitle) {
  auto row = std::make_shared<PopupListItem>("Title", SquareImage(64), nullptr);
  row->setFrame(CGRectMake(0, 0, 300, 44));
  row->layoutIfNeeded();
  // The 64-point image is scaled to the row's height less 10 on both sides, 44 - 20 = 24. The
  // title follows at 10 + 24 + 10 = 44.
  EXPECT_TRUE(sdk::CGRectEqualToRect(row->imageView()->frame(), CGRectMake(10, 10, 24, 24)));
  EXPECT_EQ(row->titleLabel()->frame().origin.x, 44);
  const CGFloat title = row->titleLabel()->frame().size.width;
  EXPECT_EQ(row->sizeThatFits({0, 0}).width, 20 + 24 + 10 + title);

  // The subtitle starts after the title's full width; one narrower than 50 is hidden.
  row->setSubtitle("A subtitle");
  row->layoutIfNeeded();
  EXPECT_EQ(row->subtitleLabel()->frame().origin.x, 44 + title + 10);
  EXPECT_FALSE(row->subtitleLabel()->isHidden());
  // Leaves 40 points after the subtitle's start, less than the 50 it needs to be shown.
  row->setFrame(CGRectMake(0, 0, 44 + title + 10 + 40, 44));
  row->layoutIfNeeded();
  EXPECT_TRUE(row->subtitleLabel()->isHidden());

  // Emptying a part removes its view instead of hiding it, so the accessors return null while
  // title() still answers with an empty text.
  row->setTitle("");
  row->setImage(nullptr);
  EXPECT_EQ(row->titleLabel(), nullptr);
  EXPECT_EQ(row->imageView(), nullptr);
  EXPECT_EQ(row->title(), "");
}

// The row has to be a single element for assistive technology, with the button trait and the title
// as its name, rather than a group of separate labels.
TEST_F(PopupTest, ARowIsOneButtonNamedByItsTitle) {
  auto row = std::make_shared<PopupListItem>("Recently closed", nullptr, nullptr);
  EXPECT_TRUE(row->isAccessibilityElement());
  EXPECT_EQ(row->accessibilityTraits(), uint64_t(sdk::AccessibilityTraitButton));
  EXPECT_EQ(row->accessibilityLabel(), "Recently closed");
}

TEST_F(PopupTest, ScrollingARowIntoViewShowsItWholeAndLeavesAVisibleOneAlone) {
  (*root_).view()->setFrame(CGRectMake(0, 0, 320, 568));
  auto list = MakeList(12);
  // Five rows and the title space make 5 × 44 + 26 = 246 points of room for 528 points of rows.
  list->setMaxVisibleItems(5);
  list->openCentered();
  sdk_test::finishAllAnimations();
  auto* scroll = list->scrollView().get();
  ASSERT_LT(scroll->bounds().size.height, scroll->contentSize().height);

  list->scrollItemToVisible(*list->items()[1], false);
  // The second row spans 44 to 88 and is already in view, so nothing may move.
  EXPECT_EQ(scroll->contentOffset().y, 0);

  const auto& last = *list->items()[11];
  list->scrollItemToVisible(last, false);
  // Scrolls only as far as needed: the last row ends up at the bottom edge, at 528 - 246 = 282,
  // and the first row afterwards brings the offset back to 0.
  EXPECT_EQ(scroll->contentOffset().y, sdk::CGRectGetMaxY(last.frame()) - scroll->bounds().size.height);

  list->scrollItemToVisible(*list->items()[0], false);
  EXPECT_EQ(scroll->contentOffset().y, 0);
  list->close();
  sdk_test::finishAllAnimations();
}

TEST_F(PopupTest, TappingARowRunsItsActionAndClosesTheListAMovedFingerRunsNothing) {
  std::vector<std::string> log;
  auto list = MakeList(3, &log);
  list->openCentered();
  sdk_test::advance(0.5);
  EXPECT_TRUE(list->items()[0]->separatorView()->isHidden()) << "no line above the first row";
  EXPECT_FALSE(list->items()[1]->separatorView()->isHidden());

  // Converting to no view gives window coordinates, which is what the touch helpers expect.
  const CGRect second = list->items()[1]->convertRectToView(list->items()[1]->bounds(), nullptr);
  const CGPoint middle{sdk::CGRectGetMidX(second), sdk::CGRectGetMidY(second)};
  sdk_test::touchDown(0, middle);
  EXPECT_TRUE(list->items()[1]->isHighlighted());
  // Two points are enough to give up the press: the highlight goes, and lifting the finger neither
  // runs the action nor closes the list.
  sdk_test::touchMove(0, {middle.x + 2, middle.y});
  EXPECT_FALSE(list->items()[1]->isHighlighted());
  sdk_test::touchUp(0, {middle.x + 2, middle.y});
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(list->isOpen());

  sdk_test::tap(middle);
  EXPECT_EQ(log, std::vector<std::string>{"Row 1"});
  EXPECT_FALSE(list->isOpen());
  // The highlight set by the tap must not survive, or the row would still look pressed when the
  // list opens again.
  EXPECT_FALSE(list->items()[1]->isHighlighted());
}

// Without rows and placeholder there is nothing to show, so the call leaves the list closed. With
// a placeholder the stored minimum of 250 × 200 is the lower bound; the comparisons allow for a
// placeholder that needs more.
TEST_F(PopupTest, AnEmptyListOpensOnlyWithAPlaceholder) {
  auto bare = std::make_shared<PopupListView>();
  bare->openCentered();
  EXPECT_FALSE(bare->isOpen());

  auto empty = std::make_shared<PopupListView>();
  empty->setMinContentSize({250, 200});
  empty->setPlaceholder("Nothing here", "Closed tabs show here", SquareImage(40));
  empty->openCentered();
  ASSERT_TRUE(empty->isOpen());
  EXPECT_GE(empty->frame().size.width, 250);
  EXPECT_GE(empty->frame().size.height, 200);
  EXPECT_TRUE(sdk::CGRectEqualToRect(empty->placeholderView()->frame(), empty->content()->bounds()));
  EXPECT_FALSE(empty->placeholderView()->isHidden());
}

TEST_F(PopupTest, ATitleBlockIsTheLabelPlusTwentySixWithALineBelow) {
  auto list = MakeList(2);
  list->setTitle("Recently closed");
  list->openCentered();
  const CGFloat label = list->titleLabel()->frame().size.height;
  // 88 is two rows of 44. The label's height is read from the view, so the test does not depend on
  // the font's measurements.
  EXPECT_EQ(list->frame().size.height, label + 26 + 88);
  EXPECT_TRUE(
      sdk::CGRectEqualToRect(list->separator()->frame(), CGRectMake(1, label + 26, list->frame().size.width - 2, 1)));
  // One more than the title block, because the line below the title is one point high and the rows
  // start under it.
  EXPECT_EQ(list->scrollView()->frame().origin.y, label + 27);
  // An empty title takes both the label and the line away, not just the text.
  list->setTitle("");
  EXPECT_EQ(list->titleLabel(), nullptr);
  EXPECT_EQ(list->separator(), nullptr);
}

// The drawing, as a picture: the arrow on the top edge of a rounded popup, beside a popup
// with square corners, both over a striped page that shows through them.
TEST_F(PopupTest, ThePopupsDrawing) {
  for (int i = 0; i < 8; i++) {
    // The stripes are 30 high and repeat every 60, so the panels cover both stripes and gaps and
    // any fault in how the background shows through changes the picture.
    auto stripe = std::make_shared<View>(CGRectMake(0, 60.0 * i, 320, 30));
    stripe->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0.85, 0.45, 0.2, 1));
    page_->addSubview(stripe);
  }
  auto target = std::make_shared<View>(CGRectMake(40, 40, 80, 30));
  target->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.8, 1));
  page_->addSubview(target);
  auto framed = [](CGSize size) {
    auto content = std::make_shared<SizedView>(size);
    // Translucent white, so that the glass and the page remain visible behind the content.
    content->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(1, 0.6));
    return std::make_shared<PopupView>(content);
  };
  auto arrowed = framed(CGSizeMake(110, 70));
  arrowed->openPointingAtView(target.get(), kPopupArrowUp, 0);
  auto square = framed(CGSizeMake(110, 70));
  square->setRoundedCorners(false);
  // Without an arrow and with room on both sides the popup goes above its rectangle, to (180, 70).
  // The other one reaches from x 25 to 135, so the two do not overlap.
  square->openPointingAtRect(CGRectMake(180, 150, 110, 30), (*root_)->container().get(), kPopupArrowNone, 0);
  // The picture is taken from the settled state, as a half-faded popup would differ from one run
  // to the next.
  sdk_test::finishAllAnimations();
  ASSERT_EQ(arrowed->drawnArrow(), kPopupArrowUp);
  ASSERT_TRUE(arrowed->isOpen() && square->isOpen());

  auto picture = sdk_test::renderImage((*root_).view().get(), 1);
  ASSERT_TRUE(picture);
  EXPECT_MATCHES_GOLDEN(picture.get(), "popups_arrow_and_square_corners", 8);
}

}  // namespace
}  // namespace zarvo
