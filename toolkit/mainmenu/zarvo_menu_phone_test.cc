// The phone's menu overlay: the sheet's ways in and out (a tap above it, a swipe down, a
// fade), its layout in landscape and half way into a pushed page, the status bar's strip,
// and the bar's colour in private mode. Virtual time and synthetic touches.
#include "toolkit/mainmenu/zarvo_menu_phone.h"

#include <cmath>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"

namespace zarvo {
namespace {

using namespace overlay_test;

constexpr double kTick = sdk_test::kFrameTick;

// Finger 0 down at the screen point, moved 12 points down to start the pan, then moved by
// `distance` (down when positive) at `speed` points per second, one move per frame, and
// lifted one more step along, so that the release speed is the even speed of the moves.
void Swipe(sdk::CGPoint from, double distance, double speed) {
  sdk_test::touchDown(0, from);
  const sdk::CGPoint start = sdk::CGPointMake(from.x, from.y + 12);
  sdk_test::touchMove(0, start);
  const int steps = std::max(1, int(std::lround(std::fabs(distance) / (speed * kTick))));
  for (int k = 1; k <= steps; ++k) sdk_test::touchMove(0, sdk::CGPointMake(from.x, start.y + distance * k / steps));
  sdk_test::touchUp(0, sdk::CGPointMake(from.x, start.y + distance * (steps + 1) / steps));
}

// Moves virtual time by whole frames.
void Frames(int frames) { sdk_test::advance(frames * kTick); }

class PhoneOverlayTest : public OverlayTest {
 protected:
  ZarvoMenu_iPhone& Phone() { return dynamic_cast<ZarvoMenu_iPhone&>(Menu()); }
  // The main menu's sheet as high as a root view 200 points high at the top of the
  // screen: the sheet fills it.
  void OpenOnRootOf200() {
    (*root_)->setFrame(sdk::CGRectMake(0, 0, 320, 200));
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    ASSERT_DOUBLE_EQ(Menu().menuHeightForItem(Menu().leftItem()), 200);
  }
};

TEST_F(PhoneOverlayTest, ATapAboveTheSheetSlidesItOutInAThirdOfASecond) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  sdk_test::tap(sdk::CGPointMake(160, 100));
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_FALSE((*root_)->isToolbarDisabled()) << "the toolbar comes back as the sheet leaves";
  Frames(16);  // with the tap's own frame: 0.283 s
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_LT(boundsY(*Phone().menuContainer()), -300) << "the sheet slides down";
  Frames(2);
  EXPECT_FALSE(Menu().isOpen());
  EXPECT_EQ(page_->began, 0);
}

// A close that is not animated fades the whole overlay over the same time instead of
// sliding the sheet, and leaves it as it was for the next open.
TEST_F(PhoneOverlayTest, ACloseWithoutAnimationFadesTheOverlayOut) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  Menu().closeAnimated(false);
  Frames(9);
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(boundsY(*Phone().menuContainer()), 0) << "the sheet stays";
  const double alpha = Menu().layer()->presentationLayer()->opacity();
  EXPECT_GT(alpha, 0.2);
  EXPECT_LT(alpha, 0.8);
  Frames(10);
  EXPECT_FALSE(Menu().isOpen());
  EXPECT_EQ(Menu().alpha(), 1);
  EXPECT_EQ(Menu().menuBlurView()->alpha(), 1);
}

