// Table views (UITableView): a scroll view of rows in sections, plain or grouped, that a
// data source fills and a delegate shapes.
//
// Rows: each row's cell comes from the data source when the row comes into view and goes
// when it leaves (visibleCells holds no cell off screen); a cell with a reuse identifier
// goes to a pool from which dequeueReusableCellWithIdentifier hands it out again. A
// row's height is the delegate's, else rowHeight (44); a section's header and footer
// are the delegate's heights, where a height of 0 stands for "none given" (a tiny
// height such as 0.0001 is kept), else the style's: in a plain table 22 points for a
// section with a title or a view, nothing otherwise; in a grouped one sectionHeaderHeight
// and sectionFooterHeight (10 each), and at least 38 for one that shows a title, whose
// line lies inside it, a header's just above the rows. The table header view comes first,
// the footer view last. reloadData asks everything again.
//
// Batch updates: between beginUpdates and endUpdates (a change outside them is a batch of
// its own), under the rules of sdk/uikit/batch_update.h, checked at endUpdates: a wrong
// count or a row or section out of range throws InternalInconsistencyException and
// changes nothing. The rows then move to their new places, deleted ones leave, reloaded and
// inserted ones come in, with the row animation asked for, over kTableRowAnimationDuration
// (none: at once).
//
// Selection: a tap on a row highlights it while the finger is down and selects it when
// the finger lifts (tableViewDidSelectRowAtIndexPath; the row selected before is
// deselected first, with tableViewDidDeselectRowAtIndexPath). selectRowAtIndexPath and
// deselectRowAtIndexPath tell no delegate; an animated deselection fades the highlight.
//
// Editing: setEditing shows each editable row's delete control and, where the data source
// lets a row move, its reorder control; a tap on the delete control shows the delete
// button, and a tap on that tells tableViewCommitEditingStyleForRowAtIndexPath (the data
// source deletes the row itself); dragging the reorder control moves the row and tells
// tableViewMoveRowAtIndexPathToIndexPath where it went.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/batch_update.h"
#include "sdk/uikit/index_path.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/table_view_cell.h"

namespace sdk {

class Touch;

// The platform's numbers.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation {
  Fade = 0,
  Right = 1,
  Left = 2,
  Top = 3,
  Bottom = 4,
  None = 5,
  Middle = 6,
  Automatic = 100
};
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

inline constexpr double kTableRowAnimationDuration = 0.3;

class TableView;

class TableViewDataSource {
 public:
  virtual int64_t numberOfSectionsInTableView(TableView* /*table*/) { return 1; }
  virtual int64_t tableViewNumberOfRowsInSection(TableView* table, int64_t section) = 0;
  // Never null.
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView* table, const IndexPath& path) = 0;
  virtual std::string tableViewTitleForHeaderInSection(TableView* /*table*/, int64_t /*section*/) { return ""; }
  virtual std::string tableViewTitleForFooterInSection(TableView* /*table*/, int64_t /*section*/) { return ""; }
  virtual bool tableViewCanEditRowAtIndexPath(TableView* /*table*/, const IndexPath& /*path*/) { return true; }
  virtual bool tableViewCanMoveRowAtIndexPath(TableView* /*table*/, const IndexPath& /*path*/) { return false; }
  virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView* /*table*/, TableViewCellEditingStyle /*style*/,
                                                            const IndexPath& /*path*/) {}
  virtual void tableViewMoveRowAtIndexPathToIndexPath(TableView* /*table*/, const IndexPath& /*from*/,
                                                      const IndexPath& /*to*/) {}

 protected:
  ~TableViewDataSource() = default;
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // None: the table's own (see above).
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView* /*table*/, const IndexPath& /*path*/) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView* /*table*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(TableView* /*table*/, int64_t /*section*/) {
    return std::nullopt;
  }
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView* /*table*/, int64_t /*section*/) {
    return nullptr;
  }
  virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView* /*table*/, int64_t /*section*/) {
    return nullptr;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView* /*table*/, const IndexPath& /*path*/) {}
  virtual void tableViewDidDeselectRowAtIndexPath(TableView* /*table*/, const IndexPath& /*path*/) {}
  virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView* /*table*/,
                                                                           const IndexPath& /*path*/) {
    return TableViewCellEditingStyle::Delete;
  }

 protected:
  ~TableViewDelegate() = default;
};

class TableView : public ScrollView {
 public:
  explicit TableView(const CGRect& frame = CGRectZero, TableViewStyle style = TableViewStyle::Plain);
  ~TableView() override;

