/*
 * Shows one bookmark folder as a menu page: a folder row pushes a further page of the same kind,
 * and a URL row loads its address in the foreground tab and closes the overlay. updateCells builds
 * the rows from the folder at setup, when the page appears and after a delete, keeping the cells
 * of items still there. Edit mode, held in editing_, swaps the buttons and makes a tap open the
 * item's sheet instead. Moves and deletes by the user go both to the folder and to the page's own
 * section, which have to stay in the same order.
 */
#include "bookmarks/bookmarks_browser_menu.h"

#include <utility>

#include "bookmarks/add_bookmark_folder_menu.h"
#include "bookmarks/add_bookmark_menu.h"
#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmarks_manager.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/device.h"
#include "services/shell/page_load_reason.h"
#include "tabs/tabs.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr char kTitleKey[] = "IDS_BOOKMARKS_TITLE";
constexpr char kDoneKey[] = "IDS_DONE_BUTTON";
constexpr char kEditKey[] = "IDS_EDIT_BUTTON";
constexpr char kNewFolderKey[] = "IDS_BOOKMARKS_DEFAULT_FOLDER_TITLE";
constexpr char kEmptyTitleKey[] = "IDS_EMPTY_TITLE";
constexpr char kNoBookmarksKey[] = "IDS_NO_BOOKMARKS_TITLE";

std::shared_ptr<zarvo::StackButton> MakeButton(const std::string& title, const char* identifier,
                                               std::function<void()> onTap) {
  auto button = std::make_shared<zarvo::StackButton>(title, Skin::current()->toolbarButtonFont(), true);
  button->setOnTapBlock(std::move(onTap));
  button->setAccessibilityIdentifier(identifier);
  return button;
}

}  // namespace

// ---- BookmarkCell ----

BookmarkCell::BookmarkCell(const std::string& title, std::shared_ptr<BookmarkEntity> bookmark)
    : zarvo::MenuCell(title, bookmark ? bookmark->title() : std::string()),
      folder_(std::dynamic_pointer_cast<BookmarkFolder>(bookmark) != nullptr),
      bookmark_(std::move(bookmark)) {
  // The base constructor took the item's title as the row's value; blanking it keeps the title
  // from showing twice.
  if (detailTextLabel()) detailTextLabel()->setText("");
  const std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  if (imageView() && style) imageView()->setImage(folder_ ? style->bookmarksFolderIcon() : style->bookmarksIcon());
  setAccessoryType(folder_ ? sdk::TableViewCellAccessoryType::DisclosureIndicator
                           : sdk::TableViewCellAccessoryType::None);
}

bool BookmarkCell::didSelect() {
  const std::shared_ptr<zarvo::ZarvoMenu>& overlay = zarvo::ZarvoMenu::instance();
  if (folder_) {
    // The page is made on the first tap and stays with the cell, so a later tap returns to the
    // same page.
    if (!menu_) menu_ = BookmarksBrowserMenu::makeWithCell(*this);
    if (menu_) overlay->stackView()->pushView(menu_, true);
    return false;
  }
  auto* bookmark = dynamic_cast<Bookmark*>(bookmark_.get());
  const sdk::URL url = bookmark ? bookmark->url() : sdk::URL();
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  // Without a foreground tab or a usable URL nothing is loaded, yet the overlay still closes.
  if (tab && url) tab->browser()->loadURL(url, kPageLoadReasonBookmarkMenu);
  overlay->close();
  return false;
}

// ---- BookmarksBackgroundView ----

BookmarksBackgroundView::BookmarksBackgroundView(const sdk::CGRect& frame) : sdk::View(frame) {
  const std::shared_ptr<Skin> skin = Skin::current();
  const std::shared_ptr<MainMenuStyle> style = skin->mainMenuStyle();
  backgroundImage_ = std::make_shared<sdk::ImageView>(style ? style->bookmarksEmpty() : nullptr);
  headerLabel_ = std::make_shared<sdk::Label>();
  headerLabel_->setText(Localized(kEmptyTitleKey));
  headerLabel_->setFont(skin->defaultBoldFont());
  descriptionLabel_ = std::make_shared<sdk::Label>();
  descriptionLabel_->setText(Localized(kNoBookmarksKey));
  descriptionLabel_->setFont(skin->toolbarNinjaFont());
  for (sdk::Label* label : {headerLabel_.get(), descriptionLabel_.get()}) {
    if (style) label->setTextColor(style->itemsTextColor());
    label->setTextAlignment(sdk::TextAlignment::Center);
    // Sized only after text and font are set, because layoutSubviews stacks the views by these
    // heights.
    label->sizeToFit();
  }
  addSubview(backgroundImage_);
  addSubview(headerLabel_);
  addSubview(descriptionLabel_);
}