// Swiping the main menu's sheet down: far enough or fast enough at release, moving down,
// closes it at the release speed (0.1 to 0.3 s); otherwise it goes back.
TEST_F(PhoneOverlayTest, ASwipeDownClosesTheSheetWhenFarOrFastEnough) {
  struct Case {
    const char* name;
    double distance, speed;
    bool closes;
    int openAfter, closedAfter;  // frames after the one of the release
  };
  const Case cases[] = {
      // 60 > 200 / 4: leaves in 60 / 400 = 0.15 s.
      {"60 points at 400 points a second", 60, 400, true, 7, 9},
      // 0.3 x 1500 > 200: leaves in the shortest time, 0.1 s.
      {"a short fast flick", 25, 1500, true, 4, 6},
      // 70 / 120 = 0.58 s, cut to 0.3 s.
      {"far but slow", 70, 120, true, 16, 18},
      {"short and slow", 20, 120, false, 60, 0},
      {"upward", -60, 400, false, 60, 0},
  };
  OpenOnRootOf200();
  for (const Case& c : cases) {
    if (!Menu().isOpen()) {
      Menu().openMainMenu(mainMenuPage_);
      sdk_test::finishAllAnimations();
    }
    Swipe(sdk::CGPointMake(160, 100), c.distance, c.speed);
    if (c.distance < 0) {
      EXPECT_EQ(boundsY(*Phone().menuContainer()), 0) << c.name << ": never above its rest";
    }
    Frames(c.openAfter);
    EXPECT_TRUE(Menu().isOpen()) << c.name;
    if (c.closes) {
      Frames(c.closedAfter - c.openAfter);
      EXPECT_FALSE(Menu().isOpen()) << c.name;
    } else {
      EXPECT_EQ(boundsY(*Phone().menuContainer()), 0) << c.name << ": back at rest";
    }
    EXPECT_EQ(page_->began, 0) << c.name;
  }
}

// On the rows of the main menu's sheet (which fit it and do not scroll) the sheet follows
// the finger down from where the swipe began, and a drag of more than a quarter of it
// closes it.
TEST_F(PhoneOverlayTest, TheSheetFollowsTheFingerDown) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  sdk_test::touchDown(0, sdk::CGPointMake(160, 300));
  sdk_test::touchMove(0, sdk::CGPointMake(160, 315));
  sdk_test::touchMove(0, sdk::CGPointMake(160, 355));
  EXPECT_EQ(boundsY(*Phone().menuContainer()), -40);
  EXPECT_EQ(Menu().menuBlurView()->blurArea().origin.y, 568 - kPhoneSheetHeight + 40) << "the glass follows";
  sdk_test::touchMove(0, sdk::CGPointMake(160, 295));
  EXPECT_EQ(boundsY(*Phone().menuContainer()), 0) << "never above its rest";
  sdk_test::touchCancel(0);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(boundsY(*Phone().menuContainer()), 0);

  Swipe(sdk::CGPointMake(160, 300), 100, 200);  // 100 > 383 / 4
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());
  EXPECT_EQ(page_->began, 0);
}

// The swipe belongs to the main menu's sheet: a pushed page or another first page does not
// move.
TEST_F(PhoneOverlayTest, OnlyTheMainMenuSheetIsSwiped) {
  OpenOnRootOf200();
  Menu().stackView()->pushView(std::make_shared<sdk::View>(), false);
  sdk_test::finishAllAnimations();
  Swipe(sdk::CGPointMake(160, 100), 100, 400);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen()) << "a pushed page";
  Menu().close();
  sdk_test::finishAllAnimations();

  ASSERT_TRUE(Menu().openWithView(std::make_shared<SizedPage>(150, true), nullptr));
  sdk_test::finishAllAnimations();
  Swipe(sdk::CGPointMake(160, 120), 100, 400);
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen()) << "another first page";
}

TEST_F(PhoneOverlayTest, InLandscapeTheMainMenusToolbarIsInsetBetweenItsShades) {
  struct Case {
    bool landscape;
    sdk::CGRect root, first;
    bool shades;
  };
  const Case cases[] = {
      {true, sdk::CGRectMake(0, 0, 568, 320), sdk::CGRectMake(8, 320 - 35, 552, 35), true},
      {false, sdk::CGRectMake(0, 0, 320, 568), sdk::CGRectMake(0, 568 - 45, 320, 45), false},
  };
  for (const Case& c : cases) {
    (*root_)->setFrame(c.root);
    (*root_)->setLandscape(c.landscape);
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Menu().firstButton()->frame(), c.first) << c.landscape;
    EXPECT_EQ(Menu().toolbarTopShade()->frame().size.height, c.landscape ? 8 : 10) << c.landscape;
    std::vector<sdk::View*> shades;
    for (const auto& view : Menu().menuContainer()->subviews())
      if (dynamic_cast<MenuShadeView*>(view.get()) && view.get() != Menu().toolbarTopShade())
        shades.push_back(view.get());
    ASSERT_EQ(shades.size(), 2u);
    for (sdk::View* shade : shades) {
      EXPECT_EQ(shade->isHidden(), !c.shades) << c.landscape;
      if (c.shades) {
        EXPECT_EQ(shade->frame().size, sdk::CGSizeMake(8, 35));
        EXPECT_EQ(shade->frame().origin.y, 320 - 35);
      }
    }
    Menu().close();
    sdk_test::finishAllAnimations();
  }
}

