// The Speed Dial's icons. FavoriteIcon shows one site or saved page of the favorites tree:
// its thumbnail (read through a copy in the thumbnail cache folder), its title, and the
// feedback of a drag: larger while dragged in empty space, its normal size with the title
// hidden over a drop target, a red-tinted picture over the recycle target, and a dark frame
// (the folder hint) around an icon another one hovers over. FolderIcon shows a folder as a
// coloured square with up to four small thumbnails of its first items, owns the grid of the
// folder's icons and is that grid's delegate, and opens in place into its panel (FolderView)
// when tapped. Two folders are special: the bookmarks folder,
// whose tap opens the bookmarks, and the saved pages folder.
//
// An icon keeps its item's id, never the item: the tree may delete an item at any time, so
// each use looks it up again (favorite() is null once it is gone).
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sdk/uikit/image.h"
#include "toolkit/icongrid/border.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_delegate.h"
#include "toolkit/icongrid/icon_grid.h"

namespace mobile {
class Favorite;
class Folder;
}  // namespace mobile

class FavoritesView;
class FolderIcon;
class FolderView;

class FavoriteIcon : public Icon {
 public:
  static constexpr double kFeedbackDuration = 0.2;
  // How far the folder hint reaches beyond the icon.
  static constexpr sdk::CGFloat kFolderHintOutset = 5;

  // The grid the icon belongs to is told of taps and removals; held weakly. Made only
  // here: the picture is chosen once the icon is whole, so that a subclass's choice runs.
  static std::shared_ptr<FavoriteIcon> make(mobile::Favorite* favorite, std::weak_ptr<FavoritesView> speedDial);
  FavoriteIcon(mobile::Favorite* favorite, std::weak_ptr<FavoritesView> speedDial);

  const char* className() const override { return "FavoriteIcon"; }

  int64_t itemId() const { return id_; }
  // The item, looked up in the tree; null once it is gone.
  mobile::Favorite* favorite() const;
  virtual FolderIcon* folderIcon() { return nullptr; }
  bool isBookmarks() const { return isBookmarks_; }
  void setIsBookmarks(bool value) { isBookmarks_ = value; }
  bool isSavedPages() const { return isSavedPages_; }
  void setIsSavedPages(bool value) { isSavedPages_ = value; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  const std::shared_ptr<Border>& folderHint() const { return folderHint_; }

  // The thumbnail: the placeholder while the store's file is missing; else the cached copy
  // (made from the store's file when missing), or the store's file when no copy can be made.
  virtual void updateImage();
  void updateTitle();
  virtual void updateHighlight();
  void updateTransform() override;
  void setDragging(bool dragging) override;

  // The red-tinted greyscale of a picture, shown over the recycle target.
  static std::shared_ptr<sdk::Image> highlightedImage(const std::shared_ptr<sdk::Image>& image);
  // Caches/<bundle id>/favorites, made when missing; empty when it cannot be made.
  static const std::string& thumbnailCacheFolder();

  void didTap() override;
  void mightDropInto(sdk::View* target) override;
  void didDropInto(sdk::View* target) override;
  void mightDropIcon(Icon* icon) override;
  void didDropIcon(Icon* icon) override;
  void showFolderHint();
  void hideFolderHint();

 protected:
  std::shared_ptr<FavoritesView> speedDial() const { return speedDial_.lock(); }

 private:
  const int64_t id_;
  std::weak_ptr<FavoritesView> speedDial_;
  bool hintDropSource_ = false;
  std::shared_ptr<Border> folderHint_;
  bool isBookmarks_ = false;
  bool isSavedPages_ = false;
  bool highlighted_ = false;
};

class FolderIcon : public FavoriteIcon, public IconDelegate {
 public:
  static constexpr sdk::CGFloat kThumbnailGap = 5;

  // The icon is its grid's delegate, which needs it shared, and its picture is the
  // folder's own once it is whole: made only here.
  static std::shared_ptr<FolderIcon> make(mobile::Folder* folder, std::weak_ptr<FavoritesView> speedDial);
  FolderIcon(mobile::Folder* folder, std::weak_ptr<FavoritesView> speedDial);

  const char* className() const override { return "FolderIcon"; }

  FolderIcon* folderIcon() override { return this; }
  mobile::Folder* folder() const;
  const std::shared_ptr<IconGrid>& grid() const { return grid_; }
  const std::array<std::shared_ptr<IconImageView>, 4>& thumbnails() const { return thumbnails_; }

  void updateFolderColor();
  void setHighlighted(bool highlighted) override;
  void updateHighlight() override;
  // A folder has no thumbnail file.
  void updateImage() override {}
  void updateThumbnails();
  // A tap opens the folder in place, or closes the open one; the bookmarks folder opens
  // the bookmarks instead.
  void didTap() override;
  // An open folder cannot be picked up.
  bool canDrag() override { return !folderView_; }

  // --- Opening in place ---
  // The panel while the folder is open; null otherwise.
  const std::shared_ptr<FolderView>& folderView() const { return folderView_; }
  // Opens the panel under the icon in the Speed Dial grid.
  void expand();
  // Closes the folder when it is the open one.
  void collapse();
  // The closing has finished: the panel goes.
  void didCollapse();
  // The rows the panel's grid shows: one in landscape, else two when the folder holds more
  // icons than a row of the Speed Dial grid.
  int64_t gridRows() const;
  // The panel's height.
  sdk::CGFloat expandSize() const;
  // The panel redraws its outline, so that its arrow follows the icon.
  void updateFolderView();

  // As its grid's delegate.
  // A dragged icon leaving the open panel leaves the folder for the top level, where the
  // finger goes on dragging it; a saved page never leaves its folder.
  bool hoverIcon(Icon* icon) override;
  void didAddIcon(Icon* icon) override;
  void didMoveIcon(Icon* icon, unsigned from, unsigned to) override;
  void didDragIcon(Icon* icon) override;
  bool canDropIconTarget(Icon* icon, sdk::View* target) override;
  void didDropIconTarget(Icon* icon, sdk::View* target) override;
  void didRemoveIcon(Icon* icon) override;

 private:
  std::array<std::shared_ptr<IconImageView>, 4> thumbnails_;
  std::shared_ptr<IconGrid> grid_;
  std::shared_ptr<FolderView> folderView_;
};
