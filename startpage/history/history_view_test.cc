// The history page over the real store in a temporary home, driven through the screen:
// the store's load filling the days, a tap opening a visit, a group expanding and
// collapsing its members and staying open across refreshes, the empty state, a locale
// change, pull to search and the long press for the theme gallery; a visit heard while a
// walk is under way.
#include "startpage/history/history_view.h"

#include <stdlib.h>
#include <time.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/menus.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "startpage/history/history_cell.h"
#include "startpage/history/history_header_view.h"
#include "startpage/history/history_layout.h"
#include "startpage/history/history_refresher.h"
#include "stores/history/testing/history_test_support.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/separator_view.h"

namespace {

using sdk::CGPoint;
using sdk::IndexPath;

// The shell as the page reaches it: the title bar's insets, and a log of what it is asked.
class FakeRoot : public zarvo::StartPageRoot {
 public:
  sdk::View* dragContainer() const override { return nullptr; }
  sdk::EdgeInsets startPageInsets() const override { return {64, 0, 0, 0}; }
  sdk::CGRect startPageTitleBarFrame() const override { return sdk::CGRectMake(0, 0, 320, 64); }
  void setTitleBarHidden(bool, bool) override {}
  void showThemeGallery() override { log.push_back("gallery"); }
  void openBookmarks() override { log.push_back("bookmarks"); }
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>&,
               PageLoadReason reason) override {
    log.push_back("open " + url.absoluteString() + " \"" + title + "\" reason " + std::to_string(reason));
  }
  void openURLInNewTab(const sdk::URL& url) override { log.push_back("new tab " + url.absoluteString()); }
  void openURLInNewTabFromRect(const sdk::URL& url, const sdk::CGRect& rect) override {
    log.push_back("new tab " + url.absoluteString() + " from y " + std::to_string(int(rect.origin.y)));
  }
  void copyURL(const sdk::URL& url) override { log.push_back("copy " + url.absoluteString()); }
  void openFavorite(mobile::Favorite*, const std::shared_ptr<sdk::View>&) override {}
  sdk::Value foregroundTab() const override { return foreground; }
  bool tabShowsStartPage(const sdk::Value& tab) const override { return tab.objectIdentity() != webTab.get(); }
  int64_t numberOfTabs() const override { return tabs; }
  std::vector<std::string> log;
  sdk::Value foreground;
  // A tab that shows a web page, not the start page.
  std::shared_ptr<int> webTab = std::make_shared<int>(0);
  int64_t tabs = 1;
};

class FakeHost : public zarvo::StartPageHost {
 public:
  void setPullToSearchEnabled(bool enabled) override { log.push_back(enabled ? "pull on" : "pull off"); }
  bool isLocked() const override { return false; }
  void setPagingEnabled(bool) override {}
  int activePage() const override { return page; }
  std::vector<std::string> log;
  int page = 0;
};

