// The Speed Dial grid over the real stores in a temporary home: loading and the
// notifications around it, the sizes told to the tree, the drop rules, drags with a finger
// (reorder, folder making, filing, recycling), and the icons' thumbnails.
#include "startpage/speeddial/favorites_view.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/notification.h"
#include "services/threads/chromium_thread.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/recycle_view.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "stores/store_util/store_test_util.h"

namespace {

using base::ASCIIToUTF16;
using sdk::CGPoint;
using testing::ElementsAre;

// The root as the Speed Dial reaches it, writing down what it is asked.
class FakeRoot : public StartPageRoot {
 public:
  explicit FakeRoot(sdk::View* container) : container_(container) {}
  sdk::View* dragContainer() const override { return container_; }
  sdk::EdgeInsets startPageInsets() const override { return {64, 0, 0, 0}; }
  sdk::CGRect startPageTitleBarFrame() const override { return sdk::CGRectMake(0, 0, 320, 64); }
  void setTitleBarHidden(bool hidden, bool) override { log.push_back(hidden ? "hide bar" : "show bar"); }
  void showThemeGallery() override { log.push_back("gallery"); }
  void openURL(const sdk::URL& url, const std::string&, const std::shared_ptr<sdk::View>&, PageLoadReason) override {
    log.push_back("open " + url.absoluteString());
  }
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite* favorite, const std::shared_ptr<sdk::View>&) override {
    log.push_back("favorite " + base::UTF16ToUTF8(favorite->GetTitle()));
  }
  std::vector<std::string> log;

 private:
  sdk::View* container_;
};

class FavoritesViewTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    ChromiumThread::setupUIThread();
    FavoritesImpl::ResetInstanceForTesting();
    for (const char* name : {ZARVO_kNotificationSpeedDialAdded, ZARVO_kNotificationSpeedDialRemoved,
                             ZARVO_kNotificationFavoritesLoaded}) {
      Notification::addObserver(
          this, [this, name](const sdk::Notification&) { posted.push_back(name); }, name);
    }
  }
  void TearDown() override {
    Close();
    Notification::removeObserver(this);
    FavoritesImpl::ResetInstanceForTesting();
  }

  void Open(sdk::LaunchOptions options = {}) {
    if (!scene_) scene_ = std::make_unique<sdk_test::TestScene>(options);
    root_ = std::make_shared<FakeRoot>(scene_->window());
    view_ = FavoritesView::make(scene_->window()->bounds(), root_, std::weak_ptr<StartPageHost>());
    scene_->window()->addSubview(view_);
    Settle();
  }
  // The grid and its stores go; the tree is made anew, as in a new process.
  void Close() {
    if (view_) {
      view_->removeFromSuperview();
      view_.reset();
    }
    FavoritesImpl::ResetInstanceForTesting();
    sdk::RunLoop::main().runUntilIdle();
    scene_.reset();
  }
  void Reopen() {
    Close();
    Open();
  }
  // Runs the stores' threads and the replies they post until all is quiet.
  void Settle() {
    for (int round = 0; round < 6; ++round) {
      if (FavoritesDB* db = view_ ? view_->favoritesDB() : nullptr) {
        zarvo::FlushRunner(db->dbThread()->proxy());
        zarvo::FlushRunner(db->fileThread()->proxy());
      }
      sdk::RunLoop::main().runUntilIdle();
      sdk_test::runUntilIdle();
    }
    view_->layoutIfNeeded();
  }
  mobile::Favorites* Tree() { return mobile::Favorites::GetInstance(); }
  mobile::Folder* Root() { return Tree()->GetRoot(); }
  mobile::Favorite* Site(const std::string& title, mobile::Folder* parent = nullptr) {
    if (!parent) parent = Root();
    mobile::Favorite* site = Tree()->CreateFavorite(parent, parent->GetChildCount(), ASCIIToUTF16(title),
                                                    GURL("http://" + title + ".example/"));
    Settle();
    return site;
  }
  // The titles of the top level, in the store and in the grid.
  std::vector<std::string> StoreTitles(mobile::Folder* folder = nullptr) {
    if (!folder) folder = Root();
    std::vector<std::string> titles;
    for (int i = 0; i < folder->GetChildCount(); ++i) titles.push_back(base::UTF16ToUTF8(folder->GetChild(i)->GetTitle()));
    return titles;
  }
  std::vector<std::string> GridTitles(IconGrid* grid = nullptr) {
    if (!grid) grid = view_.get();
    std::vector<std::string> titles;
    for (const std::shared_ptr<Icon>& icon : grid->icons()) {
      auto* favorite = static_cast<FavoriteIcon*>(icon.get());
      mobile::Favorite* item = favorite->favorite();
      titles.push_back(item ? base::UTF16ToUTF8(item->GetTitle()) : "?");
    }
    return titles;
  }
  FavoriteIcon* IconOf(const std::string& title) {
    for (const std::shared_ptr<Icon>& icon : view_->icons()) {
      auto* favorite = static_cast<FavoriteIcon*>(icon.get());
      if (favorite->favorite() && base::UTF16ToUTF8(favorite->favorite()->GetTitle()) == title) return favorite;
    }
    return nullptr;
  }
  CGPoint Centre(const sdk::View* view) { return view->superview()->convertPointToView(view->center(), nullptr); }

  // A finger picks the icon up, carries it to the point in even steps, rests and lets go.
  void Drag(const sdk::View* icon, CGPoint to) {
    CGPoint at = Centre(icon);
    sdk_test::touchDown(0, at);
    sdk_test::advance(IconGrid::kLongPressDuration + 0.05);
    const CGPoint from = at;
    for (int i = 1; i <= 8; i++) {
      at = sdk::CGPointMake(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
      sdk_test::touchMove(0, at);
      sdk_test::advance(sdk_test::kFrameTick);
    }
    sdk_test::advance(0.5);
    sdk_test::touchUp(0, at);
    sdk_test::advance(0.5);
    Settle();
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeRoot> root_;
  std::shared_ptr<FavoritesView> view_;
  std::vector<std::string> posted;
};

TEST_F(FavoritesViewTest, ItemsLoadedAtStartPostOnlyTheLoadAndLaterOnesPostTheirOwn) {
  Open();
  EXPECT_FALSE(view_->isContentPending());
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationFavoritesLoaded));
  Site("a");
  Site("b");
  view_->flush();
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationFavoritesLoaded, ZARVO_kNotificationSpeedDialAdded,
                                  ZARVO_kNotificationSpeedDialAdded));

  posted.clear();
  Reopen();
  // The bookmarks folder is always there, first.
  EXPECT_EQ(GridTitles(), StoreTitles());
  EXPECT_EQ(view_->icons().size(), 3u);
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationFavoritesLoaded));
  posted.clear();
  Tree()->Remove(IconOf("a")->favorite());
  Settle();
  EXPECT_THAT(posted, ElementsAre(ZARVO_kNotificationSpeedDialRemoved));
  EXPECT_EQ(IconOf("a"), nullptr);
  EXPECT_EQ(GridTitles(), StoreTitles());
}

