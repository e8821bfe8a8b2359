/*
 * Draws the tiles of the speed dial, both single favorites and folders, and reacts to taps and
 * drags on them. A tile holds the id of its store item and a weak reference to the FavoritesView,
 * so both are looked up at use and may be gone. A folder tile also owns a grid, whose delegate it
 * is: adding, moving or removing an icon there refreshes the small pictures on the tile. Opening
 * and closing a folder goes through the FavoritesView, which has one expanded icon at a time and
 * supplies the container for the folder's panel.
 */
#include "startpage/speeddial/favorite_icon.h"

#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/base/file_path.h"
#include "sdk/base/file_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/graphics/cg_image.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/device.h"
#include "startpage/speeddial/favorites_view.h"
#include "startpage/speeddial/folder_view.h"
#include "startpage/speeddial/recycle_view.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themes/skin.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

mobile::Favorites* Tree() { return mobile::Favorites::GetInstance(); }

}  // namespace

// --- FavoriteIcon ---

std::shared_ptr<FavoriteIcon> FavoriteIcon::make(mobile::Favorite* favorite, std::weak_ptr<FavoritesView> speedDial) {
  auto icon = std::make_shared<FavoriteIcon>(favorite, std::move(speedDial));
  icon->updateImage();
  return icon;
}

// A null favorite is accepted and gives an empty title and the id -1. The pointer itself is not
// kept, only the id.
FavoriteIcon::FavoriteIcon(mobile::Favorite* favorite, std::weak_ptr<FavoritesView> speedDial)
    : Icon(nullptr, favorite ? base::UTF16ToUTF8(favorite->GetTitle()) : std::string()),
      id_(favorite ? favorite->id() : -1),
      speedDial_(std::move(speedDial)) {
  imageView()->setBackgroundColor(sdk::Color::whiteColor());
  setTitleFont(FontZarvo::openSansWithSize(IsPhone() ? 9 : 14, 1));
}

// Asks the store at each call, so the result may be null once the item is gone; callers have to
// test it.
mobile::Favorite* FavoriteIcon::favorite() const { return Tree()->GetById(id_); }

void FavoriteIcon::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  imageView()->setHighlighted(highlighted);
}

// Returns an empty string when there is no caches directory or the folder cannot be made. A failed
// creation is remembered too: with the same caches path the next call returns the empty result
// without another try.
const std::string& FavoriteIcon::thumbnailCacheFolder() {
  // Found once per home (a process runs in one; tests make several).
  static std::string caches;
  static std::string folder;
  if (caches == sdk::AppHome::caches() && !caches.empty()) return folder;
  caches = sdk::AppHome::caches();
  folder.clear();
  if (caches.empty()) return folder;
  const std::string path = caches + "/" + sdk::AppHome::bundleIdentifier() + "/favorites";
  if (base::CreateDirectory(base::FilePath(path)))
    folder = path;
  else
    sdk::Log::write("speed dial: cannot make the thumbnail cache folder %s", path.c_str());
  return folder;
}

// Shows the placeholder when the item, its path or its file is missing. Otherwise the picture is
// read through a copy in the cache folder under the same base name: ".../12.png" becomes "<cache
// folder>/12.png".
void FavoriteIcon::updateImage() {
  mobile::Favorite* item = favorite();
  const std::string path = item ? item->GetThumbnailPath() : std::string();
  if (path.empty() || !base::PathExists(base::FilePath(path))) {
    setImage(sdk::Image::imageNamed("skin/favorites/placeholder"));
    updateHighlight();
    return;
  }
  const std::string& cache = thumbnailCacheFolder();
  const std::string cached = cache.empty() ? std::string() : cache + "/" + base::FilePath(path).BaseName().value();
  // Clears the old picture first, so a failed read below leaves the tile blank instead of showing
  // a stale one.
  setImage(nullptr);
  if (cached.empty() ||
      (!base::PathExists(base::FilePath(cached)) && !base::CopyFile(base::FilePath(path), base::FilePath(cached)))) {
    // No copy: the store's own file is read.
    std::string bytes;
    if (base::ReadFileToString(base::FilePath(path), &bytes)) setImage(sdk::Image::imageWithData(bytes));
  } else {
    // An existing copy is used as it is: a new file of the same name does not replace it.
    setImage(sdk::Image::imageWithContentsOfFile(cached));
  }
  // Has to follow setImage, because the highlighted picture is derived from the current one.
  updateHighlight();
}

