/*
 * Builds and runs the panel shown for an open folder: its outline, the name field, the folder
 * icon's own grid and the page control. After make has wired the delegates, setFrame redraws the
 * outline, layoutSubviews places the children, and scrolling, page and keyboard events come in
 * through callbacks. Beginning an edit adds a border and insets that make up for it; ending one
 * removes both and writes the title. The outline, the grid and the name field all take their top
 * from layerInsets_, so they move together. The folder icon is held weakly and checked at each
 * use.
 */
#include "startpage/speeddial/folder_view.h"

#include <cmath>

#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/graphics/cg_path.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/label.h"
#include "services/shell/notification.h"
#include "startpage/speeddial/favorite_icon.h"
#include "startpage/speeddial/favorites_view.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/icongrid/icon.h"
#include "toolkit/icongrid/icon_grid.h"

namespace {

bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }

}  // namespace

std::shared_ptr<FolderView> FolderView::make(const sdk::CGRect& frame, FolderIcon* folderIcon) {
  auto view = std::make_shared<FolderView>(frame, folderIcon);
  // Delegates need a shared_ptr to the panel, and none exists while the constructor runs, so they
  // are set here.
  view->textField_->setDelegate(std::static_pointer_cast<sdk::TextFieldDelegate>(view));
  view->grid_->scrollView()->setDelegate(std::static_pointer_cast<sdk::ScrollViewDelegate>(view));
  return view;
}

// folderIcon must be non-null and already owned by a shared_ptr, because shared_from_this is
// called on it. The panel shares ownership of the grid but refers to the icon weakly, so the icon
// may go away first.
FolderView::FolderView(const sdk::CGRect& frame, FolderIcon* folderIcon)
    : sdk::View(frame, sdk::CAShapeLayer::layer()),
      folderIcon_(std::static_pointer_cast<FolderIcon>(folderIcon->shared_from_this())),
      folderId_(folderIcon->itemId()),
      renamable_(!folderIcon->isBookmarks() && !folderIcon->isSavedPages()),
      grid_(folderIcon->grid()),
      layerInsets_{IsPhone() ? 25.0 : 35.0, 0, 10, 0} {
  setClipsToBounds(true);
  shapeLayer()->setFillColor(sdk::Color::colorWithWhiteAlpha(0, 0.5));
  setAccessibilityIdentifier("folder_view");
  grid_->setTitleColor(sdk::Color::whiteColor());

  textField_ = std::make_shared<sdk::TextField>(sdk::CGRectZero);
  const std::shared_ptr<sdk::Font> font = FontZarvo::openSansWithSize(IsPhone() ? 14 : 27, 2);
  textField_->setFont(font);
  textField_->setTextColor(sdk::Color::whiteColor());
  textField_->setBackgroundColor(sdk::Color::clearColor());
  textField_->setBorderStyle(sdk::TextBorderStyle::None);
  textField_->setTextAlignment(sdk::TextAlignment::Left);
  textField_->setReturnKeyType(sdk::ReturnKeyType::Done);
  textField_->setClearButtonMode(sdk::TextFieldViewMode::WhileEditing);
  textField_->setAccessibilityIdentifier("folder_textfield");
  textField_->setAttributedPlaceholder(
      {sdk::TextRun{NvxLocalization_getString("IDS_DEFAULT_FOLDER_NAME", -1), font,
                    sdk::Color::colorWithWhiteAlpha(0.65, 1)}});
  textField_->setEnabled(renamable_);
  // Measured after the font and the borderless style are set, since this is kept as the resting
  // height for later layouts.
  textField_->sizeToFit();
  textFieldHeight_ = textField_->bounds().size.height;

  pageControl_ = std::make_shared<sdk::PageControl>();
  pageControl_->setHidesForSinglePage(true);
  pageControl_->setDefersCurrentPageDisplay(true);
  attachPageControl();

  addSubview(grid_);
  addSubview(pageControl_);
  addSubview(textField_);
  // The callback holds a raw this, so the destructor has to remove the observer.
  Notification::addObserver(
      this, [this](const sdk::Notification&) { keyboardDidShow(); }, sdk::kKeyboardDidShowNotification);
}

FolderView::~FolderView() {
  // A newer panel of the same folder may have taken the grid's scroll view already.
  if (grid_ && !grid_->scrollView()->delegate()) grid_->scrollView()->setDelegate(std::weak_ptr<sdk::ScrollViewDelegate>());
  Notification::removeObserver(this);
}

