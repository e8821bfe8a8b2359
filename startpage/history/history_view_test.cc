// The history page over the real store in a temporary home, driven through the screen:
// the store's load filling the days, a tap opening a visit, a group expanding and
// collapsing its members and staying open across refreshes, the empty state, a locale
// change, pull to search and the long press for the theme gallery.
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
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "startpage/history/history_cell.h"
#include "startpage/history/history_header_view.h"
#include "startpage/history/history_layout.h"
#include "startpage/history/history_refresher.h"
#include "stores/history/history_test_support.h"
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
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>&,
               PageLoadReason reason) override {
    log.push_back("open " + url.absoluteString() + " \"" + title + "\" reason " + std::to_string(reason));
  }
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite*, const std::shared_ptr<sdk::View>&) override {}
  std::vector<std::string> log;
};

class FakeHost : public zarvo::StartPageHost {
 public:
  void setPullToSearchEnabled(bool enabled) override { log.push_back(enabled ? "pull on" : "pull off"); }
  bool isLocked() const override { return false; }
  void setPagingEnabled(bool) override {}
  std::vector<std::string> log;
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
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1); else unsetenv("TZ");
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
  EXPECT_EQ(page_->emptySubtitle()->center().y, 316 + 60);
  EXPECT_EQ(page_->emptyTitle()->center().x, 160);
  EXPECT_TRUE(Shown().empty());
  EXPECT_FALSE(page_->isDirty());

  // The first visit only marks the page; it is read when the page is shown again.
  Visit("https://first.test/", 0, 60, "First");
  Settle();
  EXPECT_NE(page_->emptyTitle(), nullptr);
  EXPECT_TRUE(page_->isDirty());
  page_->didBecomeActive();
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

  // Clean: the settings closing reads nothing; once dirty it does.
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
  // On the phone the list keeps clear of the title bar.
  EXPECT_EQ(list->contentInset().top, 64);
  // The pager puts a page it shows at its top.
  page_->setContentOffset({0, -64});

  sdk_test::drag({{160, 300}, {160, 200}}, 0.3);
  sdk_test::finishAllAnimations();
  ASSERT_NE(list->contentOffset().y, -64) << "the list moved";
  sdk_test::drag({{160, 300}, {160, 250}}, 0.3);
  sdk_test::finishAllAnimations();
  EXPECT_EQ(host_->log, (std::vector<std::string>{"pull on", "pull off"}));

  root_->log.clear();
  sdk_test::longPress({160, 300}, 0.7);
  Settle();
  EXPECT_EQ(root_->log, std::vector<std::string>{"gallery"}) << "the row under the press is not opened";
}

}  // namespace