void FavoriteIcon::updateTitle() {
  if (mobile::Favorite* item = favorite()) setTitle(base::UTF16ToUTF8(item->GetTitle()));
}

// Returns null for a missing picture or a failed filter. The last coefficient is the constant
// term, which sets red to 1. A pixel of (0.9, 0.6, 0.3) sums to 1.8 and comes out as about (1,
// 0.6, 0.6).
std::shared_ptr<sdk::Image> FavoriteIcon::highlightedImage(const std::shared_ptr<sdk::Image>& image) {
  if (!image || !image->CGImage()) return nullptr;
  // Red everywhere, green and blue a third of the sum of the three: a red-tinted greyscale.
  static const sdk::ColorCrossPolynomialFilter filter({0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                                                      {0.333, 0.333, 0.333, 0, 0, 0, 0, 0, 0, 0},
                                                      {0.333, 0.333, 0.333, 0, 0, 0, 0, 0, 0, 0});
  sdk::CGImageRef tinted = filter.createImage(image->CGImage());
  if (!tinted) return nullptr;
  std::shared_ptr<sdk::Image> result = sdk::Image::imageWithCGImage(tinted, image->scale());
  // The filter's result is owned here, so it is released once the image object has been made from
  // it.
  sdk::CGImageRelease(tinted);
  return result;
}

// The tinted picture is computed only during a drag and dropped afterwards, so idle tiles don't
// carry a second image.
void FavoriteIcon::updateHighlight() {
  imageView()->setHighlightedImage(isDragging() ? highlightedImage(image()) : nullptr);
}

// A dragged tile is enlarged by kDragScale, except while it hovers over something that would take
// it. At a scale() of 0.5 it is drawn at 0.5 * kDragScale in free drag and at 0.5 over a target.
void FavoriteIcon::updateTransform() {
  const sdk::CGFloat s = scale() * (isDragging() && !hintDropSource_ ? kDragScale : 1.0);
  setTransform(sdk::CGAffineTransformMakeScale(s, s));
}

// The base call goes first because updateHighlight reads isDragging().
void FavoriteIcon::setDragging(bool dragging) {
  Icon::setDragging(dragging);
  updateHighlight();
}

void FavoriteIcon::didTap() {
  std::shared_ptr<FavoritesView> grid = speedDial();
  zarvo::StartPageRoot* root = grid ? grid->root() : nullptr;
  mobile::Favorite* item = favorite();
  if (!root || !item) return;
  // The opening dims and locks the start page until a page replaces it: a site without an
  // address would open nothing and leave it locked for good, so it is not opened at all.
  if (!item->IsSavedPage() && !item->GetURL().is_valid()) {
    sdk::Log::write("speed dial: item %lld has no address: nothing to open", static_cast<long long>(id_));
    return;
  }
  root->openFavorite(item, std::static_pointer_cast<sdk::View>(shared_from_this()));
}

// A null target means the drag has left the last one, which brings back title and drag size. The
// flag is set before the animation since updateTransform reads it. Only the recycle view turns the
// highlight on.
void FavoriteIcon::mightDropInto(sdk::View* target) {
  hintDropSource_ = target != nullptr;
  sdk::View::animateWithDuration(kFeedbackDuration, [this] {
    updateTransform();
    titleLabel()->setAlpha(hintDropSource_ ? 0 : 1);
  });
  setHighlighted(dynamic_cast<RecycleView*>(target) != nullptr);
}

void FavoriteIcon::didDropInto(sdk::View*) {
  hintDropSource_ = false;
  sdk::View::animateWithDuration(kFeedbackDuration, [this] {
    updateTransform();
    titleLabel()->setAlpha(1);
  });
}

// A null icon means that nothing hovers over this tile any more.
void FavoriteIcon::mightDropIcon(Icon* icon) {
  if (icon)
    showFolderHint();
  else
    hideFolderHint();
}

void FavoriteIcon::didDropIcon(Icon*) { hideFolderHint(); }

void FavoriteIcon::showFolderHint() {
  // Repeated hover calls must not stack a second hint on the first.
  if (folderHint_) return;
  const std::shared_ptr<Border>& border = imageView()->border();
  folderHint_ = std::make_shared<Border>(bounds(), border ? border->color() : sdk::Color::blackColor());
  folderHint_->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(0, 0.5));
  insertSubviewAtIndex(folderHint_, 0);
  // The hint takes over the role of the image's border, which stays at zero width until
  // hideFolderHint has finished its animation.
  if (border) border->setWidth(0);
  std::shared_ptr<Border> hint = folderHint_;
  const sdk::CGRect b = bounds();
  sdk::View::animateWithDuration(kFeedbackDuration, [this, hint, b] {
    titleLabel()->setAlpha(0);
    // Negative insets enlarge the frame: a width of 60 grows to 60 plus twice kFolderHintOutset.
    hint->setFrame(sdk::CGRectInset(b, -kFolderHintOutset, -kFolderHintOutset));
  });
}

