/*
 * Shows a menu page as a table whose contents come from sections_, a list of sections holding
 * titles, views and cells. The table puts its questions to a bridge object, which passes them to
 * the page, and the page answers from sections_ by way of cellAt and FirstRow. A tap travels the
 * same way to the cell, whose answer decides whether the row stays selected. Two shade views cover
 * the space above and below the rows and are placed again on layout and scrolling, except that the
 * bottom one is left alone while isAnimating_ is set. setSections replaces the contents and
 * updates the table, while removeObjectFromSection and moveRowInSection change sections_ alone.
 */
#include "toolkit/menus/menu_view.h"

#include <algorithm>

#include "sdk/uikit/label.h"
#include "toolkit/categories/font_zarvo.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/themes/skin.h"

namespace zarvo {

using sdk::CGFloat;
using sdk::CGRect;
using sdk::CGRectMake;
using sdk::IndexPath;
using sdk::TableView;

namespace {

std::shared_ptr<MainMenuStyle> CurrentMenuStyle() { return Skin::current()->mainMenuStyle(); }

bool IsCell(const MenuObject& object) { return MenuCellOf(object) != nullptr; }

// Rows of a section start after its header object unless that object is a row itself.
size_t FirstRow(const MenuSection& section) { return !section.empty() && IsCell(section.front()) ? 0 : 1; }

}  // namespace

// Null for a title, for a view that is not a cell and for a null view. The pointer is borrowed:
// the object keeps ownership.
MenuCell* MenuCellOf(const MenuObject& object) {
  const auto* view = std::get_if<std::shared_ptr<sdk::View>>(&object);
  return view ? dynamic_cast<MenuCell*>(view->get()) : nullptr;
}

// --- MenuShadeView ---

MenuShadeView::MenuShadeView(const CGRect& frame) : sdk::View(frame) { setStyle(CurrentMenuStyle()); }

// Null is accepted here, unlike in MenuCell::setStyle, and removes the background colour.
void MenuShadeView::setStyle(std::shared_ptr<MainMenuStyle> style) {
  if (style == style_) return;
  style_ = std::move(style);
  setBackgroundColor(style_ ? style_->shadeColor() : nullptr);
}

// --- NoFrameChangeAnimationView ---

void NoFrameChangeAnimationView::setFrame(const CGRect& frame) {
  // Keeps a section header from sliding or stretching when its frame is set inside an animation
  // block, such as the one in MenuView::setSections.
  sdk::View::performWithoutAnimation([&] { sdk::View::setFrame(frame); });
}

// --- MenuTableView ---

void MenuTableView::layoutSubviews() {
  const CGFloat width = bounds().size.width;
  // Header containers are built at the table's width, so a new width calls for a reload. The width
  // is stored before reloading, so a layout pass caused by the reload finds it unchanged and does
  // not reload again.
  if (width != headerWidth_) {
    headerWidth_ = width;
    if (numberOfSections() > 0) reloadData();
  }
  sdk::TableView::layoutSubviews();
  // Null once the page has been destroyed, since a table held elsewhere can outlive it.
  if (menu_) menu_->updateShades();
}

// --- MenuView ---

// The table keeps its data source and delegate weakly; the page owns this bridge, so the
// table stops asking once the page is gone.
class MenuView::TableBridge : public sdk::TableViewDataSource, public sdk::TableViewDelegate {
 public:
  explicit TableBridge(MenuView* menu) : menu_(menu) {}

  // Calls go through the base interfaces and stay virtual, so a page subclass that overrides one
  // of these methods is the one asked.
  sdk::TableViewDataSource& source() { return *menu_; }
  sdk::TableViewDelegate& delegate() { return *menu_; }

