// MenuView: one page of a menu: a title for the stack's navigation bar and a list of rows
// in sections, over the menu overlay's glass. Every menu of the interface is a page or a
// subclass of one; pages are pushed onto the menu stack (toolkit/menus/stack_view.h),
// which sets their frame and content inset.
//
// The content model is a list of sections, each a list of objects whose first object
// decides the header:
//   a title            a 46-high header with the title     rows: the objects after it
//   a view (no cell)   that view, widened to the table     rows: the objects after it
//   a MenuCell         a 10-high empty gap                 rows: every object
//   nothing            a 10-high empty gap                 rows: the objects after it
// The table shows the stored cells themselves (no reuse), so a cell lives exactly as long
// as the sections that hold it. Footers are 0.0001 high: a zero height would give the
// table's default.
//
// Shades fill the band above the first row (the content inset and any pull beyond it) and
// the space below the last row, in the page style's shade colour.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sdk/uikit/navigation_bar.h"
#include "sdk/uikit/table_view.h"
#include "sdk/uikit/view.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/menus/stack_item.h"
#include "toolkit/themes/main_menu_style.h"

namespace zarvo {

class MenuCell;
class MenuView;

// One object of a section: nothing, a title, or a view (a MenuCell is a row).
using MenuObject = std::variant<std::monostate, std::string, std::shared_ptr<sdk::View>>;
using MenuSection = std::vector<MenuObject>;
using MenuSections = std::vector<MenuSection>;

// Heights of the section headers and footers.
inline constexpr double kMenuTitleHeaderHeight = 46;
inline constexpr double kMenuGapHeaderHeight = 10;
inline constexpr double kMenuFooterHeight = 0.0001;
// Menu section changes and the bottom shade's moves.
inline constexpr double kMenuAnimationDuration = 0.2;

// The MenuCell an object holds; null for anything else.
MenuCell* MenuCellOf(const MenuObject& object);

// The filler drawn above and below a page's rows; its colour is always its style's shade.
class MenuShadeView : public sdk::View {
 public:
  explicit MenuShadeView(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "MenuShadeView"; }

  const std::shared_ptr<MainMenuStyle>& style() const { return style_; }
  void setStyle(std::shared_ptr<MainMenuStyle> style);

 private:
  std::shared_ptr<MainMenuStyle> style_;
};

// The container of a section header: it jumps to its place while the table animates its
// rows.
class NoFrameChangeAnimationView : public sdk::View {
 public:
  using sdk::View::View;

  const char* className() const override { return "NoFrameChangeAnimationView"; }

  void setFrame(const sdk::CGRect& frame) override;
};

// The page's table; after its own layout it brings its page's shades up to date.
class MenuTableView : public sdk::TableView {
 public:
  MenuTableView(const sdk::CGRect& frame, sdk::TableViewStyle style) : sdk::TableView(frame, style) {}

  const char* className() const override { return "MenuTableView"; }

  // The page owns the table: a back-pointer, cleared by the page.
  MenuView* menu() const { return menu_; }
  void setMenu(MenuView* menu) { menu_ = menu; }

  // Headers are made at the table's width when the table asks for them: a change of the
  // width (a page filled before it had a frame, a rotation) asks for them again.
  void layoutSubviews() override;

 private:
  MenuView* menu_ = nullptr;
  sdk::CGFloat headerWidth_ = 0;  // the width the headers were made at
};

class MenuView : public sdk::View,
                 public ViewHooks,
                 public StackItem,
                 public sdk::TableViewDataSource,
                 public sdk::TableViewDelegate {
 public:
  // A zero frame; the table style is the platform's (plain or grouped). The style is the
  // current skin's menu style.
  MenuView(const std::string& title, sdk::TableViewStyle tableStyle);
  ~MenuView() override;

  const char* className() const override { return "MenuView"; }

  MenuTableView* table() const { return table_.get(); }
  // The item the stack's bar shows; its title is the page's.
  std::shared_ptr<sdk::NavigationItem> navItem() const override { return navItem_; }
  const MenuShadeView* topShade() const { return topShade_.get(); }
  const MenuShadeView* bottomShade() const { return bottomShade_.get(); }

  const std::shared_ptr<MainMenuStyle>& style() const { return style_; }
  // Gives the shades the style and the table its separator colour; cells and headers
  // already made keep their colours.
  void setStyle(std::shared_ptr<MainMenuStyle> style);
  void updateSeparatorColor();

  const MenuSections& sections() const { return sections_; }
  void setSections(MenuSections sections) { setSections(std::move(sections), false); }
  // Animated: the sections from the first that differs up to the shorter count reload,
  // the rest are inserted or deleted, in one batch over kMenuAnimationDuration; the
  // bottom shade follows when it ends.
  void setSections(MenuSections sections, bool animated);
  // From the model only: the caller deletes the row from the table itself and then
  // updates the bottom shade. Every occurrence in the section goes.
  void removeObjectFromSection(const MenuObject& object, size_t section);
  // From the model only, as the table moved the row itself (a reorder by the user): the
  // row's object leaves its place and is put at `toRow`, counted once it has left. Rows out
  // of range change nothing.
  void moveRowInSection(size_t section, size_t fromRow, size_t toRow);

  // The widest cell's widthThatFits; 0 without cells.
  double widthThatFits();
  // The rows back at their top, animated.
  void scrollToTop() override;
  void clearSelection();
  // The cell of a row.
  MenuCell* cellAt(const sdk::IndexPath& path) const;
  void updateShades();
  void updateBottomShadeAnimated(bool animated);

  // Asked before the cell is told of its selection; a subclass that answers false keeps
  // the cell from being told, and the row is deselected.
  virtual bool didSelectCell(MenuCell* cell);

  // --- ViewHooks: the table's content inset ---
  sdk::EdgeInsets contentInset() const override;
  // Also the indicators' insets; the content moves to show the top of the rows.
  void setContentInset(const sdk::EdgeInsets& inset) override;

  // --- StackItem: the page's title on the stack's bar ---
  bool respondsTo(StackItemMember member) const override;

  // --- Table ---
  int64_t numberOfSectionsInTableView(sdk::TableView* table) override;
  int64_t tableViewNumberOfRowsInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::TableViewCell> tableViewCellForRowAtIndexPath(sdk::TableView* table,
                                                                     const sdk::IndexPath& path) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  std::optional<double> tableViewHeightForHeaderInSection(sdk::TableView* table, int64_t section) override;
  std::optional<double> tableViewHeightForFooterInSection(sdk::TableView* table, int64_t section) override;
  std::shared_ptr<sdk::View> tableViewViewForHeaderInSection(sdk::TableView* table, int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(sdk::TableView* table, const sdk::IndexPath& path) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

  void layoutSubviews() override;

 private:
  class TableBridge;

  // Below the last row when the rows end above the page's bottom; hidden otherwise.
  void placeBottomShade();

  std::shared_ptr<MenuShadeView> topShade_;
  std::shared_ptr<MenuShadeView> bottomShade_;
  // Set while the bottom shade is being animated: scrolling leaves it alone then.
  bool isAnimating_ = false;
  std::shared_ptr<MenuTableView> table_;
  MenuSections sections_;
  std::shared_ptr<sdk::NavigationItem> navItem_;
  std::shared_ptr<MainMenuStyle> style_;
  // The table's data source and delegate, forwarding to the page (the table holds them
  // weakly, and the page need not be owned yet while it is made).
  std::shared_ptr<TableBridge> bridge_;
};

}  // namespace zarvo