class HistoryViewTest : public zarvo::HistoryTestBase {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) savedTz_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
    sdk::TimeZone::setSystemTimeZoneName("UTC");
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    NvxLocalization_reset();
    FontZarvo::loadCustomFonts();
    sdk::Locale::setCurrentLocaleIdentifier("en_GB");
    scene_ = std::make_unique<sdk_test::TestScene>();
    today_ = HistoryRefresher::SafeLocalMidnight(base::Time::Now());
  }
  void TearDown() override {
    if (page_) page_->removeFromSuperview();
    page_.reset();
    scene_.reset();
    sdk::Locale::reset();
    if (savedTz_)
      setenv("TZ", savedTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    zarvo::HistoryTestBase::TearDown();
  }

  // A visit `minutes` after the start of the day `daysAgo` days before today.
  int64_t Visit(const std::string& url, int daysAgo, int minutes, const std::string& title = "") {
    const base::Time when = today_ - base::TimeDelta::FromDays(daysAgo) + base::TimeDelta::FromMinutes(minutes);
    return Merge(new zarvo::HistoryEntry(-1, title.empty() ? url : title, GURL(url), "", when, base::TimeDelta()))
        .entry->id;
  }
  // The page over the store, full screen in the window.
  void MakePage() {
    page_ = HistoryView::make(scene_->window()->bounds(), collection_, root_, host_);
    scene_->window()->addSubview(page_);
    Settle();
  }
  // Runs the store's thread, its replies and the interface until all is quiet.
  void Settle() {
    for (int round = 0; round < 8; ++round) {
      Sync();
      sdk_test::runUntilIdle();
    }
    page_->layoutIfNeeded();
    page_->collectionView()->layoutIfNeeded();
  }
  void ShowPage() {
    Notification::postNotification(ZARVO_kNotificationStartPageChanged, sdk::Value(int64_t(0)));
    Settle();
  }
  // The rows of every day as "heading: title title [group] ...", as the list shows them.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    sdk::CollectionView* list = page_->collectionView();
    for (int64_t s = 0; s < list->numberOfSections(); ++s) {
      auto header = page_->collectionViewViewForSupplementaryElementOfKindAtIndexPath(list, kHistoryHeaderKind, {s, 0});
      std::string line = static_cast<HistoryHeaderView*>(header.get())->title() + ":";
      for (int64_t r = 0; r < list->numberOfItemsInSection(s); ++r) {
        std::shared_ptr<HistoryItem> item = page_->itemOnIndexPath({s, r});
        line += " " + (item->isGroup() ? "[" + item->title() + "]" : item->title());
      }
      out.push_back(line);
    }
    return out;
  }
  HistoryCell* Cell(IndexPath path) {
    return static_cast<HistoryCell*>(page_->collectionView()->cellForItemAtIndexPath(path));
  }
  // The middle of a row on the screen.
  CGPoint RowPoint(IndexPath path) {
    sdk::CollectionView* list = page_->collectionView();
    const sdk::CGRect frame = list->convertRectToView(list->layoutAttributesForItemAtIndexPath(path)->frame(), nullptr);
    return {sdk::CGRectGetMidX(frame), sdk::CGRectGetMidY(frame)};
  }
  void Tap(IndexPath path) {
    sdk_test::tap(RowPoint(path));
    sdk_test::finishAllAnimations();
    Settle();
  }

  // The tab model switching its foreground tab, as it announces it.
  void SwitchTo(const sdk::Value& tab) {
    Notification::postNotification(ZARVO_kNotificationForegroundTabWillChange, ZARVO_kNewForegroundTab, tab,
                                   ZARVO_kOldForegroundTab, root_->foreground);
    root_->foreground = tab;
    Notification::postNotification(ZARVO_kNotificationForegroundTabDidChange, tab);
  }

  // A long press on the row shows its menu; the titles it offers.
  std::vector<std::string> MenuOf(IndexPath path) {
    sdk_test::longPress(RowPoint(path), 0.6);
    sdk_test::finishAllAnimations();
    Settle();
    return sdk_test::menu().titles();
  }
  // The menu of the row, then a tap on its item.
  void Choose(IndexPath path, const char* key) {
    ASSERT_FALSE(MenuOf(path).empty()) << "row " << path.row << " of day " << path.section;
    ASSERT_TRUE(sdk_test::menu().tapItem(NvxLocalization_getString(key, -1)));
    sdk_test::finishAllAnimations();
    Settle();
  }
  bool InStore(int64_t id) { return Get(id) != nullptr; }

  std::optional<std::string> savedTz_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeRoot> root_ = std::make_shared<FakeRoot>();
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::shared_ptr<HistoryView> page_;
  base::Time today_;
};

TEST_F(HistoryViewTest, TheStoresLoadFillsTheDaysAndATapOpensAVisit) {
  LoadCollection();
  Visit("https://www.news.test/a", 0, 600, "News A");
  Visit("https://news.test/b", 0, 500, "News B");
  Visit("https://shop.test/", 0, 550, "Shop");
  Visit("https://old.test/", 1, 100, "Old");
  Visit("https://older.test/", 9, 100, "Older");
  CloseCollection();

  // The page comes before the store has loaded: nothing is read until the load.
  collection_ = MakeCollection(0);
  MakePage();
  EXPECT_TRUE(page_->historySectionArray().empty());
  EXPECT_TRUE(page_->isDirty());
  collection_->Load();
  Settle();
  const std::string older = page_->listModel().getSectionDateString(today_ - base::TimeDelta::FromDays(9));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"TODAY: [news.test] Shop", "YESTERDAY: Old", older + ": Older"}));
  EXPECT_FALSE(page_->isDirty());
  EXPECT_EQ(page_->emptyImageView(), nullptr);

  // The day's visit shows its time and address; the group its count and time span.
  HistoryCell* shop = Cell({0, 1});
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(shop->timeLabel()->text(), "09:10");
  EXPECT_EQ(shop->subtitleLabel()->text(), "https://shop.test/");
  HistoryCell* group = Cell({0, 0});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->countLabel()->text(), "2");
  EXPECT_EQ(group->subtitleLabel()->text(), "08:20 - 10:00");
  EXPECT_TRUE(group->isGroup());
  EXPECT_TRUE(Cell({0, 1})->separator()->isHidden()) << "the last row of its day";
  EXPECT_FALSE(group->separator()->isHidden());

  Tap({0, 1});
  EXPECT_EQ(root_->log, std::vector<std::string>{"open https://shop.test/ \"Shop\" reason 9"});
  EXPECT_TRUE(page_->collectionView()->indexPathsForSelectedItems().empty()) << "deselected after the tap";
}