  int64_t numberOfSectionsInTableView(TableView* t) override { return source().numberOfSectionsInTableView(t); }
  int64_t tableViewNumberOfRowsInSection(TableView* t, int64_t s) override {
    return source().tableViewNumberOfRowsInSection(t, s);
  }
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(TableView* t, const IndexPath& p) override {
    return source().tableViewCellForRowAtIndexPath(t, p);
  }
  std::string tableViewTitleForHeaderInSection(TableView* t, int64_t s) override {
    return source().tableViewTitleForHeaderInSection(t, s);
  }
  std::string tableViewTitleForFooterInSection(TableView* t, int64_t s) override {
    return source().tableViewTitleForFooterInSection(t, s);
  }
  bool tableViewCanEditRowAtIndexPath(TableView* t, const IndexPath& p) override {
    return source().tableViewCanEditRowAtIndexPath(t, p);
  }
  bool tableViewCanMoveRowAtIndexPath(TableView* t, const IndexPath& p) override {
    return source().tableViewCanMoveRowAtIndexPath(t, p);
  }
  void tableViewCommitEditingStyleForRowAtIndexPath(TableView* t, sdk::TableViewCellEditingStyle e,
                                                    const IndexPath& p) override {
    source().tableViewCommitEditingStyleForRowAtIndexPath(t, e, p);
  }
  void tableViewMoveRowAtIndexPathToIndexPath(TableView* t, const IndexPath& from, const IndexPath& to) override {
    source().tableViewMoveRowAtIndexPathToIndexPath(t, from, to);
  }

  std::optional<double> tableViewHeightForRowAtIndexPath(TableView* t, const IndexPath& p) override {
    return delegate().tableViewHeightForRowAtIndexPath(t, p);
  }
  std::optional<double> tableViewHeightForHeaderInSection(TableView* t, int64_t s) override {
    return delegate().tableViewHeightForHeaderInSection(t, s);
  }
  std::optional<double> tableViewHeightForFooterInSection(TableView* t, int64_t s) override {
    return delegate().tableViewHeightForFooterInSection(t, s);
  }
  std::shared_ptr<sdk::View> tableViewViewForHeaderInSection(TableView* t, int64_t s) override {
    return delegate().tableViewViewForHeaderInSection(t, s);
  }
  std::shared_ptr<sdk::View> tableViewViewForFooterInSection(TableView* t, int64_t s) override {
    return delegate().tableViewViewForFooterInSection(t, s);
  }
  void tableViewDidSelectRowAtIndexPath(TableView* t, const IndexPath& p) override {
    delegate().tableViewDidSelectRowAtIndexPath(t, p);
  }
  void tableViewDidDeselectRowAtIndexPath(TableView* t, const IndexPath& p) override {
    delegate().tableViewDidDeselectRowAtIndexPath(t, p);
  }
  sdk::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView* t, const IndexPath& p) override {
    return delegate().tableViewEditingStyleForRowAtIndexPath(t, p);
  }
  void scrollViewDidScroll(sdk::ScrollView* v) override { delegate().scrollViewDidScroll(v); }
  void scrollViewWillBeginDragging(sdk::ScrollView* v) override { delegate().scrollViewWillBeginDragging(v); }
  void scrollViewWillEndDragging(sdk::ScrollView* v, sdk::CGPoint velocity, sdk::CGPoint* target) override {
    delegate().scrollViewWillEndDragging(v, velocity, target);
  }
  void scrollViewDidEndDragging(sdk::ScrollView* v, bool decelerate) override {
    delegate().scrollViewDidEndDragging(v, decelerate);
  }
  void scrollViewDidEndDecelerating(sdk::ScrollView* v) override { delegate().scrollViewDidEndDecelerating(v); }
  void scrollViewDidEndScrollingAnimation(sdk::ScrollView* v) override {
    delegate().scrollViewDidEndScrollingAnimation(v);
  }

 private:
  // Not owning: the page holds the bridge, and a shared pointer back would keep both alive for
  // good.
  MenuView* menu_;
};

MenuView::MenuView(const std::string& title, sdk::TableViewStyle tableStyle)
    : navItem_(std::make_shared<sdk::NavigationItem>(title)),
      style_(CurrentMenuStyle()),
      bridge_(std::make_shared<TableBridge>(this)) {
  table_ = std::make_shared<MenuTableView>(bounds(), tableStyle);
  table_->setMenu(this);
  table_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  table_->setBackgroundColor(sdk::Color::clearColor());
  table_->setDataSource(bridge_);
  table_->setDelegate(bridge_);
  // Added before the shades, so that they are drawn over the table.
  addSubview(table_);
  topShade_ = std::make_shared<MenuShadeView>();
  addSubview(topShade_);
  bottomShade_ = std::make_shared<MenuShadeView>();
  addSubview(bottomShade_);
  // Called directly because setStyle returns early for the style already stored in style_.
  updateSeparatorColor();
}

// The table holds a plain pointer to the page and would use it in its next layout if something
// else kept the table alive.
MenuView::~MenuView() { table_->setMenu(nullptr); }

