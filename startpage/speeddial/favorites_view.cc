/*
 * Shows the process's favorites tree as a scrolling grid of icons and turns the user's drags and
 * drops into changes of that tree. A drop changes only the tree; its report comes back through
 * FavoritesViewObserver, and the handlers below then add, move or remove icons, found by item id
 * in map_. Two changes are shown first and their echo ignored: a reorder inside this grid, by the
 * mute counter, and a dragged icon leaving its folder, by the icon's lock. An open folder lives in
 * expandIcon_, expandView_ and expandSize_, which are set and cleared together and which layout
 * reads to make room for the panel. Objects must come from make(), because the setup after
 * construction needs the grid to be shared already.
 */
#include "startpage/speeddial/favorites_view.h"

#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/screen.h"
#include "sdk/url/gurl.h"
#include "services/shell/event_window.h"
#include "services/shell/notification.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/recycle_view.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

// How many grids live: the statistics report the tree only while one shows it.
int gLiveGrids = 0;

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

// The process's tree, looked up at each use.
mobile::Favorites* Tree() { return mobile::Favorites::GetInstance(); }

base::string16 Text16(const char* key) { return base::UTF8ToUTF16(NvxLocalization_getString(key, -1)); }

}  // namespace

// Offers the window's touches to the grid, which it holds weakly: the window holds its
// interceptors until they are removed.
class FavoritesViewInterceptor : public EventInterceptor {
 public:
  explicit FavoritesViewInterceptor(std::weak_ptr<FavoritesView> view) : view_(std::move(view)) {}
  bool interceptTouch(sdk::Touch* touch) override {
    // The locked pointer also keeps the grid alive for the length of the call. Once the grid is
    // gone, touches pass through untouched.
    std::shared_ptr<FavoritesView> view = view_.lock();
    return view && view->interceptTouch(touch);
  }

 private:
  std::weak_ptr<FavoritesView> view_;
};

// Forwards the tree's events to the grid. The grid raises the mute counter around a store
// call whose effect it has shown already, so that the events of that call are dropped.
class FavoritesViewObserver : public mobile::FavoritesObserver {
 public:
  explicit FavoritesViewObserver(FavoritesView* view) : view_(view) {}
  // Passed on whatever the mute counter says, unlike the other four events: no store call made by
  // the grid stands in for loading.
  void Loaded() override { view_->loaded(); }
  void Added(int64_t id, int64_t parent, int position) override {
    if (mute < 1) view_->added(id, parent, position);
  }
  void Removed(int64_t id, int64_t parent, int position, bool recursive) override {
    if (mute < 1) view_->removed(id, parent, position, recursive);
  }
  void Moved(int64_t id, int64_t oldParent, int oldPosition, int64_t newParent, int newPosition) override {
    if (mute < 1) view_->moved(id, oldParent, oldPosition, newParent, newPosition);
  }
  void Changed(int64_t id, int64_t parent, int change) override {
    if (mute < 1) view_->changed(id, parent, change);
  }
  // A counter rather than a flag, so that a muted call inside another one does not lift the mute
  // of the outer call when it ends.
  int mute = 0;

 private:
  // A plain pointer is enough: the grid owns this observer and takes it off the tree in its
  // destructor.
  FavoritesView* view_;
};

// Does what the constructor cannot, since a shared pointer to the grid exists only after
// construction: makes the grid its own delegate and its scroll view's, registers the touch
// interceptor, and then reads the tree.
std::shared_ptr<FavoritesView> FavoritesView::make(const sdk::CGRect& frame, std::weak_ptr<zarvo::StartPageRoot> root,
                                                   std::weak_ptr<zarvo::StartPageHost> host,
                                                   std::weak_ptr<HistoryDB> history) {
  auto view = std::make_shared<FavoritesView>(frame, std::move(root), std::move(host));
  view->setDelegate(std::static_pointer_cast<IconDelegate>(view));
  view->scrollView()->setDelegate(std::static_pointer_cast<sdk::ScrollViewDelegate>(view));
  view->interceptor_ = std::make_shared<FavoritesViewInterceptor>(view);
  if (EventWindow* window = EventWindow::instance()) window->addEventInterceptor(view->interceptor_);
  // The icons hold the grid weakly: it is shared before the tree gives it any.
  view->attachToTree(std::move(history));
  return view;
}