TEST_F(HistoryViewTest, AGroupExpandsAndCollapsesItsMembersAndStaysOpenAcrossRefreshes) {
  LoadCollection();
  Visit("https://a.test/1", 0, 600, "A1");
  Visit("https://a.test/2", 0, 500, "A2");
  Visit("https://a.test/3", 0, 400, "A3");
  Visit("https://b.test/", 0, 300, "B");
  MakePage();
  ShowPage();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] B"});

  Tap({0, 0});
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] A1 A2 A3 B"});
  EXPECT_TRUE(Cell({0, 0})->isExpanded());
  EXPECT_EQ(Cell({0, 0})->separator()->alpha(), 0) << "an open group shows only its bubble";
  ASSERT_NE(Cell({0, 1}), nullptr);
  EXPECT_TRUE(Cell({0, 1})->separator()->isHidden()) << "another member follows";
  EXPECT_FALSE(Cell({0, 3})->separator()->isHidden()) << "the last member, above a visit";
  EXPECT_EQ(Cell({0, 1})->timeLabel()->text(), "10:00");
  EXPECT_FALSE(Cell({0, 1})->isGroup());
  EXPECT_TRUE(root_->log.empty()) << "a group opens nothing";
  EXPECT_EQ(page_->expandedGroups().size(), 1u);

  // A new visit and a new day: the walk runs again and the group stays open.
  collection_->AddVisit("", GURL("https://c.test/"), "C");
  Settle();
  Notification::postNotification(sdk::kApplicationSignificantTimeChangeNotification, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] A1 A2 A3 B C"});
  EXPECT_TRUE(Cell({0, 0})->isExpanded());

  Tap({0, 0});
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] B C"});
  EXPECT_FALSE(Cell({0, 0})->isExpanded());
  EXPECT_TRUE(page_->expandedGroups().empty());
  Notification::postNotification(sdk::kApplicationSignificantTimeChangeNotification, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] B C"}) << "closed stays closed";
}

