// FavoritesView: the Speed Dial page of the start page, an icon grid of the top level of the
// process's favorites tree (sites, folders, the bookmarks folder and the saved pages folder).
// It makes the favorites stores (FavoritesDB), names the two special folders, tells the tree
// the thumbnail size, and mirrors the tree through its observer: every icon is made from an
// Added event (a folder's items go into the folder icon's grid), removed, moved and
// refreshed by the other events. The user edits the tree in place: a drag reorders (the
// store hears it once: the grid's own move is not applied twice), a favorite dropped onto a
// favorite makes a folder of the two, onto a folder files it there, a folder onto a folder
// merges them, and onto the recycle target, shown over the title bar while a removable icon
// is dragged, removes it. The grid changes no icon itself for a drop: the store's events do;
// a drop the store did not carry out flies back.
//
// A folder opens in place: the rows below it move down to make room for its panel (the
// folder's own grid, its name and a page control), the other icons dim, sideways paging
// stops, and a touch outside the panel closes it (the touch does nothing else). An icon
// dragged out of the open panel leaves the folder for the end of the top level and goes on
// being dragged in this grid.
//
// Until the tree has loaded the page is content-pending (screenshots wait for it), no
// notification is posted and nothing pops in; from then on additions and removals are
// posted and pushed partner content pops in.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sdk/foundation/value.h"
#include "startpage/page/start_page.h"
#include "toolkit/icongrid/icon_grid.h"

class EventInterceptor;
class FavoriteIcon;
class FavoritesDB;
class FolderIcon;
class HistoryDB;
class FavoritesViewObserver;
class RecycleView;
namespace mobile {
class Favorite;
class Favorites;
class Folder;
class SavedPage;
}  // namespace mobile

class FavoritesView : public IconGrid, public IconDelegate, public sdk::ScrollViewDelegate, public zarvo::StartPage {
 public:
  // Partner content added after loading grows in over this long.
  static constexpr double kPopInDuration = 0.4;
  static constexpr sdk::CGFloat kTopDistanceToContent = 29;
  // The first of the two thumbnail sizes told to the tree.
  static constexpr int kSmallGraphicsSize = 48;
  // A folder opens and closes over this long; the other icons dim to this opacity.
  static constexpr double kExpandDuration = 0.4;
  static constexpr double kDimmedAlpha = 0.5;

  // Sets the view up, then makes the stores and shows the tree; the root and host are held
  // weakly. `history`: the history store the stores hand their favorites to (none: no
  // history ranks by them). Made only here, since the grid is its own delegate and its
  // observer's target and its icons hold it weakly.
  static std::shared_ptr<FavoritesView> make(const sdk::CGRect& frame, std::weak_ptr<zarvo::StartPageRoot> root,
                                             std::weak_ptr<zarvo::StartPageHost> host,
                                             std::weak_ptr<HistoryDB> history);
  FavoritesView(const sdk::CGRect& frame, std::weak_ptr<zarvo::StartPageRoot> root,
                std::weak_ptr<zarvo::StartPageHost> host);
  ~FavoritesView() override;

  const char* className() const override { return "FavoritesView"; }

  // The Speed Dial metrics, for this grid and every folder's grid.
  static void setupGrid(IconGrid& grid);
  // "total": every item below the root, folders included; "folders": the root's folders.
  // Empty without a grid.
  static sdk::Value::Dictionary stats();

  // --- StartPage ---
  std::string title() const override;
  std::shared_ptr<sdk::Image> image() const override;
  std::shared_ptr<sdk::Image> selectedImage() const override;
  sdk::ScrollView* pageScrollView() const override { return scrollView().get(); }
  sdk::CGFloat topDistanceToContent() const override { return kTopDistanceToContent; }

  // --- What the rest of the application asks ---
  // The browser's page at the end of the top level; null when the tree refuses it.
  mobile::Favorite* addFavoriteFromBrowser(const std::string& title, const std::string& url);
  // A saved page in the saved pages folder.
  mobile::SavedPage* addSavedPage(const std::string& title, const std::string& url, const std::string& path);
  // Removes the icon's item (a folder's grid drops onto the recycle target through this).
  void deleteIcon(FavoriteIcon* icon);
  void flush();
  // flush(), then waits (bounded) until the stores' writes are in their files; false when
  // they did not finish in time (logged).
  bool flushAndWait();
  // The stores, null when they did not start (tests wait on their threads).
  FavoritesDB* favoritesDB() const { return favoritesDB_.get(); }
  bool isLoaded() const { return loaded_; }
  bool isContentPending() override { return !loaded_; }
  // The icon of the item id; null when none.
  std::shared_ptr<FavoriteIcon> iconForId(int64_t id) const;
  const std::shared_ptr<RecycleView>& recycleView() const { return recycleView_; }
  zarvo::StartPageRoot* root() const;
  void showRecycle();
  void hideRecycle();
  void skinDidChange();
  void layoutSubviews() override;
  void updateContentInsets();