FavoritesView::FavoritesView(const sdk::CGRect& frame, std::weak_ptr<zarvo::StartPageRoot> root,
                             std::weak_ptr<zarvo::StartPageHost> host)
    : IconGrid(frame), root_(std::move(root)), host_(std::move(host)) {
  ++gLiveGrids;
  // Written with this-> because the constructor's parameter of the same name hides the method, and
  // that parameter has been moved from by now.
  if (zarvo::StartPageRoot* r = this->root()) setDragContainer(r->dragContainer());
  setupGrid(*this);
  setAccessibilityIdentifier("favorites_root");
  scrollView()->setAlwaysBounceVertical(IsPhone());
  // There are no icons yet, so this first call sets only the title colour. Later calls come from
  // the notification and recolour the folders too.
  skinDidChange();
  // Both blocks capture a plain this, which stays valid because the destructor removes every
  // observer registered under this grid.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { skinDidChange(); }, ZARVO_kNotificationSkinDidChange);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
}

void FavoritesView::attachToTree(std::weak_ptr<HistoryDB> history) {
  favoritesDB_ = FavoritesDB::init(std::move(history));
  if (!favoritesDB_) sdk::Log::write("speed dial: the favorites stores did not start");
  mobile::Favorites* favorites = Tree();
  favorites->SetBookmarksFolderTitle(Text16("IDS_LEGACY_BOOKMARKS_FAVORITE_FOLDER_NAME"));
  favorites->SetSavedPagesFolderTitle(Text16("IDS_SAVED_PAGES_FAVORITE_FOLDER_NAME"));
  const sdk::CGFloat scale = sdk::Screen::mainScreen() ? sdk::Screen::mainScreen()->scale() : 1;
  // The large size is the icon's size in pixels, so setupGrid() must have run before. On a phone
  // with a screen scale of 2 that is 53 * 2 = 106, on other devices 119 * 2 = 238.
  favorites->SetRequestGraphicsSizes(kSmallGraphicsSize, int(std::trunc(iconSize() * scale)));

  observer_ = std::make_unique<FavoritesViewObserver>(this);
  favorites->AddObserver(observer_.get());
  // A tree that loaded before this grid existed reports nothing more: its items are read
  // as if they were being loaded now.
  if (favorites->IsReady()) {
    // Walks the tree level by level, so that a folder's icon exists before its children are added:
    // added() drops an item whose parent has no icon. The loop goes by index because the list
    // grows while it runs, which would invalidate iterators.
    std::vector<mobile::Folder*> folders{favorites->GetRoot()};
    for (size_t i = 0; i < folders.size(); ++i) {
      mobile::Folder* folder = folders[i];
      for (int position = 0; position < folder->GetChildCount(); ++position) {
        mobile::Favorite* child = folder->GetChild(position);
        added(child->id(), folder->id(), position);
        if (child->GetType() == 1) folders.push_back(static_cast<mobile::Folder*>(child));
      }
    }
    // Called after the items, so that added() sees loaded_ still false and neither animates them
    // nor posts a notification for each one.
    loaded();
  }
}

// The window, the notification centre and the tree would otherwise go on holding callbacks for a
// grid that is gone. The observer is missing when the grid was constructed but never attached to
// the tree.
FavoritesView::~FavoritesView() {
  if (EventWindow* window = EventWindow::instance(); window && interceptor_)
    window->removeEventInterceptor(interceptor_.get());
  Notification::removeObserver(this);
  // The process's tree, looked up again: a test may have made a new one meanwhile.
  if (observer_) Tree()->RemoveObserver(observer_.get());
  --gLiveGrids;
}

zarvo::StartPageRoot* FavoritesView::root() const {
  std::shared_ptr<zarvo::StartPageRoot> root = root_.lock();
  return root.get();  // the root outlives every page it gave itself to
}

// Must run before any use of iconSize(), such as the thumbnail size asked of the tree. The
// vertical spacing also counts when a folder is open: restPositionForIcon() takes it off the
// distance by which the lower rows move.
void FavoritesView::setupGrid(IconGrid& grid) {
  if (IsPhone()) {
    grid.setIconSize(53);
    grid.setIconSpacing({23, 32});
    grid.setIconInsets({23, 11, 25, 11});
  } else {
    grid.setIconSize(119);
    grid.setIconSpacing({68, 58});
    grid.setIconInsets({30, 11, 35, 11});
  }
}

// The counts are given as strings. The dictionary is empty while no grid lives or the tree has no
// root, so a reader must not expect the keys to be there.
sdk::Value::Dictionary FavoritesView::stats() {
  sdk::Value::Dictionary stats;
  if (gLiveGrids == 0) return stats;
  mobile::Folder* root = Tree()->GetRoot();
  if (!root) return stats;
  stats["total"] = sdk::Value(std::to_string(root->GetTotalCount()));
  stats["folders"] = sdk::Value(std::to_string(root->GetFolderCount()));
  return stats;
}