  const char* className() const override { return "UITableView"; }

  TableViewStyle style() const { return style_; }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

  // --- Sizes and looks ---

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<View> view);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<View> view);
  // Behind the rows, as large as the table.
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> view);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style) { separatorStyle_ = style; }
  const std::shared_ptr<Color>& separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::shared_ptr<Color> color) { separatorColor_ = std::move(color); }
  const EdgeInsets& separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& inset) { separatorInset_ = inset; }

  // --- Data ---

  void reloadData();
  int64_t numberOfSections() const { return int64_t(sections_.size()); }
  // 0 for a section out of range.
  int64_t numberOfRowsInSection(int64_t section) const;
  // A cell of the pool, ready for use; null when the pool has none of the identifier.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

  // --- Geometry (content coordinates) ---

  // CGRectZero for a row or section out of range.
  CGRect rectForSection(int64_t section) const;
  CGRect rectForHeaderInSection(int64_t section) const;
  CGRect rectForFooterInSection(int64_t section) const;
  CGRect rectForRowAtIndexPath(const IndexPath& path) const;
  // The row whose rectangle holds the point; none between rows.
  std::optional<IndexPath> indexPathForRowAtPoint(CGPoint point) const;
  // The visible cells' rows and cells, in row order (the layout is brought up to date
  // first).
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::vector<TableViewCell*> visibleCells();
  // The row's cell when it is visible; null otherwise.
  TableViewCell* cellForRowAtIndexPath(const IndexPath& path);
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The row in view: at the top, middle or bottom, or (none) as little moved as it
  // takes; within the reachable offsets.
  void scrollToRowAtIndexPath(const IndexPath& path, TableViewScrollPosition position, bool animated);
  // The header and footer views shown for the section; null when it has none.
  View* headerViewForSection(int64_t section) const;
  View* footerViewForSection(int64_t section) const;

  // --- Batch updates ---

  void beginUpdates();
  void endUpdates();
  void insertSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);

  // --- Selection ---

  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath(const IndexPath& path, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& path, bool animated);

  // --- Editing ---

  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditingAnimated(editing, false); }
  void setEditingAnimated(bool editing, bool animated);

  void layoutSubviews() override;
  void setBounds(const CGRect& bounds) override;
  void touchesBegan(const TouchSet& touches, Event* event) override;
  void touchesMoved(const TouchSet& touches, Event* event) override;
  void touchesEnded(const TouchSet& touches, Event* event) override;
  void touchesCancelled(const TouchSet& touches, Event* event) override;

 private:
  friend class TableViewCell;

  struct Section {
    double header = 0, footer = 0;
    std::vector<double> rows;
    std::shared_ptr<View> headerView, footerView;
  };
  struct Batch;

  // The data source's sections, counts and heights, and the header and footer views.
  std::vector<Section> measure();
  void placeSupplementaryViews();
  double sectionTop(int64_t section) const;
  double contentHeight() const;
  // Brings the cells in view up to date: asks for the rows that came into view, gives
  // back the cells of rows that left it, places the rest.
  void updateVisibleCells();
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& path);
  void prepareCell(TableViewCell* cell, const IndexPath& path);
  void giveBack(const std::shared_ptr<TableViewCell>& cell);
  bool isValid(const IndexPath& path) const;
  void record(std::function<void(Batch&)> change);
  void apply(Batch& batch);
  // From a cell's controls.
  void deleteConfirmed(TableViewCell* cell);
  void reorderMoved(TableViewCell* cell, Touch* touch, bool ended);
  void selectByTouch(const IndexPath& path);

  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44;
  double sectionHeaderHeight_;
  double sectionFooterHeight_;
  std::shared_ptr<View> tableHeaderView_, tableFooterView_, backgroundView_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  std::shared_ptr<Color> separatorColor_;
  EdgeInsets separatorInset_{0, 15, 0, 0};
  std::vector<Section> sections_;
  bool loaded_ = false;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::multimap<std::string, std::shared_ptr<TableViewCell>> pool_;
  int updateDepth_ = 0;
  std::unique_ptr<Batch> batch_;
  std::optional<IndexPath> selected_;
  std::optional<IndexPath> highlighted_;  // by a finger that is down
  bool allowsSelection_ = true;
  bool allowsSelectionDuringEditing_ = false;
  bool editing_ = false;
  // A row being moved by its reorder control: where it was, and the finger's offset
  // from the cell's top.
  std::optional<IndexPath> moving_;
  CGFloat movingGrip_ = 0;
};

}  // namespace sdk
