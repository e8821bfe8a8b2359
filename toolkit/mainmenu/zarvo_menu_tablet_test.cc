// The tablet's menu overlay: the panel at the right of the content area, its slides, and
// the touches outside it.
#include "toolkit/mainmenu/zarvo_menu_tablet.h"

#include <gtest/gtest.h>

#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/text_field.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/testing/overlay_test_scene.h"

namespace zarvo {
namespace {

using namespace overlay_test;

TEST_F(TabletOverlayTest, ATouchOutsideThePanelClosesItAndOnlyTheBarsStillGetIt) {
  struct Case {
    const char* name;
    sdk::CGPoint point;
    bool closes;
    int pageTouches, titleTouches, toolbarTouches;
  };
  const Case cases[] = {
      {"in the panel", {600, 500}, false, 0, 0, 0},
      {"on the page beside it", {200, 500}, true, 0, 0, 0},
      {"on the title bar", {200, 30}, true, 0, 1, 0},
      {"on the toolbar", {200, 1000}, true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    page_->began = titleBar_->began = toolbar_->began = 0;
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    ASSERT_EQ(Menu().frame(), sdk::CGRectMake(768 - kTabletMenuWidth, 0, kTabletMenuWidth, 1024)) << c.name;
    sdk_test::tap(c.point);
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Menu().isOpen(), !c.closes) << c.name;
    EXPECT_EQ(page_->began, c.pageTouches) << c.name;
    EXPECT_EQ(titleBar_->began, c.titleTouches) << c.name;
    EXPECT_EQ(toolbar_->began, c.toolbarTouches) << c.name;
    if (Menu().isOpen()) {
      EXPECT_TRUE(Escape());
      sdk_test::finishAllAnimations();
      EXPECT_FALSE(Menu().isOpen()) << c.name;
    }
  }
}
constexpr double kTick = sdk_test::kFrameTick;

// A tap on the address field in the title bar closes the menu and starts editing there.
TEST_F(TabletOverlayTest, ATapOnTheAddressFieldClosesTheMenuAndStartsEditing) {
  auto field = std::make_shared<sdk::TextField>(sdk::CGRectMake(100, 20, 400, 30));
  titleBar_->addSubview(field);
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  sdk_test::tap(sdk::CGPointMake(200, 35));
  EXPECT_TRUE(field->isFirstResponder());
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());
}

// Only a touch that begins outside the panel is taken: one that began in it and moves or
// lifts outside stays the panel's, and the menu stays open.
TEST_F(TabletOverlayTest, TouchesThatBeganInThePanelPassWhereverTheyGo) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::finishAllAnimations();
  sdk_test::touchDown(0, sdk::CGPointMake(600, 500));
  sdk_test::touchMove(0, sdk::CGPointMake(300, 500));
  sdk_test::touchMove(0, sdk::CGPointMake(200, 30));
  sdk_test::touchUp(0, sdk::CGPointMake(200, 30));
  sdk_test::finishAllAnimations();
  EXPECT_TRUE(Menu().isOpen());
  EXPECT_EQ(page_->began + titleBar_->began, 0);
}

// The panel is the right 320 points of the content area's width, whatever the area's x; it
// is as high as the area and starts at its y.
TEST_F(TabletOverlayTest, ThePanelLiesAtTheContentAreasWidthLess320) {
  struct Case {
    sdk::CGRect content, panel;
  };
  const Case cases[] = {
      {sdk::CGRectMake(0, 0, 768, 1024), sdk::CGRectMake(448, 0, 320, 1024)},
      {sdk::CGRectMake(0, 64, 1024, 704), sdk::CGRectMake(704, 64, 320, 704)},
      {sdk::CGRectMake(100, 20, 600, 900), sdk::CGRectMake(280, 20, 320, 900)},
  };
  for (const Case& c : cases) {
    (*root_)->container()->setFrame(c.content);
    EXPECT_EQ(Menu().frameWhenOpen(), c.panel) << sdk::StringFromCGRect(c.content);
  }
}

// The panel slides out over 0.3 s, also when asked not to animate; a second close while it
// slides changes nothing; it leaves the key window's interceptors at the start of the close.
TEST_F(TabletOverlayTest, ThePanelSlidesOutOnceInAThirdOfASecond) {
  for (bool animated : {true, false}) {
    Menu().openMainMenu(mainMenuPage_);
    sdk_test::finishAllAnimations();
    Menu().closeAnimated(animated);
    sdk_test::advance(9 * kTick);
    EXPECT_LT(boundsX(*Menu().menuContainer()), 0) << animated;
    sdk_test::tap(sdk::CGPointMake(100, 500));  // not taken by the closing panel
    EXPECT_EQ(page_->began, animated ? 1 : 2) << animated;
    Menu().close();
    sdk_test::advance(6 * kTick);  // 0.283 s with the tap's two frames
    EXPECT_TRUE(Menu().isOpen()) << animated;
    sdk_test::advance(2 * kTick);
    EXPECT_FALSE(Menu().isOpen()) << animated << ": the second close did not start over";
  }
}

// A close while the panel still slides in is honoured at once, from where it is.
TEST_F(TabletOverlayTest, ACloseWhileThePanelSlidesInTakesItBackFromWhereItIs) {
  Menu().openMainMenu(mainMenuPage_);
  sdk_test::advance(6 * kTick);
  const double shown = Menu().menuContainer()->layer()->presentationLayer()->bounds().origin.x;
  ASSERT_GT(shown, -320);
  ASSERT_LT(shown, 0);
  Menu().close();
  sdk_test::advance(kTick);
  const double leaving = Menu().menuContainer()->layer()->presentationLayer()->bounds().origin.x;
  EXPECT_LT(leaving, shown + 1) << "no jump back to the open position";
  EXPECT_GT(leaving, -320) << "no jump to the end";
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(Menu().isOpen());
}

// A page without stack buttons hides the toolbar: it slides 55 points down and the stack
// view grows by as much; the bar is 44 high.
TEST_F(TabletOverlayTest, APageWithoutButtonsSlidesTheToolbarAway) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::shared_ptr<StackButton>>> buttons;
    double toolbarY, stackHeight;
    bool hidden;
  };
  const Case cases[] = {
      {"with a button", std::vector<std::shared_ptr<StackButton>>{Button("a")}, 1024 - 45, 1024 - 55, false},
      {"without", std::nullopt, 1024 + 10, 1024, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Menu().openWithView(std::make_shared<SizedPage>(0, false, c.buttons), nullptr)) << c.name;
    sdk_test::finishAllAnimations();
    EXPECT_EQ(Menu().navBar()->frame().size.height, 44);
    EXPECT_EQ(Menu().firstButton()->frame(), sdk::CGRectMake(0, c.toolbarY, 320, 45)) << c.name;
    EXPECT_EQ(Menu().toolbarTopShade()->frame(), sdk::CGRectMake(0, c.toolbarY - 10, 320, 10)) << c.name;
    EXPECT_EQ(Menu().stackView()->frame().size.height, c.stackHeight) << c.name;
    EXPECT_EQ(Menu().firstButton()->isHidden(), c.hidden) << c.name;
    Menu().close();
    sdk_test::finishAllAnimations();
  }
}

}  // namespace
}  // namespace zarvo