std::string FavoritesView::title() const { return NvxLocalization_getString("IDS_SPEED_DIAL_HEADING", -1); }
std::shared_ptr<sdk::Image> FavoritesView::image() const { return sdk::Image::imageNamed("skin/startpage/speeddial"); }
std::shared_ptr<sdk::Image> FavoritesView::selectedImage() const {
  return sdk::Image::imageNamed("skin/startpage/speeddial-selected");
}

// Appends at the end of the top level. The icon is not made here: it comes when the tree reports
// the new item to added(). Returns null when the tree has no root.
mobile::Favorite* FavoritesView::addFavoriteFromBrowser(const std::string& title, const std::string& url) {
  mobile::Folder* root = Tree()->GetRoot();
  if (!root) return nullptr;
  return Tree()->CreateFavorite(root, root->GetChildCount(), base::UTF8ToUTF16(title), GURL(url));
}

mobile::SavedPage* FavoritesView::addSavedPage(const std::string& title, const std::string& url,
                                               const std::string& path) {
  return Tree()->AddSavedPage(base::UTF8ToUTF16(title), GURL(url), path);
}

// Removes the item only; the icon follows when the tree's report reaches removed(). An icon whose
// item is already gone is left as it is.
void FavoritesView::deleteIcon(FavoriteIcon* icon) {
  if (!icon) return;
  if (mobile::Favorite* item = icon->favorite()) Tree()->Remove(item);
}

void FavoritesView::flush() {
  if (favoritesDB_) favoritesDB_->flush();
}

// Without stores there is nothing to wait for, and the answer is true.
bool FavoritesView::flushAndWait() { return !favoritesDB_ || favoritesDB_->flushAndWait(); }

// Null both for an id never seen and for a removed one, since removed() leaves a null entry in the
// map.
std::shared_ptr<FavoriteIcon> FavoritesView::iconForId(int64_t id) const {
  auto found = map_.find(id);
  return found == map_.end() ? nullptr : found->second;
}

// The root has no icon of its own and stands for this grid; another parent must have a folder icon
// here. Null for an unknown parent and for one that is not a folder, so callers must check.
IconGrid* FavoritesView::gridForParent(int64_t parentId) const {
  mobile::Folder* root = Tree()->GetRoot();
  if (root && parentId == root->id()) return const_cast<FavoritesView*>(this);
  std::shared_ptr<FavoriteIcon> parent = iconForId(parentId);
  FolderIcon* folder = parent ? parent->folderIcon() : nullptr;
  return folder ? folder->grid().get() : nullptr;
}

void FavoritesView::skinDidChange() {
  if (std::shared_ptr<Skin> skin = Skin::current()) setTitleColor(skin->startPageFavoritesTextColor());
  for (const std::shared_ptr<Icon>& icon : icons()) {
    if (auto* favorite = dynamic_cast<FavoriteIcon*>(icon.get())) {
      if (FolderIcon* folder = favorite->folderIcon()) folder->updateFolderColor();
    }
  }
}

void FavoritesView::layoutSubviews() {
  // The root view may come after the grid: dragged icons float in it once it is there.
  if (zarvo::StartPageRoot* r = root(); r && r->dragContainer() && r->dragContainer() != dragContainer())
    setDragContainer(r->dragContainer());
  IconGrid::layoutSubviews();
  updateContentInsets();
}

// Phones only. Example: resting at offset -64 under a top inset of 64, a change to 20 moves the
// grid to -20, so it still rests at its top. Scrolled to 100, it keeps its offset.
void FavoritesView::updateContentInsets() {
  if (!IsPhone()) return;
  if (zarvo::StartPageRoot* r = root()) {
    const sdk::EdgeInsets insets = r->startPageInsets();
    const sdk::EdgeInsets old = contentInset();
    if (insets == old) return;
    // A grid resting at its top stays there: its first row shows below the title bar.
    const bool atTop = contentOffset().y <= -old.top;
    setContentInset(insets);
    if (atTop) setContentOffset({contentOffset().x, -insets.top});
  }
}

// Pull to search is allowed only for a drag that starts with the grid exactly at its top. With a
// top inset of 64, offset -64 gives 0 and enables it; offset -30 gives 34 and disables it.
void FavoritesView::scrollViewWillBeginDragging(sdk::ScrollView* scroll) {
  if (std::shared_ptr<zarvo::StartPageHost> host = host_.lock())
    host->setPullToSearchEnabled(scroll->contentOffset().y + scroll->contentInset().top == 0);
}

// --- The tree's events ---

