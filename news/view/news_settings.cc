/*
 * Builds the two news settings screens: one table with the current country's row and a footer grid
 * of category buttons, and a second table for picking the country. Tapping a category changes just
 * its button; the Done button collects the buttons' states and hands them to the NewsView in one
 * call, while a picked country goes to the view at once. The grid follows two notifications that
 * change its buttons or their icons. The view is held weakly throughout, so once it is gone the
 * screens show no categories or countries and pass nothing on.
 */
#include "news/view/news_settings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/bar_button_item.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/navigation_controller.h"
#include "sdk/uikit/table_view_cell.h"
#include "services/shell/notification.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/font_zarvo.h"

namespace {

// The icon file drawn into a cell-sized transparent picture at scale 1 with that opacity;
// blank when there is no file or it does not load.
std::shared_ptr<sdk::Image> CellIcon(const std::optional<std::string>& path, float alpha) {
  std::shared_ptr<sdk::Image> icon = path ? sdk::Image::imageWithContentsOfFile(*path) : nullptr;
  const sdk::CGSize size = sdk::CGSizeMake(kNewsCategoryCellSize, kNewsCategoryCellSize);
  sdk::GraphicsBeginImageContextWithOptions(size, false, 1.0);
  if (icon && sdk::GraphicsGetCurrentContext()) {
    // An off-screen layer does both jobs in one drawing: its bounds set the size the icon is drawn
    // at, and its opacity fades it.
    sdk::CALayer layer;
    layer.setContents(icon->CGImage());
    layer.setBounds(sdk::CGRectMake(0, 0, size.width, size.height));
    layer.setOpacity(alpha);
    layer.renderInContext(sdk::GraphicsGetCurrentContext());
  }
  std::shared_ptr<sdk::Image> drawn = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return drawn;
}

// Whole cells per row of the width.
int64_t PerRow(double width) { return static_cast<int64_t>(std::floor(width / kNewsCategoryCellSize)); }

// Rounds up, so a partly filled last row counts: 7 buttons at 3 per row give (7 + 2) / 3 = 3. The
// check on perRow avoids a division by zero when the width is less than one cell.
int64_t Rows(size_t buttons, int64_t perRow) {
  return perRow > 0 ? (static_cast<int64_t>(buttons) + perRow - 1) / perRow : 0;
}

// The navigation controller lays its bar over the top of the screen's view: the table's
// first row starts below the bar, and a table resting at its top stays there.
void InsetBelowNavigationBar(sdk::ViewController& controller, sdk::TableView* table) {
  sdk::NavigationController* navigation = controller.navigationController();
  if (!table || !navigation) return;
  sdk::NavigationBar* bar = navigation->navigationBar();
  const double top = bar && !bar->isHidden() ? sdk::CGRectGetMaxY(bar->frame()) : 0;
  sdk::EdgeInsets inset = table->contentInset();
  // This runs on every layout pass, so an unchanged inset must leave the table and its scroll
  // position alone.
  if (inset.top == top) return;
  // Has to be read before the inset changes, since resting at the top is measured against the old
  // one. With an old inset of 0, an offset of 0 and a bar ending at 64, the table counts as at its
  // top and its offset becomes -64; a table scrolled to 200 keeps its offset.
  const bool atTop = table->contentOffset().y <= -inset.top;
  inset.top = top;
  table->setContentInset(inset);
  sdk::EdgeInsets indicators = table->scrollIndicatorInsets();
  indicators.top = top;
  table->setScrollIndicatorInsets(indicators);
  if (atTop) table->setContentOffset({table->contentOffset().x, -top});
}

}  // namespace

// --- CategoryButton ---

CategoryButton::CategoryButton() : sdk::Button(sdk::CGRectZero, sdk::ButtonType::Custom) {}

