// A person on the phone, through Tabs and the gallery as the phone makes them: four tabs
// open, the gallery opened, one card flicked away, and that tab brought back from the
// recently closed list under the new-tab button.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "tabs/gallery/gallery_toggle_button.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/gallery/testing/gallery_test_scene.h"
#include "tabs/recently_closed_tabs_popup.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/testing/popup_root.h"

namespace {

using tabs_testing::HostOf;
using Titles = std::vector<std::string>;

// Plays one long story of touches against Tabs and its gallery rather than calling the gallery's
// own handlers. The constructor installs TabGallery as the phone's container kind, attaches the
// shared Tabs to the scene's root view and takes its normal tabs as the gallery; the test then
// moves it along with touches and virtual time. Titles set on the recording hosts tell the tabs
// apart, so one comparison of titles() checks both which tabs exist and their order. Tabs is a
// shared instance, so it is reset at both ends of the test.
class TabGalleryScenarioTest : public ::testing::Test {
 protected:
  // The kind is installed before the reset, so that the instance fetched afterwards is built with
  // it. If the normal container were of another class, the cast would leave gallery_ null, which
  // the test asserts against before anything else.
  TabGalleryScenarioTest() {
    Tabs::installContainerKind(
        sdk::UserInterfaceIdiom::Phone,
        {[](bool incognito) { return TabGallery::initWithIncognito(incognito); }, &GalleryToggleButton::create});
    Tabs::resetInstance();
    tabs_ = Tabs::instance();
    tabs_->setFrame(sdk::CGRectMake(0, 0, 320, 568));
    (*phone_.root)->container()->addSubview(tabs_);
    tabs_->setAnimationsEnabled(true);
    gallery_ = std::dynamic_pointer_cast<TabGallery>(tabs_->normalTabs());
  }
  // Pending animations end first, because the blocks of a gallery transition hold the gallery and
  // reach into its superview when they complete. Both pointers are dropped before the shared
  // instance is reset, and the empty kind keeps this gallery out of later tests in the same
  // process.
  ~TabGalleryScenarioTest() override {
    sdk_test::finishAllAnimations();
    gallery_.reset();
    tabs_.reset();
    Tabs::resetInstance();
    Tabs::installContainerKind(sdk::UserInterfaceIdiom::Phone, {});
  }

  Titles titles() const {
    Titles out;
    for (const auto& tab : gallery_->tabs()) out.push_back(tab->browser()->title());
    return out;
  }
  static sdk::CGRect onScreen(const sdk::View& view) { return view.convertRectToView(view.bounds(), nullptr); }
  static sdk::CGPoint middleOf(const sdk::View& view) {
    const sdk::CGRect frame = onScreen(view);
    return {sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
  }
  // Null when no such popup is open, so the test can assert on the result before it reads the
  // rows.
  std::shared_ptr<RecentlyClosedTabsPopup> openPopup() const {
    auto open = phone_.openPopups<RecentlyClosedTabsPopup>();
    return open.empty() ? nullptr : open.front();
  }

  // Declared first, so it is built before the phone, the tabs and the gallery and destroyed after
  // them.
  sdk_test::TestScene scene_;
  GalleryTestScene phone_;
  std::shared_ptr<Tabs> tabs_;
  std::shared_ptr<TabGallery> gallery_;
};

TEST_F(TabGalleryScenarioTest, FourTabsOneFlickedAwayAndReopenedFromThePopup) {
  ASSERT_TRUE(gallery_);
  for (int i = 0; i < 4; ++i) {
    std::shared_ptr<Tab> tab =
        tabs_->addNewForegroundTabWithURL(sdk::URL::URLWithString("http://example.com/" + std::to_string(i)), 10);
    ASSERT_TRUE(tab);
    HostOf(*tab).pageTitle = "page " + std::to_string(i);
    // One second outlasts the 0.8 seconds a card takes to come to the front, so a tab has settled
    // before the next one is added.
    sdk_test::advance(1);
  }
  ASSERT_EQ(titles(), (Titles{"page 0", "page 1", "page 2", "page 3"}));
  ASSERT_EQ(gallery_->foregroundTab(), gallery_->tabs()[3]);

  gallery_->open();
  // Opening takes 0.3 seconds, and its completion is what replaces the current page with the
  // snapshot needed below.
  sdk_test::advance(0.5);
  ASSERT_TRUE(gallery_->isOpenAndActive());
  auto front = std::dynamic_pointer_cast<GalleryTab>(gallery_->tabs()[3]);
  ASSERT_TRUE(front && front->snapshot());

  // The finger flicks the card in front up and out.
  const sdk::CGRect picture = onScreen(*front->snapshot());
  // y grows downwards: the drag starts 30 points above the picture's lower edge and ends 420
  // points higher a quarter of a second later.
  const sdk::CGPoint start{sdk::CGRectGetMidX(picture), sdk::CGRectGetMaxY(picture) - 30};
  sdk_test::drag({start, {start.x, start.y - 200}, {start.x, start.y - 420}}, 0.25);
  sdk_test::advance(2);
  EXPECT_EQ(titles(), (Titles{"page 0", "page 1", "page 2"}));
  ASSERT_EQ(gallery_->recentlyClosed()->tabStates().size(), 1u);
  EXPECT_EQ(gallery_->currentTab(), gallery_->tabs()[2]) << "the card before it";

  // A long press on the new-tab button lists it; choosing it brings it back last.
  const GalleryBottomBar& bar = *gallery_->bottomBar();
  ASSERT_FALSE(bar.isHidden());
  const sdk::CGPoint add = middleOf(*bar.addButton());
  sdk_test::touchDown(0, add);
  // The finger rests for 0.7 seconds without moving, which makes this a long press and not a tap.
  sdk_test::advance(0.7);
  sdk_test::touchUp(0, add);
  sdk_test::advance(0.5);
  std::shared_ptr<RecentlyClosedTabsPopup> popup = openPopup();
  ASSERT_TRUE(popup);
  ASSERT_EQ(popup->items().size(), 1u);
  EXPECT_EQ(popup->items()[0]->title(), "page 3");
  sdk_test::tap(middleOf(*popup->items()[0]));
  sdk_test::advance(1.5);
  EXPECT_EQ(titles(), (Titles{"page 0", "page 1", "page 2", "page 3"}));
  EXPECT_EQ(gallery_->currentTab(), gallery_->tabs()[3]);
  EXPECT_EQ(gallery_->tabs()[3]->alpha(), 1);
  EXPECT_TRUE(gallery_->recentlyClosed()->tabStates().empty());
  EXPECT_TRUE(gallery_->isOpen()) << "the gallery stays open on the reopened card";
}

}  // namespace