void FavoritesView::added(int64_t id, int64_t parentId, int position) {
  // A repeated report for an item that already has an icon changes nothing, so an id never gets
  // two icons.
  if (iconForId(id)) return;
  mobile::Favorite* item = Tree()->GetById(id);
  IconGrid* grid = gridForParent(parentId);
  if (!item || !grid) {
    sdk::Log::write("speed dial: item %lld added to %lld, which has no icon: not shown", static_cast<long long>(id),
                    static_cast<long long>(parentId));
    return;
  }
  auto self = std::static_pointer_cast<FavoritesView>(shared_from_this());
  std::shared_ptr<FavoriteIcon> icon;
  if (item->GetType() == 1)
    icon = FolderIcon::make(static_cast<mobile::Folder*>(item), self);
  else
    icon = FavoriteIcon::make(item, self);
  // A negative position becomes 0; cast to unsigned as it is, it would turn into a huge index.
  grid->insertIcon(icon, unsigned(std::max(position, 0)));
  map_[id] = icon;
  // Only items pushed to the device after loading pop in. Those read at the start simply stand in
  // their places.
  if (item->IsPushed() && loaded_) popIn(icon, grid);
  if (loaded_) Notification::postNotification(ZARVO_kNotificationSpeedDialAdded, sdk::Value());
}

// Times are fractions of kPopInDuration: the icon is opaque at 0.45, grows from a hundredth of its
// size to full size by 0.6, overshoots to 1.2 by 0.8 and settles at 1. The grid is held weakly, so
// the animation does not keep a closed folder's grid alive.
void FavoritesView::popIn(const std::shared_ptr<FavoriteIcon>& icon, IconGrid* grid) {
  icon->setAlpha(0);
  icon->setTransform(sdk::CGAffineTransformMakeScale(0.01, 0.01));
  std::weak_ptr<sdk::View> weakGrid = grid->weak_from_this();
  sdk::View::animateKeyframesWithDuration(
      kPopInDuration, 0, 4,
      [icon, weakGrid] {
        std::shared_ptr<sdk::View> g = weakGrid.lock();
        sdk::View::addKeyframeWithRelativeStartTime(0, 0.45, [icon] { icon->setAlpha(1); });
        sdk::View::addKeyframeWithRelativeStartTime(0, 0.6, [icon, g] {
          icon->setTransform(sdk::CGAffineTransformMakeScale(1, 1));
          if (g) {
            static_cast<IconGrid*>(g.get())->layoutIcons();
            g->setAlpha(0.9);
          }
        });
        sdk::View::addKeyframeWithRelativeStartTime(
            0.6, 0.2, [icon] { icon->setTransform(sdk::CGAffineTransformMakeScale(1.2, 1.2)); });
        sdk::View::addKeyframeWithRelativeStartTime(0.8, 0.2,
                                                    [icon] { icon->setTransform(sdk::CGAffineTransformIdentity); });
      },
      nullptr);
}

void FavoritesView::removed(int64_t id, int64_t parentId, int, bool) {
  std::shared_ptr<FavoriteIcon> icon = iconForId(id);
  IconGrid* grid = gridForParent(parentId);
  if (!icon || !grid) {
    sdk::Log::write("speed dial: item %lld removed from %lld without an icon: ignored", static_cast<long long>(id),
                    static_cast<long long>(parentId));
    return;
  }
  // The panel closes before its icon leaves the grid, because layout takes the open folder's row
  // from that icon's index.
  if (icon.get() == expandIcon_.get()) collapse();
  grid->removeIcon(icon);
  map_[id] = nullptr;
  if (loaded_) Notification::postNotification(ZARVO_kNotificationSpeedDialRemoved, sdk::Value());
}

void FavoritesView::moved(int64_t id, int64_t, int, int64_t newParentId, int newPosition) {
  std::shared_ptr<FavoriteIcon> icon = iconForId(id);
  IconGrid* grid = gridForParent(newParentId);
  if (!icon || !grid) {
    sdk::Log::write("speed dial: item %lld moved to %lld without an icon: ignored", static_cast<long long>(id),
                    static_cast<long long>(newParentId));
    return;
  }
  // transferDragIcon() locks the icon while it moves the item itself, and places the icon in this
  // grid on its own.
  if (icon->isLocked()) return;
  // Decided before the insertion, while the icon still belongs to its old grid.
  const bool sameGrid = icon->parentGrid().get() == grid;
  // The grid's report of the move (this grid's or a folder's) must not go back to the store.
  if (sameGrid) grid->pauseDelegate();
  grid->insertIcon(icon, unsigned(std::max(newPosition, 0)));
  grid->layoutIcons();
  if (sameGrid) grid->resumeDelegate();
}