// Recolours the shades and separators only; cells keep their own style. Null is allowed and clears
// these colours.
void MenuView::setStyle(std::shared_ptr<MainMenuStyle> style) {
  if (style == style_) return;
  style_ = std::move(style);
  topShade_->setStyle(style_);
  bottomShade_->setStyle(style_);
  updateSeparatorColor();
}

void MenuView::updateSeparatorColor() { table_->setSeparatorColor(style_ ? style_->separatorColor() : nullptr); }

// The animated way reloads the shared sections from the first difference on, then deletes or
// inserts at the end. Going from A, B, C to A, D, C, E gives common 3 and firstChanged 1: sections
// 1 and 2 are reloaded and section 3 is inserted. Going from A, B, C to A, B reloads nothing and
// deletes section 2.
void MenuView::setSections(MenuSections sections, bool animated) {
  const size_t oldCount = sections_.size(), newCount = sections.size(), common = std::min(oldCount, newCount);
  size_t firstChanged = common;
  if (animated) {
    for (size_t i = 0; i < common; i++) {
      // Titles compare by text and views by pointer, so a cell whose contents changed but which is
      // still the same object does not count as a difference.
      if (sections_[i] != sections[i]) {
        firstChanged = i;
        break;
      }
    }
  }
  // Has to come before the table is updated: the table asks the page for its new counts and cells
  // while it updates, and they must match the inserts and deletes reported below.
  sections_ = std::move(sections);
  for (const MenuSection& section : sections_)
    for (const MenuObject& object : section)
      if (MenuCell* cell = MenuCellOf(object)) cell->setMenu(this);

  if (!animated) {
    table_->reloadData();
    updateBottomShadeAnimated(false);
    return;
  }
  auto range = [](size_t from, size_t to) {
    std::vector<int64_t> indexes;
    for (size_t i = from; i < to; i++) indexes.push_back(int64_t(i));
    return indexes;
  };
  // The completion may run after the page is gone, so it holds a weak reference and does nothing
  // if that has expired.
  std::weak_ptr<sdk::View> weakSelf = weak_from_this();
  sdk::View::animateWithDuration(
      kMenuAnimationDuration,
      [&] {
        // This block captures the locals by reference and therefore has to run before setSections
        // returns.
        const auto animation = sdk::TableViewRowAnimation::Automatic;
        // The batch makes the table check and animate all the changes as one step; applied singly,
        // the counts would disagree with sections_ in between.
        table_->beginUpdates();
        table_->reloadSections(range(firstChanged, common), animation);
        if (newCount < oldCount) {
          table_->deleteSections(range(newCount, oldCount), animation);
        } else if (oldCount < newCount) {
          table_->insertSections(range(oldCount, newCount), animation);
        }
        table_->endUpdates();
      },
      [weakSelf](bool) {
        if (auto self = std::static_pointer_cast<MenuView>(weakSelf.lock())) self->updateBottomShadeAnimated(false);
      });
}

// Removes every object in the section equal to the given one; an unknown section or object changes
// nothing. The table is not told, so its rows have to be brought into step separately.
void MenuView::removeObjectFromSection(const MenuObject& object, size_t section) {
  if (section >= sections_.size()) return;
  const MenuSection& old = sections_[section];
  if (std::find(old.begin(), old.end(), object) == old.end()) return;
  // Erasing from a copy keeps `object` valid even when it refers to an element of sections_
  // itself.
  MenuSections sections = sections_;
  std::erase(sections[section], object);
  sections_ = std::move(sections);
}

// Rows are counted without the header object, and toRow is the row's final position. In title, a,
// b, c, moving row 0 to row 2 takes a from index 1, leaving title, b, c, and puts it back at index
// 3: title, b, c, a. The table is not told.
void MenuView::moveRowInSection(size_t section, size_t fromRow, size_t toRow) {
  if (section >= sections_.size()) return;
  MenuSection& objects = sections_[section];
  const size_t first = FirstRow(objects);
  // FirstRow gives 1 for an empty section, so the min keeps the unsigned subtraction from
  // wrapping.
  const size_t rows = objects.size() - std::min(objects.size(), first);
  if (fromRow >= rows || toRow >= rows || fromRow == toRow) return;
  MenuObject moved = objects[first + fromRow];
  objects.erase(objects.begin() + ptrdiff_t(first + fromRow));
  objects.insert(objects.begin() + ptrdiff_t(first + toRow), std::move(moved));
}

