// The tablet's menu overlay: the panel at the right of the content area, its slides, and
// the touches outside it.
#include "toolkit/mainmenu/zarvo_menu_tablet.h"

#include <gtest/gtest.h>

#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "toolkit/mainmenu/overlay_test_scene.h"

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
    Menu().openMainMenu();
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
}  // namespace
}  // namespace zarvo