// Refreshes the item's own icon and also its folder's, whose small thumbnails may show this item.
// For a top-level item the second lookup finds nothing, as the root has no icon.
void FavoritesView::changed(int64_t id, int64_t parentId, int) {
  if (std::shared_ptr<FavoriteIcon> icon = iconForId(id)) {
    icon->updateTitle();
    icon->updateImage();
  }
  if (std::shared_ptr<FavoriteIcon> parent = iconForId(parentId)) {
    if (FolderIcon* folder = parent->folderIcon()) folder->updateThumbnails();
  }
}

void FavoritesView::loaded() {
  if (loaded_) return;
  // Set before the notification goes out, so that additions and removals from here on are
  // announced one by one.
  loaded_ = true;
  mobile::Folder* root = Tree()->GetRoot();
  sdk::Log::write("speed dial: loaded, %d items at the top level", root ? root->GetChildCount() : 0);
  Notification::postNotification(ZARVO_kNotificationFavoritesLoaded, sdk::Value());
}

// --- Dragging and dropping ---

void FavoritesView::didDragIcon(Icon* icon) {
  // The bookmarks folder cannot be deleted, so dragging it never brings up the recycle target.
  if (canDeleteIcon(icon)) showRecycle();
}

bool FavoritesView::canDeleteIcon(Icon* icon) {
  auto* favorite = dynamic_cast<FavoriteIcon*>(icon);
  return !(favorite && favorite->isBookmarks());
}

// The user has reordered icons and the grid already shows it, so the tree is changed with the
// observer muted; otherwise the report would run the same move again through moved(). Grid
// positions serve directly as child positions, which is why both must keep the same order.
void FavoritesView::didMoveIcon(Icon* icon, unsigned from, unsigned to) {
  auto* favorite = dynamic_cast<FavoriteIcon*>(icon);
  mobile::Favorite* item = favorite ? favorite->favorite() : nullptr;
  mobile::Folder* parent = item ? item->GetParent() : nullptr;
  if (!parent) return;
  observer_->mute++;
  parent->MoveChild(int(from), int(to));
  observer_->mute--;
}

// The recycle target accepts whatever reaches it. Otherwise the bookmarks and saved pages folders
// cannot be dropped on anything, a folder can go only onto another folder, and a folder's item
// decides whether it takes drops. A plain icon on a plain icon is allowed and makes a new folder.
bool FavoritesView::canDropIconTarget(Icon* icon, sdk::View* target) {
  if (dynamic_cast<RecycleView*>(target)) return true;
  auto* dragged = dynamic_cast<FavoriteIcon*>(icon);
  auto* onto = dynamic_cast<FavoriteIcon*>(target);
  if (!dragged || !onto || dragged->isBookmarks() || dragged->isSavedPages()) return false;
  if (dragged->folderIcon() && !onto->folderIcon()) return false;
  if (FolderIcon* folder = onto->folderIcon()) {
    mobile::Folder* item = folder->folder();
    return item && item->AcceptsDrops();
  }
  return true;
}

void FavoritesView::didDropIconTarget(Icon* icon, sdk::View* target) {
  // Before the test for a target, so that the title bar also comes back after a drop on nothing.
  hideRecycle();
  if (!target) return;
  auto* dragged = dynamic_cast<FavoriteIcon*>(icon);
  mobile::Favorite* item = dragged ? dragged->favorite() : nullptr;
  if (!item) {
    flyBackIfStranded(icon);
    return;
  }
  // Changing the tree can come straight back through removed(), which drops the map's reference to
  // the icon. This one keeps the plain pointer good for the check at the end.
  std::shared_ptr<Icon> keep = icon->parentGrid() ? std::static_pointer_cast<Icon>(icon->shared_from_this()) : nullptr;
  if (dynamic_cast<RecycleView*>(target)) {
    Tree()->Remove(item);
  } else if (auto* onto = dynamic_cast<FavoriteIcon*>(target)) {
    if (FolderIcon* folderIcon = onto->folderIcon()) {
      mobile::Folder* folder = folderIcon->folder();
      if (folder && dragged->folderIcon())
        folder->TakeAllChildren(static_cast<mobile::Folder*>(item));
      else if (folder)
        folder->AppendChild(item);
    } else if (mobile::Favorite* targetItem = onto->favorite()) {
      mobile::Folder* parent = targetItem->GetParent();
      // Read while the target still stands in its parent: the new folder takes its position, so a
      // target at 3 gives a folder at 3.
      const int index = parent ? parent->IndexOf(targetItem) : 0;
      if (mobile::Folder* folder = Tree()->CreateFolder(index, base::string16())) {
        folder->BeginUpdate();
        // The target goes in first and the dragged item second, which sets their order in the new
        // folder.
        folder->AppendChild(targetItem);
        // The target's move may have dissolved the dragged one's folder: look it up again.
        if (mobile::Favorite* again = dragged->favorite()) folder->AppendChild(again);
        folder->EndUpdate();
        // The new folder opens in place, for the user to name it.
        if (std::shared_ptr<FavoriteIcon> made = iconForId(folder->id()); made && made->folderIcon())
          made->folderIcon()->expand();
      }
    }
  }
  flyBackIfStranded(icon);
}

