// The start page in the running application: a finger swipes from Speed Dial to the history
// and news pages, the title bar's layout and section row following; two tabs on the start
// page keep their own pages; the tablet shows its bar of page buttons; a Speed Dial folder
// opens in place and a tap outside closes it. The history page lists the pages visited
// under today's heading, reopens one with a tap and takes one out through its menu. The news
// page shows the loopback news service's feed under the title bar's news rows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/news/news_start_page_view.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
#include "app/root/main_view_iphone.h"
#include "app/tabs/tab_model_area.h"
#include "browser/webview/web_view_with_js.h"
#include "news/engine/news_flow_service.h"
#include "news/engine/testing/news_test_service.h"
#include "news/view/news_tile.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/bind.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/uikit/control.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/shape_layer.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/shell/first_startup.h"
#include "services/shell/settings.h"
#include "services/url/url_zarvo.h"
#include "startpage/history/history_header_view.h"
#include "startpage/history/history_item.h"
#include "startpage/history/history_layout.h"
#include "startpage/history/history_view.h"
#include "startpage/pager/start_page_buttons_ipad.h"
#include "startpage/pager/start_page_view.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/favorites_view.h"
#include "startpage/speeddial/folder_view.h"
#include "stores/history/history_entry.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "tabs/tabs.h"
#include "tests/app_wiring/app_harness.h"
#include "titlebar/rows/bottom_bar.h"
#include "titlebar/rows/news_headers.h"
#include "titlebar/title_bar.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/themes/theme_gallery_model.h"

namespace {

using app_test::Joined;
using app_test::PumpUntil;
using app_test::PumpUntilAtRest;

class AppStartPageTest : public app_test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    BeforeStart();
    if (HasFatalFailure()) return;
    CopyFromBuildBundle({"skin", "en.lproj"});
    ThemeGalleryModel::resetForTesting();
    StartApp();
    area_->addNewTab();
    sdk_test::runUntilIdle();
  }
  // What a test sets before the application starts.
  virtual void BeforeStart() {}
  void TearDown() override {
    AppTest::TearDown();
    ThemeGalleryModel::resetForTesting();
  }

  StartPageView& StartPage() const { return *controller_->startPage(); }
  // A finger across the middle of the screen, from x to x, and the pager at rest.
  void Swipe(double from, double to) {
    const double y = scene_->window()->bounds().size.height / 2;
    sdk_test::drag({{from, y}, {to, y}}, 0.25);
    ASSERT_TRUE(PumpUntil([this] { return !StartPage().isPanning(); }));
  }
  // Whether the page fills the screen.
  bool OnScreen(const sdk::View& page) const {
    const sdk::CGRect frame = page.convertRectToView(page.bounds(), nullptr);
    return frame.origin.x == 0 && frame.size.width == scene_->window()->bounds().size.width;
  }
};

TEST_F(AppStartPageTest, ASwipeShowsTheHistoryAndTheNewsPages) {
  StartPageView& startPage = StartPage();
  ASSERT_NE(startPage.window(), nullptr) << "a new tab shows the start page";
  ASSERT_EQ(startPage.pages().size(), 3u);
  EXPECT_EQ(startPage.activePage(), 1);
  EXPECT_TRUE(OnScreen(*startPage.pages()[1]));
  const auto& row = StartPageButtons_iPhone::instance()->buttons();
  ASSERT_EQ(row.size(), 3u);
  EXPECT_TRUE(row[1]->isSelected()) << "Speed Dial is bold in the section row";

  ASSERT_NO_FATAL_FAILURE(Swipe(40, 300));
  EXPECT_EQ(startPage.activePage(), 0);
  ASSERT_NE(dynamic_cast<HistoryView*>(startPage.pages()[0].get()), nullptr);
  EXPECT_EQ(startPage.pages()[0]->accessibilityIdentifier(), "history_root");
  EXPECT_TRUE(OnScreen(*startPage.pages()[0]));
  EXPECT_TRUE(row[0]->isSelected());
  EXPECT_EQ(controller_->mainView()->titleBar()->layout(), TitleBar::startPageLayout());

  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  EXPECT_EQ(startPage.activePage(), 2);
  EXPECT_NE(dynamic_cast<NewsStartPageView*>(startPage.pages()[2].get()), nullptr);
  EXPECT_TRUE(OnScreen(*startPage.pages()[2]));
  EXPECT_EQ(controller_->mainView()->titleBar()->layout(), TitleBar::nuvexOverviewLayout());
}

