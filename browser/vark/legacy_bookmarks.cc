/*
 * Shows a folder of bookmarks as a table and passes the user's choices to the program. A screen
 * keeps only the entries' ids in _items; titles, folder flags and addresses are asked for by id
 * when a row is shown or tapped. The table counts its rows from _items, so a new fetch has to be
 * followed by a reload or a matching row deletion. Screens have to be made through create(), which
 * adds the convert button that layout relies on.
 */
#include "browser/vark/legacy_bookmarks.h"

#include "bindings/vm_entry.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "toolkit/categories/font_zarvo.h"
#include "services/shell/utility.h"
#include "toolkit/buttons/stretchable_button.h"
#include "toolkit/categories/control_zarvo.h"

namespace zarvo {

namespace {

constexpr char kAllFolderNameKey[] = "IDS_LEGACY_BOOKMARKS_CONVERT_ALL_FOLDER_NAME";
constexpr char kConvertKey[] = "IDS_LEGACY_BOOKMARKS_CONVERT_TO_FOLDER_MENU";
constexpr char kImportImage[] = "skin/favorites/import";
constexpr char kFolderImage[] = "skin/favorites/folder";
constexpr char kButtonImage[] = "skin/controls/button";
constexpr char kButtonHighlightedImage[] = "skin/controls/button-highlighted";
// The load reason of a bookmark opened from the list.
constexpr PageLoadReason kPageLoadReasonBookmark = 8;
// Points the import button reaches past its picture, and the convert button past its title.
constexpr double kImportPadding = 10;
constexpr double kConvertPaddingX = 30, kConvertPaddingY = 15;

}  // namespace

// ---- The cell ----

LegacyBookmarkCell::LegacyBookmarkCell() : sdk::TableViewCell(sdk::TableViewCellStyle::Default, kReuseIdentifier) {}

std::shared_ptr<LegacyBookmarkCell> LegacyBookmarkCell::create() {
  auto cell = std::make_shared<LegacyBookmarkCell>();
  auto button = sdk::Button::buttonWithType(sdk::ButtonType::Custom);
  std::shared_ptr<sdk::Image> image = sdk::Image::imageNamed(kImportImage);
  button->setImageForState(image, sdk::ControlStateNormal);
  const double width = image ? image->size().width : 0;
  const sdk::CGRect b = cell->bounds();
  // In a cell 320 wide with a picture of 24, the button starts at 286 and is 34 wide, reaching the
  // cell's right edge. If the picture is missing, only the 10 points of padding are left.
  button->setFrame(sdk::CGRectMake(b.size.width - width - kImportPadding, 0, width + kImportPadding, b.size.height));
  // The left margin takes up a change of width, which keeps the button at the right edge when the
  // table resizes the cell.
  button->setAutoresizingMask(sdk::ViewAutoresizingFlexibleLeftMargin);
  // The button is the cell's: it never outlives it.
  LegacyBookmarkCell* self = cell.get();
  button->addTarget(
      self, [self](sdk::Control*) { self->import(); }, sdk::ControlEventTouchUpInside);
  cell->addSubview(button);
  cell->_importButton = button;
  return cell;
}

// Cells are reused, so both title and picture are written each time; the null image clears the
// folder picture a former entry may have left.
void LegacyBookmarkCell::setId(int32_t id) {
  _id = id;
  textLabel()->setText(VMEntry::nativeui_legacy_api_getBookmarkTitle(id).value_or(std::string()));
  imageView()->setImage(VMEntry::nativeui_legacy_api_isBookmarkFolder(id) ? sdk::Image::imageNamed(kFolderImage)
                                                                          : nullptr);
}

void LegacyBookmarkCell::import() {
  // Empty until the table's data source has set it.
  if (_action) _action();
}

// ---- The folder's screen ----

BookmarkViewController::BookmarkViewController(std::shared_ptr<VarkShellServices> shell, int32_t folder)
    : _shell(std::move(shell)), _folder(folder) {
  // The top is no entry of its own, so the program has no title for it. The text used instead also
  // names the folder that import() creates at the top.
  setTitle(folder == kLegacyBookmarksTop
               ? Localized(kAllFolderNameKey)
               : VMEntry::nativeui_legacy_api_getBookmarkTitle(folder).value_or(std::string()));
  // The item lives in the screen's navigation item: it never outlives the screen.
  navigationItem()->setRightBarButtonItem(std::make_shared<sdk::BarButtonItem>(
      sdk::BarButtonSystemItem::Done, [this](sdk::BarButtonItem*) { dismissViewControllerAnimated(true, nullptr); }));
}

std::shared_ptr<BookmarkViewController> BookmarkViewController::create(std::shared_ptr<VarkShellServices> shell,
                                                                       int32_t folder) {
  // The view is built here and not in the constructor: the first call of view() leads to loadView,
  // whose shared_from_this needs a shared pointer that already owns the screen.
  auto controller = std::make_shared<BookmarkViewController>(std::move(shell), folder);
  auto button = StretchableButton::buttonWithSkins(kButtonImage, "", kButtonHighlightedImage,
                                                   sdk::CGRectMake(0.2, 0.2, 0.6, 0.6));
  button->titleLabel()->setFont(FontZarvo::openSansWithSize(12, 2));
  button->titleLabel()->setShadowOffset({0.5, 0.5});
  button->titleLabel()->setShadowColor(sdk::Color::darkGrayColor());
  button->setTitleForState(Localized(kConvertKey), sdk::ControlStateNormal);
  button->sizeToFit();
  const sdk::CGSize fitted = button->frame().size;
  // A fitted size of 90 by 15 becomes 120 by 30. The origin doesn't matter, as layout sets the
  // button's centre.
  button->setFrame(sdk::CGRectMake(0, 0, fitted.width + kConvertPaddingX, fitted.height + kConvertPaddingY));
  // A plain pointer, because the screen owns the button and a shared one in its handler would keep
  // the screen alive.
  BookmarkViewController* self = controller.get();
  addTapTarget(*button, self, [self](sdk::Control*) { self->import(); });
  controller->_convertButton = button;
  controller->view()->addSubview(button);
  return controller;
}

void BookmarkViewController::loadView() {
  auto root = std::make_shared<sdk::View>();
  root->setBackgroundColor(sdk::Color::whiteColor());
  // The root has no size yet; viewWillLayoutSubviews gives the table its real frame.
  _tableView = std::make_shared<sdk::TableView>(root->bounds(), sdk::TableViewStyle::Plain);
  _tableView->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  std::shared_ptr<BookmarkViewController> self = shared_from_this();
  _tableView->setDataSource(std::static_pointer_cast<sdk::TableViewDataSource>(self));
  _tableView->setDelegate(std::static_pointer_cast<sdk::TableViewDelegate>(self));
  root->addSubview(_tableView);
  setView(root);
}

void BookmarkViewController::fetchItems() {
  _items = VMEntry::nativeui_legacy_api_getBookmarkFolderContent(_folder).value_or(std::vector<int32_t>());
}

void BookmarkViewController::viewWillAppear(bool) {
  // The fetch has to come before the reload, which reads _items. This also refreshes the list when
  // the user comes back from a subfolder that has just been converted.
  fetchItems();
  _tableView->reloadData();
}

void BookmarkViewController::viewWillLayoutSubviews() {
  const sdk::CGRect f = view()->frame();
  // With a view at y 64 and 600 high, the table gets 500 and the button's centre lies at 64 + 600
  // - 50 = 614, the middle of the remaining 100.
  _tableView->setFrame(sdk::CGRectMake(0, f.origin.y, f.size.width, f.size.height - f.size.height / 6));
  // The lowest sixth of the view holds the button.
  _convertButton->setCenter({CGRectGetMidX(view()->bounds()), f.origin.y + f.size.height - f.size.height / 12});
}

int64_t BookmarkViewController::tableViewNumberOfRowsInSection(sdk::TableView*, int64_t) {
  return int64_t(_items.size());
}

std::shared_ptr<sdk::TableViewCell> BookmarkViewController::tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                                           const sdk::IndexPath& path) {
  auto cell = std::dynamic_pointer_cast<LegacyBookmarkCell>(
      table->dequeueReusableCellWithIdentifier(LegacyBookmarkCell::kReuseIdentifier));
  // Nothing to reuse, or a cell of another class, leaves a null pointer here.
  if (!cell) cell = LegacyBookmarkCell::create();
  cell->setId(_items.at(size_t(path.row)));
  // The table keeps the cell and the cell keeps its action, so shared pointers to the screen or to
  // the cell itself would form a ring that is never freed.
  std::weak_ptr<BookmarkViewController> weak = weak_from_this();
  std::weak_ptr<LegacyBookmarkCell> weakCell = cell;
  // Set anew for each use of the cell. The entry is read from the cell at the time of the tap, so
  // it is the one then shown.
  cell->setAction([weak, weakCell] {
    std::shared_ptr<BookmarkViewController> self = weak.lock();
    std::shared_ptr<LegacyBookmarkCell> shown = weakCell.lock();
    if (!self || !shown) return;
    // The row the cell stands in now: rows above it may have gone since it was made.
    std::optional<sdk::IndexPath> at = self->_tableView->indexPathForCell(shown.get());
    VMEntry::nativeui_legacy_api_importBookmarkEntry(shown->id(), true);
    // The platform checks the row count when rows are deleted: after one of 5 goes, the data
    // source has to answer 4. So the shorter list must be in place before the deletion.
    self->fetchItems();
    // A cell that the table no longer shows has no index path, and no row is deleted for it.
    if (at)
      self->_tableView->deleteRowsAtIndexPaths(
          {*at}, static_cast<sdk::TableViewRowAnimation>(Utility::automaticTableViewRowAnimation()));
  });
  return cell;
}

