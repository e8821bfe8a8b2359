// Three tabs in the tablet's title bar, the middle one in front: the tab-strip row as it
// is drawn, against its golden picture.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/strip/tab_strip.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "titlebar/rows/title_bar_headers.h"
#include "titlebar/testing/title_bar_scene.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

TEST(TabStripPixelsTest, ThreeTabsInTheTitleBarsTabStripRow) {
  Tabs::installContainerKind(sdk::UserInterfaceIdiom::Pad, TabStrip::containerKind());
  {
    titlebar_test::TitleBarScene scene(true);
    std::shared_ptr<TitleBar> bar = scene.makeBar();
    std::shared_ptr<TabStripHeader> row = TitleBarLayout::tabsHeader();
    ASSERT_NE(row, nullptr);
    // The row across the window, as the bar lays it out, before the tabs come.
    row->setFrame(sdk::CGRectMake(0, 0, scene.window()->bounds().size.width, row->frame().size.height));
    zarvo::layoutNow(*row);
    const std::shared_ptr<Tabs>& tabs = Tabs::instance();
    ASSERT_STREQ(tabs->normalTabs()->className(), "TabStrip");
    std::shared_ptr<Tab> made[3];
    const char* titles[] = {"Zarvo", "A page title much too long for its tab, faded out", "News"};
    for (int i = 0; i < 3; ++i) {
      auto host = std::make_shared<tabs_testing::RecordingContentHost>(false, false);
      host->pageTitle = titles[i];
      made[i] = tabs->addNewTabWithBrowser(host, false);
    }
    tabs->setForegroundTab(made[1]);
    sdk_test::finishAllAnimations();
    std::shared_ptr<sdk::Image> image = sdk_test::renderImage(row.get(), 2);
    ASSERT_NE(image, nullptr);
    EXPECT_MATCHES_GOLDEN(image.get(), "tab_strip_tablet_three_tabs", 8);
  }
  Tabs::installContainerKind(sdk::UserInterfaceIdiom::Pad, Tabs::ContainerKind{});
}

}  // namespace
