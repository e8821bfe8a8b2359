// AddBookmarkFolderMenu: the sheet that creates a bookmark folder, or renames and moves
// one. A page of the menu overlay with the title row and the save-location row (which
// leaves the edited folder and everything below it out of its list), and no Save button:
// the change is made when the sheet is popped (back, swipe, or Return in the title),
// never when a page is pushed above it or the whole overlay closes. A blank title makes
// no change at all. After committing, the overlay refreshes the page below.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "bookmarks/bookmark_save_location.h"
#include "bookmarks/bookmark_title_text_field.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

class BookmarkFolder;
class BookmarksManager;

class AddBookmarkFolderMenu : public zarvo::MenuView {
 public:
  // A sheet for the folder in its parent (none: a new folder), pushed on the overlay.
  static std::shared_ptr<AddBookmarkFolderMenu> openWithFolder(std::shared_ptr<BookmarkFolder> folder,
                                                               std::shared_ptr<BookmarkFolder> parent,
                                                               std::shared_ptr<BookmarksManager> manager = nullptr);
  // The sheet alone, not pushed, over the manager's folders (null: the folder's, else the
  // process's).
  static std::shared_ptr<AddBookmarkFolderMenu> make(std::shared_ptr<BookmarkFolder> folder,
                                                     std::shared_ptr<BookmarkFolder> parent,
                                                     std::shared_ptr<BookmarksManager> manager = nullptr);

  ~AddBookmarkFolderMenu() override;

  const char* className() const override { return "AddBookmarkFolderMenu"; }

  zarvo::TextFieldMenuCell* titleCell() const { return titleCell_.get(); }
  BookmarkSaveLocationCell* locationCell() const { return locationCell_.get(); }
  BookmarkTitleTextField* titleTextField() const;

  // --- StackItem ---
  bool respondsTo(zarvo::StackItemMember member) const override;
  void willAppear() override;
  // Commits: see the header comment.
  void willDisappear() override;

  // Pops the sheet, which commits; true.
  bool textFieldShouldReturn();
  // The title row takes the keyboard, the location row drops it; true: the row acts next.
  bool didSelectCell(zarvo::MenuCell* cell) override;

  struct Made {};
  AddBookmarkFolderMenu(Made, std::shared_ptr<BookmarkFolder> folder, std::shared_ptr<BookmarkFolder> parent,
                        std::shared_ptr<BookmarksManager> manager);

 private:
  class FieldDelegate;

  std::shared_ptr<BookmarksManager> manager_;
  std::shared_ptr<BookmarkFolder> existingFolder_;
  std::shared_ptr<BookmarkFolder> oldParentFolder_;
  std::shared_ptr<zarvo::TextFieldMenuCell> titleCell_;
  std::shared_ptr<BookmarkSaveLocationCell> locationCell_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
};