TEST_F(AppStartPageTest, ScrollingALongSpeedDialCollapsesTheTitleBar) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsLoaded(); })) << "the favorites did not load";
  for (int i = 0; i < 40; ++i)
    ASSERT_NE(favorites->CreateFavorite(favorites->GetRoot(), i, base::UTF8ToUTF16("Site " + std::to_string(i)),
                                        GURL("http://site" + std::to_string(i) + ".example/")),
              nullptr);
  FavoritesView* grid = speedDial_->view().get();
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return grid->icons().size() >= 40; })) << "the grid shows the sites";
  StartPage().window()->layoutIfNeeded();
  const std::shared_ptr<TitleBar>& titleBar = controller_->mainView()->titleBar();
  ASSERT_FALSE(titleBar->isMinimized());

  // A finger pushes the page up from the middle of the screen.
  const sdk::CGSize screen = scene_->window()->bounds().size;
  sdk_test::drag({{screen.width / 2, screen.height - 80}, {screen.width / 2, 200}}, 0.5);
  ASSERT_TRUE(PumpUntil([&] { return !StartPage().observedScrollView()->isDecelerating(); }));
  EXPECT_GT(StartPage().observedScrollView()->contentOffset().y, 20);
  EXPECT_TRUE(titleBar->isMinimized()) << "the title bar collapsed";

  // Back to the top: the title bar comes back.
  StartPage().scrollToTop();
  ASSERT_TRUE(PumpUntil([&] { return !titleBar->isMinimized(); })) << "the title bar expanded at the top";
}

// A folder among the sites opens its panel under its icon with a tap; a tap on a site
// outside closes it without opening that site.
TEST_F(AppStartPageTest, AFolderOpensInPlaceAndATapOutsideClosesIt) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsLoaded(); })) << "the favorites did not load";
  auto site = [&](mobile::Folder* parent, const std::string& title) {
    return favorites->CreateFavorite(parent, parent->GetChildCount(), base::UTF8ToUTF16(title),
                                     GURL("http://" + title + ".example/"));
  };
  for (const char* title : {"a", "b", "c", "d"}) ASSERT_NE(site(favorites->GetRoot(), title), nullptr);
  mobile::Folder* folder = favorites->CreateFolder(favorites->GetRoot()->GetChildCount(), base::UTF8ToUTF16("f"));
  ASSERT_NE(folder, nullptr);
  for (const char* title : {"f1", "f2"}) ASSERT_NE(site(folder, title), nullptr);
  for (const char* title : {"s0", "s1", "s2", "s3", "s4"}) ASSERT_NE(site(favorites->GetRoot(), title), nullptr);

  FavoritesView* grid = speedDial_->view().get();
  ASSERT_NE(grid, nullptr);
  FolderIcon* icon = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    std::shared_ptr<FavoriteIcon> found = grid->iconForId(folder->id());
    icon = found ? found->folderIcon() : nullptr;
    return icon && icon->window() &&
           grid->iconForId(favorites->GetRoot()->GetChild(favorites->GetRoot()->GetChildCount() - 1)->id());
  })) << "the grid shows the folder and the sites after it";
  ASSERT_TRUE(PumpUntilAtRest());  // the icons come to rest
  StartPage().window()->layoutIfNeeded();
  const std::vector<std::shared_ptr<Icon>> icons = grid->icons();
  const int64_t at = grid->indexOfIcon(icon), perRow = grid->iconsInRow();
  ASSERT_GE(at, perRow) << "a row of sites lies above the folder's";
  ASSERT_LT(at / perRow, (int64_t(icons.size()) - 1) / perRow) << "a row of sites lies below the folder's";
  auto onScreen = [](const Icon& each) { return each.superview()->convertPointToView(each.center(), nullptr); };
  std::vector<sdk::CGPoint> before;
  for (const std::shared_ptr<Icon>& each : icons) before.push_back(onScreen(*each));
  std::shared_ptr<sdk::View> name;

  sdk_test::tap(onScreen(*icon));
  ASSERT_TRUE(PumpUntil([&] { return grid->expandIcon() == icon && !grid->isExpanding(); }, 240))
      << "the tap opens the folder";
  ASSERT_TRUE(PumpUntilAtRest());  // the icons come to rest
  ASSERT_NE(icon->folderView(), nullptr);
  ASSERT_NE(grid->expandView(), nullptr);
  const sdk::CGFloat down = grid->expandSize() - grid->iconSpacing().height;
  EXPECT_GT(down, 0);
  for (size_t i = 0; i < icons.size(); ++i) {
    const bool below = int64_t(i) / perRow > at / perRow;
    EXPECT_DOUBLE_EQ(onScreen(*icons[i]).y, before[i].y + (below ? down : 0)) << "icon " << i;
    EXPECT_DOUBLE_EQ(onScreen(*icons[i]).x, before[i].x) << "icon " << i;
    EXPECT_DOUBLE_EQ(icons[i]->alpha(), icons[i].get() == icon ? 1 : FavoritesView::kDimmedAlpha) << "icon " << i;
  }
  const sdk::CGRect panel = grid->expandView()->convertRectToView(grid->expandView()->bounds(), nullptr);
  const sdk::CGRect under = icon->superview()->convertRectToView(icon->frame(), nullptr);
  EXPECT_DOUBLE_EQ(panel.origin.y, sdk::CGRectGetMaxY(under)) << "the panel opens under the icon";
  EXPECT_DOUBLE_EQ(panel.size.height, grid->expandSize());
  name = icon->folderView()->textField();
  ASSERT_NE(name, nullptr);
  EXPECT_NE(name->window(), nullptr) << "the name field is shown";
  EXPECT_FALSE(name->isHidden());
  EXPECT_EQ(icon->folderView()->textField()->text(), "f");

  // A tap on a site above the panel: the folder closes and the site is not opened.
  Icon* outside = icons[size_t(at - perRow)].get();
  sdk_test::tap(onScreen(*outside));
  ASSERT_TRUE(PumpUntil([&] { return grid->expandIcon() == nullptr && icon->folderView() == nullptr; }, 240))
      << "a tap outside closes the folder and its panel goes";
  ASSERT_TRUE(PumpUntilAtRest());  // the icons come to rest
  EXPECT_FALSE(StartPage().isLocked()) << "the tap outside did not open the site under it";
  EXPECT_EQ(StartPage().highlightView(), nullptr);
  EXPECT_EQ(name->window(), nullptr);
  for (size_t i = 0; i < icons.size(); ++i) {
    EXPECT_DOUBLE_EQ(onScreen(*icons[i]).y, before[i].y) << "icon " << i;
    EXPECT_DOUBLE_EQ(icons[i]->alpha(), 1) << "icon " << i;
  }
}

