// The Speed Dial grid over the real stores in a temporary home: loading and the
// notifications around it, the sizes told to the tree, the drop rules, drags with a finger
// (reorder, folder making, filing, recycling), the icons' thumbnails, and folders opening in
// place with their panel (rows moving, the closing touch, the name field, paging, icons
// dragged out of a folder, reorders and names kept across a restart).
#include "startpage/speeddial/favorites_view.h"

#include <cmath>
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
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/keyboard.h"
#include "sdk/uikit/testing/pixels.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "services/threads/chromium_thread.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/folder_view.h"
#include "startpage/speeddial/recycle_view.h"
#include "startpage/speeddial/testing/finger.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "stores/store_util/testing/store_test_util.h"
#include "toolkit/themes/skin.h"

namespace {

// A folder opens and closes in 0.4 s.
constexpr double kFolderSeconds = 0.4;

using base::ASCIIToUTF16;
using sdk::CGPoint;
using testing::ElementsAre;

// A w x h picture of one opaque colour (0xRRGGBB).
std::shared_ptr<sdk::Image> Solid(int w, int h, uint32_t rgb) {
  auto view = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, w, h));
  view->setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(
      ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1));
  return sdk_test::renderImage(view.get(), 1);
}
// The same as a PNG file.
bool WritePNG(const std::string& path, int w, int h, uint32_t rgb) {
  std::shared_ptr<sdk::Image> image = Solid(w, h, rgb);
  return image && sdk_test::writePNG(image.get(), path).empty();
}

// The root as the Speed Dial reaches it, writing down what it is asked.
class FakeRoot : public zarvo::StartPageRoot {
 public:
  explicit FakeRoot(sdk::View* container) : container_(container) {}
  sdk::View* dragContainer() const override { return container_; }
  // The grid is placed below the title bar by the test.
  sdk::EdgeInsets startPageInsets() const override { return {0, 0, 0, 0}; }
  sdk::CGRect startPageTitleBarFrame() const override { return sdk::CGRectMake(0, 0, 320, 64); }
  void setTitleBarHidden(bool hidden, bool) override { log.push_back(hidden ? "hide bar" : "show bar"); }
  bool isTitleBarCollapsed() const override { return collapsed; }
  void collapseTitleBar(bool) override {
    collapsed = true;
    bar.push_back("collapse");
  }
  void expandTitleBar(bool) override {
    collapsed = false;
    bar.push_back("expand");
  }
  void showThemeGallery() override { log.push_back("gallery"); }
  void openBookmarks() override { log.push_back("bookmarks"); }
  void openURL(const sdk::URL& url, const std::string&, const std::shared_ptr<sdk::View>&, PageLoadReason) override {
    log.push_back("open " + url.absoluteString());
  }
  void openURLInNewTab(const sdk::URL&) override {}
  void copyURL(const sdk::URL&) override {}
  void openFavorite(mobile::Favorite* favorite, const std::shared_ptr<sdk::View>&) override {
    log.push_back("favorite " + base::UTF16ToUTF8(favorite->GetTitle()));
  }
  std::vector<std::string> log;
  // The title bar's collapsed state and the changes asked of it.
  bool collapsed = false;
  std::vector<std::string> bar;

 private:
  sdk::View* container_;
};

class FavoritesViewTest : public testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary(bundle_);
    ChromiumThread::setupUIThread();
    FavoritesImpl::ResetInstanceForTesting();
    for (const char* name :
         {ZARVO_kNotificationSpeedDialAdded, ZARVO_kNotificationSpeedDialRemoved, ZARVO_kNotificationFavoritesLoaded}) {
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
    sdk::View* window = Window();
    root_ = std::make_shared<FakeRoot>(window);
    const sdk::CGRect bounds = window->bounds();
    view_ = FavoritesView::make(sdk::CGRectMake(0, 64, bounds.size.width, bounds.size.height - 64), root_, host_,
                                std::weak_ptr<HistoryDB>());
    window->addSubview(view_);
    Settle();
  }
  // The window the grid is shown in: the scene's unless a test gives its own.
  virtual sdk::View* Window() { return scene_->window(); }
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
  std::string Bookmarks() { return base::UTF16ToUTF8(Tree()->GetBookmarksFolder()->GetTitle()); }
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
    for (int i = 0; i < folder->GetChildCount(); ++i)
      titles.push_back(base::UTF16ToUTF8(folder->GetChild(i)->GetTitle()));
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

  // A finger picks the icon up, carries it to the point, rests and lets go.
  void Drag(const sdk::View* icon, CGPoint to) {
    speeddial_test::DragTo(*icon, to);
    Settle();
  }

  // The bundle the home is made with: none (no skin pictures, no texts) unless a test sets it.
  std::string bundle_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeRoot> root_;
  std::weak_ptr<zarvo::StartPageHost> host_;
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

// Counts the tree's moves, to see that a reorder reaches the store once.
class MoveCounter : public mobile::FavoritesObserver {
 public:
  void Moved(int64_t, int64_t, int, int64_t, int) override { moves++; }
  int moves = 0;
};

TEST_F(FavoritesViewTest, ADragReordersTheStoreOnceAndTheGridFollowsIt) {
  Open();
  for (const char* title : {"a", "b", "c"}) Site(title);
  MoveCounter counter;
  Tree()->AddObserver(&counter);
  // Past the middle of the slot after c, off every icon's middle: a reorder, no drop.
  const CGPoint to = sdk::CGPointMake(Centre(IconOf("c")).x + 40, Centre(IconOf("c")).y);
  Drag(IconOf("a"), to);
  Tree()->RemoveObserver(&counter);
  EXPECT_EQ(counter.moves, 1);
  EXPECT_THAT(StoreTitles(), ElementsAre(Bookmarks(), "b", "c", "a"));
  EXPECT_EQ(GridTitles(), StoreTitles());
  EXPECT_EQ(IconOf("a")->superview(), view_->scrollView().get());
}