std::shared_ptr<CategoryButton> CategoryButton::buttonWithCategory(const NewsView::Category& category) {
  std::shared_ptr<CategoryButton> button(new CategoryButton());
  button->category_ = category.code;
  button->updateImage(category);
  button->setTitleForState(category.name, sdk::ControlStateNormal);
  // The custom fonts are loaded before the title asks for one of them.
  FontZarvo::loadCustomFonts();
  if (sdk::Label* title = button->titleLabel()) {
    title->setFont(FontZarvo::openSansWithSize(13));
    title->setAdjustsFontSizeToFitWidth(true);
    title->setTextAlignment(sdk::TextAlignment::Center);
  }
  button->setTitleColorForState(sdk::Color::lightGrayColor(), sdk::ControlStateNormal);
  button->setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateSelected);
  // Selected with highlighted is a state of its own, so it gets its own entry to keep the title
  // black while a selected button is pressed.
  button->setTitleColorForState(sdk::Color::blackColor(), sdk::ControlStateSelected | sdk::ControlStateHighlighted);
  std::shared_ptr<sdk::Image> background = sdk::Image::imageNamed("skin/nuvex/button");
  // Keeps the 2 points at the left and the 3 at the top unstretched, so the picture's edges hold
  // their shape at the button's size.
  if (background) background = background->stretchableImageWithLeftCapWidthTopCapHeight(2, 3);
  button->setBackgroundImageForState(background, sdk::ControlStateHighlighted);
  button->setBackgroundImageForState(background, sdk::ControlStateSelected | sdk::ControlStateHighlighted);
  CategoryButton* raw = button.get();
  // The handler is attached to the button it acts on, so it captures a plain pointer; a shared one
  // could make the button keep itself alive.
  zarvo::addTapTarget(*button, raw, [raw](sdk::Control*) { raw->toggle(); });
  // The selected state means the category is shown, the reverse of `ignored`. It is set before
  // updateHint, which reads it to choose the text.
  button->setSelected(!category.ignored);
  button->updateHint();
  return button;
}

// The hint tells what the next tap will do, not the present state, so it must be refreshed after
// every change of the selection.
void CategoryButton::updateHint() {
  setAccessibilityHint(
      Localized(isSelected() ? "IDS_TOOLTIP_HINT_NUVEX_DESELECT_CATEGORY" : "IDS_TOOLTIP_HINT_NUVEX_SELECT_CATEGORY"));
}

// Nothing is sent to the NewsView here: the button's selected state is the only record of the
// choice until NewsSettingsController::dismiss reads it.
void CategoryButton::toggle() {
  setSelected(!isSelected());
  updateHint();
}

// Selected states get the colour icon at full opacity, the others the mono icon faded. The
// selection itself is not touched, so icons can be replaced while the user is editing without
// losing a choice.
void CategoryButton::updateImage(const NewsView::Category& category) {
  std::shared_ptr<sdk::Image> shown = CellIcon(category.colourIconPath, 1.0f);
  std::shared_ptr<sdk::Image> hidden = CellIcon(category.monoIconPath, kNewsHiddenCategoryIconAlpha);
  setImageForState(shown, sdk::ControlStateSelected);
  setImageForState(shown, sdk::ControlStateSelected | sdk::ControlStateHighlighted);
  setImageForState(hidden, sdk::ControlStateNormal);
  setImageForState(hidden, sdk::ControlStateHighlighted);
}

void CategoryButton::layoutSubviews() {
  sdk::Button::layoutSubviews();
  const double width = bounds().size.width, height = bounds().size.height;
  // Without a height there is nothing to place yet, and the icon's side would come out as -50.
  if (height == 0) return;
  // The icon is a square that leaves 50 points of the height: 10 above it and the rest for the
  // title below. In a button of 100 by 100 the side is 50, the icon starts at x 25 and y 10, and
  // the title at y 60.
  const double side = height - 50;
  if (imageView()) imageView()->setFrame(sdk::CGRectMake((width - side) / 2, 10, side, side));
  if (titleLabel()) titleLabel()->setFrame(sdk::CGRectMake(0, 10 + side, width, kNewsCategoryTitleHeight));
}

// --- CategoryListView ---