TEST_F(HistoryViewTest, TheEmptyStateShowsForAnEmptyStoreAndHidesWithTheFirstVisit) {
  LoadCollection();
  MakePage();
  ShowPage();
  ASSERT_NE(page_->emptyTitle(), nullptr);
  EXPECT_EQ(page_->emptyTitle()->text(), NvxLocalization_getString("IDS_EMPTY_LIST_HEADING", -1));
  EXPECT_NE(page_->emptyTitle()->text(), "IDS_EMPTY_LIST_HEADING") << "the text comes from the strings table";
  EXPECT_EQ(page_->emptySubtitle()->text(), NvxLocalization_getString("IDS_HISTORY_EMPTY", -1));
  EXPECT_EQ(page_->emptyTitle()->superview(), page_.get());
  // Around the middle of the part below the title bar's 64 points: (568 + 64) / 2 = 316.
  EXPECT_EQ(page_->emptyTitle()->center().y, 316 + 30);
  EXPECT_EQ(page_->emptyTitle()->center().x, 160);
  // The text, wider than the phone's screen on one line, wraps within 15 points of either
  // edge, centred; its first line stands where a single line is centred (316 + 60).
  const sdk::CGRect text = page_->emptySubtitle()->frame();
  EXPECT_GE(text.origin.x, 15);
  EXPECT_LE(text.origin.x + text.size.width, 320 - 15);
  EXPECT_EQ(page_->emptySubtitle()->center().x, 160);
  EXPECT_EQ(page_->emptySubtitle()->textAlignment(), sdk::TextAlignment::Center);
  const double line = page_->emptySubtitle()->font()->lineHeight();
  EXPECT_GE(text.size.height, 2 * line - 1) << "two lines";
  EXPECT_NEAR(text.origin.y + line / 2, 316 + 60, 0.5);
  // As drawn: no ink of the text within 12 points of either edge, ink on both its lines.
  std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(page_.get());
  ASSERT_NE(picture, nullptr);
  int nearEdges = 0, firstLine = 0, secondLine = 0;
  for (int y = int(text.origin.y); y < int(text.origin.y + text.size.height); ++y)
    for (int x = 0; x < 320; ++x) {
      if ((sdk_test::pixelAt(picture.get(), x, y) >> 24) < 0x80) continue;
      if (x < 12 || x >= 320 - 12) ++nearEdges;
      (y < text.origin.y + line ? firstLine : secondLine)++;
    }
  EXPECT_EQ(nearEdges, 0) << "ink at the screen's edges";
  EXPECT_GT(firstLine, 50);
  EXPECT_GT(secondLine, 50);
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(page_->isDirty());

  // The first visit, stored while the page is on screen, replaces the empty state at once.
  Visit("https://first.test/", 0, 60, "First");
  Settle();
  EXPECT_EQ(page_->emptyImageView(), nullptr);
  EXPECT_EQ(page_->emptyTitle(), nullptr);
  EXPECT_EQ(page_->emptySubtitle(), nullptr);
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: First"});

  // Clearing the history while the page is on screen shows the empty state again.
  collection_->Clear();
  Settle();
  EXPECT_NE(page_->emptyTitle(), nullptr);
  EXPECT_TRUE(Shown().empty());
}

TEST_F(HistoryViewTest, ThePhoneKeepsTheListClearOfTheTitleBarAndTheTabletLeavesItsInsets) {
  struct Case {
    sdk::UserInterfaceIdiom idiom;
    double top;
    bool bounces;
  } cases[] = {{sdk::UserInterfaceIdiom::Phone, 64, true}, {sdk::UserInterfaceIdiom::Pad, 0, false}};
  LoadCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idiom == sdk::UserInterfaceIdiom::Phone ? "phone" : "tablet");
    if (page_) page_->removeFromSuperview();
    page_.reset();
    scene_.reset();
    sdk::LaunchOptions options;
    options.idiom = c.idiom;
    options.screenSize = c.idiom == sdk::UserInterfaceIdiom::Phone ? sdk::CGSize{320, 568} : sdk::CGSize{768, 1024};
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    MakePage();
    EXPECT_EQ(page_->collectionView()->contentInset().top, c.top);
    EXPECT_EQ(page_->collectionView()->alwaysBounceVertical(), c.bounces);
    EXPECT_EQ(page_->topDistanceToContent(), 17);
    EXPECT_EQ(page_->accessibilityIdentifier(), "history_root");
    EXPECT_EQ(page_->pageScrollView(), page_->collectionView());
  }
}

TEST_F(HistoryViewTest, OnlyThisPageAndOnlyWhenDirtyRefreshes) {
  LoadCollection();
  Visit("https://a.test/", 0, 60, "A");
  MakePage();
  Notification::postNotification(ZARVO_kNotificationStartPageChanged, sdk::Value(int64_t(1)));
  Settle();
  EXPECT_TRUE(Shown().empty()) << "another page of the start page";
  Notification::postNotification(ZARVO_kNotificationStartPageMayChange, sdk::Value(int64_t(0)));
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A"});

  // Clean: the settings closing reads nothing; once dirty it does. Another page is on
  // screen, so the visit only marks this one.
  host_->page = 1;
  Visit("https://b.test/", 0, 30, "B");
  page_->setDirty(false);
  Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A"});
  page_->setDirty(true);
  Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A B"});
}