// The widest cell decides; titles and header views are not measured, and a page without cells
// gives 0.
double MenuView::widthThatFits() {
  double width = 0;
  for (const MenuSection& section : sections_)
    for (const MenuObject& object : section)
      if (MenuCell* cell = MenuCellOf(object)) {
        cell->setMenu(this);
        width = std::max(width, cell->widthThatFits());
      }
  return width;
}

sdk::EdgeInsets MenuView::contentInset() const { return table_->contentInset(); }

void MenuView::setContentInset(const sdk::EdgeInsets& inset) {
  // The sdk draws no scroll indicators, so their insets are not kept.
  table_->setContentInset(inset);
  // Rests the content just below the top inset: an inset of 64 gives an offset of -64. The page
  // therefore jumps to its top whenever the inset is set.
  table_->setContentOffset(sdk::CGPointMake(0, -inset.top));
}

void MenuView::scrollToTop() { table_->setContentOffset(sdk::CGPointMake(0, -table_->contentInset().top), true); }

void MenuView::clearSelection() {
  if (std::optional<IndexPath> selected = table_->indexPathForSelectedRow())
    table_->deselectRowAtIndexPath(*selected, true);
}

// Turns a table path into a cell, skipping the header object. Null for a path out of range and for
// an object that is not a cell.
MenuCell* MenuView::cellAt(const IndexPath& path) const {
  if (path.section < 0 || size_t(path.section) >= sections_.size()) return nullptr;
  const MenuSection& section = sections_[size_t(path.section)];
  size_t index = size_t(path.row) + FirstRow(section);
  // A negative row has wrapped to a huge value in index, so the sign of path.row is tested before
  // index is used.
  return path.row >= 0 && index < section.size() ? MenuCellOf(section[index]) : nullptr;
}

void MenuView::updateShades() {
  const CGFloat width = bounds().size.width;
  const CGFloat y = table_->contentOffset().y;
  // Only a table pulled down past its top shows this shade: an offset of -30 gives it a height of
  // 30. From 0 on the height would be zero or negative, so it is hidden.
  topShade_->setHidden(y >= 0);
  topShade_->setFrame(CGRectMake(0, 0, width, -y));
  // Placing the bottom shade during its animation would make it jump to the end position.
  if (!isAnimating_) placeBottomShade();
}

void MenuView::placeBottomShade() {
  const CGFloat width = bounds().size.width, height = bounds().size.height;
  // Where the rows end, in the page's coordinates.
  const CGFloat end = table_->contentSize().height - table_->contentOffset().y;
  bottomShade_->setHidden(height <= end);
  bottomShade_->setFrame(CGRectMake(0, end, width, height - end));
}

void MenuView::updateBottomShadeAnimated(bool animated) {
  if (animated) {
    std::weak_ptr<sdk::View> weakSelf = weak_from_this();
    sdk::View::animateWithDuration(
        kMenuAnimationDuration,
        [this] {
          // Set before the nested call, whose layout pass goes through updateShades and must leave
          // the bottom shade to this animation.
          isAnimating_ = true;
          // The plain placement, run inside the block so that the frame change is animated.
          updateBottomShadeAnimated(false);
        },
        [weakSelf](bool) {
          // Hands the bottom shade back to updateShades, provided the page still exists.
          if (auto self = std::static_pointer_cast<MenuView>(weakSelf.lock())) self->isAnimating_ = false;
        });
    return;
  }
  placeBottomShade();
  layoutNow(*this);
}

// Asked before the cell's own didSelect; a false answer would deselect the row without running the
// cell.
bool MenuView::didSelectCell(MenuCell* /*cell*/) { return true; }

bool MenuView::respondsTo(StackItemMember member) const {
  return member == StackItemMember::NavItem || member == StackItemMember::ScrollToTop;
}

// --- Table ---

int64_t MenuView::numberOfSectionsInTableView(TableView* /*table*/) { return int64_t(sections_.size()); }

int64_t MenuView::tableViewNumberOfRowsInSection(TableView* /*table*/, int64_t section) {
  if (section < 0 || size_t(section) >= sections_.size()) return 0;
  const MenuSection& objects = sections_[size_t(section)];
  // A title with two cells gives 2 rows, two cells alone also give 2, and a lone title or an empty
  // section gives 0.
  return int64_t(objects.size()) - int64_t(std::min(objects.size(), FirstRow(objects)));
}