// Separate from the constructor because scrollViewDidScroll takes this target off and puts it
// back.
void FolderView::attachPageControl() {
  pageControl_->addTarget(
      this, [this](sdk::Control*) { pageChanged(); }, sdk::ControlEventValueChanged);
}

// Must stay below layerInsets_.top, as the panel clips to its bounds: 15 of 25 on a phone and 25
// of 35 elsewhere both leave 10 above the tip.
sdk::CGFloat FolderView::arrowHeight() const { return IsPhone() ? 15 : 25; }

void FolderView::setFrame(const sdk::CGRect& frame) {
  sdk::View::setFrame(frame);
  updateLayer();
}

void FolderView::updateLayer() {
  const sdk::CGRect b = bounds();
  const sdk::CGRect r = sdk::CGRectMake(b.origin.x + layerInsets_.left, b.origin.y + layerInsets_.top,
                                        b.size.width - (layerInsets_.left + layerInsets_.right),
                                        b.size.height - (layerInsets_.top + layerInsets_.bottom));
  // When the icon is gone or has no superview, the arrow stays where it last was, which is 0
  // before the first placement.
  sdk::CGFloat a = arrowOffset_;
  if (std::shared_ptr<FolderIcon> icon = folderIcon_.lock(); icon && icon->superview())
    a = icon->superview()->convertPointToView(icon->center(), this).x;
  // The build count is tested because the stored rectangle and offset start at zero: a first call
  // that computes the same zeros must still make a path.
  if (sdk::CGRectEqualToRect(r, layerRect_) && a == arrowOffset_ && outlineBuilds_ > 0) return;
  layerRect_ = r;
  arrowOffset_ = a;
  const sdk::CGFloat h = arrowHeight();
  auto path = std::make_shared<sdk::CGPath>();
  // On a phone, with bounds of 320 by 200 at the origin and a = 100, r is (0, 25, 320, 165): the
  // top edge runs to x = 85, rises to the tip at (100, 10), comes down at x = 115 and goes on to
  // the right corner.
  path->moveToPoint(r.origin.x, r.origin.y);
  path->addLineToPoint(a - h, r.origin.y);
  path->addLineToPoint(a, r.origin.y - h);
  path->addLineToPoint(a + h, r.origin.y);
  path->addLineToPoint(r.origin.x + r.size.width, r.origin.y);
  path->addLineToPoint(r.origin.x + r.size.width, r.origin.y + r.size.height);
  path->addLineToPoint(r.origin.x, r.origin.y + r.size.height);
  path->closeSubpath();
  shapeLayer()->setPath(path);
  outlineBuilds_++;
}

void FolderView::layoutSubviews() {
  const sdk::CGRect b = bounds();
  std::shared_ptr<FolderIcon> icon = folderIcon_.lock();
  // With the icon gone, the grid still gets the height of one row.
  const int64_t rows = icon ? icon->gridRows() : 1;
  grid_->setFrame(sdk::CGRectMake(0, layerInsets_.top + kGridTop, b.size.width, grid_->heightForRows(rows)));
  // The grid is laid out first because layoutTextField takes the name's left edge from an icon's
  // place in it.
  grid_->layoutIfNeeded();
  layoutTextField();
  const int64_t pages = grid_->pageCount();
  pageControl_->setNumberOfPages(pages);
  const sdk::CGSize s = pageControl_->sizeForNumberOfPages(pages);
  pageControl_->setFrame(sdk::CGRectMake(zarvo::alignToPixels((b.size.width - s.width) * 0.5),
                                         b.size.height - s.height - kPageControlBottom, s.width, s.height));
}

void FolderView::layoutTextField() {
  sdk::CGFloat a = kEmptyNameInset;
  const std::vector<std::shared_ptr<Icon>>& icons = grid_->icons();
  if (!icons.empty()) {
    // The first icon of the current page, kept inside the list: with 9 icons to a page, page 1
    // gives index 9, and if the folder holds just 9 icons the last one, 8, is used.
    const size_t first = size_t(std::max<int64_t>(0, grid_->page() * grid_->iconsInPage()));
    const std::shared_ptr<Icon>& icon = icons[std::min(first, icons.size() - 1)];
    // The cell's origin where the icon rests, whether or not it is in its place now.
    const sdk::CGPoint rest = grid_->restPositionForIcon(icon.get());
    const sdk::CGFloat side = grid_->iconSize();
    a = grid_->scrollView()->convertPointToView(sdk::CGPointMake(rest.x - side / 2, rest.y), this).x;
  }
  const sdk::EdgeInsets& t = textFieldInsets_;
  // The left margin is repeated on the right: in a panel 320 wide with a = 20, the resting field
  // is 280 wide. Negative insets widen it during editing.
  textField_->setFrame(sdk::CGRectMake(a + t.left, layerInsets_.top + kNameTop + t.top,
                                       bounds().size.width - 2 * a - (t.left + t.right),
                                       textFieldHeight_ - (t.top + t.bottom)));
}