// The store's first walk reads the range of visits before a visit is stored; the visit's
// notice comes while the walk asks for its days, whose window lies before the visit. The
// walk's end does not take the page for clean: the page walks again and lists the visit.
TEST_F(HistoryViewTest, AVisitHeardWhileAWalkIsUnderWayIsListedWhenTheWalkEnds) {
  collection_ = MakeCollection(0);
  MakePage();
  collection_->Load();
  db_thread_.Flush();  // the store is open; the page has not heard it yet
  db_thread_.Hold();
  loop_.RunUntilIdle();  // the load's notice starts the walk, whose first question waits
  collection_->AddVisit("", GURL("https://late.test/"), "Late");
  db_thread_.Release();
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: Late"});
  EXPECT_FALSE(page_->emptyTitle()) << "the empty state is gone";
  EXPECT_FALSE(page_->isDirty());
}

// The page came on screen and walked the store before the visit's notice arrived (the
// store writes on its own thread after the load): the page on screen lists the visit at
// once, while a page that is not on screen (another page of the start page shown, or a web
// page in front of the start page) waits for its next refresh.
TEST_F(HistoryViewTest, AVisitStoredWhileThePageIsOnScreenIsListedAtOnce) {
  LoadCollection();
  Visit("https://a.test/", 0, 60, "A");
  MakePage();
  ShowPage();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: A"});
  Visit("https://b.test/", 0, 30, "B");
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A B"});
  EXPECT_FALSE(page_->isDirty());

  host_->page = 1;
  Visit("https://c.test/", 0, 20, "C");
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A B"}) << "another page of the start page is on screen";
  EXPECT_TRUE(page_->isDirty());

  // This page again, but a web page in front of the start page: the page is not on screen
  // either, and waits too.
  host_->page = 0;
  ShowPage();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: A B C"});
  ASSERT_FALSE(page_->isDirty());
  SwitchTo(sdk::Value::withObject(root_->webTab));
  Settle();
  Visit("https://d.test/", 0, 10, "D");
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A B C"}) << "a web page is in front";
  EXPECT_TRUE(page_->isDirty());
}

TEST_F(HistoryViewTest, ALocaleChangeMeasuresTheTimeColumnAgain) {
  LoadCollection();
  Visit("https://a.test/", 0, 22 * 60 + 33, "A");
  MakePage();
  ShowPage();
  ASSERT_NE(Cell({0, 0}), nullptr);
  EXPECT_EQ(Cell({0, 0})->timeLabel()->text(), "22:33");
  const int64_t twentyFour = Cell({0, 0})->timestampWidth();
  EXPECT_GT(twentyFour, 0);

  sdk::Locale::setCurrentLocaleIdentifier("en_US");
  Settle();
  HistoryCell* cell = Cell({0, 0});
  ASSERT_NE(cell, nullptr);
  EXPECT_NE(cell->timeLabel()->text().find("10:33"), std::string::npos) << cell->timeLabel()->text();
  EXPECT_GT(cell->timestampWidth(), twentyFour) << "the day period widens the column";
  EXPECT_EQ(cell->titleContainer()->frame().origin.x, double(cell->timestampWidth() + 30));
}

TEST_F(HistoryViewTest, PullToSearchOnlyFromTheTopAndALongPressOpensTheGallery) {
  LoadCollection();
  for (int i = 0; i < 30; ++i) Visit("https://site" + std::to_string(i) + ".test/", 0, 600 - i, "Site");
  MakePage();
  ShowPage();
  sdk::CollectionView* list = page_->collectionView();
  // On the phone the list keeps clear of the title bar; resting at its top when the
  // insets came, it stays at its top, so that the first drag may pull to search.
  EXPECT_EQ(list->contentInset().top, 64);
  EXPECT_EQ(list->contentOffset().y, -64);

  sdk_test::drag({{160, 300}, {160, 200}}, 0.3);
  sdk_test::finishAllAnimations();
  ASSERT_NE(list->contentOffset().y, -64) << "the list moved";
  sdk_test::drag({{160, 300}, {160, 250}}, 0.3);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(host_->log, (std::vector<std::string>{"pull on", "pull off"}));

  // A long press on a row shows its menu; elsewhere (a day's heading) it opens the gallery.
  root_->log.clear();
  sdk_test::longPress({160, 300}, 0.7);
  Settle();
  EXPECT_TRUE(sdk_test::menu());
  EXPECT_TRUE(root_->log.empty()) << "the row under the press is not opened";
  page_->resetMenu();
  page_->setContentOffset({0, -64});
  sdk_test::longPress({160, 80}, 0.7);
  Settle();
  EXPECT_EQ(root_->log, std::vector<std::string>{"gallery"});
}