TEST_F(AppStartPageTest, HidingThePhonesBarsMasksThePagesUnderTheTitleBar) {
  auto* phone = dynamic_cast<MainView_iPhone*>(controller_->mainView());
  ASSERT_NE(phone, nullptr);
  ASSERT_NE(StartPage().window(), nullptr);
  const double height = phone->titleBar()->layout()->heightWhenMinimized(false, ScreenZarvo::isLandscape(), false);
  phone->setBarsHidden(true);
  auto* mask = dynamic_cast<sdk::CAShapeLayer*>(StartPage().scrollView()->layer()->mask().get());
  ASSERT_NE(mask, nullptr) << "the pages are masked";
  ASSERT_NE(mask->path(), nullptr);
  EXPECT_EQ(mask->path()->boundingBox().origin.y, height);
  phone->setBarsHidden(false);
  EXPECT_EQ(StartPage().scrollView()->layer()->mask(), nullptr);
  EXPECT_EQ(StartPage().pageCutView()->alpha(), 0);
}

// Start-page entries are committed to a tab's history by the web view that loads their
// internal URL, so the tabs run over the real page engine in the Normal mode.
class AppStartPageTabsTest : public AppStartPageTest {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }
  void SetUp() override {
    ASSERT_TRUE(installed_);
    AppTest::SetUp();
    CopyFromBuildBundle({"WebView.js", "skin", "en.lproj"});
    ThemeGalleryModel::resetForTesting();
    webViewBrowsers_ = zarvo::WebViewWithJS::browserFactory(nullptr);
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    StartApp();
  }
  // A new foreground tab on the start page, its entry committed.
  std::shared_ptr<zarvo::ContentBrowserView> NewTab() {
    area_->addNewTab();
    auto host = std::dynamic_pointer_cast<ContentBrowserTabHost>(Tabs::instance()->foregroundTab()->browser());
    if (!host) return nullptr;
    EXPECT_TRUE(PumpUntil([&] { return host->host()->present() != nullptr; })) << "the start-page entry commits";
    return host->host();
  }

  static bool installed_;
};
bool AppStartPageTabsTest::installed_ = false;

TEST_F(AppStartPageTabsTest, TwoTabsOnTheStartPageKeepTheirOwnPages) {
  StartPageView& startPage = StartPage();
  std::shared_ptr<zarvo::ContentBrowserView> first = NewTab();
  ASSERT_TRUE(first && first->present());
  std::shared_ptr<Tab> firstTab = Tabs::instance()->foregroundTab();
  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  ASSERT_EQ(startPage.activePage(), 2);
  EXPECT_EQ(first->present()->url().absoluteString(), "zarvo:startpage?news") << "the entry follows the page";

  std::shared_ptr<zarvo::ContentBrowserView> second = NewTab();
  ASSERT_TRUE(second && second != first);
  std::shared_ptr<Tab> secondTab = Tabs::instance()->foregroundTab();
  EXPECT_EQ(startPage.activePage(), 1) << "a new tab opens on Speed Dial";
  ASSERT_NO_FATAL_FAILURE(Swipe(40, 300));
  EXPECT_EQ(startPage.activePage(), 0);

  Tabs::instance()->setForegroundTab(firstTab);
  ASSERT_TRUE(PumpUntilAtRest());
  EXPECT_EQ(startPage.activePage(), 2) << "the first tab's news page comes back";
  EXPECT_EQ(first->present()->url().absoluteString(), "zarvo:startpage?news");
  Tabs::instance()->setForegroundTab(secondTab);
  ASSERT_TRUE(PumpUntilAtRest());
  EXPECT_EQ(startPage.activePage(), 0) << "the second tab's history page comes back";
}