std::shared_ptr<sdk::TableViewCell> MenuView::tableViewCellForRowAtIndexPath(TableView* /*table*/,
                                                                             const IndexPath& path) {
  MenuCell* cell = cellAt(path);
  // Hands out the very cell stored in the section, not a reused copy, so its state lasts across
  // reloads.
  return cell ? std::static_pointer_cast<sdk::TableViewCell>(cell->shared_from_this()) : nullptr;
}

std::optional<double> MenuView::tableViewHeightForRowAtIndexPath(TableView* table, const IndexPath& path) {
  MenuCell* cell = cellAt(path);
  // A height of 0 or less means the table's own row height.
  return cell && cell->height() > 0 ? cell->height() : table->rowHeight();
}

// A title gets the title height and a plain view its own frame height. A section that is empty,
// unknown, or starts with a cell or a null view gets the gap height.
std::optional<double> MenuView::tableViewHeightForHeaderInSection(TableView* /*table*/, int64_t section) {
  if (section < 0 || size_t(section) >= sections_.size() || sections_[size_t(section)].empty())
    return kMenuGapHeaderHeight;
  const MenuObject& first = sections_[size_t(section)].front();
  if (std::holds_alternative<std::string>(first)) return kMenuTitleHeaderHeight;
  if (!IsCell(first))
    if (const auto* view = std::get_if<std::shared_ptr<sdk::View>>(&first); view && *view)
      return (*view)->frame().size.height;
  return kMenuGapHeaderHeight;
}

std::optional<double> MenuView::tableViewHeightForFooterInSection(TableView* /*table*/, int64_t /*section*/) {
  return kMenuFooterHeight;
}

std::shared_ptr<sdk::View> MenuView::tableViewViewForHeaderInSection(TableView* table, int64_t section) {
  const CGFloat width = table->bounds().size.width;
  // Asks the same method as the table does, so the container and the space kept for it agree.
  const CGFloat height = *tableViewHeightForHeaderInSection(table, section);
  auto container = std::make_shared<NoFrameChangeAnimationView>(CGRectMake(0, 0, width, height));
  // The skin of this moment, not the page's style: headers are made anew at every reload.
  std::shared_ptr<MainMenuStyle> style = CurrentMenuStyle();
  container->setBackgroundColor(style->shadeColor());
  if (section < 0 || size_t(section) >= sections_.size() || sections_[size_t(section)].empty()) return container;
  const MenuObject& first = sections_[size_t(section)].front();
  if (const auto* title = std::get_if<std::string>(&first)) {
    // The label's bottom edge lies 6 above the header's: at height 40 it runs from 20 to 34. The
    // flexible top margin set next keeps that distance if the height changes.
    auto label = std::make_shared<sdk::Label>(CGRectMake(16, height - 20, width - 32, 14));
    label->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleTopMargin);
    label->setText(*title);
    label->setTextColor(style->sectionTextColor());
    if (auto font = FontZarvo::openSansWithSize(14)) label->setFont(font);
    container->addSubview(label);
  } else if (!IsCell(first)) {
    if (const auto* view = std::get_if<std::shared_ptr<sdk::View>>(&first); view && *view) {
      setFrameWidth(**view, width);
      // The section's view is used again at each reload; adding it here takes it out of the
      // container made before.
      container->addSubview(*view);
    }
  }
  return container;
}

void MenuView::tableViewDidSelectRowAtIndexPath(TableView* table, const IndexPath& path) {
  // A cell's action may let go of the page or change its sections.
  std::shared_ptr<sdk::View> keep = shared_from_this();
  MenuCell* cell = cellAt(path);
  // An action that replaces the sections could otherwise destroy the cell while its didSelect is
  // still running.
  std::shared_ptr<sdk::View> keepCell = cell ? cell->shared_from_this() : nullptr;
  // The page is asked first and the cell only if the page agrees; a refusal by either, or a path
  // without a cell, takes the selection away.
  if (!cell || !didSelectCell(cell) || !cell->didSelect()) table->deselectRowAtIndexPath(path, true);
}

void MenuView::scrollViewDidScroll(sdk::ScrollView* /*scrollView*/) { updateShades(); }

// A new page size moves both shades even when the table has not scrolled.
void MenuView::layoutSubviews() { updateShades(); }

}  // namespace zarvo