CategoryListView::CategoryListView(std::weak_ptr<NewsView> news) : sdk::View(sdk::CGRectZero), news_(std::move(news)) {
  // The buttons are the grid's only subviews, in the order of the categories. categoriesUpdated
  // relies on both: it takes a subview's index for the category's index and casts without a check.
  for (const NewsView::Category& category : gridCategories()) addSubview(CategoryButton::buttonWithCategory(category));
  Notification::addObserver(
      this, [this](const sdk::Notification&) { categoriesUpdated(); }, ZARVO_kNotificationNuvexCategoriesUpdated);
  // The notification's object carries the code of the category whose icon has arrived.
  Notification::addObserver(
      this, [this](const sdk::Notification& note) { categoryIconAvailable(note.object().string()); },
      ZARVO_kNotificationNuvexCategoryIconAvailable);
}

// Both observers capture `this`, so they must be gone before the grid is; otherwise a later
// notification would call into a destroyed view.
CategoryListView::~CategoryListView() { Notification::removeObserver(this); }

// The "top" category gets no button, so it can't be switched off here and never appears in what
// dismiss reports. The result is empty once the NewsView is gone.
std::vector<NewsView::Category> CategoryListView::gridCategories() const {
  std::vector<NewsView::Category> list;
  if (std::shared_ptr<NewsView> view = news_.lock()) list = view->categories();
  std::erase_if(list, [](const NewsView::Category& c) { return c.code == "top"; });
  return list;
}

// Keeps the order of the subviews, which is the order in the grid.
std::vector<CategoryButton*> CategoryListView::buttons() const {
  std::vector<CategoryButton*> list;
  for (const auto& view : subviews())
    if (auto* button = dynamic_cast<CategoryButton*>(view.get())) list.push_back(button);
  return list;
}

// The height follows from the width alone; the height passed in is ignored. A width of less than
// one cell gives a zero size.
sdk::CGSize CategoryListView::sizeThatFits(sdk::CGSize size) const {
  const int64_t perRow = PerRow(size.width);
  if (perRow == 0) return sdk::CGSizeZero;
  return sdk::CGSizeMake(size.width, double(Rows(subviews().size(), perRow)) * kNewsCategoryCellSize);
}

// Centres the block of cells both ways, then fills it row by row from the left. With 7 buttons at
// 3 per row, the button at index 4 goes to column 1 of row 1 (both from 0), and the last row holds
// one button at its left end.
void CategoryListView::layoutSubviews() {
  const double width = bounds().size.width, height = bounds().size.height;
  const int64_t perRow = PerRow(width);
  if (perRow == 0) return;
  const std::vector<CategoryButton*> list = buttons();
  const int64_t rows = Rows(list.size(), perRow);
  for (size_t i = 0; i < list.size(); i++) {
    const int64_t column = static_cast<int64_t>(i) % perRow, row = static_cast<int64_t>(i) / perRow;
    list[i]->setFrame(
        sdk::CGRectMake((width - double(perRow) * kNewsCategoryCellSize) / 2 + double(column) * kNewsCategoryCellSize,
                        (height - double(rows) * kNewsCategoryCellSize) / 2 + double(row) * kNewsCategoryCellSize,
                        kNewsCategoryCellSize, kNewsCategoryCellSize));
  }
}

// Brings the buttons into the order of the new list while reusing those that exist, so selections
// not yet applied survive. Before each step the first i buttons are already right. With buttons A
// B C and a new list C A, the first step swaps to C B A, the second to C A B, and B, left beyond
// the end, is removed.
void CategoryListView::categoriesUpdated() {
  size_t i = 0;
  for (const NewsView::Category& category : gridCategories()) {
    // Taken anew in each step because the step before may have moved or added buttons. Being a
    // copy, it also stays usable while the real list changes below.
    std::vector<std::shared_ptr<sdk::View>> views = subviews();
    if (i == views.size()) {
      addSubview(CategoryButton::buttonWithCategory(category));
    } else if (static_cast<CategoryButton&>(*views[i]).category() != category.code) {
      auto found = std::find_if(views.begin() + static_cast<std::ptrdiff_t>(i) + 1, views.end(), [&](const auto& view) {
        return static_cast<CategoryButton&>(*view).category() == category.code;
      });
      if (found != views.end()) {
        // Swap the two into place, the platform's exchange of subviews.
        std::shared_ptr<sdk::View> moved = *found, displaced = views[i];
        // The index is worked out from the copy before anything is removed. The lower place is
        // filled first, since the higher index only fits once the other button is back: without A
        // and C, A B C is just B, and C must return at 0 before A can go to 2.
        const size_t at = static_cast<size_t>(found - views.begin());
        moved->removeFromSuperview();
        displaced->removeFromSuperview();
        insertSubviewAtIndex(moved, i);
        insertSubviewAtIndex(displaced, at);
      } else {
        // No button has this code yet. The new one pushes the rest back a place, where later steps
        // can still find them.
        insertSubviewAtIndex(CategoryButton::buttonWithCategory(category), i);
      }
    }
    // Reads the subviews again, as the button at this place may have just been added or swapped
    // in. Reused buttons get new icons but keep their selected state.
    static_cast<CategoryButton&>(*subviews()[i]).updateImage(category);
    i++;
  }
  while (subviews().size() > i) subviews().back()->removeFromSuperview();
  // Frames depend on a button's index and on the number of rows, so any change here needs a new
  // layout.
  setNeedsLayout();
}