void FavoriteIcon::hideFolderHint() {
  if (!folderHint_) return;
  // The member is emptied before the animation, so a new hover can create its own hint while this
  // one still shrinks. The completion block holds the hint and the border itself, without needing
  // the tile.
  std::shared_ptr<Border> hint = std::move(folderHint_);
  folderHint_ = nullptr;
  const sdk::CGRect b = bounds();
  std::shared_ptr<Border> border = imageView()->border();
  sdk::View::animateWithDuration(
      kFeedbackDuration,
      [this, hint, b] {
        titleLabel()->setAlpha(1);
        hint->setFrame(b);
      },
      [hint, border](bool) {
        if (border) border->setWidth(hint->width());
        hint->removeFromSuperview();
      });
}

// --- FolderIcon ---

std::shared_ptr<FolderIcon> FolderIcon::make(mobile::Folder* folder, std::weak_ptr<FavoritesView> speedDial) {
  // The delegate is set here and not in the constructor, because it needs a shared pointer to the
  // finished object.
  auto icon = std::make_shared<FolderIcon>(folder, std::move(speedDial));
  icon->grid_->setDelegate(std::static_pointer_cast<IconDelegate>(icon));
  icon->updateImage();
  return icon;
}

FolderIcon::FolderIcon(mobile::Folder* folder, std::weak_ptr<FavoritesView> speedDial)
    : FavoriteIcon(folder, speedDial), grid_(std::make_shared<IconGrid>()) {
  setAccessibilityIdentifier("folder");
  if (folder && folder == Tree()->GetSavedPagesFolder()) {
    setIsSavedPages(true);
  } else if (folder && folder == Tree()->GetBookmarksFolder()) {
    setIsBookmarks(true);
    imageView()->setContentMode(sdk::ViewContentMode::Center);
    setImage(sdk::Image::imageNamed("skin/favorites/bookmarks"));
    setTitle(NvxLocalization_getString("IDS_BOOKMARKS_TITLE", -1));
  }
  // The color depends on the saved-pages and bookmarks flags, so it is chosen after they are set.
  updateFolderColor();
  FavoritesView::setupGrid(*grid_);
  grid_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  if (std::shared_ptr<FavoritesView> view = speedDial.lock()) grid_->setDragContainer(view->dragContainer());
  grid_->setMode(2);
  // Long presses in an open folder come from the Speed Dial grid's own recognizer.
  grid_->disableLongPressRecognizer();
}

// The type test guards the cast: an item that is gone or isn't a folder gives null.
mobile::Folder* FolderIcon::folder() const {
  mobile::Favorite* item = favorite();
  return item && item->GetType() == 1 ? static_cast<mobile::Folder*>(item) : nullptr;
}