void BookmarksBackgroundView::layoutSubviews() {
  const sdk::CGRect b = bounds();
  const double midX = b.origin.x + b.size.width / 2;
  const double midY = b.origin.y + b.size.height / 2;
  const double headerHeight = headerLabel_->frame().size.height;
  // The views are placed from the top down, each from the frame of the one before, so the order
  // matters. With bounds 400 high, an image of 100, a header of 20 and a description of 16, the
  // image centres at 180 and ends at 230, the header centres at 240 and ends at 250, and the
  // description centres at 258.
  backgroundImage_->setCenter(sdk::CGPointMake(midX, midY - headerHeight));
  const double imageBottom = backgroundImage_->frame().origin.y + backgroundImage_->frame().size.height;
  headerLabel_->setCenter(sdk::CGPointMake(midX, imageBottom + headerHeight / 2));
  const double headerBottom = headerLabel_->frame().origin.y + headerHeight;
  descriptionLabel_->setCenter(sdk::CGPointMake(midX, headerBottom + descriptionLabel_->frame().size.height / 2));
}

// ---- BookmarksBrowserMenu ----

BookmarksBrowserMenu::BookmarksBrowserMenu(Made, const std::string& title)
    : zarvo::MenuView(title, sdk::TableViewStyle::Grouped) {}

std::shared_ptr<BookmarksBrowserMenu> BookmarksBrowserMenu::make() {
  return makeWithFolder(BookmarksManager::instance()->rootFolder(), Localized(kTitleKey));
}

std::shared_ptr<BookmarksBrowserMenu> BookmarksBrowserMenu::makeWithCell(const BookmarkCell& cell) {
  // A cell whose item is no folder gives a null folder, and the page then shows the empty view.
  return makeWithFolder(std::dynamic_pointer_cast<BookmarkFolder>(cell.bookmark()),
                        cell.textLabel() ? cell.textLabel()->text() : std::string());
}

std::shared_ptr<BookmarksBrowserMenu> BookmarksBrowserMenu::makeWithFolder(std::shared_ptr<BookmarkFolder> folder,
                                                                           const std::string& title) {
  auto page = std::make_shared<BookmarksBrowserMenu>(Made{}, title);
  // Setup waits until the page is owned by a shared pointer: weak_from_this yields nothing inside
  // a constructor, and the buttons would do nothing.
  page->setupWithRootFolder(std::move(folder));
  return page;
}

void BookmarksBrowserMenu::setupWithRootFolder(std::shared_ptr<BookmarkFolder> folder) {
  rootFolder_ = std::move(folder);
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  // Turns a member function into a tap block that locks the page only for the call. The page holds
  // its buttons, so a strong capture would make a cycle and neither would be freed.
  auto act = [weakSelf](void (BookmarksBrowserMenu::*action)()) {
    return [weakSelf, action] {
      if (auto self = std::static_pointer_cast<BookmarksBrowserMenu>(weakSelf.lock())) ((*self).*action)();
    };
  };
  doneButton_ = MakeButton(Localized(kDoneKey), "bookmarks_done", act(&BookmarksBrowserMenu::doneTapped));
  editButton_ = MakeButton(Localized(kEditKey), "bookmarks_edit", act(&BookmarksBrowserMenu::editTapped));
  newFolderButton_ =
      MakeButton(Localized(kNewFolderKey), "bookmarks_new_folder", act(&BookmarksBrowserMenu::newFolderTapped));
  updateCells();
  // In edit mode a tap opens the item's sheet, and the table reports such taps only with this set.
  table()->setAllowsSelectionDuringEditing(true);
}