// Returns an icon whose drop changed nothing for it: it still floats in the drag container and its
// grid still holds it. If the drop removed it or placed it in a grid, one of the tests fails and
// nothing happens here.
void FavoritesView::flyBackIfStranded(Icon* icon) {
  sdk::View* container = dragContainer();
  std::shared_ptr<IconGrid> grid = icon->parentGrid();
  if (!grid || !container || icon->superview() != container || grid->indexOfIcon(icon) < 0) return;
  std::shared_ptr<Icon> keep = std::static_pointer_cast<Icon>(icon->shared_from_this());
  sdk::View::animateWithDuration(
      kMoveDuration,
      [keep, grid, container] {
        // During the flight the icon is still a child of the container, so its resting place is
        // converted to the container's coordinates. After it moves into the scroll view, the same
        // place is set again unconverted.
        keep->setCenter(grid->scrollView()->convertPointToView(grid->restPositionForIcon(keep.get()), container));
      },
      [keep, grid](bool) {
        // The item may have been removed from the grid during the flight; putting the icon back
        // would then leave a view that no grid manages.
        if (grid->indexOfIcon(keep.get()) < 0) return;
        grid->moveToScrollView(keep.get());
        keep->setCenter(grid->restPositionForIcon(keep.get()));
      });
}

void FavoritesView::showRecycle() {
  if (recycleView_) return;
  zarvo::StartPageRoot* r = root();
  sdk::View* container = dragContainer();
  if (!container) return;
  // The target covers the title bar, which is hidden below. Without a root it is a strip 64 high
  // across the top of the container.
  const sdk::CGRect bar = r ? r->startPageTitleBarFrame() : sdk::CGRectMake(0, 0, container->bounds().size.width, 64);
  recycleView_ = std::make_shared<RecycleView>(sdk::CGRectMake(0, 0, bar.size.width, bar.size.height));
  recycleView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  recycleView_->setAlpha(0);
  // With a folder open, the dragged icon belongs to that folder's grid. It is looked up so that
  // the target can be slid beneath it instead of covering it.
  Icon* dragged = expandIcon_ ? expandIcon_->grid()->dragIcon() : dragIcon();
  if (dragged && dragged->superview() == container)
    container->insertSubviewBelowSubview(recycleView_, dragged);
  else
    container->addSubview(recycleView_);
  if (r) r->setTitleBarHidden(true, true);
  zarvo::fadeIn(*recycleView_, 0.2);
}

void FavoritesView::hideRecycle() {
  if (!recycleView_) return;
  if (zarvo::StartPageRoot* r = root()) r->setTitleBarHidden(false, true);
  // The member is emptied before the fade, so a drag that begins during those 0.2 seconds gets a
  // target of its own.
  std::shared_ptr<RecycleView> view = std::move(recycleView_);
  recycleView_ = nullptr;
  zarvo::fadeOutAndRemove(*view, 0.2);
}

// --- Touches ---

bool FavoritesView::gestureRecognizerShouldReceiveTouch(sdk::GestureRecognizer* recognizer, sdk::Touch* touch) {
  // Accepts each touch, but remembers what the base grid would have said. didLongPress() reads it
  // to tell a press on an icon from one on empty space.
  interactedWithElement_ = IconGrid::gestureRecognizerShouldReceiveTouch(recognizer, touch);
  return true;
}

// The grid that runs a press is chosen when it begins and kept until it ends, even if the finger
// leaves the panel. Only transferDragIcon() changes it midway, by clearing longPressGrid_, and the
// rest of the press then falls through to this grid. A press on empty space with no folder open
// shows the theme gallery.
void FavoritesView::didLongPress(sdk::GestureRecognizer* recognizer) {
  if (recognizer->state() == sdk::GestureRecognizer::State::Began) {
    longPressGrid_.reset();
    // A press that begins in the open folder's panel is run by the folder's grid.
    if (expandView_ && expandIcon_ &&
        expandView_->pointInside(recognizer->locationInView(expandView_.get()), nullptr)) {
      longPressGrid_ = expandIcon_->grid();
    } else if (!interactedWithElement_ && !expandView_) {
      if (zarvo::StartPageRoot* r = root()) r->showThemeGallery();
      return;
    }
  }
  const bool over = recognizer->state() == sdk::GestureRecognizer::State::Ended ||
                    recognizer->state() == sdk::GestureRecognizer::State::Cancelled;
  if (std::shared_ptr<IconGrid> grid = longPressGrid_.lock()) {
    // Cleared before the last event is handed on; the local pointer keeps the folder's grid alive
    // for it.
    if (over) longPressGrid_.reset();
    grid->didLongPress(recognizer);
    return;
  }
  IconGrid::didLongPress(recognizer);
}

