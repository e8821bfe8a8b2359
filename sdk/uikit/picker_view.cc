/*
 * Builds a picker from scroll views side by side, one per component, each resting with a row on
 * its middle line. A reload asks the data source for the counts, corrects each column's selection
 * and drops its row views; the layout that follows sizes the columns, which fetch views for the
 * rows in sight. When a drag, a deceleration or an animated scroll ends, columnSettled lines the
 * wheel up, stores the row and tells the delegate.
 */
#include "sdk/uikit/picker_view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "sdk/foundation/log.h"
#include "sdk/text/font.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"

namespace sdk {
namespace {

// A row shown by its title.
class RowLabel : public Label {
 public:
  // Its own type lets makeRowView tell by a cast the labels it made from views the delegate
  // supplied.
  RowLabel() {
    setTextAlignment(TextAlignment::Center);
    setFont(Font::systemFontOfSize(21));
  }
};

// Views of rows that left sight kept for the next rows, per column.
constexpr size_t kReusePool = 4;

}  // namespace

// One wheel: a scroll view of the component's rows, whose middle row is the selected one.
class PickerView::Column : public ScrollView {
 public:
  Column(PickerView* picker, int64_t component) : picker_(picker), component_(component) {
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setScrollsToTop(false);
    setAlwaysBounceVertical(true);
    // The column owns its scroll delegate, which points back to it with a plain pointer.
    turner_ = std::make_shared<Turner>(this);
    setDelegate(turner_);
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(this, [this](GestureRecognizer* recognizer) { tapped(recognizer->locationInView(this)); });
    addGestureRecognizer(tap);
  }

  int64_t rows = 0;
  // -1 while there are no rows or none were asked for yet.
  int64_t selected = -1;
  int64_t component() const { return component_; }

  // The offset that puts the row on the middle line.
  CGFloat offsetOf(int64_t row) const { return row * kPickerRowHeight - middleInset(); }
  // The row nearest the middle line at the offset.
  int64_t rowAt(CGFloat offsetY) const {
    // Without rows the clamp would have an upper bound of -1. As an example, a wheel 160 high with
    // rows of 32 has an inset of 64: row 3 rests at offset 3 * 32 - 64 = 32, and an offset of 40
    // gives 104 / 32 = 3.25, again row 3.
    if (rows == 0) return -1;
    return std::clamp<int64_t>(int64_t(std::lround((offsetY + middleInset()) / kPickerRowHeight)), 0, rows - 1);
  }

  // Takes the row count and the frame's height: the content and the room to turn the
  // first and last rows to the middle. The selected row is put on the line when the
  // height changed or the selection was moved; else the wheel stays where it is (a
  // reload while it turns does not stop it).
  void configure() {
    CGFloat inset = middleInset();
    setContentInset({inset, 0, inset, 0});
    setContentSize({bounds().size.width, rows * kPickerRowHeight});
    if (placedHeight != bounds().size.height || needsPlacing) {
      placedHeight = bounds().size.height;
      needsPlacing = false;
      // With nothing selected the wheel goes to where row 0 would rest.
      setContentOffset({0, offsetOf(std::max<int64_t>(selected, 0))});
    }
    showRows();
  }

  CGFloat placedHeight = -1;
  bool needsPlacing = false;

  // Drops every row view (to be asked again).
  void dropRows() {
    for (auto& [row, view] : shown_) retire(std::move(view));
    // The loop has moved the views out, so the entries left hold null and must go.
    shown_.clear();
  }

  View* viewForRow(int64_t row) const {
    auto it = shown_.find(row);
    return it == shown_.end() ? nullptr : it->second.get();
  }