BookmarkCell* BookmarksBrowserMenu::bookmarkCellAt(const sdk::IndexPath& path) const {
  return dynamic_cast<BookmarkCell*>(cellAt(path));
}

void BookmarksBrowserMenu::updateCells() {
  std::vector<std::shared_ptr<BookmarkEntity>> items;
  if (rootFolder_) items = rootFolder_->bookmarks();
  // Cells of items still there are kept: a folder's cell keeps the page it pushed.
  std::vector<std::shared_ptr<BookmarkCell>> old;
  // The copies in old keep the cells alive while the sections are replaced below.
  for (const zarvo::MenuSection& section : sections())
    for (const zarvo::MenuObject& object : section)
      if (auto* view = std::get_if<std::shared_ptr<sdk::View>>(&object))
        if (auto cell = std::dynamic_pointer_cast<BookmarkCell>(*view)) old.push_back(cell);
  const std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  zarvo::MenuSection cells;
  for (const std::shared_ptr<BookmarkEntity>& item : items) {
    if (!item) continue;
    std::shared_ptr<BookmarkCell> cell;
    // Items match by wrapper identity, which works because each old cell still holds its wrapper.
    // Every item is checked against all old cells, so 100 items over 100 cells take 10,000
    // comparisons.
    for (const std::shared_ptr<BookmarkCell>& candidate : old)
      if (candidate->bookmark() == item) cell = candidate;
    if (cell)
      cell->textLabel()->setText(item->title());
    else
      cell = std::make_shared<BookmarkCell>(item->title(), item);
    // Kept cells are styled again too, so a menu style that changed since they were made reaches
    // them.
    cell->setStyle(style);
    cells.push_back(std::shared_ptr<sdk::View>(cell));
  }
  if (cells.empty())
    table()->setBackgroundView(std::make_shared<BookmarksBackgroundView>(table()->bounds()));
  else
    table()->setBackgroundView(nullptr);
  // Rows the table already shows (after a delete or a move by the user) are not reloaded,
  // so the table's own row animation runs on.
  const bool same = sections().size() == 1 && sections().front() == cells;
  // The lists are equal when the same cells stand in the same order. A changed title alone does
  // not count, as the kept cell's label was already updated above.
  if (!same) setSections({std::move(cells)});
  updateShades();
}

// Answers yes for the stack members this page handles itself and leaves the rest to MenuView. A
// further member handled here needs its own case unless MenuView already answers for it.
bool BookmarksBrowserMenu::respondsTo(zarvo::StackItemMember member) const {
  switch (member) {
    case zarvo::StackItemMember::StackButtons:
    case zarvo::StackItemMember::MaxHeight:
    case zarvo::StackItemMember::HidesNavBar:
    case zarvo::StackItemMember::WillAppear:
    case zarvo::StackItemMember::UpdateCells: return true;
    default: return zarvo::MenuView::respondsTo(member);
  }
}

void BookmarksBrowserMenu::willAppear() {
  // Sheets save into the manager's selected folder, so the folder on show has to be selected
  // before one is opened from here. Coming back from a subfolder's page selects this folder again.
  if (rootFolder_ && rootFolder_->manager()) rootFolder_->manager()->changeSelectedFolder(rootFolder_);
  updateCells();
}

std::optional<std::vector<std::shared_ptr<zarvo::StackButton>>> BookmarksBrowserMenu::stackButtons() const {
  if (editing_) return std::vector<std::shared_ptr<zarvo::StackButton>>{newFolderButton_, doneButton_};
  // On a tablet outside edit mode there is no Done button; the null holds the first place so that
  // Edit stays in the second.
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad)
    return std::vector<std::shared_ptr<zarvo::StackButton>>{nullptr, editButton_};
  return std::vector<std::shared_ptr<zarvo::StackButton>>{editButton_, doneButton_};
}

void BookmarksBrowserMenu::editTapped() {
  // Changed before the buttons are updated, because stackButtons chooses them by this flag.
  editing_ = true;
  zarvo::ZarvoMenu::instance()->updateButtons();
  table()->setEditingAnimated(true, true);
  // With the back button hidden, the page is left only after Done has ended the editing.
  navItem()->setHidesBackButton(true, true);
}

