// Picker views: rows in sight only, as titles or reused views; turning a wheel by drag or
// tap settles on a row and tells the delegate once; selecting by program tells nobody;
// reloads keep or clamp the selection; components share the width.
#include "sdk/uikit/picker_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/uikit/label.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;

class RowView : public View {
 public:
  using View::View;
  int64_t row = -1;
};

class Wheels : public PickerViewDataSource, public PickerViewDelegate {
 public:
  int64_t numberOfComponentsInPickerView(PickerView*) override { return int64_t(rows.size()); }
  int64_t pickerViewNumberOfRowsInComponent(PickerView*, int64_t c) override { return rows[size_t(c)]; }
  std::string pickerViewTitleForRow(PickerView*, int64_t row, int64_t c) override {
    return std::to_string(c) + ":" + std::to_string(row);
  }
  std::shared_ptr<View> pickerViewViewForRow(PickerView*, int64_t row, int64_t,
                                             std::shared_ptr<View> reusing) override {
    if (!views) return nullptr;
    if (reusing) reused++;
    auto view =
        reusing ? std::dynamic_pointer_cast<RowView>(reusing) : std::make_shared<RowView>(CGRectMake(0, 0, 100, 30));
    view->row = row;
    return view;
  }
  void pickerViewDidSelectRow(PickerView*, int64_t row, int64_t c) override {
    selected.push_back(std::to_string(c) + ":" + std::to_string(row));
  }

  std::vector<int64_t> rows{20};
  bool views = false;
  int reused = 0;
  std::vector<std::string> selected;
};

// A finger moved along the points, two points a frame, that holds still before letting
// go: no fling.
void DragAndHold(const std::vector<CGPoint>& path) {
  sdk_test::touchDown(0, path.front());
  for (size_t i = 1; i < path.size(); i++) {
    CGPoint a = path[i - 1], b = path[i];
    int steps = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 2)));
    for (int k = 1; k <= steps; k++) {
      sdk_test::advance(sdk_test::kFrameTick);
      sdk_test::touchMove(0, {a.x + (b.x - a.x) * k / steps, a.y + (b.y - a.y) * k / steps});
    }
  }
  sdk_test::advance(0.3);
  sdk_test::touchUp(0, path.back());
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
}

class PickerViewTest : public ::testing::Test {
 protected:
  // The picker 216 high at y 100 of the screen: its middle line is at 208.
  void Show() {
    picker_ = std::make_shared<PickerView>(CGRectMake(0, 100, 320, kPickerHeight));
    picker_->setDataSource(wheels_);
    picker_->setDelegate(wheels_);
    scene_.window()->addSubview(picker_);
    picker_->layoutIfNeeded();
  }
  // The rows of the component that have views.
  std::vector<int64_t> InSight(int64_t component = 0) {
    std::vector<int64_t> rows;
    for (int64_t r = 0; r < picker_->numberOfRowsInComponent(component); r++)
      if (picker_->viewForRow(r, component)) rows.push_back(r);
    return rows;
  }
  std::string Title(int64_t row, int64_t component = 0) {
    auto* label = dynamic_cast<Label*>(picker_->viewForRow(row, component));
    return label ? label->text() : "(none)";
  }

  sdk_test::TestScene scene_;
  std::shared_ptr<Wheels> wheels_ = std::make_shared<Wheels>();
  std::shared_ptr<PickerView> picker_;
};

TEST_F(PickerViewTest, OnlyRowsInSightHaveViewsAndTheSelectedOneIsOnTheMiddleLine) {
  Show();
  EXPECT_EQ(picker_->numberOfComponents(), 1);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 0);
  // Row 0 on the middle line: 86 points above it are empty, rows 0-2 below.
  EXPECT_THAT(InSight(), ElementsAre(0, 1, 2));
  EXPECT_EQ(Title(1), "0:1");
  CGRect row0 = picker_->viewForRow(0, 0)->convertRectToView(picker_->viewForRow(0, 0)->bounds(), nullptr);
  EXPECT_EQ(CGRectGetMidY(row0), 100 + kPickerHeight / 2);

  picker_->selectRow(10, 0, false);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 10);
  EXPECT_THAT(InSight(), ElementsAre(8, 9, 10, 11, 12));
  EXPECT_EQ(Title(10), "0:10");
  CGRect row10 = picker_->viewForRow(10, 0)->convertRectToView(picker_->viewForRow(10, 0)->bounds(), nullptr);
  EXPECT_EQ(CGRectGetMidY(row10), 100 + kPickerHeight / 2);
  EXPECT_TRUE(wheels_->selected.empty()) << "a program's selection tells no delegate";

  // Out of range: refused, nothing moves.
  picker_->selectRow(20, 0, false);
  picker_->selectRow(0, 1, false);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 10);
  EXPECT_EQ(picker_->selectedRowInComponent(1), -1);
}