// Takes the category from the NewsView again, because the button keeps its code but not the icon
// paths. A code without a button, such as "top", changes nothing.
void CategoryListView::categoryIconAvailable(const std::string& code) {
  for (const NewsView::Category& category : gridCategories()) {
    if (category.code != code) continue;
    for (CategoryButton* button : buttons())
      if (button->category() == code) {
        button->updateImage(category);
        return;
      }
    return;
  }
}

// --- NewsSettingsTableView ---

std::shared_ptr<NewsSettingsTableView> NewsSettingsTableView::make(std::weak_ptr<NewsView> news) {
  auto table = std::make_shared<NewsSettingsTableView>(std::move(news));
  // The table is its own data source and delegate. This is set here and not in the constructor
  // because no shared pointer to the table exists until make_shared returns.
  table->setDataSource(table);
  table->setDelegate(table);
  return table;
}

NewsSettingsTableView::NewsSettingsTableView(std::weak_ptr<NewsView> news)
    : sdk::TableView(sdk::CGRectZero, sdk::TableViewStyle::Grouped),
      news_(news),
      categories_(std::make_shared<CategoryListView>(std::move(news))) {
  setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(243 / 255.0, 243 / 255.0, 245 / 255.0, 1));
  setBackgroundView(nullptr);
  categories_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth);
  setTableFooterView(categories_);
}

void NewsSettingsTableView::layoutSubviews() {
  // The grid gets its height before the base class lays out the table, so the footer is placed
  // with its current size.
  const sdk::CGSize grid = categories_->sizeThatFits(sdk::CGSizeMake(bounds().size.width, 0));
  sdk::CGRect frame = categories_->frame();
  frame.size = grid;
  categories_->setFrame(frame);
  sdk::TableView::layoutSubviews();
  // Starts from the present inset so that the top, set by InsetBelowNavigationBar, is kept; the
  // other three sides are replaced.
  sdk::EdgeInsets inset = contentInset();
  inset.bottom = grid.height;
  inset.left = inset.right = 0;
  setContentInset(inset);
}

// Only the country section has a row. The interests are not rows: their buttons are in the footer
// grid.
int64_t NewsSettingsTableView::tableViewNumberOfRowsInSection(sdk::TableView*, int64_t section) {
  return section == 0 ? 1 : 0;
}

std::string NewsSettingsTableView::tableViewTitleForHeaderInSection(sdk::TableView*, int64_t section) {
  return Localized(section == 0 ? "IDS_NUVEX_SETTINGS_COUNTRY_HEADING" : "IDS_NUVEX_SETTINGS_INTERESTS_HEADING");
}

std::shared_ptr<sdk::TableViewCell> NewsSettingsTableView::tableViewCellForRowAtIndexPath(sdk::TableView*,
                                                                                          const sdk::IndexPath&) {
  auto cell = std::make_shared<sdk::TableViewCell>(sdk::TableViewCellStyle::Default, "");
  cell->setAccessibilityTraits(sdk::AccessibilityTraitButton);
  cell->setAccessibilityHint(Localized("IDS_TOOLTIP_HINT_NUVEX_COUNTRIES"));
  cell->setSelectionStyle(sdk::TableViewCellSelectionStyle::Gray);
  cell->setBackgroundColor(sdk::Color::whiteColor());
  cell->setAccessoryType(sdk::TableViewCellAccessoryType::DisclosureIndicator);
  std::shared_ptr<NewsView> view = news_.lock();
  const auto* rows = view && view->countries() ? &*view->countries() : nullptr;
  const int64_t current = view ? view->currentCountryIndex() : 0;
  // The index is checked against the list because either may be unavailable: with no view, no
  // countries or an index out of range, the row appears without a name.
  if (rows && current >= 0 && current < static_cast<int64_t>(rows->size()) && cell->textLabel())
    cell->textLabel()->setText((*rows)[static_cast<size_t>(current)].name);
  return cell;
}