// --- A folder open in place ---

std::shared_ptr<sdk::View> FavoritesView::expandIconSize(FolderIcon* icon, sdk::CGFloat size) {
  if (!icon) return nullptr;
  if (icon == expandIcon_.get()) return expandView_;
  collapse();
  expandIcon_ = std::static_pointer_cast<FolderIcon>(icon->shared_from_this());
  expandSize_ = size;
  sdk::CGRect frame = expandFrame();
  // Starts shut. The layout inside the animation gives it the full height from expandSize_, which
  // is what makes the panel appear to slide open.
  frame.size.height = 0;
  expandView_ = std::make_shared<sdk::View>(frame);
  expandView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  expandView_->setClipsToBounds(true);
  scrollView()->addSubview(expandView_);
  expanding_ = true;
  // Saved before the title bar may collapse below, since that can change the insets. The closing
  // restores both values.
  insetBeforeFolderExpand_ = contentInset();
  offsetBeforeFolderExpand_ = contentOffset();
  // A folder whose icon lies under the title bar collapses the bar, so that the icon and its
  // panel's top show; the closing puts the bar back as the opening found it.
  zarvo::StartPageRoot* r = root();
  titleBarCollapsedBeforeFolderExpand_ = r && r->isTitleBarCollapsed();
  if (r && !titleBarCollapsedBeforeFolderExpand_) {
    const sdk::CGRect iconFrame = icon->convertRectToView(icon->bounds(), nullptr);
    // Both frames are compared in window coordinates. With the bar's lower edge at 64, an icon
    // whose top is at 40 collapses it and one at 70 does not.
    if (sdk::CGRectGetMinY(iconFrame) < sdk::CGRectGetMaxY(r->startPageTitleBarFrame())) r->collapseTitleBar(true);
  }
  std::shared_ptr<FolderIcon> opened = expandIcon_;
  std::shared_ptr<sdk::View> container = expandView_;
  auto self = std::static_pointer_cast<FavoritesView>(shared_from_this());
  sdk::View::animateWithDuration(
      kExpandDuration,
      [self, opened, container] {
        opened->titleLabel()->setAlpha(0);
        self->setOtherIconsAlpha(kDimmedAlpha);
        zarvo::layoutNow(*self);
        // Must follow the layout: until then the container has no height and the scroll would not
        // reveal the panel.
        self->scrollView()->scrollRectToVisible(container->frame(), false);
      },
      [self](bool) { self->expanding_ = false; });
  if (std::shared_ptr<zarvo::StartPageHost> host = host_.lock()) host->setPagingEnabled(false);
  return expandView_;
}

// Spares the open folder's icon. When a folder closes, expandIcon_ is already null, so each icon
// is set.
void FavoritesView::setOtherIconsAlpha(double alpha) {
  for (const std::shared_ptr<Icon>& icon : icons())
    if (icon.get() != expandIcon_.get()) icon->setAlpha(alpha);
}

void FavoritesView::collapseAnimated(bool animated) {
  if (!expandIcon_) return;
  if (std::shared_ptr<zarvo::StartPageHost> host = host_.lock()) host->setPagingEnabled(true);
  zarvo::StartPageRoot* r = root();
  if (r && !titleBarCollapsedBeforeFolderExpand_ && r->isTitleBarCollapsed()) r->expandTitleBar(animated);
  // The open state moves into locals before any layout runs, so that rows and content size are
  // computed as if no folder were open while the old panel is still on its way out.
  std::shared_ptr<FolderIcon> closed = std::move(expandIcon_);
  std::shared_ptr<sdk::View> container = std::move(expandView_);
  expandIcon_ = nullptr;
  expandView_ = nullptr;
  expandSize_ = 0;
  setContentInset(insetBeforeFolderExpand_);
  const sdk::CGPoint offset = offsetBeforeFolderExpand_;
  if (!animated) {
    closed->titleLabel()->setAlpha(1);
    setContentOffset(offset, false);
    setOtherIconsAlpha(1);
    container->removeFromSuperview();
    closed->didCollapse();
    return;
  }
  // Layout no longer touches this container once expandView_ is null, so the closing frame is set
  // by hand: same top and width, no height.
  sdk::CGRect shut = container->frame();
  shut.size.height = 0;
  // Cleared in case the folder is closed while still opening. The completion below then finds the
  // flag set only by an opening that began after this point.
  expanding_ = false;
  auto self = std::static_pointer_cast<FavoritesView>(shared_from_this());
  sdk::View::animateWithDuration(
      kExpandDuration,
      [self, closed, container, shut, offset] {
        self->setContentOffset(offset, false);
        closed->titleLabel()->setAlpha(1);
        container->setFrame(shut);
        self->setOtherIconsAlpha(1);
        zarvo::layoutNow(*self);
      },
      [self, closed, container](bool) {
        // A folder that began to open meanwhile keeps this container, shut, and the closed
        // folder keeps its panel until its own next closing.
        if (self->expanding_) return;
        container->removeFromSuperview();
        closed->didCollapse();
      });
}

