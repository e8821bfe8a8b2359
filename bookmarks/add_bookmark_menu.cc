/*
 * Builds the sheet that adds a bookmark for the current page or edits an existing one. make
 * constructs the sheet and then runs setUp, which creates the buttons and rows; the other methods
 * count on those rows being there. Typing passes through textFieldDidChange, which keeps the Save
 * button in step with the trimmed title, and save writes the title, address and chosen folder to
 * the bookmark tree. Leaving the sheet in another way changes nothing. The page icon arrives
 * asynchronously, so its callbacks hold the cell and the page weakly.
 */
#include "bookmarks/add_bookmark_menu.h"

#include <algorithm>
#include <utility>

#include "bookmarks/bookmark_entity.h"
#include "bookmarks/bookmark_icon_list.h"
#include "bookmarks/bookmarks_manager.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/bar_button_item.h"
#include "toolkit/categories/image_zarvo.h"
#include "toolkit/categories/screen_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/themes/skin.h"

namespace {

constexpr char kAddTitleKey[] = "IDS_BOOKMARKS_ADD_BOOKMARK_TITLE";
constexpr char kEditTitleKey[] = "IDS_BOOKMARKS_EDIT_BOOKMARK_TITLE";
constexpr char kCancelKey[] = "IDS_CANCEL_BUTTON";
constexpr char kSaveKey[] = "IDS_SAVE_BUTTON";
constexpr char kHintKey[] = "IDS_BOOKMARKS_TITLE_TEXT_FIELD_HINT";
constexpr char kSaveLocationKey[] = "IDS_BOOKMARKS_SAVE_LOCATION_TITLE";
constexpr char kPlaceholderImage[] = "skin/favorites/bookmarks";
// The page row's margins and the icon's share of its height.
constexpr double kPageRowMargin = 15;
constexpr double kIconShare = 0.75;

std::shared_ptr<MainMenuStyle> MenuStyle() { return Skin::current()->mainMenuStyle(); }

// White space and line breaks as the platform counts them, Unicode's spaces included.
bool IsSpaceOrLineBreak(char32_t c) {
  // The range ends at U+200A, so a zero-width space (U+200B) counts as text and a title made of
  // one is not blank.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length in bytes; a malformed sequence reads as
// one byte that is no space.
std::pair<char32_t, size_t> CodePointAt(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 110 means 2, 1110 means 3, 11110 means 4. A
  // stray continuation byte gives 0 and is taken as malformed below, as is a sequence cut off by
  // the end of the text.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  // The mask keeps the lead byte's payload, and each later byte adds six bits. For E3 80 80 the
  // length is 3, the mask 0x0F and the payload 3; two shifts by six make it 0x3000, the
  // ideographic space.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

}  // namespace

// Cuts white space from both ends by whole code points, so a multi-byte character is never split;
// spaces inside the title stay. If the text is all white space, begin reaches the end, the second
// loop does not run and the result is empty.
std::string TrimmedBookmarkTitle(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, length] = CodePointAt(text, begin);
    if (!IsSpaceOrLineBreak(c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    const auto [c, length] = CodePointAt(text, start);
    // The decoded sequence must end exactly at end. For the bytes "a", 20, 80 the backward step
    // passes the stray 80 and lands on the space, whose length of 1 stops short of the end; the
    // loop then stops and keeps the stray byte instead of cutting it off with the space.
    if (start + length != end || !IsSpaceOrLineBreak(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// ---- AddBookmarkCell ----

AddBookmarkCell::AddBookmarkCell(const std::string& title, const sdk::URL& url)
    : zarvo::MenuCell(PlainCell(), sdk::TableViewCellStyle::Default, "cell"),
      titleTextField_(std::make_shared<BookmarkTitleTextField>()),
      urlLabel_(std::make_shared<sdk::Label>()) {
  const std::shared_ptr<MainMenuStyle> style = MenuStyle();
  separator_ = std::make_shared<zarvo::SeparatorView>(sdk::CGRectZero, style ? style->itemsHighlightColor() : nullptr);
  titleTextField_->setText(title);
  urlLabel_->setText(url ? url.absoluteString() : std::string());
  if (style) urlLabel_->setTextColor(style->itemsTextColor());
  urlLabel_->setBackgroundColor(sdk::Color::clearColor());
  addSubview(titleTextField_);
  addSubview(urlLabel_);
  addSubview(separator_);
  setBackgroundColor(sdk::Color::clearColor());
  setSelectionStyle(sdk::TableViewCellSelectionStyle::None);
}

// Puts the icon on the left and the title and address on either side of a line through the middle.
// With a height of 88 the icon is 66 square at y 11, the text starts at x 96 and line is 33. The
// title then sits at y 2.75, the separator at 44 and the address at 52.25, both texts 33 high; the
// quarter of a line moves each text away from the separator.
void AddBookmarkCell::layoutSubviews() {
  zarvo::MenuCell::layoutSubviews();
  const double h = bounds().size.height;
  const double w = bounds().size.width;
  const double side = kIconShare * h;
  sdk::CGRect icon = zarvo::alignRectToPixels(sdk::CGRectMake(kPageRowMargin, (h - side) / 2, side, side));
  if (imageView()) imageView()->setFrame(icon);
  const double x = icon.origin.x + icon.size.width + kPageRowMargin;
  const double y0 = icon.origin.y;
  const double line = zarvo::alignToPixels(h / 2 - y0);
  // A row too narrow for the icon and margins gives the texts zero width, not a negative one.
  const double width = std::max(0.0, w - x - kPageRowMargin);
  titleTextField_->setFrame(sdk::CGRectMake(x, y0 - line / 4, width, line));
  urlLabel_->setFrame(sdk::CGRectMake(x, y0 + line + line / 4, width, line));
  separator_->setFrame(sdk::CGRectMake(x, y0 + line, width, ScreenZarvo::pixel()));
}

// Shows the placeholder at once and replaces it when something better is found: a capture of the
// page in the source's isVarkMode case, otherwise the icon chosen from the page's list, or a
// capture if the list offers none.
void AddBookmarkCell::updatePageIconUsingPlaceholder(bool placeholder,
                                                     const std::shared_ptr<BookmarkPageSource>& source) {
  if (imageView()) imageView()->setImage(sdk::Image::imageNamed(kPlaceholderImage));
  if (placeholder || !source) return;
  // The answers below may come after the sheet has gone; weak pointers let them do nothing then,
  // and keep neither cell nor page alive for a slow download.
  std::weak_ptr<sdk::View> weakCell = weak_from_this();
  std::weak_ptr<BookmarkPageSource> weakSource = source;
  auto showCapture = [weakCell, weakSource] {
    auto cell = std::static_pointer_cast<AddBookmarkCell>(weakCell.lock());
    std::shared_ptr<BookmarkPageSource> page = weakSource.lock();
    if (cell && cell->imageView() && page) cell->imageView()->setImage(page->captureVisibleRect());
  };
  if (source->isVarkMode()) {
    if (imageView()) imageView()->setImage(source->captureVisibleRect());
    return;
  }
  source->getStringifiedIconsList([weakCell, showCapture](std::optional<std::string> list) {
    // No list at all leaves the placeholder in place, unlike a list without a usable icon, which
    // falls back to the capture.
    if (!list || weakCell.expired()) return;
    const sdk::URL icon = ChooseBookmarkIconURL(*list);
    if (!icon) {
      showCapture();
      return;
    }
    ImageZarvo::asyncLoadFromURL(icon, [weakCell](std::shared_ptr<sdk::Image> image) {
      auto cell = std::static_pointer_cast<AddBookmarkCell>(weakCell.lock());
      // A failed load gives a null image, and the placeholder stays.
      if (cell && cell->imageView() && image) cell->imageView()->setImage(std::move(image));
    });
  });
}

// ---- AddBookmarkMenu ----

// The field keeps its delegate weakly; the sheet owns this one, which answers for it.
class AddBookmarkMenu::FieldDelegate : public sdk::TextFieldDelegate {
 public:
  explicit FieldDelegate(AddBookmarkMenu* menu) : menu_(menu) {}
  bool textFieldShouldReturn(sdk::TextField* /*field*/) override { return menu_->textFieldShouldReturn(); }

 private:
  AddBookmarkMenu* menu_;
};

std::shared_ptr<AddBookmarkMenu> AddBookmarkMenu::openWithBookmark(std::shared_ptr<Bookmark> bookmark,
                                                                   std::shared_ptr<BookmarkFolder> folder) {
  std::shared_ptr<AddBookmarkMenu> sheet = make(std::move(bookmark), std::move(folder));
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->pushView(sheet, true);
  return sheet;
}

// The second step is needed because setUp takes weak_from_this, which is still empty while the
// constructor runs. A sheet made without this function would have no rows or buttons.
std::shared_ptr<AddBookmarkMenu> AddBookmarkMenu::make(std::shared_ptr<Bookmark> bookmark,
                                                       std::shared_ptr<BookmarkFolder> folder,
                                                       std::shared_ptr<BookmarksManager> manager,
                                                       std::shared_ptr<BookmarkPageSource> page) {
  // Must read the bookmark before it is moved into the sheet below.
  if (!manager && bookmark) manager = bookmark->manager();
  if (!manager) manager = BookmarksManager::instance();
  auto sheet = std::make_shared<AddBookmarkMenu>(Made{}, std::move(bookmark), std::move(folder), std::move(manager),
                                                 std::move(page));
  sheet->setUp();
  return sheet;
}

AddBookmarkMenu::AddBookmarkMenu(Made, std::shared_ptr<Bookmark> bookmark, std::shared_ptr<BookmarkFolder> folder,
                                 std::shared_ptr<BookmarksManager> manager, std::shared_ptr<BookmarkPageSource> page)
    : zarvo::MenuView(Localized(bookmark ? kEditTitleKey : kAddTitleKey), sdk::TableViewStyle::Grouped),
      manager_(std::move(manager)),
      page_(std::move(page)),
      existingBookmark_(std::move(bookmark)),
      oldFolder_(existingBookmark_ ? std::move(folder) : nullptr),
      fieldDelegate_(std::make_shared<FieldDelegate>(this)) {}

AddBookmarkMenu::~AddBookmarkMenu() {
  // A sheet destroyed before setUp has run has no field to detach.
  if (!pageTitleCell_) return;
  BookmarkTitleTextField* field = pageTitleCell_->titleTextField().get();
  field->setDelegate({});
  field->removeTarget(this, sdk::ControlEventEditingChanged);
  field->releaseTextFieldMenu();
}

void AddBookmarkMenu::setUp() {
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  // Turns a plain action into a button handler that holds the sheet weakly. The sheet owns the
  // buttons through its navigation item, so a strong pointer here would keep it alive for good.
  auto act = [weakSelf](void (*action)(AddBookmarkMenu&)) {
    return [weakSelf, action](sdk::BarButtonItem*) {
      if (auto self = std::static_pointer_cast<AddBookmarkMenu>(weakSelf.lock())) action(*self);
    };
  };
  navItem()->setLeftBarButtonItem(std::make_shared<sdk::BarButtonItem>(
      Localized(kCancelKey), sdk::BarButtonItemStyle::Done, act([](AddBookmarkMenu& sheet) { sheet.cancel(); })));
  navItem()->setRightBarButtonItem(std::make_shared<sdk::BarButtonItem>(
      Localized(kSaveKey), sdk::BarButtonItemStyle::Done, act([](AddBookmarkMenu& sheet) { sheet.save(); })));

  const std::shared_ptr<BookmarkPageSource>& source = page_;
  // An existing bookmark shows its stored title and address; a new one takes them from the page,
  // or starts blank when there is no page.
  if (existingBookmark_)
    pageTitleCell_ = std::make_shared<AddBookmarkCell>(existingBookmark_->title(), existingBookmark_->url());
  else
    pageTitleCell_ = std::make_shared<AddBookmarkCell>(source ? source->pageTitle() : std::string(),
                                                       source ? source->pageURL() : sdk::URL());
  pageTitleCell_->updatePageIconUsingPlaceholder(isEditing(), source);
  pageTitleCell_->setHeight(2 * table()->rowHeight());

  BookmarkTitleTextField* field = pageTitleCell_->titleTextField().get();
  field->setDelegate(fieldDelegate_);
  const std::shared_ptr<MainMenuStyle> style = MenuStyle();
  field->setAttributedPlaceholder(
      {sdk::TextRun{Localized(kHintKey), field->font(), style ? style->placeholderTextColor() : nullptr}});
  field->setEnablesReturnKeyAutomatically(true);
  // The sheet's address is only the key by which the destructor removes this target; the callback
  // itself goes through the weak pointer.
  field->addTarget(
      this,
      [weakSelf](sdk::Control*) {
        if (auto self = std::static_pointer_cast<AddBookmarkMenu>(weakSelf.lock())) self->textFieldDidChange();
      },
      sdk::ControlEventEditingChanged);
  makeLocationCell();
  setRows();
}

// Makes a fresh cell each time, so setRows must follow for the table to show it.
void AddBookmarkMenu::makeLocationCell() {
  locationCell_ = std::make_shared<BookmarkSaveLocationCell>(Localized(kSaveLocationKey),
                                                             manager_ ? manager_->rootFolder() : nullptr);
}

void AddBookmarkMenu::setRows() {
  setSections({{std::shared_ptr<sdk::View>(pageTitleCell_)}, {std::shared_ptr<sdk::View>(locationCell_)}});
}

std::string AddBookmarkMenu::trimmedTitle() const {
  return pageTitleCell_ ? TrimmedBookmarkTitle(pageTitleCell_->titleTextField()->text()) : std::string();
}

// Lists the stack hooks this class overrides and leaves the other members to MenuView.
bool AddBookmarkMenu::respondsTo(zarvo::StackItemMember member) const {
  switch (member) {
    case zarvo::StackItemMember::WillAppear:
    case zarvo::StackItemMember::WillDisappear:
    case zarvo::StackItemMember::UpdateCells: return true;
    default: return zarvo::MenuView::respondsTo(member);
  }
}

void AddBookmarkMenu::willAppear() {
  BookmarkTitleTextField* field = pageTitleCell_->titleTextField().get();
  field->willAppear();
  locationCell_->updateValue();
  // Sets the Save button's first state, since no editing event has come yet: a page without a
  // title opens with Save disabled.
  textFieldDidChange();
  field->updateClearButton();
}

// Only tells the field; unlike the folder sheet, this one commits nothing when it goes.
void AddBookmarkMenu::willDisappear() { pageTitleCell_->titleTextField()->willDisappear(); }

void AddBookmarkMenu::textFieldDidChange() {
  if (std::shared_ptr<sdk::BarButtonItem> save = navItem()->rightBarButtonItem())
    save->setEnabled(!trimmedTitle().empty());
}

void AddBookmarkMenu::cancel() {
  pageTitleCell_->titleTextField()->willDisappear();
  if (zarvo::StackView* stack = zarvo::ZarvoMenu::instance()->stackView()) stack->popView(this, true);
}

// Returns false and leaves the sheet open when the trimmed title is empty, so it keeps that rule
// even if it is called without the Save button.
bool AddBookmarkMenu::save() {
  const std::string title = trimmedTitle();
  if (title.empty()) return false;
  std::shared_ptr<BookmarkFolder> target = manager_ ? manager_->selectedFolder() : nullptr;
  // The address comes from the label, so what is saved is what the row shows, even if the page has
  // moved on since.
  const sdk::URL url = sdk::URL::URLWithString(pageTitleCell_->urlLabel()->text());
  const std::shared_ptr<zarvo::ZarvoMenu>& overlay = zarvo::ZarvoMenu::instance();
  if (existingBookmark_) {
    existingBookmark_->setTitle(title);
    existingBookmark_->setUrl(url);
    // Moves the bookmark only when another folder was chosen; saving with the old one selected
    // changes just the title and address.
    if (target && target != oldFolder_) target->addSubitemFromAnotherFolder(existingBookmark_);
    // An edit goes back to the page below the sheet, while adding a bookmark closes the whole
    // overlay.
    if (zarvo::StackView* stack = overlay->stackView()) stack->popView(this, true);
  } else {
    if (target) target->addBookmarkTitled(title, url);
    overlay->close();
  }
  return true;
}

bool AddBookmarkMenu::didSelectCell(zarvo::MenuCell* cell) {
  BookmarkTitleTextField* field = pageTitleCell_->titleTextField().get();
  if (cell == pageTitleCell_.get())
    field->becomeFirstResponder();
  else if (cell == locationCell_.get())
    field->resignFirstResponder();
  return true;
}

// Reloads the rows from the page. For a new bookmark the page's current title and address replace
// what the row held, typed text included; an existing bookmark keeps the text being edited.
void AddBookmarkMenu::updateCells() {
  const std::shared_ptr<BookmarkPageSource>& source = page_;
  if (!existingBookmark_ && source) {
    pageTitleCell_->titleTextField()->setText(source->pageTitle());
    const sdk::URL url = source->pageURL();
    pageTitleCell_->urlLabel()->setText(url ? url.absoluteString() : std::string());
  }
  pageTitleCell_->updatePageIconUsingPlaceholder(isEditing(), source);
  makeLocationCell();
  // Needed after makeLocationCell: otherwise the table would go on showing the old cell, and
  // didSelectCell, which compares with the new one, would not recognise a tap on it.
  setRows();
}