TEST_F(FavoritesViewTest, AFavoriteDroppedOntoAFavoriteMakesAnUntitledFolderInItsPlace) {
  Open();
  for (const char* title : {"a", "b", "c"}) Site(title);
  Drag(IconOf("c"), Centre(IconOf("a")));
  ASSERT_EQ(Root()->GetChildCount(), 3);
  mobile::Favorite* made = Root()->GetChild(1);
  ASSERT_EQ(made->GetType(), 1);
  EXPECT_TRUE(made->GetTitle().empty());
  EXPECT_THAT(StoreTitles(static_cast<mobile::Folder*>(made)), ElementsAre("a", "c"));
  std::shared_ptr<FavoriteIcon> folder = view_->iconForId(made->id());
  ASSERT_TRUE(folder && folder->folderIcon());
  EXPECT_EQ(view_->indexOfIcon(folder.get()), 1);
  EXPECT_THAT(GridTitles(folder->folderIcon()->grid().get()), ElementsAre("a", "c"));
  EXPECT_THAT(GridTitles(), ElementsAre(Bookmarks(), "", "b"));
  // The new folder opens in place, for the user to name it.
  EXPECT_EQ(view_->expandIcon(), folder->folderIcon());
  ASSERT_TRUE(folder->folderIcon()->folderView());
  EXPECT_TRUE(folder->folderIcon()->folderView()->textField()->text().empty());
}

TEST_F(FavoritesViewTest, DropsOntoFoldersFileOrMergeAndTheRecycleTargetRemoves) {
  Open();
  Site("a");
  mobile::Folder* f = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("f"));
  Site("f1", f);
  Site("f2", f);
  mobile::Folder* g = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("g"));
  Site("g1", g);
  Site("g2", g);
  Site("b");
  view_->layoutIfNeeded();
  const int64_t gId = g->id();

  Drag(IconOf("a"), Centre(IconOf("f")));
  EXPECT_THAT(StoreTitles(f), ElementsAre("f1", "f2", "a"));
  EXPECT_THAT(GridTitles(view_->iconForId(f->id())->folderIcon()->grid().get()), ElementsAre("f1", "f2", "a"));

  Drag(IconOf("g"), Centre(IconOf("f")));
  EXPECT_EQ(Tree()->GetById(gId), nullptr);
  EXPECT_THAT(StoreTitles(f), ElementsAre("f1", "f2", "a", "g1", "g2"));
  EXPECT_THAT(GridTitles(), ElementsAre(Bookmarks(), "f", "b"));

  // The recycle target is up while the finger holds the icon, in the title bar's place.
  FavoriteIcon* b = IconOf("b");
  sdk_test::touchDown(0, Centre(b));
  sdk_test::advance(IconGrid::kLongPressDuration + 0.05);
  sdk_test::touchMove(0, sdk::CGPointMake(Centre(b).x, Centre(b).y - 5));
  ASSERT_TRUE(view_->recycleView());
  const CGPoint bin = Centre(view_->recycleView().get());
  sdk_test::touchUp(0, sdk::CGPointMake(Centre(b).x, Centre(b).y - 5));
  sdk_test::advance(0.5);
  Drag(IconOf("b"), bin);
  EXPECT_EQ(IconOf("b"), nullptr);
  EXPECT_THAT(StoreTitles(), ElementsAre(Bookmarks(), "f"));
  EXPECT_EQ(view_->recycleView(), nullptr);
  EXPECT_THAT(root_->log, ElementsAre("hide bar", "show bar", "hide bar", "show bar", "hide bar", "show bar",
                                      "hide bar", "show bar"));
}

TEST_F(FavoritesViewTest, DropRulesOfFoldersAndOfTheSpecialFolders) {
  Open();
  Site("a");
  Site("b");
  mobile::Folder* f = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("f"));
  Site("f1", f);
  mobile::Folder* g = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("g"));
  Site("g1", g);
  view_->addSavedPage("saved", "http://saved.example/", "/nowhere/saved.mht");
  Settle();
  FavoriteIcon* bookmarks = view_->iconForId(Tree()->GetBookmarksFolder()->id()).get();
  FavoriteIcon* saved = view_->iconForId(Tree()->GetSavedPagesFolder()->id()).get();
  ASSERT_TRUE(bookmarks && saved && bookmarks->isBookmarks() && saved->isSavedPages());
  RecycleView bin(sdk::CGRectMake(0, 0, 320, 64));
  struct Row {
    FavoriteIcon* dragged;
    sdk::View* target;
    bool drops;
  };
  const Row rows[] = {
      {IconOf("a"), IconOf("b"), true},
      {IconOf("a"), IconOf("f"), true},
      {IconOf("f"), IconOf("g"), true},
      {IconOf("f"), IconOf("a"), false},
      {IconOf("a"), bookmarks, false},
      {IconOf("a"), saved, false},
      {bookmarks, IconOf("a"), false},
      {bookmarks, IconOf("f"), false},
      {saved, IconOf("f"), false},
      {bookmarks, &bin, true},
      {saved, &bin, true},
      {IconOf("a"), &bin, true},
      {IconOf("a"), view_.get(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dragged->title() + " onto " + row.target->className());
    EXPECT_EQ(view_->canDropIconTarget(row.dragged, row.target), row.drops);
  }
  // Only the bookmarks folder never shows the recycle target.
  EXPECT_FALSE(view_->canDeleteIcon(bookmarks));
  EXPECT_TRUE(view_->canDeleteIcon(saved));
}

TEST_F(FavoritesViewTest, APressOffTheIconsOpensTheThemeGallery) {
  Open();
  Site("a");
  sdk_test::longPress(sdk::CGPointMake(160, 400), 0.5);
  sdk_test::advance(0.5);
  EXPECT_THAT(root_->log, ElementsAre("gallery"));
  root_->log.clear();
  sdk_test::tap(Centre(IconOf("a")));
  sdk_test::advance(0.5);
  EXPECT_THAT(root_->log, ElementsAre("favorite a"));
}