  // Brings the views of the rows in sight, lets the others go.
  void showRows() {
    CGRect b = bounds();
    int64_t first = std::max<int64_t>(0, int64_t(std::floor(b.origin.y / kPickerRowHeight)));
    // The row that begins exactly at the lower edge is left out: with rows of 32, offset 32 and
    // height 160, the last is 192 / 32 - 1 = 5. Without rows it is -1 and the loop below does
    // nothing.
    int64_t last = std::min<int64_t>(rows - 1, int64_t(std::ceil((b.origin.y + b.size.height) / kPickerRowHeight)) - 1);
    // Rows out of sight are retired first, so that their views can serve the rows added below.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (it->first < first || it->first > last) {
        retire(std::move(it->second));
        it = shown_.erase(it);
      } else {
        ++it;
      }
    }
    for (int64_t row = first; row <= last; row++) {
      if (shown_.count(row)) continue;
      std::shared_ptr<View> view = makeRowView(row);
      CGRect slot = CGRectMake(0, row * kPickerRowHeight, b.size.width, kPickerRowHeight);
      CGSize own = view->bounds().size;
      // A view that brings its own size keeps it and is centered in the row; one without a size
      // fills the row.
      if (own.width <= 0 || own.height <= 0)
        view->setFrame(slot);
      else
        view->setCenter({CGRectGetMidX(slot), CGRectGetMidY(slot)});
      addSubview(view);
      shown_[row] = std::move(view);
    }
  }

 private:
  // The column's scroll delegate: rests on rows.
  class Turner : public ScrollViewDelegate {
   public:
    explicit Turner(Column* column) : column_(column) {}
    void scrollViewDidScroll(ScrollView*) override { column_->showRows(); }
    void scrollViewWillEndDragging(ScrollView*, CGPoint, CGPoint* target) override {
      // Moves the resting point to the nearest row's offset, so the wheel slows down onto a row.
      if (column_->rows > 0) target->y = column_->offsetOf(column_->rowAt(target->y));
    }
    void scrollViewDidEndDragging(ScrollView*, bool willDecelerate) override {
      // When a deceleration follows, its end reports instead.
      if (!willDecelerate) column_->picker_->columnSettled(column_);
    }
    void scrollViewDidEndDecelerating(ScrollView*) override { column_->picker_->columnSettled(column_); }
    void scrollViewDidEndScrollingAnimation(ScrollView*) override { column_->picker_->columnSettled(column_); }

   private:
    Column* column_;
  };

  // Zero when the wheel is lower than a row, never negative.
  CGFloat middleInset() const { return std::max<CGFloat>(0, (bounds().size.height - kPickerRowHeight) / 2); }

  std::shared_ptr<View> makeRowView(int64_t row) {
    std::shared_ptr<View> reusing;
    // Only offered here; it leaves the pool below, once it is known to be used.
    if (!reuse_.empty()) reusing = reuse_.back();
    std::shared_ptr<View> view;
    if (auto delegate = picker_->delegate()) view = delegate->pickerViewViewForRow(picker_, row, component_, reusing);
    if (!view) {
      // A pooled view of another type, or none, gives null here, and a new label is made.
      auto label = std::dynamic_pointer_cast<RowLabel>(reusing);
      if (!label) label = std::make_shared<RowLabel>();
      auto delegate = picker_->delegate();
      label->setText(delegate ? delegate->pickerViewTitleForRow(picker_, row, component_) : "");
      view = label;
    }
    // The view is not null by now, so an empty pool never matches. A view that was not taken stays
    // for the next row.
    if (view == reusing) reuse_.pop_back();
    return view;
  }

  void retire(std::shared_ptr<View> view) {
    view->removeFromSuperview();
    // The oldest view is dropped, while makeRowView takes the newest from the back.
    if (reuse_.size() == kReusePool) reuse_.erase(reuse_.begin());
    reuse_.push_back(std::move(view));
  }

  // A tap on a row off the middle line turns the wheel to it.
  void tapped(CGPoint location) {
    if (location.y < 0) return;
    int64_t row = int64_t(std::floor(location.y / kPickerRowHeight));
    // The row already in the middle and the space below the last row do nothing.
    if (row >= rows || row == rowAt(contentOffset().y)) return;
    // The selection is not set here: the end of the animation calls columnSettled, which does it
    // and tells the delegate.
    setContentOffset({0, offsetOf(row)}, true);
  }

  PickerView* picker_;
  int64_t component_;
  std::shared_ptr<Turner> turner_;
  std::map<int64_t, std::shared_ptr<View>> shown_;
  std::vector<std::shared_ptr<View>> reuse_;
};

PickerView::PickerView(const CGRect& frame) : View(frame) {}

PickerView::~PickerView() = default;

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource) {
  CheckMainThread("PickerView::setDataSource");
  dataSource_ = std::move(dataSource);
  // Loading waits for the next layout, so setting the data source and the delegate together asks
  // only once.
  loaded_ = false;
  setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate) {
  CheckMainThread("PickerView::setDelegate");
  delegate_ = std::move(delegate);
  loaded_ = false;
  setNeedsLayout();
}

PickerView::Column* PickerView::column(int64_t component) const {
  if (component < 0 || component >= int64_t(columns_.size())) return nullptr;
  return columns_[size_t(component)].get();
}

int64_t PickerView::numberOfRowsInComponent(int64_t component) const {
  Column* c = column(component);
  return c ? c->rows : 0;
}