// The layout applies the new height to the container and shifts the rows below. Does nothing while
// no folder is open or when the height is unchanged.
void FavoritesView::setExpandSize(sdk::CGFloat size) {
  if (!expandIcon_ || size == expandSize_) return;
  expandSize_ = size;
  zarvo::layoutNow(*this);
}

sdk::CGRect FavoritesView::expandFrame() const {
  const sdk::CGRect b = bounds();
  if (!expandIcon_) return sdk::CGRectMake(b.origin.x, 0, b.size.width, 0);
  // The panel hangs from the lower edge of the open icon across the grid's whole width. An icon
  // frame ending at 153 with a size of 200 gives a panel from 153 to 353.
  return sdk::CGRectMake(b.origin.x, sdk::CGRectGetMaxY(expandIcon_->frame()), b.size.width, expandSize_);
}

sdk::CGSize FavoritesView::sizeThatFits(sdk::CGSize size) const {
  sdk::CGSize fits = IconGrid::sizeThatFits(size);
  // The content grows with the panel, so that the rows pushed down can still be scrolled to.
  if (expandIcon_) fits.height += expandSize_;
  return fits;
}

void FavoritesView::layoutIcons() {
  // The icons are placed first, because the panel's frame is taken from the open icon's new frame,
  // and the panel's outline then follows both.
  IconGrid::layoutIcons();
  if (expandView_) expandView_->setFrame(expandFrame());
  if (expandIcon_) expandIcon_->updateFolderView();
}

// Rows below the open folder's row move down by the panel's height less the row spacing, since the
// panel fills that gap. With 4 icons in a row, the folder at index 5 and a panel of 200 on a
// phone, index 7 stays in row 1 and index 8, in row 2, moves by 200 - 32 = 168.
sdk::CGPoint FavoritesView::restPositionForIcon(const Icon* icon) const {
  sdk::CGPoint position = IconGrid::restPositionForIcon(icon);
  if (!expandIcon_) return position;
  const int64_t index = indexOfIcon(icon);
  if (index < 0) return sdk::CGPointZero;
  // At least 1, because the row numbers below divide by it.
  const int64_t inRow = std::max<int64_t>(iconsInRow(), 1);
  if (index / inRow > indexOfIcon(expandIcon_.get()) / inRow) position.y += expandSize_ - iconSpacing().height;
  return position;
}

// A touch that begins outside the open panel closes the folder and is reported as taken. Touches
// inside the panel, later phases of a touch, and touches while no folder is open or the host is
// locked are left alone.
bool FavoritesView::interceptTouch(sdk::Touch* touch) {
  std::shared_ptr<zarvo::StartPageHost> host = host_.lock();
  if (host && host->isLocked()) return false;
  if (!touch || touch->phase() != sdk::TouchPhase::Began || !expandView_) return false;
  if (expandView_->pointInside(touch->locationInView(expandView_.get()), nullptr)) return false;
  collapse();
  return true;
}

// Hands a drag from the open folder's grid to this one while the finger stays down. Does nothing
// unless a folder's grid is running the press and the icon is being dragged.
void FavoritesView::transferDragIcon(Icon* icon) {
  if (!icon || longPressGrid_.expired() || !icon->isDragging()) return;
  auto* favorite = dynamic_cast<FavoriteIcon*>(icon);
  mobile::Favorite* item = favorite ? favorite->favorite() : nullptr;
  mobile::Folder* top = Tree()->GetRoot();
  if (!item || !top) return;
  std::shared_ptr<Icon> keep = std::static_pointer_cast<Icon>(icon->shared_from_this());
  // Locked, the icon ignores the store's report of this move, and its folder's grid, as it
  // lets go of it, neither ends the drag nor reports a drop.
  icon->lock();
  // The item goes to the end of the top level and the icon to the end of this grid, so the two
  // orders stay equal.
  top->AppendChild(item);
  addIcon(keep);
  icon->unlock();
  // With no folder grid left to run the press, didLongPress() sends its remaining events to this
  // grid, which carries on the drag.
  longPressGrid_.reset();
}