void BookmarksBrowserMenu::doneTapped() {
  const std::shared_ptr<zarvo::ZarvoMenu>& overlay = zarvo::ZarvoMenu::instance();
  // Done has two meanings: outside edit mode it closes the whole overlay, and in edit mode it only
  // ends the editing and the page stays.
  if (!editing_) {
    overlay->close();
    return;
  }
  editing_ = false;
  table()->setEditingAnimated(false, true);
  // Page 0 is the bottom of the stack with nothing to go back to, so its back button is not
  // brought back.
  if (overlay->stackView()->page() != 0) navItem()->setHidesBackButton(false, true);
  overlay->updateButtons();
}

void BookmarksBrowserMenu::newFolderTapped() {
  // No folder and no parent are passed, as there is nothing to edit yet; the new folder's place
  // comes from the selection made in willAppear.
  if (rootFolder_) AddBookmarkFolderMenu::openWithFolder(nullptr, nullptr, rootFolder_->manager());
}

bool BookmarksBrowserMenu::tableViewCanMoveRowAtIndexPath(sdk::TableView*, const sdk::IndexPath&) { return true; }

bool BookmarksBrowserMenu::tableViewCanEditRowAtIndexPath(sdk::TableView*, const sdk::IndexPath&) { return true; }

void BookmarksBrowserMenu::tableViewMoveRowAtIndexPathToIndexPath(sdk::TableView*, const sdk::IndexPath& from,
                                                                  const sdk::IndexPath& to) {
  // A negative row would become a huge index in the casts below.
  if (from.row < 0 || to.row < 0) return;
  // The page's section is reordered before the folder, so an updateCells that follows the folder's
  // change finds the cells already in order and does not reload the table. Both calls take the
  // same pair: in A, B, C a move from 0 to 2 gives B, C, A.
  moveRowInSection(0, size_t(from.row), size_t(to.row));
  if (rootFolder_) rootFolder_->moveSubitemFromIndex(size_t(from.row), size_t(to.row));
}

void BookmarksBrowserMenu::tableViewCommitEditingStyleForRowAtIndexPath(sdk::TableView* table,
                                                                        sdk::TableViewCellEditingStyle style,
                                                                        const sdk::IndexPath& path) {
  if (style != sdk::TableViewCellEditingStyle::Delete) return;
  BookmarkCell* cell = bookmarkCellAt(path);
  if (!cell) return;
  // The section may be the cell's last owner, so this reference keeps the cell alive until the
  // function ends.
  std::shared_ptr<sdk::View> keep = cell->shared_from_this();
  if (rootFolder_) rootFolder_->removeSubitem(cell->bookmark());
  // The section has to lose the cell before the table is told, because a table checks its row
  // count against its data source when rows are deleted.
  removeObjectFromSection(keep, 0);
  table->deleteRowsAtIndexPaths({path}, sdk::TableViewRowAnimation::Left);
  updateBottomShadeAnimated(true);
  // After the last row goes, this puts up the empty view. With rows left it finds the same cells,
  // so the delete animation runs on.
  updateCells();
}

void BookmarksBrowserMenu::tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) {
  // Outside edit mode the base handler leads to the cell's didSelect, which opens the item. In
  // edit mode a folder goes to the folder sheet and a URL bookmark to the bookmark sheet, each
  // with this page's folder as its parent.
  if (!table->isEditing()) {
    zarvo::MenuView::tableViewDidSelectRowAtIndexPath(table, path);
    return;
  }
  BookmarkCell* cell = bookmarkCellAt(path);
  if (cell && cell->bookmark() && rootFolder_) {
    if (auto folder = std::dynamic_pointer_cast<BookmarkFolder>(cell->bookmark()))
      AddBookmarkFolderMenu::openWithFolder(folder, rootFolder_, rootFolder_->manager());
    else if (auto bookmark = std::dynamic_pointer_cast<Bookmark>(cell->bookmark()))
      AddBookmarkMenu::openWithBookmark(bookmark, rootFolder_);
  }
  // The table keeps a tapped row highlighted until told otherwise, so this runs even when no sheet
  // was opened.
  table->deselectRowAtIndexPath(path, true);
}
