// The save-location row of the bookmark and folder sheets and the folder list it opens.
// The folder a sheet saves into is the manager's selected folder: the row names it, and a
// pick in the list changes it.
//
// BookmarkSaveLocationCell: the row, the selected folder's title at its right; a tap
// pushes its BookmarksFolderList, made on the first tap and reused by later ones (so it
// shows the tree as it was then). Its excluded folder, with everything below it, is left
// out of the list: a folder being moved cannot go into itself.
//
// BookmarksFolderList: every folder depth first from the row's root (depth 1), each a
// BookmarkFolderCell indented by its depth, the selected one checked; a pick selects the
// folder and pops the list.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

class BookmarkFolder;
class BookmarksFolderList;
class BookmarksManager;

class BookmarkSaveLocationCell : public zarvo::MenuCell {
 public:
  // The title at the left, the root's title as the value; a disclosure arrow.
  BookmarkSaveLocationCell(const std::string& title, std::shared_ptr<BookmarkFolder> rootFolder);

  const char* className() const override { return "BookmarkSaveLocationCell"; }

  const std::shared_ptr<BookmarkFolder>& rootFolder() const { return rootFolder_; }
  const std::shared_ptr<BookmarkFolder>& excludedFolder() const { return excludedFolder_; }
  void setExcludedFolder(std::shared_ptr<BookmarkFolder> folder) { excludedFolder_ = std::move(folder); }
  // The list once the row was tapped; null before.
  const std::shared_ptr<BookmarksFolderList>& folderList() const { return menu_; }

  // The value becomes the selected folder's title.
  void updateValue();
  // Pushes the list (with a root folder); false: the row is deselected.
  bool didSelect() override;

 private:
  std::shared_ptr<BookmarksManager> manager() const;

  std::shared_ptr<BookmarksFolderList> menu_;
  std::shared_ptr<BookmarkFolder> rootFolder_;
  std::shared_ptr<BookmarkFolder> excludedFolder_;
};

// One folder of the list: the folder icon, the title, indented by the depth.
class BookmarkFolderCell : public zarvo::MenuCell {
 public:
  BookmarkFolderCell(const std::string& title, std::shared_ptr<BookmarkFolder> folder, int depth);

  const char* className() const override { return "BookmarkFolderCell"; }

  const std::shared_ptr<BookmarkFolder>& bookmarkFolder() const { return folder_; }
  int depth() const { return depth_; }

  // After the plain layout the image and the title move right by the image's own left
  // offset for every level below the top; the title ends 25 points before the right edge.
  void layoutSubviews() override;

 private:
  std::shared_ptr<BookmarkFolder> folder_;
  int depth_;
};

class BookmarksFolderList : public zarvo::MenuView {
 public:
  // The row's tree, checked at the selected folder. The row owns the list; the list holds
  // the row weakly, as a sheet may replace its row while the list is still on the stack.
  explicit BookmarksFolderList(BookmarkSaveLocationCell* cell);

  const char* className() const override { return "BookmarksFolderList"; }

  // The checkmark on the row of the selected folder alone.
  void updateCheckmark();
  // Selects the row's folder and pops the list; false: the row's own didSelect does not run.
  bool didSelectCell(zarvo::MenuCell* cell) override;

 private:
  // The folder, then the folders below it that are not the excluded one, depth first.
  void addFolder(const std::shared_ptr<BookmarkFolder>& folder, zarvo::MenuSection& into, int depth);
  // The row while it lives.
  BookmarkSaveLocationCell* locationCell() const;
  // The manager of the row's folders; null without one.
  std::shared_ptr<BookmarksManager> manager() const;

  std::weak_ptr<sdk::View> locationCell_;
  std::shared_ptr<BookmarkFolder> rootFolder_;
  std::shared_ptr<BookmarkFolder> excludedFolder_;
};