// Two pages visited on two hosts of the test server; a new tab swipes to the history page.
class AppHistoryPageTest : public AppStartPageTabsTest {
 protected:
  void SetUp() override {
    AppStartPageTabsTest::SetUp();
    ASSERT_TRUE(server_.ok());
  }
  // The address on a host of its own that the server answers.
  std::string On(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(server_.httpPort()) + path;
  }
  void Visit(const std::string& url, const std::string& title) {
    area_->addNewTabWithURL(url, false, kPageLoadReasonTyped, "", "");
    std::shared_ptr<zarvo::ContentBrowserView> host = controller_->browser();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == title; }))
        << url << ": " << host->title();
  }
  // Every row of the history store, "url title"; the store is the process's, so rows of
  // earlier tests' addresses may be there too.
  std::vector<std::string> StoredRows() const {
    std::vector<std::string> rows;
    bool answered = false;
    HistoryDB::collection()->GetEntriesBetweenDates(
        base::Time(), base::Time::FromInternalValue(std::numeric_limits<int64_t>::max()),
        base::Bind(
            [](std::vector<std::string>* out, bool* done, const zarvo::HistoryCollection::EntryVector& entries) {
              for (const auto& e : entries) out->push_back(e->url.spec() + " " + e->title);
              *done = true;
            },
            &rows, &answered));
    EXPECT_TRUE(PumpUntil([&] { return answered; })) << "the store answers";
    return rows;
  }
  static bool Holds(const std::vector<std::string>& rows, const std::string& prefix) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.starts_with(prefix); });
  }
  // Today's row of the address; none when the list does not show it.
  std::optional<sdk::IndexPath> RowOf(HistoryView& page, const std::string& url) const {
    sdk::CollectionView* list = page.collectionView();
    if (list->numberOfSections() == 0) return std::nullopt;
    for (int64_t r = 0; r < list->numberOfItemsInSection(0); ++r) {
      std::shared_ptr<HistoryItem> item = page.itemOnIndexPath({0, r});
      if (item && !item->isGroup() && item->url() == url) return sdk::IndexPath{0, r};
    }
    return std::nullopt;
  }
  sdk::CGPoint Middle(HistoryView& page, const sdk::IndexPath& path) const {
    sdk::CollectionView* list = page.collectionView();
    list->layoutIfNeeded();
    const sdk::CGRect frame = list->convertRectToView(list->layoutAttributesForItemAtIndexPath(path)->frame(), nullptr);
    return {sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
  }

  sdk_test::TestHTTPServer server_;
};

TEST_F(AppHistoryPageTest, TheVisitedPagesShowUnderTodayAndATapReopensOneAndTheMenuRemovesOne) {
  const std::string first = On("first.test", "/sample"), second = On("second.test", "/sample/next");
  ASSERT_NO_FATAL_FAILURE(Visit(first, "Zarvo sample page"));
  ASSERT_NO_FATAL_FAILURE(Visit(second, "The next page"));
  // The store writes a visit on its own thread after the load: a visit that comes back
  // after the history page has been filled only marks it for its next refresh.
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<std::string> rows = StoredRows();
    return Holds(rows, first + " ") && Holds(rows, second + " ");
  })) << "both visits are stored";
  std::shared_ptr<zarvo::ContentBrowserView> tab = NewTab();
  ASSERT_NE(tab, nullptr);
  StartPageView& startPage = StartPage();
  auto* page = dynamic_cast<HistoryView*>(startPage.pages()[0].get());
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(Swipe(40, 300));
  ASSERT_EQ(startPage.activePage(), 0);
  ASSERT_TRUE(PumpUntil([&] { return RowOf(*page, first) && RowOf(*page, second); })) << "both visits are listed";

  // Today's heading over the day, the pages' titles in their rows.
  page->collectionView()->layoutIfNeeded();
  std::string heading;
  for (const std::shared_ptr<sdk::View>& view : page->collectionView()->subviews())
    if (auto* header = dynamic_cast<HistoryHeaderView*>(view.get()); header && !header->isHidden())
      heading = header->title();
  EXPECT_EQ(heading, NvxLocalization_getString("IDS_HISTORY_TODAY_HEADING", -1));
  EXPECT_EQ(page->itemOnIndexPath(*RowOf(*page, first))->title(), "Zarvo sample page");
  EXPECT_EQ(page->itemOnIndexPath(*RowOf(*page, second))->title(), "The next page");

  // A long press on the second page's row offers its removal, which takes it out of the list
  // and the store.
  const int64_t removed = page->itemOnIndexPath(*RowOf(*page, second))->index();
  // The finger held on the row as the clock runs (time here is the machine's).
  const sdk::CGPoint press = Middle(*page, *RowOf(*page, second));
  sdk_test::touchDown(0, press);
  PumpUntil([] { return bool(sdk_test::menu()); }, 120);
  sdk_test::touchUp(0, press);
  ASSERT_TRUE(PumpUntil([] { return bool(sdk_test::menu()); }, 120)) << "the row's menu";
  ASSERT_TRUE(PumpUntilAtRest());  // the menu comes up
  ASSERT_TRUE(sdk_test::menu().tapItem(NvxLocalization_getString("IDS_CTX_MENU_REMOVE_HISTORY_ITEM", -1)));
  ASSERT_TRUE(PumpUntil([&] { return !RowOf(*page, second); }, 120)) << "the row left the list";
  int stored = -1;  // unanswered
  HistoryDB::collection()->GetEntry(
      removed,
      base::Bind([](int* out, scoped_refptr<zarvo::HistoryEntry> entry) { *out = entry != nullptr; }, &stored));
  ASSERT_TRUE(PumpUntil([&] { return stored >= 0; })) << "the store answers";
  EXPECT_EQ(stored, 0) << "the visit left the store";

  // A tap on the first page's row opens it in the foreground tab as a history entry, which
  // keeps the start page locked behind it.
  ASSERT_TRUE(RowOf(*page, first));
  sdk_test::tap(Middle(*page, *RowOf(*page, first)));
  EXPECT_TRUE(startPage.isLocked()) << "a history entry locks the start page";
  ASSERT_TRUE(PumpUntil([&] { return !tab->isLoading() && tab->title() == "Zarvo sample page"; })) << tab->title();
  EXPECT_EQ(tab->url().absoluteString(), first);
}

