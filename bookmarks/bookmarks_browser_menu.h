// The bookmark browser: BookmarksBrowserMenu, a page of the menu overlay listing one
// bookmark folder's items as BookmarkCells (the top page lists the root folder). A tap on
// a bookmark loads it in the foreground tab (page load reason 12) and closes the overlay;
// a tap on a folder pushes that folder's page, which its cell keeps and pushes again.
// Edit mode (Edit, left with Done) lets the user reorder the items by their reorder
// controls and delete them (a folder with its contents); a tap on an item then opens its
// sheet. An empty folder shows BookmarksBackgroundView behind the table.
//
// The overlay's bottom bar shows the page's two stack buttons:
//                not editing        editing
//   tablet       (empty), Edit      New folder, Done
//   phone        Edit, Done         New folder, Done
// Done outside edit mode closes the overlay.
//
// The page reads its folder again each time it becomes the page shown (willAppear), so
// what a sheet changed shows when the sheet is popped. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/view.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"
#include "toolkit/menus/stack_button.h"

class BookmarkEntity;
class BookmarkFolder;
class BookmarksBrowserMenu;

// One item of a folder's page: its title, the bookmark or folder icon of the menu style,
// and for a folder the disclosure arrow.
class BookmarkCell : public zarvo::MenuCell {
 public:
  BookmarkCell(const std::string& title, std::shared_ptr<BookmarkEntity> bookmark);

  const char* className() const override { return "BookmarkCell"; }

  bool isFolder() const { return folder_; }
  const std::shared_ptr<BookmarkEntity>& bookmark() const { return bookmark_; }
  // The folder's page once the cell was tapped; null before.
  const std::shared_ptr<BookmarksBrowserMenu>& folderMenu() const { return menu_; }

  // A folder pushes its page; a bookmark loads and closes the overlay. False: the page
  // deselects the row.
  bool didSelect() override;

 private:
  std::shared_ptr<BookmarksBrowserMenu> menu_;
  bool folder_ = false;
  std::shared_ptr<BookmarkEntity> bookmark_;
};

// The picture and the two lines an empty folder shows.
class BookmarksBackgroundView : public sdk::View {
 public:
  explicit BookmarksBackgroundView(const sdk::CGRect& frame);

  const char* className() const override { return "BookmarksBackgroundView"; }

  sdk::ImageView* backgroundImage() const { return backgroundImage_.get(); }
  sdk::Label* headerLabel() const { return headerLabel_.get(); }
  sdk::Label* descriptionLabel() const { return descriptionLabel_.get(); }

  // All three on the view's vertical centre line: the picture a header's height above the
  // middle, the header below it, the description below that.
  void layoutSubviews() override;

 private:
  std::shared_ptr<sdk::ImageView> backgroundImage_;
  std::shared_ptr<sdk::Label> headerLabel_;
  std::shared_ptr<sdk::Label> descriptionLabel_;
};

class BookmarksBrowserMenu : public zarvo::MenuView {
 public:
  // The top page: the process's manager's root folder, titled "IDS_BOOKMARKS_TITLE".
  static std::shared_ptr<BookmarksBrowserMenu> make();
  // The page of a folder cell, titled as the cell.
  static std::shared_ptr<BookmarksBrowserMenu> makeWithCell(const BookmarkCell& cell);
  // A page of the folder under the title.
  static std::shared_ptr<BookmarksBrowserMenu> makeWithFolder(std::shared_ptr<BookmarkFolder> folder,
                                                              const std::string& title);

  const char* className() const override { return "BookmarksBrowserMenu"; }

  const std::shared_ptr<BookmarkFolder>& rootFolder() const { return rootFolder_; }
  bool isEditing() const { return editing_; }
  zarvo::StackButton* doneButton() const { return doneButton_.get(); }
  zarvo::StackButton* editButton() const { return editButton_.get(); }
  zarvo::StackButton* newFolderButton() const { return newFolderButton_.get(); }

  // Rebuilds the rows from the folder's items: an item keeps its cell (and the page the
  // cell pushed), titles are read again; the empty view shows when there are none.
  void updateCells() override;
  void editTapped();
  void doneTapped();
  void newFolderTapped();

  // --- StackItem ---
  bool respondsTo(zarvo::StackItemMember member) const override;
  // The folder becomes the one the sheets save into, and the rows are read again.
  void willAppear() override;
  std::optional<std::vector<std::shared_ptr<zarvo::StackButton>>> stackButtons() const override;
  double maxHeight() const override { return 0; }
  bool hidesNavBar() const override { return false; }

  // --- Table ---
  bool tableViewCanMoveRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  bool tableViewCanEditRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  void tableViewMoveRowAtIndexPathToIndexPath(sdk::TableView* table, const sdk::IndexPath& from,
                                              const sdk::IndexPath& to) override;
  void tableViewCommitEditingStyleForRowAtIndexPath(sdk::TableView* table, sdk::TableViewCellEditingStyle style,
                                                    const sdk::IndexPath& path) override;
  // While editing a tap opens the item's sheet; otherwise the cell acts.
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;

  struct Made {};
  BookmarksBrowserMenu(Made, const std::string& title);

 private:
  void setupWithRootFolder(std::shared_ptr<BookmarkFolder> folder);
  BookmarkCell* bookmarkCellAt(const sdk::IndexPath& path) const;

  std::shared_ptr<BookmarkFolder> rootFolder_;
  std::shared_ptr<zarvo::StackButton> doneButton_;
  std::shared_ptr<zarvo::StackButton> editButton_;
  std::shared_ptr<zarvo::StackButton> newFolderButton_;
  bool editing_ = false;
};