void FolderView::pageChanged() { grid_->setPage(pageControl_->currentPage()); }

void FolderView::scrollViewDidScroll(sdk::ScrollView*) {
  // The page control follows the grid without moving it back.
  pageControl_->removeTarget(this, sdk::ControlEventValueChanged);
  // The target is off for this assignment alone; without it afterwards, the user's page choices
  // would not reach the grid.
  pageControl_->setCurrentPage(grid_->page());
  attachPageControl();
}

void FolderView::keyboardDidShow() {
  std::shared_ptr<FolderIcon> icon = folderIcon_.lock();
  std::shared_ptr<IconGrid> parent = icon ? icon->parentGrid() : nullptr;
  // Casting null gives null, so the one test below covers an icon that is gone, an icon without a
  // parent grid and a parent of another class.
  auto* speedDial = dynamic_cast<FavoritesView*>(parent.get());
  if (!speedDial) return;
  sdk::ScrollView* scroll = speedDial->scrollView().get();
  // The insets come before the scrolling, because they change the area that counts as visible.
  if (zarvo::StartPageRoot* root = speedDial->root()) scroll->setContentInset(root->startPageInsets());
  scroll->scrollRectToVisible(textField_->convertRectToView(textField_->bounds(), scroll), true);
}

bool FolderView::canRename() const { return renamable_; }

bool FolderView::textFieldShouldBeginEditing(sdk::TextField* field) {
  if (!canRename()) return false;
  field->setBackgroundColor(zarvo::BlackColorWithAlpha(0.3));
  // The text rectangle is taken for the same bounds before and after the border is set. If the
  // text would move from x = 0 to x = 7, the left inset becomes -7 and layoutTextField shifts the
  // field 7 to the left.
  const sdk::CGRect before = field->textRectForBounds(field->bounds());
  field->setBorderStyle(sdk::TextBorderStyle::RoundedRect);
  const sdk::CGRect after = field->textRectForBounds(field->bounds());
  // The field grows by the border's own margins, so that the text stays where it was.
  textFieldInsets_ = {before.origin.y - after.origin.y, before.origin.x - after.origin.x,
                      sdk::CGRectGetMaxY(after) - sdk::CGRectGetMaxY(before),
                      sdk::CGRectGetMaxX(after) - sdk::CGRectGetMaxX(before)};
  layoutTextField();
  return true;
}

bool FolderView::textFieldShouldEndEditing(sdk::TextField* field) {
  showNameAtRest(field);
  return true;
}

// May run twice for one edit, from the should-end and did-end callbacks; the second run sets the
// same values again.
void FolderView::showNameAtRest(sdk::TextField* field) {
  field->setBackgroundColor(sdk::Color::clearColor());
  field->setBorderStyle(sdk::TextBorderStyle::None);
  textFieldInsets_ = {};
  layoutTextField();
}

void FolderView::textFieldDidEndEditing(sdk::TextField* field) {
  // Return ends the editing by force, which asks nothing first: the name must still lose
  // its editing border.
  showNameAtRest(field);
  if (!canRename()) return;
  // The folder is looked up again: the store may have deleted it while the name was typed.
  mobile::Favorite* item = mobile::Favorites::GetInstance()->GetById(folderId_);
  // An id that finds nothing, or an item of another type, leaves the store untouched.
  if (!item || item->GetType() != 1) return;
  // An empty name is written as it is; the default name in the field is just a placeholder.
  item->SetTitle(base::UTF8ToUTF16(field->text()));
}

// Ending the edit leads to textFieldDidEndEditing, which does the saving, so nothing is written
// here.
bool FolderView::textFieldShouldReturn(sdk::TextField* field) {
  field->endEditing(true);
  return false;
}