// Without a current skin the background stays as it was.
void FolderIcon::updateFolderColor() {
  std::shared_ptr<Skin> skin = Skin::current();
  if (!skin) return;
  imageView()->setBackgroundColor(isBookmarks()    ? skin->startPageFavoritesBookmarksColor()
                                  : isSavedPages() ? skin->startPageFavoritesSavedPagesColor()
                                                   : skin->startPageFavoritesFolderColor());
}

// Slots without an icon are null, hence the test in this loop and in updateHighlight.
void FolderIcon::setHighlighted(bool highlighted) {
  FavoriteIcon::setHighlighted(highlighted);
  for (const std::shared_ptr<IconImageView>& thumbnail : thumbnails_)
    if (thumbnail) thumbnail->setHighlighted(highlighted);
}

void FolderIcon::updateHighlight() {
  FavoriteIcon::updateHighlight();
  for (const std::shared_ptr<IconImageView>& thumbnail : thumbnails_) {
    if (thumbnail) thumbnail->setHighlightedImage(isDragging() ? highlightedImage(thumbnail->image()) : nullptr);
  }
}

// Mirrors the first icons of the folder's grid as small pictures, filling the slots in order: i %
// 2 gives the column and i / 2 the row, so index 3 lands in the second column of the second row.
void FolderIcon::updateThumbnails() {
  const std::vector<std::shared_ptr<Icon>>& icons = grid_->icons();
  const sdk::CGFloat w = bounds().size.width;
  const sdk::CGFloat h = zarvo::alignToPixels(w / 3);
  // The margin that centers two pictures and their gap. With a width of 90 and a gap of 4, h is 30
  // and the margin 13: the pictures start at 13 and 47, and the second ends at 77, again 13 from
  // the edge.
  const sdk::CGFloat a = (w - kThumbnailGap) * 0.5 - h;
  for (size_t i = 0; i < thumbnails_.size(); ++i) {
    std::shared_ptr<IconImageView>& slot = thumbnails_[i];
    if (icons.size() > i) {
      // A slot is placed once, when first needed; later calls only change its image. Slots beyond
      // the icon count are removed below.
      if (!slot) {
        slot = std::make_shared<IconImageView>(this, nullptr);
        slot->setFrame(sdk::CGRectMake(zarvo::alignToPixels(a + (h + kThumbnailGap) * sdk::CGFloat(i % 2)),
                                       zarvo::alignToPixels(a + (h + kThumbnailGap) * sdk::CGFloat(i / 2)), h, h));
        slot->setBackgroundColor(zarvo::WhiteColorWithAlpha(0.45));
        addSubview(slot);
      }
      slot->setImage(icons[i]->image());
    } else if (slot) {
      slot->removeFromSuperview();
      slot = nullptr;
    }
  }
}

// The bookmarks folder never expands in place; a tap on it opens the bookmarks through the root.
void FolderIcon::didTap() {
  std::shared_ptr<FavoritesView> view = speedDial();
  if (isBookmarks()) {
    if (zarvo::StartPageRoot* root = view ? view->root() : nullptr) root->openBookmarks();
    return;
  }
  if (!view) return;
  // A tap while any folder is open only closes it.
  if (view->expandView())
    view->collapse();
  else
    expand();
}

// Scrolls the grid back to its start, asks the speed dial for room, then builds the panel in the
// container it returns. A null container means no opening, and a panel already in that container
// is left alone.
void FolderIcon::expand() {
  std::shared_ptr<FavoritesView> view = speedDial();
  if (!view) return;
  grid_->setContentOffset(sdk::CGPointZero);
  std::shared_ptr<sdk::View> container = view->expandIconSize(this, expandSize());
  if (!container) return;
  if (folderView_ && folderView_->superview() == container.get()) return;
  // A panel kept by a closing that a later opening cut short goes first.
  if (folderView_) folderView_->removeFromSuperview();
  folderView_ = nullptr;
  folderView_ = FolderView::make(container->bounds(), this);
  folderView_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  folderView_->textField()->setText(title());
  container->addSubview(folderView_);
  folderView_->updateLayer();
}