TEST_F(FavoritesViewTest, ASiteWithoutAnAddressOpensNothing) {
  Open();
  Site("a");
  ASSERT_TRUE(Tree()->CreateFavorite(Root(), Root()->GetChildCount(), base::string16(), GURL()));
  Settle();
  ASSERT_EQ(view_->icons().size(), 3u);
  // Opening would lock the start page until a page replaced it, which none would.
  sdk_test::tap(Centre(view_->icons()[2].get()));
  sdk_test::advance(0.5);
  EXPECT_THAT(root_->log, testing::IsEmpty());
  sdk_test::tap(Centre(IconOf("a")));
  sdk_test::advance(0.5);
  EXPECT_THAT(root_->log, ElementsAre("favorite a"));
}

// With the bundle's skin pictures, as the application shows them.
class SkinnedFavoritesViewTest : public FavoritesViewTest {
 protected:
  SkinnedFavoritesViewTest() { bundle_ = ZARVO_BUNDLE_DIR; }
};

// A folder is the skin's folder colour around its small thumbnails, never a site's
// placeholder picture: an empty one, one with items and one a drop has just made.
TEST_F(SkinnedFavoritesViewTest, FoldersShowTheSkinsFolderSquareNotTheSitePlaceholder) {
  Open();
  ASSERT_TRUE(sdk::Image::imageNamed("skin/favorites/placeholder")) << "the bundle has no skin pictures";
  for (const char* title : {"a", "b", "c"}) Site(title);
  mobile::Folder* empty = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("empty"));
  mobile::Folder* full = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("full"));
  Site("f1", full);
  Site("f2", full);
  Drag(IconOf("c"), Centre(IconOf("a")));
  ASSERT_EQ(Root()->GetChild(1)->GetType(), 1) << "the drop made no folder";
  const int64_t dropped = Root()->GetChild(1)->id();
  view_->collapseAnimated(false);
  Settle();

  const std::shared_ptr<sdk::Color> colour = Skin::current()->startPageFavoritesFolderColor();
  ASSERT_TRUE(colour);
  const sdk::CGFloat* c = colour->components();
  auto channel = [](sdk::CGFloat v) { return uint32_t(std::lround(v * 255)); };
  const uint32_t square = channel(c[3]) << 24 | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
  // Inside the one-pixel frame at a corner, and the middle, between the small thumbnails.
  auto probes = [](FavoriteIcon* icon) {
    std::shared_ptr<sdk::Image> picture = sdk_test::renderImage(icon, 1);
    const int w = int(icon->bounds().size.width);
    return std::vector<uint32_t>{sdk_test::pixelAt(picture.get(), 3, 3),
                                 sdk_test::pixelAt(picture.get(), w / 2, w / 2)};
  };
  struct Row {
    const char* name;
    int64_t id;
  } rows[] = {{"empty", empty->id()}, {"with items", full->id()}, {"made by a drop", dropped}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::shared_ptr<FavoriteIcon> icon = view_->iconForId(row.id);
    ASSERT_TRUE(icon && icon->folderIcon());
    EXPECT_EQ(icon->image(), nullptr);
    for (uint32_t pixel : probes(icon.get()))
      EXPECT_LE(sdk_test::channelDifference(pixel, square), 2) << std::hex << pixel << " is not " << square;
  }
  // A site is its placeholder, which the probes tell apart from a folder.
  for (uint32_t pixel : probes(IconOf("b")))
    EXPECT_GT(sdk_test::channelDifference(pixel, square), 40) << std::hex << pixel;
}

TEST_F(FavoritesViewTest, FolderThumbnailsFollowTheFirstFourItems) {
  Open();
  mobile::Folder* f = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("f"));
  FolderIcon* folder = view_->iconForId(f->id())->folderIcon();
  auto shown = [folder] {
    int n = 0;
    for (const auto& thumbnail : folder->thumbnails()) n += thumbnail && thumbnail->superview() ? 1 : 0;
    return n;
  };
  std::vector<int> counts;
  for (const char* title : {"a", "b", "c", "d", "e"}) {
    Site(title, f);
    if (f->GetChildCount() >= 2) counts.push_back(shown());
  }
  EXPECT_THAT(counts, ElementsAre(2, 3, 4, 4));
  // An item leaves: the thumbnails follow the folder's grid.
  Tree()->Remove(Tree()->GetById(f->GetChild(0)->id()));
  Settle();
  EXPECT_EQ(shown(), 4);
  EXPECT_EQ(folder->thumbnails()[0]->image(), folder->grid()->icons()[0]->image());
}

TEST_F(FavoritesViewTest, AThumbnailIsThePlaceholderThenTheCachedCopyOrTheStoresFile) {
  Open();
  mobile::Favorite* a = Site("a");
  FavoriteIcon* icon = IconOf("a");
  EXPECT_EQ(icon->image(), sdk::Image::imageNamed("skin/favorites/placeholder"));
  // The store writes a picture and reports the change.
  const std::string thumbnail = sdk::AppHome::home() + "/thumb_a.png";
  ASSERT_TRUE(WritePNG(thumbnail, 4, 4, 0xff0000));
  a->SetThumbnailPath(thumbnail);
  Settle();
  ASSERT_TRUE(icon->image());
  EXPECT_TRUE(base::PathExists(base::FilePath(FavoriteIcon::thumbnailCacheFolder() + "/thumb_a.png")));
  EXPECT_EQ(icon->image()->size().width, 4);
  // A copy that exists is kept: a new file of the same name does not show.
  ASSERT_TRUE(WritePNG(thumbnail, 8, 8, 0x00ff00));
  icon->updateImage();
  EXPECT_EQ(icon->image()->size().width, 4);
  // No copy can be made: the store's own file is read.
  base::DeleteFile(base::FilePath(FavoriteIcon::thumbnailCacheFolder()), true);
  const std::string notAFolder = "not a folder";
  ASSERT_EQ(
      base::WriteFile(base::FilePath(FavoriteIcon::thumbnailCacheFolder()), notAFolder.data(), int(notAFolder.size())),
      int(notAFolder.size()));
  icon->updateImage();
  ASSERT_TRUE(icon->image());
  EXPECT_EQ(icon->image()->size().width, 8);
}

