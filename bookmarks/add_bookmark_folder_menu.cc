/*
 * Builds the folder sheet and turns its two rows into one change of the bookmark tree. make
 * settles which manager to use, the constructor fills the rows, and openWithFolder pushes the
 * result on the overlay's stack. Return in the title only pops the sheet; the change itself is
 * made in willDisappear, which reads the title from the field and the destination from the
 * manager's selected folder. existingFolder_ decides between editing and creating throughout.
 */
#include "bookmarks/add_bookmark_folder_menu.h"

#include <utility>

#include "bookmarks/add_bookmark_menu.h"
#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmarks_manager.h"
#include "runtime/device/nvx_localization.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr char kEditTitleKey[] = "IDS_BOOKMARKS_EDIT_FOLDER_TITLE";
constexpr char kNewTitleKey[] = "IDS_BOOKMARKS_DEFAULT_FOLDER_TITLE";
constexpr char kHintKey[] = "IDS_BOOKMARKS_TITLE_TEXT_FIELD_HINT";
constexpr char kSaveLocationKey[] = "IDS_BOOKMARKS_SAVE_LOCATION_TITLE";

}  // namespace

// The field keeps its delegate weakly; the sheet owns this one, which answers for it.
class AddBookmarkFolderMenu::FieldDelegate : public sdk::TextFieldDelegate {
 public:
  // The plain pointer is good because the sheet owns this delegate and detaches it from the field
  // in its destructor.
  explicit FieldDelegate(AddBookmarkFolderMenu* menu) : menu_(menu) {}
  bool textFieldShouldReturn(sdk::TextField* /*field*/) override { return menu_->textFieldShouldReturn(); }

 private:
  AddBookmarkFolderMenu* menu_;
};

std::shared_ptr<AddBookmarkFolderMenu> AddBookmarkFolderMenu::openWithFolder(std::shared_ptr<BookmarkFolder> folder,
                                                                             std::shared_ptr<BookmarkFolder> parent,
                                                                             std::shared_ptr<BookmarksManager> manager) {
  std::shared_ptr<AddBookmarkFolderMenu> sheet = make(std::move(folder), std::move(parent), std::move(manager));
  // Without a stack the sheet is returned unpushed, and the caller's pointer is then its only
  // owner.
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->pushView(sheet, true);
  return sheet;
}

std::shared_ptr<AddBookmarkFolderMenu> AddBookmarkFolderMenu::make(std::shared_ptr<BookmarkFolder> folder,
                                                                   std::shared_ptr<BookmarkFolder> parent,
                                                                   std::shared_ptr<BookmarksManager> manager) {
  // The folder's own manager comes before the process's, so that an edited folder is offered
  // destinations from its own tree.
  if (!manager && folder) manager = folder->manager();
  if (!manager) manager = BookmarksManager::instance();
  return std::make_shared<AddBookmarkFolderMenu>(Made{}, std::move(folder), std::move(parent), std::move(manager));
}

// The base is initialised first, so the heading can still test the folder argument before it is
// moved into existingFolder_. oldParentFolder_ in turn relies on existingFolder_ being declared
// above it; for a new folder it stays null and the parent argument is ignored.
AddBookmarkFolderMenu::AddBookmarkFolderMenu(Made, std::shared_ptr<BookmarkFolder> folder,
                                             std::shared_ptr<BookmarkFolder> parent,
                                             std::shared_ptr<BookmarksManager> manager)
    : zarvo::MenuView(Localized(folder ? kEditTitleKey : kNewTitleKey), sdk::TableViewStyle::Grouped),
      manager_(std::move(manager)),
      existingFolder_(std::move(folder)),
      oldParentFolder_(existingFolder_ ? std::move(parent) : nullptr),
      titleCell_(std::make_shared<zarvo::TextFieldMenuCell>(std::make_shared<BookmarkTitleTextField>())),
      fieldDelegate_(std::make_shared<FieldDelegate>(this)) {
  BookmarkTitleTextField* field = titleTextField();
  field->setDelegate(fieldDelegate_);
  field->setText(existingFolder_ ? existingFolder_->title() : std::string());
  const std::shared_ptr<MainMenuStyle> style = Skin::current()->mainMenuStyle();
  field->setAttributedPlaceholder({sdk::TextRun{Localized(kHintKey), field->font(),
                                                style ? style->placeholderTextColor() : nullptr}});
  locationCell_ = std::make_shared<BookmarkSaveLocationCell>(Localized(kSaveLocationKey),
                                                             manager_ ? manager_->rootFolder() : nullptr);
  // A folder moved into itself or one of its descendants would form a loop in the tree, so those
  // places must not be on offer.
  locationCell_->setExcludedFolder(existingFolder_);
  setSections({{std::shared_ptr<sdk::View>(titleCell_)}, {std::shared_ptr<sdk::View>(locationCell_)}});
}

AddBookmarkFolderMenu::~AddBookmarkFolderMenu() {
  titleTextField()->setDelegate({});
  titleTextField()->releaseTextFieldMenu();
}

BookmarkTitleTextField* AddBookmarkFolderMenu::titleTextField() const {
  return static_cast<BookmarkTitleTextField*>(titleCell_->textField().get());
}

bool AddBookmarkFolderMenu::respondsTo(zarvo::StackItemMember member) const {
  return member == zarvo::StackItemMember::WillAppear || member == zarvo::StackItemMember::WillDisappear ||
         zarvo::MenuView::respondsTo(member);
}

void AddBookmarkFolderMenu::willAppear() {
  titleTextField()->willAppear();
  locationCell_->updateValue();
}

// Works on the trimmed title: "  Work " commits as "Work", while a title of spaces skips the move
// as well as the rename.
void AddBookmarkFolderMenu::willDisappear() {
  BookmarkTitleTextField* field = titleTextField();
  field->willDisappear();
  const std::string title = TrimmedBookmarkTitle(field->text());
  if (!title.empty()) {
    std::shared_ptr<BookmarkFolder> target = manager_ ? manager_->selectedFolder() : nullptr;
    if (existingFolder_) {
      existingFolder_->setTitle(title);
      // Moves only on a real change of place: with old parent A, choosing A again just renames the
      // folder, and choosing B renames it and then moves it to B. Without this test a plain rename
      // would add the folder to its own parent again.
      if (target && target != oldParentFolder_) target->addSubitemFromAnotherFolder(existingFolder_);
    } else if (target) {
      target->addSubfolderTitled(title);
    }
  }
  zarvo::ZarvoMenu::instance()->update();
}

bool AddBookmarkFolderMenu::textFieldShouldReturn() {
  // Popping leads to willDisappear, so nothing is committed here; doing it in both places would
  // create a new folder twice.
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->popView(this, true);
  return true;
}

bool AddBookmarkFolderMenu::didSelectCell(zarvo::MenuCell* cell) {
  if (cell == titleCell_.get())
    titleTextField()->becomeFirstResponder();
  else if (cell == locationCell_.get())
    titleTextField()->willDisappear();
  return true;
}