// Closes only if this folder is the expanded one, so that another open folder is not shut by
// mistake.
void FolderIcon::collapse() {
  std::shared_ptr<FavoritesView> view = speedDial();
  if (view && view->expandIcon() == this) view->collapse();
}

void FolderIcon::didCollapse() {
  if (!folderView_) return;
  folderView_->removeFromSuperview();
  folderView_ = nullptr;
}

// One row in landscape, otherwise at most two. With four icons per parent row, four icons need one
// row, while five or nine get two. Without a parent grid the row counts as one icon wide.
int64_t FolderIcon::gridRows() const {
  if (ScreenZarvo::isLandscape()) return 1;
  std::shared_ptr<IconGrid> parent = parentGrid();
  const int64_t inRow = parent ? parent->iconsInRow() : 1;
  return int64_t(grid_->icons().size()) > inRow ? 2 : 1;
}

// Adds a fixed allowance to the height of the rows: rows of 200 give 285 on a phone and 300
// elsewhere.
sdk::CGFloat FolderIcon::expandSize() const {
  const bool phone = sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone;
  return grid_->heightForRows(gridRows()) + (phone ? 85 : 100);
}

void FolderIcon::updateFolderView() {
  if (folderView_) folderView_->updateLayer();
}

// Hands a dragged icon over to the main grid once its center has left the open panel, and returns
// true only then. Saved pages are refused, so they can't be dragged out of their folder.
bool FolderIcon::hoverIcon(Icon* icon) {
  auto* dragged = dynamic_cast<FavoriteIcon*>(icon);
  mobile::Favorite* item = dragged ? dragged->favorite() : nullptr;
  if (!item || item->IsSavedPage() || !folderView_ || !icon->superview()) return false;
  const sdk::CGPoint centre = icon->superview()->convertPointToView(icon->center(), folderView_.get());
  if (folderView_->pointInside(centre, nullptr)) return false;
  std::shared_ptr<FavoritesView> view = speedDial();
  if (!view) return false;
  // Keeps the icon alive through the collapse until the transfer is done.
  std::shared_ptr<Icon> keep = std::static_pointer_cast<Icon>(icon->shared_from_this());
  collapse();
  view->transferDragIcon(keep.get());
  return true;
}

void FolderIcon::didAddIcon(Icon*) { updateThumbnails(); }

void FolderIcon::didMoveIcon(Icon* icon, unsigned from, unsigned to) {
  // The store keeps the folder's new order, as the main grid's reorders are kept.
  if (std::shared_ptr<FavoritesView> view = speedDial()) view->didMoveIcon(icon, from, to);
  updateThumbnails();
}

// Taking the last icon out of the open folder closes it. Otherwise the height is computed again,
// since the row count may have dropped: with four per row, going from five icons to four turns two
// rows into one.
void FolderIcon::didRemoveIcon(Icon*) {
  std::shared_ptr<FavoritesView> view = speedDial();
  if (view && view->expandView() && view->expandIcon() == this) {
    if (grid_->icons().empty()) {
      view->collapse();
      return;
    }
    view->setExpandSize(expandSize());
    if (folderView_) folderView_->setNeedsLayout();
  }
  updateThumbnails();
}

void FolderIcon::didDragIcon(Icon*) {
  if (std::shared_ptr<FavoritesView> view = speedDial()) view->showRecycle();
}

// Inside a folder the recycle view is the only target accepted for a drop.
bool FolderIcon::canDropIconTarget(Icon*, sdk::View* target) { return dynamic_cast<RecycleView*>(target) != nullptr; }

// The recycle view is hidden after a drop on whatever target; the icon is deleted only if that
// target was the recycle view.
void FolderIcon::didDropIconTarget(Icon* icon, sdk::View* target) {
  std::shared_ptr<FavoritesView> view = speedDial();
  if (!view) return;
  view->hideRecycle();
  if (dynamic_cast<RecycleView*>(target)) view->deleteIcon(dynamic_cast<FavoriteIcon*>(icon));
}