TEST_F(FavoritesViewTest, TheDraggedIconGrowsInEmptySpaceShrinksOverATargetAndTurnsRedOverTheBin) {
  Open();
  Site("a");
  Site("b");
  FavoriteIcon* a = IconOf("a");
  a->setImage(Solid(4, 4, 0x0000ff));
  a->setDragging(true);
  EXPECT_DOUBLE_EQ(a->transform().a, 1.2);
  a->mightDropInto(IconOf("b"));
  sdk_test::finishAllAnimations();
  EXPECT_DOUBLE_EQ(a->transform().a, 1.0);
  EXPECT_EQ(a->titleLabel()->alpha(), 0);
  EXPECT_FALSE(a->isHighlighted());
  RecycleView bin(sdk::CGRectMake(0, 0, 320, 64));
  a->mightDropInto(&bin);
  EXPECT_TRUE(a->isHighlighted());
  std::shared_ptr<sdk::Image> tinted = a->imageView()->highlightedImage();
  ASSERT_TRUE(tinted);
  // Blue becomes a red-tinted grey: red full, green and blue a third.
  EXPECT_EQ(sdk_test::pixelAt(tinted.get(), 1, 1), 0xffff5555u);
  a->setDragging(false);
  EXPECT_EQ(a->imageView()->highlightedImage(), nullptr);
}

// The process's tree may be made anew (as between tests) while a grid lives: the grid then
// leaves the new tree alone and goes without touching the old one.
TEST_F(FavoritesViewTest, AGridOutlivingItsTreeGoesQuietly) {
  Open();
  Site("a");
  FavoritesImpl::ResetInstanceForTesting();
  EXPECT_TRUE(FavoritesView::stats().at("total").string() == "0");
  view_->removeFromSuperview();
  view_.reset();
  EXPECT_TRUE(FavoritesView::stats().empty()) << "no grid lives to report";
}

TEST(RecycleViewTest, LightsUpUnderAnIconAndCentresTheCanAndWordAsOneGroup) {
  sdk_test::TestScene scene;
  RecycleView bin(sdk::CGRectMake(0, 0, 320, 64));
  bin.label()->setText("A much longer word for removing");
  bin.label()->sizeToFit();
  bin.layoutIfNeeded();
  const sdk::CGRect can = bin.trashcan()->frame();
  const sdk::CGRect word = bin.label()->frame();
  EXPECT_DOUBLE_EQ(word.origin.x, can.origin.x + can.size.width + RecycleView::kGap);
  EXPECT_NEAR(can.origin.x, 320 - (word.origin.x + word.size.width), 1.0);
  Icon icon(nullptr, "a");
  bin.mightDropIcon(&icon);
  sdk_test::advance(RecycleView::kHighlightDuration + 0.05);
  EXPECT_TRUE(bin.isHighlighted());
  EXPECT_NEAR(bin.highlightView()->alpha(), RecycleView::kHighlightAlpha, 1e-6);
  bin.mightDropIcon(nullptr);
  sdk_test::advance(RecycleView::kHighlightDuration + 0.05);
  EXPECT_FALSE(bin.isHighlighted());
  EXPECT_DOUBLE_EQ(bin.highlightView()->alpha(), 0);
}

// --- Folders opening in place ---

// The pager as the Speed Dial reaches it: locked or not, and what paging it was told.
class FakeHost : public zarvo::StartPageHost {
 public:
  void setPullToSearchEnabled(bool) override {}
  bool isLocked() const override { return locked; }
  void setPagingEnabled(bool enabled) override { paging.push_back(enabled); }
  bool locked = false;
  std::vector<bool> paging;
};

// The grid in an event window, so that the window offers its touches to the grid first.
class FolderOpenTest : public FavoritesViewTest {
 protected:
  void SetUp() override {
    FavoritesViewTest::SetUp();
    host_ = fakeHost_;
  }
  void TearDown() override {
    FavoritesViewTest::TearDown();
    EventWindow::setInstance(nullptr);
    window_.reset();
  }
  sdk::View* Window() override {
    if (!window_) {
      window_ = std::make_shared<EventWindow>(scene_->window()->bounds());
      EventWindow::setInstance(window_);
      window_->makeKeyAndVisible();
    }
    return window_.get();
  }
  // Four sites, the folder "f" with the items given, more sites after it: with the bookmarks
  // folder first the folder is at index 5, four icons a row on the phone.
  FolderIcon* Grid(const std::vector<std::string>& items, int after = 4) {
    Open();
    for (const char* title : {"a", "b", "c", "d"}) Site(title);
    folder_ = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("f"));
    for (const std::string& item : items) Site(item, folder_);
    for (int i = 0; i < after; ++i) Site("s" + std::to_string(i));
    view_->layoutIfNeeded();
    return view_->iconForId(folder_->id())->folderIcon();
  }
  void Tap(const sdk::View* view) {
    sdk_test::tap(Centre(view));
    sdk_test::advance(kFolderSeconds + 0.1);
    Settle();
  }
  sdk::CGPoint Rest(int index) { return view_->restPositionForIcon(view_->icons()[size_t(index)].get()); }

  std::shared_ptr<FakeHost> fakeHost_ = std::make_shared<FakeHost>();
  std::shared_ptr<EventWindow> window_;
  mobile::Folder* folder_ = nullptr;
};