// Half way into pushing a full-height page the sheet's top has risen to the bar's bottom,
// and the bar is half faded in and a quarter of the width to the right.
TEST_F(PhoneOverlayTest, HalfWayIntoAPushTheSheetMeetsTheBar) {
  Menu().openMainMenu(mainMenuPage_);
  Menu().stackView()->pushView(std::make_shared<sdk::View>(), false);
  Menu().stackViewDidScroll(160, 320);
  Menu().layoutIfNeeded();
  const double bar = Menu().navBar()->frame().size.height;
  EXPECT_EQ(Phone().cancelArea()->frame(), sdk::CGRectMake(0, 0, 320, bar));
  EXPECT_EQ(Phone().glassFrame(), sdk::CGRectMake(0, bar, 320, 568 - bar));
  EXPECT_DOUBLE_EQ(Menu().navBar()->alpha(), 0.5);
  EXPECT_DOUBLE_EQ(Menu().navBarContainer()->alpha(), 0.5);
  EXPECT_DOUBLE_EQ(Menu().navBar()->transform().tx, 80);
  // The full-screen blur comes in from the right with the pushed page.
  EXPECT_EQ(Phone().menuBlurViewFullScreen()->blurArea(), sdk::CGRectMake(160, 0, 320, 568));
}

// A tap in the status bar's strip scrolls the page on top to its top and reaches nothing:
// the menu stays, the page below gets nothing.
TEST_F(PhoneOverlayTest, AStatusBarTapScrollsThePageOnTopAndDoesNothingElse) {
  auto first = std::make_shared<SizedPage>(300, true);
  ASSERT_TRUE(Menu().openWithView(first, nullptr));
  sdk_test::finishAllAnimations();
  sdk_test::tap(sdk::CGPointMake(160, 10));
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(first->scrolls, 1);
  EXPECT_EQ(page_->began, 0);

  auto pushed = std::make_shared<SizedPage>(0, false);
  Menu().stackView()->pushView(pushed, false);
  sdk_test::finishAllAnimations();
  sdk_test::tap(sdk::CGPointMake(160, 10));
  EXPECT_EQ(pushed->scrolls, 1);
  EXPECT_EQ(first->scrolls, 1);

  sdk_test::tap(sdk::CGPointMake(160, 30));
  EXPECT_EQ(pushed->scrolls, 1) << "below the strip";
}

TEST_F(PhoneOverlayTest, TheBarTakesThePrivateColourWhileTheForegroundTabIsPrivate) {
  (*root_)->setForegroundTabPrivate(true);
  EXPECT_EQ(Menu().navBarContainer()->backgroundColor(), ZarvoMenuPrivateBarColor()) << "from the start";
  (*root_)->setForegroundTabPrivate(false);
  Notification::postNotification(ZARVO_kNotificationForegroundTabDidChange, sdk::Value());
  EXPECT_EQ(Menu().navBarContainer()->backgroundColor(), ZarvoMenuLightBarColor());
  (*root_)->setForegroundTabPrivate(true);
  Notification::postNotification(ZARVO_kNotificationForegroundTabDidChange, sdk::Value());
  EXPECT_EQ(Menu().navBarContainer()->backgroundColor(), ZarvoMenuPrivateBarColor());
}

}  // namespace
}  // namespace zarvo