TEST_F(PickerViewTest, DelegateViewsKeepTheirSizeCentredAndAreReused) {
  wheels_->views = true;
  Show();
  auto* view = dynamic_cast<RowView*>(picker_->viewForRow(1, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->row, 1);
  EXPECT_EQ(view->frame(), CGRectMake(110, 44 + 7, 100, 30));
  EXPECT_EQ(Title(1), "(none)") << "a view, not a title";
  picker_->selectRow(15, 0, false);
  EXPECT_THAT(InSight(), ElementsAre(13, 14, 15, 16, 17));
  EXPECT_GT(wheels_->reused, 0) << "rows that left sight gave their views to the new ones";
  EXPECT_EQ(dynamic_cast<RowView*>(picker_->viewForRow(15, 0))->row, 15);
}

TEST_F(PickerViewTest, TurningTheWheelSettlesOnARowAndTellsTheDelegateOnce) {
  Show();
  // A drag up by 2.4 rows, held: the wheel goes on to the nearest row.
  DragAndHold({{160, 250}, {160, 230}, {160, 250 - 2.4 * kPickerRowHeight}});
  EXPECT_EQ(picker_->selectedRowInComponent(0), 2);
  EXPECT_THAT(wheels_->selected, ElementsAre("0:2"));
  CGRect row2 = picker_->viewForRow(2, 0)->convertRectToView(picker_->viewForRow(2, 0)->bounds(), nullptr);
  EXPECT_EQ(CGRectGetMidY(row2), 100 + kPickerHeight / 2) << "the row rests on the middle line";

  // A fling runs on and still stops on a row, within the rows.
  wheels_->selected.clear();
  sdk_test::drag({{160, 300}, {160, 120}}, 0.1);
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  int64_t row = picker_->selectedRowInComponent(0);
  EXPECT_GT(row, 2);
  EXPECT_LE(row, 19);
  EXPECT_THAT(wheels_->selected, ElementsAre("0:" + std::to_string(row)));
  View* shown = picker_->viewForRow(row, 0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(CGRectGetMidY(shown->convertRectToView(shown->bounds(), nullptr)), 100 + kPickerHeight / 2);

  // A drag that comes back to where it began chooses nothing new.
  picker_->selectRow(10, 0, false);
  wheels_->selected.clear();
  DragAndHold({{160, 200}, {160, 170}, {160, 190}, {160, 200}});
  EXPECT_TRUE(wheels_->selected.empty());
  EXPECT_EQ(picker_->selectedRowInComponent(0), 10);
}

TEST_F(PickerViewTest, ATapOnARowTurnsTheWheelToIt) {
  Show();
  // Row 2 stands 88 points below row 0's middle.
  sdk_test::tap({160, 208 + 2 * kPickerRowHeight});
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(picker_->selectedRowInComponent(0), 2);
  EXPECT_THAT(wheels_->selected, ElementsAre("0:2"));
  // A tap on the middle row, or on the empty room above row 0, does nothing.
  picker_->selectRow(0, 0, false);
  sdk_test::tap({160, 208});
  sdk_test::tap({160, 120});
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(picker_->selectedRowInComponent(0), 0);
  EXPECT_THAT(wheels_->selected, ElementsAre("0:2"));
}

TEST_F(PickerViewTest, ReloadsAskAgainKeepOrClampTheSelectionAndShareTheWidth) {
  Show();
  picker_->selectRow(15, 0, false);
  wheels_->rows = {10, 3};
  picker_->reloadComponent(0);
  EXPECT_EQ(picker_->numberOfComponents(), 1) << "a component's reload asks no component count";
  EXPECT_EQ(picker_->selectedRowInComponent(0), 9) << "beyond the last row: the last";
  EXPECT_THAT(InSight(), ElementsAre(7, 8, 9));

  picker_->reloadAllComponents();
  ASSERT_EQ(picker_->numberOfComponents(), 2);
  EXPECT_EQ(picker_->rowSizeForComponent(1), (CGSize{160, kPickerRowHeight}));
  EXPECT_EQ(Title(0, 1), "1:0");
  CGRect cell = picker_->viewForRow(0, 1)->convertRectToView(picker_->viewForRow(0, 1)->bounds(), picker_.get());
  EXPECT_EQ(cell.origin.x, 160);
  // Each wheel turns on its own.
  sdk_test::tap({240, 208 + kPickerRowHeight});
  sdk_test::finishAllAnimations();
  sdk_test::runUntilIdle();
  EXPECT_EQ(picker_->selectedRowInComponent(1), 1);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 9);
  EXPECT_THAT(wheels_->selected, ElementsAre("1:1"));

  wheels_->rows = {0};
  picker_->reloadAllComponents();
  EXPECT_EQ(picker_->numberOfComponents(), 1);
  EXPECT_EQ(picker_->selectedRowInComponent(0), -1);
  EXPECT_TRUE(InSight().empty());
}

}  // namespace
}  // namespace sdk