TEST_F(HistoryViewTest, EachTabKeepsItsOwnExpandedGroupsUntilAMemoryWarning) {
  LoadCollection();
  Visit("https://a.test/1", 0, 600, "A1");
  Visit("https://a.test/2", 0, 500, "A2");
  Visit("https://b.test/1", 0, 400, "B1");
  Visit("https://b.test/2", 0, 300, "B2");
  const sdk::Value first = sdk::Value::withObject(std::make_shared<int>(1));
  const sdk::Value second = sdk::Value::withObject(std::make_shared<int>(2));
  root_->foreground = first;
  MakePage();
  ShowPage();
  const std::vector<std::string> collapsed{"TODAY: [a.test] [b.test]"};
  const std::vector<std::string> firstOpen{"TODAY: [a.test] A1 A2 [b.test]"};
  const std::vector<std::string> secondOpen{"TODAY: [a.test] [b.test] B1 B2"};
  ASSERT_EQ(Shown(), collapsed);
  Tap({0, 0});
  ASSERT_EQ(Shown(), firstOpen);

  // This page shown: the new tab's groups come back at once.
  SwitchTo(second);
  EXPECT_EQ(Shown(), collapsed);
  Tap({0, 1});
  ASSERT_EQ(Shown(), secondOpen);
  SwitchTo(first);
  EXPECT_EQ(Shown(), firstOpen);

  // A tab showing a web page changes nothing; the one after it puts its groups back.
  SwitchTo(sdk::Value::withObject(root_->webTab));
  EXPECT_EQ(Shown(), firstOpen);
  EXPECT_EQ(page_->historyLayoutTimer(), nullptr);

  // Another page shown: the groups come back after the pager has settled, and a newer
  // switch replaces a pending one.
  host_->page = 1;
  SwitchTo(second);
  ASSERT_NE(page_->historyLayoutTimer(), nullptr);
  sdk_test::advance(0.25);
  EXPECT_EQ(Shown(), firstOpen) << "not yet";
  SwitchTo(first);
  sdk_test::advance(0.25);
  SwitchTo(second);
  sdk_test::advance(0.25);
  EXPECT_EQ(Shown(), firstOpen) << "each switch starts the wait again";
  sdk_test::advance(0.1);
  EXPECT_EQ(Shown(), secondOpen);
  EXPECT_EQ(page_->historyLayoutTimer(), nullptr);

  // A page made dirty while another page was on screen walks the store again on the switch.
  Visit("https://c.test/", 0, 200, "C");
  Settle();
  ASSERT_TRUE(page_->isDirty());
  host_->page = 0;
  SwitchTo(first);
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] A1 A2 [b.test] C"});
  EXPECT_FALSE(page_->isDirty());

  // A memory warning forgets every tab's groups: the next refresh shows all collapsed.
  Notification::postNotification(sdk::kApplicationDidReceiveMemoryWarningNotification, sdk::Value());
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] A1 A2 [b.test] C"}) << "what is shown stays";
  Notification::postNotification(sdk::kApplicationSignificantTimeChangeNotification, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] [b.test] C"});
  SwitchTo(second);
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] [b.test] C"}) << "the other tab forgot too";
}

