// Picker views (UIPickerView): wheels side by side, one per component, each a column of
// rows that turns under a fixed middle line; the row on the line is the component's
// selected row. A data source gives the numbers of components and rows; the delegate
// gives each row as a title or a view and hears the rows a person chooses.
//
// Columns share the picker's width equally; rows are kPickerRowHeight high. A column
// only holds the views of the rows in sight: a row's view is asked for when it comes
// into sight (the delegate's view, given the view of a row that left to reuse, else a
// centred label of its title), and viewForRow answers null for a row out of sight. A
// view with a size of its own keeps it, centred in its row; one without fills the row.
//
// Turning: a person drags a column; where it comes to rest is moved to the nearest row,
// and when that row differs from the selected one it becomes selected and the delegate
// hears pickerViewDidSelectRow. A tap on a row off the middle line turns the column to
// it, with the same outcome. selectRowInComponent turns the column without telling the
// delegate. A reload asks the numbers again; a selected row beyond the new last row
// becomes the last one (the first of none is row -1).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/uikit/view.h"

namespace sdk {

class PickerView;
class ScrollView;

inline constexpr double kPickerRowHeight = 44;
// The picker's own height (as high as the phone keyboard in portrait).
inline constexpr double kPickerHeight = 216;

class PickerViewDataSource {
 public:
  virtual int64_t numberOfComponentsInPickerView(PickerView* picker) = 0;
  virtual int64_t pickerViewNumberOfRowsInComponent(PickerView* picker, int64_t component) = 0;

 protected:
  ~PickerViewDataSource() = default;
};

class PickerViewDelegate {
 public:
  // A row shows the delegate's view when it gives one, else its title.
  virtual std::string pickerViewTitleForRow(PickerView* /*picker*/, int64_t /*row*/, int64_t /*component*/) {
    return "";
  }
  // `reusing` is the view of a row that left sight (null when none).
  virtual std::shared_ptr<View> pickerViewViewForRow(PickerView* /*picker*/, int64_t /*row*/, int64_t /*component*/,
                                                     std::shared_ptr<View> /*reusing*/) {
    return nullptr;
  }
  virtual void pickerViewDidSelectRow(PickerView* /*picker*/, int64_t /*row*/, int64_t /*component*/) {}

 protected:
  ~PickerViewDelegate() = default;
};

class PickerView : public View {
 public:
  explicit PickerView(const CGRect& frame = CGRectZero);
  ~PickerView() override;

  const char* className() const override { return "UIPickerView"; }

  std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
  std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);

  bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
  void setShowsSelectionIndicator(bool shows) { showsSelectionIndicator_ = shows; }

  // As the data source said at the last reload.
  int64_t numberOfComponents() const { return int64_t(columns_.size()); }
  int64_t numberOfRowsInComponent(int64_t component) const;
  CGSize rowSizeForComponent(int64_t component) const;

  void reloadAllComponents();
  void reloadComponent(int64_t component);

  // -1 for a component without rows or out of range.
  int64_t selectedRowInComponent(int64_t component) const;
  // A row or component out of range is refused with a logged error.
  void selectRow(int64_t row, int64_t component, bool animated);

  // The view shown for the row; null when the row is out of sight.
  View* viewForRow(int64_t row, int64_t component) const;

  // Its width, and kPickerHeight.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;

 private:
  class Column;
  friend class Column;

  // Asks the data source for the counts; `component` -1 for all.
  void reload(int64_t component);
  Column* column(int64_t component) const;
  // The column came to rest: it moves to the nearest row, and a new row is chosen.
  void columnSettled(Column* column);

  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<std::shared_ptr<Column>> columns_;
  bool showsSelectionIndicator_ = false;
  bool loaded_ = false;  // the data source was asked
};

}  // namespace sdk