TEST_F(FolderOpenTest, OpeningMovesTheRowsBelowDimsTheOthersAndStopsPaging) {
  FolderIcon* folder = Grid({"f1", "f2"});
  ASSERT_EQ(view_->iconsInRow(), 4);
  ASSERT_EQ(view_->indexOfIcon(folder), 5);
  std::vector<sdk::CGPoint> before;
  for (int i = 0; i < int(view_->icons().size()); ++i) before.push_back(Rest(i));
  const sdk::CGFloat fits = view_->sizeThatFits(view_->bounds().size).height;
  Tap(folder);
  ASSERT_EQ(view_->expandIcon(), folder);
  ASSERT_TRUE(folder->folderView());
  EXPECT_FALSE(view_->isExpanding());
  const sdk::CGFloat size = folder->expandSize();
  EXPECT_DOUBLE_EQ(view_->expandSize(), size);
  EXPECT_DOUBLE_EQ(size, folder->grid()->heightForRows(1) + 85);
  for (int i = 0; i < int(before.size()); ++i) {
    const sdk::CGFloat down = i >= 8 ? size - view_->iconSpacing().height : 0;
    EXPECT_DOUBLE_EQ(Rest(i).y, before[size_t(i)].y + down) << "icon " << i;
    EXPECT_DOUBLE_EQ(view_->icons()[size_t(i)]->alpha(), i == 5 ? 1 : FavoritesView::kDimmedAlpha) << "icon " << i;
  }
  EXPECT_DOUBLE_EQ(folder->titleLabel()->alpha(), 0);
  EXPECT_DOUBLE_EQ(view_->sizeThatFits(view_->bounds().size).height, fits + size);
  const sdk::CGRect frame = view_->expandView()->frame();
  EXPECT_DOUBLE_EQ(frame.origin.y, sdk::CGRectGetMaxY(folder->frame()));
  EXPECT_DOUBLE_EQ(frame.size.height, size);
  EXPECT_EQ(folder->folderView()->textField()->text(), "f");
  EXPECT_THAT(fakeHost_->paging, ElementsAre(false));
  // Opening the open folder changes nothing.
  std::shared_ptr<sdk::View> container = view_->expandView();
  EXPECT_EQ(view_->expandIconSize(folder, size + 50), container);
  EXPECT_DOUBLE_EQ(view_->expandSize(), size);
  // A tap on the folder closes it; the panel goes when the closing ends.
  Tap(folder);
  EXPECT_EQ(view_->expandIcon(), nullptr);
  EXPECT_EQ(folder->folderView(), nullptr);
  EXPECT_EQ(container->superview(), nullptr);
  EXPECT_THAT(fakeHost_->paging, ElementsAre(false, true));
  for (int i = 0; i < int(before.size()); ++i) {
    EXPECT_DOUBLE_EQ(Rest(i).y, before[size_t(i)].y);
    EXPECT_DOUBLE_EQ(view_->icons()[size_t(i)]->alpha(), 1);
  }
  EXPECT_DOUBLE_EQ(folder->titleLabel()->alpha(), 1);
}

// A folder opens in 0.4 s and closes in 0.4 s: the length is stated here, not taken from
// the view, so that a wrong one is caught.
TEST_F(FolderOpenTest, AFolderOpensAndClosesInFourTenthsOfASecond) {
  constexpr double kTick = 1.0 / 60;
  FolderIcon* folder = Grid({"f1", "f2"});
  sdk_test::tap(Centre(folder));
  ASSERT_EQ(view_->expandIcon(), folder);
  std::shared_ptr<sdk::View> container = view_->expandView();
  ASSERT_NE(container, nullptr);
  sdk_test::advance(kFolderSeconds - 3 * kTick);
  EXPECT_TRUE(view_->isExpanding()) << "still opening just before the end";
  sdk_test::advance(5 * kTick);
  EXPECT_FALSE(view_->isExpanding()) << "open once the length has passed";

  view_->collapse();
  sdk_test::advance(kFolderSeconds - 3 * kTick);
  EXPECT_EQ(container->superview(), view_->scrollView().get()) << "still closing just before the end";
  sdk_test::advance(5 * kTick);
  EXPECT_EQ(container->superview(), nullptr) << "shut once the length has passed";
}