  // --- A folder open in place ---
  // The open folder's icon, the panel's height and the panel's container (a subview of the
  // scroll view); null and 0 when no folder is open.
  FolderIcon* expandIcon() const { return expandIcon_.get(); }
  sdk::CGFloat expandSize() const { return expandSize_; }
  const std::shared_ptr<sdk::View>& expandView() const { return expandView_; }
  // From the start of an opening until its animation completes.
  bool isExpanding() const override { return expanding_; }
  // Opens the folder (closing any other first) and answers the container its panel goes
  // in; the open folder's own container when it is open already.
  std::shared_ptr<sdk::View> expandIconSize(FolderIcon* icon, sdk::CGFloat size);
  void collapseAnimated(bool animated);
  void collapse() { collapseAnimated(true); }
  // The device turns (the window's will-rotate notification): an open folder closes at
  // once.
  void willRotate() { collapseAnimated(false); }
  // The open folder's grid changed its number of rows.
  void setExpandSize(sdk::CGFloat size);
  // Below the open folder's icon, the grid's width, the panel's height; zero when closed.
  sdk::CGRect expandFrame() const;
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void layoutIcons() override;
  // Rows below the open folder's row rest lower by the panel less the row spacing.
  sdk::CGPoint restPositionForIcon(const Icon* icon) const override;
  // Offered every touch of the window first: one that begins outside the open panel closes
  // the folder and is consumed; nothing is taken while the start page is locked.
  bool interceptTouch(sdk::Touch* touch);
  // The dragged icon has left the open folder's panel: its item moves to the end of the top
  // level and the finger goes on dragging it here.
  void transferDragIcon(Icon* icon);

  // --- The tree's events ---
  void added(int64_t id, int64_t parentId, int position);
  void removed(int64_t id, int64_t parentId, int position, bool recursive);
  void moved(int64_t id, int64_t oldParentId, int oldPosition, int64_t newParentId, int newPosition);
  void changed(int64_t id, int64_t parentId, int change);
  void loaded();

  // --- As its own grid's delegate ---
  void didDragIcon(Icon* icon) override;
  bool canDeleteIcon(Icon* icon) override;
  void didMoveIcon(Icon* icon, unsigned from, unsigned to) override;
  bool canDropIconTarget(Icon* icon, sdk::View* target) override;
  void didDropIconTarget(Icon* icon, sdk::View* target) override;

  // Every touch may start the long press (recording whether it is on an icon): a press off
  // the icons opens the theme gallery.
  bool gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) override;
  void didLongPress(sdk::GestureRecognizer* recognizer) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;

 private:
  // Makes the stores, tells the tree what the grid needs and starts mirroring it; a tree
  // loaded already is shown at once.
  void attachToTree(std::weak_ptr<HistoryDB> history);
  // The grid that shows the items of the parent: this one for the root, else the folder
  // icon's; null when the parent has no icon.
  IconGrid* gridForParent(int64_t parentId) const;
  void popIn(const std::shared_ptr<FavoriteIcon>& icon, IconGrid* grid);
  // The dragged icon, left in the drag container by a drop the store did not carry out,
  // returns to its place.
  void flyBackIfStranded(Icon* icon);
  void setOtherIconsAlpha(double alpha);

  std::weak_ptr<zarvo::StartPageRoot> root_;
  std::weak_ptr<zarvo::StartPageHost> host_;
  std::unique_ptr<FavoritesDB> favoritesDB_;
  std::unique_ptr<FavoritesViewObserver> observer_;
  std::map<int64_t, std::shared_ptr<FavoriteIcon>> map_;
  std::shared_ptr<RecycleView> recycleView_;
  bool loaded_ = false;
  bool interactedWithElement_ = false;

  std::shared_ptr<EventInterceptor> interceptor_;
  sdk::EdgeInsets insetBeforeFolderExpand_;
  sdk::CGPoint offsetBeforeFolderExpand_;
  // Whether the title bar was collapsed when the open folder opened.
  bool titleBarCollapsedBeforeFolderExpand_ = false;
  bool expanding_ = false;
  std::shared_ptr<FolderIcon> expandIcon_;
  sdk::CGFloat expandSize_ = 0;
  std::shared_ptr<sdk::View> expandView_;
  // The grid the current long press is run by: an open folder's when the press began in
  // its panel; null for this grid.
  std::weak_ptr<IconGrid> longPressGrid_;
};