TEST_F(AppStartPageTabsTest, AnOpenedSiteKeepsTheStartPageLockedWithItsIconLitUntilThePageReplacesIt) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsLoaded(); })) << "the favorites did not load";
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_NE(
      favorites->CreateFavorite(favorites->GetRoot(), 0, base::UTF8ToUTF16("Local"), GURL(server.http("/sample/next"))),
      nullptr);
  std::shared_ptr<zarvo::ContentBrowserView> host = NewTab();
  ASSERT_TRUE(host);
  FavoritesView* grid = speedDial_->view().get();
  ASSERT_NE(grid, nullptr);
  Icon* icon = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::shared_ptr<Icon>& each : grid->icons())
      if (each->title() == "Local") icon = each.get();
    return icon && icon->window();
  })) << "the grid shows the site";
  ASSERT_TRUE(PumpUntilAtRest());
  icon->window()->layoutIfNeeded();

  StartPageView& startPage = StartPage();
  sdk_test::tap(icon->superview()->convertPointToView(icon->center(), nullptr));
  ASSERT_TRUE(PumpUntil([&] { return startPage.isLocked(); })) << "the tap locks the start page";
  EXPECT_EQ(startPage.highlightView().get(), icon);
  ASSERT_NE(startPage.highlightCapture(), nullptr);
  EXPECT_FALSE(startPage.highlightCapture()->isHidden()) << "the icon is lit";
  EXPECT_FALSE(startPage.lockout()->isHidden()) << "the rest is dimmed";
  EXPECT_FALSE(startPage.isUserInteractionEnabled());

  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "The next page"; }))
      << "the page did not open: " << host->title();
  ASSERT_TRUE(PumpUntil([&] { return startPage.window() == nullptr; })) << "the page replaces the start page";
  EXPECT_EQ(startPage.highlightView(), nullptr) << "leaving the entry drops the highlight";
}

// A Speed Dial site without an address opens nothing: its tap leaves the start page neither
// dimmed nor locked, so the next tap on a site still opens it.
TEST_F(AppStartPageTabsTest, ATapOnASiteWithoutAnAddressLeavesTheStartPageUnlocked) {
  mobile::Favorites* favorites = mobile::Favorites::GetInstance();
  ASSERT_TRUE(PumpUntil([&] { return favorites->IsLoaded(); })) << "the favorites did not load";
  ASSERT_NE(
      favorites->CreateFavorite(favorites->GetRoot(), favorites->GetRoot()->GetChildCount(), base::string16(), GURL()),
      nullptr);
  std::shared_ptr<zarvo::ContentBrowserView> host = NewTab();
  ASSERT_TRUE(host);
  FavoritesView* grid = speedDial_->view().get();
  ASSERT_NE(grid, nullptr);
  FavoriteIcon* blank = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::shared_ptr<Icon>& each : grid->icons()) {
      auto* icon = dynamic_cast<FavoriteIcon*>(each.get());
      if (icon && !icon->folderIcon() && icon->favorite() && icon->favorite()->GetURL().is_empty()) blank = icon;
    }
    return blank && blank->window();
  })) << "the grid shows the site";
  ASSERT_TRUE(PumpUntilAtRest());
  blank->window()->layoutIfNeeded();

  StartPageView& startPage = StartPage();
  sdk_test::tap(blank->superview()->convertPointToView(blank->center(), nullptr));
  ASSERT_TRUE(PumpUntilAtRest());
  EXPECT_FALSE(startPage.isLocked());
  EXPECT_TRUE(startPage.lockout()->isHidden()) << "the page is dimmed";
  EXPECT_TRUE(startPage.isUserInteractionEnabled());
  EXPECT_TRUE(host->present() && host->present()->isStartPage()) << "the tab left its start page";
}