// The grid lies below the 64-point title bar. A folder whose icon the bar covers collapses
// it while open; closing puts back the state the opening found, and a bar collapsed before
// is left collapsed.
TEST_F(FolderOpenTest, AFolderUnderTheTitleBarCollapsesItWhileOpen) {
  struct Case {
    const char* name;
    bool underBar;
    bool collapsedBefore;
    std::vector<std::string> whileOpen, afterClose;
  };
  const Case cases[] = {
      {"in view", false, false, {}, {}},
      {"under the bar", true, false, {"collapse"}, {"collapse", "expand"}},
      {"under the collapsed bar", true, true, {}, {}},
      {"in view, the bar collapsed", false, true, {}, {}},
  };
  FolderIcon* folder = Grid({"f1", "f2"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_->collapsed = c.collapsedBefore;
    root_->bar.clear();
    // The folder's row scrolled up past the grid's top edge, where the bar covers it.
    view_->setContentOffset({0, c.underBar ? folder->frame().origin.y + 10 : 0}, false);
    Tap(folder);
    ASSERT_EQ(view_->expandIcon(), folder);
    EXPECT_EQ(root_->bar, c.whileOpen);
    EXPECT_EQ(root_->collapsed, c.collapsedBefore || c.underBar);
    view_->collapse();
    sdk_test::advance(kFolderSeconds + 0.1);
    Settle();
    EXPECT_EQ(view_->expandIcon(), nullptr);
    EXPECT_EQ(root_->bar, c.afterClose);
    EXPECT_EQ(root_->collapsed, c.collapsedBefore);
  }
}

TEST_F(FolderOpenTest, FiveItemsOpenTwoRowsHighInPortraitAndFourOne) {
  for (int items : {4, 5}) {
    std::vector<std::string> titles;
    for (int i = 0; i < items; ++i) titles.push_back("f" + std::to_string(i));
    FolderIcon* folder = Grid(titles, 0);
    EXPECT_EQ(folder->gridRows(), items > 4 ? 2 : 1) << items;
    Close();
  }
}

TEST_F(FolderOpenTest, ATouchOutsideClosesAndIsNotDeliveredInsideIsAndNoneWhileLocked) {
  FolderIcon* folder = Grid({"f1", "f2"});
  Tap(folder);
  ASSERT_TRUE(view_->expandView());
  // Inside the panel: the folder's icon takes the tap.
  Tap(folder->grid()->icons()[0].get());
  EXPECT_THAT(root_->log, ElementsAre("favorite f1"));
  EXPECT_TRUE(view_->expandView());
  // Locked, an outside touch is not taken: the folder stays open.
  fakeHost_->locked = true;
  sdk_test::touchDown(0, Centre(IconOf("a")));
  sdk_test::touchCancel(0);
  sdk_test::advance(0.1);
  EXPECT_TRUE(view_->expandView());
  fakeHost_->locked = false;
  // Outside: the folder closes and the site under the finger does not open.
  Tap(IconOf("a"));
  EXPECT_EQ(view_->expandView(), nullptr);
  EXPECT_THAT(root_->log, ElementsAre("favorite f1"));
}

// The bookmarks folder does not open in place: a tap asks the root for the bookmark
// browser, and a plain folder's tap does not.
TEST_F(FolderOpenTest, TheBookmarksFolderAsksTheRootForTheBookmarks) {
  FolderIcon* folder = Grid({"f1"});
  FavoriteIcon* bookmarks = view_->iconForId(Tree()->GetBookmarksFolder()->id()).get();
  ASSERT_TRUE(bookmarks && bookmarks->isBookmarks());
  Tap(bookmarks);
  EXPECT_EQ(view_->expandView(), nullptr);
  EXPECT_THAT(root_->log, ElementsAre("bookmarks"));
  Tap(folder);
  EXPECT_TRUE(view_->expandView());
  EXPECT_THAT(root_->log, ElementsAre("bookmarks"));
}

TEST_F(FolderOpenTest, RotationAndRemovalCloseAtOnce) {
  FolderIcon* folder = Grid({"f1", "f2"});
  Tap(folder);
  std::shared_ptr<sdk::View> container = view_->expandView();
  Notification::postNotification(ZARVO_kNotificationWillRotate, sdk::Value());
  // At once: no time passes.
  EXPECT_EQ(view_->expandIcon(), nullptr);
  EXPECT_EQ(container->superview(), nullptr);
  EXPECT_EQ(folder->folderView(), nullptr);
  EXPECT_DOUBLE_EQ(IconOf("a")->alpha(), 1);

  // An empty folder: nothing but the folder's own removal closes it.
  mobile::Folder* empty = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("e"));
  Settle();
  std::shared_ptr<FavoriteIcon> keep = view_->iconForId(empty->id());
  Tap(keep.get());
  ASSERT_EQ(view_->expandIcon(), keep.get());
  Tree()->Remove(empty);
  // The folder closed before its icon left the grid.
  EXPECT_EQ(view_->expandIcon(), nullptr);
  sdk_test::advance(kFolderSeconds + 0.1);
  Settle();
  EXPECT_EQ(view_->indexOfIcon(keep.get()), -1);
  EXPECT_EQ(keep->folderIcon()->folderView(), nullptr);
  EXPECT_DOUBLE_EQ(IconOf("s0")->alpha(), 1);
}

TEST_F(FolderOpenTest, OpeningWhileAnotherClosesLeavesItShutAndUntold) {
  FolderIcon* first = Grid({"f1", "f2"});
  mobile::Folder* g = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("g"));
  Site("g1", g);
  Site("g2", g);
  FolderIcon* second = view_->iconForId(g->id())->folderIcon();
  Tap(first);
  std::shared_ptr<sdk::View> container = view_->expandView();
  view_->collapse();
  second->expand();
  sdk_test::advance(kFolderSeconds + 0.1);
  EXPECT_EQ(view_->expandIcon(), second);
  EXPECT_EQ(container->superview(), view_->scrollView().get());
  EXPECT_DOUBLE_EQ(container->frame().size.height, 0);
  EXPECT_TRUE(first->folderView());
  EXPECT_TRUE(second->folderView());
  // The first folder opens again with a new panel, which follows its grid.
  view_->collapse();
  sdk_test::advance(kFolderSeconds + 0.1);
  first->expand();
  sdk_test::advance(kFolderSeconds + 0.1);
  ASSERT_TRUE(first->folderView());
  EXPECT_EQ(first->grid()->scrollView()->delegate(),
            std::static_pointer_cast<sdk::ScrollViewDelegate>(first->folderView()));
}

TEST_F(FolderOpenTest, TheNameFieldFollowsTheFolderAndItsRules) {
  FolderIcon* folder = Grid({"f1", "f2"});
  Tap(folder);
  std::shared_ptr<FolderView> panel = folder->folderView();
  sdk::TextField* field = panel->textField().get();
  EXPECT_TRUE(field->isEnabled());
  // The name starts where the first icon does.
  const Icon* first = folder->grid()->icons()[0].get();
  EXPECT_DOUBLE_EQ(field->frame().origin.x,
                   first->superview()->convertRectToView(first->frame(), panel.get()).origin.x);
  ASSERT_TRUE(field->becomeFirstResponder());
  const sdk::CGRect editing = field->frame();
  EXPECT_LE(editing.origin.x, first->superview()->convertRectToView(first->frame(), panel.get()).origin.x);
  field->setText("");
  field->insertText("News");
  EXPECT_FALSE(panel->textFieldShouldReturn(field));
  Settle();
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(base::UTF16ToUTF8(folder_->GetTitle()), "News");
  EXPECT_EQ(folder->title(), "News");
  // A cleared name is stored empty.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("");
  field->endEditing(true);
  Settle();
  EXPECT_TRUE(folder_->GetTitle().empty());
  // The name typed while the store deletes the folder goes nowhere.
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("Gone");
  const int64_t id = folder_->id();
  Tree()->Remove(folder_);
  Settle();
  field->endEditing(true);
  Settle();
  EXPECT_EQ(Tree()->GetById(id), nullptr);
  for (int i = 0; i < Root()->GetChildCount(); ++i)
    EXPECT_NE(base::UTF16ToUTF8(Root()->GetChild(i)->GetTitle()), "Gone");
}