TEST_F(HistoryViewTest, ARowsMenuOffersItsActionsAndOpenOnlyBelowNinetyNineTabs) {
  LoadCollection();
  Visit("https://a.test/1", 0, 600, "A1");
  Visit("https://a.test/2", 0, 500, "A2");
  Visit("https://b.test/", 0, 400, "B");
  MakePage();
  ShowPage();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] B"});
  const std::string open = NvxLocalization_getString("IDS_CTX_MENU_OPEN_IN_NEW_TAB", -1);
  const std::string copy = NvxLocalization_getString("IDS_CTX_MENU_COPY_URL", -1);
  const std::string remove = NvxLocalization_getString("IDS_CTX_MENU_REMOVE_HISTORY_ITEM", -1);
  ASSERT_NE(open, "IDS_CTX_MENU_OPEN_IN_NEW_TAB") << "the titles come from the strings table";
  ASSERT_NE(remove, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");

  struct Case {
    IndexPath row;
    int64_t tabs;
    std::vector<std::string> titles;
  } cases[] = {
      {{0, 1}, 1, {open, copy, remove}},
      {{0, 1}, 98, {open, copy, remove}},
      {{0, 1}, 99, {copy, remove}},
      {{0, 0}, 1, {remove}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row.row) + ", " + std::to_string(c.tabs) + " tabs");
    root_->tabs = c.tabs;
    EXPECT_EQ(MenuOf(c.row), c.titles);
    page_->resetMenu();
    Settle();
    EXPECT_FALSE(sdk_test::menu());
  }

  root_->tabs = 1;
  Choose({0, 1}, "IDS_CTX_MENU_COPY_URL");
  Choose({0, 1}, "IDS_CTX_MENU_OPEN_IN_NEW_TAB");
  // The list stands under the phone's 64-point title bar: the second row is at 64 + 36 + 44.
  EXPECT_EQ(root_->log, (std::vector<std::string>{"copy https://b.test/", "new tab https://b.test/ from y 144"}));
  EXPECT_EQ(page_->menuIndexPath(), std::nullopt) << "every action forgets the row";
}