// A site typed into a new tab at once, while the web view behind the start page is still
// on its way to the page's empty document: the start page keeps its entry before the site.
TEST_F(AppStartPageTabsTest, ASiteOpenedAtOnceInANewTabGoesBackToTheStartPage) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  area_->addNewTab();
  auto tab = std::dynamic_pointer_cast<ContentBrowserTabHost>(Tabs::instance()->foregroundTab()->browser());
  ASSERT_TRUE(tab);
  std::shared_ptr<zarvo::ContentBrowserView> host = tab->host();
  ASSERT_EQ(host->present(), nullptr) << "the start page's document is still on its way";
  host->loadURL(sdk::URL::URLWithString(server.http("/sample/next")), kPageLoadReasonTyped);
  ASSERT_TRUE(PumpUntil([&] { return !host->isLoading() && host->title() == "The next page"; }))
      << "the page did not open: " << host->title();

  ASSERT_TRUE(host->canGoBack()) << "the start page is the entry before the site";
  host->goBack();
  EXPECT_TRUE(PumpUntil([&] { return host->present() && host->present()->isStartPage(); }))
      << "back returns to the start page: " << host->url().absoluteString();
  EXPECT_EQ(host->history()->length(), 2u) << "one start-page entry and the site";
  EXPECT_TRUE(PumpUntil([&] { return StartPage().window() != nullptr; })) << "the start page is shown again";
}

// A second tab, opened beside one on a page, has a Speed Dial site or an article opened in
// it at once, before the web view behind its start page has the page's entry: the back
// control (the phone's bottom bar's back button under a site, the article row's under an
// article) takes the tab back to its start page.
TEST_F(AppStartPageTabsTest, APageOpenedAtOnceInAnotherNewTabGoesBackToTheStartPageByItsBackButton) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  std::shared_ptr<zarvo::ContentBrowserView> first = NewTab();
  ASSERT_TRUE(first);
  first->loadURL(sdk::URL::URLWithString(server.http("/sample")), kPageLoadReasonTyped);
  ASSERT_TRUE(PumpUntil([&] { return !first->isLoading() && first->title() == "Zarvo sample page"; }));
  MainToolbar* toolbar = controller_->mainView()->toolbar();
  ASSERT_NE(toolbar, nullptr);
  // The article row's back button.
  auto articleBack = []() -> sdk::View* {
    const HeaderList headers = TitleBarLayoutNuvexArticle::instance()->headersWhenMinimized(false, false, false);
    auto header = headers.empty() ? nullptr : std::dynamic_pointer_cast<NewsArticleHeader>(headers.back());
    return header && header->navigationBar() ? header->navigationBar()->backButton() : nullptr;
  };

  struct Case {
    const char* name;
    std::string url;
    std::function<sdk::View*()> back;
  };
  const Case cases[] = {
      {"a Speed Dial site", server.http("/sample/next"), [&] { return toolbar->backButton().get(); }},
      {"an article", "nuvex:/view/1", articleBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    area_->addNewTab();
    auto tab = std::dynamic_pointer_cast<ContentBrowserTabHost>(Tabs::instance()->foregroundTab()->browser());
    ASSERT_TRUE(tab);
    std::shared_ptr<zarvo::ContentBrowserView> host = tab->host();
    ASSERT_NE(host, first);
    ASSERT_EQ(host->present(), nullptr) << "the start page's document is still on its way";
    // As a tap on a Speed Dial icon or on an article's tile opens it.
    controller_->openURL(sdk::URL::URLWithString(c.url), "", nullptr, kPageLoadReasonSpeedDial);
    ASSERT_TRUE(PumpUntil([&] {
      return !host->isLoading() && host->present() && host->present()->url() == sdk::URL::URLWithString(c.url);
    })) << "the page did not open: "
        << host->url().absoluteString();

    // Lit, and in place: a button still fading or sliding in takes no touch.
    sdk::CGPoint at;
    ASSERT_TRUE(PumpUntil([&] {
      sdk::View* back = c.back();
      if (!back || !back->window()) return false;
      if (auto* button = dynamic_cast<sdk::Control*>(back); button && !button->isEnabled()) return false;
      back->window()->layoutIfNeeded();
      at = back->superview()->convertPointToView(back->center(), nullptr);
      sdk::View* hit = back->window()->hitTest(at, nullptr);
      return hit && hit->isDescendantOfView(back);
    })) << "the back button is lit and on screen";
    sdk_test::tap(at);
    EXPECT_TRUE(PumpUntil([&] { return host->present() && host->present()->isStartPage(); }))
        << "back returns to the start page: " << host->url().absoluteString();
    EXPECT_EQ(host->history()->length(), 2u) << "one start-page entry and the page";
    EXPECT_TRUE(PumpUntil([&] { return StartPage().window() != nullptr; })) << "the start page is shown again";
  }
}