// A folder made by dropping a site onto another is named as a finger names it: a tap on
// its empty name starts editing with the editing border, and the typed name is kept when
// Return ends the editing or when a tap outside the panel closes the folder; it is there
// after a restart. The empty field was sized to nothing, so no tap could reach it.
class FolderNameTest : public FolderOpenTest {
 protected:
  enum class End { kReturn, kTapOutside };
  void NameANewFolder(End end) {
    Open();
    for (const char* title : {"a", "b", "c"}) Site(title);
    Drag(IconOf("c"), Centre(IconOf("a")));
    ASSERT_EQ(Root()->GetChild(1)->GetType(), 1);
    const int64_t id = Root()->GetChild(1)->id();
    sdk_test::advance(kFolderSeconds + 0.1);
    Settle();
    FolderIcon* folder = view_->iconForId(id)->folderIcon();
    ASSERT_EQ(view_->expandIcon(), folder) << "the new folder opens in place";
    sdk::TextField* field = folder->folderView()->textField().get();
    ASSERT_TRUE(field->text().empty());

    Tap(field);
    ASSERT_TRUE(field->isEditing()) << "the tap on the name did not start editing";
    EXPECT_EQ(field->borderStyle(), sdk::TextBorderStyle::RoundedRect);
    EXPECT_EQ(view_->expandIcon(), folder) << "the tap on the name closed the folder";
    ASSERT_TRUE(sdk_test::typeText("Flowers"));
    if (end == End::kReturn) {
      ASSERT_TRUE(sdk_test::pressReturn());
      Settle();
      EXPECT_FALSE(field->isEditing());
      EXPECT_EQ(field->borderStyle(), sdk::TextBorderStyle::None) << "the name keeps its editing border";
    } else {
      Tap(IconOf("b"));
      EXPECT_EQ(view_->expandIcon(), nullptr) << "the tap outside did not close the folder";
    }
    EXPECT_EQ(base::UTF16ToUTF8(Tree()->GetById(id)->GetTitle()), "Flowers");
    view_->flush();
    Settle();
    Reopen();
    // The loaded tree numbers its items anew: the folder is found in its place.
    ASSERT_EQ(Root()->GetChildCount(), 3);
    mobile::Favorite* again = Root()->GetChild(1);
    ASSERT_EQ(again->GetType(), 1);
    EXPECT_EQ(base::UTF16ToUTF8(again->GetTitle()), "Flowers");
    EXPECT_EQ(view_->iconForId(again->id())->title(), "Flowers");
  }
};

TEST_F(FolderNameTest, ReturnKeepsTheNameTypedAfterATapOnIt) { NameANewFolder(End::kReturn); }
TEST_F(FolderNameTest, ClosingTheFolderKeepsTheNameTypedAfterATapOnIt) { NameANewFolder(End::kTapOutside); }

TEST_F(FolderOpenTest, TheSpecialFoldersNamesCannotBeEditedAndAnEmptyGridPutsTheNameAt12) {
  Open();
  ASSERT_TRUE(view_->addSavedPage("p", "http://p.example/", "/nonexistent/p.html"));
  Settle();
  mobile::Folder* saved = Tree()->GetSavedPagesFolder();
  ASSERT_TRUE(saved);
  FolderIcon* savedIcon = view_->iconForId(saved->id())->folderIcon();
  ASSERT_TRUE(savedIcon && savedIcon->isSavedPages());
  Tap(savedIcon);
  ASSERT_TRUE(savedIcon->folderView());
  sdk::TextField* field = savedIcon->folderView()->textField().get();
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(savedIcon->folderView()->textFieldShouldBeginEditing(field));
  Tap(savedIcon);

  mobile::Folder* empty = Tree()->CreateFolder(Root()->GetChildCount(), ASCIIToUTF16("e"));
  Settle();
  FolderIcon* emptyIcon = view_->iconForId(empty->id())->folderIcon();
  Tap(emptyIcon);
  ASSERT_TRUE(emptyIcon->folderView());
  EXPECT_DOUBLE_EQ(emptyIcon->folderView()->textField()->frame().origin.x, FolderView::kEmptyNameInset);
}

TEST_F(FolderOpenTest, PagesTheNameOnTheSecondPageAndThePageControlBothWays) {
  std::vector<std::string> titles;
  for (int i = 0; i < 10; ++i) titles.push_back("f" + std::to_string(i));
  FolderIcon* folder = Grid(titles, 0);
  Tap(folder);
  std::shared_ptr<FolderView> panel = folder->folderView();
  IconGrid* grid = folder->grid().get();
  ASSERT_EQ(grid->pageCount(), 2);
  EXPECT_EQ(panel->pageControl()->numberOfPages(), 2);
  // The page control moves the grid.
  panel->pageControl()->setCurrentPage(1);
  panel->pageControl()->sendActionsForControlEvents(sdk::ControlEventValueChanged);
  sdk_test::advance(0.5);
  EXPECT_EQ(grid->page(), 1);
  panel->layoutTextField();
  const Icon* first = grid->icons()[size_t(grid->iconsInPage())].get();
  EXPECT_DOUBLE_EQ(panel->textField()->frame().origin.x,
                   first->superview()->convertRectToView(first->frame(), panel.get()).origin.x);
  // Moving the grid moves the page control.
  grid->setContentOffset(sdk::CGPointZero, false);
  sdk_test::advance(0.1);
  EXPECT_EQ(panel->pageControl()->currentPage(), 0);
  EXPECT_EQ(grid->page(), 0);
}