CGSize PickerView::rowSizeForComponent(int64_t component) const {
  Column* c = column(component);
  return c ? CGSize{c->bounds().size.width, kPickerRowHeight} : CGSizeZero;
}

int64_t PickerView::selectedRowInComponent(int64_t component) const {
  Column* c = column(component);
  return c ? c->selected : -1;
}

View* PickerView::viewForRow(int64_t row, int64_t component) const {
  Column* c = column(component);
  return c ? c->viewForRow(row) : nullptr;
}

void PickerView::reloadAllComponents() {
  CheckMainThread("PickerView::reloadAllComponents");
  reload(-1);
}

void PickerView::reloadComponent(int64_t component) {
  CheckMainThread("PickerView::reloadComponent");
  // Loading one component alone would leave the columns of the others missing.
  if (!loaded_) {
    reload(-1);
    return;
  }
  if (!column(component)) {
    Log::write("UIPickerView: cannot reload component %lld of %zu", static_cast<long long>(component), columns_.size());
    return;
  }
  reload(component);
}

void PickerView::reload(int64_t component) {
  // Set before anything else, because layoutSubviews at the end would otherwise call reload again
  // without end.
  loaded_ = true;
  auto source = dataSource();
  if (component < 0) {
    int64_t count = source ? std::max<int64_t>(0, source->numberOfComponentsInPickerView(this)) : 0;
    // Columns come and go at the end, so those that stay keep their component number and
    // selection.
    while (int64_t(columns_.size()) > count) {
      columns_.back()->removeFromSuperview();
      columns_.pop_back();
    }
    while (int64_t(columns_.size()) < count) {
      auto c = std::make_shared<Column>(this, int64_t(columns_.size()));
      columns_.push_back(c);
      addSubview(c);
    }
  }
  for (auto& c : columns_) {
    if (component >= 0 && c->component() != component) continue;
    c->rows = source ? std::max<int64_t>(0, source->pickerViewNumberOfRowsInComponent(this, c->component())) : 0;
    // Row 7 of a wheel cut to 5 rows becomes 4; the -1 of a new column becomes 0.
    int64_t selected = c->rows == 0 ? -1 : std::clamp<int64_t>(c->selected, 0, c->rows - 1);
    // An unchanged selection leaves the wheel where it is, even while it turns.
    if (selected != c->selected) c->needsPlacing = true;
    c->selected = selected;
    c->dropRows();
  }
  // Called directly, so the dropped row views are replaced before the reload returns.
  layoutSubviews();
}

void PickerView::selectRow(int64_t row, int64_t component, bool animated) {
  CheckMainThread("PickerView::selectRow");
  // The row can only be checked against counts that have been asked for.
  if (!loaded_) reload(-1);
  Column* c = column(component);
  if (!c || row < 0 || row >= c->rows) {
    Log::write("UIPickerView: cannot select row %lld of component %lld", static_cast<long long>(row),
               static_cast<long long>(component));
    return;
  }
  // Stored before the scroll, so columnSettled finds nothing new and the delegate is not told of a
  // selection made from code.
  c->selected = row;
  c->setContentOffset({0, c->offsetOf(row)}, animated);
}

void PickerView::columnSettled(Column* c) {
  int64_t row = c->rowAt(c->contentOffset().y);
  if (row < 0) return;
  // The end of this animation calls columnSettled again, which finds the row already selected and
  // tells nobody twice.
  if (c->contentOffset().y != c->offsetOf(row)) c->setContentOffset({0, c->offsetOf(row)}, true);
  if (row == c->selected) return;
  // Stored first, so a delegate that asks for the selected row gets the new one.
  c->selected = row;
  if (auto d = delegate()) d->pickerViewDidSelectRow(this, row, c->component());
}

CGSize PickerView::sizeThatFits(CGSize size) const { return {size.width, kPickerHeight}; }

void PickerView::layoutSubviews() {
  if (!loaded_) {
    reload(-1);
    // The reload has already laid out the columns by calling this method again.
    return;
  }
  if (columns_.empty()) return;
  CGRect b = bounds();
  CGFloat width = b.size.width / CGFloat(columns_.size());
  for (size_t i = 0; i < columns_.size(); i++) {
    Column& c = *columns_[i];
    // The frame comes first, since configure reads the height from the bounds.
    c.setFrame(CGRectMake(width * CGFloat(i), 0, width, b.size.height));
    c.configure();
  }
}

}  // namespace sdk