TEST_F(FavoritesViewTest, TheThumbnailSizeToldToTheTreeIsTheIconInPixels) {
  struct Row {
    sdk::UserInterfaceIdiom idiom;
    int size;
  };
  for (Row row : {Row{sdk::UserInterfaceIdiom::Phone, 106}, Row{sdk::UserInterfaceIdiom::Pad, 238}}) {
    SCOPED_TRACE(row.size);
    sdk::LaunchOptions options;
    options.idiom = row.idiom;
    options.screenSize = row.idiom == sdk::UserInterfaceIdiom::Pad ? sdk::CGSize{768, 1024} : sdk::CGSize{320, 568};
    Open(options);
    // A delegate set now hears the sizes the grid gave.
    struct Sizes : mobile::FavoritesDelegate {
      void SetRequestGraphicsSizes(int a, int b) override { first = a, second = b; }
      void RequestThumbnail(int64_t, const std::string&, const std::string&, ThumbnailReceiver*) override {}
      void CancelThumbnailRequest(int64_t) override {}
      void SetPartnerContentStore(PartnerContentInterface*) override {}
      void PartnerContentActivated() override {}
      void PartnerContentRemoved(int) override {}
      bool ImportLegacyFavorites(FavoritesImporter*) override { return true; }
      const char* GetImageSuffix() override { return nullptr; }
      int first = 0, second = 0;
    } sizes;
    Tree()->SetDelegate(&sizes);
    EXPECT_EQ(sizes.first, 48);
    EXPECT_EQ(sizes.second, row.size);
    Tree()->SetDelegate(nullptr);
    Close();
  }
}

TEST_F(FavoritesViewTest, StatsCountEveryItemAndTheTopLevelFolders) {
  Open();
  Site("a");
  Site("b");
  mobile::Folder* folder = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("f"));
  for (const char* title : {"c", "d", "e"}) Site(title, folder);
  const sdk::Value::Dictionary stats = FavoritesView::stats();
  // The bookmarks folder (always at the top level, empty here) counts as a folder too.
  EXPECT_EQ(stats.at("total").string(), "7");
  EXPECT_EQ(stats.at("folders").string(), "2");
}

}  // namespace