TEST_F(HistoryViewTest, RemovingARowTakesItsVisitsOutOfTheStoreAndTheList) {
  LoadCollection();
  const int64_t a1 = Visit("https://a.test/1", 0, 600, "A1");
  const int64_t a2 = Visit("https://a.test/2", 0, 590, "A2");
  const int64_t b1 = Visit("https://b.test/1", 0, 500, "B1");
  const int64_t b2 = Visit("https://b.test/2", 0, 490, "B2");
  const int64_t b3 = Visit("https://b.test/3", 0, 480, "B3");
  const int64_t c1 = Visit("https://c.test/1", 0, 400, "C1");
  const int64_t c2 = Visit("https://c.test/2", 0, 390, "C2");
  const int64_t d = Visit("https://d.test/", 0, 300, "D");
  const int64_t old = Visit("https://old.test/", 1, 100, "Old");
  MakePage();
  ShowPage();
  ASSERT_EQ(Shown(), (std::vector<std::string>{"TODAY: [a.test] [b.test] [c.test] D", "YESTERDAY: Old"}));

  // The last row of a day takes the day with it.
  Choose({1, 0}, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] [b.test] [c.test] D"});
  EXPECT_FALSE(InStore(old));

  // One visit of an open two-visit group: the other stays as a plain row.
  Tap({0, 0});
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: [a.test] A1 A2 [b.test] [c.test] D"});
  Choose({0, 1}, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 [b.test] [c.test] D"});
  EXPECT_FALSE(page_->itemOnIndexPath({0, 0})->isPartOfGroup());
  EXPECT_FALSE(InStore(a1));
  EXPECT_TRUE(InStore(a2));
  ASSERT_NE(Cell({0, 0}), nullptr);
  EXPECT_FALSE(Cell({0, 0})->separator()->isHidden()) << "a group row follows the plain row";
  EXPECT_FALSE(Cell({0, 0})->isGroup());

  // One visit of an open group of three: the group stays with one fewer.
  Tap({0, 1});
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 [b.test] B1 B2 B3 [c.test] D"});
  Choose({0, 3}, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 [b.test] B1 B3 [c.test] D"});
  ASSERT_NE(Cell({0, 1}), nullptr);
  EXPECT_EQ(Cell({0, 1})->countLabel()->text(), "2") << "the group row is reloaded";
  EXPECT_FALSE(InStore(b2));
  EXPECT_TRUE(InStore(b1) && InStore(b3));

  // A closed group: its row alone leaves the list, every visit leaves the store. An
  // open one takes its members with it.
  Choose({0, 4}, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 [b.test] B1 B3 D"});
  EXPECT_FALSE(InStore(c1) || InStore(c2));
  Choose({0, 1}, "IDS_CTX_MENU_REMOVE_HISTORY_ITEM");
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 D"});
  EXPECT_FALSE(InStore(b1) || InStore(b3));
  EXPECT_TRUE(InStore(d));
  ASSERT_NE(Cell({0, 1}), nullptr);
  EXPECT_TRUE(Cell({0, 1})->separator()->isHidden()) << "the day's last row";

  // What is shown is what a fresh walk of the store finds.
  Notification::postNotification(sdk::kApplicationSignificantTimeChangeNotification, sdk::Value());
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: A2 D"});
}

TEST_F(HistoryViewTest, AChoiceAfterTheListChangedUnderTheMenuDoesNothing) {
  LoadCollection();
  const int64_t a = Visit("https://a.test/", 0, 600, "A");
  const int64_t b = Visit("https://b.test/", 0, 500, "B");
  const int64_t c1 = Visit("https://c.test/1", 0, 400, "C1");
  Visit("https://c.test/2", 0, 390, "C2");
  MakePage();
  ShowPage();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: A B [c.test]"});
  const std::string remove = NvxLocalization_getString("IDS_CTX_MENU_REMOVE_HISTORY_ITEM", -1);

  // A refresh: a visit comes in above the menu's row.
  ASSERT_FALSE(MenuOf({0, 1}).empty());
  Visit("https://new.test/", 0, 700, "New");
  page_->refreshHistory(true);
  Settle();
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: New A B [c.test]"});
  EXPECT_FALSE(sdk_test::menu()) << "the menu went with its row";
  page_->performAction(HistoryView::kRemoveAction, nullptr);
  Settle();
  EXPECT_EQ(Shown(), std::vector<std::string>{"TODAY: New A B [c.test]"});
  EXPECT_TRUE(InStore(a) && InStore(b));

  // An expand while the menu shows (a tap would first only hide the menu).
  ASSERT_FALSE(MenuOf({0, 3}).empty());
  page_->collectionViewDidSelectItemAtIndexPath(page_->collectionView(), {0, 3});
  sdk_test::finishAllAnimations();
  Settle();
  EXPECT_FALSE(sdk_test::menu());
  ASSERT_EQ(Shown(), std::vector<std::string>{"TODAY: New A B [c.test] C1 C2"});
  page_->performAction(HistoryView::kCopyURLAction, nullptr);
  page_->performAction(HistoryView::kRemoveAction, nullptr);
  Settle();
  EXPECT_TRUE(root_->log.empty());
  EXPECT_TRUE(InStore(c1));
  EXPECT_FALSE(page_->canPerformAction(HistoryView::kRemoveAction, nullptr)) << "no row, nothing offered";
}

TEST_F(HistoryViewTest, ClearingAsksFirstAndYesEmptiesStoreAndPage) {
  LoadCollection();
  const int64_t a = Visit("https://a.test/", 0, 600, "A");
  MakePage();
  ShowPage();
  std::shared_ptr<sdk::Button> button = page_->clearButton();
  ASSERT_FALSE(button->isHidden());
  EXPECT_EQ(button->accessibilityLabel(), NvxLocalization_getString("IDS_TOOLTIP_CLEAR_HISTORY_BUTTON", -1));
  // Bottom right, 10 points in from the corner.
  EXPECT_EQ(sdk::CGRectGetMaxX(button->frame()), 320 - 10);
  EXPECT_EQ(sdk::CGRectGetMaxY(button->frame()), 568 - 10);

  int cleared = 0;
  Notification::addObserver(
      this, [&](const sdk::Notification&) { ++cleared; }, ZARVO_kNotificationHistoryIsCleared);
  struct Case {
    const char* key;
    bool clears;
  } cases[] = {{"IDS_NO_BUTTON", false}, {"IDS_YES_BUTTON", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The skin's button pictures are not shipped with the tests: the tap comes as the
    // button sends it.
    button->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
    sdk_test::finishAllAnimations();
    Settle();
    sdk_test::AlertProbe alert = sdk_test::alerts();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert.title(), NvxLocalization_getString("IDS_SETTINGS_CLEAR_HISTORY_BUTTON", -1));
    EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{NvxLocalization_getString("IDS_YES_BUTTON", -1),
                                                              NvxLocalization_getString("IDS_NO_BUTTON", -1)}));
    ASSERT_TRUE(alert.tapButton(NvxLocalization_getString(c.key, -1)));
    sdk_test::finishAllAnimations();
    Settle();
    EXPECT_EQ(cleared, c.clears ? 1 : 0);
    EXPECT_EQ(InStore(a), !c.clears);
    EXPECT_EQ(Shown().empty(), c.clears);
    EXPECT_EQ(button->isHidden(), c.clears) << "no button over the empty state";
  }
  Notification::removeObserver(this);
}

}  // namespace