TEST_F(FolderOpenTest, AShownKeyboardBringsTheNameIntoView) {
  FolderIcon* folder = Grid({"f1", "f2"}, 12);
  Tap(folder);
  std::shared_ptr<FolderView> panel = folder->folderView();
  sdk::ScrollView* scroll = view_->scrollView().get();
  // Scrolled past it, the name is above the visible part; the inset is not the title bar's.
  scroll->setContentInset({40, 0, 0, 0});
  const sdk::CGRect before = panel->textField()->convertRectToView(panel->textField()->bounds(), scroll);
  scroll->setContentOffset(sdk::CGPointMake(0, sdk::CGRectGetMaxY(before) + 50));
  Notification::postNotification(sdk::kKeyboardDidShowNotification, sdk::Value());
  sdk_test::advance(0.5);
  EXPECT_EQ(scroll->contentInset(), root_->startPageInsets());
  const sdk::CGRect name = panel->textField()->convertRectToView(panel->textField()->bounds(), scroll);
  EXPECT_GE(name.origin.y, scroll->contentOffset().y);
  EXPECT_LE(sdk::CGRectGetMaxY(name), scroll->contentOffset().y + scroll->bounds().size.height);
}

TEST_F(FolderOpenTest, AnUnchangedPanelKeepsItsOutline) {
  FolderIcon* folder = Grid({"f1", "f2"});
  Tap(folder);
  std::shared_ptr<FolderView> panel = folder->folderView();
  const int builds = panel->outlineBuilds();
  std::shared_ptr<const sdk::CGPath> path = panel->shapeLayer()->path();
  panel->updateLayer();
  view_->layoutIcons();
  EXPECT_EQ(panel->outlineBuilds(), builds);
  EXPECT_EQ(panel->shapeLayer()->path(), path);
  sdk::CGRect frame = panel->frame();
  frame.size.height += 20;
  panel->setFrame(frame);
  EXPECT_EQ(panel->outlineBuilds(), builds + 1);
  EXPECT_NE(panel->shapeLayer()->path(), path);
}

TEST_F(FolderOpenTest, AnIconDraggedOutOfATwoItemFolderDissolvesIt) {
  FolderIcon* folder = Grid({"f1", "f2"}, 0);
  const int64_t id = folder_->id();
  Tap(folder);
  const Icon* f1 = folder->grid()->icons()[0].get();
  // Out of the panel, below the last row.
  const sdk::CGPoint out = sdk::CGPointMake(160, 520);
  Drag(f1, out);
  sdk_test::advance(1);
  Settle();
  EXPECT_EQ(Tree()->GetById(id), nullptr);
  EXPECT_THAT(StoreTitles(), ElementsAre(Bookmarks(), "a", "b", "c", "d", "f2", "f1"));
  EXPECT_EQ(GridTitles(), StoreTitles());
  EXPECT_EQ(view_->expandIcon(), nullptr);
}

TEST_F(FolderOpenTest, ASavedPageDraggedToThePanelsEdgeStaysInItsFolder) {
  Open();
  ASSERT_TRUE(view_->addSavedPage("p", "http://p.example/", "/nonexistent/p.html"));
  ASSERT_TRUE(view_->addSavedPage("q", "http://q.example/", "/nonexistent/q.html"));
  Settle();
  mobile::Folder* saved = Tree()->GetSavedPagesFolder();
  FolderIcon* savedIcon = view_->iconForId(saved->id())->folderIcon();
  Tap(savedIcon);
  Drag(savedIcon->grid()->icons()[0].get(), sdk::CGPointMake(160, 540));
  sdk_test::advance(1);
  Settle();
  EXPECT_EQ(saved->GetChildCount(), 2);
}

TEST_F(FolderOpenTest, AMoveInsideAFolderByTheStoreIsShownAndNotWrittenBack) {
  Grid({"f1", "f2", "f3"}, 0);
  MoveCounter counter;
  Tree()->AddObserver(&counter);
  folder_->MoveChild(0, 2);
  Settle();
  Tree()->RemoveObserver(&counter);
  EXPECT_EQ(counter.moves, 1);
  EXPECT_THAT(StoreTitles(folder_), ElementsAre("f2", "f3", "f1"));
  EXPECT_EQ(GridTitles(view_->iconForId(folder_->id())->folderIcon()->grid().get()), StoreTitles(folder_));
}

TEST_F(FolderOpenTest, ARenamedFolderAndAReorderInsideItSurviveARestart) {
  FolderIcon* folder = Grid({"f1", "f2", "f3"}, 0);
  const int64_t id = folder_->id();
  Tap(folder);
  const Icon* f3 = folder->grid()->icons()[2].get();
  const Icon* f1 = folder->grid()->icons()[0].get();
  // Past the middle of f1's slot, off its middle: a reorder inside the panel.
  Drag(f3, sdk::CGPointMake(Centre(f1).x - 30, Centre(f1).y));
  sdk_test::advance(1);
  Settle();
  EXPECT_THAT(StoreTitles(folder_), ElementsAre("f3", "f1", "f2"));
  EXPECT_EQ(GridTitles(folder->grid().get()), StoreTitles(folder_));
  sdk::TextField* field = folder->folderView()->textField().get();
  ASSERT_TRUE(field->becomeFirstResponder());
  field->setText("Work");
  field->endEditing(true);
  Settle();
  view_->flush();
  Settle();
  Reopen();
  mobile::Favorite* again = Tree()->GetById(id);
  ASSERT_TRUE(again && again->GetType() == 1);
  EXPECT_EQ(base::UTF16ToUTF8(again->GetTitle()), "Work");
  EXPECT_THAT(StoreTitles(static_cast<mobile::Folder*>(again)), ElementsAre("f3", "f1", "f2"));
}

}  // namespace