void NewsSettingsTableView::tableViewDidSelectRowAtIndexPath(sdk::TableView*, const sdk::IndexPath& path) {
  // Clears the highlight first, so the row is not still marked when the user comes back from the
  // country list.
  deselectRowAtIndexPath(path, true);
  if (path.section == 0 && openCountries_) openCountries_();
}

// --- NewsLanguageTableView ---

const std::vector<NewsView::CountryRow>* NewsLanguageTableView::countryRows() const {
  // The pointer leads into the NewsView's own list, and the lock taken here ends on return. Use it
  // at once and never store it: it is good only while the view lives and its list is unchanged.
  std::shared_ptr<NewsView> view = news_.lock();
  return view && view->countries() ? &*view->countries() : nullptr;
}

// Gives 0 without a view; countryRows is then null and the table has no rows, so no row is marked
// by mistake.
int64_t NewsLanguageTableView::currentCountryRow() const {
  std::shared_ptr<NewsView> view = news_.lock();
  return view ? view->currentCountryIndex() : 0;
}

std::shared_ptr<NewsLanguageTableView> NewsLanguageTableView::make(std::weak_ptr<NewsView> news) {
  auto table = std::make_shared<NewsLanguageTableView>(std::move(news));
  table->setDataSource(table);
  table->setDelegate(table);
  return table;
}

NewsLanguageTableView::NewsLanguageTableView(std::weak_ptr<NewsView> news)
    : sdk::TableView(sdk::CGRectZero, sdk::TableViewStyle::Grouped), news_(std::move(news)) {
  setBackgroundColor(sdk::Color::colorWithRedGreenBlueAlpha(239 / 255.0, 239 / 255.0, 244 / 255.0, 1));
  setBackgroundView(nullptr);
}

int64_t NewsLanguageTableView::tableViewNumberOfRowsInSection(sdk::TableView*, int64_t) {
  const auto* rows = countryRows();
  return rows ? static_cast<int64_t>(rows->size()) : 0;
}

std::shared_ptr<sdk::TableViewCell> NewsLanguageTableView::tableViewCellForRowAtIndexPath(sdk::TableView*,
                                                                                          const sdk::IndexPath& path) {
  auto cell = std::make_shared<sdk::TableViewCell>(sdk::TableViewCellStyle::Default, "");
  cell->setAccessibilityTraits(sdk::AccessibilityTraitButton);
  cell->setSelectionStyle(sdk::TableViewCellSelectionStyle::Gray);
  cell->setBackgroundColor(sdk::Color::whiteColor());
  const auto* rows = countryRows();
  if (rows && path.row >= 0 && path.row < static_cast<int64_t>(rows->size()) && cell->textLabel())
    cell->textLabel()->setText((*rows)[static_cast<size_t>(path.row)].name);
  // Row numbers are the indexes of the country list, so the row can be compared directly with the
  // view's current index.
  cell->setAccessoryType(path.row == currentCountryRow() ? sdk::TableViewCellAccessoryType::Checkmark
                                                         : sdk::TableViewCellAccessoryType::None);
  return cell;
}

void NewsLanguageTableView::tableViewDidSelectRowAtIndexPath(sdk::TableView*, const sdk::IndexPath& path) {
  if (std::shared_ptr<NewsView> view = news_.lock()) view->setCurrentCountryIndex(path.row);
  // Moves the checkmark on the cells in sight without reloading the table. Rows out of sight need
  // no change: their cells get the mark from currentCountryRow when they are made.
  for (sdk::TableViewCell* cell : visibleCells()) {
    const std::optional<sdk::IndexPath> at = indexPathForCell(cell);
    cell->setAccessoryType(at && at->row == path.row ? sdk::TableViewCellAccessoryType::Checkmark
                                                     : sdk::TableViewCellAccessoryType::None);
  }
  deselectRowAtIndexPath(path, true);
  // Comes last because it pops the controller this table belongs to.
  if (goBack_) goBack_();
}

