/*
 * Lets a sheet show and change the folder it saves into, with the choice itself kept in the
 * manager. A tap on the location row builds the folder list once and pushes it on the menu
 * overlay's stack. The list flattens the folder tree into indented rows; a pick writes the
 * selection to the manager, moves the checkmark, refreshes the location row and pops the list. The
 * list copies the excluded folder when it is built, so that folder has to be set on the row before
 * the first tap.
 */
#include "bookmarks/bookmark_save_location.h"

#include <algorithm>
#include <utility>

#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmarks_manager.h"
#include "runtime/device/nvx_localization.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr char kChooseFolderKey[] = "IDS_BOOKMARKS_CHOOSE_FOLDER_TITLE";
// Space kept between a folder's title and the row's right edge.
constexpr double kFolderTitleRightMargin = 25;

}  // namespace

// ---- BookmarkSaveLocationCell ----

BookmarkSaveLocationCell::BookmarkSaveLocationCell(const std::string& title, std::shared_ptr<BookmarkFolder> rootFolder)
    : zarvo::MenuCell(title, rootFolder ? rootFolder->title() : std::string()), rootFolder_(std::move(rootFolder)) {
  setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
}

std::shared_ptr<BookmarksManager> BookmarkSaveLocationCell::manager() const {
  return rootFolder_ ? rootFolder_->manager() : nullptr;
}

void BookmarkSaveLocationCell::updateValue() {
  const std::shared_ptr<BookmarksManager> owner = manager();
  const std::shared_ptr<BookmarkFolder> selected = owner ? owner->selectedFolder() : nullptr;
  // Without a manager or a selected folder the value goes blank, so an outdated title does not
  // stay.
  if (detailTextLabel()) detailTextLabel()->setText(selected ? selected->title() : std::string());
  setNeedsLayout();
}

bool BookmarkSaveLocationCell::didSelect() {
  if (!rootFolder_) return false;
  if (!menu_) menu_ = std::make_shared<BookmarksFolderList>(this);
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->pushView(menu_, true);
  return false;
}

// ---- BookmarkFolderCell ----

BookmarkFolderCell::BookmarkFolderCell(const std::string& title, std::shared_ptr<BookmarkFolder> folder, int depth)
    : zarvo::MenuCell(title, folder ? folder->title() : std::string()), folder_(std::move(folder)), depth_(depth) {
  // The base constructor took the folder's title as the row's value; blanking it keeps the title
  // from showing twice.
  if (detailTextLabel()) detailTextLabel()->setText("");
  const std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  if (imageView() && style) imageView()->setImage(style->bookmarksFolderIcon());
}

void BookmarkFolderCell::layoutSubviews() {
  zarvo::MenuCell::layoutSubviews();
  sdk::ImageView* image = imageView();
  sdk::Label* label = textLabel();
  if (!image || !label) return;
  // With the image at x = 15, depth 1 adds 0, depth 2 adds 15 and depth 3 adds 30. The offset is
  // read before the image moves, so image and title shift by the same amount.
  const double indent = image->frame().origin.x * (depth_ - 1);
  sdk::CGRect imageFrame = image->frame();
  imageFrame.origin.x += indent;
  image->setFrame(imageFrame);
  sdk::CGRect labelFrame = label->frame();
  labelFrame.origin.x += indent;
  // In a row 320 wide with the title starting at 80, the width is 320 - 80 - 25 = 215. Deep
  // nesting can push the start past the edge, and the width then stops at 0.
  labelFrame.size.width = std::max(0.0, bounds().size.width - labelFrame.origin.x - kFolderTitleRightMargin);
  label->setFrame(labelFrame);
}

// ---- BookmarksFolderList ----

BookmarksFolderList::BookmarksFolderList(BookmarkSaveLocationCell* cell)
    : zarvo::MenuView(NvxLocalization_getString(kChooseFolderKey, -1), sdk::TableViewStyle::Grouped) {
  if (cell) {
    locationCell_ = cell->weak_from_this();
    rootFolder_ = cell->rootFolder();
    excludedFolder_ = cell->excludedFolder();
  }
  zarvo::MenuSection rows;
  if (rootFolder_) addFolder(rootFolder_, rows, 1);
  setSections({std::move(rows)});
  updateCheckmark();
}

BookmarkSaveLocationCell* BookmarksFolderList::locationCell() const {
  // The cast needs no check, since the weak pointer is set only from a BookmarkSaveLocationCell.
  // Once the row is gone the answer is null.
  return static_cast<BookmarkSaveLocationCell*>(locationCell_.lock().get());
}

std::shared_ptr<BookmarksManager> BookmarksFolderList::manager() const {
  return rootFolder_ ? rootFolder_->manager() : nullptr;
}

void BookmarksFolderList::addFolder(const std::shared_ptr<BookmarkFolder>& folder, zarvo::MenuSection& into,
                                    int depth) {
  // An explicit stack keeps the walk's depth off the call stack, whatever the tree holds.
  struct Pending {
    std::shared_ptr<BookmarkFolder> folder;
    int depth;
  };
  // For a root holding A (with a child A1) and B, the stack holds root, then B and A, then B and
  // A1, then B, which lists root, A, A1, B.
  std::vector<Pending> pending{{folder, depth}};
  while (!pending.empty()) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    const std::string title = next.folder->title();
    into.push_back(std::shared_ptr<sdk::View>(std::make_shared<BookmarkFolderCell>(title, next.folder, next.depth)));
    std::vector<Pending> children;
    for (const std::shared_ptr<BookmarkEntity>& item : next.folder->bookmarks()) {
      auto sub = std::dynamic_pointer_cast<BookmarkFolder>(item);
      // URL bookmarks fail the cast and are passed over. An excluded folder is not pushed, so
      // nothing below it is reached either; the starting folder is not tested.
      if (sub && sub != excludedFolder_) children.push_back({sub, next.depth + 1});
    }
    // Pushed in reverse, so the first child is listed first.
    pending.insert(pending.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
  }
}

void BookmarksFolderList::updateCheckmark() {
  const std::shared_ptr<BookmarksManager> owner = manager();
  const std::shared_ptr<BookmarkFolder> selected = owner ? owner->selectedFolder() : nullptr;
  const std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  if (sections().empty()) return;
  for (const zarvo::MenuObject& object : sections().front()) {
    auto* row = dynamic_cast<BookmarkFolderCell*>(zarvo::MenuCellOf(object));
    if (!row) continue;
    // Comparing pointers is enough, because a folder has one wrapper as long as a row holds it.
    row->setAccessoryType(row->bookmarkFolder() == selected ? sdk::TableViewCellAccessoryType::Checkmark
                                                            : sdk::TableViewCellAccessoryType::None);
    if (style) row->setTintColor(style->itemsTextColor());
  }
}

bool BookmarksFolderList::didSelectCell(zarvo::MenuCell* cell) {
  auto* row = dynamic_cast<BookmarkFolderCell*>(cell);
  if (!row) return false;
  // The selection changes first, as the checkmark and the location row's value are both read back
  // from the manager.
  if (const std::shared_ptr<BookmarksManager> owner = manager()) owner->changeSelectedFolder(row->bookmarkFolder());
  updateCheckmark();
  if (BookmarkSaveLocationCell* location = locationCell()) location->updateValue();
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->popView(this, true);
  return false;
}