// The news hosts of the application are the loopback news service's, whose catalogue
// lists a dozen articles.
class AppNewsPageTest : public AppStartPageTest {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(service_.ok());
    ASSERT_TRUE(service_.catalogue(1));
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) ids.push_back("a" + std::to_string(i));
    ASSERT_TRUE(service_.articles(1767225000, {{0, ids}}));
    // A tile: the article's picture, as tall whatever the column's width (so that the grid
    // finds partners for it), and its title under it.
    const std::string tile =
        "w = width()\n"
        "i = image('{{: picture(\"w120\", x, 120, 90).path}}', 0, 0, 150, 120, 90)\n"
        "font('DejaVu Sans, sans-serif', 14, 700, 0)\n"
        "color(#ff202020)\n"
        "t = text('{{: title}}', 6, i + 4, w - 6)\n"
        "size(w, i + t + 10)\n";
    ASSERT_TRUE(service_.templates({{"article-box-simple", tile}, {"article-box-preview", tile}}));
    const NewsFlowServiceConfig config = service_.config();
    sdk::UserDefaults::standard()->setString(Host(config.apiBase), kNewsAPIHostKey);
    sdk::UserDefaults::standard()->setString(Host(config.assetBase), kNewsAssetHostKey);
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  }
  void TearDown() override {
    AppStartPageTest::TearDown();
    sdk::ReachabilityMonitor::useSystemState();
  }
  // "right.test:1234" of "https://right.test:1234/api/1.0/".
  static std::string Host(const std::string& base) {
    const size_t start = base.find("://") + 3;
    return base.substr(start, base.find('/', start) - start);
  }

  // The service's requests, for a failure's message.
  std::string Requests() const {
    std::string text;
    for (const news_test::NewsTestService::Request& request : service_.requests())
      text += "\n  " + request.server + " " + request.path;
    return text;
  }

  news_test::NewsTestService service_;
};

TEST_F(AppNewsPageTest, ADragFromTheSpeedDialShowsTheFeedUnderTheNewsHeader) {
  StartPageView& startPage = StartPage();
  ASSERT_EQ(startPage.activePage(), 1);
  auto* news = dynamic_cast<NewsStartPageView*>(startPage.pages()[2].get());
  ASSERT_NE(news, nullptr) << "the news view is the third page";
  EXPECT_EQ(news->accessibilityIdentifier(), "nuvex_root");
  const auto& row = StartPageButtons_iPhone::instance()->buttons();
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[2]->normalLabel()->text(), NvxLocalization_getString("IDS_NUVEX_HEADING", -1));

  ASSERT_NO_FATAL_FAILURE(Swipe(300, 40));
  EXPECT_EQ(startPage.activePage(), 2);
  EXPECT_TRUE(OnScreen(*news));
  EXPECT_TRUE(row[2]->isSelected());
  const std::shared_ptr<TitleBar>& titleBar = controller_->mainView()->titleBar();
  EXPECT_EQ(titleBar->layout(), TitleBar::nuvexOverviewLayout());

  // The header names the current category once the service's lists came, and its gear opens
  // the settings.
  NewsHeader* header = NewsHeader::shared().get();
  ASSERT_TRUE(PumpUntil([&] {
    return header->window() && header->categoryLabel()->text() == "top (us:en)" && header->settingsGear()->isEnabled();
  })) << "the news header: '"
      << header->categoryLabel()->text() << "'";

  // Tiles of the articles come on screen, each below the header.
  auto shownTiles = [&] {
    std::vector<NewsTile*> shown;
    for (const std::shared_ptr<NewsTile>& tile : news->tiles())
      if (!tile->isHidden() && tile->window()) shown.push_back(tile.get());
    return shown;
  };
  ASSERT_TRUE(PumpUntil([&] { return shownTiles().size() >= 2; }))
      << "the feed shows its tiles: " << news->tiles().size() << " tiles, feed height " << news->maxColumnHeight()
      << ", visible " << news->isFeedVisible() << ", loaded " << news->isLoaded() << ", size "
      << news->bounds().size.width << "x" << news->bounds().size.height << Requests();
  const sdk::CGRect headerFrame = header->convertRectToView(header->bounds(), nullptr);
  for (NewsTile* tile : shownTiles()) {
    const sdk::CGRect frame = tile->convertRectToView(tile->bounds(), nullptr);
    // The header overlaps what lies below it by 5 points.
    EXPECT_GE(frame.origin.y, sdk::CGRectGetMaxY(headerFrame) - 5)
        << "a tile under the header, whose bottom is at " << sdk::CGRectGetMaxY(headerFrame);
    EXPECT_GT(frame.size.width, 0);
  }
  EXPECT_FALSE(news->errorLabel()->window() && !news->errorLabel()->isHidden()) << "no connection error";
}

// A first run whose check for pushed content has already succeeded: what is left of it is
// the news step, which the news engine's connection records once the feed's first requests
// to the loopback service have all ended; the flow then ends, stored as finished.
class AppNewsFirstRunTest : public AppNewsPageTest {
 protected:
  void BeforeStart() override {
    AppNewsPageTest::BeforeStart();
    Settings::setBool(true, kSettingsPushContentSucceeded);
    FirstStartup::resetForTesting();
  }
  void TearDown() override {
    AppNewsPageTest::TearDown();
    FirstStartup::resetForTesting();
  }
};

TEST_F(AppNewsFirstRunTest, TheFirstRunEndsOnceTheFeedsFirstRequestsHaveEnded) {
  ASSERT_TRUE(PumpUntil([] { return Settings::getInteger(kSettingsFirstStartup) == FirstStartup::kAllSteps; }))
      << "first-run steps " << Settings::getInteger(kSettingsFirstStartup) << "; the service was asked:" << Requests();
  EXPECT_FALSE(service_.requests().empty()) << "the news step came from the feed's requests";
  EXPECT_EQ(FirstStartup::instance(), nullptr) << "the flow is over";
}