// --- NewsLanguageController ---

NewsLanguageController::NewsLanguageController(std::weak_ptr<NewsView> news) : news_(std::move(news)) {
  setTitle(Localized("IDS_NUVEX_SETTINGS_COUNTRY_HEADING"));
}

void NewsLanguageController::loadView() {
  std::shared_ptr<NewsLanguageTableView> table = NewsLanguageTableView::make(news_);
  table->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  // The closure holds the controller by plain pointer: the controller holds the table as its view,
  // and a shared pointer back would keep both alive.
  table->setGoBack([this] {
    if (sdk::NavigationController* navigation = navigationController()) navigation->popViewControllerAnimated(true);
  });
  setView(table);
}

NewsLanguageTableView* NewsLanguageController::tableView() {
  return dynamic_cast<NewsLanguageTableView*>(view().get());
}

void NewsLanguageController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  InsetBelowNavigationBar(*this, tableView());
}

void NewsLanguageController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  NewsLanguageTableView* table = tableView();
  // The inset is set before scrolling, so that the current country is centred with the bar already
  // taken into account.
  InsetBelowNavigationBar(*this, table);
  const int64_t rows = table ? table->tableViewNumberOfRowsInSection(table, 0) : 0;
  const int64_t current = table ? table->currentCountryRow() : 0;
  // With no rows there is nothing to scroll to.
  if (current >= 0 && current < rows)
    table->scrollToRowAtIndexPath(sdk::IndexPath::indexPathForRowInSection(current, 0),
                                  sdk::TableViewScrollPosition::Middle, false);
}

// --- NewsSettingsController ---

std::shared_ptr<NewsSettingsController> NewsSettingsController::make(std::weak_ptr<NewsView> news) {
  return std::make_shared<NewsSettingsController>(std::move(news));
}

NewsSettingsController::NewsSettingsController(std::weak_ptr<NewsView> news) : news_(std::move(news)) {
  setTitle(Localized("IDS_SETTINGS_TITLE"));
  navigationItem()->setRightBarButtonItem(
      std::make_shared<sdk::BarButtonItem>(sdk::BarButtonSystemItem::Done, [this](sdk::BarButtonItem*) { dismiss(); }));
}

void NewsSettingsController::loadView() {
  std::shared_ptr<NewsSettingsTableView> table = NewsSettingsTableView::make(news_);
  table->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  // Each opening pushes a new country controller, which starts from the view's current country.
  table->setOpenCountries([this] {
    if (sdk::NavigationController* navigation = navigationController())
      navigation->pushViewController(std::make_shared<NewsLanguageController>(news_), true);
  });
  setView(table);
}

NewsSettingsTableView* NewsSettingsController::tableView() {
  return dynamic_cast<NewsSettingsTableView*>(view().get());
}

void NewsSettingsController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // The user may be returning from the country list, so the row is built again with the name now
  // current.
  if (NewsSettingsTableView* table = tableView()) table->reloadData();
}

void NewsSettingsController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // Repeated after each layout, because the bar's lower edge can change, for example on rotation.
  InsetBelowNavigationBar(*this, tableView());
}

void NewsSettingsController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  Notification::postNotification(ZARVO_kNotificationSettingsClosed, sdk::Value());
}

// Pairs each category code with whether it is selected, in grid order, and applies them before the
// screen closes, while the buttons still exist. If the NewsView is gone, the screen just closes.
void NewsSettingsController::dismiss() {
  std::vector<std::pair<std::string, bool>> shown;
  if (NewsSettingsTableView* table = tableView())
    for (CategoryButton* button : table->categories()->buttons())
      shown.emplace_back(button->category(), button->isSelected());
  if (std::shared_ptr<NewsView> news = news_.lock()) news->applyShownCategories(shown);
  dismissViewControllerAnimated(true, nullptr);
}