void BookmarkViewController::tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) {
  if (path.row < 0 || size_t(path.row) >= _items.size()) return;
  const int32_t id = _items[size_t(path.row)];
  if (VMEntry::nativeui_legacy_api_isBookmarkFolder(id)) {
    // Otherwise the row would still be highlighted when the user returns from the subfolder.
    table->deselectRowAtIndexPath(path, true);
    if (sdk::NavigationController* navigation = navigationController())
      navigation->pushViewController(create(_shell, id), true);
    return;
  }
  // A bookmark without an address gives a URL made from an empty string.
  sdk::URL url = sdk::URL::URLWithString(VMEntry::nativeui_legacy_api_getBookmarkURL(id).value_or(std::string()));
  dismissViewControllerAnimated(true, nullptr);
  // With no shell the screens still close, but nothing is loaded.
  if (_shell) _shell->loadInForegroundTab(url, kPageLoadReasonBookmark);
}

void BookmarkViewController::import() {
  // The top's -1 is not an entry's id, so it takes the call that converts everything, and the
  // whole presentation closes. A subfolder is converted by its own id, and only its screen goes.
  if (_folder == kLegacyBookmarksTop) {
    VMEntry::nativeui_legacy_api_importAllBookmarkEntries(Localized(kAllFolderNameKey), true);
    dismissViewControllerAnimated(true, nullptr);
  } else {
    VMEntry::nativeui_legacy_api_importBookmarkEntry(_folder, true);
  }
  // Runs in both cases, but a navigation controller does not pop its root screen. After a
  // subfolder, the parent screen appears again and fetches its list anew.
  if (sdk::NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

}  // namespace zarvo
