// AddBookmarkMenu: the sheet that saves the page on screen as a new bookmark, or edits a
// bookmark's title, address and folder. A page of the menu overlay with two rows, the page
// row (AddBookmarkCell: the page's icon, an editable title and the address) and the
// save-location row; Cancel and Save in the bar, Save enabled only while the title has
// more than white space. Saving an edit writes title and address, moves the bookmark to
// the end of another chosen folder and pops the sheet; adding appends the bookmark to the
// chosen folder and closes the overlay.
//
// The page's icon while adding: the first "apple-touch" entry of the page's icon list,
// else its last one, loaded in the background (bookmarks/bookmark_icon_list.h); a
// server-rendered page, or a list with no usable entry, shows a capture of the browser's
// visible rectangle instead. An edited bookmark shows the bookmarks picture.
//
// What the sheet asks of the page on screen comes through the installed
// BookmarkPageSource. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "bookmarks/bookmark_page_source.h"
#include "bookmarks/bookmark_save_location.h"
#include "bookmarks/bookmark_title_text_field.h"
#include "sdk/uikit/label.h"
#include "toolkit/categories/separator_view.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/menu_view.h"

class Bookmark;
class BookmarkFolder;
class BookmarksManager;

// The page row: icon, title field, separator and address.
class AddBookmarkCell : public zarvo::MenuCell {
 public:
  AddBookmarkCell(const std::string& title, const sdk::URL& url);

  const char* className() const override { return "AddBookmarkCell"; }

  const std::shared_ptr<BookmarkTitleTextField>& titleTextField() const { return titleTextField_; }
  sdk::Label* urlLabel() const { return urlLabel_.get(); }
  zarvo::SeparatorView* separator() const { return separator_.get(); }

  // With H the height: the icon 0.75 H square, 15 from the left and centred; the title
  // line above the separator and the address line below it, to 15 from the right.
  void layoutSubviews() override;
  // The bookmarks picture first; unless told to keep it, the page's icon as above, asked
  // of the source.
  void updatePageIconUsingPlaceholder(bool placeholder, const std::shared_ptr<BookmarkPageSource>& source);

 private:
  std::shared_ptr<BookmarkTitleTextField> titleTextField_;
  std::shared_ptr<sdk::Label> urlLabel_;
  std::shared_ptr<zarvo::SeparatorView> separator_;
};

class AddBookmarkMenu : public zarvo::MenuView {
 public:
  // A sheet for the bookmark in its folder (none: a new bookmark), pushed on the overlay.
  static std::shared_ptr<AddBookmarkMenu> openWithBookmark(std::shared_ptr<Bookmark> bookmark,
                                                           std::shared_ptr<BookmarkFolder> folder);
  // The sheet alone, not pushed, over the manager's folders (null: the process's). A new
  // bookmark is made of the page on screen, `page`; none: adding shows an empty row.
  static std::shared_ptr<AddBookmarkMenu> make(std::shared_ptr<Bookmark> bookmark,
                                               std::shared_ptr<BookmarkFolder> folder,
                                               std::shared_ptr<BookmarksManager> manager = nullptr,
                                               std::shared_ptr<BookmarkPageSource> page = nullptr);

  ~AddBookmarkMenu() override;

  const char* className() const override { return "AddBookmarkMenu"; }

  AddBookmarkCell* pageTitleCell() const { return pageTitleCell_.get(); }
  BookmarkSaveLocationCell* locationCell() const { return locationCell_.get(); }
  bool isEditing() const { return existingBookmark_ != nullptr; }
  // The title without white space and line breaks at either end.
  std::string trimmedTitle() const;

  // --- StackItem ---
  bool respondsTo(zarvo::StackItemMember member) const override;
  // The field takes the keyboard, the location row names the chosen folder, Save follows
  // the title.
  void willAppear() override;
  void willDisappear() override;
  // While adding: the page's title and address again (a load that ended supplies its
  // final title); then the icon and the location row anew.
  void updateCells() override;

  // Save is enabled exactly while the trimmed title is not empty.
  void textFieldDidChange();
  bool textFieldShouldReturn() { return save(); }
  // Pops the sheet, saving nothing.
  void cancel();
  // Nothing and false for a blank title; see the header comment for the rest.
  bool save();
  // The page row takes the keyboard, the location row drops it; true: the row acts next.
  bool didSelectCell(zarvo::MenuCell* cell) override;

  struct Made {};
  AddBookmarkMenu(Made, std::shared_ptr<Bookmark> bookmark, std::shared_ptr<BookmarkFolder> folder,
                  std::shared_ptr<BookmarksManager> manager, std::shared_ptr<BookmarkPageSource> page);

 private:
  class FieldDelegate;

  void setUp();
  void makeLocationCell();
  void setRows();

  std::shared_ptr<BookmarksManager> manager_;
  std::shared_ptr<BookmarkPageSource> page_;
  std::shared_ptr<Bookmark> existingBookmark_;
  std::shared_ptr<BookmarkFolder> oldFolder_;
  std::shared_ptr<AddBookmarkCell> pageTitleCell_;
  std::shared_ptr<BookmarkSaveLocationCell> locationCell_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
};

// White space and line breaks gone from both ends of the text.
std::string TrimmedBookmarkTitle(const std::string& text);