class AppTabletStartPageTest : public AppStartPageTest {
 protected:
  void SetUp() override {
    idiom_ = sdk::UserInterfaceIdiom::Pad;
    AppStartPageTest::SetUp();
  }
};

TEST_F(AppTabletStartPageTest, TheBarOfPageButtonsLiesUnderTheTitleBar) {
  StartPageView& startPage = StartPage();
  ASSERT_NE(startPage.window(), nullptr);
  auto* bar = dynamic_cast<StartPageButtons_iPad*>(startPage.buttons().get());
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->buttons().size(), 3u);
  EXPECT_TRUE(bar->buttons()[1]->isSelected());
  const sdk::CGRect frame = bar->convertRectToView(bar->bounds(), nullptr);
  EXPECT_EQ(frame.size, sdk::CGSizeMake(768, 75));
  const sdk::CGRect titleBar =
      controller_->mainView()->titleBar()->convertRectToView(controller_->mainView()->titleBar()->bounds(), nullptr);
  EXPECT_EQ(frame.origin.y, titleBar.origin.y + titleBar.size.height) << "just below the title bar";

  // Its history button scrolls the pager there, to a visit's day. The visit is stored before
  // the tap: one the page hears of only once it is shown waits for its next refresh.
  bool stored = false;
  HistoryDB::collection()->MergeEntry(
      new zarvo::HistoryEntry(-1, "Visited", GURL("http://visited.test/"), "", base::Time::Now(), base::TimeDelta()),
      base::Bind([](bool* out, scoped_refptr<zarvo::HistoryEntry>, bool success, bool) { *out = success; }, &stored));
  ASSERT_TRUE(PumpUntil([&] { return stored; })) << "the store records the visit";
  const sdk::CGRect history = bar->buttons()[0]->convertRectToView(bar->buttons()[0]->bounds(), nullptr);
  sdk_test::tap({sdk::CGRectGetMidX(history), sdk::CGRectGetMidY(history)});
  ASSERT_TRUE(PumpUntil([&] { return startPage.activePage() == 0 && !startPage.isPanning(); }));
  EXPECT_TRUE(bar->buttons()[0]->isSelected());

  // There the history is a timeline: a visit's day beside a line down the middle.
  auto* page = dynamic_cast<HistoryView*>(startPage.pages()[0].get());
  ASSERT_NE(page, nullptr);
  auto* layout = dynamic_cast<HistoryLayout*>(page->collectionView()->collectionViewLayout().get());
  ASSERT_NE(layout, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    page->collectionView()->layoutIfNeeded();
    return page->collectionView()->numberOfSections() > 0 && layout->timelineView() &&
           !layout->timelineView()->isHidden();
  })) << "the line shows with the first day";
  EXPECT_NE(layout->timelineView()->image(), nullptr) << "the skin's line";
  const sdk::CGRect line = layout->timelineView()->frame();
  EXPECT_EQ(line.origin.x, std::ceil(page->collectionView()->bounds().size.width / 2)) << "down the middle";
}

// In the window's tab, a page, an address that refuses the connection (its error page comes
// in its place, at its address), about:blank and another page: the history holds the two
// pages alone, each under its own title.
TEST_F(AppHistoryPageTest, OnlyTheLoadedPagesOfRealAddressesAreVisits) {
  // Hosts of its own: the history page groups the store's rows by host, and the store is
  // the process's.
  const std::string first = On("visited.test", "/sample"), second = On("after.test", "/sample/next");
  ASSERT_NO_FATAL_FAILURE(Visit(first, "Zarvo sample page"));
  int refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(refusing, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string gone = "http://gone.test:" + std::to_string(ntohs(address.sin_port)) + "/page";

  std::shared_ptr<zarvo::ContentBrowserView> tab = controller_->browser();
  ASSERT_NE(tab, nullptr);
  auto open = [&](const std::string& url, const std::string& title) {
    tab->loadURL(sdk::URL::URLWithString(url), kPageLoadReasonTyped);
    return PumpUntil([&] { return !tab->isLoading() && tab->url().absoluteString() == url && tab->title() == title; });
  };
  EXPECT_TRUE(open(gone, "The page could not be loaded")) << tab->url().absoluteString() << ": " << tab->title();
  EXPECT_TRUE(open("about:blank", "about:blank")) << tab->title();
  ASSERT_TRUE(open(second, "The next page")) << tab->title();
  close(refusing);

  // The store writes in order: once the last page is in, any row before it is too.
  std::vector<std::string> rows;
  ASSERT_TRUE(PumpUntil([&] {
    rows = StoredRows();
    return Holds(rows, second + " The next page");
  })) << Joined(rows);
  EXPECT_TRUE(Holds(rows, first + " Zarvo sample page")) << Joined(rows);
  EXPECT_FALSE(Holds(rows, gone)) << Joined(rows);
  EXPECT_FALSE(Holds(rows, "about:")) << Joined(rows);
  EXPECT_FALSE(Holds(rows, " ")) << "a row without an address: " << Joined(rows);
}

}  // namespace
